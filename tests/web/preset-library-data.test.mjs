// The shipped preset library (the core library and the Kelvane pack, as the page fetches them from
// build/web, in headless Chromium): counts and folders, unique names, every value one its control
// takes as it is, the pack's manifest and images, and a sample of every folder rendered over a
// test sound.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const CORE_FOLDERS = {
  Basic: 16, 'Reverse Reverb and Delay': 16, 'Rise and Fall': 14, 'Sound Design': 14, Sequenced: 14, Retime: 13,
  Modulation: 14, Filters: 13, Melodic: 13,
};
const PACK_FOLDERS = {
  Cinematic: 12, Distort: 11, Modulation: 11, 'Reverse Reverb and Delay': 12, 'Rise and Fall': 11, Sequenced: 11,
  'Sound Design': 11,
};

// A fresh page with both files fetched, as window.__core and window.__pack (manifest).
async function libraryPage() {
  const page = await openPage(env.session, '/');
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  await page.evaluate(async () => {
    const get = async (url) => {
      const res = await fetch(url);
      if (!res.ok) throw new Error(url + ': ' + res.status);
      return res.json();
    };
    window.__core = await get('vlm-presets.json');
    window.__pack = await get('packs/kelvane/manifest.json');
    window.__index = await get('packs/index.json');
    window.__all = () => __core.presets.map((p) => ['core', p]).concat(__pack.presets.map((p) => ['kelvane', p]));
  });
  return page;
}

test('the committed library files are what the generator writes from its recipes', () => {
  // The generator checks every entry against the page's captured controls and refuses to write
  // a bad file; --check compares its output with the files without writing.
  const out = execFileSync('node', ['scripts/presets/build-library.mjs', '--check'], { cwd: repo, encoding: 'utf8' });
  assert.match(out, /^checked 127 core presets and 79 pack presets/);
});

test('counts, folders, names, artist and descriptive keys of both files', async () => {
  const page = await libraryPage();
  const r = await page.evaluate(() => {
    const folders = (list) => {
      const out = {};
      for (const p of list) out[p._folder] = (out[p._folder] || 0) + 1;
      return out;
    };
    const names = __all().map(([, p]) => p._name);
    const descriptive = __all().filter(([, p]) => !(typeof p._name === 'string' && p._name.trim() === p._name && p._name !== '' &&
      p._artist === 'Kelvane' && Array.isArray(p._tags) && p._tags.length > 0 && p._tags.every((t) => typeof t === 'string' && t) &&
      typeof p._description === 'string' && p._description !== '' && !/\n/.test(p._description) &&
      Object.keys(p).slice(0, 5).join() === '_name,_folder,_artist,_tags,_description'));
    return {
      format: __core._format, count: __core.count, exportedAt: !Number.isNaN(Date.parse(__core.exportedAt)),
      core: folders(__core.presets), pack: folders(__pack.presets), total: names.length, unique: new Set(names).size,
      bad: descriptive.map(([, p]) => p._name), index: __index,
      curveKeys: __all().filter(([, p]) => '_curveAlgoVersion' in p || '_migrationNote' in p).length,
    };
  });
  assert.deepEqual([r.format, r.count, r.exportedAt], ['Velmora-Library-v1', 127, true]);
  assert.deepEqual(r.core, CORE_FOLDERS);
  assert.deepEqual(r.pack, PACK_FOLDERS);
  assert.deepEqual([r.total, r.unique], [206, 206], 'names are unique across the library');
  assert.deepEqual(r.bad, []);
  assert.deepEqual(r.index, ['kelvane']);
  assert.equal(r.curveKeys, 0, 'made with the present curve maths: no migration markers');
});

