#!/usr/bin/python3
"""A script as a client of the viewer, for bench/python_rate.sh: it takes frames through
heatplate.connect for SECONDS after a second of warming up, and prints one line of figures.

    python_client.py URL SECONDS newest     # the newest frame each time it asks, as fast as it asks
    python_client.py URL SECONDS paced N    # the run set to N frames a second: every frame, in order?

Either asks for up to 1,000 frames a second (run.cap), plain (deflated frames cost the viewer a
deflate each at that rate), where a tab is sent one a display redraw.

It says "counting" when its window starts, so that the script can measure the same one.
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
import heatplate  # noqa: E402


def main(url, seconds, mode, pace=None):
    with heatplate.connect(url, deflated=False) as run:
        run.cap(1000)
        if mode == "paced":
            run.pace(int(pace))
        warm_until = time.monotonic() + 1.0
        for frame in run.frames():
            if time.monotonic() >= warm_until:
                break
        print("counting", flush=True)
        start = time.monotonic()
        cpu = time.process_time()
        iterations, skipped = [], 0
        for frame in run.frames():
            iterations.append(frame.iteration)
            skipped += frame.skipped
            if time.monotonic() - start >= seconds:
                break
        took = time.monotonic() - start
        cpu = time.process_time() - cpu
        if mode == "paced":
            run.pace(None)
    gaps = [later - earlier for earlier, later in zip(iterations, iterations[1:])]
    missing = sum(gap - 1 for gap in gaps if gap > 1)
    backwards = sum(1 for gap in gaps if gap < 1)
    print(
        f"script {mode}{' ' + pace if pace else ''}: {len(iterations) / took:.0f} frames/s"
        f" ({len(iterations)} in {took:.1f} s), skipped {skipped}, missing {missing}, out of order {backwards};"
        f" script {cpu * 100 / took:.0f}% of a core"
    )


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]), *sys.argv[3:])
