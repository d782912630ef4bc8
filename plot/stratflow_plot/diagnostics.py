"""The diagnostics time series, one panel each under its short name and units, against model time."""
import math
import re

import numpy as np
from matplotlib.figure import Figure

from .inputs import DIAGNOSTICS

COLUMNS = 2
_SUPERSCRIPT = str.maketrans("-0123456789", "⁻⁰¹²³⁴⁵⁶⁷⁸⁹")

# The panels' titles: what each series is, in a few words. The file's long names say how each
# is formed (the page lists them); they are too long for a panel.
SHORT_NAMES = {
    "kinetic_energy": "kinetic energy",
    "potential_energy": "potential energy",
    "enstrophy": "enstrophy",
    "mean_density": "mean density",
    "cfl": "CFL number",
    "max_abs_u": "largest |u|",
    "max_abs_v": "largest |v|",
    "max_abs_divergence": "largest |divergence|",
    "buoyancy_flux": "buoyancy flux",
    "viscous_dissipation": "viscous dissipation",
    "density_dissipation": "density dissipation",
    "bottom_wall_flux": "density flux through the bottom wall",
    "top_wall_flux": "density flux through the top wall",
    "available_potential_energy": "available potential energy",
}
# A series whose largest size lies outside this range is drawn in units of a power of ten,
# which the title and the axis label name (matplotlib's own offset text would sit on the title).
_PLAIN = (1e-2, 1e4)
# The part of a long name that holds for one scheme only, as the program writes it:
# "... (consistent scheme: of v*(rho - 1))".
_SCHEME_NOTE = re.compile(r"\s*\((\w+) scheme: ")


def units_label(units):
    """UDUNITS-style units as a label shows them: "m2 s-2" as "m² s⁻²"; "1" as "1 (no units)"."""
    units = str(units).strip()
    if units in ("", "1"):
        return "1 (no units)"
    return re.sub(r"([A-Za-z])(-?\d+)", lambda m: m[1] + m[2].translate(_SUPERSCRIPT), units)


def short_name(ds, name):
    return SHORT_NAMES.get(name, str(ds[name].attrs.get("long_name", name)))


def long_name(ds, name):
    """The file's long name of a series, with the words that hold for one scheme only kept
    when that scheme ran (the files' `scheme` attribute; files before it ran the standard one)."""
    text = str(ds[name].attrs.get("long_name", name))
    scheme = str(ds.attrs.get("scheme", "standard"))
    out, at = "", 0
    for m in _SCHEME_NOTE.finditer(text):
        if m.start() < at:
            continue
        depth, end = 1, m.end()
        while end < len(text) and depth:  # the note's closing parenthesis
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        out += text[at:m.start()]
        if m[1] == scheme:
            out += f" ({text[m.start():end].strip()[1:-1]})"
        at = end
    return out + text[at:]


def scale_exponent(values):
    """The power of ten a panel's values are drawn in: 0 for sizes in _PLAIN."""
    finite = np.abs(values[np.isfinite(values)])
    largest = float(finite.max()) if finite.size else 0.0
    if largest == 0 or _PLAIN[0] <= largest < _PLAIN[1]:
        return 0
    return math.floor(math.log10(largest))


def scaled_units(units, exponent):
    label = units_label(units)
    if not exponent:
        return label
    power = f"10{str(exponent).translate(_SUPERSCRIPT)}"
    return power if label == "1 (no units)" else f"{power} {label}"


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
        finite = values[np.isfinite(values)]
        # Quantities that stay small but span decades (the divergence) read best on a log scale.
        log = bool(finite.size and finite.min() > 0 and finite.max() / finite.min() > 1e3)
        exponent = 0 if log else scale_exponent(values)
        ax.plot(t[shown], values[shown] / 10.0 ** exponent,
                marker="." if shown.sum() < 50 else None)
        units = scaled_units(var.attrs.get("units", ""), exponent)
        title = short_name(ds, names[k])
        ax.set_title(title if units == "1 (no units)" else f"{title} ({units})", fontsize=10)
        ax.set_ylabel(units)
        if log:
            ax.set_yscale("log")
        else:
            # Ticks as the values are: an offset ("1e-7+1.025") would sit on the title.
            ax.ticklabel_format(axis="y", useOffset=False, style="plain")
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
    scheme = ds.attrs.get("scheme")
    fig.suptitle(f"diagnostics ({scheme} scheme)" if scheme else "diagnostics")
    diagnostics(ds, fig)
    return fig
