# A grid chosen when the run starts (--nx, --ny), not square: its files, its banner and
# stratflow-post's density.nc follow it, the same density comes out on half and twice the
# build's process count, bit for bit, and grids that cannot be run are refused in one line
# before any file is made.
source "$(dirname "$0")/common.bash" "$@"
/usr/bin/python3 -c 'import netCDF4, numpy' 2>/dev/null || skip "no python3-netcdf4 under /usr/bin/python3"
[[ -x "${STRATFLOW_POST:-}" ]] || skip "no stratflow-post"
nx=256 ny=128
grid=(--nx "$nx" --ny "$ny" --initial lock --steps 4 --snapshot-every 2)

# shape_and_digest DIR: density.nc's shape, its last x and y, and a digest of its values.
shape_and_digest() {
  /usr/bin/python3 - "$1" <<'PY'
import hashlib, sys
import netCDF4
import numpy as np
with netCDF4.Dataset(f"{sys.argv[1]}/density.nc") as ds:
    d = np.asarray(ds["density"][:])
    print(d.shape, float(ds["x"][-1]), float(ds["y"][-1]), hashlib.sha256(d.tobytes()).hexdigest())
PY
}

want=""
for p in "$procs" $((procs / 2)) $((2 * procs)); do
  ((p >= 2)) || continue
  dir=$scratch/np$p
  mkdir -p "$dir"
  launch "$p" "$dir" "$stratflow" "${grid[@]}"
  expect_eq "status on $p processes" "$status" 0
  expect_eq "the banner's grid on $p processes" "$(grep -c '^ \* N = 256 x 128$' "$dir/out.txt")" 1
  expect_eq "a process file's shape on $p processes" \
    "$(ncdump -h "$dir/project000.nc" | grep -E '^\s+[xy] = ' | tr -d ' \t;' | tr '\n' ' ')" \
    "x=$nx y=$((ny / p)) "
  (cd "$dir" && "$STRATFLOW_POST" . >post.txt 2>&1)
  expect_eq "stratflow-post on $p processes" "$?" 0
  got=$(shape_and_digest "$dir")
  [[ -n $want ]] || want=$got
  expect_eq "density.nc on $p processes" "$got" "$want"
done
[[ $want == "(2, $ny, $nx) 6.2831854820251465 6.2831854820251465 "* ]] ||
  fail "density.nc: $want, want 2 records of $ny x $nx reaching x = y = 2π"

# A channel eight times as long as the walls are apart, its walls where --ly puts them: the files'
# axes and attributes follow the box.
dir=$scratch/channel
mkdir -p "$dir"
launch "$procs" "$dir" "$stratflow" --nx 512 --ny 64 --lx 50.27 --ly 6.28 --initial lock \
  --steps 4 --snapshot-every 2
expect_eq "status of the channel" "$status" 0
expect_eq "the channel's box in the banner" \
  "$(grep -cE '^ \* (Length of the box in x: 50.27|Distance between the walls: 6.28)$' "$dir/out.txt")" 2
(cd "$dir" && "$STRATFLOW_POST" . >post.txt 2>&1)
expect_eq "stratflow-post on the channel" "$?" 0
got=$(/usr/bin/python3 - "$dir" <<'PY'
import sys
import netCDF4
import numpy as np
with netCDF4.Dataset(f"{sys.argv[1]}/density.nc") as ds, \
        netCDF4.Dataset(f"{sys.argv[1]}/diagnostics.nc") as dg:
    x, y = np.asarray(ds["x"][:]), np.asarray(ds["y"][:])
    dx, dy = np.float32(50.27) / np.float32(512), np.float32(6.28) / np.float32(63)
    print(ds["density"].shape, x[-1] == np.float32(50.27), x[0] == dx, y[0] == dy,
          y[-1] == np.float32(64) * dy, dg.lx == np.float32(50.27), dg.ly == np.float32(6.28),
          bool(np.all(np.asarray(dg["y"][:]) == y)))
PY
)
expect_eq "the channel's density.nc and diagnostics.nc" "$got" "(2, 64, 512) True True True True True True True"

# Grids that cannot be run: refused before any file is made.
case_number=0
while IFS='|' read -r options status_want message; do
  dir=$scratch/refused$((++case_number))
  mkdir -p "$dir"
  read -r -a given <<<"$options"
  launch "$procs" "$dir" "$stratflow" "${given[@]}"
  expect_eq "status of $options" "$status" "$status_want"
  expect_eq "the refusal of $options" "$(grep -cF " $message" "$dir/out.txt")" \
    "$( ((status_want == 4)) && echo 1 || echo "$procs")"
  expect_eq "files of $options" "$(ls "$dir" | grep -c '\.nc$')" 0
done <<EOF2
--nx 258|4|***--nx 258 --ny $n: the points in x must be a multiple of 4***
--ny 4|4|***--ny 4: out of range: 8 ≤ NY ≤ 46340
--nx 256 --ny 130|1|***Number of processors must divide evenly into n***
EOF2
finish
