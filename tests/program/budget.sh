# A short run of the consistent scheme closes both budgets that stratflow-plot draws:
# the change of the kinetic energy against the integral of the buoyancy flux less the
# viscous dissipation, and the change of the total density against the wall fluxes,
# each to within 1 % of its largest term (python3 -m stratflow_plot.budget).
source "$(dirname "$0")/common.bash" "$@"
((diag_freq > 0)) || skip "a build without diagnostics"
# At least ten records, and a snapshot.
steps=$((10 * diag_freq))
((steps < plot_freq)) && steps=$plot_freq
dir=$scratch/run
mkdir -p "$dir"
launch "$procs" "$dir" "$stratflow" --scheme consistent --steps "$steps"
expect_eq "exit status" "$status" 0
# The package beside stratflow-plot (plot/stratflow_plot), found as the script finds it.
plot_dir=$(dirname "$(readlink -f "${STRATFLOW_PLOT:-$(dirname "$0")/../../plot/stratflow-plot}")")
closure=$(PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$plot_dir" /usr/bin/python3 -m stratflow_plot.budget \
  "$dir/diagnostics.nc" 2>&1)
echo "$steps steps: $closure"
if [[ "$closure" =~ ^kinetic_energy\ ([^ ]+)\ mass\ ([^ ]+)$ ]]; then
  for value in "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"; do
    awk -v r="$value" 'BEGIN { exit !(r >= 0 && r < 0.01) }' ||
      fail "a residual of $value of the budget's largest term: $closure"
  done
else
  fail "the budgets: '$closure'"
fi
finish
