// Per-process NetCDF files of the density.
#pragma once

#include <string>

#include "def.hpp"

namespace strat {

// "project" followed by the rank zero-padded to three digits, then ".nc".
std::string netcdf_file_name(int rank);

// Creates this process's file (replacing any old one), with the float variable
// "vorticity" over (t, x, y) filled with zeros; t has the run's records, one
// every snapshot_every steps (20 in the standard run).
void create_netcdf_file(int records);

// Writes one record: input is a block of reals in row layout, time the record
// number from 1 to the file's records.
void write_to_netcdf_file(const float* input, int time);

// Returns if status is NC_NOERR; otherwise prints the library's message and ends
// the run with exit status 2.
void check(int status);

}  // namespace strat
