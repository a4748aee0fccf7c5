// Input fades in Chromium with the real core: the Microfade floor and the handles as the render's
// input shows them (recorded by a stage on the filters layer), a real mouse drag of a handle, the cap
// at half the source, the three Microfade controls, and stored fades that must not get through.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const saw = (i, c) => 0.6 * ((i % 997) / 997) - 0.3 + 0.05 * c;

async function fadePage() {
  const page = await openPage(env.session, '/');
  await page.setViewportSize({ width: 1280, height: 900 });
  const rate = await contextRate(page);
  await importAndWait(page, 'Fade probe.wav', wavBytes({ rate, frames: rate, sample: saw }));
  await page.evaluate(() => {
    // The waveform drawing places the handles; placed here too, whoever draws.
    _updateOrigFadeUI();
    window._sf = {
      input: null,
      calls: [],
      async render() {
        _sf.input = null;
        if (!(await processAudio())) throw new Error('render failed');
        return _sf.input;
      },
      // Largest difference between the render input and source x raised-cosine fades of fi / fo seconds.
      fadeError(input, fi, fo) {
        const n = originalBuffer.length;
        const d = originalBuffer.duration;
        let worst = 0;
        for (let c = 0; c < 2; c++) {
          const src = originalBuffer.getChannelData(c);
          for (let j = 0; j < n; j++) {
            const s = (j / (n - 1)) * d;
            let g = 1;
            if (fi > 0 && s < fi) g *= 0.5 * (1 - Math.cos((Math.PI * s) / fi));
            if (fo > 0 && d - s < fo) g *= 0.5 * (1 - Math.cos((Math.PI * (d - s)) / fo));
            worst = Math.max(worst, Math.abs(input[c][j] - src[j] * g));
          }
        }
        return worst;
      },
    };
    window.applyFilters = (wire) => {
      _sf.input = [vlmGetF32(wire.L, wire.n).reverse(), vlmGetF32(wire.R, wire.n).reverse()];
    };
    layerStates.filters = true;
    // Later work reached by name: global undo and auto-process, recorded.
    window._guCapture = () => _sf.calls.push('capture');
    window._guCommit = () => _sf.calls.push('commit');
    window._triggerAutoProcess = () => _sf.calls.push(window._autoProcessDragActive ? 'trigger armed' : 'trigger');
  });
  return page;
}

test('Microfade at 10 ms with both handles at 0: the render input starts and ends with 10 ms raised-cosine fades', async () => {
  const page = await fadePage();
  await page.click('#origMicrofadeBtn');
  const r = await page.evaluate(async () => {
    const input = await _sf.render();
    const n = originalBuffer.length;
    const mid = Math.floor(n / 2);
    return { on: _origMicrofade, pill: document.getElementById('origMicrofadeBtn').classList.contains('active'),
      box: document.getElementById('origMicrofadeCheck').classList.contains('on'), calls: _sf.calls.slice(0, 3),
      err: _sf.fadeError(input, 0.01, 0.01), silentEnds: [input[0][0] === 0, input[0][n - 1] === 0],
      midSame: input[0][mid] === originalBuffer.getChannelData(0)[mid],
      labels: [document.getElementById('origFadeHandleInLabel').textContent, document.getElementById('origFadeHandleOutLabel').textContent],
      shown: !document.getElementById('origFadeHandleIn').hidden && !document.getElementById('origFadeHandleOut').hidden };
  });
  assert.deepEqual([r.on, r.pill, r.box], [true, true, true]);
  assert.deepEqual(r.calls, ['capture', 'commit', 'trigger armed']);
  assert.ok(r.err < 1e-6, 'fade error ' + r.err);
  assert.deepEqual([r.silentEnds, r.midSame], [[true, true], true]);
  assert.deepEqual(r.labels, ['10ms', '10ms']);
  assert.equal(r.shown, true);

  // The floor is the preference: 50 ms only when it says 50.
  const floors = await page.evaluate(() => [10, 50, 'junk', null, 49].map((ms) => {
    _VLMPrefs.set('microfadeMs', ms);
    return [_origFadeInEff(), _origFadeOutEff()];
  }));
  assert.deepEqual(floors, [[0.01, 0.01], [0.05, 0.05], [0.01, 0.01], [0.01, 0.01], [0.01, 0.01]]);
  assert.deepEqual(page.errors, []);
});

