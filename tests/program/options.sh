# The run's options under the real launcher: refusals (one line from rank 0, status 4,
# no launcher's notice, no file, no process left), the option list (also on one process
# without mpiexec), and short runs with other physics whose banner, the lines after it,
# records and assembled file show the values in force.
source "$(dirname "$0")/common.bash" "$@"

# run_case DIR ARGS...: launches the program with ARGS in a fresh DIR, on the test's grid.
run_case() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && timeout --kill-after=10 "${LAUNCH_TIMEOUT:-600}" \
      "$mpiexec" -n "$procs" "${mpiexec_flags[@]}" "$stratflow" ${grid[@]+"${grid[@]}"} "$@" \
      >out.txt 2>err.txt)
  status=$?
}

# Only the console files: the program made nothing.
expect_no_files() {
  local made
  made=$(cd "$1" && ls -A | grep -vxE 'out\.txt|err\.txt' | tr '\n' ' ')
  [[ -z "$made" ]] || fail "$2: files made: $made"
}

# Files a run cannot start from (--initial file=PATH), for the refusals below.
files=$scratch/initial-files
mkdir -p "$files"
echo "not NetCDF" >"$files/notes.nc"
have_netcdf4=0
if /usr/bin/python3 -c 'import netCDF4' 2>/dev/null; then
  have_netcdf4=1
  /usr/bin/python3 - "$files" "$n" <<'PY'
import sys
import netCDF4
import numpy as np
where, n = sys.argv[1], int(sys.argv[2])
def write(name, size, fields, nan_at=None):
    with netCDF4.Dataset(f"{where}/{name}", "w", format="NETCDF3_64BIT_OFFSET") as ds:
        ds.createDimension("y", size)
        ds.createDimension("x", size)
        for f in fields:
            values = np.ones((size, size), dtype=np.float32)
            if f == "density" and nan_at is not None:
                values[nan_at] = np.nan
            ds.createVariable(f, "f4", ("y", "x"))[:] = values
