// Per-panel presets on the real page in headless Chromium, driven by real clicks and keys: every
// factory preset of the thirteen bars against the panels' tables, nothing else of the settings moved
// and no render started; the ring modulator's LFO rate under its slider's floor; saving, renaming in
// place, the lanes' scale state, deleting, damaged stores, names that are not plain words, global
// undo, and the bar's look and contrast.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage, closeVorlithAtStart } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';
import { wavBytes } from '../fixtures/audio.mjs';
import { dialogShown } from './lib/dialogs.mjs';

const env = usePage();
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The factory presets, panel by panel: a header of the control ids a preset sets, then one row per
// preset in button order, each with the button's text where it is shorter than the name.
const FACTORY = {
  reverb: `decay reverseBuild buildShape density preDelay diffusion reverbMod highDamp lowDamp reverbMix
    Dense Hall | 5 80 50 90 30 80 30 70 20 100
    Small Room | 1.5 60 25 60 8 45 10 40 35 75
    Plate | 2.5 70 40 75 12 70 20 55 25 85
    Cathedral | 8 90 65 95 60 90 40 35 10 100`,
  delay: `delayTime feedback pingPong delayMix
    Ping Pong | 0.375 65 100 70
    Slapback | 0.075 15 0 55
    Long Echo | 0.5 75 40 80
    Cascade | 0.25 80 60 75`,
  granular: `grainSize grainDensity grainRandom grainReverse grainPitchScatter grainPanSpread grainSpray granularMix
    Cloud | 250 75 25 0 3 60 20 70
    Glitch | 12 90 95 40 0 80 80 85
    Fine Mist | 35 60 45 0 5 40 15 60
    Chunks | 400 35 20 0 0 20 5 65
    Shimmer | 20 70 60 50 7 90 25 65
    Pitch Cloud | 120 65 40 20 12 85 35 72`,
  pitch: `pitchShift timeStretch pitchMix
    Oct Down | -12 100 80
    Oct Up | 12 100 80
    Fifth Down | -7 100 60
    Slow | 0 150 100`,
  comb: `combFreq combResonance combFeedback combMix
    Flanger | 800 70 85 65
    Resonant | 200 90 90 80
    Subtle | 2000 35 45 40`,
  shimmer: `shimmerPitch shimmerDecay shimmerDensity shimmerFeedback shimmerTilt shimmerMix
    Soft Octave | 12 6 60 30 30 70
    Shimmer Pad | 12 10 80 50 50 85
    Fifth Up | 7 5 55 25 25 65
    Infinite | 12 14 95 75 75 90`,
  distortion: `distortion distortionType distortionTone distortionDownsample distortionGain distortionMix
    Warm Tape | 25 soft 75 1 -2 80
    Crunch | 55 hard 60 1 -4 100
    Fuzz | 80 fold 55 1 -6 90
    Destroy | 100 crush 40 32 -8 100`,
  hypercomb: `ultraFlangeDelay ultraShiftDelay ultraShiftHz ultraDispersion ultraDispFreq ultraResonance ultraFeedback ultraMix hyperLfoShape hyperLfoSync hyperLfoRate hyperLfoAmtA hyperLfoAmtB hyperLfoPhase hyperPathASpread hyperPathBSpread hyperCrossFb
    Flange Veil | 5 5 0 0 800 0 0 70 sine free 1 0 0 0 0 0 0
    Shepherd Comb | 8 8 25 4 1200 40 55 80 sine free 1 0 0 90 3 3 10
    Phaser Hybrid | 3 3 0 8 600 60 30 75 triangle 1 1 1.5 1.5 90 1.5 1.5 15
    Inharmonic | 12 10 60 6 2000 70 80 85 sine 2 0.5 3 2 45 5 4 20`,
  chorus: `chorusRate chorusDepth chorusVoices chorusWidth chorusPreDelay chorusFeedback chorusTone chorusShape chorusPhaseMode chorusMix
    Classic Chorus = Classic | 0.5 40 4 80 10 0 20000 sine normal 70
    Lush Ensemble = Ensemble | 0.25 60 8 100 15 15 16000 sine normal 85
    Shimmer Vox | 1.5 30 6 90 8 5 20000 sine quadrature 65
    Thick Pad | 0.15 75 8 100 20 25 14000 triangle normal 90
    Dimension D | 0.35 35 6 100 12 30 12000 sine inverted 80
    Tape Warble | 0.8 55 5 85 14 20 9000 random quadrature 75`,
  ringmod: `ringFreq ringShape ringLfoRate ringLfoSync ringLfoDepth ringMix ringStereo
    Robot Voice | 200 sine 0 off 0 100 0
    Metal Bell | 680 sine 0.5 free 30 80 50
    Sci-Fi | 450 square 3 free 60 90 75
    Tremolo | 5 sine 0 off 0 100 0`,
  vowelfilter: `vowelPos vowelFormantShift vowelResonance vowelFeedback vowelStereoSpread vowelMix
    Throat Opening = Throat | 2 3 180 0 15 100
    Crystal Voice = Crystal | 2 10 220 0 25 90
    Deep Drone = Drone | 4 -8 80 0 0 100
    Vowel Arc = Arc | 0 0 100 0 20 100
    Growl | 1 0 240 60 10 100
    Alien Voice = Alien | 2 12 200 70 30 85`,
  bodeshift: `bodeFreq bodeDelay bodeFeedback bodeSmear bodeCross bodeHpf bodeLpf bodeSideband bodeMix
    Subtle Rise = Rise | 10 500 55 0 0 80 8000 up 75
    Spiral Down = Spiral | -30 375 70 25 20 60 6000 down 85
    Metallic Echo = Metal | 80 200 50 45 0 120 10000 both 80
    Deep Space = Space | 3 1000 80 60 35 40 5000 up 90`,
  spectralfreeze: `sfBand1Freeze sfBand2Freeze sfBand3Freeze sfBand4Freeze sfLfoRate sfLfoDepth sfPhaseDrift sfBleedRate sfTransThresh sfFeedback sfFeedbackShift sfMix
    Cloud Hold | 0 90 90 60 0.2 0 50 0 0 0 2 100
    Shimmer Pad | 0 70 85 20 0.3 25 85 0 0 0 2 90
    Low Drone | 90 80 20 0 0.1 15 30 0 0 10 0 100
    Breathing | 20 75 75 40 0.25 60 60 0 0 0 2 85
    Phase Ghost | 0 60 60 60 0.15 20 100 5 0 0 2 80
    Feedback Rise | 0 85 85 50 0.2 0 70 0 0 40 2 100`,
};

