// Checkpoint files: written beside their name and renamed when whole, checked against the build and
// a checksum.
#include "checkpoint.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <mpi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/choices.hpp"
#include "common/file_kind.hpp"
#include "common/files.hpp"
#include "common/options.hpp"
#include "output.hpp"

namespace strat {
namespace {

// The name of a choice as a checkpoint's header records it (its value's number), or "unknown".
template <class Value, std::size_t size>
const char* recorded_name(const Choice<Value> (&table)[size], std::uint8_t value) {
  // The value comes from a file's header, so it may match no entry; comparing as the stored byte
  // avoids turning an unlisted number into an enum value.
  for (const Choice<Value>& c : table)
    if (static_cast<std::uint8_t>(c.value) == value) return c.name;
  return "unknown";
}

// CRC-32 eight bytes at a time: table k gives the CRC of a byte followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Evaluated at compile time, so the tables are ready before any code runs. Table 0 is the ordinary
// byte-at-a-time table: each byte value goes through eight shifts, low bit first, with the
// reflected polynomial folded in whenever a 1 drops out.
constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  // Each table extends the one before by one more zero byte: feeding a zero byte to a CRC value v
  // gives (v >> 8) ^ t[0][v & 0xFF]. The order of k matters, since table k reads table k - 1.
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
  return t;
}

constexpr CrcTables crc_tables = make_crc_tables();

// Widened to 64 bits before the multiplication, so that a large grid's byte count does not wrap.
std::uint64_t state_payload_bytes() { return std::uint64_t{state_block_count} * block_bytes(); }

std::string number(std::uint64_t value) { return std::to_string(value); }

// A header's grid, processes and box, as "1024 x 1024 on 4 processes, in a box 6.28318548 long,
// the walls 6.27704954 apart".
std::string grid_text(const CheckpointHeader& h) {
  // The header keeps the box as bit patterns, turned back into floats here. The distance between
  // the walls is worked out as ny - 1 spacings rather than printed from ly, because an ly of 0
  // stands for the standard box and would tell the reader nothing. Nine significant digits are
  // enough to tell two different floats apart.
  const float period = std::bit_cast<float>(h.lx_bits), walls = std::bit_cast<float>(h.ly_bits);
  const Spacing s = spacing(static_cast<int>(h.nx), static_cast<int>(h.ny), period, walls);
  char box[96];
  std::snprintf(box, sizeof box, ", in a box %.9g long, the walls %.9g apart",
                static_cast<double>(period),
                static_cast<double>(s.dy * static_cast<float>(h.ny - 1)));
  return number(h.nx) + " x " + number(h.ny) + " on " + number(h.procs) + " processes" + box;
}

// Reads errno as it stands, so it has to be called before any other call that may change errno,
// close included.
std::string reason() { return std::strerror(errno); }

// Loops because write may take only part of the data: p and size move on by what was taken. An
// interrupted call is tried again. On false, errno says why, which callers rely on for their
// message.
bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // Linux writes at most about 2 GiB in one call.
    const ssize_t done = write(fd, p, std::min<std::size_t>(size, std::size_t{1} << 30));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A call that writes nothing sets no errno, so one is supplied; otherwise the message would
      // report some earlier, unrelated error.
      if (done == 0) errno = EIO;
      return false;
    }
    p += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// The counterpart of write_all: true only when exactly size bytes have arrived. On false the
// buffer may already be partly overwritten.
bool read_all(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t done = read(fd, p, std::min<std::size_t>(size, std::size_t{1} << 30));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;  // the file shrank under us
      return false;
    }
    p += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// A rename is only on the disk once the directory that holds the name is.
bool sync_directory() {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  // close may change errno, so the value left by fsync is put back for the caller's reason().
  const int saved = errno;
  close(fd);
  errno = saved;
  return synced;
}

// Flushes the named file to the disk and gives its size; returns the problem or empty.
std::string sync_file(const std::string& name, std::uint64_t* bytes) {
  // A read-only descriptor is enough: fsync flushes the file itself, including what was written to
  // it through other descriptors.
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return name + ": " + reason();
  struct stat st {};
  std::string problem;
  // The message is composed before close, which could replace errno.
  if (fsync(fd) != 0 || fstat(fd, &st) != 0) problem = name + ": " + reason();
  close(fd);
  *bytes = static_cast<std::uint64_t>(st.st_size);
  return problem;
}

