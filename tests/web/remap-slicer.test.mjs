// Slicer operations (real page in headless Chromium): slice orders, repeat and reverse edits, the
// slot-count change, randomise with a fixed draw sequence, and what each operation ends with.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { pageWithProbes } from './lib/remap-probes.mjs';

const env = usePage();

test('slice orders at 8 slots, and rep_each4 at 4', async () => {
  const page = await openPage(env.session, '/');
  const want = {
    normal: [0, 1, 2, 3, 4, 5, 6, 7],
    reverse: [7, 6, 5, 4, 3, 2, 1, 0],
    repeat1: [0, 0, 0, 0, 0, 0, 0, 0],
    rep_each2: [0, 0, 1, 1, 2, 2, 3, 3],
    rep_each4: [0, 0, 0, 0, 1, 1, 1, 1],
    pingpong: [0, 2, 5, 7, 7, 5, 2, 0],
    odd_even: [1, 3, 5, 7, 0, 2, 4, 6],
    rotate2: [2, 3, 4, 5, 6, 7, 0, 1],
    rotate4: [4, 5, 6, 7, 0, 1, 2, 3],
    interleave: [0, 4, 1, 5, 2, 6, 3, 7],
    shuffle: [1, 4, 0, 3, 6, 2, 7, 5],
    rep_half1: [0, 1, 2, 3, 0, 1, 2, 3],
    rep_half2: [4, 5, 6, 7, 4, 5, 6, 7],
    no_such_order: [0, 1, 2, 3, 4, 5, 6, 7],
  };
  const got = await page.evaluate((names) => {
    const out = {};
    for (const name of names) {
      _slicerMultipliers = [2, 2, 2, 2, 2, 2, 2, 2];
      _slicerMultMode = ['dotted', 'dotted', 'dotted', 'dotted', 'dotted', 'dotted', 'dotted', 'dotted'];
      _slicerReverse = [true, true, true, true, true, true, true, true];
      _slicerHpfStart[3] = 500;
      applySlicerPreset(name);
      out[name] = { map: _slicerMap.slice(), mult: _slicerMultipliers.slice(), mode: [...new Set(_slicerMultMode)],
        rev: _slicerReverse.includes(true), hpf3: _slicerHpfStart[3] };
    }
    _slicerResetArrays(4);
    applySlicerPreset('rep_each4');
    out.rep_each4_at4 = _slicerMap.slice();
    return out;
  }, Object.keys(want));
  for (const [name, map] of Object.entries(want)) {
    assert.deepEqual(got[name].map, map, name);
    assert.deepEqual(got[name].mult, [1, 1, 1, 1, 1, 1, 1, 1], name + ' repeats');
    assert.deepEqual(got[name].mode, ['normal'], name + ' modes');
    assert.equal(got[name].rev, false, name + ' reverse');
    assert.equal(got[name].hpf3, 500, name + ' leaves the effect ramps');
  }
  assert.deepEqual(got.rep_each4_at4, [0, 0, 0, 0]);
  assert.deepEqual(page.errors, []);
});

