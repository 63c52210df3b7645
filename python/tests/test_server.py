"""Straight from the server: every frame in order, spots and end sent as the viewer sends them."""

import numpy as np

import heatplate
from conftest import model_frame

COLUMN, ROW, TEMPERATURE = 250, 240, 200


def test_the_server_read_straight(programs):
    server = programs.server()
    with heatplate.read_server(server.port, timeout=120) as reader:
        for steps, frame in enumerate(reader.frames(count=3), start=1):
            assert frame.iteration == steps and frame.skipped == 0
            assert not frame.values.flags.writeable
            assert np.array_equal(frame.values, model_frame(steps))
        reader.spot(COLUMN, ROW, TEMPERATURE)
        reader.spot(-5, 100, 50)
        last = 3
        seen = set()  # each spot, once a frame shows it: the second may come after the first has faded
        for frame in reader.frames(count=100_000):
            assert frame.iteration == last + 1, "every frame, in order"
            last = frame.iteration
            if frame.values[ROW, COLUMN] == TEMPERATURE:
                seen.add("first")
            if frame.values[100, 0] == 50:  # the edge's column 0, painted by a spot clipped at the edge
                seen.add("second")
            if len(seen) == 2:
                break
        assert seen == {"first", "second"}, "both spots reached the server, one at a time"
        reader.stop()
        for _ in reader.frames():  # what the server sends until it has read "end" and closed
            pass
    assert server.exit_code() == 0
    received = server.output()
    assert "$250240200" in received and "$-05100050" in received and "(end)" in received
