// The Bode Frequency Shifter panel and the bodeshift layer in the page (headless Chromium, the built
// page and core): the panel's controls, labels, snaps and button groups with their displays, the
// shift lane's automation range (labels, buttons, the render it starts, the scale it gives the lane),
// the stage on a wire in core memory (sideband, synced delay and LFO resolved by the page), lanes
// reaching the core in their own units through a real render, the signature, every control at its
// ends, and presets and settings snapshots restoring the groups and the range.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures, assertLanesAgainstControls } from './lib/render-fixtures.mjs';

const env = usePage();

const CONTROLS = ['bodeFreq', 'bodeDelay', 'bodeFeedback', 'bodeSmear', 'bodeCross', 'bodeHpf', 'bodeLpf', 'bodeLfoRate',
  'bodeLfoDepth', 'bodeMix'];
const DEFAULTS = { bodeFreq: 0, bodeDelay: 500, bodeFeedback: 50, bodeSmear: 0, bodeCross: 0, bodeHpf: 80, bodeLpf: 8000,
  bodeLfoRate: 0.5, bodeLfoDepth: 0, bodeMix: 80 };

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'bodeshiftPanel');
  await page.evaluate(() => {
    // The stage outside a render on a stereo wire in core memory; controls are whatever the panel holds.
    window._bodeRun = (left, right, sr) => _rt.wireStage(applyBodeShift, left, right, sr);
    window._bodeSine = (n, hz, sr, amp = 0.5) => Float32Array.from({ length: n }, (_, i) => amp * Math.sin(2 * Math.PI * hz * i / sr));
    // The amplitude of a tone in channel y over [start, start + len).
    window._bodeTone = (y, hz, sr, start, len) => {
      let re = 0, im = 0;
      for (let i = start; i < start + len; i++) {
        re += y[i] * Math.cos(2 * Math.PI * hz * i / sr);
        im -= y[i] * Math.sin(2 * Math.PI * hz * i / sr);
      }
      return Math.hypot(re, im) * 2 / len;
    };
    // Where an echo starts: the first sample above rounding noise.
    window._bodeFirstNonZero = (y) => y.findIndex((v) => Math.abs(v) > 1e-6);
    // The signature's pixels as a string, to compare drawings.
    window._bodeSigPixels = () => {
      _drawBodeSig();
      const c = document.getElementById('bodeSig');
      return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data).join(',');
    };
  });
  return page;
}

