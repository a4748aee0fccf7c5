// The master stages baked into exports, in Chromium: the real page, the real exportWAV and the
// platform's offline renderer; sox and sndfile-info read the downloaded files back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
let dir;
before(() => { dir = mkdtempSync(join(tmpdir(), 'vlm-master-bake-')); });
after(() => { if (dir) rmSync(dir, { recursive: true, force: true }); });

// A page with `_mb.result(kind, seconds)`: sets a 48 kHz stereo result of a tone ('tone:<Hz>',
// amplitude 0.1) or of seeded noise in bursts ('noise', different on both sides, loud at frame 0).
// Exports are 32-bit float without a tempo chunk, so samples sit at 44 + 8 x frame (+4 right).
async function bakePage() {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    window._mb = {
      result(kind, seconds = 0.5) {
        const sr = 48000;
        const length = Math.round(seconds * sr);
        const b = new AudioBuffer({ length, numberOfChannels: 2, sampleRate: sr });
        let seed = 7;
        for (let c = 0; c < 2; c++) {
          const d = b.getChannelData(c);
          for (let i = 0; i < length; i++) {
            if (kind === 'noise') {
              seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
              const burst = 0.15 + 0.6 * Math.abs(Math.cos((Math.PI * i) / (0.12 * sr)));
              d[i] = burst * (seed / 4294967296 * 2 - 1);
            } else {
              d[i] = 0.1 * Math.sin((2 * Math.PI * Number(kind.slice(5)) * i) / sr);
            }
          }
        }
        processedBuffer = b;
        lastProcessedBuffer = b;
        return length;
      },
    };
    const bpm = document.getElementById('bpm');
    if (bpm) { bpm.type = 'text'; bpm.value = ''; }
    _VLMPrefs.set('exportBitDepth', 32);
  });
  return page;
}

// Runs fn in the page (it starts an export) and saves the download; returns { path, bytes }.
async function download(page, fn, arg) {
  const [dl] = await Promise.all([
    page.waitForEvent('download', { timeout: 60000 }),
    page.evaluate(fn, arg),
  ]);
  const path = join(dir, `${Date.now()}-${Math.random().toString(36).slice(2)}.wav`);
  await dl.saveAs(path);
  return { path, bytes: readFileSync(path) };
}

const exportNow = () => exportWAV(48000);

// The RMS amplitude `sox <file> -n stat` reports (on standard error).
function soxRms(path) {
  const res = spawnSync('sox', [path, '-n', 'stat'], { encoding: 'utf8' });
  const m = /RMS\s+amplitude:\s+([0-9.eE+-]+)/.exec(res.stderr);
  assert.ok(res.status === 0 && m, 'sox stat: ' + res.stderr);
  return Number(m[1]);
}

function leftChannel(bytes) {
  const n = (bytes.length - 44) / 8;
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) out[i] = bytes.readFloatLE(44 + 8 * i);
  return out;
}

// The lag (in frames, -max..max) at which sum a[i] x b[i + lag] is largest.
function bestLag(a, b, max) {
  let best = 0;
  let bestSum = -Infinity;
  for (let lag = -max; lag <= max; lag++) {
    let sum = 0;
    for (let i = Math.max(0, -lag); i < a.length && i + lag < b.length; i++) sum += a[i] * b[i + lag];
    if (sum > bestSum) { bestSum = sum; best = lag; }
  }
  return best;
}

// ---- the modulation curves ----------------------------------------------------------------------

