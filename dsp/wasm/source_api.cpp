// Source conditioning for the page: the gain curve a render's input (or an export) is multiplied by,
// and the looped source (below).
//
// vlm_gain_curve_fill(request, points, point_count, n, out) fills out[0..n) (floats):
//   request: 8 doubles [envelope on (0/1), per-loop count, fx count, fx palindrome (0/1),
//            fades on (0/1), duration s, fade in s, fade out s]
//   points:  3 doubles each [x, y, curve]
// Returns 0 on success, -1 for a point, duration or fade that is not a finite number, -2 when memory
// runs out.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "export.h"
#include "heap_api.h"
#include "lane_unpack.h"
#include "vlm/autom/gain_envelope.h"
#include "vlm/core/math.h"
#include "vlm/io/source_loop.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_gain_curve_fill")
int vlm_gain_curve_fill(const double* request, const double* points, int point_count, int n, float* out) {
  if (n <= 0) return 0;
  const bool envelope = request[0] != 0;
  const std::size_t np = envelope && point_count > 0 ? static_cast<std::size_t>(point_count) : 0;
  d::GainCurveSettings settings;
  settings.envelope = envelope;
  settings.sync = unpack_loop_sync(request + 1);
  settings.fades = request[4] != 0;
  settings.duration = request[5];
  settings.fade_in = request[6];
  settings.fade_out = request[7];
  if (settings.fades && !(std::isfinite(settings.duration) && std::isfinite(settings.fade_in) &&
                          std::isfinite(settings.fade_out)))
    return -1;
  for (std::size_t i = 0; i < 3 * np; ++i)
    if (!std::isfinite(points[i])) return -1;
  d::EnvPoint* pts = nullptr;
  if (np > 0) {
    pts = static_cast<d::EnvPoint*>(std::malloc(np * sizeof(d::EnvPoint)));
    if (pts == nullptr) return -2;
    for (std::size_t i = 0; i < np; ++i) {
      pts[i] = d::EnvPoint{};
      pts[i].x = points[3 * i];
      pts[i].y = points[3 * i + 1];
      pts[i].curve = points[3 * i + 2];
    }
  }
  d::fill_gain_curve(pts, np, settings, static_cast<std::size_t>(n), out);
  std::free(pts);
  return 0;
}

// vlm_source_loop_build(source, length, count, palindrome) -> a new core array of count x length floats
// holding the looped channel (free it with vlm_free), or 0 when the size does not fit or memory runs
// out. The count arrives as a double and is read as a whole number in 1..16 (NaN reads as 1).
VLM_EXPORT("vlm_source_loop_build")
float* vlm_source_loop_build(const float* source, std::uint32_t length, double count, int palindrome) {
  const auto loops =
      static_cast<std::size_t>(d::whole_count(count, 1, static_cast<long>(d::kMaxSourceLoops)));
  const std::size_t total = d::source_loop_length(length, loops);
  if (total == 0 || source == nullptr) return nullptr;
  auto* out = static_cast<float*>(vlm_alloc(total * sizeof(float)));
  if (out == nullptr) return nullptr;
  d::source_loop_build(source, length, loops, palindrome != 0, out);
  return out;
}
