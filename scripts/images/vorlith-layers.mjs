// Draws The Vorlith's seven artwork layers: transparent 2048 × 2048 pictures, concentric on the
// centre, that stack into one emblem. Layer 1 is a small hexagonal core, layers 2..6 rings that
// grow outwards (layer 4 about half the width), layer 7 a wide toothed and segmented ring almost
// the whole picture. Thin strokes in two colours per layer on a transparent ground, with alpha in
// 16 steps, so the files stay small. Pure geometry (no randomness, no dates): every build writes
// the same bytes.
//   node vorlith-layers.mjs <images dir>
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { PNG } from 'pngjs';

export const SIZE = 2048;
export const LAYER_COUNT = 7;
const HALF = SIZE / 2;     // radius 1 in the shapes below is half the picture
const TAU = 2 * Math.PI;
const ALPHA_STEPS = 15;    // alpha is stored in 16 levels

// Shapes, in units of half the picture (r 0..1) and pixel half-widths `hw`. Each gives, for a
// pixel at (x, y) in px from the centre with radius r (units) and angle a, its coverage 0..1.
const cover = (hw, d) => Math.max(0, Math.min(1, hw + 0.5 - d));

function ring(r0, hw) {
  return { rMin: r0, rMax: r0, hw, at: (x, y, r) => cover(hw, Math.abs(r - r0) * HALF) };
}

// `count` arcs on radius r0, each covering `duty` of its period, the first starting at `phase`
// (in periods).
function arcs(r0, hw, count, duty, phase = 0) {
  const period = TAU / count;
  return {
    rMin: r0, rMax: r0, hw,
    at: (x, y, r, a) => {
      const f = (((a / period - phase) % 1) + 1) % 1;
      const dr = Math.abs(r - r0) * HALF;
      if (f <= duty) return cover(hw, dr);
      const da = Math.min(f - duty, 1 - f) * period * r0 * HALF;
      return cover(hw, Math.hypot(dr, da));
    },
  };
}

function distToSegment(px, py, s) {
  const dx = s[2] - s[0], dy = s[3] - s[1];
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((px - s[0]) * dx + (py - s[1]) * dy) / len2));
  return Math.hypot(px - (s[0] + t * dx), py - (s[1] + t * dy));
}

// A motif repeated `count` times round the centre: segments given as [r0, f0, r1, f1] with f the
// angle in periods (0..1 within a period, plus `phase`). A pixel looks at its own period and the
// two beside it.
function periodic(count, segs, hw, phase = 0) {
  const period = TAU / count;
  const all = [];
  for (let k = 0; k < count; k++) {
    all.push(segs.map(([r0, f0, r1, f1]) => {
      const a0 = (k + f0 + phase) * period, a1 = (k + f1 + phase) * period;
      return [r0 * HALF * Math.cos(a0), r0 * HALF * Math.sin(a0), r1 * HALF * Math.cos(a1), r1 * HALF * Math.sin(a1)];
    }));
  }
  const radii = segs.flatMap(([r0, , r1]) => [r0, r1]);
  return {
    rMin: Math.min(...radii) * Math.cos(period / 2) - 0.01, rMax: Math.max(...radii), hw,
    at: (x, y, r, a) => {
      const k0 = Math.floor(a / period - phase);
      let d = Infinity;
      for (let dk = -1; dk <= 1; dk++) {
        for (const s of all[(((k0 + dk) % count) + count) % count]) d = Math.min(d, distToSegment(x, y, s));
      }
      return cover(hw, d);
    },
  };
}

// A closed outline through the points [r, f] of one period, repeated `count` times.
function outline(count, points, hw, phase = 0) {
  const segs = points.map((p, i) => {
    const q = points[(i + 1) % points.length];
    return [p[0], p[1], q[0], q[1] + (i === points.length - 1 ? 1 : 0)];
  });
  return periodic(count, segs, hw, phase);
}

