// The settings snapshot (real page in headless Chromium): what collecting holds, whole and delta
// applies with their defaults, values of subsystems not on the page carried through, the delta
// builder, and crafted records that must change nothing they should not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { pageWithProbes } from './lib/remap-probes.mjs';

const env = usePage();

// A page far from its defaults, built through the page's own operations.
function editPage() {
  const set = (id, v) => {
    const el = document.getElementById(id);
    if (el.type === 'checkbox') el.checked = v;
    else el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  set('decay', 7.2);
  set('bpm', 133.5);
  set('safeModeCheck', false);
  set('reverbPanelPresetName', 'Night <b>air</b>');
  document.getElementById('slicerDivisionSelect').value = '16';
  onSlicerDivisionChange();
  applySlicerPreset('pingpong');
  togglePosMap();
  setPosMapMode('curve');
  applyPosMapShape('skip4');
  _pmGridOn = true;
  setReverbAlgo('plate');
  setDelayFilterPoles(4);
  toggleLayer('reverb');
  toggleLayer('chorus');
  processOrder.reverse();
  toggleLoopPlayback();
  automEnvelopes.decay = [{ x: 0, y: 0.2, curve: 0.4 }, { x: 0.6, y: 0.9, slOut: 1.5 }, { x: 1, y: 0.1 }];
  automEnabled.decay = true;
  _automCurveSubModes.volume = 'attractor';
  automAttrNodes.volume = [{ x: 0.4, y: 0.7, sigma: 0.1, strength: 1.5 }];
  _macroLoadFromPreset([{ label: 'Wash', mappings: [{ paramId: 'param:decay', min: 1, max: 9, curve: 0.5, default: 2 }] }]);
  _vlmFx = { carried: [1, 2, 3] };
  meqApplyFromData({ bands: [{ f: 100 }], bypassed: false, lfos: [], modRoutes: [] });
  _mdynApplyStored({ type: 'punch', amount: 40 }, false);
  _lastRmsGain = 0.42;
  _lastSafeGain = 0.8;
  // Subsystems not on the page yet: their values are carried.
  _projApplySettings({ inputGainDb: 4.5, audioLoopCount: 3, fxLoopPalindrome: true, _origFadeInSec: 0.25,
    masterGainEnvPoints: [{ x: 0, y: 0.1, curve: 0.3 }, { x: 1, y: 0.5 }], vowelFilterMode: 'bandpass',
    automGridOn: true, automDivision: 8, activeAutomParam: 'decay', pitchEnvRange: 12, _pitchViewCenterSt: -5,
    _pitchScale: 'dorian', _combFreqRoot: 7, _bodeFreqEnvRange: 'low',
    domInputs: { sweepShape: { value: 'cubic' }, hpf: { value: '1234' } } }, { whole: false });
}

test('collecting: keys in their order, the controls it holds and the ones it never holds', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const s = _projCollectSettings();
    return { keys: Object.keys(s), inputs: s.domInputs, s };
  });
  assert.deepEqual(r.keys.slice(0, 4), ['domInputs', 'layerStates', 'processOrder', 'inputGainDb']);
  assert.deepEqual(r.keys.slice(-4), ['masterDyn', 'macros', '_lastRmsGain', '_lastSafeGain']);
  assert.ok(!r.keys.includes('_fx'), 'no carried preset value, no _fx');
  const eq = r.s.masterEQ;
  assert.deepEqual([eq.bypassed, eq.modRoutes, eq.bands.map((b) => b.freq), eq.lfos.map((l) => l.enabled)],
    [false, [], [80, 180, 500, 2500, 6000, 3300, 18000], [false, false, false, false]],
    'the Master EQ is always collected, here at its defaults');
  assert.ok(r.keys.indexOf('_slicerReverse') < r.keys.indexOf('automEnvelopes'));
  assert.ok(r.keys.indexOf('_pmYSnapOn') < r.keys.indexOf('_combFreqChromatic'));
  assert.deepEqual(r.inputs.safeModeCheck, { checked: true, value: 'on' });
  assert.deepEqual(r.inputs.bpm, { value: '120' });
  for (const id of ['audioFile', 'exportFilenameInput', 'prefMatchLevel', 'prefVisMode']) {
    assert.equal(id in r.inputs, false, id);
  }
  // The automation editor's mirrors and lane switches are views: applying them would flip lanes.
  assert.deepEqual(Object.keys(r.inputs).filter((id) => /^(autom|automPanel)/.test(id) || id === 'automShapeName'), []);
  // The cutoffs are held in Hz (the filters' exact values), never as slider units.
  assert.deepEqual([r.inputs.hpf, r.inputs.lpf], [{ value: '20' }, { value: '20000' }]);
  assert.equal(r.s.reverbAlgo, 'schroeder');
  assert.equal(r.s.delayFilterPoles, 2);
  assert.equal(r.s.vowelFilterMode, 'peaking');
  assert.equal(r.s.pitchCentreInAudio, true);
  assert.equal(r.s.activeAutomParam, 'volume');
  assert.deepEqual(r.s.masterGainEnvPoints, [{ x: 0, y: 24 / 84, curve: 0 }, { x: 1, y: 24 / 84 }]);
  assert.equal(r.s.macros.length, 4);
  assert.deepEqual(r.s.layerStates.reverb, false);
});

