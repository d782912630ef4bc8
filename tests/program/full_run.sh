# A whole run on the build's process count: console, files and the state they
# hold, and the files assembled into one by the post-processor.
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
# Other processes' lines may come between rank 0's.
mapfile -t head < <(grep -vxF ' *** SUCCESS creating netcdf file! ***' "$out" | head -n 11)
for i in "${!banner[@]}"; do expect_eq "banner line $((i + 1))" "${head[$i]:-}" "${banner[$i]}"; done

# A progress line after every snapshot; its model time is the step times dt.
mapfile -t progress < <(grep '^  Timestep # ' "$out")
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
  "$(for ((r = 0; r < procs; r++)); do printf '%s ' "$(file_name "$r")"; done)"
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

# The post-processor finds the process count from the files and puts the slabs together.
if [[ -x "${STRATFLOW_POST:-}" ]]; then
  "$STRATFLOW_POST" "$dir" >"$dir/post.txt" 2>&1 || fail "post-processing: $(cat "$dir/post.txt")"
  expect_eq "post-processing" "$(head -n 1 "$dir/post.txt")" \
    "$dir/density.nc: $records records of $n x $n from $procs process files"
  # And the plotting tool draws the real run: a picture per record and the report page.
  if [[ -x "${STRATFLOW_PLOT:-}" ]] && /usr/bin/python3 -c 'import matplotlib, xarray' 2>/dev/null; then
    "$STRATFLOW_PLOT" --status 0 "$dir" >"$dir/plot.txt" 2>&1 || fail "plotting: $(cat "$dir/plot.txt")"
    for f in report.html overview.png density.gif hovmoller.png "$(printf 'density_%02d.png' "$records")"; do
      [[ -s "$dir/$f" ]] || fail "plotting left no $f: $(cat "$dir/plot.txt")"
    done
  fi
fi
tail -n 2 "$out"
finish
