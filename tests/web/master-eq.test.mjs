// The Master EQ state and its live chain (real page in headless Chromium, real Web Audio): the LFO
// maths, the band-to-node rule on real biquad nodes, the chain and the LFO clock during a real
// playback, the loop's idle throttle, reset and factory presets, hostile stored forms, and the
// stored form's round trip through presets and settings snapshots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };
const DEFAULT_FREQS = [80, 180, 500, 2500, 6000, 3300, 18000];

const near = (actual, expected, what, tol = 1e-4) =>
  assert.ok(Math.abs(actual - expected) <= tol * Math.max(1, Math.abs(expected)), what + ': ' + actual + ' is not ' + expected);

// A page whose audio context runs, with a 100 Hz result of `seconds` at peak 0.8 loaded, and
// helpers: _eq.peak() reads the analyser, _eq.ticks counts the loop's ticks by their frame time.
async function playPage(seconds = 60) {
  const page = await openPage(env.session, '/');
  await page.evaluate(async (len) => {
    await ensureAudioContextRunning();
    const sr = audioContext.sampleRate;
    const b = new AudioBuffer({ length: Math.round(len * sr), numberOfChannels: 2, sampleRate: sr });
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < d.length; i++) d[i] = 0.8 * Math.sin((2 * Math.PI * 100 * i) / sr);
    }
    processedBuffer = b;
    lastProcessedBuffer = b;
    window._eq = {
      peak() {
        const data = new Float32Array(analyserNode.fftSize);
        analyserNode.getFloatTimeDomainData(data);
        return data.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
      },
      ticks: [],
    };
    const tick = meqDrawCurve;
    window.meqDrawCurve = () => { _eq.ticks.push(document.timeline.currentTime); tick(); };
  }, seconds);
  return page;
}

test('LFO shapes at a few phases', async () => {
  const page = await openPage(env.session, '/');
  const phases = [0, 0.125, 0.25, 0.5, 0.75];
  // [shape, values at the phases above]
  const cases = [
    ['sine', [0, Math.SQRT1_2, 1, 0, -1]],
    ['triangle', [0, 0.5, 1, 0, -1]],
    ['sawtooth', [-1, -0.75, -0.5, 0, 0.5]],
    ['rsaw', [1, 0.75, 0.5, 0, -0.5]],
    ['square', [1, 1, 1, -1, -1]],
    ['unknown', [0, Math.SQRT1_2, 1, 0, -1]],
  ];
  const got = await page.evaluate(([list, ps]) => list.map(([shape]) => ps.map((p) => meqLFOVal(shape, p))), [cases, phases]);
  cases.forEach(([shape, want], i) => want.forEach((v, j) => near(got[i][j], v, shape + ' at ' + phases[j], 1e-9)));
});

test('synced rates: "1/4" at 120 bpm runs at 2 Hz, an unknown division counts as one beat; phases advance by rate x dt', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const rate = (division, bpm) => meqLFOSyncedRate({ division }, bpm);
    const rates = [rate('1/4', 120), rate('1/16', 120), rate('4b', 120), rate('1/2', 90), rate('nope', 120),
      rate('__proto__', 120), rate('constructor', 60)];
    const bpm = document.getElementById('bpm');
    bpm.value = '150';
    const fromControl = rate('1/4');
    bpm.value = '120';
    meqState.lfos[0] = Object.assign({}, meqState.lfos[0], { enabled: true, tempoSync: true, division: '1/4' });
    meqState.lfos[1] = Object.assign({}, meqState.lfos[1], { enabled: true, rateHz: 0.5 });
    meqState.lfos[2] = Object.assign({}, meqState.lfos[2], { enabled: false, rateHz: 3 });
    _meqLfoPhases.fill(0);
    meqAdvanceLFOs(0.3);
    const first = _meqLfoPhases.slice();
    meqAdvanceLFOs(3);
    const second = _meqLfoPhases.slice();
    meqAdvanceLFOs(-1);
    meqAdvanceLFOs(NaN);
    return { rates, fromControl, first, second, unchanged: _meqLfoPhases.slice() };
  });
  assert.deepEqual(r.rates, [2, 8, 0.125, 0.75, 2, 2, 1]);
  assert.equal(r.fromControl, 2.5);
  near(r.first[0], 0.6, 'synced 2 Hz after 0.3 s');
  near(r.first[1], 0.15, 'free 0.5 Hz after 0.3 s');
  assert.deepEqual([r.first[2], r.first[3]], [0, 0], 'LFOs that are off stay');
  near(r.second[0], 0.6, 'six more cycles, modulo 1');
  near(r.second[1], 0.65, 'one and a half more cycles, modulo 1');
  assert.deepEqual(r.unchanged, r.second, 'no time, no movement');
});

