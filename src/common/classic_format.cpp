// The classic NetCDF format's header, followed byte by byte (CDF-1, CDF-2 and CDF-5).
#include "common/classic_format.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace strat {
namespace fs = std::filesystem;

std::uint64_t classic_data_end(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char magic[4] = {};
  if (!in.read(magic, 4) || std::string_view(magic, 3) != "CDF") return 0;
  const int version = magic[3];
  if (version != 1 && version != 2 && version != 5) return 0;

  // Big-endian fields; counts are 64-bit in CDF-5, offsets 64-bit in CDF-2 and CDF-5.
  const auto field = [&in](int bytes) {
    unsigned char b[8] = {};
    in.read(reinterpret_cast<char*>(b), bytes);
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v = v << 8 | b[k];
    return v;
  };
  const auto count = [&] { return field(version == 5 ? 8 : 4); };
  const auto padded = [](std::uint64_t bytes) { return (bytes + 3) / 4 * 4; };
  const auto name = [&] {
    std::string text(count(), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    in.ignore(static_cast<std::streamsize>(padded(text.size()) - text.size()));
    return text;
  };
  const auto type_size = [](std::uint64_t type) -> std::uint64_t {
    constexpr std::uint64_t sizes[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
    return type < std::size(sizes) ? sizes[type] : 0;
  };
  const auto skip_attributes = [&] {
    field(4);  // tag, or zero when absent
    for (std::uint64_t a = count(); a > 0 && in; --a) {
      name();
      const std::uint64_t type = field(4);
      in.ignore(static_cast<std::streamsize>(padded(count() * type_size(type))));
    }
  };

  const std::uint64_t records = count();
  // A file still being written by a stream says no number of records.
  if (version != 5 && records == 0xFFFFFFFFu) return 0;
  std::uint64_t end = 0;
  std::vector<std::uint64_t> dim_lengths;
  field(4);
  for (std::uint64_t d = count(); d > 0 && in; --d) {
    name();
    dim_lengths.push_back(count());
  }
  skip_attributes();
  field(4);
  // The record variables' values are interleaved record by record: each record holds every
  // record variable's vsize in turn, from the first record variable's offset on.
  struct InRecord {
    std::uint64_t begin, bytes;
  };
  std::vector<InRecord> in_record;
  std::uint64_t record_bytes = 0;
  for (std::uint64_t v = count(); v > 0 && in; --v) {
    name();
    std::uint64_t values = 1;
    bool record = false;
    for (std::uint64_t d = count(), k = 0; d > 0 && in; --d, ++k) {
      const std::uint64_t id = count();
      if (id >= dim_lengths.size()) return 0;
      if (k == 0 && dim_lengths[id] == 0)
        record = true;  // the record dimension: the values of one record are counted
      else
        values *= dim_lengths[id];
    }
    skip_attributes();
    const std::uint64_t type = field(4);
    const std::uint64_t vsize = count();
    const std::uint64_t begin = field(version == 1 ? 4 : 8);
    if (!in) return 0;
    if (record) {
      in_record.push_back({begin, values * type_size(type)});
      record_bytes += vsize;
    } else {
      // Every variable's values must be there: the density's and those of the other fields.
      end = std::max(end, begin + values * type_size(type));
    }
  }
  if (!in_record.empty() && records > 0) {
    // Every record but the last whole; the last up to the end of each variable's values in it.
    const std::uint64_t last = (records - 1) * record_bytes;
    for (const InRecord& r : in_record) end = std::max(end, r.begin + last + r.bytes);
  }
  return end;
}

}  // namespace strat
