#!/usr/bin/env bash
# The job script on a real Slurm: a one-node cluster of this machine (munged,
# slurmctld and slurmd from Debian's packages, all in a scratch directory) runs
# scripts/slurm/stratflow.sbatch with a time limit shorter than the run. The
# job must be stopped by the signal before the limit, requeued, resumed and
# finished, and its files must be byte for byte those of the same run made in
# one go outside Slurm.
#
#   tests/slurm/slurm.sh STRATFLOW MPIEXEC "MPIEXEC FLAGS" SOURCE_DIR
#
# Installs Slurm and munge when they are missing and it runs as root; skips
# (status 77) with the reason when they are missing otherwise, or when the
# daemons cannot be started here.
set -uo pipefail
stratflow=$1
mpiexec=$2
IFS=';' read -r -a mpiexec_flags <<<"${3:-}"
source_dir=$4

procs=${STRATFLOW_NPROC:-4}
nt=${STRATFLOW_NT:-2000}
plot_freq=${STRATFLOW_PLOT_FREQ:-100}
# A time limit of one minute, Slurm's shortest, and the signal 20 s before it.
# Slurm looks at its jobs' times every 30 s and sends the signal at the first
# look that finds the job within 20 + 30 s of its limit: between 10 and 40 s
# after the start. The job script hands it on 10 s after the launch at the
# earliest, so the run must last well beyond 50 s even on a fast machine:
# twice the build's run, about 60 s of the standard build on two quiet cores.
# Not three times: the standard run's plumes pass a CFL number of 1 near t = 10
# (step 5150) and its density stops being finite by step 5200.
steps=$((2 * nt))
options=(--steps "$steps" --snapshot-every "$plot_freq")
time_limit=1           # minutes
signal_before=20       # seconds
deadline=${SLURM_TEST_DEADLINE:-2400}   # seconds for the whole job, all its starts

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
skip() {
  echo "SKIPPED: $*"
  exit 77
}

# --- Slurm and munge --------------------------------------------------------
packages=(slurmctld slurmd slurm-client munge)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
    skip "Slurm is not installed (${missing[*]}) and this is no root shell to install it"
  fi
  echo "Installing ${missing[*]}"
  apt-get update -qq >/dev/null 2>&1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >/dev/null || skip "could not install ${missing[*]}"
fi
# Jobs run as the user who submits them; slurmd must be root to start them as
# anyone, so a one-machine cluster of our own needs root.
[[ $(id -u) -eq 0 ]] || skip "slurmd must run as root to start jobs"

# A job of an outer Slurm (this test itself run as a job) must not leak into ours.
while IFS='=' read -r name _; do
  [[ $name == SLURM_* ]] && unset "$name"
done < <(env)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/stratflow-slurm.XXXXXX")
chmod 700 "$scratch"
daemons=()
stop_daemons() {
  local pid
  for pid in "${daemons[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${daemons[@]}"; do
    for _ in {1..20}; do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.5
    done
    kill -KILL "$pid" 2>/dev/null
  done
}
job=""
cleanup() {
  # A job still running when the test ends (a failure, an interrupt) goes first,
  # so that no run outlives the test.
  if [[ -n $job ]] && squeue -h -j "$job" 2>/dev/null | grep -q .; then
    scancel "$job"
    for _ in {1..60}; do
      squeue -h -j "$job" 2>/dev/null | grep -q . || break
      sleep 1
    done
  fi
  stop_daemons
  if ((failures)) || [[ -n ${SLURM_TEST_KEEP:-} ]]; then
    echo "kept for a look: $scratch"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT

# Two free TCP ports on the loopback interface, for slurmctld and slurmd.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
ss = [socket.socket() for _ in range(2)]
for s in ss: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in ss))')

node=$(hostname -s)
mkdir -p "$scratch"/{munge,state,spool,run,whole}
chmod 700 "$scratch/munge"
dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$scratch/munge/munge.key"
socket=$scratch/munge/munge.socket

# One node of this machine, with as many CPUs as the run has processes (the
# node's own count is taken as given: config_overrides), so that the job script
# asks for its tasks as on a cluster. No accounting, no cgroups, no systemd:
# processes are tracked by their parents, tasks are not bound.
export SLURM_CONF=$scratch/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=stratflowtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket,cred_expire=10
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
SwitchType=switch/none
MpiDefault=none
JobRequeue=1
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=3600
KillWait=30
NodeName=$node NodeAddr=127.0.0.1 CPUs=$procs State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF

# daemon NAME PIDFILE COMMAND...: starts a daemon that forks, remembers its pid.
daemon() {
  local name=$1 pidfile=$2
  shift 2
  "$@" >"$scratch/$name.start.txt" 2>&1 ||
    skip "$name does not start here: $(tail -n 3 "$scratch/$name.start.txt" | tr '\n' ' ')"
  for _ in {1..40}; do
    [[ -s $pidfile ]] && break
    sleep 0.25
  done
  [[ -s $pidfile ]] || skip "$name wrote no pid file: $(tail -n 3 "$scratch/$name.log" 2>/dev/null | tr '\n' ' ')"
  daemons+=("$(cat "$pidfile")")
}
daemon munged "$scratch/munge/munged.pid" munged --force --socket="$socket" \
  --key-file="$scratch/munge/munge.key" --pid-file="$scratch/munge/munged.pid" \
  --log-file="$scratch/munge/munged.log" --seed-file="$scratch/munge/munged.seed"
