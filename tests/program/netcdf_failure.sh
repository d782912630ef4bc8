# An output file that cannot be made (a process's file or diagnostics.nc) ends
# the whole launch promptly with status 2 and the library's message, with no
# process left behind; a link in the place of a file the run makes is refused.
source "$(dirname "$0")/common.bash" "$@"
export LAUNCH_TIMEOUT=120

# A directory stands where the file of a middle rank (2 of 4) belongs.
dir=$scratch/directory
mkdir -p "$dir/$(file_name $((procs / 2)))"
launch "$procs" "$dir"
expect_eq "status, directory in the way" "$status" 2
grep -qxF " Is a directory" "$dir/out.txt" || fail "no 'Is a directory' line: $(cat "$dir/out.txt")"

# A symbolic link at a name the run makes (the hold, a process's file, diagnostics.nc, a
# checkpoint) is refused in one line, status 2, before any file is made or changed: the run
# would otherwise write through it to whatever it leads to (as root, any file).
for name in stratflow.lock "$(file_name 1)" diagnostics.nc checkpoint002.s000100 checkpoint003.s000100.tmp; do
  dir=$scratch/link-${name//./-}
  mkdir -p "$dir"
  printf 'precious\n' >"$scratch/victim"
  ln -s ../victim "$dir/$name"
  launch "$procs" "$dir"
  expect_eq "a link at $name: status" "$status" 2
  expect_eq "a link at $name: the line" "$(cat "$dir/out.txt")" \
    " ***$name is a symbolic link: the run makes its files itself and follows no link (remove it)***"
  expect_eq "a link at $name: what it leads to" "$(cat "$scratch/victim")" "precious"
  expect_eq "a link at $name: files" "$(cd "$dir" && ls -A | grep -vxE 'out\.txt|err\.txt' | tr '\n' ' ')" "$name "
  expect_no_notice "a link at $name" "$dir"
done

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
