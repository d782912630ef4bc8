# A launch on any process count but the build's prints its reason on every
# process, creates no file and ends with status 1 (without the launcher's notice): a
# count that does not divide the grid, or one that divides it into blocks of another
# size; so does one process started without mpiexec.
source "$(dirname "$0")/common.bash" "$@"

# Around the build's count: 1, 2, 3, 5 and 8 for the standard four.
counts=()
for p in 1 $((procs / 2)) $((procs - 1)) $((procs + 1)) $((2 * procs)); do
  ((p >= 1 && p != procs)) && [[ " ${counts[*]} " != *" $p "* ]] && counts+=("$p")
done
for p in "${counts[@]}"; do
  if ((n % p != 0)); then
    message="***Number of processors must divide evenly into n***"
  else
    message="***block size is not correct***"
  fi
  dir=$scratch/np$p
  mkdir -p "$dir"
  launch "$p" "$dir"
  expect_eq "status with $p processes" "$status" 1
  expect_eq "message lines with $p processes" "$(grep -cxF " $message" "$dir/out.txt")" "$p"
  expect_eq "other lines with $p processes" "$(grep -vcxF " $message" "$dir/out.txt")" 0
  expect_eq "files with $p processes" "$(ls "$dir" | grep -c '\.nc$')" 0
  expect_no_notice "$p processes" "$dir"
done
# One process started alone, without mpiexec: the same refusal.
if ((procs != 1)); then
  message="***block size is not correct***"
  dir=$scratch/alone
  mkdir -p "$dir"
  (cd "$dir" && timeout --kill-after=10 120 "$stratflow" >out.txt 2>err.txt)
  expect_eq "status of one process alone" "$?" 1
  expect_eq "lines of one process alone" "$(cat "$dir/out.txt")" " $message"
  expect_eq "files of one process alone" "$(ls "$dir" | grep -c '\.nc$')" 0
fi
finish
