// The states --initial names, read from the option's text and written back as the files
// record them (initial_state.cpp; in the common library, which stratflow-post links too).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/choices.hpp"
#include "common/def.hpp"

namespace strat {

enum class InitialKind { walls, interface, linear, lock, shear, file };

// The states --initial names (docs/initial.md); file is given as file=PATH.
inline constexpr Choice<InitialKind> initial_kinds[] = {
    {"walls", InitialKind::walls, "the standard start: the wall rows' random densities"},
    {"interface", InitialKind::interface, "a density interface, displaced by cosine modes"},
    {"linear", InitialKind::linear, "a linear density profile between the walls, perturbed"},
    {"lock", InitialKind::lock, "a lock exchange: two densities side by side"},
    {"shear", InitialKind::shear, "a shear flow of one density"},
    {"file", InitialKind::file, "u, v and density from a NetCDF file on the run's grid"},
};

// The states as --initial takes them: "walls, interface, linear, lock, shear or file=PATH".
std::string initial_names();

namespace initial_detail {

// The wall rows' y and the distance between them, as the grid gives them (init.hpp):
// row 1 at dy, row N at N·dy.
inline float y_bottom() { return 1.0f * dy; }
inline float y_top() { return static_cast<float>(ny) * dy; }
inline float wall_distance() { return y_top() - y_bottom(); }

}  // namespace initial_detail

// One state and every value of it; the values of the other states keep their defaults, which
// follow the run's box (π and π in the standard one).
struct InitialState {
  InitialKind kind = InitialKind::walls;
  // interface: density rho_bottom below the height h, rho_top above, a tanh of width delta
  // between, the height displaced by a_m·cos(k_m·x) for each mode m
  float h = initial_detail::y_top() / 2.0f;  // half the top wall's height
  float delta = 0.1f;  // also lock's smoothing width, whose default is 0: a sharp step
  float rho_bottom = 1.0f, rho_top = 1.05f;
  std::vector<int> modes{4};
  std::vector<float> displacements{0.05f};
  // linear: from bottom at the bottom wall to top at the top wall, plus
  // a·cos(k·x)·sin(m·π·(y − y0)/H) and noise·(2r − 1) in the rows between the walls
  float bottom = 1.05f, top = 1.0f;
  int k = 4, m = 1;  // m: also shear's
  float a = 0.005f;
  float noise = 0.0f;
  std::uint32_t seed = defaults::seed;
  // lock: rho_left where x < x0, rho_right from x0 on
  float x0 = lx / 2.0f;  // half the period
  float rho_left = 1.0f, rho_right = 1.05f;
  // shear: u = velocity·sin(m·π·(y − y0)/H), v = 0, density rho
  float velocity = 1.0f;
  float rho = 1.0f;
  // file: u, v and density of record `record` (−1: the last) of the NetCDF file at path
  std::string path;
  long long record = -1;
};

namespace initial_detail {

// The shortest text that reads back as the same float.
std::string shortest(float value);

}  // namespace initial_detail

// Reads the text of --initial (NAME[,KEY=VALUE...] or file=PATH[,record=K]) into state.
// Returns why it cannot be taken, as the end of a sentence that starts with the option and
// its text, or empty. Only the text is judged here: a file is opened by prepare_initial.
std::string read_initial(std::string_view text, InitialState& state);

// The state as the files record it: its name and every value, each the shortest text that
// reads back as the same float, e.g. "lock,x0=3.1415927,rho_left=1,rho_right=1.05,delta=0".
// read_initial reads it back to the same state.
std::string initial_text(const InitialState& s);

}  // namespace strat
