// The table of schemes.
#include "numerics/scheme.hpp"

#include "common/choices.hpp"
#include "numerics/consistent/consistent.hpp"
#include "numerics/standard/step.hpp"

namespace strat {
namespace {

std::unique_ptr<SchemeWork> standard_work(int /*rank*/, Workspace& /*ws*/) {
  return std::make_unique<StandardWork>();
}

std::unique_ptr<SchemeWork> consistent_work(int rank, Workspace& ws) {
  return std::make_unique<ConsistentWork>(rank, ws.coefficients, ws);
}

// In the order of the Scheme values, which scheme_entry indexes it by.
constexpr SchemeEntry table[] = {
    {Scheme::standard, standard_step, standard_work},
    {Scheme::consistent, consistent_step, consistent_work},
};

// A row here for every name --scheme takes, in the same order.
constexpr bool rows_match() {
  if (std::size(table) != std::size(schemes)) return false;
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (table[i].scheme != schemes[i].value || static_cast<std::size_t>(table[i].scheme) != i)
      return false;
  return true;
}
static_assert(rows_match(), "the steps' table and the schemes' names differ");

}  // namespace

std::span<const SchemeEntry> scheme_table() { return table; }

const SchemeEntry& scheme_entry(Scheme s) { return table[static_cast<int>(s)]; }

std::unique_ptr<SchemeWork> make_scheme_work(int rank, Workspace& ws) {
  return scheme_entry(ws.coefficients.scheme).make_work(rank, ws);
}

}  // namespace strat
