// Library storage and preferences in the real host under Xvfb: JSON files in the application-data
// folder, unreadable files set aside with one notice, failed writes reported, preferences in the
// web view's local storage across a relaunch, save-to-file and folder pickers through the host's
// dialogs (answered by the harness, never typed into).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost, waitUntil } from './harness.mjs';

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(async () => { if (xvfb) await xvfb.stop(); });

// One host on its own temporary home; everything is removed afterwards, also on failure.
async function withHost(t, prepare, body) {
  const home = tempHome();
  t.after(() => home.cleanup());
  fs.mkdirSync(home.appData, { recursive: true });
  if (prepare) prepare(home);
  const host = await startHost({ display: xvfb.display, home });
  try {
    await host.waitForBoot();
    await host.waitFor('_vlmStorageLoaded === true');
    await body(host, home);
  } finally {
    await host.stop();
  }
}

async function relaunch(home) {
  const host = await startHost({ display: xvfb.display, home });
  await host.waitForBoot();
  await host.waitFor('_vlmStorageLoaded === true');
  return host;
}

// The notice on screen: the page's dialog service, or a plain alert recorded by the host.
async function waitForNotice(host, pattern) {
  return waitUntil(async () => {
    const modal = await host.eval(`(() => {
      const o = document.querySelector('#adModal-overlay.active');
      if (!o) return null;
      return { title: document.getElementById('adModal-title').textContent,
               message: document.getElementById('adModal-message').textContent };
    })()`);
    if (modal && pattern.test(modal.message)) return modal;
    const alerts = (await host.dialogLog()).filter((d) => d.kind === 'alert' && pattern.test(d.message));
    return alerts.length ? { title: null, message: alerts[alerts.length - 1].message } : null;
  }, { what: 'a notice matching ' + pattern });
}

// Local storage reaches the disk a little after it is set; a relaunch must wait for that.
function onDisk(appData, marker) {
  const needles = [Buffer.from(marker, 'utf8'), Buffer.from(marker, 'utf16le')];
  const walk = (dir) => {
    let entries = [];
    try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return false; }
    return entries.some((e) => {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) return walk(p);
      try {
        const bytes = fs.readFileSync(p);
        return needles.some((n) => bytes.includes(n));
      } catch { return false; }
    });
  };
  return waitUntil(() => walk(path.join(appData, '.webkit')), { timeout: 60000, what: 'local storage on disk holding ' + marker });
}

test('unreadable store files are set aside under new names with one notice; a later save writes a fresh file', async (t) => {
  const badJson = '{"Dark Swell": {"decay": 2';
  const badUtf8 = Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x3a, 0x31, 0x7d]);
  await withHost(t, (home) => {
    fs.writeFileSync(path.join(home.appData, 'presets.json'), badJson);
    fs.writeFileSync(path.join(home.appData, 'env-shapes.json'), badUtf8);
    fs.writeFileSync(path.join(home.appData, 'preset-meta.json'), JSON.stringify({ Keep: { artist: 'Ana' } }));
    fs.writeFileSync(path.join(home.appData, 'favorites.json'), JSON.stringify({ 'user::Keep': true }));
  }, async (host, home) => {
    const files = fs.readdirSync(home.appData).filter((f) => !f.startsWith('.')).sort();
    const presetsAside = files.filter((f) => /^presets\.corrupt-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.json$/.test(f));
    const shapesAside = files.filter((f) => /^env-shapes\.corrupt-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.json$/.test(f));
    assert.equal(presetsAside.length, 1, files.join(', '));
    assert.equal(shapesAside.length, 1, files.join(', '));
    assert.ok(!files.includes('presets.json') && !files.includes('env-shapes.json'), 'nothing replaced them yet');
    assert.equal(fs.readFileSync(path.join(home.appData, presetsAside[0]), 'utf8'), badJson);
    assert.deepEqual(fs.readFileSync(path.join(home.appData, shapesAside[0])), badUtf8);

    const notice = await waitForNotice(host, /could not be read/);
    assert.equal(notice.message, 'Some saved library data could not be read, so it has been started fresh.\n\n'
      + "The unreadable files were kept in the app's data folder as:\n"
      + presetsAside[0] + '\n' + shapesAside[0] + '\n\nContact support if you need it recovered.');
    if (notice.title !== null) assert.equal(notice.title, 'Library Could Not Be Read');

    const state = await host.eval(`({
      presets: Object.keys(_VLMCache.presets), shapes: Object.keys(_VLMCache.shapes),
      meta: _VLMCache.meta.Keep, fav: _isFavorite('Keep', 'user') })`);
    assert.deepEqual(state, { presets: [], shapes: [], meta: { artist: 'Ana' }, fav: true });

    const value = { 'Fresh Start': { decay: 3, tags: ['a', 'b'] } };
    const ok = await host.eval(`(async () => {
      _VLMCache.presets = ${JSON.stringify(value)};
      return _vlmSave('presets', _VLMCache.presets);
    })()`);
    assert.equal(ok, true);
    assert.equal(fs.readFileSync(path.join(home.appData, 'presets.json'), 'utf8'), JSON.stringify(value, null, 2));
    assert.equal(fs.readFileSync(path.join(home.appData, presetsAside[0]), 'utf8'), badJson, 'the kept file stays');
  });
});

