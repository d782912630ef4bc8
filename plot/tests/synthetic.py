# Synthetic run directories for the stratflow-plot tests: a known plume in a known corner, walls, a NaN; running the tool.
import os
import subprocess

import netCDF4
import numpy as np

PLOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(PLOT, "stratflow-plot")

N = 64          # grid points along x and y
RECORDS = 3
LIMIT = 0.3     # the colour range the tool must choose: the plumes' |rho - 1|
BACKGROUND = -0.05
# Grid index ranges (rows from the bottom wall, row 0; columns from x's first point).
HEAVY_ROWS, HEAVY_COLS = slice(46, 62), slice(0, 16)   # top-left corner, below the top wall
LIGHT_ROWS, LIGHT_COLS = slice(2, 18), slice(48, 64)   # bottom-right corner, above the bottom wall
NAN_AT = (2, 32, 20)   # record, row, column
INF_AT = (2, 32, 40)


def anomaly():
    """rho - 1 over (t, y, x): a heavy plume (+0.3; +0.15 in the first record) in
    the top-left corner, a light one (-0.3) in the bottom-right, a slightly light
    interior, walls at -0.5 and +0.5 (beyond the plumes, to be ignored by the
    range), and in the last record a NaN and an infinity."""
    a = np.full((RECORDS, N, N), BACKGROUND, dtype=np.float32)
    a[:, HEAVY_ROWS, HEAVY_COLS] = LIMIT
    a[0, HEAVY_ROWS, HEAVY_COLS] = LIMIT / 2
    a[:, LIGHT_ROWS, LIGHT_COLS] = -LIMIT
    a[:, 0, :] = -0.5
    a[:, -1, :] = 0.5
    a[NAN_AT] = np.nan
    a[INF_AT] = np.inf
    return a


def times(records=RECORDS):
    return np.array([0.2 * (q + 1) for q in range(records)], dtype=np.float32)


