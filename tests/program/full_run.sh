# A whole run on the build's process count (or the run STRATFLOW_RUN chooses, common.bash):
# console, files and the state they hold, the diagnostics time series, and the files assembled into one by the
# post-processor.
source "$(dirname "$0")/common.bash" "$@"

dir=$scratch/run
mkdir -p "$dir"
launch "$procs" "$dir"
expect_eq "exit status" "$status" 0
out=$dir/out.txt

stars=" $(printf '%.0s*' {1..53})"
banner=("$stars" " * 2D Parallel Stratified Navier stokes" "$stars" " * N = $n" " * dt = 0.002"
        " * nt: $nt" " * Re = 1024" " * Thermal diffusivity: 0.0009765625"
        " * Number of processors: $procs" " * Run type: DNS " "$stars")
# Other processes' lines may come between rank 0's. A run of the build's own size states
# nothing more after its banner: its first progress line follows. A run whose options depart
# from the build's states them there ("* What it sets: value"), then a row of stars.
mapfile -t head < <(grep -v '^ \*\*\* SUCCESS' "$out" | head -n 40)
for i in "${!banner[@]}"; do expect_eq "banner line $((i + 1))" "${head[$i]:-}" "${banner[$i]}"; done
next=11
if ((${#run_options[@]})); then
  stated=()
  while [[ "${head[next]:-}" == " * "* ]]; do
    stated+=("${head[next]}")
    next=$((next + 1))
  done
  if ((${#stated[@]})); then
    expect_eq "after the stated options" "${head[next]:-}" "$stars"
    next=$((next + 1))
  fi
  want=()
  ((n != build_n)) &&
    want+=(" * Grid points in x, over the period: $n" " * Grid points in y, between the walls: $n")
  ((plot_freq != build_plot_freq)) && want+=(" * Steps between density snapshots: $plot_freq")
  ((diag_freq != build_diag_freq)) && want+=(" * Steps between diagnostics records: $diag_freq")
  for line in ${want[@]+"${want[@]}"}; do
    printf '%s\n' ${stated[@]+"${stated[@]}"} | grep -qxF -- "$line" ||
      fail "the banner does not state '$line': $(printf '%s|' ${stated[@]+"${stated[@]}"})"
  done
fi
[[ "${head[next]:-}" == "  Timestep # "* ]] ||
  fail "after the banner: '${head[next]:-}', not the first progress line"

# A progress line after every snapshot; its model time is the step times dt.
mapfile -t progress < <(progress_lines "$out")
expect_eq "progress lines" "${#progress[@]}" "$records"
for m in 1 2 "$records"; do
  ((m <= records)) || continue
  step=$((plot_freq * m))
  line=${progress[$((m - 1))]:-}
  if [[ "$line" =~ ^\ \ Timestep\ #\ $step\ Model\ time:\ ([0-9.e+-]+)\ val:\ \(.*,.*\)$ ]]; then
    awk -v t="${BASH_REMATCH[1]}" -v s="$step" 'BEGIN { d = t - s * 0.002; exit !(d * d < 1e-12 * s * s) }' ||
      fail "model time at step $step: ${BASH_REMATCH[1]}"
  else
    fail "progress line $m: '$line'"
  fi
done
if ((standard)); then
  # The shortest forms of the single-precision products 100*dt and 2000*dt.
  [[ "${progress[0]:-}" == *" Model time: 0.2 "* ]] || fail "model time at step 100"
  [[ "${progress[19]:-}" == *" Model time: 4 "* ]] || fail "model time at step 2000"
fi
expect_eq "creation lines" "$(grep -cxF ' *** SUCCESS creating netcdf file! ***' "$out")" "$procs"
expect_eq "writing lines" "$(grep -cxF ' *** SUCCESS writing to netcdf file! ***' "$out")" \
  $((procs * records))
grep -qE '^ \*\*\*Total Elapsed Time\*\*\*: [0-9.e+-]+$' "$out" || fail "no elapsed-time line"
bad=$(grep -v '^ ' "$out" | head -3)
[[ -z "$bad" ]] || fail "lines without the leading blank: $bad"
expect_eq "output files" "$(cd "$dir" && ls -- *.nc | tr '\n' ' ')" \
  "$( ((diag_records)) && printf 'diagnostics.nc '
     for ((r = 0; r < procs; r++)); do printf '%s ' "$(file_name "$r")"; done)"
# A run that ends by itself removes the checkpoints it wrote on the way.
expect_eq "checkpoints left" "$(cd "$dir" && ls -- checkpoint* 2>/dev/null)" ""

# Every record finite; the wall rows keep their initial density up to the
# round-off of the transforms around each snapshot.
"$summarise" "$dir" "$procs" >"$dir/records.txt" || fail "records unreadable: $(cat "$dir/records.txt")"
expect_eq "records" "$(wc -l <"$dir/records.txt")" $((procs * records))
awk '$5 != 0 { print "non-finite values:", $0 }
     $6 > 1e-5 { print "wall row moved:", $0 }' "$dir/records.txt" >"$dir/problems.txt"
[[ -s "$dir/problems.txt" ]] && fail "$(cat "$dir/problems.txt")"
awk -v last="$records" '$1 == "project000.nc" && ($2 == 1 || $2 == last) {
       print "density range, record", $2 ":", $3, "to", $4 }' "$dir/records.txt"

# diagnostics.nc: a record for the initial state and every diag_freq steps,
# each at its model time, every figure a finite number; the fluid starts at
# rest and moves, and stays far from the stability limit.
diag=$dir/diagnostics.nc
if ((diag_records)); then
  mapfile -t steps < <(nc_values "$diag" step)
  mapfile -t times < <(nc_values "$diag" t)
  expect_eq "diagnostics records" "${#steps[@]}" "$diag_records"
  expect_eq "diagnostics steps" "${steps[*]}" "$(seq -s ' ' 0 "$diag_freq" "$nt")"
  awk -v times="${times[*]}" -v steps="${steps[*]}" 'BEGIN {
    n = split(times, t, " "); split(steps, s, " ")
    for (i = 1; i <= n; i++) { d = t[i] - s[i] * 0.002; if (d * d > 1e-12 * (1 + t[i] * t[i])) exit 1 }
  }' || fail "diagnostics times are not step*0.002: ${times[*]:0:8} ..."
  for var in kinetic_energy potential_energy mean_density max_abs_u max_abs_v cfl \
             max_abs_divergence enstrophy; do
    mapfile -t values < <(nc_values "$diag" "$var")
    expect_eq "$var records" "${#values[@]}" "$diag_records"
    bad=$(printf '%s\n' "${values[@]}" | grep -cvE '^-?[0-9.]+(e[-+][0-9]+)?$')
    expect_eq "$var values that are no finite number" "$bad" 0
  done
  ke=$(nc_values "$diag" kinetic_energy)
  cfl=$(nc_values "$diag" cfl)
  expect_eq "kinetic energy at rest" "$(head -n 1 <<<"$ke")" 0
  awk '$1 > 0 { moving = 1 } END { exit !moving }' <<<"$ke" || fail "the fluid never moves"
  awk '$1 >= 1 { exit 1 }' <<<"$cfl" || fail "CFL number 1 or more: $(sort -g <<<"$cfl" | tail -n 1)"
  [[ "$(ncdump -h "$diag")" == *":diagnostics_every = $diag_freq ;"* ]] || fail "no diagnostics_every attribute"
  echo "diagnostics: kinetic energy $(tail -n 1 <<<"$ke") at the end, largest CFL number $(sort -g <<<"$cfl" | tail -n 1)"
fi

# The post-processor finds the process count from the files and puts the slabs together.
if [[ -x "${STRATFLOW_POST:-}" ]]; then
  "$STRATFLOW_POST" "$dir" >"$dir/post.txt" 2>&1 || fail "post-processing: $(cat "$dir/post.txt")"
  expect_eq "post-processing" "$(head -n 1 "$dir/post.txt")" \
    "$dir/density.nc: $records records of $n x $n from $procs process files"
  # And the plotting tool draws the real run: a picture per record and the report page.
  if [[ -x "${STRATFLOW_PLOT:-}" ]] && /usr/bin/python3 -c 'import matplotlib, xarray' 2>/dev/null; then
    "$STRATFLOW_PLOT" --status 0 "$dir" >"$dir/plot.txt" 2>&1 || fail "plotting: $(cat "$dir/plot.txt")"
    for f in report.html overview.png density.gif hovmoller.png "$(printf 'density_%02d.png' "$records")" \
             $( ((diag_records)) && echo diagnostics.png); do
      [[ -s "$dir/$f" ]] || fail "plotting left no $f: $(cat "$dir/plot.txt")"
    done
  fi
fi
tail -n 2 "$out"
finish
