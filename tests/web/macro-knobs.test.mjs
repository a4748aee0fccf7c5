// The macro knobs of the Vorlith view and the macro assignment panel, in Chromium with real pointer,
// wheel and key input: loading and drawing the knobs, drag / wheel / double-click, which releases
// render, Alt-click assignment (and what it leaves alone), the RANGE arc, the CURVE box, the range
// fields, the name fields, the shortcut opening, and that edits never reach stored records.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { expandPanel } from './lib/panels.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 60000, polling: 20 };
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not ${expected}`);

// The four knobs the performance view is tuned for: three EQ gains and the compression amount.
const FOUR_KNOBS = [
  { label: 'Low', mappings: [{ paramId: 'meq:band:1:gain', min: -20, max: 20, curve: 0, default: 0 }] },
  { label: 'MID', mappings: [{ paramId: 'meq:band:2:gain', min: -20, max: 20, curve: 0, default: 0 }] },
  { label: 'High', mappings: [{ paramId: 'meq:band:5:gain', min: -20, max: 20, curve: 0, default: 0 }] },
  { label: 'comp', mappings: [{ paramId: 'mdyn:amount', min: 0, max: 100, curve: 0.7, default: 0 }] },
];

const rowShown = () => {
  const row = document.getElementById('vorlithMacroRow');
  return !row.hidden && row.getBoundingClientRect().width > 0 && document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')
    && getComputedStyle(document.getElementById('vorlithOverlay')).opacity === '1';
};

// A short source rendered: the view's layout shows the macro row over the processed panel.
async function withRender(page, name) {
  const rate = await contextRate(page);
  await importAndWait(page, name, wavBytes({ rate, frames: Math.round(rate * 0.4) }));
  assert.equal(await page.evaluate(() => processAudio()), true);
  await page.evaluate(() => _syncAudioState());
  await page.waitForFunction(rowShown, null, WAIT);
}

// The view open with a render, so its macro row is shown.
async function viewPage(options = {}) {
  const page = await openPage(env.session, '/', { vorlith: true, ...options });
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, WAIT);
  await withRender(page, 'Macro row.wav');
  return page;
}

// Gives a core preset the four knobs and applies it by name, as the carousel does; returns its name.
async function loadFourKnobPreset(page) {
  return page.evaluate(async (knobs) => {
    const entry = _builtinPresets.find((p) => p._packId === 'core');
    entry.macros = knobs;
    await loadCustomPreset(entry._name);
    return entry._name;
  }, FOUR_KNOBS);
}

async function centre(page, selector) {
  const b = await page.locator(selector).boundingBox();
  return [b.x + b.width / 2, b.y + b.height / 2];
}

async function dragBy(page, from, dx, dy, { steps = 5, dbl = false } = {}) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(from[0] + dx, from[1] + dy, { steps });
  await page.mouse.up();
  if (dbl) await page.mouse.dblclick(from[0] + dx, from[1] + dy);
}

const rowTexts = (page) => page.evaluate(() => [0, 1, 2, 3].map((i) => [
  document.getElementById('pmacroLabel' + i).textContent,
  document.getElementById('pmacroVal' + i).textContent,
  document.getElementById('pmacroWrap' + i).className.replace('pmacro-wrap', '').trim(),
]));

// A press with the real Alt key held.
async function altClick(page, selector) {
  const at = await centre(page, selector);
  await page.keyboard.down('Alt');
  await page.mouse.click(...at);
  await page.keyboard.up('Alt');
  return at;
}

const panelState = (page) => page.evaluate(() => ({
  open: !document.getElementById('vorlithMacroAssign').hidden,
  head: document.getElementById('pmaParamName').textContent,
  confirm: document.getElementById('pmaConfirmBtn').textContent,
  remove: document.getElementById('pmaConfirmBtn').classList.contains('pma-remove'),
  counts: [0, 1, 2, 3].map((i) => document.getElementById('pmaCount' + i).textContent),
  curve: document.getElementById('pmaCurveVal').textContent,
  rows: [...document.querySelectorAll('#pmaExistingList .pma-row')].map((r) =>
    [r.querySelector('.pma-row-label').textContent, ...[...r.querySelectorAll('input')].map((i) => i.value)]),
}));

async function openDynamics(page) {
  await page.evaluate(() => { if (!masterDynState.open) mdynTogglePanel(); });
  await page.waitForFunction(() => {
    const r = document.getElementById('mdynAmountCanvas').getBoundingClientRect();
    return masterDynState.open && r.width > 0;
  }, null, WAIT);
}

test('a preset\'s four knobs load at their default positions and are drawn sharp, in amber up to the position', async () => {
  const page = await viewPage({ context: { deviceScaleFactor: 2 } });
  // Before any preset the knobs are empty, dimmed and show no value.
  await page.waitForFunction(() => document.getElementById('pmacroWrap0').classList.contains('pmacro-empty'), null, WAIT);
  assert.deepEqual((await rowTexts(page))[0], ['MACRO 1', '–', 'pmacro-empty']);
  await loadFourKnobPreset(page);
  assert.deepEqual(await rowTexts(page), [
    ['Low', '50%', 'pmacro-has-assign'], ['MID', '50%', 'pmacro-has-assign'],
    ['High', '50%', 'pmacro-has-assign'], ['comp', '0%', 'pmacro-has-assign'],
  ]);
  // Pixels on the arc (radius 25 around the centre of the 60 px knob, at 2 px per CSS px).
  const probes = [[0, 0.25, true], [0, 0.45, true], [0, 0.7, false], [3, 0.2, false]];
  const lit = await page.evaluate((list) => list.map(([i, f]) => {
    const c = document.getElementById('pmacroCanvas' + i);
    const a = (135 + f * 270) * Math.PI / 180;
    const [x, y] = [30 + Math.cos(a) * 25, 30 + Math.sin(a) * 25].map((v) => Math.round(v * 2));
    const [r, g, b, al] = c.getContext('2d').getImageData(x, y, 1, 1).data;
    return { size: [c.width, c.height, c.style.width], amber: r > 200 && g > 170 && b < 140 && al > 200 };
  }), probes);
  probes.forEach(([i, f, amber], k) => {
    assert.deepEqual(lit[k].size, [120, 120, '60px'], 'backing store at the pixel ratio');
    assert.equal(lit[k].amber, amber, `knob ${i} at ${f} of the arc`);
  });
  // Clearing redraws the row.
  await page.evaluate(() => _macroClear());
  assert.deepEqual((await rowTexts(page)).map((r) => r[1]), ['–', '–', '–', '–']);
  assert.deepEqual(page.errors, []);
});

test('wheel, drag and double-click move the knobs\' targets', async () => {
  const page = await viewPage();
  await loadFourKnobPreset(page);
  const low = await centre(page, '#pmacroCanvas0');
  await page.mouse.move(...low);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => document.getElementById('pmacroVal0').textContent === '51%', null, WAIT);
  near(await page.evaluate(() => meqState.bands[1].gain), 0.4, 1e-9, 'a wheel step up on Low');
  await page.mouse.wheel(0, 100);
  await page.mouse.wheel(0, 100);
  await page.waitForFunction(() => document.getElementById('pmacroVal0').textContent === '49%', null, WAIT);
  near(await page.evaluate(() => meqState.bands[1].gain), -0.4, 1e-9, 'two steps down');

  // 75 px up from 50 % is the top of the range; further travel stays there.
  const mid = await centre(page, '#pmacroCanvas1');
  await dragBy(page, mid, 0, -75);
  await page.waitForFunction(() => document.getElementById('pmacroVal1').textContent === '100%', null, WAIT);
  near(await page.evaluate(() => meqState.bands[2].gain), 20, 1e-9, '75 px drag up');
  await dragBy(page, mid, 0, -40);
  assert.equal(await page.evaluate(() => _macroState[1].value), 1);
  await dragBy(page, mid, 0, 30);
  near(await page.evaluate(() => meqState.bands[2].gain), 12, 1e-9, '30 px down from the top');

  // "comp" maps the compression amount through curve 0.7: half way is 0.5^1.6245 of 0..100.
  const comp = await centre(page, '#pmacroCanvas3');
  await dragBy(page, comp, 0, -75);
  await page.waitForFunction(() => document.getElementById('pmacroVal3').textContent === '50%', null, WAIT);
  near(await page.evaluate(() => masterDynState.amount), 32.43, 0.005, 'comp at 0.5');

  // Double-click returns to the default position.
  await page.mouse.dblclick(...mid);
  await page.waitForFunction(() => document.getElementById('pmacroVal1').textContent === '50%', null, WAIT);
  near(await page.evaluate(() => meqState.bands[2].gain), 0, 1e-9, 'double-click');
  assert.deepEqual(page.errors, []);
});

// With AUTO ticked and a fresh render: renders are counted from here, and marked input events on decay.
async function withAutoAndSource(page) {
  await page.evaluate(() => { document.getElementById('vorlithAutoProcess').checked = true; });
  await withRender(page, 'Macro probe.wav');
  await page.evaluate(() => {
    window.__renders = 0;
    const render = window.processAudio;
    window.processAudio = (...args) => { window.__renders += 1; return render(...args); };
    window.__macroInputs = 0;
    document.getElementById('decay').addEventListener('input', (e) => { if (e._fromMacro) window.__macroInputs++; });
  });
}
const settled = () => !_vorlithRendering && !_vorlithRenderPending && !_processAudioRunning;

test('only a drag of a knob that drives an editor control renders on release', async () => {
  const page = await viewPage();
  await withAutoAndSource(page);
  await page.evaluate(() => _macroLoadFromPreset([
    { label: 'Space', mappings: [{ paramId: 'param:decay', min: 1, max: 9, curve: 0, default: 5 }] },
    { label: 'comp', mappings: [{ paramId: 'mdyn:amount', min: 0, max: 100, curve: 0.7, default: 0 }] },
    { label: 'MID', mappings: [{ paramId: 'meq:band:2:gain', min: -20, max: 20, curve: 0, default: 0 }] },
    // A control that no longer exists counts as not live.
    { label: 'Both', mappings: [{ paramId: 'meq:band:1:gain', min: -20, max: 20, curve: 0, default: 0 },
      { paramId: 'param:decay', min: 2, max: 4, curve: 0, default: 2 }] },
  ]));
  const renders = () => page.evaluate(() => window.__renders);
  const cases = [
    ['wheel on the control knob', 0, (at) => page.mouse.move(...at).then(() => page.mouse.wheel(0, -100)), 0],
    ['double-click on the control knob', 0, (at) => page.mouse.dblclick(...at), 0],
    ['press and release without travel', 0, (at) => dragBy(page, at, 0, 0, { steps: 1 }), 0],
    ['drag of the dynamics knob', 1, (at) => dragBy(page, at, 0, -30), 0],
    ['drag of the EQ knob', 2, (at) => dragBy(page, at, 0, 40), 0],
    ['drag of the control knob', 0, (at) => dragBy(page, at, 0, -30), 1],
    ['drag of the mixed knob', 3, (at) => dragBy(page, at, 0, -30), 1],
  ];
  for (const [name, knob, gesture, expected] of cases) {
    const before = await renders();
    await gesture(await centre(page, '#pmacroCanvas' + knob));
    await page.waitForFunction(settled, null, WAIT);
    assert.equal(await renders() - before, expected, name);
  }
  // The control knob moved the slider and told it once per frame, marked as a macro's.
  const decay = await page.evaluate(() => ({ value: Number(document.getElementById('decay').value), inputs: window.__macroInputs }));
  assert.ok(decay.inputs >= 1, 'marked input events');
  assert.ok(decay.value > 2 && decay.value < 4, String(decay.value));
  assert.ok(await page.evaluate(() => processedBuffer !== null), 'the render ran');
  assert.deepEqual(page.errors, []);
});

test('Alt-click on the Dynamics amount opens the panel for it; Assign and Remove toggle the mapping', async () => {
  const page = await viewPage();
  await openDynamics(page);
  await page.evaluate(() => _macroClear());
  const amountBefore = await page.evaluate(() => masterDynState.amount);
  const at = await altClick(page, '#mdynAmountCanvas');
  // The press never reached the canvas: a move now drags nothing.
  await page.mouse.move(at[0], at[1] - 60);
  let s = await panelState(page);
  assert.equal(s.open, true);
  assert.equal(s.head, 'Dynamics Amount');
  assert.equal(s.confirm, 'Assign Dynamics Amount to MACRO 1');
  assert.equal(s.remove, false);
  assert.equal(await page.evaluate(() => masterDynState.amount), amountBefore);
  // Placed above the pointer, centred on it.
  const box = await page.locator('#vorlithMacroAssign').boundingBox();
  near(box.x + box.width / 2, at[0], 1, 'centred on the pointer');
  near(box.y + box.height, at[1] - 12, 1, '12 px above the pointer');

  await page.click('#pmaConfirmBtn');
  s = await panelState(page);
  assert.equal(s.confirm, 'Remove Dynamics Amount from MACRO 1');
  assert.equal(s.remove, true);
  assert.deepEqual(s.counts, ['1 param', '', '', '']);
  assert.deepEqual(s.rows, [['Dynamics Amount', '0.0', '100.0', '0.0']]);
  assert.deepEqual((await rowTexts(page))[0], ['MACRO 1', '0%', 'pmacro-has-assign']);
  assert.deepEqual(await page.evaluate(() => _macroGetSerializable()[0].mappings),
    [{ paramId: 'mdyn:amount', min: 0, max: 100, curve: 0, default: 0 }]);
  // Assigning the same target again is not offered: the second press removes it.
  await page.click('#pmaConfirmBtn');
  s = await panelState(page);
  assert.equal(s.confirm, 'Assign Dynamics Amount to MACRO 1');
  assert.deepEqual(s.counts, ['', '', '', '']);
  assert.equal(await page.evaluate(() => _macroState[0].mappings.length), 0);
  await page.click('#pmaCloseBtn');
  assert.equal((await panelState(page)).open, false);
  assert.deepEqual(page.errors, []);
});

test('Alt-click targets in the editor: sliders, the limiter and the EQ dials; without Alt, or after the window lost focus, the press is the control\'s', async () => {
  const page = await openPage(env.session, '/');
  await expandPanel(page, 'reverbPanel');
  await page.locator('#decay').scrollIntoViewIfNeeded();
  const decayBefore = await page.evaluate(() => document.getElementById('decay').value);
  await page.evaluate(() => {
    const tip = document.getElementById('sliderTooltip');
    if (tip) tip.classList.add('visible');
  });
  await altClick(page, '#decay');
  let s = await panelState(page);
  assert.equal(s.open, true);
  assert.match(s.head, /^Decay/);
  assert.match(s.confirm, /^Assign Decay[^:]* to MACRO 1$/);
  assert.equal(await page.evaluate(() => document.getElementById('decay').value), decayBefore, 'the slider did not move');
  assert.equal(await page.evaluate(() => {
    const tip = document.getElementById('sliderTooltip');
    return !!tip && tip.classList.contains('visible');
  }), false, 'the slider tooltip is hidden');
  await page.click('#pmaCloseBtn');

  // The window losing focus forgets a held Alt (it may be released elsewhere).
  await page.keyboard.down('Alt');
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  const box = await page.locator('#decay').boundingBox();
  await page.mouse.click(box.x + box.width * 0.9, box.y + box.height / 2);
  await page.keyboard.up('Alt');
  assert.equal((await panelState(page)).open, false);
  assert.notEqual(await page.evaluate(() => document.getElementById('decay').value), decayBefore, 'a plain press moves the slider');

  await openDynamics(page);
  await altClick(page, '#mdynLimiterSlider');
  assert.equal((await panelState(page)).head, 'Limiter Ceiling');
  await page.click('#pmaCloseBtn');
  await page.evaluate(() => mdynTogglePanel());

  await page.evaluate(() => { meqTogglePanel(); meqSelectBand(3); });
  const dial = '#masterEQPanel .meq-dial-canvas[data-target="gain"]';
  await page.waitForFunction((sel) => document.querySelector(sel)?.getBoundingClientRect().width > 0, dial, WAIT);
  assert.equal(await page.getAttribute(dial, 'data-macro-id'), 'meq:band:3:gain');
  const gainBefore = await page.evaluate(() => meqState.bands[3].gain);
  await altClick(page, dial);
  s = await panelState(page);
  assert.equal(s.head, 'EQ Band 4 gain');
  assert.equal(await page.evaluate(() => meqState.bands[3].gain), gainBefore);
  assert.deepEqual(page.errors, []);
});

test('Alt-drag on a canvas without a target keeps its own gesture', async () => {
  const page = await openPage(env.session, '/');
  await expandPanel(page, 'automPanel');
  await page.locator('#automCanvas').scrollIntoViewIfNeeded();
  await page.evaluate(() => {
    const c = document.getElementById('automCanvas');
    if (!(_automCssW > 0)) {
      c.style.display = 'block';
      c.style.width = '800px';
      c.style.height = '280px';
      _automCssW = 800;
      _automCssH = 280;
    }
    _automInstallGestures();
    _automZoom = 2;
    _automScrollX = 0.25;
  });
  const b = await page.locator('#automCanvas').boundingBox();
  await page.keyboard.down('Alt');
  await dragBy(page, [b.x + 400, b.y + 100], -200, 0, { steps: 6 });
  await page.keyboard.up('Alt');
  near(await page.evaluate(() => _automScrollX), 0.25 + (200 / b.width) / 2, 1e-9, 'the Alt-drag panned');
  assert.equal((await panelState(page)).open, false);
  assert.deepEqual(page.errors, []);
});

// Canvas point of the arc at fraction f (radius 42 around (60, 64.8) of the 120 px arc canvas).
async function arcPoint(page, f) {
  const b = await page.locator('#pmaRangeCanvas').boundingBox();
  const a = (135 + f * 270) * Math.PI / 180;
  return [b.x + 60 + Math.cos(a) * 42, b.y + 64.8 + Math.sin(a) * 42];
}

test('the RANGE arc: the default node wins a tie, the nodes follow the pointer\'s angle, and an existing mapping changes at once', async () => {
  const page = await viewPage();
  await page.evaluate(() => { _macroClear(); _pmaOpen('mdyn:amount', null, 700, 600); });
  const pending = () => page.evaluate(() => ({ ..._pmaPending }));
  // Min and default both sit at the start: the press takes the default node.
  await page.mouse.move(...await arcPoint(page, 0));
  await page.mouse.down();
  await page.mouse.move(...await arcPoint(page, 0.3), { steps: 4 });
  await page.mouse.move(...await arcPoint(page, 0.25), { steps: 2 });
  await page.mouse.up();
  let p = await pending();
  assert.equal(p.min, 0);
  near(p.default, 25, 0.5, 'default node');
  // Angles: the top of the arc is half way; past the end, the gap's near side is the end.
  const moves = [['min', 0, 0.5, 50], ['max', 1, 0.75, 75], ['max', 0.75, 1.08, 100], ['min', 0.5, -0.05, 0]];
  for (const [node, from, to, value] of moves) {
    await page.mouse.move(...await arcPoint(page, from));
    await page.mouse.down();
    await page.mouse.move(...await arcPoint(page, to), { steps: 4 });
    await page.mouse.up();
    p = await pending();
    near(p[node], value, 0.5, `${node} from ${from} to ${to}`);
  }
  await page.click('#pmaConfirmBtn');
  // A mapping that exists takes the drag at once, with the pending curve.
  await page.evaluate(() => { _pmaPending.curve = 0.25; });
  await page.mouse.move(...await arcPoint(page, 1));
  await page.mouse.down();
  await page.mouse.move(...await arcPoint(page, 0.6), { steps: 3 });
  await page.mouse.up();
  const m = await page.evaluate(() => ({ ..._macroState[0].mappings[0] }));
  near(m.max, 60, 0.5, 'mapping max');
  assert.equal(m.curve, 0.25);
  assert.deepEqual(page.errors, []);
});

test('the CURVE box: 40 px gives ×1.41 either way, double-click resets, a logarithmic target reads as bias', async () => {
  const page = await viewPage();
  await page.evaluate(() => { _macroClear(); _pmaOpen('mdyn:amount', null, 700, 600); });
  const curve = await centre(page, '#pmaCurveCanvas');
  const caption = () => page.evaluate(() => document.getElementById('pmaCurveVal').textContent);
  const table = [[40, 'exp ×1.41', 0.5], [-80, 'log ÷1.41', -0.5], [-200, 'log ÷2.00', -1], [300, 'exp ×2.00', 1]];
  for (const [dy, text, value] of table) {
    await dragBy(page, curve, 0, dy);
    assert.equal(await caption(), text, `drag ${dy}`);
    assert.equal(await page.evaluate(() => _pmaPending.curve), value);
  }
  await page.mouse.dblclick(...curve);
  assert.equal(await caption(), 'linear');
  // On an assigned frequency the same drag shapes its existing mapping and reads as bias.
  await page.evaluate(() => _pmaOpen('meq:band:0:freq', null, 700, 600));
  await page.click('#pmaConfirmBtn');
  assert.equal(await caption(), 'even');
  await dragBy(page, curve, 0, 40);
  assert.equal(await caption(), 'bias high ×1.41');
  assert.equal(await page.evaluate(() => _macroState[0].mappings[0].curve), 0.5);
  await dragBy(page, curve, 0, -80);
  assert.equal(await caption(), 'bias low ÷1.41');
  assert.deepEqual(page.errors, []);
});

test('range fields: frequencies in hertz and "k", a "k" suffix taken, non-numbers refused', async () => {
  const page = await viewPage();
  await page.evaluate(() => { _macroClear(); _pmaOpen('meq:band:0:freq', null, 700, 600); });
  await page.click('#pmaConfirmBtn');
  assert.deepEqual((await panelState(page)).rows, [['EQ Band 1 freq', '20', '20.0k', '20']]);
  const field = (name) => `#pmaExistingList input[data-field="${name}"]`;
  const cases = [
    ['min', '1500', '1.5k', 1500], ['min', '2.5k', '2.5k', 2500], ['min', 'abc', '2.5k', 2500],
    ['min', '999', '999', 999], ['min', '1234.5', '1.23k', 1234.5], ['max', '12000', '12.0k', 12000],
    ['max', '9.87K', '9.87k', 9870], ['default', '', '20', 20], ['default', '440', '440', 440],
  ];
  for (const [name, typed, shown, stored] of cases) {
    await page.fill(field(name), typed);
    await page.press(field(name), 'Enter');
    assert.equal(await page.inputValue(field(name)), shown, `typed ${typed}`);
    near(await page.evaluate((f) => _macroState[0].mappings[0][f], name), stored, 1e-9, `stored ${typed}`);
  }
  // The pending mapping follows, and leaving a field commits like Enter.
  assert.equal(await page.evaluate(() => _pmaPending.min), 1234.5);
  await page.fill(field('max'), '5k');
  await page.press(field('max'), 'Tab');
  assert.equal(await page.evaluate(() => _macroState[0].mappings[0].max), 5000);
  // A linear target shows one decimal and takes no "k".
  await page.evaluate(() => _pmaOpen('mdyn:limiterThresh', null, 700, 600));
  await page.click('#pmaConfirmBtn');
  const lim = '#pmaExistingList .pma-row:nth-child(2) input[data-field="min"]';
  assert.equal(await page.inputValue(lim), '-12.0');
  for (const [typed, shown] of [['-6.25', '-6.3'], ['3k', '-6.3'], ['-40', '-12.0']]) {
    await page.fill(lim, typed);
    await page.press(lim, 'Enter');
    assert.equal(await page.inputValue(lim), shown, `typed ${typed}`);
  }
  assert.deepEqual(page.errors, []);
});

