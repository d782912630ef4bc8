# The other fields of a synthetic run (fields.nc): a sheet per field, signed fields white at zero
# on a symmetric range with positive values red above and negative blue below as written, the
# pressure on its own range, the report showing them, and pictures of an earlier run's fields
# removed.
import os
import re
import shutil

import matplotlib
import netCDF4
import numpy as np
import pytest
from PIL import Image

import synthetic as syn

DIVERGING = matplotlib.colormaps["RdBu_r"]
VISCOUS = matplotlib.colormaps["viridis"]
AMPLITUDE = 0.4  # of u and of the vorticity in their blocks


def write_fields(path, names=("u", "vorticity", "pressure")):
    """fields.nc as stratflow-post writes it: u and the vorticity +AMPLITUDE in the top-left
    corner and -AMPLITUDE in the bottom-right, 0 elsewhere; the pressure -g·y."""
    step = 2 * np.pi / syn.N
    units = {"u": "m s-1", "v": "m s-1", "vorticity": "s-1", "pressure": "m2 s-2"}
    with netCDF4.Dataset(path, "w", format="NETCDF3_64BIT_OFFSET") as f:
        f.createDimension("t", None)
        f.createDimension("y", syn.N)
        f.createDimension("x", syn.N)
        f.createVariable("t", "f4", ("t",))[:] = syn.times()
        for axis in ("y", "x"):
            f.createVariable(axis, "f4", (axis,))[:] = np.arange(1, syn.N + 1) * np.float32(step)
        signed = np.zeros((syn.RECORDS, syn.N, syn.N), dtype=np.float32)
        signed[:, syn.HEAVY_ROWS, syn.HEAVY_COLS] = AMPLITUDE
        signed[:, syn.LIGHT_ROWS, syn.LIGHT_COLS] = -AMPLITUDE
        y = np.arange(1, syn.N + 1, dtype=np.float32) * np.float32(step)
        pressure = np.broadcast_to(-9.81 * y[None, :, None], signed.shape).astype(np.float32)
        for name in names:
            var = f.createVariable(name, "f4", ("t", "y", "x"))
            var.units = units[name]
            var[:] = pressure if name == "pressure" else signed


@pytest.fixture(scope="module")
def drawn_fields(tmp_path_factory):
    run = syn.make_run(tmp_path_factory.mktemp("fields") / "run")
    write_fields(os.path.join(run, "fields.nc"))
    return run, syn.run_tool(run, "--status", 0)


def rgb(image_path):
    return np.asarray(Image.open(image_path).convert("RGB")).astype(int)


def where(image, colour, tolerance=2):
    return (np.abs(image - np.array(colour)) <= tolerance).all(axis=-1)


def colour(cmap, fraction):
    return tuple(round(255 * c) for c in cmap(fraction)[:3])


def test_each_field_written_is_drawn_and_its_range_said(drawn_fields):
    run, result = drawn_fields
    assert result.returncode == 0, result.stderr
    assert {"u.png", "vorticity.png", "pressure.png"} <= set(os.listdir(run))
    assert not os.path.exists(os.path.join(run, "v.png"))  # not written by the run
    assert "colours: u from -0.4 to 0.4" in result.stdout
    assert "colours: vorticity from -0.4 to 0.4" in result.stdout
    assert re.search(r"colours: pressure from -61\.\d+ to -0\.96\d+", result.stdout), result.stdout


@pytest.mark.parametrize("name", ["u", "vorticity"])
def test_signed_fields_are_white_at_zero_red_above_blue_below(drawn_fields, name):
    image = rgb(os.path.join(drawn_fields[0], f"{name}.png"))
    red, blue, white = (where(image, colour(DIVERGING, f)) for f in (1.0, 0.0, 0.5))
    # Each record's blocks, and the colour bar's ends: red above and left, blue below and right.
    assert red.sum() > 3 * 100 and blue.sum() > 3 * 100 and white.sum() > red.sum()
    red_rows, red_cols = np.nonzero(red)
    blue_rows, blue_cols = np.nonzero(blue)
    assert np.median(red_rows) < np.median(blue_rows)
    panel = image.shape[1] * 0.7  # the panels, left of the colour bar
    assert np.median(red_cols[red_cols < panel] % 276) < np.median(blue_cols[blue_cols < panel] % 276)


def test_the_pressure_takes_a_sequential_map_over_its_range(drawn_fields):
    image = rgb(os.path.join(drawn_fields[0], "pressure.png"))
    low, high = (where(image, colour(VISCOUS, f), tolerance=6) for f in (0.0, 1.0))
    assert low.any() and high.any()
    # -g·y: its largest value at the bottom wall, its smallest at the top.
    assert np.median(np.nonzero(high)[0]) > np.median(np.nonzero(low)[0])
    assert not where(image, colour(DIVERGING, 1.0)).any()


def test_the_report_shows_every_field_and_links_fields_nc(drawn_fields):
    page = open(os.path.join(drawn_fields[0], "report.html")).read()
    for target in ("u.png", "vorticity.png", "pressure.png", "fields.nc"):
        assert f'"{target}"' in page
    assert '"v.png"' not in page


def test_a_run_without_other_fields_loses_an_earlier_runs_pictures(drawn_fields, tmp_path):
    run = tmp_path / "run"
    shutil.copytree(drawn_fields[0], run)
    os.remove(run / "fields.nc")
    result = syn.run_tool(run)
    assert result.returncode == 0, result.stderr
    assert not {"u.png", "vorticity.png", "pressure.png"} & set(os.listdir(run))
    assert "fields.nc" not in (run / "report.html").read_text()


def test_a_fields_nc_that_cannot_be_drawn_is_refused(tmp_path):
    run = syn.make_run(tmp_path / "run")
    with netCDF4.Dataset(os.path.join(run, "fields.nc"), "w", format="NETCDF3_CLASSIC") as f:
        f.createDimension("t", None)
        f.createVariable("t", "f4", ("t",))[:] = syn.times()
    result = syn.run_tool(run)
    assert result.returncode == 1
    assert result.stderr.strip().endswith(
        "fields.nc: none of the fields u, v, vorticity, pressure"), result.stderr
    assert not os.path.exists(os.path.join(run, "report.html"))