test('store files holding JSON that is no object are set aside too; setAside names the new files', async (t) => {
  const stored = {
    'presets.json': '[{"decay": 2}]',
    'env-shapes.json': '42',
    'posmap-presets.json': '"Dark Swell"',
    'favorites.json': 'null',
  };
  await withHost(t, (home) => {
    for (const [file, text] of Object.entries(stored)) fs.writeFileSync(path.join(home.appData, file), text);
    fs.writeFileSync(path.join(home.appData, 'preset-meta.json'), JSON.stringify({ Keep: { artist: 'Ana' } }));
  }, async (host, home) => {
    const records = await host.eval('VLMStorage.setAside.map((r) => ({ key: r.key, file: r.file }))');
    const keys = { 'presets.json': 'presets', 'env-shapes.json': 'envShapes', 'posmap-presets.json': 'posmapPresets',
      'favorites.json': 'favorites' };
    assert.equal(records.length, 4, JSON.stringify(records));
    for (const [file, text] of Object.entries(stored)) {
      const rec = records.find((r) => r.key === keys[file]);
      assert.ok(rec, 'set aside: ' + file);
      const stem = file.replace(/\.json$/, '');
      assert.match(rec.file, new RegExp('^' + stem + '\\.corrupt-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d-\\d{3}Z\\.json$'),
        'a file name, not a path');
      assert.equal(fs.readFileSync(path.join(home.appData, rec.file), 'utf8'), text, 'kept whole: ' + file);
      assert.ok(!fs.existsSync(path.join(home.appData, file)), 'moved away: ' + file);
    }
    const notice = await waitForNotice(host, /could not be read/);
    for (const rec of records) assert.ok(notice.message.includes('\n' + rec.file + '\n'), rec.file);
    const state = await host.eval(`({ presets: Object.keys(_VLMCache.presets), fav: Object.keys(_VLMCache.favorites),
      meta: _VLMCache.meta.Keep })`);
    assert.deepEqual(state, { presets: [], fav: [], meta: { artist: 'Ana' } });

    const ok = await host.eval(`(async () => {
      _VLMCache.presets = { Fresh: { decay: 1 } };
      return _vlmSave('presets', _VLMCache.presets);
    })()`);
    assert.equal(ok, true);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(home.appData, 'presets.json'), 'utf8')), { Fresh: { decay: 1 } });
    const presetsAside = records.find((r) => r.key === 'presets').file;
    assert.equal(fs.readFileSync(path.join(home.appData, presetsAside), 'utf8'), stored['presets.json'], 'the kept file stays');
  });
});

