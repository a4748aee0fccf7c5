// The Master EQ's display maths in Chromium: the band responses against known values and against
// the browser's own biquad filters at 44.1 kHz, the value texts, and the composite curve that the
// mini view draws.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

const near = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} vs ${b}`);

test('band responses at 44.1 kHz give the known values', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const band = (type, freq, gain, q) => ({ type, freq, gain, q, enabled: true, isCut: type === 'highpass' || type === 'lowpass' });
    return [
      meqBandDb(band('peaking', 1000, 6, 1), 1000),
      meqBandDb(band('peaking', 1000, 6, 1), 2000),
      meqBandDb(band('lowshelf', 180, 6, 1), 180),
      meqBandDb(band('highpass', 80, 0, 0.707), 80),
      meqBandDb(band('highpass', 80, 0, 0.707), 40),
      meqBandDb(band('notch', 1000, 6, 1), 1000),
    ];
  });
  const want = [6.0, 1.8627, 3.0, -3.0116, -12.3052, 0];
  r.forEach((v, i) => near(v, want[i], 0.00051, 'case ' + i));
  assert.deepEqual(page.errors, []);
});

test('band responses agree with the browser\'s biquad filters (cut-band Q in dB there)', async () => {
  const page = await openPage(env.session, '/');
  const worst = await page.evaluate(() => {
    const ctx = new OfflineAudioContext(1, 128, 44100);
    const cases = [
      ['peaking', 1000, 6, 1], ['peaking', 250, -9, 3.2], ['peaking', 12000, 12, 0.4],
      ['lowshelf', 180, 6, 1], ['lowshelf', 60, -12, 1], ['highshelf', 3300, 4.5, 1], ['highshelf', 9000, -8, 1],
      ['highpass', 80, 0, 0.707], ['highpass', 400, 0, 4], ['lowpass', 18000, 0, 0.707], ['lowpass', 7000, 0, 2.5],
    ];
    const freqs = new Float32Array([20, 35, 60, 100, 180, 333, 500, 1000, 2000, 4100, 8000, 12500, 16000, 20000]);
    const mag = new Float32Array(freqs.length);
    const phase = new Float32Array(freqs.length);
    let worst = { d: 0 };
    for (const [type, freq, gain, q] of cases) {
      const node = ctx.createBiquadFilter();
      const cut = type === 'highpass' || type === 'lowpass';
      node.type = type;
      node.frequency.value = freq;
      node.gain.value = gain;
      node.Q.value = cut ? 20 * Math.log10(q) : q;
      node.getFrequencyResponse(freqs, mag, phase);
      freqs.forEach((f, k) => {
        const ours = meqBandDb({ type, freq, gain, q, enabled: true, isCut: cut }, f);
        const theirs = 20 * Math.log10(mag[k]);
        const d = Math.abs(ours - theirs);
        if (d > worst.d) worst = { d, type, freq, f, ours, theirs };
      });
    }
    return worst;
  });
  assert.ok(worst.d < 0.01, JSON.stringify(worst));
  assert.deepEqual(page.errors, []);
});

test('value texts: frequencies, gains, Q and the strip values', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => ({
    freq: [12500, 2500, 1234, 180, 20, 1000, 10000, 20000, 999.4].map(meqFmtFreq),
    gain: [9, -3, 0, -0.04, 18, 7.25, -7.25].map(meqFmtGain),
    q: [1, 0.707, 18].map(meqFmtQ),
    strip: meqState.bands.map(meqBandDisplay),
    cutOn: meqBandDisplay(Object.assign({}, meqState.bands[6], { enabled: true, freq: 7500 })),
  }));
  assert.deepEqual(r.freq, ['12.5k', '2.5k', '1.23k', '180', '20', '1k', '10.0k', '20.0k', '999']);
  assert.deepEqual(r.gain, ['+9.0 dB', '\u22123.0 dB', '+0.0 dB', '+0.0 dB', '+18.0 dB', '+7.3 dB', '\u22127.3 dB']);
  assert.deepEqual(r.q, ['1.00', '0.71', '18.00']);
  assert.deepEqual(r.strip, ['off', '+0.0', '+0.0', '+0.0', '+0.0', '+0.0', 'off']);
  assert.equal(r.cutOn, '7.5k Hz');
  assert.deepEqual(page.errors, []);
});

test('the frequency axis and its inverse meet, and the ruler labels sit where the axis puts them', async () => {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => meqOpen());
  const r = await page.evaluate(() => {
    const round = [20, 50, 100, 1000, 20000].map((f) => meqXToFreq(meqFreqToX(f, 777), 777));
    const canvas = document.getElementById('meqCurveCanvas').getBoundingClientRect();
    const labels = [...document.querySelectorAll('#meqRuler span')].map((s) => {
      const r = s.getBoundingClientRect();
      return { t: s.textContent, x: s === s.parentNode.firstElementChild ? r.left : s === s.parentNode.lastElementChild ? r.right : r.left + r.width / 2 };
    });
    const want = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
    return { round, labels: labels.map((l, i) => ({ t: l.t, d: l.x - (canvas.left + meqFreqToX(want[i], canvas.width)) })) };
  });
  r.round.forEach((f, i) => near(f, [20, 50, 100, 1000, 20000][i], 1e-9, 'round trip'));
  assert.deepEqual(r.labels.map((l) => l.t), ['20', '50', '100', '200', '500', '1k', '2k', '5k', '10k', '20k']);
  for (const l of r.labels) near(l.d, 0, 1, 'ruler ' + l.t);
  assert.deepEqual(page.errors, []);
});

test('the composite is the sum of the enabled bands at their modulated values, clamped as the node clamps', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    meqState.bands[2].gain = 6;
    meqState.bands[2].freq = 1000;
    meqState.bands[1].gain = -4;
    meqState.bands[0].enabled = true;
    meqState.bands[4].gain = 5;
    meqState.bands[4].enabled = false;
    const n = 64;
    const plain = Array.from(_meqCompositeDb(meqState.bands, {}, n, new Float64Array(n)));
    const sum = Array.from({ length: n }, (_, k) => {
      const f = 20 * Math.pow(1000, k / (n - 1));
      return [0, 1, 2, 3, 5, 6].filter((i) => meqState.bands[i].enabled).reduce((s, i) => s + meqBandDb(meqState.bands[i], f), 0);
    });
    // a gain offset past the node's limit: the curve shows 40 dB, not 60
    const mod = Array.from(_meqCompositeDb(meqState.bands, { 2: { freq: 0, gain: 54, q: 0 } }, n, new Float64Array(n)));
    const at1k = (arr) => arr[Math.round(Math.log10(1000 / 20) / 3 * (n - 1))];
    const b40 = Object.assign({}, meqState.bands[2], { gain: 40 });
    const k = Math.round(Math.log10(1000 / 20) / 3 * (n - 1));
    const f = 20 * Math.pow(1000, k / (n - 1));
    return { maxDiff: Math.max(...plain.map((v, i) => Math.abs(v - sum[i]))), modDelta: at1k(mod) - at1k(plain),
      wantDelta: meqBandDb(b40, f) - meqBandDb(meqState.bands[2], f) };
  });
  assert.ok(r.maxDiff < 1e-9, 'composite vs sum: ' + r.maxDiff);
  near(r.modDelta, r.wantDelta, 1e-9, 'modulated gain clamped to 40 dB');
  assert.deepEqual(page.errors, []);
});
