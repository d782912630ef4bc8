# The README's table of options is the program's option table, row for row.
# Usage: readme_options.sh NAMES README
set -uo pipefail
names=$1
readme=$2
# The table of a build of another run length shows other defaults.
if [[ "${STRATFLOW_NT:-2000}/${STRATFLOW_PLOT_FREQ:-100}/${STRATFLOW_CHECKPOINT_FREQ:-1000}" != 2000/100/1000 ]]; then
  echo "the README shows the standard build's defaults; this build has others"
  exit 77
fi
want=$("$names" options) || { echo "$names options failed"; exit 1; }
got=$(awk '/^\| option \| default \|/ { on = 1 } on && !/^\|/ { exit } on' "$readme")
if [[ "$got" != "$want" ]]; then
  echo "README.md's table of options differs from the program's (< README, > program):"
  diff <(printf '%s\n' "$got") <(printf '%s\n' "$want")
  exit 1
fi