test('panel: controls in order with their ranges, labels, value labels, button groups and presets', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = document.getElementById('bodeshiftControls');
    const ranges = [...controls.querySelectorAll('input[type=range]')].map((el) => ({
      id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
      label: el.labels[0].textContent.replace(document.getElementById(el.id + 'Value').textContent, '').trim() ||
        el.getAttribute('aria-label'),
      shown: document.getElementById(el.id + 'Value').textContent,
    }));
    const group = (cls, attr) => [...controls.querySelectorAll('.fx-algo-row .fx-algo-btn.' + cls)].map((b) =>
      [b.dataset[attr], b.textContent, b.classList.contains('active')]);
    return {
      ranges,
      order: [...controls.children].map((el) => el.className + (el.id ? '#' + el.id : '')),
      snaps: group('bode-snap-btn', 'snap'),
      envRanges: group('bode-range-btn', 'range'),
      delaySyncs: group('bode-delay-sync-btn', 'sync'),
      sides: group('bode-side-btn', 'side'),
      lfoSyncs: group('bode-lfo-sync-btn', 'sync'),
      hidden: ['bodeDelaySync', 'bodeSideband', 'bodeLfoSync'].map((id) => [document.getElementById(id).type,
        document.getElementById(id).value]),
      rateRowShown: document.getElementById('bodeLfoRateRow').offsetParent !== null,
      displays: ['bodeDelayDisplay', 'bodeLfoDisplay'].map((id) => document.getElementById(id).textContent),
      labels: [...controls.querySelectorAll(':scope > .fx-label')].map((el) => el.firstChild.textContent.trim()),
      presets: [...controls.querySelectorAll('.panel-preset-bar .panel-preset-btn')].map((b) =>
        [b.dataset.preset, b.textContent]),
      presetName: document.getElementById('bodeshiftPanelPresetName').placeholder,
      presetList: !!document.getElementById('bodeshiftPanelPresetsList'),
      title: document.querySelector('#bodeshiftPanel .effect-panel-title').textContent,
      layer: document.querySelector('#bodeshiftPanel .fx-layer-label').textContent,
      range: _bodeFreqEnvRange,
    };
  });
  assert.deepEqual(r.ranges, [
    { id: 'bodeFreq', min: '-200', max: '200', step: '0.5', value: '0', label: 'Shift Frequency', shown: '+0.0 Hz' },
    { id: 'bodeDelay', min: '1', max: '2000', step: '1', value: '500', label: 'Delay Time', shown: '500 ms' },
    { id: 'bodeFeedback', min: '0', max: '95', step: '1', value: '50', label: 'Feedback', shown: '50%' },
    { id: 'bodeSmear', min: '0', max: '100', step: '1', value: '0', label: 'Smear', shown: '0%' },
    { id: 'bodeCross', min: '0', max: '100', step: '1', value: '0', label: 'Cross Feedback', shown: '0%' },
    { id: 'bodeHpf', min: '20', max: '2000', step: '1', value: '80', label: 'FB High-Pass', shown: '80 Hz' },
    { id: 'bodeLpf', min: '400', max: '20000', step: '100', value: '8000', label: 'FB Low-Pass', shown: '8.0 kHz' },
    { id: 'bodeLfoRate', min: '0.01', max: '10', step: '0.01', value: '0.5', label: 'LFO Rate', shown: 'Off' },
    { id: 'bodeLfoDepth', min: '0', max: '100', step: '1', value: '0', label: 'LFO Depth', shown: '0%' },
    { id: 'bodeMix', min: '0', max: '100', step: '1', value: '80', label: 'Wet/Dry Mix', shown: '80%' },
  ]);
  assert.deepEqual(r.order, ['panel-preset-bar', 'fx-row', 'fx-algo-row', 'fx-label', 'fx-algo-row', 'fx-row', 'fx-label',
    'fx-algo-row', '#bodeDelaySync', 'fx-row', 'fx-row', 'fx-row', 'fx-row', 'fx-row', 'fx-label', 'fx-algo-row',
    '#bodeSideband', 'fx-label', 'fx-algo-row', '#bodeLfoSync', 'fx-row#bodeLfoRateRow', 'fx-row', 'fx-row']);
  assert.deepEqual(r.snaps, [['-80', '−80', false], ['-10', '−10', false], ['10', '+10', false], ['80', '+80', false]]);
  assert.deepEqual(r.envRanges, [['low', '±10 Hz', false], ['med', '±80 Hz', false], ['high', '±200 Hz', true]]);
  assert.deepEqual(r.delaySyncs, [['off', 'Off', true], ['0.25', '1/16', false], ['0.5', '1/8', false], ['1', '1/4', false],
    ['1.5', '1/4.', false], ['2', '1/2', false], ['3', '1/2.', false], ['4', '1 bar', false]]);
  assert.deepEqual(r.sides, [['up', 'Up', true], ['down', 'Down', false], ['both', 'Both', false]]);
  assert.deepEqual(r.lfoSyncs, [['off', 'Off', true], ['free', 'Free', false], ['1', '1/4', false], ['2', '1/2', false],
    ['4', '1 bar', false], ['8', '2 bar', false], ['16', '4 bar', false], ['32', '8 bar', false]]);
  assert.deepEqual(r.hidden, [['hidden', 'off'], ['hidden', 'up'], ['hidden', 'off']]);
  assert.deepEqual([r.rateRowShown, r.displays], [false, ['Off', 'Off']]);
  assert.deepEqual(r.labels, ['Automation Range', 'Delay Sync', 'Sideband', 'LFO Rate']);
  assert.deepEqual(r.presets, [['Subtle Rise', 'Rise'], ['Spiral Down', 'Spiral'], ['Metallic Echo', 'Metal'],
    ['Deep Space', 'Space']]);
  assert.deepEqual([r.presetName, r.presetList], ['Save preset...', true]);
  assert.deepEqual([r.title, r.layer, r.range], ['Bode Frequency Shifter', 'Bode Shift Layer', 'high']);
  assert.deepEqual(page.errors, []);
});

