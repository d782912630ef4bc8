# The budgets: the time integral between records, the residuals, the picture and the page.
import os
import re
import urllib.parse
import urllib.request

import netCDF4
import numpy as np
import pytest

import check_links  # the docs' own link check (tools/): its anchors are GitHub's
import synthetic as syn
from stratflow_plot import budget, inputs, report


@pytest.mark.parametrize("t", [np.linspace(0.0, 2.0, 9), np.array([0.0, 0.1, 0.4, 0.5, 1.1, 1.2]),
                               np.array([0.0, 0.3, 0.5])])
def test_the_integral_is_exact_for_parabolas(t):
    f = 3.0 - 2.0 * t + 5.0 * t * t
    want = 3.0 * t - t * t + 5.0 * t ** 3 / 3.0
    np.testing.assert_allclose(budget.cumulative_integral(t, f), want, rtol=1e-12, atol=1e-14)


def test_the_integral_beats_the_trapezoid_on_a_smooth_series():
    # Records 10 steps apart on a series that varies on a few hundred steps: the
    # trapezoid's error, which the records' spacing leaves, falls away.
    t = np.linspace(0.0, 4.0, 201)
    want = -np.cos(3.0 * t) / 3.0 + 1.0 / 3.0
    simpson = np.abs(budget.cumulative_integral(t, np.sin(3.0 * t)) - want).max()
    trapezoid = np.abs(budget.trapezoid_integral(t, np.sin(3.0 * t)) - want).max()
    assert simpson < 1e-3 * trapezoid
    np.testing.assert_array_equal(budget.cumulative_integral(t[:2], [1.0, 3.0]), [0.0, 0.5 * 0.02 * 4.0])


def write_budget(path, leak=0.0):
    """A diagnostics.nc whose budgets close, but for `leak` (m2 s-3) of kinetic energy
    that no source accounts for: kinetic energy t^2 from a buoyancy flux 2t + 1 and a
    dissipation 1; the total density grows by lx*(t/2) from wall fluxes 1 and 1/2."""
    syn.write_diagnostics(path, records=21)
    with netCDF4.Dataset(path, "a") as f:
        t = np.asarray(f["t"][:], dtype=float)
        f["kinetic_energy"][:] = t * t + leak * t
        f["buoyancy_flux"][:] = 2.0 * t + 1.0
        f["viscous_dissipation"][:] = np.ones_like(t)
        f["top_wall_flux"][:] = np.ones_like(t)
        f["bottom_wall_flux"][:] = np.full_like(t, 0.5)
        f["mean_density"][:] = 1.0 + (2.0 * np.pi) * 0.5 * t / (4.0 * np.pi ** 2)
        f.lx = f.ly = np.float32(2.0 * np.pi)


@pytest.mark.parametrize("leak", [0.0, 0.05])
def test_the_residuals_are_what_no_source_accounts_for(tmp_path, leak):
    write_budget(tmp_path / "diagnostics.nc", leak)
    ds = inputs.read_diagnostics(tmp_path / "diagnostics.nc")
    assert budget.has_budget(ds)
    b = budget.Budgets(ds)
    t = b.t
    np.testing.assert_allclose(b.kinetic_residual, leak * t, atol=1e-6)
    np.testing.assert_allclose(b.buoyancy - b.dissipation, t * t, atol=1e-6)
    # The largest term: the buoyancy's integral, t^2 + t at the end.
    assert b.kinetic_closure == pytest.approx(leak * t[-1] / (t[-1] ** 2 + t[-1]), abs=1e-6)
    np.testing.assert_allclose(b.mass_change, 2.0 * np.pi * 0.5 * t, rtol=1e-5, atol=1e-7)
    assert b.mass_closure < 1e-5
    assert budget.main([str(tmp_path / "diagnostics.nc")]) == 0


_DIGITS = str.maketrans("⁻⁰¹²³⁴⁵⁶⁷⁸⁹", "-0123456789")


def drawn_in(ax):
    """The factor a panel's values are drawn in, from the power of ten its axis label names."""
    power = re.search(r"10([⁻⁰¹²³⁴⁵⁶⁷⁸⁹]+) ", ax.get_ylabel())
    return 10.0 ** int(power[1].translate(_DIGITS)) if power else 1.0


@pytest.mark.parametrize("leak", [0.05, 3e-9])
def test_the_picture_draws_each_budget_over_its_residual(tmp_path, leak):
    # A residual of 3e-9 is drawn in units of 10^-9 that its label names, not under an offset.
    write_budget(tmp_path / "diagnostics.nc", leak)
    ds = inputs.read_diagnostics(tmp_path / "diagnostics.nc")
    fig = budget.budget_figure(ds)
    ke, mass, ke_residual, mass_residual = fig.axes[:4]
    b = budget.Budgets(ds)
    np.testing.assert_allclose(ke_residual.get_lines()[0].get_ydata() * drawn_in(ke_residual),
                               b.kinetic_residual, atol=1e-12)
    np.testing.assert_allclose(mass_residual.get_lines()[0].get_ydata() * drawn_in(mass_residual),
                               b.mass_residual, atol=1e-12)
    change, sources = ke.get_lines()[:2]
    np.testing.assert_allclose((change.get_ydata() - sources.get_ydata()) * drawn_in(ke),
                               b.kinetic_residual, atol=1e-9)
    assert budget.percent(b.kinetic_closure) in ke.get_title()
    fig.draw_without_rendering()
    assert [ax.yaxis.get_offset_text().get_text() for ax in fig.axes[:4]] == [""] * 4


