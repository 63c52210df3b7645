#!/usr/bin/python3
"""The heated plate, live from Python: the mean temperature per iteration as the run goes, a
spot painted every N iterations from the loop, and each spot's decay fitted to diffusion.

    heatplate-view --http 127.0.0.1:8080 &          # beside a running heatplate server
    python3 examples/heatplate_live.py http://127.0.0.1:8080/?token=... --every 300 --spots 4

A spot paints an 11 x 11 square; a Jacobi step (each cell the mean of its four neighbours) is
diffusion with a diffusivity of 1/4 cell^2 an iteration, so the square's centre cools as
  T(t) - T_before = (T_spot - T_before) * erf(5.5 / sqrt(4 D t))^2
and the fit of each spot's centre gives D back. Writes RESULTS.json (the mean per iteration,
the spots, the fitted D) and a figure beside it (.png).
"""

import argparse
import json
import math
import sys
from pathlib import Path

import numpy as np

import heatplate

SPOT_TEMPERATURE = 200
SPOT_HALF_WIDTH = 5.5  # cells from the centre to the square's edge
# Far enough apart, and from the edges, that one spot's heat hardly reaches another's centre.
SPOT_PLACES = [(150, 150), (350, 150), (150, 350), (350, 350), (250, 250)]  # (column, row)
FIT_FROM = 5  # iterations after the spot is seen: the first few are the square's edges' business


def spread(elapsed, diffusivity):
    """The fraction of a square spot's excess left at its centre after `elapsed` iterations."""
    erf = np.vectorize(math.erf)
    return erf(SPOT_HALF_WIDTH / np.sqrt(4.0 * diffusivity * np.asarray(elapsed, float))) ** 2


def fit_diffusivity(spots):
    """The diffusivity that best fits every spot's centre (least squares over a fine grid of D)."""
    elapsed = np.concatenate([np.asarray(s["elapsed"], float) for s in spots])
    left = np.concatenate([np.asarray(s["left"], float) for s in spots])
    candidates = np.geomspace(0.02, 2.0, 4000)
    errors = [float(np.sum((spread(elapsed, d) - left) ** 2)) for d in candidates]
    return float(candidates[int(np.argmin(errors))])


def watch(run, every, spot_count):
    """Steps the run from the loop, one iteration at a time so that none is missed: a window of
    `every` iterations with no spot, then a spot and `every` iterations after it, `spot_count`
    times. Returns the mean per iteration and, for each spot, its centre's excess after it."""
    run.pause()
    iterations, means, spots = [], [], []
    for step in range(1, every * (spot_count + 1) + 1):
        frame = run.step()  # the next iteration, and only it
        iterations.append(frame.iteration)
        means.append(float(frame.values.mean()))
        if spots:
            follow(spots[-1], frame, means[-2:])
        if step % every == 0 and len(spots) < spot_count:
            column, row = SPOT_PLACES[len(spots) % len(SPOT_PLACES)]
            spots.append(new_spot(column, row, frame))
            run.spot(column, row, SPOT_TEMPERATURE)  # returns once the viewer has sent it to the server
    run.resume()
    return {"iterations": iterations, "means": means, "spots": spots}


def new_spot(column, row, frame):
    """A spot about to be painted at (column, row), after `frame`: what is under it, and its record."""
    before = int(frame.values[row, column])
    return {"place": [column, row], "painted_after": frame.iteration, "before": before,
            "seen_at": None, "elapsed": [], "left": []}


def follow(spot, frame, last_means):
    """The spot's centre in this frame: when it is first seen (the server paints it between two
    steps, some way ahead of the frames the viewer shows while it waits for them), the mean's
    jump from the frame before (last_means: that one's and this one's), and the excess left at
    its centre afterwards."""
    column, row = spot["place"]
    centre = int(frame.values[row, column])
    if spot["seen_at"] is None:
        if centre >= SPOT_TEMPERATURE - 10:
            spot["seen_at"] = frame.iteration
            spot["mean_jump"] = last_means[-1] - last_means[0]
            # A step or two after it was painted, the square's inner cells still hold its temperature.
            inner = frame.values[row - 3 : row + 4, column - 3 : column + 4]
            spot["inner_held"] = bool((inner == SPOT_TEMPERATURE).all())
        return
    elapsed = frame.iteration - spot["seen_at"] + 1  # the frame it is first seen in has had a step
    if elapsed >= FIT_FROM:
        spot["elapsed"].append(elapsed)
        spot["left"].append((centre - spot["before"]) / (SPOT_TEMPERATURE - spot["before"]))


def plot(results, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot

    figure, (mean_axes, spot_axes) = pyplot.subplots(1, 2, figsize=(11, 4))
    mean_axes.plot(results["iterations"], results["means"])
    for spot in results["spots"]:
        mean_axes.axvline(spot["painted_after"], color="0.8", linewidth=0.8)
    mean_axes.set(xlabel="iteration", ylabel="mean frame value", title="The plate's mean, spots marked")
    for spot in results["spots"]:
        spot_axes.plot(spot["elapsed"], spot["left"], ".", markersize=2)
    elapsed = np.arange(FIT_FROM, max((max(s["elapsed"], default=FIT_FROM) for s in results["spots"]), default=FIT_FROM))
    spot_axes.plot(elapsed, spread(elapsed, results["diffusivity"]), "k-", label=f"fit: D = {results['diffusivity']:.3f}")
    spot_axes.set(xlabel="iterations since the spot", ylabel="centre's excess left", title="Each spot's decay")
    spot_axes.legend()
    figure.tight_layout()
    figure.savefig(path)
    pyplot.close(figure)


def main(arguments=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("url", help="the address heatplate-view printed (http://HOST:PORT/?token=...)")
    parser.add_argument("--every", type=int, default=300, help="iterations between spots (default 300)")
    parser.add_argument("--spots", type=int, default=4, help="spots to paint (default 4)")
    parser.add_argument("--results", default="heatplate_live.json", help="where to write the results")
    options = parser.parse_args(arguments)
    if options.every < 50 or options.spots < 1:
        parser.error("--every is 50 or more (a spot's decay needs the time), --spots 1 or more")
    try:
        with heatplate.connect(options.url) as run:
            results = watch(run, options.every, options.spots)
    except heatplate.HeatplateError as error:
        print(f"heatplate_live: {error}", file=sys.stderr)
        return 1
    seen = [spot for spot in results["spots"] if spot["elapsed"]]
    results["diffusivity"] = fit_diffusivity(seen) if seen else None
    path = Path(options.results)
    path.write_text(json.dumps(results))
    if seen:
        plot(results, path.with_suffix(".png"))
    print(
        f"{len(results['iterations'])} iterations from {results['iterations'][0]};"
        f" mean {results['means'][0]:.3f} -> {results['means'][-1]:.3f}; {len(seen)} of {len(results['spots'])}"
        f" spots seen; fitted diffusivity {results['diffusivity']} cell^2 an iteration (a Jacobi step's is 0.25)"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
