// The preset record (real page in headless Chromium): reading rules, carried keys of modules not on
// the page yet, tempo-relative delay and the tempo question, chain order and power states,
// automation, the remapper defaults, the save form and its "Last" strip, and crafted records.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage, closeVorlithAtStart } from './lib/page.mjs';
import { dialogShown, clickDialogButton } from './lib/dialogs.mjs';
import { seededRandom } from '../fixtures/seeded.mjs';

const env = usePage();

// A fresh page whose library has loaded, with helpers: __apply(record, name) stores the record as a
// user preset and applies it; __val(id) reads a control's value.
async function presetPage() {
  const page = await openPage(env.session, '/');
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  await page.evaluate(() => {
    window.__apply = (rec, name = 'Probe') => {
      _VLMCache.presets[name] = rec;
      return loadCustomPreset(name);
    };
    window.__val = (id) => document.getElementById(id).value;
  });
  return page;
}

test('reading rules: or d, absent d, present, plain, and a control the test adds', async () => {
  const page = await presetPage();
  // [record, control or carried key, value afterwards]; applied in order on one page.
  const cases = [
    [{ reverseBuild: 0 }, 'reverseBuild', '100'],
    [{ reverseBuild: '0' }, 'reverseBuild', '0'],
    [{ reverseBuild: '' }, 'reverseBuild', '100'],
    [{}, 'reverseBuild', '100'],
    [{ diffusion: '75' }, 'diffusion', '75'],
    [{}, 'decay', '5.1'],              // plain and absent: the middle of 0.1..10 on its 0.1 step
    [{}, 'masterVolume', '50'],
    [{ masterVolume: 1e9 }, 'masterVolume', '100'], // clamped into the range
    [{ tailLength: -3 }, 'tailLength', '0'],
    [{ grainReverse: '40' }, 'grainReverse', '40'],
    [{}, 'grainReverse', '40'],         // present: an absent key keeps the value
    [{ combMix: 0 }, '*combMix', '30'], // read back through the collected settings
    [{ combMix: '0' }, '*combMix', '0'],
    [{}, '*delayHpf', '20'],
    [{ shimmerFeedback: '30' }, '*shimmerTilt', '30'],
    [{ shimmerFeedback: '30', shimmerTilt: '12' }, '*shimmerTilt', '12'],
    [{ pitchTiming: 'fast' }, '*pitchTiming', 'classic'],
    [{ pitchTiming: 'precise' }, '*pitchTiming', 'precise'],
  ];
  const got = await page.evaluate(async (list) => {
    const out = [];
    for (const [rec, where] of list) {
      await __apply(rec);
      out.push(where.startsWith('*') ? _collectPresetSettings()[where.slice(1)] : __val(where));
    }
    // The comb panel's control takes the rule's value itself.
    const ctl = document.getElementById('combMix');
    await __apply({ combMix: 0 });
    const fromNumber = ctl.value;
    await __apply({ combMix: '0' });
    return { out, fromNumber, fromText: ctl.value, collected: _collectPresetSettings().combMix };
  }, cases);
  assert.deepEqual(got.out, cases.map((c) => c[2]));
  assert.deepEqual([got.fromNumber, got.fromText, got.collected], ['30', '0', '0']);
  assert.deepEqual(page.errors, []);
});

test('keys of modules not on the page are carried into later records until a record changes them', async () => {
  const page = await presetPage();
  const r = await page.evaluate(async () => {
    await __apply({ combMix: '45', chorusRateSync: '0.5', hpf: '1234.5', pitchEnvRange: 12, pitchStepMode: true,
      bodeFreqEnvRange: 'med', pitchViewCenterSt: -3 });
    const first = _collectPresetSettings();
    await __apply({ hpf: 'abc' });
    const second = _collectPresetSettings();
    const pick = (rec) => [rec.combMix, rec.chorusRateSync, rec.hpf, rec.pitchEnvRange, rec.pitchStepMode,
      rec.bodeFreqEnvRange, rec.pitchViewCenterSt];
    return { first: pick(first), second: pick(second), json: JSON.parse(JSON.stringify(second)).pitchViewCenterSt };
  });
  assert.deepEqual(r.first, ['45', '0.5', '1234.5', 12, true, 'med', -3]);
  // or d / absent d keys take their defaults; present keys and a cutoff that is no number stay.
  assert.deepEqual(r.second, ['30', 'free', '1234.5', 12, true, 'med', 0]);
  assert.equal(r.json, 0);
});