@pytest.mark.parametrize("value,shown", [
    (0.954089, "0.95"), (95.4089, "95"), (111.4867, "111"), (2.3937e-3, "0.0024"),
    (4.977e-3, "0.0050"), (2.3937e-5, "2.4e-5"), (-1.26e-5, "-1.3e-5"), (0.0, "0"), (4.0e-300, "4.0e-300"),
])
def test_figures_keep_two_digits_and_never_round_to_zero(value, shown):
    assert budget.significant(value) == shown
    assert budget.percent(2.3937e-5) == "0.0024 %"


def diagnostics_of(path, scheme, leak=0.0, wall_flux=1.0, drift=0.0):
    """A budget's diagnostics.nc (write_budget's) with the run's scheme (None: a file of a
    version before the attribute), the top wall flux scaled by wall_flux (the bottom's 1/2
    with it) and the total density moving by drift of itself besides what the walls pass."""
    write_budget(path, leak)
    with netCDF4.Dataset(path, "a") as f:
        t = np.asarray(f["t"][:], dtype=float)
        f["top_wall_flux"][:] = np.full_like(t, wall_flux)
        f["bottom_wall_flux"][:] = np.full_like(t, wall_flux / 2)
        f["mean_density"][:] = (1.0 + wall_flux * 0.5 * t / (2.0 * np.pi)) * (1 + drift * t / t[-1])
        if scheme is not None:
            f.scheme = scheme
    return inputs.read_diagnostics(path)


# The page's and the picture's words for each kind of budget: (scheme, leak, wall flux, drift),
# what the kinetic and the mass budget's lines must say, and whether the page says the scheme
# does not close them.
WORDS = [
    # The standard scheme: the residuals are large, with the reason and the docs beside them.
    ("standard", 0.05, 1.0, 0.0, "residual at most 0.020 m² s⁻², 3.6 % of its largest term (0.56 m² s⁻²)",
     "residual at most", True),
    (None, 0.05, 1.0, 0.0, "3.6 % of its largest term", "residual at most", True),
    # The consistent scheme with walls that pass no density: the total moves by rounding alone.
    ("consistent", 1e-6, 0.0, 3e-7, "residual at most 4.0e-7 m² s⁻², 7.1e-5 % of its largest term",
     "holds to rounding: its largest term, 1.2e-5 m², is 3.0e-7 of the total density", False),
    # Both terms exactly 0: no fraction at all.
    ("consistent", 0.0, 0.0, 0.0, "residual at most", "holds exactly: every term is 0", False),
    # A closing mass budget above rounding shows its fraction, however small, never 0.00 %.
    ("consistent", 0.0, 1.0, 2e-7, "of its largest term", "0.00", False),
]


@pytest.mark.parametrize("scheme,leak,wall_flux,drift,kinetic,mass,note", WORDS)
def test_the_budgets_say_how_they_close(tmp_path, scheme, leak, wall_flux, drift, kinetic, mass,
                                        note):
    ds = diagnostics_of(tmp_path / "diagnostics.nc", scheme, leak, wall_flux, drift)
    b = budget.Budgets(ds)
    texts = dict(b.texts())
    assert kinetic in texts["kinetic energy"]
    if mass == "0.00":
        # e.g. "residual at most 8.6e-6 m², 0.0024 % of its largest term (0.36 m²)"
        assert "0.00 %" not in texts["mass"] and re.search(r"\d %", texts["mass"])
        assert float(texts["mass"].split(", ")[1].split(" %")[0]) > 0
    else:
        assert mass in texts["mass"]
    if "rounding" in mass or "exactly" in mass:
        assert "%" not in texts["mass"]
    page = report.budget_lines(b)
    assert ("does not close these budgets by construction" in page) == note
    assert ("docs/numerics.md" in page) == note
    fig = budget.budget_figure(ds)
    title = fig.axes[1].get_title().replace("\n", " ")
    assert title == f"mass: {texts['mass']}"
    suptitle = fig._suptitle.get_text()  # matplotlib 3.6 has no get_suptitle
    assert ("closes neither by construction" in suptitle) == note


def test_the_page_links_the_docs_on_the_standard_schemes_budgets():
    page, anchor, heading = budget.WHY_STANDARD
    link = report.docs_link(page, anchor)
    path = urllib.parse.urlparse(link)
    assert path.scheme == "file" and os.path.isfile(urllib.request.url2pathname(path.path))
    assert path.fragment in check_links.anchors(urllib.request.url2pathname(path.path))
    assert check_links.slug(heading) == anchor


def test_a_run_draws_its_budgets_and_the_page_shows_them(tmp_path):
    run = syn.make_run(tmp_path / "run")
    result = syn.run_tool(run)
    assert result.returncode == 0, result.stderr
    assert "kinetic-energy budget: residual" in result.stdout
    assert "the standard scheme does not close them by construction" in result.stdout
    assert os.path.getsize(run / "budget.png") > 0
    assert 'src="budget.png"' in (run / "report.html").read_text()
    # A file without the series the budgets take: no picture, none left from before.
    syn.write_diagnostics(run / "diagnostics.nc", names=("kinetic_energy", "cfl"), shapes=False)
    result = syn.run_tool(run)
    assert result.returncode == 0, result.stderr
    assert not os.path.exists(run / "budget.png")
    assert "budget.png" not in (run / "report.html").read_text()
