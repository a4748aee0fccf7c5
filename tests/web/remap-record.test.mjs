// The remapper's stored forms (real page in headless Chromium): preset keys and settings snapshot
// entries collected and applied back, absent keys, and hostile records that must end sane.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './lib/page.mjs';
import { pageWithProbes } from './lib/remap-probes.mjs';

const env = usePage();

// A state far from the defaults, built through the operations.
function editState() {
  const sel = document.getElementById('slicerDivisionSelect');
  sel.value = '16';
  onSlicerDivisionChange();
  applySlicerPreset('pingpong');
  _slicerRepeatEdit(3, 'T');
  _slicerRepeatEdit(4, 'D');
  _slicerToggleReverse(5);
  toggleSlicerFxPower('lpf');
  _slicerLpfStart[6] = 1234;
  _slicerWidthCurve[7] = -0.2;
  togglePosMap();
  toggleOrigBypassRemapper();
  togglePosMapAfterBuild();
  setPosMapMode('curve');
  applyPosMapShape('skip4');
  applyAttrPreset('vortex');
  setPmCurveSubMode('attractor');
  _posMapZoom = 4;
  _posMapScrollX = 0.5;
  _pmGridOn = true;
  _pmYSnapOn = true;
  _slicerLoopEnabled = true;
}

test('preset keys: collect, reset, apply gives the same keys back', async () => {
  const page = await pageWithProbes(env.session);
  await page.evaluate(editState);
  const r = await page.evaluate(() => {
    const saved = JSON.parse(JSON.stringify(_posmapCollectPresetKeys()));
    _resetPosmapAndSlicer();
    setPosMapMode('slicer');
    setPmCurveSubMode('standard');
    const cleared = _posmapCollectPresetKeys();
    __calls = [];
    _posmapApplyPresetKeys(saved);
    return { saved, cleared, again: _posmapCollectPresetKeys(), calls: __calls,
      toggle: document.getElementById('posMapToggle').classList.contains('active'),
      curveShown: !document.getElementById('posMapCurveControls').hidden,
      select: document.getElementById('slicerDivisionSelect').value,
      lpfOn: document.getElementById('slicerFxPower-lpf').classList.contains('active') };
  });
  assert.notDeepEqual(r.cleared, r.saved);
  assert.deepEqual(r.again, r.saved);
  assert.equal(r.saved.slicerMap.length, 16);
  assert.equal(r.saved.slicerMultMode[3], 'triplet');
  assert.equal(r.saved.pmAttrNodes.length, 6);
  assert.equal(r.saved.posMapZoom, 4);
  assert.deepEqual([r.toggle, r.curveShown, r.select, r.lpfOn], [true, true, '16', true]);
  assert.ok(r.calls.includes('_schedulePosmapUpdate'));
  assert.equal(r.calls.includes('_guCapture'), false, 'applying is not an edit of its own');
});

test('preset keys absent: remapper off, slicer mode, After Build off, diagonal, 8 slots reset', async () => {
  const page = await pageWithProbes(env.session);
  await page.evaluate(editState);
  const r = await page.evaluate(() => {
    _posmapApplyPresetKeys({});
    return { on: _posMapEnabled, mode: _posMapMode, after: _posMapAfterBuild, free: _origBypassRemapper,
      nodes: _posMapNodes, zoom: _posMapZoom, scroll: _posMapScrollX, map: _slicerMap, mult: _slicerMultipliers,
      lpfOff: _slicerLpfBypass, style: _pmCurveSubMode, attr: _pmAttrNodes.length,
      label: document.getElementById('origBypassRemapperLabel').textContent };
  });
  assert.deepEqual(r, { on: false, mode: 'slicer', after: false, free: false,
    nodes: [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }], zoom: 1, scroll: 0, map: [0, 1, 2, 3, 4, 5, 6, 7],
    mult: [1, 1, 1, 1, 1, 1, 1, 1], lpfOff: false, style: 'attractor', attr: 6, label: 'Original follows remapper' });
});