test('value labels follow the sliders, and each slider redraws the signature', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const cases = [['bodeFreq', -200], ['bodeFreq', -0.5], ['bodeFreq', 0], ['bodeFreq', 37.5], ['bodeFreq', 200],
      ['bodeDelay', 1], ['bodeDelay', 999], ['bodeDelay', 1000], ['bodeDelay', 1250], ['bodeDelay', 2000],
      ['bodeHpf', 20], ['bodeHpf', 999], ['bodeHpf', 1000], ['bodeHpf', 2000], ['bodeLpf', 400], ['bodeLpf', 900],
      ['bodeLpf', 1000], ['bodeLpf', 12300], ['bodeLpf', 20000], ['bodeFeedback', 95], ['bodeSmear', 100],
      ['bodeCross', 35], ['bodeLfoDepth', 100], ['bodeMix', 0]];
    const labels = cases.map(([id, v]) => [id, v, _rt.slide(id, v)]);
    const redraws = {};
    for (const [id, v] of [['bodeMix', 100], ['bodeFreq', 120], ['bodeFeedback', 10], ['bodeSmear', 60]]) {
      const before = _bodeSigPixels();
      const el = document.getElementById(id);
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      const c = document.getElementById('bodeSig');
      redraws[id] = Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data).join(',') !== before;
    }
    return { labels, redraws };
  });
  assert.deepEqual(r.labels.map((c) => c[2]), ['-200.0 Hz', '-0.5 Hz', '+0.0 Hz', '+37.5 Hz', '+200.0 Hz', '1 ms', '999 ms',
    '1.00 s', '1.25 s', '2.00 s', '20 Hz', '999 Hz', '1.0 kHz', '2.0 kHz', '400 Hz', '900 Hz', '1.0 kHz', '12.3 kHz',
    '20.0 kHz', '95%', '100%', '35%', '100%', '0%']);
  assert.deepEqual(r.redraws, { bodeMix: true, bodeFreq: true, bodeFeedback: true, bodeSmear: true });
  assert.deepEqual(page.errors, []);
});

// The snaps set the shift and its label; the groups keep one lit button matching the hidden input.
// The delay display shows the synced time (the slider row stays), the LFO display Off / Free / the
// synced rate, the rate row only in Free; both follow the tempo.
test('snaps and button groups: hidden inputs, the lit button, the rate row and the displays', async () => {
  const page = await freshPage();
  const state = () => page.evaluate(() => ({
    freq: [document.getElementById('bodeFreq').value, document.getElementById('bodeFreqValue').textContent],
    side: [document.getElementById('bodeSideband').value, [...document.querySelectorAll('.bode-side-btn.active')].map((b) => b.dataset.side)],
    delay: [document.getElementById('bodeDelaySync').value,
      [...document.querySelectorAll('.bode-delay-sync-btn.active')].map((b) => b.dataset.sync),
      document.getElementById('bodeDelayDisplay').textContent,
      document.getElementById('bodeDelay').closest('.fx-row').offsetParent !== null],
    lfo: [document.getElementById('bodeLfoSync').value,
      [...document.querySelectorAll('.bode-lfo-sync-btn.active')].map((b) => b.dataset.sync),
      document.getElementById('bodeLfoRateRow').offsetParent !== null,
      document.getElementById('bodeLfoRateValue').textContent, document.getElementById('bodeLfoDisplay').textContent],
  }));
  for (const [text, value, label] of [['−80', '-80', '-80.0 Hz'], ['+10', '10', '+10.0 Hz'], ['−10', '-10', '-10.0 Hz'],
    ['+80', '80', '+80.0 Hz']]) {
    await page.click(`.bode-snap-btn:text-is("${text}")`);
    assert.deepEqual((await state()).freq, [value, label]);
  }

  await page.click('.bode-side-btn[data-side="down"]');
  assert.deepEqual((await state()).side, ['down', ['down']]);
  await page.evaluate(() => setBodeSideband('both'));
  assert.deepEqual((await state()).side, ['both', ['both']]);

  await page.click('.bode-delay-sync-btn[data-sync="1"]');
  assert.deepEqual((await state()).delay, ['1', ['1'], '500 ms', true]);
  await page.evaluate(() => setBPM(90));
  assert.deepEqual((await state()).delay, ['1', ['1'], '667 ms', true]);
  await page.evaluate(() => { setBPM(60); setBodeDelaySync('4'); });
  assert.deepEqual((await state()).delay, ['4', ['4'], '4000 ms', true]);
  await page.click('.bode-delay-sync-btn[data-sync="off"]');
  assert.deepEqual((await state()).delay, ['off', ['off'], 'Off', true]);
  await page.evaluate(() => setBPM(120));

  await page.click('.bode-lfo-sync-btn[data-sync="free"]');
  assert.deepEqual((await state()).lfo, ['free', ['free'], true, '0.50 Hz', 'Free']);
  await page.evaluate(() => _rt.slide('bodeLfoRate', 2.5));
  assert.deepEqual((await state()).lfo, ['free', ['free'], true, '2.50 Hz', 'Free']);
  await page.click('.bode-lfo-sync-btn[data-sync="1"]');
  assert.deepEqual((await state()).lfo, ['1', ['1'], false, '2.000 Hz', '2.000 Hz']);
  await page.evaluate(() => setBPM(90));
  assert.deepEqual((await state()).lfo, ['1', ['1'], false, '1.500 Hz', '1.500 Hz']);
  await page.evaluate(() => setBodeLfoSync('8'));
  assert.deepEqual((await state()).lfo, ['8', ['8'], false, '0.188 Hz', '0.188 Hz']);
  await page.click('.bode-lfo-sync-btn[data-sync="off"]');
  assert.deepEqual((await state()).lfo, ['off', ['off'], false, 'Off', 'Off']);
  assert.deepEqual(page.errors, []);
});

