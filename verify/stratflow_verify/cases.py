"""The verification cases: each runs the program under both schemes, measures
one or more quantities and compares them with the reference computations.

Every case returns rows (`Row`): the quantity, its reference value and where it
comes from, the value under each scheme, the error of each, and the threshold
the consistent scheme must meet. The standard scheme's values are recorded
and never judged. Figures go to the report's directory.
"""
import math
import os
from dataclasses import dataclass

import numpy as np

from . import harness
from .harness import SCHEMES, decay_rate, sine_projection, x_mode
from .reference import channel, convergence, diffusion, rayleigh_benard, rayleigh_taylor, stokes, waves

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

NPROC = 2


@dataclass
class Row:
    case: str
    quantity: str
    reference: float
    source: str
    standard: float
    consistent: float
    error: str            # "relative", "absolute" or "order" (|observed - expected|)
    threshold: float
    note: str = ""

    def error_of(self, value):
        if not np.isfinite(value):
            return math.inf
        if self.error == "relative":
            return abs(value - self.reference) / abs(self.reference)
        return abs(value - self.reference)

    @property
    def standard_error(self):
        return self.error_of(self.standard)

    @property
    def consistent_error(self):
        return self.error_of(self.consistent)

    @property
    def passed(self):
        return self.consistent_error <= self.threshold


class Context:
    def __init__(self, runner, out, quick):
        self.runner, self.out, self.quick = runner, out, quick
        self.figures = {}            # case -> list of file names

    def figure(self, case, fig, name):
        fig.savefig(os.path.join(self.out, name), dpi=90, bbox_inches="tight")
        plt.close(fig)
        self.figures.setdefault(case, []).append(name)

    def both(self, n, **kwargs):
        return {s: self.runner.run(n, NPROC, s, **kwargs) for s in SCHEMES}


def _rate_error_bound(q, h):
    """Relative error of the three-point second difference's rate for sin(q z),
    (4/h^2) sin^2(q h / 2) against q^2: about (q h)^2 / 12."""
    return 1.0 - (2.0 / h * math.sin(0.5 * q * h)) ** 2 / q ** 2


def _decay_steps(rate):
    """dt, steps and snapshot cadence for measuring a decay rate: the mode loses
    a thousandth of itself per step (so that single precision's rounding of
    each step's change, 6e-8 of the value, stays far below the change, and the
    time error (rate dt)^2 / 12 of a second-order step below 1e-7), over 1500
    steps, to exp(-1.5)."""
    return 1e-3 / rate, 1500, 50


def _num(value):
    """A value for a label or a note: four significant digits (dt = 0.003075)."""
    return f"{value:.4g}"


def _finished(runs, values):
    """The runs that finished; an unstable run's value is NaN."""
    for s, r in runs.items():
        if r is None:
            values[s] = math.nan
        else:
            yield s, r


# 1. Rest under gravity ---------------------------------------------------------------------------

def rest(ctx):
    case = "1 Rest under gravity"
    n, dt, steps = 64, 0.01, 500 if ctx.quick else 1000
    rows = []
    for label, initial in (("uniform density 1", "linear,bottom=1,top=1,a=0"),
                           ("stable linear profile 1.05 -> 1", "linear,bottom=1.05,top=1,a=0")):
        runs = ctx.both(n, dt=dt, steps=steps, initial=initial, re=100.0, g=9.81)
        speed = {}
        for s, r in _finished(runs, speed):
            speed[s] = float(max(r.diagnostics["max_abs_u"].max(), r.diagnostics["max_abs_v"].max()))
        # A weight g (rho - 1) dt left unbalanced for one step moves the fluid by this much.
        # The first step's projection finds the whole hydrostatic pressure, which the
        # mean's pressure equation (a ring of N - 2 rows with its level fixed, condition
        # number (2 (N - 2) / pi)^2, 1558 on 64 rows) gives to single precision's
        # 2^-24 times that; the threshold is the velocity such a rounding can give.
        scale = 9.81 * 0.05 * dt
        rounding = 2.0 ** -24 * (2 * (n - 2) / math.pi) ** 2
        rows.append(Row(case, f"{label}: largest |u|, |v| over {steps} steps (m/s)", 0.0,
                        "at rest: the weight is balanced by the hydrostatic pressure",
                        speed["standard"], speed["consistent"], "absolute", rounding * scale,
                        f"g = 9.81, dt = {_num(dt)}, N = {n}; threshold 2^-24 (2 (N - 2) / pi)^2 g 0.05 dt"))
    return rows


