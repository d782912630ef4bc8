// No fused multiply-add in the program's code, in any of its instruction-set versions.
//
// The loops that run on vectors are compiled for several instruction sets and
// the loader picks one (solvers.hpp); the bit-for-bit tests can only run the
// one this machine picks. GCC's vectoriser has fused complex products into
// multiply-adds despite -ffp-contract=off, which changes the last bits, so the
// machine code of every version is searched for fused instructions here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

namespace {

struct PipeCloser {
  void operator()(FILE* f) const { pclose(f); }
};

TEST(Build, FusesNoMultiplyAddInAnyVersionOfTheProgramsLoops) {
  // The test binary holds the program's library, every clone of it included.
  std::array<char, 4096> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) GTEST_SKIP() << "cannot find the test binary";
  const std::string command =
      "objdump -d --no-show-raw-insn -C '" + std::string(path.data(), length) + "' 2>/dev/null";
  std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  if (!pipe) GTEST_SKIP() << "cannot run objdump";

  const std::regex function(R"(^[0-9a-f]+ <(.*)>:$)");
  const std::regex fused(R"(\s(vfn?m(add|sub)\w*)\s)");
  std::string current, found;
  long lines = 0;
  std::array<char, 4096> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe.get())) {
    ++lines;
    std::string line(buffer.data());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::smatch m;
    if (std::regex_match(line, m, function)) {
      current = m[1];
    } else if (current.find("strat::") != std::string::npos && std::regex_search(line, m, fused)) {
      found += current + ": " + std::string(m[1]) + "\n";
    }
  }
  if (lines == 0) GTEST_SKIP() << "objdump gave no disassembly";
  EXPECT_TRUE(found.empty()) << "fused multiply-adds in:\n" << found;
}

}  // namespace