test('one gain route over 1 s gives a 200-point curve stepped every 5 ms, free and tempo-synced', async () => {
  const page = await bakePage();
  const got = await page.evaluate(() => {
    const bands = _MEQ_DEFAULTS.map((b) => Object.assign({}, b));
    bands[2].gain = 3;
    const lfo = (over) => [Object.assign({}, _MEQ_LFO_DEFAULTS[0], { enabled: true }, over)];
    const route = [{ lfoId: 0, bandIdx: 2, target: 'gain', amount: 100 }];
    const pick = (curves) => ({ n: curves.length, band: curves[0].bandIdx, target: curves[0].target,
      len: curves[0].curve.length, at: [0, 1, 37, 100, 199].map((k) => curves[0].curve[k]) });
    return {
      free: pick(_meqBakeCurves(bands, lfo({ rateHz: 0.5, depth: 50 }), route, 1, 90)),
      synced: pick(_meqBakeCurves(bands, lfo({ tempoSync: true, division: '1/4', depth: 50 }), route, 1, 120)),
      rate: meqLFOSyncedRate(lfo({ division: '1/4' })[0], 120),
    };
  });
  assert.equal(got.rate, 2, 'a "1/4" LFO at 120 bpm runs at 2 Hz');
  for (const [name, hz] of [['free', 0.5], ['synced', 2]]) {
    const c = got[name];
    assert.deepEqual([c.n, c.band, c.target, c.len], [1, 2, 'gain', 200], name);
    // gain + 18 x v x s with s = 0.5 x 1 and the phase of step k at k x 5 ms.
    [0, 1, 37, 100, 199].forEach((k, j) => {
      const want = 3 + 18 * Math.sin(2 * Math.PI * hz * k * 0.005) * 0.5;
      assert.ok(Math.abs(c.at[j] - want) < 1e-5, `${name} step ${k}: ${c.at[j]} vs ${want}`);
    });
  }
});

test('curves: clamps, summed routes, one phase per LFO, and the routes that are dropped', async () => {
  const page = await bakePage();
  const got = await page.evaluate(() => {
    const bands = _MEQ_DEFAULTS.map((b) => Object.assign({}, b));
    bands[3].freq = 1000;
    const lfos = _MEQ_LFO_DEFAULTS.map((l) => Object.assign({}, l, { enabled: true, depth: 100 }));
    lfos[0].shape = 'square';   // +1 for the first half cycle
    lfos[0].rateHz = 2;
    lfos[1].shape = 'sawtooth';
    lfos[3].enabled = false;
    const curve = (routes, duration = 1) => _meqBakeCurves(bands, lfos, routes, duration, 120)
      .map((c) => ({ band: c.bandIdx, target: c.target, v: Array.from(c.curve) }));
    return {
      freq: curve([{ lfoId: 0, bandIdx: 3, target: 'freq', amount: 100 }])[0].v[0],
      freqLow: curve([{ lfoId: 0, bandIdx: 3, target: 'freq', amount: -100 }])[0].v[0],
      gain: curve([{ lfoId: 0, bandIdx: 3, target: 'gain', amount: 100 }, { lfoId: 1, bandIdx: 3, target: 'gain', amount: 100 }])[0].v,
      q: curve([{ lfoId: 0, bandIdx: 3, target: 'q', amount: -100 }])[0].v[0],
      twice: curve([{ lfoId: 1, bandIdx: 3, target: 'gain', amount: 50 }, { lfoId: 1, bandIdx: 3, target: 'gain', amount: 50 }])[0].v,
      once: curve([{ lfoId: 1, bandIdx: 3, target: 'gain', amount: 100 }])[0].v,
      short: curve([{ lfoId: 0, bandIdx: 3, target: 'gain', amount: 100 }], 0.001)[0].v.length,
      dropped: curve([
        { lfoId: 3, bandIdx: 3, target: 'gain', amount: 100 },  // LFO off
        { lfoId: 0, bandIdx: 0, target: 'gain', amount: 100 },  // band off
        { lfoId: 0, bandIdx: 7, target: 'gain', amount: 100 },  // no such band
        { lfoId: 9, bandIdx: 3, target: 'gain', amount: 100 },  // no such LFO
        { lfoId: 0, bandIdx: 3, target: 'type', amount: 100 },  // no such target
        null,
      ]),
      split: curve([{ lfoId: 0, bandIdx: 3, target: 'gain', amount: 100 }, { lfoId: 0, bandIdx: 4, target: 'gain', amount: 100 },
        { lfoId: 0, bandIdx: 3, target: 'q', amount: 100 }]).map((c) => c.band + ':' + c.target),
    };
  });
  assert.equal(got.freq, 20000, '1000 Hz x 2^5 is clamped to 20 kHz');
  assert.ok(Math.abs(got.freqLow - 31.25) < 1e-3, '1000 Hz / 2^5');
  assert.ok(Math.abs(got.q - 0.001) < 1e-9, 'Q never falls below 0.001');
  // A 2 Hz square (+-18) plus a 1 Hz sawtooth from -18: 0 at step 0; at 0.1 s +18 - 14.4; at 0.9 s -18 + 14.4.
  assert.ok(Math.abs(got.gain[0] - 0) < 1e-5, String(got.gain[0]));
  assert.ok(Math.abs(got.gain[20] - 3.6) < 1e-4, String(got.gain[20]));
  assert.ok(Math.abs(got.gain[180] + 3.6) < 1e-4, String(got.gain[180]));
  assert.deepEqual(got.twice, got.once, 'two routes of one LFO add their amounts but run it at its own rate');
  assert.equal(got.short, 2, 'at least two points');
  assert.deepEqual(got.dropped, []);
  assert.deepEqual(got.split, ['3:gain', '4:gain', '3:q']);
});