# 2. Diffusion from the walls ---------------------------------------------------------------------

def diffusion_from_walls(ctx):
    case = "2 Diffusion from the walls"
    n, dt, kappa = 64, 0.01, 0.02
    _, H = channel(n)
    dy = 2 * math.pi / n
    rows = []
    # The mean profile of the standard start: uniform interior, wall rows held at their means.
    steps = 2000 if ctx.quick else 5000
    runs = ctx.both(n, dt=dt, steps=steps, every=steps, g=0.0, kappa=kappa, extra=("--amplitude", "0.5"))
    fig, ax = plt.subplots(figsize=(6, 4))
    errors = {}
    t_end = steps * dt
    for s, r in _finished(runs, errors):
        d = r.diagnostics
        profile0, profile = d["mean_density_profile"][0], d["mean_density_profile"][-1]
        exact = diffusion.MeanProfile.uniform_interior(kappa, H, profile0[0], profile0[-1], 1.0)
        z = r.z
        ref = exact(z, t_end)
        jump = max(abs(profile0[0] - 1.0), abs(profile0[-1] - 1.0))
        errors[s] = float(np.abs(profile - ref).max() / jump)
        ax.plot(profile, z, label=s)
    zf = np.linspace(0, H, 400)
    ax.plot(exact(zf, t_end), zf, "k:", label="exact (sine series)")
    ax.set_xlabel("mean density over x (dimensionless, reference density 1)")
    ax.set_ylabel("height z above the bottom wall (m)")
    ax.set_title(f"mean profile at t = {_num(t_end)} s, kappa = {_num(kappa)} m^2/s")
    ax.legend()
    ctx.figure(case, fig, "diffusion_profile.png")
    # Second order: the discrete start's sine coefficients are the trapezoid rule
    # of the exact ones (the integrand vanishes at the walls), and the three-point
    # rates err by (q dy)^2 / 12 for the wavenumbers q <~ 1 / sqrt(kappa t) that
    # still carry the profile; dy^2 / (kappa t) of the jump bounds both.
    bound = dy ** 2 / (kappa * t_end)
    rows.append(Row(case, f"mean profile at t = {t_end:g}: largest |error| / wall jump", 0.0,
                    "sine series, held wall values (Carslaw & Jaeger ch. III)",
                    errors["standard"], errors["consistent"], "absolute", bound,
                    f"standard start, g = 0, kappa = {_num(kappa)}, N = {n}; threshold dy^2 / (kappa t)"))
    # x-modes cos(k x) sin(pi z / H), decaying at kappa (k^2 + (pi / H)^2).
    for k in ((4,) if ctx.quick else (1, 4, 8)):
        exact = diffusion.decay_rate(kappa, H, k, 1)
        dt, steps, every = _decay_steps(exact)
        runs = ctx.both(n, dt=dt, steps=steps, every=every, g=0.0, kappa=kappa,
                        initial=f"linear,bottom=1,top=1,k={k},m=1,a=0.05")
        rate = {}
        for s, r in _finished(runs, rate):
            c = sine_projection(x_mode(r.density, r.x, k).real, r.z, H, 1)
            rate[s] = decay_rate(r.times, c)
        bound = 1e-3 + _rate_error_bound(math.pi / H, dy)
        rows.append(Row(case, f"density x-mode k = {k}, m = 1: decay rate (1/s)", exact,
                        "kappa (k^2 + (pi/H)^2)", rate["standard"], rate["consistent"], "relative", bound,
                        f"kappa = {_num(kappa)}, dt = {_num(dt)}, N = {n}"))
    return rows


