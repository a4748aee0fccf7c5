// The gain envelopes' single-value evaluation in the page against the core's whole-buffer curve:
// the same level scale, flipped tension and loop mapping, in Chromium with the real core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

test('page values and core curves of a curved, looped envelope agree', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(async () => {
    if (!vlmCore) await vlmCoreLoad();
    const pts = [{ x: 0, y: 0.1, curve: 0.7 }, { x: 0.4, y: 0.95, curve: -0.5 }, { x: 0.7, y: 0.9985 }, { x: 1, y: GAIN_ENV_ZERO_DB_Y }];
    const out = [];
    for (const [loops, perLoop, fx, pal] of [[1, false, 1, false], [4, true, 1, false], [1, false, 2, true], [3, true, 2, true]]) {
      audioLoopCount = loops; audioLoopPerLoop = perLoop; fxLoopCount = fx; fxLoopPalindrome = pal;
      const n = 997;
      const ptr = vlmAllocF32(n);
      try {
        _gainEnvFillCurve(pts, null, n, ptr);
        const core = vlmGetF32(ptr, n);
        let worst = 0;
        for (let i = 0; i < n; i++) {
          const js = _gainEnvValue(pts, i / (n - 1));
          worst = Math.max(worst, Math.abs(js - core[i]) / Math.max(1e-3, js));
        }
        out.push(worst);
      } finally {
        vlmFree(ptr);
      }
    }
    audioLoopCount = 1; audioLoopPerLoop = false; fxLoopCount = 1; fxLoopPalindrome = false;
    return { out, db998: 20 * Math.log10(_gainEnvLevelGain(0.998)), silent: _gainEnvLevelGain(0.999),
      flat: getMasterGainValue(0.5) };
  });
  for (const worst of r.out) assert.ok(worst < 1e-5, 'relative difference ' + worst);
  assert.ok(Math.abs(r.db998 + 59.83) < 0.01, String(r.db998));
  assert.equal(r.silent, 0);
  assert.ok(Math.abs(r.flat - 1) < 1e-12);
  assert.deepEqual(page.errors, []);
});
