#!/usr/bin/env node
// Generates the built-in impulse response "vlm_ir_1.wav": a synthetic concert hall, stereo,
// 32-bit float, 44100 Hz, 350343 frames. Deterministic (seeded noise), so every build writes the
// same bytes. Shape: a direct arrival at 1.2 ms, sparse early reflections over the first 90 ms,
// then a diffuse tail that builds in over ~40 ms and decays in three bands (lows longest, highs
// shortest), the two sides partly decorrelated.
// Usage: gen-ir.mjs <output.wav>
import fs from 'node:fs';
import path from 'node:path';

const SR = 44100;
const FRAMES = 350343;
const DIRECT_FRAME = 53;          // 1.2 ms
const RT60 = { low: 4.2, mid: 3.4, high: 1.9 };  // seconds per band
const LOW_HZ = 250;               // low / mid crossover
const HIGH_HZ = 4000;             // mid / high crossover
const TAIL_START = 0.008;         // seconds before the diffuse tail starts
const TAIL_BUILD = 0.040;         // onset time constant of the tail, seconds
const TAIL_LEVEL = 0.16;
const END_FADE = 0.25;            // raised-cosine fade at the very end, seconds

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Roughly gaussian noise (sum of four uniforms), unit variance.
function noiseSource(seed) {
  const rnd = mulberry32(seed);
  return () => (rnd() + rnd() + rnd() + rnd() - 2) * Math.sqrt(3);
}

function onePoleLowpass(x, hz) {
  const a = 1 - Math.exp(-2 * Math.PI * hz / SR);
  const y = new Float64Array(x.length);
  let s = 0;
  for (let i = 0; i < x.length; i++) { s += a * (x[i] - s); y[i] = s; }
  return y;
}

function lowpass2(x, hz) { return onePoleLowpass(onePoleLowpass(x, hz), hz); }

function tailChannel(seed, shared) {
  const own = noiseSource(seed);
  const common = shared;
  const raw = new Float64Array(FRAMES);
  for (let i = 0; i < FRAMES; i++) raw[i] = 0.8 * own() + 0.45 * common[i];
  const low = lowpass2(raw, LOW_HZ);
  const belowHigh = lowpass2(raw, HIGH_HZ);
  const out = new Float64Array(FRAMES);
  const k = -6.907755278982137;  // ln(10^-3): -60 dB
  for (let i = 0; i < FRAMES; i++) {
    const t = i / SR;
    if (t < TAIL_START) continue;
    const onset = 1 - Math.exp(-(t - TAIL_START) / TAIL_BUILD);
    const lo = low[i] * Math.exp(k * t / RT60.low);
    const mid = (belowHigh[i] - low[i]) * Math.exp(k * t / RT60.mid);
    const hi = (raw[i] - belowHigh[i]) * Math.exp(k * t / RT60.high);
    out[i] = TAIL_LEVEL * onset * (1.6 * lo + mid + 0.8 * hi);
  }
  return out;
}

function earlyReflections(seed, out) {
  const rnd = mulberry32(seed);
  for (let r = 0; r < 26; r++) {
    const t = 0.006 + 0.084 * Math.pow(rnd(), 0.8);
    const frame = Math.round(t * SR);
    const amp = (0.42 - 3.0 * t) * (0.6 + 0.4 * rnd()) * (rnd() < 0.5 ? -1 : 1);
    out[frame] += amp;
    out[frame + 1] += amp * 0.35;  // a little spread, as from a diffusing surface
  }
}

function generate() {
  const sharedSrc = noiseSource(0x5EED);
  const shared = new Float64Array(FRAMES);
  for (let i = 0; i < FRAMES; i++) shared[i] = sharedSrc();
  const left = tailChannel(0xA11CE, shared);
  const right = tailChannel(0xB0B, shared);
  earlyReflections(0xE1, left);
  earlyReflections(0xE2, right);
  left[DIRECT_FRAME] = 0.95;
  right[DIRECT_FRAME] = 0.93;
  const fadeFrames = Math.round(END_FADE * SR);
  for (let i = FRAMES - fadeFrames; i < FRAMES; i++) {
    const g = 0.5 * (1 + Math.cos(Math.PI * (i - (FRAMES - fadeFrames)) / fadeFrames));
    left[i] *= g;
    right[i] *= g;
  }
  return [left, right];
}

function wavBytes([left, right]) {
  const dataBytes = FRAMES * 8;
  const buf = Buffer.alloc(44 + dataBytes);
  buf.write('RIFF', 0, 'ascii');
  buf.writeUInt32LE(36 + dataBytes, 4);
  buf.write('WAVE', 8, 'ascii');
  buf.write('fmt ', 12, 'ascii');
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(3, 20);          // IEEE float
  buf.writeUInt16LE(2, 22);
  buf.writeUInt32LE(SR, 24);
  buf.writeUInt32LE(SR * 8, 28);
  buf.writeUInt16LE(8, 32);
  buf.writeUInt16LE(32, 34);
  buf.write('data', 36, 'ascii');
  buf.writeUInt32LE(dataBytes, 40);
  for (let i = 0; i < FRAMES; i++) {
    buf.writeFloatLE(left[i], 44 + i * 8);
    buf.writeFloatLE(right[i], 48 + i * 8);
  }
  return buf;
}

const out = process.argv[2];
if (!out) {
  console.error('usage: gen-ir.mjs <output.wav>');
  process.exit(2);
}
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, wavBytes(generate()));