test('delay time follows the tempo in beats, clamped to 0.01..2 s', async () => {
  const page = await presetPage();
  // [record, current bpm, delay seconds afterwards]
  const cases = [
    [{ bpm: '120', delayTimeBeats: 1 }, 90, 0.6667],
    [{ bpm: '120', delayTimeBeats: 0.1 }, 300, 0.02],
    [{ bpm: '120', delayTimeBeats: 8 }, 60, 2],
    [{ bpm: '120', delayTime: '0.5' }, 60, 1],
    [{ bpm: 'fast', delayTime: '0.25' }, 60, 0.5], // a stored tempo that is no number counts as 120
    [{ delayTime: '0.3' }, 150, 0.3],              // nothing to count beats from: as stored
  ];
  const got = await page.evaluate(async (list) => {
    const out = [];
    for (const [rec, bpm] of list) {
      setBPM(bpm);
      await __apply(rec);
      const again = _collectPresetSettings();
      out.push([Number(again.delayTime), again.delayTimeBeats]);
    }
    return out;
  }, cases);
  got.forEach(([seconds, beats], i) => {
    const [, bpm, want] = cases[i];
    assert.ok(Math.abs(seconds - want) < 5e-5, `case ${i}: ${seconds} s, want ${want}`);
    assert.ok(Math.abs(beats - seconds / (60 / bpm)) < 1e-9, `case ${i}: ${beats} beats`);
  });
});

test('a preset from another tempo asks to rescale the tails; Yes scales 4 s to 5.333 s', async () => {
  const page = await presetPage();
  await page.evaluate(() => {
    _VLMPrefs.set('autoRescaleBpm', false);
    setBPM(90);
    window.__done = false;
    __apply({ bpm: '120', delayTimeBeats: 1, tailLength: '4', silenceTail: '1' }).then(() => { window.__done = true; });
  });
  const shown = await dialogShown(page);
  assert.deepEqual(shown, {
    title: 'BPM Mismatch', icon: '♩',
    message: 'Preset was saved at 120.00 BPM. Current BPM is 90.00.\n\n' +
      'Rescale tail lengths to match? (Delay time is already scaled automatically.)',
    buttons: ['Keep as Saved', 'Rescale to 90.00 BPM'],
  });
  assert.equal(await page.evaluate(() => window.__done), false, 'the load settles after the answer');
  await clickDialogButton(page, 'Rescale to 90.00 BPM');
  await page.waitForFunction(() => window.__done);
  const yes = await page.evaluate(() => [Number(__val('tailLength')), Number(__val('silenceTail')),
    document.getElementById('tailLengthValue').textContent]);
  assert.ok(Math.abs(yes[0] - 5.3333) < 0.001, `tail ${yes[0]}`);
  assert.ok(Math.abs(yes[1] - 1.3333) < 0.001, `silence ${yes[1]}`);
  assert.match(yes[2], /^5\.333 s/);

  await page.evaluate(() => {
    window.__done = false;
    __apply({ bpm: '120', tailLength: '4' }).then(() => { window.__done = true; });
  });
  await dialogShown(page);
  await clickDialogButton(page, 'Keep as Saved');
  await page.waitForFunction(() => window.__done);
  assert.equal(await page.evaluate(() => __val('tailLength')), '4');

  // Within half a beat per minute nothing is asked; the preference or the Vorlith view rescale silently.
  const quiet = await page.evaluate(async () => {
    const out = [];
    setBPM(120.4);
    await __apply({ bpm: '120', tailLength: '4' });
    out.push(__val('tailLength'));
    setBPM(90);
    _VLMPrefs.set('autoRescaleBpm', true);
    await __apply({ bpm: '120', tailLength: '3' });
    out.push(__val('tailLength'));
    _VLMPrefs.set('autoRescaleBpm', false);
    window._vorlithPresetLoad = true;
    await __apply({ bpm: '60', tailLength: '3' });
    window._vorlithPresetLoad = false;
    out.push(__val('tailLength'));
    return { out, open: document.getElementById('adModal-overlay').classList.contains('active') };
  });
  assert.deepEqual(quiet, { out: ['4', '4', '2'], open: false });
});

