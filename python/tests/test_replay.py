"""A recording replayed reads back frame by frame, and moves in time from a script."""

import numpy as np
import pytest

import heatplate

FRAMES = 6


@pytest.fixture
def recording(scratch):
    rng = np.random.default_rng(6)
    frames = rng.integers(0, 256, size=(FRAMES, 500, 500), dtype=np.uint8)
    frames[1] = np.arange(500, dtype=np.uint8)[None, :] + np.zeros((500, 1), dtype=np.uint8)  # one that deflates
    path = scratch / "run.npy"
    np.save(path, frames)
    return path, frames


def test_a_replay_reads_back_frame_by_frame(api, programs, recording):
    path, frames = recording
    viewer = programs.viewer("--replay", path)
    run = api.connect(viewer.url)
    assert run.recording == heatplate.Recording(FRAMES, "run.npy")
    assert run.paused  # a replay opens paused on its first frame
    first = run.frame()
    assert first.iteration == 1 and np.array_equal(first.values, frames[0])
    for place in range(2, FRAMES + 1):
        frame = run.step()
        assert frame.iteration == place
        assert np.array_equal(frame.values, frames[place - 1])
    back = run.seek(3)
    assert back.iteration == 3 and np.array_equal(back.values, frames[2])
    assert np.array_equal(run.history(17, 400), frames[:, 400, 17])
    with pytest.raises(ValueError, match="frames 1 to 6"):
        run.seek(FRAMES + 1)
    with pytest.raises(heatplate.SteeringError, match="no server"):
        run.spot(250, 240, 200)


def test_a_live_run_cannot_seek(api, programs):
    _, viewer = programs.run()
    run = api.connect(viewer.url)
    with pytest.raises(heatplate.NotARecordingError, match="--replay"):
        run.seek(1)
    with pytest.raises(heatplate.NotARecordingError):
        run.history(1, 1)
