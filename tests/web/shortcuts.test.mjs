// The keyboard shortcuts in headless Chromium with real key presses: the main rows against what
// they open, toggle or run (buttons' actions recorded where running them would export, re-render
// or start the watched folder), keys typed into fields, Space on a focused button, keys while a
// dialog is on screen, the order of Escape, the undo keys between the envelope's and the settings'
// history, a key forwarded from a pop-out, and the overlay with its sections, rows and footer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { expandPanel } from './lib/panels.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 30000 };

async function keysPage() {
  const page = await openPage(env.session, '/');
  await page.setViewportSize({ width: 1440, height: 900 });
  return page;
}

// A half-second sound, rendered with the P key: the source and result buttons are enabled.
async function loadAndRender(page) {
  const rate = await contextRate(page);
  await importAndWait(page, 'Keys probe.wav', wavBytes({ rate, frames: rate / 2 }));
  await page.keyboard.press('p');
  await page.waitForFunction(() => processedBuffer !== null && !document.getElementById('processBtn').disabled, null, WAIT);
}

// Replaces page functions by recorders: window.__calls lists [name, ...args] per call. The Vorlith
// switch's click is recorded and kept from opening the view.
async function recordCalls(page, names) {
  await page.evaluate((list) => {
    window.__calls = [];
    for (const name of list) window[name] = (...args) => { window.__calls.push([name, ...args]); };
    document.addEventListener('click', (e) => {
      if (e.target.closest && e.target.closest('#vorlithModeToggle')) {
        e.stopPropagation();
        window.__calls.push(['vorlithModeToggle']);
      }
    }, true);
  }, names);
}

const takeCalls = (page) => page.evaluate(() => window.__calls.splice(0));

async function collapsePanel(page, id) {
  const open = await page.evaluate((pid) => !document.getElementById(pid).classList.contains('panel-collapsed'), id);
  if (open) await page.click(`#${id} > :first-child`);
  await page.waitForFunction((pid) => {
    const panel = document.getElementById(pid);
    return panel.classList.contains('panel-collapsed') && !panel.classList.contains('panel-body-animating');
  }, id);
}

test('each main key runs its action once its button is enabled, and only then; H needs Shift', async () => {
  const page = await keysPage();
  const recorded = ['processAudio', 'reprocessAudio', 'reverseProcessed', 'undoReprocess', 'redoReprocess', 'toggleABCompare',
    'playOriginalOrLink', 'playFromBeginning', '_tdExportWithDialog', 'toggleHotFolderWatch'];
  await page.evaluate(() => { window.__realProcess = processAudio; });
  await recordCalls(page, recorded);
  // Nothing loaded: the buttons these keys stand for are disabled, so the keys do nothing.
  for (const key of ['o', ',', 'r', 'v', 'z', 'a', 'e', 'Shift+E', 'Control+y']) await page.keyboard.press(key);
  assert.deepEqual(await takeCalls(page), []);
  await page.evaluate(() => { window.processAudio = window.__realProcess; });

  await loadAndRender(page);
  await page.evaluate(() => { for (const id of ['undoReprocessBtn', 'redoReprocessBtn']) document.getElementById(id).disabled = false; });
  const rows = [
    ['r', [['reprocessAudio']]],
    ['Shift+R', [['reprocessAudio']]],
    ['v', [['reverseProcessed']]],
    ['z', [['undoReprocess']]],
    ['Control+y', [['redoReprocess']]],
    ['Meta+y', [['redoReprocess']]],
    ['a', [['toggleABCompare']]],
    ['o', [['playOriginalOrLink']]],
    [',', [['playFromBeginning']]],
    ['e', [['_tdExportWithDialog', 48000]]],
    ['Shift+E', [['_tdExportWithDialog', 44100]]],
    ['h', []],
    ['Shift+H', [['toggleHotFolderWatch']]],
    ['g', [['vorlithModeToggle']]],
    ['Control+e', []],
    ['x', []],
  ];
  for (const [key, calls] of rows) {
    await page.keyboard.press(key);
    assert.deepEqual(await takeCalls(page), calls, key);
  }
  assert.deepEqual(page.errors, []);
});

