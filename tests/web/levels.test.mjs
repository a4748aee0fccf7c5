// The level controls in Chromium, worked with the real mouse: the In and Out Gain dials beside the
// waveforms, the Master Controls dials, Wet Gain's one path, the waveforms drawn with the gain they
// are heard with (read back from the canvas pixels), the high-output-gain question, stored gains
// from files checked before they reach the render or an audio parameter, and text contrast.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// A page with the render fixtures and window._lv: square-wave buffers (every column peaks at
// exactly ±amp) and the inked height of a canvas column.
async function levelsPage() {
  const page = await openPage(env.session, '/');
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  await installRenderFixtures(page);
  await page.evaluate(() => {
    window.__wheels = 0;
    document.addEventListener('wheel', () => { window.__wheels++; }, { capture: true, passive: true });
    window._lv = {
      square(seconds, amp) {
        const b = new AudioBuffer({ length: Math.round(seconds * 48000), numberOfChannels: 2, sampleRate: 48000 });
        for (let c = 0; c < 2; c++) {
          const d = b.getChannelData(c);
          for (let i = 0; i < d.length; i++) d[i] = (Math.floor(i / 50) % 2 ? -amp : amp);
        }
        return b;
      },
      // Rows of column x (a fraction of the width) inked above the faint centre line.
      height(id, f) {
        const c = document.getElementById(id);
        const x = Math.min(c.width - 1, Math.round(f * (c.width - 1)));
        const px = c.getContext('2d').getImageData(x, 0, 1, c.height).data;
        let top = -1;
        let bottom = -1;
        for (let y = 0; y < c.height; y++) {
          if (px[y * 4 + 3] > 60) {
            if (top < 0) top = y;
            bottom = y;
          }
        }
        return { rows: top < 0 ? 0 : bottom - top + 1, top, bottom, h: c.height };
      },
      showSource(buffer) {
        originalBuffer = buffer;
        document.getElementById('waveformOriginalEmpty').hidden = true;
        drawOriginalWaveform();
      },
      showResult(buffer) {
        processedBuffer = buffer;
        lastProcessedBuffer = buffer;
        document.getElementById('waveformProcessedEmpty').hidden = true;
        for (const id of ['playProcessedBtn', 'abCompareBtn']) document.getElementById(id).disabled = false;
        drawProcessedWaveform();
      },
      label(id) {
        const el = document.getElementById(id);
        return { text: el.textContent, cls: ['level-boost', 'level-cut', 'level-zero'].filter((c) => el.classList.contains(c)) };
      },
    };
  });
  return page;
}

async function centreOf(page, id) {
  await page.evaluate((i) => document.getElementById(i).scrollIntoView({ block: 'center' }), id);
  const b = await page.locator('#' + id).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

// A real drag on a dial: press, move dy pixels up (negative: down) in steps, release.
async function drag(page, id, dy) {
  const c = await centreOf(page, id);
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x, c.y - dy, { steps: 6 });
  await page.mouse.up();
}

// Real wheel notches on a dial (positive: up), each awaited until the page has received it, so
// that Chromium never merges two notches into one event.
async function wheel(page, id, notches) {
  const c = await centreOf(page, id);
  await page.mouse.move(c.x, c.y);
  for (let i = 0; i < Math.abs(notches); i++) {
    const before = await page.evaluate(() => window.__wheels);
    await page.mouse.wheel(0, notches > 0 ? -100 : 100);
    await page.waitForFunction((b) => window.__wheels > b, before, WAIT);
  }
}

async function dblclick(page, id) {
  const c = await centreOf(page, id);
  await page.mouse.dblclick(c.x, c.y);
}

