# Viscous decay without buoyancy: the collocated channel against the exact
# transcendental relations, the limit k -> 0 and the shear modes.
import math

import numpy as np
import pytest

from stratflow_verify.reference import stokes

SOLVER_H = 2 * math.pi * 1023 / 1024


@pytest.mark.parametrize("k, nu, H", [
    (0.5, 0.01, 1.0), (1.0, 1e-3, SOLVER_H), (3.0, 0.1, 2.0), (8.0, 1.0, SOLVER_H)])
def test_collocation_matches_the_exact_relations(k, nu, H):
    exact = stokes.stokes_rates_exact(k, nu, H, count=6)
    assert np.allclose(stokes.stokes_rates(k, nu, H, count=6, n=48), exact, rtol=1e-9)
    # The walls add to the decay of the mode's x-dependence alone.
    assert nu * k * k < exact[0]


def test_limit_of_small_wavenumber():
    # k -> 0: mu h = pi (even streamfunction) and tan(mu h) = mu h, whose
    # first positive root is 4.493409457909064.
    nu, H = 0.1, 2.0
    h = H / 2
    expected = [nu * (math.pi / h) ** 2, nu * (4.493409457909064 / h) ** 2, nu * (2 * math.pi / h) ** 2]
    assert np.allclose(stokes.stokes_rates_exact(0.0, nu, H, count=3), expected, rtol=1e-12)
    assert np.allclose(stokes.stokes_rates(1e-3, nu, H, count=3), expected, rtol=1e-5)
    # The slowest x-dependent mode decays four times faster than the m = 1 shear mode.
    assert expected[0] == pytest.approx(4 * stokes.shear_mode_rate(nu, H, 1), rel=1e-14)


@pytest.mark.parametrize("H", [1.0, SOLVER_H])
def test_shear_modes(H):
    nu = 0.02
    rates = stokes.stokes_rates(0.0, nu, H, count=6, n=40)
    assert np.allclose(rates, [stokes.shear_mode_rate(nu, H, m) for m in range(1, 7)], rtol=1e-10)
    # The closed form solves du/dt = nu d2u/dz2 with u = 0 on the walls.
    z = np.linspace(0, H, 7)
    t, dt, dz = 3.0, 1e-4, 1e-4
    u = lambda z_, t_: stokes.shear_mode(z_, t_, nu, H, m=2, amplitude=0.7)
    dudt = (u(z, t + dt) - u(z, t - dt)) / (2 * dt)
    d2udz2 = (u(z + dz, t) - 2 * u(z, t) + u(z - dz, t)) / dz ** 2
    assert np.allclose(dudt, nu * d2udz2, atol=1e-6)
    assert np.allclose(u(np.array([0.0, H]), t), 0.0, atol=1e-15)


@pytest.mark.parametrize("call", [
    lambda: stokes.shear_mode_rate(1.0, 1.0, 0),
    lambda: stokes.stokes_rates_exact(-1.0, 1.0, 1.0),
    lambda: stokes.stokes_rates_exact(1.0, 0.0, 1.0),
])
def test_refusals(call):
    with pytest.raises(ValueError):
        call()
