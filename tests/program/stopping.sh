# Stopping cleanly, in the short build of resume.sh (40 steps, a snapshot and a
# checkpoint every 10): SIGTERM or SIGUSR1 on one process or on all, or a time
# budget (--wall-time), makes the run write a checkpoint of the step just done
# and end with status 7 after one line on rank 0; resumed, it makes the files of
# a run never stopped. A second signal ends the launch at once and the checkpoint
# before still resumes. A budget that cannot be read, or that is too short, is
# refused with one line and status 4, every file as it was.
# Usage: stopping.sh CMAKE SOURCE_DIR TREE BUILD_TYPE SANITIZE MPIEXEC MPIEXEC_FLAGS
set -uo pipefail
cmake=$1
source_dir=$2
tree=$3
build_type=${4:-Release}
sanitize=${5:-OFF}

export STRATFLOW_N=128 STRATFLOW_NPROC=4 STRATFLOW_NT=40 STRATFLOW_PLOT_FREQ=10
export STRATFLOW_CHECKPOINT_FREQ=10
mkdir -p "$tree"
if ! "$cmake" -S "$source_dir" -B "$tree" -DCMAKE_BUILD_TYPE="$build_type" \
    -DSTRATFLOW_SANITIZE="$sanitize" -DSTRATFLOW_TESTS=ON -DSTRATFLOW_SIZE_TESTS=OFF \
    -DSTRATFLOW_N=$STRATFLOW_N -DSTRATFLOW_NPROC=$STRATFLOW_NPROC -DSTRATFLOW_NT=$STRATFLOW_NT \
    -DSTRATFLOW_PLOT_FREQ=$STRATFLOW_PLOT_FREQ -DSTRATFLOW_CHECKPOINT_FREQ=$STRATFLOW_CHECKPOINT_FREQ \
    -DSTRATFLOW_MPIEXEC_FLAGS="$7" >"$tree.configure.log" 2>&1 ||
   ! "$cmake" --build "$tree" -j 2 --target stratflow stratflow_signal >"$tree.build.log" 2>&1; then
  cat "$tree.configure.log" "$tree.build.log" 2>/dev/null | tail -n 40
  echo "FAIL: the short build"
  exit 1
fi
source "$(dirname "$0")/common.bash" "$tree/stratflow" "" "$6" "$7"
signalled=$tree/tests/stratflow_signal
export LAUNCH_TIMEOUT=120

checkpoints() { (cd "$1" && ls -- checkpoint* 2>/dev/null | tr '\n' ' '); }
checkpoints_of() { local r s=$(printf '%06d' "$1"); for ((r = 0; r < procs; r++)); do printf 'checkpoint%03d.s%s ' $r "$s"; done; }

no_process_left() {
  local pid
  # stratflow_signal as the kernel keeps a process's name: 15 characters.
  for pid in $(pgrep -x stratflow) $(pgrep -x stratflow_signa); do
    [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == "$scratch"* ]] &&
      fail "$1: a process outlived its launch"
  done
}

# stopped_after WHAT DIR: sets $step to the step the stopped run in DIR says it
# stopped after (empty without the line); checks its status, its line, its
# checkpoints and its progress lines.
stopped_after() {
  local what=$1 dir=$2
  step=$(sed -n 's/^ \*\*\*Stopped after step \([0-9]*\) (.*): resume with --resume\*\*\*$/\1/p' "$dir/out.txt")
  expect_eq "$what: status" "$status" 7
  [[ -n "$step" ]] || { fail "$what: no line saying where the run stopped"; return; }
  expect_eq "$what: checkpoints" "$(checkpoints "$dir")" "$(checkpoints_of "$step")"
  expect_eq "$what: progress lines" "$(progress_lines "$dir/out.txt")" \
    "$(progress_lines "$ref/out.txt" | awk -v s="$step" '$3 <= s')"
  [[ "$(grep -v '^ \*\*\* SUCCESS' "$dir/out.txt" | tail -n 2 | head -n 1)" == " ***Stopped after step $step ("* ]] ||
    fail "$what: the stop line is not the last before the elapsed time"
  no_process_left "$what"
}

