# Shared by the program tests: arguments, a scratch directory and a launcher.
# Usage in a test: source "$(dirname "$0")/common.bash" "$@"
set -uo pipefail
stratflow=$1
summarise=$2
mpiexec=$3
IFS=';' read -r -a mpiexec_flags <<<"${4:-}"

# The run the program was built for, which its options default to (CTest passes it; the
# standard run otherwise).
build_n=${STRATFLOW_N:-1024}
build_procs=${STRATFLOW_NPROC:-4}
build_nt=${STRATFLOW_NT:-2000}
build_plot_freq=${STRATFLOW_PLOT_FREQ:-100}
build_checkpoint_freq=${STRATFLOW_CHECKPOINT_FREQ:-1000}
build_diag_freq=${STRATFLOW_DIAG_FREQ:-10}
build_records=$((build_nt / build_plot_freq))

# The run the test makes: the build's, or the one STRATFLOW_RUN chooses with options on an
# N x N grid (--nx N --ny N --steps NT --snapshot-every K, and --checkpoint-every,
# --diagnostics-every, --profiles-every) on STRATFLOW_RUN_PROCS processes. A launch of the
# program without arguments of its own takes all of run_options; one with arguments of its
# own takes grid (the --nx and --ny among them), which keeps it on the test's grid.
read -r -a run_options <<<"${STRATFLOW_RUN:-}"
n=$build_n
procs=${STRATFLOW_RUN_PROCS:-$build_procs}
nt=$build_nt
plot_freq=$build_plot_freq
checkpoint_freq=$build_checkpoint_freq
diag_freq=$build_diag_freq
grid=()
run_ny=$n
for ((k = 0; k < ${#run_options[@]}; k += 2)); do
  value=${run_options[k + 1]-}
  [[ $value =~ ^[0-9]+$ ]] || { echo "STRATFLOW_RUN: ${run_options[k]} needs a whole number" >&2; exit 1; }
  case ${run_options[k]} in
    --nx) n=$value grid+=(--nx "$value") ;;
    --ny) run_ny=$value grid+=(--ny "$value") ;;
    --steps) nt=$value ;;
    --snapshot-every) plot_freq=$value ;;
    --checkpoint-every) checkpoint_freq=$value ;;
    --diagnostics-every) diag_freq=$value ;;
    --profiles-every) ;;
    *) echo "STRATFLOW_RUN: ${run_options[k]}: not an option these tests follow" >&2; exit 1 ;;
  esac
done
((${#grid[@]} == 0 || (${#grid[@]} == 4 && n == run_ny))) ||
  { echo "STRATFLOW_RUN: give both --nx and --ny, the same (the tests take a square grid)" >&2; exit 1; }
records=$((nt / plot_freq))
# diagnostics.nc: the initial state and every diag_freq steps; no file for 0.
diag_records=0
((diag_freq > 0)) && diag_records=$((nt / diag_freq + 1))
rows=$((n / procs))
standard=0
((n == 1024 && procs == 4 && nt == 2000 && plot_freq == 100)) && standard=1

# Whether a refusal that every process agrees on ends the launch without the launcher's notice
# of a non-zero exit (a build with PMIx; CTest says so).
quiet_refusals=${STRATFLOW_QUIET_REFUSALS:-0}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/stratflow-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# launch NPROC DIR [PROGRAM ARGS...]: runs the program with the test's run_options (or
# PROGRAM with ARGS) in DIR; stdout to DIR/out.txt, stderr to DIR/err.txt; sets $status. A launch
# that hangs is killed and counts as a failure.
launch() {
  local procs=$1 dir=$2
  shift 2
  (($#)) || set -- "$stratflow" ${run_options[@]+"${run_options[@]}"}
  (cd "$dir" && timeout --kill-after=10 "${LAUNCH_TIMEOUT:-1500}" \
      "$mpiexec" -n "$procs" "${mpiexec_flags[@]}" "$@" >out.txt 2>err.txt)
  status=$?
}

# True when a program process still runs in this test's scratch directory.
leftover_processes() {
  local pid
  for pid in $(pgrep -x "$(basename "$stratflow")"); do
    [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == "$scratch"* ]] && return 0
  done
  return 1
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expect_eq() {  # expect_eq WHAT GOT WANT
  [[ "$2" == "$3" ]] || fail "$1: got '$2', want '$3'"
}

# expect_no_notice WHAT DIR: the launcher printed nothing of its own (DIR/err.txt is empty),
# where agreed refusals are quiet.
expect_no_notice() {
  ((quiet_refusals)) || return 0
  [[ ! -s "$2/err.txt" ]] || fail "$1: the launcher printed $(wc -l <"$2/err.txt") lines: $(head -n 3 "$2/err.txt" | tr '\n' ' ')"
}

# skip REASON: ends the test as skipped (CTest's SKIP_RETURN_CODE).
skip() {
  echo "SKIPPED: $*"
  exit 77
}

# progress_lines CONSOLE: rank 0's progress lines, one after each snapshot, as
# "  Timestep # STEP Model time: ... val: (...)" (the line's own blank, then the text's).
progress_lines() { grep '^  Timestep # ' "$1"; }

# expect_same_progress WHAT CONSOLE_A CONSOLE_B [COUNT]: both consoles hold COUNT
# progress lines (the run's records unless told) and the same ones. Two consoles
# without any would otherwise compare equal and prove nothing.
expect_same_progress() {
  local what=$1 a b count=${4:-$records}
  a=$(progress_lines "$2")
  b=$(progress_lines "$3")
  expect_eq "$what: progress lines in $2" "$(grep -c . <<<"$a")" "$count"
  expect_eq "$what: progress lines in $3" "$(grep -c . <<<"$b")" "$count"
  [[ "$a" == "$b" ]] ||
    fail "$what: progress lines differ: $(diff <(echo "$a") <(echo "$b") | grep '^[<>]' | head -n 4 | tr '\n' ' ')"
}

# file_name RANK: the rank's output file.
file_name() { printf 'project%03d.nc' "$1"; }

# nc_values FILE VAR: the values of a variable over t, one a line, as ncdump
# prints them (NaN for NaN).
nc_values() {
  ncdump -v "$2" "$1" |
    awk -v var="$2" '/^data:/ { data = 1; next }
                     data && $1 == var && $2 == "=" { on = 1; $1 = $2 = "" }
                     on { last = index($0, ";"); gsub(/[;,]/, " ")
                          for (i = 1; i <= NF; i++) print $i
                          if (last) on = 0 }'
}

finish() {
  if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
