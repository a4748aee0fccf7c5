// The Master EQ panel in Chromium with real mouse and keyboard input: node drags on the curve,
// presses away from the nodes and on nodes an LFO has moved, the dials, the routing popover, the
// header drag, full-screen mode, the preset menu and the buttons' glow.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

const near = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} vs ${b}`);

// A page with the panel opened by its button; `setup` runs in the page first.
async function eqPage({ viewport = { width: 1400, height: 900 }, setup = null, fullscreen = false } = {}) {
  const page = await openPage(env.session, '/', { context: { viewport } });
  if (setup) await page.evaluate(setup);
  await page.locator('#masterEQBtn').click();
  await page.waitForFunction(() => meqState.open && !document.getElementById('masterEQPanel').hidden);
  if (fullscreen) {
    await page.locator('#meqExpandBtn').click();
    await page.waitForFunction(() => meqState.fullscreen);
  }
  return page;
}

// Client position of band i's node as drawn (at its modulated values).
function nodeAt(page, i) {
  return page.evaluate((i) => {
    const r = document.getElementById('meqCurveCanvas').getBoundingClientRect();
    const p = _meqNodePos(meqState.bands[i], meqComputeLFOOffsets()[i], r.width, r.height, false);
    return { x: r.left + p.x, y: r.top + p.y };
  }, i);
}

async function drag(page, from, dx, dy, { shift = false, steps = 6 } = {}) {
  await page.mouse.move(from.x, from.y);
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.down();
  await page.mouse.move(from.x + dx, from.y + dy, { steps });
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
}

const bandOf = (page, i) => page.evaluate((i) => Object.assign({}, meqState.bands[i]), i);

// [what, band, set-up of the bands, shift, dy (px, negative is up), the field and value expected]
const DRAGS = [
  ['Mid 1 up 50 px', 2, null, false, -50, 'gain', 9.0],
  ['Mid 1 shift-drag up 60 px', 2, null, true, -60, 'q', 2.0],
  ['an enabled cut band up 60 px', 0, (b) => { b[0].enabled = true; }, false, -60, 'q', 1.414],
  ['a cut band up 300 px stops at Q 18', 0, (b) => { b[0].enabled = true; }, false, -300, 'q', 18],
  ['Mid 2 up 150 px stops at +18 dB', 3, null, false, -150, 'gain', 18],
  ['Mid 2 down 150 px stops at -18 dB', 3, null, false, 150, 'gain', -18],
  ['Mid 1 shift-drag down 60 px halves Q', 2, null, true, 60, 'q', 0.5],
];

test('node drags on the compact curve set gain, Q and cut-band Q from the vertical motion', async () => {
  for (const [what, i, setup, shift, dy, field, want] of DRAGS) {
    const page = await eqPage({ setup: setup ? `(${setup})(meqState.bands)` : null });
    assert.equal(await page.evaluate(() => document.getElementById('meqCurveCanvas').getBoundingClientRect().height), 200);
    const before = await bandOf(page, i);
    // pointer events land on whole pixels: the frequency follows the pointer, within a pixel of the node
    await drag(page, await nodeAt(page, i), 0, dy, { shift });
    const after = await bandOf(page, i);
    near(after[field], want, 0.001, what);
    near(after.freq, before.freq, before.freq * 0.015, what + ': frequency stays with the pointer');
    if (field === 'q' && !after.isCut) assert.equal(after.gain, before.gain, what + ': gain untouched in Q mode');
    const ui = await page.evaluate((i) => ({ sel: meqState.selectedBand, tab: document.querySelector('#meqTab' + i + ' .meq-tab-val').textContent }), i);
    assert.equal(ui.sel, i, what);
    assert.equal(ui.tab, await page.evaluate((i) => meqBandDisplay(meqState.bands[i]), i), what + ': tab text');
    assert.deepEqual(page.errors, [], what);
    await page.context().close();
  }
});

test('a press 25 px from every node changes nothing; a bypassed curve ignores presses', async () => {
  const page = await eqPage();
  const before = await page.evaluate(() => JSON.stringify(meqState.bands));
  const n = await nodeAt(page, 2);
  const dist = await page.evaluate(({ x, y }) => {
    const r = document.getElementById('meqCurveCanvas').getBoundingClientRect();
    const offs = meqComputeLFOOffsets();
    return Math.min(...meqState.bands.map((b, i) => {
      if (!b.enabled) return Infinity;
      const p = _meqNodePos(b, offs[i], r.width, r.height, false);
      return Math.hypot(r.left + p.x - x, r.top + p.y - y);
    }));
  }, { x: n.x, y: n.y - 25 });
  near(dist, 25, 0.01, 'nearest node');
  await drag(page, { x: n.x, y: n.y - 25 }, 40, -40);
  assert.equal(await page.evaluate(() => JSON.stringify(meqState.bands)), before);
  assert.equal(await page.evaluate(() => meqState.selectedBand), -1);

  // hover: the cursor shows what a press would do
  const cursor = () => page.evaluate(() => document.getElementById('meqCurveCanvas').style.cursor);
  await page.mouse.move(n.x + 5, n.y + 5);
  assert.equal(await cursor(), 'move');
  await page.keyboard.down('Shift');
  assert.equal(await cursor(), 'ns-resize');
  await page.keyboard.up('Shift');
  assert.equal(await page.evaluate(() => _meqHoverBand), 2);
  await page.mouse.move(n.x, n.y - 25);
  assert.equal(await cursor(), 'crosshair');

  await page.locator('#meqBypassBtn').click();
  assert.equal(await page.locator('#meqBypassBtn').textContent(), '\u26a0 Bypassed');
  await drag(page, n, 0, -50);
  assert.equal(await page.evaluate(() => JSON.stringify(meqState.bands)), before);
  assert.deepEqual(page.errors, []);
});

test('pressing a node an LFO has moved grabs it where it is drawn, not where its setting is', async () => {
  const page = await eqPage({ setup: () => {
    meqState.modRoutes.push({ lfoId: 0, bandIdx: 2, target: 'gain', amount: 100 });
    meqState.lfos[0].enabled = true;
    _meqLfoPhases[0] = 0.25; // sine at its top: +9 dB at depth 50 %
  } });
  const drawn = await nodeAt(page, 2);
  const plain = await page.evaluate(() => {
    const r = document.getElementById('meqCurveCanvas').getBoundingClientRect();
    const p = _meqNodePos(meqState.bands[2], null, r.width, r.height, true);
    return { x: r.left + p.x, y: r.top + p.y };
  });
  near(plain.y - drawn.y, 50, 0.5, 'the LFO lifts the node by 9 dB');
  // At its setting there is nothing to grab; where it is drawn, it is grabbed.
  await drag(page, plain, 0, -10);
  assert.equal(await page.evaluate(() => meqState.selectedBand), -1);
  await drag(page, drawn, 0, -10);
  const r = await page.evaluate(() => ({ sel: meqState.selectedBand, gain: meqState.bands[2].gain }));
  assert.equal(r.sel, 2);
  near(r.gain, 1.8, 0.001, 'gain moves by the drag from its own setting');
  assert.deepEqual(page.errors, []);
});

test('during a frequency drag the node stays under the pointer at any panel width', async () => {
  for (const [viewport, fullscreen] of [[{ width: 700, height: 800 }, false], [{ width: 1400, height: 900 }, false], [{ width: 1900, height: 1000 }, true]]) {
    const page = await eqPage({ viewport, fullscreen });
    const n = await nodeAt(page, 3);
    await page.mouse.move(n.x, n.y);
    await page.mouse.down();
    const rect = await page.evaluate(() => document.getElementById('meqCurveCanvas').getBoundingClientRect().toJSON());
    for (const frac of [0.1, 0.33, 0.5, 0.77, 0.95]) {
      const x = Math.round(rect.left + frac * rect.width);
      await page.mouse.move(x, n.y, { steps: 3 });
      const r = await page.evaluate(() => {
        const c = document.getElementById('meqCurveCanvas').getBoundingClientRect();
        return { x: c.left + _meqNodePos(meqState.bands[3], null, c.width, c.height, true).x, freq: meqState.bands[3].freq };
      });
      near(r.x, x, 0.6, `width ${rect.width} at ${frac}`);
      const f = 20 * Math.pow(1000, (x - rect.left) / rect.width);
      near(r.freq, f, f * 1e-6, 'frequency from the pointer');
    }
    await page.mouse.up();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('dials: drag, wheel, double-click and arrow keys; shelves have no Q dial and cut bands no Gain dial', async () => {
  const page = await eqPage();
  await page.locator('#meqTab2').click();
  const dial = (t) => page.locator(`#meqEditor .meq-dial-canvas[data-target="${t}"]`);
  const centre = async (t) => {
    const b = await dial(t).boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  await drag(page, await centre('freq'), 0, -80, { steps: 8 });
  near((await bandOf(page, 2)).freq, 1000, 0.01, 'freq doubles per 80 px');
  await page.mouse.move((await centre('gain')).x, (await centre('gain')).y);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => meqState.bands[2].gain === 0.5);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => meqState.bands[2].gain === 1);
  assert.equal(await page.locator('#meqEditor .meq-dial-val[data-target="gain"]').textContent(), '+1.0 dB');
  assert.equal(await page.locator('#meqEditor .meq-dial-val[data-target="gain"]').evaluate((e) => e.classList.contains('meq-pos')), true);
  await drag(page, await centre('gain'), 0, 20);
  near((await bandOf(page, 2)).gain, -4, 1e-9, 'gain 0.25 dB per px');
  assert.equal(await page.locator('#meqTab2 .meq-tab-val').textContent(), '\u22124.0');
  await dial('gain').dblclick();
  assert.equal((await bandOf(page, 2)).gain, 0);
  await dial('freq').dblclick();
  assert.equal((await bandOf(page, 2)).freq, 500);
  await dial('q').focus();
  await page.keyboard.press('ArrowUp');
  near((await bandOf(page, 2)).q, Math.pow(2, 1 / 8), 1e-9, 'Q key step');
  await drag(page, await centre('q'), 0, -1000, { steps: 4 });
  assert.equal((await bandOf(page, 2)).q, 18);
  await page.locator('#meqBandOnBtn').click();
  assert.equal((await bandOf(page, 2)).enabled, false);
  assert.equal(await page.locator('#meqBandOnBtn').textContent(), '\u25cb Off');

  await page.locator('#meqTab1').click();
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#meqEditor .meq-dial-canvas')].map((c) => c.dataset.target)), ['freq', 'gain']);
  assert.equal(await page.locator('#meqEditor .meq-dial-empty').count(), 1);
  await page.locator('#meqTab6').click();
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#meqEditor .meq-dial-canvas')].map((c) => c.dataset.target)), ['freq', 'q']);
  assert.equal(await page.locator('#meqTab6').evaluate((e) => e.classList.contains('meq-tab-dim') && e.classList.contains('meq-tab-sel')), true);
  assert.deepEqual(page.errors, []);
});

