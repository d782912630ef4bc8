"""wall_layers.py on a small density file whose layers are known."""
import os
import subprocess
import sys

import numpy as np
import pytest

xr = pytest.importorskip("xarray")

# The tool is a script in tools/, which is on the path (tools/pytest.ini, PYTHONPATH under
# CTest); imported once xarray, which it needs, is known to be there.
import wall_layers  # noqa: E402

TOOL = os.path.join(os.path.dirname(__file__), "..", "wall_layers.py")

ROWS, COLS, DY = 40, 16, 0.1


def field():
    """A light layer three rows thick over the bottom wall, a heavy one six rows
    thick under the top wall, and one heavy point further down (a plume tip) too
    weak to move its row's mean past the threshold."""
    rho = np.ones((ROWS, COLS))
    rho[0] = 0.75
    rho[1:4] = 0.9
    rho[-1] = 1.25
    rho[-7:-1] = 1.1
    rho[30, 5] = 1.1  # its row's mean departs by 0.1/16
    return rho


def write(path, rho):
    y = DY * np.arange(1, ROWS + 1)
    x = np.arange(1, COLS + 1) * 0.3
    ds = xr.Dataset({"density": (("t", "y", "x"), rho[None].astype(np.float32))},
                    coords={"t": [0.2], "y": y.astype(np.float32), "x": x.astype(np.float32)})
    ds.to_netcdf(path)


def test_layers_of_a_known_field():
    rho = field()
    r = wall_layers.layers(rho, DY * np.arange(1, ROWS + 1), 0.01)
    b, t = r["bottom"], r["top"]
    # The wall rows themselves count for the departure only; the layers are
    # measured from them: three rows of -0.1 above the bottom, six of +0.1 and the
    # plume tip's row below the top.
    assert b["departure"] == pytest.approx(0.25)
    assert t["departure"] == pytest.approx(0.25)
    assert b["content"] == pytest.approx(3 * 0.1 * DY)
    assert t["content"] == pytest.approx((6 * 0.1 + 0.1 / COLS) * DY)
    assert b["depth"] == pytest.approx(3 * DY)
    assert t["depth"] == pytest.approx(6 * DY)
    assert b["reach"] == pytest.approx(3 * DY)
    assert t["reach"] == pytest.approx((ROWS - 1 - 30) * DY)
    assert r["mean"] == pytest.approx(rho.mean())


def test_reads_a_run_directory_and_refuses_a_missing_file(tmp_path):
    write(tmp_path / "density.nc", field())
    done = subprocess.run([sys.executable, TOOL, str(tmp_path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    record = [line for line in done.stdout.splitlines() if line.strip().startswith("0.20")]
    assert len(record) == 1
    # t, mean, then departure, content, depth, reach of each wall, then the ratios.
    values = [float(v) for v in record[0].replace("|", " ").split()]
    assert values[4] == pytest.approx(3 * DY, abs=1e-3)
    assert values[8] == pytest.approx(6 * DY, abs=1e-3)
    assert values[9] == pytest.approx(9 * DY, abs=1e-3)

    missing = subprocess.run([sys.executable, TOOL, str(tmp_path / "none")], capture_output=True,
                             text=True)
    assert missing.returncode == 1
    assert missing.stdout == "" and "no such file" in missing.stderr