// ---- the EQ in exports --------------------------------------------------------------------------

test('the EQ bake is skipped at defaults, when bypassed, and for a route on a disabled band alone', async () => {
  const page = await bakePage();
  await page.evaluate(() => {
    _mb.result('noise', 0.25);
    window._eqBakes = 0;
    const real = _meqBakeOffline;
    window._meqBakeOffline = (b) => { _eqBakes++; return real(b); };
  });
  const plain = await download(page, exportNow);
  const cases = {
    defaults: () => {},
    bypassed: () => { meqState.bands[2].gain = 6; meqState.bypassed = true; },
    'disabled-band route': () => {
      meqState.lfos[0].enabled = true;
      meqState.modRoutes = [{ lfoId: 0, bandIdx: 0, target: 'freq', amount: 100 }];
    },
  };
  for (const [name, set] of Object.entries(cases)) {
    await page.evaluate(`(${set})()`);
    const file = await download(page, exportNow);
    assert.ok(file.bytes.equals(plain.bytes), name);
    assert.equal(await page.evaluate(() => _eqBakes), 0, name);
  }
  // Switching that band on makes the same route live.
  await page.evaluate(() => { meqState.bypassed = false; meqState.bands[2].gain = 0; meqState.bands[0].enabled = true; });
  const live = await download(page, exportNow);
  assert.equal(await page.evaluate(() => _eqBakes), 1);
  assert.ok(!live.bytes.equals(plain.bytes));
  assert.equal(live.bytes.length, plain.bytes.length);
  assert.deepEqual(page.errors, []);
});

test('+12 dB at 1 kHz, Q 1 raises a 1 kHz tone by 12 dB and leaves 100 Hz within 0.5 dB (sox stat)', async () => {
  const page = await bakePage();
  const rise = {};
  for (const hz of [1000, 100]) {
    await page.evaluate((k) => {
      _mb.result('tone:' + k, 1);
      Object.assign(meqState.bands[2], { freq: 500, gain: 0, q: 1 });
    }, hz);
    const flat = await download(page, exportNow);
    await page.evaluate(() => Object.assign(meqState.bands[2], { freq: 1000, gain: 12, q: 1 }));
    const raised = await download(page, exportNow);
    rise[hz] = 20 * Math.log10(soxRms(raised.path) / soxRms(flat.path));
    assert.equal(raised.bytes.length, flat.bytes.length);
  }
  assert.ok(Math.abs(rise[1000] - 12) <= 0.1, `1 kHz rose by ${rise[1000].toFixed(3)} dB`);
  assert.ok(Math.abs(rise[100]) <= 0.5, `100 Hz moved by ${rise[100].toFixed(3)} dB`);
  console.log(`# +12 dB band at 1 kHz: 1 kHz tone ${rise[1000].toFixed(3)} dB, 100 Hz tone ${rise[100].toFixed(3)} dB`);
  assert.deepEqual(page.errors, []);
});

