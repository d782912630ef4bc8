"""Rayleigh-Benard instability between rigid walls held at fixed densities.

Base profile: linear between the walls, heavier at the top,
rho_b(z) = rho_bottom + drho z / H with drho = rho_top - rho_bottom > 0.
In the unit-inertia Boussinesq form with buoyancy -g rho on v the Rayleigh
number is
    Ra = g drho H^3 / (nu kappa)
(the thermal g alpha dT becomes g drho). Between rigid (no-slip) walls with
fixed densities the mode a = k H is marginal at Ra_c(a), least at
Ra_c = 1707.762 for a = 3.1163 (Jeffreys 1928; Reid & Harris 1958;
Chandrasekhar 1961, ch. II); between free-slip walls
Ra_c(a) = (pi^2 + a^2)^3 / a^2, least 27 pi^4 / 4 = 657.51 at a = pi / sqrt 2
(Rayleigh 1916). Marginal states are stationary, so Ra_c does not depend on
the Prandtl number nu / kappa.

Growth rates come from the collocated eigenvalue problem (`linear.modes`).
In units of the channel, time H^2 / kappa, length H: nu = Pr, kappa = 1,
g drho = Ra Pr. The periodic box of length 2 pi admits only whole
wavenumbers k = 1, 2, ...
"""
import math
import numbers

import scipy.optimize

from . import linear

CRITICAL_RAYLEIGH = 1707.762      # rigid walls, fixed densities
CRITICAL_WAVENUMBER = 3.1163      # a = k H at the minimum


def rayleigh_number(g, drho, nu, kappa, H):
    """Ra = g drho H^3 / (nu kappa), drho = rho_top - rho_bottom (positive: heavy above)."""
    return g * drho * H ** 3 / (nu * kappa)


def growth_rate_nondimensional(ra, a, prandtl=1.0, n=24, walls="no-slip"):
    """Largest growth rate of mode a = k H at Rayleigh number ra, in units of kappa / H^2."""
    return linear.growth_rate(a, 1.0, g=ra * prandtl, nu=prandtl, kappa=1.0, drho_dz=1.0,
                              n=n, walls=walls)


def marginal_rayleigh(a, prandtl=1.0, n=24, walls="no-slip"):
    """Ra at which mode a = k H neither grows nor decays (root of the growth rate in Ra)."""
    low, high = 1.0, 1.0e3
    while growth_rate_nondimensional(high, a, prandtl, n, walls) < 0:
        low, high = high, 4.0 * high
        if high > 1.0e12:
            raise ValueError(f"no marginal Rayleigh number below 1e12 for a = {a}")
    return scipy.optimize.brentq(growth_rate_nondimensional, low, high, args=(a, prandtl, n, walls),
                                 xtol=1.0e-9, rtol=1.0e-12)


def critical(prandtl=1.0, n=24, walls="no-slip"):
    """(Ra_c, a_c): the least marginal Rayleigh number over a = k H and where it falls."""
    guess = CRITICAL_WAVENUMBER if walls == "no-slip" else math.pi / math.sqrt(2.0)
    result = scipy.optimize.minimize_scalar(lambda a: marginal_rayleigh(a, prandtl, n, walls),
                                            bracket=(0.8 * guess, guess, 1.2 * guess),
                                            options={"xtol": 1.0e-8})
    return float(result.fun), float(result.x)


def growth_rate(g, drho, nu, kappa, H, k, n=32):
    """Growth rate (1 / time, the solver's units) of the box mode with whole
    x-wavenumber k = 1, 2, ... for the linear profile rising by drho from the
    bottom wall to the top wall H above it, rigid walls, fixed wall densities.
    Negative: the mode decays."""
    if not isinstance(k, numbers.Integral) or isinstance(k, bool) or k < 1:
        raise ValueError(f"the periodic box of length 2 pi takes whole wavenumbers k = 1, 2, ...; got {k!r}")
    if not (nu > 0 and kappa > 0 and H > 0):
        raise ValueError(f"need nu > 0, kappa > 0, H > 0; got nu={nu}, kappa={kappa}, H={H}")
    return linear.growth_rate(float(k), H, g=g, nu=nu, kappa=kappa, drho_dz=drho / H, n=n)
