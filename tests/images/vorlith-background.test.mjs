// The generated background picture: run as the build runs it, twice, into two folders. It must be
// 1024 × 1024, dark at the corners, bright at its centre with spokes around it, and byte-identical
// between runs (the web root may not change from one build to the next).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const NAME = 'vorlithbackground_1_preblur.png';

function generate() {
  const dir = mkdtempSync(join(tmpdir(), 'vlm-bg-'));
  try {
    execFileSync(process.execPath, [join(root, 'scripts/images/vorlith-background.mjs'), dir]);
    return readFileSync(join(dir, NAME));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Mean luminance (0..255) of the square of side `n` with its top left corner at x, y.
function meanLuma(png, x, y, n) {
  let sum = 0;
  for (let j = y; j < y + n; j++) {
    for (let i = x; i < x + n; i++) {
      const k = (j * png.width + i) * 4;
      sum += 0.299 * png.data[k] + 0.587 * png.data[k + 1] + 0.114 * png.data[k + 2];
    }
  }
  return sum / (n * n);
}

test('the background picture: 1024 × 1024, dark corners, a bright centre with spokes, the same bytes on every run', () => {
  const first = generate();
  const second = generate();
  assert.ok(first.equals(second), 'two runs wrote different bytes');
  const png = PNG.sync.read(first);
  assert.deepEqual([png.width, png.height], [1024, 1024]);
  for (const [x, y] of [[0, 0], [992, 0], [0, 992], [992, 992]]) {
    assert.ok(meanLuma(png, x, y, 32) < 12, `corner at ${x},${y}: ${meanLuma(png, x, y, 32)}`);
  }
  assert.ok(meanLuma(png, 500, 500, 24) > 235, `centre: ${meanLuma(png, 500, 500, 24)}`);
  // Spokes: around a circle of radius 160 the brightness swings between rays and the gaps.
  const ring = Array.from({ length: 720 }, (_, k) => {
    const a = (k / 720) * 2 * Math.PI;
    return meanLuma(png, Math.round(512 + 160 * Math.cos(a)) - 1, Math.round(512 + 160 * Math.sin(a)) - 1, 2);
  });
  const sorted = ring.slice().sort((a, b) => a - b);
  const low = sorted[72], high = sorted[648];
  assert.ok(high > 1.5 * low && high - low > 20, `ring 10th / 90th percentile: ${low} / ${high}`);
  // The blur is in the pixels: no step between neighbours anywhere is sharp.
  let maxStep = 0;
  for (let y = 0; y < 1024; y++) {
    for (let x = 1; x < 1024; x++) {
      const k = (y * 1024 + x) * 4;
      maxStep = Math.max(maxStep, Math.abs(png.data[k + 1] - png.data[k - 3]));
    }
  }
  assert.ok(maxStep < 64, `largest step between neighbours: ${maxStep}`);
});
