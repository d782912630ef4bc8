// The table of schemes: each scheme's step and work, which every caller that steps a run takes
// (its name and meaning are its row of choices.hpp's schemes, which the options read).
#pragma once

#include <memory>
#include <span>

#include "common/parameters.hpp"
#include "numerics/scheme_step.hpp"
#include "numerics/workspace.hpp"

namespace strat {

// One scheme as the run takes it: its step composes the shared operators and
// its own passes, in the shared workspace and its own work. Where a shared
// operator must work otherwise for it, the step passes the operator's variant
// (TransportVariant, transport.hpp; ExplicitHalf, solvers.hpp), whose default
// is the standard scheme's; nothing is set on the workspace from outside.
struct SchemeEntry {
  Scheme scheme;
  SchemeStep step;
  // Makes the scheme's work for the columns that process rank holds after the
  // transpose, with the coefficients and the blocks of the workspace ws.
  std::unique_ptr<SchemeWork> (*make_work)(int rank, Workspace& ws);
};

// Every scheme, in the order of the Scheme enumeration and of choices.hpp's names.
std::span<const SchemeEntry> scheme_table();

// The entry of scheme s.
const SchemeEntry& scheme_entry(Scheme s);

// The work of the workspace's scheme (its coefficients say which), made once
// where a run starts, never during the steps.
std::unique_ptr<SchemeWork> make_scheme_work(int rank, Workspace& ws);

// One step of the scheme whose work this is, through its entry.
inline void scheme_step(State& s, const Block& ik, const Clock& clock, Workspace& ws,
                        SchemeWork& work) {
  scheme_entry(work.scheme).step(s, ik, clock, ws, work);
}

}  // namespace strat
