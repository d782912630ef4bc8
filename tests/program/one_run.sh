# One run per directory, in the short build of the resume test. A second run started in the
# directory of a running one, new or --resume, is refused with status 8 and one line naming
# the holder, before it touches anything: the first ends as if it had been alone. A hold whose
# lock nobody keeps (its run was killed) does not block the next run; one whose lock another
# process keeps does, whatever machine it names. A hold removed or replaced under a running run
# stops it with a checkpoint and status 8.
# Usage: one_run.sh CMAKE SOURCE_DIR TREE BUILD_TYPE SANITIZE MPIEXEC MPIEXEC_FLAGS
set -uo pipefail
cmake=$1
source_dir=$2
tree=$3
build_type=${4:-Release}
sanitize=${5:-OFF}

source "$(dirname "$0")/short_tree.bash"
source "$(dirname "$0")/common.bash" "$tree/stratflow" "" "$6" "$7"
stop=$tree/tests/stratflow_stop
export LAUNCH_TIMEOUT=120
hold=stratflow.lock

# ended_alone WHAT DIR: DIR's run ended well with the reference's files and progress lines,
# its hold let go.
ended_alone() {
  local what=$1 dir=$2 r
  expect_eq "$what: status" "$status" 0
  for ((r = 0; r < procs; r++)); do
    cmp -s "$dir/$(file_name $r)" "$ref/$(file_name $r)" || fail "$what: $(file_name $r) differs"
  done
  if ((diag_records)); then
    cmp -s "$dir/diagnostics.nc" "$ref/diagnostics.nc" || fail "$what: diagnostics.nc differs"
  fi
  [[ -e "$dir/$hold" ]] && fail "$what: the hold is still there"
}

# refused WHAT DIR HOST PID [ARGS...]: a run with ARGS in DIR is refused with status 8 and the
# one line naming HOST and PID; DIR2/out.txt is where its console goes.
refused() {
  local what=$1 dir=$2 host=$3 pid=$4 console
  shift 4
  console=$(mktemp -d "$scratch/second.XXXX")
  (cd "$dir" && timeout --kill-after=10 "$LAUNCH_TIMEOUT" "$mpiexec" -n "$procs" \
     "${mpiexec_flags[@]}" "$stratflow" "$@" >"$console/out.txt" 2>"$console/err.txt")
  status=$?
  expect_eq "$what: status" "$status" 8
  local out
  out=$(cat "$console/out.txt")
  [[ "$out" == " ***This directory is held by the run of process $pid on $host (since "*"): one run per directory ($hold)***" ]] ||
    fail "$what: want one line naming process $pid on $host, got: $out"
}

ref=$scratch/reference
mkdir -p "$ref"
launch "$procs" "$ref"
expect_eq "reference: status" "$status" 0
[[ -e "$ref/$hold" ]] && fail "reference: the hold outlived the run"

# A slow run (a third of a second a step) holds its directory; a new run and a --resume started
# meanwhile are refused, and the slow run's files are the reference's.
# running DIR [ARGS...]: starts the slow run in the background and waits for its first record.
running() {
  local dir=$1 k
  shift
  mkdir -p "$dir"
  # An earlier run's console would say it started; the hold is rewritten before any line.
  rm -f "$dir/out.txt"
  (cd "$dir" && STRATFLOW_SLOW=300 timeout --kill-after=10 "$LAUNCH_TIMEOUT" "$mpiexec" -n "$procs" \
     "${mpiexec_flags[@]}" "$stop" "$@" >out.txt 2>err.txt) &
  first=$!
  for ((k = 0; k < 600; k++)); do
    progress_lines "$dir/out.txt" >/dev/null 2>&1 && [[ -s "$dir/$hold" ]] && return
    sleep 0.1
  done
  fail "$(basename "$dir"): the slow run did not start"
}
holder_of() { awk -v k="$2" '$1 == k { print $2 }' "$1/$hold"; }