test('the waveform dials: 10 px up is +4.0 dB, a wheel notch 0.5 dB, a double-click 0 dB; labels and colours', async () => {
  const page = await levelsPage();
  for (const [canvas, read, side] of [['inputGainDial', () => inputGainDb, 'in'], ['outputGainDial', () => outputGainDb, 'out']]) {
    const label = canvas + 'Val';
    const steps = [];
    const note = async (what) => steps.push({ what, ...(await page.evaluate(([r, l]) =>
      ({ db: new Function('return ' + r)()(), ..._lv.label(l) }), [String(read), label])) });
    await note('start');
    await drag(page, canvas, 10);
    await note('drag up 10');
    await wheel(page, canvas, 1);
    await note('wheel up');
    await wheel(page, canvas, -2);
    await note('wheel down 2');
    await drag(page, canvas, -20);
    await note('drag down 20');
    await dblclick(page, canvas);
    await page.waitForFunction((r) => new Function('return ' + r)()() === 0, String(read), WAIT);
    await note('double-click');
    // A press and release without a move changes nothing.
    await drag(page, canvas, 0);
    await note('press');
    assert.deepEqual(steps, [
      { what: 'start', db: 0, text: '0.0 dB', cls: ['level-zero'] },
      { what: 'drag up 10', db: 4, text: '+4.0 dB', cls: ['level-boost'] },
      { what: 'wheel up', db: 4.5, text: '+4.5 dB', cls: ['level-boost'] },
      { what: 'wheel down 2', db: 3.5, text: '+3.5 dB', cls: ['level-boost'] },
      { what: 'drag down 20', db: -4.5, text: '-4.5 dB', cls: ['level-cut'] },
      { what: 'double-click', db: 0, text: '0.0 dB', cls: ['level-zero'] },
      { what: 'press', db: 0, text: '0.0 dB', cls: ['level-zero'] },
    ], side);
  }
  // The range ends at ±36 dB however far the drag goes.
  await drag(page, 'inputGainDial', 200);
  assert.equal(await page.evaluate(() => inputGainDb), 36);
  // The colours the classes stand for: the side's own colour for a boost, one red for a cut.
  const colours = await page.evaluate(() => {
    const c = (id) => getComputedStyle(document.getElementById(id)).color;
    setOutputGainDb(3);
    const boost = [c('inputGainDialVal'), c('outputGainDialVal')];
    setInputGainDb(-3);
    setOutputGainDb(-3);
    const cut = [c('inputGainDialVal'), c('outputGainDialVal')];
    setInputGainDb(0);
    return { boost, cut, zero: c('inputGainDialVal') };
  });
  assert.notEqual(colours.boost[0], colours.boost[1], 'In and Out boosts differ');
  assert.equal(colours.cut[0], colours.cut[1]);
  assert.ok(!colours.boost.includes(colours.cut[0]) && colours.zero !== colours.cut[0] && !colours.boost.includes(colours.zero));
  assert.deepEqual(page.errors, []);
});