// What the rows look at, by name (page-side, as the page's script policy allows no eval).
function installProbes(page) {
  return page.evaluate(() => {
    window.__probe = {
      eq: () => meqState.open,
      dyn: () => masterDynState.open,
      macro: () => _pmaIsOpen(),
      midi: () => !document.getElementById('midiPanel').hidden,
      loop: () => _loopPlayback,
      siggen: () => _cardIsOpen('siggenCardOverlay'),
      presets: () => _cardIsOpen('presetsCardOverlay'),
      timing: () => _cardIsOpen('timingCardOverlay'),
      importTiming: () => document.getElementById('importTimingOverlay').classList.contains('open'),
      // The drawer: shown, its body open, and the tab whose pane shows.
      drawer: () => [_tdIsOpen, _tdTabBodyOpen(), document.querySelector('#topDrawerBody > .top-pane.active')?.id].join(' '),
    };
  });
}

test('the panel, card and drawer keys open what they name; the toggles close it again, Shift+D as D', async () => {
  const page = await keysPage();
  await installProbes(page);
  const rows = [
    ['q', 'eq', true],
    ['q', 'eq', false],
    ['d', 'dyn', true],
    ['Shift+D', 'dyn', false],
    ['Shift+M', 'macro', true],
    ['Shift+M', 'macro', false],
    ['Shift+I', 'midi', true],
    ['Shift+I', 'midi', false],
    ['l', 'loop', true],
    ['Shift+L', 'loop', false],
    ['s', 'siggen', true],
    ['Escape', 'siggen', false],
    ['Shift+S', 'siggen', true],
    ['Escape', 'siggen', false],
    ['Shift+P', 'presets', true],
    ['Escape', 'presets', false],
    ['Shift+T', 'timing', true],
    ['Escape', 'timing', false],
    ['i', 'importTiming', true],
    ['Escape', 'importTiming', false],
    // A drawer key shows its tab and never folds the drawer away.
    ['m', 'drawer', 'true true topPane-master'],
    ['m', 'drawer', 'true true topPane-master'],
    ['t', 'drawer', 'true true topPane-transport'],
  ];
  for (const [key, probe, expected] of rows) {
    await page.keyboard.press(key);
    await page.waitForFunction(([p, want]) => window.__probe[p]() === want && !_tdTabAnimating
      && document.getAnimations().length === 0, [probe, expected], { timeout: 5000 }).catch(async (err) => {
      assert.fail(`${key}: ${probe} is ${await page.evaluate((p) => window.__probe[p](), probe)}, expected ${expected} (${err.message})`);
    });
  }
  // With the drawer closed, T opens it on its Transport tab.
  await page.evaluate(() => _tdToggle());
  await page.keyboard.press('t');
  await page.waitForFunction(() => window.__probe.drawer() === 'true true topPane-transport');
  assert.deepEqual(page.errors, []);
});

test('keys typed into a field stay there: "p" in the preset name types and renders nothing', async () => {
  const page = await keysPage();
  await loadAndRender(page);
  await recordCalls(page, ['processAudio', 'playProcessedOrLink', 'playOriginalOrLink']);
  await page.keyboard.press('Shift+P');
  await page.waitForFunction(() => _cardIsOpen('presetsCardOverlay'));
  await page.click('#presetName');
  await page.keyboard.type('p q s');
  assert.equal(await page.inputValue('#presetName'), 'p q s');
  assert.deepEqual(await takeCalls(page), []);
  assert.deepEqual(await page.evaluate(() => [meqState.open, _cardIsOpen('siggenCardOverlay'), _cardIsOpen('presetsCardOverlay')]),
    [false, false, true]);
  assert.deepEqual(page.errors, []);
});

test('F toggles the slicer full view in slicer mode and does nothing in curve mode', async () => {
  const page = await keysPage();
  await expandPanel(page, 'posmapPanel');
  await page.click('#posMapModeCurve');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('f');
  assert.equal(await page.evaluate(() => _slicerFsIsOpen()), false);
  await page.click('#posMapModeSlicer');
  await page.keyboard.press('f');
  assert.equal(await page.evaluate(() => _slicerFsIsOpen()), true);
  // The full view's close button has the focus now; F still reaches the handler.
  await page.keyboard.press('f');
  assert.equal(await page.evaluate(() => _slicerFsIsOpen()), false);
  assert.deepEqual(page.errors, []);
});

