"""Density diffusing between walls held at fixed values, the fluid at rest (g = 0).

The x-mean profile rho(z, t), 0 <= z <= H, obeys d rho/dt = kappa d^2 rho/dz^2
with rho(0) = rho_bottom, rho(H) = rho_top. Its exact solution is the steady
line between the wall values plus a sine series (Carslaw & Jaeger, Conduction
of Heat in Solids, 2nd ed. 1959, ch. III, the slab with faces at fixed
temperatures):
    rho(z, t) = rho_s(z) + sum_m b_m exp(-kappa (m pi / H)^2 t) sin(m pi z / H),
    rho_s(z)  = rho_bottom + (rho_top - rho_bottom) z / H,
    b_m       = (2 / H) int_0^H (rho_0(z) - rho_s(z)) sin(m pi z / H) dz.
An x-dependent part sin(k x) sin(m pi z / H) around it decays at the rate
kappa (k^2 + (m pi / H)^2).
"""
import math

import numpy as np
import scipy.integrate


def decay_rate(kappa, H, k, m):
    """Decay rate kappa (k^2 + (m pi / H)^2) of the density mode
    cos(k x) sin(m pi z / H) between walls held at fixed values (m >= 1)."""
    if m < 1:
        raise ValueError(f"a mode vanishing on both walls has m >= 1, got {m}")
    return kappa * (k * k + (m * math.pi / H) ** 2)


def uniform_interior_coefficients(H, rho_bottom, rho_top, rho_interior, terms):
    """Sine coefficients b_1..b_terms for an interior at rho_interior with the
    wall rows at rho_bottom and rho_top:
        b_m = 2 / (m pi) * ((rho_interior - rho_bottom) - (-1)^m (rho_interior - rho_top)).
    Uniform 1 inside with walls at 1 + a (bottom) and 1 - a (top) leaves only
    the even m, b_m = -4 a / (m pi)."""
    m = np.arange(1, terms + 1)
    sign = (-1.0) ** m
    return 2.0 / (m * math.pi) * ((rho_interior - rho_bottom) - sign * (rho_interior - rho_top))


def sine_coefficients(initial, H, rho_bottom, rho_top, terms):
    """Sine coefficients b_1..b_terms of initial(z) - rho_s(z) by quadrature
    (QUADPACK's sine-weighted rule, exact for the weight)."""
    def excess(z):
        return initial(z) - (rho_bottom + (rho_top - rho_bottom) * z / H)
    b = np.empty(terms)
    for i in range(terms):
        w = (i + 1) * math.pi / H
        b[i] = 2.0 / H * scipy.integrate.quad(excess, 0.0, H, weight="sin", wvar=w, limit=200)[0]
    return b


class MeanProfile:
    """The exact mean profile from given sine coefficients (see module doc)."""

    def __init__(self, kappa, H, rho_bottom, rho_top, coefficients):
        if kappa < 0 or not H > 0:
            raise ValueError(f"need kappa >= 0 and H > 0, got kappa={kappa}, H={H}")
        self.kappa, self.H = kappa, H
        self.rho_bottom, self.rho_top = rho_bottom, rho_top
        self.b = np.asarray(coefficients, dtype=float)
        self.m = np.arange(1, len(self.b) + 1)
        self.wavenumbers = self.m * math.pi / H

    @classmethod
    def uniform_interior(cls, kappa, H, rho_bottom, rho_top, rho_interior, terms=2000):
        return cls(kappa, H, rho_bottom, rho_top,
                   uniform_interior_coefficients(H, rho_bottom, rho_top, rho_interior, terms))

    def _amplitudes(self, t):
        return self.b * np.exp(-self.kappa * self.wavenumbers ** 2 * t)

    def __call__(self, z, t):
        """rho(z, t) at the heights z (array or number)."""
        z = np.asarray(z, dtype=float)
        steady = self.rho_bottom + (self.rho_top - self.rho_bottom) * z / self.H
        return steady + np.sin(np.multiply.outer(z, self.wavenumbers)) @ self._amplitudes(t)

    def content(self, t):
        """The density's integral over the channel height,
        H (rho_bottom + rho_top) / 2 + sum_m b_m exp(-kappa (m pi/H)^2 t) H (1 - (-1)^m) / (m pi)."""
        odd = self.H * (1.0 - (-1.0) ** self.m) / (self.m * math.pi)
        return 0.5 * self.H * (self.rho_bottom + self.rho_top) + float(self._amplitudes(t) @ odd)

    def truncation_bound(self, t):
        """Bound on the terms left out: sum over m > terms of |b_m| e^{-kappa (m pi/H)^2 t},
        for coefficients falling like 1/m (piecewise smooth initial profiles), by
        comparison with the integral of the last term's envelope."""
        if t <= 0:
            return math.inf
        m = len(self.b)
        if m == 0:
            raise ValueError("no terms")
        envelope = float(np.max(np.abs(self.b) * self.m))   # C in |b_j| <= C / j
        # sum_{j>m} (C/j) e^{-a j^2} <= (C/m) int_m^inf e^{-a x^2} dx
        a = self.kappa * (math.pi / self.H) ** 2 * t
        return envelope / m * 0.5 * math.sqrt(math.pi / a) * math.erfc(m * math.sqrt(a))
