"""Linear Rayleigh-Taylor growth of a smooth interface, heavy fluid above.

Base profile: rho_b(z) = rho0 + (drho / 2) tanh((z - z_i) / delta), drho > 0
(heavy above), interface at z_i (mid-channel by default), width delta. Only its
gradient, (drho / (2 delta)) sech^2((z - z_i) / delta), enters the linear
equations (`linear`), so rho0 drops out.

Atwood number: the momentum equations have unit inertia and buoyancy -g rho,
so the density is scaled by a reference density of 1 and the sharp interface
between rho0 - drho/2 and rho0 + drho/2 behaves as one with
    A = drho / 2,
which is the classical (rho_heavy - rho_light) / (rho_heavy + rho_light) when
the mean density rho0 is 1, to first order in drho. For a sharp interface
without viscosity or diffusion, walls a distance H apart and the interface
midway (h = H / 2 above and below), v = 0 on the walls:
    s^2 = A g k tanh(k h)    (Rayleigh 1883; Chandrasekhar 1961, ch. X; the
                              factor tanh(k h) from v = sinh(k (h - |z|))),
which is s = sqrt(A g k) for k h >> 1. A finite width lowers s (by O(k delta));
viscosity and diffusion lower it further.

For delta > 0 the rates come from the collocated eigenvalue problem, with the
grid clustered around the interface. With kappa > 0 the base profile itself
thickens in time; the rates are those of the profile frozen at width delta.
"""
import math

import numpy as np

from . import linear


def atwood(drho):
    """The Atwood number drho / 2 of a density jump drho in this unit-inertia form."""
    return 0.5 * drho


def profile(z, rho0, drho, delta, z_interface):
    """rho_b(z) = rho0 + (drho / 2) tanh((z - z_interface) / delta)."""
    return rho0 + 0.5 * drho * np.tanh((np.asarray(z) - z_interface) / delta)


def profile_gradient(drho, delta, z_interface):
    """d rho_b / dz as a function of z: (drho / (2 delta)) sech^2((z - z_i) / delta)."""
    def gradient(z):
        e = np.exp(-2.0 * np.abs(np.asarray(z) - z_interface) / delta)
        return 0.5 * drho / delta * 4.0 * e / (1.0 + e) ** 2     # sech^2 without overflow
    return gradient


def sharp_inviscid_rate(g, drho, k, H=math.inf):
    """s = sqrt(A g k tanh(k H / 2)) for a sharp interface midway between walls
    H apart (H = inf: unbounded, s = sqrt(A g k))."""
    if not (g > 0 and drho > 0 and k > 0):
        raise ValueError(f"need g > 0, drho > 0 (heavy above), k > 0; got g={g}, drho={drho}, k={k}")
    depth = 1.0 if math.isinf(H) else math.tanh(0.5 * k * H)
    return math.sqrt(atwood(drho) * g * k * depth)


def stokes_sharp_rate(g, drho, nu, k):
    """Growth rate g drho / (4 nu k) of a sharp interface when viscosity
    dominates inertia (s << nu k^2) and the walls are far (k H >> 1): the
    classical g (rho_2 - rho_1) / (2 k (mu_1 + mu_2)) of the slow viscous
    interface with both viscosities nu times unit density: from the Green's
    function (1 + k|z|) e^(-k|z|) / (4 k^3) of (D^2 - k^2)^2."""
    return g * drho / (4.0 * nu * k)


def _grid(H, delta, z_interface):
    zi = 0.5 * H if z_interface is None else z_interface
    # Cluster only when the interface is thin against the channel.
    cluster = (zi, 2.0 * delta) if 8.0 * delta < H else None
    return zi, cluster


def growth_rate(g, drho, delta, k, H, nu=0.0, kappa=0.0, z_interface=None, n=96, walls="no-slip"):
    """Growth rate of mode k for the tanh interface (see module doc).

    nu = kappa = 0 solves the inviscid problem (s^2 eigenvalues, v = 0 on the
    walls); otherwise nu > 0 and kappa >= 0 with no-slip (or free-slip) walls
    and rho' = 0 on them. Returns the largest real growth rate (negative if
    every mode decays).
    """
    if not (delta > 0 and k > 0 and H > 0):
        raise ValueError(f"need delta > 0, k > 0, H > 0; got delta={delta}, k={k}, H={H}")
    zi, cluster = _grid(H, delta, z_interface)
    gradient = profile_gradient(drho, delta, zi)
    if nu == 0 and kappa == 0:
        s2 = linear.inviscid_modes(k, H, g, gradient, n=n, cluster=cluster)[0]
        return math.sqrt(s2) if s2 > 0 else 0.0
    return linear.growth_rate(k, H, g=g, nu=nu, kappa=kappa, drho_dz=gradient, n=n,
                              walls=walls, cluster=cluster)