test('chain order: completed when valid, refused with duplicates or unknown keys; power states merge', async () => {
  const page = await presetPage();
  const older = ['filters', 'reverb', 'delay', 'granular', 'pitch', 'comb', 'shimmer', 'distortion', 'hypercomb',
    'chorus', 'ringmod'];
  const cases = [
    [older, ['vowelfilter', 'bodeshift', ...older, 'spectralfreeze']],
    [['delay', 'reverb'], ['delay', 'reverb', 'vowelfilter', 'bodeshift', 'filters', 'spectralfreeze', 'granular',
      'pitch', 'comb', 'shimmer', 'distortion', 'hypercomb', 'chorus', 'ringmod']],
    [['reverb', 'reverb'], null],
    [['reverb', 'toString'], null],
    [['reverb', 7], null],
    ['reverb', null],
  ];
  const got = await page.evaluate(async (list) => {
    const out = [];
    const same = processOrder;
    for (const [order] of list) {
      processOrder.splice(0, processOrder.length, ...VLM_LAYER_KEYS);
      processOrder.reverse();
      const before = processOrder.slice();
      await __apply({ processOrder: order });
      out.push({ order: processOrder.slice(), unchanged: before.join() === processOrder.join(), same: same === processOrder });
    }
    return out;
  }, cases);
  got.forEach((r, i) => {
    const want = cases[i][1];
    assert.equal(r.same, true);
    if (want) assert.deepEqual(r.order, want, `case ${i}`);
    else assert.equal(r.unchanged, true, `case ${i} is refused`);
  });

  const power = await page.evaluate(async () => {
    layerStates.spectralfreeze = true;
    layerStates.reverb = true;
    syncLayerStatesToDOM();
    document.getElementById('reverbPanel').classList.add('panel-collapsed');
    await __apply({ layerStates: { reverb: false, delay: true, chorus: 'yes', bogus: true } });
    return { states: { ...layerStates }, toggle: document.getElementById('reverbToggle').classList.contains('active'),
      collapsed: document.getElementById('reverbPanel').classList.contains('panel-collapsed'),
      inactive: document.getElementById('reverbPanel').classList.contains('panel-inactive') };
  });
  assert.equal(power.states.spectralfreeze, true, 'a module the record does not name keeps its power');
  assert.deepEqual([power.states.reverb, power.states.delay, power.states.chorus, 'bogus' in power.states],
    [false, true, false, false]);
  assert.deepEqual([power.toggle, power.collapsed, power.inactive], [false, false, true]);
});

test('automation: every lane flat and off, then the stored lanes the registry knows, checked', async () => {
  const page = await presetPage();
  const r = await page.evaluate(async () => {
    automEnabled.density = true;
    automEnvelopes.density = [{ x: 0, y: 0.1 }, { x: 1, y: 0.9 }];
    _automCurveSubModes.reverbMix = 'attractor';
    await __apply({
      automEnvelopes: {
        decay: [{ x: 1, y: 0.2 }, { x: NaN, y: 0.5 }, { x: 0, y: 1.5 }, 'x', { x: 0.5, y: 0.4, curve: 0.3, slOut: 'a' }],
        preDelay: [{ x: 0.5, y: 0.5 }, { x: 'a', y: 0 }],
        nope: [{ x: 0, y: 0 }, { x: 1, y: 1 }],
      },
      automEnabled: { decay: true, preDelay: 'yes', nope: true },
      automAttrNodes: { decay: [{ x: 0.5, y: 0.9, sigma: -1 }, { y: 1 }], nope: [] },
      automCurveSubModes: { decay: 'attractor', preDelay: 'spiral' },
    });
    return { decay: automEnvelopes.decay, preDelay: automEnvelopes.preDelay, density: automEnvelopes.density,
      on: [automEnabled.decay, !!automEnabled.preDelay, automEnabled.density], nope: ['nope' in automEnvelopes,
        'nope' in automEnabled, 'nope' in automAttrNodes], nodes: automAttrNodes.decay,
      modes: [_automCurveSubModes.decay, _automCurveSubModes.preDelay, _automCurveSubModes.reverbMix],
      defaults: [AUTOM_PARAMS.density.defaultY, AUTOM_PARAMS.preDelay.defaultY] };
  });
  assert.deepEqual(r.decay, [{ x: 0, y: 1 }, { x: 0.5, y: 0.4, curve: 0.3 }, { x: 1, y: 0.2 }]);
  assert.deepEqual(r.preDelay, [{ x: 0, y: r.defaults[1], curve: 0 }, { x: 1, y: r.defaults[1] }], 'one point is refused');
  assert.deepEqual(r.density, [{ x: 0, y: r.defaults[0], curve: 0 }, { x: 1, y: r.defaults[0] }]);
  assert.deepEqual(r.on, [true, false, false]);
  assert.deepEqual(r.nope, [false, false, false]);
  assert.deepEqual(r.nodes, [{ x: 0.5, y: 0.9, sigma: 0.08, strength: 1 }]);
  assert.deepEqual(r.modes, ['attractor', undefined, 'attractor'], 'modes the record does not name stay');
});

