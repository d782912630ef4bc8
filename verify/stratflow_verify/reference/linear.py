"""Normal modes of the channel's linearised equations about a state at rest.

Base state: no flow and a density profile rho_b(z) that depends on height only
(its hydrostatic pressure balances -g rho_b). A perturbation
    v(z) exp(i k x + s t),  rho'(z) exp(i k x + s t)
of the vertical velocity and the density obeys, after the pressure is
eliminated (the curl of the momentum equation taken twice; continuity gives
the horizontal velocity u = (i/k) dv/dz),
    s (D^2 - k^2) v = nu (D^2 - k^2)^2 v + g k^2 rho'
    s rho'          = -rho_b'(z) v + kappa (D^2 - k^2) rho'
with D = d/dz (Chandrasekhar, Hydrodynamic and Hydromagnetic Stability, 1961,
ch. II and X, in the Boussinesq form whose buoyancy is -g rho on v and whose
inertia has unit density). Walls: v = 0 and, for no-slip, dv/dz = 0 (u = 0);
for free-slip d^2v/dz^2 = 0 (no shear stress). rho' = 0 on the walls (the
density there is held fixed).

The equations are collocated on a Chebyshev grid (`chebyshev.Grid`). The wall
conditions take the place of the equations at the wall points and at the
points next to the walls for v; the unknowns are restricted to the vectors
satisfying the conditions (an orthonormal basis of their null space), which
leaves a square pencil with no spurious eigenvalues.

When the base density is evolving (a diffusing interface) the profile is
frozen: the modes are those of the instantaneous profile.
"""
import numpy as np
import scipy.linalg

from .chebyshev import Grid

WALLS = ("no-slip", "free-slip")


def _profile_gradient(grid, drho_dz):
    if callable(drho_dz):
        return np.asarray(drho_dz(grid.z), dtype=float) * np.ones_like(grid.z)
    return float(drho_dz) * np.ones_like(grid.z)


def modes(k, H, g=0.0, nu=1.0, kappa=1.0, drho_dz=0.0, n=48, walls="no-slip", cluster=None,
          vectors=False):
    """Growth rates s of the normal modes with x-wavenumber k, largest real part first.

    drho_dz: the base profile's gradient d rho_b / dz, a number or a function
    of the height z (an array); positive means heavy above. nu > 0 and
    kappa >= 0. Returns the complex eigenvalues s (Re s > 0 grows, Im s is the
    angular frequency); with vectors=True also (z, v, rho') for each mode as
    columns, each mode scaled so that its largest value (of v and rho') is 1.
    """
    if walls not in WALLS:
        raise ValueError(f"walls must be one of {WALLS}, got {walls!r}")
    if not nu > 0:
        raise ValueError(f"the viscous problem needs nu > 0 (got {nu}); inviscid_modes handles nu = 0")
    if kappa < 0:
        raise ValueError(f"kappa must not be negative, got {kappa}")
    if not k > 0:
        raise ValueError(f"an x-dependent mode needs k > 0, got {k}")
    grid = Grid(n, H, cluster)
    m = n + 1
    eye = np.eye(m)
    lap = grid.d2 - k * k * eye
    a = np.zeros((2 * m, 2 * m))
    b = np.zeros((2 * m, 2 * m))
    a[:m, :m] = nu * (lap @ lap)
    a[:m, m:] = g * k * k * eye
    a[m:, :m] = -np.diag(_profile_gradient(grid, drho_dz))
    a[m:, m:] = kappa * lap
    b[:m, :m] = lap
    b[m:, m:] = eye
    second = grid.d1 if walls == "no-slip" else grid.d2
    # Wall conditions: v = 0, dv/dz = 0 (or d2v/dz2 = 0) at both walls, rho' = 0 at both walls.
    conditions = np.zeros((6, 2 * m))
    conditions[0, 0] = conditions[1, n] = 1.0
    conditions[2, :m], conditions[3, :m] = second[0], second[n]
    conditions[4, m] = conditions[5, m + n] = 1.0
    # They stand in for the equations at the walls and next to them (the
    # velocity's fourth-order equation gives up two points at each wall).
    replaced = [0, 1, n - 1, n, m, m + n]
    rows = np.setdiff1d(np.arange(2 * m), replaced)
    basis = scipy.linalg.null_space(conditions)
    # Restricted to those vectors b is invertible (D^2 - k^2 with v = 0 on the
    # walls, and the identity), and the standard problem for b^-1 a stays solvable when a
    # clustered grid spreads a's entries over many decades, where the QZ
    # iteration on the pencil can fail to converge.
    c = scipy.linalg.solve(b[rows] @ basis, a[rows] @ basis)
    if vectors:
        s, w = scipy.linalg.eig(c)
        w = basis @ w
    else:
        s = scipy.linalg.eigvals(c)
    keep = np.isfinite(s)
    order = np.argsort(-s[keep].real, kind="stable")
    s = s[keep][order]
    if not vectors:
        return s
    w = w[:, keep][:, order]
    w = w / w[np.argmax(np.abs(w), axis=0), np.arange(w.shape[1])]
    return s, (grid.z, w[:m], w[m:])


def growth_rate(k, H, **kwargs):
    """The largest real part among the modes with x-wavenumber k (see `modes`)."""
    return float(modes(k, H, **kwargs)[0].real)


def inviscid_modes(k, H, g, drho_dz, n=64, cluster=None):
    """Squared growth rates s^2 of the inviscid, non-diffusive modes, largest first.

    With nu = kappa = 0 the equations reduce to
        s^2 (D^2 - k^2) v = -g k^2 rho_b'(z) v,   v = 0 on the walls
    (Taylor-Goldstein equation without shear; Chandrasekhar 1961, ch. X).
    s^2 > 0: a mode growing at rate s; s^2 < 0: a wave of angular frequency
    sqrt(-s^2).
    """
    if not k > 0:
        raise ValueError(f"an x-dependent mode needs k > 0, got {k}")
    grid = Grid(n, H, cluster)
    inner = slice(1, n)
    lap = grid.d2[inner, inner] - k * k * np.eye(n - 1)
    a = -g * k * k * np.diag(_profile_gradient(grid, drho_dz)[inner])
    s2 = scipy.linalg.eig(a, lap, right=False)
    return np.sort(s2.real)[::-1]
