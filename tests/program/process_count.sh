# A launch on any process count but four prints its reason on every process,
# creates no file and ends with status 1.
source "$(dirname "$0")/common.bash" "$@"

for case in "1 ***block size is not correct***" "2 ***block size is not correct***" \
            "3 ***Number of processors must divide evenly into n***" \
            "8 ***block size is not correct***"; do
  procs=${case%% *}
  message=${case#* }
  dir=$scratch/np$procs
  mkdir -p "$dir"
  launch "$procs" "$dir"
  expect_eq "status with $procs processes" "$status" 1
  expect_eq "message lines with $procs processes" "$(grep -cxF " $message" "$dir/out.txt")" "$procs"
  expect_eq "other lines with $procs processes" "$(grep -vcxF " $message" "$dir/out.txt")" 0
  expect_eq "files with $procs processes" "$(ls "$dir" | grep -c '\.nc$')" 0
done
finish
