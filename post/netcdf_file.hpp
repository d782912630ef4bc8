// What the parts of stratflow-post share about NetCDF: a file's id closed on every way out, and a
// failed call as a PostError that names the file.
#pragma once

#include <netcdf.h>

#include <filesystem>
#include <string>

#include "assemble.hpp"

namespace strat {

// A NetCDF id closed on every way out.
class NcHandle {
 public:
  NcHandle() = default;
  ~NcHandle() {
    if (id_ >= 0) nc_close(id_);
  }
  NcHandle(const NcHandle&) = delete;
  NcHandle& operator=(const NcHandle&) = delete;

  int* out() { return &id_; }
  int id() const { return id_; }
  int close() {
    const int status = nc_close(id_);
    id_ = -1;
    return status;
  }

 private:
  int id_ = -1;
};

// The path as the messages show it.
inline std::string shown(const std::filesystem::path& p) { return p.string(); }

// Throws for a failed call on the file at p.
inline void check_nc(int status, const std::filesystem::path& p, const char* what) {
  if (status != NC_NOERR) throw PostError(shown(p) + ": " + what + ": " + nc_strerror(status));
}

}  // namespace strat
