// Draws the Vorlith view's background picture: a dark starfield with a bright burst and radial
// spokes at its centre, 1024 × 1024 opaque RGB. The blur and the darkening the view wants are
// already in the pixels, so the page never filters the element live. Everything comes from fixed
// seeds and no dates, so every build writes the same bytes.
//   node vorlith-background.mjs <images dir>
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { PNG } from 'pngjs';

export const SIZE = 1024;
export const FILE_NAME = 'vorlithbackground_1_preblur.png';

const STAR_SEED = 0x51a7f1e1;   // star positions, sizes and tints
const SPOKE_SEED = 0x0b0257c5;  // spoke angles, lengths and strengths
const NEBULA_SEED = 0x6e6b11a9; // the faint clouds' lattice
const STARS = 2600;
const SPOKES = 56;
const BLUR_RADIUS = 2;          // box radius of each of the three blur passes (about a 2.4 px Gaussian)
const BLUR_PASSES = 3;
const DARKEN = 0.62;            // the whole picture, after the blur
const VIGNETTE = 0.78;          // how much darker the corners get than the centre

const SPACE = [0.004, 0.004, 0.014];   // the empty sky, a deep blue-violet
const TEAL = [0.0, 0.8, 1.0];
const VIOLET = [0.54, 0.31, 1.0];
const WHITE = [1.0, 0.97, 0.94];

// Mulberry32: small, fast and the same on every machine.
function prng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const smooth = (t) => t * t * (3 - 2 * t);

// Value noise on a lattice of `cells` per side, smoothly interpolated; 0..1.
function valueNoise(rand, cells) {
  const g = new Float32Array((cells + 1) * (cells + 1));
  for (let i = 0; i < g.length; i++) g[i] = rand();
  return (x, y) => {
    const fx = x * cells, fy = y * cells;
    const ix = Math.min(cells - 1, Math.floor(fx)), iy = Math.min(cells - 1, Math.floor(fy));
    const tx = smooth(fx - ix), ty = smooth(fy - iy);
    const a = g[iy * (cells + 1) + ix], b = g[iy * (cells + 1) + ix + 1];
    const c = g[(iy + 1) * (cells + 1) + ix], d = g[(iy + 1) * (cells + 1) + ix + 1];
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
  };
}

// The sky, the clouds, the burst and the spokes, in linear light per channel.
function paintSky(img) {
  const rand = prng(NEBULA_SEED);
  const clouds = [valueNoise(rand, 5), valueNoise(rand, 11), valueNoise(rand, 23)];
  const spokeRand = prng(SPOKE_SEED);
  const spokes = Array.from({ length: SPOKES }, () => ({
    angle: spokeRand() * 2 * Math.PI,
    length: 80 + 260 * spokeRand() ** 1.5,  // e-folding length in px
    width: 1.2 + 2.8 * spokeRand(),          // half-width in px near the centre
    gain: 0.15 + 0.55 * spokeRand(),
    tint: spokeRand(),
  }));
  const c = SIZE / 2;
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const dx = x + 0.5 - c, dy = y + 0.5 - c;
      const r = Math.hypot(dx, dy);
      const theta = Math.atan2(dy, dx);
      const u = x / SIZE, v = y / SIZE;
      const cloud = 0.55 * clouds[0](u, v) + 0.3 * clouds[1](u, v) + 0.15 * clouds[2](u, v);
      const cloudMix = clouds[1](v, u);
      const cloudGain = 0.09 * Math.max(0, cloud - 0.35) ** 1.5;
      // The burst: a white core, a teal halo and a wide violet glow.
      const core = 2.6 * Math.exp(-((r / 26) ** 2));
      const halo = 0.55 * Math.exp(-r / 70);
      const glow = 0.10 * Math.exp(-r / 200);
      let rays = 0, rayTint = 0;
      if (r > 2) {
        for (const s of spokes) {
          let d = theta - s.angle;
          d -= 2 * Math.PI * Math.round(d / (2 * Math.PI));
          const across = d * r;                       // distance from the spoke's line, px
          const w = s.width + 0.012 * r;              // spokes widen a little outwards
          if (Math.abs(across) > 4 * w) continue;
          const k = s.gain * Math.exp(-((across / w) ** 2)) * Math.exp(-r / s.length);
          rays += k;
          rayTint += k * s.tint;
        }
      }
      const rayStart = smooth(Math.min(1, r / 30));
      rays *= 0.7 * rayStart;
      const tintT = rays > 0 ? rayTint / (rays / (0.7 * rayStart)) : 0.5;
      const i = (y * SIZE + x) * 3;
      for (let ch = 0; ch < 3; ch++) {
        const cloudColour = TEAL[ch] + (VIOLET[ch] - TEAL[ch]) * cloudMix;
        const rayColour = WHITE[ch] * 0.45 + 0.55 * (TEAL[ch] + (VIOLET[ch] - TEAL[ch]) * tintT);
        img[i + ch] = SPACE[ch] + cloudGain * cloudColour + core * WHITE[ch]
          + halo * (0.35 * WHITE[ch] + 0.65 * TEAL[ch]) + glow * VIOLET[ch] + rays * rayColour;
      }
    }
  }
}

