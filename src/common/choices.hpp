// The options whose value is one of a list of names: one table for each (name, value, one-line
// meaning), from which the parser, --help, the files' attributes, the checkpoint's refusals,
// stratflow-post's checks and the bench take the names. The initial states' kinds are the
// table initial_kinds (initial_state.hpp), the fields' files::fields (files.hpp).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/parameters.hpp"

namespace strat {

template <class Value>
struct Choice {
  const char* name;
  Value value;
  const char* meaning;
};

// --scheme (docs/numerics.md)
inline constexpr Choice<Scheme> schemes[] = {
    {"standard", Scheme::standard,
     "the scheme the program has always run (its files stay as they were)"},
    {"consistent", Scheme::consistent,
     "Crank-Nicolson diffusion and the buoyancy before an exact projection, second order, the "
     "velocity divergence-free every step (docs/numerics.md)"},
};

// --density-walls
inline constexpr Choice<DensityWalls> density_walls[] = {
    {"fixed", DensityWalls::fixed,
     "the wall rows keep their density, which diffuses through the walls"},
    {"insulating", DensityWalls::insulating,
     "no density passes the walls, each wall row repeating the row beside it, and the total "
     "density of the rows between them stays (with --scheme consistent only: the standard "
     "scheme's transport passes density into the wall rows)"},
};

// The name of value in table, or nullptr when it has none.
template <class Value>
constexpr const char* name_of(std::span<const Choice<Value>> table, Value value) {
  for (const Choice<Value>& c : table)
    if (c.value == value) return c.name;
  return nullptr;
}
template <class Value, std::size_t size>
constexpr const char* name_of(const Choice<Value> (&table)[size], Value value) {
  return name_of(std::span<const Choice<Value>>(table), value);
}

// The row of the name in table, or nullptr.
template <class Value, std::size_t size>
constexpr const Choice<Value>* find_choice(const Choice<Value> (&table)[size],
                                           std::string_view name) {
  for (const Choice<Value>& c : table)
    if (name == c.name) return &c;
  return nullptr;
}

// The names joined as "a, b" (sep ", ") or, with last " or ", as "a, b or c".
template <class Value, std::size_t size>
std::string names_of(const Choice<Value> (&table)[size], const char* sep = ", ",
                     const char* last = nullptr) {
  std::string text;
  for (std::size_t k = 0; k < size; ++k)
    text.append(k == 0 ? "" : k + 1 == size && last ? last : sep).append(table[k].name);
  return text;
}

// "name: meaning; name: meaning", as --help explains the choice.
template <class Value, std::size_t size>
std::string meanings_of(const Choice<Value> (&table)[size]) {
  std::string text;
  for (std::size_t k = 0; k < size; ++k)
    text.append(k == 0 ? "" : "; ").append(table[k].name).append(": ").append(table[k].meaning);
  return text;
}

}  // namespace strat