test('a hostile preset record ends with sane arrays of the map length', async () => {
  const page = await pageWithProbes(env.session);
  const r = await page.evaluate(() => {
    const sel = document.getElementById('slicerDivisionSelect');
    sel.value = '32';
    onSlicerDivisionChange();
    // Keys reached only through the prototype are not the record's.
    const rec = Object.create({ posMapEnabled: true, slicerLpfEnd: [5, 5, 5] });
    Object.assign(rec, JSON.parse('{"__proto__": {"slicerMap": [5, 5]}, "slicerRateStart": [0, 100, 7.5]}'), {
      posMapMode: 'sideways',
      pmCurveSubMode: 'freehand',
      slicerDivision: 16,
      slicerMap: [99, -5, NaN, '3', 2.6, 1, 0, 7],
      slicerMultipliers: [NaN, -3, 5, 1e9, 24, 3],
      slicerMultMode: ['normal', 'normal', 'normal', 'normal', 'triplet', 'bogus'],
      slicerReverse: [true, 'yes'],
      slicerHpfStart: [5, 1e6, NaN, 300],
      slicerWidthEnd: [-1, 3],
      slicerRateCurve: [0.9, -0.9],
      slicerHpfQ: 'not a list',
      posMapNodes: [{ x: 0, y: 0 }, { x: 'a', y: 1 }, null, { x: 1, y: 1 }],
      posMapZoom: 'big',
      pmAttrNodes: [{ x: 0.5, y: 0.2, sigma: 0 }, { x: NaN, y: 0.1, sigma: 0.1 }, { x: 0.3, y: Infinity }, null,
        { x: 0.7, y: 0.8, sigma: -1, strength: 2, colorIdx: 3 }],
    });
    _posmapApplyPresetKeys(rec);
    const lists = {};
    for (const name of Object.keys(_SLICER_FX_LISTS)) lists[name] = window[name];
    return {
      div: _slicerDivision, map: _slicerMap, mult: _slicerMultipliers, mode: _slicerMultMode, rev: _slicerReverse,
      lists, on: _posMapEnabled, pmMode: _posMapMode, style: _pmCurveSubMode, nodes: _posMapNodes, zoom: _posMapZoom,
      attr: _pmAttrNodes, polluted: ({}).slicerMap !== undefined, p05: (_pmCurveSubMode = 'attractor', getPosMapValue(0.5)),
    };
  });
  assert.equal(r.div, 8);
  assert.deepEqual(r.map, [7, 0, 2, 3, 3, 1, 0, 7]);
  assert.deepEqual(r.mode, ['normal', 'normal', 'normal', 'normal', 'triplet', 'normal', 'normal', 'normal']);
  assert.deepEqual(r.mult, [1, 1, 4, 32, 24, 2, 1, 1]);
  assert.deepEqual(r.rev, [true, false, false, false, false, false, false, false]);
  for (const [name, list] of Object.entries(r.lists)) assert.equal(list.length, 8, name);
  assert.deepEqual(r.lists._slicerHpfStart, [20, 20000, 20, 300, 20, 20, 20, 20]);
  assert.deepEqual(r.lists._slicerWidthEnd, [0, 2, 1, 1, 1, 1, 1, 1]);
  assert.deepEqual(r.lists._slicerRateCurve, [0.45, -0.45, 0, 0, 0, 0, 0, 0]);
  assert.deepEqual(r.lists._slicerRateStart, [1, 64, 7.5, 1, 1, 1, 1, 1]);
  assert.deepEqual(r.lists._slicerHpfQ, [0.707, 0.707, 0.707, 0.707, 0.707, 0.707, 0.707, 0.707]);
  assert.deepEqual(r.lists._slicerLpfEnd, [20000, 20000, 20000, 20000, 20000, 20000, 20000, 20000]);
  assert.equal(r.on, false);
  assert.equal(r.pmMode, 'slicer');
  assert.equal(r.style, 'standard');
  assert.deepEqual(r.nodes, [{ x: 0, y: 0 }, { x: 1, y: 1 }]);
  assert.equal(r.zoom, 1);
  assert.deepEqual(r.attr, [{ x: 0.5, y: 0.2, sigma: 0.08 }, { x: 0.7, y: 0.8, sigma: 0.08, strength: 2, colorIdx: 3 }]);
  assert.equal(r.polluted, false);
  assert.ok(Number.isFinite(r.p05));
});