// The range relabels the shift lane and lights its button; it starts a render only with the shift
// lane active, Auto Process on and a source loaded, armed as an edit arms it.
test('the automation range: lane labels, the lit button, and a render only when the lane is in use', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const calls = [];
    window._triggerAutoProcess = () => { calls.push(window._autoProcessDragActive === true); window._autoProcessDragActive = false; };
    const labels = () => [AUTOM_PARAMS.bodeFreq.topLabel, AUTOM_PARAMS.bodeFreq.midLabel, AUTOM_PARAMS.bodeFreq.botLabel];
    const lit = () => [...document.querySelectorAll('.bode-range-btn.active')].map((b) => b.dataset.range);
    const shown = [];
    for (const range of ['low', 'med', 'high']) {
      document.querySelector(`.bode-range-btn[data-range="${range}"]`).click();
      shown.push([range, _bodeFreqEnvRange, labels(), lit()]);
    }
    setBodeFreqEnvRange('unknown');
    const unknown = [_bodeFreqEnvRange, labels(), lit(), _automBodeRange()];
    const triggers = [];
    for (const lane of [false, true]) {
      for (const auto of [false, true]) {
        for (const source of [false, true]) {
          automEnabled.bodeFreq = lane;
          window._autoProcessEnabled = auto;
          originalBuffer = source ? _rt.sine({ seconds: 0.1 }) : null;
          calls.length = 0;
          setBodeFreqEnvRange('low');
          triggers.push([lane, auto, source, calls.slice()]);
        }
      }
    }
    return { shown, unknown, triggers };
  });
  assert.deepEqual(r.shown, [
    ['low', 'low', ['+10Hz', '0Hz', '-10Hz'], ['low']],
    ['med', 'med', ['+80Hz', '0Hz', '-80Hz'], ['med']],
    ['high', 'high', ['+200Hz', '0Hz', '-200Hz'], ['high']],
  ]);
  assert.deepEqual(r.unknown, ['unknown', ['+200Hz', '0Hz', '-200Hz'], [], 200]);
  for (const [lane, auto, source, calls] of r.triggers) {
    assert.deepEqual(calls, lane && auto && source ? [true] : [], `lane ${lane} auto ${auto} source ${source}`);
  }
  assert.deepEqual(page.errors, []);
});

