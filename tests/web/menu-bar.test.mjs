// The menu bar in headless Chromium, driven by real pointer and key input: its seven menus with
// every item, hint and separator, opening, hover switching, closing after the pointer leaves,
// keyboard use, the buttons at the bar's end, the recent projects (names as text), the View menu's
// drawer tabs and sections, Import Audio by menu and Ctrl+I, and the Edit menu over the settings
// history.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();

async function menuPage() {
  const page = await openPage(env.session, '/');
  await page.setViewportSize({ width: 1440, height: 900 });
  return page;
}

// What the menu shows: one entry per item ([label, hint]) or separator ('-'), hidden ones left out.
// The Presets menu's list of presets is left out (preset-browser.test.mjs covers it).
function menuContents(page, key) {
  return page.evaluate((k) => [...document.getElementById('projMenuList-' + k).querySelectorAll('.proj-menu-opt, .proj-menu-sep')]
    .filter((el) => !el.closest('[hidden]') && !el.closest('#presetsMenuFolderList'))
    .map((el) => (el.classList.contains('proj-menu-sep') ? '-'
      : [el.querySelector('.proj-menu-opt-label').textContent, el.querySelector('.proj-menu-hint')?.textContent ?? ''])), key);
}

const openMenus = (page) => page.evaluate(() => [...document.querySelectorAll('.proj-menu-dropdown')]
  .filter((d) => !d.hidden).map((d) => d.id.replace('projMenuList-', '')));

async function clickItem(page, menu, label) {
  await page.locator(`#projMenuTitle-${menu}`).click();
  await page.locator(`#projMenuList-${menu} .proj-menu-opt`, { hasText: label }).first().click();
}

const EXPECTED_MENUS = {
  file: [['New', 'Ctrl N'], ['Open…', 'Ctrl O'], '-', ['Import Audio…', 'Ctrl I'], ['Import MIDI…', '⇧ I'], '-',
    ['Signal Generator', 'S'], ['Timing & Sync', '⇧ T'], ['Hot Folder Bridge', '⇧ H'], '-', ['Save', 'Ctrl S'],
    ['Save As…', 'Ctrl ⇧ S'], '-', ['Preferences…', 'Ctrl ,']],
  edit: [['Undo', 'Ctrl Z'], ['Redo', 'Ctrl ⇧ Z'], '-', ['Full Reset', '']],
  view: [['Transport', 'T'], ['Master Controls', 'M'], '-', ['⊛ Master EQ', 'Q'], ['◈ Dynamics', 'D'], ['⬡ Macro Controls', '⇧ M'],
    '-', ['Parameter Automation', ''], ['Playback Position Remapper', ''], ['Effect Modules', ''], '-',
    ['MIDI and Automation Panel', '⇧ I'], ['⤢ Remapper Full View', 'F'], ['⬡ Vorlith Mode', 'G']],
  presets: [['Open Presets & Batch…', '⇧ P'], '-'],
  effects: [['Core Reverb', ''], ['Reverse Delay', ''], ['Granular Reverse', ''], ['Shimmer Reverb', ''], '-', ['Pitch & Time', ''],
    ['Comb Filter', ''], ['Filtering & Color', ''], '-', ['HyperComb', ''], ['Chorus / Ensemble', ''], ['Ring Modulator', ''],
    ['Distortion', ''], '-', ['Vowel Formant Filter', ''], ['Bode Frequency Shifter', ''], ['Spectral Freeze', ''], '-',
    ['Spatial & Modulation', '']],
  export: [['WAV 44.1 kHz', '⇧ E'], ['WAV 48 kHz', 'E'], ['WAV 96 kHz', ''], '-', ['Sampler Export…', '']],
  help: [['Welcome Tour', ''], '-', ['Help & Support Online', ''], ['Keyboard Shortcuts (PDF)', '']],
};