test('a division without a usable map: the identity at the division, or at 8', async () => {
  const page = await pageWithProbes(env.session);
  const r = await page.evaluate(() => {
    const out = [];
    _posmapApplySnapshot({ _slicerDivision: 16, _slicerMap: 'junk', _slicerMultipliers: [4, 4] });
    out.push({ div: _slicerDivision, map: _slicerMap.length, mult: _slicerMultipliers.slice(0, 3), q: _slicerLpfQ.length });
    _posmapApplySnapshot({ _slicerDivision: 12, _slicerMap: [] });
    out.push({ div: _slicerDivision, map: _slicerMap.length, mult: _slicerMultipliers.slice(0, 3), q: _slicerLpfQ.length });
    _posmapApplySnapshot({ _slicerMap: new Array(40).fill(0) });
    out.push({ div: _slicerDivision, map: _slicerMap.length, mult: _slicerMultipliers.slice(0, 3), q: _slicerLpfQ.length });
    return { out, select: document.getElementById('slicerDivisionSelect').value };
  });
  assert.deepEqual(r.out, [
    { div: 16, map: 16, mult: [4, 4, 1], q: 16 },
    { div: 8, map: 8, mult: [4, 4, 1], q: 8 },
    { div: 8, map: 8, mult: [4, 4, 1], q: 8 },
  ]);
  assert.equal(r.select, '8');
});

test('settings snapshot: round trip, whole and delta, and no re-apply without remapper keys', async () => {
  const page = await pageWithProbes(env.session);
  await page.evaluate(editState);
  const r = await page.evaluate(() => {
    const saved = JSON.parse(JSON.stringify(_posmapCollectSnapshot()));
    _resetPosmapAndSlicer();
    setPosMapMode('slicer');
    setPmCurveSubMode('standard');
    _pmGridOn = false;
    _pmYSnapOn = false;
    _slicerLoopEnabled = false;
    _posmapApplySnapshot(saved, true);
    const again = _posmapCollectSnapshot();
    const out = { saved, again, keys: Object.keys(saved) };
    const noAfterBuild = Object.assign({}, saved);
    delete noAfterBuild._posMapAfterBuild;
    _posMapAfterBuild = true;
    _posmapApplySnapshot(noAfterBuild, false);
    out.deltaKeeps = _posMapAfterBuild;
    _posmapApplySnapshot(noAfterBuild, true);
    out.wholeOff = _posMapAfterBuild;
    __calls = [];
    _posmapApplySnapshot({ reverbAlgo: 'fdn', _origBypassRemapper: false });
    out.foreign = { calls: __calls.slice(), free: _origBypassRemapper,
      label: document.getElementById('origBypassRemapperLabel').textContent };
    __calls = [];
    _posmapApplySnapshot({ _pmSnapOn: true });
    out.own = __calls.slice().sort();
    return out;
  });
  assert.deepEqual(r.again, r.saved);
  assert.equal(r.saved._pmGridOn, true);
  assert.equal(r.saved._slicerLoopEnabled, true);
  assert.equal(r.saved._slicerLpfBypass, false);
  assert.ok(!r.keys.includes('_posMapZoom'), 'zoom and scroll are not part of the snapshot');
  assert.equal(r.keys.filter((k) => !/^_(posMap|pm|slicer|origBypassRemapper)/.test(k)).length, 0);
  assert.equal(r.deltaKeeps, true);
  assert.equal(r.wholeOff, false);
  assert.deepEqual(r.foreign, { calls: [], free: false, label: 'Original follows remapper' });
  assert.deepEqual(r.own, ['_schedulePosmapUpdate', 'drawPosMapCanvas']);
});
