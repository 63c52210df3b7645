#!/usr/bin/python3
"""What reading the server from Python costs it. The server blocks on a slow reader, so a
reader that falls behind shows as a lower frame rate. Each round runs the C++ bare reader
(heatplate-frame-reader) on one server and a Python loop taking every frame into numpy
(heatplate.read_server) on another, one after the other, each first in every other round,
and counts the frames each takes over the same seconds; it prints both rates and
`python/bare R` (the target is at least 0.9).

    bench/python_reader_rate.py [SECONDS_PER_ROUND [ROUNDS]]

Needs a release build (build/release, or HEATPLATE_BUILD) and /usr/bin/python3 with numpy.
"""

import os
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(HERE / "python"))

import heatplate  # noqa: E402

BUILD = Path(os.environ.get("HEATPLATE_BUILD", HERE / "build" / "release"))
SERVER = BUILD / "driver" / "heatplate"
BARE_READER = BUILD / "bench" / "heatplate-frame-reader"
HARNESS_TOOL = BUILD / "tests" / "harness_tool"
WARM_UP = 0.5  # seconds read before counting, as the bare reader does


def free_port():
    return int(subprocess.run([HARNESS_TOOL, "free-port"], check=True, capture_output=True, text=True).stdout)


def with_server(measure):
    port = free_port()
    server = subprocess.Popen([SERVER, str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return measure(port)
    finally:
        server.kill()
        server.wait()


def bare_rate(port, seconds):
    out = subprocess.run([BARE_READER, str(port), str(seconds)], check=True, capture_output=True, text=True).stdout
    return float(out.split("frames_per_second")[1].split()[0])


def python_rate(port, seconds):
    deadline = time.monotonic() + 10
    while True:
        try:
            reader = heatplate.read_server(port)
            break
        except heatplate.ConnectionFailed:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
    with reader:
        warm_until = time.monotonic() + WARM_UP
        while time.monotonic() < warm_until:
            reader.frame()
        taken = 0
        start = time.monotonic()
        stop = start + seconds
        now = start
        while now < stop:
            frame = reader.frame()  # a new (500, 500) uint8 array, every frame
            taken += frame.values.shape[0] // 500
            now = time.monotonic()
        return taken / (now - start)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    for program in (SERVER, BARE_READER, HARNESS_TOOL):
        if not program.exists():
            sys.exit(f"build first: no {program}")
    bare, python = [], []
    for round_number in range(rounds):
        order = [("bare", bare_rate, bare), ("python", python_rate, python)]
        if round_number % 2:
            order.reverse()
        for name, measure, rates in order:
            rates.append(with_server(lambda port: measure(port, seconds)))
            print(f"round {round_number + 1} {name} {rates[-1]:.1f} frames/s", flush=True)
    bare_mean, python_mean = sum(bare) / len(bare), sum(python) / len(python)
    print(f"bare {bare_mean:.1f} frames/s, python {python_mean:.1f} frames/s")
    print(f"python/bare {python_mean / bare_mean:.3f}")


if __name__ == "__main__":
    main()
