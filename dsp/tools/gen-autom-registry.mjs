#!/usr/bin/env node
// Emits the core's copy of the automation registry and the effects' parameter records from the page's
// registry file, so both halves read one source. The output's file name says which:
//   registry_table.inc  the automation table (included by dsp/src/autom/registry.cpp)
//   records.h           per effect: <Name>Params, <Name>Lanes, their counts, and the readers
//                       <module>_params_from_record() and <module>_lanes_from_arrays()
//   probes.inc          per effect: a probe that reports the parsed fields by name
//                       (included by dsp/wasm/record_probe_api.cpp)
// Usage: gen-autom-registry.mjs <registry.json> <out file>
// An output is rewritten only when its text changes, so a registry edit rebuilds only what it affects
// (one output per build rule, so that make sees which one changed).
//
// Declaring an effect's parameters: add "records": { "<module>": [ ...fields ] } to registry.json, one
// entry per value of the core call's parameter record, in record order:
//   { "field": "high_damp", "control": "highDamp", "default": 30, "convert": "percent", "unit": "0..1",
//     "lane": { "key": "highDamp" } }
// - field: the member of <Name>Params the kernels read (<Name> is the module key with a capital).
// - control: the element id the page reads (vlmControlValue), or instead "context": the name of a
//   value of the call's context object that is not a control: the render's "sampleRate" and "tempo",
//   or a value the stage resolves itself and puts into the context under that name (an exact cutoff,
//   a rate chosen by a sync button). A context value arrives in the kernel's unit: it has no convert,
//   and a lane of it must give lane.convert.
// - default: the control's default exactly as the markup gives it (a page test checks src/index.html),
//   in the control's units; the struct's default is its conversion.
// - convert: how the control's value becomes the kernel's unit, one of effect-records.mjs CONVERSIONS
//   (a new one goes there and into vlm/core/param_convert.h). The core applies it; the page sends
//   control values unchanged.
// - unit: the kernel's unit and range, written beside the member.
// - lane (optional): "key" names the render array (registry "arrays") that automates the field;
//   "field" names the <Name>Lanes member when it differs from the field; "convert" is needed only
//   when that array is not in the control's units (map kind other than "control"). The core converts
//   the stage's lane arrays in place with the same conversion, so kernels read lanes in their own units.
// Then: the page builds the record with vlmEffectRecord('<module>', context) (context holding every
// context value the record names) and the lane table with
// vlmEffectLaneTable('<module>', vlmStageLanesForCore(keys)); the wasm face reads them with the two
// generated readers; tests/web/effect-records.test.mjs needs the effect's expected kernel fields.
import fs from 'node:fs';
import path from 'node:path';
import { readRecords, CONVERSIONS } from './effect-records.mjs';

const [src, out] = process.argv.slice(2);
const data = JSON.parse(fs.readFileSync(src, 'utf8'));
const str = (s) => (s == null ? 'nullptr' : JSON.stringify(String(s)));
const num = (n) => {
  const v = Number(n);
  if (!Number.isFinite(v)) throw new Error('not a number: ' + n);
  return Number.isInteger(v) ? v.toFixed(1) : String(v);
};
const shapes = { log: 'kLog', lin: 'kLin', ringFreq: 'kRingFreq', round12: 'kRound12', vowelCentre: 'kVowelCentre' };
const sliders = { undefined: 'kAsDisplayed', times1000: 'kTimes1000', semitones48: 'kSemitones48' };
const kinds = { control: 'kControl', clamp01: 'kClamp01', affine: 'kAffine', exp: 'kExp', minAffine: 'kMinAffine',
  dbGain18: 'kDbGain18', ringFreq: 'kRingFreq', bodeFreq: 'kBodeFreq' };

const scaleKeys = Object.keys(data.display);
const scales = scaleKeys.map((k) => {
  const d = data.display[k];
  if (!shapes[d.shape] || !sliders[d.slider]) throw new Error('unknown scale shape for ' + k);
  return `    {${str(k)}, ${str(d.unit)}, ${num(d.min)}, ${num(d.max)}, ${num(d.step)}, ScaleShape::${shapes[d.shape]}, ` +
    `${num(d.a ?? 0)}, ${num(d.b ?? 0)}, SliderMap::${sliders[d.slider]}},`;
});
const keys = Object.keys(data.params);
const entries = keys.map((k) => {
  const e = data.params[k];
  return `    {${str(k)}, ${str(e.label)}, ${str(e.topLabel)}, ${str(e.midLabel)}, ${str(e.botLabel)}, ${num(e.defaultY)}, ` +
    `${str(e.color)}, ${str(e.module)}, ${!!e.irOnly}, ${!!e.noAutomation}, ${e.alias ? str(e.alias) : 'nullptr'}, ` +
    `${scaleKeys.indexOf(k)}},`;
});
const arrays = data.arrays.map((a) => {
  const from = keys.indexOf(a.from);
  if (from < 0 || !kinds[a.map.kind]) throw new Error('bad render array ' + a.key);
  return `    {${str(a.key)}, ${str(a.from)}, ${from}, LaneMapKind::${kinds[a.map.kind]}, ${num(a.map.a ?? 0)}, ` +
    `${num(a.map.b ?? 0)}, ${num(a.map.c ?? 0)}},`;
});
const text = `// Generated from src/autom/registry.json by dsp/tools/gen-autom-registry.mjs; do not edit.
constexpr RegistryEntry kEntries[] = {
${entries.join('\n')}
};
constexpr DisplayScale kScales[] = {
${scales.join('\n')}
};
constexpr LaneArray kArrays[] = {
${arrays.join('\n')}
};
`;
// ---- Effect parameter records ----------------------------------------------------------------

