// The transport drawer in headless Chromium: fixed at the window's bottom with the page ending clear
// of it, its layouts by width (drawer and Master Controls pane), the counter and play lights, the
// mini meters during and after playback, the shortcut tooltips shown by the real pointer, the
// Master Controls pane's buttons clicked for real, the edited marks on Process and Re-process, and
// the signal generator tab's mirror of Timing & Sync.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();

async function drawerPage(width = 1440) {
  const page = await openPage(env.session, '/');
  await page.setViewportSize({ width, height: 900 });
  return page;
}

// Resize observers report before the next paint: two frames later every layout has followed.
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

const settled = (page) => page.waitForFunction(() => !_tdTabAnimating && !_tdTabSwitchTimer && document.getAnimations().length === 0,
  null, { timeout: 10000 });

async function loadAndRender(page, seconds = 1) {
  const rate = await contextRate(page);
  await importAndWait(page, 'Drawer probe.wav', wavBytes({ rate, frames: Math.round(rate * seconds),
    sample: (i) => 0.7 * Math.sin((2 * Math.PI * 440 * i) / rate) }));
  assert.equal(await page.evaluate(() => processAudio()), true);
  await page.waitForFunction(() => !document.getElementById('playProcessedBtn').disabled, null, { timeout: 30000 });
}

test('the drawer is fixed at the bottom; scrolled to the end, the page ends above it; closed, it leaves 8 px', async () => {
  const page = await drawerPage();
  await frames(page);
  const r = await page.evaluate(() => {
    window.scrollTo(0, document.documentElement.scrollHeight);
    const drawer = document.getElementById('transportDrawer').getBoundingClientRect();
    return { position: getComputedStyle(document.getElementById('transportDrawer')).position,
      bottom: Math.round(drawer.bottom), inner: innerHeight, top: drawer.top, height: drawer.height,
      padding: document.body.style.paddingBottom,
      pageEnd: document.getElementById('editorMain').getBoundingClientRect().bottom };
  });
  assert.equal(r.position, 'fixed');
  assert.equal(r.bottom, r.inner);
  assert.equal(r.padding, r.height + 8 + 'px');
  assert.ok(r.pageEnd <= r.top, `the page ends at ${r.pageEnd}, under the drawer's top ${r.top}`);

  // Closed, the drawer is out of sight and out of reach; the View menu opens it again by pointer.
  await page.evaluate(() => _tdToggle());
  await page.waitForFunction(() => document.body.style.paddingBottom === '8px');
  assert.deepEqual(await page.evaluate(() => ({ open: _tdIsOpen, cls: document.getElementById('transportDrawer').classList.contains('td-open'),
    inert: document.getElementById('transportDrawer').inert })), { open: false, cls: false, inert: true });
  await page.locator('#projMenuTitle-view').click();
  await page.locator('#projMenuList-view .proj-menu-opt', { hasText: 'Master Controls' }).click();
  await settled(page);
  await page.waitForFunction(() => document.body.style.paddingBottom !== '8px');
  assert.deepEqual(await page.evaluate(() => ({ open: _tdIsOpen, tab: _tdTabCurrent(), inert: document.getElementById('transportDrawer').inert })),
    { open: true, tab: 'master', inert: false });
  await page.locator('#mstrOpenTimingBtn').click();
  assert.equal(await page.evaluate(() => _cardIsOpen('timingCardOverlay')), true);
  assert.deepEqual(page.errors, []);
});

// Drawer width → its layout class and what the Process button shows.
const DRAWER_WIDTHS = [
  [900, '', '◈ Process Audio'],
  [700, '', '◈ Process Audio'],
  [699, 'td-compact', '◈'],
  [480, 'td-compact', '◈'],
  [479, 'td-icon-only', '◈'],
];