test('a record without remapper keys: remapper off, slicer mode, 8 slots, the diagonal', async () => {
  const page = await presetPage();
  const r = await page.evaluate(async () => {
    const sel = document.getElementById('slicerDivisionSelect');
    sel.value = '16';
    onSlicerDivisionChange();
    togglePosMap();
    setPosMapMode('curve');
    applyPosMapShape('skip4');
    const tableKeys = PRESET_KEYS.filter((row) => row.read === 'remap').map((row) => row.key).sort();
    await __apply({ masterVolume: '80' });
    return { on: _posMapEnabled, mode: _posMapMode, map: _slicerMap, nodes: _posMapNodes, select: sel.value,
      tableKeys, remapKeys: Object.keys(_posmapCollectPresetKeys()).sort() };
  });
  assert.deepEqual([r.on, r.mode, r.select], [false, 'slicer', '8']);
  assert.deepEqual(r.map, [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.deepEqual(r.nodes, [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }]);
  assert.deepEqual(r.tableKeys, r.remapKeys, 'the table names every key the remapper stores');
});

test('"Last" strip and form after a load; the batch chain snapshot leaves both alone', async () => {
  const page = await presetPage();
  const r = await page.evaluate(async () => {
    const form = () => ['presetName', 'presetFolder', 'presetArtist', 'presetTags', 'presetDescription'].map(__val);
    const strip = () => [document.getElementById('presetLastLoaded').hidden,
      document.getElementById('presetLastLoadedName').textContent, localStorage.getItem('_lastLoadedPreset')];
    window._builtinPresets = [{ _name: 'Lib One', _folder: 'Cinematic', _artist: 'Someone', _tags: ['dark', 'riser'],
      _description: 'From the library', masterVolume: '61' }];
    _VLMCache.meta['Dark Swell'] = { folder: 'Risers', tags: ['a', 'b'] };
    await __apply({ masterVolume: '70' }, 'Dark Swell');
    const own = { form: form(), strip: strip() };
    await loadCustomPreset('Lib One');
    const lib = { form: form(), strip: strip(), volume: __val('masterVolume'), keys: Object.keys(_collectPresetSettings()) };
    document.getElementById('presetArtist').value = 'typed';
    await __apply({ masterVolume: '20' }, '__batchChainSnap__');
    const snap = { form: form(), strip: strip(), volume: __val('masterVolume') };
    await loadCustomPreset('Nobody');
    return { own, lib, snap, after: __val('masterVolume') };
  });
  assert.deepEqual(r.own, { form: ['Dark Swell', 'Risers', '', 'a, b', ''], strip: [false, 'Dark Swell', 'Dark Swell'] });
  assert.deepEqual(r.lib.form, ['Lib One', 'Cinematic', 'Someone', 'dark, riser', 'From the library']);
  assert.equal(r.lib.volume, '61');
  assert.equal(r.lib.keys.filter((k) => k.startsWith('_') && k !== '_fx').length, 0, 'descriptive keys are not applied');
  assert.deepEqual(r.snap, { form: ['Lib One', 'Cinematic', 'typed', 'dark, riser', 'From the library'],
    strip: [false, 'Lib One', 'Lib One'], volume: '20' });
  assert.equal(r.after, '20', 'an unknown name does nothing');
});

test('start-up shows the stored last preset as text; its button loads it', async () => {
  const page = await presetPage();
  const name = '<img src=x onerror="window.__hit=1">';
  await page.evaluate((n) => {
    localStorage.setItem('_lastLoadedPreset', n);
    localStorage.setItem('reverseReverbPresets', JSON.stringify({ [n]: { masterVolume: '37' } }));
  }, name);
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true && _vlmStorageLoaded === true);
  await closeVorlithAtStart(page); // the view opens at start and covers the strip's button
  const shown = await page.evaluate(() => ({
    hidden: document.getElementById('presetLastLoaded').hidden,
    text: document.getElementById('presetLastLoadedName').textContent,
    images: document.querySelectorAll('#presetLastLoaded img').length,
  }));
  assert.deepEqual(shown, { hidden: false, text: name, images: 0 });
  await page.click('#presetLastLoadedBtn');
  await page.waitForFunction(() => document.getElementById('masterVolume').value === '37');
  assert.equal(await page.evaluate(() => window.__hit), undefined);
});

