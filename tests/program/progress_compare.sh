# The comparison of two consoles' progress lines that the program tests share:
# it passes for the same lines and fails for a console without progress lines
# (as a pattern that does not match the program's would see it), for a line
# missing and for a value that differs.
source "$(dirname "$0")/common.bash" "$@"

# console FILE STEP... : a console as rank 0 prints it, a progress line per step.
console() {
  local file=$1 step
  shift
  {
    echo " *** SUCCESS creating netcdf file! ***"
    for step in "$@"; do
      printf '  Timestep # %d Model time: %s val: (-0.06924205,0.17517212)\n' "$step" "0.$step"
    done
    echo " ***Total Elapsed Time***: 12.5"
  } >"$file"
}

# failures_of ARGS...: how many checks expect_same_progress fails with ARGS.
failures_of() { (failures=0; expect_same_progress "case" "$@" >/dev/null; echo "$failures"); }

console "$scratch/a" 100 200 300
console "$scratch/same" 100 200 300
console "$scratch/short" 100 200
console "$scratch/none"
sed 's/0.17517212)/0.17517213)/' "$scratch/a" >"$scratch/other-value"
sed 's/^  Timestep/ Timestep/' "$scratch/a" >"$scratch/one-blank"

expect_eq "the same lines" "$(failures_of "$scratch/a" "$scratch/same" 3)" 0
cases=("none none" "one-blank one-blank" "a short" "a other-value" "a same-but-four")
for case in "${cases[@]}"; do
  read -r a b <<<"$case"
  [[ -e "$scratch/$b" ]] || cp "$scratch/a" "$scratch/$b"
  count=3
  [[ $b == same-but-four ]] && count=4
  got=$(failures_of "$scratch/$a" "$scratch/$b" "$count")
  ((got > 0)) || fail "$a against $b passed"
done
finish
