// The pictures: colour map, orientation, one range for all records, labels, overview.
#include <cmath>
#include <limits>

#include "post_test.hpp"

using namespace strat;
using namespace post_test;

namespace {

constexpr Rgb white{255, 255, 255};
constexpr Rgb black{0, 0, 0};

Rgb hex(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// Published viridis colours (matplotlib's table) at a few positions.
const std::pair<double, Rgb> published[] = {
    {0.0, hex(0x440154)},     {1.0 / 6, hex(0x443A83)}, {0.25, hex(0x3B528B)},
    {1.0 / 3, hex(0x31688E)}, {0.5, hex(0x21918C)},     {2.0 / 3, hex(0x35B779)},
    {0.75, hex(0x5EC962)},    {5.0 / 6, hex(0x8FD744)}, {1.0, hex(0xFDE725)}};
const Rgb dark_end = published[0].second, middle = published[4].second,
          bright_end = published[8].second;

::testing::AssertionResult near(Rgb got, Rgb want, int tolerance) {
  const int d =
      std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << +got.r << ", " << +got.g << ", " << +got.b << ") is " << d << " from ("
         << +want.r << ", " << +want.g << ", " << +want.b << ")";
}

double luma(Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

TEST(Viridis, MatchesThePublishedColoursAndGrowsInLightness) {
  for (const auto& [s, colour] : published) EXPECT_TRUE(near(viridis(s), colour, 5)) << "at " << s;
  for (int k = 0; k < 32; ++k)
    EXPECT_LT(luma(viridis(k / 32.0)), luma(viridis((k + 1) / 32.0))) << k;
  EXPECT_EQ(viridis(-1.0), viridis(0.0));
  EXPECT_EQ(viridis(2.0), viridis(1.0));
}

TEST(RecordPicture, NonFiniteValuesStandOutWithoutStretchingTheRange) {
  // Value = grid row from 0 at the bottom wall, with a blow-up in three places.
  std::vector<float> field(static_cast<std::size_t>(n) * n);
  for (int row = 0; row < n; ++row)
    for (int i = 0; i < n; ++i)
      field[static_cast<std::size_t>(row) * n + i] = static_cast<float>(row);
  field[500 * n + 10] = std::numeric_limits<float>::quiet_NaN();
  field[600 * n + 20] = std::numeric_limits<float>::infinity();
  field[700 * n + 30] = -std::numeric_limits<float>::infinity();
  const Range range = finite_range(field.data(), field.size());
  EXPECT_EQ(range.lo, 0.0f);
  EXPECT_EQ(range.hi, 1023.0f);
  const Image image = record_picture(field.data(), range, 0.2f);
  const auto pixel = [&](int row, int i) {
    return image.at(field_left + i, field_top + n - 1 - row);
  };
  EXPECT_EQ(pixel(500, 10), bad_colour);
  EXPECT_EQ(pixel(600, 20), bad_colour);
  EXPECT_EQ(pixel(700, 30), bad_colour);
  EXPECT_TRUE(near(pixel(1023, 10), bright_end, 5));
  EXPECT_TRUE(near(pixel(0, 10), dark_end, 5));

  // A field of one value, or of no finite value, has no range: the middle colour.
  std::fill(field.begin(), field.end(), 1.0f);
  const Image flat = record_picture(field.data(), finite_range(field.data(), field.size()), 0.2f);
  EXPECT_TRUE(near(flat.at(field_left + 7, field_top + 9), middle, 5));
  std::fill(field.begin(), field.end(), std::numeric_limits<float>::quiet_NaN());
  const Range none = finite_range(field.data(), field.size());
  EXPECT_EQ(none.lo, 0.0f);
  EXPECT_EQ(none.hi, 0.0f);
}

// Top-left pixel of text in the built-in font, black on white, inside the box from
// (x0, y0) to (x1, y1); {-1, -1} when it is not there.
Point find_text(const Image& image, const std::string& text, int scale, int x0, int y0, int x1,
                int y1) {
  Image stamp(text_width(text, scale), text_height(scale), white);
  draw_text(stamp, 0, 0, text, scale, black);
  x1 = std::min(x1, image.width) - stamp.width;
  y1 = std::min(y1, image.height) - stamp.height;
  for (int y = std::max(y0, 0); y <= y1; ++y)
    for (int x = std::max(x0, 0); x <= x1; ++x) {
      bool same = true;
      for (int sy = 0; same && sy < stamp.height; ++sy)
        for (int sx = 0; same && sx < stamp.width; ++sx)
          same = image.at(x + sx, y + sy) == stamp.at(sx, sy);
      if (same) return {x, y};
    }
  return {-1, -1};
}

// A run whose density grows with height and with time, q·(row − 1), plus a patch at
// the record's maximum in the bottom-left corner: the colour range is 0 … 20·1023.
float rising(int q, int row, int i) {
  return static_cast<float>(q * (row <= 32 && i <= 32 ? n - 1 : row - 1));
}
constexpr float run_max = 20.0f * (n - 1);

class PictureRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("pictures");
    write_run(dir_->path(), 4, rising);
    result_ = new Result(run_post(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete dir_;
  }
  void SetUp() override { ASSERT_EQ(result_->status, 0) << result_->err; }

  static Image record(int q) {
    char name[32];
    std::snprintf(name, sizeof name, "density_%02d.png", q);
    return read_png(dir_->path() / name);
  }

  static ScratchDir* dir_;
  static Result* result_;
};
ScratchDir* PictureRun::dir_ = nullptr;
Result* PictureRun::result_ = nullptr;

TEST_F(PictureRun, TheTopWallIsAtTheTopAndXGrowsToTheRight) {
  const Image last = record(20);
  ASSERT_GE(last.width, field_left + n);
  ASSERT_GE(last.height, field_top + n);
  const int top = field_top, bottom = field_top + n - 1, left = field_left,
            right = field_left + n - 1;
  EXPECT_TRUE(near(last.at(left + 512, top), bright_end, 6)) << "top wall";
  EXPECT_TRUE(near(last.at(right - 5, bottom), dark_end, 6)) << "bottom wall, right";
  EXPECT_TRUE(near(last.at(left + 5, bottom - 5), bright_end, 6)) << "bottom-left patch";
  EXPECT_TRUE(near(last.at(left + 40, bottom - 5), dark_end, 6)) << "right of the patch";
  // Every process's rows in their place: the colour of each image row follows its grid row.
  for (int row : {1, 256, 257, 512, 513, 768, 769, 1024}) {
    const Rgb want = viridis((row - 1) / static_cast<double>(n - 1));
    EXPECT_TRUE(near(last.at(left + 700, bottom - (row - 1)), want, 1)) << "row " << row;
  }
}

TEST_F(PictureRun, AllRecordsShareOneColourRange) {
  const Image first = record(1);
  for (int q = 2; q <= run_records; ++q) {
    const Image picture = record(q);
    EXPECT_EQ(picture.width, first.width) << q;
    EXPECT_EQ(picture.height, first.height) << q;
  }
  // Record 10 reaches half of the run's maximum: the middle colour, not the bright end.
  EXPECT_TRUE(near(record(10).at(field_left + 512, field_top), middle, 6));
  EXPECT_TRUE(near(record(1).at(field_left + 512, field_top), viridis(0.05), 1));
}

TEST_F(PictureRun, ColourBarAndTitleAreLabelled) {
  const Image last = record(20);
  const int right_of_field = field_left + n;
  // The bar runs from the dark end at the bottom to the bright end at the top.
  int bar = -1;
  for (int x = right_of_field + 1; x < last.width && bar < 0; ++x)
    if (near(last.at(x, field_top + 1), bright_end, 6)) bar = x;
  ASSERT_GE(bar, 0) << "no colour bar";
  EXPECT_TRUE(near(last.at(bar, field_top + n - 2), dark_end, 6));
  // The range's ends beside it: the maximum at the top, the minimum at the bottom.
  const Point hi =
      find_text(last, label(run_max), title_scale, bar, field_top - 4, last.width, field_top + 100);
  const Point lo = find_text(last, label(0.0f), title_scale, bar, field_top + n - 100, last.width,
                             field_top + n + 4);
  EXPECT_GE(hi.x, 0) << "no label " << label(run_max) << " at the top of the bar";
  EXPECT_GE(lo.x, 0) << "no label " << label(0.0f) << " at the bottom of the bar";
  const Point title = find_text(last, "t = 4", title_scale, 0, 0, field_left + n, field_top);
  EXPECT_GE(title.x, 0) << "no title t = 4";
}

TEST_F(PictureRun, OverviewShowsEveryRecordUnderItsTime) {
  const Image sheet = read_png(dir_->path() / "overview.png");
  ASSERT_GT(sheet.width, 0);
  for (int q = 1; q <= run_records; ++q) {
    SCOPED_TRACE("record " + std::to_string(q));
    const Point at = thumbnail_origin(q - 1);
    ASSERT_LE(at.x + thumb, sheet.width);
    ASSERT_LE(at.y + thumb, sheet.height);
    // A thumbnail pixel is the mean of 4 × 4 grid points: its top row, rows 1021 to
    // 1024, holds q·1021.5 on the run's one scale.
    EXPECT_TRUE(near(sheet.at(at.x + 128, at.y), viridis(q * 1021.5 / run_max), 1));
    EXPECT_TRUE(near(sheet.at(at.x + 128, at.y + thumb - 1), viridis(q * 1.5 / run_max), 1));
    EXPECT_TRUE(near(sheet.at(at.x + 2, at.y + thumb - 2), viridis(q * (n - 1) / run_max), 1));
    const std::string time = "t = " + label(record_time(q));
    EXPECT_GE(find_text(sheet, time, 2, at.x, at.y - 30, at.x + thumb, at.y).x, 0)
        << "no label " << time;
  }
}

}  // namespace