test('Out Gain: a double-click clears the high-gain question, so the next play asks nothing; wheel and release below 6 dB clear it too', async () => {
  const page = await levelsPage();
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    _lv.showResult(_lv.square(20, 0.2));
  });
  // A preset loaded with the gain boosted sets the question; each row starts there.
  const arm = (db) => page.evaluate(async (v) => {
    setOutputGainDb(v);
    await window.__presetLoad();
    return _highGainPresetWarning;
  }, db);
  await page.evaluate(() => {
    window.__presetLoad = () => { _VLMCache.presets.Loud = {}; return loadCustomPreset('Loud'); };
  });
  const rows = [];
  assert.equal(await arm(8), true);
  await wheel(page, 'outputGainDial', -3);
  rows.push(await page.evaluate(() => [outputGainDb, _highGainPresetWarning]));
  await wheel(page, 'outputGainDial', -1);
  rows.push(await page.evaluate(() => [outputGainDb, _highGainPresetWarning]));
  await wheel(page, 'outputGainDial', -1);
  rows.push(await page.evaluate(() => [outputGainDb, _highGainPresetWarning]));
  assert.equal(await arm(8), true);
  await drag(page, 'outputGainDial', -4);
  rows.push(await page.evaluate(() => [outputGainDb, _highGainPresetWarning]));
  await drag(page, 'outputGainDial', -1);
  rows.push(await page.evaluate(() => [outputGainDb, _highGainPresetWarning]));
  assert.deepEqual(rows, [[6.5, true], [6, true], [5.5, false], [6.4, true], [6, true]]);
  await drag(page, 'outputGainDial', -2);
  assert.deepEqual(await page.evaluate(() => [outputGainDb, _highGainPresetWarning]), [5.2, false]);

  assert.equal(await arm(9), true);
  await dblclick(page, 'outputGainDial');
  await page.waitForFunction(() => outputGainDb === 0, null, WAIT);
  assert.equal(await page.evaluate(() => _highGainPresetWarning), false);
  await page.evaluate(() => playProcessed());
  const played = await page.evaluate(() => ({
    asked: document.getElementById('adModal-overlay').classList.contains('active'),
    playing: _playSide,
  }));
  assert.deepEqual(played, { asked: false, playing: 'processed' });
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('Out Gain changes reach a playing result at once; In Gain and Out Gain do not arm auto-process', async () => {
  const page = await levelsPage();
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    _lv.showResult(_lv.square(60, 0.2));
    window.__triggers = 0;
    window._triggerAutoProcess = () => { window.__triggers++; window._autoProcessDragActive = false; };
    await playProcessed();
  });
  await drag(page, 'outputGainDial', 15);
  const want = Math.pow(10, 6 / 20);
  await page.waitForFunction((g) => Math.abs(_currentTrimNode.gain.value - g) < 1e-4, want, WAIT);
  await wheel(page, 'outputGainDial', -2);
  await page.waitForFunction((g) => Math.abs(_currentTrimNode.gain.value - g) < 1e-4, Math.pow(10, 5 / 20), WAIT);
  await drag(page, 'inputGainDial', 5);
  const r = await page.evaluate(() => ({ side: _playSide, armed: !!window._autoProcessDragActive, triggers: window.__triggers,
    dirty: _projDirty }));
  assert.deepEqual(r, { side: 'processed', armed: false, triggers: 0, dirty: true });
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('the result is drawn with Out Gain and its envelope: +6 dB draws it twice as tall, clamped to the canvas', async () => {
  const page = await levelsPage();
  await page.evaluate(() => _lv.showResult(_lv.square(2, 0.25)));
  const flat = await page.evaluate(() => _lv.height('waveformProcessed', 0.5));
  await wheel(page, 'outputGainDial', 12);
  const r = await page.evaluate(() => {
    const boosted = { db: outputGainDb, ..._lv.height('waveformProcessed', 0.5) };
    _lv.showResult(_lv.square(2, 0.8));
    const loud = _lv.height('waveformProcessed', 0.5);
    // The result's envelope: 0 dB at the start, -6 dB in the middle, silence at the end.
    _lv.showResult(_lv.square(2, 0.25));
    setOutputGainDb(0);
    masterGainEnvEnabled = true;
    masterGainEnvPoints = [{ x: 0, y: GAIN_ENV_ZERO_DB_Y, curve: 0 }, { x: 0.5, y: GAIN_ENV_ZERO_DB_Y + 6 / 84, curve: 0 },
      { x: 1, y: 1 }];
    let strokes = 0;
    const stroke = CanvasRenderingContext2D.prototype.stroke;
    CanvasRenderingContext2D.prototype.stroke = function (...a) { strokes++; return stroke.apply(this, a); };
    drawProcessedWaveform();
    const env = { start: _lv.height('waveformProcessed', 0), middle: _lv.height('waveformProcessed', 0.5),
      end: _lv.height('waveformProcessed', 1) };
    const paintedOnce = strokes;
    drawProcessedWaveform();
    drawProcessedWaveform();
    const copies = strokes - paintedOnce;
    for (const p of masterGainEnvPoints) p.y = GAIN_ENV_ZERO_DB_Y;
    drawProcessedWaveform();
    const afterEdit = strokes - paintedOnce;
    CanvasRenderingContext2D.prototype.stroke = stroke;
    return { boosted, loud, env, paintedOnce, copies, afterEdit, flatAgain: _lv.height('waveformProcessed', 1) };
  });
  assert.equal(r.boosted.db, 6);
  // Inked rows: the amplitude's share of the height plus the one-row stroke end.
  const ratio = (r.boosted.rows - 1) / (flat.rows - 1);
  assert.ok(Math.abs(ratio - Math.pow(10, 6 / 20)) < 0.08, `drawn ${ratio} times as tall (${flat.rows} -> ${r.boosted.rows} rows)`);
  assert.deepEqual([r.loud.top, r.loud.bottom], [0, r.loud.h - 1], 'a boost past full scale stays inside the canvas');
  assert.equal(r.env.start.rows, flat.rows);
  const middle = (r.env.middle.rows - 1) / (flat.rows - 1);
  assert.ok(Math.abs(middle - Math.pow(10, -6 / 20)) < 0.08, 'middle of the envelope ' + middle);
  assert.ok(r.env.end.rows <= 2, 'silent where the envelope is silent');
  assert.deepEqual([r.paintedOnce, r.copies, r.afterEdit], [1, 0, 1], 'an unchanged frame copies the kept drawing');
  assert.equal(r.flatAgain.rows, flat.rows);
  assert.deepEqual(page.errors, []);
});

