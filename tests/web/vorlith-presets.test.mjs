// The Vorlith view's preset area in Chromium with the real library (127 core presets, 79 of the
// pack "kelvane"): natural order, the pack selector and its menu, the folders, the carousel driven by
// the real pointer (drag-scroll, arrows, clicks, favourites, the tooltip), applying with a real
// render and the playback resumed, the browse overlay with real keys, texts that look like markup,
// and the contrast of everything it draws. Every wait is on a condition.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 60000, polling: 20 };
const VIEWPORT = { width: 1280, height: 800 };

// The view open with the library loaded and a source of `seconds` in place, its tempo confirmed so
// the preset area is ready. AUTO as asked. window.__status records every text of the status line.
async function viewPage({ auto = false, seconds = 0.5, viewport = VIEWPORT } = {}) {
  const page = await openPage(env.session, '/', { vorlith: true, context: { viewport } });
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')
    && _vlmStorageLoaded === true && _builtinPresets.length === 206, null, WAIT);
  const rate = await contextRate(page);
  await importAndWait(page, 'Preset probe.wav', wavBytes({ rate, frames: Math.round(rate * seconds) }));
  await page.evaluate(async (autoOn) => {
    await ensureAudioContextRunning();
    document.getElementById('vorlithAutoProcess').checked = autoOn;
    _lastSeenOriginalBuffer = originalBuffer;
    _bpmStepConfirmed = true;
    // The view's own sync readies the area (and takes it out of inert) and puts the tempo step away,
    // whichever of them an earlier sync of the new source left standing.
    _syncAudioState();
    _refreshPresetList();
    window.__status = [];
    const line = document.getElementById('vorlithStatus');
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) window.__status.push(n.textContent);
    }).observe(line, { childList: true });
    window.__lastLoaded = () => localStorage.getItem(_PRESET_LAST_KEY);
    window.__item = (name) => [...document.querySelectorAll('#ppcItems .ppc-item')].find((el) => el.querySelector('.ppc-label').textContent === name);
  }, auto);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('vorlithPresetArea')).opacity === '1', null, WAIT);
  return page;
}

// Adds user presets ({name: {record, meta}}) to the stores and rebuilds the list.
function addUserPresets(page, presets) {
  return page.evaluate((list) => {
    for (const [name, { record = {}, meta }] of Object.entries(list)) {
      _VLMCache.presets[name] = record;
      if (meta) _VLMCache.meta[name] = meta;
    }
    _refreshPresetList();
  }, presets);
}