// A flat shift lane at the top renders what the static shift at the range's half-range renders: the
// range is the scale the render gives the lane the core reads.
test('the automation range rescales the shift lane the render hands the core', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.3, sr: 44100, freq: 330 });
    toggleLayer('bodeshift');
    _rt.control('bodeFeedback', 0);
    const render = async () => { await processAudio(); return [..._procChannelData[0], ..._procChannelData[1]]; };
    const out = {};
    for (const [range, y, hz] of [['low', 1, 10], ['med', 0.75, 40], ['high', 1, 200], ['high', 0, -200]]) {
      automEnabled.bodeFreq = false;
      _rt.control('bodeFreq', hz);
      const statics = await render();
      setBodeFreqEnvRange(range);
      _rt.control('bodeFreq', 150);
      _rt.flatLane('bodeFreq', y);
      const laned = await render();
      setBodeFreqEnvRange(range === 'low' ? 'high' : 'low');
      const other = await render();
      out[range + ' ' + y] = [_rt.maxAbsDiff(statics, laned), _rt.maxAbsDiff(other, laned)];
    }
    return out;
  });
  for (const [key, [same, other]] of Object.entries(r)) {
    assert.ok(same < 1e-4, key + ': lane vs static ' + same);
    assert.ok(other > 0.01, key + ': another range ' + other);
  }
  assert.deepEqual(page.errors, []);
});

// Through the page: "Up" by 100 Hz moves a 1 kHz sine to 1100 Hz and "Down" to 900 Hz, the image
// more than 30 dB down (the delay held long so the window sees the direct shifted signal alone); at
// 0 Hz the wet is the echo, the right channel's first echo sample path B's first response sample;
// the synced delay at the page's tempo, clamped to 2 s; mix 0 untouched; an empty wire does nothing.
test('the stage in place on a wire: sidebands, the pure echo, the synced delay, mix 0 and an empty wire', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const sr = 44100;
    _rt.control('bodeFreq', 100);
    _rt.control('bodeFeedback', 0);
    _rt.control('bodeMix', 100);
    _rt.control('bodeDelay', 2000);
    const sine = _bodeSine(70560, 1000, sr);
    const sides = {};
    for (const side of ['up', 'down', 'both']) {
      setBodeSideband(side);
      const [l, rr] = await _bodeRun(sine, sine, sr);
      sides[side] = [l, rr].map((y) => [_bodeTone(y, 900, sr, 4410, 66150), _bodeTone(y, 1100, sr, 4410, 66150)]);
    }
    setBodeSideband('up');
    _rt.control('bodeFreq', 0);
    _rt.control('bodeDelay', 10);
    const [el, er] = await _bodeRun(_rt.impulse(1000), _rt.impulse(1000), sr);
    const echo = { left: _bodeFirstNonZero(el), right: _bodeFirstNonZero(er), rightFirst: er[441] };
    const delays = [];
    for (const [bpm, sync, n] of [[120, '1', 23000], [120, '0.25', 6000], [60, '4', 90000], [200, '3', 40000]]) {
      setBPM(bpm);
      setBodeDelaySync(sync);
      const [, rr] = await _bodeRun(_rt.impulse(n), _rt.impulse(n), sr);
      delays.push(_bodeFirstNonZero(rr));
    }
    setBodeDelaySync('off');
    _rt.control('bodeMix', 0);
    const noise = [_rt.noise(5000, 3), _rt.noise(5000, 4)];
    const dry = await _bodeRun(noise[0], noise[1], sr);
    const empty = await applyBodeShift({ L: 0, R: 0, n: 0, sr }, sr);
    return { sides, echo, delays, dryExact: dry[0].every((v, i) => v === noise[0][i]) && dry[1].every((v, i) => v === noise[1][i]),
      empty: empty === undefined };
  });
  const db = (x) => 20 * Math.log10(x);
  for (const [l900, l1100] of r.sides.up) {
    assert.ok(Math.abs(l1100 - 0.175) < 0.002, 'up line ' + l1100);
    assert.ok(db(l900 / l1100) < -30, 'up image ' + db(l900 / l1100));
  }
  for (const [l900, l1100] of r.sides.down) {
    assert.ok(Math.abs(l900 - 0.175) < 0.002, 'down line ' + l900);
    assert.ok(db(l1100 / l900) < -30, 'down image ' + db(l1100 / l900));
  }
  for (const [l900, l1100] of r.sides.both) {
    assert.ok(Math.abs(l900 - 0.0875) < 0.002 && Math.abs(l1100 - 0.0875) < 0.002, 'both ' + [l900, l1100]);
  }
  const prodB = 0.1615678 * 0.7329655 * 0.9453307 * 0.9904996;
  assert.deepEqual([r.echo.left, r.echo.right], [442, 441]);
  assert.ok(Math.abs(r.echo.rightFirst - prodB) < 1e-6, String(r.echo.rightFirst));
  // 1/4 at 120 bpm 500 ms; 1/16 125 ms (5512.5 samples, half the echo read at 5512); 1 bar at 60 bpm 4000 ms held to 2000 ms; 1/2. at 200 bpm 900 ms.
  assert.deepEqual(r.delays, [22050, 5512, 88200, 39690]);
  assert.deepEqual([r.dryExact, r.empty], [true, true]);
  assert.deepEqual(page.errors, []);
});

