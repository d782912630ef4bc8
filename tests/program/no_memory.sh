# A run whose blocks cannot fit in its processes' memory: one line from rank 0, status 6
# (without the launcher's notice), before any file is made or removed, no process left;
# also when only one process lacks the room, and a run that fits under a limit still runs.
source "$(dirname "$0")/common.bash" "$@"

# The address-space limit would take the sanitizers' shadow memory too.
if grep -q -a -m 1 __asan_init "$stratflow"; then
  skip "an address-space limit leaves no room for the sanitizers' shadow memory"
fi

limit=$((1024 * 1024)) # KiB: 1 GiB of address space, which MPI and the program start within
# The per-process need in MiB that the refusal states must at least be that of the blocks the
# processes hold (29 of 8*NX*NY/P bytes, docs/running.md) and at most 36 of them and 64 MiB.
expect_need() { # expect_need WHAT LINE NX NY PROCS
  local need block
  need=$(sed -E 's/.* needs about ([0-9]+) MiB per process.*/\1/' <<<"$2")
  block=$(($3 * $4 / $5 * 8 / 1048576))
  ((need >= 29 * block && need <= 36 * block + 64)) ||
    fail "$1: a need of $need MiB for blocks of $block MiB"
}

# name | processes | grid | how the room is taken | the end of the line
cases=(
  "one process over the limit|1|4096 4096|limit|, and the address-space limit \(ulimit -v\) leaves [0-9]+ MiB"
  "every process over the limit|4|4096 4096|limit|, and the address-space limit \(ulimit -v\) leaves [0-9]+ MiB"
  "rank 1 alone over the limit|2|4096 4096|limit1|, and the address-space limit \(ulimit -v\) leaves [0-9]+ MiB"
  "more than the machine has|1|46340 46336|none|, and this machine has [0-9]+ MiB available"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what np grid how tail <<<"$c"
  read -r gx gy <<<"$grid"
  dir=$scratch/${what// /-}
  mkdir -p "$dir"
  # An earlier run's checkpoint, which a run that starts would remove.
  printf 'earlier run\n' >"$dir/checkpoint000.s000100"
  case $how in
    limit)
      (ulimit -v "$limit" && launch "$np" "$dir" "$stratflow" --nx "$gx" --ny "$gy" && exit $status)
      status=$?
      ;;
    limit1) launch "$np" "$dir" bash -c \
      '[[ $OMPI_COMM_WORLD_RANK != 1 ]] || ulimit -v '"$limit"'; exec "$0" "$@"' \
      "$stratflow" --nx "$gx" --ny "$gy" ;;
    none) launch "$np" "$dir" "$stratflow" --nx "$gx" --ny "$gy" ;;
  esac
  expect_eq "$what: status" "$status" 6
  procs_text=$([[ $np == 1 ]] && echo "1 process" || echo "$np processes")
  line=$(head -n 1 "$dir/out.txt")
  [[ "$line" =~ ^" ***Cannot allocate the run's blocks: $gx x $gy on $procs_text needs about "[0-9]+" MiB per process"$tail"***"$ ]] ||
    fail "$what: the refusal: got '$line'"
  expect_need "$what" "$line" "$gx" "$gy" "$np"
  expect_eq "$what: lines printed" "$(wc -l <"$dir/out.txt")" 1
  expect_no_notice "$what" "$dir"
  expect_eq "$what: files left" "$(cd "$dir" && ls -A | grep -vxE 'out\.txt|err\.txt' | tr '\n' ' ')" \
    "checkpoint000.s000100 "
  expect_eq "$what: the earlier checkpoint" "$(cat "$dir/checkpoint000.s000100")" "earlier run"
done

# A small run under the same limit has the room it needs, on one process and on two.
for np in 1 2; do
  dir=$scratch/fits-$np
  mkdir -p "$dir"
  (ulimit -v "$limit" && launch "$np" "$dir" "$stratflow" --nx 128 --ny 128 --steps 10 \
    --snapshot-every 10 --checkpoint-every 0 && exit $status)
  expect_eq "a small run under the limit on $np: status" "$?" 0
  grep -q '^  Timestep # 10 ' "$dir/out.txt" || fail "a small run under the limit on $np: no progress line"
done

leftover_processes && fail "a process is left"

finish
