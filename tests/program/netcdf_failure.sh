# An output file that cannot be made (a process's file or diagnostics.nc) ends
# the whole launch promptly with status 2 and the library's message, with no
# process left behind.
source "$(dirname "$0")/common.bash" "$@"
export LAUNCH_TIMEOUT=120

# A directory stands where the file of a middle rank (2 of 4) belongs.
dir=$scratch/directory
mkdir -p "$dir/$(file_name $((procs / 2)))"
launch "$procs" "$dir"
expect_eq "status, directory in the way" "$status" 2
grep -qxF " Is a directory" "$dir/out.txt" || fail "no 'Is a directory' line: $(cat "$dir/out.txt")"

# Rank 1's file name leads to a full disk.
dir=$scratch/full
mkdir -p "$dir"
ln -s /dev/full "$dir/project001.nc"
launch "$procs" "$dir"
expect_eq "status, full disk" "$status" 2
grep -qxF " No space left on device" "$dir/out.txt" || fail "no 'No space left' line: $(cat "$dir/out.txt")"

# A working directory that even root cannot write in; the console is kept elsewhere. The
# directory's hold is the first file a run makes, so that is what fails, with the system's reason.
out=$(cd /sys && timeout --kill-after=10 120 "$mpiexec" -n "$procs" "${mpiexec_flags[@]}" "$stratflow" 2>/dev/null)
expect_eq "status, unwritable directory" "$?" 2
grep -qE "^ \*\*\*Cannot make the hold stratflow\.lock\.[^ ]+: Permission denied\*\*\*$" <<<"$out" ||
  fail "no 'Cannot make the hold …: Permission denied' line: $out"

# An existing output file of the last rank that is read-only: immutable, which
# binds root too.
dir=$scratch/readonly
mkdir -p "$dir"
last=$dir/$(file_name $((procs - 1)))
touch "$last"
if chattr +i "$last" 2>/dev/null; then
  launch "$procs" "$dir"
  chattr -i "$last"
  expect_eq "status, read-only file" "$status" 2
  grep -qxF " Operation not permitted" "$dir/out.txt" ||
    fail "no 'Operation not permitted' line: $(cat "$dir/out.txt")"
else
  echo "skipped the read-only file: this file system has no immutable flag"
fi

# A directory where rank 0's diagnostics.nc belongs.
if ((diag_records)); then
  dir=$scratch/diagnostics
  mkdir -p "$dir/diagnostics.nc"
  launch "$procs" "$dir"
  expect_eq "status, directory in the way of diagnostics.nc" "$status" 2
  grep -qxF " Is a directory" "$dir/out.txt" || fail "no 'Is a directory' line: $(cat "$dir/out.txt")"
fi

leftover_processes && fail "a stratflow process outlived its launch"
finish
