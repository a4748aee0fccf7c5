// Bad files under the real host: a named pipe where a library store file should be (the program
// still starts and every store saves again; nothing ever waits on the pipe), and writes killed with
// SIGKILL in the middle (the old files stay whole, and the next start leaves no temporary file,
// neither in the application-data folder nor beside a project saved in the home folder).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost, waitUntil } from './harness.mjs';

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(async () => { if (xvfb) await xvfb.stop(); });

// The library's stores: key, _VLMCache field, file in the application-data folder.
const STORES = [
  ['presets', 'presets', 'presets.json'],
  ['presetMeta', 'meta', 'preset-meta.json'],
  ['envShapes', 'shapes', 'env-shapes.json'],
  ['posmapPresets', 'posmapPresets', 'posmap-presets.json'],
  ['favorites', 'favorites', 'favorites.json'],
];

const TEMP = /^\..+\.vlm-[a-z0-9]{10}\.tmp$/;

async function booted(home) {
  const host = await startHost({ display: xvfb.display, home });
  await host.waitForBoot();
  await host.waitFor('_vlmStorageLoaded === true');
  return host;
}

test('a named pipe at every store file: the program starts, each is set aside, every store saves again', { timeout: 180000 }, async (t) => {
  const home = tempHome();
  t.after(() => home.cleanup());
  fs.mkdirSync(home.appData, { recursive: true });
  for (const [, , file] of STORES) execFileSync('mkfifo', [path.join(home.appData, file)]);
  const host = await booted(home);
  try {
    const records = await host.eval('VLMStorage.setAside.map((r) => ({ key: r.key, file: r.file }))');
    assert.deepEqual(records.map((r) => r.key).sort(), STORES.map((s) => s[0]).sort());
    for (const rec of records) {
      assert.ok(fs.lstatSync(path.join(home.appData, rec.file)).isFIFO(), 'the pipe was moved aside: ' + rec.file);
    }
    // Each way of reading refuses a pipe at once, saying what it is.
    const pipe = path.join(home.appData, records[0].file);
    const reads = await host.eval(`(async () => {
      const out = [];
      for (const f of [() => vlmHost.fs.readTextFile(${JSON.stringify(pipe)}), () => vlmHost.fs.readFile(${JSON.stringify(pipe)}),
        () => vlmHost.sound.decodeToWav(${JSON.stringify(pipe)})]) {
        try { await f(); out.push('read'); } catch (e) { out.push(e.message); }
      }
      return out;
    })()`);
    assert.deepEqual(reads, Array(3).fill(`failed to read "${pipe}": it is a named pipe, not a file`));
    for (const [key, field, file] of STORES) {
      const value = { ['Fresh ' + key]: { n: 1 } };
      const ok = await host.eval(`(async () => { _VLMCache.${field} = ${JSON.stringify(value)};
        return _vlmSave(${JSON.stringify(key)}, _VLMCache.${field}); })()`);
      assert.equal(ok, true, key);
      const p = path.join(home.appData, file);
      assert.ok(fs.lstatSync(p).isFile(), file);
      assert.deepEqual(JSON.parse(fs.readFileSync(p, 'utf8')), value, file);
    }
  } finally {
    await host.stop();
  }
});

