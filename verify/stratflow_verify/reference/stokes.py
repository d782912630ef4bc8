"""Viscous decay in the channel without buoyancy.

Shear modes: u = A sin(m pi z / H), v = 0 is an exact solution of the full
equations (the advection term vanishes for a parallel flow), decaying as
exp(-nu (m pi / H)^2 t).

Stokes modes: the slowest x-dependent motions, streamfunction
phi(z) exp(i k x + s t) with (D^2 - k^2)(D^2 - k^2 - s/nu) phi = 0 and
phi = D phi = 0 on both walls. With mu^2 = -k^2 - s/nu and h = H/2 (z measured
from mid-channel) the solutions are
    phi = cosh(k z) / cosh(k h) - cos(mu z) / cos(mu h)   with  mu tan(mu h) = -k tanh(k h),
    phi = sinh(k z) / sinh(k h) - sin(mu z) / sin(mu h)   with  mu cot(mu h) =  k coth(k h),
each decaying at the rate nu (k^2 + mu^2) (the streamfunction's general
solution cosh, sinh, cos, sin with phi = D phi = 0 on each wall). As k -> 0 they tend to
mu h = j pi and tan(mu h) = mu h: the slowest is nu (2 pi / H)^2, four times
the m = 1 shear mode's rate, because an x-dependent flow between the walls
carries no net flux while the m = 1 shear mode does.
"""
import math

import numpy as np
import scipy.optimize

from . import linear
from .chebyshev import Grid


def shear_mode_rate(nu, H, m=1):
    """Decay rate nu (m pi / H)^2 of the shear mode u = sin(m pi z / H)."""
    if m < 1:
        raise ValueError(f"a shear mode vanishing on both walls has m >= 1, got {m}")
    return nu * (m * math.pi / H) ** 2


def shear_mode(z, t, nu, H, m=1, amplitude=1.0):
    """u(z, t) = amplitude exp(-nu (m pi / H)^2 t) sin(m pi z / H); v = 0."""
    return amplitude * math.exp(-shear_mode_rate(nu, H, m) * t) * np.sin(m * math.pi * np.asarray(z) / H)


def _roots(f, lows, width, count):
    out = []
    for lo in lows[:count]:
        out.append(scipy.optimize.brentq(f, lo, lo + width, xtol=1e-14, rtol=4 * np.finfo(float).eps))
    return np.array(out)


def stokes_rates_exact(k, nu, H, count=6):
    """The `count` slowest decay rates nu (k^2 + mu^2) of the no-slip Stokes
    modes with x-wavenumber k >= 0, ascending, from the two relations in the
    module doc (roots by bracketing: mu h lies in ((j - 1/2) pi, j pi) for the
    even streamfunctions and in (j pi, (j + 1/2) pi) for the odd ones). k = 0
    gives the limit k -> 0 of the x-dependent modes."""
    if k < 0 or not nu > 0 or not H > 0:
        raise ValueError(f"need k >= 0, nu > 0, H > 0; got k={k}, nu={nu}, H={H}")
    h = 0.5 * H
    kh = k * h
    t = math.tanh(kh) / kh if kh > 0 else 1.0     # tanh(kh) / kh, 1 in the limit k -> 0

    def even(s):           # mu tan(mu h) + k tanh(k h) = 0, times cos(mu h) h
        return s * math.sin(s) + kh * kh * t * math.cos(s)

    def odd(s):            # mu cos(mu h) tanh(k h) - k sin(mu h) = 0, divided by k
        return s * math.cos(s) * t - math.sin(s)

    j = np.arange(1, count + 1) * math.pi
    # At k = 0 the even roots sit on the bracket's end, mu h = j pi.
    even_roots = j if kh == 0 else _roots(even, j - 0.5 * math.pi, 0.5 * math.pi, count)
    s = np.concatenate([even_roots,
                        _roots(odd, j, 0.5 * math.pi, count)])
    return np.sort(nu * (k * k + (s / h) ** 2))[:count]


def stokes_rates(k, nu, H, count=6, n=48):
    """The `count` slowest decay rates of the no-slip channel with x-wavenumber
    k, ascending, by Chebyshev collocation (`linear.modes` without buoyancy).
    k = 0 gives the shear modes' rates, from the collocated u equation."""
    if k == 0:
        grid = Grid(n, H)
        rates = np.sort(-nu * np.linalg.eigvals(grid.d2[1:n, 1:n]).real)
        return rates[:count]
    # The density's own modes decay at kappa (k^2 + (j pi / H)^2); with no base
    # gradient they do not couple, so only the velocity family is kept: the
    # eigenvalues whose mode has v != 0.
    s, (_, v, r) = linear.modes(k, H, nu=nu, kappa=1.0, drho_dz=0.0, n=n, vectors=True)
    moving = np.abs(v).max(axis=0) > 1e-8
    return np.sort(-s[moving].real)[:count]
