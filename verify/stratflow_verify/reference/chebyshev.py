"""Chebyshev collocation on the wall-bounded interval 0 <= z <= H.

The differentiation matrix is the classical one on the Gauss-Lobatto points
x_j = cos(pi j / n) (Trefethen, Spectral Methods in MATLAB, 2000, program
cheb). Points may be clustered around an interior height with the sinh map
xi = c + eps sinh(lambda (x - mu)), lambda and mu chosen so that xi(+-1) = +-1,
which keeps the walls at the ends and resolves thin layers such as a
sharp interface with far fewer points than the plain grid.
"""
import math

import numpy as np


def cheb(n):
    """Gauss-Lobatto points x_j = cos(pi j / n), j = 0..n, and the matrix D with
    (D f)_i = f'(x_i) for the degree-n interpolant of f."""
    if n < 2:
        raise ValueError(f"need at least 2 intervals, got {n}")
    x = np.cos(np.pi * np.arange(n + 1) / n)
    c = np.ones(n + 1)
    c[0] = c[-1] = 2.0
    c *= (-1.0) ** np.arange(n + 1)
    dx = x[:, None] - x[None, :]
    d = np.outer(c, 1.0 / c) / (dx + np.eye(n + 1))
    d -= np.diag(d.sum(axis=1))
    return x, d


class Grid:
    """Collocation points z_0 = 0 < ... < z_n = H and the derivative matrices
    d1, d2 = d1 d1, d4 = d2 d2 acting on values at all n + 1 points.

    cluster: None, or (z_c, width) to gather points within about `width` of
    the height z_c.
    """

    def __init__(self, n, H, cluster=None):
        if not H > 0:
            raise ValueError(f"the wall distance must be positive, got {H}")
        x, d = cheb(n)
        # x runs from 1 down to -1; z = H (1 - xi) / 2 runs from 0 up to H.
        if cluster is None:
            xi, dxi = x, np.ones_like(x)
        else:
            zc, width = cluster
            if not 0 < zc < H or not width > 0:
                raise ValueError(f"cluster centre must lie between the walls and width be positive, got {cluster}")
            c = 1.0 - 2.0 * zc / H
            eps = 2.0 * width / H
            a, b = math.asinh((1.0 - c) / eps), math.asinh((1.0 + c) / eps)
            lam = 0.5 * (a + b)
            mu = 0.5 * (b - a) / lam
            xi = c + eps * np.sinh(lam * (x - mu))
            xi[0], xi[-1] = 1.0, -1.0
            dxi = eps * lam * np.cosh(lam * (x - mu))
        self.n, self.H = n, H
        self.z = 0.5 * H * (1.0 - xi)
        self.d1 = (1.0 / (-0.5 * H * dxi))[:, None] * d
        self.d2 = self.d1 @ self.d1
        self.d4 = self.d2 @ self.d2