write("small.nc", n // 2, ["density"])
write("no-density.nc", n, ["u", "v"])
write("nan.nc", n, ["density"], nan_at=(n - 2, 3))
PY
fi

# Refusals (status 4): the arguments, then the line rank 0 prints (after its leading blank).
refusals=(
  "--re abc|***--re abc: not a number***"
  "--re -5|***--re -5: out of range: RE > 0 (the viscosity is ν = 1/RE)***"
  "--prandtl 0|***--prandtl 0: out of range: PR > 0 (the density diffusivity is κ = ν/PR)***"
  "--kappa -1|***--kappa -1: out of range: KAPPA ≥ 0 (κ itself, instead of --prandtl; 0: the density does not diffuse)***"
  "--g -1|***--g -1: out of range: G ≥ 0 (gravity points towards the bottom wall; 0 turns the buoyancy off)***"
  "--dt 0|***--dt 0: out of range: 10⁻⁹ ≤ DT ≤ 1000 (time must advance; within these bounds every step·DT is an exact decimal fraction, which the files' time axis holds)***"
  "--steps 0|***--steps 0: out of range: 1 ≤ N ≤ 2147483647 (a run takes at least one step)***"
  "--steps 10 --snapshot-every 20|***--snapshot-every 20: out of range: 1 ≤ K ≤ N = 10 (a run writes at least one snapshot; the files hold N/K records)***"
  "--amplitude 2|***--amplitude 2: out of range: 0 ≤ A ≤ 1 (the lighter wall row's density, 1 − A·r with r < 1, stays positive)***"
  "--seed 4294967296|***--seed 4294967296: out of range: 0 ≤ S ≤ 4294967295 (rank r's generator starts from r·86345 + S, taken to 32 bits)***"
  "--scheme upwind|***--scheme upwind: not a scheme (standard or consistent)***"
  "--density-walls cold|***--density-walls cold: not a wall condition (fixed or insulating)***"
  "--density-walls insulating|***--density-walls insulating: needs --scheme consistent (the standard scheme's transport passes density through the wall rows)***"
  "--reynolds 2048|***--reynolds: unknown option (--help lists the options)***"
  "--dt 0.001 --g 1 --dt 0.001|***--dt: given twice***"
  "--prandtl 7 --kappa 1e-4|***--kappa: --prandtl sets the diffusivity already; give one of the two***"
  "--steps|***--steps: needs a value***"
  "2048|***2048: unexpected argument (the options start with --; --help lists them)***"
  "--initial sheer|***--initial sheer: \"sheer\": unknown state (walls, interface, linear, lock, shear or file=PATH)***"
  "--initial lock,h=1|***--initial lock,h=1: \"h\": not a key of lock (x0, rho_left, rho_right, delta)***"
  "--initial lock,x0=7|***--initial lock,x0=7: x0=7: out of range: 0 < x0 < 6.2831855 (the domain's width)***"
  "--initial interface,k=$((n / 2)),a=0.01|***--initial interface,k=$((n / 2)),a=0.01: k=$((n / 2)): out of range: 1 <= k < $((n / 2)) (NX/2: the grid holds no shorter wave)***"
  "--initial shear,rho=0|***--initial shear,rho=0: rho=0: out of range: a density is positive***"
  "--initial lock --seed 5|***--seed: shapes only the standard start (--initial walls); the state --initial names has keys of its own***"
  "--initial file=$files/notes.nc|***--initial file=$files/notes.nc: not a NetCDF file***"
  "--initial file=$files/none.nc|***--initial file=$files/none.nc: cannot open it: No such file or directory***"
  "--fields density,w|***--fields density,w: unknown field w (the fields: density, u, v, vorticity, pressure)***"
  "--fields=|***--fields : no field named (give some of density, u, v, vorticity, pressure, separated by commas)***"
  "--fields density,,u|***--fields density,,u: an empty name (separate the names by single commas)***"
  "--fields density,u,v,u|***--fields density,u,v,u: u is named twice***"
  "--fields u,vorticity|***--fields u,vorticity: the density is always written: list it too (density,u,vorticity)***"
  "--diagnostics-every 5 --profiles-every 12|***--profiles-every 12: not a multiple of --diagnostics-every 5 (the profiles, spectra and background energy go in its records)***"
  "--steps 20 --snapshot-every 10 --diagnostics-every 40|***--diagnostics-every 40: out of range: 0 ≤ D ≤ N = 20 (diagnostics.nc records the initial state and every D-th step; 0 writes no diagnostics.nc; a resumed run must take the cadence of the diagnostics.nc it carries on, whose records are one time axis)***"
)
if ((have_netcdf4)); then
  refusals+=(
    "--initial file=$files/small.nc|***--initial file=$files/small.nc: density is over (y = $((n / 2)), x = $((n / 2))), not this run's grid (y = $n, x = $n)***"
    "--initial file=$files/no-density.nc|***--initial file=$files/no-density.nc: no variable density (the file holds density, and u and v or neither, over (y, x) or (t, y, x))***"
    "--initial file=$files/nan.nc|***--initial file=$files/nan.nc: density is not finite at y = $((n - 2)), x = 3 (indices from 0)***"
  )
fi
for entry in "${refusals[@]}"; do
  args=${entry%%|*}
  want=${entry#*|}
  dir=$scratch/refused
  # shellcheck disable=SC2086
  run_case "$dir" $args
  expect_eq "status of '$args'" "$status" 4
  expect_eq "message of '$args'" "$(grep -cxF " $want" "$dir/out.txt")" 1
  expect_eq "other lines of '$args'" "$(grep -cvxF " $want" "$dir/out.txt")" 0
  expect_no_notice "'$args'" "$dir"
  expect_no_files "$dir" "$args"
  leftover_processes && fail "'$args': a process is left"
done

# The option list, and nothing else: under the launcher from rank 0, and from one process
# started alone, which needs neither mpiexec nor its flags (as root).
usage=' Usage: mpiexec -n '$build_procs' $(scripts/mpiexec-flags) build/stratflow [options]'
dir=$scratch/help
run_case "$dir" --help
expect_eq "status of --help" "$status" 0
for want in "--re RE" "--prandtl PR" "--kappa KAPPA" "--g G" "--dt DT" "--steps N" \
            "--snapshot-every K" "--fields LIST" "--checkpoint-every C" "--amplitude A" "--seed S" "--resume" \
            "default 0.002" "default $build_nt, the build's"; do
  grep -qF -- "$want" "$dir/out.txt" || fail "--help does not show '$want'"
done
grep -qxF -- "$usage" "$dir/out.txt" || fail "--help: no usage line '$usage'"
expect_eq "--help: its first line" "$(head -n 1 "$dir/out.txt")" "$usage"
expect_no_files "$dir" "--help"
alone=$scratch/help-alone
mkdir -p "$alone"
(cd "$alone" && timeout --kill-after=10 120 "$stratflow" ${grid[@]+"${grid[@]}"} --help >out.txt 2>err.txt)
expect_eq "status of --help on one process without mpiexec" "$?" 0
cmp -s "$dir/out.txt" "$alone/out.txt" ||
  fail "--help without mpiexec: not the list rank 0 prints: $(diff "$dir/out.txt" "$alone/out.txt" | head -n 3 | tr '\n' ' ')"
expect_eq "--help without mpiexec: lines on stderr" "$(wc -l <"$alone/err.txt")" 0
expect_no_files "$alone" "--help without mpiexec"

stars=" $(printf '%.0s*' {1..53})"
# check_banner DIR DT NT RE KAPPA: rank 0's banner with these values.
check_banner() {
  local banner=("$stars" " * 2D Parallel Stratified Navier stokes" "$stars" " * N = $n"
                " * dt = $2" " * nt: $3" " * Re = $4" " * Thermal diffusivity: $5"
                " * Number of processors: $procs" " * Run type: DNS " "$stars")
  local head i
  mapfile -t head < <(grep -v '^ \*\*\* SUCCESS' "$1/out.txt" | head -n 11)
  for i in "${!banner[@]}"; do expect_eq "$1: banner line $((i + 1))" "${head[$i]:-}" "${banner[$i]}"; done
}

# expect_stated WHAT DIR LINE...: after its 11 lines the banner goes on with these lines
# (each "* What it sets: value", after the console's blank) and a row of stars, or, without
# any, the run goes on at once. The test's grid is stated first when it is not the build's.
expect_stated() {
  local what=$1 dir=$2 want=() got=() line i
  shift 2
  # A grid other than the build's, as the test's grid options give it, comes first.
  ((n != build_n)) && set -- "* Grid points in x, over the period: $n" \
    "* Grid points in y, between the walls: $n" "$@"
  for line in "$@"; do want+=(" $line"); done
  (($#)) && want+=("$stars")
  mapfile -t got < <(grep -v '^ \*\*\* SUCCESS' "$dir/out.txt" | tail -n +12 | head -n $((${#want[@]} + 1)))
  for i in "${!want[@]}"; do expect_eq "$what: line $((12 + i))" "${got[$i]:-}" "${want[$i]}"; done
  line=${got[${#want[@]}]:-}
  [[ "$line" == "  Timestep # "* || "$line" == " Resuming after step "* ]] ||
    fail "$what: after the banner's lines: '$line'"
}

# The lines after the banner: for each case, the arguments after those of a short run, then
# what the banner states of them, in the option table's order (CADENCE and NO_CHECKPOINTS:
# the short run's --snapshot-every 1 and --checkpoint-every 0, where the build's cadences are
# others). The options the banner's own lines show (--re, --prandtl, --kappa, --dt, --steps)
# and those given their defaults add nothing. The last case keeps its checkpoint, and a run
# that carries it on states the same.
short=(--steps 2 --snapshot-every 1)
cadence=()
((build_plot_freq != 1)) && cadence=("* Steps between density snapshots: 1")
no_checkpoints=()
((build_checkpoint_freq != 0)) && no_checkpoints=("* Steps between checkpoints of the whole state: 0")
banners=(
  "short||CADENCE"
  "defaults given|--scheme standard --initial walls --fields density --density-walls fixed --g 9.810 --amplitude 0.5 --seed 23456|CADENCE"
  "consistent, interface, fields|--scheme consistent --initial interface --fields density,u,v,vorticity|CADENCE|* Fields every snapshot writes: density,u,v,vorticity|* Initial state: interface|* Time-stepping scheme: consistent"
  "the banner's own|--re 2048 --prandtl 7 --dt=0.001 --initial lock,x0=2|CADENCE|* Initial state: lock,x0=2"
  "perturbation|--amplitude=0.25 --seed 7 --fields u,density|CADENCE|* Fields every snapshot writes: density,u|* Largest departure of a wall row's density from 1: 0.25|* Seed of the wall perturbation: 7"
  "diagnostics' cadences|--diagnostics-every 1 --profiles-every 2|CADENCE|* Steps between diagnostics records: 1|* Steps between the diagnostics records that carry the profiles, spectra and background energy: 2"
  "walls and budget|--scheme consistent --density-walls insulating --g 4.905 --checkpoint-every 0 --wall-time 1:00:00 --keep-checkpoint|* Gravitational acceleration: 4.905|CADENCE|NO_CHECKPOINTS|* Time budget of the launch, counted from its start: 1:00:00|* Time-stepping scheme: consistent|* Density condition at the walls: insulating|* Keep the last checkpoint: on"
)
for entry in "${banners[@]}"; do
  IFS='|' read -r -a parts <<<"$entry"
  what=${parts[0]}
  read -r -a args <<<"${parts[1]}"
  want=()
  for line in "${parts[@]:2}"; do
    case $line in
      CADENCE) want+=(${cadence[@]+"${cadence[@]}"}) ;;
      NO_CHECKPOINTS) want+=(${no_checkpoints[@]+"${no_checkpoints[@]}"}) ;;
      *) want+=("$line") ;;
    esac
  done
  dir=$scratch/banner
  run_case "$dir" "${short[@]}" "${args[@]}"
  expect_eq "banner, $what: status" "$status" 0
  if [[ "$what" == "the banner's own" ]]; then
    check_banner "$dir" 0.001 2 2048 6.975447e-05
  else
    check_banner "$dir" 0.002 2 1024 0.0009765625
  fi
  expect_stated "banner, $what" "$dir" ${want[@]+"${want[@]}"}
done
launch "$procs" "$dir" "$stratflow" ${grid[@]+"${grid[@]}"} --resume --steps 3 --snapshot-every 1 "${args[@]}"
expect_eq "banner of the resumed run: status" "$status" 0
expect_stated "banner of the resumed run" "$dir" ${want[@]+"${want[@]}"}
expect_eq "banner of the resumed run: resume line" "$(grep '^ Resuming' "$dir/out.txt")" \
  " Resuming after step 2, from the checkpoints of that step"

# records_of FILE: the length of the t dimension.
records_of() { ncdump -h "$1" | sed -n 's/^\tt = \([0-9]*\) ;.*/\1/p'; }

# Re 2048 with Prandtl number 7: the density diffuses seven times more slowly than the
# velocity, on systems of its own. Twenty steps with a snapshot every ten.
dir=$scratch/re2048-pr7
options=(--re 2048 --prandtl 7 --steps 20 --snapshot-every 10)
run_case "$dir" "${options[@]}"
expect_eq "Re 2048, Pr 7: status" "$status" 0
check_banner "$dir" 0.002 20 2048 6.975447e-05
mapfile -t progress < <(grep '^  Timestep # ' "$dir/out.txt")
expect_eq "Re 2048, Pr 7: progress lines" "${#progress[@]}" 2
[[ "${progress[0]:-}" == "  Timestep # 10 Model time: 0.020000001 val: ("* ]] || fail "progress line 1: ${progress[0]:-}"
[[ "${progress[1]:-}" == "  Timestep # 20 Model time: 0.040000003 val: ("* ]] || fail "progress line 2: ${progress[1]:-}"
if command -v ncdump >/dev/null; then
  expect_eq "Re 2048, Pr 7: records in the files" "$(records_of "$dir/project000.nc")" 2
fi
"$summarise" "$dir" "$procs" >"$dir/records.txt" || fail "records unreadable: $(cat "$dir/records.txt")"
expect_eq "Re 2048, Pr 7: records" "$(wc -l <"$dir/records.txt")" $((procs * 2))
awk '$5 != 0 { print "non-finite values:", $0 }
     $6 > 1e-5 { print "wall row moved:", $0 }' "$dir/records.txt" >"$dir/problems.txt"
[[ -s "$dir/problems.txt" ]] && fail "Re 2048, Pr 7: $(cat "$dir/problems.txt")"
# Its diagnostics: the parameters in force, and every figure finite.
diag_freq=$build_diag_freq
if ((diag_freq)) && command -v ncdump >/dev/null; then
  header=$(ncdump -h "$dir/diagnostics.nc")
  for want in ":steps = 20 ;" ":snapshot_every = 10 ;" ":reynolds_number = 2048.f ;" \
              ":diffusivity = 6.975447e-05f ;" ":dt = 0.002f ;"; do
    grep -qF -- "$want" <<<"$header" || fail "diagnostics.nc: no '$want'"
  done
  values=$(ncdump -v kinetic_energy,potential_energy,mean_density,max_abs_u,max_abs_v,cfl,max_abs_divergence,enstrophy \
             "$dir/diagnostics.nc" | sed -n '/^data:/,$p')
  grep -qiE 'nan|inf' <<<"$values" && fail "diagnostics.nc: figures not finite: $values"
  expect_eq "diagnostics.nc: records" "$(ncdump -h "$dir/diagnostics.nc" | sed -n 's/.*t = UNLIMITED ; \/\/ (\([0-9]*\) currently).*/\1/p')" \
    $((20 / diag_freq + 1))
fi
# Assembled with the run's options: its time axis and parameters.
if [[ -x "${STRATFLOW_POST:-}" ]]; then
  "$STRATFLOW_POST" "${options[@]}" "$dir" >"$dir/post.txt" 2>&1 || fail "post-processing: $(cat "$dir/post.txt")"
  if command -v ncdump >/dev/null; then
    header=$(ncdump -h "$dir/density.nc")
    for want in ":reynolds_number = 2048.f ;" ":diffusivity = 6.975447e-05f ;" ":steps = 20 ;" ":snapshot_every = 10 ;" \
                "t = UNLIMITED ; // (2 currently)"; do
      grep -qF -- "$want" <<<"$header" || fail "density.nc: no '$want'"
    done
    expect_eq "density.nc: t" "$(ncdump -v t "$dir/density.nc" | sed -n 's/^ t = \(.*\) ;$/\1/p')" \
      "0.02, 0.04"
  fi
  # Without options it takes them from diagnostics.nc, which the run left: the same
  # parameters; without that too the files do not fit the build's run (unless
  # that run has two records too), and it says so (given the test's grid, when that is not
  # the build's, so that the records are what differs).
  if [[ -f "$dir/diagnostics.nc" ]] && command -v ncdump >/dev/null; then
    mv "$dir/density.nc" "$dir/with-options.nc"
    "$STRATFLOW_POST" "$dir" >"$dir/post.txt" 2>&1 || fail "post from diagnostics.nc: $(cat "$dir/post.txt")"
    expect_eq "density.nc from diagnostics.nc" \
      "$(ncdump -h "$dir/density.nc" | grep -E '^\s+:(reynolds_number|viscosity|diffusivity|gravity|dt|steps|snapshot_every) = ')" \
      "$(ncdump -h "$dir/with-options.nc" | grep -E '^\s+:(reynolds_number|viscosity|diffusivity|gravity|dt|steps|snapshot_every) = ')"
    rm -f "$dir/with-options.nc" "$dir/density.nc"
    mv "$dir/diagnostics.nc" "$dir/diagnostics.kept"
  fi
  if ((build_records != 2)); then
    rm -f "$dir/density.nc"
    if "$STRATFLOW_POST" ${grid[@]+"${grid[@]}"} "$dir" >"$dir/post.txt" 2>&1; then
      fail "post-processing without the run's options went ahead"
    fi
    grep -qF "project000.nc holds 2 records" "$dir/post.txt" ||
      fail "post without options: $(cat "$dir/post.txt")"
    [[ -e "$dir/density.nc" ]] && fail "post without options made density.nc"
  fi
fi

# A run without diagnostics (as a build with STRATFLOW_DIAG_FREQ=0 makes it) leaves no
# earlier run's diagnostics.nc behind, which stratflow-post would take for this run's.
without_diagnostics=${6:-}
if [[ -x "$without_diagnostics" ]]; then
  dir=$scratch/stale-diagnostics
  rm -rf "$dir"
  mkdir -p "$dir"
  if [[ -f "$scratch/re2048-pr7/diagnostics.kept" ]]; then
    cp "$scratch/re2048-pr7/diagnostics.kept" "$dir/diagnostics.nc"
  else
    echo "an earlier run's diagnostics" >"$dir/diagnostics.nc"
  fi
  launch "$procs" "$dir" "$without_diagnostics" ${grid[@]+"${grid[@]}"} --steps 2 --snapshot-every 1
  expect_eq "a run without diagnostics: status" "$status" 0
  [[ -e "$dir/diagnostics.nc" ]] && fail "a run without diagnostics left an earlier diagnostics.nc"
fi

# The diagnostics' cadences of one run: a record every 5 steps, the profiles, spectra and
# background energy in every other one (NaN in the rest), stated in the attributes, which
# stratflow-post takes; and with 0 no diagnostics.nc, not even an earlier run's.
if command -v ncdump >/dev/null; then
  dir=$scratch/cadences
  run_case "$dir" --diagnostics-every 5 --profiles-every 10 --steps 20 --snapshot-every 10
  expect_eq "cadences: status" "$status" 0
  expect_eq "cadences: steps" "$(nc_values "$dir/diagnostics.nc" step | tr '\n' ' ')" "0 5 10 15 20 "
  header=$(ncdump -h "$dir/diagnostics.nc")
  for want in ":diagnostics_every = 5 ;" ":profiles_every = 10 ;" ":steps = 20 ;"; do
    grep -qF -- "$want" <<<"$header" || fail "cadences: diagnostics.nc has no '$want'"
  done
  expect_eq "cadences: records with the background energy" \
    "$(nc_values "$dir/diagnostics.nc" background_potential_energy | awk '{ printf "%s ", ($1 == "NaN" ? "-" : "x") }')" \
    "x - x - x "
  # A profile's values record by record: n of each, numbers in the records of steps 0, 10, 20.
  expect_eq "cadences: records with the profiles" \
    "$(nc_values "$dir/diagnostics.nc" mean_density_profile |
       awk -v n="$n" 'NF { r = int(k / n); k++; if ($1 != "NaN" && $1 != "_") kept[r]++ }
                      END { for (r = 0; r < 5; r++) printf "%d ", kept[r] + 0 }')" \
    "$n 0 $n 0 $n "
  if [[ -x "${STRATFLOW_POST:-}" ]]; then
    "$STRATFLOW_POST" "$dir" >"$dir/post.txt" 2>&1 || fail "cadences: post-processing: $(cat "$dir/post.txt")"
    grep -qF ":diagnostics_every = 5 ;" <<<"$(ncdump -h "$dir/density.nc")" ||
      fail "cadences: density.nc does not record the diagnostics' cadence"
    "$STRATFLOW_POST" --diagnostics-every 10 "$dir" >"$dir/post.txt" 2>&1 &&
      fail "cadences: post-processing with another --diagnostics-every went ahead"
    grep -qF -- "--diagnostics-every 10: $dir/diagnostics.nc says diagnostics_every = 5" "$dir/post.txt" ||
      fail "cadences: post with another cadence: $(cat "$dir/post.txt")"
  fi
  dir=$scratch/no-diagnostics
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$scratch/cadences/diagnostics.nc" "$dir/"
  launch "$procs" "$dir" "$stratflow" ${grid[@]+"${grid[@]}"} --diagnostics-every 0 --steps 2 --snapshot-every 1
  expect_eq "--diagnostics-every 0: status" "$status" 0
  [[ -e "$dir/diagnostics.nc" ]] && fail "--diagnostics-every 0 left an earlier diagnostics.nc"
fi

# Weaker gravity, a smaller step, another perturbation: the values in force in the
# banner and the progress lines, and the wall rows as the generator made them.
dir=$scratch/weaker
run_case "$dir" --g 4.905 --dt=0.001 --steps 4 --snapshot-every 2 --amplitude 0.25 --seed 7
expect_eq "weaker gravity: status" "$status" 0
check_banner "$dir" 0.001 4 1024 0.0009765625
grep -q "^  Timestep # 4 Model time: 0.004 val: " "$dir/out.txt" ||
  fail "weaker gravity: no progress line at step 4"
"$summarise" "$dir" "$procs" 0.25 7 >"$dir/records.txt" || fail "records unreadable: $(cat "$dir/records.txt")"
expect_eq "weaker gravity: records" "$(wc -l <"$dir/records.txt")" $((procs * 2))
awk '$5 != 0 { print "non-finite values:", $0 }
     $6 > 1e-5 { print "wall row moved:", $0 }' "$dir/records.txt" >"$dir/problems.txt"
[[ -s "$dir/problems.txt" ]] && fail "weaker gravity: $(cat "$dir/problems.txt")"
# The standard perturbation does not fit these wall rows.
"$summarise" "$dir" "$procs" >"$dir/standard.txt"
awk '$6 > 1e-3 { moved = 1 } END { exit !moved }' "$dir/standard.txt" ||
  fail "weaker gravity: the wall rows are the standard run's"

# The consistent scheme: the fluid at rest under gravity stays at rest, every step
# from the standard start ends with a divergence-free velocity, and the files say
# which scheme made them.
if ((diag_freq > 0 && diag_freq <= 20)); then
  dir=$scratch/consistent-rest
  run_case "$dir" --scheme consistent --amplitude 0 --steps 20 --snapshot-every 10
  expect_eq "consistent at rest: status" "$status" 0
  for var in max_abs_u max_abs_v; do
    nc_values "$dir/diagnostics.nc" $var | awk -v var=$var '$1 > 1e-6 { print "consistent at rest:", var, $1 }' \
      >>"$dir/problems.txt"
  done
  # And at rest in a stable linear profile: the buoyancy is a gradient there too.
  run_case "$dir-stratified" --scheme consistent --initial linear,a=0 --steps 20 --snapshot-every 10
  expect_eq "consistent at rest, stratified: status" "$status" 0
  for var in max_abs_u max_abs_v; do
    nc_values "$dir-stratified/diagnostics.nc" $var |
      awk -v var=$var '$1 > 1e-6 { print "consistent at rest, stratified:", var, $1 }' >>"$dir/problems.txt"
  done
  dir=$scratch/consistent
  run_case "$dir" --scheme consistent --steps 20 --snapshot-every 10
  expect_eq "consistent: status" "$status" 0
  nc_values "$dir/diagnostics.nc" max_abs_divergence |
    awk '$1 > 1e-4 { print "consistent: divergence", $1 }' >"$dir/problems.txt"
  nc_values "$dir/diagnostics.nc" max_abs_v | tail -n 1 |
    awk '!($1 > 1e-5) { print "consistent: the flow does not move:", $1 }' >>"$dir/problems.txt"
  cat "$scratch/consistent-rest/problems.txt" >>"$dir/problems.txt"
  [[ -s "$dir/problems.txt" ]] && fail "$(cat "$dir/problems.txt")"
  header=$(ncdump -h "$dir/diagnostics.nc")
  [[ $header == *':scheme = "consistent" ;'* ]] ||
    fail "consistent: diagnostics.nc does not record the scheme"
  [[ $header == *':density_walls = "fixed" ;'* ]] ||
    fail "consistent: diagnostics.nc does not record the density walls"
  # Insulating walls: after the first step no density passes either wall, though
  # the standard start's wall rows differ from their neighbours.
  dir=$scratch/insulating
  run_case "$dir" --scheme consistent --density-walls insulating --steps 20 --snapshot-every 10
  expect_eq "insulating: status" "$status" 0
  for var in bottom_wall_flux top_wall_flux; do
    nc_values "$dir/diagnostics.nc" $var | tail -n +2 |
      awk -v var=$var '!($1 < 1e-9 && $1 > -1e-9) { print "insulating:", var, $1 }' >>"$dir/problems.txt"
  done
  [[ -s "$dir/problems.txt" ]] && fail "$(cat "$dir/problems.txt")"
  [[ $(ncdump -h "$dir/diagnostics.nc") == *':density_walls = "insulating" ;'* ]] ||
    fail "insulating: diagnostics.nc does not record the density walls"
fi

# A diffusivity of its own, one step and one snapshot.
dir=$scratch/kappa
run_case "$dir" --kappa=1e-4 --steps 1 --snapshot-every 1
expect_eq "kappa 1e-4: status" "$status" 0
check_banner "$dir" 0.002 1 1024 1e-04
expect_eq "kappa 1e-4: progress lines" "$(grep -c '^  Timestep # 1 Model time: 0.002 val: ' "$dir/out.txt")" 1

# A time step five times the standard one: on the standard grid the CFL number passes 1
# at step 180. The console says so once, with the step, and the run goes on to its end.
if ((standard && diag_freq > 0 && 180 % diag_freq == 0)); then
  dir=$scratch/cfl
  run_case "$dir" --dt 0.01 --steps 200 --snapshot-every 100
  expect_eq "dt 0.01: status" "$status" 0
  expect_eq "dt 0.01: CFL lines" "$(grep -c '^ \*\*\*The CFL number is ' "$dir/out.txt")" 1
  grep -qE '^ \*\*\*The CFL number is 1\.[0-9]+ after step 180, above 1: the run goes on, but may become unstable\*\*\*$' \
    "$dir/out.txt" || fail "no CFL line naming step 180: $(grep CFL "$dir/out.txt")"
  expect_eq "dt 0.01: progress lines" "$(grep -c '^  Timestep # ' "$dir/out.txt")" 2
fi
finish
