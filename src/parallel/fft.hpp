// Row Fourier transforms of field blocks.
#pragma once

#include "common/def.hpp"

namespace strat {

// FFTW's direction and planner constants that the plans use, under the program's own names.
constexpr int fftw_forward = -1;
constexpr int fftw_backward = +1;
constexpr unsigned fftw_estimate = 1u << 6;

// Makes the forward and backward plans of length n; call once, before any transform.
void init_fftw_plans();
// Destroys both plans; call once, after the last transform.
void dest_fftw_plans();

// Forward transform of every row of input_array into the same row of output_array,
// unnormalised. Position m (0-based) holds wavenumber m for m < n/2, m - n above.
void fft1(const Block& input_array, Block& output_array);
// Backward transform of every row, then the whole output scaled by 1/n.
void ifft1(const Block& input_array, Block& output_array);

// One row of n values: the forward transform, unnormalised, and the backward
// transform followed by the scaling by 1/n, exactly as fft1 and ifft1 treat each
// row. in and out are distinct and aligned like the rows of a block.
void fft_row(const cf* in, cf* out);
void ifft_row(const cf* in, cf* out);

}  // namespace strat
