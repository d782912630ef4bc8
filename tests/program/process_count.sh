# The process count is the launch's: a count that shares the grid's rows runs and writes the
# same density as the build's count, bit for bit (from a start that does not depend on the
# ranks), odd counts and one process among them, and so does one process started without
# mpiexec; a count that cannot is refused on every process, with the counts that can on rank 0,
# before any file is made, with status 1 (without the launcher's notice).
source "$(dirname "$0")/common.bash" "$@"
/usr/bin/python3 -c 'import netCDF4, numpy' 2>/dev/null || skip "no python3-netcdf4 under /usr/bin/python3"

# The counts that can share n rows: from 1, dividing n, each process an even number of rows, at
# least 3.
shares() { (($1 >= 1 && n % $1 == 0 && (n / $1) % 2 == 0 && n / $1 >= 3)); }
counts_text() {
  local p list=()
  for ((p = 1; p <= n && p <= 1000; ++p)); do shares "$p" && list+=("$p"); done
  local text=${list[0]} i
  for ((i = 1; i < ${#list[@]}; ++i)); do
    if ((i + 1 == ${#list[@]})); then text+=" or ${list[i]}"; else text+=", ${list[i]}"; fi
  done
  echo "$text"
}
hint="***the $n x $n grid runs on $(counts_text) processes***"

# Around the build's count: 1, 2, 3, 5 and 8 for the standard four; and the smallest odd count
# above 1 that shares the rows, if there is one up to twice the build's (3 for 96 x 96).
odd=3
while ((odd <= 2 * procs)) && ! shares "$odd"; do odd=$((odd + 2)); done
counts=()
for p in 1 $((procs / 2)) $((procs - 1)) $((procs + 1)) $((2 * procs)) $odd; do
  ((p >= 1 && p <= 2 * procs && p != procs)) && [[ " ${counts[*]} " != *" $p "* ]] && counts+=("$p")
done

# records DIR P: the density of every record of DIR's P per-process files, as one array's
# bytes, to stdout's digest.
records() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import hashlib, sys
import netCDF4
import numpy as np
where, procs = sys.argv[1], int(sys.argv[2])
parts = []
for k in range(procs):
    with netCDF4.Dataset(f"{where}/project{k:03d}.nc") as ds:
        parts.append(np.asarray(ds["vorticity"][:]))  # (t, x, local y)
print(hashlib.sha256(np.concatenate(parts, axis=2).tobytes()).hexdigest())
PY
}

short=(--initial lock --steps 4 --snapshot-every 2)
mkdir -p "$scratch/np$procs"
launch "$procs" "$scratch/np$procs" "$stratflow" ${grid[@]+"${grid[@]}"} "${short[@]}"
expect_eq "status with $procs processes" "$status" 0
want=$(records "$scratch/np$procs" "$procs")

for p in "${counts[@]}"; do
  dir=$scratch/np$p
  mkdir -p "$dir"
  if shares "$p"; then
    launch "$p" "$dir" "$stratflow" ${grid[@]+"${grid[@]}"} "${short[@]}"
    expect_eq "status with $p processes" "$status" 0
    expect_eq "files with $p processes" "$(ls "$dir" | grep -c '^project.*\.nc$')" "$p"
    expect_eq "the density with $p processes" "$(records "$dir" "$p")" "$want"
    continue
  fi
  if ((n % p != 0)); then
    message="***Number of processors must divide evenly into n***"
  else
    message="***the grid cannot be shared by $p process$( ((p > 1)) && echo es): "
  fi
  launch "$p" "$dir"
  expect_eq "status with $p processes" "$status" 1
  expect_eq "message lines with $p processes" "$(grep -cF " $message" "$dir/out.txt")" "$p"
  expect_eq "the counts that can, with $p processes" "$(grep -cxF " $hint" "$dir/out.txt")" 1
  expect_eq "other lines with $p processes" "$(grep -vcF -e " $message" -e " $hint" "$dir/out.txt")" 0
  expect_eq "files with $p processes" "$(ls "$dir" | grep -c '\.nc$')" 0
  expect_no_notice "$p processes" "$dir"
done
# One process started alone, without mpiexec: it runs like one under mpiexec.
if shares 1; then
  dir=$scratch/alone
  mkdir -p "$dir"
  (cd "$dir" && timeout --kill-after=10 1500 "$stratflow" ${grid[@]+"${grid[@]}"} "${short[@]}" >out.txt 2>err.txt)
  expect_eq "status of one process alone" "$?" 0
  expect_eq "files of one process alone" "$(ls "$dir" | grep -c '^project.*\.nc$')" 1
  expect_eq "the density of one process alone" "$(records "$dir" 1)" "$want"
  expect_eq "banner of one process alone" "$(grep -c '^ \* Number of processors: 1$' "$dir/out.txt")" 1
fi
finish
