// The hold on the working directory: made under a name of its own, locked, then linked into
// place, so that stratflow.lock never exists unlocked while its run lives.
#include "hold.hpp"

#include <fcntl.h>
#include <mpi.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/def.hpp"
#include "common/file_kind.hpp"
#include "common/files.hpp"

namespace strat {
namespace {

int held = -1;          // rank 0's open hold file, locked where the file system takes locks
std::string held_text;  // what this run wrote in it

std::string first_line(const char* path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// The start of process pid in clock ticks after boot: field 22 of /proc/<pid>/stat, counted
// after the command's closing parenthesis (the command may hold blanks); 0 when unreadable.
unsigned long long start_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // Fields 3 to 21, then the start.
  for (int k = 3; k <= 21 && (fields >> field); ++k) {
  }
  unsigned long long start = 0;
  return fields >> start ? start : 0;
}

// A write lock on the whole file, without waiting: 0, or the errno of the refusal.
int lock_whole(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &whole) == 0 ? 0 : errno;
}

// Whether the lock was refused because another process holds one.
bool held_elsewhere(int error) { return error == EAGAIN || error == EACCES; }

// Whether the name still stands for the open file: a run that ended may have removed it
// between our open and our lock.
bool names_file(const char* name, int fd) {
  struct stat by_name {
  }, open_file{};
  return stat(name, &by_name) == 0 && fstat(fd, &open_file) == 0 &&
         by_name.st_dev == open_file.st_dev && by_name.st_ino == open_file.st_ino;
}

bool write_text(int fd, const std::string& text) {
  if (ftruncate(fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = pwrite(fd, text.data() + done, text.size() - done, done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return fsync(fd) == 0;
}

std::string read_text(int fd) {
  std::string text;
  char buffer[512];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || text.size() > 4096) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

std::string reason() { return std::strerror(errno); }

std::string named(const Holder& h) {
  return "the run of process " + std::to_string(h.pid) + " on " + h.host +
         (h.started.empty() ? "" : " (since " + h.started + ")");
}

// Rank 0's attempt: the hold taken (held set), or the refusal's line.
std::string hold_here() {
  const Holder me = this_process();
  const std::string text = holder_text(me);
  const std::string own = std::string(files::hold) + "." + me.host + "." + std::to_string(me.pid);
  // A link in the hold's place would have the run write its words wherever it leads.
  if (const std::string problem = not_regular(files::hold, false); !problem.empty())
    return "***" + problem + "***";
  // A few rounds: a hold removed or replaced while we look is looked at again.
  for (int round = 0; round < 5; ++round) {
    unlink(own.c_str());  // a leftover of a killed process that had our pid
    const int fd = open(own.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "***Cannot make the hold " + own + ": " + reason() + "***";
    // Locked before it has the name others look for; a file system without locks still
    // gets the file, which its words then guard.
    lock_whole(fd);
    if (!write_text(fd, text)) {
      const std::string problem = "***Cannot write the hold " + own + ": " + reason() + "***";
      close(fd);
      unlink(own.c_str());
      return problem;
    }
    const int linked = link(own.c_str(), files::hold) == 0 ? 0 : errno;
    unlink(own.c_str());
    if (linked == 0) {
      held = fd;
      held_text = text;
      return "";
    }
    close(fd);
    if (linked != EEXIST)
      return "***Cannot make " + std::string(files::hold) + ": " + std::strerror(linked) + "***";

    // Another run's hold, alive or left by a killed one.
    const int other = open(files::hold, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (other < 0) {
      if (errno == ENOENT) continue;  // let go meanwhile
      if (errno == ELOOP)
        return "***" + std::string(files::hold) + " is a symbolic link: the run makes its files " +
               "itself and follows no link (remove it)***";
      return "***Cannot read " + std::string(files::hold) + ": " + reason() + "***";
    }
    Holder recorded;
    const bool readable = parse_holder(read_text(other), recorded);
    const int refused = lock_whole(other);
    bool stale = refused == 0;
    if (held_elsewhere(refused)) {
      close(other);
      return "***This directory is held by " +
             (readable ? named(recorded) : std::string("another run")) +
             ": one run per directory (" + files::hold + ")***";
    }
    if (refused != 0) {
      // No record locks on this file system: the file's words decide.
      const Verdict v = readable ? judge_unlocked(recorded, me, process_alive) : Verdict::unknown;
      if (v != Verdict::stale) {
        close(other);
        if (v == Verdict::live)
          return "***This directory is held by " + named(recorded) + ": one run per directory (" +
                 files::hold + ")***";
        return "***This directory is held by " +
               (readable ? named(recorded) : std::string("an unreadable hold")) +
               ", which cannot be checked from here (no file locks): remove " + files::hold +
               " if that run has ended***";
      }
      stale = true;
    }
    // Left by a run that was killed: ours now, unless it was replaced while we looked.
    if (stale && names_file(files::hold, other) && write_text(other, text)) {
      held = other;
      held_text = text;
      return "";
    }
    close(other);
  }
  return "***Cannot take the hold " + std::string(files::hold) +
         ": other runs keep making and removing it***";
}

}  // namespace

Holder this_process() {
  Holder h;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "unknown");
  h.host = host;
  h.pid = static_cast<long>(getpid());
  h.boot_id = first_line("/proc/sys/kernel/random/boot_id");
  h.start = start_of(h.pid);
  char when[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
  h.started = when;
  return h;
}

std::string holder_text(const Holder& h) {
  return "host " + h.host + "\npid " + std::to_string(h.pid) + "\nboot_id " + h.boot_id +
         "\nstart " + std::to_string(h.start) + "\nstarted " + h.started + "\n";
}

bool parse_holder(const std::string& text, Holder& h) {
  std::istringstream lines(text);
  std::string line;
  bool host = false, pid = false;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    try {
      if (key == "host" && !value.empty()) {
        h.host = value;
        host = true;
      } else if (key == "pid") {
        std::size_t used = 0;
        h.pid = std::stol(value, &used);
        pid = used == value.size() && h.pid > 0;
      } else if (key == "boot_id") {
        h.boot_id = value;
      } else if (key == "start") {
        h.start = std::stoull(value);
      } else if (key == "started") {
        h.started = value;
      }
    } catch (const std::exception&) {
      return false;
    }
  }
  return host && pid;
}

bool process_alive(long pid, unsigned long long start) {
  if (pid <= 0) return false;
  if (start != 0) return start_of(pid) == start;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Verdict judge_unlocked(const Holder& recorded, const Holder& me,
                       bool (*alive)(long pid, unsigned long long start)) {
  if (recorded.host != me.host) return Verdict::unknown;
  // The machine booted since: every process of that boot is gone.
  if (!recorded.boot_id.empty() && !me.boot_id.empty() && recorded.boot_id != me.boot_id)
    return Verdict::stale;
  return alive(recorded.pid, recorded.start) ? Verdict::live : Verdict::stale;
}

HoldOutcome take_hold() {
  std::string refusal;
  if (rank == root) refusal = hold_here();
  // Another run's hold is named as such; any other line is a failure of the file system.
  int outcome = refusal.empty() ? 0 : refusal.rfind("***This directory is held", 0) == 0 ? 1 : 2;
  ierr = MPI_Bcast(&outcome, 1, MPI_INT, root, MPI_COMM_WORLD);
  if (outcome != 0 && rank == root) {
    std::printf(" %s\n", refusal.c_str());
    std::fflush(stdout);
  }
  return outcome == 0 ? HoldOutcome::taken : outcome == 1 ? HoldOutcome::held : HoldOutcome::failed;
}

HoldState hold_state() {
  if (held < 0) return HoldState::intact;
  struct stat by_name {
  }, open_file{};
  if (lstat(files::hold, &by_name) != 0)
    return errno == ENOENT ? HoldState::removed : HoldState::replaced;
  if (fstat(held, &open_file) != 0 || !S_ISREG(by_name.st_mode) ||
      by_name.st_dev != open_file.st_dev || by_name.st_ino != open_file.st_ino ||
      read_text(held) != held_text)
    return HoldState::replaced;
  return HoldState::intact;
}

void release_hold() {
  if (held < 0) return;
  // Removed first, then unlocked: a run that opened the file meanwhile and then gets the lock
  // finds the name gone and looks again.
  if (names_file(files::hold, held)) unlink(files::hold);
  close(held);
  held = -1;
}

}  // namespace strat