test('a crafted record changes nothing it should not and never throws', async () => {
  const page = await presetPage();
  const r = await page.evaluate(async () => {
    const exportField = document.getElementById('exportFilenameInput');
    exportField.value = 'mine';
    const text = JSON.stringify({
      decay: 'NaN', density: {}, reverbMix: [5], diffusion: true, preDelay: 'Infinity',
      audioFile: 'C:\\evil', exportFilenameInput: '..', prefAutoRescaleBpm: true, presetName: 'x',
      reverbAlgo: 'evil', delayFilterPoles: 3, pitchStepMode: 'yes', layerStates: 'all',
      processOrder: ['reverb', 'reverb'], automEnvelopes: [1, 2], automEnabled: { __proto__: true },
      masterDyn: { amount: 'loud', type: 'glue', limiterThresh: NaN }, macros: 'x', posMapNodes: 'x',
      slicerDivision: 'abc', combEnvelope: [{ x: 0, y: 0 }], pitchEnvelope: 'flat', constructor: 'x',
    }).replace('{', '{"__proto__":{"polluted":true},');
    const before = _collectPresetSettings();
    const names = ['__proto__', 'constructor'];
    for (const name of names) {
      _VLMCache.presets[name] = JSON.parse(text);
      await loadCustomPreset(name);
    }
    await loadCustomPreset('toString');
    await loadCustomPreset(42);
    const after = _collectPresetSettings();
    const changed = Object.keys(after).filter((k) => JSON.stringify(after[k]) !== JSON.stringify(before[k]));
    const defaulted = PRESET_KEYS.filter((row) => ['plain', 'or', 'absent', 'classic', 'remap'].includes(row.read))
      .map((row) => row.key);
    return {
      changed, defaulted, export: exportField.value, polluted: ({}).polluted,
      pref: document.getElementById('prefAutoRescaleBpm').checked, algo: _reverbActiveAlgo(), poles: _delayFilterPoles,
      dyn: _mdynStoredForm(), name: __val('presetName'), file: document.getElementById('audioFile').value,
      stepMode: after.pitchStepMode,
    };
  });
  // Only keys whose rule gives an absent key a value may move (plain keys go to their middle, the
  // remapper to its preset defaults).
  assert.deepEqual(r.changed.filter((k) => !r.defaulted.includes(k) && k !== 'macros'), []);
  for (const key of ['decay', 'density', 'reverbMix', 'diffusion', 'preDelay', 'reverbAlgo', 'delayFilterPoles',
    'processOrder', 'layerStates', 'automEnvelopes', 'automEnabled', 'combEnvelope', 'pitchEnvelope', 'masterDyn']) {
    assert.equal(r.changed.includes(key), false, `${key} changed`);
  }
  assert.deepEqual([r.export, r.polluted, r.pref, r.algo, r.poles, r.file, r.name, r.stepMode],
    ['mine', undefined, false, 'schroeder', 2, '', 'constructor', false]);
  assert.deepEqual(r.dyn, { type: 'glue', amount: 0, limiterThresh: -0.5, limiterEnabled: true, bypassed: false });
  assert.deepEqual(page.errors, []);
});