test('the routing popover adds a route at 50 % and switches its LFO on; the ring drags route amounts', async () => {
  const page = await eqPage({ fullscreen: true });
  await page.locator('#meqTab2').click();
  const chip = page.locator('#meqEditor .meq-mod-chip[data-target="gain"]');
  await chip.click();
  await page.waitForFunction(() => !document.getElementById('meqModPopover').hidden);
  const pop = await page.evaluate(() => {
    const p = document.getElementById('meqModPopover');
    return { title: p.querySelector('.meq-pop-title').textContent, rows: [...p.querySelectorAll('.meq-pop-row')].map((r) => r.textContent), w: p.getBoundingClientRect().width };
  });
  assert.deepEqual(pop, { title: 'Peak 1: Gain', rows: ['LFO 1 (off)', 'LFO 2 (off)', 'LFO 3 (off)', 'LFO 4 (off)'], w: 176 });
  // the same chip again closes it; a press outside closes it too
  await chip.click();
  assert.equal(await page.locator('#meqModPopover').isHidden(), true);
  await chip.click();
  await page.mouse.click(30, 600);
  assert.equal(await page.locator('#meqModPopover').isHidden(), true);

  await chip.click();
  await page.locator('#meqModPopover .meq-pop-row', { hasText: 'LFO 2' }).click();
  const r = await page.evaluate(() => ({ routes: meqState.modRoutes, on: meqState.lfos[1].enabled, hidden: document.getElementById('meqModPopover').hidden,
    chip: document.querySelector('#meqEditor .meq-mod-chip[data-target="gain"]').textContent }));
  assert.deepEqual(r, { routes: [{ lfoId: 1, bandIdx: 2, target: 'gain', amount: 50 }], on: true, hidden: true, chip: 'MOD \u25cf' });

  // ring zone: a press near the dial's edge drags the amount; the LFO section's chip follows
  await page.evaluate(() => { meqState.lfoSectionOpen = true; meqBuildLFOSection(); });
  const b = await page.locator('#meqEditor .meq-dial-canvas[data-target="gain"]').boundingBox();
  const from = { x: b.x + b.width / 2, y: b.y + b.height / 2 - 0.9 * b.height / 2 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x, from.y - 25, { steps: 5 });
  assert.equal(await page.locator('#meqLFOSection .meq-route-chip').textContent(), 'Peak 1 Gain 70%');
  await page.mouse.up();
  assert.deepEqual(await page.evaluate(() => [meqState.modRoutes[0].amount, meqState.bands[2].gain]), [70, 0]);
  // a press inside the ring zone turns the dial itself
  await drag(page, { x: b.x + b.width / 2, y: b.y + b.height / 2 }, 0, -8);
  assert.deepEqual(await page.evaluate(() => [meqState.modRoutes[0].amount, meqState.bands[2].gain]), [70, 2]);

  // the popover shows the routed amount; clicking the row removes the route
  await chip.click();
  assert.equal(await page.locator('#meqModPopover .meq-pop-row').nth(1).textContent(), 'LFO 270%');
  await page.locator('#meqModPopover .meq-pop-row').nth(1).click();
  assert.deepEqual(await page.evaluate(() => meqState.modRoutes), []);
  assert.equal(await page.locator('#meqLFOSection .meq-lfo-none').first().textContent(), 'no routes. Click MOD');
  assert.deepEqual(page.errors, []);
});

