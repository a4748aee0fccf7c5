// The Vorlith's generated artwork: seven 2048 × 2048 RGBA pictures, transparent at the corners,
// centred, growing from a hexagonal core about a sixth of the width to an outer ring almost the
// whole width; the same bytes on every run; and the build step that serves them from its cache.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, mkdirSync, existsSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { PNG } from 'pngjs';
import { layerPng, SIZE, LAYER_COUNT } from '../../scripts/images/vorlith-layers.mjs';

const run = promisify(execFile);
const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const GEN = join(ROOT, 'scripts', 'gen-web.d', 'vorlith-layers');
const LAYERS = Array.from({ length: LAYER_COUNT }, (_, i) => i + 1);

// Drawing takes seconds: both tests share one in-process drawing.
let drawn = null;
const drawnLayers = () => (drawn ||= LAYERS.map((n) => layerPng(n)));

// The drawn part of a picture: its bounding box over pixels with any alpha.
function extent(img) {
  let x0 = SIZE, x1 = -1, y0 = SIZE, y1 = -1;
  for (let y = 0; y < img.height; y++) {
    for (let x = 0; x < img.width; x++) {
      if (img.data[(y * img.width + x) * 4 + 3] === 0) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  return { width: x1 - x0 + 1, height: y1 - y0 + 1, cx: (x0 + x1 + 1) / 2, cy: (y0 + y1 + 1) / 2 };
}

function cornersClear(img) {
  for (const [cx, cy] of [[0, 0], [SIZE - 64, 0], [0, SIZE - 64], [SIZE - 64, SIZE - 64]]) {
    for (let y = cy; y < cy + 64; y++) {
      for (let x = cx; x < cx + 64; x++) if (img.data[(y * SIZE + x) * 4 + 3] !== 0) return false;
    }
  }
  return true;
}

test('seven transparent 2048 × 2048 RGBA layers, concentric, from a hexagonal core to an outer ring; two runs give the same bytes', async () => {
  // A second run in a process of its own, beside this one.
  const other = mkdtempSync(join(tmpdir(), 'vorlith-layers-'));
  const second = run('node', [join(ROOT, 'scripts', 'images', 'vorlith-layers.mjs'), other]);
  const bytes = drawnLayers();
  await second;
  try {
    for (const n of LAYERS) assert.ok(readFileSync(join(other, `layer_${n}.png`)).equals(bytes[n - 1]), `layer ${n} differs between runs`);
  } finally {
    rmSync(other, { recursive: true, force: true });
  }

  const ext = [];
  for (const n of LAYERS) {
    const img = PNG.sync.read(bytes[n - 1]);
    assert.deepEqual([img.width, img.height, img.alpha, img.colorType], [SIZE, SIZE, true, 6], `layer ${n}`);
    assert.ok(cornersClear(img), `layer ${n} corners`);
    const e = extent(img);
    assert.ok(Math.abs(e.cx - SIZE / 2) <= 2 && Math.abs(e.cy - SIZE / 2) <= 2, `layer ${n} centred: ${e.cx}, ${e.cy}`);
    ext.push(e);
  }
  // Width of the drawn part as a share of the picture: [layer, lowest, highest].
  for (const [n, lo, hi] of [[1, 0.15, 0.185], [4, 0.46, 0.54], [7, 0.9, 0.99]]) {
    const share = ext[n - 1].width / SIZE;
    assert.ok(share >= lo && share <= hi, `layer ${n} spans ${share.toFixed(3)} of the width`);
  }
  // Each layer reaches farther out than the one above it.
  for (let i = 1; i < LAYER_COUNT; i++) assert.ok(ext[i].width > ext[i - 1].width, `layer ${i + 1} outside layer ${i}`);
  // The core is a hexagon with corners left and right: its height is cos 30° of its width.
  const core = ext[0];
  assert.ok(Math.abs(core.height / core.width - Math.cos(Math.PI / 6)) < 0.03, `core ${core.width} × ${core.height}`);
  // Compact: thin strokes on a transparent ground.
  const total = bytes.reduce((sum, b) => sum + b.length, 0);
  assert.ok(total < 1.5e6, `${total} bytes`);
});

test('the build step draws the layers once per generator and then copies them from its cache', async () => {
  const build = mkdtempSync(join(tmpdir(), 'vorlith-build-'));
  try {
    const cacheRoot = join(build, 'gen-cache', 'vorlith-layers');
    mkdirSync(join(cacheRoot, 'stale-key'), { recursive: true });
    const web = join(build, 'web1');
    await run(GEN, [web], { env: { ...process.env, VLM_BUILD: build } });
    const keys = readdirSync(cacheRoot);
    assert.equal(keys.length, 1, `cache holds ${keys}`);
    assert.notEqual(keys[0], 'stale-key');
    for (const n of LAYERS) assert.ok(readFileSync(join(web, 'images', `layer_${n}.png`)).equals(drawnLayers()[n - 1]), `layer ${n}`);

    // A second assemble takes what the cache holds, drawing nothing.
    const cached = join(cacheRoot, keys[0], 'layer_3.png');
    writeFileSync(cached, 'from the cache');
    const web2 = join(build, 'web2');
    await run(GEN, [web2], { env: { ...process.env, VLM_BUILD: build } });
    assert.equal(readFileSync(join(web2, 'images', 'layer_3.png'), 'utf8'), 'from the cache');
    assert.ok(existsSync(join(web2, 'images', 'layer_7.png')));
  } finally {
    rmSync(build, { recursive: true, force: true });
  }
});