test('two exports with the same LFO route are byte-identical wherever the live LFOs stand', async () => {
  const page = await bakePage();
  await page.evaluate(() => {
    _mb.result('noise', 0.5);
    Object.assign(meqState.lfos[1], { enabled: true, rateHz: 3, depth: 80 });
    Object.assign(meqState.lfos[2], { enabled: true, tempoSync: true, division: '1/8' });
    meqState.modRoutes = [{ lfoId: 1, bandIdx: 3, target: 'gain', amount: 100 }, { lfoId: 2, bandIdx: 2, target: 'freq', amount: -60 }];
  });
  const first = await download(page, exportNow);
  const phases = await page.evaluate(() => { meqAdvanceLFOs(0.37); return _meqLfoPhases.slice(); });
  assert.ok(phases[1] > 0.05 && phases[2] > 0.05, 'the live phases moved: ' + phases);
  const second = await download(page, exportNow);
  assert.ok(second.bytes.equals(first.bytes));
  await page.evaluate(() => { meqState.modRoutes = []; });
  const still = await download(page, exportNow);
  assert.ok(!still.bytes.equals(first.bytes), 'the routes do modulate the file');
  assert.deepEqual(page.errors, []);
});

// ---- the dynamics in exports --------------------------------------------------------------------

test('the look-ahead probe: cached per rate and limiter state, one compressor delay per stage', async () => {
  const page = await bakePage();
  const got = await page.evaluate(async () => {
    const Real = OfflineAudioContext;
    let renders = 0;
    window.OfflineAudioContext = class extends Real {
      startRendering() { renders++; return super.startRendering(); }
    };
    masterDynState.amount = 40;
    const off = await _mdynChainLatency(48000) === 0 && renders === 0; // the stage is on: a render runs
    const lat = {};
    const runs = [];
    for (const [rate, lim] of [[48000, true], [48000, false], [96000, true], [48000, true], [96000, true], [48000, false]]) {
      masterDynState.limiterEnabled = lim;
      const before = renders;
      lat[rate + '|' + lim] = await _mdynChainLatency(rate);
      runs.push(renders - before);
    }
    // Type and amount leave the cached value in place.
    masterDynState.type = 'smashed';
    masterDynState.amount = 100;
    const before = renders;
    const again = await _mdynChainLatency(48000);
    window.OfflineAudioContext = Real;
    return { off, lat, runs, again, cachedAfterChange: renders - before, cache: Object.assign({}, _mdynLatencyCache) };
  });
  assert.equal(got.off, false);
  assert.deepEqual(got.runs, [0, 1, 1, 0, 0, 0], 'the first 48 kHz|true call ran before the loop');
  const one = got.lat['48000|false'];
  assert.ok(one > 0, 'the compressor delays its output');
  assert.equal(got.lat['48000|true'], 2 * one, 'the limiter is a second compressor with the same look-ahead');
  assert.equal(got.lat['96000|true'], 4 * one, 'the look-ahead is a time: twice the frames at twice the rate');
  assert.equal(got.again, got.lat['48000|false']);
  assert.equal(got.cachedAfterChange, 0);
  assert.deepEqual(Object.keys(got.cache).sort(), ['48000|false', '48000|true', '96000|true']);
  console.log(`# look-ahead in this Chromium: ${one} frames per compressor at 48 kHz, ${got.lat['48000|true']} with the limiter`);
});