test('Space on a focused button plays without pressing it, and the next Space stops', async () => {
  const page = await keysPage();
  await loadAndRender(page);
  await page.evaluate(() => {
    window.__loopClicks = 0;
    document.getElementById('loopPlaybackBtn').addEventListener('click', () => { window.__loopClicks++; });
  });
  await page.focus('#loopPlaybackBtn');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => _playback !== null && _playback.side === 'processed', null, WAIT);
  assert.deepEqual(await page.evaluate(() => [window.__loopClicks, _loopPlayback, document.activeElement.id]), [0, false, '']);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => _playback === null, null, WAIT);
  // Without a result, Space plays the source; "." stops it.
  await page.evaluate(() => { processedBuffer = null; });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => _playback !== null && _playback.side === 'original', null, WAIT);
  await page.keyboard.press('.');
  await page.waitForFunction(() => _playback === null, null, WAIT);
  assert.equal(await page.evaluate(() => window.__loopClicks), 0);
  assert.deepEqual(page.errors, []);
});

test('with a dialog on screen, letters and Space do nothing behind it; Space and Enter press its focused button', async () => {
  const page = await keysPage();
  await loadAndRender(page);
  for (const key of ['Space', 'Enter']) {
    await page.evaluate(() => { window.__answer = 'pending'; adConfirm('Sure?').then((v) => { window.__answer = v; }); });
    await page.waitForFunction(() => document.activeElement && document.activeElement.matches('#adModal-buttons .btn-primary'));
    for (const letter of ['s', 'q', 'd', '?', 'l', 'Shift+P']) await page.keyboard.press(letter);
    assert.deepEqual(await page.evaluate(() => [_cardIsOpen('siggenCardOverlay'), _cardIsOpen('presetsCardOverlay'), meqState.open,
      masterDynState.open, _loopPlayback, !!document.querySelector('#kbHelp-overlay.active'), window.__answer]),
    [false, false, false, false, false, false, 'pending'], key);
    await page.keyboard.press(key);
    await page.waitForFunction(() => window.__answer !== 'pending');
    assert.deepEqual(await page.evaluate(() => [window.__answer, _playback]), [true, null], key);
  }
  // Once it is answered, the keys work again.
  await page.keyboard.press('Space');
  await page.waitForFunction(() => _playback !== null, null, WAIT);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => _playback === null, null, WAIT);
  assert.deepEqual(page.errors, []);
});

test('Escape clears a selection first, then a card, then the overlay; Delete removes selected nodes', async () => {
  const page = await keysPage();
  await page.keyboard.press('?');
  await page.waitForSelector('#kbHelp-overlay.active');
  await page.evaluate(() => {
    _automSelectedNodes.add(0);
    _automAttrSelectedNodes.add(0);
    _pmAttrSelection.add(0);
    _openPresetsCard();
  });
  const state = () => page.evaluate(() => [_automSelectedNodes.size, _automAttrSelectedNodes.size, _pmAttrSelection.size,
    _cardIsOpen('presetsCardOverlay'), document.getElementById('kbHelp-overlay').classList.contains('active')]);
  const steps = [
    [0, 1, 1, true, true],
    [0, 0, 1, true, true],
    [0, 0, 0, true, true],
    [0, 0, 0, false, true],
    [0, 0, 0, false, false],
  ];
  for (const expected of steps) {
    await page.keyboard.press('Escape');
    assert.deepEqual(await state(), expected);
  }

  // Three points, two selected: one would remain, so none goes; with four points two go.
  await page.evaluate(() => {
    const lane = (n) => Array.from({ length: n }, (_, i) => ({ x: i / (n - 1), y: 0.5, curve: 0, bias: 0.5 }));
    window.__lane = lane;
    automEnvelopes[activeAutomParam] = lane(3);
    _automSelectedNodes.add(0).add(1);
  });
  await page.keyboard.press('Delete');
  assert.deepEqual(await page.evaluate(() => [automEnvelopes[activeAutomParam].length, _automSelectedNodes.size]), [3, 0]);
  await page.evaluate(() => {
    automEnvelopes[activeAutomParam] = window.__lane(4);
    _automSelectedNodes.add(1).add(2);
    window.__undos = _automUndoStack.length;
  });
  await page.keyboard.press('Backspace');
  assert.deepEqual(await page.evaluate(() => [automEnvelopes[activeAutomParam].map((p) => p.x), _automSelectedNodes.size,
    _automUndoStack.length - window.__undos]), [[0, 1], 0, 1]);
  assert.deepEqual(page.errors, []);
});

