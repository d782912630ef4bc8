# Output files that cannot fit where the run makes them: one line from rank 0,
# status 6 (without the launcher's notice), before any file is made or removed, no
# process left.
source "$(dirname "$0")/common.bash" "$@"

dir=$scratch/no-room
mkdir -p "$dir"
# An earlier run's checkpoint, which a run that starts would remove.
printf 'earlier run\n' >"$dir/checkpoint000.s000100"
# The longest run the options take, a snapshot after every step: more than any
# disk holds (about 2^31 records of n*rows floats per process).
launch "$procs" "$dir" "$stratflow" --steps 2147483647 --snapshot-every 1
expect_eq "status" "$status" 6
record_bytes=$((n * rows * 4))
need=$(( (120 + 2147483647 * record_bytes) * procs ))
line=$(grep -F '***No room for the output files' "$dir/out.txt")
[[ "$line" == " ***No room for the output files: they need $need more bytes on the filesystem of the working directory, which has "*" free (each file holds 2147483647 records of $record_bytes bytes)***" ]] ||
  fail "the refusal: got '$line'"
expect_eq "lines printed" "$(wc -l <"$dir/out.txt")" 1
expect_no_notice "no room" "$dir"
expect_eq "files left" "$(cd "$dir" && ls -A | grep -vxE 'out\.txt|err\.txt' | tr '\n' ' ')" \
  "checkpoint000.s000100 "
expect_eq "the earlier checkpoint" "$(cat "$dir/checkpoint000.s000100")" "earlier run"
leftover_processes && fail "a process is left"

finish
