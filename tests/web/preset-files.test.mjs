// Preset files (real page in headless Chromium): Export and Export All through their buttons, read
// back from the real downloads; Import through the real file chooser and the hidden input, for the
// library form, the single-preset form and bare records; malformed files that must store nothing;
// names such as "__proto__" kept as plain keys; and a store write that fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { usePage, openPage } from './lib/page.mjs';
import { dialogShown, clickDialogButton } from './lib/dialogs.mjs';

const env = usePage();

async function filesPage() {
  const page = await openPage(env.session, '/');
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  return page;
}

// Clicks a button and gives the file it downloads: { name, json }.
async function download(page, selector) {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const file = await dl.path();
  return { name: dl.suggestedFilename(), json: JSON.parse(fs.readFileSync(file, 'utf8')) };
}

// Gives the hidden input a file (JSON text of `value`, or raw `text`) and waits for the dialog it ends with.
async function importFile(page, name, value, { text } = {}) {
  const body = text !== undefined ? text : JSON.stringify(value);
  await page.setInputFiles('#presetImportFile', { name, mimeType: 'application/json', buffer: Buffer.from(body) });
  const shown = await dialogShown(page);
  await clickDialogButton(page, shown.buttons[shown.buttons.length - 1]);
  return shown;
}

// The two stores as the page holds them and as they were written. JSON text crosses from the page,
// so a "__proto__" name arrives as an ordinary key.
async function stores(page) {
  const s = await page.evaluate(() => ({
    presets: JSON.stringify(_VLMCache.presets),
    meta: JSON.stringify(_VLMCache.meta),
    names: Object.keys(_VLMCache.presets),
    written: localStorage.getItem('reverseReverbPresets'),
    writtenMeta: localStorage.getItem('reverseReverbPresetMeta'),
    polluted: Object.getOwnPropertyNames(Object.prototype).filter((k) => ['decay', 'bpm', '_name'].includes(k)).length,
  }));
  return { ...s, presets: JSON.parse(s.presets), meta: JSON.parse(s.meta) };
}

test('export names the file from the save form, and importing it stores and applies the preset', async () => {
  const page = await filesPage();
  // A user preset of the typed name gives the file its folder.
  await page.evaluate(async () => {
    document.getElementById('reverbMix').value = '37';
    document.getElementById('presetName').value = 'Dark Swell #2';
    document.getElementById('presetFolder').value = 'Pads';
    await saveCustomPreset();
    document.getElementById('presetName').value = 'Dark Swell #2';
  });
  const before = Date.now();
  const file = await download(page, '#presetExportBtn');
  assert.deepEqual(await dialogShown(page), { title: 'Export Complete', icon: '📤',
    message: 'Preset exported as “Dark-Swell-2.json”', buttons: ['OK'] });
  await clickDialogButton(page, 'OK');
  assert.equal(file.name, 'Dark-Swell-2.json');
  assert.deepEqual(Object.keys(file.json), ['_format', 'name', '_folder', 'exportedAt', 'preset']);
  assert.equal(file.json._format, 'Velmora-Preset-v1');
  assert.equal(file.json.name, 'Dark-Swell-2');
  assert.equal(file.json._folder, 'Pads');
  assert.ok(Math.abs(Date.parse(file.json.exportedAt) - before) < 60000, file.json.exportedAt);
  const current = await page.evaluate(() => JSON.parse(JSON.stringify(_collectPresetSettings())));
  assert.deepEqual(file.json.preset, current);

  // Imported through the real button and file chooser: stored as Dark-Swell-2 and applied.
  await page.evaluate(() => { document.getElementById('reverbMix').value = '90'; });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#presetImportBtn')]);
  await chooser.setFiles({ name: file.name, mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(file.json, null, 2)) });
  assert.deepEqual(await dialogShown(page), { title: 'Import Complete', icon: '📥',
    message: 'Loaded preset “Dark-Swell-2”', buttons: ['OK'] });
  await clickDialogButton(page, 'OK');
  const after = await page.evaluate(() => ({
    reverbMix: document.getElementById('reverbMix').value,
    stored: _VLMCache.presets['Dark-Swell-2'].reverbMix,
    meta: _VLMCache.meta['Dark-Swell-2'],
    last: localStorage.getItem('_lastLoadedPreset'),
    input: document.getElementById('presetImportFile').value,
  }));
  assert.deepEqual(after, { reverbMix: '37', stored: '37', meta: { folder: 'Pads' }, last: 'Dark-Swell-2', input: '' });
  assert.deepEqual(page.errors, []);
});

