# Two whole runs, launched with different placement, binding and collective
# algorithms, write bit-identical files.
source "$(dirname "$0")/common.bash" "$@"

mkdir -p "$scratch/a" "$scratch/b"
launch "$procs" "$scratch/a"
expect_eq "status of the first run" "$status" 0
mpiexec_flags+=(--bind-to none --map-by slot --mca coll ^tuned)
launch "$procs" "$scratch/b"
expect_eq "status of the second run" "$status" 0
for ((r = 0; r < procs; r++)); do
  f=$(file_name "$r")
  cmp -s "$scratch/a/$f" "$scratch/b/$f" || fail "$f differs between the two runs"
done
expect_eq "progress lines" "$(grep '^  Timestep' "$scratch/a/out.txt")" "$(grep '^  Timestep' "$scratch/b/out.txt")"
finish
