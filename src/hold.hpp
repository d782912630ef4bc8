// One run per directory: the hold a run keeps on its working directory from before it touches
// any file until it ends.
//
// The hold is the file stratflow.lock (files::hold), which names the run that made it, with a
// POSIX record lock (fcntl) on it for as long as that run lives. A run that is killed leaves the
// file behind, but the kernel (or the NFS lock manager) lets its lock go with the process; a
// hold file nobody locks is therefore stale, and the next run takes it over. Where the file
// system takes no record locks, the file's words decide: a run of this machine (same host name
// and boot id) holds it while its process lives; a run of another machine cannot be checked,
// and the hold stands until someone removes the file.
#pragma once

#include <string>

namespace strat {

// Who holds a directory, as the hold file says it.
struct Holder {
  std::string host;              // the machine's host name
  long pid = 0;                  // the process of rank 0
  std::string boot_id;           // /proc/sys/kernel/random/boot_id: new at every boot
  unsigned long long start = 0;  // the process's start in clock ticks after boot, 0 if unknown
  std::string started;           // the wall-clock time it took the hold, for people (UTC)
};

// This process, as its hold would name it.
Holder this_process();

// The hold file's text: "host ...", "pid ...", "boot_id ...", "start ..." and "started ...",
// one a line.
std::string holder_text(const Holder& h);

// Reads a hold file's text; false when the host or the pid is missing.
bool parse_holder(const std::string& text, Holder& h);

// Whether the process pid, started at start clock ticks after boot (0: not known), runs on
// this machine. A pid taken again by a later process has another start.
bool process_alive(long pid, unsigned long long start);

// How a hold file whose lock cannot be tested is judged.
enum class Verdict {
  live,     // its run is alive on this machine
  stale,    // its run is gone: this machine's process is not alive, or the machine rebooted
  unknown,  // another machine's run: nothing here can tell
};
Verdict judge_unlocked(const Holder& recorded, const Holder& me,
                       bool (*alive)(long pid, unsigned long long start));

// What came of taking the hold.
enum class HoldOutcome {
  taken,   // this run holds the directory
  held,    // another run holds it
  failed,  // the hold file could not be made, written or read (an unwritable directory, say)
};

// Rank 0 takes the hold on the working directory for this run: a new one, or one a killed run
// left. Every process learns the outcome. Unless taken, rank 0 printed one line: the holder,
// or what failed with the system's reason; then no file was made, changed or removed.
// Collective.
HoldOutcome take_hold();

// Whether rank 0's hold is still this run's: the name stratflow.lock stands for the file it
// made (the same device and inode), and that file still holds the text it wrote. A hold
// removed or replaced lets another run in, which then writes the same files. Cheap: an lstat
// and a read of a few lines. Rank 0 only; `intact` on other processes and when this run holds
// nothing.
enum class HoldState { intact, removed, replaced };
HoldState hold_state();

// Lets the hold go on rank 0 (the file removed, then its lock); nothing elsewhere or when this
// run holds nothing. Not collective.
void release_hold();

}  // namespace strat