const records = readRecords(data);
const pascal = (m) => m[0].toUpperCase() + m.slice(1);
const conv = (c) => `ParamConvert::${CONVERSIONS[c]}`;
const comment = (u) => (u ? `  // ${u}` : '');

const recordText = records.map(({ module, fields }) => {
  const N = pascal(module);
  const lanes = fields.filter((f) => f.lane);
  const members = fields.map((f) => (f.context ? `  double ${f.field} = ${num(f.default)};${comment(f.unit)}`
    : `  double ${f.field} = convert_param(${conv(f.convert)}, ${num(f.default)});${comment(f.unit)}`));
  const laneMembers = lanes.map((f) => `  const float* ${f.lane.field} = nullptr;${comment(f.unit)}`);
  const reads = fields.map((f, i) => (f.context ? `  p.${f.field} = v[${i}];`
    : `  p.${f.field} = convert_param(${conv(f.convert)}, v[${i}]);`));
  const laneReads = lanes.map((f, i) => `  l.${f.lane.field} = convert_lane(${conv(f.lane.convert)}, a[${i}], n);`);
  return `// ---- ${module}

struct ${N}Params {
${members.join('\n')}
};
constexpr int k${N}ParamCount = ${fields.length};

struct ${N}Lanes {
${laneMembers.join('\n')}
};
constexpr int k${N}LaneCount = ${lanes.length};

// The page's record: k${N}ParamCount doubles in declared order, control values in their own units.
inline ${N}Params ${module}_params_from_record(const double* v) {
  ${N}Params p;
${reads.join('\n')}
  return p;
}

// k${N}LaneCount arrays of n values in declared order (null: not automated), as the render fills
// them; converted in place to the kernels' units.
inline ${N}Lanes ${module}_lanes_from_arrays(float* const* a, std::size_t n) {
  ${N}Lanes l;
${laneReads.join('\n')}
  return l;
}
`;
});
const recordsH = `// Generated from src/autom/registry.json by dsp/tools/gen-autom-registry.mjs; do not edit.
// Each effect's parameters as its kernels read them, its automation lanes, and the readers of the
// page's parameter record and lane arrays (one conversion per parameter, shared by both).
#pragma once

#include <cstddef>

#include "vlm/core/param_convert.h"

namespace vlm::dsp {

${recordText.join('\n')}
}  // namespace vlm::dsp
`;

const probes = records.map(({ module, fields }) => {
  const N = pascal(module);
  const lanes = fields.filter((f) => f.lane);
  const entries = [...fields.map((f) => `      {"${f.field}", p.${f.field}}`),
    ...lanes.map((f) => `      {"lane.${f.lane.field}", lane_offset(l.${f.lane.field})}`)];
  return `int probe_${module}(const double* record, const uint32_t* table, std::size_t n, RecordField* out, int cap) {
  const d::${N}Params p = d::${module}_params_from_record(record);
  const d::${N}Lanes l = d::${module}_lanes_from_arrays(lane_arrays<d::k${N}LaneCount>(table).a, n);
  const RecordField f[] = {
${entries.join(',\n')}};
  return copy_fields(f, sizeof(f) / sizeof(f[0]), out, cap);
}
`;
});
const probesInc = `// Generated from src/autom/registry.json by dsp/tools/gen-autom-registry.mjs; do not edit.
${probes.join('\n')}
constexpr RecordProbe kRecordProbes[] = {
${records.map(({ module }) => `    {"${module}", &probe_${module}},`).join('\n')}
};
`;

// Written through a temporary name so a parallel build never reads half a file.
function writeIfChanged(file, content) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === content) return;
  const tmp = file + '.' + process.pid + '.tmp';
  fs.writeFileSync(tmp, content);
  fs.renameSync(tmp, file);
}
const outputs = { 'registry_table.inc': text, 'records.h': recordsH, 'probes.inc': probesInc };
const content = outputs[path.basename(out)];
if (content === undefined) throw new Error('unknown output ' + out + ' (one of ' + Object.keys(outputs).join(', ') + ')');
writeIfChanged(out, content);
