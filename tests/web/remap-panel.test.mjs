// The "Playback Position Remapper" panel (real page in headless Chromium): its switches, tabs, texts
// and button rows, the operations behind them, and the readability of its texts in both modes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { pageWithProbes } from './lib/remap-probes.mjs';

const env = usePage();
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const SLICER_STATUS = 'Drag bar: assign source slice | ×N strip: click to cycle repeats (×1 to ×32, no pitch change) | Rev strip: toggle reverse';

test('at start: slicer mode, remapper off, After Build on, the slicer texts', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const active = (id) => el(id).classList.contains('active');
    return {
      title: el('posmapPanel').querySelector('.effect-panel-title').textContent,
      toggle: active('posMapToggle'), after: active('posMapAfterBuildBtn'), free: active('origBypassRemapperBtn'),
      freeText: el('origBypassRemapperBtn').textContent, label: el('origBypassRemapperLabel').textContent,
      slicerTab: active('posMapModeSlicer'), curveTab: active('posMapModeCurve'),
      curveHidden: el('posMapCurveControls').hidden, slicerHidden: el('posMapSlicerControls').hidden,
      division: el('slicerDivisionSelect').value,
      divisions: [...el('slicerDivisionSelect').options].map((o) => o.value),
      orders: [...el('slicerArrangeOnlyControls').querySelectorAll('button')].map((b) => b.textContent),
      interleaveTitle: el('slicerArrangeOnlyControls').querySelector('[data-name="interleave"]').title,
      fx: ['hpf', 'lpf', 'rate', 'width'].map((fx) => el('slicerFxSelect-' + fx).textContent),
      hpfSelected: el('slicerFxSelect-hpf').classList.contains('selected'),
      status: el('posMapStatus').textContent, info: el('posMapInfoText').textContent,
      inlineHandlers: el('posmapPanel').querySelectorAll('[onclick]').length,
      noSendBuffer: !el('posmapPanel').textContent.includes('Send Buffer'),
      state: { mode: _posMapMode, on: _posMapEnabled, view: _slicerView, fx: _slicerFxSelected, last: _slicerLastEditedSlot },
    };
  });
  assert.equal(r.title, 'Playback Position Remapper');
  assert.deepEqual([r.toggle, r.after, r.free], [false, true, false]);
  assert.equal(r.freeText, '⇌ Free Original Signal');
  assert.equal(r.label, 'Original follows remapper');
  assert.deepEqual([r.slicerTab, r.curveTab, r.curveHidden, r.slicerHidden], [true, false, true, false]);
  assert.equal(r.division, '8');
  assert.deepEqual(r.divisions, ['4', '8', '16', '32']);
  assert.equal(r.orders.length, 13);
  assert.deepEqual(r.orders.slice(0, 3), ['→ Normal', '⇐ Reverse', '⟳ Slice 1']);
  assert.equal(r.interleaveTitle, 'Interleave: 1,5,2,6,3,7,4,8');
  assert.deepEqual(r.fx, ['HPF', 'LPF', 'RATE', 'WIDTH']);
  assert.equal(r.hpfSelected, true);
  assert.equal(r.status, SLICER_STATUS);
  assert.match(r.info, /^Slicer mode: audio divided into equal slices\./);
  assert.equal(r.inlineHandlers, 0);
  assert.equal(r.noSendBuffer, true);
  assert.deepEqual(r.state, { mode: 'slicer', on: false, view: 'arrange', fx: 'hpf', last: -1 });
  assert.deepEqual(page.errors, []);
});

test('switches: power, free original, slice after build', async () => {
  const page = await pageWithProbes(env.session);
  const r = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const snap = () => ({ on: _posMapEnabled, toggle: el('posMapToggle').classList.contains('active'),
      pressed: el('posMapToggle').getAttribute('aria-pressed'), free: _origBypassRemapper,
      freeTitle: el('origBypassRemapperBtn').title, label: el('origBypassRemapperLabel').textContent,
      after: _posMapAfterBuild, afterTitle: el('posMapAfterBuildBtn').title,
      afterActive: el('posMapAfterBuildBtn').classList.contains('active'), last: _slicerLastEditedSlot });
    _slicerLastEditedSlot = 4;
    el('posMapToggle').click();
    el('origBypassRemapperBtn').click();
    _slicerWaveCache = { key: '100:8', slices: [] };
    __calls = [];
    el('posMapAfterBuildBtn').click();
    const afterCalls = __calls.slice();
    const on = Object.assign(snap(), { cache: _slicerWaveCache });
    el('posMapToggle').click();
    el('origBypassRemapperBtn').click();
    el('posMapAfterBuildBtn').click();
    return { on, afterCalls, off: snap() };
  });
  assert.deepEqual(r.on, { on: true, toggle: true, pressed: 'true', free: true,
    freeTitle: 'Original signal bypasses remapper. Plays at its natural position', label: 'Original plays freely',
    after: false, afterTitle: 'The remapper covers the whole render, the reverse build included', afterActive: false,
    last: -1, cache: null });
  assert.deepEqual(r.afterCalls, ['_guCapture', '_guCommit', 'drawPosMapCanvas', '_schedulePosmapUpdate']);
  assert.deepEqual(r.off, { on: false, toggle: false, pressed: 'false', free: false,
    freeTitle: 'Original signal is remapped along with the processed signal', label: 'Original follows remapper',
    after: true, afterTitle: 'Slice after build: the remapper starts where the source does; the reverse build before it plays untouched',
    afterActive: true, last: -1 });
});

