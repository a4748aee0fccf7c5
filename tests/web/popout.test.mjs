// Pop-out windows in a plain browser: the "⧉ Pop Out" buttons open the view in a new tab, and a page
// opened with `?view=` lays out as a pop-out window (title bar first, only its panel, the editor's
// wrapper neutral, the effect columns a flex row), readable; keys are never forwarded without a host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const VIEWS = [
  { view: 'effects', button: 'effectsPopoutBtn', label: 'Effect Modules', shown: ['effectsSectionPanel', 'effectsGrid'] },
  { view: 'automation', button: 'automPopoutBtn', label: 'Parameter Automation', shown: ['automPanel'] },
  { view: 'posmap', button: 'posmapPopoutBtn', label: 'Playback Position Remapper', shown: ['posmapPanel'] },
];
const PANELS = ['effectsSectionPanel', 'effectsGrid', 'automPanel', 'posmapPanel'];

test('each Pop Out button opens its view in a new tab and leaves the inline panel and its fold alone', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: { width: 1400, height: 900 } } });
  for (const v of VIEWS) {
    const btn = page.locator('#' + v.button);
    assert.equal(await btn.textContent(), '⧉ Pop Out');
    assert.equal(await btn.getAttribute('title'), 'Pop out into a separate window');
    const panelId = v.view === 'effects' ? 'effectsSectionPanel' : v.shown[0];
    const collapsedBefore = await page.evaluate((id) => document.getElementById(id).classList.contains('panel-collapsed'), panelId);
    await btn.scrollIntoViewIfNeeded();
    const [tab] = await Promise.all([page.context().waitForEvent('page'), btn.click()]);
    await tab.waitForURL(/\?view=/);
    assert.equal(new URL(tab.url()).search, '?view=' + v.view);
    await tab.close();
    // The press did not reach the heading: no fold toggled, nothing hidden in this window.
    const state = await page.evaluate((id) => ({
      collapsed: document.getElementById(id).classList.contains('panel-collapsed'),
      hidden: document.querySelectorAll('.popout-hidden, .popout-effects-out').length,
      active: document.querySelectorAll('.popout-active').length,
    }), panelId);
    assert.deepEqual(state, { collapsed: collapsedBefore, hidden: 0, active: 0 }, v.view);
  }
  assert.deepEqual(page.errors, []);
});