test('the xN strip: T, D and centre zones', async () => {
  const page = await pageWithProbes(env.session);
  const cases = [
    { mult: 8, mode: 'normal', zone: 'T', want: [6, 'triplet'] },
    { mult: 32, mode: 'normal', zone: 'C', want: [1, 'normal'] },
    { mult: 2, mode: 'normal', zone: 'C', want: [4, 'normal'] },
    { mult: 3, mode: 'normal', zone: 'C', want: [1, 'normal'] },
    { mult: 24, mode: 'triplet', zone: 'T', want: [16, 'normal'] },
    { mult: 6, mode: 'triplet', zone: 'T', want: [4, 'normal'] },
    { mult: 24, mode: 'triplet', zone: 'C', want: [3, 'triplet'] },
    { mult: 12, mode: 'triplet', zone: 'D', want: [8, 'dotted'] },
    { mult: 8, mode: 'normal', zone: 'D', want: [8, 'dotted'] },
    { mult: 16, mode: 'dotted', zone: 'D', want: [16, 'normal'] },
    { mult: 16, mode: 'dotted', zone: 'C', want: [2, 'dotted'] },
  ];
  const got = await page.evaluate((rows) => rows.map((c) => {
    _slicerResetArrays(8);
    _slicerMultipliers[5] = c.mult;
    _slicerMultMode[5] = c.mode;
    _pmDragActive = true;
    __calls = [];
    _slicerRepeatEdit(5, c.zone);
    return { got: [_slicerMultipliers[5], _slicerMultMode[5]], last: _slicerLastEditedSlot, drag: _pmDragActive,
      others: _slicerMultipliers.filter((m, i) => i !== 5 && m !== 1).length, calls: __calls.slice() };
  }), cases);
  cases.forEach((c, i) => {
    const label = `x${c.mult} ${c.mode} ${c.zone}`;
    assert.deepEqual(got[i].got, c.want, label);
    assert.equal(got[i].last, 5, label);
    assert.equal(got[i].drag, false, label + ': a strip click is not a drag');
    assert.equal(got[i].others, 0, label);
    assert.deepEqual(got[i].calls.slice().sort(),
      ['_guCapture', '_guCommit', '_schedulePosmapUpdate', 'drawPosMapCanvas'], label);
  });
});

test('the reverse strip flips one slot; out-of-range slots change nothing', async () => {
  const page = await pageWithProbes(env.session);
  const r = await page.evaluate(() => {
    _slicerResetArrays(8);
    _slicerToggleReverse(2);
    const once = { rev: _slicerReverse.slice(), last: _slicerLastEditedSlot };
    _slicerToggleReverse(2);
    const twice = _slicerReverse.slice();
    __calls = [];
    _slicerToggleReverse(8);
    _slicerRepeatEdit(-1, 'C');
    return { once, twice, calls: __calls.length, mults: _slicerMultipliers.slice() };
  });
  assert.deepEqual(r.once.rev, [false, false, true, false, false, false, false, false]);
  assert.equal(r.once.last, 2);
  assert.equal(r.twice.includes(true), false);
  assert.equal(r.calls, 0);
  assert.deepEqual(r.mults, [1, 1, 1, 1, 1, 1, 1, 1]);
});

