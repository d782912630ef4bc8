// The command line, read with getopt_long.
#include "options.hpp"

#include <getopt.h>

namespace strat {

ParsedOptions parse_options(int argc, char** argv) {
  enum { resume = 1 };
  static const option long_options[] = {{"resume", no_argument, nullptr, resume},
                                        {nullptr, 0, nullptr, 0}};
  ParsedOptions parsed;
  const auto refuse = [&](std::string problem) {
    parsed.problem = std::move(problem);
    return parsed;
  };
  // Our own messages, one line on rank 0, instead of getopt's on every process.
  opterr = 0;
  optind = 0;  // starts getopt afresh, also when called again (tests)
  int seen_resume = 0;
  // "+": stop at the first argument that is no option instead of reordering argv.
  for (int c; (c = getopt_long(argc, argv, "+", long_options, nullptr)) != -1;) {
    if (c == resume) {
      if (seen_resume++) return refuse("--resume is given twice");
      parsed.options.resume = true;
    } else if (optopt == resume) {
      return refuse(std::string("--resume takes no value: ") + argv[optind - 1]);
    } else {
      // A letter getopt did not know, or a whole long option.
      const std::string argument =
          optopt ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
      return refuse("Unknown option " + argument + " (the program takes --resume only)");
    }
  }
  if (optind < argc)
    return refuse(std::string("Unexpected argument ") + argv[optind] +
                  " (the program takes --resume only)");
  return parsed;
}

}  // namespace strat