test('the band-to-node rule on real biquad nodes: neutral forms, clamps, and full-scale modulation', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const ctx = new OfflineAudioContext(1, 128, 48000);
    const read = (band, bypassed, offset) => {
      const n = ctx.createBiquadFilter();
      meqApplyBandToNode(band, n, bypassed, offset);
      return [n.type, n.frequency.value, n.gain.value, n.Q.value];
    };
    const band = (type, freq, gain, q, enabled = true) => ({ type, freq, gain, q, enabled });
    const rule = [
      read(band('highpass', 80, 0, 2), true),
      read(band('lowpass', 9000, 0, 3, false), false),
      read(band('peaking', 500, 6, 2, false), false),
      read(band('lowshelf', 180, -9, 1), true),
      read(band('peaking', 1000, 3, 1), false, { freq: 30000 }),
      read(band('peaking', 100, 3, 1), false, { freq: -200, gain: 50 }),
      read(band('peaking', 100, -30, 0.5), false, { gain: -15, q: -3 }),
      read(band('highshelf', 3300, 4, 1), false, {}),
    ];
    // Full-scale square LFOs on two bands, read at both halves of the cycle.
    meqState.bands[2] = Object.assign({}, meqState.bands[2], { freq: 1000, enabled: true });
    meqState.bands[3] = Object.assign({}, meqState.bands[3], { gain: 0, enabled: true });
    meqState.bands[4] = Object.assign({}, meqState.bands[4], { gain: 30, enabled: true });
    meqState.lfos[0] = Object.assign({}, meqState.lfos[0], { shape: 'square', depth: 100, enabled: true });
    meqState.lfos[1] = Object.assign({}, meqState.lfos[1], { shape: 'square', depth: 100, enabled: true });
    meqState.lfos[2] = Object.assign({}, meqState.lfos[2], { shape: 'square', depth: 100, enabled: false });
    meqState.modRoutes = [
      { lfoId: 0, bandIdx: 2, target: 'freq', amount: 100 },
      { lfoId: 0, bandIdx: 3, target: 'gain', amount: 100 },
      { lfoId: 0, bandIdx: 4, target: 'gain', amount: 100 },
      { lfoId: 1, bandIdx: 3, target: 'q', amount: -50 },
      { lfoId: 2, bandIdx: 3, target: 'gain', amount: 100 },
    ];
    const at = (phase) => {
      _meqLfoPhases.fill(phase);
      const off = meqComputeLFOOffsets();
      return { off, nodes: [2, 3, 4].map((i) => read(meqState.bands[i], false, off[i])) };
    };
    const high = at(0.25);
    const low = at(0.75);
    meqState.bypassed = true;
    const bypassed = meqComputeLFOOffsets();
    return { rule, high, low, bypassed };
  });
  const want = [
    ['highpass', 20, 0, 0.707],
    ['lowpass', 20000, 0, 0.707],
    ['peaking', 500, 0, 2],
    ['lowshelf', 180, 0, 1],
    ['peaking', 20000, 3, 1],
    ['peaking', 20, 40, 1],
    ['peaking', 100, -40, 0.001],
    ['highshelf', 3300, 4, 1],
  ];
  want.forEach((w, i) => {
    assert.equal(r.rule[i][0], w[0]);
    for (let k = 1; k < 4; k++) near(r.rule[i][k], w[k], 'case ' + i + ' value ' + k);
  });
  // +1: 1000 Hz up 5 octaves (32 kHz, clamped); +18 dB; 30 + 18 clamped to 40; Q 1 - 3.
  near(r.high.off[2].freq, 31000, 'freq offset at +1');
  assert.deepEqual(r.high.nodes.map((n) => n.slice(1).map((v) => Math.round(v * 1000) / 1000)),
    [[20000, 0, 1], [2500, 18, 0.001], [6000, 40, 1]]);
  // -1: 1000 Hz down 5 octaves to 31.25 Hz; -18 dB; 30 - 18; Q 1 + 3.
  near(r.low.nodes[0][1], 31.25, 'freq at -1');
  near(r.low.nodes[1][2], -18, 'gain at -1');
  near(r.low.nodes[1][3], 4, 'Q at -1');
  near(r.low.nodes[2][2], 12, 'gain 30 at -1');
  assert.deepEqual(r.bypassed, {});
});

