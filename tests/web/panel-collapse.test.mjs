// Collapsible panels with real clicks: how the editor starts, the animation and its end (also when
// no transitionend ever comes), a click during the animation, the power row of a collapsed panel,
// and a header that does not collapse.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

const state = (page, id) => page.evaluate((pid) => {
  const panel = document.getElementById(pid);
  const body = panel.querySelector(':scope > .panel-body');
  return { collapsed: panel.classList.contains('panel-collapsed'), animating: panel.classList.contains('panel-body-animating'),
    inline: body ? body.getAttribute('style') || '' : null, bodyShown: !!body && body.offsetHeight > 0 };
}, id);
const idle = (page, id) => page.waitForFunction((pid) => !document.getElementById(pid).classList.contains('panel-body-animating'), id);

test('the editor starts with every panel collapsed but the Waveform Display and Parameter Automation; header and power row stay shown', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const panels = [...document.querySelectorAll('.control-panel, .effect-panel')];
    return {
      open: panels.filter((p) => !p.classList.contains('panel-collapsed')).map((p) => p.id),
      collapsed: panels.filter((p) => p.classList.contains('panel-collapsed')).length,
      // What a collapsed panel still shows: its header and its power row, nothing else.
      shown: [...document.getElementById('delayPanel').children].filter((el) => el.offsetHeight > 0).map((el) => el.className),
      chevron: getComputedStyle(document.querySelector('#delayPanel > :first-child'), '::after').content,
    };
  });
  assert.deepEqual(r.open, ['waveformDisplayPanel', 'automPanel']);
  assert.equal(r.collapsed, 16);
  assert.deepEqual(r.shown, ['effect-panel-header', 'fx-layer-switch']);
  assert.equal(r.chevron, '"▾"');
  // The power switch of a collapsed panel works.
  await page.click('#delayToggle');
  assert.deepEqual(await page.evaluate(() => [layerStates.delay, document.getElementById('delayPanel').classList.contains('panel-collapsed')]),
    [true, true]);
  assert.deepEqual(page.errors, []);
});

test('a header click opens the panel with an animation and closes it again; a second click while it runs is ignored', async () => {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => document.getElementById('combPanel').scrollIntoView());
  // Two clicks in quick succession: the panel opens once.
  await page.dblclick('#combPanel > :first-child');
  assert.equal((await state(page, 'combPanel')).animating, true);
  await idle(page, 'combPanel');
  assert.deepEqual(await state(page, 'combPanel'), { collapsed: false, animating: false, inline: '', bodyShown: true });
  const wrapped = await page.evaluate(() => [...document.querySelector('#combPanel > .panel-body').children].map((el) => el.id || el.className));
  assert.deepEqual(wrapped, ['combControls']);
  await page.click('#combPanel > :first-child');
  await idle(page, 'combPanel');
  assert.deepEqual(await state(page, 'combPanel'), { collapsed: true, animating: false, inline: '', bodyShown: false });
});

test('opening a panel draws its display-sized canvas again at the width it now has', async () => {
  const page = await openPage(env.session, '/');
  // Drawn while collapsed (the core loads after the panels collapse), at its fallback width.
  const before = await page.evaluate(() => document.getElementById('vowelFormantCanvas').width);
  await page.evaluate(() => document.getElementById('vowelfilterPanel').scrollIntoView());
  await page.click('#vowelfilterPanel > :first-child');
  await page.waitForFunction(() => {
    const c = document.getElementById('vowelFormantCanvas');
    return c.clientWidth > 200 && c.width === c.clientWidth;
  });
  assert.notEqual(before, await page.evaluate(() => document.getElementById('vowelFormantCanvas').width));
});

// Heights that do not change fire no transitionend: the animation still ends and the next click
// works. [what, the browser context, a set-up in the page that returns the panel's id]
const NO_TRANSITIONEND = [
  ['reduced motion asked for', { reducedMotion: 'reduce' }, () => 'pitchPanel'],
  ['nothing visible in the body', {}, () => {
    const panel = document.createElement('section');
    panel.id = 'probePanel';
    panel.className = 'control-panel';
    panel.innerHTML = '<h2>Probe</h2><div class="probe-content" hidden>nothing shown</div>';
    document.getElementById('effectsGrid').before(panel);
    return panel.id;
  }],
  ['a hidden panel', {}, () => {
    document.getElementById('chorusPanel').style.display = 'none';
    return 'chorusPanel';
  }],
];

for (const [what, context, setUp] of NO_TRANSITIONEND) {
  test(`a panel whose height does not animate still opens and closes on every click: ${what}`, async () => {
    const page = await openPage(env.session, '/', { context });
    const id = await page.evaluate(setUp);
    await page.evaluate((pid) => {
      window.__ends = 0;
      document.getElementById(pid).addEventListener('transitionend', (e) => { if (e.propertyName === 'height') window.__ends++; });
    }, id);
    const clickHeader = () => page.evaluate((pid) => document.querySelector(`#${pid} > :first-child`).click(), id);
    const start = (await state(page, id)).collapsed;
    for (let k = 1; k <= 3; k++) {
      await clickHeader();
      await idle(page, id);
      const s = await state(page, id);
      assert.equal(s.collapsed, k % 2 === 1 ? !start : start, `${what}, click ${k}`);
      assert.equal(s.inline, '');
    }
    assert.equal(await page.evaluate(() => window.__ends), 0);
    assert.deepEqual(page.errors, []);
  });
}

test('a header marked data-no-collapse neither toggles nor shows a chevron', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const header = document.querySelector('#shimmerPanel > :first-child');
    header.setAttribute('data-no-collapse', '');
    header.click();
    return { collapsed: document.getElementById('shimmerPanel').classList.contains('panel-collapsed'),
      animating: document.getElementById('shimmerPanel').classList.contains('panel-body-animating'),
      chevron: getComputedStyle(header, '::after').content };
  });
  assert.deepEqual(r, { collapsed: true, animating: false, chevron: 'none' });
});