test('LFO modules: on/off, shape, sync with divisions, rate drag and depth', async () => {
  const page = await eqPage({ fullscreen: true });
  await page.locator('#meqLFOSection .meq-lfo-toggle').click();
  await page.waitForFunction(() => meqState.lfoSectionOpen && document.querySelectorAll('#meqLFOSection .meq-lfo').length === 4);
  const mod = page.locator('#meqLFOSection .meq-lfo').nth(2);
  await mod.locator('.meq-lfo-on').click();
  await page.locator('#meqLFOSection .meq-lfo').nth(2).locator('.meq-lfo-shape[title="Rev. Saw"]').click();
  const rate = page.locator('#meqLFOSection .meq-lfo').nth(2).locator('.meq-lfo-rate');
  assert.equal(await rate.textContent(), '0.25 Hz');
  const b = await rate.boundingBox();
  await drag(page, { x: b.x + b.width / 2, y: b.y + b.height / 2 }, 0, -160, { steps: 8 });
  assert.equal(await page.locator('#meqLFOSection .meq-lfo').nth(2).locator('.meq-lfo-rate').textContent(), '1.00 Hz');
  await page.locator('#meqLFOSection .meq-lfo').nth(2).locator('.meq-lfo-sync').click();
  await page.locator('#meqLFOSection .meq-lfo').nth(2).locator('.meq-lfo-div', { hasText: '1/16' }).click();
  await page.locator('#meqLFOSection .meq-lfo').nth(2).locator('input[type="range"]').fill('80');
  const lfo = await page.evaluate(() => meqState.lfos[2]);
  assert.deepEqual({ ...lfo, rateHz: Math.round(lfo.rateHz * 1e6) / 1e6 },
    { id: 2, color: '#ffb340', shape: 'rsaw', rateHz: 1, tempoSync: true, division: '1/16', depth: 80, enabled: true });
  assert.equal(await page.locator('#meqLFOSection .meq-lfo').nth(2).locator('.meq-lfo-depth-val').textContent(), '80%');
  assert.deepEqual(page.errors, []);
});