test('the drawer takes td-compact below 700 px and td-icon-only below 480 px, showing the icons alone; the padding follows', async () => {
  const page = await drawerPage();
  for (const [width, cls, label] of DRAWER_WIDTHS) {
    await page.evaluate((w) => { document.getElementById('transportDrawer').style.width = w + 'px'; }, width);
    await frames(page);
    const r = await page.evaluate(() => {
      const drawer = document.getElementById('transportDrawer');
      return { cls: ['td-compact', 'td-icon-only'].filter((c) => drawer.classList.contains(c)).join(' '),
        label: document.getElementById('processBtn').innerText.trim() };
    });
    assert.deepEqual(r, { cls, label }, String(width));
    await page.waitForFunction(() => document.body.style.paddingBottom === document.getElementById('transportDrawer').offsetHeight + 8 + 'px');
  }
  // The split keeps every label's text whole.
  assert.deepEqual(await page.evaluate(() => ['playProcessedBtn', 'processBtn', 'reprocessBtn', 'exportBtn', 'exportBtn44', 'exportBtn96',
    'normaliseBtn'].map((id) => [document.getElementById(id).textContent, document.querySelector('#' + id + ' > .td-lbl').textContent])), [
    ['▶ Processed', 'Processed'], ['◈ Process Audio', 'Process Audio'], ['♻ Re-process', 'Re-process'], ['▽ 48kHz', '48kHz'],
    ['▽ 44.1kHz', '44.1kHz'], ['▽ 96kHz', '96kHz'], ['△ Normalise', 'Normalise']]);
  assert.deepEqual(page.errors, []);
});

// Pane width → class, --mc-gap, --mc-pad-h, --mc-pad-v, whether the dials show.
const PANE_WIDTHS = [
  [2200, '', '9px', '8px', '6px', true],
  [1650, '', '6px', '6px', '5px', true],
  [1550, '', '5px', '5px', '4px', true],
  [1549, 'mc-compact', '5px', '5px', '4px', true],
  [1200, 'mc-compact', '3px', '3px', '3px', true],
  [1100, 'mc-compact', '2px', '3px', '3px', true],
  [1099, 'mc-icon-only', '2px', '3px', '3px', true],
  [820, 'mc-icon-only', '2px', '3px', '3px', true],
  [819, 'mc-dial-hide', '2px', '3px', '3px', false],
];

test('the Master Controls pane takes its layout class and spacing from its width', async () => {
  const page = await drawerPage(1700);
  await page.locator('#tdTabBar [data-tab="master"]').click();
  await settled(page);
  for (const [width, cls, gap, padH, padV, dials] of PANE_WIDTHS) {
    await page.evaluate((w) => { document.getElementById('topPane-master').style.width = w + 'px'; }, width);
    await frames(page);
    const r = await page.evaluate(() => {
      const pane = document.getElementById('topPane-master');
      return [['mc-compact', 'mc-icon-only', 'mc-dial-hide'].filter((c) => pane.classList.contains(c)).join(' '),
        ...['--mc-gap', '--mc-pad-h', '--mc-pad-v'].map((v) => pane.style.getPropertyValue(v)),
        document.getElementById('mstrVolWrap').checkVisibility()];
    });
    assert.deepEqual(r, [cls, gap, padH, padV, dials], String(width));
  }
  assert.deepEqual(page.errors, []);
});

// [seconds, tempo] → the counter's text.
const COUNTS = [
  [0, 120, '0:00.000 1.1'],
  [-3, 120, '0:00.000 1.1'],
  [1.5, 120, '0:01.500 1.4'],
  [2, 120, '0:02.000 2.1'],
  [125.5, 96, '2:05.500 51.1'],
  [59.9999, 60, '0:59.999 15.4'],
];

test('the counter and its mirror read m:ss.mmm and bar.beat in 4/4 with a dimmed dot; the play lights', async () => {
  const page = await drawerPage();
  for (const [t, bpm, text] of COUNTS) {
    const r = await page.evaluate(([s, b]) => {
      setBPM(b);
      _tdUpdateTime(s, 300);
      return ['playPosDisplay', 'tdCounterDisplay'].map((id) => {
        const el = document.getElementById(id);
        return [el.textContent, el.querySelector('.pos-dim') && el.querySelector('.pos-dim').textContent];
      });
    }, [t, bpm]);
    assert.deepEqual(r, [[text, '.'], [text, '.']], `${t} s at ${bpm}`);
  }
  // The mirror sits just before the row's first separator.
  assert.equal(await page.evaluate(() => document.getElementById('tdCounterDisplay').nextElementSibling.className), 'transport-sep');

  const lights = await page.evaluate(() => {
    const vorlith = document.getElementById('vorlithPlayBtn');
    const read = () => ({
      orig: document.getElementById('playOriginalBtn').classList.contains('td-btn-playing'),
      proc: document.getElementById('playProcessedBtn').classList.contains('td-btn-playing'),
      counters: ['playPosDisplay', 'tdCounterDisplay'].map((id) => document.getElementById(id).classList.contains('pos-playing')),
      vorlith: [vorlith.textContent, vorlith.classList.contains('play-active')],
    });
    const out = [];
    for (const state of ['original', 'processed', null]) {
      _tdSetPlayState(state);
      out.push(read());
    }
    return out;
  });
  assert.deepEqual(lights, [
    { orig: true, proc: false, counters: [true, true], vorlith: ['■ STOP', true] },
    { orig: false, proc: true, counters: [true, true], vorlith: ['■ STOP', true] },
    { orig: false, proc: false, counters: [false, false], vorlith: ['▶ PLAY', false] },
  ]);
  assert.deepEqual(page.errors, []);
});

