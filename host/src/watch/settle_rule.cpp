/*
 * Counts equal size readings in a row, keeping state between calls so a live check and a whole
 * series share one rule.
 */
#include "watch/settle_rule.h"

namespace vlm::host {

bool SettleRun::add(const SizeReading& reading) {
  if (done()) return true;
  ++readings_;
  const bool good = reading.ok && reading.regular;
  last_ok_ = good;
  if (!good) {
    // The run starts again from the last successful reading; that size stays.
    run_ = have_size_ ? 1 : 0;
    return done();
  }
  // Sizes 0, 500, 500, 500, 500 give runs 1, 1, 2, 3, 4, settling on the fifth.
  if (have_size_ && reading.size == last_size_ && reading.size != 0)
    ++run_;
  else
    run_ = 1;
  have_size_ = true;
  last_size_ = reading.size;
  if (run_ >= kSettleRunLength) settled_ = true;
  return done();
}

SettleVerdict judge_readings(const std::vector<SizeReading>& readings) {
  SettleRun run;
  for (const SizeReading& r : readings)
    if (run.add(r)) break;
  SettleVerdict v;
  v.settled = run.settled();
  v.readings = run.readings();
  v.size = run.last_size();
  // A series that ends before the check is over is not reported.
  v.report = run.done() && run.reportable();
  return v;
}

}  // namespace vlm::host
