// The macro knobs' data half (real page in headless Chromium): the target grammar, apply through
// range and curve, the default position, the stored form as copies, hostile stored forms, and the
// marked input events a knob raises on an editor control.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

// Seven bands and four LFOs in the Master EQ, so that EQ targets have fields to write.
function carryEq() {
  meqApplyFromData({
    bands: [80, 180, 500, 2500, 6000, 3300, 18000].map((freq) => ({ freq, gain: 0, q: 1, enabled: true })),
    bypassed: false,
    lfos: [0, 1, 2, 3].map((id) => ({ id, rateHz: 1, depth: 50 })),
    modRoutes: [],
  });
}

const near = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) <= 1e-5 * Math.max(1, Math.abs(expected)), what + ': ' + actual + ' is not ' + expected);

test('the start state is four cleared knobs', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => ({
    state: _macroState.map((k) => ({ ...k })),
    stored: _macroGetSerializable(),
  }));
  const cleared = [1, 2, 3, 4].map((n) => ({ label: 'MACRO ' + n, mappings: [] }));
  assert.deepEqual(r.state, cleared.map((k) => ({ ...k, value: 0 })));
  assert.deepEqual(r.stored, cleared);
  assert.deepEqual(page.errors, []);
});

// A page with a range control inside the Preferences box: never a macro target.
async function pageWithPrefsProbe() {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    const range = document.createElement('input');
    range.type = 'range';
    range.id = 'prefsProbeRange';
    document.getElementById('prefsBox').appendChild(range);
  });
  return page;
}

test('target ids resolve by their grammar, and only param: ids of editor range controls resolve', async () => {
  const page = await pageWithPrefsProbe();
  const r = await page.evaluate(() => {
    const bare = document.createElement('input');
    bare.type = 'range';
    bare.id = 'bareProbeRange';
    bare.min = '-3';
    bare.max = '7';
    const holder = document.createElement('div');
    holder.appendChild(bare);
    document.getElementById('effectsGrid').appendChild(holder);
    const ids = ['meq:band:0:freq', 'meq:band:6:gain', 'meq:band:12:q', 'meq:lfo:3:depth', 'meq:lfo:0:rateHz',
      'mdyn:amount', 'mdyn:limiterThresh', 'param:decay', 'param:stereoWidth', 'param:bareProbeRange',
      'meq:band:-1:gain', 'meq:band:1.5:gain', 'meq:band:1:Gain', 'meq:band::gain', 'meq:lfo:0:shape',
      'mdyn:type', 'mdyn:amount ', 'param:', 'param:nosuch', 'param:audioFile', 'param:exportFilenameInput',
      'param:prefsProbeRange', '__proto__', 'constructor', 5, null];
    return ids.map((id) => {
      const t = _resolveParam(id);
      return [String(id), t && { label: t.label, isLive: t.isLive, isLog: t.isLog, min: t.min, max: t.max }];
    });
  });
  const live = (label, min, max, isLog = false) => ({ label, isLive: true, isLog, min, max });
  const decay = r.find(([id]) => id === 'param:decay')[1];
  assert.match(decay.label, /^Decay Time/);
  assert.deepEqual({ ...decay, label: '' }, { label: '', isLive: false, isLog: false, min: 0.1, max: 10 });
  const width = r.find(([id]) => id === 'param:stereoWidth')[1];
  assert.match(width.label, /^Stereo Width/);
  assert.deepEqual({ ...width, label: '' }, { label: '', isLive: false, isLog: false, min: 0, max: 200 });
  const labelled = ['param:decay', 'param:stereoWidth'];
  assert.deepEqual(Object.fromEntries(r.filter(([id]) => !labelled.includes(id))), {
    'meq:band:0:freq': live('EQ Band 1 freq', 20, 20000, true),
    'meq:band:6:gain': live('EQ Band 7 gain', -20, 20),
    'meq:band:12:q': live('EQ Band 13 q', 0.1, 18),
    'meq:lfo:3:depth': live('EQ LFO 4 depth', 0, 100),
    'meq:lfo:0:rateHz': live('EQ LFO 1 rateHz', 0.01, 20),
    'mdyn:amount': live('Dynamics Amount', 0, 100),
    'mdyn:limiterThresh': live('Limiter Ceiling', -12, 0),
    'param:bareProbeRange': { label: 'bareProbeRange', isLive: false, isLog: false, min: -3, max: 7 },
    'meq:band:-1:gain': null, 'meq:band:1.5:gain': null, 'meq:band:1:Gain': null, 'meq:band::gain': null,
    'meq:lfo:0:shape': null, 'mdyn:type': null, 'mdyn:amount ': null, 'param:': null, 'param:nosuch': null,
    'param:audioFile': null, 'param:exportFilenameInput': null, 'param:prefsProbeRange': null,
    ['__proto__']: null, constructor: null, 5: null, null: null,
  });
  assert.deepEqual(page.errors, []);
});