# resumed_equals_reference WHAT DIR STEP: resumed in DIR, the run carries on
# after STEP and ends with the reference's files.
resumed_equals_reference() {
  local what=$1 dir=$2 step=$3 r
  launch "$procs" "$dir" "$stratflow" --resume
  expect_eq "$what, resumed: status" "$status" 0
  expect_eq "$what, resumed: resume line" "$(grep '^ Resuming' "$dir/out.txt")" \
    " Resuming after step $step, from the checkpoints of that step"
  for ((r = 0; r < procs; r++)); do
    cmp -s "$dir/$(file_name $r)" "$ref/$(file_name $r)" || fail "$what, resumed: $(file_name $r) differs"
  done
  if ((diag_records)); then
    cmp -s "$dir/diagnostics.nc" "$ref/diagnostics.nc" || fail "$what, resumed: diagnostics.nc differs"
  fi
  expect_eq "$what, resumed: checkpoints left" "$(checkpoints "$dir")" ""
}

# The run never stopped.
ref=$scratch/reference
mkdir -p "$ref"
launch "$procs" "$ref"
expect_eq "reference: status" "$status" 0
grep -q 'Stopped' "$ref/out.txt" && fail "reference: a run never stopped says it stopped"

# Signals raised in the processes at chosen steps: what, STRATFLOW_SIGNAL, the
# step the run stops after.
cases=("SIGTERM on one process before the first checkpoint|2 5 TERM|5"
       "SIGUSR1 on every process in a snapshot's step, whose checkpoint is due|-1 10 USR1|10"
       "SIGTERM on one process right after a checkpoint|1 21 TERM|21"
       "SIGUSR1 and SIGTERM on two processes in the same step|0 33 USR1|33")