async function centreOf(page, selectorOrHandle) {
  const el = typeof selectorOrHandle === 'string' ? await page.$(selectorOrHandle) : selectorOrHandle;
  const b = await el.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

async function clickAt(page, target, { modifier } = {}) {
  const c = await centreOf(page, target);
  if (modifier) await page.keyboard.down(modifier);
  await page.mouse.click(c.x, c.y);
  if (modifier) await page.keyboard.up(modifier);
}

const itemHandle = (page, name) => page.evaluateHandle((n) => __item(n), name);

// The carousel's state as the user sees it.
const carousel = (page) => page.evaluate(() => ({
  idx: _presetIdx,
  selected: _presets[_presetIdx],
  active: [...document.querySelectorAll('#ppcItems .ppc-active')].map((el) => el.querySelector('.ppc-label').textContent),
  shown: document.getElementById('vorlithPresetName').textContent,
  status: document.getElementById('vorlithStatus').textContent,
  lastLoaded: __lastLoaded(),
}));

test('natural order: digit runs as numbers, case and accents ignored; the library lists keep their own order', async () => {
  const page = await openPage(env.session, '/');
  // [a, b, sign of the view's comparison]
  const cases = [
    ['Item 2', 'Item 10', -1],
    ['Item 10', 'Item 2', 1],
    ['item 2', 'ITEM 2', 0],
    ['Écho', 'echo', 0],
    ['Slice 9b', 'slice 10a', -1],
    ['Pad', 'Pad 1', -1],
    ['07 Drone', '7 drone', 0],
    ['Alpha', 'beta', -1],
  ];
  const got = await page.evaluate((list) => ({
    view: list.map(([a, b]) => Math.sign(_vorlithNameCompare(a, b))),
    // The editor's lists still tell case apart (their tests rely on a stable order of such names).
    editor: Math.sign(_presetNaturalCompare('a', 'A')) !== 0 && _presetNaturalCompare('Item 2', 'Item 10') < 0,
  }), cases);
  assert.deepEqual(got.view, cases.map((c) => c[2]));
  assert.equal(got.editor, true);
  assert.deepEqual(page.errors, []);
});

test('the carousel lists a folder in natural order, and a user preset named like a built-in once, as the built-in', async () => {
  const page = await viewPage();
  await addUserPresets(page, {
    'Item 10': { meta: { folder: 'Numbered' } },
    'Item 2': { meta: { folder: 'Numbered' } },
    'item 3': { record: { _folder: 'Numbered' } },
    'Reverse Hall Swell': { meta: { folder: 'Numbered' } },
    Loose: { meta: { folder: 'All' } },
  });
  await page.evaluate(() => _vorlithChoosePack('all'));
  await clickAt(page, await page.evaluateHandle(() =>
    [...document.querySelectorAll('#vorlithFolderRow .pf-pill')].find((p) => p.textContent === 'Numbered')));
  const r = await page.evaluate(() => ({
    names: _presets.slice(),
    pills: [...document.querySelectorAll('#vorlithFolderRow .pf-pill')].map((p) => [p.textContent, p.classList.contains('pf-active')]),
    folders: _folderNames.slice(),
    loose: _folderMap.get('My Presets'),
    hallIn: _folderNames.filter((f) => _folderMap.get(f).includes('Reverse Hall Swell')),
  }));
  assert.deepEqual(r.names, ['Item 2', 'item 3', 'Item 10']);
  assert.deepEqual(r.pills.filter((p) => p[1]), [['Numbered', true]]);
  assert.deepEqual(r.pills[0], ['All', false]);
  assert.deepEqual(r.hallIn, ['Basic']);
  assert.deepEqual(r.loose, ['Loose']); // a folder named "All" is no folder: My Presets
  // Factory folders first (the pack's Cinematic), then My Presets, then the rest in character order.
  assert.deepEqual(r.folders.slice(0, 2), ['Cinematic', 'My Presets']);
  assert.deepEqual(r.folders.slice(2), [...r.folders.slice(2)].sort());

  // All lists every name once, "Reverse Hall Swell" included.
  await clickAt(page, '#vorlithFolderRow .pf-pill');
  const all = await page.evaluate(() => ({ n: _presets.length, hall: _presets.filter((n) => n === 'Reverse Hall Swell').length }));
  assert.deepEqual(all, { n: 206 + 4, hall: 1 });
  assert.deepEqual(page.errors, []);
});

test('pack selector: the menu under its button, choosing a pack, favourites of other packs, Escape and outside clicks', async () => {
  const page = await viewPage();
  const fav = 'Reverse Hall Swell'; // a core preset
  await page.evaluate((n) => { _toggleFavorite(n, 'core'); _refreshPresetList(); }, fav);
  assert.equal(await page.evaluate(() => document.getElementById('vorlithPackRow').hidden), false);
  assert.match(await page.textContent('#vorlithPackDropdownBtn'), /^Core Library/);

  await clickAt(page, '#vorlithPackDropdownBtn');
  const menu = await page.evaluate(() => {
    const m = document.getElementById('vorlithPackDropdownMenu');
    const btn = document.getElementById('vorlithPackDropdownBtn').getBoundingClientRect();
    const r = m.getBoundingClientRect();
    return {
      inBody: m.parentElement === document.body,
      hidden: m.hidden,
      open: document.getElementById('vorlithPackDropdownBtn').classList.contains('pack-dd-btn-open'),
      items: [...m.querySelectorAll('.pack-dd-item')].map((el) => [el.textContent, el.classList.contains('pack-dd-active')]),
      gap: r.top - btn.bottom,
      offCentre: Math.abs((r.left + r.width / 2) - (btn.left + btn.width / 2)),
    };
  });
  assert.deepEqual(menu.items, [['All Packs', false], ['Core Library', true], ['Kelvane Gate Vol. 1', false]]);
  assert.equal(menu.inBody && !menu.hidden && menu.open, true);
  assert.ok(Math.abs(menu.gap - 6) < 1, `gap ${menu.gap}`);
  assert.ok(menu.offCentre < 1, `off centre by ${menu.offCentre}`);

  await clickAt(page, await page.evaluateHandle(() =>
    [...document.querySelectorAll('#vorlithPackDropdownMenu .pack-dd-item')].find((el) => el.textContent === 'Kelvane Gate Vol. 1')));
  const chosen = await page.evaluate((n) => ({
    pack: _activePack,
    menuHidden: document.getElementById('vorlithPackDropdownMenu').hidden,
    label: document.querySelector('#vorlithPackDropdownBtn .pack-dd-label').textContent,
    count: _presets.length,
    foreign: _presets.filter((p) => _presetLibraryEntry(p)._packId !== 'kelvane'),
    favourites: _folderMap.get('★ Favourites'),
    firstPill: document.querySelector('#vorlithFolderRow .pf-pill:nth-child(2)').textContent,
  }), fav);
  assert.deepEqual(chosen, { pack: 'kelvane', menuHidden: true, label: 'Kelvane Gate Vol. 1', count: 79, foreign: [],
    favourites: [fav], firstPill: '★ Favourites' });

  // The favourites pill shows the core favourite while the pack is active.
  await clickAt(page, '#vorlithFolderRow .pf-pill:nth-child(2)');
  assert.deepEqual((await carousel(page)).active, [fav]);

  // Escape, and a press outside the menu and its button, close it.
  for (const close of ['Escape', 'outside']) {
    await clickAt(page, '#vorlithPackDropdownBtn');
    await page.waitForFunction(() => !document.getElementById('vorlithPackDropdownMenu').hidden);
    if (close === 'Escape') await page.keyboard.press('Escape');
    else await page.mouse.click(20, VIEWPORT.height - 20);
    const after = await page.evaluate(() => ({ hidden: document.getElementById('vorlithPackDropdownMenu').hidden,
      open: document.getElementById('vorlithPackDropdownBtn').classList.contains('pack-dd-btn-open') }));
    assert.deepEqual(after, { hidden: true, open: false }, close);
  }
  // Closing the view by a key (no press outside the menu) closes the menu too.
  await clickAt(page, '#vorlithPackDropdownBtn');
  await page.evaluate(() => _closeVorlith());
  await page.waitForFunction(() => document.getElementById('vorlithPackDropdownMenu').hidden, null, WAIT);
  assert.deepEqual(page.errors, []);
});

test('pack selector: fewer than two choices hide the row and the overlay button and list every pack', async () => {
  const page = await viewPage();
  // [installed pack ids kept, a user preset, row and button shown, active pack afterwards]
  const cases = [
    [['core', 'kelvane'], false, true, 'kelvane'],
    [['core'], false, false, 'all'],
    [['core'], true, true, 'all'],
    [[], false, false, 'all'],
  ];
  const got = await page.evaluate((list) => {
    const packs = _installedPacks;
    const out = [];
    for (const [ids, user] of list) {
      _vorlithPackChoice = 'kelvane';
      _installedPacks = Object.fromEntries(ids.map((id) => [id, packs[id]]));
      for (const k of Object.keys(_VLMCache.presets)) delete _VLMCache.presets[k];
      if (user) _VLMCache.presets.Mine = {};
      _refreshPresetList();
      out.push({
        shown: [document.getElementById('vorlithPackRow').hidden, document.getElementById('pbPackDropdownBtn').hidden].map((h) => !h),
        pack: _activePack,
        items: [...document.querySelectorAll('#vorlithPackDropdownMenu .pack-dd-item')].map((el) => el.textContent),
        listed: _presets.length,
      });
    }
    return out;
  }, cases);
  assert.deepEqual(got.map((g) => [g.shown, g.pack]), cases.map((c) => [[c[2], c[2]], c[3]]));
  assert.deepEqual(got[2].items, ['All Packs', 'My Presets', 'Core Library']);
  assert.deepEqual(got.map((g) => g.listed), [79, 206, 207, 206]);
  assert.deepEqual(page.errors, []);
});

test('carousel: a drag of the track released over an item applies nothing; ‹ and › move only the highlight', async () => {
  // A window tall enough that the macro row, once a render exists, stays clear of the arrows.
  const page = await viewPage({ viewport: { width: 1280, height: 1000 } });
  const before = await carousel(page);
  const start = await page.evaluate(() => document.getElementById('ppcTrack').scrollLeft);
  const from = await centreOf(page, await itemHandle(page, await page.evaluate(() => _presets[2])));
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let dx = 4; dx <= 160; dx += 4) await page.mouse.move(from.x - dx, from.y);
  const over = await page.evaluate(([x, y]) => [...document.querySelectorAll('#ppcItems .ppc-item')].some((el) => {
    const r = el.getBoundingClientRect();
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  }), [from.x - 160, from.y]);
  await page.mouse.up();
  const dragged = await carousel(page);
  const scrolled = await page.evaluate(() => document.getElementById('ppcTrack').scrollLeft);
  assert.equal(over, true, 'released over an item');
  assert.deepEqual(dragged, before);
  assert.equal(dragged.lastLoaded, null);
  assert.ok(Math.abs(scrolled - start - 160) <= 1, `scrolled ${scrolled - start}`);

  // A later plain click is a click again.
  const third = await page.evaluate(() => _presets[3]);
  await clickAt(page, await itemHandle(page, third));
  await page.waitForFunction((n) => __lastLoaded() === n, third, WAIT);

  // Arrows: clamped at the ends, nothing applied, the tooltip of the new selection shown.
  await page.evaluate(() => { localStorage.removeItem(_PRESET_LAST_KEY); _selectPreset(0); _setStatus('', 0); });
  const steps = [['#ppcPrev', 0], ['#ppcNext', 1], ['#ppcNext', 2], ['#ppcPrev', 1]];
  for (const [btn, idx] of steps) {
    // The arrow takes the click only where nothing lies over it.
    await page.waitForFunction((sel) => {
      const b = document.querySelector(sel);
      const r = b.getBoundingClientRect();
      return b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    }, btn, WAIT);
    await clickAt(page, btn);
    const c = await carousel(page);
    const name = await page.evaluate((i) => _presets[i], idx);
    assert.deepEqual(c, { idx, selected: name, active: [name], shown: name, status: '', lastLoaded: null }, btn + ' → ' + idx);
  }
  const tip = await page.evaluate(() => {
    const t = document.getElementById('vorlithPresetTooltip');
    return { hidden: t.hidden, text: t.textContent, artist: _presetLibraryEntry(_presets[1])._artist };
  });
  assert.equal(tip.hidden, false);
  assert.ok(tip.text.includes('by ' + tip.artist), tip.text);
  assert.deepEqual(page.errors, []);
});

