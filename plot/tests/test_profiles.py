# The diagnostics' profiles over y and time and their spectra: the pictures, the page, and their absence.
import os

import netCDF4
import numpy as np
import pytest
from matplotlib.collections import QuadMesh
from matplotlib.figure import Figure

import synthetic as syn
from stratflow_plot import diagnostics, inputs, profiles


@pytest.fixture(scope="module")
def diag(tmp_path_factory):
    path = tmp_path_factory.mktemp("diag") / "diagnostics.nc"
    syn.write_diagnostics(path, records=7)
    return inputs.read_diagnostics(path)


def test_the_profiles_are_drawn_over_time_and_y(diag):
    fig = profiles.profiles_figure(diag)
    meshes = [c for ax in fig.axes[:2] for c in ax.collections if isinstance(c, QuadMesh)]
    assert len(meshes) == 2
    density, flux = (np.ma.asarray(m.get_array()).reshape(syn.N, 7) for m in meshes)
    want = syn.profile_values(7).T  # (y, t)
    np.testing.assert_allclose(density, want - 1.0)
    np.testing.assert_allclose(flux, 0.01 * (want - 1.0))
    # The mean density's colours are those of the pictures, symmetric about 0, from the interior.
    lo, hi = meshes[0].get_clim()
    assert lo == -hi and 0 < hi < 0.5


def test_the_spectra_are_drawn_log_log_at_a_few_times(diag):
    fig = profiles.spectra_figure(diag)
    assert profiles.spectrum_times(7) == [0, 2, 4, 6]
    assert profiles.spectrum_times(2) == [0, 1]
    want = syn.spectrum_values(7)
    for ax, scale in zip(fig.axes[:2], (1.0, 0.1)):
        assert ax.get_xscale() == "log" and ax.get_yscale() == "log"
        lines = ax.get_lines()
        assert [line.get_label() for line in lines] == [
            f"t = {float(diag['t'].values[q]):.6g}" for q in (0, 2, 4, 6)]
        for line, q in zip(lines, (0, 2, 4, 6)):
            # k = 0 (zero here) cannot stand on a log axis and is left out.
            np.testing.assert_array_equal(line.get_xdata(), np.arange(1, syn.N // 2 + 1))
            np.testing.assert_allclose(line.get_ydata(), scale * want[q, 1:])


def test_a_run_with_profiles_draws_them_and_the_page_shows_them(tmp_path):
    run = syn.make_run(tmp_path / "run")
    result = syn.run_tool(run)
    assert result.returncode == 0, result.stderr
    for name in ("profiles.png", "spectra.png"):
        assert os.path.getsize(run / name) > 0
        assert f'src="{name}"' in (run / "report.html").read_text()
    # Drawn again from a file of the series alone: the earlier pictures go, the page says nothing of them.
    syn.write_diagnostics(run / "diagnostics.nc", shapes=False)
    result = syn.run_tool(run)
    assert result.returncode == 0, result.stderr
    page = (run / "report.html").read_text()
    for name in ("profiles.png", "spectra.png"):
        assert not os.path.exists(run / name)
        assert name not in page


def test_a_profile_over_other_dimensions_is_refused(tmp_path):
    run = syn.make_run(tmp_path / "run", diagnostics=False)
    syn.write_diagnostics(run / "diagnostics.nc", profile_dims=("t", "k"))
    result = syn.run_tool(run)
    assert result.returncode == 1
    assert result.stderr.strip().endswith(
        "diagnostics.nc: mean_density_profile is over (t, k), expected (t, y)")
    assert not os.path.exists(run / "report.html")


def test_only_the_records_that_carry_the_shapes_are_drawn(tmp_path):
    # The profiles, spectra and background energy of every third record, NaN between.
    path = tmp_path / "diagnostics.nc"
    syn.write_diagnostics(path, records=7)
    carried = [0, 3, 6]
    with netCDF4.Dataset(path, "a") as f:
        for name in ("mean_density_profile", "density_flux_profile", "kinetic_energy_spectrum",
                     "density_spectrum"):
            values = f[name][:]
            values[[q for q in range(7) if q not in carried]] = np.nan
            f[name][:] = values
        apes = f["available_potential_energy"][:]
        apes[[1, 2, 4, 5]] = np.nan
        f["available_potential_energy"][:] = apes
    ds = inputs.read_diagnostics(path)
    t = np.asarray(ds["t"].values, dtype=float)
    fig = profiles.profiles_figure(ds)
    mesh = [c for c in fig.axes[0].collections if isinstance(c, QuadMesh)][0]
    np.testing.assert_allclose(np.ma.asarray(mesh.get_array()).reshape(syn.N, 3),
                               syn.profile_values(7)[carried].T - 1.0)
    fig = profiles.spectra_figure(ds)
    assert [line.get_label() for line in fig.axes[0].get_lines()] == [
        f"t = {t[q]:.6g}" for q in carried]
    # The series of those records joins them, the NaN between left out.
    panels = diagnostics.diagnostics(ds, Figure())
    ape = [ax for ax in panels if ax.get_title().startswith("available potential energy")][0]
    np.testing.assert_allclose(ape.get_lines()[0].get_xdata(), t[carried])


def test_each_time_has_one_colour_across_the_spectra(tmp_path):
    # The kinetic-energy spectrum of the first record is all zero (a run that starts at
    # rest): its panel draws one line fewer, and the same times must keep their colours.
    path = tmp_path / "diagnostics.nc"
    syn.write_diagnostics(path, records=7)
    with netCDF4.Dataset(path, "a") as f:
        f["kinetic_energy_spectrum"][0, :] = 0.0
    fig = profiles.spectra_figure(inputs.read_diagnostics(path))
    kinetic, density = ({line.get_label(): line.get_color() for line in ax.get_lines()}
                        for ax in fig.axes[:2])
    assert len(kinetic) == 3 and len(density) == 4
    assert all(density[label] == colour for label, colour in kinetic.items())
    assert len(set(density.values())) == 4
    t0 = f"t = {float(inputs.read_diagnostics(path)['t'].values[0]):.6g}"
    assert f"nothing above 0 at {t0}" in fig.axes[0].get_title()


def test_the_profiles_height_has_the_pictures_ticks(diag):
    fig = profiles.profiles_figure(diag)
    fig.draw_without_rendering()
    ax = fig.axes[0]
    lo, hi = ax.get_ylim()
    labels = [label.get_text() for y, label in zip(ax.get_yticks(), ax.get_yticklabels())
              if lo <= y <= hi]
    assert labels == ["π/2", "π", "3π/2", "2π"]
    assert fig.axes[0].get_ylabel() == "y [m]"