// [{ name, label, values: {id: text} }] of a panel's table.
function factoryRows(key) {
  const [head, ...rows] = FACTORY[key].split('\n').map((line) => line.trim());
  const ids = head.split(' ');
  return rows.map((row) => {
    const [title, cells] = row.split(' | ');
    const [name, label = name] = title.split(' = ');
    const values = Object.fromEntries(cells.split(' ').map((v, i) => [ids[i], v]));
    return { name, label, values };
  });
}

// The button group lit for a hidden input, as [button class, data attribute].
const GROUPS = { ringShape: ['ring-shape-btn', 'shape'], ringLfoSync: ['ring-lfo-sync-btn', 'sync'],
  chorusShape: ['chorus-shape-btn', 'shape'], chorusPhaseMode: ['chorus-phase-btn', 'phase'],
  bodeSideband: ['bode-side-btn', 'side'] };

const KEYS = Object.keys(FACTORY);
const bar = (key) => `#${key}Panel .panel-preset-bar`;
const settled = (page) => page.waitForFunction(() => _guPre === null && _guTimer === 0);
const stored = (page, key) => page.evaluate((k) => localStorage.getItem('rrPanel_' + k), key);
const savedNames = (page, key) => page.evaluate((k) =>
  [...document.querySelectorAll(`#${k}PanelPresetsList .panel-preset-item`)].map((row) =>
    [row.querySelector('.panel-preset-custom-btn').textContent, row.querySelector('.panel-preset-delete').textContent]), key);