test('carousel: a click applies the preset and with AUTO and a source renders it, the editor\'s own auto render left out', async () => {
  const page = await viewPage({ auto: true });
  await page.evaluate(() => { _autoProcessEnabled = true; window.__renders = 0;
    const render = window.processAudio; window.processAudio = (...a) => { window.__renders++; return render(...a); }; });
  const name = await page.evaluate(() => _presets[3]);
  await clickAt(page, await itemHandle(page, name));
  await page.waitForFunction(() => processedBuffer !== null && !_vorlithRendering
    && document.getElementById('vorlithStatus').textContent === 'Done! Ready to export.', null, WAIT);
  const r = await page.evaluate(() => ({
    c: { selected: _presets[_presetIdx], lastLoaded: __lastLoaded() },
    status: window.__status.slice(0, 1),
    renders: window.__renders,
    armed: _autoProcessDragActive || _autoProcessTimer !== 0,
    veil: document.getElementById('vorlithOverlay').classList.contains('vorlith-processing'),
    presetLoad: window._vorlithPresetLoad,
    exports: VORLITH_EXPORT_BUTTONS.map((id) => document.getElementById(id)).filter((b) => b && b.disabled).length,
  }));
  assert.deepEqual(r.c, { selected: name, lastLoaded: name });
  assert.deepEqual(r.status, ['Preset: ' + name]);
  assert.equal(r.renders, 1);
  assert.equal(r.armed, false);
  assert.equal(r.veil, false);
  assert.equal(r.presetLoad, false);
  assert.equal(r.exports, 0);
  assert.deepEqual(page.errors, []);
});

