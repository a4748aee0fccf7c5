// Pitch shift and time stretch by grain overlap-add aligned with WSOLA (waveform-similarity
// overlap-add, Verhelst and Roelands 1993). Each grain is read from the wire at the pitch ratio with
// Catmull-Rom interpolation, its read position nudged within a tolerance to the offset whose
// resampled preview best matches what is already written (at most 64 products per offset, left
// channel, both channels use the result), then windowed and laid down at a hop scaled by the
// stretch; the sum is divided by the summed window and mixed with the dry signal.
// Pitch, stretch, grain size and overlap can follow automation envelopes, evaluated once per grain
// at a timeline position t (0..1, forward time): "Clean" reads them where the grain is heard,
// "Flange" where it is read. Units: params of vlm/records/records.h (semitones, percent, ms,
// percent, mix 0..1); the wire is n samples in reversed time, processed in place.
#pragma once

#include <cstddef>

#include "vlm/autom/lane.h"
#include "vlm/stage/grain_window.h"
#include "vlm/records/records.h"

namespace vlm::dsp {

enum class PitchCharacter { kClean = 0, kFlange = 1 };

struct PitchOptions {
  GrainWindow window = GrainWindow::kHann;
  PitchCharacter character = PitchCharacter::kClean;
  bool step_mode = false;     // pitch rounded to whole semitones
  double env_range = 24.0;    // semitones either side of the pitch lane's centre
  double view_center = 0.0;   // semitones at the pitch lane's centre (level 0.5)
};

// An older point list of {x, y} pairs (0..1), read by linear interpolation.
struct PointList {
  const double* xy = nullptr;
  std::size_t count = 0;
};
// Empty: 0.5; t <= 0 the first y, t >= 1 the last; else the first segment whose x range holds t.
double point_list_value(const PointList& list, double t);
// Every point within 0.001 of 0.5 (an empty list is flat).
bool point_list_flat(const PointList& list);

// The envelopes of one render: a lane is given only when it is active (the caller decides which).
struct PitchEnvelopes {
  LaneSource* pitch = nullptr;
  LaneSource* stretch = nullptr;
  LaneSource* grain = nullptr;
  LaneSource* overlap = nullptr;
  PointList old_pitch;    // semitone offset list: (y - 0.5) * 2 * env_range
  PointList old_stretch;  // stretch offset list: (y - 0.5) * 150 percent
};

// Static geometry from the controls: grain >= 512 samples, hop >= 1, tolerance min(hop, grain / 8).
struct PitchGeometry {
  long grain = 512;
  long hop = 128;
  long tolerance = 64;
};
PitchGeometry pitch_geometry(const PitchParams& p);

// Everything one grain needs; lane_y holds the levels read (pitch, stretch, grain, overlap; -1 when
// that lane is not active).
struct PitchGrain {
  double t = 0.0;
  long size = 512;
  long base_hop = 1;
  double semitones = 0.0;
  double ratio = 1.0;
  double stretch = 100.0;
  long synth_hop = 1;
  double lane_y[4] = {-1, -1, -1, -1};
};

class PitchGrainPlanner {
 public:
  void setup(const PitchParams& p, const PitchOptions& opt, const PitchEnvelopes& env, std::size_t n);
  PitchGrain plan(long nominal, long output_pos);
  const PitchGeometry& geometry() const { return geo_; }
  // The largest grain plan() can return.
  long max_grain() const;

 private:
  double lane_level(int which, double t);

  PitchParams p_;
  PitchOptions opt_;
  PitchEnvelopes env_;
  PitchGeometry geo_;
  std::size_t n_ = 0;
  EnvelopeCursor cursor_[4];
};

// The WSOLA read offset in lo..hi (0 <= lo < hi): the o maximising
// sum_{j<len} in[floor(min(o + j * ratio, n - 1))] * temp[min(out_pos + j, n - 1)], the first on ties.
// c is scratch of hi - lo + 1 values.
long wsola_best_offset(const float* in, long n, long lo, long hi, double ratio, const float* temp, long out_pos,
                       long len, float* c);

// No lane active, no shift, no stretch and both older lists flat: the output is the input.
bool pitch_is_bypass(const PitchParams& p, const PitchEnvelopes& env);

enum class PitchStatus { kOk = 0, kNoMemory = 1 };

PitchStatus pitch_process(float* l, float* r, std::size_t n, const PitchParams& p, const PitchLanes& lanes,
                          const PitchOptions& opt, const PitchEnvelopes& env);

}  // namespace vlm::dsp
