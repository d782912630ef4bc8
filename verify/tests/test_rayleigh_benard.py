# Rayleigh-Benard onset between rigid walls: the classical critical point,
# its independence of the Prandtl number, the free-slip closed form, and the
# growth rates of the box's whole wavenumbers in the solver's units.
import math

import numpy as np
import pytest

from stratflow_verify.reference import rayleigh_benard as rb

SOLVER_H = 2 * math.pi * 1023 / 1024


def test_critical_point_between_rigid_walls():
    ra, a = rb.critical()
    assert ra == pytest.approx(1707.762, abs=0.005)
    assert a == pytest.approx(3.1163, abs=5e-4)


@pytest.mark.parametrize("prandtl", [0.1, 1.0, 7.0])
def test_marginal_state_does_not_depend_on_prandtl(prandtl):
    assert rb.marginal_rayleigh(3.1163, prandtl) == pytest.approx(1707.762, abs=0.005)


@pytest.mark.parametrize("a", [1.0, math.pi / math.sqrt(2), 4.0])
def test_free_slip_marginal_curve(a):
    # (pi^2 + a^2)^3 / a^2, least 27 pi^4 / 4 at a = pi / sqrt 2.
    assert rb.marginal_rayleigh(a, walls="free-slip") == pytest.approx((math.pi ** 2 + a * a) ** 3 / a ** 2,
                                                                      rel=1e-9)


def test_rigid_walls_raise_the_marginal_curve():
    for a in (1.5, 3.1163, 6.0):
        assert rb.marginal_rayleigh(a) > rb.marginal_rayleigh(a, walls="free-slip")


@pytest.mark.parametrize("k, above", [(1, 1.1), (3, 1.1), (3, 0.9), (5, 0.9)])
def test_box_mode_in_solver_units(k, above):
    # The dimensional rate is the nondimensional one times kappa / H^2, with
    # a = k H, Pr = nu / kappa, Ra = g drho H^3 / (nu kappa); the sign follows
    # Ra against the mode's marginal value.
    nu, kappa, H, g = 2e-3, 1e-3, SOLVER_H, 9.81
    a = k * H
    ra = above * rb.marginal_rayleigh(a, prandtl=nu / kappa, n=32)
    drho = ra * nu * kappa / (g * H ** 3)
    assert rb.rayleigh_number(g, drho, nu, kappa, H) == pytest.approx(ra, rel=1e-14)
    rate = rb.growth_rate(g, drho, nu, kappa, H, k)
    assert rate == pytest.approx(kappa / H ** 2 * rb.growth_rate_nondimensional(ra, a, nu / kappa, n=32),
                                 rel=1e-8)
    assert (rate > 0) == (above > 1)


def test_heavy_below_decays():
    assert all(rb.growth_rate(9.81, -0.1, 1e-3, 1e-3, SOLVER_H, k) < 0 for k in (1, 2, 8))


@pytest.mark.parametrize("k", [1.5, 0, -2, True, np.float64(2.0)])
def test_only_whole_wavenumbers_fit_the_box(k):
    with pytest.raises(ValueError):
        rb.growth_rate(9.81, 0.1, 1e-3, 1e-3, SOLVER_H, k)