test('a named pipe at one store file leaves the other stores loaded', { timeout: 180000 }, async (t) => {
  const home = tempHome();
  t.after(() => home.cleanup());
  fs.mkdirSync(home.appData, { recursive: true });
  execFileSync('mkfifo', [path.join(home.appData, 'presets.json')]);
  fs.writeFileSync(path.join(home.appData, 'preset-meta.json'), JSON.stringify({ Keep: { artist: 'Ana' } }));
  fs.writeFileSync(path.join(home.appData, 'env-shapes.json'), JSON.stringify({ Arc: { points: [[0, 0], [1, 1]] } }));
  fs.writeFileSync(path.join(home.appData, 'posmap-presets.json'), JSON.stringify({ Wide: { spread: 2 } }));
  fs.writeFileSync(path.join(home.appData, 'favorites.json'), JSON.stringify({ 'user::Keep': true }));
  const host = await booted(home);
  try {
    const state = await host.eval(`({ presets: Object.keys(_VLMCache.presets), meta: _VLMCache.meta.Keep,
      shapes: Object.keys(_VLMCache.shapes), posmap: Object.keys(_VLMCache.posmapPresets),
      fav: _isFavorite('Keep', 'user'), aside: VLMStorage.setAside.map((r) => r.key) })`);
    assert.deepEqual(state, { presets: [], meta: { artist: 'Ana' }, shapes: ['Arc'], posmap: ['Wide'], fav: true,
      aside: ['presets'] });
  } finally {
    await host.stop();
  }
});

test('writes killed in the middle keep the old files whole, and the next start removes their temporary files', { timeout: 240000 }, async (t) => {
  const home = tempHome();
  t.after(() => home.cleanup());
  const library = path.join(home.appData, 'presets.json');
  const project = path.join(home.home, 'keep.vlm');
  const oldPresets = { Keep: { decay: 2 } };
  let host = await booted(home);
  let oldProject;
  try {
    assert.equal(await host.eval(`_vlmSave('presets', _VLMCache.presets = ${JSON.stringify(oldPresets)})`), true);
    await host.eval(`(() => { const el = document.getElementById('decay'); el.value = '6';
      el.dispatchEvent(new Event('input', { bubbles: true })); })()`);
    await host.dialogAnswers([project]);
    assert.equal(await host.eval('saveProjectAs()'), true);
    oldProject = fs.readFileSync(project);

    // A library file written through the binary channel, then a project save: each stops after its
    // first part has reached its temporary file. Then the program dies.
    await host.holdWrites('presets.json');
    await host.eval(`(vlmHost.fs.writeFile(${JSON.stringify(library)}, new Uint8Array(8 << 20).fill(120)), true)`);
    await waitUntil(async () => (await host.heldWrites()).some((w) => w.path === library && w.written > 0),
      { what: 'the library write to reach its temporary file' });
    await host.holdWrites('.vlm');
    await host.eval(`(() => { const el = document.getElementById('decay'); el.value = '11';
      el.dispatchEvent(new Event('input', { bubbles: true })); return (window.__save = saveProject(), true); })()`);
    const held = await waitUntil(async () => {
      const list = await host.heldWrites();
      return list.some((w) => w.path === project && w.written > 0) ? list : null;
    }, { what: 'the project save to reach its temporary file' });
    assert.equal(held.length, 2);
    for (const w of held) {
      assert.equal(fs.statSync(w.temp).size, w.written, w.temp);
      assert.match(path.basename(w.temp), TEMP);
    }
    host.proc.kill('SIGKILL');
    assert.equal((await host.exited).signal, 'SIGKILL');
    assert.deepEqual(JSON.parse(fs.readFileSync(library, 'utf8')), oldPresets);
    assert.ok(fs.readFileSync(project).equals(oldProject), 'the previous project survives byte for byte');
    for (const w of held) assert.ok(fs.existsSync(w.temp), 'left by the kill: ' + w.temp);
  } finally {
    await host.stop();
  }

  host = await booted(home);
  try {
    for (const dir of [home.appData, home.home]) {
      assert.deepEqual(fs.readdirSync(dir).filter((n) => TEMP.test(n)), [], 'no temporary file in ' + dir);
    }
    assert.deepEqual(await host.eval('_VLMCache.presets'), oldPresets);
    assert.deepEqual(await host.eval('VLMStorage.setAside'), []);
    assert.ok(fs.readFileSync(project).equals(oldProject));
    execFileSync('unzip', ['-tq', project]);
  } finally {
    await host.stop();
  }
});