test('during a real playback: seven nodes in series, bypass neutral on the next tick, phases from 0 at each start', async () => {
  const page = await playPage();
  await page.evaluate(() => playProcessed());
  await page.waitForFunction(() => analyserNode && _eq.peak() > 0.7, null, WAIT);
  const chain = await page.evaluate(() => {
    const c = _currentMEQChain;
    return { n: c.nodes.length, biquads: c.nodes.every((x) => x instanceof BiquadFilterNode && x.context === audioContext),
      types: c.nodes.map((x) => x.type), ends: c.input === c.nodes[0] && c.output === c.nodes[6], loop: _meqAnimFrame };
  });
  assert.deepEqual(chain, { n: 7, biquads: true, ends: true, loop: 0,
    types: ['highpass', 'lowshelf', 'peaking', 'peaking', 'peaking', 'highshelf', 'lowpass'] });
  // Each node alone can silence the tone: all seven are on the one path. No loop runs yet, so
  // nothing puts the node back behind the test's back.
  for (let k = 0; k < 7; k++) {
    await page.evaluate((i) => { const n = _currentMEQChain.nodes[i]; n.type = 'lowpass'; n.frequency.value = 10; n.Q.value = 0.707; }, k);
    await page.waitForFunction(() => _eq.peak() < 0.05, null, WAIT);
    await page.evaluate((i) => meqApplyBandToNode(meqState.bands[i], _currentMEQChain.nodes[i], false), k);
    await page.waitForFunction(() => _eq.peak() > 0.7, null, WAIT);
  }

  // A stored form reaches the playing nodes at once; -12 dB at 100 Hz is a quarter of the level.
  await page.evaluate(() => meqApplyFromData({ bands: [{}, {}, { freq: 100, gain: -12, q: 1, enabled: true }] }));
  assert.equal(await page.evaluate(() => _currentMEQChain.nodes[2].gain.value), -12);
  await page.waitForFunction(() => Math.abs(_eq.peak() - 0.8 * 10 ** (-12 / 20)) < 0.02, null, WAIT);
  // A macro on the band writes the state and the node.
  assert.equal(await page.evaluate(() => { _resolveParam('meq:band:2:gain').set(-6); return _currentMEQChain.nodes[2].gain.value; }), -6);

  await page.evaluate(() => { meqState.bands[0].enabled = true; meqState.bands[6].enabled = true; _eq.ticks = []; meqToggleBypass(); });
  await page.waitForFunction(() => _eq.ticks.length > 0 && _currentMEQChain.nodes[2].gain.value === 0, null, WAIT);
  const neutral = await page.evaluate(() => _currentMEQChain.nodes.map((n) => [n.frequency.value, n.gain.value]));
  assert.deepEqual(neutral.map(([, g]) => g), [0, 0, 0, 0, 0, 0, 0]);
  assert.deepEqual([neutral[0][0], neutral[6][0]], [20, 20000]);
  await page.waitForFunction(() => _eq.peak() > 0.7, null, WAIT);
  await page.evaluate(() => meqToggleBypass());
  await page.waitForFunction(() => _currentMEQChain.nodes[2].gain.value === -6 && _currentMEQChain.nodes[0].frequency.value === 80, null, WAIT);

  // A free LFO at 0.5 Hz moves the band's gain while it plays.
  await page.evaluate(() => meqApplyFromData({ lfos: [{ enabled: true, shape: 'sine', rateHz: 0.5, depth: 100 }],
    modRoutes: [{ lfoId: 0, bandIdx: 2, target: 'gain', amount: 50 }] }));
  await page.waitForFunction(() => _meqLfoPhases[0] > 0.2 && _currentMEQChain.nodes[2].gain.value > -5, null, WAIT);
  // Starting again (without a stop between) starts from phase 0: after the first tick the phase is
  // at most the rate times the audio time since before the start.
  const restart = await page.evaluate(async () => {
    const t0 = audioContext.currentTime;
    await playProcessed();
    meqDrawCurve();
    return { phase: _meqLfoPhases[0], elapsed: audioContext.currentTime - t0 };
  });
  assert.ok(restart.phase <= 0.5 * restart.elapsed + 1e-9, JSON.stringify(restart));
  // After a stop, the first idle tick puts every phase back to 0 and clears the clock.
  await page.waitForFunction(() => _meqLfoPhases[0] > 0.05, null, WAIT);
  await page.evaluate(() => stopPlayback());
  await page.waitForFunction(() => _meqLfoPhases.every((p) => p === 0) && _meqClockTime === null, null, WAIT);
  assert.deepEqual(page.errors, []);
});

