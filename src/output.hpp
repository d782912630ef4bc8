// Per-process NetCDF files of the density.
#pragma once

#include <cstdint>
#include <string>

#include "def.hpp"

namespace strat {

// This process's file: files::process_file.
std::string netcdf_file_name(int rank);

// Creates this process's file (replacing any old one), with the float variable
// "vorticity" over (t, x, y) filled with zeros; t has the run's records, one
// every snapshot_every steps (20 in the standard run).
void create_netcdf_file(int records);

// Writes one record: input is a block of reals in row layout, time the record
// number from 1 to the file's records.
void write_to_netcdf_file(const float* input, int time);

// What keeps this process's existing file from taking the rest of a resumed
// run's records, as a sentence that names the file: missing, not a NetCDF
// classic file, another shape than create_netcdf_file(records) makes, or a size
// other than bytes (its size when the checkpoint was written). Empty when it
// can. Reads only.
std::string output_file_problem(std::uint64_t bytes, int records);

// Returns if status is NC_NOERR; otherwise prints the library's message and ends
// the run with exit status 2.
void check(int status);

}  // namespace strat
