# Checks that the configuration refuses sizes the program cannot run with, then
# builds the program for other grid sizes and process counts, each in a tree of
# its own with a short run, and runs there the distributed tests (the whole-step
# comparison with the serial step among them), a whole run read back and
# assembled, the refusal of other process counts, and stratflow-post's tests.
# Usage: sizes.sh CMAKE CTEST SOURCE_DIR TREES_DIR BUILD_TYPE SANITIZE MPIEXEC_FLAGS [N:NPROC ...]
set -uo pipefail
cmake=$1
ctest=$2
source_dir=$3
trees=$4
build_type=${5:-Release}
sanitize=${6:-OFF}
mpiexec_flags=${7:-}
shift 7
# Grid and process count of each build: both smaller and larger than the standard
# 1024 on 4, more ranks on the same grid, and a grid that is no power of two.
sizes=("$@")
((${#sizes[@]})) || sizes=(512:2 1024:8 2048:8 96:6)

# Twenty steps with a snapshot every ten: Euler and Adams-Bashforth steps, two records.
nt=20
plot_freq=10
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$trees"
failures=()

# Sizes the configuration refuses, each for its reason.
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
  n=${size%%:*}
  procs=${size##*:}
  tree=$trees/n$n-p$procs
  echo "=== $n x $n on $procs processes ($tree)"
  start=$SECONDS
  if ! "$cmake" -S "$source_dir" -B "$tree" -DCMAKE_BUILD_TYPE="$build_type" \
      -DSTRATFLOW_SANITIZE="$sanitize" -DSTRATFLOW_TESTS=ON -DSTRATFLOW_SIZE_TESTS=OFF \
      -DSTRATFLOW_N="$n" -DSTRATFLOW_NPROC="$procs" -DSTRATFLOW_NT=$nt \
      -DSTRATFLOW_PLOT_FREQ=$plot_freq -DSTRATFLOW_MPIEXEC_FLAGS="$mpiexec_flags" >"$tree.configure.log" 2>&1 ||
     ! "$cmake" --build "$tree" -j "$jobs" --target stratflow test_mpi record_summary stratflow-post test_post \
      >"$tree.build.log" 2>&1; then
    cat "$tree.configure.log" "$tree.build.log" 2>/dev/null | tail -n 40
    failures+=("$size: build")
    continue
  fi
  built=$((SECONDS - start))
  # The tree's own grid and count (every tree also has the 96 x 96 entries, which the standard
  # tree runs).
  "$ctest" --test-dir "$tree" --output-on-failure -R "^mpi$procs\$" || failures+=("$size: mpi$procs")
  "$ctest" --test-dir "$tree" --output-on-failure -R '^program_(full_run|process_count|options)$' ||
    failures+=("$size: program")
  "$ctest" --test-dir "$tree" --output-on-failure -L '^post$' || failures+=("$size: post")
  echo "=== $n x $n on $procs processes: built in ${built}s, tested in $((SECONDS - start - built))s"
done

if ((${#failures[@]})); then
  printf 'FAILED: %s\n' "${failures[@]}"
  exit 1
fi
echo "all sizes passed"