test('round trip: a non-default page collected and applied on a fresh page collects the same', async () => {
  const a = await openPage(env.session, '/');
  const saved = await a.evaluate((edit) => {
    new Function(edit)();
    return JSON.parse(JSON.stringify(_projCollectSettings()));
  }, `(${editPage})()`);
  const b = await openPage(env.session, '/');
  const r = await b.evaluate((snap) => {
    const fresh = JSON.parse(JSON.stringify(_projCollectSettings()));
    _projApplySettings(JSON.parse(JSON.stringify(snap)), { whole: true });
    return { fresh, again: JSON.parse(JSON.stringify(_projCollectSettings())),
      decayLabel: document.getElementById('decayValue').textContent,
      plate: document.getElementById('reverbAlgoPlate').classList.contains('active'),
      reverbPower: document.getElementById('reverbToggle') ? document.getElementById('reverbToggle').classList.contains('active') : null,
      loopBtn: document.getElementById('loopPlaybackBtn').classList.contains('active'),
      bpmLabel: document.getElementById('bpmValue').textContent,
      fx: _vlmFx, rms: _lastRmsGain, safe: _lastSafeGain, knob: _macroState[0].label };
  }, saved);
  assert.notDeepEqual(r.fresh, saved, 'the edits moved the page away from its defaults');
  assert.deepEqual(r.again, saved);
  assert.equal(saved.domInputs.hpf.value, '1234');
  assert.equal(saved.inputGainDb, 4.5);
  assert.equal(saved._pitchViewCenterSt, -5);
  assert.equal(saved.reverbAlgo, 'plate');
  assert.deepEqual([r.decayLabel, r.plate, r.loopBtn, r.bpmLabel], ['7.2 s', true, true, '133.500']);
  if (r.reverbPower !== null) assert.equal(r.reverbPower, true);
  assert.deepEqual(r.fx, { carried: [1, 2, 3] });
  assert.deepEqual([r.rms, r.safe, r.knob], [0.42, 0.8, 'Wash']);
  assert.deepEqual(b.errors, []);
});

test('an old whole snapshot without engine keys: Schroeder, 2 poles, peaking, Slice After Build off, no _fx, cleared macros', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate((edit) => {
    new Function(edit)();
    _posMapAfterBuild = true;
    _projApplySettings({ domInputs: { decay: { value: '2' } }, layerStates: { reverb: true } });
    const s = _projCollectSettings();
    return { algo: s.reverbAlgo, poles: s.delayFilterPoles, vowel: s.vowelFilterMode, after: _posMapAfterBuild,
      fx: _vlmFx === undefined, macros: s.macros, schroederBtn: document.getElementById('reverbAlgoSchroeder').classList.contains('active'),
      polesBtn: [...document.querySelectorAll('.delay-poles-btn[data-poles].active')].map((b) => b.dataset.poles) };
  }, `(${editPage})()`);
  assert.deepEqual([r.algo, r.poles, r.vowel, r.after, r.fx, r.schroederBtn], ['schroeder', 2, 'peaking', false, true, true]);
  assert.ok(r.polesBtn.every((p) => p === '2'));
  assert.deepEqual(r.macros.map((k) => k.mappings.length), [0, 0, 0, 0]);
  assert.equal(r.macros[0].label, 'MACRO 1');
});

