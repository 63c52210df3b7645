"""The viewer's page protocol, as a peer of the page keeps it.

The viewer serves the same numbers and words to its page as /page-protocol.js, from
viewer/web/protocol/page_protocol.h; a test compares these with that module so that the two cannot
drift apart. What a frame message holds: a header of little-endian doubles (the fields of
FRAME_HEADER_FIELDS, in order), then the frame's bytes, plain or deflated: each row as steps
(its first byte as it is, every other one less the byte before it, modulo 256), then raw
deflate (no zlib header).
"""

import struct
import zlib

import numpy as np

PLATE_SIDE = 500
FRAME_BYTES = PLATE_SIDE * PLATE_SIDE
FRAME_HEADER_FIELDS = ("frameNumber", "serverRate", "framesRead", "encoding")
FRAME_HEADER_BYTES = 8 * len(FRAME_HEADER_FIELDS)
FRAME_ENCODING = {"plain": 0, "deflated": 1}
FRAME_CAP_LIMIT = 1000
SPOT_VALUE_MIN = -99
SPOT_VALUE_MAX = 999
SPOT_SIDE = 11

# What a page says: the page's name for each word, and the word.
PAGE_SAYS = {
    "askFrame": "ready",
    "capFrames": "cap",
    "noCap": "off",
    "frameForm": "frames",
    "deflated": "deflated",
    "plain": "plain",
    "paintSpot": "spot",
    "endRun": "end",
    "setPace": "pace",
    "run": "run",
    "pause": "pause",
    "step": "step",
    "speed": "speed",
    "fullSpeed": "full",
    "seek": "seek",
    "askHistory": "history",
}

# What the viewer says.
VIEWER_SAYS = {
    "role": "role",
    "steer": "steer",
    "watch": "watch",
    "state": "state",
    "connecting": "connecting",
    "runningState": "running",
    "stalled": "stalled",
    "stopping": "stopping",
    "ended": "ended",
    "replaying": "replaying",
    "notice": "notice",
    "infoNotice": "info",
    "errorNotice": "error",
    "pace": "pace",
    "fullSpeed": "full",
    "paused": "paused",
    "running": "running",
    "recording": "recording",
    "history": "history",
}

_HEADER = struct.Struct("<" + "d" * len(FRAME_HEADER_FIELDS))
# The messages a page sends are a few short words: the viewer closes on anything longer.
_WS_OVERHEAD = 64


def ask_frame():
    return PAGE_SAYS["askFrame"]


def cap_frames(per_second):
    return f"{PAGE_SAYS['capFrames']} {PAGE_SAYS['noCap'] if per_second is None else per_second}"


def frame_form(deflated):
    return f"{PAGE_SAYS['frameForm']} {PAGE_SAYS['deflated' if deflated else 'plain']}"


def paint_spot(column, row, temperature):
    return f"{PAGE_SAYS['paintSpot']} {column} {row} {temperature}"


def end_run():
    return PAGE_SAYS["endRun"]


def set_pace(action):
    return f"{PAGE_SAYS['setPace']} {PAGE_SAYS[action]}"


def set_speed(per_second):
    speed = PAGE_SAYS["fullSpeed"] if per_second is None else str(per_second)
    return f"{PAGE_SAYS['setPace']} {PAGE_SAYS['speed']} {speed}"


def seek(position):
    return f"{PAGE_SAYS['setPace']} {PAGE_SAYS['seek']} {position}"


def ask_history(column, row):
    return f"{PAGE_SAYS['askHistory']} {column} {row}"


# The largest message the viewer sends: a header and a plain frame (a deflated one is never
# longer), or a recording's history of a cell, a base64 byte per frame.
def largest_message(history_frames=0):
    return max(FRAME_HEADER_BYTES + FRAME_BYTES, 64 + 4 * (history_frames + 2) // 3) + _WS_OVERHEAD


class FrameMessage:
    """A frame message read: its header's fields and its bytes as a (500, 500) read-only array."""

    __slots__ = ("frame_number", "server_rate", "frames_read", "deflated", "values")

    def __init__(self, frame_number, server_rate, frames_read, deflated, values):
        self.frame_number = frame_number
        self.server_rate = server_rate
        self.frames_read = frames_read
        self.deflated = deflated
        self.values = values


def read_frame(message):
    """The frame in a binary message of the viewer's; ValueError for one that is not a frame."""
    if len(message) < FRAME_HEADER_BYTES:
        raise ValueError(f"a binary message of {len(message)} bytes, shorter than a frame's header")
    fields = dict(zip(FRAME_HEADER_FIELDS, _HEADER.unpack_from(message, 0)))
    payload = memoryview(message)[FRAME_HEADER_BYTES:]
    encoding = fields["encoding"]
    if encoding == FRAME_ENCODING["deflated"]:
        values = _inflated(payload)
    elif encoding == FRAME_ENCODING["plain"] and len(payload) == FRAME_BYTES:
        values = np.frombuffer(payload, dtype=np.uint8).reshape(PLATE_SIDE, PLATE_SIDE)
        if values.flags.writeable:  # a bytearray's view: make it the frame's own, read-only
            values = values.copy()
    else:
        raise ValueError(f"a frame of {len(payload)} bytes in encoding {encoding}")
    values.flags.writeable = False
    return FrameMessage(
        int(fields["frameNumber"]),
        fields["serverRate"],
        int(fields["framesRead"]),
        encoding == FRAME_ENCODING["deflated"],
        values,
    )


def _inflated(payload):
    inflater = zlib.decompressobj(-15)
    try:
        steps = inflater.decompress(payload, FRAME_BYTES + 1)
    except zlib.error as error:
        raise ValueError(f"a deflated frame that does not inflate: {error}") from None
    if len(steps) != FRAME_BYTES or not inflater.eof or inflater.unused_data:
        raise ValueError(f"a deflated frame of {len(steps)} bytes or more, not {FRAME_BYTES}")
    # Each row's steps added up again: a uint8 sum keeps them modulo 256, as they were taken.
    rows = np.frombuffer(steps, dtype=np.uint8).reshape(PLATE_SIDE, PLATE_SIDE)
    return np.cumsum(rows, axis=1, dtype=np.uint8)


def split_message(text):
    """A viewer's text message as its first word, its second, and the rest (each maybe "")."""
    kind, _, rest = text.partition(" ")
    word, _, rest = rest.partition(" ")
    return kind, word, rest
