# The collocation grid and the channel geometry the references share.
import math

import numpy as np
import pytest

from stratflow_verify.reference import channel, linear
from stratflow_verify.reference.chebyshev import Grid, cheb


def test_channel_geometry_of_the_solver_grid():
    y_wall, H = channel(1024)
    assert y_wall == pytest.approx(2 * math.pi / 1024, rel=1e-15)
    assert H == pytest.approx(1023 * 2 * math.pi / 1024, rel=1e-15)
    with pytest.raises(ValueError):
        channel(2)


def test_cheb_differentiates_polynomials_exactly():
    x, d = cheb(8)
    assert np.allclose(d @ x ** 8, 8 * x ** 7, atol=1e-11)
    assert np.allclose(d @ np.ones_like(x), 0.0, atol=1e-12)


@pytest.mark.parametrize("cluster, centre, width", [
    (None, 0.5, 0.2), ((0.5, 0.02), 0.5, 0.02), ((1.6, 0.05), 1.6, 0.05)])
def test_grid_derivatives_of_a_thin_layer(cluster, centre, width):
    # A tanh layer at the cluster's centre, of its width: resolved by 96
    # points only when they gather there (the plain grid takes a wide one).
    grid = Grid(96, 2.0, cluster)
    assert grid.z[0] == 0.0 and grid.z[-1] == pytest.approx(2.0, abs=1e-15)
    assert np.all(np.diff(grid.z) > 0)
    f = np.tanh((grid.z - centre) / width)
    scale = 1 / width
    exact1 = (1 - f ** 2) * scale
    exact2 = -2 * f * (1 - f ** 2) * scale ** 2
    assert np.allclose(grid.d1 @ f / scale, exact1 / scale, atol=1e-7)
    assert np.allclose(grid.d2 @ f / scale ** 2, exact2 / scale ** 2, atol=1e-5)


def test_clustering_puts_points_at_the_interface():
    plain, clustered = Grid(64, 2.0), Grid(64, 2.0, (1.0, 0.01))
    near = lambda g: np.sum(np.abs(g.z - 1.0) < 0.02)
    assert near(clustered) >= 8 * max(near(plain), 1)


@pytest.mark.parametrize("kwargs", [
    dict(walls="slip"), dict(nu=0.0), dict(kappa=-1.0), dict(k=0.0)])
def test_modes_refusals(kwargs):
    args = dict(k=1.0, H=1.0, nu=1.0, kappa=1.0)
    args.update(kwargs)
    with pytest.raises(ValueError):
        linear.modes(**args)


@pytest.mark.parametrize("cluster", [(0.0, 0.1), (1.0, 0.0), (3.0, 0.1)])
def test_grid_refuses_a_cluster_outside_the_channel(cluster):
    with pytest.raises(ValueError):
        Grid(16, 2.0, cluster)
