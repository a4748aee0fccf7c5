// The preset browser of the Presets & Batch pane and the Presets menu's list, in headless Chromium
// with real clicks, keys and wheel: user presets hiding library ones, favourites, folders and their
// orders, the search and its ranking, the pack filter, rename and delete through the real dialogs,
// failing writes, the information card, names from files shown as text, the recovery notice and
// clearing the app data, the menu's folder flyouts with their fades, and readable contrast.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { dialogShown } from './lib/dialogs.mjs';

const env = usePage();
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const HOSTILE = '<img src=x onerror="window.__pwned=1">';

// A page whose stores hold the given presets, with the library and packs set as the loader sets
// them, and the Presets & Batch card open. user: {name: {decay, on, remap}}; meta: {name: entry};
// library: [{_name, _folder, _packId, decay, on, remap, ...descriptive keys}]; packs: [pack].
// A record's decay marks which preset was applied; `on` lists the modules it switches on.
async function browserPage({ user = {}, meta = {}, library = [], packs = [], favorites = {}, open = true } = {}) {
  const page = await openPage(env.session, '/');
  await page.setViewportSize({ width: 1440, height: 900 });
  // The real library loads at start-up; once it has, each test puts its own in its place.
  await page.waitForFunction(() => _vlmStorageLoaded === true && _builtinPresets.length > 0);
  await page.evaluate(({ user, meta, library, packs, favorites, open }) => {
    _builtinPresets = [];
    _installedPacks = Object.create(null);
    _installedPackIds = [];
    const base = _collectPresetSettings();
    window.__rec = ({ decay = 5, on = [], remap = null } = {}) => {
      const rec = JSON.parse(JSON.stringify(base));
      rec.decay = String(decay);
      rec.layerStates = Object.fromEntries(VLM_LAYER_KEYS.map((k) => [k, on.includes(k)]));
      rec.posMapEnabled = remap !== null;
      if (remap === 'curve') rec.posMapMode = 'curve';
      else delete rec.posMapMode;
      return rec;
    };
    for (const [name, shape] of Object.entries(user)) _VLMCache.presets[name] = __rec(shape);
    for (const [name, m] of Object.entries(meta)) _VLMCache.meta[name] = m;
    for (const [key, v] of Object.entries(favorites)) _VLMCache.favorites[key] = v;
    for (const e of library) {
      const { decay, on, remap, ...keys } = e;
      _builtinPresets.push(Object.assign(__rec({ decay, on, remap }), keys));
    }
    for (const p of packs) {
      _installedPacks[p.packId] = Object.assign({ packVersion: '', description: '', coverArtSrc: '', artists: [] }, p);
      _installedPackIds.push(p.packId);
    }
    window.__decay = () => document.getElementById('decay').value;
    if (open) _openPresetsCard();
    else loadCustomPresetsList();
  }, { user, meta, library, packs, favorites, open });
  return page;
}

// The browser's list as text: dividers "# …", rows "u:name" / "l:name", empty texts "! …", folders
// {folder, count, collapsed, rows} (rows only once built).
function listView(page) {
  return page.evaluate(() => {
    const view = (el) => {
      if (el.classList.contains('preset-section-divider')) return '# ' + el.textContent;
      if (el.classList.contains('custom-preset-item')) {
        return (el.classList.contains('preset-item-builtin') ? 'l:' : 'u:') + el.querySelector('.custom-preset-load').textContent;
      }
      if (el.classList.contains('preset-folder')) {
        return {
          folder: el.querySelector('.preset-folder-name').textContent,
          count: Number(el.querySelector('.preset-folder-count').textContent),
          builtin: el.classList.contains('preset-folder-builtin'),
          collapsed: el.classList.contains('collapsed'),
          rows: [...el.querySelector('.preset-folder-rows').children].map(view),
        };
      }
      return '! ' + el.textContent;
    };
    return [...document.getElementById('customPresetsList').children].map(view);
  });
}

const row = (page, name, builtin = false) =>
  page.locator(`#customPresetsList .custom-preset-item${builtin ? '.preset-item-builtin' : ':not(.preset-item-builtin)'}`)
    .filter({ has: page.locator('.custom-preset-load', { hasText: name }) }).first();

const folderHeader = (page, title) =>
  page.locator('#customPresetsList .preset-folder-header').filter({ has: page.locator('.preset-folder-name', { hasText: title }) }).first();

async function search(page, text) {
  await page.locator('#presetSearch').click();
  await page.keyboard.press('Control+A');
  if (text === '') await page.keyboard.press('Backspace');
  else await page.keyboard.type(text);
}

async function clickDialog(page, label) {
  await page.locator('#adModal-buttons button', { hasText: label }).click();
}

async function openPresetsMenu(page) {
  await page.locator('#projMenuTitle-presets').click();
  await page.waitForFunction(() => !document.getElementById('projMenuList-presets').hidden);
}

