# The diagnostics' profiles over y and time and their spectra: the pictures, the page, and their absence.
import os

import numpy as np
import pytest
from matplotlib.collections import QuadMesh

import synthetic as syn
from stratflow_plot import inputs, profiles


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
