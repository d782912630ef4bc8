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

What the numbers mean depends on the scheme that ran (the files' `scheme` attribute; files of
versions before it were the standard scheme's): the standard scheme closes neither budget by
construction, the consistent one both. A budget whose every term stays at the rounding of the
quantity it balances (the mass budget between walls that pass no density: the total then moves by
single precision's rounding alone) holds to rounding, and a fraction of such a term means nothing.
"""
import math
import sys
import textwrap

import numpy as np
from matplotlib.figure import Figure

from .diagnostics import scale_exponent, scaled_units

BUDGET_PICTURE = "budget.png"
# A budget whose largest term is at most this share of the largest size of the quantity it
# balances (the kinetic energy, the total density) is rounding: the fields are single
# precision, each value rounded to 6e-8 of itself, and sums over a million points and
# thousands of steps carry that to a few times 1e-7.
ROUNDING = 1e-5
# Where the docs say why the standard scheme closes neither budget: the checkout's own.
WHY_STANDARD = ("numerics.md", "properties-of-the-scheme-that-show-in-a-run",
                "Properties of the scheme that show in a run")
KE_UNITS, MASS_UNITS = "m² s⁻²", "m²"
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


def significant(value, digits=2):
    """A figure as the page and the pictures give it: two significant digits (95, 0.0024,
    2.4e-5), whole numbers from 10 on as they are (111); never rounded to zero."""
    value = float(value)
    if value == 0 or not math.isfinite(value):
        return f"{value:g}"
    if 10 ** (digits - 1) <= abs(value) < 1e6:
        return f"{value:.0f}"
    if 1e-4 <= abs(value) < 1e6:
        return f"{value:#.{digits}g}"  # "0.0050", not "0.005"
    mantissa, exponent = f"{value:.{digits - 1}e}".split("e")
    return f"{mantissa}e{int(exponent)}"


def percent(fraction):
    return f"{significant(100 * fraction)} %"


class Closure:
    """How one budget closes: residual, the largest size of change less sources over the run;
    largest, that of any of its terms; scale, that of the quantity it balances."""

    def __init__(self, change, terms, quantity):
        self.series = change - sum(sign * term for sign, term in terms)
        self.residual = float(np.nanmax(np.abs(self.series)))
        self.largest = float(max([np.nanmax(np.abs(change))]
                                 + [np.nanmax(np.abs(term)) for _, term in terms]))
        self.scale = float(np.nanmax(np.abs(quantity)))
        self.fraction = self.residual / self.largest if self.largest > 0 else math.nan

    @property
    def rounding(self):
        """Whether every term stays at the rounding of the quantity itself."""
        return self.largest <= ROUNDING * self.scale

    def text(self, units, quantity):
        """The closure in words, e.g. "residual at most 0.22 m² s⁻², 95 % of its largest term
        (0.23 m² s⁻²)"; quantity names what the budget balances, for a budget at rounding."""
        if self.largest == 0:
            return "holds exactly: every term is 0"
        if self.rounding:
            return (f"holds to rounding: its largest term, {significant(self.largest)} {units}, "
                    f"is {significant(self.largest / self.scale)} of {quantity} "
                    f"({significant(self.scale)} {units}); residual at most "
                    f"{significant(self.residual)} {units}")
        return (f"residual at most {significant(self.residual)} {units}, "
                f"{percent(self.fraction)} of its largest term ({significant(self.largest)} {units})")


def closes_by_construction(scheme):
    """Whether the scheme (the files' `scheme` attribute, None in files of earlier versions,
    which ran the standard scheme) closes the two budgets by construction."""
    return scheme == "consistent"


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
        self.kinetic = Closure(self.kinetic_change, [(1, self.buoyancy), (-1, self.dissipation)],
                               ke)
        self.kinetic_residual, self.kinetic_closure = self.kinetic.series, self.kinetic.fraction
        lx, ly = domain(ds)
        self.area = lx * ly
        mean = series("mean_density")
        self.mass_change = (mean - mean[0]) * self.area
        self.top = integral(t, lx * series("top_wall_flux"))
        self.bottom = integral(t, lx * series("bottom_wall_flux"))
        self.mass = Closure(self.mass_change, [(1, self.top), (-1, self.bottom)], mean * self.area)
        self.mass_residual, self.mass_closure = self.mass.series, self.mass.fraction
        self.scheme = str(ds.attrs["scheme"]) if "scheme" in ds.attrs else None

    def texts(self):
        """(budget, its closure in words) for each budget, as the page and the picture give them."""
        return (("kinetic energy", self.kinetic.text(KE_UNITS, "the kinetic energy")),
                ("mass", self.mass.text(MASS_UNITS, "the total density")))

    def summary(self):
        def one(name, c):
            if c.largest > 0 and c.rounding:
                return f"{name}: holds to rounding (largest term {c.largest:.3g})"
            return f"{name}: residual {c.fraction:.3g} of its largest term"
        line = f"{one('kinetic-energy budget', self.kinetic)}; {one('mass budget', self.mass)}"
        if not closes_by_construction(self.scheme):
            line += f" (the {self.scheme or 'standard'} scheme does not close them by construction)"
        return line


def _panel(ax, lines, units, label="{}"):
    """Draws lines, (values, keywords for plot) each, into ax in units of the power of ten
    their sizes take (as the diagnostics' panels); the axis label names it. Returns the power."""
    exponent = scale_exponent(np.concatenate([values for values, _ in lines]))
    for values, style in lines:
        ax.plot(style.pop("t"), values / 10.0 ** exponent, **style)
    ax.set_ylabel(label.format(scaled_units(units, exponent)))
    ax.ticklabel_format(axis="y", useOffset=False, style="plain")
    return exponent


def budget_figure(ds):
    """The change of kinetic energy and of the total density since the first record against
    the integrals of their sources, each with its residual below it."""
    b = Budgets(ds)
    fig = Figure(figsize=(12, 7), dpi=100, layout="constrained")
    grid = fig.subplots(2, 2, sharex=True, height_ratios=(2, 1))
    ke_units = ds["kinetic_energy"].attrs.get("units", "m2 s-2")
    t = b.t
    texts = dict(b.texts())
    top, low = grid[0, 0], grid[1, 0]
    _panel(top, [(b.kinetic_change, dict(t=t, label="change of kinetic_energy", linewidth=2.5,
                                         alpha=0.6)),
                 (b.buoyancy - b.dissipation,
                  dict(t=t, label="∫ (buoyancy_flux − viscous_dissipation) dt", linestyle="--")),
                 (b.buoyancy, dict(t=t, label="∫ buoyancy_flux dt", linewidth=0.8)),
                 (-b.dissipation, dict(t=t, label="−∫ viscous_dissipation dt", linewidth=0.8))],
           ke_units)
    top.set_title(_wrapped(f"kinetic energy: {texts['kinetic energy']}"), fontsize=10)
    _panel(low, [(b.kinetic_residual, dict(t=t, color="black"))], ke_units, "residual ({})")
    top, low = grid[0, 1], grid[1, 1]
    _panel(top, [(b.mass_change, dict(t=t, label="change of the total density", linewidth=2.5,
                                      alpha=0.6)),
                 (b.top - b.bottom, dict(t=t, label="∫ lx·(top_wall_flux − bottom_wall_flux) dt",
                                         linestyle="--"))],
           "m2", "{} (density 1 × area)")
    top.set_title(_wrapped(f"mass: {texts['mass']}"), fontsize=10)
    _panel(low, [(b.mass_residual, dict(t=t, color="black"))], "m2", "residual ({})")
    for ax in grid.flat:
        ax.grid(True, alpha=0.3)
    for ax in grid[0]:
        ax.legend(fontsize=8)
    for ax in grid[1]:
        ax.set_xlabel("model time t")
    scheme = b.scheme or "standard"
    if closes_by_construction(b.scheme):
        fig.suptitle(f"budgets ({scheme} scheme, which closes both by construction)")
    else:
        fig.suptitle(f"budgets ({scheme} scheme, which closes neither by construction: "
                     "the residuals are the scheme's, not the run's errors)")
    return fig


def _wrapped(title, width=70):
    """A panel's title on lines of at most width characters, so that the two side by side
    do not run into each other."""
    return "\n".join(textwrap.wrap(title, width))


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
