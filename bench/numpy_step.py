#!/usr/bin/env python3
"""numpy's version of the relaxation step, for comparison with the server's.

Rebuilds the field that heatplate-bench stepped (start state, spots, steps), checks that
numpy's slice expression gives the same bits as the server's grid in --grid, then times
one numpy step (snapshot copy and slice expression) and prints the median:

    bit-identical yes
    numpy_step_seconds 0.000650
"""

import argparse
import sys
import time

import numpy as np

GRID_SIZE = 500
SPOT_HALF_WIDTH = 5
EDGE_TEMPERATURE = 100.0
TOP_EDGE_TEMPERATURE = 0.0
EDGE_CELL_COUNT = 4.0 * (GRID_SIZE - 1)  # the four edges, each corner once
NEIGHBOUR_WEIGHT = 0.25


def init_grid():
    g = np.zeros((GRID_SIZE, GRID_SIZE), dtype=np.float64)
    last = GRID_SIZE - 1
    g[1:last, 0] = EDGE_TEMPERATURE
    g[1:last, last] = EDGE_TEMPERATURE
    g[last, :] = EDGE_TEMPERATURE
    g[0, :] = TOP_EDGE_TEMPERATURE
    edge_sum = 0.0
    for value in list(g[1:last, 0]) + list(g[1:last, last]) + list(g[last, :]) + list(g[0, :]):
        edge_sum += float(value)
    g[1:last, 1:last] = edge_sum / EDGE_CELL_COUNT
    return g


def paint_spot(g, x, y, temperature):
    rows = slice(max(0, y - SPOT_HALF_WIDTH), max(0, min(GRID_SIZE - 1, y + SPOT_HALF_WIDTH) + 1))
    cols = slice(max(0, x - SPOT_HALF_WIDTH), max(0, min(GRID_SIZE - 1, x + SPOT_HALF_WIDTH) + 1))
    g[rows, cols] = float(temperature)


def relax_step(current, previous):
    """Snapshot, then every interior cell from its four neighbours: (((N + S) + W) + E) * 0.25."""
    np.copyto(previous, current)
    current[1:-1, 1:-1] = (((previous[:-2, 1:-1] + previous[2:, 1:-1]) + previous[1:-1, :-2]) + previous[1:-1, 2:]) * NEIGHBOUR_WEIGHT


def parse_spot(text):
    step, _, rest = text.partition(":")
    x, y, t = (int(v) for v in rest.split(","))
    return int(step), x, y, t


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--grid", required=True, help="the server's grid after the steps: 250,000 doubles, native order")
    parser.add_argument("--steps", type=int, required=True)
    parser.add_argument("--spot", action="append", default=[], type=parse_spot, help="STEP:X,Y,T painted before step STEP")
    parser.add_argument("--timed-steps", type=int, default=300)
    args = parser.parse_args()

    current = init_grid()
    previous = np.empty_like(current)
    for step in range(args.steps):
        for when, x, y, t in args.spot:
            if when == step:
                paint_spot(current, x, y, t)
        relax_step(current, previous)

    server = np.fromfile(args.grid, dtype=np.float64)
    if server.size != GRID_SIZE * GRID_SIZE:
        print(f"grid file holds {server.size} doubles, not {GRID_SIZE * GRID_SIZE}")
        return 1
    if server.tobytes() != current.tobytes():
        differing = int(np.count_nonzero(server.view(np.uint64) != current.reshape(-1).view(np.uint64)))
        print(f"bit-identical no ({differing} cells differ)")
        return 1
    print(f"bit-identical yes (after {args.steps} steps, {len(args.spot)} spots)")

    times = []
    for _ in range(args.timed_steps):
        start = time.perf_counter()
        relax_step(current, previous)
        times.append(time.perf_counter() - start)
    times.sort()
    print(f"numpy_step_seconds {times[len(times) // 2]:.9f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
