// A long render with the whole chain on: ten minutes of stereo at 48 kHz through the real
// processAudio() with all fourteen layers powered at their panels' defaults (headless Chromium, the
// built page and core). It must complete without running out of memory, keep the length and stay
// finite.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

const SECONDS = 600;
const RATE = 48000;

test('ten minutes of stereo 48 kHz through all fourteen layers', { timeout: 20 * 60 * 1000 }, async (t) => {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  const r = await page.evaluate(async ({ seconds, sr }) => {
    originalBuffer = _rt.tonesAndNoise({ seconds, sr });
    for (const key of VLM_LAYER_KEYS) if (!layerStates[key]) toggleLayer(key);
    const stages = VLM_LAYER_KEYS.filter((key) => typeof window[VLM_RENDER_STAGES[key].fn] === 'function');
    const t0 = performance.now();
    let ok, error = null;
    try {
      ok = await processAudio();
    } catch (err) {
      error = String(err);
    }
    const ms = performance.now() - t0;
    const out = { ok, error, ms, stages, length: processedBuffer ? processedBuffer.length : 0, finite: true, peak: 0 };
    if (_procChannelData) {
      for (const ch of _procChannelData) {
        for (let i = 0; i < ch.length; i++) {
          const v = ch[i];
          if (!Number.isFinite(v)) { out.finite = false; break; }
          if (Math.abs(v) > out.peak) out.peak = Math.abs(v);
        }
      }
    }
    return out;
  }, { seconds: SECONDS, sr: RATE });
  t.diagnostic(`render of ${SECONDS} s with ${r.stages.length} stages on the page: ${(r.ms / 1000).toFixed(1)} s`);
  assert.equal(r.error, null);
  assert.equal(r.ok, true);
  assert.equal(r.stages.length, 14, 'every layer\'s stage is on the page');
  assert.equal(r.length, SECONDS * RATE);
  assert.equal(r.finite, true);
  assert.ok(r.peak > 0, 'the result is not silent');
  assert.deepEqual(page.errors, []);
});
