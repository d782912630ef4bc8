# Rayleigh-Taylor growth of a tanh interface, heavy above: the sharp inviscid
# limit as the width shrinks, the approach of the viscous problem to the
# inviscid one, viscosity's damping and the viscous (Stokes) limit.
import math

import numpy as np
import pytest

from stratflow_verify.reference import rayleigh_taylor as rt
from stratflow_verify.reference.convergence import observed_order

SOLVER_H = 2 * math.pi * 1023 / 1024


@pytest.mark.parametrize("g, drho, k, H", [(1.0, 0.1, 1.0, 2.0), (9.81, 0.02, 2.0, SOLVER_H)])
def test_thin_interface_tends_to_the_sharp_rate(g, drho, k, H):
    sharp = rt.sharp_inviscid_rate(g, drho, k, H)
    widths = np.array([0.04, 0.02, 0.01, 0.005])
    rates = np.array([rt.growth_rate(g, drho, d, k, H, n=96) for d in widths])
    errors = sharp - rates
    # Finite width only lowers the rate, by O(k delta).
    assert np.all(errors > 0) and np.all(np.diff(rates) > 0)
    order, _ = observed_order(widths, errors)
    assert order == pytest.approx(1.0, abs=0.05)
    assert errors[-1] / sharp < 0.01 * k


def test_sharp_rate_is_sqrt_of_atwood_g_k_for_deep_layers():
    # A = drho / 2 with the unit inertia of these equations.
    assert rt.sharp_inviscid_rate(2.0, 0.3, 5.0, math.inf) == pytest.approx(math.sqrt(0.15 * 2.0 * 5.0))
    assert rt.sharp_inviscid_rate(2.0, 0.3, 5.0, 40.0) == pytest.approx(math.sqrt(1.5), rel=1e-15)


def test_small_viscosity_and_diffusion_approach_the_inviscid_rate():
    g, drho, delta, k, H = 1.0, 0.1, 0.05, 1.0, 2.0
    inviscid = rt.growth_rate(g, drho, delta, k, H, n=96)
    gaps = [inviscid - rt.growth_rate(g, drho, delta, k, H, nu=nu, kappa=nu, n=96)
            for nu in (1e-3, 1e-4, 1e-5)]
    # The gap closes like a power of nu between 1/2 (the walls' boundary
    # layers) and 1; a decade of nu takes at least a factor 3 off it.
    assert gaps[2] > 0
    assert gaps[0] > 3 * gaps[1] > 9 * gaps[2]
    assert gaps[2] < 5e-3 * inviscid


def test_viscosity_and_diffusion_slow_the_growth():
    g, drho, delta, k, H = 1.0, 0.1, 0.05, 2.0, 2.0
    by_nu = [rt.growth_rate(g, drho, delta, k, H, nu=nu, kappa=0.0, n=64) for nu in (1e-3, 1e-2, 3e-2)]
    by_kappa = [rt.growth_rate(g, drho, delta, k, H, nu=1e-3, kappa=kappa, n=64) for kappa in (0.0, 1e-3, 1e-2)]
    assert by_nu[0] > by_nu[1] > by_nu[2] > 0
    assert by_kappa[0] > by_kappa[1] > by_kappa[2]
    assert rt.growth_rate(g, drho, delta, k, H, n=64) > by_nu[0]
    # Enough viscosity stops it.
    assert rt.growth_rate(g, drho, delta, k, H, nu=1.0, kappa=1.0, n=64) < 0


@pytest.mark.parametrize("nu, k", [(1.0, 8.0), (2.0, 8.0), (0.5, 12.0)])
def test_viscous_limit(nu, k):
    # s = g drho / (4 nu k) when s << nu k^2, k H >> 1, k delta << 1; the
    # width lowers it by O((k delta)^2), the walls by O(k H e^(-k H)).
    g, drho, H, delta = 1.0, 0.1, 2.0, 0.0025
    rate = rt.growth_rate(g, drho, delta, k, H, nu=nu, kappa=0.0, n=64)
    assert rate == pytest.approx(rt.stokes_sharp_rate(g, drho, nu, k), rel=1e-3)


@pytest.mark.parametrize("nu", [0.0, 1e-3])
def test_heavy_below_does_not_grow(nu):
    rate = rt.growth_rate(1.0, -0.1, 0.05, 1.0, 2.0, nu=nu, kappa=nu, n=64)
    assert rate <= 0.0


@pytest.mark.parametrize("kwargs", [dict(delta=0.0), dict(k=0.0), dict(H=-1.0)])
def test_refusals(kwargs):
    args = dict(g=1.0, drho=0.1, delta=0.05, k=1.0, H=2.0)
    args.update(kwargs)
    with pytest.raises(ValueError):
        rt.growth_rate(**args)
