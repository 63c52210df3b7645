"""Steering from a script: pause, spot, step; a slow script; stop; a viewer that goes away."""

import asyncio
import os
import signal
import subprocess
import threading

import numpy as np
import pytest

import heatplate
from conftest import HARNESS_TOOL, LIMIT, memory_kib, model_frame
from stand_in_server import StandInServer

COLUMN, ROW, TEMPERATURE = 250, 240, 200
# The frames the sockets hold between the server and a paused viewer, and more: a spot shows
# within these steps.
STEPS_FOR_A_SPOT = 200


def server_iteration(server):
    """The iterations the server has run so far, from its console: one status mark each."""
    out = subprocess.run([HARNESS_TOOL, "iterations"], input=server.output().encode("latin-1"), capture_output=True)
    return int(out.stdout)


def test_pause_spot_and_step_follow_the_plate_model(api, programs):
    viewer = programs.viewer()
    run = api.connect(viewer.url)
    assert run.role == "steer" and run.recording is None
    run.pause()
    programs.server(viewer.server_port)
    for steps in (1, 2, 3):
        frame = run.step()
        assert frame.iteration == steps
        assert np.array_equal(frame.values, model_frame(steps))
    run.spot(COLUMN, ROW, TEMPERATURE)
    assert any("sent ($250240200)" in text for _, text in run.notices)
    last = frame.iteration
    for _ in range(STEPS_FOR_A_SPOT):
        frame = run.step()
        assert frame.iteration == last + 1, "a step is one iteration"
        last = frame.iteration
        if frame.values[ROW, COLUMN] == TEMPERATURE:
            break
    else:
        pytest.fail(f"the spot never showed in {STEPS_FOR_A_SPOT} steps")
    # Painted, then one Jacobi step: the 9 x 9 inside of the 11 x 11 square keeps the spot's
    # temperature, and beyond the 13 x 13 square the plate is as the model has it without one.
    inside = frame.values[ROW - 4 : ROW + 5, COLUMN - 4 : COLUMN + 5]
    assert (inside == TEMPERATURE).all()
    model = model_frame(frame.iteration).copy()
    model[ROW - 6 : ROW + 7, COLUMN - 6 : COLUMN + 7] = frame.values[ROW - 6 : ROW + 7, COLUMN - 6 : COLUMN + 7]
    assert np.array_equal(frame.values, model)


def test_a_step_after_a_pause_at_full_speed_is_the_next_iteration(api, programs):
    """The frames shown up to the pause need not all have come to the script: a step shows the
    one after the newest shown, not the newest this script has not yet been sent."""
    stand_in = StandInServer()
    try:
        viewer = programs.viewer(server_port=stand_in.port)
        stand_in.accept_viewer()
        run = api.connect(viewer.url)
        watcher = api.connect(viewer.url)
        field = lambda k: np.full((500, 500), k % 256, dtype=np.uint8)  # noqa: E731
        sent = 0
        for _ in range(2):
            stand_in.send_frames([field(sent + 1)]).join()
            sent += 1
            taken = run.frame().iteration
            stand_in.send_frames([field(k) for k in range(sent + 1, sent + 10)]).join()
            sent += 9
            while watcher.frame().iteration < sent:  # at full speed the newest: all shown
                pass
            assert taken < sent
            run.pause()
            # The step's frame comes a moment after the step (no verdict waits on it): the script
            # has asked by then, and what it is sent first is the newest shown before the pause.
            late = threading.Timer(0.3, stand_in.send_frames, args=([field(sent + 1)],))
            late.start()
            sent += 1
            frame = run.step()
            late.join()
            assert frame.iteration == sent and (frame.values == sent % 256).all()
            run.resume()
    finally:
        stand_in.close()


def test_a_paced_run_comes_in_order(api, programs):
    _, viewer = programs.run()
    run = api.connect(viewer.url)
    run.pace(30)
    frames = list(run.frames(count=10))
    assert [f.iteration - frames[0].iteration for f in frames] == list(range(10))
    assert all(f.skipped == 0 for f in frames[1:])
    run.pace(None)
    assert run.speed is None


def test_a_script_that_stops_reading_costs_nothing_and_then_gets_the_newest(api, programs):
    server, viewer = programs.run()
    run = api.connect(viewer.url)
    first = run.frame()
    rss_before = {name: memory_kib(p.process.pid, "VmRSS") for name, p in (("viewer", viewer), ("server", server))}
    # The script reads nothing while the server runs on some thousands of iterations.
    until = server_iteration(server) + 5000
    deadline = LIMIT
    while server_iteration(server) < until and deadline > 0:
        threading.Event().wait(0.2)
        deadline -= 0.2
    assert server_iteration(server) >= until, "the server went on while the script read nothing"
    after = run.frame()
    assert after.iteration >= first.iteration + 5000
    assert after.skipped == after.iteration - first.iteration - 1
    for name, program in (("viewer", viewer), ("server", server)):
        # Flat: nothing piled up for the script anywhere (a frame is 250 kB; thousands were made).
        grown = memory_kib(program.process.pid, "VmRSS") - rss_before[name]
        assert grown < 20_000, f"the {name} grew by {grown} KiB while the script read nothing"
        assert memory_kib(program.process.pid, "VmHWM") < 200_000


def test_stop_ends_the_frames(api, programs):
    server, viewer = programs.run()
    run = api.connect(viewer.url)
    taken = 0
    for frame in run.frames():
        taken += 1
        if taken == 5:
            run.stop()
    assert taken >= 5
    assert run.state == "ended"
    assert server.exit_code() == 0
    with pytest.raises(heatplate.RunEndedError, match="ended"):
        run.frame()


def test_the_viewer_killed_mid_wait_raises_viewer_gone(api, programs):
    _, viewer = programs.run()
    run = api.connect(viewer.url, timeout=LIMIT)
    run.pause()
    run.frame()  # whatever was shown last; no other comes while paused
    killer = threading.Timer(0.5, viewer.kill)
    killer.start()
    try:
        with pytest.raises(heatplate.ViewerGone, match="went away"):
            run.frame()  # waits: no frame comes while paused, and then the viewer is gone
    finally:
        killer.join()


def test_the_sync_api_works_where_an_event_loop_runs(programs):
    """As in a notebook's cell: the sync calls from inside a running loop."""
    _, viewer = programs.run()

    async def cell():
        with heatplate.connect(viewer.url) as run:
            run.pause()
            return run.step().iteration, run.paused

    iteration, paused = asyncio.run(cell())
    assert iteration > 0 and paused


def test_ctrl_c_ends_a_sync_wait_at_once(programs):
    _, viewer = programs.run()
    with heatplate.connect(viewer.url, timeout=LIMIT) as run:
        run.pause()
        run.frame()  # the last shown: no other comes while paused
        interrupt = threading.Timer(0.5, os.kill, args=(os.getpid(), signal.SIGINT))
        interrupt.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                run.frame()
        finally:
            interrupt.join()
        run.resume()
        assert run.frame().iteration > 0  # the connection goes on after it
