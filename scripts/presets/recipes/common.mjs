// Shared pieces of the recipes: lane heights in the units a lane of that parameter reads, and
// note frequencies.

// Pitch lane height of a shift in semitones (the lane spans -24..+24 st).
export const st = (semis) => Number(((semis + 24) / 48).toFixed(6));

// Comb frequency lane height of a frequency in Hz (the lane is 20 Hz × 100^y).
export const combY = (hz) => Number((Math.log(hz / 20) / Math.log(100)).toFixed(6));

// Cutoff lane height of a frequency in Hz (the lane is 20 Hz × 1000^y).
export const cutY = (hz) => Number((Math.log(hz / 20) / Math.log(1000)).toFixed(6));

// Equal-tempered frequency of a note n semitones from A 440, rounded to whole Hz (the comb's step).
export const noteHz = (n) => Math.round(440 * Math.pow(2, n / 12));

// A stepped lane: values held for equal parts of the output, with a short glide between steps.
export function steps(values, glide = 0.004) {
  const points = [];
  const w = 1 / values.length;
  values.forEach((y, i) => {
    const start = i * w;
    if (i === 0) points.push([0, y, 0]);
    else points.push([Number((start + glide).toFixed(6)), y, 0]);
    const end = i === values.length - 1 ? 1 : Number((start + w).toFixed(6));
    points.push([end, y, 0]);
  });
  return points;
}

// A lane swinging between lo and hi `cycles` times over the output (a slow LFO drawn as points).
export function wave(lo, hi, cycles, pointsPerCycle = 4) {
  const n = cycles * pointsPerCycle;
  const points = [];
  for (let i = 0; i <= n; i++) {
    const y = lo + (hi - lo) * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / pointsPerCycle));
    points.push([Number((i / n).toFixed(6)), Number(y.toFixed(6)), 0]);
  }
  return points;
}

// The default chain order with some modules moved to the front, in the order given.
export const DEFAULT_ORDER = ['reverb', 'delay', 'granular', 'pitch', 'comb', 'shimmer', 'distortion', 'hypercomb',
  'chorus', 'ringmod', 'vowelfilter', 'bodeshift', 'filters', 'spectralfreeze'];
export function first(...modules) {
  return modules.concat(DEFAULT_ORDER.filter((m) => !modules.includes(m)));
}
