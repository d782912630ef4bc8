#!/usr/bin/env bash
# A stratflow run as a Slurm batch job that carries itself on until the run is done.
#
#   cd RUN_DIRECTORY
#   STRATFLOW=/path/to/build/stratflow sbatch /path/to/scripts/slurm/stratflow.sbatch [PROGRAM OPTIONS]
#
# The job runs the program in its working directory (the directory sbatch was
# called from, or --chdir): a new run when that directory holds no checkpoint,
# `--resume` when it does. Before the time limit Slurm sends SIGUSR1 to this
# script, which hands it on to the program; the program writes a checkpoint at
# the next step all its processes agree on and ends with status 7 (stopped,
# resumable), and the job puts itself back in the queue. The job that finds the
# run done ends with status 0; any other status ends the job with that status
# and leaves the files as they are, to be looked at.
#
# Environment (sbatch hands the submitting shell's environment to the job):
#   STRATFLOW               the program (default: build/stratflow under the submit directory)
#   STRATFLOW_NPROC         processes to start (default: the job's tasks, $SLURM_NTASKS)
#   STRATFLOW_MPIEXEC       the launcher (default: mpiexec)
#   STRATFLOW_MPIEXEC_FLAGS more launcher flags, split at blanks (e.g. "--oversubscribe")
#
# The program options given after the script's name are kept by Slurm and given
# again to every start of the job; give the same ones that the run was begun with.
#
#SBATCH --job-name=stratflow
#SBATCH --ntasks=4
#SBATCH --time=24:00:00
#SBATCH --signal=B:USR1@300
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=stratflow-%j.out
#
# --signal=B:USR1@300: the signal comes to this script (B:) about 300 s before
# the limit (Slurm may send it up to a minute early). That must cover one step,
# the checkpoint the program then writes and its end; for the standard grid a
# step takes a fraction of a second and a checkpoint a few seconds, for large
# grids on slow disks allow more. When the limit comes first, Slurm sends
# SIGTERM and then kills the job, and the run is lost back to its last
# checkpoint.
# --requeue with --open-mode=append: the job may be requeued, and every start
# of it writes on at the end of the same output file.
set -uo pipefail

log() { echo "stratflow.sbatch: $*"; }

# The signal is taken first thing: Slurm may send it early, and without a trap
# it would end this script. It may come before the program is started, or
# while it runs; either way the run is to stop at its next step boundary. A
# process that has not yet set up its handler would be killed by SIGUSR1 (or
# miss it, if not started yet), so a signal that comes within the first
# seconds of a launch is handed on only once the launch is that old.
settle=${STRATFLOW_SIGNAL_SETTLE:-10}
received=0
# shellcheck disable=SC2317  # called by the trap
on_signal() {
  received=$((received + 1))
  log "SIGUSR1 at $(date +%T): asking the run to checkpoint and stop"
}
trap on_signal USR1

program=${STRATFLOW:-${SLURM_SUBMIT_DIR:-.}/build/stratflow}
launcher=${STRATFLOW_MPIEXEC:-mpiexec}
procs=${STRATFLOW_NPROC:-${SLURM_NTASKS:-4}}
read -r -a launcher_flags <<<"${STRATFLOW_MPIEXEC_FLAGS:-}"

# Open MPI polls while a process waits unless it knows the node is
# oversubscribed; a job with more processes than the node has cores (Slurm
# hands it a slot per task whatever the cores) would spend its time spinning.
if [[ -z ${OMPI_MCA_mpi_yield_when_idle:-} ]] && ((procs > $(nproc))); then
  export OMPI_MCA_mpi_yield_when_idle=1
fi

requeue() {
  log "requeueing job ${SLURM_JOB_ID:-?} to carry the run on"
  if scontrol requeue "${SLURM_JOB_ID:?not in a Slurm job}"; then
    exit 0
  fi
  log "scontrol requeue failed; resubmit the job by hand (sbatch $* in $(pwd))"
  exit 7
}

# A checkpoint of rank 0 (the .tmp of one cut short does not count) means a run
# to carry on; none means a run to begin.
options=("$@")
if compgen -G 'checkpoint000.s*[0-9]' >/dev/null; then
  options+=(--resume)
fi
log "job ${SLURM_JOB_ID:-none}, start $((${SLURM_RESTART_COUNT:-0} + 1)) on $(hostname) at $(date +%T)" \
    "in $(pwd): $program ${options[*]}"

if ((received)); then
  requeue "$@"
fi

# A run that holds this directory refuses another (status 8); right after a
# requeue that may be this job's previous start, still ending, so it is tried
# again a few times before the job gives up.
for attempt in 1 2 3 4 5 6; do
  "$launcher" -n "$procs" "${launcher_flags[@]}" "$program" "${options[@]}" &
  child=$!
  launched=$SECONDS
  forwarded=0
  # wait returns early for every signal the trap takes; once the launcher has
  # ended, wait gives its status (bash keeps it, however often it is asked).
  while kill -0 "$child" 2>/dev/null; do
    if ((forwarded < received)); then
      ((SECONDS - launched < settle)) && sleep $((settle - (SECONDS - launched)))
      # Open MPI's mpiexec hands SIGUSR1 on to every process of the run; a
      # second one (scancel --signal=USR1 again) ends the run at once.
      kill -USR1 "$child" 2>/dev/null
      forwarded=$((forwarded + 1))
      continue
    fi
    wait "$child"
  done
  wait "$child"
  status=$?
  ((status == 8 && attempt < 6 && !received)) || break
  log "another run holds this directory; trying again in 10 s"
  sleep 10
done

case $status in
  0)
    log "the run is done (status 0)"
    exit 0 ;;
  7)
    log "the run stopped with a checkpoint (status 7)"
    requeue "$@" ;;
  *)
    log "the run ended with status $status; the job stops here and the files stay as they are"
    exit "$status" ;;
esac
