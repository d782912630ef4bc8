# Inputs the tool refuses, outputs it cannot put in place, a missing diagnostics.nc, usage: one line each.
import os

import netCDF4
import numpy as np
import pytest

import synthetic as syn


def cut(path, by):
    os.truncate(path, os.path.getsize(path) - by)


def not_netcdf(path):
    with open(path, "w") as f:
        f.write("density 1.0 1.0 1.0\n")


def no_series(path):
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as f:
        f.createDimension("t", None)
        f.createVariable("t", "f4", ("t",))[:] = [0, 0.02]


def no_time(path):
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as f:
        f.createDimension("time", None)
        f.createVariable("kinetic_energy", "f8", ("time",))[:] = [0, 1]


CASES = [  # (what, file at fault, how to spoil the run directory, what the message says)
    ("no density.nc", "density.nc", lambda p: os.remove(p), "missing"),
    ("density.nc not NetCDF", "density.nc", not_netcdf, "not a NetCDF file"),
    ("density.nc empty", "density.nc", lambda p: open(p, "w").close(), "not a NetCDF file"),
    ("density.nc cut short", "density.nc", lambda p: cut(p, 1), "cut short"),
    ("density.nc in 64-bit offset form cut short", "density.nc",
     lambda p: (syn.write_density(p, fmt="NETCDF3_64BIT_OFFSET"), cut(p, 4096)), "cut short"),
    ("density.nc without the variable", "density.nc",
     lambda p: syn.write_density(p, variable="rho"), "no variable density(t, y, x)"),
    ("density.nc with x and y swapped", "density.nc",
     lambda p: syn.write_density(p, dims=("t", "x", "y")),
     "density is over (t, x, y), expected (t, y, x)"),
    ("density.nc never written", "density.nc",
     lambda p: syn.write_density(p, density=np.zeros((0, syn.N, syn.N), np.float32), unwritten=3),
     "none of its 3 records was written"),
    ("density.nc is a directory", "density.nc", lambda p: (os.remove(p), os.mkdir(p)), "not a file"),
    ("diagnostics.nc not NetCDF", "diagnostics.nc", not_netcdf, "not a NetCDF file"),
    ("diagnostics.nc cut short", "diagnostics.nc", lambda p: cut(p, 8), "cut short"),
    ("diagnostics.nc without time", "diagnostics.nc", no_time, "no variable t(t)"),
    ("diagnostics.nc without series", "diagnostics.nc", no_series, "none of the series"),
]


@pytest.mark.parametrize("what,fault,spoil,says", CASES, ids=[c[0] for c in CASES])
def test_a_bad_input_is_refused_in_one_line_and_nothing_is_written(tmp_path, what, fault, spoil,
                                                                   says):
    run = syn.make_run(tmp_path / "run")
    spoil(str(run / fault))
    before = sorted(os.listdir(run))
    result = syn.run_tool(run, "--status", 0)
    assert result.returncode == 1
    assert result.stderr.startswith(f"stratflow-plot: {run / fault}: {says}"), result.stderr
    assert result.stderr.count("\n") == 1, result.stderr
    assert sorted(os.listdir(run)) == before  # no picture, no report, no temporary


def test_a_directory_that_is_not_there_is_refused(tmp_path):
    result = syn.run_tool(tmp_path / "absent")
    assert result.returncode == 1
    assert result.stderr == f"stratflow-plot: {tmp_path / 'absent'}: not a directory\n"
    assert not (tmp_path / "absent").exists()


@pytest.mark.parametrize("output", ["density_02.png", "overview.png", "density.gif",
                                    "report.html"])
def test_an_output_that_cannot_be_put_in_place_leaves_no_temporary(tmp_path, output):
    # A directory in the way: the output is written in full, then cannot be renamed.
    run = syn.make_run(tmp_path / "run")
    os.makedirs(run / output / "kept")
    result = syn.run_tool(run)
    assert result.returncode == 1
    assert result.stderr.startswith(f"stratflow-plot: {run / output}: cannot write"), result.stderr
    assert result.stderr.count("\n") == 1
    assert [n for n in os.listdir(run) if "partial" in n] == []
    assert (run / output / "kept").is_dir()
    if output != "report.html":
        assert not (run / "report.html").exists()  # the page comes only after every picture


def test_without_diagnostics_everything_else_is_drawn_and_the_file_named(tmp_path):
    run = syn.make_run(tmp_path / "run", diagnostics=False)
    result = syn.run_tool(run, "--status", 0)
    assert result.returncode == 0
    assert result.stderr == (f"stratflow-plot: {run / 'diagnostics.nc'}: missing; drawing "
                             "everything else\n")
    for name in ("density_01.png", "density_03.png", "overview.png", "density.gif",
                 "hovmoller.png", "report.html"):
        assert (run / name).is_file(), name
    assert not (run / "diagnostics.png").exists()
    page = (run / "report.html").read_text()
    assert "This run has no diagnostics.nc." in page
    assert "diagnostics.png" not in page


@pytest.mark.parametrize("args,says", [
    ([], "the following arguments are required: DIR"),
    (["run", "--status", "three"], "argument --status: invalid int value: 'three'"),
    (["run", "--colour"], "unrecognized arguments: --colour"),
])
def test_usage_errors_take_one_line(args, says):
    result = syn.run_tool(*args)
    assert result.returncode == 2
    assert result.stderr == f"stratflow-plot: {says} (see stratflow-plot --help)\n"
