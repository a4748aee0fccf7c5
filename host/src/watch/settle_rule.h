// When a file that another program is writing counts as finished: the rule over a series of size
// readings, kept free of clocks and of the file system so it can be checked on its own.
#pragma once

#include <cstdint>
#include <vector>

namespace vlm::host {

// One look at the file (its size, following links).
struct SizeReading {
  bool ok = false;       // the file could be looked at
  bool regular = false;  // ... and it is a regular file
  uint64_t size = 0;

  static SizeReading failed() { return {}; }
  static SizeReading file(uint64_t size) { return {true, true, size}; }
  static SizeReading other(uint64_t size) { return {true, false, size}; }  // a folder, a device...
};

inline constexpr int kSettleMaxReadings = 100;
inline constexpr int kSettleRunLength = 4;  // the first reading plus three of the same size

// Readings fed one at a time. A run is a series of successful readings of the same non-zero size; a
// failed reading restarts the run from the last successful one. Only regular files count as
// successful: something that is not a file never settles.
class SettleRun {
 public:
  // Takes one reading; true once the check is over (settled, or the last of the readings taken).
  bool add(const SizeReading& reading);
  bool done() const { return settled_ || readings_ >= kSettleMaxReadings; }
  bool settled() const { return settled_; }
  int readings() const { return readings_; }
  uint64_t last_size() const { return last_size_; }
  // Whether the finished check reports the file: the LAST reading found a regular file with data. A
  // file removed after a good reading, or a folder with an audio name, is never reported.
  bool reportable() const { return last_ok_ && last_size_ != 0; }

 private:
  int readings_ = 0;
  int run_ = 0;
  bool have_size_ = false;
  bool last_ok_ = false;
  bool settled_ = false;
  uint64_t last_size_ = 0;
};

struct SettleVerdict {
  bool report = false;
  bool settled = false;
  int readings = 0;  // readings used (the check stops at the one that settles it)
  uint64_t size = 0;
};

// The rule over a whole series (readings past the end of the check are not looked at).
SettleVerdict judge_readings(const std::vector<SizeReading>& readings);

}  // namespace vlm::host
