// Draws the Vorlith header's two images, the artist's banner (the "KELVANE" word-mark) and the
// maker's logo (the "ORVANTA" mark), from line segments of our own letter shapes: each stroke is a
// capsule with a soft glow, coloured along a violet-to-amber gradient, on a transparent ground.
// No randomness and no dates, so every build writes the same bytes.
//   node header-images.mjs <images dir>
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PNG } from 'pngjs';

// Letters in a box one unit high (y downward), as [x0, y0, x1, y1] segments, and their widths; `k`
// pulls the next letter closer where this one leaves open space at its top right (L).
const OCTAGON = [[0.22, 0], [0.5, 0], [0.72, 0.22], [0.72, 0.78], [0.5, 1], [0.22, 1], [0, 0.78], [0, 0.22]];
const LETTERS = {
  A: { w: 0.72, s: [[0, 1, 0.36, 0], [0.36, 0, 0.72, 1], [0.15, 0.62, 0.57, 0.62]] },
  E: { w: 0.62, s: [[0, 0, 0, 1], [0, 0, 0.62, 0], [0, 0.5, 0.48, 0.5], [0, 1, 0.62, 1]] },
  K: { w: 0.66, s: [[0, 0, 0, 1], [0.66, 0, 0, 0.58], [0.24, 0.4, 0.66, 1]] },
  L: { w: 0.58, k: 0.12, s: [[0, 0, 0, 1], [0, 1, 0.58, 1]] },
  N: { w: 0.68, s: [[0, 1, 0, 0], [0, 0, 0.68, 1], [0.68, 1, 0.68, 0]] },
  O: { w: 0.72, s: OCTAGON.map((p, i) => [...p, ...OCTAGON[(i + 1) % OCTAGON.length]]) },
  R: { w: 0.66, s: [[0, 1, 0, 0], [0, 0, 0.46, 0], [0.46, 0, 0.66, 0.14], [0.66, 0.14, 0.66, 0.36],
    [0.66, 0.36, 0.46, 0.5], [0.46, 0.5, 0, 0.5], [0.3, 0.5, 0.66, 1]] },
  T: { w: 0.7, s: [[0, 0, 0.7, 0], [0.35, 0, 0.35, 1]] },
  V: { w: 0.72, s: [[0, 0, 0.36, 1], [0.36, 1, 0.72, 0]] },
};

const VIOLET = [138, 80, 255];
const AMBER = [255, 176, 64];

// The word's segments in pixels, centred in the image, plus any extra bars.
function layout(word, { width, height, letterHeight, gap, top }) {
  const advance = (ch, i) => (LETTERS[ch].w - (i < word.length - 1 ? LETTERS[ch].k || 0 : 0)) * letterHeight;
  const total = [...word].reduce((sum, ch, i) => sum + advance(ch, i), 0) + gap * (word.length - 1);
  let x = (width - total) / 2;
  const y = top === undefined ? (height - letterHeight) / 2 : top;
  const segs = [];
  for (const [i, ch] of [...word].entries()) {
    const letter = LETTERS[ch];
    for (const [x0, y0, x1, y1] of letter.s) {
      segs.push([x + x0 * letterHeight, y + y0 * letterHeight, x + x1 * letterHeight, y + y1 * letterHeight]);
    }
    x += advance(ch, i) + gap;
  }
  return { segs, left: (width - total) / 2, right: (width + total) / 2 };
}

function distToSegment(px, py, [x0, y0, x1, y1]) {
  const dx = x1 - x0, dy = y1 - y0;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((px - x0) * dx + (py - y0) * dy) / len2));
  const ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
  return Math.sqrt(ex * ex + ey * ey);
}

const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);

// Paints the segments: a bright core of half-width `stroke` over a glow of radius `glow`; the
// colour runs from `from` at the left of the image to `to` at its right.
function paint({ width, height, segs, stroke, glow, glowStrength, from, to }) {
  const png = new PNG({ width, height, colorType: 6 });
  for (let py = 0; py < height; py++) {
    for (let px = 0; px < width; px++) {
      let d = Infinity;
      for (const s of segs) d = Math.min(d, distToSegment(px + 0.5, py + 0.5, s));
      const coreA = Math.max(0, Math.min(1, stroke + 0.5 - d));
      const glowA = glowStrength * Math.exp(-((d - stroke) > 0 ? ((d - stroke) / glow) ** 2 : 0));
      const tint = mix(from, to, px / (width - 1));
      const coreC = mix(tint, [255, 255, 255], 0.45);
      const a = coreA + glowA * (1 - coreA);
      const i = (py * width + px) * 4;
      if (a <= 0.002) {
        png.data[i] = png.data[i + 1] = png.data[i + 2] = png.data[i + 3] = 0;
        continue;
      }
      for (let c = 0; c < 3; c++) {
        png.data[i + c] = Math.round((coreC[c] * coreA + tint[c] * glowA * (1 - coreA)) / a);
      }
      png.data[i + 3] = Math.round(a * 255);
    }
  }
  return PNG.sync.write(png, { colorType: 6 });
}

function banner() {
  const width = 480, height = 96;
  const { segs, left, right } = layout('KELVANE', { width, height, letterHeight: 52, gap: 15, top: 14 });
  // A bar under the word, as wide as the word.
  segs.push([left, 80, right, 80]);
  return paint({ width, height, segs, stroke: 2.6, glow: 7, glowStrength: 0.55, from: VIOLET, to: AMBER });
}

function logo() {
  const width = 256, height = 64;
  const { segs, left } = layout('ORVANTA', { width, height, letterHeight: 30, gap: 8, top: 14 });
  // Two short blocks before the word mark its start.
  segs.push([left - 17, 22, left - 17, 36], [left - 11, 27, left - 11, 36]);
  return paint({ width, height, segs, stroke: 1.7, glow: 4.5, glowStrength: 0.5, from: AMBER, to: VIOLET });
}

const dir = process.argv[2];
if (!dir) {
  console.error('usage: header-images.mjs <images dir>');
  process.exit(2);
}
mkdirSync(dir, { recursive: true });
writeFileSync(join(dir, 'kelvane-banner.png'), banner());
writeFileSync(join(dir, 'Orvanta.png'), logo());