async function pageWithPanels(keys = KEYS) {
  const page = await openPage(env.session, '/');
  for (const key of keys) await expandPanel(page, key + 'Panel');
  return page;
}

// Types a name into a panel's field with the keyboard and saves by a click on "Save" or by Enter;
// saveByHand then waits for the field to clear, as it does once the name is stored.
async function typeAndSave(page, key, name, { enter = false } = {}) {
  await page.click(`#${key}PanelPresetName`);
  await page.keyboard.type(name);
  if (enter) await page.keyboard.press('Enter');
  else await page.click(`#${key}PanelPresetSave`);
}

async function saveByHand(page, key, name, options) {
  await typeAndSave(page, key, name, options);
  await page.waitForFunction((k) => document.getElementById(k + 'PanelPresetName').value === '', key);
}

// Moves a slider as a user's drag ends: its value, then its input and change events.
async function slide(page, id, value) {
  await page.evaluate(([i, v]) => {
    const el = document.getElementById(i);
    el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, [id, value]);
}

test('every factory button: the table\'s values, nothing else of the settings moved, no render started', async () => {
  const page = await pageWithPanels();
  const rate = await contextRate(page);
  await importAndWait(page, 'Panel probe.wav', wavBytes({ rate, frames: rate / 4 }));
  await page.evaluate(() => { if (!_autoProcessEnabled) toggleAutoProcess(); });
  // The controls no factory preset of their panel sets start away from anything a preset would give.
  await page.evaluate(() => {
    for (const [id, v] of [['pitchGrainSize', 200], ['pitchOverlap', 40], ['vowelCentreFreq', 5.5]]) {
      document.getElementById(id).value = String(v);
    }
    setChorusRateSync('1');
    setBodeDelaySync('2');
  });
  // The watch can see a render: any other button of a panel starts one.
  await page.click('.ring-shape-btn[data-shape="saw"]');
  await page.waitForFunction(() => _autoProcessTimer !== 0 || _processAudioRunning);
  await page.waitForFunction(() => _autoProcessTimer === 0 && !_processAudioRunning, null, { timeout: 30000 });

  const failures = [];
  for (const key of KEYS) {
    const buttons = await page.$$eval(`${bar(key)} .panel-preset-btn`, (list) => list.map((b) => b.textContent));
    assert.deepEqual(buttons, factoryRows(key).map((r) => r.label), key + ' buttons');
    for (const { name, label, values } of factoryRows(key)) {
      const before = await page.evaluate(() => _projCollectSettings());
      await page.click(`${bar(key)} .panel-preset-btn >> text="${label}"`);
      // The auto-process watch answers a click one task later; this task runs after it.
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      const r = await page.evaluate((ids) => ({
        after: _projCollectSettings(),
        armed: [_autoProcessDragActive, _autoProcessTimer !== 0, _processAudioRunning],
        controls: Object.fromEntries(ids.map((id) => {
          const el = document.getElementById(id);
          return [id, { value: el.value, type: el.type, min: el.min, max: el.max }];
        })),
      }), Object.keys(values));
      const where = `${key} "${name}"`;
      if (r.armed.some(Boolean)) failures.push(`${where}: render armed ${r.armed}`);
      for (const [id, text] of Object.entries(values)) {
        const c = r.controls[id];
        // A range control shows the value inside its range.
        const want = c.type === 'range' ? String(Math.min(Number(c.max), Math.max(Number(c.min), Number(text)))) : text;
        if (c.value !== want) failures.push(`${where}: ${id} ${c.value}, expected ${want}`);
      }
      for (const id of Object.keys({ ...before.domInputs, ...r.after.domInputs })) {
        if (id in values) continue;
        const [a, b] = [JSON.stringify(before.domInputs[id]), JSON.stringify(r.after.domInputs[id])];
        if (a !== b) failures.push(`${where}: ${id} moved ${a} -> ${b}`);
      }
      for (const k of Object.keys({ ...before, ...r.after })) {
        if (k !== 'domInputs' && JSON.stringify(before[k]) !== JSON.stringify(r.after[k])) failures.push(`${where}: ${k} moved`);
      }
    }
  }
  assert.deepEqual(failures, []);
  const lit = await page.evaluate((groups) => Object.fromEntries(Object.entries(groups).map(([id, [cls, attr]]) =>
    [id, [document.getElementById(id).value, [...document.querySelectorAll('.' + cls + '.active')].map((b) => b.dataset[attr])]])),
  GROUPS);
  for (const [id, [value, active]] of Object.entries(lit)) assert.deepEqual(active, [value], id + ' lights its choice');
  assert.deepEqual(page.errors, []);
});

test('"Robot Voice" and "Tremolo": LFO rate shown at the slider\'s 0.01, the LFO off, so the rate is not heard', async () => {
  const page = await pageWithPanels(['ringmod']);
  await installRenderFixtures(page);
  for (const name of ['Robot Voice', 'Tremolo']) {
    await page.click(`${bar('ringmod')} .panel-preset-btn >> text="${name}"`);
    const r = await page.evaluate(async () => {
      const sr = 48000;
      const left = _rt.noise(4800, 7);
      const right = _rt.noise(4800, 8);
      const run = async (rate) => {
        document.getElementById('ringLfoRate').value = String(rate);
        return _rt.wireStage(applyRingMod, left, right, sr);
      };
      const shown = [document.getElementById('ringLfoRate').value, document.getElementById('ringLfoRateValue').textContent,
        document.getElementById('ringLfoSync').value, document.getElementById('ringLfoDepth').value];
      const slow = await run(0.01);
      const fast = await run(10);
      // With the LFO running the same two rates differ: the comparison can hear a rate.
      setRingLfoSync('free');
      document.getElementById('ringLfoDepth').value = '50';
      const runningSlow = await run(0.01);
      const runningFast = await run(10);
      const same = (a, b) => a.every((ch, c) => ch.every((v, i) => v === b[c][i]));
      return { shown, quiet: same(slow, fast), running: same(runningSlow, runningFast),
        finite: slow.every((ch) => ch.every(Number.isFinite)) };
    });
    assert.deepEqual(r.shown, ['0.01', 'Off', 'off', '0'], name);
    assert.equal(r.quiet, true, name + ': the rate makes no difference with the LFO off');
    assert.equal(r.running, false, name + ': with the LFO on it does');
    assert.equal(r.finite, true);
  }
  assert.deepEqual(page.errors, []);
});

test('saving: Save and Enter, an empty name stores nothing, a name saved twice keeps its place with the new values', async () => {
  const page = await pageWithPanels(['reverb']);
  await page.click('#reverbPanelPresetSave');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'reverbPanelPresetName', 'an empty name focuses the field');
  assert.equal(await stored(page, 'reverb'), null);

  await slide(page, 'decay', 4.2);
  await saveByHand(page, 'reverb', 'Night');
  await slide(page, 'decay', 6.6);
  await saveByHand(page, 'reverb', '  Day ', { enter: true });
  await slide(page, 'decay', 9.1);
  await slide(page, 'lowDamp', 44);
  await saveByHand(page, 'reverb', 'Night');
  assert.deepEqual(await savedNames(page, 'reverb'), [['Night', '×'], ['Day', '×']]);
  const s = JSON.parse(await stored(page, 'reverb'));
  assert.deepEqual(Object.keys(s), ['Night', 'Day']);
  assert.deepEqual(s.Night, { decay: '9.1', reverseBuild: '100', buildShape: '50', density: '70', preDelay: '0',
    diffusion: '50', reverbMod: '0', highDamp: '30', lowDamp: '44', reverbMix: '100' });
  assert.equal(s.Day.decay, '6.6');

  await slide(page, 'decay', 1);
  await page.click('#reverbPanelPresetsList .panel-preset-custom-btn >> text="Night"');
  assert.deepEqual(await page.evaluate(() => [decay.value, lowDamp.value, decayValue.textContent]), ['9.1', '44', '9.1 s']);
  assert.deepEqual(page.errors, []);
});