// The menu's presets list: flyouts {flyout, entries}, entries "name" (unfiled ones "  name"),
// separators "-", labels "# …", or its text.
function menuView(page) {
  return page.evaluate(() => {
    const list = document.getElementById('presetsMenuFolderList');
    if (!list.firstElementChild) return list.textContent;
    return [...list.children].map((el) => {
      if (el.classList.contains('proj-menu-flyout')) {
        return { flyout: el.querySelector('.proj-menu-flyout-head .proj-menu-opt-label').textContent,
          entries: [...el.querySelectorAll('.proj-menu-sublist .proj-menu-opt-label')].map((s) => s.textContent) };
      }
      if (el.classList.contains('proj-menu-sep')) return '-';
      if (el.classList.contains('proj-menu-label')) return '# ' + el.textContent;
      return (el.classList.contains('proj-menu-preset-unfiled') ? '  ' : '') + el.textContent;
    });
  });
}

test('a user preset hides the library one of its name in the list, the search and the menu; its favourite shows the user one', async () => {
  const page = await browserPage({
    user: { 'Dark Swell': { decay: 2.2 } },
    library: [
      { _name: 'Dark Swell', _folder: 'Basic', _packId: 'core', decay: 7.7 },
      { _name: 'Bright Air', _folder: 'Basic', _packId: 'core', decay: 3.3 },
    ],
    packs: [{ packId: 'core', packName: 'Core Library' }],
    favorites: { 'core::Dark Swell': true },
  });
  await folderHeader(page, 'Basic').click();
  assert.deepEqual(await listView(page), ['# ★ Favourites', 'u:Dark Swell', 'u:Dark Swell', '# Preset Library',
    { folder: 'Basic', count: 1, builtin: true, collapsed: false, rows: ['l:Bright Air'] }]);
  // The favourite's row applies the user's preset.
  await page.locator('#customPresetsList > .custom-preset-item .custom-preset-load').first().click();
  await page.waitForFunction(() => __decay() === '2.2');

  await search(page, 'swell');
  assert.deepEqual(await listView(page), ['u:Dark Swell']);
  await search(page, 'a');
  assert.deepEqual(await listView(page), ['u:Dark Swell', '# Preset Library', 'l:Bright Air']);
  await search(page, '');
  assert.equal((await listView(page))[0], '# ★ Favourites');

  await page.locator('#presetsCardClose').click();
  await openPresetsMenu(page);
  assert.deepEqual(await menuView(page), ['  Dark Swell', '-', '# Preset Library', { flyout: 'Basic', entries: ['Bright Air'] }]);
  assert.deepEqual(page.errors, []);
});

test('folders: user folders and rows in code-unit order, library rows in natural order, "Uncategorised" last, collapsed until opened', async () => {
  const names = ['Slice 10', 'Slice 2', 'Slice 1', 'Aleph', 'Slice 2b', 'Slice 02x'];
  const page = await browserPage({
    user: { beta: {}, Zulu: {}, Alpha: {}, Loose: {} },
    meta: { beta: { folder: 'pads' }, Zulu: { folder: 'Pads' }, Alpha: { folder: 'Pads' } },
    library: [...names.map((n) => ({ _name: n, _folder: 'Sequenced' })), { _name: 'Free', _folder: '' }, { _name: 'Amber', _folder: 'Basic' }],
  });
  const v = await listView(page);
  const shape = v.map((e) => (typeof e === 'string' ? e : [e.folder, e.count, e.builtin, e.collapsed]));
  assert.deepEqual(shape, [['Pads', 2, false, true], ['pads', 1, false, true], ['Uncategorised', 1, false, true], '# Preset Library',
    ['Basic', 1, true, true], ['Sequenced', 6, true, true], ['Uncategorised', 1, true, true]]);
  await folderHeader(page, 'Pads').click();
  const seq = page.locator('#customPresetsList .preset-folder-builtin .preset-folder-header', { hasText: 'Sequenced' });
  await seq.click();
  const opened = await listView(page);
  assert.deepEqual(opened[0].rows, ['u:Alpha', 'u:Zulu']);
  assert.deepEqual(opened[5].rows, ['l:Aleph', 'l:Slice 1', 'l:Slice 2', 'l:Slice 2b', 'l:Slice 02x', 'l:Slice 10']);
  // The state stays through a rebuild; a second click folds the folder again.
  await page.evaluate(() => loadCustomPresetsList());
  assert.equal((await listView(page))[5].collapsed, false);
  await seq.click();
  await page.evaluate(() => loadCustomPresetsList());
  assert.equal((await listView(page))[5].collapsed, true);
  // The save form suggests the user's folders.
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#presetFolderList option')].map((o) => o.value)), ['Pads', 'pads']);

  await page.locator('#presetsCardClose').click();
  await openPresetsMenu(page);
  const menu = await menuView(page);
  assert.deepEqual(menu, [{ flyout: 'Pads', entries: ['Alpha', 'Zulu'] }, { flyout: 'pads', entries: ['beta'] }, '  Loose', '-',
    '# Preset Library', { flyout: 'Basic', entries: ['Amber'] },
    { flyout: 'Sequenced', entries: ['Aleph', 'Slice 1', 'Slice 2', 'Slice 2b', 'Slice 02x', 'Slice 10'] }, '  Free']);
});

test('only unfiled user presets: rows without a folder header; nothing at all: "No presets saved"', async () => {
  const page = await browserPage({ user: { b: {}, B: {}, a: {} } });
  assert.deepEqual(await listView(page), ['u:B', 'u:a', 'u:b']);
  const empty = await browserPage({});
  assert.deepEqual(await listView(empty), ['! No presets saved']);
  await empty.locator('#presetsCardClose').click();
  await openPresetsMenu(empty);
  assert.equal(await menuView(empty), 'No presets saved yet');
});

