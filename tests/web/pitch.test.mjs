// The Pitch & Time panel and the pitch layer in the page (headless Chromium, the built page and core):
// the panel's controls and switches, the stage on a wire of its own, the lanes that reach the core and
// every control at its extremes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await page.evaluate(() => {
    // Runs the layer's stage on a wire of its own (outside a render) and returns the two channels.
    window._pitchRun = (left, right, sr) => _rt.stage(applyPitchShift, left, right, sr);
    window._pitchSine = (n, hz, sr) => Float32Array.from({ length: n }, (_, i) => 0.5 * Math.sin(2 * Math.PI * hz * i / sr));
    // Upward zero crossings per second over [from, to).
    window._pitchHz = (x, from, to, sr) => {
      let c = 0;
      for (let i = from + 1; i < to; i++) if (x[i - 1] < 0 && x[i] >= 0) c++;
      return c * sr / (to - from);
    };
  });
  return page;
}

test('the panel: controls, defaults, value labels, selects, Step Mode switch and power', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const text = (id) => $(id).textContent;
    const inside = (id) => $('pitchControls').contains($(id));
    const ranges = {};
    for (const id of ['pitchShift', 'timeStretch', 'pitchGrainSize', 'pitchOverlap', 'pitchMix']) {
      const el = $(id);
      ranges[id] = [el.min, el.max, el.step, el.value, inside(id), document.querySelector(`label[for="${id}"]`).firstChild.textContent.trim(),
        text(id + 'Value')];
    }
    const set = (id, v) => {
      $(id).value = String(v);
      $(id).dispatchEvent(new Event('input', { bubbles: true }));
      return text(id + 'Value');
    };
    const labels = { up: set('pitchShift', 7), down: set('pitchShift', -5), zero: set('pitchShift', 0),
      stretch: set('timeStretch', 150), grain: set('pitchGrainSize', 200), mix: set('pitchMix', 55) };
    const options = (id) => [...$(id).options].map((o) => [o.value, o.textContent, o.selected]);
    const step = $('pitchStepModeToggle');
    const steps = [step.classList.contains('active')];
    step.click();
    steps.push(step.classList.contains('active'));
    $('pitchStepModeLabel').click();
    steps.push(step.classList.contains('active'));
    const presets = [...document.querySelectorAll('#pitchControls .panel-preset-bar .panel-preset-btn')]
      .map((b) => b.textContent);
    const power = [];
    $('pitchToggle').click();
    power.push(layerStates.pitch, $('pitchControls').classList.contains('active'),
      $('pitchPanel').classList.contains('panel-inactive'));
    $('pitchToggle').click();
    power.push(layerStates.pitch);
    return {
      ranges, labels, steps, presets, power, window: options('pitchWindow'), timing: options('pitchTiming'),
      windowLabel: document.querySelector('label[for="pitchWindow"]').textContent,
      timingLabel: document.querySelector('label[for="pitchTiming"]').textContent,
      stepLabel: text('pitchStepModeLabel'), envBlock: inside('pitchEnvBlock') && $('pitchEnvBlock').firstElementChild.textContent,
      note: [...$('pitchControls').querySelectorAll('.fx-help')].map((e) => e.textContent).join(' '),
      engine: [...$('pitchControls').querySelectorAll('.fx-label')].map((e) => e.textContent),
    };
  });
  assert.deepEqual(r.ranges, {
    pitchShift: ['-24', '24', '1', '0', true, 'Pitch Shift', '0 st'],
    timeStretch: ['50', '200', '1', '100', true, 'Time Stretch', '100%'],
    pitchGrainSize: ['20', '500', '1', '80', true, 'Grain Size', '80 ms'],
    pitchOverlap: ['25', '90', '1', '75', true, 'Overlap', '75%'],
    pitchMix: ['0', '100', '1', '20', true, 'Wet/Dry Mix', '20%'],
  });
  assert.deepEqual(r.labels, { up: '+7 st', down: '-5 st', zero: '0 st', stretch: '150%', grain: '200 ms', mix: '55%' });
  assert.deepEqual(r.window, [['hanning', 'Hanning', true], ['hamming', 'Hamming', false], ['blackman', 'Blackman', false],
    ['rect', 'Rectangular', false]]);
  assert.deepEqual(r.timing, [['precise', 'Clean', true], ['classic', 'Flange', false]]);
  assert.deepEqual([r.windowLabel, r.timingLabel, r.stepLabel], ['Window:', 'Character:', 'Step Mode (Arpeggiator)']);
  assert.deepEqual(r.steps, [false, true, false]);
  assert.deepEqual(r.presets, ['Oct Down', 'Oct Up', 'Fifth Down', 'Slow']);
  assert.deepEqual(r.power, [true, true, false, false]);
  assert.equal(r.envBlock, 'Automation Envelope');
  assert.deepEqual(r.engine, ['Automation Envelope', 'Engine Settings']);
  assert.match(r.note, /Step Mode snaps the pitch envelope to whole semitones/);
  assert.deepEqual(page.errors, []);
});