test('carousel: the placeholder of an empty pack applies nothing and stops nothing', async () => {
  const page = await viewPage({ auto: true });
  await page.evaluate(async () => {
    _installedPacks.hollow = { packId: 'hollow', packName: 'Hollow Pack', coverArtSrc: '' };
    _refreshPresetList();
    await processAudio();
    // Looping, so that the render is still playing however long the clicks take.
    _loopPlayback = true;
    await playProcessed();
  });
  await page.waitForFunction(() => _playback !== null, null, WAIT);
  await clickAt(page, '#vorlithPackDropdownBtn');
  await clickAt(page, await page.evaluateHandle(() =>
    [...document.querySelectorAll('#vorlithPackDropdownMenu .pack-dd-item')].find((el) => el.textContent === 'Hollow Pack')));
  assert.deepEqual(await page.evaluate(() => _presets), ['–']);
  const buffer = await page.evaluateHandle(() => processedBuffer);
  await clickAt(page, await itemHandle(page, '–'));
  await page.keyboard.down('Control');
  await clickAt(page, await itemHandle(page, '–'));
  await page.keyboard.up('Control');
  const r = await page.evaluate((old) => ({
    playing: _playback !== null,
    rendering: _vorlithRendering || _processAudioRunning,
    same: processedBuffer === old,
    status: window.__status.slice(),
    lastLoaded: __lastLoaded(),
    favourite: _folderMap.has('★ Favourites'),
  }), buffer);
  assert.deepEqual(r, { playing: true, rendering: false, same: true, status: [], lastLoaded: null, favourite: false });
  assert.deepEqual(page.errors, []);
});