test('a long list builds its rows as the wheel scrolls towards them, in order, none lost', async () => {
  const user = Object.fromEntries(Array.from({ length: 75 }, (_, i) => ['Tone ' + String(i).padStart(2, '0'), {}]));
  const library = Array.from({ length: 45 }, (_, i) => ({ _name: 'Loop ' + (i + 1), _folder: 'Sequenced' }));
  const page = await browserPage({ user, library });
  const flat = (v) => v.flatMap((e) => (typeof e === 'string' ? [e] : [e.folder, ...e.rows]));
  const wantUser = Object.keys(user).map((n) => 'u:' + n);
  const box = await page.locator('#customPresetsList').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const built = () => page.evaluate(() => document.querySelectorAll('#customPresetsList .custom-preset-item').length);
  // The wheel scrolls the list until the marker of the rows not built yet comes into reach and they
  // are built; at the end no marker is left.
  const scrollToEnd = async (want) => {
    const state = () => page.evaluate(() => {
      const l = document.getElementById('customPresetsList');
      return { rows: l.querySelectorAll('.custom-preset-item').length, top: l.scrollTop, marker: !!l.querySelector('.preset-rows-more') };
    });
    for (let s = await state(); s.marker; s = await state()) {
      await page.mouse.wheel(0, 300);
      await page.waitForFunction((b) => {
        const l = document.getElementById('customPresetsList');
        return l.querySelectorAll('.custom-preset-item').length > b.rows || l.scrollTop !== b.top || !l.querySelector('.preset-rows-more');
      }, s);
    }
    assert.deepEqual(flat(await listView(page)), want);
  };
  // Fewer rows than the list holds at first; the rest arrive by scrolling.
  const first = await page.evaluate(() => document.querySelectorAll('#customPresetsList .custom-preset-item').length);
  assert.ok(first < 75, `${first} rows built at first`);
  await scrollToEnd([...wantUser, '# Preset Library', 'Sequenced']);
  // A star far down the list rebuilds it, and the list keeps its place with the row under the pointer.
  const star = row(page, 'Tone 70').locator('.preset-fav-btn');
  await star.scrollIntoViewIfNeeded();
  const at = await star.boundingBox();
  const topBefore = await page.evaluate(() => document.getElementById('customPresetsList').scrollTop);
  await page.mouse.click(at.x + at.width / 2, at.y + at.height / 2);
  await page.waitForFunction(() => _VLMCache.favorites['user::Tone 70'] === true);
  // (its favourite row now heads the list; the row itself is the last of that name)
  const after = await page.locator('#customPresetsList .custom-preset-item', { hasText: 'Tone 70' }).last().locator('.preset-fav-btn').boundingBox();
  assert.equal(await page.evaluate(() => document.getElementById('customPresetsList').scrollTop), topBefore);
  assert.ok(Math.abs(after.y - at.y) < 60, `the row moved from ${at.y} to ${after.y}`);
  await page.mouse.click(after.x + after.width / 2, after.y + after.height / 2);
  await page.waitForFunction(() => !('user::Tone 70' in _VLMCache.favorites));
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await folderHeader(page, 'Sequenced').click();
  await scrollToEnd([...wantUser, '# Preset Library', 'Sequenced', ...library.map((e) => 'l:' + e._name)]);
  await page.evaluate(() => { document.getElementById('customPresetsList').scrollTop = 0; });
  await search(page, 'o');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await scrollToEnd([...wantUser, '# Preset Library', ...library.map((e) => 'l:' + e._name).sort()]);
  assert.deepEqual(page.errors, []);
});

test('search: name matches before module matches, the remapper in slicer mode, trimmed and case-blind; no match says so', async () => {
  const page = await browserPage({
    user: { 'Comb Wash': {}, Airy: { on: ['comb'] }, Zed: { on: ['hypercomb'] }, Plain: { on: ['reverb'] },
      Chopper: { remap: 'slicer' }, Curvy: { remap: 'curve' } },
    library: [
      { _name: 'Combust', _folder: 'Basic' }, { _name: 'Bell', _folder: 'Melodic', on: ['comb', 'reverb'] },
      { _name: 'Stutter', _folder: 'Sequenced', remap: 'slicer' }, { _name: 'Glide', _folder: 'Retime', remap: 'curve' },
    ],
  });
  const cases = [
    ['comb', ['u:Comb Wash', 'u:Airy', 'u:Zed', '# Preset Library', 'l:Combust', 'l:Bell']],
    ['  COMB ', ['u:Comb Wash', 'u:Airy', 'u:Zed', '# Preset Library', 'l:Combust', 'l:Bell']],
    ['slicer', ['u:Chopper', '# Preset Library', 'l:Stutter']],
    ['remapper', ['u:Chopper', 'u:Curvy', '# Preset Library', 'l:Glide', 'l:Stutter']],
    ['reverb', ['u:Plain', '# Preset Library', 'l:Bell']],
    ['glide', ['l:Glide']],
    ['zzz', ['! No presets match']],
  ];
  for (const [query, want] of cases) {
    await search(page, query);
    assert.deepEqual(await listView(page), want, JSON.stringify(query));
  }
  // The rank as the Vorlith browser calls it.
  const ranks = await page.evaluate(() => [
    _presetSearchRank('Comb Wash', null, 'comb'), _presetSearchRank('Airy', __rec({ on: ['comb'] }), 'comb'),
    _presetSearchRank('Airy', __rec({ remap: 'curve' }), 'slicer'), _presetSearchRank('Airy', 'junk', 'comb'),
    _presetSearchRank('Airy', __rec({ remap: 'slicer' }), 'pos remapper slicer'),
  ]);
  assert.deepEqual(ranks, [0, 1, -1, -1, 1]);
  assert.deepEqual(page.errors, []);
});

