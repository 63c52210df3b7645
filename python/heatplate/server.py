"""Straight from the server, for a script that is the run's only client (no viewer).

The server's wire (wire/wire.h): after every step one frame of 250,000 bytes and nothing
else; commands without framing, one receive being one command. So commands go as the
viewer's command pacer sends them: one at a time, each only after a frame has come since
the one before and COMMAND_GAP after it, none before the first frame. A spot is "$" and
three numbers of three characters ("$250240200", "$-05100050"); "end" stops the run.
"""

import collections
import socket
import time

import numpy as np

from . import _protocol as protocol
from ._async_run import DEFAULT_TIMEOUT
from .errors import ConnectionFailed, RunEndedError, Timeout
from .frame import Frame, frames_until_ended

COMMAND_GAP = 0.05  # seconds, as the viewer's command pacer leaves between two commands
CONNECT_WAIT = 10  # seconds to keep trying a server that refuses, as the viewer's --connect-wait
CONNECT_RETRY = 0.05  # seconds between two tries
STOP_COMMAND = b"end"


def spot_command(column, row, temperature):
    for name, value in (("column", column), ("row", row), ("temperature", temperature)):
        if isinstance(value, bool) or not isinstance(value, int):
            raise ValueError(f"a spot's {name} is a whole number, not {value!r}")
        if not protocol.SPOT_VALUE_MIN <= value <= protocol.SPOT_VALUE_MAX:
            raise ValueError(f"a spot's {name} is from {protocol.SPOT_VALUE_MIN} to {protocol.SPOT_VALUE_MAX}, not {value}")
    return b"$%03d%03d%03d" % (column, row, temperature)


class ServerReader:
    """Every frame the server sends, in order, as a Frame; spots and stop sent between them."""

    def __init__(self, port, host="127.0.0.1", timeout=DEFAULT_TIMEOUT, connect_wait=CONNECT_WAIT):
        self.host, self.port, self.timeout = host, port, timeout
        self._socket = self._connect(connect_wait)
        self._socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.frames_read = 0
        self._commands = collections.deque()
        self._frame_since_command = False
        self._last_command_at = None
        self._stopped = False
        self._ended = False

    def _connect(self, connect_wait):
        # A server just started says it opens its port before it listens there, and the viewer
        # keeps trying for a while (its --connect-wait): so does a script, refused, up to
        # `connect_wait` seconds.
        deadline = time.monotonic() + connect_wait
        while True:
            try:
                return socket.create_connection((self.host, self.port), self.timeout)
            except ConnectionRefusedError as failure:
                if time.monotonic() < deadline:
                    time.sleep(CONNECT_RETRY)
                    continue
                refused = failure
            except OSError as failure:
                refused = failure
            raise ConnectionFailed(
                f"no heatplate server answers at {self.host}:{self.port} ({refused}): start it (heatplate {self.port}),"
                " and make sure no viewer is its client already: it serves one client"
            ) from None

    def frame(self, timeout=None):
        """The next frame the server sends; RunEndedError once it has closed."""
        if self._ended:
            raise RunEndedError(self._ended_text())
        block = bytearray(protocol.FRAME_BYTES)
        view = memoryview(block)
        got = 0
        limit = self.timeout if timeout is None else timeout
        deadline = time.monotonic() + limit
        while got < protocol.FRAME_BYTES:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout(
                    f"no frame from the server at {self.host}:{self.port} within {limit:g} s:"
                    " it may be stalled; wait longer (timeout=...)"
                )
            self._socket.settimeout(left)
            try:
                count = self._socket.recv_into(view[got:])
            except socket.timeout:
                continue
            except OSError as failure:
                count = 0
                self._close_reason = str(failure)
            if count == 0:
                self._ended = True
                raise RunEndedError(self._ended_text(got))
            got += count
        self.frames_read += 1
        self._frame_since_command = True
        self._send_waiting()
        values = np.frombuffer(block, dtype=np.uint8).reshape(protocol.PLATE_SIDE, protocol.PLATE_SIDE)
        values.flags.writeable = False
        return Frame(values, self.frames_read, 0, self.frames_read)

    _close_reason = ""

    def _ended_text(self, partial=0):
        cut = f", {partial} bytes into a frame" if partial else ""
        why = f" ({self._close_reason})" if self._close_reason else ""
        return f"the server has closed the connection{cut}{why}: the run has ended; start the server again for a new one"

    def frames(self, count=None, timeout=None):
        """Frames in order, `count` of them or until the run ends."""
        return frames_until_ended(self.frame, count, timeout)

    def spot(self, column, row, temperature):
        """Paints an 11 x 11 spot: sent with the frames read next, as soon as the wire allows."""
        if self._stopped:
            raise RunEndedError("the run is being stopped: no spot goes after \"end\"")
        self._commands.append(spot_command(column, row, temperature))
        self._send_waiting()

    def stop(self):
        """Ends the run: "end" goes before any command that waits; read on until the server closes."""
        if self._stopped:
            return
        self._stopped = True
        self._commands.clear()
        self._commands.append(STOP_COMMAND)
        self._send_waiting()

    def _send_waiting(self):
        if not self._commands or not self._frame_since_command or self._ended:
            return
        now = time.monotonic()
        if self._last_command_at is not None and now - self._last_command_at < COMMAND_GAP:
            return
        command = self._commands.popleft()
        self._socket.settimeout(self.timeout)
        try:
            self._socket.sendall(command)
        except OSError as failure:
            self._close_reason = str(failure)
            self._ended = True
            raise RunEndedError(self._ended_text()) from None
        self._last_command_at = now
        self._frame_since_command = False

    def close(self):
        self._socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def read_server(port, host="127.0.0.1", timeout=DEFAULT_TIMEOUT, connect_wait=CONNECT_WAIT):
    """The server at host:port read straight, as its only client: every frame it sends. A
    server that refuses the connection is tried again for up to `connect_wait` seconds, as one
    just started may not listen yet."""
    return ServerReader(port, host, timeout, connect_wait)