def box_anomaly(nx, ny, records=2):
    """rho - 1 over (t, y, x) on any grid: the interior at BACKGROUND, the walls at -0.5 and
    +0.5, a heavy plume (+LIMIT) in the top-left corner and a light one (-LIMIT) in the
    bottom-right, each a quarter of the box across and of the height."""
    a = np.full((records, ny, nx), BACKGROUND, dtype=np.float32)
    a[:, ny - 1 - ny // 4:ny - 1, : nx // 4] = LIMIT
    a[:, 1:1 + ny // 4, nx - nx // 4:] = -LIMIT
    a[:, 0, :], a[:, -1, :] = -0.5, 0.5
    return a


def write_density(path, density=None, unwritten=0, unwritten_value=0.0, fmt="NETCDF3_CLASSIC",
                  variable="density", dims=("t", "y", "x"), lx=2 * np.pi, ly=2 * np.pi):
    """density.nc as stratflow-post writes it, on a box lx × ly (the grid is density's);
    unwritten: records after the data left as a run that stopped early leaves them, all
    unwritten_value."""
    if density is None:
        density = 1 + anomaly()
    records = density.shape[0] + unwritten
    sizes = {"y": density.shape[dims.index("y")], "x": density.shape[dims.index("x")]}
    lengths = {"y": ly, "x": lx}
    with netCDF4.Dataset(path, "w", format=fmt) as f:
        f.createDimension("t", None)
        f.createDimension("y", sizes["y"])
        f.createDimension("x", sizes["x"])
        t = f.createVariable("t", "f4", ("t",))
        t.long_name = "model time"
        t.axis = "T"
        s = f.createVariable("step", "i4", ("t",))
        s.long_name = "time step"
        for name, long_name in (("y", "y, from the bottom wall to the top wall"),
                                ("x", "x, along the walls (periodic)")):
            v = f.createVariable(name, "f4", (name,))
            v.long_name, v.units, v.axis = long_name, "1", name.upper()
            step = np.float32(lengths[name] / sizes[name])
            v[:] = np.arange(1, sizes[name] + 1, dtype=np.float32) * step
        rho = f.createVariable(variable, "f4", dims)
        rho.set_auto_mask(False)
        rho.long_name, rho.units = "density", "1"
        t[:] = times(records)
        s[:] = 100 * np.arange(1, records + 1)
        rho[: density.shape[0]] = density
        if unwritten:
            rho[density.shape[0]:] = np.full((unwritten, *density.shape[1:]), unwritten_value,
                                             dtype=np.float32)
        f.Conventions = "CF-1.8"
        f.title = "synthetic density"
        f.reynolds_number = np.float32(1024)
        f.steps = np.int32(100 * records)
        f.processes = np.int32(4)


DIAGNOSTICS = {  # name: (units, long_name)
    "kinetic_energy": ("m2 s-2", "kinetic energy"),
    "potential_energy": ("m2 s-2", "potential energy"),
    "mean_density": ("1", "mean density"),
    "max_abs_u": ("m s-1", "largest |u|"),
    "max_abs_v": ("m s-1", "largest |v|"),
    "cfl": ("1", "CFL number"),
    "max_abs_divergence": ("s-1", "largest |divergence|"),
    "enstrophy": ("s-2", "enstrophy"),
    "buoyancy_flux": ("m2 s-3", "buoyancy flux"),
    "viscous_dissipation": ("m2 s-3", "viscous dissipation"),
    "density_dissipation": ("s-1", "density dissipation"),
    "bottom_wall_flux": ("m s-1", "bottom wall flux"),
    "top_wall_flux": ("m s-1", "top wall flux"),
    "available_potential_energy": ("m2 s-2", "available potential energy"),
}


def profile_values(records):
    """mean_density_profile over (t, y): 1.5 at the bottom wall falling linearly to
    0.5 at the top, the slope halving from record to record in the interior."""
    f = np.linspace(0.0, 1.0, N)
    out = np.empty((records, N))
    for q in range(records):
        out[q] = 1.0 + 0.5 * (1 - 2 * f) / (1 + q)
        out[q, 0], out[q, -1] = 1.5, 0.5
    return out


def spectrum_values(records):
    """A spectrum over (t, k) falling as k^-3, growing with time, zero at k = 0."""
    k = np.arange(N // 2 + 1, dtype=float)
    out = np.zeros((records, k.size))
    out[:, 1:] = (1 + np.arange(records))[:, None] * k[1:] ** -3.0
    return out


def write_diagnostics(path, names=tuple(DIAGNOSTICS), records=31, shapes=True,
                      profile_dims=("t", "y")):
    """diagnostics.nc as the program writes it, with series that grow with time and,
    with shapes, the profiles over (t, y) and spectra over (t, k)."""
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as f:
        f.createDimension("t", None)
        if shapes:
            f.createDimension("y", N)
            f.createDimension("k", N // 2 + 1)
            y = f.createVariable("y", "f4", ("y",))
            y.units, y.long_name = "m", "y, from the bottom wall to the top wall"
            y[:] = np.arange(1, N + 1, dtype=np.float32) * np.float32(2 * np.pi / N)
            k = f.createVariable("k", "f4", ("k",))
            k.units, k.long_name = "m-1", "x-wavenumber"
            k[:] = np.arange(N // 2 + 1, dtype=np.float32)
            profile = profile_values(records)
            for name, units, values in (
                    ("mean_density_profile", "1", profile),
                    ("density_flux_profile", "m s-1", 0.01 * (profile - 1.0)),
                    ("kinetic_energy_spectrum", "m3 s-2", spectrum_values(records)),
                    ("density_spectrum", "m", 0.1 * spectrum_values(records))):
                dims = profile_dims if name.endswith("profile") else ("t", "k")
                v = f.createVariable(name, "f8", dims)
                v.units, v.long_name = units, name.replace("_", " ")
                if v.shape[1] == values.shape[1]:  # a profile over k is left unwritten
                    v[:] = values
        t = f.createVariable("t", "f4", ("t",))
        t.long_name, t.axis = "model time", "T"
        s = f.createVariable("step", "i4", ("t",))
        s.long_name = "time step"
        steps = 10 * np.arange(records)
        t[:] = (steps * 0.002).astype(np.float32)
        s[:] = steps
        for k, name in enumerate(names):
            v = f.createVariable(name, "f8", ("t",))
            v.units, v.long_name = DIAGNOSTICS[name]
            v[:] = (k + 1) * (1 + steps / 100.0)
        f.Conventions = "CF-1.8"
        f.source = "stratflow"
        f.steps = np.int32(300)
        f.diagnostics_every = np.int32(10)
        f.processes = np.int32(4)


LOG_END = " ***Total Elapsed Time***: 1.5\n"


def make_run(dir_path, density=True, diagnostics=True, log=True):
    os.makedirs(dir_path, exist_ok=True)
    if density:
        write_density(os.path.join(dir_path, "density.nc"))
    if diagnostics:
        write_diagnostics(os.path.join(dir_path, "diagnostics.nc"))
    if log:
        with open(os.path.join(dir_path, "stratflow.log"), "w") as f:
            f.write(" Timestep # 300 Model time: 0.6 val: (0,0)\n *** SUCCESS writing to netcdf"
                    " file! ***\n" + LOG_END)
    return dir_path


def run_tool(*args):
    return subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, timeout=300)