test('seven menus in order with every item, hint and separator; the project name and dot sit in the bar', async () => {
  const page = await menuPage();
  const bar = await page.evaluate(() => ({
    titles: [...document.querySelectorAll('#projectMenuBar .proj-menu-title')].map((t) => t.textContent),
    order: [...document.querySelectorAll('#projectMenuBar .proj-menu-title, #projectNameDisplay, #projectDirtyDot, #projShortcutsBtn, #paramTipToggle')]
      .map((el) => el.id.replace(/^projMenuTitle-.*/, 'menu')),
    name: document.getElementById('projectNameDisplay').textContent,
    tips: document.getElementById('paramTipToggle').textContent,
    shortcuts: [document.getElementById('projShortcutsBtn').textContent, document.getElementById('projShortcutsBtn').title],
    height: document.getElementById('projectMenuBar').getBoundingClientRect().height,
  }));
  assert.deepEqual(bar.titles, ['File', 'Edit', 'View', 'Presets', 'Effects', 'Export', 'Help']);
  assert.deepEqual(bar.order, [...Array(7).fill('menu'), 'projectNameDisplay', 'projectDirtyDot', 'projShortcutsBtn', 'paramTipToggle']);
  assert.equal(bar.name, 'Untitled');
  assert.equal(bar.tips, 'ⓘ Hover Tips On');
  assert.deepEqual(bar.shortcuts, ['⌨ Shortcuts', 'Show keyboard shortcuts [?]']);
  assert.equal(bar.height, 28);
  for (const [key, items] of Object.entries(EXPECTED_MENUS)) {
    await page.locator(`#projMenuTitle-${key}`).click();
    assert.deepEqual(await openMenus(page), [key]);
    assert.deepEqual(await menuContents(page, key), items, key);
  }
  // Opening the Presets menu has built its list of presets.
  const presetsList = await page.evaluate(() => document.getElementById('presetsMenuFolderList').textContent);
  assert.notEqual(presetsList, 'Loading presets…');
  // The drop-down is at least 210 px wide and drawn above the page.
  const box = await page.locator('#projMenuList-help').boundingBox();
  assert.ok(box.width >= 210, JSON.stringify(box));
  const top = await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y).closest('#projMenuList-help'), [box.x + 20, box.y + box.height - 8]);
  assert.ok(top, 'the open drop-down is the topmost layer where it lies');
  assert.deepEqual(page.errors, []);
});

test('a click opens and closes; hovering another title switches; a click elsewhere or leaving the bar closes', async () => {
  const page = await menuPage();
  await page.locator('#projMenuTitle-file').click();
  assert.deepEqual(await openMenus(page), ['file']);
  assert.equal(await page.evaluate(() => document.getElementById('projMenuTitle-file').classList.contains('open')), true);
  await page.locator('#projMenuTitle-file').click();
  assert.deepEqual(await openMenus(page), []);

  // Without an open menu, hovering a title opens nothing.
  await page.locator('#projMenuTitle-edit').hover();
  assert.deepEqual(await openMenus(page), []);
  await page.locator('#projMenuTitle-file').click();
  await page.locator('#projMenuTitle-export').hover();
  assert.deepEqual(await openMenus(page), ['export']);
  // The click that follows the hover keeps that menu; the next one closes it.
  await page.locator('#projMenuTitle-export').click();
  assert.deepEqual(await openMenus(page), ['export']);
  await page.locator('#projMenuTitle-export').click();
  assert.deepEqual(await openMenus(page), []);
  await page.locator('#projMenuTitle-file').click();
  await page.locator('#projMenuTitle-help').hover();
  await page.mouse.click(700, 500);
  assert.deepEqual(await openMenus(page), []);

  // Moving from the title into the drop-down stays inside the bar; leaving it closes the menus.
  await page.locator('#projMenuTitle-view').click();
  await page.locator('#projMenuList-view .proj-menu-opt', { hasText: 'Effect Modules' }).hover();
  assert.deepEqual(await openMenus(page), ['view']);
  await page.mouse.move(700, 600, { steps: 4 });
  await page.waitForFunction(() => document.getElementById('projMenuList-view').hidden, null, { timeout: 10000 });
  assert.equal(await page.evaluate(() => document.getElementById('projMenuTitle-view').classList.contains('open')), false);
  assert.deepEqual(page.errors, []);
});

test('the keyboard: Enter opens a menu at its first item, arrows move and switch menus, Enter runs, Escape closes', async () => {
  const page = await menuPage();
  await page.locator('#projMenuTitle-file').focus();
  await page.keyboard.press('Enter');
  const focused = () => page.evaluate(() => document.activeElement.querySelector('.proj-menu-opt-label')?.textContent
    ?? document.activeElement.id);
  assert.deepEqual(await openMenus(page), ['file']);
  assert.equal(await focused(), 'New');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'Open…');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'Preferences…');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await openMenus(page), ['edit']);
  assert.equal(await focused(), 'Undo');
  await page.keyboard.press('Escape');
  assert.deepEqual(await openMenus(page), []);
  assert.equal(await focused(), 'projMenuTitle-edit');
  // Right from Help wraps to File; ArrowDown opens it; End reaches its last item.
  await page.locator('#projMenuTitle-help').focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(), 'projMenuTitle-file');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('End');
  assert.equal(await focused(), 'Preferences…');
  await page.keyboard.press('Escape');

  await page.locator('#projMenuTitle-effects').focus();
  await page.keyboard.press('Space');
  for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'Comb Filter');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('paramCardOverlay').classList.contains('open'));
  assert.deepEqual(await openMenus(page), []);
  assert.equal(await page.evaluate(() => document.getElementById('paramCardTitle').textContent), 'Comb Filter');
  assert.deepEqual(page.errors, []);
});