test('save then load gives the saved state back, also after a restart', async () => {
  const page = await presetPage();
  const saved = await page.evaluate(async () => {
    await __apply(_collectPresetSettings(), 'Base'); // a record the program writes: carried keys take their defaults
    setBPM(96);
    for (const [id, v] of [['decay', '7.5'], ['density', '12'], ['reverbMix', '44'], ['tailLength', '2.5'],
      ['masterVolume', '81'], ['grainReverse', '25'], ['stereoWidth', '150']]) document.getElementById(id).value = v;
    setReverbAlgo('plate');
    setDelayFilterPoles(4);
    toggleLayer('reverb');
    processOrder.reverse();
    automEnabled.decay = true;
    automEnvelopes.decay = [{ x: 0, y: 0.2, curve: 0.5 }, { x: 1, y: 0.8 }];
    togglePosMap();
    _macroState[1].label = 'Swell';
    window.combEnvelope = [{ x: 0, y: 0.1 }, { x: 1, y: 0.9 }];
    for (const [id, v] of [['presetName', '  My Rise '], ['presetFolder', 'Risers'], ['presetArtist', 'Me'],
      ['presetTags', 'riser, , comb ,'], ['presetDescription', 'Slow']]) document.getElementById(id).value = v;
    await saveCustomPreset();
    return { rec: _collectPresetSettings(), meta: _VLMCache.meta['My Rise'],
      stored: JSON.parse(localStorage.getItem('reverseReverbPresets'))['My Rise'] !== undefined,
      form: ['presetName', 'presetFolder', 'presetTags'].map(__val),
      label: document.getElementById('presetSaveBtn').textContent };
  });
  assert.deepEqual(saved.meta, { folder: 'Risers', artist: 'Me', description: 'Slow', tags: ['riser', 'comb'] });
  assert.equal(saved.stored, true);
  assert.deepEqual(saved.form, ['', '', '']);
  assert.equal(saved.label, '✓ Saved');
  await page.waitForFunction(() => document.getElementById('presetSaveBtn').textContent === '💾 Save');

  const again = await page.evaluate(async () => {
    await __apply({}, 'Blank');
    const cleared = _collectPresetSettings();
    await loadCustomPreset('My Rise');
    return { cleared, rec: _collectPresetSettings() };
  });
  assert.notDeepEqual(again.cleared, saved.rec);
  assert.deepEqual(again.rec, saved.rec);

  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true && _vlmStorageLoaded === true);
  await closeVorlithAtStart(page);
  const restarted = await page.evaluate(async () => {
    setBPM(96);
    const before = _projDirty;
    await loadCustomPreset('My Rise');
    return { rec: _collectPresetSettings(), dirty: [before, _projDirty] };
  });
  assert.deepEqual(restarted.rec, saved.rec);
  assert.deepEqual(restarted.dirty, [false, true], 'a preset load is an unsaved change of the project');
});

test('saving: an empty name asks for one; a failed write says so and keeps the preset', async () => {
  const page = await presetPage();
  await page.evaluate(() => { document.getElementById('presetName').value = '   '; saveCustomPreset(); });
  const shown = await dialogShown(page);
  assert.deepEqual(shown, { title: 'Name Required', icon: '⚠', message: 'Please enter a preset name.', buttons: ['OK'] });
  await clickDialogButton(page, 'OK');
  assert.deepEqual(await page.evaluate(() => Object.keys(_VLMCache.presets)), []);

  await page.evaluate(() => {
    Storage.prototype.setItem = () => { throw new Error('quota'); };
    document.getElementById('presetName').value = '__proto__';
    window.__saved = saveCustomPreset();
  });
  const failed = await dialogShown(page);
  assert.deepEqual([failed.title, failed.message], ['Save Failed',
    'Preset could not be saved to disk. It stays available until you quit; use Export to keep a copy.']);
  await clickDialogButton(page, 'OK');
  const kept = await page.evaluate(async () => {
    await window.__saved;
    document.getElementById('masterVolume').value = '5';
    await loadCustomPreset('__proto__');
    return { own: Object.keys(_VLMCache.presets), volume: __val('masterVolume') };
  });
  assert.deepEqual(kept, { own: ['__proto__'], volume: '100' });
});

