// Prints what other languages and documents must agree with: "vocabulary" the file names, the
// time axis, the run's attributes and the names of the choices (stratflow-plot's names.py and
// stratflow-verify's harness.py check against it), "options"
// the option table as the README's Markdown rows.
#include <cstdio>
#include <string>

#include "common/choices.hpp"
#include "common/files.hpp"
#include "common/initial_state.hpp"
#include "common/options.hpp"

using namespace strat;

int main(int argc, char** argv) {
  const std::string what = argc == 2 ? argv[1] : "";
  if (what == "options") {
    std::fputs(options_markdown().c_str(), stdout);
    return 0;
  }
  if (what != "vocabulary") {
    std::fprintf(stderr, "usage: stratflow_names vocabulary|options\n");
    return 2;
  }
  std::printf("file process %s\n", files::process_file(0).c_str());
  std::printf("file process_variable %s\n", files::process_variable);
  std::printf("file diagnostics %s\n", files::diagnostics);
  std::printf("file density %s\n", files::density);
  std::printf("file fields %s\n", files::gathered_fields);
  std::printf("file report %s\n", files::report);
  std::printf("file checkpoint %s\n", files::checkpoint(0, 0).c_str());
  std::printf("time dimension %s\n", files::time_dimension);
  std::printf("time t %s\n", files::time_variable);
  std::printf("time step %s\n", files::step_variable);
  std::printf("time model_time %s\n", files::model_time_variable);
  for (const files::FieldName& f : files::fields)
    std::printf("field %s %s %s %s\n", f.name, f.process, f.gathered, f.units);
  for (const std::string& name : run_attribute_names()) std::printf("attribute %s\n", name.c_str());
  // The names of the options that take one of a list: option, then the name.
  for (const auto& c : schemes) std::printf("choice scheme %s\n", c.name);
  for (const auto& c : density_walls) std::printf("choice density-walls %s\n", c.name);
  for (const auto& c : initial_kinds) std::printf("choice initial %s\n", c.name);
  return 0;
}