test('a delta with one slider entry changes that slider, fires its handlers, and nothing else', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate((edit) => {
    new Function(edit)();
    const before = _projCollectSettings();
    const events = [];
    document.addEventListener('input', (e) => events.push(['input', e.target.id, _guBlocked]));
    document.addEventListener('change', (e) => events.push(['change', e.target.id, _guBlocked]));
    _projApplySettings({ domInputs: { decay: { value: '4.4' } } }, { whole: false });
    const after = _projCollectSettings();
    return { delta: _projSettingsDelta(before, after), events, blockedAfter: _guBlocked,
      label: document.getElementById('decayValue').textContent };
  }, `(${editPage})()`);
  assert.deepEqual(r.delta, { domInputs: { decay: { value: '4.4' } } });
  assert.deepEqual(r.events, [['input', 'decay', true], ['change', 'decay', true]]);
  assert.equal(r.blockedAfter, false);
  assert.equal(r.label, '4.4 s');
});

test('pitch centre: a delta takes it as stored; a whole snapshot only when it says the centre is in the audio', async () => {
  const page = await openPage(env.session, '/');
  const cases = [
    { rec: { _pitchViewCenterSt: 3 }, whole: false, want: 3 },
    { rec: { _pitchViewCenterSt: 5 }, whole: true, want: 0 },
    { rec: { _pitchViewCenterSt: 5, pitchCentreInAudio: true }, whole: true, want: 5 },
    { rec: { _pitchViewCenterSt: 5, pitchCentreInAudio: 'yes' }, whole: true, want: 0 },
    { rec: { _pitchViewCenterSt: 'x' }, whole: false, want: 0 },
  ];
  for (const c of cases) {
    const got = await page.evaluate(({ rec, whole }) => {
      _projApplySettings({ _pitchViewCenterSt: 0 }, { whole: false });
      _projApplySettings(rec, { whole });
      return _projCollectSettings()._pitchViewCenterSt;
    }, c);
    assert.equal(got, c.want, JSON.stringify(c));
  }
});

test('a record with only automation keys applies them and schedules no remapper re-apply', async () => {
  const page = await pageWithProbes(env.session);
  const r = await page.evaluate(() => {
    const out = [];
    for (const whole of [false, true]) {
      __calls = [];
      _projApplySettings({
        automEnvelopes: { decay: [{ x: 0, y: 0.3 }, { x: NaN, y: 1 }, { x: 2, y: 0.6, curve: 0.2, slIn: 'a' }],
          nosuchParam: [{ x: 0, y: 0 }] },
        automEnabled: { decay: true, reverbMix: 'yes', nosuchParam: true },
        automCurveSubModes: { decay: 'attractor', volume: 'freehand' },
        automAttrNodes: { decay: [{ x: 0.5, y: 0.5, sigma: -1 }, { x: 'a', y: 0 }] },
      }, { whole });
      out.push({ calls: __calls.slice(), env: automEnvelopes.decay, on: automEnabled.decay, mix: automEnabled.reverbMix,
        unknown: 'nosuchParam' in automEnvelopes || 'nosuchParam' in automEnabled,
        mode: _automCurveSubModes.decay, vol: _automCurveSubModes.volume, nodes: automAttrNodes.decay });
    }
    return out;
  });
  for (const o of r) {
    assert.ok(!o.calls.includes('_schedulePosmapUpdate'), o.calls.join());
    assert.deepEqual(o.env, [{ x: 0, y: 0.3 }, { x: 1, y: 0.6, curve: 0.2 }]);
    assert.equal(o.on, true);
    assert.notEqual(o.mix, 'yes');
    assert.equal(o.unknown, false);
    assert.equal(o.mode, 'attractor');
    assert.notEqual(o.vol, 'freehand');
    assert.deepEqual(o.nodes, [{ x: 0.5, y: 0.5, sigma: 0.08 }]);
  }
});