// Each lane's scale state is moved away after saving, then the saved row brings it back.
const LANES = [
  { key: 'comb', set: () => { toggleCombFreqChromatic(); setCombFreqRoot(9); setCombFreqScale('dorian');
    window.combEnvelope = [{ x: 0, y: 0.1 }, { x: 1, y: 0.9 }]; },
  away: () => { toggleCombFreqChromatic(); setCombFreqRoot(2); setCombFreqScale(''); window.combEnvelope = [{ x: 0, y: 0.5 }]; },
  read: () => [_combFreqChromatic, _combFreqRoot, _combFreqScale, combFreqScaleSelect.value,
    document.querySelector('#combFreqRootBtns .active').textContent, combFreqChromaticBtn.classList.contains('active'),
    JSON.stringify(combEnvelope), combFreq.value],
  want: [true, 9, 'dorian', 'dorian', 'A', true, '[{"x":0,"y":0.1},{"x":1,"y":0.9}]', '640'], control: ['combFreq', 640] },
  { key: 'pitch', set: () => { togglePitchChromatic(); setPitchRoot(4); setPitchScale('dorian'); setPitchEnvRange(6);
    window.pitchEnvelope = [{ x: 0, y: 0.2 }, { x: 1, y: 0.7 }]; window.timeStretchEnvelope = [{ x: 0.5, y: 0.3 }]; },
  away: () => { togglePitchChromatic(); setPitchRoot(0); setPitchScale(''); setPitchEnvRange(24);
    window.pitchEnvelope = [{ x: 0, y: 0.5 }]; window.timeStretchEnvelope = [{ x: 0, y: 0.5 }]; },
  read: () => [_pitchChromatic, _pitchRoot, _pitchScale, pitchScaleSelect.value,
    document.querySelector('#pitchRootBtns .active').textContent, pitchChromaticBtn.classList.contains('active'),
    JSON.stringify([pitchEnvelope, timeStretchEnvelope]), pitchEnvRange, pitchShift.value],
  want: [true, 4, 'dorian', 'dorian', 'E', true, '[[{"x":0,"y":0.2},{"x":1,"y":0.7}],[{"x":0.5,"y":0.3}]]', 6, '5'],
  control: ['pitchShift', 5] },
];

