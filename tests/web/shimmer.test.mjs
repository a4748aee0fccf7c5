// The Shimmer Reverb panel and the shimmer layer in the page (headless Chromium, the built page and
// core): the panel's controls and labels, its interval buttons and power, the stage on a wire in
// core memory, its one yield, lanes reaching the core, and every control at its extremes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'shimmerPanel');
  // _shim.run(L, R, sr): applyShimmer on a wire made in core memory; returns the two channels.
  await page.evaluate(() => {
    window._shim = {
      run: async (left, right, sr) =>
        (await _rt.stage(applyShimmer, left, right, sr)).map((channel) => Array.from(channel)),
      noise: (n, seed) => _rt.noise(n, seed),
      impulse: (n) => _rt.impulse(n),
    };
  });
  return page;
}

test('panel: controls in order with their labels, ranges, defaults, value labels and help lines', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = [...document.querySelectorAll('#shimmerControls input[type=range]')].map((el) => ({
      id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
      label: document.querySelector(`label[for=${el.id}]`).firstChild.textContent.trim(),
      shown: document.getElementById(el.id + 'Value').textContent,
      help: el.parentElement.querySelector('.fx-help') ? el.parentElement.querySelector('.fx-help').textContent : null,
    }));
    const once = ['shimmerDecay', 'shimmerDensity', 'shimmerFeedback'].map((id) => document.querySelectorAll('#' + id).length);
    const presets = [...document.querySelectorAll('#shimmerControls .panel-preset-bar .panel-preset-btn')]
      .map((b) => b.textContent);
    const intervals = [...document.querySelectorAll('#shimmerControls [data-shimmer-interval]')]
      .map((b) => [b.textContent, b.dataset.shimmerInterval]);
    return { controls, once, presets, intervals, name: document.getElementById('shimmerPanelPresetName').placeholder };
  });
  assert.deepEqual(r.controls, [
    { id: 'shimmerPitch', min: '-24', max: '24', step: '1', value: '12', label: 'Pitch Interval', shown: '+12 st',
      help: 'Pitch shift on reverb input. Octave up creates classic shimmer' },
    { id: 'shimmerDecay', min: '0.5', max: '15', step: '0.1', value: '6', label: 'Reverb Decay', shown: '6.0 s', help: null },
    { id: 'shimmerDensity', min: '0', max: '100', step: '1', value: '60', label: 'Density', shown: '60%', help: null },
    { id: 'shimmerFeedback', min: '0', max: '80', step: '1', value: '30', label: 'Feedback', shown: '30%',
      help: 'Routes reverb tail back through pitch shifter. Builds infinite shimmer stacks' },
    { id: 'shimmerTilt', min: '0', max: '100', step: '1', value: '50', label: 'Octave Tilt', shown: '50%',
      help: 'Level rolloff across the climbing octave layers. Low favours the first octave, high keeps the full ladder' },
    { id: 'shimmerMix', min: '0', max: '100', step: '1', value: '70', label: 'Wet/Dry Mix', shown: '70%', help: null },
  ]);
  assert.deepEqual(r.once, [1, 1, 1]);
  assert.deepEqual(r.presets, ['Soft Octave', 'Shimmer Pad', 'Fifth Up', 'Infinite']);
  assert.deepEqual(r.intervals, [['-2oct', '-24'], ['-oct', '-12'], ['-5th', '-7'], ['uni', '0'], ['5th', '7'],
    ['oct', '12'], ['2oct', '24']]);
  assert.equal(r.name, 'Save preset...');
  assert.deepEqual(page.errors, []);
});

test('value labels follow the controls; interval buttons set the slider and refresh', async () => {
  const page = await freshPage();
  const input = async (id, value) => page.evaluate(([i, v]) => {
    const el = document.getElementById(i);
    el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return document.getElementById(i + 'Value').textContent;
  }, [id, value]);
  assert.equal(await input('shimmerPitch', 0), '0 st');
  assert.equal(await input('shimmerPitch', -7), '-7 st');
  assert.equal(await input('shimmerPitch', 24), '+24 st');
  assert.equal(await input('shimmerDecay', 0.5), '0.5 s');
  assert.equal(await input('shimmerDecay', 12.3), '12.3 s');
  assert.equal(await input('shimmerFeedback', 80), '80%');
  assert.equal(await input('shimmerTilt', 0), '0%');
  assert.equal(await input('shimmerMix', 100), '100%');
  const seen = [];
  for (const [text, value] of [['-2oct', '-24'], ['-5th', '-7'], ['uni', '0'], ['2oct', '24']]) {
    await page.click(`#shimmerControls [data-shimmer-interval="${value}"]`);
    seen.push(await page.evaluate(() => [document.getElementById('shimmerPitch').value,
      document.getElementById('shimmerPitchValue').textContent]));
    assert.equal(seen.at(-1)[0], value, text);
  }
  assert.deepEqual(seen.map((s) => s[1]), ['-24 st', '-7 st', '0 st', '+24 st']);
  assert.deepEqual(page.errors, []);
});

