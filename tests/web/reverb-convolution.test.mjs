// The core's convolution against Chromium's own ConvolverNode with normalize on: same response,
// same input, an offline render, every sample within 1e-4.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

// Installs window._cv: seeded fixtures and the two convolutions.
async function install(page) {
  await page.evaluate(() => {
    function rng(seed) {
      let a = seed >>> 0;
      return () => {
        a = (a + 0x6D2B79F5) >>> 0;
        let t = a;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
      };
    }
    window._cv = {
      noise(n, seed, decay) {
        const r = rng(seed);
        const a = new Float32Array(n);
        for (let i = 0; i < n; i++) a[i] = (r() * 2 - 1) * (decay ? Math.exp(-decay * i / n) : 1);
        return a;
      },
      async chromium(xl, xr, hl, hr, sr) {
        const n = xl.length;
        const ctx = new OfflineAudioContext(2, n, sr);
        const input = ctx.createBuffer(2, n, sr);
        input.copyToChannel(xl, 0);
        input.copyToChannel(xr, 1);
        const ir = ctx.createBuffer(2, hl.length, sr);
        ir.copyToChannel(hl, 0);
        ir.copyToChannel(hr, 1);
        const conv = new ConvolverNode(ctx, { disableNormalization: false });
        conv.buffer = ir;
        const src = new AudioBufferSourceNode(ctx, { buffer: input });
        src.connect(conv).connect(ctx.destination);
        src.start();
        const out = await ctx.startRendering();
        return [out.getChannelData(0), out.getChannelData(1)];
      },
      core(xl, xr, hl, hr, sr) {
        const n = xl.length;
        return vlmWithAllocations((take) => {
          const pxl = take(vlmPutF32(xl)), pxr = take(vlmPutF32(xr));
          const phl = take(vlmPutF32(hl)), phr = take(vlmPutF32(hr));
          const yl = take(vlmAllocF32(n)), yr = take(vlmAllocF32(n));
          const st = vlmCore.exports.vlm_reverb_convolve_normalized(pxl, pxr, n, phl, phr, hl.length, sr, yl, yr);
          if (st !== 0) throw new Error('core convolution failed');
          return [vlmGetF32(yl, n), vlmGetF32(yr, n)];
        });
      },
      compare(a, b) {
        let worst = 0, peak = 0;
        for (let c = 0; c < 2; c++) {
          for (let i = 0; i < a[c].length; i++) {
            worst = Math.max(worst, Math.abs(a[c][i] - b[c][i]));
            peak = Math.max(peak, Math.abs(b[c][i]));
          }
        }
        return { worst, peak };
      },
    };
  });
}

const cases = [
  { name: 'two taps', m: 0, n: 8000, sr: 44100 },
  { name: 'short decaying response', m: 3000, n: 20000, sr: 44100 },
  { name: 'long response at 48 kHz', m: 40000, n: 60000, sr: 48000 },
  { name: 'response longer than the input', m: 30000, n: 12000, sr: 44100 },
];

for (const c of cases) {
  test(`core convolution matches ConvolverNode: ${c.name}`, async () => {
    const page = await openPage(env.session, '/');
    await install(page);
    const r = await page.evaluate(async ({ m, n, sr }) => {
      let hl, hr;
      if (m === 0) {
        hl = new Float32Array(2000);
        hr = new Float32Array(2000);
        hl[0] = 1; hl[1500] = 0.5;
        hr[3] = 0.8; hr[777] = -0.6;
      } else {
        hl = _cv.noise(m, 1, 5);
        hr = _cv.noise(m, 2, 5);
      }
      const xl = _cv.noise(n, 3), xr = _cv.noise(n, 4);
      const want = await _cv.chromium(xl, xr, hl, hr, sr);
      const got = _cv.core(xl, xr, hl, hr, sr);
      return _cv.compare(got, want);
    }, c);
    assert.ok(r.peak > 0.01, 'reference too quiet to compare: ' + r.peak);
    assert.ok(r.worst <= 1e-4, `worst difference ${r.worst} (peak ${r.peak})`);
    assert.deepEqual(page.errors, []);
  });
}

// The whole convolution engine (no pre-delay, swell shift skipped) is the ConvolverNode result
// under the reverse-build envelope.
test('the convolution engine is ConvolverNode under the build envelope', async () => {
  const page = await openPage(env.session, '/');
  await install(page);
  const r = await page.evaluate(async () => {
    const n = 10000, sr = 44100;
    const hl = _cv.noise(4000, 7, 4), hr = _cv.noise(4000, 8, 4);
    const ir = new AudioBuffer({ length: 4000, numberOfChannels: 2, sampleRate: sr });
    ir.copyToChannel(hl, 0);
    ir.copyToChannel(hr, 1);
    _irBuffer = ir;
    setReverbAlgo('ir');
    setBPM(60);   // a sixteenth of 11025 samples is longer than the wire: no shift
    const xl = _cv.noise(n, 9), xr = _cv.noise(n, 10);
    const want = await _cv.chromium(xl, xr, hl, hr, sr);
    const curve = 0.3 + 0.5 * 2.5;
    for (let c = 0; c < 2; c++) {
      for (let i = 0; i < n; i++) want[c][i] *= Math.pow(1 - i / (n - 1), curve);
    }
    const wire = { L: vlmPutF32(xl), R: vlmPutF32(xr), n, sr };
    try {
      await applyReverseReverb(wire, wire, sr, 0);
      return _cv.compare([vlmGetF32(wire.L, n), vlmGetF32(wire.R, n)], want);
    } finally {
      vlmFree(wire.L);
      vlmFree(wire.R);
    }
  });
  assert.ok(r.peak > 0.01, 'reference too quiet: ' + r.peak);
  assert.ok(r.worst <= 1e-4, `worst difference ${r.worst} (peak ${r.peak})`);
  assert.deepEqual(page.errors, []);
});
