# A process killed in the middle of a run: the launch ends instead of hanging,
# no process is left behind, and the records written before the kill read back
# intact, in the per-process files and in diagnostics.nc.
source "$(dirname "$0")/common.bash" "$@"
((records >= 3)) || skip "a run of $records snapshots may end before the kill"

dir=$scratch/run
mkdir -p "$dir"
(cd "$dir" && exec timeout --kill-after=10 600 "$mpiexec" -n "$procs" "${mpiexec_flags[@]}" "$stratflow" \
   >out.txt 2>err.txt) &
launcher=$!

# Wait for the second snapshot, then kill one rank outright.
for ((i = 0; i < 1200; i++)); do
  [[ $(grep -c '^  Timestep # ' "$dir/out.txt" 2>/dev/null) -ge 2 ]] && break
  sleep 0.5
done
expect_eq "snapshots before the kill" "$(grep -c '^  Timestep # ' "$dir/out.txt")" 2
victim=""
for pid in $(pgrep -x "$(basename "$stratflow")"); do
  [[ "$(readlink "/proc/$pid/cwd")" == "$dir" ]] && victim=$pid
done
[[ -n "$victim" ]] || fail "no rank found to kill"
killed_at=$SECONDS
[[ -n "$victim" ]] && kill -KILL "$victim"
wait "$launcher"
status=$?
took=$((SECONDS - killed_at))
((status != 0)) || fail "the launch reported success after a rank was killed"
((status != 124)) || fail "the launch hung and had to be stopped"
((took <= 60)) || fail "the launch took ${took}s to end after the kill"
leftover_processes && fail "a process outlived its launch"

# Records 1 and 2 are whole: finite, and the density of a run that started at 1.
"$summarise" "$dir" "$procs" >"$dir/records.txt" || fail "files unreadable: $(cat "$dir/records.txt")"
awk '$2 <= 2 && ($5 != 0 || $3 < 0.4 || $4 > 1.6) { print "damaged:", $0 }' "$dir/records.txt" >"$dir/bad.txt"
[[ -s "$dir/bad.txt" ]] && fail "$(cat "$dir/bad.txt")"
# diagnostics.nc keeps every record up to the second snapshot's step, which
# comes before its progress line, and whatever came after in order, all whole.
if ((diag_records)); then
  diag=$dir/diagnostics.nc
  mapfile -t steps < <(nc_values "$diag" step)
  mapfile -t ke < <(nc_values "$diag" kinetic_energy)
  kept=$(((2 * plot_freq) / diag_freq + 1))
  ((${#steps[@]} >= kept)) || fail "diagnostics records kept: ${#steps[@]}, want at least $kept"
  expect_eq "diagnostics steps kept" "${steps[*]}" \
    "$(seq -s ' ' 0 "$diag_freq" $(((${#steps[@]} - 1) * diag_freq)))"
  expect_eq "kinetic energy records" "${#ke[@]}" "${#steps[@]}"
  bad=$(printf '%s\n' "${ke[@]}" | grep -cvE '^[0-9.]+(e[-+][0-9]+)?$')
  expect_eq "kinetic energy records that are no finite number" "$bad" 0
  echo "diagnostics.nc kept ${#steps[@]} records, up to step ${steps[-1]:-none}"
fi
echo "launch ended with status $status ${took}s after the kill"
finish
