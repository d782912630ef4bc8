// Checkpoint files: the checksum, a round trip bit for bit, each fault the reader must name, the
// listing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "checkpoint.hpp"
#include "common/parameters.hpp"
#include "output.hpp"

using namespace strat;
namespace fs = std::filesystem;

namespace {

// The run the checkpoints below belong to: the build's standard one.
const Parameters standard;

// CRC-32 one bit at a time, straight from the polynomial.
std::uint32_t crc32_bitwise(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32("", 0), 0u);
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(crc32(fox.data(), fox.size()), 0x414FA339u);
}

TEST(Crc32, InPiecesEqualsWholeAndTheBitwiseForm) {
  std::mt19937 gen(7);
  std::string bytes(203, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  const std::uint32_t whole = crc32(bytes.data(), bytes.size());
  EXPECT_EQ(whole, crc32_bitwise(bytes));
  // Every split point: the eight-byte loop and the byte loop meet anywhere.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    const std::uint32_t first = crc32(bytes.data(), cut);
    EXPECT_EQ(crc32(bytes.data() + cut, bytes.size() - cut, first), whole) << "cut at " << cut;
  }
}

// Runs each test in a fresh directory.
class CheckpointFile : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("stratflow-checkpoint-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    for (auto& b : written_) b = std::make_unique<Block>();
    for (auto& b : read_) b = std::make_unique<Block>();
    // Every bit pattern a float can hold, NaNs among them: the file keeps bits, not values.
    std::mt19937 gen(11);
    for (auto& b : written_) {
      auto* words = reinterpret_cast<std::uint32_t*>(b->data());
      for (std::size_t i = 0; i < 2 * b->size(); ++i) words[i] = gen();
    }
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  StateBlocks blocks(std::unique_ptr<Block> (&from)[state_block_count]) {
    StateBlocks s{};
    for (int i = 0; i < state_block_count; ++i) s[i] = from[i].get();
    return s;
  }
  StateBlocks written() { return blocks(written_); }
  StateBlocks read() { return blocks(read_); }

  static std::string contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void replace(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::unique_ptr<Block> written_[state_block_count], read_[state_block_count];

 private:
  fs::path old_, dir_;
};

TEST_F(CheckpointFile, ReadsBackEveryBitAndItsHeader) {
  ASSERT_EQ(write_checkpoint_file(1, 20, written(), 12345, standard), "");
  EXPECT_TRUE(fs::exists("checkpoint001.s000020"));
  EXPECT_FALSE(fs::exists("checkpoint001.s000020.tmp"));
  EXPECT_EQ(fs::file_size("checkpoint001.s000020"),
            sizeof(CheckpointHeader) + state_block_count * block_bytes());
  CheckpointHeader h{};
  ASSERT_EQ(read_checkpoint_file(1, 20, read(), &h, standard), "");
  for (int i = 0; i < state_block_count; ++i)
    EXPECT_EQ(std::memcmp(written_[i]->data(), read_[i]->data(), block_bytes()), 0)
        << "block " << i;
  EXPECT_EQ(h.step, 20u);
  EXPECT_EQ(h.rank, 1u);
  EXPECT_EQ(h.nx, static_cast<std::uint32_t>(nx));
  EXPECT_EQ(h.ny, static_cast<std::uint32_t>(ny));
  EXPECT_EQ(h.lx_bits, std::bit_cast<std::uint32_t>(lx));
  EXPECT_EQ(h.ly_bits, std::bit_cast<std::uint32_t>(ly));
  EXPECT_EQ(h.procs, static_cast<std::uint32_t>(procs));
  EXPECT_EQ(h.snapshot_every, static_cast<std::uint32_t>(plot_freq));
  EXPECT_EQ(h.steps, static_cast<std::uint32_t>(nt));
  EXPECT_EQ(h.output_bytes, 12345u);
}

// Each way a file can be damaged or foreign, and the words the reader must use.
TEST_F(CheckpointFile, NamesWhatIsWrong) {
  ASSERT_EQ(write_checkpoint_file(1, 20, written(), 0, standard), "");
  const std::string good = contents("checkpoint001.s000020");
  const auto field = [](std::string& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::string says;
  };
  const std::size_t payload = sizeof(CheckpointHeader);
  const Case cases[] = {
      {"cut in the payload", [](std::string& b) { b.resize(b.size() / 2); }, "is cut short: "},
      {"cut in the header", [](std::string& b) { b.resize(10); }, "less than a header"},
      {"empty", [](std::string& b) { b.clear(); }, "less than a header"},
      {"one byte more", [](std::string& b) { b.push_back('x'); }, "is longer than its header says"},
      {"a bit of the payload", [&](std::string& b) { b[payload + b.size() / 3] ^= 0x10; },
       "is corrupt: its checksum does not match"},
      {"a bit of the last value", [](std::string& b) { b.back() ^= 0x01; }, "is corrupt"},
      {"the output size in the header",
       [](std::string& b) { b[offsetof(CheckpointHeader, output_bytes)] ^= 1; }, "is corrupt"},
      {"not a checkpoint", [](std::string& b) { b.replace(0, 8, "NETCDF01"); },
       "is not a stratflow checkpoint"},
      {"a later format",
       [&](std::string& b) {
         field(b, offsetof(CheckpointHeader, version), checkpoint_version + 1);
       },
       "has format version 3, this program reads version 2"},
      {"the format before the output file's tie",
       [&](std::string& b) { field(b, offsetof(CheckpointHeader, version), 1); },
       "has format version 1, this program reads version 2"},
      {"the tie's record in the header",
       [](std::string& b) { b[offsetof(CheckpointHeader, output_crc)] ^= 1; }, "is corrupt"},
      {"another grid in x",
       [&](std::string& b) { field(b, offsetof(CheckpointHeader, nx), 2 * nx); },
       "was made by another run's grid: " + std::to_string(2 * nx) + " x " + std::to_string(ny)},
      {"another grid in y",
       [&](std::string& b) { field(b, offsetof(CheckpointHeader, ny), ny / 2); },
       "was made by another run's grid: " + std::to_string(nx) + " x " + std::to_string(ny / 2)},
      {"another period",
       [&](std::string& b) {
         field(b, offsetof(CheckpointHeader, lx_bits), std::bit_cast<std::uint32_t>(2.0f * lx));
       },
       "was made by another run's grid: "},
      {"the walls apart as given",
       [&](std::string& b) {
         field(b, offsetof(CheckpointHeader, ly_bits), std::bit_cast<std::uint32_t>(1.0f));
       },
       " processes, in a box 6.28318548 long, the walls 1 apart (this run: "},
      {"another process count",
       [&](std::string& b) { field(b, offsetof(CheckpointHeader, procs), 2 * procs); },
       "was made by another run's grid: "},
      {"a run shorter than its step",
       [&](std::string& b) { field(b, offsetof(CheckpointHeader, steps), 10); },
       "holds step 20, outside the steps 1 to 10 of its run"},
      {"another snapshot cadence",
       [&](std::string& b) { field(b, offsetof(CheckpointHeader, snapshot_every), plot_freq + 1); },
       "was made by a run of another cadence: "},
      {"another g",
       [&](std::string& b) { field(b, offsetof(CheckpointHeader, g_bits), 0x41200000u); },
       "other physical parameters"},
      {"another process's", [&](std::string& b) { field(b, offsetof(CheckpointHeader, rank), 3); },
       "belongs to process 3"},
      {"another step than its name",
       [&](std::string& b) { field(b, offsetof(CheckpointHeader, step), 30); },
       "holds step 30, not the step its name says"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    replace("checkpoint001.s000020", bytes);
    CheckpointHeader h{};
    const std::string problem = read_checkpoint_file(1, 20, read(), &h, standard);
    EXPECT_EQ(problem.rfind("checkpoint001.s000020 ", 0), 0u) << c.what << ": " << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << c.what << ": " << problem;
  }
  EXPECT_NE(
      read_checkpoint_file(1, 40, read(), nullptr, standard).find("cannot be read: No such file"),
      std::string::npos);
}

// Each way writing a checkpoint can fail, and the one line it prints: the
// checkpoint named once, then what went wrong.
TEST_F(CheckpointFile, AFailedWriteNamesTheCheckpointOnce) {
  const std::string name = "checkpoint001.s000020";
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string says;
  };
  const Case cases[] = {
      {"no output file to flush", [] {}, "flushing project001.nc: No such file or directory"},
      {"a directory where the temporary goes", [&] { fs::create_directory(name + ".tmp"); },
       "creating its temporary (.tmp): Is a directory"},
      // A disk that fills alike: the writes past the limit fail (SIGXFSZ ignored).
      {"a file size limit",
       [] {
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit small{4096, RLIM_INFINITY};
         setrlimit(RLIMIT_FSIZE, &small);
       },
       "File too large"},
      {"a directory where the checkpoint goes", [&] { fs::create_directories(name + "/kept"); },
       "renaming its temporary (.tmp): Is a directory"},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    if (c.says.rfind("flushing", 0) != 0) replace("project001.nc", "");
    c.spoil();
    const std::string line = save_checkpoint(1, 20, written(), standard);
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(line, " ***Cannot write " + name + ": " + c.says + "***") << c.what;
    std::size_t named = 0;
    for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1))
      ++named;
    EXPECT_EQ(named, 1u) << c.what << ": " << line;
    // No temporary left behind by a failure of the program's own making.
    if (c.says.rfind("creating", 0) != 0) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(name + ".tmp"))) << c.what;
    }
  }
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  replace("project001.nc", "");
  EXPECT_EQ(save_checkpoint(1, 20, written(), standard), "");
  EXPECT_TRUE(fs::exists(name));
}

