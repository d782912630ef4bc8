# Stopping and resuming, in a short build of its own: a run killed at any point
# (after a checkpoint, between writing one and renaming it, with its newest
# checkpoint damaged, again after resuming) and resumed gives files
# byte-identical to a run never stopped (diagnostics.nc too), and the same
# progress lines after the resume point; each refusal prints one line naming its problem, ends with its
# status, changes no file and leaves no process (output files that are not the ones the
# checkpoints were written beside, and a diagnostics.nc cut short before the resume point, among
# them); a diagnostics.nc cut after the records the resumed run keeps loses its damaged tail; a disk that fills while a
# checkpoint is written ends the launch with status 2 and keeps the previous one.
# Usage: resume.sh CMAKE SOURCE_DIR TREE BUILD_TYPE SANITIZE MPIEXEC MPIEXEC_FLAGS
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

# stopped DIR VARIABLE "RANK STEP" [ARGS...]: the run (with ARGS) in DIR, one
# process killed where VARIABLE says (stop_main.cpp).
stopped() {
  local dir=$1 variable=$2 at=$3
  shift 3
  mkdir -p "$dir"
  export "$variable=$at"
  launch "$procs" "$dir" "$stop" "$@"
  unset "$variable"
  ((status != 0 && status != 124)) || fail "$(basename "$dir"): the stopped run ended with status $status"
}

checkpoints() { (cd "$1" && ls -- checkpoint* 2>/dev/null | tr '\n' ' '); }

no_process_left() {
  local pid
  for pid in $(pgrep -x stratflow) $(pgrep -x stratflow_stop); do
    [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == "$scratch"* ]] &&
      fail "$1: a process outlived its launch"
  done
}

progress() { progress_lines "$1"; }

# resumed_equals_reference WHAT DIR STEP: the resumed run in DIR ended well,
# said it resumed after STEP, and made the reference's files and progress lines.
resumed_equals_reference() {
  local what=$1 dir=$2 step=$3 r
  expect_eq "$what: status" "$status" 0
  expect_eq "$what: resume line" "$(grep '^ Resuming' "$dir/out.txt")" \
    " Resuming after step $step, from the checkpoints of that step"
  expect_eq "$what: banner" "$(grep -v '^ \*\*\* SUCCESS' "$dir/out.txt" | head -n 11)" \
    "$(grep -v '^ \*\*\* SUCCESS' "$ref/out.txt" | head -n 11)"
  expect_eq "$what: progress lines after step $step" "$(progress "$dir/out.txt")" \
    "$(progress "$ref/out.txt" | awk -v s="$step" '$3 > s')"
  for ((r = 0; r < procs; r++)); do
    cmp -s "$dir/$(file_name $r)" "$ref/$(file_name $r)" || fail "$what: $(file_name $r) differs"
  done
  # diagnostics.nc, written on from the resume point, ends as the reference's.
  if ((diag_records)); then
    cmp -s "$dir/diagnostics.nc" "$ref/diagnostics.nc" || fail "$what: diagnostics.nc differs"
  fi
  expect_eq "$what: checkpoints left" "$(checkpoints "$dir")" ""
  no_process_left "$what"
}

# A run never stopped, the reference. It removes its checkpoints when it ends.
ref=$scratch/reference
mkdir -p "$ref"
launch "$procs" "$ref"
expect_eq "reference: status" "$status" 0
expect_eq "reference: progress lines" "$(progress "$ref/out.txt" | wc -l)" "$records"
expect_eq "reference: checkpoints left" "$(checkpoints "$ref")" ""
grep -q '^ Resuming' "$ref/out.txt" && fail "reference: a run that was not resumed says it was"