// The page resolves the LFO sync: Off stands still (depth changes nothing), Free runs the slider, a
// beat count runs the tempo's rate (1/4 at 120 bpm is the same 2 Hz as Free at 2 Hz).
test('the LFO sync choice sets the rate the core runs', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const n = 22050;
    const input = [_rt.noise(n, 7), _rt.noise(n, 8)];
    const run = async () => (await _bodeRun(input[0], input[1], 44100))[0];
    _rt.control('bodeFreq', 30);
    _rt.control('bodeDelay', 20);
    return _rt.lfoSyncRuns(run, { setSync: setBodeLfoSync, depthId: 'bodeLfoDepth', rateId: 'bodeLfoRate' });
  });
  assert.equal(r.offIsStill, 0);
  assert.equal(r.syncedIsFree, 0);
  assert.ok(r.freeMoves > 0.01, String(r.freeMoves));
  assert.ok(r.tempoMatters > 0.01, String(r.tempoMatters));
  assert.deepEqual(page.errors, []);
});

// Flat lanes at the levels the static controls hold render what the controls render, so each lane
// reaches the core in its own unit (Hz, ms, the 0.95-scaled feedback, fractions, Hz for the rate
// even with the sync off); a different shift lane does not match; a mix lane of 0 takes the layer out.
test('lanes reach the core in their own units through processAudio', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => _rt.lanesAgainstControls({ layer: 'bodeshift',
    onControls: () => setBodeLfoSync('free'),
    controls: { bodeFreq: 40, bodeDelay: 200, bodeFeedback: 38, bodeSmear: 30, bodeCross: 40, bodeHpf: 200,
      bodeLpf: 4000, bodeLfoRate: 1, bodeLfoDepth: 25, bodeMix: 60 },
    // 2 x 200 x (0.6 - 0.5) = 40 Hz; 2000^y = 200 ms; 0.95 x 0.4; 20 x 100^0.5; 400 x 50^y = 4 kHz;
    // 0.01 x 1000^(2/3) = 1 Hz; 100 x 0.25.
    lanes: { bodeFreq: 0.6, bodeDelay: Math.log(200) / Math.log(2000), bodeFeedback: 0.4, bodeSmear: 0.3, bodeCross: 0.4,
      bodeHpf: 0.5, bodeLpf: Math.log(10) / Math.log(50), bodeLfoRate: 2 / 3, bodeLfoDepth: 0.25, bodeMix: 0.6 },
    onLanes: () => setBodeLfoSync('off'),
    contrary: { bodeFreq: -150, bodeDelay: 1500, bodeFeedback: 90, bodeSmear: 90, bodeCross: 0, bodeHpf: 1500,
      bodeLpf: 500, bodeLfoRate: 8, bodeLfoDepth: 90, bodeMix: 10 },
    other: ['bodeFreq', 0.9], mixOff: { bodeMix: 0 } }));
  assertLanesAgainstControls(r, 1e-4);
  assert.deepEqual(page.errors, []);
});