// A link where the temporary goes is not written through: the checkpoint is made new under
// the temporary's name, and what the link led to stays as it was.
TEST_F(CheckpointFile, WritesNoFileThroughALinkAtItsTemporary) {
  const std::string name = "checkpoint001.s000020";
  replace("project001.nc", "");
  replace("victim", "precious\n");
  fs::create_symlink("victim", name + ".tmp");
  EXPECT_EQ(save_checkpoint(1, 20, written(), standard), "");
  std::ifstream victim("victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "precious\n");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(name)));
  EXPECT_EQ(read_checkpoint_file(1, 20, read(), nullptr, standard), "");
}

// A checkpoint read is a regular file of the run's: a FIFO would keep the run waiting for a
// writer, a link would have it read whatever it leads to.
TEST_F(CheckpointFile, ReadsNoFIFOAndNoLink) {
  ASSERT_EQ(write_checkpoint_file(1, 20, written(), 0, standard), "");
  ASSERT_EQ(mkfifo("checkpoint001.s000030", 0644), 0);
  fs::create_symlink("checkpoint001.s000020", "checkpoint001.s000010");
  EXPECT_EQ(read_checkpoint_file(1, 30, read(), nullptr, standard),
            "checkpoint001.s000030 is a FIFO, not a regular file");
  EXPECT_EQ(read_checkpoint_file(1, 10, read(), nullptr, standard)
                .rfind("checkpoint001.s000010 is a symbolic link", 0),
            0u);
  // Before a run: a resumed one refuses either, a new one (which only removes them) the link.
  EXPECT_NE(checkpoints_in_the_way(1, true), "");
  EXPECT_EQ(checkpoints_in_the_way(1, false).rfind("checkpoint001.s000010 is a symbolic link", 0),
            0u);
  fs::remove("checkpoint001.s000010");
  EXPECT_EQ(checkpoints_in_the_way(1, false), "");
  EXPECT_EQ(checkpoints_in_the_way(1, true), "checkpoint001.s000030 is a FIFO, not a regular file");
}

// The tie between a checkpoint and its process's output file: the last record the run had
// written when the checkpoint was made must still be in the file --resume writes on in.
TEST_F(CheckpointFile, IsTiedToTheLastRecordOfItsOutputFile) {
  rank = 1;
  const int records = nt / plot_freq;
  const auto record_values = [](float offset) {
    std::vector<float> values(bs);
    for (int e = 0; e < bs; ++e) values[e] = offset + static_cast<float>(e % 1000);
    return values;
  };
  // The file as the run leaves it after `written` records, the last of them `last`.
  const auto make_file = [&](int written, float last) {
    create_netcdf_file(records);
    for (int q = 1; q <= written; ++q)
      write_to_netcdf_file(record_values(q == written ? last : q).data(), q);
  };
  // The checkpoint after two snapshots, tied to the file as it was then.
  make_file(2, 2.0f);
  const int step = 2 * plot_freq;
  OutputTie tie;
  ASSERT_EQ(output_tie(1, step, standard, &tie), "");
  EXPECT_EQ(tie.records, 2u);
  ASSERT_EQ(
      write_checkpoint_file(1, step, written(), fs::file_size("project001.nc"), standard, tie), "");
  CheckpointHeader h{};
  ASSERT_EQ(read_checkpoint_file(1, step, read(), &h, standard), "");
  EXPECT_EQ(h.output_records, 2u);
  EXPECT_EQ(h.output_crc, tie.crc);
  EXPECT_EQ(output_tie_problem(h), "");

  const std::string other_files = "project001.nc is not the file checkpoint001.s" +
                                  std::string(6 - std::to_string(step).size(), '0') +
                                  std::to_string(step) +
                                  " was written beside: its record 2 (step " +
                                  std::to_string(step) + ") is not the one that run wrote";
  struct Case {
    const char* what;
    std::function<void()> file;
    std::string says;
  };
  const Case cases[] = {
      {"the same records", [&] { make_file(2, 2.0f); }, ""},
      // Records after the checkpoint's are written again by the resumed run.
      {"a record after the checkpoint's", [&] { make_file(3, 3.0f); }, ""},
      {"an earlier run's file, a record short", [&] { make_file(1, 1.0f); }, other_files},
      {"another run's last record", [&] { make_file(2, 2.5f); }, other_files},
      {"one value of the record",
       [&] {
         make_file(2, 2.0f);
         std::vector<float> values = record_values(2.0f);
         values[bs / 2] += 1.0f;
         write_to_netcdf_file(values.data(), 2);
       },
       other_files},
      {"no file", [] { fs::remove("project001.nc"); }, "project001.nc cannot be read: "},
  };
  for (const Case& c : cases) {
    c.file();
    const std::string problem = output_tie_problem(h);
    if (c.says.empty())
      EXPECT_EQ(problem, "") << c.what;
    else
      EXPECT_EQ(problem.rfind(c.says, 0), 0u) << c.what << ": " << problem;
  }
  // Before the first snapshot the file holds no record to tie to.
  ASSERT_EQ(output_tie(1, plot_freq - 1, standard, &tie), "");
  EXPECT_EQ(tie.records, 0u);
  EXPECT_EQ(tie.crc, 0u);
  h.output_records = 0;
  EXPECT_EQ(output_tie_problem(h), "");
  rank = 0;
}

TEST_F(CheckpointFile, RefusesStepsNoRunResumesAfter) {
  // The last step's is kept by --keep-checkpoint, for carrying the run on.
  ASSERT_EQ(write_checkpoint_file(0, nt, written(), 0, standard), "");
  EXPECT_EQ(read_checkpoint_file(0, nt, read(), nullptr, standard), "");
  for (int step : {0, nt + 1}) {
    ASSERT_EQ(write_checkpoint_file(0, step, written(), 0, standard), "");
    CheckpointHeader h{};
    EXPECT_NE(read_checkpoint_file(0, step, read(), &h, standard).find("outside the steps 1 to"),
              std::string::npos)
        << "step " << step;
  }
}

TEST_F(CheckpointFile, ListsAndRemovesOnlyTheFilesOfItsProcess) {
  for (const char* name :
       {"checkpoint001.s000010", "checkpoint001.s000020", "checkpoint001.s1234567",
        "checkpoint001.s000030.tmp", "checkpoint002.s000040", "checkpoint001.s20",
        "checkpoint001.s0000050", "checkpoint001.s000060x", "project001.nc"})
    replace(name, "x");
  EXPECT_EQ(checkpoint_steps(1), (std::vector<int>{1234567, 20, 10}));
  EXPECT_EQ(checkpoint_steps(2), (std::vector<int>{40}));
  EXPECT_TRUE(checkpoint_steps(3).empty());
  remove_checkpoints(1, 20);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"checkpoint001.s0000050", "checkpoint001.s000020",
                                            "checkpoint001.s000060x", "checkpoint001.s20",
                                            "checkpoint002.s000040", "project001.nc"}));
  remove_checkpoints(1);
  EXPECT_TRUE(checkpoint_steps(1).empty());
  EXPECT_EQ(checkpoint_steps(2), (std::vector<int>{40}));
}

