"""A run's density.nc and diagnostics.nc read and checked, refused in one line when they cannot be drawn."""
import os

import numpy as np
import xarray as xr

# A record never written holds zeros (the program fills its files with zeros when
# it creates them, so a run that stopped early leaves its later records so) or,
# in a file written otherwise, NetCDF's fill value. No run has a density of 0.
NETCDF_FLOAT_FILL = np.float32(9.9692099683868690e36)

# The diagnostics series in the order their panels appear.
DIAGNOSTICS = ("kinetic_energy", "potential_energy", "enstrophy", "mean_density", "cfl",
               "max_abs_u", "max_abs_v", "max_abs_divergence", "buoyancy_flux",
               "viscous_dissipation", "density_dissipation", "bottom_wall_flux", "top_wall_flux",
               "available_potential_energy")
# The profiles over (t, y) and spectra over (t, k), when the file has them.
SHAPES = {"mean_density_profile": ("t", "y"), "density_flux_profile": ("t", "y"),
          "kinetic_energy_spectrum": ("t", "k"), "density_spectrum": ("t", "k")}


class InputError(Exception):
    """Why a file cannot be drawn; the text starts with the file's path."""


def _fail(path, why):
    raise InputError(f"{path}: {why}")


class DamagedHeader(Exception):
    """A classic header that cannot be followed within its file; the text says where."""


# Bytes of one value of each classic type: byte, char, short, int, float, double,
# and CDF-5's unsigned and 64-bit ones.
TYPE_SIZE = {1: 1, 2: 1, 3: 2, 4: 4, 5: 4, 6: 8, 7: 1, 8: 2, 9: 4, 10: 8, 11: 8}
DIMENSION_TAG, VARIABLE_TAG, ATTRIBUTE_TAG = 10, 11, 12


def classic_data_end(path):
    """Bytes a NetCDF classic file (CDF-1, CDF-2 or CDF-5) must have to hold every
    value its header describes; None for other formats. The NetCDF library reads
    past the end of a short classic file as zeros, so a file cut short in copying
    would otherwise draw as a uniform field. Raises DamagedHeader when a length,
    count, tag or type in the header does not fit: every length is checked against
    the bytes the file has before it is read, so that a damaged length costs no
    allocation of its size."""
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        file_size = f.tell()
        f.seek(0)
        head = f.read(4)
        if len(head) < 4 or head[:3] != b"CDF" or head[3] not in (1, 2, 5):
            return None
        version = head[3]
        count_size = 8 if version == 5 else 4
        # Counts and lengths are signed in the format and never negative.
        count_limit = 1 << (8 * count_size - 1)

        def left():
            return file_size - f.tell()

        def take(size, what):
            if size > left():
                raise DamagedHeader(f"{what} of {size} bytes runs past the end of the file")
            return f.read(size)

        def field(size, what):
            return int.from_bytes(take(size, what), "big")

        def count(what):
            value = field(count_size, what)
            if value >= count_limit:
                raise DamagedHeader(f"{what} is negative ({value - 2 * count_limit})")
            return value

        def entries(what, least):
            """A list's length, each entry at least least bytes long."""
            number = count(f"the number of {what}")
            if number * least > left():
                raise DamagedHeader(f"{number} {what} do not fit in the file")
            return number

        def padded(size):
            return (size + 3) // 4 * 4

        def name(what):
            size = count(f"the length of {what} name")
            take(padded(size), f"{what} name")

        def tag(expected, what):
            value = field(4, f"the {what} tag")
            if value not in (0, expected):
                raise DamagedHeader(f"the {what} tag is {value}, not {expected} or 0")
            return value

        def kind(what):
            value = field(4, f"the type of {what}")
            if value not in TYPE_SIZE:
                raise DamagedHeader(f"the type of {what} is {value}, no NetCDF type")
            return value

        def skip_attributes(owner):
            present = tag(ATTRIBUTE_TAG, f"{owner} attribute list")
            number = entries(f"{owner} attributes", 3 * 4 + count_size)
            if not present and number:
                raise DamagedHeader(f"{number} {owner} attributes behind an empty list's tag")
            for _ in range(number):
                name("an attribute")
                size = TYPE_SIZE[kind("an attribute")]
                length = count("an attribute's length")
                take_size = padded(length * size)
                if take_size > left():
                    raise DamagedHeader(f"an attribute of {take_size} bytes runs past the end "
                                        "of the file")
                f.seek(take_size, os.SEEK_CUR)

        records = field(count_size, "the record count")
        if records == (1 << 8 * count_size) - 1:
            # Left for a reader to work out from the file's size; the NetCDF
            # library takes it for 2^32 - 1 records instead.
            raise DamagedHeader("the record count is not set (a file still being streamed)")
        if records >= count_limit:
            raise DamagedHeader(f"the record count is negative ({records - 2 * count_limit})")
        present = tag(DIMENSION_TAG, "dimension list")
        number = entries("dimensions", 4 + 4 + count_size)
        if not present and number:
            raise DamagedHeader(f"{number} dimensions behind an empty list's tag")
        dims = []
        for _ in range(number):
            name("a dimension")
            dims.append(count("a dimension's length"))
        skip_attributes("global")
        present = tag(VARIABLE_TAG, "variable list")
        number = entries("variables", 4 + 4 + count_size + 8 + 4 + count_size)
        if not present and number:
            raise DamagedHeader(f"{number} variables behind an empty list's tag")
        variables = []
        for _ in range(number):
            name("a variable")
            ids = [count("a dimension id") for _ in range(entries("dimension ids", count_size))]
            if any(i >= len(dims) for i in ids):
                raise DamagedHeader(f"a variable over dimension {max(ids)} of {len(dims)}")
            if any(dims[i] == 0 for i in ids[1:]):
                raise DamagedHeader("a variable over the record dimension not first")
            skip_attributes("variable")
            size = TYPE_SIZE[kind("a variable")]
            vsize = field(count_size, "a variable's size")
            begin = field(4 if version == 1 else 8, "a variable's offset")
            is_record = bool(ids) and dims[ids[0]] == 0
            values = 1
            for i in ids[1:] if is_record else ids:
                values *= dims[i]
            variables.append((is_record, begin, values * size, vsize))
    record_vars = [v for v in variables if v[0]]
    # With one record variable the records are not padded to four bytes.
    record_size = (record_vars[0][2] if len(record_vars) == 1
                   else sum(v[3] for v in record_vars))
    end = 0
    for is_record, begin, size, _ in variables:
        if is_record:
            if records:
                end = max(end, begin + (records - 1) * record_size + size)
        else:
            end = max(end, begin + size)
    return end