test('the loop ticks every frame while playing or while the panel is open, else at most every 100 ms', async () => {
  const page = await playPage();
  const gaps = (list) => list.slice(1).map((t, i) => t - list[i]);
  await page.evaluate(() => { _eq.ticks = []; meqStartAnimLoop(); });
  await page.waitForFunction(() => _eq.ticks.length >= 6, null, WAIT);
  const idle = await page.evaluate(() => _eq.ticks.slice());
  assert.ok(Math.min(...gaps(idle)) >= 99, 'idle gaps ' + gaps(idle).join(', '));
  await page.evaluate(async () => { await playProcessed(); _eq.ticks = []; });
  await page.waitForFunction(() => _eq.ticks.length >= 6, null, WAIT);
  const playing = await page.evaluate(() => _eq.ticks.slice());
  assert.ok(Math.min(...gaps(playing)) < 50, 'playing gaps ' + gaps(playing).join(', '));
  await page.evaluate(() => { stopPlayback(); meqState.open = true; _eq.ticks = []; });
  await page.waitForFunction(() => _eq.ticks.length >= 6, null, WAIT);
  const open = await page.evaluate(() => _eq.ticks.slice());
  assert.ok(Math.min(...gaps(open)) < 50, 'open-panel gaps ' + gaps(open).join(', '));
  assert.deepEqual(page.errors, []);
});

