"""The run without asyncio: the async core on an event loop of its own, in a daemon thread.

So it works where an event loop already runs in this thread (a notebook's kernel), and a
wait here is one on a future that Ctrl-C ends at once: the request is cancelled, and the
KeyboardInterrupt goes on as usual.
"""

import asyncio
import concurrent.futures
import threading

from ._async_run import DEFAULT_TIMEOUT, AsyncRun
from .frame import frames_until_ended

# How often a wait looks up from its future: Ctrl-C is taken between two looks.
_LOOK_EVERY = 0.1


class _LoopThread:
    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, name="heatplate", daemon=True)
        self.thread.start()

    def run(self, coroutine):
        future = asyncio.run_coroutine_threadsafe(coroutine, self.loop)
        try:
            while not future.done():
                concurrent.futures.wait([future], _LOOK_EVERY)
            return future.result()
        except KeyboardInterrupt:
            future.cancel()
            raise

    def stop(self):
        if self.loop.is_closed():
            return
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join()
        self.loop.close()


class Run:
    """A run through the viewer: see heatplate.connect. The names are AsyncRun's, waiting here."""

    def __init__(self, url, timeout=DEFAULT_TIMEOUT, deflated=True, *, ca_file=None):
        self._loop = _LoopThread()
        try:
            self._core = self._loop.run(AsyncRun(url, timeout, deflated, ca_file=ca_file)._open())
        except BaseException:
            self._loop.stop()
            raise

    # What the viewer has said, as it last said it.
    url = property(lambda self: self._core.url)
    address = property(lambda self: self._core.address)
    timeout = property(lambda self: self._core.timeout)
    role = property(lambda self: self._core.role)
    recording = property(lambda self: self._core.recording)
    state = property(lambda self: self._core.state)
    speed = property(lambda self: self._core.speed)
    paused = property(lambda self: self._core.paused)
    notices = property(lambda self: list(self._core.notices))

    def frame(self, timeout=None):
        return self._loop.run(self._core.frame(timeout))

    def frames(self, count=None, timeout=None):
        return frames_until_ended(self.frame, count, timeout)

    def cap(self, per_second):
        self._loop.run(self._core.cap(per_second))

    def pause(self):
        self._loop.run(self._core.pause())

    def resume(self):
        self._loop.run(self._core.resume())

    def pace(self, per_second):
        self._loop.run(self._core.pace(per_second))

    def step(self, timeout=None):
        return self._loop.run(self._core.step(timeout))

    def spot(self, column, row, temperature, timeout=None):
        self._loop.run(self._core.spot(column, row, temperature, timeout))

    def stop(self, timeout=None):
        self._loop.run(self._core.stop(timeout))

    def seek(self, position, timeout=None):
        return self._loop.run(self._core.seek(position, timeout))

    def history(self, column, row, timeout=None):
        return self._loop.run(self._core.history(column, row, timeout))

    def close(self):
        """Closes this script's connection; the run goes on."""
        if not self._loop.loop.is_closed():
            try:
                self._loop.run(self._core.close())
            finally:
                self._loop.stop()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def __repr__(self):
        return f"Run({self.url!r}, role={self.role!r}, state={self.state!r})"


def connect(url, timeout=DEFAULT_TIMEOUT, deflated=True, *, ca_file=None):
    """A run through the viewer at `url`, the address it printed (its token in it).

    Every wait has `timeout` (seconds) unless given its own; close() (or the end of a `with`
    block) closes this connection and leaves the run going. An https:// address is checked
    against this system's trust store, or `ca_file` (PEM), the certificate of the authority
    that made the viewer's; one that does not verify raises UntrustedCertificate."""
    return Run(url, timeout, deflated, ca_file=ca_file)
