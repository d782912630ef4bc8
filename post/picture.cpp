// Colour map, bitmap font, picture layout and PNG encoding (libpng).
#include "picture.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "assemble.hpp"

namespace strat {
namespace {

constexpr Rgb white{255, 255, 255};
constexpr Rgb black{0, 0, 0};
constexpr Rgb frame{64, 64, 64};

// Rows of a 5 × 7 glyph from the top, bit 4 the leftmost pixel.
struct Glyph {
  char c;
  std::array<std::uint8_t, 7> rows;
};
constexpr Glyph font[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};
// A character the font lacks shows as an open box rather than vanishing.
constexpr Glyph missing{'?', {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}};

// A linear search over the small table; the reference points at a constant with static storage, so
// it stays valid for as long as the caller needs it.
const Glyph& glyph(char c) {
  for (const Glyph& gl : font)
    if (gl.c == c) return gl;
  return missing;
}

// A vertical colour bar, hi at the top, framed, with ticks and labels at both ends.
void draw_colour_bar(Image& image, int left, int top, int width, int height, Range range,
                     int scale) {
  // The frame is a solid block one pixel larger on each side, so it has to be painted before the
  // strips that cover its inside.
  image.fill(left - 1, top - 1, width + 2, height + 2, frame);
  // Each strip takes the colour at the middle of its pixel row: a height of 4 samples 0.875,
  // 0.625, 0.375 and 0.125 from the top down.
  for (int k = 0; k < height; ++k)
    image.fill(left, top + k, width, 1, viridis(1.0 - (k + 0.5) / height));
  // The first column right of the frame. Ticks are 6 pixels long and labels start 2 further on,
  // which both callers repeat as 1 + 6 + 2 when they size the picture; change them together.
  const int tick = left + width + 1;
  image.fill(tick, top, 6, 1, black);
  image.fill(tick, top + height - 1, 6, 1, black);
  draw_text(image, tick + 8, top, label(range.hi), scale, black);
  draw_text(image, tick + 8, top + height - text_height(scale), label(range.lo), scale, black);
}

// Either end can have the wider label, as -0.25 against 1, so both are measured. The scale must be
// the one later passed to draw_colour_bar, or the label can run off the picture.
int bar_label_width(Range range, int scale) {
  return std::max(text_width(label(range.lo), scale), text_width(label(range.hi), scale));
}

std::string time_label(float time) { return "t = " + label(time); }

constexpr int overview_columns = 5;
constexpr int overview_gap = 16;
constexpr int overview_scale = 2;
// 14 + 6 = 20 pixels at scale 2.
constexpr int overview_label =
    text_height(overview_scale) + 6;  // label and space above a thumbnail

}  // namespace

Rgb viridis(double s) {
  // Degree-6 least-squares fit of matplotlib's viridis table per channel
  // (Matt Zucker's published fit); within 4 of 255 of the table everywhere.
  static constexpr double c[7][3] = {
      {0.2777273272234177, 0.005407344544966578, 0.3340998053353061},
      {0.1050930431085774, 1.404613529898575, 1.384590162594685},
      {-0.3308618287255563, 0.214847559468213, 0.09509516302823659},
      {-4.634230498983486, -5.799100973351585, -19.33244095627987},
      {6.228269936347081, 14.17993336680509, 56.69055260068105},
      {4.776384997670288, -13.74514537774601, -65.35303263337234},
      {-5.435455855934631, 4.645852612178535, 26.3124352495832},
  };
  // A NaN passes through clamp unchanged, so callers must keep it out, as colour_of does.
  s = std::clamp(s, 0.0, 1.0);
  std::uint8_t out[3];
  for (int ch = 0; ch < 3; ++ch) {
    // Horner's scheme from the highest power down. At s = 0 only the constant terms remain, giving
    // {71, 1, 85}.
    double v = c[6][ch];
    for (int d = 5; d >= 0; --d) v = v * s + c[d][ch];
    // Clamped before the conversion because a fit may stray slightly outside 0 to 1, and a byte
    // would then wrap to a quite different shade.
    out[ch] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  }
  return {out[0], out[1], out[2]};
}

Range finite_range(const float* values, std::size_t count) {
  bool any = false;
  Range range;
  for (std::size_t e = 0; e < count; ++e) {
    const float v = values[e];
    if (!std::isfinite(v)) continue;
    // The first finite value seeds both ends, so the default 0 does not leak in: 3 and 5 give {3,
    // 5}, not {0, 5}.
    if (!any) range = {v, v};
    range.lo = std::min(range.lo, v);
    range.hi = std::max(range.hi, v);
    any = true;
  }
  return range;
}

Rgb colour_of(float value, Range range) {
  if (!std::isfinite(value)) return bad_colour;
  // Catches a constant field, which would otherwise divide zero by zero, and, being negated, also
  // a NaN bound.
  if (!(range.hi > range.lo)) return viridis(0.5);
  // Subtracting in double keeps a very wide range from overflowing float. Values outside the range
  // take the end colours through viridis's clamp.
  return viridis((static_cast<double>(value) - range.lo) /
                 (static_cast<double>(range.hi) - range.lo));
}

Image::Image(int w, int h, Rgb background)
    : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3) {
  // Works only once width and height are set, since set checks every pixel against them.
  fill(0, 0, w, h, background);
}

// Unlike set, this does not check its coordinates; x and y must lie inside the picture.
Rgb Image::at(int x, int y) const {
  const std::size_t e = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[e], rgb[e + 1], rgb[e + 2]};
}