test('a name that leaves nothing after cleaning exports as VLM-preset.json', async () => {
  const page = await filesPage();
  // [typed name, file name]
  const cases = [['###', 'VLM-preset.json'], ['夜', 'VLM-preset.json'], ['   ', 'VLM-preset.json'],
    ['  Lo  Fi\tTape ', 'Lo-Fi-Tape.json'], ['Rise (v2)!', 'Rise-v2.json']];
  for (const [typed, want] of cases) {
    await page.fill('#presetName', typed);
    const file = await download(page, '#presetExportBtn');
    const shown = await dialogShown(page);
    await clickDialogButton(page, 'OK');
    assert.deepEqual([file.name, file.json.name, file.json._folder, shown.message],
      [want, want.slice(0, -5), '', 'Preset exported as “' + want + '”'], typed);
  }
});

test('Export All writes every user preset with its metadata; the file imports back as it was', async () => {
  const page = await filesPage();
  await page.click('#presetExportAllBtn');
  assert.deepEqual(await dialogShown(page), { title: 'Nothing to Export', icon: '⚠',
    message: 'No custom presets saved yet.', buttons: ['OK'] });
  await clickDialogButton(page, 'OK');

  await page.evaluate(async () => {
    const save = async (name, folder, tags, description) => {
      document.getElementById('presetName').value = name;
      document.getElementById('presetFolder').value = folder;
      document.getElementById('presetTags').value = tags;
      document.getElementById('presetDescription').value = description;
      await saveCustomPreset();
    };
    document.getElementById('decay').value = '3';
    await save('Wide Hall', 'Rooms', 'big, wet', 'A <b>wide</b> room');
    document.getElementById('decay').value = '7';
    await save('__proto__', '', '', '');
  });
  const today = new Date().toISOString().slice(0, 10);
  const file = await download(page, '#presetExportAllBtn');
  assert.deepEqual(await dialogShown(page), { title: 'Library Exported', icon: '📦',
    message: 'Exported 2 presets to library file.', buttons: ['OK'] });
  await clickDialogButton(page, 'OK');
  assert.equal(file.name, 'VLM-Library-' + today + '.json');
  assert.deepEqual(Object.keys(file.json), ['_format', 'exportedAt', 'count', 'presets']);
  assert.equal(file.json._format, 'Velmora-Library-v1');
  assert.equal(file.json.count, 2);
  const [hall, proto] = file.json.presets;
  assert.deepEqual(Object.keys(hall).slice(0, 5), ['_name', '_folder', '_tags', '_description', 'bpm']);
  assert.deepEqual([hall._name, hall._folder, hall._tags, hall._description, hall.decay],
    ['Wide Hall', 'Rooms', ['big', 'wet'], 'A <b>wide</b> room', '3']);
  assert.deepEqual([Object.keys(proto)[0], Object.keys(proto)[1], proto._name, proto.decay], ['_name', 'bpm', '__proto__', '7']);
  const saved = await stores(page);

  // Into an empty library: the same presets and metadata.
  const fresh = await filesPage();
  const shown = await importFile(fresh, file.name, file.json);
  assert.deepEqual(shown, { title: 'Library Imported', icon: '📦', message: 'Imported 2 presets from library.', buttons: ['OK'] });
  const back = await stores(fresh);
  assert.deepEqual([back.presets, back.meta, back.names, back.polluted], [saved.presets, saved.meta, ['Wide Hall', '__proto__'], 0]);
  assert.deepEqual(JSON.parse(back.written), saved.presets);
  assert.deepEqual(page.errors, []);
  assert.deepEqual(fresh.errors, []);
});

