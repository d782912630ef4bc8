// The classic NetCDF format's header, followed byte by byte: where the values of a file's
// variables end, so that a file cut short shows. Shared by the program (a file a run starts
// from) and stratflow-post (the per-process files).
#pragma once

#include <cstdint>
#include <filesystem>

namespace strat {

// Bytes a classic-format file (CDF-1, CDF-2 or CDF-5) must have to hold all of its
// variables, from the offsets its header gives: each fixed-size variable's values from its
// offset, and for the record variables the header's number of records, each record as long as
// the record variables' sizes together; 0 for other formats or when the header cannot be
// followed. NetCDF reads past the end of a short classic file as fill values, so a cut-off
// copy would otherwise go unnoticed.
std::uint64_t classic_data_end(const std::filesystem::path& p);

}  // namespace strat
