# Density diffusing between walls held at fixed values: the series against the
# half-space (erfc) solution at early times, the slowest mode at late times,
# and the collocated operator's rates.
import math

import numpy as np
import pytest

from stratflow_verify.reference import diffusion, linear
from stratflow_verify.reference.convergence import observed_order
from stratflow_verify.reference.diffusion import MeanProfile

KAPPA, H = 0.01, 2.0
# Interior 1, walls at 1.2 (bottom) and 0.9 (top): an asymmetric case, so the
# content changes in time.
WALLS = dict(rho_bottom=1.2, rho_top=0.9, rho_interior=1.0)


@pytest.fixture(scope="module")
def profile():
    return MeanProfile.uniform_interior(KAPPA, H, terms=600, **WALLS)


def test_early_profile_is_the_half_space_solution_at_each_wall(profile):
    # While sqrt(kappa t) << H each wall diffuses into a half space:
    # rho = rho_i + (rho_wall - rho_i) erfc(d / (2 sqrt(kappa t))), d the distance
    # from the wall (Carslaw & Jaeger ch. II); the walls' images differ by
    # exp(-H^2 / (4 kappa t)) = e^-250 here.
    t = 1e-3 * H ** 2 / KAPPA
    spread = 2 * math.sqrt(KAPPA * t)
    z = np.linspace(0.0, H, 41)
    half_space = (1.0 + 0.2 * np.vectorize(math.erfc)(z / spread)
                  - 0.1 * np.vectorize(math.erfc)((H - z) / spread))
    assert np.allclose(profile(z, t), half_space, atol=1e-11)


@pytest.mark.parametrize("fraction", [1e-4, 1e-3, 1e-2])
def test_early_content_grows_as_sqrt_time(fraction):
    # Content gained through each wall: 2 (rho_wall - rho_i) sqrt(kappa t / pi).
    t = fraction * H ** 2 / KAPPA
    terms = int(40 / math.sqrt(fraction))
    p = MeanProfile.uniform_interior(KAPPA, H, terms=terms, **WALLS)
    expected = H * 1.0 + 2 * (0.2 - 0.1) * math.sqrt(KAPPA * t / math.pi)
    assert p.content(t) == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("decays", [2.0, 5.0])
def test_late_content_relaxes_through_the_slowest_mode(profile, decays):
    # C - C_inf = (8 H / pi^2)(rho_i - (rho_b + rho_t)/2) exp(-kappa (pi/H)^2 t);
    # the next mode (m = 3) is 9 exp(8 * decays) times smaller.
    t = decays / (KAPPA * (math.pi / H) ** 2)
    final = H * (1.2 + 0.9) / 2
    slowest = 8 * H / math.pi ** 2 * (1.0 - 1.05) * math.exp(-decays)
    assert profile.content(t) - final == pytest.approx(slowest, rel=1e-6)
    z = np.linspace(0, H, 9)
    assert np.allclose(profile(z, 40 * t), 1.2 - 0.3 * z / H, atol=1e-12)


def test_series_at_the_start_converges_at_first_order(profile):
    # Content at t = 0 with n terms misses sum over odd m > n of 8/(m pi)^2 ~ 1/n:
    # the series' slowest point, the jump at the walls.
    n = np.array([25, 50, 100, 200, 400])
    errors = [abs(MeanProfile.uniform_interior(KAPPA, H, terms=j, **WALLS).content(0.0) - H) for j in n]
    order, _ = observed_order(1.0 / n, errors)
    assert order == pytest.approx(1.0, abs=0.02)
    # And the interior value itself: 1 away from the walls.
    assert np.allclose(profile(np.linspace(0.3, 1.7, 8), 0.0), 1.0, atol=5e-3)


@pytest.mark.parametrize("t", [0.01, 0.05, 0.5])
def test_truncation_bound_holds(t):
    full = MeanProfile.uniform_interior(KAPPA, H, terms=4000, **WALLS)
    cut = MeanProfile.uniform_interior(KAPPA, H, terms=30, **WALLS)
    z = np.linspace(0, H, 101)
    missing = np.abs(full(z, t) - cut(z, t)).max()
    assert missing <= cut.truncation_bound(t)
    assert cut.truncation_bound(t) < 20 * missing + 1e-300


@pytest.mark.parametrize("initial, expected", [
    # uniform interior, symmetric walls 1 +- a: only even m, b_m = -4a/(m pi)
    (lambda z: np.where((z > 0) & (z < H), 1.0, np.where(z <= 0, 1.2, 0.8)),
     lambda m: np.where(m % 2 == 0, -4 * 0.2 / (m * math.pi), 0.0)),
    # the steady line plus one sine: that sine's coefficient alone
    (lambda z: 1.2 - 0.4 * z / H + 0.3 * np.sin(3 * math.pi * z / H),
     lambda m: np.where(m == 3, 0.3, 0.0)),
])
def test_coefficients_by_quadrature(initial, expected):
    b = diffusion.sine_coefficients(initial, H, 1.2, 0.8, 8)
    assert np.allclose(b, expected(np.arange(1, 9)), atol=1e-10)


def test_closed_form_coefficients_match_quadrature():
    b = diffusion.uniform_interior_coefficients(H, terms=7, **WALLS)
    q = diffusion.sine_coefficients(lambda z: np.ones_like(z), H, 1.2, 0.9, 7)
    assert np.allclose(b, q, atol=1e-10)


@pytest.mark.parametrize("k, H_", [(1.0, 2.0), (3.0, 2 * math.pi * 1023 / 1024)])
def test_mode_decay_rates_match_the_collocated_operator(k, H_):
    # Without buoyancy the density modes separate from the velocity's; they
    # are the ones with v = 0.
    s, (_, v, _) = linear.modes(k, H_, g=0.0, nu=1.0, kappa=0.05, n=40, vectors=True)
    density = np.sort(-s[np.abs(v).max(axis=0) < 1e-8].real)
    expected = [diffusion.decay_rate(0.05, H_, k, m) for m in range(1, 6)]
    assert np.allclose(density[:5], expected, rtol=1e-10)
    with pytest.raises(ValueError):
        diffusion.decay_rate(0.05, H_, k, 0)