test('every value is one its control takes: range and step, options and choices, order, lanes, remapper', async () => {
  const page = await libraryPage();
  const problems = await page.evaluate(() => {
    const out = [];
    const onStep = (v, min, step) => step === 'any' || Math.abs((v - min) / Number(step) - Math.round((v - min) / Number(step))) < 1e-6;
    const laneKeys = new Set(Object.keys(automEnvelopes));
    const legacyKeys = ['masterEQ', 'masterDyn', 'macros'].concat(PRESET_KEYS.filter((row) => row.read === 'remap').map((row) => row.key));
    for (const [pack, p] of __all()) {
      const bad = (text) => out.push(pack + ' / ' + p._name + ': ' + text);
      const legacy = !('masterEQ' in p);
      for (const row of PRESET_KEYS) {
        const has = Object.prototype.hasOwnProperty.call(p, row.key);
        if (row.key === '_fx') { if (has) bad('_fx'); continue; }
        if (!has) { if (!(legacy && pack === 'kelvane' && legacyKeys.includes(row.key))) bad('missing ' + row.key); continue; }
        if (legacy && legacyKeys.includes(row.key)) bad('older preset holds ' + row.key);
        const v = p[row.key];
        const el = document.getElementById(row.key);
        const choices = presetKeyChoices(row.key);
        if (row.read === 'positive') {
          if (!(typeof v === 'string' && Number(v) >= 20 && Number(v) <= 20000)) bad(row.key + ' ' + v);
        } else if (choices) {
          if (!choices.includes(v)) bad(row.key + ' ' + JSON.stringify(v) + ' is no choice');
        } else if (row.toggle || (el && el.type === 'checkbox')) {
          if (typeof v !== 'boolean') bad(row.key + ' is no boolean');
        } else if (el && el.tagName === 'SELECT') {
          if (![...el.options].some((o) => o.value === v)) bad(row.key + ' ' + v + ' is no option');
        } else if (el && el.type === 'range') {
          const n = Number(v);
          if (typeof v !== 'string' || !Number.isFinite(n)) bad(row.key + ' is no number string');
          else if (n < Number(el.min) || n > Number(el.max)) bad(`${row.key} ${v} outside ${el.min}..${el.max}`);
          else if (!onStep(n, Number(el.min), el.step)) bad(`${row.key} ${v} off the step ${el.step}`);
        }
      }
      if (p.bpm !== '120' || Math.abs(p.delayTimeBeats - Number(p.delayTime) / 0.5) > 1e-9) bad('tempo or beats');
      const order = p.processOrder;
      if (!Array.isArray(order) || order.length !== 14 || order.slice().sort().join() !== VLM_LAYER_KEYS.slice().sort().join()) {
        bad('processOrder is not all fourteen modules');
      }
      if (Object.keys(p.layerStates).sort().join() !== VLM_LAYER_KEYS.slice().sort().join()) bad('layerStates');
      for (const [key, list] of Object.entries(p.automEnvelopes)) {
        const param = AUTOM_PARAMS[key];
        if (!laneKeys.has(key) || !param || param.alias || param.noAutomation) bad('lane ' + key + ' the registry does not take');
        else if (param.irOnly && p.reverbAlgo !== 'ir') bad('lane ' + key + ' without the IR engine');
        if (!Array.isArray(list) || list.length < 2 || list[0].x !== 0 || list[list.length - 1].x !== 1 ||
          list.some((pt, i) => pt.y < 0 || pt.y > 1 || (i > 0 && pt.x < list[i - 1].x))) bad('lane ' + key + ' points');
      }
      for (const key of Object.keys(p.automEnabled)) if (!(key in p.automEnvelopes)) bad('switch of no lane ' + key);
      if (!legacy) {
        const n = p.slicerDivision;
        if (!SLICER_DIVISIONS.includes(n) || p.slicerMap.length !== n || p.slicerMap.some((s) => !Number.isInteger(s) || s < 0 || s >= n)) {
          bad('slicer map');
        }
        p.slicerMultipliers.forEach((m, i) => {
          if (m !== 1 && !_MULT_CYCLES[p.slicerMultMode[i]].includes(m)) bad('slot ' + i + ' repeat ' + m);
        });
        for (const [name, range] of Object.entries(_SLICER_FX_LISTS)) {
          const list = p[name.slice(1)];
          if (list.length !== n || list.some((v) => !(v >= range.min && v <= range.max))) bad(name.slice(1));
        }
        if (!_mdynIsType(p.masterDyn.type)) bad('masterDyn type');
        for (const knob of p.macros) for (const m of knob.mappings) if (!_resolveParam(m.paramId)) bad('macro ' + m.paramId);
      }
      if (!Object.values(p.layerStates).some(Boolean) && !p.posMapEnabled && Number(p.spatialMove) === 0) bad('does nothing');
    }
    return out;
  });
  assert.deepEqual(problems, []);
});

test('the pack: manifest fields, its older presets, and its cover and avatar as square JPEG images', async () => {
  const page = await libraryPage();
  const r = await page.evaluate(async () => {
    const image = async (rel) => {
      const res = await fetch('packs/kelvane/' + rel);
      const bytes = new Uint8Array(await res.arrayBuffer());
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
      return { ok: res.ok, magic: Array.from(bytes.slice(0, 3)), end: Array.from(bytes.slice(-2)), w: bitmap.width, h: bitmap.height };
    };
    const m = __pack;
    const legacy = m.presets.filter((p) => !('masterEQ' in p));
    return {
      fields: { schemaVersion: m.schemaVersion, packId: m.packId, packName: m.packName, coverArt: m.coverArt, artists: m.artists },
      version: /^\d+\.\d+\.\d+$/.test(m.packVersion), description: typeof m.description === 'string' && m.description.length > 10,
      legacy: legacy.length, legacyFolders: [...new Set(legacy.map((p) => p._folder))].sort(),
      cover: await image(m.coverArt), avatar: await image(m.artists[0].avatar),
    };
  });
  assert.deepEqual(r.fields, { schemaVersion: 1, packId: 'kelvane', packName: 'Kelvane Gate Vol. 1', coverArt: 'cover.jpg',
    artists: [{ name: 'Kelvane', avatar: 'artists/kelvane.jpg' }] });
  assert.deepEqual([r.version, r.description], [true, true]);
  assert.ok(r.legacy >= 20 && r.legacy <= 32, `about a third of the pack predates the later keys (${r.legacy})`);
  assert.ok(r.legacyFolders.length >= 5 && !r.legacyFolders.includes('Sequenced'), r.legacyFolders.join());
  for (const [img, side] of [[r.cover, 512], [r.avatar, 128]]) {
    assert.deepEqual([img.ok, img.magic, img.end, img.w, img.h], [true, [0xff, 0xd8, 0xff], [0xff, 0xd9], side, side]);
  }
});