test('library import: unnamed entries become Preset-1.., old notes and metadata never reach the record', async () => {
  const page = await filesPage();
  const shown = await importFile(page, 'three.json', {
    _format: 'Velmora-Library-v1',
    presets: [
      { decay: '2', _curveAlgoVersion: 2, _migrationNote: 'scaled', _folder: 'Old', _artist: 'Kelvane', _tags: ['a', '', 3], _description: 'd' },
      { _name: '', decay: '3' },
      { decay: '4', _tags: [] },
    ],
  });
  assert.deepEqual(shown, { title: 'Library Imported', icon: '📦', message: 'Imported 3 presets from library.', buttons: ['OK'] });
  const s = await stores(page);
  assert.deepEqual(s.names, ['Preset-1', 'Preset-2', 'Preset-3']);
  assert.deepEqual(s.presets, { 'Preset-1': { decay: '2' }, 'Preset-2': { decay: '3' }, 'Preset-3': { decay: '4' } });
  assert.deepEqual(s.meta, { 'Preset-1': { folder: 'Old', artist: 'Kelvane', description: 'd', tags: ['a'] }, 'Preset-2': {}, 'Preset-3': {} });
  assert.deepEqual(JSON.parse(s.written), s.presets);
  assert.deepEqual(JSON.parse(s.writtenMeta), s.meta);
});

test('single-preset and bare files: the name, the file name, the tempo question before the notice', async () => {
  const page = await filesPage();
  await page.evaluate(() => { _VLMPrefs.set('autoRescaleBpm', false); setBPM(120); });
  // [file name, contents, stored name, stored record]
  const cases = [
    ['Only Decay.json', { decay: '6' }, 'Only Decay', { decay: '6' }],
    ['later.JSON', { _format: 'Velmora-Library-v2', bpm: '120', presets: [] }, 'later', { _format: 'Velmora-Library-v2', bpm: '120', presets: [] }],
    ['unnamed.json', { _format: 'Velmora-Preset-v7', name: '', preset: { decay: '5' } }, 'unnamed', { decay: '5' }],
    ['x.json', { _format: 'Velmora-Preset-v1', name: '__proto__', _artist: 'Me', preset: { decay: '4', _curveAlgoVersion: 1 } }, '__proto__', { decay: '4' }],
  ];
  for (const [fileName, value, name, rec] of cases) {
    const shown = await importFile(page, fileName, value);
    assert.deepEqual([shown.title, shown.message], ['Import Complete', 'Loaded preset “' + name + '”'], fileName);
    const got = await page.evaluate((n) => [Object.prototype.hasOwnProperty.call(_VLMCache.presets, n),
      JSON.parse(JSON.stringify(_VLMCache.presets[n])), document.getElementById('decay').value], name);
    assert.deepEqual(got, [true, rec, rec.decay || '5.1'], fileName);
  }
  assert.deepEqual(await page.evaluate(() => [Object.getPrototypeOf({}) === Object.prototype, _VLMCache.meta.__proto__]),
    [true, { artist: 'Me' }]);

  // Made at another tempo: the question comes first, the notice after it.
  await page.setInputFiles('#presetImportFile', { name: 'slow.json', mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({ _format: 'Velmora-Preset-v1', name: 'Slow', preset: { bpm: '90', tailLength: '4' } })) });
  assert.equal((await dialogShown(page)).title, 'BPM Mismatch');
  await clickDialogButton(page, 'Keep as Saved');
  assert.deepEqual(await dialogShown(page), { title: 'Import Complete', icon: '📥', message: 'Loaded preset “Slow”', buttons: ['OK'] });
  await clickDialogButton(page, 'OK');
  assert.deepEqual(page.errors, []);
});

