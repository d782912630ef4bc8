#!/usr/bin/python3
"""The layers along the two walls and the drift of the mean density, from a run's density.nc.

    tools/wall_layers.py [DIR | FILE] [--threshold T]

DIR is a run directory holding density.nc (default output/), FILE the file itself.
For every record it prints the domain-mean density and, for the light layer over
the bottom wall and the heavy layer under the top wall:
  departure  how far the wall row's mean density lies from the interior's 1
  content    the integral over y of the layer's mean departure from 1, from the
             row next to the wall to the middle of the domain
  depth      the distance from the wall row to the farthest row of its half whose
             mean over x departs from 1 by more than T (default 0.01)
  reach      the same for the farthest row in which any point departs by more
             than T: how far the deepest plume has gone
"""
import argparse
import os
import sys

import numpy as np

REFERENCE = 1.0  # the density of the fluid between the walls at the start


def layers(density, y, threshold):
    """The two wall layers of one record, density[y, x] with y[0] the bottom wall row."""
    rho = np.asarray(density, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    rows = len(y)
    half = rows // 2
    dy = (y[-1] - y[0]) / (rows - 1)
    mean = rho.mean(axis=1) - REFERENCE
    most = np.abs(rho - REFERENCE).max(axis=1)

    def farthest(values, side):
        # Rows of the half next to the wall, wall row excluded, nearest first.
        idx = np.arange(1, half) if side == "bottom" else np.arange(rows - 2, half - 1, -1)
        over = idx[values[idx] > threshold]
        if over.size == 0:
            return 0.0
        return abs(y[over[-1]] - (y[0] if side == "bottom" else y[-1]))

    return {
        "bottom": {
            "departure": -mean[0],
            "content": -mean[1:half].sum() * dy,
            "depth": farthest(np.abs(mean), "bottom"),
            "reach": farthest(most, "bottom"),
        },
        "top": {
            "departure": mean[-1],
            "content": mean[half:rows - 1].sum() * dy,
            "depth": farthest(np.abs(mean), "top"),
            "reach": farthest(most, "top"),
        },
        "mean": rho.mean(),
    }


def ratio(a, b):
    return a / b if b else float("nan")


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Wall layers and mean-density drift of a stratflow run (density.nc).")
    parser.add_argument("path", nargs="?", default="output",
                        help="run directory holding density.nc, or the file (default: output)")
    parser.add_argument("--threshold", type=float, default=0.01,
                        help="departure from 1 that counts as inside a layer (default 0.01)")
    args = parser.parse_args(argv)
    path = os.path.join(args.path, "density.nc") if os.path.isdir(args.path) else args.path
    if not args.threshold > 0:
        print("wall_layers: --threshold must be positive", file=sys.stderr)
        return 2
    if not os.path.isfile(path):
        print(f"wall_layers: {path}: no such file (run stratflow-post on the run first)",
              file=sys.stderr)
        return 1
    import xarray as xr
    try:
        ds = xr.open_dataset(path, decode_times=False)
        density = ds["density"].transpose("t", "y", "x")
        t, y = ds["t"].values, ds["y"].values
    except (OSError, ValueError, KeyError) as e:
        print(f"wall_layers: {path}: not a stratflow density file ({e})", file=sys.stderr)
        return 1
    if density.shape[1] < 4:
        print(f"wall_layers: {path}: too few rows", file=sys.stderr)
        return 1

    print(f"{path}: threshold {args.threshold:g}; departure, content, depth and reach as in"
          " tools/wall_layers.py --help")
    print(f"{'':16s}| {'bottom wall':^39s} | {'top wall':^39s} | {'top / bottom':^20s}")
    print(f"{'t':>5s} {'mean':>9s} | " + " | ".join([" ".join(f"{h:>9s}" for h in
          ("departure", "content", "depth", "reach"))] * 2) + " | "
          + " ".join(f"{h:>6s}" for h in ("content", "depth", "reach")))
    first = None
    for q in range(density.shape[0]):
        r = layers(density[q].values, y, args.threshold)
        b, u = r["bottom"], r["top"]
        first = r["mean"] if first is None else first
        walls = [" ".join(f"{w[k]:9.4f}" if k in ("departure", "content") else f"{w[k]:9.3f}"
                          for k in ("departure", "content", "depth", "reach")) for w in (b, u)]
        ratios = " ".join(f"{ratio(u[k], b[k]):6.2f}" for k in ("content", "depth", "reach"))
        print(f"{float(t[q]):5.2f} {r['mean']:9.6f} | {walls[0]} | {walls[1]} | {ratios}")
    print(f"mean density {first:.6f} (t = {float(t[0]):g}) -> {r['mean']:.6f} (t = {float(t[-1]):g}):"
          f" {r['mean'] - first:+.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