// The buttons at the bar's end run their functions on a click.
test('the Shortcuts and Hover Tips buttons at the bar\'s end run their functions', async () => {
  const page = await menuPage();
  await page.evaluate(() => {
    window.__calls = [];
    window.toggleKeyboardHelp = () => { window.__calls.push('shortcuts'); };
    window.toggleParamTooltips = () => { window.__calls.push('tips'); };
  });
  await page.locator('#projShortcutsBtn').click();
  await page.locator('#paramTipToggle').click();
  assert.deepEqual(await page.evaluate(() => window.__calls), ['shortcuts', 'tips']);
  assert.deepEqual(page.errors, []);
});

test('Recent lists the projects as text in list order, hides its label when empty, and a row opens its project', async () => {
  const page = await menuPage();
  const recent = () => page.evaluate(() => ({
    label: !document.getElementById('fileMenuRecentLabel').hidden,
    sep: !document.getElementById('fileMenuRecentSep').hidden,
    rows: [...document.querySelectorAll('#fileMenuRecentList .proj-menu-recent-name')].map((r) => r.textContent),
    markup: document.querySelectorAll('#fileMenuRecentList img, #fileMenuRecentList b').length,
  }));
  await page.locator('#projMenuTitle-file').click();
  assert.deepEqual(await recent(), { label: false, sep: false, rows: [], markup: 0 });
  await page.mouse.click(700, 500);

  const long = 'A very long project name that goes on and on past the width of the menu';
  await page.evaluate((l) => {
    window.__pwned = false;
    _recentProjects = [{ name: '<img src=x onerror="window.__pwned=true">', path: null, handle: null },
      { name: '<b>Bold</b> & Co', path: null, handle: null }, { name: l, path: null, handle: null }];
    window.__opened = [];
    window._projOpenRecent = (i) => { window.__opened.push(i); };
  }, long);
  await page.locator('#projMenuTitle-file').click();
  assert.deepEqual(await recent(), { label: true, sep: true, rows: ['<img src=x onerror="window.__pwned=true">', '<b>Bold</b> & Co', long], markup: 0 });
  const width = await page.locator('#fileMenuRecentList .proj-menu-recent-name').nth(2).evaluate((el) => el.getBoundingClientRect().width);
  assert.ok(width <= 180, 'a long name is cut at 180 px, is ' + width);
  await page.locator('#fileMenuRecentList .proj-menu-opt').nth(1).click();
  assert.deepEqual(await page.evaluate(() => ({ opened: window.__opened, pwned: window.__pwned })), { opened: [1], pwned: false });
  assert.deepEqual(await openMenus(page), []);
  assert.deepEqual(page.errors, []);
});

