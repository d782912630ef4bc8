"""The kinetic-energy and mass budgets of a run from diagnostics.nc, and their picture.

Kinetic energy: the change of kinetic_energy since the first record against the time integral of
buoyancy_flux - viscous_dissipation (the walls do no work: the velocity is zero there). Mass: the
change of the total density, mean_density times the area lx*ly its points stand for (n*dx by n*dy),
against the time integral of what the walls pass, lx*(top_wall_flux - bottom_wall_flux) (both
fluxes are positive downwards: the top wall's brings density in, the bottom wall's takes it out).
The integrals take the records' values by Simpson's rule over each pair of intervals; after an odd
number of intervals the last one takes the parabola through its two ends and the record before.
Each residual is the change less the integral; `closure` is its largest size over the run as a
fraction of the largest size any of the budget's terms reaches.
"""
import math
import sys

import numpy as np
from matplotlib.figure import Figure

from .diagnostics import units_label

BUDGET_PICTURE = "budget.png"
KINETIC = ("kinetic_energy", "buoyancy_flux", "viscous_dissipation")
MASS = ("mean_density", "bottom_wall_flux", "top_wall_flux")


def domain(ds):
    """The domain's width lx and height ly, whose product is the area the mean density's
    points stand for: the file's attributes, or else from its y (n rows dy apart, ly = n*dy)
    and k (k[1] = 2*pi/lx) axes; None when it has neither."""
    if "lx" in ds.attrs and "ly" in ds.attrs:
        return float(ds.attrs["lx"]), float(ds.attrs["ly"])
    if "y" in ds.variables and "k" in ds.variables and ds.sizes["y"] > 1 and ds.sizes["k"] > 1:
        y = np.asarray(ds["y"].values, dtype=float)
        n = y.size
        return 2.0 * math.pi / float(ds["k"].values[1]), n * (y[-1] - y[0]) / (n - 1)
    return None


def has_budget(ds):
    return (ds is not None and all(name in ds.variables for name in KINETIC + MASS)
            and ds.sizes.get("t", 0) >= 2 and domain(ds) is not None)


def _parabola(t, f, first, lo, hi):
    """The integral over [t[lo], t[hi]] of the parabola through the records first .. first+2,
    in times taken from t[lo] (the intervals are short next to t)."""
    x = t[first:first + 3] - t[lo]
    end = t[hi] - t[lo]
    total = 0.0
    for m in range(3):
        p, q, r = x[m], x[(m + 1) % 3], x[(m + 2) % 3]
        integral = end ** 3 / 3.0 - (q + r) * end ** 2 / 2.0 + q * r * end
        total += f[first + m] * integral / ((p - q) * (p - r))
    return total


def cumulative_integral(t, f):
    """The integral of f from t[0] to every t[i]. Each interval takes the mean of the
    integrals of the parabolas through its two records and the record before, and through
    them and the record after (with even spacing the cubic through the four records,
    h*(-f0 + 13*f1 + 13*f2 - f3)/24); the first and the last interval the one parabola there
    is, two records the trapezoid."""
    t = np.asarray(t, dtype=float)
    f = np.asarray(f, dtype=float)
    out = np.zeros_like(f)
    if f.size == 2:
        out[1] = 0.5 * (t[1] - t[0]) * (f[0] + f[1])
    elif f.size > 2:
        for i in range(f.size - 1):
            parts = [_parabola(t, f, first, i, i + 1) for first in (i - 1, i)
                     if 0 <= first and first + 2 < f.size]
            out[i + 1] = out[i] + sum(parts) / len(parts)
    return out


def trapezoid_integral(t, f):
    """The integral of f from t[0] to every t[i] by the trapezoid rule, to set beside the
    one above: their difference is the error of the trapezoid between records."""
    t = np.asarray(t, dtype=float)
    f = np.asarray(f, dtype=float)
    out = np.zeros_like(f)
    out[1:] = np.cumsum(0.5 * np.diff(t) * (f[1:] + f[:-1]))
    return out


def _closure(change, terms):
    residual = change - sum(sign * term for sign, term in terms)
    largest = max([np.nanmax(np.abs(change))] + [np.nanmax(np.abs(term)) for _, term in terms])
    return residual, (float(np.nanmax(np.abs(residual)) / largest) if largest > 0 else math.nan)


