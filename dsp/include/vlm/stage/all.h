// The shared stages every effect is built from, one header each:
//   delay_line.h  circular delay line, integer / linear / Catmull-Rom reads
//   catmull_rom.h four-point Catmull-Rom interpolation
//   grain_window.h Hann, Hamming, Blackman and rectangular grain windows, cached per size
//   one_pole.h    one-pole low-pass and high-pass
//   biquad.h      Audio EQ Cookbook designs in direct form I
//   allpass.h     Schroeder all-pass section
//   iir_hilbert.h 90-degree all-pass pair (the analytic signal for frequency shifting)
//   lfo.h         accumulated-phase LFO: sine, triangle, saw, square, sample-and-hold
//   fft.h         radix-2 complex FFT
//   poly_blep.h   polyBLEP and polyBLAMP corrections for band-limited oscillators
// and, in core/ because every kernel uses them: prng.h (the seeded generator), math.h
// (JavaScript rounding js_round, positive modulo pos_mod, clamp) and buffer.h (heap arrays whose
// allocation failure is a return value).
#pragma once

#include "vlm/core/buffer.h"
#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "vlm/stage/allpass.h"
#include "vlm/stage/biquad.h"
#include "vlm/stage/catmull_rom.h"
#include "vlm/stage/delay_line.h"
#include "vlm/stage/fft.h"
#include "vlm/stage/grain_window.h"
#include "vlm/stage/hilbert_fir.h"
#include "vlm/stage/iir_hilbert.h"
#include "vlm/stage/lfo.h"
#include "vlm/stage/one_pole.h"
#include "vlm/stage/poly_blep.h"