test('the dynamics bake keeps the length and lines up with its input: quiet impulses stay where they were', async () => {
  const page = await bakePage();
  const got = await page.evaluate(async () => {
    const b = new AudioBuffer({ length: 9600, numberOfChannels: 2, sampleRate: 48000 });
    for (const c of [0, 1]) { b.getChannelData(c)[0] = 0.01; b.getChannelData(c)[5000 + c] = -0.01; }
    const out = {};
    for (const lim of [true, false]) {
      Object.assign(masterDynState, { amount: 70, type: 'punch', limiterEnabled: lim });
      const r = await _dynBakeOffline(b);
      const peaks = [0, 1].map((c) => {
        const d = r.getChannelData(c);
        const order = Array.from(d.keys()).sort((x, y) => Math.abs(d[y]) - Math.abs(d[x]));
        return order.slice(0, 2).sort((x, y) => x - y);
      });
      out[lim] = { length: r.length, channels: r.numberOfChannels, rate: r.sampleRate, peaks, first: r.getChannelData(0)[0] };
    }
    masterDynState.amount = 0;
    out.offSame = (await _dynBakeOffline(b)) === b;
    return out;
  });
  for (const lim of ['true', 'false']) {
    const r = got[lim];
    assert.deepEqual([r.length, r.channels, r.rate], [9600, 2, 48000], 'limiter ' + lim);
    assert.deepEqual(r.peaks, [[0, 5000], [0, 5001]], 'limiter ' + lim);
    assert.ok(r.first > 1e-4, 'the impulse at frame 0 comes out at frame 0, not after the look-ahead');
  }
  assert.equal(got.offSame, true, 'amount 0: the input itself');
});

test('an export with the dynamics on has the unbaked length and correlates best with it at lag 0', async () => {
  const page = await bakePage();
  const frames = await page.evaluate(() => _mb.result('noise', 0.5));
  const plain = await download(page, exportNow);
  for (const [type, limiter] of [['glue', true], ['smashed', false]]) {
    await page.evaluate(([t, l]) => Object.assign(masterDynState, { type: t, amount: 80, limiterEnabled: l, limiterThresh: -3 }), [type, limiter]);
    const baked = await download(page, exportNow);
    const label = type + (limiter ? ' + limiter' : '');
    assert.equal(Number(execFileSync('sox', ['--i', '-s', baked.path], { encoding: 'utf8' }).trim()), frames, label);
    assert.match(execFileSync('sndfile-info', [baked.path], { encoding: 'utf8' }), new RegExp(`Frames\\s*:\\s*${frames}\\b`), label);
    assert.ok(!baked.bytes.equals(plain.bytes), label + ' changes the sound');
    const a = leftChannel(plain.bytes);
    const b = leftChannel(baked.bytes);
    assert.equal(bestLag(a, b, 1500), 0, label);
    // No look-ahead silence at the start: the first millisecond carries the noise.
    assert.ok(b.slice(0, 48).some((v) => Math.abs(v) > 0.01), label);
  }
  assert.deepEqual(page.errors, []);
});

test('amount 0 with the limiter on writes the same bytes as the bypassed dynamics', async () => {
  const page = await bakePage();
  await page.evaluate(() => _mb.result('noise', 0.25));
  await page.evaluate(() => Object.assign(masterDynState, { type: 'smashed', amount: 60, limiterEnabled: true, limiterThresh: -6, bypassed: true }));
  const bypassed = await download(page, exportNow);
  await page.evaluate(() => Object.assign(masterDynState, { amount: 0, bypassed: false }));
  const zero = await download(page, exportNow);
  assert.ok(zero.bytes.equals(bypassed.bytes));
  await page.evaluate(() => { masterDynState.amount = 60; });
  const on = await download(page, exportNow);
  assert.ok(!on.bytes.equals(bypassed.bytes), 'the same settings with some amount do change the file');
});
