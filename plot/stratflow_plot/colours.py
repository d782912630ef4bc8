"""The density anomaly's colours: a diverging map centred on 0 and one symmetric range from the interior."""
import math

import matplotlib
import numpy as np
from matplotlib.colors import Normalize

# Percentile of |rho - 1| over the interior rows that sets the colour range.
# The interior away from the plumes is nearly at rest (|rho - 1| < 1e-4 over 90 %
# of it in the standard run), so the range follows the plumes; the walls, which
# start up to 0.5 from 1, are left out and only saturate.
PERCENTILE = 99.0

# Values that are not finite: a colour the diverging map never takes.
BAD = "#00ff00"

# Heavy fluid red, light fluid blue, rho = 1 white.
CMAP = matplotlib.colormaps["RdBu_r"].with_extremes(bad=BAD)


def round_up(value):
    """value rounded up to two significant digits, so that the colour bar's ends read plainly."""
    if not value > 0 or not math.isfinite(value):
        return value
    exponent = math.floor(math.log10(value)) - 1
    # A single-precision 0.3 is 0.30000001: within a millionth it stays 0.3.
    return float(f"{math.ceil(value / 10.0**exponent * (1 - 1e-6))}e{exponent}")


def choose_limit(anomaly):
    """Half-width of the symmetric range for anomaly (..., y, x) and how it was
    chosen: the PERCENTILE-th percentile of its finite absolute values over the rows
    between the walls (the first and last y rows left out), rounded up. A field
    still at rest between the walls (the initial state) falls back to the largest
    value between them, then to the largest with the walls, then to 1."""
    magnitude = np.abs(anomaly)
    inner = magnitude[..., 1:-1, :]
    inner = inner[np.isfinite(inner)]
    candidates = [
        (lambda: np.percentile(inner, PERCENTILE) if inner.size else 0.0,
         f"the {PERCENTILE:g}th percentile of |rho - 1| over the rows between the walls"),
        (lambda: inner.max() if inner.size else 0.0,
         "the largest |rho - 1| between the walls, mostly at rest"),
        (lambda: np.max(magnitude, where=np.isfinite(magnitude), initial=0.0),
         "the largest |rho - 1| of the walls, the rest at rest"),
    ]
    for value, reason in candidates:
        limit = float(value())
        if limit > 0:
            return round_up(limit), reason + ", rounded up"
    return 1.0, "no value differs from 1"


def interior_limit(anomaly):
    return choose_limit(anomaly)[0]


def norm(limit):
    return Normalize(vmin=-limit, vmax=limit)


def colour_of(value, limit):
    """RGB (0..255) of a value on the range -limit … limit, as the pictures draw it."""
    return tuple(round(255 * c) for c in CMAP(norm(limit)(np.ma.masked_invalid([value]))[0])[:3])