test('pack filter: "Core Library" hides user presets and the pack, favourites stay; a vanished pack falls back to all', async () => {
  const page = await browserPage({
    user: { Mine: {} },
    library: [{ _name: 'Core One', _folder: 'Basic', _packId: 'core' }, { _name: 'Old One', _folder: 'Basic' },
      { _name: 'Gate Bloom', _folder: 'Cinematic', _packId: 'kelvane' }],
    packs: [{ packId: 'core', packName: 'Core Library' }, { packId: 'kelvane', packName: 'Kelvane Gate Vol. 1' }, { packId: 'nameless' }],
    favorites: { 'user::Mine': true, 'kelvane::Gate Bloom': true },
  });
  const options = () => page.evaluate(() => [...document.querySelectorAll('#packFilterSelect option')].map((o) => [o.value, o.textContent]));
  assert.deepEqual(await options(), [['all', 'All Packs'], ['core', 'Core Library'], ['kelvane', 'Kelvane Gate Vol. 1'], ['nameless', 'nameless']]);
  await page.selectOption('#packFilterSelect', 'core');
  const v = await listView(page);
  assert.deepEqual(v.map((e) => (typeof e === 'string' ? e : e.folder)), ['# ★ Favourites', 'l:Gate Bloom', 'u:Mine', '# Preset Library', 'Basic']);
  await folderHeader(page, 'Basic').click();
  assert.deepEqual((await listView(page))[4].rows, ['l:Core One', 'l:Old One']);
  assert.equal(await page.evaluate(() => _packFilter), 'core');
  // Search keeps the filter.
  await search(page, 'one');
  assert.deepEqual(await listView(page), ['l:Core One', 'l:Old One']);
  await search(page, '');
  // The choice stays through a rebuild while its pack exists, and falls back to all when it is gone.
  await page.evaluate(() => loadCustomPresetsList());
  assert.equal(await page.locator('#packFilterSelect').inputValue(), 'core');
  await page.evaluate(() => { delete _installedPacks.core; _installedPackIds.splice(_installedPackIds.indexOf('core'), 1); loadCustomPresetsList(); });
  assert.deepEqual([await page.locator('#packFilterSelect').inputValue(), await page.evaluate(() => _packFilter)], ['all', 'all']);
  assert.ok((await listView(page)).includes('u:Mine'));
});

test('a favourite whose preset was deleted through the dialog leaves no row; Cancel keeps the preset', async () => {
  const page = await browserPage({
    user: { Gone: { decay: 1.1 }, Kept: {} }, meta: { Gone: { artist: 'A' }, Kept: { artist: 'B' } },
    favorites: { 'user::Gone': true },
  });
  assert.deepEqual((await listView(page)).slice(0, 2), ['# ★ Favourites', 'u:Gone']);
  await page.locator('#customPresetsList > .custom-preset-item .custom-preset-delete').first().click();
  assert.deepEqual(await dialogShown(page), { title: 'Delete Preset?', icon: '🗑', message: 'Delete preset "Gone"?', buttons: ['Cancel', 'Delete'] });
  await clickDialog(page, 'Cancel');
  assert.equal(await page.evaluate(() => 'Gone' in _VLMCache.presets), true);
  await page.locator('#customPresetsList > .custom-preset-item .custom-preset-delete').first().click();
  await dialogShown(page);
  await clickDialog(page, 'Delete');
  await page.waitForFunction(() => !('Gone' in _VLMCache.presets));
  assert.deepEqual(await listView(page), ['u:Kept']);
  const stored = await page.evaluate(() => [Object.keys(JSON.parse(localStorage.getItem('reverseReverbPresets'))),
    Object.keys(JSON.parse(localStorage.getItem('reverseReverbPresetMeta'))), 'Gone' in _VLMCache.meta]);
  assert.deepEqual(stored, [['Kept'], ['Kept'], false]);
  assert.equal(await page.evaluate(() => document.getElementById('adModal-overlay').classList.contains('active')), false);
});

