"""What the figures share: fields reduced to the pixels they get, labels and ticks in the model's units."""
import math

import numpy as np
from matplotlib.ticker import FuncFormatter, MultipleLocator


def display_factor(ds, pixels):
    """Grid points per displayed point along each axis so that the field fits in pixels."""
    return max(1, math.ceil(max(ds.sizes["x"], ds.sizes["y"]) / pixels))


def reduce(field, factor):
    """field (y, x) as means over factor × factor blocks. A value that is not finite
    makes its block's mean not finite, so a blow-up stays visible when shrunk."""
    if factor == 1:
        return field
    rows = np.arange(0, field.shape[0], factor)
    cols = np.arange(0, field.shape[1], factor)
    sums = np.add.reduceat(np.add.reduceat(field, rows, axis=0), cols, axis=1)
    counts = np.outer(np.diff(np.append(rows, field.shape[0])),
                      np.diff(np.append(cols, field.shape[1])))
    return sums / counts


def edges(centres):
    """Cell edges around cell centres (halfway between them, as far outside the ends)."""
    c = np.asarray(centres, dtype=float)
    if c.size == 1:
        return np.array([c[0] - 0.5, c[0] + 0.5])
    mid = (c[1:] + c[:-1]) / 2
    return np.concatenate(([c[0] - (mid[0] - c[0])], mid, [c[-1] + (c[-1] - mid[-1])]))


def extent(ds):
    """imshow's extent: the grid's cells from the first x and y points to the last."""
    x, y = edges(ds["x"].values), edges(ds["y"].values)
    return (x[0], x[-1], y[0], y[-1])


def number(value):
    """A model time as a label shows it: six significant digits, so that the float
    nearest 1.4 reads 1.4."""
    return f"{float(value):.6g}"


def time_label(ds, q):
    """"t = 0.2 (step 100)" for record q; the step when the file has it."""
    label = f"t = {number(ds['t'].values[q])}"
    if "step" in ds.variables and ds["step"].dims == ("t",):
        label += f" (step {int(ds['step'].values[q])})"
    return label


def coordinate_label(ds, name):
    """An axis label from the coordinate's units; nondimensional ("1") shows the name alone."""
    units = str(ds[name].attrs.get("units", "")).strip()
    return name if units in ("", "1") else f"{name} [{units}]"


def _pi_label(value, _):
    halves = round(value / (math.pi / 2))
    if halves == 0:
        return "0"
    whole, half = divmod(abs(halves), 2)
    sign = "−" if halves < 0 else ""
    if half:
        return f"{sign}{abs(halves) if abs(halves) > 1 else ''}π/2"
    return f"{sign}{whole if whole > 1 else ''}π"


def model_ticks(axis, span):
    """Ticks at multiples of π/2 on an axis spanning more than π (the domain is 2π
    across); the default ticks on shorter ones."""
    if span > math.pi:
        axis.set_major_locator(MultipleLocator(math.pi / 2))
        axis.set_major_formatter(FuncFormatter(_pi_label))
