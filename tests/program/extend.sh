# Runs carried on to another length (--resume --steps M), in the short build of the resume
# test: after a run that ended and kept its checkpoint (--keep-checkpoint), after one that was
# killed, and after an extension that was itself killed, before and after its first checkpoint.
# Each makes the files of a run of M steps made in one go, byte for byte (diagnostics.nc too),
# and its progress lines. The refusals print one line, end with status 5 and leave every file
# as it was.
# Usage: extend.sh CMAKE SOURCE_DIR TREE BUILD_TYPE SANITIZE MPIEXEC MPIEXEC_FLAGS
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

checkpoints() { (cd "$1" && ls -- checkpoint* 2>/dev/null | tr '\n' ' '); }
# kept STEP: the names of every process's checkpoint of STEP, as checkpoints lists them.
kept() {
  local r
  for ((r = 0; r < procs; r++)); do printf 'checkpoint%03d.s%06d ' "$r" "$1"; done
}

# stopped DIR "RANK STEP" [ARGS...]: the run (with ARGS) in DIR, process RANK killed as step STEP begins.
stopped() {
  local dir=$1 at=$2
  shift 2
  mkdir -p "$dir"
  STRATFLOW_STOP=$at launch "$procs" "$dir" "$stop" "$@"
  ((status != 0 && status != 124)) || fail "$(basename "$dir"): the stopped run ended with status $status"
}

# same_as WHAT DIR STEPS AFTER: DIR ended well with the files of the reference run of STEPS
# steps and its progress lines after step AFTER, and no checkpoint left.
same_as() {
  local what=$1 dir=$2 steps=$3 after=$4 r ref=$scratch/ref$3
  expect_eq "$what: status" "$status" 0
  for ((r = 0; r < procs; r++)); do
    cmp -s "$dir/$(file_name $r)" "$ref/$(file_name $r)" || fail "$what: $(file_name $r) differs"
  done
  if ((diag_records)); then
    cmp -s "$dir/diagnostics.nc" "$ref/diagnostics.nc" || fail "$what: diagnostics.nc differs"
  fi
  expect_eq "$what: progress lines after step $after" "$(progress_lines "$dir/out.txt")" \
    "$(progress_lines "$ref/out.txt" | awk -v s="$after" '$3 > s')"
  expect_eq "$what: checkpoints left" "$(checkpoints "$dir")" ""
}

# Runs of 40 (the build's), 55 and 60 steps made in one go.
for steps in 40 55 60; do
  mkdir -p "$scratch/ref$steps"
  launch "$procs" "$scratch/ref$steps" "$stratflow" --steps $steps
  expect_eq "reference of $steps steps: status" "$status" 0
done

# A run that keeps its checkpoint: the files of one that does not, and the checkpoint of its
# last step only.
dir=$scratch/kept
mkdir -p "$dir"
launch "$procs" "$dir" "$stratflow" --keep-checkpoint
expect_eq "kept: status" "$status" 0
for ((r = 0; r < procs; r++)); do
  cmp -s "$dir/$(file_name $r)" "$scratch/ref40/$(file_name $r)" || fail "kept: $(file_name $r) differs"
done
expect_eq "kept: checkpoints" "$(checkpoints "$dir")" "$(kept 40)"
cp -r "$dir" "$scratch/kept-copy"

# Carried on twice: to 50 steps, keeping the checkpoint again, then to 60.
launch "$procs" "$dir" "$stratflow" --resume --steps 50 --keep-checkpoint
expect_eq "carried on to 50: status" "$status" 0
expect_eq "carried on to 50: checkpoints" "$(checkpoints "$dir")" "$(kept 50)"
grep -qx ' Carrying the run of 40 steps on to 50: the output files hold 5 records' "$dir/out.txt" ||
  fail "carried on to 50: no line saying so"
launch "$procs" "$dir" "$stratflow" --resume --steps 60
same_as "a finished run carried on to 50, then 60" "$dir" 60 50

# A killed run, carried on past its end from its checkpoint of step 20; to a length that is
# no multiple of the snapshot cadence.
dir=$scratch/killed
stopped "$dir" "1 25"
launch "$procs" "$dir" "$stratflow" --resume --steps 55
same_as "a killed run carried on to 55" "$dir" 55 20