test('routes on every target of every band run through many ticks of a playback without a page error', async () => {
  const page = await playPage();
  await page.evaluate(async () => {
    const targets = ['freq', 'gain', 'q'];
    const modRoutes = [];
    for (let bandIdx = 0; bandIdx < 7; bandIdx++) {
      targets.forEach((target, t) => modRoutes.push({ lfoId: (bandIdx + t) % 4, bandIdx, target, amount: t === 1 ? -100 : 100 }));
    }
    meqApplyFromData({
      bands: [80, 180, 500, 2500, 6000, 3300, 18000].map((freq) => ({ freq, gain: 18, q: 0.1, enabled: true })),
      lfos: ['sine', 'triangle', 'rsaw', 'square'].map((shape) => ({ shape, rateHz: 20, depth: 100, enabled: true, tempoSync: shape === 'square', division: '1/16' })),
      modRoutes,
    });
    await playProcessed();
    _eq.ticks = [];
  });
  await page.waitForFunction(() => _eq.ticks.length >= 30, null, WAIT);
  const finite = await page.evaluate(() => _currentMEQChain.nodes.every((n) =>
    [n.frequency.value, n.gain.value, n.Q.value].every(Number.isFinite)));
  assert.equal(finite, true);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('reset keeps bypass and LFOs; factory presets change only their bands and keep routes; the bypass button follows', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const btn = document.getElementById('meqBypassBtn');
    const on = () => [...btn.classList].filter((c) => c === 'meq-bypass-on').join(' ');
    const routes = [{ lfoId: 1, bandIdx: 2, target: 'gain', amount: 40 }];
    meqApplyFromData({ bands: [{ freq: 300, enabled: true }, {}, { gain: 9 }], lfos: [{}, { enabled: true, depth: 80 }], modRoutes: routes });
    meqState.selectedBand = 2;
    meqToggleBypass();
    const button = [btn.textContent, on()];
    meqReset();
    const reset = { ...JSON.parse(JSON.stringify(_meqStoredForm())), selected: meqState.selectedBand };
    meqToggleBypass();
    const unbypassed = [btn.textContent, on()];
    meqState.modRoutes = routes.slice();
    const presets = _MEQ_FACTORY_PRESETS.map((p, i) => {
      meqState.bands[3].gain = 5;
      meqState.selectedBand = 4;
      meqApplyFactoryPreset(i);
      return { label: p.label, desc: p.desc, bands: JSON.parse(JSON.stringify(meqState.bands)),
        selected: meqState.selectedBand, routes: JSON.parse(JSON.stringify(meqState.modRoutes)), lfo: meqState.lfos[1].depth };
    });
    const before = JSON.stringify(_meqStoredForm());
    for (const bad of [7, -1, '1', 1.5, null]) meqApplyFactoryPreset(bad);
    return { button, reset, unbypassed, presets, ignored: JSON.stringify(_meqStoredForm()) === before,
      defaults: JSON.parse(JSON.stringify(_MEQ_DEFAULTS)) };
  });
  assert.deepEqual(r.button, ['\u26a0 Bypassed', 'meq-bypass-on']);
  assert.deepEqual(r.unbypassed, ['Bypass', '']);
  assert.deepEqual(r.reset.bands, r.defaults);
  assert.deepEqual([r.reset.bypassed, r.reset.modRoutes, r.reset.selected, r.reset.lfos[1].enabled, r.reset.lfos[1].depth],
    [true, [], -1, true, 80]);
  // [label, description, band changes]
  const want = [
    ['Low Cut 200', 'Highpass at 200 Hz: removes rumble & proximity buildup', { 0: { enabled: true, freq: 200, q: 0.707 } }],
    ['Low Cut 400', 'Highpass at 400 Hz: cuts boomy lows for clarity', { 0: { enabled: true, freq: 400, q: 0.707 } }],
    ['Top & Tail', 'Cut below 300 Hz and above 7.5 kHz: telephone / lofi focus',
      { 0: { enabled: true, freq: 300, q: 0.707 }, 6: { enabled: true, freq: 7500, q: 0.707 } }],
    ['High Cut 10k', 'Lowpass at 10 kHz: gently tames harshness', { 6: { enabled: true, freq: 10000, q: 0.707 } }],
    ['High Cut 7k', 'Lowpass at 7 kHz: darker, more vintage tone', { 6: { enabled: true, freq: 7000, q: 0.707 } }],
    ['Reduce Mud', '250 Hz \u22123 dB: clears up boxy low-mid buildup', { 2: { enabled: true, freq: 250, gain: -3, q: 1.2 } }],
    ['Reduce Honk', '380 Hz \u22125 dB: removes nasal midrange honk', { 2: { enabled: true, freq: 380, gain: -5, q: 1.2 } }],
  ];
  assert.equal(r.presets.length, want.length);
  want.forEach(([label, desc, changes], i) => {
    const got = r.presets[i];
    assert.deepEqual([got.label, got.desc], [label, desc]);
    assert.deepEqual(got.bands, r.defaults.map((b, k) => Object.assign({}, b, changes[k] || {})), label);
    assert.deepEqual([got.selected, got.routes, got.lfo], [-1, [{ lfoId: 1, bandIdx: 2, target: 'gain', amount: 40 }], 80], label);
  });
  assert.equal(r.ignored, true, 'an unknown preset index changes nothing');
  assert.deepEqual(page.errors, []);
});

