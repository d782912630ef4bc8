"""Runs the program on small grids and reads back what it wrote.

One build of the program serves every case: the tree `build` (the checkout's
build/ unless told), configured from the checkout with the tests left out when
it is not configured yet, and its program brought up to date once (cmake
--build does nothing when it is). Each run chooses its grid with --nx and --ny
and its process count with mpiexec -n. A run takes place in a directory of its
own and is read from the per-process files (density, u, v over (t, x, rows of
the process)) and from diagnostics.nc.
"""
import math
import os
import shutil
import subprocess
import time
from dataclasses import dataclass, field

import netCDF4
import numpy as np

from . import TOP

SCHEMES = ("standard", "consistent")


def _log(message):
    print(message, flush=True)


class Builds:
    """The program of the build tree `root`, made the first time a case asks for it."""

    def __init__(self, root):
        self.root = root
        self._program = None
        self.seconds = 0.0
        flags = subprocess.run([os.path.join(TOP, "scripts", "mpiexec-flags")], check=True,
                               capture_output=True, text=True).stdout.split()
        self.mpiexec = ["mpiexec", *flags]

    def program(self):
        if self._program is None:
            start = time.monotonic()
            if not os.path.exists(os.path.join(self.root, "CMakeCache.txt")):
                configure = ["cmake", "-S", TOP, "-B", self.root, "-DCMAKE_BUILD_TYPE=Release",
                             "-DSTRATFLOW_TESTS=OFF"]
                if shutil.which("ccache"):
                    configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
                _log(f"verify: configuring {self.root}")
                subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
            _log(f"verify: the program of {self.root}, every grid chosen per run")
            subprocess.run(["cmake", "--build", self.root, "-j", str(os.cpu_count() or 2), "--target",
                            "stratflow"], check=True, stdout=subprocess.DEVNULL)
            self._program = os.path.join(self.root, "stratflow")
            self.seconds += time.monotonic() - start
        return self._program


@dataclass
class Run:
    """What one run wrote: snapshots over (record, y, x) and the diagnostics."""
    n: int
    dt: float
    every: int
    density: np.ndarray
    u: np.ndarray = None
    v: np.ndarray = None
    diagnostics: dict = field(default_factory=dict)

    @property
    def times(self):
        """Model time of each snapshot: record q (from 1) follows step every * q."""
        return self.dt * self.every * np.arange(1, self.density.shape[0] + 1)

    @property
    def dy(self):
        return 2.0 * math.pi / self.n

    @property
    def x(self):
        return self.dy * np.arange(1, self.n + 1)

    @property
    def z(self):
        """Height of each row above the bottom wall row."""
        return self.dy * np.arange(self.n)


def _read_rows(paths, name):
    parts = []
    for path in paths:
        with netCDF4.Dataset(path) as ds:
            parts.append(np.asarray(ds.variables[name][:], dtype=np.float64))
    # (t, x, local rows) of each process, ranks in order of their rows.
    return np.concatenate(parts, axis=2).transpose(0, 2, 1)


# The schemes --scheme names, as the program's stratflow_names lists them (a test checks).
SCHEMES = ("standard", "consistent")


class Runner:
    """Runs cases in directories under `work` with the program of `builds`, each on an
    n x n grid shared by nproc processes."""

    def __init__(self, builds, work):
        self.builds, self.work = builds, work
        self.count = 0
        self.seconds = 0.0

    def run(self, n, nproc, scheme, *, dt, steps, every=None, fields=("density",), initial=None,
            re=None, kappa=None, g=None, extra=()):
        if scheme not in SCHEMES:
            raise ValueError(f"{scheme}: not a scheme ({', '.join(SCHEMES)})")
        program = self.builds.program()
        self.count += 1
        where = os.path.join(self.work, f"run{self.count:03d}")
        shutil.rmtree(where, ignore_errors=True)
        os.makedirs(where)
        every = steps if every is None else every
        args = ["--nx", str(n), "--ny", str(n), "--scheme", scheme, "--dt", repr(dt), "--steps", str(steps), "--snapshot-every", str(every),
                "--fields", ",".join(fields), "--checkpoint-every", "0"]
        if initial is not None:
            args += ["--initial", initial]
        for name, value in (("--re", re), ("--kappa", kappa), ("--g", g)):
            if value is not None:
                args += [name, repr(value)]
        args += list(extra)
        command = [*self.builds.mpiexec, "-n", str(nproc), program, *args]
        start = time.monotonic()
        done = subprocess.run(command, cwd=where, capture_output=True, text=True)
        self.seconds += time.monotonic() - start
        if done.returncode == 3:
            # The density stopped being finite: the scheme is unstable here.
            _log(f"verify: {scheme} scheme unstable: {' '.join(args)}")
            shutil.rmtree(where, ignore_errors=True)
            return None
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} in {where} ended with status {done.returncode}:\n"
                               f"{done.stdout[-2000:]}{done.stderr[-2000:]}")
        paths = [os.path.join(where, f"project{r:03d}.nc") for r in range(nproc)]
        out = Run(n=n, dt=dt, every=every, density=_read_rows(paths, "vorticity"))
        if "u" in fields:
            out.u = _read_rows(paths, "u")
        if "v" in fields:
            out.v = _read_rows(paths, "v")
        diagnostics = os.path.join(where, "diagnostics.nc")
        if os.path.exists(diagnostics):
            with netCDF4.Dataset(diagnostics) as ds:
                out.diagnostics = {name: np.asarray(var[:], dtype=np.float64)
                                   for name, var in ds.variables.items()}
        shutil.rmtree(where, ignore_errors=True)
        return out


def x_mode(field, x, k):
    """Complex amplitude c(t, y) of exp(i k x) in a real field over (t, y, x):
    field = sum over k of Re(c exp(i k x)); for k > 0, c = (2 / N) sum f e^{-ikx}."""
    weight = (1.0 if k == 0 else 2.0) / field.shape[-1]
    return weight * (field * np.exp(-1j * k * x)).sum(axis=-1)


def sine_projection(profile, z, H, m):
    """Coefficient of sin(m pi z / H) in profiles over (..., rows), the wall
    rows included (where the sine is 0): (2 / (N - 1)) sum f sin(m pi z / H)."""
    s = np.sin(m * math.pi * z / H)
    return (profile * s).sum(axis=-1) * 2.0 / (len(z) - 1)


def decay_rate(times, amplitudes):
    """Rate r of amplitudes ~ C exp(-r t): least squares of log |a| on t."""
    slope, _ = np.polyfit(times, np.log(np.abs(amplitudes)), 1)
    return -float(slope)


def write_initial(path, n, density, u=None, v=None):
    """A start file for --initial file=PATH: fields over (y, x) on the n-point grid."""
    d = np.float32(2.0 * np.float32(math.pi) / n)
    coords = (np.arange(1, n + 1, dtype=np.float32) * d)
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("y", n)
        ds.createDimension("x", n)
        ds.createVariable("x", "f4", ("x",))[:] = coords
        ds.createVariable("y", "f4", ("y",))[:] = coords
        ds.createVariable("density", "f4", ("y", "x"))[:] = density
        if u is not None:
            ds.createVariable("u", "f4", ("y", "x"))[:] = u
            ds.createVariable("v", "f4", ("y", "x"))[:] = v
