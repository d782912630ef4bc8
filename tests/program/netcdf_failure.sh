# An output file that cannot be made ends the whole launch promptly with status
# 2 and the library's message, with no process left behind.
source "$(dirname "$0")/common.bash" "$@"
export LAUNCH_TIMEOUT=120

# A directory stands where rank 2's file belongs.
dir=$scratch/directory
mkdir -p "$dir/project002.nc"
launch 4 "$dir"
expect_eq "status, directory in the way" "$status" 2
grep -qxF " Is a directory" "$dir/out.txt" || fail "no 'Is a directory' line: $(cat "$dir/out.txt")"

# Rank 1's file name leads to a full disk.
dir=$scratch/full
mkdir -p "$dir"
ln -s /dev/full "$dir/project001.nc"
launch 4 "$dir"
expect_eq "status, full disk" "$status" 2
grep -qxF " No space left on device" "$dir/out.txt" || fail "no 'No space left' line: $(cat "$dir/out.txt")"

leftover_processes && fail "a stratflow process outlived its launch"
finish