def _open(path):
    """The file as an xarray Dataset of raw values, or a refusal naming it."""
    if not os.path.exists(path):
        _fail(path, "missing")
    if not os.path.isfile(path):
        _fail(path, "not a file")
    try:
        with open(path, "rb") as f:
            magic = f.read(8)
    except OSError as e:
        _fail(path, f"cannot read: {e.strerror}")
    if not (magic[:3] == b"CDF" and len(magic) > 3 and magic[3] in (1, 2, 5)
            or magic == b"\x89HDF\r\n\x1a\n"):
        _fail(path, "not a NetCDF file")
    try:
        end = classic_data_end(path)
    except DamagedHeader as e:
        _fail(path, f"damaged header: {e}")
    except OSError as e:
        _fail(path, f"cannot read: {e.strerror}")
    size = os.path.getsize(path)
    if end is not None and size < end:
        _fail(path, f"cut short: has {size} bytes, its header describes {end}")
    try:
        # Model time has no calendar; values stay as written, fill values included.
        return xr.open_dataset(path, engine="netcdf4", decode_times=False, mask_and_scale=False)
    except Exception as e:  # the NetCDF and HDF5 libraries raise many kinds
        _fail(path, f"cannot read: {' '.join(str(e).split())}")


def _numeric(ds, path, name, dims):
    if name not in ds.variables:
        _fail(path, f"no variable {name}({', '.join(dims)})")
    var = ds.variables[name]
    if var.dims != dims:
        _fail(path, f"{name} is over ({', '.join(var.dims)}), expected ({', '.join(dims)})")
    if not np.issubdtype(var.dtype, np.number):
        _fail(path, f"{name} is not numeric")
    return var


def read_density(path):
    """density.nc as a Dataset with density(t, y, x) in memory (float32), its records
    that were never written left out, and the number of those."""
    ds = _open(path)
    try:
        _numeric(ds, path, "density", ("t", "y", "x"))
        for axis in ("t", "y", "x"):
            _numeric(ds, path, axis, (axis,))
        if ds.sizes["y"] < 3 or ds.sizes["x"] < 2:
            _fail(path, f"a grid of {ds.sizes['x']} x {ds.sizes['y']} has no interior to draw")
        if ds.sizes["t"] == 0:
            _fail(path, "no records")
        ds = _load(ds, path)
    finally:
        ds.close()
    density = ds["density"]
    fill = np.float32(density.attrs.get("_FillValue", NETCDF_FLOAT_FILL))
    values = density.values.astype(np.float32, copy=False)
    written = [q for q in range(values.shape[0])
               if not (np.all(values[q] == 0) or np.all(values[q] == fill))]
    if not written:
        _fail(path, f"none of its {values.shape[0]} records was written")
    unwritten = values.shape[0] - len(written)
    if unwritten:
        ds = ds.isel(t=written)
    ds["density"] = ds["density"].astype(np.float32)
    return ds, unwritten


def _load(ds, path):
    """The dataset's values read into memory, or a refusal naming the file."""
    try:
        return ds.load()
    except Exception as e:
        _fail(path, f"cannot read: {' '.join(str(e).split())}")


def read_diagnostics(path):
    """diagnostics.nc as a Dataset of its time series over t, or None when the run
    has none: a missing file is told, not refused."""
    if not os.path.lexists(path):
        return None
    ds = _open(path)
    try:
        _numeric(ds, path, "t", ("t",))
        if ds.sizes["t"] == 0:
            _fail(path, "no records")
        series = [name for name in DIAGNOSTICS if name in ds.variables]
        if not series:
            _fail(path, "none of the series " + ", ".join(DIAGNOSTICS))
        for name in series:
            _numeric(ds, path, name, ("t",))
        for name, dims in SHAPES.items():
            if name in ds.variables:
                _numeric(ds, path, name, dims)
                _numeric(ds, path, dims[1], dims[1:])
        ds = _load(ds, path)
    finally:
        ds.close()
    return ds