test('cutoffs: "1000" is carried without the filter control, never written as slider units, and set in Hz when it can be', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const out = {};
    _projApplySettings({ domInputs: { hpf: { value: '1000' }, noSuchControl: { value: 'x' } } }, { whole: false });
    out.carried = _projCollectSettings().domInputs;
    // The filter slider without its Hz setters: the Hz value must not become 1000 slider units.
    const slider = document.createElement('input');
    Object.assign(slider, { type: 'range', id: 'hpf', min: '0', max: '1000', step: '1', value: '0' });
    document.getElementById('editorMain').appendChild(slider);
    _projApplySettings({ domInputs: { hpf: { value: '1000' } } }, { whole: false });
    out.units = slider.value;
    out.stillCarried = _projCollectSettings().domInputs.hpf;
    // With the filters' exact-Hz pair as their contract states it.
    const calls = [];
    window._setFiltHz = (id, hz) => { calls.push([id, hz]); document.getElementById(id).dataset.hz = String(hz); };
    window._filtHz = (id) => Number(document.getElementById(id).dataset.hz);
    _projApplySettings({ domInputs: { hpf: { value: '1000' } } }, { whole: false });
    _projApplySettings({ domInputs: { hpf: { value: '-5' } } }, { whole: false });
    out.calls = calls;
    out.live = _projCollectSettings().domInputs.hpf;
    return out;
  });
  assert.deepEqual(r.carried.hpf, { value: '1000' });
  assert.deepEqual(r.carried.noSuchControl, { value: 'x' });
  assert.equal(r.units, '0');
  assert.deepEqual(r.stillCarried, { value: '1000' });
  assert.deepEqual(r.calls, [['hpf', 1000]]);
  assert.deepEqual(r.live, { value: '1000' });
});

test('the sixteen button groups: collected from their hidden inputs, restored through their setters after the controls', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const host = document.getElementById('editorMain');
    const order = [];
    for (const [id, setter] of Object.entries(_PROJ_HIDDEN_SETTERS)) {
      const input = document.createElement('input');
      Object.assign(input, { type: 'hidden', id, value: 'old' });
      host.appendChild(input);
      window[setter] = (v) => order.push([setter, v, document.getElementById('decay').value]);
    }
    const other = document.createElement('input');
    Object.assign(other, { type: 'hidden', id: 'siggenOctave', value: '4' });
    host.appendChild(other);
    const inputs = { decay: { value: '5' }, siggenOctave: { value: '9' } };
    // The last of each group's choices: a value none of the buttons carries would be dropped.
    for (const id of Object.keys(_PROJ_HIDDEN_SETTERS)) inputs[id] = { value: presetKeyChoices(id).at(-1) };
    _projApplySettings({ domInputs: inputs }, { whole: false });
    const s = _projCollectSettings().domInputs;
    return { order, count: Object.keys(_PROJ_HIDDEN_SETTERS).length, collected: Object.keys(_PROJ_HIDDEN_SETTERS).map((id) => s[id]),
      stored: Object.keys(_PROJ_HIDDEN_SETTERS).map((id) => inputs[id].value), octave: other.value,
      octaveHeld: 'siggenOctave' in s };
  });
  assert.equal(r.count, 16);
  assert.equal(r.order.length, 16);
  for (const [setter, value, decay] of r.order) {
    assert.equal(decay, '5', setter + ' runs after the controls');
  }
  assert.deepEqual(r.order.map((o) => o[1]), r.stored);
  assert.deepEqual(r.order.map((o) => o[0]), ['setSweepDirection', 'setSweepTarget', 'setSweepShape', 'setSweepOscSync',
    'setSpatialSync', 'setSpatialWave', 'setModRateSync', 'setChorusRateSync', 'setChorusShape', 'setChorusPhase',
    'setRingShape', 'setRingLfoSync', 'setBodeSideband', 'setBodeDelaySync', 'setBodeLfoSync', 'setSFLfoShape']);
  assert.deepEqual(r.order.map((o) => o[1]), r.collected.map((e) => e.value));
  assert.deepEqual([r.octave, r.octaveHeld], ['4', false]);
});