test('while the result plays the mini meters draw it and the mirror counts; stopped, they fall back to idle', async () => {
  const page = await drawerPage();
  await loadAndRender(page, 4);
  // Lit pixels of both meters: the idle lines and captions light few; a loud tone fills the spectrum.
  await page.evaluate(() => {
    window._lit = (id) => {
      const c = document.getElementById(id);
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 40) n++;
      return n / (c.width * c.height);
    };
  });
  const idle = await page.evaluate(() => [_lit('tdMiniSpectrum'), _lit('tdMiniScope')]);
  assert.ok(idle[0] < 0.1 && idle[1] < 0.1, `idle ${idle}`);
  await page.locator('#playProcessedBtn').click();
  await page.waitForFunction(() => _lit('tdMiniSpectrum') > 0.15 && _lit('tdMiniScope') > 0.05, null, { timeout: 30000 });
  await page.waitForFunction(() => /^0:0[1-3]\.\d{3} \d+\.\d$/.test(document.getElementById('tdCounterDisplay').textContent)
    && document.getElementById('tdCounterDisplay').classList.contains('pos-playing'), null, { timeout: 30000 });
  await page.locator('#stopBtn').click();
  await page.waitForFunction(() => _lit('tdMiniSpectrum') < 0.1 && _lit('tdMiniScope') < 0.1, null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => document.getElementById('tdCounterDisplay').classList.contains('pos-playing')), false);
  assert.deepEqual(page.errors, []);
});

test('the pointer over a transport or export button shows its shortcut; the plain title gives way to it', async () => {
  const page = await drawerPage();
  for (const [id, tip] of [['processBtn', 'Process Audio  [P]'], ['loopPlaybackBtn', 'Toggle Loop  [L]'],
    ['stopBtn', 'Stop Playback  [.]'], ['redoReprocessBtn', 'Redo re-process  [Ctrl+Y]']]) {
    await page.locator('#' + id).hover();
    const r = await page.evaluate((i) => {
      const el = document.getElementById(i);
      return [getComputedStyle(el, '::after').content, el.hasAttribute('title')];
    }, id);
    assert.deepEqual(r, [JSON.stringify(tip), false], id);
  }
  // The icon buttons keep their name for assistive technology.
  assert.equal(await page.evaluate(() => document.getElementById('loopPlaybackBtn').getAttribute('aria-label')), 'Toggle Loop');
  await page.locator('#tdTabBar [data-tab="master"]').click();
  await settled(page);
  await page.locator('label[for="safeModeCheckDrw"]').hover();
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('label[for="safeModeCheckDrw"]'), '::after').content),
    JSON.stringify('Limit export peak to −1 dBFS'));
  await page.locator('#exportBtn44').hover();
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('exportBtn44'), '::after').content),
    JSON.stringify('Export 44.1kHz  [Shift+E]'));
  assert.deepEqual(page.errors, []);
});

test('the Master Controls pane: the export buttons export, Open Panel and Dynamics open, the other buttons run their functions', async () => {
  const page = await drawerPage();
  await page.locator('#tdTabBar [data-tab="master"]').click();
  await settled(page);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#mstrExportGroup button')].map((b) => b.id)),
    ['exportBtn', 'exportBtn44', 'exportBtn96', 'mstrSamplerExportBtn']);
  assert.equal(await page.evaluate(() => document.getElementById('exportButtons')), null);

  await page.locator('#mstrOpenPresetsBtn').click();
  assert.equal(await page.evaluate(() => _cardIsOpen('presetsCardOverlay')), true);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !_cardIsOpen('presetsCardOverlay'));
  await page.locator('#masterFxDynBtn').click();
  await page.waitForFunction(() => !document.getElementById('masterDynPanel').hidden);
  await page.evaluate(() => mdynClose());

  // The sampler export and hot folder buttons run their functions.
  await page.evaluate(() => { window._menuSamplerExport = () => { window._samplerOpened = (window._samplerOpened || 0) + 1; }; });
  await page.locator('#mstrSamplerExportBtn').click();
  assert.equal(await page.evaluate(() => window._samplerOpened), 1);
  await page.evaluate(() => { window.__hotToggles = 0; window.toggleHotFolderWatch = () => { window.__hotToggles++; }; });
  await page.locator('#watchFolderBtnMstr').click();
  assert.equal(await page.evaluate(() => window.__hotToggles), 1);

  // An export in the pane's buttons: busy labels while it runs, the split label back after it.
  await loadAndRender(page);
  await page.evaluate(() => {
    _exportSetButtons('⏳ Baking EQ…');
    window._busy = document.getElementById('exportBtn96').textContent;
    _exportSetButtons(null);
  });
  assert.deepEqual(await page.evaluate(() => [window._busy, document.getElementById('exportBtn96').textContent,
    document.querySelector('#exportBtn96 > .td-lbl').textContent]), ['⏳ Baking EQ…', '▽ 96kHz', '96kHz']);
  assert.deepEqual(page.errors, []);
});