test('name fields rename the knobs at once, as text, at most 16 characters; mini knobs turn live', async () => {
  const page = await viewPage();
  await loadFourKnobPreset(page);
  await page.evaluate(() => _pmaOpen('meq:band:1:gain', null, 700, 600));
  let s = await panelState(page);
  assert.equal(s.confirm, 'Remove EQ Band 2 gain from Low', 'the first knob that maps the target is selected');
  await page.fill('#pmaName0', '<b>Bass</b> & more text');
  assert.equal(await page.evaluate(() => document.getElementById('pmacroLabel0').textContent), '<b>Bass</b> & mo');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#pmacroLabel0 *').length), 0);
  await page.fill('#pmaName0', '  Sub ');
  assert.equal((await panelState(page)).confirm, 'Remove EQ Band 2 gain from Sub');
  await page.fill('#pmaName0', '');
  assert.equal((await rowTexts(page))[0][0], 'MACRO 1');
  // Choosing another knob offers to assign there.
  await page.click('#pmaCount2');
  assert.equal((await panelState(page)).confirm, 'Assign EQ Band 2 gain to High');
  // A mini knob: 60 px up is half the range; no render is asked for.
  await page.evaluate(() => { window.__renders = 0; const r = window.processAudio; window.processAudio = (...a) => { window.__renders++; return r(...a); }; });
  await dragBy(page, await centre(page, '#pmaMini0'), 0, -60);
  await page.waitForFunction(() => document.getElementById('pmacroVal0').textContent === '100%', null, WAIT);
  near(await page.evaluate(() => meqState.bands[1].gain), 20, 1e-9, 'mini knob drag');
  await page.mouse.dblclick(...await centre(page, '#pmaMini0'));
  near(await page.evaluate(() => meqState.bands[1].gain), 0, 1e-9, 'mini knob double-click');
  assert.equal(await page.evaluate(() => window.__renders), 0);
  assert.deepEqual(page.errors, []);
});

