# Inputs the tool refuses, outputs it cannot put in place, a missing diagnostics.nc, usage: one line each.
import os
import resource
import struct

import netCDF4
import numpy as np
import pytest

import synthetic as syn
from stratflow_plot.inputs import InputError, read_density


def cut(path, by):
    os.truncate(path, os.path.getsize(path) - by)


def spoil_bytes(path, old, new):
    with open(path, "rb") as f:
        data = f.read()
    assert data.count(old) == 1, old
    with open(path, "wb") as f:
        f.write(data.replace(old, new))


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
    ("density.nc with a name longer than the file", "density.nc",
     lambda p: spoil_bytes(p, b"\0\0\0\1y\0\0\0\0\0\0@", b"\x7f\xff\xff\xffy\0\0\0\0\0\0@"),
     "damaged header: a dimension name of 2147483648 bytes runs past the end of the file"),
    ("density.nc with its record count left unset", "density.nc",
     lambda p: spoil_bytes(p, b"CDF\1\0\0\0\3", b"CDF\1\xff\xff\xff\xff"),
     "damaged header: the record count is not set"),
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


# A damaged header: density.nc written field by field as NetCDF classic, so that
# each field of its header can be spoilt on its own.
def classic_header(version=1):
    """A small density.nc (t, y, x) = (2, 4, 4) as NetCDF classic (CDF-1) or
    64-bit offset (CDF-2): its bytes and the offset of each header field by name."""
    parts, offsets = [], {}
    at = [0]

    def put(name, data):
        if name:
            offsets[name] = (at[0], len(data))
        parts.append(data)
        at[0] += len(data)

    def int32(name, value):
        put(name, struct.pack(">I", value))

    def text(name, s):
        int32(f"name length:{name}", len(s))
        put(f"name:{name}", s.encode() + b"\0" * (-len(s) % 4))

    n, records = 4, 2
    put("magic", b"CDF" + bytes([version]))
    int32("records", records)
    int32("dimension tag", 10)
    int32("dimensions", 3)
    for dim, length in (("t", 0), ("y", n), ("x", n)):
        text(f"dimension {dim}", dim)
        int32(f"length:{dim}", length)
    int32("global attribute tag", 0)
    int32("global attributes", 0)
    int32("variable tag", 11)
    int32("variables", 4)
    variables = (("t", [0], 4), ("y", [1], 4 * n), ("x", [2], 4 * n), ("density", [0, 1, 2], 4 * n * n))
    begins = {}
    for var, dims, vsize in variables:
        text(f"variable {var}", var)
        int32(f"ndims:{var}", len(dims))
        for k, d in enumerate(dims):
            int32(f"dimid {k}:{var}", d)
        if var == "t":
            int32("attribute tag:t", 12)
            int32("attributes:t", 1)
            text("attribute units", "units")
            int32("attribute type:t", 2)  # characters
            int32("attribute length:t", 1)
            put("attribute value:t", b"s\0\0\0")
        else:
            int32(f"attribute tag:{var}", 0)
            int32(f"attributes:{var}", 0)
        int32(f"type:{var}", 5)  # float
        int32(f"vsize:{var}", vsize)
        begins[var] = at[0]
        put(f"begin:{var}", bytes(4 if version == 1 else 8))
    header = b"".join(parts)
    # Values: y and x, then the records of t and density interleaved.
    data_start = len(header)
    places = {"y": data_start, "x": data_start + 4 * n, "t": data_start + 8 * n,
              "density": data_start + 8 * n + 4}
    header = bytearray(header)
    for var, place in places.items():
        size = 4 if version == 1 else 8
        header[begins[var]:begins[var] + size] = place.to_bytes(size, "big")
    axis = np.arange(1, n + 1, dtype=">f4").tobytes()
    body = axis + axis
    for q in range(records):
        body += np.array([0.2 * (q + 1)], ">f4").tobytes()
        body += np.full(n * n, 1 + 0.1 * q, ">f4").tobytes()
    return bytes(header) + body, offsets


def field_edits():
    """(what, version, edit of the file's bytes): every header field set to values a
    damaged file may hold, and the header cut at every four bytes."""
    huge = (0, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF)
    edits = []
    for version in (1, 2):
        data, offsets = classic_header(version)
        for name, (place, size) in offsets.items():
            if name == "magic" or name.startswith("name:"):
                continue
            for value in huge:
                def edit(b, place=place, size=size, value=value):
                    return b[:place] + value.to_bytes(size, "big") + b[place + size:]
                edits.append((f"CDF-{version} {name} = {value:#x}", version, edit))
        header_end = max(p + s for p, s in offsets.values())
        for end in range(4, header_end, 4):
            edits.append((f"CDF-{version} header cut at {end}", version, lambda b, end=end: b[:end]))
        # The same header read as another version's.
        edits.append((f"CDF-{version} read as CDF-5", version, lambda b: b[:3] + b"\5" + b[4:]))
        edits.append((f"CDF-{version} name with bytes that are no UTF-8", version,
                      lambda b, p=offsets["name:dimension y"][0]: b[:p] + b"\xff" + b[p + 1:]))
    return edits


@pytest.fixture
def memory_cap():
    """Allocations of more than a GiB beyond what the process holds fail while it is on."""
    with open("/proc/self/status") as f:
        held = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
    before = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (held + (1 << 30), before[1]))
    yield
    resource.setrlimit(resource.RLIMIT_AS, before)


def test_the_small_classic_file_reads(tmp_path):
    for version in (1, 2):
        path = tmp_path / f"density-{version}.nc"
        path.write_bytes(classic_header(version)[0])
        ds, unwritten = read_density(str(path))
        assert (ds.sizes["t"], ds.sizes["y"], ds.sizes["x"], unwritten) == (2, 4, 4, 0)
        assert float(ds["density"][1, 3, 3]) == pytest.approx(1.1)


EDITS = field_edits()


@pytest.mark.parametrize("what,version,edit", EDITS, ids=[e[0] for e in EDITS])
def test_a_damaged_header_is_read_or_refused_in_one_line(tmp_path, memory_cap, what, version, edit):
    # Some edits leave a file that can be drawn (fewer records, say); the rest must be
    # refused with the file's name, never end in another error or a huge allocation.
    path = tmp_path / "density.nc"
    path.write_bytes(edit(classic_header(version)[0]))
    try:
        read_density(str(path))
    except InputError as e:
        message = str(e)
        assert message.startswith(f"{path}: ") and "\n" not in message, message
        # Not a refusal of an allocation the cap stopped (numpy's "Unable to allocate").
        assert "allocate" not in message and "memory" not in message.lower(), message
