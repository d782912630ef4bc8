// Checkpoints: each process's whole state in a file of its own, written and read back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/def.hpp"
#include "common/parameters.hpp"
#include "common/state.hpp"

namespace strat {

// The format of a checkpoint file: this header, then the state blocks' bytes
// (in State::blocks' order, state.hpp) as they lie in memory. The build's sizes and the run's
// length, cadence and physics are in it so that another build's or another run's checkpoint is
// recognised; the checksum covers the header (with crc zero) and the blocks. Version 2 added the
// last two words, which tie the checkpoint to the output file it was written beside; a checkpoint
// of version 1 is refused as any other version is.
constexpr char checkpoint_magic[8] = {'S', 'T', 'R', 'A', 'T', 'C', 'K', 'P'};
constexpr std::uint32_t checkpoint_version = 2;
struct CheckpointHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t header_bytes;
  std::uint32_t nx;                // grid points in x (ny, and the box, below)
  std::uint32_t procs;             // processes of a run
  std::uint32_t rank;              // the process that wrote it
  std::uint32_t step;              // the last step done
  std::uint32_t steps;             // the run's steps
  std::uint32_t snapshot_every;    // and its snapshot cadence
  std::uint32_t checkpoint_every;  // its checkpoint cadence: recorded, not required on resuming
  std::uint32_t dt_bits, ni_bits, kappa_bits, g_bits;  // the physics, as float bit patterns
  std::uint32_t blocks;         // state blocks that follow, bs complex values each
  std::uint64_t payload_bytes;  // their bytes
  std::uint64_t output_bytes;   // the size of the process's output file at the time
  std::uint32_t crc;
  // The word after the checksum, once reserved (0), holds two halves, both 0 in
  // the checkpoints of runs that chose neither:
  std::uint16_t extra_fields;  // the fields a snapshot writes beside the density
                               // (Parameters::fields without its bit 0)
  std::uint8_t scheme;         // the run's scheme (parameters.hpp): 0 standard, 1 consistent
  std::uint8_t density_walls;  // its density walls: 0 fixed, 1 insulating (the high byte of
                               // what was once a 16-bit scheme, little-endian)
  // The output file the checkpoint carries on from: the density records it held (those of the
  // steps up to this one), and the CRC-32 of the last of them (its floats as they lie in
  // memory, in the file's order; 0 when it held none).
  std::uint32_t output_records;
  std::uint32_t output_crc;
  // The rest of the grid and the box: points in y, and the bits of lx and of ly as the run has
  // them (ly 0: the standard box's form); then a word kept 0.
  std::uint32_t ny;
  std::uint32_t lx_bits, ly_bits;
  std::uint32_t reserved;
};
static_assert(sizeof(CheckpointHeader) == 112, "no padding: the header is written as it lies");
static_assert(offsetof(CheckpointHeader, extra_fields) == 84 &&
                  offsetof(CheckpointHeader, density_walls) == 87,
              "the last word's place, which checkpoints of earlier versions share");

// "checkpoint" + the rank in three digits + ".s" + the step in at least six
// digits, e.g. checkpoint002.s000500; written first under this name + ".tmp".
std::string checkpoint_name(int rank, int step);

// CRC-32 as zlib, PNG and Ethernet have it (reflected polynomial 0xEDB88320),
// of size bytes, continuing from the CRC of what came before them.
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

// The header of rank's checkpoint after step, for this build and a run with
// parameters p, crc still 0.
CheckpointHeader checkpoint_header(int rank, int step, std::uint64_t output_bytes,
                                   const Parameters& p);

// What is wrong with a header read from the file of file_bytes named after
// rank and step, as the end of a sentence that starts with the file's name;
// empty when it fits this build, a run with parameters p and the file's size.
// The checksum is not checked here.
std::string header_problem(const CheckpointHeader& h, int rank, int step, std::uint64_t file_bytes,
                           const Parameters& p);

// Writes rank's checkpoint of step in the working directory: to the temporary
// name, flushed to the disk, renamed, and the directory flushed, so that the
// name only ever stands for a whole file. Returns what failed, as the end of a
// sentence that starts with the checkpoint's name, or empty. No communication.
// The output file's last record goes into the header as the tie (output_records, output_crc).
struct OutputTie {
  std::uint32_t records = 0;
  std::uint32_t crc = 0;
};
std::string write_checkpoint_file(int rank, int step, const StateBlocks& state,
                                  std::uint64_t output_bytes, const Parameters& p,
                                  OutputTie tie = {});

// The tie of rank's output file after step: the records a run with parameters p has written by
// then and the CRC of the last, read back from the file. Returns the problem as a sentence that
// names the file, or empty. No communication.
std::string output_tie(int rank, int step, const Parameters& p, OutputTie* tie);

// Whether the output file of the checkpoint's process (h.rank) is the one the checkpoint with
// header h was written beside: its record h.output_records is the one the checkpoint's run had
// written. Empty when it is (or when that run had written none), else the problem as a sentence
// that names the file and the checkpoint. Reads only; no communication.
std::string output_tie_problem(const CheckpointHeader& h);

// Reads rank's checkpoint of step into state and its header into *header (when
// header is not null), and checks it (header_problem, then the checksum).
// Returns the problem as a sentence that names the file, or empty. No
// communication.
std::string read_checkpoint_file(int rank, int step, const StateBlocks& state,
                                 CheckpointHeader* header, const Parameters& p);

// The steps of rank's checkpoint files in the working directory, newest first
// (temporaries left out).
std::vector<int> checkpoint_steps(int rank);

// The first of rank's checkpoint names (temporaries too) that stands for no regular file of
// the run's: a symbolic link always; when resuming, which reads them, anything not a regular
// file. The problem's sentence, or empty. No communication.
std::string checkpoints_in_the_way(int rank, bool resuming);

// Removes rank's checkpoint files and their temporaries from the working
// directory, except the checkpoint of step keep.
void remove_checkpoints(int rank, int keep = -1);

// Flushes rank's output file, then writes its checkpoint of step
// (write_checkpoint_file). Returns the line a failure prints,
// ` ***Cannot write <file>: <reason>***`, naming the checkpoint once; empty when
// the checkpoint is whole. No communication.
std::string save_checkpoint(int rank, int step, const StateBlocks& state, const Parameters& p);

// Every process writes its checkpoint of step, after flushing its output file
// so that the records the checkpoint carries on from are on the disk too; once
// every process's is complete, each removes its older ones. A failure prints
// ` ***Cannot write <file>: <reason>***` and ends the launch with status 2,
// the previous checkpoint kept. Collective.
void write_checkpoint(const StateBlocks& state, int step, const Parameters& p);

// Reads into state the newest checkpoint that is whole and of this build and a
// run with parameters p on every process. Returns its step and its header, or 0
// after rank 0 printed why there is none. Collective.
int read_checkpoint(const StateBlocks& state, CheckpointHeader* header, const Parameters& p);

// The processes' verdict on resuming: true when any process's problem is not
// empty, and then rank 0 prints the lowest rank's as the line
// ` ***Cannot resume: <problem>***`. Collective.
bool cannot_resume(const std::string& problem);

}  // namespace strat