// The signature at the defaults draws; a missing control, or one that holds no number, draws as that
// control at its fallback (shift 0, feedback 50, smear 0, mix 80); at mix 0 only the rest point is
// left, whatever the other controls say; drawing changes no control.
test('the signature: drawn at the defaults, fallbacks, mix 0 and no control changed', async () => {
  const page = await freshPage();
  const r = await page.evaluate((ids) => {
    const values = () => ids.map((id) => document.getElementById(id).value);
    const blank = (() => { const c = document.getElementById('bodeSig'); return new Array(c.width * c.height * 4).fill(0).join(','); })();
    const before = values();
    const defaults = _bodeSigPixels();
    const afterDraw = values();
    const fallbacks = [];
    for (const [id, fallback, other] of [['bodeFreq', 0, 150], ['bodeFeedback', 50, 90], ['bodeSmear', 0, 70],
      ['bodeMix', 80, 30]]) {
      const el = document.getElementById(id);
      el.value = String(fallback);
      const atFallback = _bodeSigPixels();
      el.value = String(other);
      const atOther = _bodeSigPixels();
      const parent = el.parentNode, next = el.nextSibling;
      el.remove();
      const missing = _bodeSigPixels();
      const text = document.createElement('input');
      text.type = 'text';
      text.id = id;
      text.value = 'not a number';
      parent.insertBefore(text, next);
      const notNumber = _bodeSigPixels();
      text.remove();
      parent.insertBefore(el, next);
      fallbacks.push([id, missing === atFallback, notNumber === atFallback, atOther !== atFallback]);
      el.value = String(fallback);
    }
    _rt.control('bodeMix', 0);
    const mixZero = [];
    for (const [shift, fb, smear] of [[0, 50, 0], [150, 95, 100], [-200, 0, 50]]) {
      _rt.control('bodeFreq', shift);
      _rt.control('bodeFeedback', fb);
      _rt.control('bodeSmear', smear);
      mixZero.push(_bodeSigPixels());
    }
    return { changed: before.join() !== afterDraw.join(), drawn: defaults !== blank, fallbacks,
      mixZeroSame: mixZero.every((p) => p === mixZero[0]), mixZeroDrawn: mixZero[0] !== blank,
      mixZeroDiffers: mixZero[0] !== defaults };
  }, CONTROLS);
  assert.equal(r.changed, false);
  assert.equal(r.drawn, true);
  for (const [id, missing, notNumber, moves] of r.fallbacks) {
    assert.deepEqual([missing, notNumber, moves], [true, true, true], id);
  }
  assert.deepEqual([r.mixZeroSame, r.mixZeroDrawn, r.mixZeroDiffers], [true, true, true]);
  assert.deepEqual(page.errors, []);
});

// Each control alone at its minimum and at its maximum (the others at their defaults), then all at
// one end together, under every sideband and with the LFO and the delay synced fast, on noise and on
// an impulse: finite, within a bound set by the all-pass pair and the tanh-held loop, and not growing
// (the last quarter no louder than the rest). Then the same ends through renders with every lane
// automated at its bottom and at its top (finite and bounded; the finished output runs backwards, so
// its end is the wire's start).
test('every control at its minimum and at its maximum renders a finite result', async () => {
  const page = await freshPage();
  const ends = { bodeFreq: [-200, 200], bodeDelay: [1, 2000], bodeFeedback: [0, 95], bodeSmear: [0, 100],
    bodeCross: [0, 100], bodeHpf: [20, 2000], bodeLpf: [400, 20000], bodeLfoRate: [0.01, 10], bodeLfoDepth: [0, 100],
    bodeMix: [0, 100] };
  const cases = [];
  for (const [id, [lo, hi]] of Object.entries(ends)) cases.push({ [id]: lo }, { [id]: hi });
  cases.push(Object.fromEntries(Object.entries(ends).map(([id, [lo]]) => [id, lo])));
  cases.push(Object.fromEntries(Object.entries(ends).map(([id, [, hi]]) => [id, hi])));
  cases.push({ ...Object.fromEntries(Object.entries(ends).map(([id, [, hi]]) => [id, hi])), bodeDelay: 1, bodeHpf: 20 });
  const r = await page.evaluate(async ({ list, defaults }) => {
    const check = (chs) => ({
      finite: chs.every((ch) => ch.every(Number.isFinite)),
      bounded: chs.every((ch) => _rt.peak(ch) <= 8),
      settled: chs.every((ch) => {
        const q = Math.floor(ch.length * 3 / 4);
        return _rt.peak(ch.slice(q)) <= 1.5 * _rt.peak(ch.slice(0, q)) + 1e-6;
      }),
    });
    const out = [];
    for (const c of list) {
      for (const [key, val] of Object.entries({ ...defaults, ...c })) _rt.control(key, val);
      for (const [side, lfo, delay] of [['up', 'free', 'off'], ['down', '1', '0.25'], ['both', 'free', 'off']]) {
        setBodeSideband(side);
        setBodeLfoSync(lfo);
        setBodeDelaySync(delay);
        const n = 48000;
        const noise = await _bodeRun(_rt.noise(n, 1, 1), _rt.noise(n, 2, 1), 48000);
        const imp = await _bodeRun(_rt.impulse(n), _rt.impulse(n), 48000);
        out.push({ c, side, ...check([...noise, ...imp]) });
      }
    }
    setBPM(300);
    originalBuffer = _rt.sine({ seconds: 0.3, sr: 48000, freq: 200 });
    toggleLayer('bodeshift');
    setBodeLfoSync('free');
    setBodeDelaySync('off');
    for (const y of [0, 1]) {
      for (const key of Object.keys(defaults)) _rt.flatLane(key, y);
      for (const c of list) {
        for (const [key, val] of Object.entries({ ...defaults, ...c })) _rt.control(key, val);
        await processAudio();
        const chs = _procChannelData.map((ch) => Array.from(ch));
        out.push({ c, side: 'lanes at ' + y, ...check(chs), settled: true });
      }
    }
    return out;
  }, { list: cases, defaults: DEFAULTS });
  assert.equal(r.length, cases.length * 3 + cases.length * 2);
  for (const o of r) {
    assert.deepEqual([o.finite, o.bounded, o.settled], [true, true, true], o.side + ' ' + JSON.stringify(o.c));
  }
  assert.deepEqual(page.errors, []);
});

