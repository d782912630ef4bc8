// What stands at a name in the run's directory, said in words: a run reads and writes regular
// files only, and follows no symbolic link it did not make.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace strat {

// What a file of this mode is, with its article: "a FIFO", "a directory", ...
inline std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// The problem with name as a file the run reads: "" for a regular file and for a name that
// does not exist (the reader says that), "<name> is a FIFO, not a regular file" otherwise.
// follow: a symbolic link counts as what it leads to (a file the user names); otherwise the
// link itself is the problem (a file of the run's own).
inline std::string not_regular(const std::string& name, bool follow) {
  struct stat st {};
  if ((follow ? stat(name.c_str(), &st) : lstat(name.c_str(), &st)) != 0)
    return errno == ENOENT ? "" : name + " cannot be examined: " + std::strerror(errno);
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISLNK(st.st_mode))
    return name + " is a symbolic link: the run makes its files itself and follows no link (" +
           "remove it)";
  return name + " is " + kind_of(st.st_mode) + ", not a regular file";
}

}  // namespace strat
