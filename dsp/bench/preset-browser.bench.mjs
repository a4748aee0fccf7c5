// The preset browser in headless Chromium on the real page, in the Presets & Batch card: one
// rebuild of the list (loadCustomPresetsList) and one search keystroke (filterPresets), each timed
// with the style and layout it causes, over the preset library (the real files when the page loads
// them, else a generated stand-in of the same size: 127 core presets in nine folders and 79 pack
// presets in seven) and 1000 user presets in 20 folders with 40 unfiled, 20 of them favourites.
// Keystrokes: typing "comb" letter by letter, then "a" (matches nearly every name: the largest
// list a keystroke can build). The Presets menu's list rebuild, as opening the menu runs it, is
// reported beside them. Goal: a keystroke within one 16 ms frame. Three runs, each in a
// fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, fmtMs } from './lib/page-bench.mjs';

const RUNS = 3;
const REPEATS = 20;
const USER_PRESETS = 1000;
const LIBRARY_SIZE = 206;
const GOAL_MS = 16;
const KEYSTROKES = ['c', 'co', 'com', 'comb', 'a'];

async function setUp(page) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  return page.evaluate(async ({ users, size }) => {
    if (typeof window._fetchBuiltinPresets === 'function') await window._fetchBuiltinPresets();
    const base = _collectPresetSettings();
    const record = (i) => {
      const rec = JSON.parse(JSON.stringify(base));
      rec.decay = String(1 + (i % 90) / 10);
      rec.layerStates = Object.fromEntries(VLM_LAYER_KEYS.map((k, j) => [k, (i + j) % 4 === 0]));
      rec.posMapEnabled = i % 5 === 0;
      return rec;
    };
    let source = 'library files';
    if (_builtinPresets.length < size) {
      source = 'generated stand-in';
      _builtinPresets.length = 0;
      const core = ['Basic', 'Reverse Reverb and Delay', 'Rise and Fall', 'Sound Design', 'Sequenced', 'Retime', 'Modulation',
        'Filters', 'Melodic'];
      const pack = ['Cinematic', 'Distort', 'Modulation', 'Reverse Reverb and Delay', 'Rise and Fall', 'Sequenced', 'Sound Design'];
      for (let i = 0; i < 127; i++) {
        _builtinPresets.push(Object.assign(record(i), { _name: 'Core ' + core[i % 9] + ' ' + (i + 1), _folder: core[i % 9],
          _artist: 'Kelvane', _tags: ['tag' + (i % 7)], _description: 'Stand-in ' + i, _packId: 'core' }));
      }
      for (let i = 0; i < 79; i++) {
        _builtinPresets.push(Object.assign(record(i + 127), { _name: 'Gate ' + pack[i % 7] + ' ' + (i + 1), _folder: pack[i % 7],
          _artist: 'Kelvane', _packId: 'kelvane' }));
      }
      _installedPacks.core = { packId: 'core', packName: 'Core Library', packVersion: '', description: '', coverArtSrc: '', artists: [] };
      _installedPacks.kelvane = { packId: 'kelvane', packName: 'Kelvane Gate Vol. 1', packVersion: '1', description: '', coverArtSrc: '',
        artists: [] };
      _installedPackIds.splice(0, _installedPackIds.length, 'core', 'kelvane');
    }
    for (let i = 0; i < users; i++) {
      const name = 'My Preset ' + String(i + 1).padStart(4, '0') + (i % 3 === 0 ? ' comb' : '');
      _VLMCache.presets[name] = record(i);
      if (i >= 40) _VLMCache.meta[name] = { folder: 'Folder ' + (i % 20), artist: 'Me', tags: ['x'] };
      if (i % 50 === 0) _VLMCache.favorites['user::' + name] = true;
    }
    _openPresetsCard();
    return { source, library: _builtinPresets.length, users: Object.keys(_VLMCache.presets).length };
  }, { users: USER_PRESETS, size: LIBRARY_SIZE });
}

// Times in the page: each call followed by a layout read, so the style and layout it causes count.
function measure(page, repeats, keystrokes) {
  return page.evaluate(({ repeats, keystrokes }) => {
    const list = document.getElementById('customPresetsList');
    const field = document.getElementById('presetSearch');
    const timed = (fn) => {
      const t = performance.now();
      fn();
      void list.getBoundingClientRect().height;
      return performance.now() - t;
    };
    field.value = '';
    const rebuild = [];
    for (let k = 0; k < repeats; k++) rebuild.push(timed(() => loadCustomPresetsList()));
    const keys = Object.fromEntries(keystrokes.map((q) => [q, []]));
    const rows = {};
    for (let k = 0; k < repeats; k++) {
      for (const q of keystrokes) {
        field.value = q;
        keys[q].push(timed(() => filterPresets(q)));
        rows[q] = list.querySelectorAll('.custom-preset-item').length;
      }
      // Back to the whole list, drawn before the next keystroke arrives (as a frame would draw it).
      field.value = '';
      loadCustomPresetsList();
      void list.getBoundingClientRect().height;
    }
    const menu = [];
    const menuList = document.getElementById('presetsMenuFolderList');
    for (let k = 0; k < repeats; k++) {
      const t = performance.now();
      _buildPresetsMenu();
      void menuList.getBoundingClientRect().height;
      menu.push(performance.now() - t);
    }
    return { rebuild, keys, rows, menu };
  }, { repeats, keystrokes });
}

const session = await startSession();
try {
  const f = fmtMs;
  const results = [];
  let info = null;
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/');
    info = await setUp(page);
    results.push(await measure(page, REPEATS, KEYSTROKES));
    await session.closePages();
  }
  console.log(`Preset browser, ${info.library} library presets (${info.source}) and ${info.users} user presets, Chromium ` +
    `(${RUNS} runs of ${REPEATS}; times include the layout they cause)`);
  const line = (label, times) => console.log(`  ${label.padEnd(34)} median ${f(median(times))}   p95 ${f(quantile(times, 0.95))}`);
  line('loadCustomPresetsList', results.flatMap((r) => r.rebuild));
  line('_buildPresetsMenu (menu closed)', results.flatMap((r) => r.menu));
  let worst = 0;
  for (const q of KEYSTROKES) {
    const times = results.flatMap((r) => r.keys[q]);
    worst = Math.max(worst, median(times));
    line(`filterPresets("${q}"), ${results[0].rows[q]} rows`, times);
  }
  console.log(`  goal: a keystroke within ${GOAL_MS} ms: ${worst <= GOAL_MS ? 'met' : 'NOT met'} (slowest median ${f(worst).trim()})`);
} finally {
  await session.close();
}