// A regular polygon's outline: `sides` corners on radius r0, the first at angle `phase` periods.
function polygon(sides, r0, hw, phase = 0) {
  return outline(sides, [[r0, 0]], hw, phase);
}

// Radial bars from r0 to r1, `count` of them, at `phase` periods.
function spokes(count, r0, r1, hw, phase = 0) {
  return periodic(count, [[r0, 0, r1, 0]], hw, phase);
}

// `count` filled dots of radius `rad` (units) on radius r0.
function dots(count, r0, rad, phase = 0) {
  const period = TAU / count;
  return {
    rMin: r0 - rad, rMax: r0 + rad, hw: 0,
    at: (x, y, r, a) => {
      const k = Math.round(a / period - phase);
      const ca = (k + phase) * period;
      const d = Math.hypot(x - r0 * HALF * Math.cos(ca), y - r0 * HALF * Math.sin(ca)) - rad * HALF;
      return Math.max(0, Math.min(1, 0.5 - d));
    },
  };
}

// A filled regular polygon at `alpha`.
function polygonFill(sides, r0, alpha, phase = 0) {
  const period = TAU / sides;
  const apothem = r0 * Math.cos(period / 2) * HALF;
  return {
    rMin: 0, rMax: r0, hw: 0,
    at: (x, y, r, a) => {
      const local = ((((a / period - phase) % 1) + 1) % 1 - 0.5) * period;
      return alpha * Math.max(0, Math.min(1, apothem - r * HALF * Math.cos(local) + 0.5));
    },
  };
}

// The band between r0 and a toothed edge (root rRoot, tip rTip; teeth of `tip` of a period with
// flanks of `flank`) filled at `alpha`.
function teethFill(count, r0, rRoot, rTip, tip, flank, alpha) {
  const period = TAU / count;
  const edge = (f) => {
    const g = Math.abs(f - 0.5) * 2; // 0 at a tooth's middle, 1 between teeth
    const inner = tip, outer = tip + 2 * flank;
    if (g <= inner) return rTip;
    if (g >= outer) return rRoot;
    return rTip + (rRoot - rTip) * (g - inner) / (outer - inner);
  };
  return {
    rMin: r0, rMax: rTip, hw: 0,
    at: (x, y, r, a) => {
      const f = (((a / period) % 1) + 1) % 1;
      const out = Math.max(0, Math.min(1, (edge(f) - r) * HALF + 0.5));
      const inn = Math.max(0, Math.min(1, (r - r0) * HALF + 0.5));
      return alpha * out * inn;
    },
  };
}

// The outline of the same teeth.
function teeth(count, rRoot, rTip, tip, flank, hw) {
  const a = (1 - tip) / 2 - flank, b = (1 - tip) / 2, c = (1 + tip) / 2, d = (1 + tip) / 2 + flank;
  return outline(count, [[rRoot, 0], [rRoot, a], [rTip, b], [rTip, c], [rRoot, d]], hw);
}

