// The table of schemes.
#include "scheme.hpp"

#include "consistent.hpp"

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
    {Scheme::standard, "standard", standard_step, standard_work},
    {Scheme::consistent, "consistent", consistent_step, consistent_work},
};

}  // namespace

std::span<const SchemeEntry> schemes() { return table; }

const SchemeEntry& scheme_entry(Scheme s) { return table[static_cast<int>(s)]; }

std::unique_ptr<SchemeWork> make_scheme_work(int rank, Workspace& ws) {
  return scheme_entry(ws.coefficients.scheme).make_work(rank, ws);
}

}  // namespace strat
