// The command line: what a run is asked beyond the build's fixed run.
#pragma once

#include <string>

namespace strat {

struct Options {
  bool resume = false;  // --resume: carry on from the newest checkpoint
};

// The options of a command line, or the problem with it as one sentence
// naming the argument; problem is empty when every argument is understood.
struct ParsedOptions {
  Options options;
  std::string problem;
};

ParsedOptions parse_options(int argc, char** argv);

}  // namespace strat