test('each store damaged its own way: the others load and save, the one the scope refuses is never written', async (t) => {
  const deep = (n) => '['.repeat(n) + ']'.repeat(n);
  // [file, store key, how it is damaged, made in the data folder before start-up]
  const damaged = [
    ['presets.json', 'presets', 'a link to a file outside the scope', (dir, root) => {
      fs.writeFileSync(path.join(root, 'outside.json'), '{"Outside": {"decay": 1}}');
      fs.symlinkSync(path.join(root, 'outside.json'), path.join(dir, 'presets.json'));
    }],
    ['env-shapes.json', 'envShapes', 'one entry nested 100,000 deep',
      (dir) => fs.writeFileSync(path.join(dir, 'env-shapes.json'), '{"Deep": ' + deep(100000) + '}')],
    ['posmap-presets.json', 'posmapPresets', 'a folder', (dir) => fs.mkdirSync(path.join(dir, 'posmap-presets.json'))],
    ['favorites.json', 'favorites', 'a link to itself',
      (dir) => fs.symlinkSync('favorites.json', path.join(dir, 'favorites.json'))],
  ];
  await withHost(t, (home) => {
    for (const [, , , make] of damaged) make(home.appData, home.root);
    fs.writeFileSync(path.join(home.appData, 'preset-meta.json'), JSON.stringify({ Keep: { artist: 'Ana' } }));
  }, async (host, home) => {
    const notice = await waitForNotice(host, /could not be read/);
    const records = await host.eval('VLMStorage.setAside.map((r) => ({ key: r.key, file: r.file }))');
    assert.deepEqual(records.map((r) => r.key).sort(), damaged.map((d) => d[1]).sort(), 'one record per damaged store');
    const refused = records.find((r) => r.key === 'presets');
    for (const rec of records) {
      if (rec.file === null) continue;
      assert.ok(notice.message.includes('\n' + rec.file + '\n'), 'the notice names ' + rec.file);
      assert.ok(fs.lstatSync(path.join(home.appData, rec.file)), 'kept: ' + rec.file);
    }
    assert.equal(fs.readFileSync(path.join(home.appData, records.find((r) => r.key === 'envShapes').file), 'utf8'),
      '{"Deep": ' + deep(100000) + '}', 'the deep store is kept whole');
    if (notice.title !== null) assert.equal(notice.title, 'Library Could Not Be Read');

    // Every store saves; the link the scope refuses is either moved aside or never written.
    const saved = await host.eval(`(async () => {
      const out = { meta: Object.keys(_VLMCache.meta) };
      const values = { presets: { Fresh: { decay: 2 } }, presetMeta: { Keep: { artist: 'Ana' }, Fresh: { tags: ['a'] } },
        envShapes: { Rise: [{ x: 0, y: 0 }, { x: 1, y: 1 }] }, posmapPresets: { Skip: { nodes: [] } },
        favorites: { 'user::Fresh': true } };
      const fields = { presets: 'presets', presetMeta: 'meta', envShapes: 'shapes', posmapPresets: 'posmapPresets',
        favorites: 'favorites' };
      for (const [key, value] of Object.entries(values)) {
        _VLMCache[fields[key]] = value;
        out[key] = await _vlmSave(key, _VLMCache[fields[key]], { report: false });
      }
      out.again = await _vlmSave('envShapes', _VLMCache.shapes, { report: false });
      return out;
    })()`);
    assert.deepEqual(saved.meta, ['Keep']);
    assert.deepEqual([saved.presetMeta, saved.envShapes, saved.posmapPresets, saved.favorites, saved.again],
      [true, true, true, true, true]);
    const stored = (file) => JSON.parse(fs.readFileSync(path.join(home.appData, file), 'utf8'));
    assert.deepEqual(stored('preset-meta.json'), { Keep: { artist: 'Ana' }, Fresh: { tags: ['a'] } });
    assert.deepEqual(stored('env-shapes.json'), { Rise: [{ x: 0, y: 0 }, { x: 1, y: 1 }] });
    assert.deepEqual(stored('posmap-presets.json'), { Skip: { nodes: [] } });
    assert.deepEqual(stored('favorites.json'), { 'user::Fresh': true });
    assert.equal(fs.readFileSync(path.join(home.root, 'outside.json'), 'utf8'), '{"Outside": {"decay": 1}}',
      'nothing outside the scope is written');
    if (refused.file === null) {
      assert.equal(saved.presets, false, 'a store that could not be moved aside is not written');
      assert.ok(fs.lstatSync(path.join(home.appData, 'presets.json')).isSymbolicLink());
    } else {
      assert.equal(saved.presets, true);
      assert.ok(fs.lstatSync(path.join(home.appData, refused.file)).isSymbolicLink(), 'the link itself is set aside');
      assert.deepEqual(stored('presets.json'), { Fresh: { decay: 2 } });
    }
  });
});