test('a button group stored with a value outside its choices keeps its value; the other groups apply', async () => {
  const page = await openPage(env.session, '/');
  // [group, value first applied, stored entry applied next, value afterwards]
  const cases = [
    ['chorusRateSync', '4', { value: 'NaN' }, '4'],
    ['ringShape', 'saw', { value: 'SAW' }, 'saw'],
    ['bodeDelaySync', '1.5', { value: '8' }, '1.5'],    // 8 beats is the Bode LFO's choice, not the delay's
    ['sweepOscSync', '2', { value: '0.75' }, '2'],      // the sweep has no dotted eighth
    ['sfLfoShape', 'square', { checked: true }, 'square'],
    ['spatialMoveWave', 'sawUp', { value: 'triangle' }, 'triangle'],
    ['modRateSync', '8', { value: '0.333' }, '0.333'],
  ];
  const r = await page.evaluate((list) => {
    const out = {};
    for (const whole of [false, true]) {
      _projApplySettings({ domInputs: Object.fromEntries(list.map(([id, first]) => [id, { value: first }])) }, { whole });
      _projApplySettings({ domInputs: Object.fromEntries(list.map(([id, , next]) => [id, next])) }, { whole });
      const inputs = _projCollectSettings().domInputs;
      out[whole] = list.map(([id]) => [document.getElementById(id).value, inputs[id].value]);
    }
    return out;
  }, cases);
  for (const whole of ['false', 'true']) {
    assert.deepEqual(r[whole], cases.map((c) => [c[3], c[3]]), 'whole: ' + whole);
  }
  assert.deepEqual(page.errors, []);
});

test('a crafted snapshot changes nothing it should not, pollutes nothing and never throws', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const before = _projCollectSettings();
    const pref = document.getElementById('prefMatchLevel').checked;
    const exportName = document.getElementById('exportFilenameInput');
    exportName.value = 'mine';
    const crafted = JSON.parse(`{
      "domInputs": {"audioFile": {"value": "/etc/passwd"}, "exportFilenameInput": {"value": ".."},
        "prefMatchLevel": {"checked": false}, "prefVisMode": {"value": "x"}, "decay": {"value": "NaN"},
        "density": {"value": "abc"}, "safeModeCheck": {"checked": "yes"}, "slicerDivisionSelect": {"value": "7"},
        "bpm": {"value": null}, "reverbMix": "50", "__proto__": {"value": "p"}, "constructor": {"value": "c"}},
      "layerStates": {"reverb": "yes", "bogus": true, "__proto__": {"reverb": true}},
      "processOrder": ["reverb", "reverb", "delay", "granular", "pitch", "comb", "shimmer", "distortion", "hypercomb",
        "chorus", "ringmod", "vowelfilter", "bodeshift", "filters"],
      "audioLoopCount": 5, "_origFadeInSec": -1, "inputGainDb": "3", "masterGainEnvPoints": "junk",
      "automEnvelopes": {"__proto__": [{"x": 0, "y": 1}], "decay": "x"}, "automEnabled": {"constructor": true},
      "reverbAlgo": "evil", "delayFilterPoles": 3, "vowelFilterMode": "<img>", "activeAutomParam": "__proto__",
      "_pitchRoot": 13, "_bodeFreqEnvRange": "constructor", "_lastRmsGain": -1, "_lastSafeGain": 0,
      "macros": [{"label": "x", "mappings": [{"paramId": "param:audioFile", "min": 0, "max": 1}]}]
    }`);
    crafted.domInputs.tailLength = { value: Number.NaN };
    crafted.inputGainDb = Number.NaN;
    let threw = null;
    try {
      _projApplySettings(crafted, { whole: false });
    } catch (err) {
      threw = String(err);
    }
    const after = _projCollectSettings();
    return { threw, delta: JSON.stringify(_projSettingsDelta(before, after)), exportName: exportName.value,
      file: document.getElementById('audioFile').value, prefKept: document.getElementById('prefMatchLevel').checked === pref,
      polluted: ({}).reverb !== undefined || ({}).value !== undefined || Object.prototype.x !== undefined,
      order: processOrder.slice() };
  });
  assert.equal(r.threw, null);
  r.delta = JSON.parse(r.delta);
  // The unknown ids are carried as ordinary names; nothing else moved.
  assert.deepEqual(r.delta, { domInputs: { ['__proto__']: { value: 'p' }, constructor: { value: 'c' } }, macros: r.delta.macros });
  assert.deepEqual(r.delta.macros.map((k) => k.mappings.length), [0, 0, 0, 0]);
  assert.equal(r.exportName, 'mine');
  assert.equal(r.file, '');
  assert.equal(r.prefKept, true);
  assert.equal(r.polluted, false);
  assert.equal(new Set(r.order).size, 14);
  assert.deepEqual(page.errors, []);
});