test('Ctrl+Z undoes the settings change while the automation panel is collapsed, the envelope edit while it is open', async () => {
  const page = await keysPage();
  const settled = () => page.waitForFunction(() => _guPre === null && _guTimer === 0);
  await expandPanel(page, 'automPanel');
  await page.click('#automResetBtn');
  await expandPanel(page, 'reverbPanel');
  const start = await page.inputValue('#decay');
  await page.focus('#decay');
  await page.keyboard.press('ArrowRight');
  await settled();
  const moved = await page.inputValue('#decay');
  assert.notEqual(moved, start);
  await page.evaluate(() => document.activeElement.blur());
  const stacks = () => page.evaluate(() => [_automUndoStack.length, _guStack.length]);
  const [envelopeSteps, settingSteps] = await stacks();
  assert.ok(envelopeSteps >= 1 && settingSteps >= 1);

  await collapsePanel(page, 'automPanel');
  await page.keyboard.press('Control+z');
  assert.equal(await page.inputValue('#decay'), start);
  assert.deepEqual(await stacks(), [envelopeSteps, settingSteps - 1]);
  await page.keyboard.press('Control+Shift+z');
  assert.equal(await page.inputValue('#decay'), moved);

  await expandPanel(page, 'automPanel');
  await page.keyboard.press('Control+z');
  assert.deepEqual(await stacks(), [envelopeSteps - 1, settingSteps]);
  assert.equal(await page.inputValue('#decay'), moved);
  await page.keyboard.press('Control+Shift+z');
  assert.deepEqual(await stacks(), [envelopeSteps, settingSteps]);
  assert.deepEqual(page.errors, []);
});

test('a key forwarded from a pop-out acts here even while a field of this window has the focus', async () => {
  const page = await keysPage();
  await page.click('#bpmInput');
  await page.keyboard.press('q');
  assert.equal(await page.evaluate(() => meqState.open), false);
  await page.evaluate(() => _dispatchForwardedKey({ key: 'q', code: 'KeyQ' }));
  assert.equal(await page.evaluate(() => meqState.open), true);
  assert.deepEqual(page.errors, []);
});

const SECTIONS = ['Playback', 'Processing', 'Undo / Redo', 'Export', 'Projects & Files', 'Automation Envelope', 'Interface',
  'Drawer & Cards', 'Mouse', 'Welcome Tour Video'];

test('the overlay: ten sections of sixty rows, its footer; ?, the Shortcuts button, the backdrop and Close', async () => {
  const page = await keysPage();
  await page.keyboard.press('?');
  await page.waitForSelector('#kbHelp-overlay.active');
  const shown = await page.evaluate(() => {
    const o = document.getElementById('kbHelp-overlay');
    return {
      title: o.querySelector('.kb-help-title').textContent,
      close: o.querySelector('#kbHelpClose').textContent,
      sections: [...o.querySelectorAll('.kb-help-section-title')].map((h) => h.textContent),
      rows: [...o.querySelectorAll('.kb-help-row')].map((r) => [[...r.querySelectorAll('kbd')].map((k) => k.textContent).join('+'),
        r.querySelector('.kb-help-desc').textContent]),
      footer: o.querySelector('.kb-help-footer').textContent,
    };
  });
  assert.equal(shown.title, '⌨ Keyboard Shortcuts');
  assert.equal(shown.close, '✕ Close');
  assert.deepEqual(shown.sections, SECTIONS);
  assert.equal(shown.rows.length, 60);
  assert.ok(shown.rows.every(([keys, text]) => keys !== '' && text !== ''));
  assert.deepEqual(shown.rows[0], ['Space', 'Play / Stop toggle: plays processed if available, otherwise original']);
  assert.ok(shown.rows.some(([k, t]) => k === 'Shift+H' && t === 'Toggle Hot Folder Bridge (Studio Pro)'));
  assert.equal(shown.footer, 'Shortcuts are disabled while focus is inside any text input, number field, or select menu.');

  await page.keyboard.press('?');
  await page.waitForSelector('#kbHelp-overlay:not(.active)', { state: 'attached' });
  await page.click('#projShortcutsBtn');
  await page.waitForSelector('#kbHelp-overlay.active');
  // A click inside the box keeps it; one on the backdrop closes it.
  await page.click('#kbHelp-overlay .kb-help-footer');
  assert.equal(await page.evaluate(() => document.getElementById('kbHelp-overlay').classList.contains('active')), true);
  await page.mouse.click(6, 450);
  assert.equal(await page.evaluate(() => document.getElementById('kbHelp-overlay').classList.contains('active')), false);
  await page.click('#projShortcutsBtn');
  await page.click('#kbHelpClose');
  assert.equal(await page.evaluate(() => document.getElementById('kbHelp-overlay').classList.contains('active')), false);
  assert.deepEqual(page.errors, []);
});