test('rename through the real dialogs: a taken name asks, Cancel keeps both, Overwrite moves record and metadata', async () => {
  const page = await browserPage({
    user: { Old: { decay: 1.5 }, Taken: { decay: 9 } }, meta: { Taken: { folder: 'T', artist: 'X' } },
    favorites: { 'user::Old': true },
  });
  const rename = async (to) => {
    await row(page, 'Old').locator('.custom-preset-rename').last().click();
    const d = await dialogShown(page);
    await page.locator('#adModal-input').fill(to);
    await clickDialog(page, 'Rename');
    return d;
  };
  const prompt = await rename('Taken');
  assert.deepEqual(prompt, { title: 'Rename Preset', icon: '✏', message: 'Rename "Old" to:', buttons: ['Cancel', 'Rename'] });
  assert.deepEqual(await dialogShown(page), { title: 'Name Conflict', icon: '⚠',
    message: 'A preset named "Taken" already exists. Overwrite it?', buttons: ['Cancel', 'Overwrite'] });
  await clickDialog(page, 'Cancel');
  assert.deepEqual(await page.evaluate(() => Object.keys(_VLMCache.presets).sort()), ['Old', 'Taken']);

  await rename('  Taken ');
  await dialogShown(page);
  await clickDialog(page, 'Overwrite');
  assert.deepEqual(await dialogShown(page), { title: 'Preset Renamed', icon: '✏', message: 'Renamed to “Taken”', buttons: ['OK'] });
  await clickDialog(page, 'OK');
  const r = await page.evaluate(() => ({
    names: Object.keys(_VLMCache.presets), decay: _VLMCache.presets.Taken.decay, meta: Object.keys(_VLMCache.meta),
    stored: Object.keys(JSON.parse(localStorage.getItem('reverseReverbPresets'))), favs: Object.keys(_VLMCache.favorites),
  }));
  // The moved preset had no metadata, so the replaced one's is gone too; the favourite key stays.
  assert.deepEqual(r, { names: ['Taken'], decay: '1.5', meta: [], stored: ['Taken'], favs: ['user::Old'] });
  assert.deepEqual(await listView(page), ['u:Taken']);

  // The prompt's default is the old name; the same name or an empty one changes nothing.
  await row(page, 'Taken').locator('.custom-preset-rename').click();
  await dialogShown(page);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('adModal-input').value, document.getElementById('adModal-input').placeholder]),
    ['Taken', 'New preset name…']);
  await clickDialog(page, 'Rename');
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
  assert.deepEqual(await page.evaluate(() => Object.keys(_VLMCache.presets)), ['Taken']);
});

// Fills local storage until not one more character fits, so that a write that grows a store fails
// as it does on a full disk.
async function fillStorage(page) {
  await page.evaluate(() => {
    let n = 0;
    for (let size = 1 << 22; size >= 1; size >>= 1) {
      const chunk = 'x'.repeat(size);
      for (;;) {
        try { localStorage.setItem('__fill' + n++, chunk); } catch (err) { break; }
      }
    }
  });
}

test('a failing write is reported as "Save Failed" after rename and delete, never as success', async () => {
  const page = await browserPage({ open: false });
  await fillStorage(page);
  // Presets saved while the disk is full live only in memory; renaming or deleting one writes a
  // store larger than the stored one.
  await page.evaluate(() => {
    for (const n of ['Alpha', 'Beta', 'Gamma']) _VLMCache.presets[n] = __rec();
    _openPresetsCard();
  });
  const failed = { title: 'Save Failed', icon: '⚠', buttons: ['OK'],
    message: 'Preset could not be saved to disk. It stays available until you quit; use Export to keep a copy.' };
  await row(page, 'Alpha').locator('.custom-preset-rename').click();
  await dialogShown(page);
  await page.locator('#adModal-input').fill('Alpha renamed');
  await clickDialog(page, 'Rename');
  assert.deepEqual(await dialogShown(page), failed);
  await clickDialog(page, 'OK');
  await row(page, 'Beta').locator('.custom-preset-delete').click();
  await dialogShown(page);
  await clickDialog(page, 'Delete');
  assert.deepEqual(await dialogShown(page), { ...failed,
    message: 'The preset could not be deleted from disk. It is gone until you quit, but may come back the next time Velmora starts.' });
  await clickDialog(page, 'OK');
  // The changes stay in memory; with room again a rename reports success.
  assert.deepEqual(await listView(page), ['u:Alpha renamed', 'u:Gamma']);
  await page.evaluate(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('__fill')) localStorage.removeItem(k); });
  await row(page, 'Gamma').locator('.custom-preset-rename').click();
  await dialogShown(page);
  await page.locator('#adModal-input').fill('Delta');
  await clickDialog(page, 'Rename');
  assert.equal((await dialogShown(page)).title, 'Preset Renamed');
});

test('the star and "ℹ" never apply the preset; the star toggles the favourite of its pack', async () => {
  const page = await browserPage({
    user: { Mine: { decay: 1.2 } }, library: [{ _name: 'Theirs', _packId: 'kelvane', decay: 3.4 }],
    packs: [{ packId: 'kelvane', packName: 'Kelvane Gate Vol. 1' }],
  });
  const before = await page.evaluate(() => __decay());
  const cases = [['Mine', false, 'user::Mine'], ['Theirs', true, 'kelvane::Theirs']];
  for (const [name, builtin, key] of cases) {
    const star = row(page, name, builtin).locator('.preset-fav-btn');
    assert.deepEqual([await star.textContent(), await star.getAttribute('title')], ['☆', 'Add to favourites']);
    await star.click();
    assert.equal(await page.evaluate((k) => _VLMCache.favorites[k], key), true);
    const on = row(page, name, builtin).locator('.preset-fav-btn');
    assert.deepEqual([await on.textContent(), await on.getAttribute('title'), await on.evaluate((b) => b.classList.contains('preset-fav-active'))],
      ['★', 'Remove from favourites', true]);
    await row(page, name, builtin).locator('.preset-info-btn').click();
    await page.waitForFunction(() => document.getElementById('presetInfoCard').classList.contains('pic-visible'));
    await page.locator('#picCancelBtn').click();
    await page.waitForFunction(() => document.getElementById('presetInfoCard').hidden);
  }
  assert.equal(await page.evaluate(() => __decay()), before);
  await row(page, 'Theirs', true).locator('.custom-preset-load').click();
  await page.waitForFunction(() => __decay() === '3.4');
  // The star in the favourites section takes the favourite away again.
  await page.locator('#customPresetsList > .custom-preset-item', { hasText: 'Mine' }).first().locator('.preset-fav-btn').click();
  assert.equal(await page.evaluate(() => 'user::Mine' in _VLMCache.favorites), false);
  assert.deepEqual(page.errors, []);
});