test('the compact panel opens centred, is dragged by its header within 8 px of the edges, and stays put until closed', async () => {
  const page = await eqPage();
  const box = () => page.evaluate(() => document.getElementById('masterEQPanel').getBoundingClientRect().toJSON());
  let r = await box();
  near(r.left + r.width / 2, 700, 1, 'centred across');
  near(r.top + r.height / 2, 450, 1, 'centred down');
  const title = await page.locator('#meqTitle').boundingBox();
  const grab = { x: title.x + 5, y: title.y + 5 };
  await drag(page, grab, -2000, -2000);
  r = await box();
  assert.deepEqual([r.left, r.top], [8, 8]);
  const title2 = await page.locator('#meqTitle').boundingBox();
  await drag(page, { x: title2.x + 5, y: title2.y + 5 }, 3000, 3000);
  r = await box();
  near(r.right, 1400 - 8, 0.5, 'right edge');
  near(r.bottom, 900 - 8, 0.5, 'bottom edge');
  // a press on a header button does not drag
  const reset = await page.locator('#meqResetBtn').boundingBox();
  await drag(page, { x: reset.x + 5, y: reset.y + 5 }, -300, -300);
  assert.deepEqual((await box()).left, r.left);
  // a dragged panel stays put on a resize, pulled back inside a window that shrank past it; a
  // closed and reopened one is centred again
  await page.setViewportSize({ width: 1400, height: 800 });
  await page.waitForFunction((left) => {
    const b = document.getElementById('masterEQPanel').getBoundingClientRect();
    return b.left === left && Math.abs(b.bottom - 792) < 0.5;
  }, r.left);
  await page.setViewportSize({ width: 1300, height: 800 });
  await page.waitForFunction(() => Math.abs(document.getElementById('masterEQPanel').getBoundingClientRect().right - 1292) < 0.5);
  await page.locator('#meqCloseBtn').click();
  await page.locator('#masterEQBtn').click();
  r = await box();
  near(r.left + r.width / 2, 650, 1, 'centred again');
  await page.setViewportSize({ width: 1100, height: 800 });
  await page.waitForFunction(() => {
    const b = document.getElementById('masterEQPanel').getBoundingClientRect();
    return Math.abs(b.left + b.width / 2 - 550) <= 1 && Math.abs(b.top + b.height / 2 - 400) <= 1;
  });
  assert.deepEqual(page.errors, []);
});