test('the source is drawn with In Gain, its envelope and the input fades', async () => {
  const page = await levelsPage();
  await page.evaluate(() => _lv.showSource(_lv.square(2, 0.25)));
  const flat = await page.evaluate(() => _lv.height('waveformOriginal', 0.5));
  await wheel(page, 'inputGainDial', 12);
  const r = await page.evaluate(() => {
    const boosted = _lv.height('waveformOriginal', 0.5);
    setInputGainDb(-6);
    const cut = _lv.height('waveformOriginal', 0.5);
    setInputGainDb(0);
    origGainEnvEnabled = true;
    origGainEnvPoints = [{ x: 0, y: 1, curve: 0 }, { x: 1, y: GAIN_ENV_ZERO_DB_Y }];
    drawOriginalWaveform();
    const env = { start: _lv.height('waveformOriginal', 0), end: _lv.height('waveformOriginal', 1) };
    origGainEnvEnabled = false;
    // The input fades as the source fades give them: here silence over the first half.
    const saved = [window._origFadeActive, window.getOrigFadeGain];
    window._origFadeActive = () => true;
    window.getOrigFadeGain = (t, duration) => (t * duration < 1 ? 0 : 1);
    drawOriginalWaveform();
    const fades = { start: _lv.height('waveformOriginal', 0.25), end: _lv.height('waveformOriginal', 0.75) };
    [window._origFadeActive, window.getOrigFadeGain] = saved;
    return { boosted, cut, env, fades };
  });
  const ratio = (r.boosted.rows - 1) / (flat.rows - 1);
  assert.ok(Math.abs(ratio - Math.pow(10, 6 / 20)) < 0.08, `boosted ${ratio}`);
  const cutRatio = (r.cut.rows - 1) / (flat.rows - 1);
  assert.ok(Math.abs(cutRatio - Math.pow(10, -6 / 20)) < 0.08, `cut ${cutRatio}`);
  assert.ok(r.env.start.rows <= 2 && r.env.end.rows === flat.rows, JSON.stringify(r.env));
  assert.ok(r.fades.start.rows <= 2 && r.fades.end.rows === flat.rows, JSON.stringify(r.fades));
  assert.deepEqual(page.errors, []);
});