test('View: Transport and Master Controls show their drawer tab; Dynamics opens its panel; a collapsed section expands', async () => {
  const page = await menuPage();
  const drawer = () => page.evaluate(() => ({
    open: !document.getElementById('topDrawerBody').hidden,
    tab: document.querySelector('#tdTabBar .td-tab.active').dataset.tab,
  }));
  await clickItem(page, 'view', 'Master Controls');
  await page.waitForFunction(() => document.getElementById('topPane-master').checkVisibility());
  assert.deepEqual(await drawer(), { open: true, tab: 'master' });
  // A folded drawer body opens again at the tab asked for; asking for the tab showing keeps it.
  await page.locator('#tdTabBar .td-tab[data-tab="master"]').click();
  await page.waitForFunction(() => document.getElementById('topDrawerBody').hidden);
  await clickItem(page, 'view', 'Transport');
  await page.waitForFunction(() => document.getElementById('topPane-transport').checkVisibility() && !_tdTabAnimating);
  await clickItem(page, 'view', 'Transport');
  assert.deepEqual(await drawer(), { open: true, tab: 'transport' });

  // The click that opens the Dynamics panel does not reach the page and close it again.
  await clickItem(page, 'view', '◈ Dynamics');
  assert.equal(await page.evaluate(() => !document.getElementById('masterDynPanel').hidden), true);
  await page.evaluate(() => mdynClose());

  // A collapsed section is expanded through its header and scrolled to; an open one only scrolled to.
  // The header here expands the panel by itself (and keeps the click to itself).
  await page.evaluate(() => {
    const panel = document.getElementById('automPanel');
    panel.classList.add('panel-collapsed');
    window.__headerClicks = 0;
    panel.firstElementChild.addEventListener('click', (e) => {
      e.stopPropagation();
      window.__headerClicks++;
      panel.classList.toggle('panel-collapsed');
    });
  });
  // Scrolled to: its top at the top of the window, or the page scrolled as far as it goes.
  const scrolledTo = () => page.waitForFunction(() => {
    const top = document.getElementById('automPanel').getBoundingClientRect().top;
    const end = document.scrollingElement.scrollHeight - window.innerHeight;
    return Math.abs(top) < 2 || (top > 0 && Math.abs(window.scrollY - end) < 2);
  }, null, { timeout: 10000 });
  await clickItem(page, 'view', 'Parameter Automation');
  await scrolledTo();
  assert.equal(await page.evaluate(() => document.getElementById('automPanel').classList.contains('panel-collapsed')), false);
  await page.evaluate(() => window.scrollTo(0, 0));
  await clickItem(page, 'view', 'Parameter Automation');
  await scrolledTo();
  assert.equal(await page.evaluate(() => window.__headerClicks), 1);
  assert.deepEqual(page.errors, []);
});

test('Import Audio from the File menu and with Ctrl+I opens the file picker, and the loaded file opens the Import & Timing card', async () => {
  const page = await menuPage();
  const rate = await contextRate(page);
  const cardOpen = () => page.evaluate(() => document.getElementById('importTimingOverlay').classList.contains('open'));
  const files = [['Menu pick.wav', async () => clickItem(page, 'file', 'Import Audio…')],
    ['Key pick.wav', async () => { await page.mouse.click(700, 500); await page.keyboard.press('Control+i'); }]];
  for (const [name, trigger] of files) {
    const chooser = page.waitForEvent('filechooser');
    await trigger();
    await (await chooser).setFiles({ name, mimeType: 'audio/wav', buffer: wavBytes({ rate, frames: rate / 10 }) });
    await page.waitForFunction((n) => uploadedFileName === n && document.getElementById('importTimingOverlay').classList.contains('open'),
      name, { timeout: 30000 });
    assert.equal(await page.evaluate(() => document.getElementById('itcFileName').textContent), name);
    await page.keyboard.press('Escape');
    assert.equal(await cardOpen(), false);
  }
  assert.deepEqual(page.errors, []);
});

test('Edit: Undo and Redo follow the history, take back and redo a slider step; Full Reset asks first', async () => {
  const page = await menuPage();
  const dims = () => page.evaluate(() => ['editMenuUndo', 'editMenuRedo']
    .map((id) => document.getElementById(id).classList.contains('proj-menu-opt-dim')));
  await page.locator('#projMenuTitle-edit').click();
  assert.deepEqual(await dims(), [true, true]);
  await page.locator('#editMenuUndo').click({ force: true });
  assert.deepEqual(await openMenus(page), ['edit'], 'Undo with nothing to undo leaves the menu open');
  await page.mouse.click(700, 500);

  const value = () => page.evaluate(() => document.getElementById('originalMix').value);
  const start = await value();
  await page.locator('#originalMix').focus();
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => _guPre === null && _guTimer === 0 && _guStack.length === 1);
  const moved = await value();
  assert.notEqual(moved, start);
  await clickItem(page, 'edit', 'Undo');
  assert.equal(await value(), start);
  await page.locator('#projMenuTitle-edit').click();
  assert.deepEqual(await dims(), [true, false]);
  await page.locator('#editMenuRedo').click();
  assert.equal(await value(), moved);

  await clickItem(page, 'edit', 'Full Reset');
  await page.waitForSelector('#adModal-overlay.active');
  assert.equal(await page.evaluate(() => document.getElementById('adModal-title').textContent), 'Full Reset: Are You Sure?');
  await page.locator('#adModal-buttons button', { hasText: 'Cancel' }).click();
  assert.equal(await value(), moved);
  assert.deepEqual(page.errors, []);
});
