"""The diagnostics time series, one panel each with its units, against model time."""
import math
import re

import numpy as np
from matplotlib.figure import Figure

from .inputs import DIAGNOSTICS

COLUMNS = 2
_SUPERSCRIPT = str.maketrans("-0123456789", "⁻⁰¹²³⁴⁵⁶⁷⁸⁹")


def units_label(units):
    """UDUNITS-style units as a label shows them: "m2 s-2" as "m² s⁻²"; "1" as "1 (no units)"."""
    units = str(units).strip()
    if units in ("", "1"):
        return "1 (no units)"
    return re.sub(r"([A-Za-z])(-?\d+)", lambda m: m[1] + m[2].translate(_SUPERSCRIPT), units)


def series_names(ds):
    return [name for name in DIAGNOSTICS if name in ds.variables]


def diagnostics(ds, fig):
    """One panel per series of ds in fig, sharing the time axis; returns the panels."""
    names = series_names(ds)
    rows = math.ceil(len(names) / COLUMNS)
    grid = fig.subplots(rows, COLUMNS, sharex=True, squeeze=False)
    t = ds["t"].values
    panels = []
    for k, ax in enumerate(grid.flat):
        if k >= len(names):
            ax.set_visible(False)
            continue
        var = ds[names[k]]
        values = np.asarray(var.values, dtype=float)
        # The background and available energy come every few records only (NaN between):
        # their records are joined, as long as some value is finite.
        if np.isnan(values).any() and not np.isnan(values).all():
            shown = ~np.isnan(values)
        else:
            shown = np.ones(values.shape, dtype=bool)
        ax.plot(t[shown], values[shown], marker="." if shown.sum() < 50 else None)
        ax.set_title(str(var.attrs.get("long_name", names[k])), fontsize=10)
        ax.set_ylabel(units_label(var.attrs.get("units", "")))
        finite = values[np.isfinite(values)]
        # Quantities that stay small but span decades (the divergence) read best on a log scale.
        if finite.size and finite.min() > 0 and finite.max() / finite.min() > 1e3:
            ax.set_yscale("log")
        ax.grid(True, alpha=0.3)
        panels.append(ax)
    for ax in grid[-1]:
        ax.set_xlabel("model time t")
        ax.xaxis.set_tick_params(labelbottom=True)
    if rows > 1 and len(names) % COLUMNS:
        # The last row's empty slot: the panel above it carries the time axis.
        grid[-2, -1].set_xlabel("model time t")
        grid[-2, -1].xaxis.set_tick_params(labelbottom=True)
    return panels


def diagnostics_figure(ds):
    rows = math.ceil(len(series_names(ds)) / COLUMNS)
    fig = Figure(figsize=(12, 2.6 * rows + 0.6), dpi=100, layout="constrained")
    fig.suptitle("diagnostics")
    diagnostics(ds, fig)
    return fig