test('apply gives undo capture back its state even when a step fails, and runs the other steps', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const input = document.createElement('input');
    Object.assign(input, { type: 'hidden', id: 'sweepShape', value: 'sine' });
    document.getElementById('editorMain').appendChild(input);
    window.setSweepShape = () => { throw new Error('setter failed'); };
    const order = processOrder.slice().reverse();
    let threw = null;
    try {
      _projApplySettings({ domInputs: { sweepShape: { value: 'cubic' } }, processOrder: order, delayFilterPoles: 4 });
    } catch (err) {
      threw = err.message;
    }
    return { threw, blocked: _guBlocked, order: processOrder.join() === order.join(), poles: _delayFilterPoles };
  });
  page.errors.length = 0; // the failure is reported on the console as well
  assert.deepEqual(r, { threw: 'setter failed', blocked: false, order: true, poles: 4 });
});

test('delta builder: only the keys and control entries that differ, null when nothing does', async () => {
  const page = await openPage(env.session, '/');
  const base = { domInputs: { a: { value: '1' }, b: { checked: true, value: 'on' } }, processOrder: ['x', 'y'], gain: 0 };
  const cases = [
    { name: 'same', snap: base, want: null },
    { name: 'one entry', snap: { ...base, domInputs: { a: { value: '2' }, b: { checked: true, value: 'on' } } },
      want: { domInputs: { a: { value: '2' } } } },
    { name: 'check box', snap: { ...base, domInputs: { a: { value: '1' }, b: { checked: false, value: 'on' } } },
      want: { domInputs: { b: { checked: false, value: 'on' } } } },
    { name: 'new entry', snap: { ...base, domInputs: { ...base.domInputs, c: { value: '0' } } },
      want: { domInputs: { c: { value: '0' } } } },
    { name: 'order', snap: { ...base, processOrder: ['y', 'x'] }, want: { processOrder: ['y', 'x'] } },
    { name: 'new key', snap: { ...base, _fx: { a: 1 } }, want: { _fx: { a: 1 } } },
    { name: 'no base', snap: { gain: 0 }, base: null, want: { gain: 0 } },
  ];
  for (const c of cases) {
    const got = await page.evaluate(({ b, s }) => _projSettingsDelta(b, s), { b: 'base' in c ? c.base : base, s: c.snap });
    assert.deepEqual(got, c.want, c.name);
  }
  const own = await page.evaluate(() => {
    const d = _projSettingsDelta({ domInputs: {} }, JSON.parse('{"domInputs": {"__proto__": {"value": "1"}}, "__proto__": 5}'));
    return { ids: Object.keys(d.domInputs), keys: Object.keys(d), proto: Object.getPrototypeOf(d) === Object.prototype };
  });
  assert.deepEqual(own, { ids: ['__proto__'], keys: ['domInputs', '__proto__'], proto: true });
});

test('the Import & Timing card tempo field follows the tempo, so a restore never brings an old tempo back', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    setBPM(133.5);
    const field = document.getElementById('itcBpmInput').value;
    const snap = JSON.parse(JSON.stringify(_projCollectSettings()));
    setBPM(90);
    _projApplySettings(snap);
    return { field, bpm: vlmCurrentBpm() };
  });
  assert.deepEqual(r, { field: '133.500', bpm: 133.5 });
});