daemon slurmctld "$scratch/slurmctld.pid" slurmctld -f "$SLURM_CONF"
daemon slurmd "$scratch/slurmd.pid" slurmd -f "$SLURM_CONF" -N "$node"

# The node comes up idle once slurmd has registered.
for _ in {1..60}; do
  state=$(sinfo -h -n "$node" -o %t 2>/dev/null)
  [[ $state == idle ]] && break
  sleep 1
done
[[ $state == idle ]] ||
  skip "the node did not come up (state '${state:-none}'): $(grep -hi error "$scratch"/slurm*.log | tail -n 3 | tr '\n' ' ')"
echo "Slurm $(sinfo -V | cut -d' ' -f2) up: node $node, $procs CPUs, partition test"

# --- The run made in one go, outside Slurm ----------------------------------
(cd "$scratch/whole" && "$mpiexec" -n "$procs" "${mpiexec_flags[@]}" "$stratflow" "${options[@]}" \
   >out.txt 2>err.txt)
status=$?
[[ $status -eq 0 ]] || fail "the run made in one go ended with status $status: $(tail -n 3 "$scratch/whole/err.txt")"

# --- The same run as a job ---------------------------------------------------
cd "$scratch/run" || exit 1
export STRATFLOW=$stratflow STRATFLOW_NPROC=$procs STRATFLOW_MPIEXEC=$mpiexec
STRATFLOW_MPIEXEC_FLAGS="${mpiexec_flags[*]}"
export STRATFLOW_MPIEXEC_FLAGS
echo "sbatch --time=$time_limit --signal=B:USR1@$signal_before scripts/slurm/stratflow.sbatch ${options[*]}"
job=$(sbatch --parsable --time="$time_limit" --signal="B:USR1@$signal_before" \
        "$source_dir/scripts/slurm/stratflow.sbatch" "${options[@]}") ||
  fail "sbatch refused the job"
job=${job%%;*}

# Follow the job: every change of its state, until it ends for good. Slurm
# sends the signal anywhere in the first 30 s of a start (it looks at its jobs
# every 30 s, and rather early than late), so on a busy machine every start
# would make little headway; once the signal has stopped the job and it is
# back in the queue, its limit is raised so that its next start ends the run.
job_field() { scontrol -o show job "$job" 2>/dev/null | tr ' ' '\n' | sed -n "s/^$1=//p"; }
states=()
raised=0
started=$SECONDS
while ((SECONDS - started < deadline)); do
  state=$(job_field JobState)
  [[ ${#states[@]} -gt 0 && ${states[-1]} == "$state" ]] || {
    states+=("$state")
    echo "$(date +%T) job $job: $state (restarts: $(job_field Restarts), time limit: $(job_field TimeLimit))"
  }
  if ((!raised)) && [[ $state == PENDING && $(job_field Restarts) -ge 1 ]]; then
    scontrol update JobId="$job" TimeLimit=30 || fail "could not raise the requeued job's time limit"
    raised=1
    echo "$(date +%T) job $job: time limit raised to $(job_field TimeLimit) for the next start"
  fi
  case $state in
    COMPLETED | FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY | BOOT_FAIL | DEADLINE) break ;;
  esac
  sleep 2
done
restarts=$(job_field Restarts)
exit_code=$(job_field ExitCode)
log=$scratch/run/stratflow-$job.out
echo "--- $log"
cat "$log"
echo "---"

if [[ $state != COMPLETED ]]; then
  fail "the job ended as ${state:-nothing} (exit code $exit_code) after $((SECONDS - started)) s"
  scancel "$job" 2>/dev/null
fi
((restarts >= 1)) || fail "the job was never requeued (restarts: ${restarts:-none})"
# The signal stopped the run at a checkpoint at least once, each later start
# resumed from one, and the last ended the run.
stops=$(grep -c '^stratflow.sbatch: the run stopped with a checkpoint (status 7)' "$log")
resumes=$(grep -c '^ *Resuming after step ' "$log")
signals=$(grep -c '^stratflow.sbatch: SIGUSR1 at ' "$log")
((stops >= 1)) || fail "no start of the job stopped with a checkpoint"
[[ $signals -ge $stops ]] || fail "$stops stops but only $signals signals"
[[ $resumes -eq $stops ]] || fail "$stops stops but $resumes resumed runs"
[[ $stops -eq $restarts ]] || fail "$stops stops but $restarts requeues"
grep -q '^stratflow.sbatch: the run is done (status 0)' "$log" || fail "the last start did not end the run"
grep -q 'DUE TO TIME LIMIT' "$log" && fail "the time limit came before the job ended itself"

# The files are those of the run made in one go, and no checkpoint is left.
for ((r = 0; r < procs; r++)); do
  f=$(printf 'project%03d.nc' "$r")
  cmp "$scratch/run/$f" "$scratch/whole/$f" || fail "$f differs from the run made in one go"
done
if [[ -f $scratch/whole/diagnostics.nc ]]; then
  cmp "$scratch/run/diagnostics.nc" "$scratch/whole/diagnostics.nc" ||
    fail "diagnostics.nc differs from the run made in one go"
fi
leftover=$(compgen -G "$scratch/run/checkpoint*")
[[ -z $leftover ]] || fail "checkpoints left after the run ended: $leftover"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "job $job: $stops stop(s) by the signal, $restarts requeue(s), finished; files identical to the run made in one go"