test('applying any library preset leaves every control at the value the file holds', async () => {
  const page = await libraryPage();
  const changed = await page.evaluate(async () => {
    _autoProcessEnabled = false;
    window._builtinPresets = __all().map(([pack, p]) => Object.assign({ _packId: pack }, p));
    const out = [];
    // Keys whose stored form the page keeps as it is; lanes and switches are compared per lane.
    const skip = new Set(['automEnvelopes', 'automEnabled', 'automAttrNodes', 'automCurveSubModes', '_fx']);
    for (const p of _builtinPresets) {
      await loadCustomPreset(p._name);
      const rec = _collectPresetSettings();
      for (const row of PRESET_KEYS) {
        if (skip.has(row.key) || !(row.key in p)) continue;
        if (JSON.stringify(rec[row.key]) !== JSON.stringify(p[row.key])) {
          out.push(`${p._name}: ${row.key} ${JSON.stringify(p[row.key])} became ${JSON.stringify(rec[row.key])}`);
        }
      }
      for (const [key, list] of Object.entries(p.automEnvelopes)) {
        if (JSON.stringify(rec.automEnvelopes[key]) !== JSON.stringify(list)) out.push(p._name + ': lane ' + key);
        if (!!rec.automEnabled[key] !== !!p.automEnabled[key]) out.push(p._name + ': lane switch ' + key);
      }
    }
    return out;
  });
  assert.deepEqual(changed.slice(0, 20), []);
  assert.deepEqual(page.errors, []);
});

test('a sample of every folder of both files renders over a test sound: finite and heard', async () => {
  const page = await libraryPage();
  const r = await page.evaluate(async () => {
    _autoProcessEnabled = false;
    await vlmCoreLoad();
    window._builtinPresets = __all().map(([pack, p]) => Object.assign({ _packId: pack }, p));
    // The first preset of each folder of each file, and the first older one of each pack folder.
    const picks = [];
    const seen = new Set();
    for (const p of _builtinPresets) {
      const key = p._packId + ' / ' + p._folder;
      const older = !('masterEQ' in p);
      if (!seen.has(key)) { seen.add(key); picks.push(p); }
      if (older && !seen.has(key + ' older')) { seen.add(key + ' older'); if (picks[picks.length - 1] !== p) picks.push(p); }
    }
    const saw = _siggenRender('saw', 'decay', 220, 2, 120, 48000);
    const out = [];
    for (const p of picks) {
      originalBuffer = saw;
      await loadCustomPreset(p._name);
      const ok = await processAudio();
      let peak = 0;
      let finite = true;
      for (const ch of _procChannelData) {
        for (let i = 0; i < ch.length; i++) {
          if (!Number.isFinite(ch[i])) finite = false;
          else peak = Math.max(peak, Math.abs(ch[i]));
        }
      }
      out.push({ name: p._name, folder: p._packId + ' / ' + p._folder, older: !('masterEQ' in p), ok, finite,
        heard: peak > 0.01, remapper: _posMapEnabled, dyn: _mdynStoredForm().amount });
    }
    const olderFolders = [...new Set(_builtinPresets.filter((p) => !('masterEQ' in p)).map((p) => p._packId + ' / ' + p._folder))];
    return { out, olderFolders: olderFolders.sort() };
  });
  assert.deepEqual([...new Set(r.out.filter((s) => s.older).map((s) => s.folder))].sort(), r.olderFolders,
    'an older preset of every folder that holds some');
  for (const s of r.out) {
    assert.deepEqual([s.ok, s.finite, s.heard], [true, true, true], `${s.folder}: ${s.name}`);
    // An older preset loads with the defaults of the keys it predates.
    if (s.older) assert.deepEqual([s.remapper, s.dyn], [false, 0], s.name);
  }
  assert.deepEqual(new Set(r.out.map((s) => s.folder)).size, 16);
  assert.deepEqual(page.errors, []);
});
