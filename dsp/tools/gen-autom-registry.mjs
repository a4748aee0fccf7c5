#!/usr/bin/env node
// Emits the core's copy of the automation registry (a C++ table included by
// dsp/src/autom/registry.cpp) from the page's registry file, so both halves read one source.
// Usage: gen-autom-registry.mjs <registry.json> <out.inc>
import fs from 'node:fs';
import path from 'node:path';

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
fs.mkdirSync(path.dirname(out), { recursive: true });
// Written through a temporary name so a parallel build never reads half a file.
if (!fs.existsSync(out) || fs.readFileSync(out, 'utf8') !== text) {
  const tmp = out + '.' + process.pid + '.tmp';
  fs.writeFileSync(tmp, text);
  fs.renameSync(tmp, out);
}