class Budgets:
    """The two budgets of a diagnostics Dataset, as cumulative series over its records.
    integral: how the sources are integrated over time (cumulative_integral by default)."""

    def __init__(self, ds, integral=cumulative_integral):
        t = np.asarray(ds["t"].values, dtype=float)
        self.t = t

        def series(name):
            return np.asarray(ds[name].values, dtype=float)

        ke = series("kinetic_energy")
        self.kinetic_change = ke - ke[0]
        self.buoyancy = integral(t, series("buoyancy_flux"))
        self.dissipation = integral(t, series("viscous_dissipation"))
        self.kinetic_residual, self.kinetic_closure = _closure(
            self.kinetic_change, [(1, self.buoyancy), (-1, self.dissipation)])
        lx, ly = domain(ds)
        self.area = lx * ly
        mean = series("mean_density")
        self.mass_change = (mean - mean[0]) * self.area
        self.top = integral(t, lx * series("top_wall_flux"))
        self.bottom = integral(t, lx * series("bottom_wall_flux"))
        self.mass_residual, self.mass_closure = _closure(
            self.mass_change, [(1, self.top), (-1, self.bottom)])

    def summary(self):
        return (f"kinetic-energy budget: residual {self.kinetic_closure:.3g} of its largest term; "
                f"mass budget: residual {self.mass_closure:.3g} of its largest term")


def budget_figure(ds):
    """The change of kinetic energy and of the total density since the first record against
    the integrals of their sources, each with its residual below it."""
    b = Budgets(ds)
    fig = Figure(figsize=(12, 7), dpi=100, layout="constrained")
    grid = fig.subplots(2, 2, sharex=True, height_ratios=(2, 1))
    ke_units = units_label(ds["kinetic_energy"].attrs.get("units", "m2 s-2"))
    top, low = grid[0, 0], grid[1, 0]
    top.plot(b.t, b.kinetic_change, label="change of kinetic_energy", linewidth=2.5, alpha=0.6)
    top.plot(b.t, b.buoyancy - b.dissipation, label="∫ (buoyancy_flux − viscous_dissipation) dt",
             linestyle="--")
    top.plot(b.t, b.buoyancy, label="∫ buoyancy_flux dt", linewidth=0.8)
    top.plot(b.t, -b.dissipation, label="−∫ viscous_dissipation dt", linewidth=0.8)
    top.set_title(f"kinetic energy (residual at most {b.kinetic_closure:.2%} of its largest term)",
                  fontsize=10)
    top.set_ylabel(ke_units)
    low.plot(b.t, b.kinetic_residual, color="black")
    low.set_ylabel(f"residual ({ke_units})")
    top, low = grid[0, 1], grid[1, 1]
    top.plot(b.t, b.mass_change, label="change of the total density", linewidth=2.5, alpha=0.6)
    top.plot(b.t, b.top - b.bottom, label="∫ lx·(top_wall_flux − bottom_wall_flux) dt",
             linestyle="--")
    top.set_title(f"mass (residual at most {b.mass_closure:.2%} of its largest term)", fontsize=10)
    top.set_ylabel("m2 (density 1 × area)")
    low.plot(b.t, b.mass_residual, color="black")
    low.set_ylabel("residual (m2)")
    for ax in grid.flat:
        ax.grid(True, alpha=0.3)
    for ax in grid[0]:
        ax.legend(fontsize=8)
    for ax in grid[1]:
        ax.set_xlabel("model time t")
    fig.suptitle(str(ds.attrs.get("scheme", "")) and f"budgets ({ds.attrs.get('scheme')} scheme)"
                 or "budgets")
    return fig


def main(argv=None):
    """python3 -m stratflow_plot.budget DIAGNOSTICS_NC: prints both budgets' closures."""
    import argparse

    from .inputs import InputError, read_diagnostics

    parser = argparse.ArgumentParser(prog="python3 -m stratflow_plot.budget",
                                     description=main.__doc__)
    parser.add_argument("path", metavar="DIAGNOSTICS_NC")
    args = parser.parse_args(argv)
    try:
        ds = read_diagnostics(args.path)
    except InputError as e:
        print(f"{parser.prog}: {e}", file=sys.stderr)
        return 1
    if ds is None or not has_budget(ds):
        print(f"{parser.prog}: {args.path}: not the series of the budgets", file=sys.stderr)
        return 1
    b = Budgets(ds)
    print(f"kinetic_energy {b.kinetic_closure:.6g} mass {b.mass_closure:.6g}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