test('a hostile stored form applies without throwing and leaves only valid values', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const route = (lfoId, bandIdx, target, amount) => ({ lfoId, bandIdx, target, amount });
    const hostile = {
      bands: [
        { freq: NaN, gain: 'loud', q: -5, enabled: 'yes', type: 'notch', label: '<b>x</b>', isCut: false },
        { freq: 1e9, gain: 99, q: 1e6, enabled: true },
        { freq: -4, gain: -99, q: Infinity, enabled: false },
        null, 'band', [1, 2],
        JSON.parse('{"__proto__": {"freq": 5, "enabled": true}, "gain": "3"}'),
        { freq: 300 },
      ],
      bypassed: 'true',
      lfos: [
        { shape: 'noise', rateHz: 0, depth: 150, division: 'constructor', tempoSync: 1, enabled: true, id: 9, color: 'red' },
        { shape: 'rsaw', rateHz: 100, depth: -5, division: '1/16', tempoSync: true, enabled: 'no' },
        { rateHz: NaN, depth: '50', division: '__proto__', shape: ['sine'] },
        'lfo',
        { shape: 'square', enabled: true },
      ],
      modRoutes: [
        route(0, 2, 'gain', 500), route(0, 2, 'gain', 10), route(4, 0, 'freq', 10), route(1, 7, 'freq', 10),
        route(1, 1.5, 'freq', 10), route('1', 1, 'freq', 10), route(-1, 1, 'freq', 10), route(1, '1', 'freq', 10),
        route(1, 1, 'pan', 10), route(1, 1, '__proto__', 10), route(1, 1, 'q', NaN), route(1, 1, 'q', '5'),
        route(1, 1, 'q', -250), route(3, 6, 'freq', 12.5),
        JSON.parse('{"__proto__": {"lfoId": 2, "bandIdx": 2, "target": "freq", "amount": 5}}'),
        null, 7, [0, 2, 'gain', 5],
      ],
    };
    meqApplyFromData(JSON.parse(JSON.stringify(hostile).replace('{', '{"__proto__":{"polluted":true},')));
    meqApplyFromData(hostile);
    const applied = JSON.parse(JSON.stringify(_meqStoredForm()));
    // Not a record, or routes that are not a list: nothing changes.
    for (const bad of [null, [], 'masterEQ', 42, { modRoutes: 'none' }, { modRoutes: { 0: route(0, 1, 'q', 5) } }]) meqApplyFromData(bad);
    const after = JSON.parse(JSON.stringify(_meqStoredForm()));
    meqDrawCurve();
    return { applied, after, polluted: ({}).polluted, inherited: ({}).freq, defaults: JSON.parse(JSON.stringify(_MEQ_DEFAULTS)),
      lfoDefaults: JSON.parse(JSON.stringify(_MEQ_LFO_DEFAULTS)) };
  });
  const d = r.defaults;
  const bands = d.map((b) => ({ ...b }));
  Object.assign(bands[0], { q: 0.1 });
  Object.assign(bands[1], { freq: 20000, gain: 20, q: 18, enabled: true });
  Object.assign(bands[2], { freq: 20, gain: -20, enabled: false });
  const lfos = r.lfoDefaults.map((l) => ({ ...l }));
  Object.assign(lfos[0], { rateHz: 0.01, depth: 100, enabled: true });
  Object.assign(lfos[1], { shape: 'rsaw', rateHz: 20, depth: 0, division: '1/16', tempoSync: true });
  assert.deepEqual(r.applied, {
    bands, bypassed: false, lfos,
    modRoutes: [
      { lfoId: 0, bandIdx: 2, target: 'gain', amount: 100 },
      { lfoId: 1, bandIdx: 1, target: 'q', amount: -100 },
      { lfoId: 3, bandIdx: 6, target: 'freq', amount: 12.5 },
    ],
  });
  assert.deepEqual(r.after, r.applied);
  assert.deepEqual([r.polluted, r.inherited], [undefined, undefined]);
  assert.deepEqual(page.errors, []);
});

