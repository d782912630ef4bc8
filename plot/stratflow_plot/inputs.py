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
               "max_abs_u", "max_abs_v", "max_abs_divergence")


class InputError(Exception):
    """Why a file cannot be drawn; the text starts with the file's path."""


def _fail(path, why):
    raise InputError(f"{path}: {why}")


def classic_data_end(path):
    """Bytes a NetCDF classic file (CDF-1, CDF-2 or CDF-5) must have to hold every
    value its header describes; None for other formats or a header that cannot be
    followed. The NetCDF library reads past the end of a short classic file as
    zeros, so a file cut short in copying would otherwise draw as a uniform field."""
    with open(path, "rb") as f:
        head = f.read(4)
        if len(head) < 4 or head[:3] != b"CDF" or head[3] not in (1, 2, 5):
            return None
        version = head[3]

        def field(size):
            data = f.read(size)
            if len(data) != size:
                raise EOFError
            return int.from_bytes(data, "big")

        def count():
            return field(8 if version == 5 else 4)

        def padded(size):
            return (size + 3) // 4 * 4

        def name():
            size = count()
            text = f.read(padded(size))[:size]
            return text.decode("utf-8", "replace")

        type_size = {1: 1, 2: 1, 3: 2, 4: 4, 5: 4, 6: 8, 7: 1, 8: 2, 9: 4, 10: 8, 11: 8}

        def skip_attributes():
            field(4)  # tag, or zero when absent
            for _ in range(count()):
                name()
                kind = field(4)
                f.seek(padded(count() * type_size.get(kind, 0)), os.SEEK_CUR)

        try:
            records = count()
            if records in (0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF):  # streaming: length not known
                return None
            field(4)
            dims = [(name(), count()) for _ in range(count())]
            skip_attributes()
            field(4)
            variables = []
            for _ in range(count()):
                name()
                ids = [count() for _ in range(count())]
                skip_attributes()
                kind = field(4)
                vsize = count()
                begin = field(4 if version == 1 else 8)
                if any(i >= len(dims) for i in ids) or kind not in type_size:
                    return None
                is_record = bool(ids) and dims[ids[0]][1] == 0
                values = 1
                for i in ids[1:] if is_record else ids:
                    values *= dims[i][1]
                variables.append((is_record, begin, values * type_size[kind], vsize))
        except EOFError:
            return None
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
    end = classic_data_end(path)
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
        ds = _load(ds, path)
    finally:
        ds.close()
    return ds