// The View menu's entry, with real clicks (the panel works in the editor as over the view).
async function macroControlsFromMenu(page) {
  await page.locator('#projMenuTitle-view').click();
  await page.locator('#projMenuList-view .proj-menu-opt', { hasText: 'Macro Controls' }).first().click();
}

test('the shortcut opens the panel centred with no target and closes it; a list row makes its target the one edited', async () => {
  const page = await openPage(env.session, '/');
  await loadFourKnobPreset(page);
  await macroControlsFromMenu(page);
  let s = await panelState(page);
  assert.equal(s.open, true);
  assert.equal(s.head, '–');
  const box = await page.locator('#vorlithMacroAssign').boundingBox();
  const vp = page.viewportSize();
  near(box.x + box.width / 2, vp.width / 2, 1, 'centred across');
  near(box.y + box.height / 2, vp.height / 2, 1, 'centred down');
  const before = await page.evaluate(() => JSON.stringify(_macroGetSerializable()));
  await page.click('#pmaConfirmBtn', { force: true });
  assert.equal(await page.evaluate(() => JSON.stringify(_macroGetSerializable())), before, 'Assign without a target does nothing');
  await page.click('#pmaCount3');
  await page.click('#pmaExistingList .pma-row-label');
  s = await panelState(page);
  assert.equal(s.head, 'Dynamics Amount');
  assert.equal(s.confirm, 'Remove Dynamics Amount from comp');
  assert.equal(s.curve, 'exp ×1.62');
  await macroControlsFromMenu(page);
  assert.equal((await panelState(page)).open, false);
  // Placement keeps 8 px inside the window whichever corner the pointer is in.
  for (const [x, y] of [[2, 2], [vp.width - 2, 2], [2, vp.height - 2], [vp.width - 2, vp.height - 2]]) {
    await page.evaluate(([px, py]) => _pmaOpen('mdyn:amount', null, px, py), [x, y]);
    const r = await page.locator('#vorlithMacroAssign').boundingBox();
    assert.ok(r.x >= 8 - 0.5 && r.y >= 8 - 0.5 && r.x + r.width <= vp.width - 8 + 0.5
      && r.y + r.height <= vp.height - 8 + 0.5, `at ${x}, ${y}: ${JSON.stringify(r)}`);
  }
  assert.deepEqual(page.errors, []);
});