test('full-screen mode: texts, backdrop, curve height and LFO section; the backdrop closes the panel', async () => {
  const page = await eqPage();
  const state = () => page.evaluate(() => ({
    fs: meqState.fullscreen, cls: document.getElementById('masterEQPanel').classList.contains('meq-fs'),
    backdrop: !document.getElementById('masterEQBackdrop').hidden, text: document.getElementById('meqExpandBtn').textContent,
    h: document.getElementById('meqCurveCanvas').getBoundingClientRect().height, lfo: !document.getElementById('meqLFOSection').hidden,
    dial: document.querySelector('#meqEditor .meq-dial-canvas').getBoundingClientRect().width,
  }));
  assert.deepEqual(await state(), { fs: false, cls: false, backdrop: false, text: '\u229e Expand', h: 200, lfo: false, dial: 26 });
  await page.locator('#meqExpandBtn').click();
  assert.deepEqual(await state(), { fs: true, cls: true, backdrop: true, text: '\u229f Compact', h: 340, lfo: true, dial: 80 });
  assert.equal(await page.locator('#meqLFOSection .meq-lfo-toggle').textContent(), '\u25b8 Modulation LFOs');
  await page.locator('#meqExpandBtn').click();
  assert.deepEqual(await state(), { fs: false, cls: false, backdrop: false, text: '\u229e Expand', h: 200, lfo: false, dial: 26 });
  await page.locator('#meqExpandBtn').click();
  await page.mouse.click(4, 4); // the backdrop, outside the panel
  const closed = await page.evaluate(() => ({ open: meqState.open, fs: meqState.fullscreen, hidden: document.getElementById('masterEQPanel').hidden,
    backdrop: document.getElementById('masterEQBackdrop').hidden, text: document.getElementById('meqExpandBtn').textContent }));
  assert.deepEqual(closed, { open: false, fs: false, hidden: true, backdrop: true, text: '\u229e Expand' });
  assert.deepEqual(page.errors, []);
});