test('the information card: library texts, cover and avatar; a user preset without metadata; Load, Cancel, ✕ and Escape', async () => {
  const page = await browserPage({
    user: { Bare: { decay: 2.5 } },
    library: [{ _name: 'Gate Bloom', _folder: 'Cinematic', _packId: 'kelvane', _artist: 'Kelvane', _description: 'A gated bloom.',
      _tags: ['gate', '', 'bloom', 7], decay: 6.6 }],
    packs: [{ packId: 'kelvane', packName: 'Kelvane Gate Vol. 1', coverArtSrc: 'icons/icon-32.png',
      artists: [{ name: 'Someone', avatarSrc: '' }, { name: 'Kelvane', avatarSrc: 'icons/icon-32.png' }] }],
  });
  const card = () => page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const c = el('presetInfoCard');
    return {
      name: el('picPresetName').textContent, artist: el('picArtistName').hidden ? null : el('picArtistName').textContent,
      desc: el('picDescription').textContent, dim: el('picDescription').classList.contains('pic-empty-desc'),
      tags: el('picTags').hidden ? null : [...el('picTags').querySelectorAll('.pic-tag')].map((t) => t.textContent),
      folder: el('picFolderLine').hidden ? null : el('picFolderLine').textContent,
      image: c.classList.contains('pic-has-image'), avatar: c.classList.contains('pic-has-avatar'),
      images: [...c.querySelectorAll('img')].length,
    };
  });
  const shown = () => page.waitForFunction(() => document.getElementById('presetInfoCard').classList.contains('pic-visible'));
  const gone = () => page.waitForFunction(() => document.getElementById('presetInfoCard').hidden);
  await folderHeader(page, 'Cinematic').click();
  await row(page, 'Gate Bloom', true).locator('.preset-info-btn').click();
  await shown();
  assert.deepEqual(await card(), { name: 'Gate Bloom', artist: 'by Kelvane', desc: 'A gated bloom.', dim: false, tags: ['gate', 'bloom'],
    folder: '📁 Cinematic', image: true, avatar: true, images: 2 });
  await page.screenshot({ path: '/tmp/preset-info-card.png' });
  await page.locator('#picApplyBtn').click();
  await gone();
  await page.waitForFunction(() => __decay() === '6.6');

  await row(page, 'Bare').locator('.preset-info-btn').click();
  await shown();
  assert.deepEqual(await card(), { name: 'Bare', artist: null, desc: 'No description. Load the preset and add one in the save form.',
    dim: true, tags: null, folder: null, image: false, avatar: false, images: 0 });
  await page.locator('#picCloseBtn').click();
  await gone();
  await row(page, 'Bare').locator('.preset-info-btn').click();
  await shown();
  await page.keyboard.press('Escape');
  await gone();
  // Escape closed only the information card, not the Presets & Batch card under it.
  assert.equal(await page.evaluate(() => document.getElementById('presetsCardOverlay').classList.contains('open')), true);
  // Without transitions (reduced motion) there is no transition end to wait for.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await row(page, 'Bare').locator('.preset-info-btn').click();
  await shown();
  await page.locator('#picCancelBtn').click();
  await gone();
  assert.equal(await page.evaluate(() => __decay()), '6.6');
  assert.deepEqual(page.errors, []);
});

