// --fields read into a set and recorded as text: the order of the files, whatever the order
// given, and the refusals' words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/options.hpp"

using namespace strat;

namespace {

// Runs parse_parameters on a command line built from args. The program name goes in front because
// argv[0] is not an option. args is taken by value, so the strings are writable and outlive the
// call; the pointers are collected after the insert, which could move the strings.
CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "stratflow");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return parse_parameters(static_cast<int>(argv.size()), argv.data());
}

TEST(Fields, AnyOrderGivesTheSetInTheFilesOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"density", "density"},
      {"density,u,v,vorticity,pressure", "density,u,v,vorticity,pressure"},
      {"pressure,density,u", "density,u,pressure"},
      {"vorticity,density", "density,vorticity"},
  };
  for (const auto& [given, recorded] : cases) {
    const CommandLine c = parse({"--fields", given});
    ASSERT_EQ(c.outcome, CommandLine::run) << c.message;
    EXPECT_EQ(files::field_list(c.params.fields), recorded) << given;
  }
  // With no --fields at all, the set is the density alone.
  EXPECT_EQ(parse({}).params.fields, files::density_only);
  // The recorded text reads back as the same set (stratflow-post reads it so).
  Parameters p;
  EXPECT_EQ(read_recorded(*find_option("fields"), "fields =", "density,v,pressure", p), "");
  // Bits follow the files' order from bit 0: density 1, v 4 and pressure 16 make 0b10101, with u
  // and vorticity clear.
  EXPECT_EQ(p.fields, 0b10101u);
}

TEST(Fields, RefusesUnknownEmptyRepeatedAndNoDensity) {
  const std::pair<const char*, const char*> cases[] = {
      {"density,curl", "unknown field curl"},
      {"", "no field named"},
      {"density,", "an empty name"},
      {",density", "an empty name"},
      {"density,v,v", "v is named twice"},
      {"density,density", "density is named twice"},
      {"Density", "unknown field Density"},
      {"u,v", "the density is always written: list it too (density,u,v)"},
  };
  for (const auto& [given, reason] : cases) {
    // The --fields=VALUE form keeps an empty list within one argument; the test above passes the
    // value as a separate argument.
    const CommandLine c = parse({"--fields=" + std::string(given)});
    EXPECT_EQ(c.outcome, CommandLine::refused) << given;
    // rfind from position 0 matches only at the start, so the message must begin with the option
    // and the reason but may go on after them.
    EXPECT_EQ(c.message.rfind("***--fields " + std::string(given) + ": " + reason, 0), 0u)
        << c.message;
  }
}

}  // namespace
