"""Reference values for checking stratflow against the physics of its channel.

The channel: x periodic with period 2*pi, no-slip walls a distance H apart, the
density held at fixed values on the walls, buoyancy -g*rho acting on the
vertical velocity. Heights z are measured from the bottom wall (z = y - y_wall,
where the solver's bottom wall row sits at y = dy); `channel(n)` gives the
wall position and H for an n-row grid.

Modules:
  diffusion        density diffusing between walls held at fixed values
  stokes           viscous decay: channel shear modes, no-slip Stokes modes
  linear           the linearised equations' normal modes by Chebyshev collocation
  rayleigh_taylor  growth of a heavy-above tanh interface
  rayleigh_benard  onset and growth between rigid walls, linear unstable profile
  waves            internal gravity waves in a stable linear profile
  convergence      observed order of accuracy from errors at several refinements
"""
import math


def channel(n):
    """Geometry of an n-row grid: (y_wall, H).

    The rows sit at y = dy, 2 dy, ..., n dy with dy = 2 pi / n; the first and
    the last row are the walls, so the bottom wall is at y = dy and the walls
    are H = (n - 1) dy apart.
    """
    if n < 3:
        raise ValueError(f"a channel needs at least 3 rows, got {n}")
    dy = 2.0 * math.pi / n
    return dy, (n - 1) * dy