// Stars: small Gaussian dots, most faint, a few bright, tinted blue, white or warm.
function paintStars(img) {
  const rand = prng(STAR_SEED);
  const tints = [[0.75, 0.85, 1.0], [1.0, 1.0, 1.0], [1.0, 0.88, 0.72], [0.8, 0.7, 1.0]];
  for (let n = 0; n < STARS; n++) {
    const sx = rand() * SIZE, sy = rand() * SIZE;
    const bright = 0.03 + 1.4 * rand() ** 8;
    const sigma = 0.6 + 0.9 * rand() + 0.8 * bright;
    const tint = tints[Math.floor(rand() * tints.length)];
    const reach = Math.ceil(3 * sigma);
    for (let y = Math.max(0, Math.floor(sy) - reach); y <= Math.min(SIZE - 1, Math.floor(sy) + reach); y++) {
      for (let x = Math.max(0, Math.floor(sx) - reach); x <= Math.min(SIZE - 1, Math.floor(sx) + reach); x++) {
        const d2 = (x + 0.5 - sx) ** 2 + (y + 0.5 - sy) ** 2;
        const k = bright * Math.exp(-d2 / (2 * sigma * sigma));
        const i = (y * SIZE + x) * 3;
        img[i] += k * tint[0];
        img[i + 1] += k * tint[1];
        img[i + 2] += k * tint[2];
      }
    }
  }
}

// One box pass along rows (step 3) or columns (step 3 × SIZE), edges clamped.
function boxPass(src, dst, horizontal) {
  const stride = horizontal ? 3 : 3 * SIZE;
  const lineStep = horizontal ? 3 * SIZE : 3;
  const span = 2 * BLUR_RADIUS + 1;
  for (let line = 0; line < SIZE; line++) {
    for (let ch = 0; ch < 3; ch++) {
      const base = line * lineStep + ch;
      let sum = 0;
      for (let k = -BLUR_RADIUS; k <= BLUR_RADIUS; k++) sum += src[base + Math.min(SIZE - 1, Math.max(0, k)) * stride];
      for (let p = 0; p < SIZE; p++) {
        dst[base + p * stride] = sum / span;
        const out = Math.max(0, p - BLUR_RADIUS), inn = Math.min(SIZE - 1, p + BLUR_RADIUS + 1);
        sum += src[base + inn * stride] - src[base + out * stride];
      }
    }
  }
}

function blur(img) {
  const tmp = new Float32Array(img.length);
  for (let p = 0; p < BLUR_PASSES; p++) {
    boxPass(img, tmp, true);
    boxPass(tmp, img, false);
  }
}

// Darkening and vignette, then a soft shoulder so that the core saturates to near white, then 8 bits.
function toBytes(img) {
  const out = Buffer.alloc(SIZE * SIZE * 3);
  const c = SIZE / 2, maxR = Math.SQRT2 * c;
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const r = Math.hypot(x + 0.5 - c, y + 0.5 - c) / maxR;
      const dim = DARKEN * (1 - VIGNETTE * smooth(Math.min(1, r)));
      const i = (y * SIZE + x) * 3;
      for (let ch = 0; ch < 3; ch++) {
        const lin = 1 - Math.exp(-img[i + ch] * dim * 1.6);
        out[i + ch] = Math.round(255 * Math.min(1, lin) ** (1 / 1.5));
      }
    }
  }
  return out;
}

// The picture as PNG bytes.
export function renderBackground() {
  const img = new Float32Array(SIZE * SIZE * 3);
  paintSky(img);
  paintStars(img);
  blur(img);
  const png = new PNG({ width: SIZE, height: SIZE, colorType: 2, inputColorType: 2, inputHasAlpha: false });
  png.data = toBytes(img);
  return PNG.sync.write(png, { colorType: 2, inputColorType: 2, inputHasAlpha: false, deflateLevel: 9 });
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: vorlith-background.mjs <images dir>');
    process.exit(2);
  }
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, FILE_NAME), renderBackground());
}
