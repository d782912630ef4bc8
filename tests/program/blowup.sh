# A density that stops being finite: the record is written, one line names the
# step, the diagnostics show it from the step it appears, and the launch ends
# with status 3 instead of running on.
source "$(dirname "$0")/common.bash" "$@"
stratflow=$5  # the driver with a time step that makes a NaN before the third snapshot
((records >= 3)) || skip "a run of $records snapshots ends before the NaN appears"

dir=$scratch/run
mkdir -p "$dir"
launch "$procs" "$dir"
expect_eq "exit status" "$status" 3
expect_eq "progress lines" "$(grep -c '^  Timestep # ' "$dir/out.txt")" 3
grep -qxF " ***Density is not finite after step $((3 * plot_freq)): the run stops here***" "$dir/out.txt" ||
  fail "no line naming step $((3 * plot_freq))"
"$summarise" "$dir" "$procs" >"$dir/records.txt"
# Records 1 and 2 finite, record 3 written with its NaN row, the rest never written.
nan_file=$(file_name $((procs / 2)))
expect_eq "NaNs in record 3 of $nan_file" "$(awk -v f="$nan_file" '$1 == f && $2 == 3 { print $5 }' "$dir/records.txt")" "$n"
expect_eq "records with NaNs" "$(awk '$5 != 0' "$dir/records.txt" | wc -l)" 1
if ((records >= 4)); then
  expect_eq "record 4 of rank 0 untouched" "$(awk '$1 == "project000.nc" && $2 == 4 { print $3, $4 }' "$dir/records.txt")" "0 0"
fi
# The density's figures are NaN from the step of the NaN on; the velocity
# stays at rest; the last record is that of the step the run stopped after.
if ((diag_records)); then
  nan_step=$((2 * plot_freq + plot_freq / 2))
  mapfile -t steps < <(nc_values "$dir/diagnostics.nc" step)
  mapfile -t rho < <(nc_values "$dir/diagnostics.nc" mean_density)
  mapfile -t ke < <(nc_values "$dir/diagnostics.nc" kinetic_energy)
  expect_eq "diagnostics steps" "${steps[*]}" "$(seq -s ' ' 0 "$diag_freq" $((3 * plot_freq)))"
  for i in "${!steps[@]}"; do
    want=finite
    ((steps[i] >= nan_step)) && want=NaN
    got=finite
    [[ "${rho[$i]:-}" == NaN ]] && got=NaN
    expect_eq "mean density at step ${steps[$i]}" "$got" "$want"
    expect_eq "kinetic energy at step ${steps[$i]}" "${ke[$i]:-}" 0
  done
fi
leftover_processes && fail "a process outlived its launch"
finish