# 3. Viscous decay of channel modes ---------------------------------------------------------------

def viscous_decay(ctx):
    case = "3 Viscous decay"
    n, dt, nu = 64, 0.01, 0.02
    _, H = channel(n)
    dy = 2 * math.pi / n
    rows = []
    fig, ax = plt.subplots(figsize=(6, 4))
    for m in ((1, 4) if ctx.quick else (1, 2, 4)):
        exact = stokes.shear_mode_rate(nu, H, m)
        dt, steps, every = _decay_steps(exact)
        runs = ctx.both(n, dt=dt, steps=steps, every=every, g=0.0, re=1.0 / nu, fields=("density", "u"),
                        initial=f"shear,U=1,m={m}")
        rate = {}
        for s, r in _finished(runs, rate):
            c = sine_projection(x_mode(r.u, r.x, 0).real, r.z, H, m)
            rate[s] = decay_rate(r.times, c)
            ax.semilogy(r.times, np.abs(c), "-" if s == "consistent" else "--", label=f"m = {m}, {s}")
        t = np.linspace(0, steps * dt, 50)
        ax.semilogy(t, np.exp(-exact * t), "k:", lw=1)
        q = m * math.pi / H
        rows.append(Row(case, f"shear mode u = sin({m} pi z/H): decay rate (1/s)", exact,
                        "nu (m pi/H)^2, exact solution", rate["standard"], rate["consistent"], "relative",
                        1e-3 + 1.5 * _rate_error_bound(q, dy), f"nu = {_num(nu)}, dt = {_num(dt)}, N = {n}"))
    ax.set_xlabel("t (s)"), ax.set_ylabel("amplitude of sin(m pi z/H) in u (m/s)"), ax.legend(fontsize=7)
    ax.set_title("shear modes; dotted: exp(-nu (m pi/H)^2 t)")
    ctx.figure(case, fig, "viscous_decay.png")
    return rows


# 4. Rayleigh-Taylor growth ------------------------------------------------------------------------