i=0
for case in "${cases[@]}"; do
  IFS='|' read -r what at want <<<"$case"
  dir=$scratch/signal$((i++))
  mkdir -p "$dir"
  extra=()
  [[ $what == *"two processes"* ]] && extra=(env STRATFLOW_SIGNAL="3 $want TERM")
  # The second process's signal comes through a second variable: the test
  # program reads one, so a wrapper sets it per rank.
  if ((${#extra[@]})); then
    cat >"$dir/two.sh" <<EOS
#!/bin/bash
[[ \$OMPI_COMM_WORLD_RANK == 3 ]] && export STRATFLOW_SIGNAL="3 $want TERM"
exec "$signalled" "\$@"
EOS
    chmod +x "$dir/two.sh"
    STRATFLOW_SIGNAL=$at launch "$procs" "$dir" "$dir/two.sh"
    rm "$dir/two.sh"
  else
    STRATFLOW_SIGNAL=$at launch "$procs" "$dir" "$signalled"
  fi
  stopped_after "$what" "$dir"
  expect_eq "$what: stopped after" "$step" "$want"
  grep -q "(signal SIG" "$dir/out.txt" || fail "$what: the line does not name the signal"
  resumed_equals_reference "$what" "$dir" "$want"
done

# A signal in the last step: the run is done, and ends as one.
dir=$scratch/signal-last
mkdir -p "$dir"
STRATFLOW_SIGNAL="0 $nt TERM" launch "$procs" "$dir" "$signalled"
expect_eq "a signal in the last step: status" "$status" 0
expect_eq "a signal in the last step: checkpoints" "$(checkpoints "$dir")" ""
cmp -s "$dir/$(file_name 0)" "$ref/$(file_name 0)" || fail "a signal in the last step: $(file_name 0) differs"

# A second signal before the step boundary ends the launch at once; the
# checkpoint of step 10 is whole and resumes.
dir=$scratch/twice
mkdir -p "$dir"
STRATFLOW_SIGNAL="3 15 TERM TERM" launch "$procs" "$dir" "$signalled"
((status != 0 && status != 7 && status != 124)) || fail "a second signal: the launch ended with status $status"
grep -q 'Stopped' "$dir/out.txt" && fail "a second signal: the run still stopped cleanly"
expect_eq "a second signal: checkpoints" "$(checkpoints "$dir")" "$(checkpoints_of 10)"
no_process_left "a second signal"
resumed_equals_reference "a second signal" "$dir" 10

# SIGUSR1 sent to mpiexec, which passes it on to every process, while the steps
# run; a signal sent from outside comes at no chosen step.
dir=$scratch/launcher
mkdir -p "$dir"
(cd "$dir" && STRATFLOW_STEP_SECONDS=0.1 exec "$mpiexec" -n "$procs" "${mpiexec_flags[@]}" "$signalled" \
   >out.txt 2>err.txt) &
launcher=$!
for ((k = 0; k < 600; k++)); do
  grep -q '^  Timestep # 10 ' "$dir/out.txt" 2>/dev/null && break
  sleep 0.1
done
kill -USR1 "$launcher"
wait "$launcher"
status=$?
stopped_after "SIGUSR1 to mpiexec" "$dir"
((${step:-0} >= 10 && ${step:-0} < nt)) || fail "SIGUSR1 to mpiexec: stopped after step '$step'"
grep -q "(signal SIGUSR1)" "$dir/out.txt" || fail "SIGUSR1 to mpiexec: the line does not name SIGUSR1"
[[ -n "$step" ]] && resumed_equals_reference "SIGUSR1 to mpiexec" "$dir" "$step"

# A time budget, with steps of a quarter of a second: 4 s leave no room for
# the first checkpoint's step with a checkpoint's untimed allowance (about 2 s
# here); the resumed run, given 8 s, times its checkpoint of step 10 and from
# then on keeps far less in reserve; the third launch, with no budget, finishes.
dir=$scratch/budget
mkdir -p "$dir"
export STRATFLOW_STEP_SECONDS=0.25
begun=$EPOCHREALTIME
launch "$procs" "$dir" "$signalled" --wall-time 4
took=$(awk -v a="$begun" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
stopped_after "--wall-time 4" "$dir"
first=$step
grep -q "(--wall-time 4 s: another step and a checkpoint would not fit in it)" "$dir/out.txt" ||
  fail "--wall-time 4: the line does not name the budget: $(grep Stopped "$dir/out.txt")"
((${first:-0} >= 3 && ${first:-0} < 10)) || fail "--wall-time 4: stopped after step '$first', want 3 to 9"
# The budget counts from the processes' start: mpiexec's own start and end come on top.
awk -v t="$took" 'BEGIN { exit !(t < 4 + 4) }' || fail "--wall-time 4: the launch took ${took}s"
launch "$procs" "$dir" "$signalled" --resume --wall-time 0:00:08
stopped_after "resumed with --wall-time 0:00:08" "$dir"
second=$step
((${second:-0} > 20 && ${second:-0} < nt)) ||
  fail "resumed with --wall-time 0:00:08: stopped after step '$second', want 21 to 39"
grep -q '^ Resuming after step '"$first"',' "$dir/out.txt" || fail "resumed with --wall-time: no resume line"
unset STRATFLOW_STEP_SECONDS
[[ -n "$second" ]] && resumed_equals_reference "--wall-time, twice" "$dir" "$second"
echo "budget of 4 s: stopped after step $first (launch ${took}s); resumed with 8 s: after step $second"

# The refusals, in a copy of a stopped run: one line, status 4, files as they were.
stopped_dir=$scratch/signal0
STRATFLOW_SIGNAL="2 5 TERM" launch "$procs" "$stopped_dir" "$signalled"
refusals=("abc|not a time (SECONDS, or H:MM:SS as 1:30:00)"
          "|not a time (SECONDS, or H:MM:SS as 1:30:00)"
          "-5|not a time (SECONDS, or H:MM:SS as 1:30:00)"
          "1:2:3|not a time (SECONDS, or H:MM:SS as 1:30:00)"
          "1:60:00|not a time (SECONDS, or H:MM:SS as 1:30:00)"
          "1.5.2|not a time (SECONDS, or H:MM:SS as 1:30:00)"
          "0|out of range: 0 < T ≤ 10⁹ seconds"
          "0:00:00|out of range: 0 < T ≤ 10⁹ seconds"
          "1000000001|out of range: 0 < T ≤ 10⁹ seconds"
          "2|too short for a step and a checkpoint (a checkpoint is given ")
i=0
for case in "${refusals[@]}"; do
  IFS='|' read -r value message <<<"$case"
  for resume in "" --resume; do
    dir=$scratch/refused$((i++))
    cp -r "$stopped_dir" "$dir"
    rm -f "$dir"/{out,err}.txt
    before=$(cd "$dir" && md5sum -- * | sort)
    launch "$procs" "$dir" "$stratflow" $resume "--wall-time=$value"
    what="--wall-time '$value' $resume"
    expect_eq "$what: status" "$status" 4
    out=$(cat "$dir/out.txt")
    [[ "$out" == " ***--wall-time $value: $message"*"***" && "$out" != *$'\n'* ]] ||
      fail "$what: want the one line ' ***--wall-time $value: $message…***', got: $out"
    expect_eq "$what: files" "$(cd "$dir" && rm -f out.txt err.txt && md5sum -- * | sort)" "$before"
  done
done

finish