test('carousel: Ctrl-click toggles a favourite without applying, the folder pills follow', async () => {
  const page = await viewPage();
  const name = await page.evaluate(() => _presets[1]);
  const state = () => page.evaluate((n) => ({
    fav: _isFavorite(n, 'core'),
    mark: __item(n).querySelector('.ppc-fav') !== null,
    pill: [...document.querySelectorAll('#vorlithFolderRow .pf-pill')].some((p) => p.textContent === '★ Favourites'),
    selected: _presets[_presetIdx],
    lastLoaded: __lastLoaded(),
  }), name);
  await clickAt(page, await itemHandle(page, name), { modifier: 'Control' });
  assert.deepEqual(await state(), { fav: true, mark: true, pill: true, selected: name, lastLoaded: null });
  await clickAt(page, await itemHandle(page, name), { modifier: 'Meta' });
  assert.deepEqual(await state(), { fav: false, mark: false, pill: false, selected: name, lastLoaded: null });

  // A folder pill shows that folder in order, the first name selected.
  await clickAt(page, await page.evaluateHandle(() =>
    [...document.querySelectorAll('#vorlithFolderRow .pf-pill')].find((p) => p.textContent === 'Filters')));
  const f = await page.evaluate(() => ({ names: _presets.slice(), idx: _presetIdx,
    expected: _builtinPresets.filter((p) => p._folder === 'Filters' && p._packId === 'core').map((p) => p._name).sort(_vorlithNameCompare),
    active: document.querySelector('#vorlithFolderRow .pf-active').textContent }));
  assert.deepEqual(f.names, f.expected);
  assert.deepEqual([f.idx, f.active], [0, 'Filters']);
  assert.deepEqual(page.errors, []);
});

