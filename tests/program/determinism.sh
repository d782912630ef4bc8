# Two whole runs, launched with different placement, binding and collective
# algorithms, the first with the diagnostics and the second without them (as a
# build with STRATFLOW_DIAG_FREQ=0 makes it), write bit-identical files and the
# same console but for the processor time.
source "$(dirname "$0")/common.bash" "$@"
without_diagnostics=$6

mkdir -p "$scratch/a" "$scratch/b"
launch "$procs" "$scratch/a"
expect_eq "status of the first run" "$status" 0
mpiexec_flags+=(--bind-to none --map-by slot --mca coll ^tuned)
stratflow=$without_diagnostics launch "$procs" "$scratch/b"
expect_eq "status of the second run" "$status" 0
for ((r = 0; r < procs; r++)); do
  f=$(file_name "$r")
  cmp -s "$scratch/a/$f" "$scratch/b/$f" || fail "$f differs between the two runs"
done
# Rank 0's lines in order, and every process's NetCDF lines counted.
console() { grep -v -e SUCCESS -e '^ \*\*\*Total Elapsed Time\*\*\*: ' "$1"; grep -c SUCCESS "$1"; }
expect_eq "console" "$(console "$scratch/a/out.txt")" "$(console "$scratch/b/out.txt")"
expect_eq "progress lines" "$(grep -c '^  Timestep' "$scratch/a/out.txt")" "$records"
[[ -e "$scratch/b/diagnostics.nc" ]] && fail "a run without diagnostics wrote diagnostics.nc"
((diag_records)) && [[ ! -e "$scratch/a/diagnostics.nc" ]] && fail "no diagnostics.nc"
finish