test('curve mode: tabs, styles, attractor presets as copies, shapes, reset', async () => {
  const page = await pageWithProbes(env.session);
  const r = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    el('posMapModeCurve').click();
    const curve = { status: el('posMapStatus').textContent, info: el('posMapInfoText').textContent,
      shown: !el('posMapCurveControls').hidden, slicerHidden: el('posMapSlicerControls').hidden,
      presetsHidden: el('pmAttrPresetsGroup').hidden,
      shapes: [...el('pmShapeButtons').querySelectorAll('button')].map((b) => [b.textContent, b.title]) };
    el('pmStyleAttractor').click();
    const attr = { style: _pmCurveSubMode, presetsShown: !el('pmAttrPresetsGroup').hidden,
      active: el('pmStyleAttractor').classList.contains('active'), info: el('posMapInfoText').textContent,
      presets: [...el('pmAttrPresetButtons').querySelectorAll('button')].map((b) => b.textContent) };
    __calls = [];
    el('pmAttrPresetButtons').querySelector('[data-name="bounce"]').click();
    const presetCalls = __calls.slice().sort();
    _pmAttrNodes[0].y = 0.99;
    applyAttrPreset('no such layout');
    const copy = { first: _pmAttrNodes[0], table: PM_ATTR_PRESETS.bounce.nodes[0][1], count: _pmAttrNodes.length };
    el('pmShapeButtons').querySelector('[data-name="loop4"]').click();
    const loop4 = _posMapNodes.map((n) => [n.x, n.y, n.curve]);
    _posMapZoom = 8;
    _posMapScrollX = 0.5;
    el('posMapResetBtn').click();
    const reset = { nodes: _posMapNodes, attr: _pmAttrNodes.length, zoom: _posMapZoom, scroll: _posMapScrollX };
    el('pmStyleStandard').click();
    return { curve, attr, presetCalls, copy, loop4, reset, backInfo: el('posMapInfoText').textContent,
      presetsHiddenAgain: el('pmAttrPresetsGroup').hidden };
  });
  assert.match(r.curve.status, /^Click: add\/drag node \| Right-click: remove/);
  assert.match(r.curve.info, /^Curve mode: X = output time, Y = source position\./);
  assert.deepEqual([r.curve.shown, r.curve.slicerHidden, r.curve.presetsHidden], [true, true, true]);
  assert.equal(r.curve.shapes.length, 7);
  assert.deepEqual(r.curve.shapes[6], ['⌾ Warp', 'S-curve warp: slow start and end, fast middle']);
  assert.deepEqual([r.attr.style, r.attr.presetsShown, r.attr.active], ['attractor', true, true]);
  assert.match(r.attr.info, /^Attractor mode: click to add nodes\./);
  assert.deepEqual(r.attr.presets, ['⊙ Gravity', '↕ Bounce', '～ Wave', '✦ Scatter', '⧖ Stutter', '◌ Vortex']);
  assert.deepEqual(r.presetCalls, ['_guCapture', '_guCommit', '_schedulePosmapUpdate', 'drawPosMapCanvas']);
  assert.deepEqual(r.copy, { first: { x: 0.12, y: 0.99, sigma: 0.07, strength: 1.8, colorIdx: 0 }, table: 0.25, count: 5 });
  assert.deepEqual(r.loop4, [[0, 0, 0], [0.249, 1, 0], [0.25, 0, 0], [0.499, 1, 0], [0.5, 0, 0], [0.749, 1, 0],
    [0.75, 0, 0], [1, 1, undefined]]);
  assert.deepEqual(r.reset, { nodes: [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }], attr: 0, zoom: 1, scroll: 0 });
  assert.match(r.backInfo, /^Curve mode:/);
  assert.equal(r.presetsHiddenAgain, true);
});