// The names of rank's checkpoint files in the working directory: each step's,
// and (temporary) those still being written.
struct Listing {
  std::vector<int> steps;
  std::vector<std::string> names;  // every file, temporaries too
};

Listing list_checkpoints(int rank) {
  Listing found;
  // Fifteen characters are "checkpoint" (10), the rank's three digits and ".s" (2). Taking them
  // from checkpoint_name keeps the search in step with the names that are written.
  const std::string prefix = checkpoint_name(rank, 0).substr(0, 15);  // "checkpoint002.s"
  DIR* dir = opendir(".");
  if (!dir) return found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    std::string digits = name.substr(prefix.size());
    // More than four characters means that at least one stands before the suffix, so a bare ".tmp"
    // after the prefix is not taken for a temporary.
    const bool temporary = digits.size() > 4 && digits.ends_with(files::checkpoint_temporary);
    if (temporary) digits.resize(digits.size() - 4);
    // INT_MAX has ten digits, so longer strings cannot be a step; the limit also keeps atoll
    // within the range of long long.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // The number is turned back into a name and compared with what was found: "000500" gives 500
    // and then "000500" again, so it counts, while "500" and "0000500" do not come back the same
    // and are passed over. The INT_MAX test comes first so that the cast to int keeps the value.
    const long long step = std::atoll(digits.c_str());
    // Only the names this program makes: leading zeros to six digits, no more.
    if (step > INT_MAX ||
        checkpoint_name(rank, static_cast<int>(step)).substr(prefix.size()) != digits)
      continue;
    found.names.push_back(name);
    if (!temporary) found.steps.push_back(static_cast<int>(step));
  }
  closedir(dir);
  // readdir gives no particular order. Sorting through reverse iterators leaves the steps
  // descending, newest first.
  std::sort(found.steps.rbegin(), found.steps.rend());
  return found;
}

// Every process's text, on rank 0 (empty elsewhere). Collective.
std::vector<std::string> gather_texts(const std::string& mine) {
  // Texts differ in length, so the lengths are gathered first and the characters second. Every
  // process must make both calls; the receiving arrays matter on root alone and stay empty
  // elsewhere.
  int length = static_cast<int>(mine.size());
  std::vector<int> lengths(rank == root ? nproc : 0), starts(rank == root ? nproc : 0);
  ierr = MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, root, MPI_COMM_WORLD);
  std::string all;
  if (rank == root) {
    int total = 0;
    // Each text starts where the previous one ends: lengths 5, 0 and 7 give starts 0, 5 and 5 and
    // a total of 12. An empty text takes no room but still gets its entry, so the result is
    // indexed by rank.
    for (int p = 0; p < nproc; ++p) {
      starts[p] = total;
      total += lengths[p];
    }
    all.resize(static_cast<std::size_t>(total));
  }
  ierr = MPI_Gatherv(mine.data(), length, MPI_CHAR, all.data(), lengths.data(), starts.data(),
                     MPI_CHAR, root, MPI_COMM_WORLD);
  std::vector<std::string> texts;
  if (rank == root)
    for (int p = 0; p < nproc; ++p) texts.push_back(all.substr(starts[p], lengths[p]));
  return texts;
}