test('slot-count change: leftmost inheritance, identity map, the select loses focus', async () => {
  const page = await pageWithProbes(env.session);
  const r = await page.evaluate(() => {
    const sel = document.getElementById('slicerDivisionSelect');
    const change = (n) => {
      sel.focus();
      sel.value = String(n);
      sel.dispatchEvent(new Event('change', { bubbles: true }));
    };
    change(16);
    _slicerMap = _slicerMap.map((v) => 15 - v);
    _slicerMultipliers = [1, 2, 4, 8, 16, 32, 1, 2, 4, 8, 16, 32, 1, 2, 4, 8];
    _slicerHpfStart = _slicerHpfStart.map((v, i) => 100 + i);
    _slicerReverse = _slicerReverse.map((v, i) => i === 2);
    _slicerLastEditedSlot = 3;
    __calls = [];
    change(8);
    const to8 = { map: _slicerMap.slice(), mult: _slicerMultipliers.slice(), hpf: _slicerHpfStart.slice(),
      rev: _slicerReverse.slice(), div: _slicerDivision, lpfLen: _slicerLpfQ.length, last: _slicerLastEditedSlot,
      focused: document.activeElement === sel, calls: __calls.slice().sort() };
    _slicerMultipliers = [2, 4, 8, 16, 32, 1, 2, 4];
    _slicerMultMode = ['dotted', 'normal', 'normal', 'normal', 'normal', 'normal', 'normal', 'normal'];
    change(4);
    const at4 = _slicerMultipliers.slice();
    change(8);
    const back = { map: _slicerMap.slice(), mult: _slicerMultipliers.slice(), mode: _slicerMultMode.slice() };
    sel.value = 'nonsense';
    onSlicerDivisionChange();
    return { to8, at4, back, unreadable: _slicerDivision };
  });
  assert.deepEqual(r.to8.map, [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.deepEqual(r.to8.mult, [1, 4, 16, 1, 4, 16, 1, 4]);
  assert.equal(r.to8.mult[1], 4, 'new slot 1 carries old slot 2');
  assert.equal(r.to8.hpf[1], 102);
  assert.equal(r.to8.rev[1], true);
  assert.equal(r.to8.div, 8);
  assert.equal(r.to8.lpfLen, 8);
  assert.equal(r.to8.last, -1);
  assert.equal(r.to8.focused, false);
  assert.deepEqual(r.to8.calls, ['_guCapture', '_guCommit', '_schedulePosmapUpdate', 'drawPosMapCanvas']);
  assert.deepEqual(r.at4, [2, 8, 32, 2]);
  assert.deepEqual(r.back.map, [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.deepEqual(r.back.mult, [2, 2, 8, 8, 32, 32, 2, 2]);
  assert.deepEqual(r.back.mode.slice(0, 3), ['dotted', 'dotted', 'normal']);
  assert.equal(r.unreadable, 8);
});

test('reset and effect resets: defaults at the slot count, switches as they were', async () => {
  const page = await pageWithProbes(env.session);
  const r = await page.evaluate(() => {
    _slicerResetArrays(16);
    _slicerMap[0] = 9;
    _slicerMultipliers[1] = 4;
    _slicerHpfStart[2] = 900;
    _slicerHpfQ[2] = 4;
    _slicerLpfStart[2] = 900;
    _slicerHpfBypass = false;
    resetSlicerFxEnvelope('hpf');
    const afterFx = { hpf: _slicerHpfStart[2], q: _slicerHpfQ[2], lpf: _slicerLpfStart[2], on: !_slicerHpfBypass, map0: _slicerMap[0] };
    resetSlicer();
    return { afterFx, map: _slicerMap.slice(), mult: _slicerMultipliers[1], lpf: _slicerLpfStart[2],
      len: _slicerWidthCurve.length, on: !_slicerHpfBypass };
  });
  assert.deepEqual(r.afterFx, { hpf: 20, q: 0.707, lpf: 900, on: true, map0: 9 });
  assert.deepEqual(r.map, [...Array(16).keys()]);
  assert.equal(r.mult, 1);
  assert.equal(r.lpf, 20000);
  assert.equal(r.len, 16);
  assert.equal(r.on, true);
});

// Replaces the page's Math.random with a fixed sequence; asking for more draws fails the operation.
function fixedRandom(page, seq) {
  return page.evaluate((values) => {
    window.__draws = values.slice();
    Math.random = () => {
      if (window.__draws.length === 0) throw new Error('more draws than expected');
      return window.__draws.shift();
    };
  }, seq);
}

test('randomise with the FX option: the draws in order, sweeps on x8 and more, unused effects off', async () => {
  const page = await pageWithProbes(env.session);
  const seq = [
    0.1, 0.9, 0.7, 0.2, 0.3, 0.6, // arrangement: slot 0 -> 3, slot 2 -> 1
    0.95, 0.3, 0.82, 0.55, // repeats: 32, 1, 16, 2
    0.1, 0.5, 0.24, 0.25, // reverse: slots 0 and 2
    0.3, 0.5, 0.25, 0.7, 0.9, 0.9, // slot 0 (x32): high-pass 175..3500 falling; no Rate, no width
    0.1, 0.5, 0.99, 0.5, // slot 1 (x1): Rate 5 -> 8; no width
    0.6, 0.5, 0.2, 0.1, 0.5, 0.45, // slot 2 (x16): low-pass 440..8000 rising; no Rate, no width
    0.2, 0.4, // slot 3 (x2): nothing
  ];
  await fixedRandom(page, seq);
  const r = await page.evaluate(() => {
    _slicerResetArrays(4);
    _syncSlicerDivisionUI();
    _slicerWidthBypass = false;
    _slicerWidthStart[3] = 1.7;
    _slicerHpfQ[0] = 3;
    toggleSlicerRandFx();
    __calls = [];
    randomiseSlicer();
    const on = (fx) => document.getElementById('slicerFxPower-' + fx).classList.contains('active');
    return {
      left: __draws.length, map: _slicerMap, mult: _slicerMultipliers, mode: _slicerMultMode, rev: _slicerReverse,
      hpf: [_slicerHpfStart, _slicerHpfEnd], lpf: [_slicerLpfStart, _slicerLpfEnd], rate: [_slicerRateStart, _slicerRateEnd],
      width: [_slicerWidthStart, _slicerWidthEnd], q: _slicerHpfQ[0],
      bypass: [_slicerHpfBypass, _slicerLpfBypass, _slicerRateBypass, _slicerWidthBypass],
      buttons: ['hpf', 'lpf', 'rate', 'width'].map(on), last: _slicerLastEditedSlot, calls: __calls.slice().sort(),
    };
  });
  assert.equal(r.left, 0);
  assert.deepEqual(r.map, [3, 1, 1, 3]);
  assert.deepEqual(r.mult, [32, 1, 16, 2]);
  assert.deepEqual(r.mode, ['normal', 'normal', 'normal', 'normal']);
  assert.deepEqual(r.rev, [true, false, true, false]);
  assert.deepEqual(r.hpf, [[3500, 20, 20, 20], [175, 20, 20, 20]]);
  assert.deepEqual(r.lpf, [[20000, 20000, 440, 20000], [20000, 20000, 8000, 20000]]);
  assert.deepEqual(r.rate, [[1, 5, 1, 1], [1, 8, 1, 1]]);
  assert.deepEqual(r.width, [[1, 1, 1, 1], [1, 1, 1, 1]], 'ramps return to their defaults first');
  assert.equal(r.q, 3, 'Q values are kept');
  assert.deepEqual(r.bypass, [false, false, false, true], 'width: no slot received it, so it is off');
  assert.deepEqual(r.buttons, [true, true, true, false]);
  assert.equal(r.last, -1);
  assert.deepEqual(r.calls, ['_guCapture', '_guCommit', '_schedulePosmapUpdate', 'drawPosMapCanvas']);
});

test('randomise with triplets and without FX: repeats from the triplet cycle, effects untouched', async () => {
  const page = await pageWithProbes(env.session);
  const seq = [0.5, 0.6, 0.7, 0.8, 0.4, 0.5, 0.99, 0.7, 0.9, 0.9, 0.9, 0.1];
  await fixedRandom(page, seq);
  const r = await page.evaluate(() => {
    _slicerResetArrays(4);
    _slicerHpfStart[1] = 777;
    _slicerLpfBypass = false;
    toggleSlicerRandTriplet();
    randomiseSlicer();
    return { left: __draws.length, map: _slicerMap, mult: _slicerMultipliers, mode: [...new Set(_slicerMultMode)],
      rev: _slicerReverse, hpf1: _slicerHpfStart[1], bypass: [_slicerHpfBypass, _slicerLpfBypass],
      btn: document.getElementById('slicerRandTripletBtn').classList.contains('active') };
  });
  assert.equal(r.left, 0);
  assert.deepEqual(r.map, [0, 1, 2, 3]);
  assert.deepEqual(r.mult, [3, 6, 24, 12]);
  assert.deepEqual(r.mode, ['triplet']);
  assert.deepEqual(r.rev, [false, false, false, true]);
  assert.equal(r.hpf1, 777);
  assert.deepEqual(r.bypass, [true, false]);
  assert.equal(r.btn, true);
});