TEST_F(CheckpointFile, HoldsTheRunsParametersAndRefusesOthers) {
  // A run's own options go into its checkpoints; resuming it with other values
  // of any of them is refused, with the same ones it reads back.
  Parameters other;
  other.re = 2048.0f;
  other.ni = 1.0f / other.re;
  other.kappa = other.ni / 7.0f;
  other.g = 4.905f;
  other.dt = 0.001f;
  other.steps = 2 * nt;
  other.checkpoint_every = 20;
  ASSERT_EQ(write_checkpoint_file(2, 20, written(), 0, other), "");
  CheckpointHeader h{};
  ASSERT_EQ(read_checkpoint_file(2, 20, read(), &h, other), "");
  EXPECT_EQ(h.steps, static_cast<std::uint32_t>(2 * nt));
  EXPECT_EQ(h.dt_bits, std::bit_cast<std::uint32_t>(0.001f));
  EXPECT_EQ(h.kappa_bits, std::bit_cast<std::uint32_t>(other.kappa));
  EXPECT_EQ(h.checkpoint_every, 20u);
  // The checkpoint cadence is not physics: a resumed run may take another, and
  // the perturbation's amplitude and seed shaped only the state it carries. The
  // length may change down to the step the checkpoint holds: the run is carried on.
  using Change = std::function<void(Parameters&)>;
  const Change same_run[] = {
      [](Parameters& p) { p.checkpoint_every = 0; }, [](Parameters& p) { p.checkpoint_every = 7; },
      [](Parameters& p) {
        p.amplitude = 0.25f;
        p.seed = 1;
      },
      [](Parameters& p) { p.steps = 3 * nt; }, [](Parameters& p) { p.steps = 20; }};
  for (const Change& change : same_run) {
    Parameters asked = other;
    change(asked);
    EXPECT_EQ(read_checkpoint_file(2, 20, read(), &h, asked), "");
  }
  struct Case {
    const char* what;
    std::function<void(Parameters&)> change;
    const char* says;
  };
  const Case cases[] = {
      {"another Reynolds number", [](Parameters& p) { p.ni = 1.0f / 1024.0f; },
       "other physical parameters"},
      {"another diffusivity", [](Parameters& p) { p.kappa = p.ni; }, "other physical parameters"},
      {"another gravity", [](Parameters& p) { p.g = 9.81f; }, "other physical parameters"},
      {"another time step", [](Parameters& p) { p.dt = 0.002f; }, "other physical parameters"},
      {"fewer steps than the checkpoint's", [](Parameters& p) { p.steps = 19; },
       "holds step 20, past the 19 steps of this run"},
      {"another cadence", [](Parameters& p) { p.snapshot_every = 1; },
       "was made by a run of another cadence: a snapshot every "},
  };
  for (const Case& c : cases) {
    Parameters asked = other;
    c.change(asked);
    const std::string problem = read_checkpoint_file(2, 20, read(), &h, asked);
    EXPECT_NE(problem.find(c.says), std::string::npos) << c.what << ": " << problem;
  }
}

}  // namespace
