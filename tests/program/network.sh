# A run whose processes exchange every message over TCP, as between machines, writes
# the same bytes as a run over shared memory.
source "$(dirname "$0")/common.bash" "$@"

"$mpiexec" --version 2>&1 | grep -q "Open MPI\|OpenRTE" || skip "the launcher is not Open MPI"
ompi_info 2>/dev/null | grep -q "MCA btl: tcp " || skip "this Open MPI has no TCP transport"

# Both runs take point-to-point messages through ob1 (not UCX), with one transport
# between processes besides the loopback to self: shared memory (vader, with its
# single-copy path) in the first, TCP over the loopback interface in the second.
# The collectives build on these messages. Verbose selection shows which transport
# each process takes to each other one.
base_flags=("${mpiexec_flags[@]}")
verbose=(--mca pml ob1 --mca pml_base_verbose 10 --mca btl_base_verbose 10)

# transports_used RUN BTL: checks that every process of the run in $scratch/RUN
# selected ob1 and reached every other process through BTL only.
transports_used() {
  local log=$scratch/$1/err.txt others
  expect_eq "$1: processes that selected ob1" "$(grep -c 'select: component ob1 selected' "$log")" \
    "$procs"
  expect_eq "$1: process pairs over $2" "$(grep -c "bml: Using $2 btl for send to" "$log")" \
    $((procs * (procs - 1)))
  others=$(grep 'bml: Using' "$log" | grep -v "Using $2 btl\|Using self btl" | head -3)
  [[ -z "$others" ]] || fail "$1: another transport in use: $others"
  grep -m 2 "bml: Using $2 btl" "$log"
}

mkdir -p "$scratch/shared" "$scratch/tcp"
mpiexec_flags=("${base_flags[@]}" "${verbose[@]}" --mca btl vader,self)
launch "$procs" "$scratch/shared"
expect_eq "status of the shared-memory run" "$status" 0
transports_used shared vader

mpiexec_flags=("${base_flags[@]}" "${verbose[@]}" --mca btl tcp,self --mca btl_tcp_if_include lo)
launch "$procs" "$scratch/tcp"
expect_eq "status of the TCP run" "$status" 0
transports_used tcp tcp

for ((r = 0; r < procs; r++)); do
  f=$(file_name "$r")
  cmp -s "$scratch/shared/$f" "$scratch/tcp/$f" || fail "$f differs between shared memory and TCP"
done
expect_same_progress "shared memory and TCP" "$scratch/shared/out.txt" "$scratch/tcp/out.txt"
finish