test('malformed files give their message and store nothing', async () => {
  const page = await filesPage();
  await page.evaluate(async () => {
    document.getElementById('presetName').value = 'Keep Me';
    await saveCustomPreset();
  });
  const before = await stores(page);
  let deep = 1;
  for (let i = 0; i < 63; i++) deep = [deep];
  // [case, contents (or raw text), title, message]
  const unrecognised = ['Import Failed', 'Unrecognised preset format.'];
  const noPresets = ['Import Failed', 'Library file contains no presets.'];
  const cases = [
    ['null', null, ...unrecognised],
    ['list', [], ...unrecognised],
    ['number', 3, ...unrecognised],
    ['text', 'decay', ...unrecognised],
    ['preset null', { _format: 'Velmora-Preset-v1', preset: null }, ...unrecognised],
    ['preset list', { _format: 'Velmora-Preset-v1', name: 'L', preset: [{ decay: '1' }] }, ...unrecognised],
    ['preset absent', { _format: 'Velmora-Preset-v1', name: 'A' }, ...unrecognised],
    ['later library', { _format: 'Velmora-Library-v2', presets: [{ _name: 'Z', decay: '1' }] }, ...unrecognised],
    ['no marks', { reverbMix: '50' }, ...unrecognised],
    ['decay under __proto__', undefined, ...unrecognised, '{"__proto__": {"decay": "1"}}'],
    ['too deep', { decay: '1', _fx: deep }, ...unrecognised],
    ['library nulls', { _format: 'Velmora-Library-v1', presets: [null, [], 5, 'x'] }, ...noPresets],
    ['library empty', { _format: 'Velmora-Library-v1', presets: [] }, ...noPresets],
    ['library object', { _format: 'Velmora-Library-v1', presets: { a: { decay: '1' } } }, ...noPresets],
  ];
  for (const [label, value, title, message, text] of cases) {
    const shown = await importFile(page, label + '.json', value, { text });
    assert.deepEqual([shown.title, shown.icon, shown.message], [title, '⚠', message], label);
  }
  const broken = await importFile(page, 'broken.json', null, { text: '{"_format": ' });
  assert.equal(broken.title, 'Import Error');
  assert.match(broken.message, /^Failed to parse preset file: \S/);
  assert.deepEqual(await stores(page), before);

  // Among junk entries the good ones import, numbered by the presets actually imported.
  const mixed = await importFile(page, 'mixed.json', { _format: 'Velmora-Library-v1',
    presets: [null, { decay: '2' }, [{ decay: '3' }], { _name: '__proto__', decay: '4' }, 7, { decay: '5' }] });
  assert.equal(mixed.message, 'Imported 3 presets from library.');
  const after = await stores(page);
  assert.deepEqual(after.names, ['Keep Me', 'Preset-1', '__proto__', 'Preset-3']);
  assert.equal(after.polluted, 0);
  assert.deepEqual(page.errors, []);
});

test('an import whose store write fails says so instead of reporting success, and keeps the presets', async () => {
  const page = await filesPage();
  await page.evaluate(() => { Storage.prototype.setItem = () => { throw new Error('quota'); }; });
  const failed = { title: 'Save Failed', icon: '⚠',
    message: 'Preset could not be saved to disk. It stays available until you quit; use Export to keep a copy.', buttons: ['OK'] };
  assert.deepEqual(await importFile(page, 'One.json', { decay: '8' }), failed);
  assert.deepEqual(await importFile(page, 'lib.json', { _format: 'Velmora-Library-v1', presets: [{ _name: 'Two', decay: '2' }] }), failed);
  const s = await stores(page);
  assert.deepEqual([s.names, s.written, await page.evaluate(() => document.getElementById('decay').value)],
    [['One', 'Two'], null, '8']);
});