# Stopped and resumed. The tampering, in the stopped run's directory, damages
# the newest checkpoint of one process; the resumption falls back to the one before.
# poke FILE OFFSET: four bytes of the file overwritten.
poke() { printf 'XXXX' | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# set_u32 FILE OFFSET VALUE: a 32-bit field of a checkpoint's header (n at 16, procs at 20).
set_u32() {
  local v=$3
  # shellcheck disable=SC2059
  printf "$(printf '\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cases=("killed after the first checkpoint|STRATFLOW_STOP|1 15||10"
       "killed in the step after a checkpoint|STRATFLOW_STOP|0 21||20"
       "killed between writing a checkpoint and renaming it|STRATFLOW_STOP_RENAME|2 20||10"
       "the newest checkpoint cut short|STRATFLOW_STOP_RENAME|3 30|mv checkpoint003.s000030.tmp checkpoint003.s000030 && truncate -s 200000 checkpoint003.s000030|20"
       "the newest checkpoint corrupt|STRATFLOW_STOP_RENAME|1 20|mv checkpoint001.s000020.tmp checkpoint001.s000020 && poke checkpoint001.s000020 150000|10")
i=0
for case in "${cases[@]}"; do
  IFS='|' read -r what variable at tamper step <<<"$case"
  dir=$scratch/resumed$((i++))
  stopped "$dir" "$variable" "$at"
  [[ -n "$tamper" ]] && (cd "$dir" && eval "$tamper")
  launch "$procs" "$dir" "$stratflow" --resume
  resumed_equals_reference "$what" "$dir" "$step"
done

# Killed, resumed, killed again and resumed again.
dir=$scratch/twice
stopped "$dir" STRATFLOW_STOP "2 15"
stopped "$dir" STRATFLOW_STOP "3 35" --resume
expect_eq "killed after resuming: resume line" "$(grep '^ Resuming' "$dir/out.txt")" \
  " Resuming after step 10, from the checkpoints of that step"
expect_eq "killed after resuming: checkpoints" "$(checkpoints "$dir")" \
  "checkpoint000.s000030 checkpoint001.s000030 checkpoint002.s000030 checkpoint003.s000030 "
launch "$procs" "$dir" "$stratflow" --resume
resumed_equals_reference "resumed twice" "$dir" 30

# A run with other physics, stopped and resumed with the same options, makes the
# files of such a run never stopped: the checkpoint carries the options' values.
physics=(--re 2048 --prandtl 7 --g 4.905 --dt 0.001)
standard_ref=$ref
ref=$scratch/reference-physics
mkdir -p "$ref"
launch "$procs" "$ref" "$stratflow" "${physics[@]}"
expect_eq "reference with other physics: status" "$status" 0
dir=$scratch/physics
stopped "$dir" STRATFLOW_STOP "2 25" "${physics[@]}"
launch "$procs" "$dir" "$stratflow" "${physics[@]}" --resume
resumed_equals_reference "other physics" "$dir" 20
cmp -s "$ref/$(file_name 0)" "$standard_ref/$(file_name 0)" &&
  fail "other physics: the files are the standard run's"
ref=$standard_ref

# The consistent scheme resumes bit for bit too: its pressure is part of the state.
ref=$scratch/reference-consistent
mkdir -p "$ref"
launch "$procs" "$ref" "$stratflow" --scheme consistent
expect_eq "reference of the consistent scheme: status" "$status" 0
dir=$scratch/consistent
stopped "$dir" STRATFLOW_STOP "2 25" --scheme consistent
launch "$procs" "$dir" "$stratflow" --scheme consistent --resume
resumed_equals_reference "consistent scheme" "$dir" 20
ref=$standard_ref

# Diagnostics of other cadences than the build's resume bit for bit too: diagnostics.nc is
# carried on with its records of the profiles where they were.
cadences=(--diagnostics-every 5 --profiles-every 15)
ref=$scratch/reference-cadences
mkdir -p "$ref"
launch "$procs" "$ref" "$stratflow" "${cadences[@]}"
expect_eq "reference with other diagnostics cadences: status" "$status" 0
dir=$scratch/cadences
stopped "$dir" STRATFLOW_STOP "2 25" "${cadences[@]}"
launch "$procs" "$dir" "$stratflow" "${cadences[@]}" --resume
resumed_equals_reference "other diagnostics cadences" "$dir" 20
if command -v ncdump >/dev/null; then
  expect_eq "other diagnostics cadences: steps" "$(nc_values "$dir/diagnostics.nc" step | tr '\n' ' ')" \
    "$(seq -s ' ' 0 5 40) "
fi
ref=$standard_ref

# The refusals, each in a copy of a run killed after its checkpoint of step 20
# (the "early" one after step 10): one line on rank 0, the status, every file as it was.
stopped "$scratch/stopped" STRATFLOW_STOP "1 25"
stopped "$scratch/early" STRATFLOW_STOP "1 15"
# The stale hold the killed runs left goes too: a refused run takes it over and removes it.
rm -f "$scratch"/{stopped,early}/{out,err}.txt "$scratch"/{stopped,early}/stratflow.lock
# One record of diagnostics.nc: t, step, model_time, 18 figures, 5 profiles over y and 2
# spectra over the n/2 + 1 wavenumbers. The stopped run's holds those of steps 0, 10 and 20.
diag_record=$((3 * 4 + 18 * 8 + 5 * n * 8 + 2 * (n / 2 + 1) * 8))
cat >"$scratch/other.cdl" <<EOF
netcdf other { dimensions: x = $n ; y = $rows ; t = $((records + 1)) ; variables: float vorticity(t, x, y) ; }
EOF
refusals=("no checkpoint|rm checkpoint*|--resume|5|there is no checkpoint of process 0 (checkpoint000.s*) in this directory"
          "one process's checkpoint missing|rm checkpoint002.s000020|--resume|5|there is no checkpoint of process 2 (checkpoint002.s*) in this directory"
          "a checkpoint cut short|truncate -s 1000 checkpoint001.s000020|--resume|5|checkpoint001.s000020 is cut short: 1000 of "
          "a corrupt checkpoint|poke checkpoint003.s000020 5000|--resume|5|checkpoint003.s000020 is corrupt: its checksum does not match"
          "another grid's checkpoint|set_u32 checkpoint000.s000020 16 $((2 * n))|--resume|5|checkpoint000.s000020 was made by another run's grid: $((2 * n)) x $n on $procs processes, in a box"
          "another process count's checkpoint|set_u32 checkpoint001.s000020 20 $((2 * procs))|--resume|5|checkpoint001.s000020 was made by another run's grid: $n x $n on $((2 * procs)) processes, in a box"
          "checkpoints of different steps|rm checkpoint00[23].s000020 && cp ../early/checkpoint00[23].s000010 .|--resume|5|the processes' checkpoints have no step in common (process 0: 20; process 1: 20; process 2: 10; process 3: 10)"
          "an output file missing|rm $(file_name 2)|--resume|5|$(file_name 2) is missing"
          "an output file of another shape|ncgen -b -o $(file_name 1) ../other.cdl|--resume|5|$(file_name 1) is not of this run's shape (vorticity over t = $records, x = $n, y = $rows)"
          "an output file cut short|truncate -s 30000 $(file_name 3)|--resume|5|$(file_name 3) has 30000 bytes, not the "
          "beside the checkpoints, the files of an earlier run of the same options and its own checkpoints|cp ../early/* .|--resume|5|$(file_name 0) is not the file checkpoint000.s000020 was written beside: its record 2 (step 20) is not the one that run wrote"
          "diagnostics.nc cut inside a record the run carries on from|truncate -s -$((diag_record + 100)) diagnostics.nc|--resume|5|diagnostics.nc holds whole records up to step 0 only, not all those up to step 10 that the run resumed after step 20 carries on from (move it aside, and the run starts a new one at step 20)"
          "diagnostics.nc cut by two records|truncate -s -$((2 * diag_record)) diagnostics.nc|--resume|5|diagnostics.nc holds whole records up to step 0 only, not all those up to step 10 that the run resumed after step 20 carries on from"
          "other physics than the checkpoint's||--resume --re 2048|5|checkpoint000.s000020 was made by a run of other physical parameters (--re, --prandtl, --kappa, --g, --dt)"
          "another scheme than the checkpoint's||--resume --scheme consistent|5|checkpoint000.s000020 was made by a run of another scheme (--scheme standard)"
          "other density walls than the checkpoint's|set_u32 checkpoint000.s000020 84 $((1 << 16 | 1 << 24))|--resume --scheme consistent|5|checkpoint000.s000020 was made by a run of other density walls (--density-walls insulating)"
          "fewer steps than the checkpoint's||--steps 15 --resume|5|checkpoint000.s000020 holds step 20, past the 15 steps of this run: a run carries on from where it is, never back (--steps of at least 20)"
          "another snapshot cadence than the checkpoint's||--snapshot-every 20 --resume|5|checkpoint000.s000020 was made by a run of another cadence: a snapshot every $plot_freq (this one: every 20; --snapshot-every)"
          "another diagnostics cadence than diagnostics.nc's||--resume --diagnostics-every $((2 * diag_freq))|5|diagnostics.nc has diagnostics_every = $diag_freq, not $((2 * diag_freq)): its records are one time axis; resume with --diagnostics-every $diag_freq"
          "no diagnostics where diagnostics.nc has them||--resume --diagnostics-every 0|5|diagnostics.nc has diagnostics_every = $diag_freq, not 0: its records are one time axis; resume with --diagnostics-every $diag_freq"
          "another profiles cadence than diagnostics.nc's||--resume --profiles-every 0|5|diagnostics.nc has profiles_every = ${STRATFLOW_PROFILE_FREQ:-100}, not 0: its records are one time axis; resume with --profiles-every ${STRATFLOW_PROFILE_FREQ:-100}"
          "an unknown option||--restart|4|--restart: unknown option (--help lists the options)"
          "an argument besides --resume||--resume now|4|now: unexpected argument (the options start with --; --help lists them)")
i=0
for case in "${refusals[@]}"; do
  IFS='|' read -r what prepare args want message <<<"$case"
  dir=$scratch/refused$((i++))
  cp -r "$scratch/stopped" "$dir"
  [[ -n "$prepare" ]] && (cd "$dir" && eval "$prepare")
  before=$(cd "$dir" && md5sum -- * | sort)
  # shellcheck disable=SC2086
  launch "$procs" "$dir" "$stratflow" $args
  expect_eq "$what: status" "$status" "$want"
  prefix=" ***Cannot resume: "
  ((want == 4)) && prefix=" ***"
  out=$(cat "$dir/out.txt")
  [[ "$out" == "$prefix$message"*"***" && "$out" != *$'\n'* ]] ||
    fail "$what: want the one line '$prefix$message…***', got: $out"
  expect_eq "$what: files" "$(cd "$dir" && rm -f out.txt err.txt && md5sum -- * | sort)" "$before"
  no_process_left "$what"
done

# diagnostics.nc cut inside its record of the resume step, which the resumed run writes again:
# the records before it stay, rank 0 says so, and the files end as the reference's.
dir=$scratch/diagnostics-cut
cp -r "$scratch/stopped" "$dir"
truncate -s -100 "$dir/diagnostics.nc"
launch "$procs" "$dir" "$stratflow" --resume
resumed_equals_reference "diagnostics.nc cut after the records kept" "$dir" 20
expect_eq "diagnostics.nc cut after the records kept: the line" \
  "$(grep '^ diagnostics.nc' "$dir/out.txt")" \
  " diagnostics.nc was cut short in its record of step 20: its records of steps 0 to 10 are kept, and the run writes on from step 20"

# A fresh run in a stopped run's directory discards its checkpoints: they would
# carry on from files it replaces. Killed before its own first checkpoint, it
# leaves none to resume from.
dir=$scratch/fresh
cp -r "$scratch/stopped" "$dir"
stopped "$dir" STRATFLOW_STOP "0 5"
expect_eq "fresh run: checkpoints of the run before" "$(checkpoints "$dir")" ""
launch "$procs" "$dir" "$stratflow" --resume
expect_eq "fresh run: resuming it" "$status" 5

# The disk fills while the checkpoint of step 20 is written: status 2, the
# line naming the checkpoint, and the one of step 10 still resumes. A small
# file system of its own where mounting is allowed; otherwise not tried (a link to
# /dev/full in place of a temporary is refused, never written through).
dir=$scratch/full
mkdir -p "$dir"
# Room for the files and one set of checkpoints, not for two.
room=$(((records * n * rows * 4 + 2048) * procs + (88 + 10 * n * rows * 8) * procs * 3 / 2 + 65536))
if mount -t tmpfs -o size=$room tmpfs "$dir" 2>/dev/null; then
  trap 'umount "$scratch/full" 2>/dev/null; rm -rf "$scratch"' EXIT
  # The console outside: a full file system could not take it.
  (cd "$dir" && timeout --kill-after=10 "$LAUNCH_TIMEOUT" "$mpiexec" -n "$procs" "${mpiexec_flags[@]}" \
     "$stratflow" >"$scratch/full.txt" 2>"$scratch/full.err")
  status=$?
  console=$scratch/full.txt
  how="a full file system"
else
  echo "skipped the full disk: no file system of its own can be mounted here"
  finish
  exit 0
fi
expect_eq "disk full ($how): status" "$status" 2
grep -qE '^ \*\*\*Cannot write checkpoint00[0-9]\.s000020: No space left on device\*\*\*$' "$console" ||
  fail "disk full ($how): no line naming the checkpoint: $(grep Cannot "$console")"
no_process_left "disk full"
mount -o remount,size=64m "$dir"
launch "$procs" "$dir" "$stratflow" --resume
resumed_equals_reference "resumed after a full disk ($how)" "$dir" 10
echo "disk full: $how"
umount "$dir"

finish