// Presets restore the three groups through their setters and the range through its own setter; a
// settings snapshot restores the groups and the range with its buttons and lane labels but starts no
// render; both collect them back.
test('a preset record and a settings snapshot restore the groups and the range', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const calls = [];
    window._triggerAutoProcess = () => calls.push('render');
    const state = () => ({
      side: [document.getElementById('bodeSideband').value, [...document.querySelectorAll('.bode-side-btn.active')].map((b) => b.dataset.side)],
      delay: [document.getElementById('bodeDelaySync').value, document.getElementById('bodeDelayDisplay').textContent],
      lfo: [document.getElementById('bodeLfoSync').value, document.getElementById('bodeLfoRateRow').hidden,
        document.getElementById('bodeLfoDisplay').textContent],
      range: [_bodeFreqEnvRange, AUTOM_PARAMS.bodeFreq.topLabel, [...document.querySelectorAll('.bode-range-btn.active')].map((b) => b.dataset.range)],
    });
    _presetApplyGroups(['Bode shifter'], { bodeFreq: 25, bodeDelay: 300, bodeSideband: 'down', bodeDelaySync: '1',
      bodeLfoSync: 'free', bodeLfoRate: 3, bodeFreqEnvRange: 'med', bodeMix: 55 });
    updateAllValueDisplays();
    const preset = state();
    const collected = _collectPresetSettings();
    automEnabled.bodeFreq = true;
    window._autoProcessEnabled = true;
    originalBuffer = _rt.sine({ seconds: 0.1 });
    calls.length = 0;
    _projApplySettings({ _bodeFreqEnvRange: 'low', domInputs: { bodeSideband: { value: 'both' },
      bodeDelaySync: { value: '4' }, bodeLfoSync: { value: '2' } } }, { whole: false });
    const snapshot = state();
    const settings = _projCollectSettings();
    return { preset, collected: [collected.bodeSideband, collected.bodeDelaySync, collected.bodeLfoSync,
      collected.bodeFreqEnvRange, collected.bodeFreq], snapshot, snapshotRenders: calls.length,
    settings: [settings.domInputs.bodeSideband.value, settings.domInputs.bodeDelaySync.value,
      settings.domInputs.bodeLfoSync.value, settings._bodeFreqEnvRange] };
  });
  assert.deepEqual(r.preset, { side: ['down', ['down']], delay: ['1', '500 ms'], lfo: ['free', false, 'Free'],
    range: ['med', '+80Hz', ['med']] });
  assert.deepEqual(r.collected, ['down', '1', 'free', 'med', '25']);
  assert.deepEqual(r.snapshot, { side: ['both', ['both']], delay: ['4', '2000 ms'], lfo: ['2', true, '1.000 Hz'],
    range: ['low', '+10Hz', ['low']] });
  assert.equal(r.snapshotRenders, 0);
  assert.deepEqual(r.settings, ['both', '4', '2', 'low']);
  assert.deepEqual(page.errors, []);
});
