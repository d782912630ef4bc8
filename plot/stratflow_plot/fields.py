"""The fields a run wrote beside the density (fields.nc): one sheet per field with every record,
the velocity and the vorticity on a diverging map centred on zero, the pressure on a sequential one."""
import os

import matplotlib
import numpy as np
from matplotlib.colors import Normalize

from . import axes, colours, overview, snapshot
from . import names
from .inputs import _fail, _load, _numeric, _open

# fields.nc's variables in the order the program writes them, with their units.
FIELDS = tuple((gathered, units) for _, _, gathered, units in names.FIELD_NAMES[1:])
TITLES = {"u": "velocity u", "v": "velocity v", "vorticity": "vorticity ω = ∂v/∂x − ∂u/∂y",
          "pressure": "pressure p/ρ₀"}
# Signed fields: white at zero, symmetric limits. The pressure has no natural zero.
CENTRED = {"u", "v", "vorticity"}
PRESSURE_CMAP = matplotlib.colormaps["viridis"].with_extremes(bad=colours.BAD)

RIGHT = 150  # room for the colour bar and a field's longer label


def picture_name(field):
    return f"{field}.png"


def read_fields(path, records):
    """fields.nc as (Dataset of its first `records` records in memory, the fields it holds in
    the program's order), or None when the run wrote the density alone."""
    if not os.path.lexists(path):
        return None
    ds = _open(path)
    try:
        present = [name for name, _ in FIELDS if name in ds.variables]
        if not present:
            _fail(path, "none of the fields " + ", ".join(name for name, _ in FIELDS))
        for name in present:
            _numeric(ds, path, name, ("t", "y", "x"))
        for axis in ("t", "y", "x"):
            _numeric(ds, path, axis, (axis,))
        if ds.sizes["t"] < records:
            _fail(path, f"{ds.sizes['t']} records, density.nc {records}")
        ds = _load(ds.isel(t=slice(0, records)), path)
    finally:
        ds.close()
    for name in present:
        ds[name] = ds[name].astype(np.float32)
    return ds, present


def colour_range(field, values):
    """(low, high, how) of a field's colours over every record: a signed field's symmetric
    range from the 99th percentile of |value| between the walls, rounded up (as the density's);
    the pressure's from its smallest to its largest finite value."""
    if field in CENTRED:
        inner = np.abs(values[..., 1:-1, :])
        inner = inner[np.isfinite(inner)]
        limit = colours.round_up(float(np.percentile(inner, colours.PERCENTILE))) if inner.size else 0.0
        if not limit > 0:
            return -1.0, 1.0, "at rest: no value differs from 0"
        return -limit, limit, (f"the {colours.PERCENTILE:g}th percentile of |{field}| between "
                               "the walls, rounded up")
    finite = values[np.isfinite(values)]
    if not finite.size:
        return -1.0, 1.0, "no finite value"
    low, high = float(finite.min()), float(finite.max())
    if low == high:
        low, high = low - 1.0, high + 1.0
    return low, high, "its smallest to its largest value"


def sheet(ds, field, low, high):
    """Every record of one field on one sheet (overview.sheet), with one colour bar."""
    units = ds[field].attrs.get("units", "")
    cmap = colours.CMAP if field in CENTRED else PRESSURE_CMAP
    norm = Normalize(vmin=low, vmax=high)

    def draw(q, ax, factor):
        values = axes.reduce(ds[field].values[q], factor)
        return snapshot.field_image(ax, ds, values, cmap, norm)

    label = f"{field} in {units}" if units else field
    title = f"{TITLES.get(field, field)} of every record (bottom wall at the bottom)"
    return overview.sheet(ds, title, draw, label + " (non-finite in green)", right=RIGHT)