test('every button group declares exactly the choices its buttons carry, its default among them', async () => {
  const page = await presetPage();
  const r = await page.evaluate(() => {
    // The group each setter lights, seen through the one routine every group goes through.
    const real = window.vlmSetButtonGroup;
    const seen = [];
    window.vlmSetButtonGroup = (inputId, buttonClass, attr, value) => {
      seen.push({ inputId, buttonClass, attr });
      real(inputId, buttonClass, attr, value);
    };
    const groups = [];
    for (const row of PRESET_KEYS) {
      const el = document.getElementById(row.key);
      if (!row.setter || !el || el.type !== 'hidden') continue;
      seen.length = 0;
      _PRESET_SETTERS[row.setter](row.d);
      const group = seen.find((g) => g.inputId === row.key);
      const buttons = group ? [...document.querySelectorAll('.' + group.buttonClass)].map((b) => b.dataset[group.attr]) : null;
      groups.push({ key: row.key, d: row.d, choices: row.choices, buttons, input: el.value });
    }
    window.vlmSetButtonGroup = real;
    const hidden = [...document.querySelectorAll('input[type="hidden"][id]')].map((el) => el.id)
      .filter((id) => PRESET_KEYS.some((row) => row.key === id));
    return { groups, hidden: hidden.sort(), snapshot: Object.keys(_PROJ_HIDDEN_SETTERS).sort() };
  });
  assert.equal(r.groups.length, 16);
  for (const g of r.groups) {
    assert.deepEqual(g.choices, g.buttons, g.key + ': the declared choices are the buttons\' values');
    assert.ok(g.choices.includes(g.d), g.key + ': the default is a choice');
    assert.equal(g.input, g.d, g.key);
  }
  const keys = r.groups.map((g) => g.key).sort();
  assert.deepEqual(keys, r.hidden, 'every hidden input of the record is a declared group');
  assert.deepEqual(keys, r.snapshot, 'settings snapshots restore the same groups');
  assert.deepEqual(page.errors, []);
});

test('a button-group value outside its choices is dropped: the key reads as absent and is never carried on', async () => {
  const page = await presetPage();
  // [record, key (* = read from the collected record only), value afterwards]; applied in order.
  const cases = [
    [{ chorusRateSync: '4' }, 'chorusRateSync', '4'],
    [{ chorusRateSync: 'NaN' }, 'chorusRateSync', 'free'],          // or "free"
    [{ chorusRateSync: 0.75 }, 'chorusRateSync', '0.75'],          // a number of a choice is that choice
    [{ sweepOscSync: '0.75' }, 'sweepOscSync', 'off'],              // the sweep has no dotted eighth
    [{ sweepOscSync: '0.667' }, 'sweepOscSync', '0.667'],
    [{ bodeDelaySync: '8' }, 'bodeDelaySync', 'off'],               // the LFO offers 8 beats, the delay not
    [{ bodeLfoSync: '8' }, 'bodeLfoSync', '8'],
    [{ ringShape: 'saw' }, 'ringShape', 'saw'],
    [{ ringShape: ['saw'] }, 'ringShape', 'sine'],
    [{ sfLfoShape: '<img src=x onerror="window.__hit=1">' }, 'sfLfoShape', 'sine'],
    [{ spatialMoveWave: 'SINE' }, 'spatialMoveWave', 'sine'],
    [{ pitchEnvRange: 12 }, '*pitchEnvRange', 12],
    [{ pitchEnvRange: 'NaN' }, '*pitchEnvRange', 12],               // present: a dropped value keeps
    [{ delayFilterPoles: 4 }, '*delayFilterPoles', 4],
    [{ delayFilterPoles: 3 }, '*delayFilterPoles', 2],              // absent 2
    [{ reverbAlgo: 'plate' }, '*reverbAlgo', 'plate'],
    [{ reverbAlgo: 'NaN' }, '*reverbAlgo', 'schroeder'],            // or "schroeder"
  ];
  const got = await page.evaluate(async (list) => {
    const out = [];
    for (const [rec, where] of list) {
      await __apply(rec);
      const key = where.replace('*', '');
      const collected = _collectPresetSettings()[key];
      out.push(where.startsWith('*') ? collected : [__val(key), collected]);
    }
    return { out, hit: window.__hit };
  }, cases);
  got.out.forEach((v, i) => {
    const [, where, want] = cases[i];
    assert.deepEqual(v, where.startsWith('*') ? want : [want, want], `case ${i}: ${JSON.stringify(cases[i][0])}`);
  });
  assert.equal(got.hit, undefined);

  // Seeded junk in every group at once, from a state where no group holds its default: each takes
  // its default, and the next record collected holds it.
  const rng = seededRandom(31);
  const pool = ['NaN', 'Infinity', '-0', '', ' free', 'FREE', '1/8', '0.7500', '__proto__', 'toString', null, true,
    ['free'], { value: 'free' }];
  const junk = Array.from({ length: 6 }, () => Array.from({ length: 16 }, () =>
    (rng.next() < 0.5 ? rng.pick(pool) : 'x' + rng.bytes(rng.int(1, 12)).toString('base64'))));
  const rounds = await page.evaluate(async (sets) => {
    const rows = PRESET_KEYS.filter((row) => row.setter && (document.getElementById(row.key) || {}).type === 'hidden');
    const out = [];
    for (const values of sets) {
      await __apply(Object.fromEntries(rows.map((row) => [row.key, row.choices[row.choices.length - 1]])));
      const moved = rows.every((row) => __val(row.key) !== row.d);
      await __apply(Object.fromEntries(rows.map((row, i) => [row.key, values[i]])));
      const rec = _collectPresetSettings();
      out.push({ moved, wrong: rows.filter((row) => __val(row.key) !== row.d || rec[row.key] !== row.d).map((row) => row.key) });
    }
    return out;
  }, junk);
  for (const [i, r] of rounds.entries()) {
    assert.equal(r.moved, true, `round ${i}: every group away from its default first`);
    assert.deepEqual(r.wrong, [], `round ${i}`);
  }
  assert.deepEqual(page.errors, []);
});