test('power from the panel switch and from the module list', async () => {
  const page = await freshPage();
  await page.click('#shimmerToggle');
  const on = await page.evaluate(() => ({
    state: layerStates.shimmer,
    toggle: document.getElementById('shimmerToggle').classList.contains('active'),
    panelInactive: document.getElementById('shimmerPanel').classList.contains('panel-inactive'),
    power: document.getElementById('automPower-shimmer').classList.contains('active'),
  }));
  assert.deepEqual(on, { state: true, toggle: true, panelInactive: false, power: true });
  await page.click('#automPower-shimmer');
  assert.equal(await page.evaluate(() => layerStates.shimmer), false);
  assert.deepEqual(page.errors, []);
});

test('without the Octave Tilt control the tilt follows the feedback level', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const fields = _VLM_EFFECT_RECORDS.shimmer.fields.map((f) => f.control || f.context);
    document.getElementById('shimmerFeedback').value = '42';
    const withTilt = _shimmerParams(48000);
    document.getElementById('shimmerTilt').remove();
    const without = _shimmerParams(48000);
    return { tilt: fields.indexOf('shimmerTilt'), withTilt, without };
  });
  assert.equal(r.withTilt[r.tilt], 50);
  assert.equal(r.without[r.tilt], 42);
  assert.deepEqual(page.errors, []);
});

test('the stage: mix 0 leaves the wire bit for bit; the default shimmer changes it, finite', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const n = 24000;
    const l = _shim.noise(n, 1), rr = _shim.noise(n, 2);
    _rt.control('shimmerMix', 0);
    const [dl, dr] = await _shim.run(l, rr, 8000);
    _rt.control('shimmerMix', 70);
    const [wl, wr] = await _shim.run(l, rr, 8000);
    return {
      dryL: _rt.maxAbsDiff(l, dl), dryR: _rt.maxAbsDiff(rr, dr), wet: _rt.maxAbsDiff(l, wl),
      finite: wl.every(Number.isFinite) && wr.every(Number.isFinite),
    };
  });
  assert.equal(r.dryL, 0);
  assert.equal(r.dryR, 0);
  assert.ok(r.wet > 0.01, String(r.wet));
  assert.equal(r.finite, true);
  assert.deepEqual(page.errors, []);
});

// A timer queued before the stage runs fires before the stage ends exactly when the stage yields.
// On the page, that is: a call out to the core's worker lets timers run as well.
test('the stage yields to the page once with feedback on, and not without', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    vlmCoreUseWorker = false;
    const l = _shim.noise(20000, 3);
    const yielded = async () => {
      let fired = false;
      setTimeout(() => { fired = true; }, 0);
      await _shim.run(l, l, 8000);
      return fired;
    };
    const on = await yielded();
    _rt.control('shimmerFeedback', 0);
    const off = await yielded();
    return { on, off };
  });
  assert.deepEqual(r, { on: true, off: false });
  assert.deepEqual(page.errors, []);
});

test('lanes reach the core: a mix lane at 0 renders the chain without the layer; a pitch lane sets the pitch', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.5, sr: 16000, freq: 300 });
    _rt.control('tailLength', 0.5);
    await processAudio();
    const plain = _procChannelData[0].slice();
    toggleLayer('shimmer');
    _rt.flatLane('shimmerMix', 0);
    await processAudio();
    const mixLane = _procChannelData[0].slice();
    automEnabled.shimmerMix = false;
    await processAudio();
    const octave = _procChannelData[0].slice();
    _rt.flatLane('shimmerPitch', 0.75);  // +12 st
    await processAudio();
    const octaveLane = _procChannelData[0].slice();
    _rt.flatLane('shimmerPitch', 0.5);  // 0 st
    await processAudio();
    const unisonLane = _procChannelData[0].slice();
    return {
      mixLane: _rt.maxAbsDiff(plain, mixLane), wet: _rt.maxAbsDiff(plain, octave),
      octaveLane: _rt.maxAbsDiff(octave, octaveLane), unisonLane: _rt.maxAbsDiff(octave, unisonLane),
    };
  });
  assert.equal(r.mixLane, 0);
  assert.ok(r.wet > 0.01, String(r.wet));
  assert.equal(r.octaveLane, 0);
  assert.ok(r.unisonLane > 0.01, String(r.unisonLane));
  assert.deepEqual(page.errors, []);
});

test('every control at its minimum and at its maximum renders a finite result on noise and on an impulse', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const ids = ['shimmerPitch', 'shimmerDecay', 'shimmerDensity', 'shimmerFeedback', 'shimmerTilt', 'shimmerMix'];
    const n = 24000;
    const out = [];
    for (const id of ids) {
      const el = document.getElementById(id);
      const def = el.value;
      for (const end of [el.min, el.max]) {
        for (const signal of ['noise', 'impulse']) {
          el.value = end;
          const src = signal === 'noise' ? _shim.noise(n, 7) : _shim.impulse(n);
          const [l, rr] = await _shim.run(src, src, 8000);
          let peak = 0, finite = true;
          for (const ch of [l, rr]) {
            for (const x of ch) {
              finite = finite && Number.isFinite(x);
              peak = Math.max(peak, Math.abs(x));
            }
          }
          out.push({ what: `${id}=${end} ${signal}`, finite, bounded: peak < 16 });
        }
      }
      el.value = def;
    }
    return out;
  });
  assert.equal(r.length, 24);
  for (const c of r) assert.deepEqual(c, { what: c.what, finite: true, bounded: true });
  assert.deepEqual(page.errors, []);
});