test('a knob moves each target through its range, curve and scale, clamped to the natural range', async () => {
  const page = await openPage(env.session, '/');
  // [paramId, min, max, curve, position, expected value]
  const cases = [
    ['mdyn:amount', 0, 100, 0.7, 0.5, 100 * 0.5 ** 1.6245],          // 2^0.7 = 1.6245
    ['meq:band:1:freq', 100, 10000, 0, 0.5, 1000],                    // logarithmic
    ['meq:band:1:freq', 10000, 100, 0, 0.25, 3162.2777],              // inverted, logarithmic
    ['meq:band:2:gain', 20, -20, 0, 0.25, 10],                        // inverted sweep
    ['meq:band:2:gain', -20, 20, -1, 0.16, -4],                       // 0.16^0.5 = 0.4
    ['meq:band:3:q', 0.1, 40, 0, 1, 18],                              // clamped to 0.1..18
    ['mdyn:limiterThresh', -20, 5, 0, 0, -12],                        // clamped to -12..0
    ['mdyn:limiterThresh', -20, 5, 0, 1.7, 0],                        // position clamped to 1
    ['meq:lfo:2:depth', 0, 100, 1, 0.5, 25],
    ['meq:lfo:1:rateHz', 0, 0.001, 0, 0.5, 0.01],
    ['meq:band:9:gain', -20, 20, 0, 1, 0],                            // no such band: reads 0
  ];
  await page.evaluate(carryEq);
  const r = await page.evaluate((list) => {
    return list.map(([paramId, min, max, curve, n]) => {
      _macroLoadFromPreset([{ label: 'k', mappings: [{ paramId, min, max, curve }] }]);
      const eqBefore = JSON.stringify(_meqStoredForm());
      const renders = _macroApplyKnob(0, n);
      return { value: _resolveParam(paramId).get(), renders, pos: _macroState[0].value,
        eqUntouched: paramId.startsWith('meq:band:9') ? JSON.stringify(_meqStoredForm()) === eqBefore : true };
    }).concat([{ collected: _meqStoredForm().bands[1].freq, dyn: _mdynStoredForm().amount }]);
  }, cases);
  // Writes that are not finite numbers change nothing, whatever the target.
  const refused = await page.evaluate(() => ['mdyn:amount', 'meq:band:2:gain', 'meq:lfo:0:depth', 'param:decay']
    .map((id) => {
      const t = _resolveParam(id);
      const before = t.get();
      for (const v of [NaN, Infinity, -Infinity, '5', null]) t.set(v);
      return [id, t.get() === before];
    }));
  assert.deepEqual(refused.filter(([, same]) => !same), []);
  cases.forEach(([id, min, max, curve, n, want], i) => {
    near(r[i].value, want, id + ' ' + min + '..' + max + ' curve ' + curve + ' at ' + n);
    assert.equal(r[i].renders, false, id + ' is live');
    assert.equal(r[i].pos, Math.min(1, n));
    assert.ok(r[i].eqUntouched, 'a missing band ignores writes');
  });
  // The written values are what the next record collects.
  near(r.at(-1).collected, 3162.2777, 'collected band 2 freq');
  near(r.at(-1).dyn, 100 * 0.5 ** 1.6245, 'collected dynamics amount');
  assert.deepEqual(page.errors, []);
});