test('a handle dragged with the mouse to 200 ms wins over the Microfade floor', async () => {
  const page = await fadePage();
  await page.evaluate(() => _toggleOrigMicrofadeFromUI(true));
  const grip = page.locator('#origFadeHandleIn .orig-fade-grip');
  await grip.scrollIntoViewIfNeeded();
  const box = await grip.boundingBox();
  const { width, duration } = await page.evaluate(() => {
    _sf.calls = [];
    return { width: document.getElementById('waveformOriginalWrap').clientWidth, duration: _origEffDuration() };
  });
  // From the 10 ms floor to 200 ms.
  const dx = Math.round(((0.2 - 0.01) / duration) * width);
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  const pressed = await page.evaluate(() => ({ calls: _sf.calls.slice(), armed: window._autoProcessDragActive }));
  await page.mouse.move(x + dx, y, { steps: 8 });
  await page.mouse.up();
  await page.waitForFunction(() => _origFadeFrame === 0);
  const r = await page.evaluate(async () => {
    const calls = _sf.calls.slice();
    const fi = _origFadeInEff();
    const input = await _sf.render();
    const handle = document.getElementById('origFadeHandleIn');
    return { set: _origFadeInSec, fi, fo: _origFadeOutEff(), calls, err: _sf.fadeError(input, fi, 0.01),
      left: parseFloat(handle.style.left), shade: parseFloat(handle.style.getPropertyValue('--fade-w')),
      label: document.getElementById('origFadeHandleInLabel').textContent };
  });
  assert.deepEqual(pressed, { calls: ['capture'], armed: true });
  assert.deepEqual(r.calls, ['capture', 'commit', 'trigger armed']);
  assert.ok(Math.abs(r.set - 0.2) <= duration / width + 1e-9, 'fade-in ' + r.set);
  assert.equal(r.fi, r.set);
  assert.equal(r.fo, 0.01);
  assert.ok(r.err < 1e-6, 'fade error ' + r.err);
  const px = (r.set / duration) * width;
  assert.ok(Math.abs(r.shade - px) < 1e-6 && Math.abs(r.left - (px - 9)) < 1e-6, `handle at ${r.left}, shade ${r.shade}`);
  assert.equal(r.label, Math.round(r.set * 1000) + 'ms');
  assert.deepEqual(page.errors, []);
});

test('a fade-in longer than half the source is shortened to half of it, in the render and on the handle', async () => {
  const page = await fadePage();
  const r = await page.evaluate(async () => {
    _origFadeInSec = 0.8;
    _updateOrigFadeUI();
    const input = await _sf.render();
    const d = originalBuffer.duration;
    const n = originalBuffer.length;
    const src = originalBuffer.getChannelData(0);
    const quarter = Math.round((n - 1) / 4);
    const wrap = document.getElementById('waveformOriginalWrap').clientWidth;
    return { err: _sf.fadeError(input, d / 2, 0), atQuarter: input[0][quarter] / src[quarter],
      tail: input[0][n - 1] === src[n - 1], left: parseFloat(document.getElementById('origFadeHandleIn').style.left),
      half: wrap / 2, label: document.getElementById('origFadeHandleInLabel').textContent };
  });
  assert.ok(r.err < 1e-6, 'fade error ' + r.err);
  assert.ok(Math.abs(r.atQuarter - 0.5) < 1e-3, 'a quarter in, half way up: ' + r.atQuarter);
  assert.equal(r.tail, true);
  assert.ok(Math.abs(r.left - (r.half - 9)) < 1e-6);
  assert.equal(r.label, '500ms');
});

