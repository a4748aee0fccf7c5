// The output stage in WebAssembly must produce bit for bit what the native build wrote into
// dsp/tests/data/render_golden.txt (checked natively by RenderGolden in vlm_dsp_tests).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
const here = path.dirname(fileURLToPath(import.meta.url));
const golden = fs.readFileSync(path.join(here, '../../dsp/tests/data/render_golden.txt'), 'utf8').trim().split('\n');

test('the page core reproduces the native output stage bit for bit', async () => {
  const page = await openPage(env.session, '/');
  const out = await page.evaluate(([inL, inR]) => {
    const fromHex = (hex) => {
      const u = new Uint32Array(hex.length / 8);
      for (let i = 0; i < u.length; i++) u[i] = parseInt(hex.slice(i * 8, i * 8 + 8), 16);
      return new Float32Array(u.buffer);
    };
    const toHex = (f) => Array.from(new Uint32Array(new Float32Array(f).buffer), (u) => u.toString(16).padStart(8, '0')).join('');
    const ex = vlmCore.exports;
    const n0 = 2048;
    const n = 2560;
    return vlmWithAllocations((take) => {
      const il = take(vlmPutF32(fromHex(inL)));
      const ir = take(vlmPutF32(fromHex(inR)));
      const l = take(vlmAllocF32(n));
      const r = take(vlmAllocF32(n));
      const peak = take(vlmAllocF64(1));
      ex.vlm_render_build_wire(il, ir, n0, 1.25, l, r, n);
      ex.vlm_render_soft_limit_stereo(l, r, n, 0.95);
      ex.vlm_render_normalise_peak(l, r, n, 0.9);
      ex.vlm_render_reverse(l, r, n);
      ex.vlm_render_remove_dc(l, r, n);
      ex.vlm_render_safe_mode(l, r, n, peak);
      return [toHex(vlmF32(l, n)), toHex(vlmF32(r, n))];
    });
  }, [golden[0], golden[1]]);
  assert.equal(out[0].length, golden[2].length);
  assert.ok(out[0] === golden[2], 'left channel differs from the native output');
  assert.ok(out[1] === golden[3], 'right channel differs from the native output');
});
