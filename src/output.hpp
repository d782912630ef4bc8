// Per-process NetCDF files of the density, and of the other fields a run asks for (--fields).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/def.hpp"
#include "common/files.hpp"

namespace strat {

// This process's file: files::process_file.
std::string netcdf_file_name(int rank);

// Creates this process's file (replacing any old one), with the float variable
// "vorticity" (the density) over (t, x, y) filled with zeros, and after it one such variable for
// each other field of the set `fields` (files::fields: its process name), in that order; t has
// the run's records, one every snapshot_every steps (20 in the standard run).
void create_netcdf_file(int records, std::uint32_t fields = files::density_only);

// Gives this process's file of old_records records (a run's, carried on to another length)
// records records: the first of them as they were, the rest zeros, so that the file is the one
// a run of the new length would have made. The new file is made under the name + ".tmp" and
// renamed over the old, so that the name always stands for a whole file. Returns the problem as
// a sentence that names the file, or empty. No communication.
std::string resize_netcdf_file(int old_records, int records,
                               std::uint32_t fields = files::density_only);

// The size of the file create_netcdf_file(records, fields) makes: a header (120
// bytes with the density alone, and for each other field 40 bytes and its name padded to a
// multiple of 4), then every record of every field in full (20971640 bytes in the standard run).
std::uint64_t netcdf_file_bytes(int records, std::uint32_t fields = files::density_only);

// The bytes the filesystem of the working directory has free for this
// process (statvfs); the largest value when it cannot tell, as for a
// filesystem that gives no size.
std::uint64_t free_bytes_here();

// How this process's new file of records records takes its room:
//   in_place  an old file it replaces is removed first and gives its room back (a new run)
//   beside    written whole beside the old one, which gives its room back only once the new one
//             is renamed over it (resize_netcdf_file)
//   nothing   no new file on this process (its file has the length already)
enum class Making { in_place, beside, nothing };

// Whether the processes' files of records records fit, free_bytes being what
// each process's working directory has free. Processes on one machine whose
// working directories share a filesystem share its free space. Empty when they fit, else the
// line saying what the lowest-ranked process that is short needs and has,
// the same on every process. Reads only. Collective.
std::string output_space_problem(int records, std::uint64_t free_bytes,
                                 std::uint32_t fields = files::density_only,
                                 Making making = Making::in_place);

// Writes one record: input is a block of reals in row layout, time the record
// number from 1 to the file's records.
void write_to_netcdf_file(const float* input, int time);

// Writes one record of field k (files::fields; not the density, which write_to_netcdf_file
// writes) from a block of reals in row layout, as write_to_netcdf_file does but without a
// console line. The file must hold the field.
void write_field_record(int k, const float* input, int time);

// What keeps this process's existing file from taking the rest of a resumed
// run's records, as a sentence that names the file: missing, not a NetCDF
// classic file, another shape than create_netcdf_file(records, fields) makes, or a size
// other than bytes (its size when the checkpoint was written). Empty when it
// can. Reads only.
std::string output_file_problem(std::uint64_t bytes, int records,
                                std::uint32_t fields = files::density_only);

// Reads record `record` (1-based) of the density from the per-process file name into values,
// in the file's order (x, then y fastest), n * rows floats. Returns the problem as a sentence
// that names the file, or empty. Reads only.
std::string read_density_record(const std::string& name, int record, std::vector<float>& values);

// Returns if status is NC_NOERR; otherwise prints the library's message and ends
// the run with exit status 2.
void check(int status);

}  // namespace strat