test('the Master Controls and Vorlith check boxes and the pill show one setting; each change is one undo step', async () => {
  const page = await fadePage();
  await page.evaluate(() => {
    // Built by their own panels; stand-ins with the same ids.
    for (const id of ['mstrMicrofadeChk', 'vorlithMicrofadeChk']) {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.id = id;
      document.getElementById('waveformOriginalControls').appendChild(box);
    }
  });
  const state = () => page.evaluate(() => ({ on: _origMicrofade,
    pill: document.getElementById('origMicrofadeBtn').classList.contains('active'),
    mstr: document.getElementById('mstrMicrofadeChk').checked, vorlith: document.getElementById('vorlithMicrofadeChk').checked,
    calls: _sf.calls.splice(0) }));
  const steps = ['capture', 'commit', 'trigger armed'];
  await page.click('#mstrMicrofadeChk');
  assert.deepEqual(await state(), { on: true, pill: true, mstr: true, vorlith: true, calls: steps });
  await page.click('#vorlithMicrofadeChk');
  assert.deepEqual(await state(), { on: false, pill: false, mstr: false, vorlith: false, calls: steps });
  await page.click('#origMicrofadeBtn');
  assert.deepEqual(await state(), { on: true, pill: true, mstr: true, vorlith: true, calls: steps });
  // A snapshot sets it through the setter: no undo step, no render.
  await page.evaluate(() => _projApplySettings({ _origMicrofade: false }, { whole: false }));
  assert.deepEqual(await state(), { on: false, pill: false, mstr: false, vorlith: false, calls: [] });
});

test('stored fades that are not finite non-negative numbers never reach the render; a new source resets the fades but not Microfade', async () => {
  const page = await fadePage();
  const r = await page.evaluate(async () => {
    const refused = [NaN, -1, Infinity, -Infinity, '0.3', null, true, [0.2], { v: 1 }].map((v) => {
      _origFadeInSec = 0.05;
      _projApplySettings({ _origFadeInSec: v, _origFadeOutSec: v }, { whole: false });
      return [_origFadeInSec, _origFadeOutSec];
    });
    _projApplySettings({ _origFadeInSec: 0.3, _origFadeOutSec: 0 }, { whole: false });
    const taken = [_origFadeInSec, _origFadeOutSec];
    // A value written past the checks still gives a finite fade (the floor, here none).
    _origFadeInSec = NaN;
    _origFadeOutSec = -2;
    const garbage = { active: _origFadeActive(), gain: getOrigFadeGain(0.001, 1), same: applyOrigGainEnvToBuffer(originalBuffer) === originalBuffer };
    _origFadeInSec = 0.2;
    _setOrigMicrofade(true);
    return { refused, taken, garbage };
  });
  for (const pair of r.refused) assert.deepEqual(pair, [0.05, 0]);
  assert.deepEqual(r.taken, [0.3, 0]);
  assert.deepEqual(r.garbage, { active: false, gain: 1, same: true });
  const rate = await contextRate(page);
  await importAndWait(page, 'Second.wav', wavBytes({ rate, frames: rate / 2, sample: saw }));
  const after = await page.evaluate(() => [_origFadeInSec, _origFadeOutSec, _origMicrofade,
    document.getElementById('origFadeHandleInLabel').textContent]);
  assert.deepEqual(after, [0, 0, true, '10ms']);
});

test('the render input is the buffer itself when nothing shapes it, a new buffer otherwise', async () => {
  const page = await fadePage();
  const r = await page.evaluate(() => {
    const b = originalBuffer;
    const one = new AudioBuffer({ length: 1, numberOfChannels: 1, sampleRate: b.sampleRate });
    const same = (x) => applyOrigGainEnvToBuffer(x) === x;
    const out = { plain: same(b) };
    origGainEnvEnabled = true;
    out.envelope = same(b);
    out.short = same(one);
    origGainEnvEnabled = false;
    _origFadeOutSec = 0.1;
    out.fades = same(b);
    const made = applyOrigGainEnvToBuffer(b);
    out.shape = [made.length === b.length, made.numberOfChannels, made.sampleRate === b.sampleRate];
    out.none = applyOrigGainEnvToBuffer(null);
    return out;
  });
  assert.deepEqual(r, { plain: true, envelope: false, short: true, fades: false, shape: [true, 2, true], none: null });
});