test('a first launch with no files loads empty stores and shows no notice', async (t) => {
  await withHost(t, null, async (host, home) => {
    const state = await host.eval(`({
      sizes: ['presets', 'meta', 'shapes', 'posmapPresets', 'favorites'].map((f) => Object.keys(_VLMCache[f]).length),
      setAside: VLMStorage.setAside.length,
      modal: !!document.querySelector('#adModal-overlay.active') })`);
    assert.deepEqual(state, { sizes: [0, 0, 0, 0, 0], setAside: 0, modal: false });
    const storeFiles = ['presets.json', 'preset-meta.json', 'env-shapes.json', 'posmap-presets.json', 'favorites.json'];
    assert.deepEqual(fs.readdirSync(home.appData).filter((f) => storeFiles.includes(f)), [], 'loading writes no store');
    assert.deepEqual((await host.dialogLog()).filter((d) => d.kind === 'alert'), []);
  });
});

test('a library write the disk refuses resolves false, keeps the cache and is reported', async (t) => {
  await withHost(t, null, async (host, home) => {
    // A folder where the store file should be: the write fails for real.
    fs.mkdirSync(path.join(home.appData, 'presets.json'));
    const r = await host.eval(`(async () => {
      _VLMCache.presets = { Kept: { decay: 1 } };
      const ok = await _vlmSave('presets', _VLMCache.presets);
      _VLMCache.favorites = { 'user::Kept': true };
      const favOk = await _vlmSave('favorites', _VLMCache.favorites, { report: false });
      return { ok, favOk, kept: _VLMCache.presets.Kept };
    })()`);
    assert.deepEqual(r, { ok: false, favOk: true, kept: { decay: 1 } });
    const notice = await waitForNotice(host, /could not be saved/);
    if (notice.title !== null) assert.equal(notice.title, 'Save Failed');
    assert.ok(fs.statSync(path.join(home.appData, 'presets.json')).isDirectory());
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(home.appData, 'favorites.json'), 'utf8')), { 'user::Kept': true });
  });
});

test('preferences survive a relaunch of the host, and the first-launch form is left through Get Started', async (t) => {
  const home = tempHome();
  t.after(() => home.cleanup());
  const marker = '/tmp/exports-' + process.pid + '-' + Date.now();
  let host = await startHost({ display: xvfb.display, home });
  try {
    await host.waitForBoot();
    // First launch: the welcome form opens by itself in the host.
    await host.waitFor(`document.getElementById('prefsOverlay').classList.contains('open')
      && document.getElementById('prefsClose').textContent === 'Get Started'`);
    await host.eval(`(() => {
      document.getElementById('prefExportBitDepth').value = '16';
      document.getElementById('prefExportBitDepth').dispatchEvent(new Event('change'));
      _VLMPrefs.set('midiFit', 'audio');
      _VLMPrefs.set('exportFolder', ${JSON.stringify(marker)});
      document.getElementById('prefsClose').click();
      return true;
    })()`);
    assert.equal(await host.eval(`document.getElementById('prefsOverlay').classList.contains('open')`), false);
    // Wait for the last version of the record, not an earlier one that already held the marker.
    const record = await host.eval('localStorage.getItem("vlm_prefs_v1")');
    assert.equal(JSON.parse(record).hasLaunched, true);
    assert.ok(record.includes(marker), record);
    await onDisk(home.appData, record);
  } finally {
    await host.stop();
  }
  host = await relaunch(home);
  try {
    const prefs = await host.eval(`({ depth: _VLMPrefs.get('exportBitDepth'), fit: _VLMPrefs.get('midiFit'),
      folder: _VLMPrefs.get('exportFolder'), launched: _VLMPrefs.get('hasLaunched'), tips: _VLMPrefs.get('hoverTips') })`);
    assert.deepEqual(prefs, { depth: 16, fit: 'audio', folder: marker, launched: true, tips: true });
  } finally {
    await host.stop();
  }
});