test('the preset menu opens under its button, applies a preset by mouse or keyboard and closes on a press outside', async () => {
  const page = await eqPage({ setup: () => { meqState.modRoutes.push({ lfoId: 0, bandIdx: 3, target: 'q', amount: 20 }); } });
  await page.locator('#meqPresetBtn').click();
  const m = await page.evaluate(() => {
    const menu = document.getElementById('meqPresetMenu').getBoundingClientRect();
    const btn = document.getElementById('meqPresetBtn').getBoundingClientRect();
    return { gap: menu.top - btn.bottom, names: [...document.querySelectorAll('#meqPresetMenu .meq-preset-name')].map((n) => n.textContent),
      desc: document.querySelector('#meqPresetMenu .meq-preset-desc').textContent };
  });
  near(m.gap, 4, 0.5, 'gap under the button');
  assert.deepEqual(m.names, ['Low Cut 200', 'Low Cut 400', 'Top & Tail', 'High Cut 10k', 'High Cut 7k', 'Reduce Mud', 'Reduce Honk']);
  assert.equal(m.desc, 'Highpass at 200 Hz: removes rumble & proximity buildup');
  await page.locator('#meqPresetMenu .meq-preset-item', { hasText: 'Reduce Mud' }).click();
  let r = await page.evaluate(() => ({ b: meqState.bands[2], hidden: document.getElementById('meqPresetMenu').hidden, routes: meqState.modRoutes.length,
    tab: document.querySelector('#meqTab2 .meq-tab-val').textContent }));
  assert.deepEqual([r.b.freq, r.b.gain, r.b.q, r.hidden, r.routes, r.tab], [250, -3, 1.2, true, 1, '\u22123.0']);

  await page.locator('#meqPresetBtn').click();
  await page.mouse.click(700, 30);
  assert.equal(await page.locator('#meqPresetMenu').isHidden(), true);

  await page.locator('#meqPresetBtn').focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest('#meqPresetMenu'));
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  r = await page.evaluate(() => ({ lc: meqState.bands[0], hc: meqState.bands[6], mid: meqState.bands[2].gain }));
  assert.deepEqual([r.lc.enabled, r.lc.freq, r.hc.enabled, r.hc.freq, r.mid], [true, 300, true, 7500, 0]);
  assert.deepEqual(page.errors, []);
});

test('the openers toggle the panel and the EQ buttons glow while it is open or applying', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: { width: 1400, height: 900 } } });
  const glow = () => page.evaluate(() => ['masterEQBtn', 'masterFxEqBtn'].map((id) => document.getElementById(id).className.split(' ').filter((c) => c.startsWith('meq-')).join(' ')));
  assert.deepEqual(await glow(), ['meq-btn', '']);
  await page.locator('#meqMiniVis').click();
  await page.waitForFunction(() => meqState.open);
  assert.deepEqual(await glow(), ['meq-btn meq-active', 'meq-active']);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !meqState.open);
  assert.deepEqual(await glow(), ['meq-btn', '']);
  await page.locator('#tdTabBar [data-tab="master"]').click();
  await page.locator('#masterFxEqBtn').click();
  await page.waitForFunction(() => meqState.open);
  await page.locator('#meqTab2').click();
  await page.locator('#meqEditor .meq-dial-canvas[data-target="gain"]').focus();
  await page.keyboard.press('ArrowUp');
  await page.locator('#meqBypassBtn').click();
  assert.deepEqual(await glow(), ['meq-btn meq-bypassed', 'meq-bypassed']);
  await page.locator('#meqBypassBtn').click();
  await page.locator('#masterFxEqBtn').click();
  await page.waitForFunction(() => !meqState.open);
  assert.deepEqual(await glow(), ['meq-btn meq-active', 'meq-active'], 'a band with gain keeps the glow');
  assert.deepEqual(page.errors, []);
});

test('a macro\'s write to the shown band reaches its tab, the editor texts and the curve', async () => {
  const page = await eqPage();
  await page.locator('#meqTab3').click();
  const r = await page.evaluate(() => {
    meqState.bands[3].gain = -7.25;
    _macroRefreshEqBand(3);
    return { tab: document.querySelector('#meqTab3 .meq-tab-val').textContent,
      dial: document.querySelector('#meqEditor .meq-dial-val[data-target="gain"]').textContent,
      neg: document.querySelector('#meqEditor .meq-dial-val[data-target="gain"]').classList.contains('meq-neg') };
  });
  assert.deepEqual(r, { tab: '\u22127.3', dial: '\u22127.3 dB', neg: true });
  assert.deepEqual(page.errors, []);
});
