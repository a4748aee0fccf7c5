// Position-curve evaluation of the remapper (real page in headless Chromium): the standard and
// attractor curves, through the source loop and the FX phrase loop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

const DIAGONAL = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }];

// Each row: the state, the output time and the source position expected (worked out by hand).
const CASES = [
  { name: 'diagonal, FX loop 4 with palindrome, odd cycle runs backwards', nodes: DIAGONAL,
    loops: { fxLoopCount: 4, fxLoopPalindrome: true }, t: 0.3, want: 0.45 },
  { name: 'diagonal, FX loop 4 with palindrome, last cycle', nodes: DIAGONAL,
    loops: { fxLoopCount: 4, fxLoopPalindrome: true }, t: 0.8, want: 0.95 },
  { name: 'diagonal, FX loop 4 without palindrome keeps the diagonal', nodes: DIAGONAL,
    loops: { fxLoopCount: 4 }, t: 0.3, want: 0.3 },
  { name: 'reverse, FX loop 2: each half plays its own half backwards', nodes: [{ x: 0, y: 1, curve: 0 }, { x: 1, y: 0 }],
    loops: { fxLoopCount: 2 }, t: 0.6, want: 0.9 },
  { name: 'Per Loop x2 wraps without rescaling', nodes: DIAGONAL,
    loops: { audioLoopCount: 2, audioLoopPerLoop: true }, t: 0.75, want: 0.5 },
  { name: 'Per Loop off: a source loop x2 leaves the curve alone', nodes: DIAGONAL,
    loops: { audioLoopCount: 2, audioLoopPerLoop: false }, t: 0.75, want: 0.75 },
  { name: 'Per Loop x2, then FX loop 2 with palindrome', nodes: DIAGONAL,
    loops: { audioLoopCount: 2, audioLoopPerLoop: true, fxLoopCount: 2, fxLoopPalindrome: true }, t: 0.3, want: 0.9 },
  { name: 'points without tension are linear', nodes: [{ x: 0, y: 0 }, { x: 1, y: 1 }], t: 0.5, want: 0.5 },
  { name: 'no nodes: the diagonal', nodes: [], t: 0.37, want: 0.37 },
  { name: 'one node: flat at its y', nodes: [{ x: 0.4, y: 0.7 }], t: 0.1, want: 0.7 },
  { name: 'before the first node: its y', nodes: [{ x: 0.2, y: 0.3 }, { x: 0.8, y: 0.6 }], t: 0.1, want: 0.3 },
  { name: 'after the last node: its y', nodes: [{ x: 0.2, y: 0.3 }, { x: 0.8, y: 0.6 }], t: 0.9, want: 0.6 },
  { name: 'a pair at equal x gives the left node of the pair, nodes unsorted',
    nodes: [{ x: 1, y: 1 }, { x: 0.5, y: 0.2 }, { x: 0, y: 0, curve: 0 }, { x: 0.5, y: 0.8 }], t: 0.5, want: 0.2 },
  { name: 'warp: tension -0.8 on the first half', nodes: [{ x: 0, y: 0, curve: -0.8 }, { x: 0.5, y: 0.5, curve: 0 }, { x: 1, y: 1 }],
    t: 0.25, want: 0.008390212878281858 },
  { name: 'attractor: no nodes plays unchanged', style: 'attractor', attr: [], t: 0.3, want: 0.3 },
  { name: 'attractor: a node pulls to its y at its centre', style: 'attractor',
    attr: [{ x: 0.5, y: 0.2, sigma: 0.08, strength: 1 }], t: 0.5, want: 0.2 },
  { name: 'attractor: one sigma away', style: 'attractor',
    attr: [{ x: 0.5, y: 0.2, sigma: 0.08, strength: 1 }], t: 0.58, want: 0.39804080208620995 },
  { name: 'attractor: missing strength counts 1', style: 'attractor', attr: [{ x: 0.5, y: 0.2, sigma: 0.08 }], t: 0.5, want: 0.2 },
  { name: 'attractor: sigma 0 counts 0.08', style: 'attractor',
    attr: [{ x: 0.5, y: 0.2, sigma: 0, strength: 1 }], t: 0.58, want: 0.39804080208620995 },
  { name: 'attractor: negative sigma counts 0.08', style: 'attractor',
    attr: [{ x: 0.5, y: 0.2, sigma: -0.3, strength: 1 }], t: 0.58, want: 0.39804080208620995 },
  { name: 'attractor: a sigma that is not a number counts 0.08', style: 'attractor',
    attr: [{ x: 0.5, y: 0.2, sigma: '0.3', strength: 1 }], t: 0.58, want: 0.39804080208620995 },
  { name: 'attractor: strength 3 far above saturates at 1', style: 'attractor',
    attr: [{ x: 0.5, y: 1, sigma: 0.2, strength: 3 }], t: 0.5, want: 1 },
  { name: 'attractor: strength 3 far below saturates at 0', style: 'attractor',
    attr: [{ x: 0.5, y: 0, sigma: 0.2, strength: 3 }], t: 0.5, want: 0 },
  { name: 'attractor through FX loop 2: the second cycle repeats the pull in its half', style: 'attractor',
    attr: [{ x: 0.5, y: 0.2, sigma: 0.08, strength: 1 }], loops: { fxLoopCount: 2 }, t: 0.75, want: 0.6 },
];

test('position curve values, table of cases', async () => {
  const page = await openPage(env.session, '/');
  const got = await page.evaluate((cases) => cases.map((c) => {
    window.audioLoopCount = 1;
    window.audioLoopPerLoop = false;
    window.fxLoopCount = 1;
    window.fxLoopPalindrome = false;
    Object.assign(window, c.loops || {});
    _pmCurveSubMode = c.style || 'standard';
    _posMapNodes = c.nodes || [];
    _pmAttrNodes = c.attr || [];
    return getPosMapValue(c.t);
  }), CASES);
  CASES.forEach((c, i) => assert.ok(Math.abs(got[i] - c.want) < 1e-9, `${c.name}: got ${got[i]}, want ${c.want}`));
  assert.deepEqual(page.errors, []);
});

test('a missing tension is linear here but counts 1 in the automation envelope', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    _pmCurveSubMode = 'standard';
    _posMapNodes = [{ x: 0, y: 0 }, { x: 1, y: 1 }];
    return { remap: getPosMapValue(0.5), autom: _automEvalSegmentY(0.5, { x: 0, y: 0 }, { x: 1, y: 1 }) };
  });
  assert.equal(r.remap, 0.5);
  assert.ok(Math.abs(r.autom - 0.99998474) < 1e-8, String(r.autom));
});

test('the attractor curve alone ignores the loops and the curve style', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    window.fxLoopCount = 4;
    _pmCurveSubMode = 'standard';
    _pmAttrNodes = [{ x: 0.5, y: 0.2, sigma: 0.08, strength: 1 }];
    return [getAttractorMapValue(0.5), getAttractorMapValue(0)];
  });
  assert.ok(Math.abs(r[0] - 0.2) < 1e-12);
  // At t 0 the bell's tail pulls a hair below 0: clamped.
  assert.equal(r[1], 0);
});