test('editing a mapping after a preset load changes neither the stored preset nor a record taken before', async () => {
  const page = await viewPage();
  const name = await loadFourKnobPreset(page);
  await page.evaluate(() => { window.__taken = _macroGetSerializable(); window.__takenText = JSON.stringify(window.__taken); });
  await openDynamics(page);
  await altClick(page, '#mdynAmountCanvas');
  assert.equal((await panelState(page)).confirm, 'Remove Dynamics Amount from comp');
  const min = '#pmaExistingList input[data-field="min"]';
  await page.fill(min, '10');
  await page.press(min, 'Enter');
  await dragBy(page, await centre(page, '#pmaCurveCanvas'), 0, -40);
  await page.click('#pmaConfirmBtn');
  const r = await page.evaluate((n) => ({
    now: _macroState[3].mappings.length,
    taken: JSON.stringify(window.__taken) === window.__takenText,
    stored: _builtinPresets.find((p) => p._name === n).macros,
  }), name);
  assert.equal(r.now, 0);
  assert.equal(r.taken, true, 'the earlier record is unchanged');
  assert.deepEqual(r.stored, FOUR_KNOBS, 'the stored preset is unchanged');
  await page.evaluate((n) => loadCustomPreset(n), name);
  assert.deepEqual(await page.evaluate(() => _macroGetSerializable()), FOUR_KNOBS);
  // The open panel takes up the reloaded knobs.
  assert.equal((await panelState(page)).confirm, 'Remove Dynamics Amount from comp');
  assert.deepEqual(page.errors, []);
});

test('the row and the panel are readable', async () => {
  const page = await viewPage();
  await loadFourKnobPreset(page);
  await page.evaluate(() => _macroLoadFromPreset([..._macroGetSerializable().slice(0, 3), { label: '', mappings: [] }]));
  await page.evaluate(() => _pmaOpen('meq:band:1:gain', null, 700, 400));
  await page.screenshot({ path: '/tmp/macro-knobs-view.png' });
  await page.evaluate(axeSource);
  const r = await page.evaluate(async () => {
    const run = await axe.run({ include: [['#vorlithMacroRow'], ['#vorlithMacroAssign']] },
      { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return {
      checked: run.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      violations: run.violations.flatMap((rule) => rule.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`)),
    };
  });
  assert.deepEqual(r.violations, []);
  assert.ok(r.checked >= 10, `axe checked ${r.checked} texts`);
  assert.deepEqual(page.errors, []);
});
