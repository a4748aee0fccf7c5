// Preset packs in the real host under Xvfb: pack folders in a temporary application-data folder's
// "packs" folder join the embedded library after it, in folder-listing order; a folder named like a
// pack already loaded, a broken manifest and a folder without one are left out; images become blob:
// addresses of the files' bytes, and an image path leading out of the pack folder gives none. Export
// writes its file through the host's save dialog (answered by the harness).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useHost } from './harness.mjs';

// A 1×1 PNG of our own.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==', 'base64');

const entries = (prefix, n) => Array.from({ length: n }, (_, i) => ({ _name: prefix + ' ' + (i + 1), _folder: 'Loose', decay: '3' }));

function writePack(packs, folder, manifest) {
  fs.mkdirSync(path.join(packs, folder), { recursive: true });
  if (manifest !== undefined) {
    fs.writeFileSync(path.join(packs, folder, 'manifest.json'), typeof manifest === 'string' ? manifest : JSON.stringify(manifest));
  }
}

const env = useHost({
  prepare(home) {
    const packs = path.join(home.appData, 'packs');
    writePack(packs, 'loose-pack', {
      schemaVersion: 1, packId: 'something-else', coverArt: 'cover.png',
      artists: [{ name: 'Loose', avatar: 'faces/loose.png' }, { name: 'Away', avatar: '../escape.png' }],
      presets: entries('Loose', 2),
    });
    fs.writeFileSync(path.join(packs, 'loose-pack', 'cover.png'), PNG);
    fs.mkdirSync(path.join(packs, 'loose-pack', 'faces'));
    fs.writeFileSync(path.join(packs, 'loose-pack', 'faces', 'loose.png'), PNG);
    fs.writeFileSync(path.join(packs, 'escape.png'), PNG);
    writePack(packs, 'a-extra', { packName: 'Extra', presets: entries('Extra', 1) });
    writePack(packs, 'kelvane', { packName: 'Impostor', presets: entries('Impostor', 3) });
    writePack(packs, 'core', { packName: 'Impostor Core', presets: entries('Impostor Core', 1) });
    writePack(packs, 'broken', '{"presets": [');
    writePack(packs, 'no-manifest');
    fs.writeFileSync(path.join(packs, 'notes.txt'), 'not a pack');
  },
});

test('application-data packs follow the embedded library; impostors, broken and empty folders are left out', async () => {
  const { host } = env;
  await host.waitFor('_vlmStorageLoaded === true && _installedPackIds.length >= 3');
  const r = await host.eval(`(() => ({
    runs: _builtinPresets.reduce((out, p) => {
      const last = out[out.length - 1];
      if (last && last[0] === p._packId) last[1]++;
      else out.push([p._packId, 1]);
      return out;
    }, []),
    loose: _builtinPresets.filter((p) => p._packId === 'loose-pack').map((p) => p._name),
    impostors: _builtinPresets.filter((p) => /Impostor/.test(p._name)).length,
    ids: _installedPackIds,
    names: _installedPackIds.map((id) => _installedPacks[id].packName),
    cover: _installedPacks['loose-pack'].coverArtSrc,
    avatars: _installedPacks['loose-pack'].artists.map((a) => [a.name, a.avatarSrc]),
  }))()`);
  assert.deepEqual(r.runs, [['core', 127], ['kelvane', 79], ['a-extra', 1], ['loose-pack', 2]]);
  assert.deepEqual(r.loose, ['Loose 1', 'Loose 2']);
  assert.equal(r.impostors, 0);
  assert.deepEqual(r.ids, ['core', 'kelvane', 'a-extra', 'loose-pack']);
  assert.deepEqual(r.names, ['Core Library', 'Kelvane Gate Vol. 1', 'Extra', 'loose-pack']);
  assert.match(r.cover, /^blob:/);
  assert.equal(r.avatars[0][0], 'Loose');
  assert.match(r.avatars[0][1], /^blob:/);
  assert.deepEqual(r.avatars[1], ['Away', '']);

  // The blob: addresses load as images in the web view.
  const widths = await host.eval(`Promise.all([${JSON.stringify(r.cover)}, ${JSON.stringify(r.avatars[0][1])}].map((src) =>
    new Promise((resolve) => { const img = new Image(); img.onload = () => resolve(img.naturalWidth); img.onerror = () => resolve(0); img.src = src; })))`);
  assert.deepEqual(widths, [1, 1]);
});

test('a reload of the library keeps working images and drops the old addresses', async () => {
  const { host } = env;
  const r = await host.eval(`(async () => {
    const old = _installedPacks['loose-pack'].coverArtSrc;
    await _fetchBuiltinPresets();
    const now = _installedPacks['loose-pack'].coverArtSrc;
    const load = (src) => new Promise((resolve) => { const img = new Image(); img.onload = () => resolve(img.naturalWidth); img.onerror = () => resolve(0); img.src = src; });
    return { changed: old !== now, oldWidth: await load(old), newWidth: await load(now), n: _builtinPresets.length };
  })()`);
  assert.deepEqual(r, { changed: true, oldWidth: 0, newWidth: 1, n: 209 });
});

test('Export writes the preset file through the save dialog; a cancelled dialog shows nothing', async () => {
  const { host, home } = env;
  await host.dialogAnswers([null]);
  const cancelled = await host.eval(`(async () => {
    document.getElementById('presetName').value = 'Never Written';
    await exportPreset();
    return document.getElementById('adModal-overlay') ? document.getElementById('adModal-overlay').classList.contains('active') : false;
  })()`);
  assert.equal(cancelled, false);
  assert.equal(fs.readdirSync(home.root).some((n) => n.startsWith('Never-Written')), false);
  const target = path.join(home.root, 'Night-Drive.json');
  await host.dialogAnswers([target]);
  await host.eval(`(async () => {
    document.getElementById('presetName').value = 'Night Drive';
    await exportPreset();
  })()`);
  await host.waitFor("document.getElementById('adModal-message').textContent === 'Preset exported as “Night-Drive.json”'");
  const file = JSON.parse(fs.readFileSync(target, 'utf8'));
  assert.deepEqual([file._format, file.name, file._folder], ['Velmora-Preset-v1', 'Night-Drive', '']);
  const log = await host.dialogLog();
  const save = log.filter((d) => d.kind === 'save').pop();
  assert.match(save.options.defaultPath, /(^|\/)Night-Drive\.json$/);
  assert.deepEqual(save.options.filters, [{ name: 'JSON', extensions: ['json'] }]);
});
