// The distortion layer's four waveshapers, one sample at a time, drive d in 0..2 (the panel's
// 0..200 %). The render's stage and the page's drawings (the transfer curve, the panel signature)
// both use these, so what is drawn is what is heard.
//   soft:  k = 5 d; x unchanged when k <= 0.001, else tanh(k x) / (0.5 (tanh k + k))
//   hard:  clamp(x g, -1, 1) with g = 1 + 16 (d + 0.1) (2.6 at drive 0, 35.4 at 200 %)
//   fold:  y = sin(x g pi / 2), g = 1 + 6 d; above 100 % a second pass blends in with h = d - 1:
//          y (1 - h) + sin(y g pi / 2 h) h
//   crush: bits = max(1, 16 2^(-2 d)), steps = 2^(bits - 1), q = round(x steps) / steps with halves
//          towards +infinity; above 100 % q = clamp(q + 0.3 (d - 1) sign(q), -1, 1)
// Any other type passes the sample unchanged. The constants that depend only on the drive are set
// once per drive (set()), so an automated drive costs them only where it moves.
#pragma once

#include <cmath>

#include "vlm/core/math.h"

namespace vlm::dsp {

// The panel's type select: "soft", "hard", "fold", "crush"; the page passes the index, -1 for any
// other value.
enum class DistortionType { kSoft = 0, kHard = 1, kFold = 2, kCrush = 3 };

class DistortionShaper {
 public:
  DistortionShaper() = default;
  DistortionShaper(int type, double drive) { set(type, drive); }

  void set(int type, double drive) {
    type_ = type;
    drive_ = drive;
    switch (static_cast<DistortionType>(type)) {
      case DistortionType::kSoft:
        k_ = 5.0 * drive;
        norm_ = 0.5 * (std::tanh(k_) + k_);
        break;
      case DistortionType::kHard:
        k_ = 1.0 + 16.0 * (drive + 0.1);
        break;
      case DistortionType::kFold:
        k_ = (1.0 + 6.0 * drive) * kPi / 2.0;
        h_ = drive - 1.0;
        break;
      case DistortionType::kCrush: {
        const double bits = std::fmax(1.0, 16.0 * std::pow(2.0, -2.0 * drive));
        k_ = std::pow(2.0, bits - 1.0);
        h_ = drive > 1.0 ? 0.3 * (drive - 1.0) : 0.0;
        break;
      }
      default: break;
    }
  }

  int type() const { return type_; }
  double drive() const { return drive_; }

  double operator()(double x) const {
    switch (static_cast<DistortionType>(type_)) {
      case DistortionType::kSoft:
        return k_ <= 0.001 ? x : std::tanh(k_ * x) / norm_;
      case DistortionType::kHard:
        return clamp(x * k_, -1.0, 1.0);
      case DistortionType::kFold: {
        const double y = std::sin(x * k_);
        return h_ > 0.0 ? y * (1.0 - h_) + std::sin(y * k_ * h_) * h_ : y;
      }
      case DistortionType::kCrush: {
        const double q = js_round(x * k_) / k_;
        if (h_ <= 0.0 || q == 0.0) return q;
        return clamp(q + (q > 0.0 ? h_ : -h_), -1.0, 1.0);
      }
      default: return x;
    }
  }

 private:
  int type_ = -1;       // DistortionType, or anything else for a pass-through
  double drive_ = 0.0;  // 0..2
  double k_ = 0.0;      // soft: 5 d; hard: the gain; fold: g pi / 2; crush: the steps
  double norm_ = 1.0;   // soft: 0.5 (tanh k + k)
  double h_ = 0.0;      // fold: d - 1 (second pass above 0); crush: the outward push
};

// One sample through a shaper built for it (the drawings' and the tests' form).
inline double distortion_shape(int type, double x, double drive) { return DistortionShaper(type, drive)(x); }

}  // namespace vlm::dsp
