"""Internal gravity waves in a stable linear density profile.

Base profile rho_b(z) decreasing upward with constant slope; buoyancy
frequency (Boussinesq, reference density 1)
    N^2 = -g d rho_b / dz = g |d rho_b / dz|.
A plane wave exp(i (k x + m z) + s t) without viscosity or diffusion has
    omega^2 = N^2 k^2 / (k^2 + m^2)
(Gill, Atmosphere-Ocean Dynamics, 1982, ch. 6); between walls where v = 0
the vertical wavenumbers are m = j pi / H, j = 1, 2, ... With viscosity nu and
diffusivity kappa, and K^2 = k^2 + m^2, the mode's two rates solve
    (s + nu K^2)(s + kappa K^2) + N^2 k^2 / K^2 = 0,
    s = -(nu + kappa) K^2 / 2 +- sqrt(((nu - kappa) K^2 / 2)^2 - N^2 k^2 / K^2),
exact for a plane wave and for free-slip walls; it damps the wave at
(nu + kappa) K^2 / 2 and lowers its frequency to
sqrt(omega^2 - ((nu - kappa) K^2 / 2)^2). No-slip walls add the damping of
their boundary layers, O(sqrt(nu omega)) / H relative to omega; `channel_modes`
gives the no-slip channel's modes from the collocated eigenvalue problem.
"""
import cmath
import math

import numpy as np

from . import linear


def buoyancy_frequency_squared(g, drho_dz):
    """N^2 = -g d rho_b / dz (positive for a stable profile, lighter above)."""
    return -g * drho_dz


def vertical_wavenumber(H, j):
    """m = j pi / H: the j-th channel mode sin(j pi z / H) of v."""
    if j < 1:
        raise ValueError(f"a channel mode has j >= 1, got {j}")
    return j * math.pi / H


def frequency(n2, k, m):
    """Inviscid angular frequency omega = N k / sqrt(k^2 + m^2)."""
    if n2 < 0:
        raise ValueError(f"waves need a stable profile, N^2 >= 0; got {n2}")
    return math.sqrt(n2) * abs(k) / math.hypot(k, m)


def rates(n2, k, m, nu, kappa):
    """The two complex rates s of the plane wave (k, m) with viscosity and
    diffusion, the wave (or the slower decay when overdamped) first."""
    K2 = k * k + m * m
    mean = -0.5 * (nu + kappa) * K2
    root = cmath.sqrt((0.5 * (nu - kappa) * K2) ** 2 - n2 * k * k / K2)
    if root.real == 0:
        root = complex(0.0, abs(root.imag))
    return mean + root, mean - root


def channel_modes(g, drho_dz, k, H, nu, kappa, n=48, walls="no-slip"):
    """Normal modes (complex s, largest real part first) of the channel with the
    linear profile of slope drho_dz, by collocation (`linear.modes`)."""
    return linear.modes(k, H, g=g, nu=nu, kappa=kappa, drho_dz=drho_dz, n=n, walls=walls)


def inviscid_channel_frequencies(g, drho_dz, k, H, count=4, n=48):
    """The `count` highest frequencies of the inviscid channel, from the
    collocated problem (`linear.inviscid_modes`): sqrt(-s^2)."""
    s2 = linear.inviscid_modes(k, H, g, drho_dz, n=n)
    return np.sqrt(-np.sort(s2)[:count])
