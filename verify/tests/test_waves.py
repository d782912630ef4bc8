# Internal gravity waves in a stable linear profile: the inviscid channel's
# frequencies, the viscous plane-wave rates against free-slip walls, the
# relation's limits, and the extra damping of no-slip walls.
import math

import numpy as np
import pytest

from stratflow_verify.reference import waves
from stratflow_verify.reference.convergence import observed_order

SOLVER_H = 2 * math.pi * 1023 / 1024


@pytest.mark.parametrize("g, drho_dz, k, H", [(1.0, -0.5, 2.0, 1.5), (9.81, -0.01, 1.0, SOLVER_H)])
def test_inviscid_channel_frequencies(g, drho_dz, k, H):
    n2 = waves.buoyancy_frequency_squared(g, drho_dz)
    expected = [waves.frequency(n2, k, waves.vertical_wavenumber(H, j)) for j in range(1, 5)]
    assert np.allclose(waves.inviscid_channel_frequencies(g, drho_dz, k, H, count=4), expected, rtol=1e-10)


@pytest.mark.parametrize("nu, kappa", [(0.01, 0.003), (0.003, 0.01), (0.02, 0.02), (0.5, 0.0)])
def test_free_slip_channel_has_the_plane_wave_rates(nu, kappa):
    g, drho_dz, k, H = 1.0, -0.5, 2.0, 1.5
    s = waves.channel_modes(g, drho_dz, k, H, nu, kappa, walls="free-slip")
    for j in (1, 2):
        for rate in waves.rates(0.5, k, waves.vertical_wavenumber(H, j), nu, kappa):
            assert np.min(np.abs(s - rate)) < 1e-9 * abs(rate)


def test_limits_of_the_viscous_relation():
    n2, k, m = 0.8, 1.5, 2.0
    K2 = k * k + m * m
    omega = waves.frequency(n2, k, m)
    # nu = kappa: damped at nu K^2, frequency unchanged.
    s = waves.rates(n2, k, m, 0.01, 0.01)[0]
    assert s == pytest.approx(complex(-0.01 * K2, omega), rel=1e-14)
    # No stratification: momentum and density decay on their own.
    assert sorted(r.real for r in waves.rates(0.0, k, m, 0.01, 0.03)) == pytest.approx([-0.03 * K2, -0.01 * K2])
    # Overdamped, kappa = 0: the slow rate is -N^2 k^2 / (nu K^4) to first order.
    slow = waves.rates(n2, k, m, 100.0, 0.0)[0]
    assert slow.imag == 0 and slow.real == pytest.approx(-n2 * k * k / (100.0 * K2 * K2), rel=1e-5)
    # Short horizontal, long vertical waves oscillate at N; the hydrostatic
    # ones at N k / m.
    assert waves.frequency(n2, 1e4, 1.0) == pytest.approx(math.sqrt(n2), rel=1e-8)
    assert waves.frequency(n2, 1e-4, 1.0) == pytest.approx(math.sqrt(n2) * 1e-4, rel=1e-8)
    with pytest.raises(ValueError):
        waves.frequency(-1.0, k, m)


def test_no_slip_walls_add_damping_like_sqrt_nu():
    g, drho_dz, k, H = 1.0, -0.5, 2.0, 1.5
    m = waves.vertical_wavenumber(H, 1)
    nus = np.array([1e-3, 3e-4, 1e-4, 3e-5])
    extra = []
    for nu in nus:
        s = waves.channel_modes(g, drho_dz, k, H, nu, nu, n=64)
        free = waves.rates(0.5, k, m, nu, nu)[0]
        wave = s[np.argmin(np.abs(s - free))]
        assert wave.imag == pytest.approx(free.imag, rel=0.05)
        extra.append(free.real - wave.real)
    order, _ = observed_order(nus, extra)
    assert order == pytest.approx(0.5, abs=0.05)