test('the default position reproduces the first mapping\'s default', async () => {
  const page = await openPage(env.session, '/');
  // [mappings, expected position]
  const cases = [
    [[{ paramId: 'mdyn:amount', min: 0, max: 100, curve: 0.7, default: 0 }], 0],        // "comp"
    [[{ paramId: 'meq:band:1:gain', min: -20, max: 20, curve: 0, default: 0 }], 0.5],    // "Low"
    [[{ paramId: 'meq:band:0:freq', min: 100, max: 10000, default: 1000 }], 0.5],       // logarithmic
    [[{ paramId: 'meq:band:2:gain', min: 20, max: -20, default: 10 }], 0.25],            // inverted
    [[{ paramId: 'mdyn:amount', min: 0, max: 100, curve: 1, default: 25 }], 0.5],        // 0.25^(1/2)
    [[{ paramId: 'mdyn:amount', min: 0, max: 100, default: 150 }], 1],                   // clamped
    [[{ paramId: 'mdyn:amount', min: 40, max: 40, default: 40.5 }], 0.5],                // empty range counts 1
    [[{ paramId: 'mdyn:amount', min: 30, max: 60 }], 0],                                 // default: min
    [[{ paramId: 'mdyn:amount', min: 0, max: 100, default: 50 },
      { paramId: 'meq:band:1:gain', min: -20, max: 20, default: 20 }], 0.5],             // first mapping only
    [[], 0],
  ];
  await page.evaluate(carryEq);
  const r = await page.evaluate((list) => {
    return list.map(([mappings]) => {
      _macroLoadFromPreset([{ mappings }]);
      const norm = _macroDefaultNorm(0);
      const value = _macroState[0].value;
      const first = _macroState[0].mappings[0];
      let back = null;
      if (first) {
        _macroApplyKnob(0, norm);
        back = _resolveParam(first.paramId).get();
      }
      return { norm, value, back };
    });
  }, cases);
  cases.forEach(([mappings, want], i) => {
    const what = JSON.stringify(mappings);
    near(r[i].norm, want, what);
    assert.equal(r[i].value, r[i].norm, 'a loaded knob stands at its default position: ' + what);
    const m = mappings[0];
    if (m && m.default !== undefined && m.default >= Math.min(m.min, m.max) && m.default <= Math.max(m.min, m.max)
      && m.min !== m.max) near(r[i].back, m.default, 'applying the default position gives the default: ' + what);
  });
  assert.deepEqual(page.errors, []);
});

test('the stored form is a copy: later edits change neither it nor the form it was loaded from', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const stored = [
      { label: 'Low', mappings: [{ paramId: 'meq:band:1:gain', min: -20, max: 20, curve: 0, default: 0 }] },
      { label: 'comp', mappings: [{ paramId: 'mdyn:amount', min: 0, max: 100, curve: 0.7, default: 0 }] },
    ];
    const given = JSON.stringify(stored);
    _macroLoadFromPreset(stored);
    const taken = _macroGetSerializable();
    const takenText = JSON.stringify(taken);
    _macroState[0].mappings[0].min = -5;
    _macroState[0].mappings.push({ paramId: 'param:decay', min: 1, max: 2, curve: 0, default: 1 });
    _macroState[1].label = 'edited';
    _macroApplyKnob(1, 0.9);
    return { given, takenText, storedNow: JSON.stringify(stored), takenNow: JSON.stringify(taken),
      again: _macroGetSerializable(), hasValue: taken.some((k) => 'value' in k) };
  });
  assert.equal(r.storedNow, r.given);
  assert.equal(r.takenNow, r.takenText);
  assert.equal(r.hasValue, false);
  assert.deepEqual(JSON.parse(r.takenText), [
    { label: 'Low', mappings: [{ paramId: 'meq:band:1:gain', min: -20, max: 20, curve: 0, default: 0 }] },
    { label: 'comp', mappings: [{ paramId: 'mdyn:amount', min: 0, max: 100, curve: 0.7, default: 0 }] },
    { label: 'MACRO 3', mappings: [] },
    { label: 'MACRO 4', mappings: [] },
  ]);
  assert.equal(r.again[0].mappings[0].min, -5);
  assert.equal(r.again[0].mappings.length, 2);
  assert.equal(r.again[1].label, 'edited');
  assert.deepEqual(page.errors, []);
});

