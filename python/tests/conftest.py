"""What the Python tests share: the built programs started as the C++ harness starts them
(HEATPLATE_SERVER, HEATPLATE_VIEWER, each through HEATPLATE_*_LAUNCHER when set), ports and
the plate's model from its harness_tool (HEATPLATE_HARNESS_TOOL), and the sync and async
APIs behind one face, so that one suite tests both. CTest sets the variables (python/CMakeLists.txt);
by hand they default to build/release's programs."""

import asyncio
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

try:
    import numpy as np
    import websockets

    del websockets  # only whether it is there
except ImportError as missing:  # scripts/install-deps.sh --all installs them
    pytest.exit(f"skipped: {missing} (python3-numpy and python3-websockets)", returncode=77)

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import heatplate  # noqa: E402

BUILD = HERE.parent.parent / "build" / "release"
SERVER = os.environ.get("HEATPLATE_SERVER", str(BUILD / "driver" / "heatplate"))
VIEWER = os.environ.get("HEATPLATE_VIEWER", str(BUILD / "viewer" / "heatplate-view"))
HARNESS_TOOL = os.environ.get("HEATPLATE_HARNESS_TOOL", str(BUILD / "tests" / "harness_tool"))
TEST_CERTIFICATES = os.environ.get(
    "HEATPLATE_TEST_CERTIFICATES", str(BUILD / "viewer" / "tests" / "heatplate_test_certificates")
)
SERVER_LAUNCHER = os.environ.get("HEATPLATE_SERVER_LAUNCHER", "")
VIEWER_LAUNCHER = os.environ.get("HEATPLATE_VIEWER_LAUNCHER", "")
# Generous: a loaded machine, a sanitizer build, wine.
LIMIT = 120.0


def free_port():
    """A port as the C++ tests pick one: below the ephemeral range."""
    return int(subprocess.run([HARNESS_TOOL, "free-port"], check=True, capture_output=True, text=True).stdout)


def model_frame(steps):
    """The frame a run with no spots sends after `steps` steps, as a (500, 500) array."""
    out = subprocess.run([HARNESS_TOOL, "model-frame", str(steps)], check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype=np.uint8).reshape(500, 500)


def memory_kib(pid, field):
    """VmRSS or VmHWM of a process, in KiB."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise AssertionError(f"no {field} for process {pid}")


class Program:
    """A program of the project as a child: its output collected, its exit awaited."""

    def __init__(self, program, launcher, args):
        command = ([launcher] if launcher else []) + [program] + [str(a) for a in args]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self._output = bytearray()
        self._changed = threading.Condition()
        self._reader = threading.Thread(target=self._collect, daemon=True)
        self._reader.start()

    def _collect(self):
        for chunk in iter(lambda: self.process.stdout.read1(65536), b""):
            with self._changed:
                self._output += chunk
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def output(self):
        with self._changed:
            return self._output.decode("latin-1")

    def wait_for(self, pattern, limit=LIMIT):
        deadline = time.monotonic() + limit
        with self._changed:
            while True:
                found = re.search(pattern, self._output.decode("latin-1"))
                if found:
                    return found
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self._reader.is_alive()):
                    tail = self._output.decode("latin-1")[-2000:]
                    raise AssertionError(f"no {pattern!r} in the program's output:\n{tail}")
                self._changed.wait(min(left, 1.0))

    def exit_code(self, limit=LIMIT):
        return self.process.wait(limit)

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


class Programs:
    def __init__(self):
        self.started = []

    def server(self, port=None):
        port = port or free_port()
        program = Program(SERVER, SERVER_LAUNCHER, [port])
        self.started.append(program)
        program.wait_for(r"Abriendo puerto")
        program.port = port
        return program

    def viewer(self, *args, server_port=None):
        """A viewer of a server on `server_port` (a free one, for a server started later, unless
        given), serving its page on a free loopback port; `url`: the address it printed."""
        replay = "--replay" in args
        server_port = None if replay else server_port or free_port()
        link = [] if replay else ["--port", server_port, "--connect-wait", "60"]
        program = Program(VIEWER, VIEWER_LAUNCHER, [*link, "--http", "127.0.0.1:0", *args])
        self.started.append(program)
        program.server_port = server_port
        program.url = program.wait_for(r"Open (https?://127\.0\.0\.1:\d+/\S*) in a browser").group(1)
        return program

    def run(self, *viewer_args):
        """A server and its viewer, connected."""
        server = self.server()
        viewer = self.viewer(*viewer_args, server_port=server.port)
        viewer.wait_for(r"Connected to the server")
        return server, viewer

    def end_all(self):
        for program in self.started:
            program.kill()


@pytest.fixture
def programs():
    started = Programs()
    yield started
    started.end_all()


@pytest.fixture
def scratch(request):
    """A fresh folder for one test's files, removed after it."""
    name = re.sub(r"[^A-Za-z0-9_.-]", "_", request.node.name)
    folder = Path(tempfile.gettempdir()) / f"heatplate-test-{name}-{os.getpid()}"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


class AsyncFace:
    """An AsyncRun behind the sync names: each call run to its end on this test's own loop."""

    def __init__(self, loop, core):
        self._loop, self._core = loop, core

    def __getattr__(self, name):
        value = getattr(self._core, name)
        if name == "frames":
            return self._frames
        if callable(value) and asyncio.iscoroutinefunction(value):
            return lambda *args, **kwargs: self._loop.run_until_complete(value(*args, **kwargs))
        return value

    def _frames(self, count=None, timeout=None):
        frames = self._core.frames(count, timeout)
        while True:
            try:
                yield self._loop.run_until_complete(frames.__anext__())
            except StopAsyncIteration:
                return

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class Api:
    """heatplate.connect, or heatplate.connect_async driven from a loop of the test's."""

    def __init__(self, kind):
        self.kind = kind
        self.loop = asyncio.new_event_loop() if kind == "async" else None
        self.opened = []

    def connect(self, url, **options):
        if self.kind == "sync":
            run = heatplate.connect(url, **options)
        else:
            run = AsyncFace(self.loop, self.loop.run_until_complete(heatplate.connect_async(url, **options)))
        self.opened.append(run)
        return run

    def close(self):
        for run in self.opened:
            try:
                run.close()
            except Exception:
                pass
        if self.loop is not None:
            self.loop.close()


@pytest.fixture(params=["sync", "async"])
def api(request):
    face = Api(request.param)
    yield face
    face.close()
