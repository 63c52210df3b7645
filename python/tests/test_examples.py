"""The examples against a real server and viewer: the plain script, and the notebook executed
headless by nbclient in an ipykernel of this Python, each held to what the plate must do: every
iteration seen in turn, the mean rising toward equilibrium with no spot, each spot seen where
it was painted with the heat it brings, and its decay fitted to a Jacobi step's diffusivity."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import LIMIT

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
PACKAGE = Path(__file__).resolve().parents[1]
EVERY = 150
SPOTS = 3
SPOT_CELLS = 11 * 11
CELLS = 500 * 500
# The edges' mean: the plate's mean at equilibrium, which the truncated frame values stay below.
EQUILIBRIUM_MEAN = 75.0


@pytest.fixture
def viewed_run(programs):
    # Slowed from the start, so that the example meets a young plate, whose mean still moves.
    _, viewer = programs.run("--pace", "20")
    return viewer.url


def example_environment(**variables):
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(PACKAGE), os.environ.get("PYTHONPATH", "")]))
    environment["PYDEVD_DISABLE_FILE_VALIDATION"] = "1"  # the kernel's debugger, quiet about frozen modules
    environment.update(variables)
    return environment


def check_results(results):
    iterations, means = results["iterations"], results["means"]
    assert len(iterations) == EVERY * (SPOTS + 1)
    assert all(later == earlier + 1 for earlier, later in zip(iterations, iterations[1:])), "an iteration was missed"
    quiet = means[:EVERY]
    assert quiet[-1] > quiet[0], f"the mean did not rise with no spot: {quiet[0]} -> {quiet[-1]}"
    assert max(quiet) < EQUILIBRIUM_MEAN
    spots = results["spots"]
    assert len(spots) == SPOTS
    for number, spot in enumerate(spots, 1):
        assert spot["painted_after"] == iterations[number * EVERY - 1]
        assert spot["seen_at"] is not None and spot["seen_at"] > spot["painted_after"], f"spot {number} never seen"
        assert spot["inner_held"], f"spot {number} is not where it was painted"
        # The heat a spot brings: its square raised from the value under it to the spot's (the
        # truncated frame values of a young plate's warming edges move the mean a little too).
        brings = SPOT_CELLS * (200 - spot["before"]) / CELLS
        assert spot["mean_jump"] == pytest.approx(brings, abs=0.01), f"spot {number}: {results['spots']}"
        assert len(spot["left"]) > EVERY / 2
    assert results["diffusivity"] == pytest.approx(0.25, abs=0.03)


def test_the_script_steps_the_run_paints_spots_and_fits_their_decay(viewed_run, scratch):
    results = scratch / "live.json"
    arguments = [str(EXAMPLES / "heatplate_live.py"), viewed_run, "--every", str(EVERY), "--spots", str(SPOTS)]
    finished = subprocess.run(
        [sys.executable, *arguments, "--results", str(results)],
        env=example_environment(),
        capture_output=True,
        text=True,
        timeout=LIMIT,
    )
    assert finished.returncode == 0, finished.stderr
    assert f"{SPOTS} of {SPOTS} spots seen" in finished.stdout
    check_results(json.loads(results.read_text()))
    assert results.with_suffix(".png").stat().st_size > 10_000


def test_the_notebook_runs_headless_and_its_figures_are_the_plates(viewed_run, scratch, monkeypatch):
    nbclient = pytest.importorskip("nbclient", reason="python3-nbclient (scripts/install-deps.sh --all)")
    nbformat = pytest.importorskip("nbformat", reason="python3-nbformat (scripts/install-deps.sh --all)")

    results = scratch / "notebook.json"
    for name, value in example_environment(
        HEATPLATE_URL=viewed_run, HEATPLATE_EVERY=str(EVERY), HEATPLATE_SPOTS=str(SPOTS), HEATPLATE_RESULTS=str(results)
    ).items():
        monkeypatch.setenv(name, value)  # the kernel inherits them
    notebook = nbformat.read(EXAMPLES / "heatplate-live.ipynb", as_version=4)
    client = nbclient.NotebookClient(
        notebook, timeout=int(LIMIT), kernel_name="python3", resources={"metadata": {"path": str(EXAMPLES)}}
    )
    client.execute()
    check_results(json.loads(results.read_text()))

    outputs = [output for cell in notebook.cells for output in cell.get("outputs", [])]
    assert not [output for output in outputs if output.output_type == "error"]
    views = [output.data["text/html"] for output in outputs if "text/html" in output.get("data", {})]
    assert len(views) == 1 and f'src="{viewed_run}?watch"' in views[0], views
    figures = [output for output in outputs if "image/png" in output.get("data", {})]
    assert len(figures) == 3, "the mean as it went, the spots' decay, and a frame drawn"
    printed = "".join(output.get("text", "") for output in outputs if output.output_type == "stream")
    assert f"spots seen: {SPOTS} of {SPOTS}" in printed
    assert "fitted diffusivity 0.2" in printed