void resume_refusal(const std::string& text) {
  std::printf(" ***Cannot resume: %s***\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace

std::string checkpoint_name(int rank, int step) { return files::checkpoint(rank, step); }

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc) {
  const auto& t = crc_tables;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // Inverted on entry and again on return. The two inversions cancel between chained calls, so
  // passing one call's result to the next gives the CRC of the joined bytes, and the default 0
  // becomes the usual all-ones start.
  crc = ~crc;
  // The eight-byte step relies on the first byte in memory being the lowest of lo. That byte has
  // seven others after it and so uses table 7; the last one, the top byte of hi, uses table 0.
  // memcpy lets p have any alignment.
  if constexpr (std::endian::native == std::endian::little) {
    for (; size >= 8; p += 8, size -= 8) {
      std::uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + 4, 4);
      lo ^= crc;
      crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
    }
  }
  // Takes the last 0 to 7 bytes, or all of them on a big-endian machine, with the same result as
  // the wide step would give.
  for (; size > 0; ++p, --size) crc = t[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

CheckpointHeader checkpoint_header(int rank, int step, std::uint64_t output_bytes,
                                   const Parameters& p) {
  // Zeroed as a whole because the checksum covers every byte: the reserved word has to be 0, and
  // crc has to be 0 while the sum is taken. The tie to the output file also stays 0 until
  // write_checkpoint_file fills it in.
  CheckpointHeader h{};
  std::memcpy(h.magic, checkpoint_magic, sizeof h.magic);
  h.version = checkpoint_version;
  h.header_bytes = sizeof h;
  h.nx = nx;
  h.ny = ny;
  // Floats are stored as bits so that a later comparison is exact, with no rounding or tolerance.
  h.lx_bits = std::bit_cast<std::uint32_t>(lx);
  h.ly_bits = std::bit_cast<std::uint32_t>(ly);
  h.procs = procs;
  h.rank = static_cast<std::uint32_t>(rank);
  h.step = static_cast<std::uint32_t>(step);
  h.steps = static_cast<std::uint32_t>(p.steps);
  h.snapshot_every = static_cast<std::uint32_t>(p.snapshot_every);
  h.checkpoint_every = static_cast<std::uint32_t>(p.checkpoint_every);
  h.dt_bits = std::bit_cast<std::uint32_t>(p.dt);
  h.ni_bits = std::bit_cast<std::uint32_t>(p.ni);
  h.kappa_bits = std::bit_cast<std::uint32_t>(p.kappa);
  h.g_bits = std::bit_cast<std::uint32_t>(p.g);
  h.scheme = static_cast<std::uint8_t>(p.scheme);
  h.density_walls = static_cast<std::uint8_t>(p.density_walls);
  h.blocks = state_block_count;
  h.payload_bytes = state_payload_bytes();
  h.output_bytes = output_bytes;
  // Only the fields beyond the density are recorded; header_problem puts the density bit back when
  // it lists them.
  h.extra_fields = static_cast<std::uint16_t>(p.fields & ~files::density_only);
  return h;
}

std::string header_problem(const CheckpointHeader& h, int rank, int step, std::uint64_t file_bytes,
                           const Parameters& p) {
  // The header this run would write is the yardstick for the comparisons below. Its output size is
  // given as 0 because that field is not compared.
  const CheckpointHeader mine = checkpoint_header(rank, step, 0, p);
  // The magic and version come first: the fields after them have their meaning only in a file of
  // this format. The tests then go from the run's settings to the file's size, and the first
  // mismatch is the one reported.
  if (std::memcmp(h.magic, checkpoint_magic, sizeof h.magic) != 0)
    return "is not a stratflow checkpoint";
  if (h.version != checkpoint_version || h.header_bytes != sizeof h)
    return "has format version " + number(h.version) + ", this program reads version " +
           number(checkpoint_version);
  if (h.nx != mine.nx || h.ny != mine.ny || h.lx_bits != mine.lx_bits ||
      h.ly_bits != mine.ly_bits || h.procs != mine.procs)
    return "was made by another run's grid: " + grid_text(h) + " (this run: " + grid_text(mine) +
           ")";
  // The length may differ: a run is carried on to another one (run.hpp).
  if (h.snapshot_every != mine.snapshot_every)
    return "was made by a run of another cadence: a snapshot every " + number(h.snapshot_every) +
           " (this one: every " + number(mine.snapshot_every) + "; --snapshot-every)";
  if (h.dt_bits != mine.dt_bits || h.ni_bits != mine.ni_bits || h.kappa_bits != mine.kappa_bits ||
      h.g_bits != mine.g_bits)
    return "was made by a run of other physical parameters (" + physics_options() + ")";
  if (h.extra_fields != mine.extra_fields)
    return "was made by a run that wrote other fields: " +
           files::field_list(h.extra_fields | files::density_only) +
           " (this one: " + files::field_list(p.fields) + "; --fields)";
  if (h.scheme != mine.scheme)
    return std::string("was made by a run of another scheme (--scheme ") +
           recorded_name(schemes, h.scheme) + ")";
  if (h.density_walls != mine.density_walls)
    return std::string("was made by a run of other density walls (--density-walls ") +
           recorded_name(density_walls, h.density_walls) + ")";
  if (h.rank != mine.rank) return "belongs to process " + number(h.rank);
  if (h.step != mine.step) return "holds step " + number(h.step) + ", not the step its name says";
  // Checked against the length of the run that wrote the file, not this one; a step of 0 is
  // refused here too, which lets read_checkpoint use 0 for "none".
  if (h.step < 1 || h.step > h.steps)
    return "holds step " + number(h.step) + ", outside the steps 1 to " + number(h.steps) +
           " of its run";
  // A checkpoint at step 500 of a 500-step run can be carried on with 800 steps, but is refused
  // when this run has only 400.
  if (h.step > mine.steps)
    return "holds step " + number(h.step) + ", past the " + number(mine.steps) +
           " steps of this run: a run carries on from where it is, never back (--steps of at "
           "least " +
           number(h.step) + ")";
  if (h.blocks != mine.blocks || h.payload_bytes != mine.payload_bytes)
    return "holds " + number(h.payload_bytes) + " bytes of state, this build's state is " +
           number(state_payload_bytes());
  // The size must match exactly, header plus blocks, so a truncated file is recognised before any
  // state is read.
  const std::uint64_t whole = sizeof h + state_payload_bytes();
  if (file_bytes < whole)
    return "is cut short: " + number(file_bytes) + " of " + number(whole) + " bytes";
  if (file_bytes > whole)
    return "is longer than its header says: " + number(file_bytes) + " bytes, not " + number(whole);
  return "";
}

std::string output_tie(int rank, int step, const Parameters& p, OutputTie* tie) {
  *tie = {};
  // Whole division counts the snapshots due by this step: with one every 50 steps, step 120 gives
  // 2 records, those of steps 50 and 100. snapshot_every must not be 0.
  tie->records = static_cast<std::uint32_t>(step / p.snapshot_every);
  // Before the first snapshot there is nothing to tie to; the CRC stays 0 and the output file is
  // not opened.
  if (tie->records == 0) return "";
  std::vector<float> record;
  const std::string problem =
      read_density_record(netcdf_file_name(rank), static_cast<int>(tie->records), record);
  if (problem.empty()) tie->crc = crc32(record.data(), record.size() * sizeof(float));
  return problem;
}

std::string output_tie_problem(const CheckpointHeader& h) {
  if (h.output_records == 0) return "";
  const int rank = static_cast<int>(h.rank);
  const std::string name = netcdf_file_name(rank);
  std::vector<float> record;
  // Reads the record that was last when the checkpoint was written, not the file's last one now,
  // so records added since then do not count against it.
  const std::string problem = read_density_record(name, static_cast<int>(h.output_records), record);
  if (!problem.empty()) return problem;
  if (crc32(record.data(), record.size() * sizeof(float)) == h.output_crc) return "";
  return name + " is not the file " + checkpoint_name(rank, static_cast<int>(h.step)) +
         " was written beside: its record " + number(h.output_records) + " (step " +
         number(std::uint64_t{h.output_records} * h.snapshot_every) +
         ") is not the one that run wrote";
}

std::string write_checkpoint_file(int rank, int step, const StateBlocks& state,
                                  std::uint64_t output_bytes, const Parameters& p, OutputTie tie) {
  const std::string name = checkpoint_name(rank, step);
  const std::string temporary = name + files::checkpoint_temporary;
  CheckpointHeader h = checkpoint_header(rank, step, output_bytes, p);
  h.output_records = tie.records;
  h.output_crc = tie.crc;
  // Taken while h.crc is still 0 and after the tie is set, as the reader sums the header the same
  // way. The blocks follow in state's order, which must also be the order they are written in.
  std::uint32_t crc = crc32(&h, sizeof h);
  for (const Block* b : state) crc = crc32(b->data(), block_bytes(), crc);
  h.crc = crc;

  // Made new: whatever stands at the temporary's name (a leftover, a link) is removed, not
  // written through, and one put there again meanwhile fails the creation.
  if (unlink(temporary.c_str()) != 0 && errno != ENOENT)
    return "creating its temporary (.tmp): " + reason();
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return "creating its temporary (.tmp): " + reason();
  // Once a write fails, the && skips the remaining writes and the fsync, so errno still holds the
  // first failure.
  bool written = write_all(fd, &h, sizeof h);
  for (const Block* b : state) written = written && write_all(fd, b->data(), block_bytes());
  // The data must be on the disk before the name says the file is whole.
  written = written && fsync(fd) == 0;
  // Kept before close can change it. An error from close itself is reported only if everything
  // before it succeeded.
  int saved = errno;
  if (close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    return std::strerror(saved);
  }
  // Renaming replaces an existing checkpoint of that name in one step, so a reader finds either
  // the old file or the new one.
  if (std::rename(temporary.c_str(), name.c_str()) != 0) {
    const std::string problem = "renaming its temporary (.tmp): " + reason();
    unlink(temporary.c_str());
    return problem;
  }
  // On this failure the new file already stands under its name and is left there.
  if (!sync_directory()) return "flushing the directory: " + reason();
  return "";
}

// The blocks are read straight into state, and the checksum is known only after the last one. A
// returned problem can therefore leave state partly or wholly overwritten, and the caller must not
// go on with it.
std::string read_checkpoint_file(int rank, int step, const StateBlocks& state,
                                 CheckpointHeader* header, const Parameters& p) {
  const std::string name = checkpoint_name(rank, step);
  // Without waiting for a writer, should a FIFO stand there; no link followed.
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) return not_regular(name, false);
  if (fd < 0) return name + " cannot be read: " + reason();
  struct stat st {};
  CheckpointHeader h{};
  std::string problem;
  if (fstat(fd, &st) != 0) {
    problem = "cannot be read: " + reason();
  } else if (!S_ISREG(st.st_mode)) {
    // This path returns without touching *header; the later failures do fill it, with zeros if no
    // header was read.
    close(fd);
    return name + " is " + kind_of(st.st_mode) + ", not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) < sizeof h) {
    problem = "is cut short: " + number(static_cast<std::uint64_t>(st.st_size)) +
              " bytes, less than a header";
  } else if (!read_all(fd, &h, sizeof h)) {
    problem = "cannot be read: " + reason();
  } else {
    problem = header_problem(h, rank, step, static_cast<std::uint64_t>(st.st_size), p);
  }
  if (problem.empty()) {
    // The stored checksum was taken with its own field at 0, so a copy with that field cleared is
    // summed; h keeps the stored value for the comparison.
    CheckpointHeader unsummed = h;
    unsummed.crc = 0;
    std::uint32_t crc = crc32(&unsummed, sizeof unsummed);
    for (Block* b : state) {
      if (!read_all(fd, b->data(), block_bytes())) {
        problem = "cannot be read: " + reason();
        break;
      }
      crc = crc32(b->data(), block_bytes(), crc);
    }
    if (problem.empty() && crc != h.crc) problem = "is corrupt: its checksum does not match";
  }
  close(fd);
  if (header) *header = h;
  return problem.empty() ? problem : name + " " + problem;
}

std::vector<int> checkpoint_steps(int rank) { return list_checkpoints(rank).steps; }

std::string checkpoints_in_the_way(int rank, bool resuming) {
  for (const std::string& name : list_checkpoints(rank).names) {
    const std::string problem = not_regular(name, false);
    if (problem.empty()) continue;
    // A run that starts anew only removes them: a link is in the way, not what it leads to.
    if (resuming || problem.find("symbolic link") != std::string::npos) return problem;
  }
  return "";
}

// A negative keep removes everything. Otherwise only the exact name is spared, so a temporary of
// the kept step goes as well. The listing is complete before the first removal, so the directory
// is not changed while it is being read.
void remove_checkpoints(int rank, int keep) {
  const std::string kept = checkpoint_name(rank, keep);
  for (const std::string& name : list_checkpoints(rank).names)
    if (keep < 0 || name != kept) unlink(name.c_str());
}

// The order matters: the output file is flushed first, then its last record is read back for the
// tie, and only then is the checkpoint written. Each step runs only if those before it succeeded,
// so no checkpoint refers to records that failed to reach the disk.
std::string save_checkpoint(int rank, int step, const StateBlocks& state, const Parameters& p) {
  std::uint64_t output_bytes = 0;
  std::string problem = sync_file(netcdf_file_name(rank), &output_bytes);
  if (!problem.empty()) problem = "flushing " + problem;
  // The record the checkpoint carries on from, as the file holds it: what --resume finds there.
  OutputTie tie;
  if (problem.empty()) problem = output_tie(rank, step, p, &tie);
  if (problem.empty()) problem = write_checkpoint_file(rank, step, state, output_bytes, p, tie);
  if (problem.empty()) return problem;
  return " ***Cannot write " + checkpoint_name(rank, step) + ": " + problem + "***";
}

void write_checkpoint(const StateBlocks& state, int step, const Parameters& p) {
  const std::string failure = save_checkpoint(rank, step, state, p);
  // A process that fails does not reach the barrier below, so the others cannot get past it and
  // remove their older checkpoints.
  if (!failure.empty()) {
    std::printf("%s\n", failure.c_str());
    std::fflush(stdout);
    // As a failed NetCDF call: end the whole launch, status 2. The previous
    // checkpoint is still whole on every process.
    MPI_Abort(MPI_COMM_WORLD, 2);
    std::exit(2);
  }
  // Every process's checkpoint of this step is whole: the older ones can go.
  ierr = MPI_Barrier(MPI_COMM_WORLD);
  remove_checkpoints(rank, step);
}

int read_checkpoint(const StateBlocks& state, CheckpointHeader* header, const Parameters& p) {
  const std::vector<int> steps = checkpoint_steps(rank);
  // Each file is checked whole, oldest first, so that the newest whole one is
  // usually the one left in state.
  std::vector<int> whole;
  std::string newest_problem;
  int loaded = 0;
  CheckpointHeader h{};
  // steps is newest first, so walking it backwards starts with the oldest.
  for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
    const std::string problem = read_checkpoint_file(rank, *s, state, &h, p);
    // Reset to 0 after a failed read, since that read may have overwritten the state of an earlier
    // good one.
    loaded = problem.empty() ? *s : 0;
    if (problem.empty()) {
      // Inserting at the front keeps whole newest first, which the search for a common step
      // depends on.
      whole.insert(whole.begin(), *s);
      *header = h;
    } else {
      // Overwritten by each later failure, so the newest file's problem is the one that remains.
      newest_problem = problem;
    }
  }

  // The newest step whole on every process: each offers its newest step up to
  // the least offered so far, until all offer the same one or one has none.
  int bound = INT_MAX, common = 0;
  // With steps 500 and 400 on one process and 400 and 300 on another, the offers are 500 and 400;
  // the least, 400, becomes the bound, both then offer 400, and that is the common step. Unequal
  // offers always have a least one below the bound, so the bound falls each round and the loop
  // ends.
  for (;;) {
    int offer = 0;
    for (int s : whole)
      if (s <= bound) {
        offer = s;
        break;
      }
    int least = offer;
    ierr = MPI_Allreduce(MPI_IN_PLACE, &least, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    // An offer of 0 means a process has no whole step within the bound. Every process sees the
    // same minimum, so all leave the loop together.
    if (least == 0) break;
    int same = offer == least;
    ierr = MPI_Allreduce(MPI_IN_PLACE, &same, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
    if (same) {
      common = least;
      break;
    }
    bound = least;
  }

  if (common == 0) {
    std::string mine;
    // A process that does have whole checkpoints leaves its text empty but still takes part in
    // cannot_resume, which is collective. That call returns true if at least one process has none.
    if (whole.empty())
      mine = steps.empty() ? "there is no checkpoint of process " + number(rank) + " (" +
                                 checkpoint_name(rank, 0).substr(0, 15) +
                                 "*) in this directory (a run that ended keeps its last one only "
                                 "with --keep-checkpoint)"
                           : newest_problem;
    if (cannot_resume(mine)) return 0;
    // Every process has whole checkpoints, but of different steps.
    std::string steps_text = "process " + number(rank) + ":";
    for (auto s = whole.rbegin(); s != whole.rend(); ++s) steps_text.append(" ").append(number(*s));
    if (!newest_problem.empty()) steps_text.append(" (").append(newest_problem).append(")");
    const std::vector<std::string> all = gather_texts(steps_text);
    if (rank == root) {
      std::string text = "the processes' checkpoints have no step in common (";
      for (int p = 0; p < nproc; ++p) text.append(p ? "; " : "").append(all[p]);
      resume_refusal(text + ")");
    }
    return 0;
  }
  std::string problem;
  // Only processes whose state holds another step, or a failed read, load the common one again.
  // The verdict after it is still taken by all, so one failed reread stops every process.
  if (loaded != common) problem = read_checkpoint_file(rank, common, state, header, p);
  return cannot_resume(problem) ? 0 : common;
}

bool cannot_resume(const std::string& problem) {
  // The flag is combined over all processes, so each returns the same answer. The texts are
  // gathered only when there is a problem to print.
  int any = !problem.empty();
  ierr = MPI_Allreduce(MPI_IN_PLACE, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
  if (!any) return false;
  const std::vector<std::string> all = gather_texts(problem);
  // The texts are in rank order, so the first one that is not empty belongs to the lowest rank
  // with a problem.
  if (rank == root)
    for (const std::string& text : all)
      if (!text.empty()) {
        resume_refusal(text);
        break;
      }
  return true;
}

}  // namespace strat