test('a crafted stored form loads without throwing and keeps only what is valid', async () => {
  const page = await pageWithPrefsProbe();
  const r = await page.evaluate(() => {
    const ok = (paramId, extra) => Object.assign({ paramId, min: 0, max: 10 }, extra);
    const crafted = [
      { label: '  A label far longer than sixteen  ', mappings: [
        ok('mdyn:amount', { min: NaN }),
        ok('mdyn:amount', { max: Infinity }),
        ok('mdyn:amount', { min: '0' }),
        ok('__proto__'),
        ok('constructor'),
        ok('param:exportFilenameInput'),
        ok('param:audioFile'),
        ok('param:prefsProbeRange'),
        ok('param:nosuch'),
        ok('meq:band:01x:gain'),
        ok('mdyn:amount', { curve: 'x' }),
        ok('mdyn:amount', { default: null }),
        JSON.parse('{"paramId":"mdyn:amount","__proto__":{"min":0,"max":1}}'),
        null, 7, [ok('mdyn:amount')],
        ok('mdyn:amount', { curve: 5, default: 4 }),
        ok('mdyn:amount', { min: 3 }),
        ok('meq:band:3:gain'),
        ok('param:decay', { curve: -2, unknown: 'dropped' }),
        ok('meq:lfo:8:rateHz'),
      ] },
      JSON.parse('{"__proto__":{"label":"Inherited","mappings":[{"paramId":"mdyn:amount","min":0,"max":1}]}}'),
      { label: '   ', mappings: { 0: { paramId: 'mdyn:amount', min: 0, max: 1 } } },
      { label: 42, mappings: 'none' },
      { label: 'Fifth', mappings: [ok('mdyn:amount')] },
    ];
    const results = {};
    _macroLoadFromPreset(crafted);
    results.crafted = _macroGetSerializable();
    results.values = _macroState.map((k) => k.value);
    for (const bad of [{}, 'macros', 42, null, undefined, { length: 2, 0: { label: 'x' } }]) {
      _macroLoadFromPreset([{ label: 'Before', mappings: [ok('mdyn:amount')] }]);
      _macroLoadFromPreset(bad);
      (results.nonArray = results.nonArray || []).push(_macroGetSerializable());
    }
    _macroLoadFromPreset([null, [], { label: 'Third' }]);
    results.sparse = _macroGetSerializable();
    return results;
  });
  assert.deepEqual(r.crafted, [
    { label: 'A label far long', mappings: [
      { paramId: 'mdyn:amount', min: 0, max: 10, curve: 1, default: 4 },
      { paramId: 'meq:band:3:gain', min: 0, max: 10, curve: 0, default: 0 },
      { paramId: 'param:decay', min: 0, max: 10, curve: -1, default: 0 },
      { paramId: 'meq:lfo:8:rateHz', min: 0, max: 10, curve: 0, default: 0 },
    ] },
    { label: 'MACRO 2', mappings: [] },
    { label: 'MACRO 3', mappings: [] },
    { label: 'MACRO 4', mappings: [] },
  ]);
  near(r.values[0], Math.sqrt(0.4), 'the first knob stands at its default position');
  const cleared = [1, 2, 3, 4].map((n) => ({ label: 'MACRO ' + n, mappings: [] }));
  for (const got of r.nonArray) assert.deepEqual(got, cleared);
  assert.deepEqual(r.sparse, [cleared[0], cleared[1], { label: 'Third', mappings: [] }, cleared[3]]);
  assert.deepEqual(page.errors, []);
});

test('a knob on an editor range control writes the clamped value and raises one marked input event per frame', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const seen = [];
    document.addEventListener('input', (e) => {
      if (e.target.id === 'decay') seen.push({ marked: e._fromMacro === true, bubbles: e.bubbles, value: e.target.value });
    });
    const decay = document.getElementById('decay');
    _macroLoadFromPreset([{ label: 'Tail', mappings: [
      { paramId: 'param:decay', min: 0, max: 20, curve: 0, default: 2 },
      { paramId: 'mdyn:amount', min: 0, max: 100 },
    ] }]);
    const steps = [];
    for (const n of [0.2, 0.35, 1]) steps.push({ renders: _macroApplyKnob(0, n), value: decay.value });
    const beforeFrame = seen.length;
    await frame();
    const afterFirst = seen.slice();
    steps.push({ renders: _macroApplyKnob(0, 1), value: decay.value });
    steps.push({ renders: _macroApplyKnob(0, 0), value: decay.value });
    await frame();
    steps.push({ renders: _macroApplyKnob(0, 0), value: decay.value });
    await frame();
    return { steps, beforeFrame, afterFirst, all: seen };
  });
  assert.deepEqual(r.steps, [
    { renders: true, value: '4' },
    { renders: true, value: '7' },
    { renders: true, value: '10' },     // 20 clamped to the control's maximum
    { renders: false, value: '10' },    // nothing changed: no render needed
    { renders: true, value: '0.1' },    // 0 clamped to the control's minimum
    { renders: false, value: '0.1' },   // unchanged again: no event either
  ]);
  assert.equal(r.beforeFrame, 0, 'the event waits for the frame');
  assert.deepEqual(r.afterFirst, [{ marked: true, bubbles: true, value: '10' }]);
  assert.deepEqual(r.all.slice(1), [{ marked: true, bubbles: true, value: '0.1' }]);
  assert.deepEqual(page.errors, []);
});
