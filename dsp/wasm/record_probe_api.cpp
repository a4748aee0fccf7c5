// Reports how the core parses an effect's parameter record and lane table: each field of the parsed
// structs by name, so a page test can send a distinct value through every field and see where it
// lands. The lane arrays are converted in place, exactly as a render stage's are.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/records/records.h"

namespace d = vlm::dsp;

namespace {

// One parsed value: the struct member's name and its value (a lane's byte offset, 0 when null).
struct RecordField {
  const char* name;
  double value;
};

struct RecordProbe {
  const char* module;
  int (*probe)(const double* record, const uint32_t* table, std::size_t n, RecordField* out, int cap);
};

double lane_offset(const float* lane) { return static_cast<double>(reinterpret_cast<uintptr_t>(lane)); }

int copy_fields(const RecordField* f, std::size_t count, RecordField* out, int cap) {
  for (std::size_t i = 0; i < count && static_cast<int>(i) < cap; i++) out[i] = f[i];
  return static_cast<int>(count);
}

// kRecordProbes: one probe per declared effect, generated from src/autom/registry.json.
#include "vlm/records/probes.inc"

constexpr int kProbeCount = static_cast<int>(sizeof(kRecordProbes) / sizeof(kRecordProbes[0]));

}  // namespace

// The module key of declared effect i, or null past the last.
VLM_EXPORT("vlm_record_module") const char* vlm_record_module(int i) {
  return i >= 0 && i < kProbeCount ? kRecordProbes[i].module : nullptr;
}

// Parses record and lane table of effect i (n samples per lane) and writes up to cap fields
// (8-byte name offset, 8-byte value each) to out. Returns the number of fields, -1 for an unknown i.
VLM_EXPORT("vlm_record_probe")
int vlm_record_probe(int i, const double* record, const uint32_t* table, int n, RecordField* out, int cap) {
  if (i < 0 || i >= kProbeCount) return -1;
  return kRecordProbes[i].probe(record, table, n > 0 ? static_cast<std::size_t>(n) : 0, out, cap);
}