void Image::set(int x, int y, Rgb c) {
  // Pixels outside are dropped, so fill and draw_text may overlap an edge and are simply clipped.
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const std::size_t e = (static_cast<std::size_t>(y) * width + x) * 3;
  rgb[e] = c.r;
  rgb[e + 1] = c.g;
  rgb[e + 2] = c.b;
}

void Image::fill(int x, int y, int w, int h, Rgb c) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) set(i, j, c);
}

int text_width(std::string_view text, int scale) {
  // The last glyph has no gap after it: three characters at scale 3 take (18 - 1) * 3 = 51 pixels.
  return text.empty() ? 0 : (6 * static_cast<int>(text.size()) - 1) * scale;
}

// x and y give the top-left corner of the text. Only lit font pixels are painted, so the
// background shows through the rest.
void draw_text(Image& image, int x, int y, std::string_view text, int scale, Rgb colour) {
  for (char c : text) {
    const Glyph& gl = glyph(c);
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (gl.rows[row] & (0x10 >> col))
          image.fill(x + col * scale, y + row * scale, scale, scale, colour);
    x += 6 * scale;
  }
}

std::string label(float value) {
  char text[32];
  // Large and small values switch to exponent form, as 1000000 to "1e+06", which is why the font
  // has 'e', '+' and '-'.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

Image record_picture(const float* field, Range range, float time) {
  const int bar_left = field_left + n + 24, bar_width = 32;
  const int width = bar_left + bar_width + 1 + 6 + 2 + bar_label_width(range, title_scale) + margin;
  Image image(width, field_top + n + margin, white);
  draw_text(image, margin, margin, time_label(time), title_scale, black);
  image.fill(field_left - 1, field_top - 1, n + 2, n + 2, frame);
  // Image rows run from the top, grid rows from the bottom wall.
  for (int row = 0; row < n; ++row) {
    const float* values = field + static_cast<std::size_t>(row) * n;
    // Row 0 lands on the lowest line of the field, row n - 1 on field_top.
    const int y = field_top + n - 1 - row;
    for (int i = 0; i < n; ++i) image.set(field_left + i, y, colour_of(values[i], range));
  }
  draw_colour_bar(image, bar_left, field_top, bar_width, n, range, title_scale);
  return image;
}

Point thumbnail_origin(int k) {
  // Counted along rows first: k = 7 is column 2 of row 1, so x = 16 + 2 * (thumb + 16) and y =
  // thumb + 72. The final overview_label leaves room for the time above the thumbnail.
  return {
      margin + (k % overview_columns) * (thumb + overview_gap),
      margin + (k / overview_columns) * (overview_label + thumb + overview_gap) + overview_label};
}

Image overview_sheet(const std::vector<const float*>& fields, const std::vector<float>& times,
                     Range range) {
  // times must have an entry for each field, and each field must hold n × n values.
  const int count = static_cast<int>(fields.size());
  const int columns = std::min(count, overview_columns);
  // Rounds up, so 5 fields need one row and 6 need two.
  const int rows = (count + overview_columns - 1) / overview_columns;
  const int grid_width = columns * thumb + (columns - 1) * overview_gap;
  const int grid_height = rows * (overview_label + thumb) + (rows - 1) * overview_gap;
  const int bar_left = margin + grid_width + 24, bar_width = 24;
  const int width =
      bar_left + bar_width + 1 + 6 + 2 + bar_label_width(range, overview_scale) + margin;
  Image image(width, margin + grid_height + margin, white);

  constexpr int box = n / thumb;
  for (int k = 0; k < count; ++k) {
    const Point at = thumbnail_origin(k);
    draw_text(image, at.x, at.y - overview_label, time_label(times[k]), overview_scale, black);
    image.fill(at.x - 1, at.y - 1, thumb + 2, thumb + 2, frame);
    for (int tr = 0; tr < thumb; ++tr)
      for (int ti = 0; ti < thumb; ++ti) {
        // One value that is not finite makes the whole mean so, and the thumbnail pixel turns
        // magenta instead of averaging the trouble away.
        double sum = 0.0;
        for (int r = 0; r < box; ++r)
          for (int i = 0; i < box; ++i)
            sum += fields[k][static_cast<std::size_t>(tr * box + r) * n + ti * box + i];
        const float mean = static_cast<float>(sum / (box * box));
        image.set(at.x + ti, at.y + thumb - 1 - tr, colour_of(mean, range));
      }
  }
  // The bar spans from the top of the first thumbnail row to the bottom of the last, leaving out
  // the first label.
  const int top = margin + overview_label;
  draw_colour_bar(image, bar_left, top, bar_width, margin + grid_height - top, range,
                  overview_scale);
  return image;
}

void write_png(const std::filesystem::path& path, const Image& picture) {
  Replacement target(path);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(picture.width);
  png.height = static_cast<png_uint_32>(picture.height);
  png.format = PNG_FORMAT_RGB;
  // The stride of 0 tells libpng that rows are tightly packed, width * 3 bytes from the top, just
  // as Image stores them.
  if (!png_image_write_to_file(&png, target.temp().c_str(), 0, picture.rgb.data(), 0, nullptr))
    throw PostError(path.string() + ": cannot write: " + png.message);
  png_image_free(&png);
  // Comes last, so a failed write throws before the new picture is put in place.
  target.commit();
}

}  // namespace strat