test('a saved comb or pitch preset brings back its lane\'s chromatic mode, root, scale, range and point lists', async () => {
  for (const lane of LANES) {
    const page = await pageWithPanels([lane.key]);
    await page.evaluate(`(${lane.set})()`);
    await slide(page, ...lane.control);
    await saveByHand(page, lane.key, 'Lane');
    await page.evaluate(`(${lane.away})()`);
    await slide(page, lane.control[0], 0);
    assert.notDeepEqual(await page.evaluate(`(${lane.read})()`), lane.want, lane.key + ' moved away');
    await page.click(`#${lane.key}PanelPresetsList .panel-preset-custom-btn`);
    assert.deepEqual(await page.evaluate(`(${lane.read})()`), lane.want, lane.key);
    // A second apply leaves the mode on: it is only switched when it differs.
    await page.click(`#${lane.key}PanelPresetsList .panel-preset-custom-btn`);
    assert.deepEqual(await page.evaluate(`(${lane.read})()`), lane.want, lane.key + ' again');
    assert.deepEqual(page.errors, []);
  }
});

test('a save the storage refuses says so and keeps the name in the field; the list stays as stored', async () => {
  const page = await pageWithPanels(['comb']);
  await saveByHand(page, 'comb', 'Kept');
  // Fill the origin's storage to the brim: chunks from 1 MiB down to one character, each until refused.
  const full = await page.evaluate(() => {
    let n = 0;
    let refusals = 0;
    for (let size = 1 << 20; size >= 1; size >>= 1) {
      const chunk = 'x'.repeat(size);
      for (;;) {
        try {
          localStorage.setItem('__filler' + n, chunk);
          n++;
        } catch (err) {
          if (err.name === 'QuotaExceededError') refusals++;
          break;
        }
      }
    }
    window.__fillers = n;
    return refusals;
  });
  assert.equal(full, 21, 'every chunk size was refused once');
  await typeAndSave(page, 'comb', 'Lost');
  const d = await dialogShown(page);
  assert.deepEqual([d.title, d.icon, d.message], ['Save Failed', '⚠',
    'The panel preset could not be saved: the storage is full or not available.']);
  assert.equal(await page.evaluate(() => combPanelPresetName.value), 'Lost');
  assert.deepEqual(await savedNames(page, 'comb'), [['Kept', '×']]);
  assert.deepEqual(Object.keys(JSON.parse(await stored(page, 'comb'))), ['Kept']);
  await page.evaluate(() => { for (let n = 0; n < window.__fillers; n++) localStorage.removeItem('__filler' + n); });
  assert.deepEqual(page.errors.filter((e) => !e.startsWith('panel presets:')), []);
});