test('names, folders, artists, tags, descriptions and pack names from files show as text in the list, card, menu and pack select', async () => {
  const page = await browserPage({
    user: { [HOSTILE]: {} }, meta: { [HOSTILE]: { folder: '<b>F</b>', artist: HOSTILE, tags: [HOSTILE], description: HOSTILE } },
    library: [{ _name: '<i>lib</i>', _folder: '<u>dir</u>', _packId: 'evil', _artist: HOSTILE, _tags: ['<s>t</s>'], _description: HOSTILE }],
    packs: [{ packId: 'evil', packName: HOSTILE }], favorites: { ['user::' + HOSTILE]: true },
  });
  await folderHeader(page, '<b>F</b>').click();
  await folderHeader(page, '<u>dir</u>').click();
  const v = await listView(page);
  assert.deepEqual(v[1], 'u:' + HOSTILE);
  assert.deepEqual([v[2].folder, v[2].rows, v[4].folder, v[4].rows], ['<b>F</b>', ['u:' + HOSTILE], '<u>dir</u>', ['l:<i>lib</i>']]);
  assert.equal(await page.locator('#packFilterSelect option').nth(1).textContent(), HOSTILE);
  await row(page, HOSTILE).locator('.preset-info-btn').click();
  await page.waitForFunction(() => document.getElementById('presetInfoCard').classList.contains('pic-visible'));
  assert.deepEqual(await page.evaluate(() => ['picPresetName', 'picArtistName', 'picDescription', 'picTags', 'picFolderLine']
    .map((id) => document.getElementById(id).textContent)), [HOSTILE, 'by ' + HOSTILE, HOSTILE, HOSTILE, '📁 <b>F</b>']);
  await page.locator('#picCancelBtn').click();
  await search(page, 'i');
  await page.locator('#presetsCardClose').click();
  await openPresetsMenu(page);
  assert.deepEqual(await menuView(page), [{ flyout: '<b>F</b>', entries: [HOSTILE] }, '-', '# Preset Library', { flyout: '<u>dir</u>', entries: ['<i>lib</i>'] }]);
  const r = await page.evaluate(() => ({
    pwned: window.__pwned, markup: document.querySelectorAll('#customPresetsList img, #customPresetsList b, #presetInfoCard img, #presetInfoCard b, '
      + '#presetsMenuFolderList img, #presetsMenuFolderList i, #presetsMenuFolderList u, #packFilterSelect img').length,
  }));
  assert.deepEqual(r, { pwned: undefined, markup: 0 });
  assert.deepEqual(page.errors, []);
});

test('a corrupt store shows the recovery notice; "Clear app data & reload" clears the page\'s keys and all thirteen panel stores', async () => {
  const page = await browserPage({ user: { Lost: {} }, meta: { Lost: { folder: 'X' } } });
  const panels = ['reverb', 'delay', 'granular', 'pitch', 'comb', 'shimmer', 'distortion', 'hypercomb', 'chorus', 'ringmod',
    'vowelfilter', 'bodeshift', 'spectralfreeze'];
  const cleared = ['reverseReverbPresets', 'reverseReverbPresetMeta', 'topDrawerTab', 'topDrawerOpen', 'kelvVorlith_envShapes_v1',
    ...panels.map((p) => 'rrPanel_' + p)];
  await page.evaluate((keys) => {
    for (const k of keys) localStorage.setItem(k, '{"x":1}');
    localStorage.setItem('vlm_presetFavorites', '{"keep":true}');
    // The cache hands out a list in place of the store until the store is replaced.
    const real = _VLMCache;
    let broken = true;
    window._VLMCache = new Proxy(real, {
      get: (t, k) => (k === 'presets' && broken ? ['not', 'a', 'store'] : t[k]),
      set: (t, k, v) => { if (k === 'presets') broken = false; t[k] = v; return true; },
    });
    loadCustomPresetsList();
  }, cleared);
  const notice = await page.evaluate(() => ({
    text: [...document.querySelectorAll('#customPresetsList .preset-recovery > *')].map((e) => e.textContent),
    presets: Object.keys(_VLMCache.presets), meta: Object.keys(_VLMCache.meta),
  }));
  assert.deepEqual(notice, { text: ['⚠', 'Preset data could not be loaded (possible storage corruption).', '🔁 Clear app data & reload'],
    presets: [], meta: [] });
  await page.waitForFunction(() => localStorage.getItem('reverseReverbPresets') === '{}' && localStorage.getItem('reverseReverbPresetMeta') === '{}');
  // The reload is answered by a bare page of the same origin, which only reads the storage left.
  const url = page.url();
  await page.route(url, (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>reloaded</title>' }));
  await Promise.all([page.waitForEvent('load'), page.locator('.preset-recovery-btn').click()]);
  await page.waitForFunction(() => document.title === 'reloaded');
  const left = await page.evaluate((keys) => ({ present: keys.filter((k) => localStorage.getItem(k) !== null),
    favourites: localStorage.getItem('vlm_presetFavorites') }), cleared);
  assert.deepEqual(left, { present: [], favourites: '{"keep":true}' });
});

test('the Presets menu: a folder flyout with fades at the ends it can scroll to, indented unfiled entries, a click applies and closes', async () => {
  const many = Array.from({ length: 40 }, (_, i) => ({ _name: 'Step ' + (i + 1), _folder: 'Sequenced', decay: 1 + i / 10 }));
  const page = await browserPage({ user: { Loose: { decay: 4.4 } }, library: many, open: false });
  await openPresetsMenu(page);
  const indent = await page.locator('#presetsMenuFolderList .proj-menu-preset-unfiled').evaluate((b) => getComputedStyle(b).paddingLeft);
  assert.equal(indent, '20px');
  const fades = () => page.evaluate(() => [...document.querySelectorAll('#presetsMenuFolderList .proj-menu-fade')]
    .map((f) => f.classList.contains('visible')));
  await page.locator('#presetsMenuFolderList .proj-menu-flyout-head').hover();
  await page.waitForFunction(() => !document.querySelector('#presetsMenuFolderList .proj-menu-submenu').hidden);
  await page.waitForFunction(() => document.querySelector('.proj-menu-fade-bottom').classList.contains('visible'));
  assert.deepEqual(await fades(), [false, true]);
  await page.screenshot({ path: '/tmp/presets-menu.png' });
  const list = page.locator('#presetsMenuFolderList .proj-menu-sublist');
  const box = await list.boundingBox();
  // Through the submenu, so the pointer stays on the flyout while it scrolls.
  await page.mouse.move(box.x + 30, box.y + 30);
  await page.mouse.wheel(0, 200);
  await page.waitForFunction(() => document.querySelector('.proj-menu-fade-top').classList.contains('visible'));
  assert.deepEqual(await fades(), [true, true]);
  await page.mouse.wheel(0, 5000);
  await page.waitForFunction(() => !document.querySelector('.proj-menu-fade-bottom').classList.contains('visible'));
  assert.deepEqual(await fades(), [true, false]);
  await page.locator('#presetsMenuFolderList .proj-menu-sublist .proj-menu-opt', { hasText: 'Step 40' }).click();
  await page.waitForFunction(() => __decay() === '4.9');
  assert.equal(await page.evaluate(() => document.getElementById('projMenuList-presets').hidden), true);
  // A short folder cannot scroll: no fades.
  await page.evaluate(() => { _builtinPresets.splice(3); });
  await openPresetsMenu(page);
  await page.locator('#presetsMenuFolderList .proj-menu-flyout-head').hover();
  await page.waitForFunction(() => !document.querySelector('#presetsMenuFolderList .proj-menu-submenu').hidden);
  assert.deepEqual(await fades(), [false, false]);
  await page.locator('#presetsMenuFolderList .proj-menu-preset-unfiled').click();
  await page.waitForFunction(() => __decay() === '4.4');
  assert.deepEqual(page.errors, []);
});

test('the menu\'s arrow keys reach a folder\'s entries and Enter applies one', async () => {
  const page = await browserPage({ library: [{ _name: 'Only', _folder: 'Basic', decay: 8.8 }], open: false });
  await page.locator('#projMenuTitle-presets').focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowDown'); // the folder
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => document.activeElement.textContent === 'Only');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => __decay() === '8.8');
});

