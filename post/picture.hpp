// Pictures of the density: one per record and an overview sheet of all, as PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "def.hpp"

namespace strat {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Viridis, perceptually uniform from dark violet (s = 0) to yellow (s = 1); s is clamped.
Rgb viridis(double s);

// Values that are not finite (a run that blew up) stand out in magenta.
constexpr Rgb bad_colour{255, 0, 255};

// The value range that every picture of a run shares.
struct Range {
  float lo = 0.0f, hi = 0.0f;
};

// Smallest and largest finite value; {0, 0} when there is none.
Range finite_range(const float* values, std::size_t count);

// lo maps to the dark end, hi to the bright end; a range of one value to the middle.
Rgb colour_of(float value, Range range);

// An RGB picture, rows from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;

  Image(int w, int h, Rgb background);
  Rgb at(int x, int y) const;
  void set(int x, int y, Rgb c);
  void fill(int x, int y, int w, int h, Rgb c);
};

// Text in the built-in 5 × 7 font (digits, "+-.=et" and blank), each font pixel a
// scale × scale square, glyphs 6 font pixels apart.
int text_width(std::string_view text, int scale);
constexpr int text_height(int scale) { return 7 * scale; }
void draw_text(Image& image, int x, int y, std::string_view text, int scale, Rgb colour);

// A value as a picture labels it: up to six significant digits.
std::string label(float value);

// Record picture: the title, then the field one pixel per grid point with its
// top-left pixel here, then the colour bar to its right.
constexpr int margin = 16;
constexpr int title_scale = 3;
constexpr int field_left = margin;
constexpr int field_top = margin + text_height(title_scale) + 12;

// field: n × n values, row 0 the bottom wall, x fastest. The bottom wall is drawn
// at the bottom, x grows to the right.
Image record_picture(const float* field, Range range, float time);

// Overview sheet: thumbnails of thumb × thumb pixels (the mean of 4 × 4 grid
// points each), up to five a row, each under its model time, and one colour bar.
constexpr int thumb = n / 4;
struct Point {
  int x = 0, y = 0;
};
Point thumbnail_origin(int k);  // top-left pixel of thumbnail k (from 0)
Image overview_sheet(const std::vector<const float*>& fields, const std::vector<float>& times,
                     Range range);

// Writes an 8-bit RGB PNG under a temporary name and renames it into place.
// Throws PostError naming path when that fails.
void write_png(const std::filesystem::path& path, const Image& image);

}  // namespace strat