test('deleting a row asks nothing, keeps the other rows and leaves the controls as they are', async () => {
  const page = await pageWithPanels(['delay']);
  for (const name of ['One', 'Two', 'Three']) await saveByHand(page, 'delay', name);
  await page.click(`${bar('delay')} .panel-preset-btn >> text="Cascade"`);
  const before = await page.evaluate(() => JSON.stringify(_projCollectSettings()));
  await page.click('#delayPanelPresetsList .panel-preset-item:nth-child(2) .panel-preset-delete');
  assert.deepEqual(await savedNames(page, 'delay'), [['One', '×'], ['Three', '×']]);
  assert.deepEqual(Object.keys(JSON.parse(await stored(page, 'delay'))), ['One', 'Three']);
  assert.equal(await page.evaluate(() => document.getElementById('adModal-overlay').classList.contains('active')), false);
  assert.equal(await page.evaluate(() => JSON.stringify(_projCollectSettings())), before);
  assert.deepEqual(page.errors, []);
});

test('a damaged store shows an empty list at start-up, and the next save writes a clean one', async () => {
  // One damaged value per panel, all read by one start-up.
  const cases = [['reverb', 'null'], ['delay', '[]'], ['granular', '3'], ['comb', '"x"'], ['shimmer', '{"broken'],
    ['chorus', '[{"a":1}]'], ['ringmod', 'true']];
  const page = await openPage(env.session, '/');
  await page.evaluate((list) => { for (const [k, v] of list) localStorage.setItem('rrPanel_' + k, v); }, cases);
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true);
  await closeVorlithAtStart(page);
  for (const [key] of cases) assert.deepEqual(await savedNames(page, key), [], key);
  await expandPanel(page, 'granularPanel');
  await saveByHand(page, 'granular', 'Fresh');
  assert.deepEqual(Object.keys(JSON.parse(await stored(page, 'granular'))), ['Fresh']);
  assert.deepEqual(page.errors, []);
});

