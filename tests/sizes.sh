# Checks that the configuration refuses sizes the program cannot run with, then runs the one
# build on other grid sizes and process counts, each chosen when the run starts: the
# distributed tests (the whole-step comparison with the serial step among them) on the grid
# STRATFLOW_TEST_GRID names, a whole run read back and assembled by stratflow-post, the
# program's options, and the refusal of other process counts, each short run with --nx, --ny,
# --steps 20 --snapshot-every 10 and the size's own cadences.
# Usage: sizes.sh CMAKE SOURCE_DIR TREES_DIR MPIEXEC MPIEXEC_FLAGS STRATFLOW TEST_MPI
#                 RECORD_SUMMARY BLOWUP NO_DIAGNOSTICS [N:NPROC[:OPTIONS] ...]
# The program tests take the rest of what they need from the environment, as CTest gives it
# to them (tests/program/common.bash): the build's run size, STRATFLOW_POST, STRATFLOW_PLOT.
set -uo pipefail
cmake=$1
source_dir=$2
trees=$3
mpiexec=$4
mpiexec_flags=$5
stratflow=$6
test_mpi=$7
record_summary=$8
blowup=$9
no_diagnostics=${10}
shift 10
# Grid, process count and further options of each run: both smaller and larger than the
# standard 1024 on 4, more ranks on the same grid, and a grid that is no power of two; the
# cadences other than the build's, a checkpoint written on the way among them.
sizes=("$@")
((${#sizes[@]})) || sizes=("512:2" "1024:8:--diagnostics-every 5 --profiles-every 10" "2048:8"
                           "96:6:--checkpoint-every 10")
# Twenty steps with a snapshot every ten: Euler and Adams-Bashforth steps, two records.
short=(--steps 20 --snapshot-every 10)
IFS=';' read -r -a flags <<<"$mpiexec_flags"
mkdir -p "$trees"
failures=()

# Sizes the configuration refuses, each for its reason: a configure run each, nothing built.
refused=("-DSTRATFLOW_NPROC=6|does not divide STRATFLOW_N=1024"
         "-DSTRATFLOW_NPROC=0|STRATFLOW_NPROC=0 is not a positive whole number"
         "-DSTRATFLOW_N=1024 -DSTRATFLOW_NPROC=512|fewer than 3"
         "-DSTRATFLOW_N=100 -DSTRATFLOW_NPROC=4 -DSTRATFLOW_NT=20 -DSTRATFLOW_PLOT_FREQ=10|rows per process is odd"
         "-DSTRATFLOW_N=1026 -DSTRATFLOW_NPROC=2|not a multiple of 4"
         "-DSTRATFLOW_N=48 -DSTRATFLOW_NPROC=2|less than 64"
         "-DSTRATFLOW_NPROC=1002 -DSTRATFLOW_N=4008|more than 1000"
         "-DSTRATFLOW_NT=50|STRATFLOW_PLOT_FREQ=100 is more than STRATFLOW_NT=50"
         "-DSTRATFLOW_N=2e3|not a positive whole number"
         "-DSTRATFLOW_CHECKPOINT_FREQ=-1|STRATFLOW_CHECKPOINT_FREQ=-1 is not a whole number from 0"
         "-DSTRATFLOW_DIAG_FREQ=-10|STRATFLOW_DIAG_FREQ=-10 is not a whole number"
         "-DSTRATFLOW_DIAG_FREQ=ten|STRATFLOW_DIAG_FREQ=ten is not a whole number"
         "-DSTRATFLOW_PROFILE_FREQ=-100|STRATFLOW_PROFILE_FREQ=-100 is not a whole number"
         "-DSTRATFLOW_PROFILE_FREQ=25|STRATFLOW_PROFILE_FREQ=25 is not a multiple of STRATFLOW_DIAG_FREQ=10")
for case in "${refused[@]}"; do
  IFS='|' read -r options reason <<<"$case"
  tree=$trees/refused
  rm -rf "$tree"
  # shellcheck disable=SC2086
  if out=$("$cmake" -S "$source_dir" -B "$tree" $options 2>&1); then
    failures+=("$options: configured")
  elif [[ "$out" != *"$reason"* ]]; then
    failures+=("$options: no '$reason' in: $out")
  fi
done
rm -rf "$trees/refused"
echo "=== ${#refused[@]} refused sizes checked"

for size in "${sizes[@]}"; do
  IFS=':' read -r n procs more <<<"$size"
  echo "=== $n x $n on $procs processes${more:+, $more}"
  start=$SECONDS
  STRATFLOW_TEST_GRID=$n timeout --kill-after=10 900 \
    "$mpiexec" -n "$procs" "${flags[@]}" "$test_mpi" || failures+=("$size: distributed tests")
  # shellcheck disable=SC2206
  export STRATFLOW_RUN="--nx $n --ny $n ${short[*]}${more:+ $more}" STRATFLOW_RUN_PROCS=$procs
  for name in full_run process_count options; do
    echo "--- program_$name"
    bash "$source_dir/tests/program/$name.sh" "$stratflow" "$record_summary" "$mpiexec" \
      "$mpiexec_flags" "$blowup" "$no_diagnostics"
    status=$?
    ((status == 0 || status == 77)) || failures+=("$size: program_$name")
  done
  unset STRATFLOW_RUN STRATFLOW_RUN_PROCS
  echo "=== $n x $n on $procs processes: tested in $((SECONDS - start))s"
done

if ((${#failures[@]})); then
  printf 'FAILED: %s\n' "${failures[@]}"
  exit 1
fi
echo "all sizes passed"