test('Master Controls dials: steps, rounding, double-click defaults, readouts, mirrors and auto-process', async () => {
  const page = await levelsPage();
  // The dials live in the drawer's Master Controls tab.
  // The drawer sits at the window's bottom and grows upwards as the tab opens: the dials stay put
  // once that has ended.
  await page.click('#tdTabBar [data-tab="master"]');
  await page.waitForFunction(() => !_tdTabAnimating && !_tdTabSwitchTimer && document.getAnimations().length === 0);
  await page.evaluate(() => {
    window.__triggers = 0;
    window._triggerAutoProcess = () => { if (window._autoProcessDragActive) window.__triggers++; window._autoProcessDragActive = false; };
  });
  const read = () => page.evaluate(() => ({
    vol: [document.getElementById('masterVolume').value, document.getElementById('masterVolumeValue').textContent,
      document.getElementById('masterVolumeDrw').value, document.getElementById('mstrVolVal').textContent],
    mix: [document.getElementById('originalMix').value, document.getElementById('originalMixValue').textContent,
      document.getElementById('originalMixDrw').value, document.getElementById('mstrMixVal').textContent],
    inGain: [inputGainDb, document.getElementById('mstrInGainVal').textContent, document.getElementById('inputGainDialVal').textContent],
    outGain: [outputGainDb, document.getElementById('mstrOutGainVal').textContent, document.getElementById('outputGainDialVal').textContent],
    wet: [document.getElementById('wetGain').value, document.getElementById('wetGainValue').textContent,
      document.getElementById('mstrWetGainVal').textContent, _wetGainLinear],
    triggers: window.__triggers,
  }));
  const start = await read();
  assert.deepEqual(start, { vol: ['100', '100%', '100', '100%'], mix: ['0', '0%', '0', '0%'], inGain: [0, '0.0 dB', '0.0 dB'],
    outGain: [0, '0.0 dB', '0.0 dB'], wet: ['0', '0.0 dB', '0.0 dB', 1], triggers: 0 });

  // Percent: 0.5 per pixel, rounded to integers; dB: 0.4 per pixel, rounded to 0.5 dB.
  await drag(page, 'mstrVolCanvas', -10);
  await drag(page, 'mstrMixCanvas', 7);
  await drag(page, 'mstrInGainCanvas', 3);
  await drag(page, 'mstrOutGainCanvas', -4);
  await drag(page, 'mstrWetGainCanvas', 10);
  const dragged = await read();
  assert.deepEqual(dragged, { vol: ['95', '95%', '95', '95%'], mix: ['4', '4%', '4', '4%'], inGain: [1, '+1.0 dB', '+1.0 dB'],
    outGain: [-1.5, '-1.5 dB', '-1.5 dB'], wet: ['4', '+4.0 dB', '+4.0 dB', Math.pow(10, 4 / 20)], triggers: 2 });

  // Wheel notches of the same steps, added up from where the drag left the dial.
  await wheel(page, 'mstrMixCanvas', 2);
  await wheel(page, 'mstrWetGainCanvas', -1);
  await wheel(page, 'mstrVolCanvas', -2);
  const wheeled = await read();
  assert.deepEqual([wheeled.mix[0], wheeled.wet[0], wheeled.vol[0], wheeled.triggers], ['5', '3.5', '94', 5]);

  for (const id of ['mstrVolCanvas', 'mstrMixCanvas', 'mstrInGainCanvas', 'mstrOutGainCanvas', 'mstrWetGainCanvas']) {
    await dblclick(page, id);
  }
  await page.waitForFunction(() => document.getElementById('wetGain').value === '0', null, WAIT);
  const reset = await read();
  assert.deepEqual({ ...reset, triggers: 0 }, { ...start, triggers: 0 });
  assert.ok(reset.triggers > wheeled.triggers, 'the Orig Signal and Wet Gain resets render again');

  // The footer sliders' own input: readouts, mirror, dial and Wet Gain's factor.
  const slid = await page.evaluate(() => {
    const set = (id, v) => {
      const el = document.getElementById(id);
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    set('masterVolume', 60);
    set('originalMix', 25);
    set('wetGain', -7.5);
    return { armed: !!window._autoProcessDragActive };
  });
  assert.equal(slid.armed, true);
  const after = await read();
  assert.deepEqual([after.vol, after.mix, after.wet], [['60', '60%', '60', '60%'], ['25', '25%', '25', '25%'],
    ['-7.5', '-7.5 dB', '-7.5 dB', Math.pow(10, -7.5 / 20)]]);
  assert.deepEqual(page.errors, []);
});

test('Wet Gain: one path clamps it to the slider, the next render follows it', async () => {
  const page = await levelsPage();
  const r = await page.evaluate(async () => {
    const rows = [];
    for (const v of [30, -30, 3.3, -0.2, Number.NaN, Infinity, '6']) {
      const ok = _syncWetGainFromInput(v);
      rows.push([String(v), ok, document.getElementById('wetGain').value, document.getElementById('wetGainValue').textContent,
        document.getElementById('mstrWetGainVal').textContent, Math.abs(_wetGainLinear - Math.pow(10, parseFloat(document.getElementById('wetGain').value) / 20)) < 1e-12]);
    }
    _matchLevelEnabled = false;
    originalBuffer = _rt.sine({ peak: 0.1 });
    _syncWetGainFromInput(0);
    await processAudio();
    const flat = _rt.peak(processedBuffer.getChannelData(0));
    _syncWetGainFromInput(4);
    await processAudio();
    return { rows, ratio: _rt.peak(processedBuffer.getChannelData(0)) / flat };
  });
  assert.deepEqual(r.rows, [
    ['30', true, '24', '+24.0 dB', '+24.0 dB', true],
    ['-30', true, '-24', '-24.0 dB', '-24.0 dB', true],
    ['3.3', true, '3.5', '+3.5 dB', '+3.5 dB', true],
    ['-0.2', true, '0', '0.0 dB', '0.0 dB', true],
    ['NaN', false, '0', '0.0 dB', '0.0 dB', true],
    ['Infinity', false, '0', '0.0 dB', '0.0 dB', true],
    ['6', false, '0', '0.0 dB', '0.0 dB', true],
  ]);
  assert.ok(Math.abs(r.ratio - Math.pow(10, 4 / 20)) < 1e-4, 'render level ratio ' + r.ratio);
  assert.deepEqual(page.errors, []);
});

test('stored gains from a snapshot or a preset are clamped or refused before they reach the render or the trims', async () => {
  const page = await levelsPage();
  // [what, record text, the stored value's fate]: each row starts from In +2, Out -3, Wet +1.5,
  // Master Vol 70, Orig Signal 10. JSON's 1e999 is Infinity.
  const cases = [
    ['snapshot', '{"inputGainDb": 100}', { inputGainDb: 36 }],
    ['snapshot', '{"inputGainDb": -1e999}', {}],
    ['snapshot', '{"inputGainDb": "5"}', {}],
    ['snapshot', '{"outputGainDb": -50}', { outputGainDb: -36 }],
    ['snapshot', '{"outputGainDb": 1e999}', {}],
    ['snapshot', '{"outputGainDb": null}', {}],
    ['snapshot', '{"outputGainDb": 4.25}', { outputGainDb: 4.25 }],
    ['snapshot', '{"domInputs": {"wetGain": {"value": "99"}}}', { wetGain: '24' }],
    ['snapshot', '{"domInputs": {"wetGain": {"value": "NaN"}}}', {}],
    ['snapshot', '{"domInputs": {"wetGain": {"value": "1e999"}}}', {}],
    ['snapshot', '{"domInputs": {"wetGain": {"value": "-3.3"}}}', { wetGain: '-3.5' }],
    ['snapshot', '{"domInputs": {"masterVolume": {"value": "-5"}}}', { masterVolume: '0' }],
    ['snapshot', '{"domInputs": {"masterVolume": {"value": "abc"}}}', {}],
    ['snapshot', '{"domInputs": {"originalMix": {"value": "250"}}}', { originalMix: '100' }],
    ['snapshot', '{"domInputs": {"originalMix": {"value": 1e999}}}', {}],
    ['snapshot', '{"domInputs": {"masterVolumeDrw": {"value": "NaN"}, "mstrMicrofadeChk": {"checked": true}}}', {}],
    ['preset', '{"masterVolume": "abc", "originalMix": 1e999}', {}],
    ['preset', '{"masterVolume": 500, "originalMix": -2}', { masterVolume: '100', originalMix: '0' }],
    ['preset', '{"masterVolume": 55, "originalMix": "12"}', { masterVolume: '55', originalMix: '12' }],
  ];
  const rows = await page.evaluate(async (list) => {
    const base = { inputGainDb: 2, outputGainDb: -3, wetGain: '1.5', masterVolume: '70', originalMix: '10' };
    const state = () => ({ inputGainDb, outputGainDb, wetGain: document.getElementById('wetGain').value,
      masterVolume: document.getElementById('masterVolume').value, originalMix: document.getElementById('originalMix').value });
    const out = [];
    for (const [kind, text, changes] of list) {
      setInputGainDb(base.inputGainDb);
      setOutputGainDb(base.outputGainDb);
      _syncWetGainFromInput(1.5);
      for (const id of ['masterVolume', 'originalMix']) document.getElementById(id).value = base[id];
      updateAllValueDisplays();
      const rec = JSON.parse(text);
      if (kind === 'snapshot') _projApplySettings(rec, { whole: false });
      else {
        _VLMCache.presets.Stored = { masterVolume: base.masterVolume, originalMix: base.originalMix, ...rec };
        await loadCustomPreset('Stored');
      }
      const s = state();
      const shown = {
        inDial: document.getElementById('inputGainDialVal').textContent === _levelDbText(s.inputGainDb),
        outDial: document.getElementById('outputGainDialVal').textContent === _levelDbText(s.outputGainDb),
        wet: Math.abs(_wetGainLinear - Math.pow(10, parseFloat(s.wetGain) / 20)) < 1e-12,
        volDial: document.getElementById('mstrVolVal').textContent === s.masterVolume + '%',
        mixDial: document.getElementById('mstrMixVal').textContent === s.originalMix + '%',
        mirror: document.getElementById('masterVolumeDrw').value === s.masterVolume,
        microfade: document.getElementById('mstrMicrofadeChk').checked,
      };
      const changed = {};
      for (const k of Object.keys(base)) if (s[k] !== base[k]) changed[k] = s[k];
      out.push({ text, changed, shown });
    }
    return out;
  }, cases);
  for (let i = 0; i < cases.length; i++) {
    assert.deepEqual(rows[i], { text: cases[i][1], changed: cases[i][2], shown: { inDial: true, outDial: true, wet: true,
      volDial: true, mixDial: true, mirror: true, microfade: false } }, cases[i][0] + ' ' + cases[i][1]);
  }

  // After a record of junk the render and a playing result's trim still take numbers.
  const r = await page.evaluate(async () => {
    await ensureAudioContextRunning();
    originalBuffer = _rt.sine({ peak: 0.2 });
    _projApplySettings(JSON.parse('{"inputGainDb": 1e999, "outputGainDb": "x", "domInputs": {"wetGain": {"value": "1e999"},' +
      ' "masterVolume": {"value": "NaN"}, "originalMix": {"value": "-1e999"}}}'), { whole: false });
    await processAudio();
    const data = processedBuffer.getChannelData(0);
    await playProcessed();
    _projApplySettings({ outputGainDb: 100 }, { whole: false });
    return { finite: data.every(Number.isFinite), peak: _rt.peak(data), outputGainDb };
  });
  assert.equal(r.finite, true);
  assert.ok(r.peak > 0.01, 'the render still sounds: ' + r.peak);
  assert.equal(r.outputGainDb, 36);
  await page.waitForFunction(() => Math.abs(_currentTrimNode.gain.value - Math.pow(10, 36 / 20)) < 1e-3, null, WAIT);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('the level controls are readable: boost, cut and neutral labels and the Master Controls pane', async () => {
  const page = await levelsPage();
  await page.evaluate(axeSource);
  for (const db of [0, 6, -6]) {
    const r = await page.evaluate(async (v) => {
      setInputGainDb(v);
      setOutputGainDb(v);
      _syncWetGainFromInput(v);
      const res = await axe.run({ include: [['#waveformOriginalControls'], ['#waveformProcessedControls'], ['#topPane-master']] },
        { runOnly: { type: 'rule', values: ['color-contrast'] } });
      return {
        checked: res.passes.reduce((n, rule) => n + rule.nodes.length, 0),
        violations: res.violations.flatMap((rule) => rule.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`)),
      };
    }, db);
    assert.deepEqual(r.violations, [], 'at ' + db + ' dB');
    assert.ok(r.checked >= 14, `axe checked ${r.checked} texts`);
  }
  assert.deepEqual(page.errors, []);
});
