// stratflow-post on a run that wrote other fields beside the density: fields.nc with each of
// them on density.nc's axes, density.nc as it would be without them, and the refusals of files
// that disagree.
#include <netcdf.h>

#include "post_test.hpp"

namespace post_test {
namespace {

constexpr int records = 2;  // a short run: two snapshots

// Writes the process files of a run of `records` records holding the density and the fields
// named (their variables in the process files), field f's value at (q, global row, x index)
// being 1000·f + 100·q + row + x/n, each from 1, the density's f = 0.
void write_fields_run(const fs::path& dir, const std::vector<std::string>& variables,
                      int processes = run_procs) {
  const int rows = strat::nx / processes;
  for (int k = 0; k < processes; ++k) {
    int id = 0, dims[3] = {};
    const fs::path p = dir / strat::process_file_name(k);
    ASSERT_EQ(nc_create(p.c_str(), NC_CLOBBER, &id), NC_NOERR);
    nc_def_dim(id, "x", strat::nx, &dims[1]);
    nc_def_dim(id, "y", rows, &dims[2]);
    nc_def_dim(id, "t", records, &dims[0]);
    std::vector<int> vars(variables.size());
    for (std::size_t f = 0; f < variables.size(); ++f)
      ASSERT_EQ(nc_def_var(id, variables[f].c_str(), NC_FLOAT, 3, dims, &vars[f]), NC_NOERR);
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    std::vector<float> data;
    for (std::size_t f = 0; f < variables.size(); ++f) {
      data.clear();
      for (int q = 1; q <= records; ++q)
        for (int i = 1; i <= strat::nx; ++i)
          for (int r = 1; r <= rows; ++r)
            data.push_back(static_cast<float>(1000 * f + 100 * q + k * rows + r) +
                           static_cast<float>(i) / strat::nx);
      ASSERT_EQ(nc_put_var_float(id, vars[f], data.data()), NC_NOERR);
    }
    ASSERT_EQ(nc_close(id), NC_NOERR);
  }
}

std::string text_attribute(int id, int var, const char* name) {
  std::size_t length = 0;
  if (nc_inq_attlen(id, var, name, &length) != NC_NOERR) return "<none>";
  std::string text(length, '\0');
  nc_get_att_text(id, var, name, text.data());
  return text;
}

TEST(Fields, EachFieldGoesToFieldsNcOnTheDensitysAxes) {
  ScratchDir dir("fields");
  write_fields_run(dir.path(), {"vorticity", "u", "omega", "pressure"});
  const std::string options = "--steps " + std::to_string(records) + " --snapshot-every 1";
  const Result r = run_post(dir.path(), options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("fields.nc: density,u,vorticity,pressure"), std::string::npos) << r.out;

  int id = 0;
  ASSERT_EQ(nc_open((dir.path() / "fields.nc").c_str(), NC_NOWRITE, &id), NC_NOERR);
  // The process variable each comes from (f as write_fields_run numbers them), and its words.
  struct Want {
    const char* name;
    int f;
    const char* units;
    const char* long_name;
  };
  const Want wants[] = {{"density", 0, "1", "density"},
                        {"u", 1, "m s-1", "velocity in x"},
                        {"vorticity", 2, "s-1", "vorticity dv/dx - du/dy"},
                        {"pressure", 3, "m2 s-2", "pressure over the reference density"}};
  for (const Want& w : wants) {
    int var = 0;
    ASSERT_EQ(nc_inq_varid(id, w.name, &var), NC_NOERR) << w.name;
    EXPECT_EQ(text_attribute(id, var, "units"), w.units);
    EXPECT_EQ(text_attribute(id, var, "long_name"), w.long_name);
    char dims[3][NC_MAX_NAME + 1] = {};
    int dim_ids[3] = {}, ndims = 0;
    nc_inq_var(id, var, nullptr, nullptr, &ndims, dim_ids, nullptr);
    ASSERT_EQ(ndims, 3);
    for (int d = 0; d < 3; ++d) nc_inq_dimname(id, dim_ids[d], dims[d]);
    EXPECT_STREQ(dims[0], "t");
    EXPECT_STREQ(dims[1], "y");
    EXPECT_STREQ(dims[2], "x");
    // Record 2, the top wall (global row n), x index 5; and record 1, row 1, x index 1.
    const std::size_t at[2][3] = {{1, static_cast<std::size_t>(strat::nx) - 1, 4}, {0, 0, 0}};
    const float want[2] = {static_cast<float>(1000 * w.f + 200 + strat::nx) + 5.0f / strat::nx,
                           static_cast<float>(1000 * w.f + 100 + 1) + 1.0f / strat::nx};
    for (int c = 0; c < 2; ++c) {
      float got = 0.0f;
      ASSERT_EQ(nc_get_var1_float(id, var, at[c], &got), NC_NOERR);
      EXPECT_EQ(got, want[c]) << w.name;
    }
  }
  int v = 0;
  EXPECT_NE(nc_inq_varid(id, "v", &v), NC_NOERR);  // not written, not there
  EXPECT_EQ(text_attribute(id, NC_GLOBAL, "fields"), "density,u,vorticity,pressure");
  float t[records] = {};
  ASSERT_EQ(nc_inq_varid(id, "t", &v), NC_NOERR);
  nc_get_var_float(id, v, t);
  nc_close(id);

  // density.nc holds the density only, on the same time axis.
  ASSERT_EQ(nc_open((dir.path() / "density.nc").c_str(), NC_NOWRITE, &id), NC_NOERR);
  int nvars = 0;
  nc_inq_nvars(id, &nvars);
  EXPECT_EQ(nvars, 6);  // t, step, model_time, y, x, density
  float density_t[records] = {};
  ASSERT_EQ(nc_inq_varid(id, "t", &v), NC_NOERR);
  nc_get_var_float(id, v, density_t);
  nc_close(id);
  EXPECT_EQ(std::vector<float>(t, t + records), std::vector<float>(density_t, density_t + records));

  // A run of the density alone in the same directory: an old fields.nc is not its.
  write_fields_run(dir.path(), {"vorticity"});
  ASSERT_EQ(run_post(dir.path(), options).status, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "fields.nc"));
}

TEST(Fields, FilesThatHoldOtherFieldsOrMisshapenOnesAreRefused) {
  ScratchDir dir("fields-refused");
  const std::string options = "--steps " + std::to_string(records) + " --snapshot-every 1";
  write_fields_run(dir.path(), {"vorticity", "u"});
  // Process 1 wrote the pressure too.
  {
    ScratchDir other("fields-other");
    write_fields_run(other.path(), {"vorticity", "u", "pressure"});
    fs::copy_file(other.path() / strat::process_file_name(1),
                  dir.path() / strat::process_file_name(1), fs::copy_options::overwrite_existing);
  }
  Result r = run_post(dir.path(), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("project001.nc: wrong shape: holds the fields density,u,pressure, "
                       "project000.nc density,u"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "density.nc"));
  EXPECT_FALSE(fs::exists(dir.path() / "fields.nc"));
  // A file cut short in its last field's records.
  write_fields_run(dir.path(), {"vorticity", "u", "pressure"});
  const fs::path last = dir.path() / strat::process_file_name(run_procs - 1);
  fs::resize_file(last, fs::file_size(last) - 4);
  r = run_post(dir.path(), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(strat::process_file_name(run_procs - 1) + ": truncated"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace post_test