test('the lane mapping and the older point lists', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const st = [_pitchYToSt(0), _pitchYToSt(0.5), _pitchYToSt(1)];
    pitchEnvRange = 12;
    _pitchViewCenterSt = 3;
    st.push(_pitchYToSt(0.75));
    pitchEnvRange = 24;
    _pitchViewCenterSt = 0;
    const list = [{ x: 0.2, y: 0.1 }, { x: 0.6, y: 0.5 }, { x: 0.6, y: 0.9 }, { x: 0.8, y: 0.3 }];
    const at = [-1, 0, 0.1, 0.4, 0.6, 0.7, 0.9, 1].map((t) => interpolatePitchEnv(list, t));
    return { st, at, empty: interpolatePitchEnv([], 0.3) };
  });
  assert.deepEqual(r.st, [-24, 0, 24, 9]);
  // Before the first point no segment holds t: the last level.
  assert.deepEqual(r.at.map((v) => Math.round(v * 1e9) / 1e9), [0.1, 0.1, 0.3, 0.3, 0.5, 0.6, 0.3, 0.3]);
  assert.equal(r.empty, 0.5);
});

test('the stage: a copy at the defaults, an octave up at +12, the pitch kept under a stretch', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const sr = 44100, n = 2 * sr;
    const x = _pitchSine(n, 440, sr);
    const [same] = await _pitchRun(x, x, sr);
    let copy = true;
    for (let i = 0; i < n; i++) copy = copy && same[i] === x[i];
    _rt.control('pitchMix', 100);
    _rt.control('pitchShift', 12);
    const [up] = await _pitchRun(x, x, sr);
    _rt.control('pitchShift', 0);
    _rt.control('timeStretch', 200);
    const [slow] = await _pitchRun(x, x, sr);
    return { copy, up: _pitchHz(up, 10000, 60000, sr), upLength: up.length, slow: _pitchHz(slow, 10000, 40000, sr) };
  });
  assert.equal(r.copy, true);
  assert.ok(Math.abs(r.up - 880) < 10, String(r.up));
  assert.equal(r.upLength, 88200);
  assert.ok(Math.abs(r.slow - 440) < 10, String(r.slow));
  assert.deepEqual(page.errors, []);
});

// The mix lane and the four grain lanes reach the core: a mix lane at 0 gives the dry wire, a pitch
// lane at +12 st sounds as the control at +12, and Flange ignores a lane held only by attractor nodes.
test('lanes reach the core, and which lanes are active follows the character', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.5, sr: 44100, freq: 330 });
    const render = async () => {
      await processAudio();
      return _procChannelData[0].slice();
    };
    const plain = await render();
    toggleLayer('pitch');
    _rt.control('pitchMix', 100);
    _rt.control('pitchShift', 12);
    const shifted = await render();
    _rt.flatLane('pitchMix', 0);
    const dryByLane = await render();
    automEnabled.pitchMix = false;
    _rt.control('pitchShift', 0);
    _rt.flatLane('pitch', 0.75);
    const byLane = await render();
    automEnabled.pitch = false;
    _automCurveSubModes.pitch = 'attractor';
    automAttrNodes.pitch = [{ x: 0.5, y: 1, sigma: 0.2, strength: 1 }];
    const clean = await render();
    document.getElementById('pitchTiming').value = 'classic';
    const flange = await render();
    return {
      shifted: _rt.maxAbsDiff(plain, shifted), dryByLane: _rt.maxAbsDiff(plain, dryByLane),
      byLane: _rt.maxAbsDiff(shifted, byLane), clean: _rt.maxAbsDiff(plain, clean), flange: _rt.maxAbsDiff(plain, flange),
    };
  });
  assert.ok(r.shifted > 0.05, String(r.shifted));
  assert.equal(r.dryByLane, 0);
  assert.equal(r.byLane, 0);
  assert.ok(r.clean > 0.05, String(r.clean));
  assert.equal(r.flange, 0);
  assert.deepEqual(page.errors, []);
});

test('every control at its minimum and at its maximum renders a finite result on noise and on an impulse', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const sr = 48000, n = 24000;
    const noise = _rt.noise(n, 5);
    const impulse = _rt.impulse(n);
    const controls = ['pitchShift', 'timeStretch', 'pitchGrainSize', 'pitchOverlap', 'pitchMix'];
    const defaults = Object.fromEntries(controls.map((id) => [id, document.getElementById(id).value]));
    const rows = [];
    const cases = [];
    for (const id of controls) {
      const el = document.getElementById(id);
      for (const v of [el.min, el.max]) cases.push({ id, v });
    }
    cases.push({ id: 'pitchWindow', v: 'rect' }, { id: 'pitchWindow', v: 'blackman' }, { id: 'pitchTiming', v: 'classic' },
      { id: 'pitchStepModeToggle', v: 'on' });
    for (const c of cases) {
      for (const [name, x] of [['noise', noise], ['impulse', impulse]]) {
        for (const id of controls) document.getElementById(id).value = defaults[id];
        document.getElementById('pitchShift').value = '7';
        document.getElementById('pitchMix').value = '100';
        document.getElementById('pitchWindow').value = 'hanning';
        document.getElementById('pitchTiming').value = 'precise';
        document.getElementById('pitchStepModeToggle').classList.remove('active');
        if (c.id === 'pitchStepModeToggle') document.getElementById(c.id).classList.add('active');
        else document.getElementById(c.id).value = c.v;
        const [l, rr] = await _pitchRun(x, x, sr);
        let finite = true, peak = 0;
        for (let i = 0; i < n; i++) {
          finite = finite && Number.isFinite(l[i]) && Number.isFinite(rr[i]);
          peak = Math.max(peak, Math.abs(l[i]));
        }
        rows.push({ what: `${c.id}=${c.v} on ${name}`, finite, bounded: peak <= 1.5 });
      }
    }
    return rows;
  });
  for (const row of r) assert.deepEqual([row.finite, row.bounded], [true, true], row.what);
  assert.equal(r.length, 28);
  assert.deepEqual(page.errors, []);
});
