"""What the figures share: fields reduced to the pixels they get, labels and ticks in the model's units."""
import math

import numpy as np
from matplotlib.ticker import FuncFormatter, MultipleLocator


# A box wider than tall draws its field up to this many times the pixels asked for across, so
# that a long channel is a wide picture rather than a thin strip; a box taller than wide keeps
# its height to the pixels asked for (a page scrolls down, a screen is wider than tall).
WIDE_GROWTH = 2.0


def box(ds):
    """(LX, LY): the box's lengths in x and y, from the cells' edges."""
    x0, x1, y0, y1 = extent(ds)
    return abs(x1 - x0), abs(y1 - y0)


def square_cells(ds):
    """Whether the grid's spacing in x and in y agree (to single precision's coordinates)."""
    (lx, ly), ny, nx = box(ds), ds.sizes["y"], ds.sizes["x"]
    return math.isclose(lx / nx, ly / ny, rel_tol=1e-4)


def layout(ds, pixels):
    """((fy, fx), width, height): the field drawn in width × height pixels with equal scales in
    x and y, as the box LX × LY is shaped, the mean of fy × fx grid points a drawn point.
    A square box takes pixels × pixels; a wider one grows across by the square root of LX/LY
    (so that its area stays about pixels²) up to WIDE_GROWTH × pixels; a taller one is pixels
    high. On square cells each drawn point is a whole number of pixels, as a square grid is
    drawn; on cells longer one way than the other the pixels follow the box, not the grid."""
    lx, ly = box(ds)
    ny, nx = ds.sizes["y"], ds.sizes["x"]
    ratio = lx / ly
    longer = pixels * min(math.sqrt(ratio), WIDE_GROWTH) if ratio > 1 else pixels
    if square_cells(ds):
        factor = max(1, math.ceil(max(nx, ny) / longer))
        drawn_x, drawn_y = -(-nx // factor), -(-ny // factor)
        scale = max(1, int(longer // max(drawn_x, drawn_y)))
        return (factor, factor), drawn_x * scale, drawn_y * scale
    width, height = (longer, longer / ratio) if ratio >= 1 else (longer * ratio, longer)
    width, height = max(1, round(width)), max(1, round(height))
    return (max(1, math.ceil(ny / height)), max(1, math.ceil(nx / width))), width, height


def reduce(field, factor):
    """field (y, x) as means over blocks of factor = (rows, columns) grid points (a number: as
    many each way). A value that is not finite makes its block's mean not finite, so a
    blow-up stays visible when shrunk."""
    fy, fx = (factor, factor) if np.ndim(factor) == 0 else factor
    if fy == 1 and fx == 1:
        return field
    rows = np.arange(0, field.shape[0], fy)
    cols = np.arange(0, field.shape[1], fx)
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


# The least room between ticks at multiples of π/2, in pixels: a long box's axis takes every
# π, 2π, 4π … instead, so that labels such as "15π/2" do not run into each other.
TICK_ROOM = 70


def model_ticks(axis, span, pixels=None):
    """Ticks at multiples of π/2 on an axis spanning more than π (a 2π box: π/2, π, 3π/2, 2π),
    at multiples of π, 2π … where pixels (the axis's length) gives π/2 less than TICK_ROOM;
    the default ticks on shorter axes."""
    if span > math.pi:
        step = math.pi / 2
        while pixels is not None and pixels * step / span < TICK_ROOM:
            step *= 2
        axis.set_major_locator(MultipleLocator(step))
        axis.set_major_formatter(FuncFormatter(_pi_label))
