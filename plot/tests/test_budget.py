# The budgets: the time integral between records, the residuals, the picture and the page.
import os

import netCDF4
import numpy as np
import pytest

import synthetic as syn
from stratflow_plot import budget, inputs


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


def test_the_picture_draws_each_budget_over_its_residual(tmp_path):
    write_budget(tmp_path / "diagnostics.nc", 0.05)
    ds = inputs.read_diagnostics(tmp_path / "diagnostics.nc")
    fig = budget.budget_figure(ds)
    ke, mass, ke_residual, mass_residual = fig.axes[:4]
    b = budget.Budgets(ds)
    np.testing.assert_allclose(ke_residual.get_lines()[0].get_ydata(), b.kinetic_residual)
    np.testing.assert_allclose(mass_residual.get_lines()[0].get_ydata(), b.mass_residual)
    change, sources = ke.get_lines()[:2]
    np.testing.assert_allclose(change.get_ydata() - sources.get_ydata(), b.kinetic_residual)
    assert f"{b.kinetic_closure:.2%}" in ke.get_title()


def test_a_run_draws_its_budgets_and_the_page_shows_them(tmp_path):
    run = syn.make_run(tmp_path / "run")
    result = syn.run_tool(run)
    assert result.returncode == 0, result.stderr
    assert "kinetic-energy budget: residual" in result.stdout
    assert os.path.getsize(run / "budget.png") > 0
    assert 'src="budget.png"' in (run / "report.html").read_text()
    # A file without the series the budgets take: no picture, none left from before.
    syn.write_diagnostics(run / "diagnostics.nc", names=("kinetic_energy", "cfl"), shapes=False)
    result = syn.run_tool(run)
    assert result.returncode == 0, result.stderr
    assert not os.path.exists(run / "budget.png")
    assert "budget.png" not in (run / "report.html").read_text()
