"""One frame of the run, as numpy and with what is known of it."""

from .errors import RunEndedError


class Frame:
    """values: (500, 500) uint8, read-only, row 0 (the plate's top edge) first, each cell's
    temperature truncated toward zero, modulo 256, as the server sent it.
    iteration: the server's iteration (1 for its first frame), or the frame's place in a
    recording (1 for its first).
    skipped: frames this client was not given since the one it took before (0 at a pace, or
    stepping, where every frame comes in order; at full speed the newest comes instead).
    frames_read: the frames the viewer (or this reader) has read from the server.
    server_rate: the server's frames a second as the viewer measures it (0 until measured).
    deflated: whether the frame came deflated.
    """

    __slots__ = ("values", "iteration", "skipped", "frames_read", "server_rate", "deflated")

    def __init__(self, values, iteration, skipped=0, frames_read=0, server_rate=0.0, deflated=False):
        self.values = values
        self.iteration = iteration
        self.skipped = skipped
        self.frames_read = frames_read
        self.server_rate = server_rate
        self.deflated = deflated

    def __repr__(self):
        return (
            f"Frame(iteration={self.iteration}, skipped={self.skipped}, mean={float(self.values.mean()):.3f},"
            f" frames_read={self.frames_read}, server_rate={self.server_rate:.0f})"
        )


class Recording:
    """A replayed recording: how many frames it has, and its file's name."""

    __slots__ = ("frames", "name")

    def __init__(self, frames, name):
        self.frames = frames
        self.name = name

    def __repr__(self):
        return f"Recording(frames={self.frames}, name={self.name!r})"

    def __eq__(self, other):
        return isinstance(other, Recording) and (self.frames, self.name) == (other.frames, other.name)


def frames_until_ended(next_frame, count=None, timeout=None):
    """Frames from next_frame(timeout), `count` of them or until the run ends (RunEndedError
    ends the iteration, not the caller)."""
    taken = 0
    while count is None or taken < count:
        try:
            frame = next_frame(timeout)
        except RunEndedError:
            return
        taken += 1
        yield frame