test('a stored garbage record gives the defaults silently', async (t) => {
  const home = tempHome();
  t.after(() => home.cleanup());
  const garbage = 'garbage-' + process.pid + '-' + Date.now();
  let host = await startHost({ display: xvfb.display, home });
  try {
    await host.waitForBoot();
    await host.eval(`(localStorage.setItem('vlm_prefs_v1', ${JSON.stringify(garbage)}), true)`);
    await onDisk(home.appData, garbage);
  } finally {
    await host.stop();
  }
  host = await relaunch(home);
  try {
    const prefs = await host.eval(`Object.fromEntries(['vorlithDefault', 'autoRescaleBpm', 'exportBitDepth', 'exportFolder',
      'projectFolder', 'hotFolder', 'midiFit', 'microfadeMs', 'visMode', 'hasLaunched', 'matchLevel', 'autoProcess',
      'hoverTips'].map((k) => [k, _VLMPrefs.get(k)]))`);
    assert.deepEqual(prefs, { vorlithDefault: true, autoRescaleBpm: true, exportBitDepth: 24, exportFolder: '',
      projectFolder: '', hotFolder: '', midiFit: 'render', microfadeMs: 10, visMode: 'vorlith-lite', hasLaunched: false,
      matchLevel: true, autoProcess: false, hoverTips: true });
    assert.equal(await host.eval(`!!document.querySelector('#adModal-overlay.active')`), false);
    assert.deepEqual((await host.dialogLog()).filter((d) => d.kind === 'alert'), []);
  } finally {
    await host.stop();
  }
});

test('save-to-file goes through the save dialog starting in the export folder; cancel and failure resolve false', async (t) => {
  await withHost(t, null, async (host, home) => {
    const exportDir = path.join(home.home, 'Exports');
    fs.mkdirSync(exportDir);
    const target = path.join(exportDir, 'kit.json');
    await host.dialogAnswers([target, null, path.join(home.root, 'missing-folder', 'kit.json')]);
    const r = await host.eval(`(async () => {
      _VLMPrefs.set('exportFolder', ${JSON.stringify(exportDir + '//')});
      const blob = new Blob([new Uint8Array([123, 34, 107, 34, 58, 0, 255, 125])]);
      return [await _vlmSaveBlob(blob, 'kit.json', 'JSON', ['json']),
              await _vlmSaveBlob(blob, 'kit.json', 'JSON', ['json']),
              await _vlmSaveBlob(blob, 'kit.json', 'JSON', ['json'])];
    })()`);
    assert.deepEqual(r, [true, false, false]);
    assert.deepEqual(fs.readFileSync(target), Buffer.from([123, 34, 107, 34, 58, 0, 255, 125]));
    const saves = (await host.dialogLog()).filter((d) => d.kind === 'save');
    assert.equal(saves.length, 3);
    assert.deepEqual(saves[0].options, { defaultPath: exportDir + '/kit.json', filters: [{ name: 'JSON', extensions: ['json'] }] });
    const notice = await waitForNotice(host, /could not be saved/);
    assert.equal(notice.message, '“kit.json” could not be saved.');
    if (notice.title !== null) assert.equal(notice.title, 'Save Failed');
  });
});

test('folder pickers store the chosen folder and the card shows it; cancelling keeps the old one', async (t) => {
  await withHost(t, null, async (host, home) => {
    const folder = path.join(home.home, 'Music', 'Velmora', 'Renders');
    fs.mkdirSync(folder, { recursive: true });
    await host.dialogAnswers([folder, null]);
    const r = await host.eval(`(async () => {
      const picked = await _pickSaveFolder('exportFolder');
      const cancelled = await _pickSaveFolder('exportFolder');
      _openPrefs(false);
      const label = () => document.getElementById('prefExportFolderLabel').textContent;
      const shown = { picked, cancelled, stored: _VLMPrefs.get('exportFolder'), label: label(),
        section: !document.getElementById('prefsSaveLocSection').hidden,
        project: document.getElementById('prefProjectFolderLabel').textContent,
        hot: document.getElementById('prefHotFolderLabel').textContent };
      document.getElementById('prefExportFolderReset').click();
      shown.afterReset = [label(), _VLMPrefs.get('exportFolder')];
      return shown;
    })()`);
    assert.deepEqual(r, { picked: folder, cancelled: null, stored: folder, label: '…/Velmora/Renders', section: true,
      project: 'Downloads (default)', hot: 'Not watching', afterReset: ['Downloads (default)', ''] });
    const picks = (await host.dialogLog()).filter((d) => d.kind === 'open-folder');
    assert.equal(picks.length, 2);
    assert.equal(picks[0].options.directory, true);
  });
});