test('slicer controls: views, effect switches and selection, randomiser options, one undo step per button', async () => {
  const page = await pageWithProbes(env.session);
  const r = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    el('slicerViewEffects').click();
    const effects = { view: _slicerView, shown: !el('slicerEffectsOnlyControls').hidden,
      arrangeHidden: el('slicerArrangeOnlyControls').hidden, status: el('posMapStatus').textContent,
      tab: el('slicerViewEffects').classList.contains('active') };
    const steps = {};
    const count = (label, fn) => {
      __calls = [];
      fn();
      steps[label] = [__calls.filter((c) => c === '_guCapture').length, __calls.filter((c) => c === '_guCommit').length];
    };
    count('power', () => el('slicerFxPower-lpf').click());
    el('slicerFxSelect-rate').click();
    _slicerRateStart[0] = 9;
    count('fxReset', () => el('slicerFxResetBtn').click());
    count('order', () => el('slicerArrangeOnlyControls').querySelector('[data-name="reverse"]').click());
    count('reset', () => el('slicerResetBtn').click());
    count('randomise', () => el('slicerRandomiseBtn').click());
    el('slicerRandFxBtn').click();
    const cls = (id) => el(id).className;
    const buttons = { lpfPower: el('slicerFxPower-lpf').classList.contains('active'), lpfOn: !_slicerLpfBypass,
      lpfSelectActive: el('slicerFxSelect-lpf').classList.contains('active'),
      rateSelected: el('slicerFxSelect-rate').classList.contains('selected'),
      hpfSelected: el('slicerFxSelect-hpf').classList.contains('selected'), selected: _slicerFxSelected,
      rate0: _slicerRateStart[0], randFx: _slicerRandFx, randFxBtn: cls('slicerRandFxBtn').includes('active') };
    el('slicerViewArrange').click();
    return { effects, steps, buttons, arrangeStatus: el('posMapStatus').textContent,
      arrangeShown: !el('slicerArrangeOnlyControls').hidden };
  });
  assert.deepEqual(r.effects, { view: 'effects', shown: true, arrangeHidden: true, tab: true,
    status: 'Drag in slot: left half = start value, right half = end value | Buttons below: toggle each effect on/off' });
  for (const [label, counts] of Object.entries(r.steps)) assert.deepEqual(counts, [1, 1], label);
  assert.deepEqual(r.buttons, { lpfPower: true, lpfOn: true, lpfSelectActive: true, rateSelected: true, hpfSelected: false,
    selected: 'rate', rate0: 1, randFx: true, randFxBtn: true });
  assert.equal(r.arrangeStatus, SLICER_STATUS);
  assert.equal(r.arrangeShown, true);
});

test('full reset of the remapper: defaults back, mode, style and zoom kept', async () => {
  const page = await pageWithProbes(env.session);
  const r = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    el('slicerDivisionSelect').value = '16';
    onSlicerDivisionChange();
    applySlicerPreset('shuffle');
    toggleSlicerFxPower('width');
    setSlicerView('effects');
    togglePosMap();
    togglePosMapAfterBuild();
    toggleOrigBypassRemapper();
    setPosMapMode('curve');
    applyAttrPreset('wave');
    _posMapZoom = 2;
    _resetPosmapAndSlicer();
    return { on: _posMapEnabled, after: _posMapAfterBuild, free: _origBypassRemapper, attr: _pmAttrNodes.length,
      map: _slicerMap, widthOff: _slicerWidthBypass, view: _slicerView, mode: _posMapMode, zoom: _posMapZoom,
      widthBtn: el('slicerFxPower-width').classList.contains('active'),
      arrangeTab: el('slicerViewArrange').classList.contains('active'),
      toggle: el('posMapToggle').classList.contains('active'), label: el('origBypassRemapperLabel').textContent };
  });
  assert.deepEqual(r, { on: false, after: true, free: false, attr: 0, map: [...Array(16).keys()], widthOff: true,
    view: 'arrange', mode: 'curve', zoom: 2, widthBtn: false, arrangeTab: true, toggle: false,
    label: 'Original follows remapper' });
});

// The colour-contrast rule inside the panel.
function contrastViolations(page) {
  return page.evaluate(async () => {
    const r = await axe.run({ include: ['#posmapPanel'] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return {
      checked: r.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      violations: r.violations.flatMap((rule) => rule.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`)),
    };
  });
}

test('the panel is readable in slicer mode (both views) and curve mode (both styles)', async () => {
  const page = await openPage(env.session, '/');
  await expandPanel(page, 'posmapPanel');
  await page.evaluate(axeSource);
  const states = {
    'slicer, arrange': () => { setPosMapMode('slicer'); setSlicerView('arrange'); toggleSlicerRandFx(); },
    'slicer, effects with one effect on': () => { setSlicerView('effects'); toggleSlicerFxPower('hpf'); selectSlicerFx('lpf'); },
    'curve, standard': () => { setPosMapMode('curve'); setPmCurveSubMode('standard'); togglePosMap(); },
    'curve, attractor': () => { setPmCurveSubMode('attractor'); toggleOrigBypassRemapper(); },
  };
  for (const [label, fn] of Object.entries(states)) {
    await page.evaluate(fn);
    const r = await contrastViolations(page);
    assert.deepEqual(r.violations, [], label);
    assert.ok(r.checked > 10, `${label}: axe checked ${r.checked} texts`);
  }
  assert.deepEqual(page.errors, []);
});