# An extension killed before its first checkpoint: the files already have the new length, the
# checkpoint still the old one. Killed after it: the checkpoint is of the new length too.
for at in "2 45|40" "3 55|50"; do
  IFS='|' read -r kill_at from <<<"$at"
  dir=$scratch/killed-extension-${kill_at// /-}
  cp -r "$scratch/kept-copy" "$dir"
  stopped "$dir" "$kill_at" --resume --steps 60
  launch "$procs" "$dir" "$stratflow" --resume --steps 60
  same_as "an extension killed as step ${kill_at#* } began" "$dir" 60 "$from"
done

# The refusals, each in a copy of a finished run (with or without its checkpoint kept): one
# line on rank 0, the status, every file as it was.
mkdir -p "$scratch/plain"
cp "$scratch"/ref40/*.nc "$scratch/plain/"
rm -f "$scratch"/kept-copy/{out,err}.txt
refusals=("a finished run that kept no checkpoint|plain||--resume --steps 60|there is no checkpoint of process 0 (checkpoint000.s*) in this directory (a run that ended keeps its last one only with --keep-checkpoint)"
          "fewer steps than the run has done|kept-copy||--resume --steps 30|checkpoint000.s000040 holds step 40, past the 30 steps of this run"
          "another snapshot cadence|kept-copy||--resume --steps 60 --snapshot-every 20|checkpoint000.s000040 was made by a run of another cadence"
          "an output file of neither length|kept-copy|truncate -s 30000 $(file_name 1)|--resume --steps 60|$(file_name 1) has 30000 bytes, not the "
          "a FIFO in place of a checkpoint|kept-copy|rm checkpoint001.s000040 && mkfifo checkpoint001.s000040|--resume --steps 60|checkpoint001.s000040 is a FIFO, not a regular file"
          "a FIFO in place of an output file|kept-copy|rm $(file_name 2) && mkfifo $(file_name 2)|--resume --steps 60|$(file_name 2) is a FIFO, not a regular file"
          "a FIFO in place of diagnostics.nc|kept-copy|rm -f diagnostics.nc && mkfifo diagnostics.nc|--resume --steps 60|diagnostics.nc is a FIFO, not a regular file"
          "a link in place of an output file|kept-copy|mv $(file_name 1) victim && ln -s victim $(file_name 1)|--resume --steps 60|$(file_name 1) is a symbolic link: the run makes its files itself and follows no link (remove it)")
# The regular files of DIR but the console's, with their sums (a FIFO is not read).
sums() { (cd "$1" && find . -maxdepth 1 -type f ! -name out.txt ! -name err.txt -exec md5sum {} + | sort); }
i=0
for case in "${refusals[@]}"; do
  IFS='|' read -r what from prepare args message <<<"$case"
  dir=$scratch/refused$((i++))
  cp -r "$scratch/$from" "$dir"
  [[ -n "$prepare" ]] && (cd "$dir" && eval "$prepare")
  before=$(sums "$dir")
  # shellcheck disable=SC2086
  launch "$procs" "$dir" "$stratflow" $args
  expect_eq "$what: status" "$status" 5
  out=$(cat "$dir/out.txt")
  [[ "$out" == " ***Cannot resume: $message"*"***" && "$out" != *$'\n'* ]] ||
    fail "$what: want the one line ' ***Cannot resume: $message…***', got: $out"
  expect_eq "$what: files" "$(sums "$dir")" "$before"
done

# Carried on to a length whose files do not fit beside the old ones (each longer file is made
# whole beside the old one before it replaces it): refused with status 6 before any file is
# touched, on every process alike; with room, carried on as ever. A file system of its own
# where mounting is allowed.
dir=$scratch/nearly-full
mkdir -p "$dir"
if mount -t tmpfs -o size=64m tmpfs "$dir" 2>/dev/null; then
  trap 'umount "$scratch/nearly-full" 2>/dev/null; rm -rf "$scratch"' EXIT
  cp "$scratch"/kept-copy/* "$dir/"
  longer=$((120 + 6 * n * rows * 4))
  # Room for one longer file and a half, not for one on every process.
  used=$(df -B1 --output=used "$dir" | tail -n 1)
  mount -o remount,size=$((used + longer * 3 / 2 + 65536)) "$dir"
  before=$(sums "$dir")
  launch "$procs" "$dir" "$stratflow" --resume --steps 60
  expect_eq "nearly full: status" "$status" 6
  out=$(cat "$dir/out.txt")
  [[ "$out" == " ***No room for the output files: they need $((longer * procs)) more bytes on the filesystem of the working directory, which has "*" free (each file holds 6 records of $((n * rows * 4)) bytes)***" ]] ||
    fail "nearly full: want the one line of no room, got: $out"
  expect_eq "nearly full: files" "$(sums "$dir")" "$before"
  mount -o remount,size=64m "$dir"
  launch "$procs" "$dir" "$stratflow" --resume --steps 60
  same_as "carried on to 60 once there is room" "$dir" 60 40
  umount "$dir"
else
  echo "skipped the nearly full disk: no file system of its own can be mounted here"
fi

finish
