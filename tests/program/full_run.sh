# A whole run on four processes: console, files and the state they hold.
source "$(dirname "$0")/common.bash" "$@"

dir=$scratch/run
mkdir -p "$dir"
launch 4 "$dir"
expect_eq "exit status" "$status" 0
out=$dir/out.txt

stars=" $(printf '%.0s*' {1..53})"
banner=("$stars" " * 2D Parallel Stratified Navier stokes" "$stars" " * N = 1024" " * dt = 0.002"
        " * nt: 2000" " * Re = 1024" " * Thermal diffusivity: 0.0009765625"
        " * Number of processors: 4" " * Run type: DNS " "$stars")
mapfile -t head < <(head -n 11 "$out")
for i in "${!banner[@]}"; do expect_eq "banner line $((i + 1))" "${head[$i]:-}" "${banner[$i]}"; done

mapfile -t progress < <(grep '^ Timestep # ' "$out")
expect_eq "progress lines" "${#progress[@]}" 20
for m in 1 2 20; do
  step=$((100 * m))
  [[ "${progress[$((m - 1))]:-}" =~ ^\ Timestep\ #\ $step\ Model\ time:\ ([0-9.]+)\ val:\ \(.*,.*\)$ ]] ||
    fail "progress line $m: '${progress[$((m - 1))]:-}'"
done
[[ "${progress[0]:-}" == *" Model time: 0.2 "* ]] || fail "model time at step 100"
[[ "${progress[19]:-}" == *" Model time: 4 "* ]] || fail "model time at step 2000"
expect_eq "creation lines" "$(grep -cxF ' *** SUCCESS creating netcdf file! ***' "$out")" 4
expect_eq "writing lines" "$(grep -cxF ' *** SUCCESS writing to netcdf file! ***' "$out")" 80
grep -qE '^ \*\*\*Total Elapsed Time\*\*\*: [0-9.e+-]+$' "$out" || fail "no elapsed-time line"
bad=$(grep -v '^ ' "$out" | head -3)
[[ -z "$bad" ]] || fail "lines without the leading blank: $bad"

# Every record finite; the wall rows keep their initial density up to the
# round-off of the transforms around each snapshot.
"$inspect" "$dir" 4 >"$dir/records.txt" || fail "records unreadable: $(cat "$dir/records.txt")"
expect_eq "records" "$(wc -l <"$dir/records.txt")" 80
awk '$5 != 0 { print "non-finite values:", $0 }
     $6 > 1e-5 { print "wall row moved:", $0 }' "$dir/records.txt" >"$dir/problems.txt"
[[ -s "$dir/problems.txt" ]] && fail "$(cat "$dir/problems.txt")"
awk '$1 == "project000.nc" && ($2 == 1 || $2 == 20) { print "density range, record", $2 ":", $3, "to", $4 }' \
  "$dir/records.txt"
tail -n 2 "$out"
finish