dir=$scratch/new
running "$dir"
host=$(holder_of "$dir" host)
pid=$(holder_of "$dir" pid)
expect_eq "the hold names this machine" "$host" "$(hostname)"
refused "a new run beside a new one" "$dir" "$host" "$pid"
refused "a resumed run beside a new one" "$dir" "$host" "$pid" --resume
wait "$first"
status=$?
ended_alone "the new run that was held" "$dir"
expect_eq "the refused runs' progress lines" "$(progress_lines "$dir/out.txt")" "$(progress_lines "$ref/out.txt")"

# The same beside a resumed run; the run it resumes was killed with its rank 0, whose hold
# stays behind, stale.
dir=$scratch/resumed
mkdir -p "$dir"
STRATFLOW_STOP="0 15" launch "$procs" "$dir" "$stop"
[[ -s "$dir/$hold" ]] || fail "killed run: it left no hold behind"
running "$dir" --resume
pid=$(holder_of "$dir" pid)
refused "a resumed run beside a resumed one" "$dir" "$(hostname)" "$pid" --resume
refused "a new run beside a resumed one" "$dir" "$(hostname)" "$pid"
wait "$first"
status=$?
ended_alone "the resumed run that was held" "$dir"

# A hold removed or replaced while its run goes would let another run in to write the same
# files: the run stops after its next snapshot with a checkpoint, status 8 and one line, and
# leaves a replacement where it is; resumed, it makes the reference's files.
lost=("removed|rm $hold|was removed"
      "replaced|printf 'host elsewhere.example\npid 4242\n' >$hold.new && mv $hold.new $hold|was replaced")
for case in "${lost[@]}"; do
  IFS='|' read -r what change says <<<"$case"
  dir=$scratch/hold-$what
  running "$dir"
  (cd "$dir" && eval "$change")
  wait "$first"
  status=$?
  expect_eq "a hold $what: status" "$status" 8
  step=$(sed -n "s/^ \*\*\*Stopped after step \([0-9]*\): $hold $says while this run held the directory, so another run may be writing its files; the checkpoint of step \1 is kept (one run per directory)\*\*\*\$/\1/p" "$dir/out.txt")
  if [[ -z "$step" ]]; then
    fail "a hold $what: no line saying so: $(grep -F '***' "$dir/out.txt" | tr '\n' ' ')"
    continue
  fi
  expect_eq "a hold $what: checkpoints" "$(cd "$dir" && ls checkpoint* | tr '\n' ' ')" \
    "$(for ((r = 0; r < procs; r++)); do printf 'checkpoint%03d.s%06d ' $r "$step"; done)"
  [[ "$what" == replaced ]] && ! grep -q elsewhere.example "$dir/$hold" &&
    fail "a hold replaced: the replacement is gone"
  launch "$procs" "$dir" "$stratflow" --resume
  ended_alone "a hold $what, resumed" "$dir"
done

# A hold nobody locks is stale whatever it says, even naming a live process of this machine;
# a locked one names its holder, on this machine or another, and its directory stays as it was.
dir=$scratch/stale
mkdir -p "$dir"
printf 'host %s\npid %s\nboot_id x\nstart 1\nstarted then\n' "$(hostname)" $$ >"$dir/$hold"
launch "$procs" "$dir"
ended_alone "a run over a hold nobody locks" "$dir"
dir=$scratch/locked
cp -r "$scratch/stale" "$dir"
rm -f "$dir"/{out,err}.txt
printf 'host elsewhere.example\npid 4242\nboot_id x\nstart 1\nstarted 2024-01-01T00:00:00Z\n' >"$dir/$hold"
before=$(cd "$dir" && md5sum -- * | sort)
python3 - "$dir/$hold" <<'PY' &
import fcntl, sys, time
f = open(sys.argv[1], "r+")
fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
open(sys.argv[1] + ".taken", "w").close()
time.sleep(60)
PY
locker=$!
for ((k = 0; k < 100; k++)); do [[ -e "$dir/$hold.taken" ]] && break; sleep 0.1; done
rm -f "$dir/$hold.taken"
refused "a run beside another machine's" "$dir" elsewhere.example 4242
refused "a resumed run beside another machine's" "$dir" elsewhere.example 4242 --resume
kill "$locker"
wait "$locker" 2>/dev/null
expect_eq "a run beside another machine's: files" "$(cd "$dir" && md5sum -- * | sort)" "$before"

finish
