// The classic NetCDF format's header, followed byte by byte: where the values of a file's
// variables end, so that a file cut short shows.
#pragma once

#include <cstdint>
#include <filesystem>

namespace strat {

// Bytes a classic-format file (CDF-1, CDF-2 or CDF-5) must have to hold all of its
// variables (the slab and the other fields), from the offsets its header gives; 0 for other formats
// or when the header cannot be followed. NetCDF reads past the end of a short classic file as
// zeros, so a cut-off copy would otherwise go unnoticed.
std::uint64_t classic_slab_end(const std::filesystem::path& p);

}  // namespace strat