def rayleigh_taylor_growth(ctx):
    case = "4 Rayleigh-Taylor growth"
    n, dt, g, drho, delta, nu, kappa = 128, 0.01, 1.0, 0.1, 0.2, 2e-3, 1e-5
    y0, H = channel(n)
    rows = []
    fig, ax = plt.subplots(figsize=(6, 4))
    for k in ((2,) if ctx.quick else (1, 2, 4)):
        exact = rayleigh_taylor.growth_rate(g=g, drho=drho, delta=delta, k=k, H=H, nu=nu, kappa=kappa)
        # The start is no eigenmode: the decaying and slower modes it holds fade
        # by 1e-3 of the fastest one's share by t = 3.5 / s; the fit takes the
        # growth from there to 5.5 / s, the displacement still under 0.15 delta.
        t_end = 5.5 / exact
        steps = int(math.ceil(t_end / dt))
        every = max(1, steps // 40)
        initial = (f"interface,h={y0 + 0.5 * H!r},delta={delta},rho_bottom={1 - drho / 2},"
                   f"rho_top={1 + drho / 2},k={k},a=0.0001")
        runs = ctx.both(n, dt=dt, steps=steps, every=every, g=g, re=1.0 / nu, kappa=kappa,
                        fields=("density", "v"), initial=initial)
        rate = {}
        for s, r in _finished(runs, rate):
            amp = np.sqrt((np.abs(x_mode(r.v, r.x, k)) ** 2).sum(axis=1))
            window = r.times >= 3.5 / exact
            rate[s] = -decay_rate(r.times[window], amp[window])
            ax.semilogy(r.times, amp, "-" if s == "consistent" else "--", label=f"k = {k}, {s}")
            if s == "consistent":
                ax.semilogy(r.times, amp[window][-1] * np.exp(exact * (r.times - r.times[window][-1])),
                            "k:", lw=1)
        rows.append(Row(case, f"interface k = {k}: growth rate (1/s)", exact,
                        "linear stability of the tanh profile (Chebyshev collocation)", rate["standard"],
                        rate["consistent"], "relative", 0.01,
                        f"g = {_num(g)}, drho = {_num(drho)}, delta = {_num(delta)}, nu = {_num(nu)}, "
                        f"kappa = {_num(kappa)}, N = {n}"))
    ax.set_xlabel("t (s)"), ax.set_ylabel("|v| of the mode k (m/s)"), ax.legend(fontsize=7)
    ax.set_title("Rayleigh-Taylor growth; dotted: the eigenvalue's exponential")
    ctx.figure(case, fig, "rayleigh_taylor.png")
    return rows


# 5. Rayleigh-Benard onset --------------------------------------------------------------------------

def rayleigh_benard_onset(ctx):
    case = "5 Rayleigh-Benard onset"
    n, dt, nu, kappa, g = 64, 0.1, 0.05, 0.05, 1.0
    _, H = channel(n)
    ra_box = rayleigh_benard.marginal_rayleigh(H)       # k = 1, the box's least stable mode
    rows = []
    fig, ax = plt.subplots(figsize=(6, 4))
    for factor in (0.8, 1.2):
        drho = factor * ra_box * nu * kappa / H ** 3
        exact = rayleigh_benard.growth_rate(g, drho, nu, kappa, H, 1)
        steps = 3000 if ctx.quick else 4000
        runs = ctx.both(n, dt=dt, steps=steps, every=50, g=g, re=1.0 / nu, kappa=kappa,
                        fields=("density", "v"),
                        initial=f"linear,bottom={1 - drho / 2!r},top={1 + drho / 2!r},k=1,m=1,a=1e-4")
        rate = {}
        for s, r in _finished(runs, rate):
            amp = np.sqrt((np.abs(x_mode(r.v, r.x, 1)) ** 2).sum(axis=1))
            window = r.times >= 100.0
            rate[s] = -decay_rate(r.times[window], amp[window])
            ax.semilogy(r.times, amp, "-" if s == "consistent" else "--", label=f"Ra = {factor:g} Ra_c, {s}")
        rows.append(Row(case, f"Ra = {factor:g} Ra_c(box) = {factor * ra_box:.0f}, k = 1: growth rate (1/s)",
                        exact, f"collocated eigenvalue problem; Ra_c(kH = {H:.3f}) = {ra_box:.1f}",
                        rate["standard"], rate["consistent"], "relative", 0.05,
                        f"nu = kappa = {_num(nu)}, g = {_num(g)}, dt = {_num(dt)}, N = {n}"))
    ax.set_xlabel("t (s)"), ax.set_ylabel("|v| of the mode k = 1 (m/s)"), ax.legend(fontsize=7)
    ax.set_title("Rayleigh-Benard: the box mode below and above onset")
    ctx.figure(case, fig, "rayleigh_benard.png")
    return rows


# 6. Internal gravity waves -------------------------------------------------------------------------

def _frequency(times, signal):
    """Angular frequency of a damped oscillation: least squares of
    A exp(-r t) cos(w t + p) + c, started from the zero crossings."""
    import scipy.optimize
    s = signal - signal.mean()
    crossings = times[:-1][np.sign(s[:-1]) != np.sign(s[1:])]
    w0 = math.pi / np.diff(crossings).mean()

    def model(t, a, r, w, p, c):
        return a * np.exp(-r * t) * np.cos(w * t + p) + c
    p, _ = scipy.optimize.curve_fit(model, times, signal, p0=(np.abs(signal).max(), 0.0, w0, 0.0, 0.0),
                                    maxfev=20000)
    return abs(p[2])


def internal_waves(ctx):
    case = "6 Internal waves"
    # N = 128 puts four rows in the walls' oscillating boundary layers, sqrt(2 nu / omega) = 0.18.
    # With nu = 1e-3 on N = 64 the run is stable too, but the layers (0.075) are thinner
    # than a row and the centred differences and the face average of the buoyancy
    # together shift the frequency of m = 3 by some (q dy)^2 / 3, 8.6e-3, beyond what a
    # second-order threshold on that grid allows.
    n, dt, g, drho, nu = 128, 0.01, 9.81, 0.1, 5e-3
    _, H = channel(n)
    n2 = g * drho / H
    rows = []
    fig, ax = plt.subplots(figsize=(6, 4))
    for k, m in (((1, 1), (2, 3)) if ctx.quick else ((1, 1), (4, 1), (2, 3))):
        inviscid = waves.frequency(n2, k, waves.vertical_wavenumber(H, m))
        modes = waves.channel_modes(g, -drho / H, k, H, nu, nu, n=64)
        wave = min((s for s in modes if s.imag > 0 and -s.real < 0.5 * s.imag),
                   key=lambda s: abs(s.imag - inviscid))
        exact = wave.imag
        steps = int(round(4 * 2 * math.pi / exact / dt))
        runs = ctx.both(n, dt=dt, steps=steps, every=5, g=g, re=1.0 / nu,
                        initial=f"linear,bottom={1 + drho / 2!r},top={1 - drho / 2!r},k={k},m={m},a=0.001")
        freq = {}
        for s, r in _finished(runs, freq):
            c = sine_projection(x_mode(r.density, r.x, k).real, r.z, H, m)
            freq[s] = _frequency(r.times, c)
            ax.plot(r.times, c, "-" if s == "consistent" else "--", label=f"k = {k}, m = {m}, {s}")
        rows.append(Row(case, f"k = {k}, m = {m}: angular frequency (1/s)", exact,
                        f"no-slip channel mode by collocation; inviscid N k / sqrt(k^2 + m^2 pi^2/H^2) = "
                        f"{inviscid:.6f}", freq["standard"], freq["consistent"], "relative",
                        2e-3 + _rate_error_bound(waves.vertical_wavenumber(H, m), 2 * math.pi / n),
                        f"N^2 = {n2:.4f}, nu = kappa = {_num(nu)}, dt = {_num(dt)}, N = {n}"))
    ax.set_xlabel("t (s)"), ax.set_ylabel("density mode (dimensionless)")
    ax.legend(fontsize=7)
    ax.set_title("standing internal waves")
    ctx.figure(case, fig, "internal_waves.png")
    return rows


# 7. Convergence -------------------------------------------------------------------------------------

def _smooth_start(path, n):
    """A smooth flow with pressure, buoyancy and advection: a vortex row
    psi = 0.25 sin^4(pi z/H) cos(4x) over a stable profile with a density mode.
    u and v are taken from psi with the scheme's own differences (u the centred
    difference of psi in y, v = -d psi/dx exactly, psi = 0 in the two rows at
    each wall), so the start is divergence-free in the scheme's sense and its
    first projection has nothing to remove."""
    _, H = channel(n)
    d = 2 * math.pi / n
    x = d * np.arange(1, n + 1)
    z = d * np.arange(n)
    X, Z = np.meshgrid(x, z)
    f = Z / H
    s = np.sin(math.pi * f)
    a = 0.25 * np.sin(math.pi * z / H) ** 4
    a[[0, 1, -2, -1]] = 0.0
    u = np.zeros_like(X)
    u[1:-1] = ((a[2:] - a[:-2]) / (2 * d))[:, None] * np.cos(4 * X[1:-1])
    v = a[:, None] * 4 * np.sin(4 * X)
    density = 1.02 - 0.04 * f + 0.02 * np.cos(3 * X) * s
    harness.write_initial(path, n, density, u, v)


def convergence_dt(ctx):
    case = "7 Convergence"
    # Viscous enough (nu k^2 dt up to 0.3) that the time error stands far above
    # single precision's rounding; the density, held near 1 to 6e-8, reaches that
    # floor first, so the velocity measures the order.
    n, t_end = 64, 0.64
    dts = (0.16, 0.08, 0.04, 0.02) if ctx.quick else (0.16, 0.08, 0.04, 0.02, 0.01)
    start = os.path.join(ctx.runner.work, f"smooth-{n}.nc")
    _smooth_start(start, n)
    ends = {s: [] for s in SCHEMES}
    for dt in dts:
        steps = int(round(t_end / dt))
        runs = ctx.both(n, dt=dt, steps=steps, g=9.81, re=10.0, kappa=0.1, fields=("density", "u", "v"),
                        initial=f"file={start}")
        for s, r in runs.items():
            ends[s].append(None if r is None else
                           np.concatenate([r.u[-1].ravel(), r.v[-1].ravel()]))
    orders, diffs = {}, {}
    for s in SCHEMES:
        diffs[s] = np.array([math.nan if a is None or b is None else np.abs(a - b).max()
                             for a, b in zip(ends[s][:-1], ends[s][1:])])
        orders[s] = convergence.successive_orders(np.array(dts[:-1]), diffs[s]) if np.all(diffs[s] > 0) \
            else np.full(len(dts) - 2, math.nan)
    fig, ax = plt.subplots(figsize=(5, 4))
    for s in SCHEMES:
        ax.loglog(dts[:-1], diffs[s], "o-" if s == "consistent" else "s--", label=s)
    h = np.array(dts[:-1])
    ax.loglog(h, diffs["consistent"][-1] * (h / h[-1]) ** 2, "k:", label="slope 2")
    ax.set_xlabel("dt (s)"), ax.set_ylabel("max |u, v (dt) - u, v (dt/2)| (m/s)"), ax.legend()
    ax.set_title(f"self-convergence in dt, u and v at t = {_num(t_end)} s")
    ctx.figure(case, fig, "convergence_dt.png")
    rows = []
    for i, (a, b) in enumerate(zip(dts[1:-1], dts[2:])):
        rows.append(Row(case, f"order in dt, {dts[i]:g}/{a:g} against {a:g}/{b:g} (u, v at t = {t_end:g})",
                        2.0, "self-convergence; the scheme is second order", orders["standard"][i],
                        orders["consistent"][i], "absolute", 0.2,
                        f"vortex row k = 4 over a stable profile with a density mode, g = 9.81, nu = kappa = 0.1, N = {n}"))
    return rows


def convergence_grid(ctx):
    case = "7 Convergence"
    sizes = (64, 128, 256) if ctx.quick else (64, 128, 256, 512)
    # m = 16 keeps the three-point error (q dy)^2 / 12 of the rate at 8e-4 on the
    # finest grid, twenty to fifty times the 1.5e-5 to 4e-5 to which a single-precision
    # run measures a rate, while the coarsest grid still has eight rows per wavelength.
    kappa, k, m = 0.05, 2, 16
    rows = []
    fig, ax = plt.subplots(figsize=(5, 4))
    for what in ("density", "u"):
        errors = {s: [] for s in SCHEMES}
        hs = []
        for n in sizes:
            _, H = channel(n)
            hs.append(2 * math.pi / n)
            if what == "density":
                exact = diffusion.decay_rate(kappa, H, k, m)
                initial, fields, opts = f"linear,bottom=1,top=1,k={k},m={m},a=0.1", ("density",), \
                    dict(kappa=kappa, re=1.0 / kappa)
            else:
                exact = stokes.shear_mode_rate(kappa, H, m)
                initial, fields, opts = f"shear,U=1,m={m}", ("density", "u"), dict(re=1.0 / kappa)
            dt = 1e-3 / exact
            steps = 1000
            runs = ctx.both(n, dt=dt, steps=steps, every=50, g=0.0, fields=fields, initial=initial, **opts)
            rates = {}
            for s, r in _finished(runs, rates):
                if what == "density":
                    c = sine_projection(x_mode(r.density, r.x, k).real, r.z, H, m)
                else:
                    c = sine_projection(x_mode(r.u, r.x, 0).real, r.z, H, m)
                rates[s] = decay_rate(r.times, c)
            for s in SCHEMES:
                errors[s].append(abs(rates[s] - exact) / exact)
        label = f"density mode k = {k}, m = {m}" if what == "density" else f"shear mode m = {m}"
        # Colour for the scheme, marker and line for the mode: the two modes' errors
        # under one scheme can lie on each other.
        for s in SCHEMES:
            ax.loglog(hs, errors[s], "-" if what == "density" else ":",
                      color="tab:orange" if s == "consistent" else "tab:blue",
                      marker="o" if what == "density" else "^", markersize=5 if what == "density" else 10,
                      markerfacecolor=None if what == "density" else "none", label=f"{label}, {s}")
        orders = {s: convergence.successive_orders(np.array(hs), np.array(errors[s])) for s in SCHEMES}
        fit = {s: convergence.observed_order(np.array(hs), np.array(errors[s]))[0] for s in SCHEMES}
        for i in range(len(sizes) - 1):
            rows.append(Row(case, f"order in dy, {label}: N = {sizes[i]} -> {sizes[i + 1]} "
                                  f"(error of the decay rate against each grid's own H)",
                            2.0, "exact rates for each grid's H; second-order differences",
                            orders["standard"][i], orders["consistent"][i], "absolute", 0.2,
                            f"errors {errors['consistent'][i]:.2e} -> {errors['consistent'][i + 1]:.2e} "
                            f"(consistent), {errors['standard'][i]:.2e} -> {errors['standard'][i + 1]:.2e} "
                            f"(standard); dt = 1e-3 / rate"))
        rows.append(Row(case, f"order in dy, {label}: least-squares fit over N = {sizes[0]} ... {sizes[-1]}",
                        2.0, "exact rates for each grid's H", fit["standard"], fit["consistent"], "absolute",
                        0.2, ""))
    ax.set_xlabel("dy (m)"), ax.set_ylabel("relative error of the decay rate (dimensionless)")
    ax.legend(fontsize=6)
    ax.set_title("grid convergence against exact rates")
    ctx.figure(case, fig, "convergence_grid.png")
    return rows


# 8. Budgets -----------------------------------------------------------------------------------------

def budgets(ctx):
    case = "8 Budgets"
    # 256 rows: on 128 the plumes' velocity of 0.7 makes a cell Reynolds number of 17,
    # and the centred transport's own energy error is some 10 % of the buoyancy's work,
    # which no form of the budget's terms can close; on 256 the scheme's own forms of the
    # work and the dissipation close it to 0.3 %.
    n, dt, re = 256, 0.002, 500.0
    steps = 1000 if ctx.quick else 2000
    # The standard start: plumes from both walls, so that the wall fluxes carry the mass budget.
    runs = ctx.both(n, dt=dt, steps=steps, g=9.81, re=re)
    closure = {"kinetic": {}, "mass": {}}
    # The two sides of a budget agree to a fraction of a percent where it closes, and
    # the two schemes' changes can lie on each other: each scheme has a panel of its
    # own per budget (the change a line, the sources markers), and the last column shows
    # on a log scale what separates the two sides, |change - sources| per unit time.
    fig, axes = plt.subplots(2, 3, figsize=(14, 7), sharex=True)
    colour = {"standard": "tab:blue", "consistent": "tab:orange"}
    for col, (s, r) in enumerate(runs.items()):
        if r is None:
            closure["kinetic"][s] = closure["mass"][s] = math.nan
            continue
        d = r.diagnostics
        t = d["t"]
        dt_rec = np.diff(t)
        ke = d["kinetic_energy"]
        source = d["buoyancy_flux"] - d["viscous_dissipation"]
        integral = 0.5 * (source[1:] + source[:-1]) * dt_rec
        change = np.diff(ke)
        terms = np.abs(np.stack([change, 0.5 * (d["buoyancy_flux"][1:] + d["buoyancy_flux"][:-1]) * dt_rec,
                                 0.5 * (d["viscous_dissipation"][1:] + d["viscous_dissipation"][:-1]) * dt_rec]))
        closure["kinetic"][s] = float(np.abs(change - integral).max() / terms.max())
        # Content per unit length of x: the mean over the N rows times N dy = 2 pi.
        content = d["mean_density"] * 2 * math.pi
        flux = d["top_wall_flux"] - d["bottom_wall_flux"]
        mass_in = 0.5 * (flux[1:] + flux[:-1]) * dt_rec
        mchange = np.diff(content)
        mterms = np.abs(np.stack([mchange, 0.5 * (d["top_wall_flux"][1:] + d["top_wall_flux"][:-1]) * dt_rec,
                                  0.5 * (d["bottom_wall_flux"][1:] + d["bottom_wall_flux"][:-1]) * dt_rec]))
        closure["mass"][s] = float(np.abs(mchange - mass_in).max() / mterms.max())
        line = "-" if s == "consistent" else "--"
        c = colour[s]
        marks = dict(linestyle="none", marker="o" if s == "consistent" else "s", markersize=5,
                     markerfacecolor="none", markevery=max(1, len(t) // 25))
        for row, lhs, rhs, names in ((0, change, integral, ("dKE/dt", "buoyancy flux - dissipation")),
                                     (1, mchange, mass_in, ("d(content)/dt", "top - bottom wall flux"))):
            ax = axes[row, col]
            ax.plot(t[1:], lhs / dt_rec, line, color=c, lw=1.5, label=f"{names[0]}, {s}")
            ax.plot(t[1:], rhs / dt_rec, color="k", **marks, label=f"{names[1]}, {s}")
            residual = np.abs(lhs - rhs) / dt_rec
            residual[residual == 0] = np.nan        # closed to the last bit: off the log scale
            axes[row, 2].semilogy(t[1:], residual, line, color=c, lw=1, label=s)
    for col, s in enumerate(runs):
        axes[0, col].set_title(f"kinetic-energy budget, {s} scheme", fontsize=10)
        axes[1, col].set_title(f"mass budget, {s} scheme", fontsize=10)
    axes[0, 2].set_title("kinetic energy: |dKE/dt - (buoyancy flux - dissipation)|", fontsize=9)
    axes[1, 2].set_title("mass: |d(content)/dt - (top - bottom wall flux)|", fontsize=9)
    for col in range(3):
        axes[0, col].set_ylabel("rate (m^2/s^3)" if col < 2 else "residual (m^2/s^3)")
        axes[1, col].set_ylabel("rate (m/s)" if col < 2 else "residual (m/s)")
        axes[1, col].set_xlabel("t (s)")
    for ax in axes.flat:
        ax.legend(fontsize=7)
    fig.suptitle(f"budgets between records: Re = {re:g}, dt = {_num(dt)} s, N = {n}; "
                 "lines: the change, markers: the sources")
    fig.tight_layout()
    ctx.figure(case, fig, "budgets.png")
    note = (f"the standard start (plumes from both walls), Re = {re:g}, dt = {_num(dt)}, N = {n}; "
            "trapezoid between records")
    return [Row(case, "kinetic-energy budget: largest residual between records / largest term", 0.0,
                "dKE/dt = buoyancy_flux - viscous_dissipation", closure["kinetic"]["standard"],
                closure["kinetic"]["consistent"], "absolute", 0.01, note),
            Row(case, "mass budget: largest residual between records / largest term", 0.0,
                "d(content)/dt = top_wall_flux - bottom_wall_flux", closure["mass"]["standard"],
                closure["mass"]["consistent"], "absolute", 0.01, note)]


CASES = (rest, diffusion_from_walls, viscous_decay, rayleigh_taylor_growth, rayleigh_benard_onset,
         internal_waves, convergence_dt, convergence_grid, budgets)
