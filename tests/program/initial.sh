# Runs that start from a state of --initial: from a NetCDF file written here, and from an
# interface, each for one step so short (dt = 1e-9, no gravity, no diffusion of the density)
# that its first record is its initial density to the transforms' rounding. The records
# show that the state reached every process's rows, the banner states it as given and
# diagnostics.nc records it.
source "$(dirname "$0")/common.bash" "$@"
/usr/bin/python3 -c 'import netCDF4, numpy' 2>/dev/null || skip "no python3-netcdf4 under /usr/bin/python3"
py=/usr/bin/python3
still=(--g 0 --kappa 0 --dt 1e-9 --steps 1 --snapshot-every 1)

# compare DIR WANT.npy: the first record of DIR's per-process files against the density in
# WANT (y, x); prints the largest difference, fails above 1e-5.
compare() {
  "$py" - "$1" "$2" "$procs" "$n" <<'PY'
import sys
import netCDF4
import numpy as np
where, want, procs, n = sys.argv[1], np.load(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rows = n // procs
got = np.empty((n, n), dtype=np.float64)
for k in range(procs):
    with netCDF4.Dataset(f"{where}/project{k:03d}.nc") as ds:
        got[k * rows:(k + 1) * rows, :] = ds["vorticity"][0].T  # (x, y) of the local rows
worst = float(np.max(np.abs(got - want)))
print(f"largest difference {worst:.3g}")
sys.exit(0 if worst <= 1e-5 else 1)
PY
}

# attribute DIR: the state diagnostics.nc records.
attribute() { "$py" -c 'import netCDF4, sys; print(netCDF4.Dataset(sys.argv[1]).getncattr("initial"))' "$1/diagnostics.nc"; }

# --- from a file: two records over (t, y, x), as a gathered run with velocities would hold
# them, with the run's coordinates; the run starts from the first.
dir=$scratch/file
mkdir -p "$dir"
"$py" - "$scratch" "$n" <<'PY'
import sys
import netCDF4
import numpy as np
where, n = sys.argv[1], int(sys.argv[2])
d = 2 * np.float32(3.14159274) / n
x = (np.arange(1, n + 1) * d).astype(np.float32)
y = (np.arange(1, n + 1) * d).astype(np.float32)
X, Y = np.meshgrid(x, y)
with netCDF4.Dataset(f"{where}/start.nc", "w", format="NETCDF3_64BIT_OFFSET") as ds:
    ds.createDimension("t", None)
    ds.createDimension("y", n)
    ds.createDimension("x", n)
    ds.createVariable("y", "f4", ("y",))[:] = y
    ds.createVariable("x", "f4", ("x",))[:] = x
    for name in ("u", "v", "density"):
        ds.createVariable(name, "f4", ("t", "y", "x"))
    density = 1 + 0.1 * np.sin(3 * X) * np.cos(2 * Y) + 0.01 * Y
    ds["density"][0] = density
    ds["u"][0] = 0.5 * np.sin(Y / 2)
    ds["v"][0] = 0.25 * np.cos(X)
    ds["density"][1] = 2 * density  # not the one asked for
    ds["u"][1] = 0
    ds["v"][1] = 0
    np.save(f"{where}/start-density.npy", density.astype(np.float32).astype(np.float64))
PY
launch "$procs" "$dir" "$stratflow" --initial "file=$scratch/start.nc,record=0" "${still[@]}"
expect_eq "from a file: status" "$status" 0
grep -qxF " * Initial state: file=$scratch/start.nc,record=0" "$dir/out.txt" ||
  fail "from a file: the banner does not state the initial state: $(grep -F 'Initial state' "$dir/out.txt")"
result=$(compare "$dir" "$scratch/start-density.npy") || fail "from a file: the first record is not the file's density: $result"
if ((diag_freq)); then
  expect_eq "from a file: recorded" "$(attribute "$dir")" "file=$scratch/start.nc,record=0"
  # The velocities at the start: |u| and |v| of the file's rows between the walls.
  read -r max_u max_v < <("$py" -c '
import netCDF4, sys
ds = netCDF4.Dataset(sys.argv[1])
print(float(ds["max_abs_u"][0]), float(ds["max_abs_v"][0]))' "$dir/diagnostics.nc")
  "$py" -c 'import sys; u, v = map(float, sys.argv[1:3]); sys.exit(not (abs(u - 0.5) < 1e-3 and abs(v - 0.25) < 1e-3))' \
    "$max_u" "$max_v" || fail "from a file: largest |u|, |v| at the start: $max_u $max_v, want 0.5 and 0.25"
fi

# --- an interface displaced by two modes, against its formula.
dir=$scratch/interface
mkdir -p "$dir"
state="interface,h=2,delta=0.2,rho_bottom=1.1,rho_top=1,k=3:5,a=0.2:-0.1"
launch "$procs" "$dir" "$stratflow" --initial "$state" "${still[@]}"
expect_eq "interface: status" "$status" 0
grep -qxF " * Initial state: $state" "$dir/out.txt" ||
  fail "interface: the banner does not state the initial state: $(grep -F 'Initial state' "$dir/out.txt")"
"$py" - "$scratch" "$n" <<'PY'
import sys
import numpy as np
where, n = sys.argv[1], int(sys.argv[2])
d = 2 * np.float32(3.14159274) / n
x = np.arange(1, n + 1) * float(d)
X, Y = np.meshgrid(x, x)
eta = 2 + 0.2 * np.cos(3 * X) - 0.1 * np.cos(5 * X)
np.save(f"{where}/interface.npy", 1.1 + (1 - 1.1) * (1 + np.tanh((Y - eta) / 0.2)) / 2)
PY
result=$(compare "$dir" "$scratch/interface.npy") || fail "interface: the first record is not the formula's: $result"
((diag_freq)) && expect_eq "interface: recorded" "$(attribute "$dir")" "$state"

# --- a run carried on from its own last record: 20 consistent steps writing u, v and the
# density, gathered by stratflow-post into fields.nc, then a run started from its last
# record. The new run begins where the first ended: its first diagnostics record (step 0)
# has the first run's last velocities, energies and mean density, and its velocity is free
# of divergence again after its steps. (The imaginary parts the step carries in physical
# space are not in the files, so the state is the same to single precision, not bit for bit.)
if ((diag_freq > 0 && 20 % diag_freq == 0)) && [[ -n "${STRATFLOW_POST:-}" ]]; then
  first=$scratch/chain-first second=$scratch/chain-second
  mkdir -p "$first" "$second"
  launch "$procs" "$first" "$stratflow" --scheme consistent --fields density,u,v --steps 20 \
    --snapshot-every 10
  expect_eq "carried on from a record: status of the first run" "$status" 0
  "$STRATFLOW_POST" "$first" >"$first/post.txt" 2>&1 || fail "stratflow-post: $(cat "$first/post.txt")"
  launch "$procs" "$second" "$stratflow" --scheme consistent --initial "file=$first/fields.nc,record=1" \
    --steps 10 --snapshot-every 10
  expect_eq "carried on from a record: status of the second run" "$status" 0
  "$py" - "$first" "$second" <<'PY' || fail "carried on from a record: the second run does not begin where the first ended"
import sys
import netCDF4
import numpy as np
first, second = sys.argv[1], sys.argv[2]
with netCDF4.Dataset(f"{first}/diagnostics.nc") as a, netCDF4.Dataset(f"{second}/diagnostics.nc") as b:
    bad = []
    for name in ("max_abs_u", "max_abs_v", "kinetic_energy", "mean_density", "potential_energy"):
        end, start = float(a[name][-1]), float(b[name][0])
        if not abs(start - end) <= 1e-5 * abs(end) + 1e-12:
            bad.append(f"{name}: {end:.9g} at the end of the first run, {start:.9g} at the start of the second")
    # The file's real parts alone are divergence-free to a few 1e-3, which the first
    # projection takes away.
    start, later = float(b["max_abs_divergence"][0]), float(b["max_abs_divergence"][-1])
    if not (start < 1e-2 and later < 1e-4):
        bad.append(f"largest divergence {start:.3g} at the start, {later:.3g} at the end")
with netCDF4.Dataset(f"{first}/fields.nc") as ds:
    last = np.asarray(ds["density"][-1])
lo, hi = float(last.min()), float(last.max())
if not (lo < 1 < hi):
    bad.append(f"the last record's density range {lo}..{hi} is not the walls' spread")
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
fi
# --- files the run cannot start from: start.nc cut short inside its last record (NetCDF reads
# the missing values as fill values, zeros here), and names that are no regular file (a FIFO
# would keep the run waiting for a writer). Each is one line, status 4, nothing made.
cut() { cp "$scratch/start.nc" "$scratch/cut-$1.nc" && truncate -s "-$1" "$scratch/cut-$1.nc"; }
cut 1000
cut 70000
mkfifo "$scratch/fifo.nc"
whole=$(stat -c %s "$scratch/start.nc")
refused=("cut-1000.nc|$scratch/cut-1000.nc is cut short: it lacks 1000 of the $whole bytes its header gives its variables"
         "cut-70000.nc|$scratch/cut-70000.nc is cut short: it lacks 70000 of the $whole bytes its header gives its variables"
         "fifo.nc|a FIFO, not a regular file"
         ".|a directory, not a regular file")
for case in "${refused[@]}"; do
  IFS='|' read -r name says <<<"$case"
  dir=$scratch/refused-${name//./-}
  mkdir -p "$dir"
  launch "$procs" "$dir" "$stratflow" --initial "file=$scratch/$name" "${still[@]}"
  expect_eq "from $name: status" "$status" 4
  expect_eq "from $name: the line" "$(cat "$dir/out.txt")" " ***--initial file=$scratch/$name: $says***"
  expect_eq "from $name: files" "$(cd "$dir" && ls -A | grep -vxE 'out\.txt|err\.txt' | tr '\n' ' ')" ""
  expect_no_notice "from $name" "$dir"
done

finish