for (const v of VIEWS) {
  test(`a ?view=${v.view} page shows its panel alone under its title bar`, async () => {
    const page = await openPage(env.session, '/?view=' + v.view, { context: { viewport: { width: 1200, height: 720 } } });
    await page.waitForFunction(() => document.querySelector('body > .child-window-titlebar'));
    const layout = await page.evaluate(({ panels }) => {
      const shown = (el) => !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
      const main = document.getElementById('editorMain');
      const ms = getComputedStyle(main);
      const bar = document.body.firstElementChild;
      return {
        classes: [...document.documentElement.classList].filter((c) => c.startsWith('vlm-child')).sort(),
        bodyClasses: [...document.body.classList].filter((c) => c.startsWith('vlm-child')).sort(),
        first: bar.className,
        barText: bar.textContent,
        barTop: bar.getBoundingClientRect().top,
        panels: Object.fromEntries(panels.map((id) => [id, shown(document.getElementById(id))])),
        others: ['transportDrawer', 'projectMenuBar', 'menuBar', 'sourceColumn', 'exportColumn', 'colorBendsCanvas',
          'globalDropOverlay', 'effectsPopoutBtn', 'automPopoutBtn', 'posmapPopoutBtn'].filter((id) => shown(document.getElementById(id))),
        wrapper: { display: ms.display, position: ms.position, padding: ms.padding, margin: ms.margin,
          border: ms.borderTopWidth, background: ms.backgroundImage + ' ' + ms.backgroundColor },
        gridDisplay: getComputedStyle(document.getElementById('effectsGrid')).display,
        gridDirection: getComputedStyle(document.getElementById('effectsGrid')).flexDirection,
        bodyPad: getComputedStyle(document.body).padding,
        fill: [document.documentElement.clientHeight, document.body.getBoundingClientRect().height, innerHeight],
        collapsed: panels.filter((id) => document.getElementById(id).classList.contains('panel-collapsed')),
      };
    }, { panels: PANELS });
    assert.deepEqual(layout.classes, ['vlm-child-' + v.view, 'vlm-child-window'].sort());
    assert.deepEqual(layout.bodyClasses, layout.classes);
    assert.equal(layout.first, 'child-window-titlebar');
    assert.equal(layout.barText, v.label);
    assert.equal(layout.barTop, 0);
    const want = Object.fromEntries(PANELS.map((id) => [id, v.shown.includes(id) || (v.view === 'posmap' && id === 'effectsGrid')]));
    assert.deepEqual(layout.panels, want);
    assert.deepEqual(layout.others, []);
    assert.deepEqual(layout.wrapper, { display: 'block', position: 'static', padding: '0px', margin: '0px', border: '0px',
      background: 'none rgba(0, 0, 0, 0)' });
    if (v.view === 'effects') assert.deepEqual([layout.gridDisplay, layout.gridDirection], ['flex', 'row']);
    assert.equal(layout.bodyPad, '0px');
    assert.deepEqual(layout.fill, [720, 720, 720]);
    assert.deepEqual(layout.collapsed, []);
    if (v.view === 'effects') {
      // Only the effect columns: the remapper has a window of its own.
      const visible = await page.evaluate(() => [...document.querySelectorAll('#effectsGrid .effect-panel')]
        .filter((p) => p.getClientRects().length > 0).map((p) => p.id));
      assert.ok(visible.length >= 10 && !visible.includes('posmapPanel'), visible.join());
    }
    await page.screenshot({ path: `/tmp/popout-web-${v.view}.png` });

    await page.evaluate(axeSource);
    const r = await page.evaluate(async () => {
      const out = await axe.run({ include: [['.child-window-titlebar']] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
      return { checked: out.passes.reduce((n, rule) => n + rule.nodes.length, 0), violations: out.violations.length };
    });
    assert.deepEqual(r, { checked: 1, violations: 0 });
    assert.deepEqual(page.errors, []);
  });
}

test('a collapsed panel restored before the pop-out sets up is expanded again', async () => {
  const page = await openPage(env.session, '/?view=automation');
  await page.evaluate(() => {
    const p = document.getElementById('automPanel');
    p.classList.add('panel-collapsed', 'panel-body-animating');
    _initChildWindowIfNeeded();
  });
  await page.waitForFunction(() => !document.getElementById('automPanel').classList.contains('panel-collapsed')
    && !document.getElementById('automPanel').classList.contains('panel-body-animating'));
  // One title bar however often the set-up runs.
  assert.equal(await page.evaluate(() => document.querySelectorAll('.child-window-titlebar').length), 1);
});

test('an unknown view is the main window', async () => {
  const page = await openPage(env.session, '/?view=scratch');
  const r = await page.evaluate(() => ({
    child: document.documentElement.classList.contains('vlm-child-window'),
    bar: document.querySelectorAll('.child-window-titlebar').length,
    automShown: document.getElementById('automPanel').getClientRects().length > 0,
  }));
  assert.deepEqual(r, { child: false, bar: 0, automShown: true });
});

test('the pop-out size fits the monitor with 80 px of headroom, or keeps the configured size', async () => {
  const page = await openPage(env.session, '/');
  const rows = await page.evaluate(() => {
    const m = (w, h, s) => ({ size: { width: w, height: h }, scaleFactor: s });
    return [
      _panelWindowSize(_PANEL_WINDOW_CFG.automation, m(1280, 800, 1)),
      _panelWindowSize(_PANEL_WINDOW_CFG.posmap, m(1280, 800, 1)),
      _panelWindowSize(_PANEL_WINDOW_CFG.effects, m(1280, 800, 1)),
      _panelWindowSize(_PANEL_WINDOW_CFG.automation, m(2560, 1600, 2)),
      _panelWindowSize(_PANEL_WINDOW_CFG.automation, m(3840, 2160, 1)),
      _panelWindowSize(_PANEL_WINDOW_CFG.posmap, null),
      _panelWindowSize(_PANEL_WINDOW_CFG.posmap, { size: { width: 0, height: 'x' }, scaleFactor: 1 }),
    ];
  });
  assert.deepEqual(rows, [
    { width: 1280, height: 720 }, { width: 1000, height: 720 }, { width: 1200, height: 720 },
    { width: 1280, height: 720 }, { width: 1400, height: 820 }, { width: 1000, height: 800 }, { width: 1000, height: 800 },
  ]);
});

test('the reload key asks in the main window only: a pop-out has no reload guard', async () => {
  for (const [path, guarded] of [['/', true], ['/?view=posmap', false]]) {
    const page = await openPage(env.session, path);
    await page.evaluate(() => {
      window.__seen = [];
      // Reached only when no guard took the key first; the default is stopped here so nothing reloads.
      document.addEventListener('keydown', (e) => { if (e.key === 'F5') { window.__seen.push(e.key); e.preventDefault(); } });
    });
    await page.mouse.click(5, 300);
    await page.keyboard.press('F5');
    if (guarded) {
      await page.waitForFunction(() => document.getElementById('adModal-overlay').classList.contains('active'));
      assert.deepEqual(await page.evaluate(() => window.__seen), [], path);
    } else {
      await page.waitForFunction(() => window.__seen.length > 0);
      const r = await page.evaluate(() => ({ seen: window.__seen,
        asked: document.getElementById('adModal-overlay').classList.contains('active') }));
      assert.deepEqual(r, { seen: ['F5'], asked: false }, path);
    }
  }
});