test('a preset nested deeper than a record may be is refused with a message and changes nothing', async () => {
  const page = await presetPage();
  // [name, where the preset lives, how deep its record nests beyond the limit (levels)]
  const cases = [
    ['Deep Arrays', 'user', 5000],
    ['Deep Library', 'library', 5000],
    ['One Past', 'user', 1],
    ['One Past Library', 'library', 1],
  ];
  for (const [name, where, extra] of cases) {
    const before = await page.evaluate(async ([n, at, beyond]) => {
      // A record of depth limit + beyond: the record, then a list of nested lists in `_fx`.
      let deep = [];
      for (let i = 1; i < _PRESET_MAX_DEPTH + beyond - 1; i++) deep = [deep];
      const rec = { masterVolume: '3', decay: '9.9', _fx: deep };
      if (at === 'user') _VLMCache.presets[n] = rec;
      else window._builtinPresets = [Object.assign({ _name: n }, rec)];
      window.__settled = false;
      loadCustomPreset(n).then(() => { window.__settled = true; }, (err) => { window.__settled = 'rejected: ' + err; });
      return { rec: _collectPresetSettings(), fx: _vlmFx, last: localStorage.getItem('_lastLoadedPreset') };
    }, [name, where, extra]);
    const shown = await dialogShown(page);
    assert.deepEqual(shown, { title: 'Load Failed', icon: '⚠', message: 'Unrecognised preset format.', buttons: ['OK'] },
      name);
    await clickDialogButton(page, 'OK');
    await page.waitForFunction(() => window.__settled !== false);
    const after = await page.evaluate((n) => {
      const r = { settled: window.__settled, rec: _collectPresetSettings(), fx: _vlmFx,
        last: localStorage.getItem('_lastLoadedPreset'), form: __val('presetName') };
      delete _VLMCache.presets[n]; // put there by this test only: a store load never holds one so deep
      window._builtinPresets = [];
      return r;
    }, name);
    assert.equal(after.settled, true, name);
    assert.deepEqual([after.rec, after.fx, after.last], [before.rec, before.fx, before.last], name + ' changed nothing');
    assert.notEqual(after.form, name);
  }

  // At the limit a record applies, its carried `_fx` goes into the next saved preset, and the store
  // holding both still loads after a restart.
  const saved = await page.evaluate(async () => {
    let deep = [];
    for (let i = 1; i < _PRESET_MAX_DEPTH - 1; i++) deep = [deep];
    await __apply({ masterVolume: '77', _fx: deep }, 'At Limit');
    document.getElementById('presetName').value = 'Saved After';
    await saveCustomPreset();
    return { volume: __val('masterVolume'), fxDepthOk: vlmJsonDepthWithin(_vlmFx, _PRESET_MAX_DEPTH - 1),
      stored: Object.keys(JSON.parse(localStorage.getItem('reverseReverbPresets'))).sort() };
  });
  assert.deepEqual(saved, { volume: '77', fxDepthOk: true, stored: ['At Limit', 'Saved After'] });
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true && _vlmStorageLoaded === true);
  await closeVorlithAtStart(page);
  const reloaded = await page.evaluate(async () => {
    await loadCustomPreset('Saved After');
    return { names: Object.keys(_VLMCache.presets).sort(), setAside: VLMStorage.setAside.length,
      volume: document.getElementById('masterVolume').value };
  });
  assert.deepEqual(reloaded, { names: ['At Limit', 'Saved After'], setAside: 0, volume: '77' });
  assert.deepEqual(page.errors, []);
});
