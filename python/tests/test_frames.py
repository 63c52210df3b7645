"""Frames reach a script bit for bit, plain and deflated, in the page's own protocol."""

import re
import urllib.request

import numpy as np
import pytest

from conftest import model_frame
from heatplate import _protocol
from stand_in_server import StandInServer

rng = np.random.default_rng(27)
columns = np.arange(500, dtype=np.int64)
rows = np.arange(500, dtype=np.int64)[:, None]
CRAFTED = {
    # Small steps from cell to cell: deflated far shorter than its bytes.
    "smooth": ((rows // 5 + columns // 7) % 256).astype(np.uint8),
    # Nothing to gain: the viewer sends it plain even to a script that asked for deflated frames.
    "noise": rng.integers(0, 256, size=(500, 500), dtype=np.uint8),
    # Steps that cross 255 to 0 and back, which the inflating must add up modulo 256.
    "wrap": ((250 + 3 * columns - rows) % 256).astype(np.uint8) + np.zeros((500, 1), dtype=np.uint8),
    "edges": np.where((columns + rows) % 2 == 0, 0, 255).astype(np.uint8),
}


@pytest.mark.parametrize("deflated", [True, False], ids=["deflated", "plain"])
def test_crafted_frames_come_bit_for_bit(api, programs, deflated):
    stand_in = StandInServer()
    try:
        viewer = programs.viewer(server_port=stand_in.port)
        stand_in.accept_viewer()
        run = api.connect(viewer.url, deflated=deflated)
        run.pause()  # before the first frame: each step then shows the next one, in order
        stand_in.send_frames(CRAFTED.values())
        for iteration, (name, sent) in enumerate(CRAFTED.items(), start=1):
            frame = run.step()
            assert frame.iteration == iteration, name
            assert frame.values.shape == (500, 500) and frame.values.dtype == np.uint8
            assert not frame.values.flags.writeable
            assert np.array_equal(frame.values, sent), name
            assert frame.deflated == (deflated and name != "noise"), name
    finally:
        stand_in.close()


def test_the_server_frames_match_the_plate_model(api, programs):
    viewer = programs.viewer()
    run = api.connect(viewer.url)
    run.pause()
    programs.server(viewer.server_port)
    for steps in (1, 2, 3):
        frame = run.step()
        assert frame.iteration == steps and frame.skipped == 0
        assert np.array_equal(frame.values, model_frame(steps))


def test_the_protocol_is_the_viewers_own(programs):
    """The words and numbers kept here are those of the module the viewer serves its page."""
    viewer = programs.viewer()
    module = urllib.request.urlopen(viewer.url + "page-protocol.js", timeout=60).read().decode()

    def words(name):
        body = re.search(r"export const " + name + r" = Object\.freeze\(\{(.*?)\}\);", module).group(1)
        return dict(re.findall(r'(\w+): "([^"]*)"', body))

    def number(name):
        return int(re.search(r"export const " + name + r" = (-?\d+);", module).group(1))

    assert words("PAGE_SAYS") == _protocol.PAGE_SAYS
    assert words("VIEWER_SAYS") == _protocol.VIEWER_SAYS
    fields = re.search(r"export const FRAME_HEADER_FIELDS = Object\.freeze\(\[(.*?)\]\)", module).group(1)
    assert tuple(re.findall(r'"(\w+)"', fields)) == _protocol.FRAME_HEADER_FIELDS
    encoding = re.search(r"export const FRAME_ENCODING = Object\.freeze\(\{(.*?)\}\)", module).group(1)
    assert {k: int(v) for k, v in re.findall(r"(\w+): (\d+)", encoding)} == _protocol.FRAME_ENCODING
    for name in ("PLATE_SIDE", "FRAME_HEADER_BYTES", "FRAME_CAP_LIMIT", "SPOT_VALUE_MIN", "SPOT_VALUE_MAX", "SPOT_SIDE"):
        assert number(name) == getattr(_protocol, name), name


def test_a_cap_is_taken_as_the_page_asks_for_one(api, programs):
    """The cap is the page's own message: the viewer takes it without a word, and frames come on."""
    _, viewer = programs.run()
    run = api.connect(viewer.url, deflated=False)
    for cap in (1000, 10, None):
        run.cap(cap)
        frames = list(run.frames(count=5))
        assert all(later.iteration > earlier.iteration for earlier, later in zip(frames, frames[1:]))
    assert [text for level, text in run.notices if level == "error"] == []
    with pytest.raises(ValueError, match="1 to 1,000"):
        run.cap(1001)