// A Master EQ far from its defaults, through the stored form.
function editEq() {
  meqApplyFromData({
    bands: [{ freq: 120, enabled: true }, { gain: -4.5 }, { freq: 700, gain: 6, q: 2.5 }, {}, { enabled: false }, {}, { freq: 12000, q: 1.4, enabled: true }],
    bypassed: true,
    lfos: [{ shape: 'square', rateHz: 3.5, enabled: true }, {}, { tempoSync: true, division: '2b', depth: 75, enabled: true }],
    modRoutes: [{ lfoId: 0, bandIdx: 2, target: 'gain', amount: -60 }, { lfoId: 2, bandIdx: 6, target: 'freq', amount: 25 }],
  });
  _resolveParam('meq:band:1:gain').set(20); // a macro's full reach, past the gain dial's 18 dB
}

test('a non-default EQ round-trips through a preset and a settings snapshot; a preset without one leaves the reset state', async () => {
  const a = await openPage(env.session, '/');
  const saved = await a.evaluate((edit) => {
    new Function(edit)();
    return { eq: _meqStoredForm(), preset: JSON.parse(JSON.stringify(_collectPresetSettings())),
      snap: JSON.parse(JSON.stringify(_projCollectSettings())) };
  }, `(${editEq})()`);
  assert.deepEqual([saved.eq.bands[1].gain, saved.eq.bands[2].freq], [20, 700]);
  assert.deepEqual(saved.preset.masterEQ, saved.eq);
  assert.deepEqual(saved.snap.masterEQ, saved.eq);

  const b = await openPage(env.session, '/');
  await b.waitForFunction(() => _vlmStorageLoaded === true);
  const r = await b.evaluate(async (s) => {
    _VLMCache.presets['EQ Probe'] = s.preset;
    await loadCustomPreset('EQ Probe');
    const viaPreset = _meqStoredForm();
    const loop = _meqAnimFrame !== 0;
    meqReset();
    meqState.bypassed = false;
    meqState.lfos = _MEQ_LFO_DEFAULTS.map((l) => Object.assign({}, l));
    _projApplySettings(s.snap, { whole: true });
    const viaSnapshot = _meqStoredForm();
    // A delta snapshot without the key leaves the EQ alone; a preset without one resets the bands
    // and routes and keeps the bypass and LFOs.
    _projApplySettings({ domInputs: { decay: { value: '3' } } }, { whole: false });
    const afterDelta = _meqStoredForm();
    const bare = JSON.parse(JSON.stringify(s.preset));
    delete bare.masterEQ;
    _VLMCache.presets['No EQ'] = bare;
    await loadCustomPreset('No EQ');
    return { viaPreset, loop, viaSnapshot, afterDelta, bare: _meqStoredForm(), defaults: JSON.parse(JSON.stringify(_MEQ_DEFAULTS)) };
  }, saved);
  assert.deepEqual(r.viaPreset, saved.eq);
  assert.equal(r.loop, true, 'applying a stored form starts the loop');
  assert.deepEqual(r.viaSnapshot, saved.eq);
  assert.deepEqual(r.afterDelta, saved.eq);
  assert.deepEqual(r.bare, { bands: r.defaults, bypassed: true, lfos: saved.eq.lfos, modRoutes: [] });
  assert.deepEqual(b.errors, []);
});

test('the EQ buttons glow while the EQ is open or audibly applying, and show a bypass', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const btns = ['masterEQBtn', 'masterFxEqBtn'].map((id) => document.getElementById(id));
    const classes = () => btns.map((b) => [...b.classList].filter((c) => c === 'meq-active' || c === 'meq-bypassed').join(' '));
    // [change to the state, then meqSyncBtn]
    const steps = [
      () => {},
      () => { meqState.bands[2].gain = 0.05; },
      () => { meqState.bands[2].gain = -0.06; },
      () => { meqState.bands[2].enabled = false; },
      () => { meqState.bands[6].enabled = true; },
      () => { meqState.bands[6].enabled = false; meqState.open = true; },
      () => { meqState.bypassed = true; },
    ];
    return steps.map((step) => { step(); meqSyncBtn(); return classes(); });
  });
  const both = (c) => [c, c];
  assert.deepEqual(r, [both(''), both(''), both('meq-active'), both(''), both('meq-active'), both('meq-active'),
    both('meq-bypassed')]);
  assert.deepEqual(page.errors, []);
});