test('applying while playing resumes where it was heard: after the render with AUTO, at once without', async () => {
  for (const auto of [true, false]) {
    const page = await viewPage({ auto, seconds: 3 });
    await page.evaluate(async () => { await processAudio(); _procSeekOffset = 0; await playProcessed(); });
    await page.waitForFunction(() => _playback !== null && audioContext.currentTime - playStartTime >= 0.6, null, WAIT);
    const old = await page.evaluateHandle(() => processedBuffer);
    const name = await page.evaluate(() => _presets[3]);
    await clickAt(page, await itemHandle(page, name));
    await page.waitForFunction((o) => _playback !== null && playingBuffer === processedBuffer
      && !_vorlithRendering && __lastLoaded() !== null && (processedBuffer !== o) === document.getElementById('vorlithAutoProcess').checked, old, WAIT);
    const r = await page.evaluate((o) => ({
      fresh: processedBuffer !== o,
      pos: audioContext.currentTime - playStartTime,
      lastLoaded: __lastLoaded(),
      waiting: _vorlithResumeTimer !== 0,
    }), old);
    assert.equal(r.fresh, auto);
    assert.equal(r.lastLoaded, name);
    assert.equal(r.waiting, false);
    assert.ok(r.pos >= 0.5 && r.pos < 3, `resumed at ${r.pos}`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('browse overlay: real keys filter, no match says so, Escape, ✕ and the backdrop close, a tile applies and closes', async () => {
  const page = await viewPage();
  const open = async () => {
    await clickAt(page, '#vorlithBrowseBtn');
    await page.waitForFunction(() => document.getElementById('pbOverlay').classList.contains('visible')
      && document.activeElement === document.getElementById('pbSearch'), null, WAIT);
  };
  const visible = () => page.evaluate(() => document.getElementById('pbOverlay').classList.contains('visible'));
  await open();
  const empty = await page.evaluate(() => ({ value: document.getElementById('pbSearch').value,
    tiles: document.querySelectorAll('#pbGrid .pb-tile').length, groups: document.querySelectorAll('#pbGrid .pb-group').length }));
  assert.deepEqual(empty, { value: '', tiles: 127, groups: 9 });

  await page.keyboard.type('zzz');
  assert.equal(await page.textContent('#pbGrid'), 'No presets match “zzz”');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('swell');
  const hits = await page.evaluate(() => [...document.querySelectorAll('#pbGrid .pb-tile')].map((t) => t.dataset.name));
  assert.ok(hits.includes('Reverse Hall Swell'));
  assert.ok(!hits.includes('Comb Metal Tint'));
  // Name matches before module matches within a group.
  const ranks = await page.evaluate(() => [...document.querySelectorAll('#pbGrid .pb-tiles')].map((g) =>
    [...g.children].map((t) => _presetSearchRank(t.dataset.name, _presetLibraryEntry(t.dataset.name), 'swell'))));
  for (const g of ranks) assert.deepEqual(g, [...g].sort((a, b) => a - b));

  // Each way of closing.
  for (const how of ['Escape', 'close', 'backdrop']) {
    if (!(await visible())) await open();
    if (how === 'Escape') await page.keyboard.press('Escape');
    else if (how === 'close') await clickAt(page, '#pbClose');
    else await page.mouse.click(12, VIEWPORT.height - 12);
    assert.equal(await visible(), false, how);
  }

  await open();
  assert.equal(await page.evaluate(() => document.getElementById('pbSearch').value), '');
  await page.evaluate(() => { _activeFolder = 'Filters'; _vorlithFilterFolder(null); });
  const name = 'Reverse Hall Swell';
  await clickAt(page, await page.evaluateHandle((n) => document.querySelector(`#pbGrid .pb-tile[data-name="${n}"]`), name));
  await page.waitForFunction((n) => __lastLoaded() === n, name, WAIT);
  const r = await page.evaluate(() => ({ open: document.getElementById('pbOverlay').classList.contains('visible'),
    folder: _activeFolder, selected: _presets[_presetIdx], all: document.querySelector('#vorlithFolderRow .pf-active').textContent,
    status: document.getElementById('vorlithStatus').textContent }));
  assert.deepEqual(r, { open: false, folder: null, selected: name, all: 'All', status: 'Preset: ' + name });
  assert.deepEqual(page.errors, []);
});

test('browse overlay: a favourite of another pack applies from the grid, the pack cover shows only for a single pack', async () => {
  const page = await viewPage();
  const foreign = await page.evaluate(() => _builtinPresets.find((p) => p._packId === 'kelvane')._name);
  await page.evaluate((n) => { _toggleFavorite(n, 'kelvane'); _refreshPresetList(); }, foreign);
  await clickAt(page, '#vorlithBrowseBtn');
  await page.waitForFunction(() => document.getElementById('pbOverlay').classList.contains('visible'), null, WAIT);
  const cover = () => page.evaluate(() => ['pbPackCover', 'pbPackBg'].map((id) => {
    const img = document.getElementById(id);
    return img.hidden ? null : img.getAttribute('src');
  }));
  assert.deepEqual(await cover(), [null, null]); // the core library has no cover
  await clickAt(page, '#pbPackDropdownBtn');
  await clickAt(page, await page.evaluateHandle(() =>
    [...document.querySelectorAll('#vorlithPackDropdownMenu .pack-dd-item')].find((el) => el.textContent === 'Kelvane Gate Vol. 1')));
  assert.deepEqual(await cover(), ['packs/kelvane/cover.jpg', 'packs/kelvane/cover.jpg']);
  await page.waitForFunction(() => document.getElementById('pbPackCover').naturalWidth > 0, null, WAIT);

  await clickAt(page, '#pbPackDropdownBtn');
  await clickAt(page, await page.evaluateHandle(() =>
    [...document.querySelectorAll('#vorlithPackDropdownMenu .pack-dd-item')].find((el) => el.textContent === 'Core Library')));
  assert.deepEqual(await cover(), [null, null]);
  const favTile = await page.evaluateHandle((n) =>
    document.querySelector('#pbGrid .pb-group .pb-tile[data-name="' + n + '"]'), foreign);
  assert.equal(await page.evaluate((t) => t.closest('.pb-group').querySelector('.pb-group-title').textContent, favTile), '★ Favourites');
  await clickAt(page, favTile);
  await page.waitForFunction((n) => __lastLoaded() === n, foreign, WAIT);
  assert.deepEqual(await page.evaluate(() => ({ selected: _presets[_presetIdx], pack: _activePack })), { selected: foreign, pack: 'all' });
  assert.deepEqual(page.errors, []);
});

test('texts that look like markup show literally in the carousel, its tooltip, the tiles and their tooltip', async () => {
  const page = await viewPage();
  const name = '<b>x</b> <img src=x onerror="window.__pwned=1"> long name';
  await addUserPresets(page, { [name]: { meta: { folder: 'Odd <i>folder</i>', artist: '<u>me</u>', description: '<script>window.__pwned=1</script>d' } } });
  await page.evaluate(() => _vorlithChoosePack('all'));
  await page.evaluate((n) => _selectPreset(_presets.indexOf(n)), name);
  await page.waitForFunction((n) => {
    const r = __item(n).getBoundingClientRect();
    const t = document.getElementById('ppcTrack').getBoundingClientRect();
    return r.left >= t.left && r.right <= t.right;
  }, name, WAIT);
  const c = await centreOf(page, await itemHandle(page, name));
  await page.mouse.move(c.x, c.y);
  await page.waitForFunction(() => !document.getElementById('vorlithPresetTooltip').hidden, null, WAIT);
  const carouselTip = await page.evaluate(() => {
    const t = document.getElementById('vorlithPresetTooltip');
    const r = t.getBoundingClientRect();
    const track = document.getElementById('ppcTrack').getBoundingClientRect();
    return { text: t.textContent, bold: t.querySelector('.vpt-name') !== null, above: track.top - r.bottom,
      inside: r.left >= 20 && r.right <= innerWidth - 20, width: r.width };
  });
  assert.equal(carouselTip.text, name + 'by <u>me</u><script>window.__pwned=1</script>d');
  assert.equal(carouselTip.bold, true);
  assert.ok(Math.abs(carouselTip.above - 10) < 1, `gap ${carouselTip.above}`);
  assert.ok(carouselTip.inside && carouselTip.width <= 340);
  await page.mouse.move(c.x, c.y + 200);
  await page.waitForFunction(() => document.getElementById('vorlithPresetTooltip').hidden, null, WAIT);

  await clickAt(page, '#vorlithBrowseBtn');
  await page.waitForFunction(() => document.getElementById('pbOverlay').classList.contains('visible'), null, WAIT);
  const tile = await page.evaluateHandle((n) => [...document.querySelectorAll('#pbGrid .pb-tile')].find((t) => t.dataset.name === n), name);
  // Scrolled to the middle of the grid, the scroll event (which hides a tooltip) over before hovering.
  await page.evaluate((el) => new Promise((resolve) => {
    const grid = document.getElementById('pbGrid');
    const before = grid.scrollTop;
    grid.addEventListener('scroll', resolve, { once: true });
    grid.scrollTop += el.getBoundingClientRect().top - grid.getBoundingClientRect().top - grid.clientHeight / 2;
    if (grid.scrollTop === before) resolve();
  }), tile);
  const t = await centreOf(page, tile);
  await page.mouse.move(t.x - 10, t.y);
  await page.mouse.move(t.x, t.y);
  await page.waitForFunction(() => !document.getElementById('pbTooltip').hidden, null, WAIT);
  const r = await page.evaluate((n) => {
    const tip = document.getElementById('pbTooltip');
    const tileEl = [...document.querySelectorAll('#pbGrid .pb-tile')].find((el) => el.dataset.name === n);
    return {
      tile: tileEl.textContent,
      header: tileEl.closest('.pb-group').querySelector('.pb-group-title').textContent,
      tip: tip.textContent,
      width: tip.getBoundingClientRect().width,
      glow: tileEl.style.getPropertyValue('--glow'),
      spot: document.getElementById('pbGrid').style.getPropertyValue('--spot-opacity'),
      elements: document.querySelectorAll(['#vorlithPresetArea', '#pbGrid', '#pbTooltip'].map((c) => `${c} b, ${c} u, ${c} i, ${c} script, ${c} img`).join(', ')).length,
      pwned: window.__pwned === 1,
    };
  }, name);
  assert.deepEqual(r, { tile: name, header: 'Odd <i>folder</i>', tip: name + 'by <u>me</u><script>window.__pwned=1</script>d',
    width: 300, glow: '1', spot: '1', elements: 0, pwned: false });
  assert.deepEqual(page.errors, []);
});

test('the preset area, its menu and tooltip and the browse overlay are readable', async () => {
  const page = await viewPage();
  const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(axeSource);
  // axe cannot see through the drawn layers; the controls sit on their own opaque grounds.
  await page.evaluate(() => { for (const c of document.querySelectorAll('#vorlithOverlay .vorlith-layer')) c.style.display = 'none'; });
  const check = (sel) => page.evaluate(async (s) => {
    const r = await axe.run({ include: [s] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return { checked: r.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      violations: r.violations.flatMap((rule) => rule.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`)) };
  }, sel);
  await page.evaluate(() => _toggleFavorite(_presets[0], 'core'));
  await page.evaluate(() => _refreshPresetList());
  await clickAt(page, '#ppcNext');
  await page.waitForFunction(() => !document.getElementById('vorlithPresetTooltip').hidden, null, WAIT);
  let r = await check('#vorlithPresetArea');
  assert.deepEqual(r.violations, []);
  assert.ok(r.checked > 15, `axe checked ${r.checked}`);
  await page.screenshot({ path: '/tmp/vorlith-preset-area.png' });

  await clickAt(page, '#vorlithPackDropdownBtn');
  r = await check('#vorlithPackDropdownMenu');
  assert.deepEqual(r.violations, []);
  assert.equal(r.checked, 3);
  await page.keyboard.press('Escape');

  await clickAt(page, '#vorlithBrowseBtn');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('pbOverlay')).opacity === '1', null, WAIT);
  r = await check('#pbOverlay');
  assert.deepEqual(r.violations, []);
  assert.ok(r.checked > 40, `axe checked ${r.checked}`); // the tiles scrolled out of view are left undecided
  await page.screenshot({ path: '/tmp/vorlith-browse.png' });
  assert.deepEqual(page.errors, []);
});