test('names are plain keys and plain text: "__proto__", "constructor" and markup survive a reload', async () => {
  const page = await pageWithPanels(['bodeshift']);
  // "808" looks like an index, which a plain object would list first.
  const names = ['__proto__', 'constructor', '<img src=x onerror="window.__hit=1">', 'Wide  spaced', '808',
    'Back\\slash "quoted" {[,]}', '夜'];
  for (const [i, name] of names.entries()) {
    await slide(page, 'bodeFreq', 10 * (i + 1));
    await saveByHand(page, 'bodeshift', name);
  }
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true);
  await closeVorlithAtStart(page);
  await expandPanel(page, 'bodeshiftPanel');
  assert.deepEqual(await savedNames(page, 'bodeshift'), names.map((n) => [n, '×']));
  for (const [i, name] of names.entries()) {
    await slide(page, 'bodeFreq', 0);
    await page.locator('#bodeshiftPanelPresetsList .panel-preset-custom-btn').nth(i).click();
    assert.equal(await page.evaluate(() => bodeFreq.value), String(10 * (i + 1)), name);
  }
  const r = await page.evaluate(() => ({
    own: Object.keys(JSON.parse(localStorage.getItem('rrPanel_bodeshift'))).sort(),
    images: document.querySelectorAll('#bodeshiftPanelPresetsList img').length,
    hit: window.__hit === 1, polluted: ({}).bodeFreq !== undefined,
  }));
  assert.deepEqual(r, { own: [...names].sort(), images: 0, hit: false, polluted: false });
  // A store written by hand keeps its written order too, whatever its spacing and nesting.
  const written = await page.evaluate(() => {
    localStorage.setItem('rrPanel_delay', ' {\n "2" : {"delayMix": "5"}, "b":{"delayMix":"6","x":[1,{"y":"}],"}]},\t"1":{} }');
    renderPanelPresets('delay');
    return [...document.querySelectorAll('#delayPanelPresetsList .panel-preset-custom-btn')].map((b) => b.textContent);
  });
  assert.deepEqual(written, ['2', 'b', '1']);
  // Deleting "__proto__" deletes that row only.
  await page.locator('#bodeshiftPanelPresetsList .panel-preset-delete').first().click();
  assert.deepEqual((await savedNames(page, 'bodeshift')).map(([n]) => n), names.slice(1));
  assert.deepEqual(page.errors, []);
});

test('Ctrl+Z undoes a factory preset as one step, and Ctrl+Shift+Z brings it back', async () => {
  const page = await pageWithPanels(['vowelfilter']);
  const read = () => page.evaluate(() => ['vowelPos', 'vowelFormantShift', 'vowelResonance', 'vowelFeedback', 'vowelMix',
    'vowelCentreFreq'].map((id) => document.getElementById(id).value));
  const start = await read();
  await page.click(`${bar('vowelfilter')} .panel-preset-btn >> text="Growl"`);
  const growl = await read();
  assert.deepEqual(growl, ['1', '0', '240', '60', '100', start[5]]);
  await settled(page);
  assert.equal(await page.evaluate(() => _guStack.length), 1);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await read(), start);
  assert.deepEqual(await page.evaluate(() => [_guStack.length, _guRedo.length]), [0, 1]);
  await page.keyboard.press('Control+Shift+z');
  assert.deepEqual(await read(), growl);
  assert.deepEqual(page.errors, []);
});

test('the bar with saved rows: a screenshot to look at, and every text readable', async () => {
  const page = await pageWithPanels(['chorus']);
  for (const name of ['Slow wide', 'A rather long preset name that runs on']) await saveByHand(page, 'chorus', name);
  await page.locator('#chorusPanel').screenshot({ path: '/tmp/panel-presets-chorus.png' });
  await page.evaluate(axeSource);
  await page.evaluate(() => { document.getElementById('colorBendsCanvas').style.display = 'none'; });
  const r = await page.evaluate(async () => {
    const res = await axe.run({ include: [['#chorusPanel .panel-preset-bar']] },
      { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return {
      checked: res.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      violations: res.violations.flatMap((rule) => rule.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`)),
    };
  });
  assert.deepEqual(r.violations, []);
  assert.ok(r.checked >= 10, `axe checked ${r.checked} texts`);
  assert.deepEqual(page.errors, []);
});
