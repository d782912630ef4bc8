# --fields under the real launcher: a run that writes every field writes the same density
# records, bit for bit, and the same console as a run of the density alone, but for the line
# after the banner that names the fields; its files hold
# the other fields after the density; a run that kept its checkpoint is carried on to
# another length with its fields, to the files of a run never stopped, and a resume with
# other fields is refused.
source "$(dirname "$0")/common.bash" "$@"

all=density,u,v,vorticity,pressure
record_bytes=$((n * rows * 4))
short=(--steps 2 --snapshot-every 1 --checkpoint-every 0)

mkdir -p "$scratch/density" "$scratch/all" "$scratch/longer" "$scratch/carried"
launch "$procs" "$scratch/density" "$stratflow" "${short[@]}"
expect_eq "status of the run of the density" "$status" 0
launch "$procs" "$scratch/all" "$stratflow" "${short[@]}" --fields "$all"
expect_eq "status of the run of every field" "$status" 0
# The density is the first variable of both files, its records after the header.
for ((r = 0; r < procs; r++)); do
  f=$(file_name "$r")
  a=$scratch/density/$f b=$scratch/all/$f
  header_a=$(($(stat -c %s "$a") - 2 * record_bytes))
  header_b=$(($(stat -c %s "$b") - 5 * 2 * record_bytes))
  expect_eq "$f: header of the density alone" "$header_a" 120
  expect_eq "$f: header of every field" "$header_b" 304
  cmp -s -n $((2 * record_bytes)) -i "$header_a:$header_b" "$a" "$b" ||
    fail "$f: the density's records differ between --fields density and --fields $all"
  expect_eq "$f: variables" "$(ncdump -h "$b" | sed -n 's/^\tfloat \([a-z]*\)(t, x, y) ;$/\1/p' | tr '\n' ' ')" \
    "vorticity u v omega pressure "
done
# The same console but for the line after the banner that states the fields, and the time:
# rank 0's lines in their order; every process's file lines interleave with them as the
# processes happen to write, so those are compared as a set.
console() {
  grep -v -e '^ \*\*\*Total Elapsed Time\*\*\*: ' -e '^ \* Fields every snapshot writes: ' -e ' SUCCESS ' "$1"
}
file_lines() { grep ' SUCCESS ' "$1" | sort; }
expect_eq "console" "$(console "$scratch/all/out.txt")" "$(console "$scratch/density/out.txt")"
expect_eq "file lines" "$(file_lines "$scratch/all/out.txt")" "$(file_lines "$scratch/density/out.txt")"
expect_eq "the fields stated after the banner" \
  "$(grep '^ \* Fields every snapshot writes: ' "$scratch/all/out.txt")" " * Fields every snapshot writes: $all"
grep -q '^ \* Fields every snapshot writes: ' "$scratch/density/out.txt" &&
  fail "a run of the density alone states its fields after the banner"
grep -q "^:fields = \"$all\" ;" <(ncdump -h "$scratch/all/diagnostics.nc" | tr -d '\t') ||
  ((diag_freq == 0)) || fail "diagnostics.nc does not record the fields"

# A run of two fields that keeps its checkpoint, carried on from 2 to 4 steps, against one of 4.
launch "$procs" "$scratch/longer" "$stratflow" --steps 4 --snapshot-every 1 --checkpoint-every 0 \
  --fields vorticity,density
expect_eq "status of the run of 4 steps" "$status" 0
launch "$procs" "$scratch/carried" "$stratflow" "${short[@]}" --fields density,vorticity --keep-checkpoint
expect_eq "status of the run that keeps its checkpoint" "$status" 0
launch "$procs" "$scratch/carried" "$stratflow" --resume --steps 4 --snapshot-every 1 --checkpoint-every 0
expect_eq "status of a resume with other fields" "$status" 5
grep -q "^ \*\*\*Cannot resume: checkpoint000.s000002 was made by a run that wrote other fields: density,vorticity (this one: density; --fields)\*\*\*$" \
  "$scratch/carried/out.txt" || fail "resume with other fields: $(grep Cannot "$scratch/carried/out.txt")"
launch "$procs" "$scratch/carried" "$stratflow" --resume --steps 4 --snapshot-every 1 --checkpoint-every 0 \
  --fields density,vorticity
expect_eq "status of the run carried on" "$status" 0
for ((r = 0; r < procs; r++)); do
  f=$(file_name "$r")
  cmp -s "$scratch/longer/$f" "$scratch/carried/$f" || fail "$f: the run carried on differs from the run of 4 steps"
done
finish