// Each layer: two colours and its shapes, each shape drawn in colour 0 or 1. The colours are mid
// tones: the page raises each layer's contrast well above 100 %, which would turn pale ones white.
const LAYERS = [
  { colours: [[60, 170, 230], [40, 110, 200]], shapes: [
    [1, polygonFill(6, 0.105, 0.35)],
    [0, polygon(6, 0.16, 7)],
    [0, polygon(6, 0.105, 4, 0.5)],
    [1, spokes(6, 0.035, 0.1, 3, 0.5)],
    [0, dots(1, 0, 0.026)],
    [1, dots(6, 0.16, 0.012)],
  ] },
  { colours: [[220, 150, 60], [200, 170, 120]], shapes: [
    [0, ring(0.215, 4)],
    [1, dots(6, 0.215, 0.017)],
    [0, spokes(12, 0.232, 0.252, 3, 0.5)],
    [1, arcs(0.19, 2, 6, 0.5, 0.25)],
  ] },
  { colours: [[150, 100, 220], [170, 140, 210]], shapes: [
    [0, arcs(0.32, 5, 24, 0.62, 0.19)],
    [1, ring(0.35, 2)],
    [1, spokes(6, 0.265, 0.3, 4)],
    [0, polygon(3, 0.29, 3, 0.25)],
  ] },
  { colours: [[120, 180, 255], [200, 225, 255]], shapes: [
    [0, ring(0.44, 6)],
    [1, ring(0.49, 3)],
    [1, spokes(60, 0.452, 0.474, 2)],
    [0, spokes(12, 0.44, 0.49, 4)],
    [1, polygon(12, 0.405, 3, 0.5)],
  ] },
  { colours: [[220, 80, 170], [210, 150, 190]], shapes: [
    [0, arcs(0.6, 8, 12, 0.76, 0.12)],
    [1, dots(12, 0.645, 0.011)],
    [1, ring(0.56, 2)],
    [0, spokes(12, 0.565, 0.585, 3)],
  ] },
  { colours: [[60, 200, 160], [110, 180, 160]], shapes: [
    [1, ring(0.8, 3)],
    [1, ring(0.885, 3)],
    [0, periodic(24, [[0.8, 0, 0.885, 0.5], [0.885, 0.5, 0.8, 1]], 4)],
    [0, dots(24, 0.8, 0.008)],
  ] },
  { colours: [[190, 150, 80], [170, 140, 100]], shapes: [
    [0, teethFill(40, 0.8, 0.885, 0.955, 0.34, 0.08, 0.16)],
    [0, teeth(40, 0.885, 0.955, 0.34, 0.08, 5)],
    [1, ring(0.8, 6)],
    [0, ring(0.775, 2)],
    [1, arcs(0.842, 11, 20, 0.78, 0.11)],
    [1, dots(20, 0.842, 0.01, 0.0)],
  ] },
];

// The RGBA pixels of layer n (1..7).
export function layerPixels(n) {
  const { colours, shapes } = LAYERS[n - 1];
  const data = Buffer.alloc(SIZE * SIZE * 4);
  const margin = 0.03;
  const rLo = Math.max(0, Math.min(...shapes.map(([, s]) => s.rMin)) - margin);
  const rHi = Math.max(...shapes.map(([, s]) => s.rMax + s.hw / HALF)) + margin;
  for (let py = 0; py < SIZE; py++) {
    const y = py + 0.5 - HALF;
    for (let px = 0; px < SIZE; px++) {
      const x = px + 0.5 - HALF;
      const r = Math.hypot(x, y) / HALF;
      if (r < rLo || r > rHi) continue;
      const a = Math.atan2(y, x);
      let clear = 1, best = 0, colour = 0;
      for (const [c, shape] of shapes) {
        if (r < shape.rMin - margin || r > shape.rMax + shape.hw / HALF + margin) continue;
        const v = shape.at(x, y, r, a);
        if (v <= 0) continue;
        clear *= 1 - v;
        if (v > best) { best = v; colour = c; }
      }
      const alpha = Math.round((1 - clear) * ALPHA_STEPS) * (255 / ALPHA_STEPS);
      if (alpha === 0) continue;
      const i = (py * SIZE + px) * 4;
      const rgb = colours[colour];
      data[i] = rgb[0];
      data[i + 1] = rgb[1];
      data[i + 2] = rgb[2];
      data[i + 3] = alpha;
    }
  }
  return data;
}

// Layer n as PNG bytes.
export function layerPng(n) {
  const png = new PNG({ width: SIZE, height: SIZE, colorType: 6 });
  png.data = layerPixels(n);
  return PNG.sync.write(png, { colorType: 6, deflateLevel: 9, deflateStrategy: 0, filterType: -1 });
}

export function writeLayers(dir) {
  mkdirSync(dir, { recursive: true });
  for (let n = 1; n <= LAYER_COUNT; n++) writeFileSync(join(dir, `layer_${n}.png`), layerPng(n));
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: vorlith-layers.mjs <images dir>');
    process.exit(2);
  }
  writeLayers(dir);
}
