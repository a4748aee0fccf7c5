// Every text on the page stays readable: axe-core's colour-contrast rule over the editor with a
// sound loaded and rendered, the preferences card, the Master Dynamics panel, the tooltips, a dialog,
// the menu bar with its menus open, the floating cards in every module colour, the drawer's tabs and
// panes, the automation panel with its editors, with the system asking for light and for dark (the
// page is dark either way).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function pageIn(scheme) {
  const page = await openPage(env.session, '/');
  await page.emulateMedia({ colorScheme: scheme });
  // page.evaluate runs outside the page's script policy, so the checker needs no policy change.
  await page.evaluate(axeSource);
  // Without WebGL the background canvas stays empty, but axe cannot see through a canvas and would
  // leave every text over it undecided; the texts over the drawn background are checked from its
  // pixels (background.test.mjs).
  await page.evaluate(() => { document.getElementById('colorBendsCanvas').style.display = 'none'; });
  return page;
}

// The colour-contrast rule inside `selector`: how many texts passed, and one line per failing one.
// Texts inside the selector that fail the contrast rule; `exclude` lists selectors left out (texts
// that are dimmed on purpose).
function contrastViolations(page, selector, exclude = []) {
  return page.evaluate(async ({ sel, exclude }) => {
    const r = await axe.run({ include: [sel], exclude }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return {
      checked: r.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      violations: r.violations.flatMap((rule) => rule.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`)),
    };
  }, { sel: selector, exclude: exclude.map((e) => [e]) });
}

async function loadAndRender(page) {
  const rate = await contextRate(page);
  await importAndWait(page, 'Contrast probe.wav', wavBytes({ rate, frames: rate / 2 }));
  assert.equal(await page.evaluate(() => processAudio()), true);
  await page.waitForFunction(() => !document.getElementById('playProcessedBtn').disabled, null, { timeout: 30000 });
}

for (const scheme of ['light', 'dark']) {
  test(`the editor with a sound loaded and rendered is readable (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    await loadAndRender(page);
    const r = await contrastViolations(page, '#appRoot');
    assert.deepEqual(r.violations, []);
    assert.ok(r.checked > 50, `axe checked ${r.checked} texts`);
    assert.deepEqual(page.errors, []);
  });

  test(`the preferences card is readable (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    await page.evaluate(() => _openPrefs(false));
    const r = await contrastViolations(page, '#prefsBox');
    assert.deepEqual(r.violations, []);
    assert.ok(r.checked > 20, `axe checked ${r.checked} texts`);
  });

  test(`the Presets & Batch pane with its "Last" strip and a saved flash is readable (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    await page.evaluate(() => {
      _updateLastLoadedStrip('Dark Swell');
      _presetFlashSaved();
    });
    const r = await contrastViolations(page, '#topPane-presets-batch');
    assert.deepEqual(r.violations, []);
    assert.ok(r.checked >= 4, `axe checked ${r.checked} texts`);
  });

  test(`the Master Dynamics panel and its button are readable, on and bypassed (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    for (const state of [{ amount: 40, type: 'punch' }, { amount: 40, type: 'smashed', bypassed: true, limiterEnabled: false }]) {
      await page.evaluate((s) => {
        Object.assign(masterDynState, s);
        mdynOpen();
      }, state);
      const panel = await contrastViolations(page, '#masterDynPanel');
      assert.deepEqual(panel.violations, [], JSON.stringify(state));
      assert.ok(panel.checked >= 14, `axe checked ${panel.checked} texts`);
      await page.evaluate(() => mdynClose());
      const row = await contrastViolations(page, '#renderControls');
      assert.deepEqual(row.violations, [], JSON.stringify(state));
      assert.ok(row.checked >= 5, `axe checked ${row.checked} texts`);
    }
    assert.deepEqual(page.errors, []);
  });

  test(`the tooltips and the typed-value field are readable (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    // axe finds an element's background through the elements under a point, which leaves out
    // elements that ignore the pointer, as both tooltips do; and it gives up on a nearly opaque
    // background over a canvas. The tooltips' backgrounds (alpha 0.98 and 0.96) are checked opaque.
    await page.addStyleTag({ content: '#paramTooltip, #sliderTooltip { pointer-events: auto !important; }'
      + ' #paramTooltip { background: rgb(14, 14, 32) !important; } #sliderTooltip { background: rgb(14, 14, 32) !important; }' });
    // axe reads what lies under a point of the viewport: the slider (and so both tooltips) in view
    // first, and the pointer on its label, where the description appears.
    const label = page.locator('label[for="masterVolume"]');
    await label.scrollIntoViewIfNeeded();
    await label.hover();
    await page.evaluate(() => _ptShow(document.querySelector('label[for="masterVolume"]')));
    await page.waitForFunction(() => document.getElementById('paramTooltip').getAnimations().length === 0);
    const description = await contrastViolations(page, '#paramTooltip');
    assert.deepEqual(description.violations, []);
    assert.equal(description.checked, 2);
    await page.evaluate(() => _stShow(document.getElementById('masterVolume')));
    const value = await contrastViolations(page, '#sliderTooltip');
    assert.deepEqual(value.violations, []);
    assert.equal(value.checked, 1);
    await page.evaluate(() => _sveOpen(document.getElementById('masterVolume')));
    const field = await contrastViolations(page, '#sliderValueEntry');
    assert.deepEqual(field.violations, []);
    assert.equal(field.checked, 1);
  });

  test(`a dialog is readable (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    await page.evaluate(() => {
      adConfirm('The render keeps the tail you set. Continue?', { title: 'Process Audio', icon: '◈' });
    });
    await page.waitForFunction(() => document.getElementById('adModal-overlay').classList.contains('active'));
    // Wait for the entry animation to end: axe reads the colours as drawn.
    await page.waitForFunction(() => document.getAnimations().length === 0);
    const r = await contrastViolations(page, '#adModal-box');
    assert.deepEqual(r.violations, []);
    assert.ok(r.checked >= 3, `axe checked ${r.checked} texts`);
  });

  test(`the keyboard shortcuts overlay is readable (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    // Tall enough that the box shows every row without scrolling (axe skips texts scrolled away).
    await page.setViewportSize({ width: 1440, height: 1700 });
    await page.evaluate(() => showKeyboardHelp());
    assert.equal(await page.evaluate(() => {
      const list = document.querySelector('#kbHelp-overlay .kb-help-sections');
      return list.scrollHeight <= list.clientHeight;
    }), true);
    const r = await contrastViolations(page, '#kbHelp-overlay .kb-help-box');
    assert.deepEqual(r.violations, []);
    assert.ok(r.checked >= 100, `axe checked ${r.checked} texts`);
    assert.deepEqual(page.errors, []);
  });

  test(`the menu bar and its open menus are readable (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    await page.setViewportSize({ width: 1440, height: 900 });
    const bar = await contrastViolations(page, '#projectMenuBar');
    assert.deepEqual(bar.violations, []);
    assert.ok(bar.checked >= 8, `axe checked ${bar.checked} texts`);
    await page.evaluate(() => {
      _recentProjects = [{ name: 'Night Riser', path: null, handle: null }];
    });
    for (const key of ['file', 'view', 'effects', 'export']) {
      await page.locator(`#projMenuTitle-${key}`).click();
      const r = await contrastViolations(page, `#projMenuList-${key}`);
      assert.deepEqual(r.violations, [], key);
      assert.ok(r.checked >= 3, `${key}: axe checked ${r.checked} texts`);
    }
    assert.deepEqual(page.errors, []);
  });

  test(`the transport drawer's panes are readable: counter with bar and beat, edited Process, narrow layouts (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    await page.setViewportSize({ width: 1440, height: 900 });
    await loadAndRender(page);
    await page.evaluate(() => {
      _tdUpdateTime(65.25, 120);
      _tdSetPlayState('processed');
      _markDirty();
    });
    for (const width of [1440, 640, 420]) {
      await page.setViewportSize({ width, height: 900 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const r = await contrastViolations(page, '#topPane-transport');
      assert.deepEqual(r.violations, [], String(width));
      assert.ok(r.checked >= 3, `${width}: axe checked ${r.checked} texts`);
    }
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.locator('#tdTabBar [data-tab="master"]').click();
    await page.waitForFunction(() => !_tdTabAnimating && !_tdTabSwitchTimer && document.getAnimations().length === 0);
    const r = await contrastViolations(page, '#topPane-master');
    assert.deepEqual(r.violations, []);
    assert.ok(r.checked >= 20, `axe checked ${r.checked} texts`);
    assert.deepEqual(page.errors, []);
  });

  test(`the automation panel is readable: every module's lanes, attractor mode, shapes and both editors (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    await page.setViewportSize({ width: 1440, height: 900 });
    // The panel is open at start.
    await page.evaluate(() => document.getElementById('automPanel').scrollIntoView({ block: 'start' }));
    await page.waitForFunction(() => _automCssW > 0);
    await page.evaluate(async () => {
      await _vlmStorageReady;
      automEnvelopes.volume = [{ x: 0, y: 0.2, curve: 0.5 }, { x: 0.5, y: 0.9 }, { x: 1, y: 0.4 }];
      automEnabled.volume = true;
      updateAutomVisibleParams();
      document.getElementById('shapePresetsHeader').click();
      document.getElementById('automShapeName').value = 'Swell';
      document.getElementById('automShapeSaveBtn').click();
    });
    await page.waitForFunction(() => document.querySelectorAll('.autom-shape-user-chip').length === 1);
    for (const module of await page.evaluate(() => Object.keys(AUTOM_MODULES))) {
      await page.evaluate((m) => selectAutomModule(m), module);
      const r = await contrastViolations(page, '#automPanel');
      assert.deepEqual(r.violations, [], module);
      assert.ok(r.checked > 40, `${module}: axe checked ${r.checked} texts`);
    }
    await page.evaluate(() => {
      selectAutomModule('master');
      setAutomParam('volume');
      setAutomCurveSubMode('volume', 'attractor');
      applyAutomAttrPreset('wave');
    });
    const attractor = await contrastViolations(page, '#automPanel');
    assert.deepEqual(attractor.violations, []);
    const box = await page.locator('#automCanvas').boundingBox();
    const g = await page.evaluate(() => _automGeom());
    const at = await page.evaluate(() => ({ x: automAttrNodes.volume[0].x, v: automAttrNodes.volume[0].y }));
    await page.mouse.dblclick(box.x + at.x * g.W, box.y + g.PAD + (1 - at.v) * g.DH);
    await page.waitForFunction(() => { const e = document.getElementById('automAttrNodeEditor'); return e && !e.hidden; });
    const editor = await contrastViolations(page, '#automAttrNodeEditor');
    assert.deepEqual(editor.violations, []);
    assert.ok(editor.checked >= 4, `node editor: axe checked ${editor.checked} texts`);
    await page.keyboard.press('Escape');
    await page.evaluate(() => { setAutomCurveSubMode('volume', 'standard'); _automCloseAttrNodeEditor(); });
    await page.mouse.dblclick(box.x + 0.5 * g.W, box.y + g.PAD + (1 - 0.9) * g.DH);
    await page.waitForFunction(() => { const e = document.getElementById('automNodeInput'); return e && !e.hidden; });
    const field = await contrastViolations(page, '#automNodeInput');
    assert.deepEqual(field.violations, []);
    assert.ok(field.checked >= 1, `value field: axe checked ${field.checked} texts`);
    assert.deepEqual(page.errors, []);
  });

  test(`the Signal Generator card is readable, with a note picked, one out of range and noise dimming the frequency (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.evaluate(() => _openSigGenCard());
    await page.locator('.siggen-note-btn[data-semi="9"]').click();
    let r = await contrastViolations(page, '#siggenCardOverlay .card-box');
    assert.deepEqual(r.violations, []);
    assert.ok(r.checked >= 60, `axe checked ${r.checked} texts`);
    await page.locator('.siggen-octave-btn[data-octave="0"]').click();
    await page.locator('.siggen-note-btn[data-semi="1"]').click();
    await page.locator('.siggen-wave-btn[data-wave="noise"]').click();
    r = await contrastViolations(page, '#siggenCardOverlay .card-box');
    assert.deepEqual(r.violations, []);
    assert.deepEqual(page.errors, []);
  });

  test(`the cards, in every module colour, and the drawer tabs are readable (system ${scheme})`, async () => {
    const page = await pageIn(scheme);
    await page.setViewportSize({ width: 1440, height: 900 });
    for (const key of await page.evaluate(() => Object.keys(PARAM_CARD_MODULES))) {
      await page.evaluate((k) => openParamCard(k), key);
      const header = await contrastViolations(page, '#paramCardBox > .card-header');
      const power = key === 'spatial' ? { violations: [], checked: 1 } : await contrastViolations(page, '#paramCardPowerRow');
      assert.deepEqual([...header.violations, ...power.violations], [], key);
      assert.ok(header.checked >= 1 && power.checked >= 1, key);
    }
    const panel = await contrastViolations(page, '#paramCardContent');
    assert.deepEqual(panel.violations, []);
    await page.evaluate(() => closeParamCard());
    for (const [open, box] of [[() => _openTimingCard(), '#timingCardOverlay .card-box'],
      [() => _openPresetsCard(), '#presetsCardOverlay .card-box']]) {
      await page.evaluate(open);
      const r = await contrastViolations(page, box);
      assert.deepEqual(r.violations, [], box);
      assert.ok(r.checked >= 5, `${box}: axe checked ${r.checked} texts`);
      await page.keyboard.press('Escape');
    }
    for (const tab of ['master', 'transport']) {
      await page.locator(`#tdTabBar [data-tab="${tab}"]`).click();
      await page.waitForFunction(() => !_tdTabAnimating && !_tdTabSwitchTimer && document.getAnimations().length === 0);
      const r = await contrastViolations(page, '#tdTabBar');
      assert.deepEqual(r.violations, [], tab);
      assert.equal(r.checked, 2);
    }
    assert.deepEqual(page.errors, []);
  });
  test(`the Vorlith view's header, drop zone and tempo step are readable (system ${scheme})`, async () => {
    const page = await openPage(env.session, '/', { vorlith: true });
    await page.emulateMedia({ colorScheme: scheme });
    await page.evaluate(axeSource);
    await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')
      && getComputedStyle(document.getElementById('vorlithOverlay')).opacity === '1');
    // The drawn layers are canvases axe cannot see through; the view's own background is under them.
    await page.evaluate(() => { for (const el of document.querySelectorAll('#vorlithOverlay .vorlith-layer')) el.style.display = 'none'; });
    // The chips of modules that are off are dimmed on purpose.
    const empty = await contrastViolations(page, '#vorlithOverlay', ['#vorlithModules .pm-off']);
    assert.deepEqual(empty.violations, []);
    assert.ok(empty.checked >= 5, `axe checked ${empty.checked} texts`);
    const rate = await contextRate(page);
    await importAndWait(page, 'Contrast 120 BPM.wav', wavBytes({ rate, frames: rate / 2 }));
    await page.evaluate(() => _syncAudioState());
    const step = await contrastViolations(page, '#vorlithBpmStep');
    assert.deepEqual(step.violations, []);
    assert.ok(step.checked >= 30, `axe checked ${step.checked} texts`);
    // CHANGE, under the source's panel, shows whole once the tempo step is confirmed away.
    await page.click('#pbpmConfirm');
    await page.waitForFunction(() => !document.getElementById('vorlithBpmStep').classList.contains('pbpm-visible')
      && document.getElementById('vorlithChangeSampleBtn').checkVisibility());
    const change = await contrastViolations(page, '#vorlithChangeSampleBtn');
    assert.deepEqual(change.violations, []);
    assert.equal(change.checked, 1);
    assert.deepEqual(page.errors, []);
  });
}