test('each name is a drag source for the batch chain: purple user label, blue library label', async () => {
  const page = await browserPage({ user: { Mine: {} }, library: [{ _name: 'Theirs' }], open: false });
  const got = await page.evaluate(() => {
    const seen = [];
    window._batchPointerDrag = (el, source, style) => seen.push([el.textContent, el.className, source, style]);
    loadCustomPresetsList();
    return seen;
  });
  assert.deepEqual(got, [['Mine', 'custom-preset-load', { preset: 'Mine' }, 'user'], ['Theirs', 'custom-preset-load', { preset: 'Theirs' }, 'library']]);
});

for (const scheme of ['light', 'dark']) {
  test(`the browser in the card, the information card and the menu's flyout are readable (system ${scheme})`, async () => {
    const page = await browserPage({
      user: { 'Dark Swell': {}, Riser: {} }, meta: { 'Dark Swell': { folder: 'Pads' } },
      library: [{ _name: 'Slice 1', _folder: 'Sequenced', _artist: 'Kelvane', _tags: ['gate'], _packId: 'core' },
        { _name: 'Slice 2', _folder: 'Sequenced', _packId: 'core' }],
      packs: [{ packId: 'core', packName: 'Core Library' }], favorites: { 'core::Slice 1': true },
    });
    await page.emulateMedia({ colorScheme: scheme });
    await page.evaluate(axeSource);
    await page.evaluate(() => { document.getElementById('colorBendsCanvas').style.display = 'none'; });
    const contrast = (sel) => page.evaluate(async (s) => {
      const r = await axe.run({ include: [s] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
      return { checked: r.passes.reduce((n, rule) => n + rule.nodes.length, 0),
        violations: r.violations.flatMap((rule) => rule.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`)) };
    }, sel);
    await folderHeader(page, 'Pads').click();
    await folderHeader(page, 'Sequenced').click();
    let r = await contrast('#topPane-presets-batch');
    assert.deepEqual(r.violations, []);
    assert.ok(r.checked >= 15, `axe checked ${r.checked} texts`);
    await page.screenshot({ path: `/tmp/preset-browser-${scheme}.png` });
    await row(page, 'Slice 1', true).locator('.preset-info-btn').click();
    await page.waitForFunction(() => document.getElementById('presetInfoCard').classList.contains('pic-visible'));
    await page.waitForFunction(() => getComputedStyle(document.getElementById('presetInfoCard')).opacity === '1');
    r = await contrast('#presetInfoCard');
    assert.deepEqual(r.violations, []);
    assert.ok(r.checked >= 5, `axe checked ${r.checked} texts`);
    await page.locator('#picCloseBtn').click();
    await page.waitForFunction(() => document.getElementById('presetInfoCard').hidden);
    await page.locator('#presetsCardClose').click();
    await openPresetsMenu(page);
    await page.locator('#presetsMenuFolderList .proj-menu-flyout-head', { hasText: 'Sequenced' }).hover();
    await page.waitForFunction(() => [...document.querySelectorAll('#presetsMenuFolderList .proj-menu-submenu')].some((s) => !s.hidden));
    r = await contrast('#projMenuList-presets');
    assert.deepEqual(r.violations, []);
    assert.ok(r.checked >= 5, `axe checked ${r.checked} texts`);
  });
}