test('a change in an effect panel marks Process once a render exists, a re-process stack marks Re-process, a render clears both', async () => {
  const page = await drawerPage();
  const marks = () => page.evaluate(() => ['processBtn', 'reprocessBtn'].map((id) => document.getElementById(id).classList.contains('btn-dirty')));
  await expandPanel(page, 'chorusPanel');
  // No render yet: nothing to mark.
  await page.locator('#chorusDepth').fill('30');
  assert.deepEqual(await marks(), [false, false]);
  await loadAndRender(page);
  assert.deepEqual(await marks(), [false, false]);
  await page.locator('#chorusDepth').fill('50');
  assert.deepEqual(await marks(), [true, false]);
  assert.equal(await page.evaluate(() => processAudio()), true);
  await page.waitForFunction(() => !_processAudioRunning);
  assert.deepEqual(await marks(), [false, false]);

  // A result that is a re-process stack: an edit marks both; switching a layer counts as an edit.
  await page.evaluate(() => { hasReprocessed = true; });
  await page.evaluate(() => toggleLayer('delay'));
  assert.deepEqual(await marks(), [true, true]);
  // Process asks before it discards the stack; started fresh, the render clears both marks.
  const fresh = page.evaluate(() => processAudio());
  await page.locator('#adModal-buttons button', { hasText: 'Start Fresh' }).click();
  assert.equal(await fresh, true);
  assert.deepEqual(await marks(), [false, false]);
  // Typing the export's file name is no settings change.
  await page.evaluate(() => {
    const field = document.getElementById('exportFilenameInput');
    field.value = 'take 2';
    field.dispatchEvent(new Event('change', { bubbles: true }));
  });
  assert.deepEqual(await marks(), [false, false]);
  assert.deepEqual(page.errors, []);
});

test('the generator tab\'s copies follow Timing & Sync; its setters clamp the tempo and move the sliders', async () => {
  const page = await drawerPage();
  const mirrored = () => page.evaluate(() => ['bpm', 'tailLength', 'silenceTail', 'bpmInput', 'bpmValue', 'tailLengthValue', 'silenceTailValue']
    .every((id) => {
      const from = document.getElementById(id);
      const to = document.getElementById('sg2-' + id);
      return to.tagName === 'INPUT' ? to.value === from.value : to.textContent === from.textContent;
    }));
  for (const [call, arg, check] of [
    ['_sg2SetBPM', 400, () => document.getElementById('bpm').value === '300' && document.getElementById('bpmInput').value === '300.000'],
    ['_sg2SetBPM', 12, () => document.getElementById('bpm').value === '60'],
    ['_sg2SetBPM', 'fast', () => document.getElementById('bpm').value === '60'],
    ['_sg2SetTail', 2, () => document.getElementById('tailLength').value === '2'],
    ['_sg2SetSilence', 1.5, () => document.getElementById('silenceTail').value === '1.5'],
  ]) {
    await page.evaluate(([name, v]) => window[name](v), [call, arg]);
    assert.equal(await page.evaluate(check), true, `${call}(${arg})`);
    await page.waitForFunction(() => ['bpm', 'tailLength', 'silenceTail'].every((id) =>
      document.getElementById('sg2-' + id).value === document.getElementById(id).value));
    assert.equal(await mirrored(), true, `${call}(${arg}) mirrored`);
  }
  // The readouts followed the sliders' input events.
  assert.deepEqual(await page.evaluate(() => [document.getElementById('sg2-tailLengthValue').textContent !== '',
    document.getElementById('sg2-silenceTailValue').textContent.startsWith('1.500 s')]), [true, true]);
  assert.deepEqual(page.errors, []);
});
