// Projects in the real host under Xvfb: a project saved with a sound, a render and changed settings
// opens in a fresh start of the program with the same settings and bit-identical audio; the
// shortcuts reach the project manager; a save killed halfway leaves the previous file whole; a
// saved project quits without a question; and damaged or hostile files opened in the real web view
// are refused or named, and never saved over. Native dialogs take the harness's queued answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost, waitUntil } from './harness.mjs';
import { wavBytes } from '../fixtures/audio.mjs';
import { ENTRY, archive, f32Entry, manifestText, soundEntries, zerosDeflated } from '../fixtures/projects.mjs';
import { seededRandom } from '../fixtures/seeded.mjs';

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(async () => { if (xvfb) await xvfb.stop(); });

// Loads the WAV at `path` through the host's file service, changes settings away from the page's
// start values and renders.
const loadAndRender = (file) => `(async () => {
  await ensureAudioContextRunning();
  handleFileUpload(await _importReadHostFile(${JSON.stringify(file)}));
  while (!originalBuffer) await new Promise((r) => setTimeout(r, 20));
  setBPM(96);
  const set = (id, v) => {
    const el = document.getElementById(id);
    el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  set('decay', 7.5);
  set('tailLength', 0.4);
  set('originalMix', 25);
  toggleLayer('reverb');
  return processAudio();
})()`;

// What must survive a save and a reopen: the settings record, the slice levels, and a digest of
// every buffer's samples.
const STATE = `(async () => {
  const digest = async (arrays) => {
    if (!arrays) return null;
    const parts = [];
    for (const a of arrays) {
      const bytes = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
      const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      parts.push(a.length + ':' + Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join(''));
    }
    return parts;
  };
  const channels = (b) => (b ? Array.from({ length: b.numberOfChannels }, (_, c) => b.getChannelData(c)) : null);
  return {
    settings: JSON.stringify(_projCollectSettings()),
    levels: [_lastRmsGain, _lastSafeGain],
    original: await digest(channels(originalBuffer)),
    originalRate: originalBuffer && originalBuffer.sampleRate,
    processed: await digest(channels(processedBuffer)),
    cache: await digest([_prePosmapL, _prePosmapR, _prePosmapDryL, _prePosmapDryR].filter(Boolean)),
    cacheRate: _prePosmapSampleRate,
    cacheStart: _prePosmapSourceStart,
  };
})()`;

async function started(home) {
  const host = await startHost({ display: xvfb.display, home });
  await host.waitForBoot();
  return host;
}

// Presses a key until the host's dialog log shows a new dialog of `kind` (a press can be lost
// while the window takes focus); never presses again once the dialog was asked.
async function keyUntilDialog(host, keys, kind) {
  const before = (await host.dialogLog()).filter((d) => d.kind === kind).length;
  const asked = async () => (await host.dialogLog()).filter((d) => d.kind === kind).length > before;
  await host.key(keys);
  await waitUntil(async () => {
    if (await asked()) return true;
    await host.key(keys);
    return asked();
  }, { what: `the ${kind} dialog after ${keys}`, interval: 2000 });
}

test('a saved project opens in a fresh start with the same settings and bit-identical audio', { timeout: 300000 }, async () => {
  const home = tempHome();
  try {
    const folder = path.join(home.home, 'Projects');
    fs.mkdirSync(folder);
    const wav = path.join(home.home, 'Drone take.wav');
    fs.writeFileSync(wav, wavBytes({ rate: 48000, frames: 24000, sample: (i, c) => 0.4 * Math.sin(i * (0.021 + 0.004 * c)) }));
    const file = path.join(folder, 'take2.vlm');

    let saved;
    const first = await started(home);
    try {
      assert.equal(await first.eval(loadAndRender(wav)), true);
      assert.equal(await first.eval('_projDirty'), true);
      saved = await first.eval(STATE);
      assert.ok(saved.processed && saved.cache.length === 4, 'a render and its caches exist');
      // Save As while Untitled suggests "My Project.vlm" in the project folder (one "/" between).
      await first.eval(`_VLMPrefs.set('projectFolder', ${JSON.stringify(folder + '//')})`);
      await first.dialogAnswers([file]);
      assert.equal(await first.eval('saveProjectAs()'), true);
      const ask = (await first.dialogLog()).filter((d) => d.kind === 'save');
      assert.equal(ask.length, 1);
      assert.equal(ask[0].options.defaultPath, folder + '/My Project.vlm');
      assert.deepEqual(ask[0].options.filters, [{ name: 'Velmora Project', extensions: ['vlm'] }]);
      assert.deepEqual(await first.eval('[_projName, _projFilePath, _projDirty, _recentProjects[0].name]'),
        ['take2', file, false, 'take2']);
      assert.equal(await first.eval('document.getElementById("projectDirtyDot").hidden'), true);
    } finally {
      await first.stop();
    }
    execFileSync('unzip', ['-tq', file]);

    const second = await started(home);
    try {
      assert.deepEqual(await second.eval('_recentProjects.map((e) => [e.name, e.path])'), [['take2', file]]);
      // Ctrl+O reaches the manager and opens through the native dialog.
      await second.dialogAnswers([file]);
      await keyUntilDialog(second, 'ctrl+o', 'open');
      await second.waitFor('_projName === "take2" && originalBuffer !== null && processedBuffer !== null');
      const reopened = await second.eval(STATE);
      assert.deepEqual(reopened, saved);
      assert.deepEqual(await second.eval('[_projFilePath, _projDirty, uploadedFileName]'), [file, false, 'take2']);

      // Ctrl+S writes to the known path without a dialog; Ctrl+Shift+S asks, and a cancel keeps the flag.
      await second.eval(`(() => { const el = document.getElementById('decay'); el.value = '3';
        el.dispatchEvent(new Event('input', { bubbles: true })); })()`);
      assert.equal(await second.eval('_projDirty'), true);
      const before = fs.statSync(file).mtimeMs;
      const dialogs = (await second.dialogLog()).length;
      await waitUntil(async () => {
        if (!(await second.eval('_projDirty'))) return true;
        await second.key('ctrl+s');
        return second.waitFor('!_projDirty', { timeout: 3000 }).then(() => true, () => false);
      }, { what: 'Ctrl+S to save', interval: 500 });
      assert.equal((await second.dialogLog()).length, dialogs, 'no dialog for a save to the known path');
      assert.ok(fs.statSync(file).mtimeMs >= before);
      await second.eval(`(() => { const el = document.getElementById('decay'); el.value = '5';
        el.dispatchEvent(new Event('input', { bubbles: true })); })()`);
      await second.dialogAnswers([null]);
      await keyUntilDialog(second, 'ctrl+shift+s', 'save');
      await second.waitFor('_projSaving === null');
      assert.deepEqual(await second.eval('[_projDirty, _projName, _projFilePath]'), [true, 'take2', file]);
    } finally {
      await second.stop();
    }
  } finally {
    home.cleanup();
  }
});

test('a save killed halfway leaves the previous project file intact', { timeout: 240000 }, async () => {
  const home = tempHome();
  try {
    const wav = path.join(home.home, 'source.wav');
    fs.writeFileSync(wav, wavBytes({ rate: 48000, frames: 48000 }));
    const file = path.join(home.home, 'keep.vlm');
    const host = await started(home);
    try {
      assert.equal(await host.eval(loadAndRender(wav)), true);
      await host.dialogAnswers([file]);
      assert.equal(await host.eval('saveProjectAs()'), true);
      const old = fs.readFileSync(file);

      // The next save of a .vlm stops after its bytes reach the temporary file; then the program dies.
      await host.eval(`(() => { const el = document.getElementById('decay'); el.value = '11';
        el.dispatchEvent(new Event('input', { bubbles: true })); })()`);
      await host.holdWrites('.vlm');
      await host.eval('(window.__save = saveProject(), true)');
      const [held] = await waitUntil(async () => {
        const list = await host.heldWrites();
        return list.length > 0 && list[0].written > 0 ? list : null;
      }, { what: 'the save to reach its temporary file' });
      assert.equal(held.path, file);
      assert.equal(fs.statSync(held.temp).size, held.written);
      host.proc.kill('SIGKILL');
      assert.equal((await host.exited).signal, 'SIGKILL');

      assert.ok(fs.readFileSync(file).equals(old), 'the previous project survives byte for byte');
      execFileSync('unzip', ['-tq', file]);
      // What the killed save left is a hidden temporary file, never another project.
      const projects = fs.readdirSync(home.home).filter((n) => /\.vlm$/i.test(n));
      assert.deepEqual(projects, ['keep.vlm']);
      assert.match(path.basename(held.temp), /^\.keep\.vlm\..+\.tmp$/);
    } finally {
      await host.stop();
    }
  } finally {
    home.cleanup();
  }
});

test('a save the host refuses halfway keeps the previous file byte for byte and says so', { timeout: 240000 }, async () => {
  const home = tempHome();
  try {
    // Ten seconds of noise: an archive of several parts, so the refusal comes after some were written.
    const random = seededRandom(5);
    const wav = path.join(home.home, 'noise.wav');
    fs.writeFileSync(wav, wavBytes({ rate: 48000, frames: 480000, sample: () => 0.5 * (random.next() * 2 - 1) }));
    const file = path.join(home.home, 'refused.vlm');
    const host = await started(home);
    try {
      assert.equal(await host.eval(loadAndRender(wav)), true);
      await host.dialogAnswers([file]);
      assert.equal(await host.eval('saveProjectAs()'), true);
      const old = fs.readFileSync(file);
      assert.ok(old.length > 8 * 1024 * 1024, 'the archive needs more than one part: ' + old.length);
      // What the host streamed is a whole archive: every entry deflated, in order, CRCs right.
      execFileSync('unzip', ['-tq', file]);
      const listing = execFileSync('unzip', ['-Z', '-v', file], { encoding: 'utf8' });
      assert.deepEqual([...listing.matchAll(/compression method:\s+(\S+)/g)].map((m) => m[1]),
        ['deflated', 'deflated', 'deflated', 'deflated', 'deflated', 'deflated']);

      await host.eval(`(() => { const el = document.getElementById('decay'); el.value = '11';
        el.dispatchEvent(new Event('input', { bubbles: true })); })()`);
      await host.refuseWrites('.vlm');
      assert.equal(await host.eval('saveProject()'), false);
      assert.deepEqual(await host.eval(`({ dirty: _projDirty, path: _projFilePath,
        title: document.getElementById('adModal-title').textContent,
        message: document.getElementById('adModal-message').textContent,
        shown: document.getElementById('adModal-overlay').classList.contains('active') })`),
      { dirty: true, path: file, title: 'Save Failed', message: 'The project could not be saved to:\n' + file, shown: true });
      assert.ok(fs.readFileSync(file).equals(old), 'the previous project survives byte for byte');
      assert.deepEqual(fs.readdirSync(home.home).filter((n) => n.includes('refused')), ['refused.vlm'],
        'no temporary file is left');
    } finally {
      await host.stop();
    }
  } finally {
    home.cleanup();
  }
});

test('after a save the program quits without asking', { timeout: 180000 }, async () => {
  const home = tempHome();
  try {
    const file = path.join(home.home, 'quit.vlm');
    const host = await started(home);
    try {
      await host.eval(`(() => { const el = document.getElementById('decay'); el.value = '6';
        el.dispatchEvent(new Event('input', { bubbles: true })); })()`);
      assert.equal(await host.eval('_projDirty'), true);
      await host.dialogAnswers([file]);
      assert.equal(await host.eval('saveProject()'), true);
      assert.equal(await host.eval('_projDirty'), false);
      await host.key('ctrl+q');
      const end = await host.exited;
      assert.deepEqual(end, { code: 0, signal: null });
      assert.ok(fs.existsSync(file));
    } finally {
      await host.stop();
    }
  } finally {
    home.cleanup();
  }
});

test('in the real web view, bombs are refused, damage is named and Save asks for a new file', { timeout: 300000 }, async () => {
  const home = tempHome();
  try {
    const random = seededRandom(7);
    const MIB = 1 << 20;
    const files = {
      'settings-bomb.vlm': archive({ ...soundEntries(random), [ENTRY.settings]: { deflated: zerosDeflated(1536 * MIB), size: 100 } }),
      'audio-bomb.vlm': archive({ ...soundEntries(random), [ENTRY.original]: {
        deflated: zerosDeflated(12 + 8 * 268435452, f32Entry({ rate: 48000, frames: 268435452, bodyBytes: 0 })), size: 12 + 8 * 268435452 } }),
      'poisoned.vlm': archive({ ...soundEntries(random), [ENTRY.original]: f32Entry({ frames: 3, samples: [NaN, Infinity, -Infinity, 1e38, -1e38, 0.5] }) }),
      'hurt.vlm': archive({ ...soundEntries(random), [ENTRY.manifest]: '{"name": ' + '['.repeat(5000) + ']'.repeat(5000) + '}',
        [ENTRY.settings]: '{"domInputs": ',
        [ENTRY.processed]: f32Entry({ frames: 3, bodyBytes: 16 }) }),
    };
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(home.home, name), bytes);
    const hurt = path.join(home.home, 'hurt.vlm');
    const healed = path.join(home.home, 'healed.vlm');
    const wav = path.join(home.home, 'previous.wav');
    fs.writeFileSync(wav, wavBytes({ rate: 48000, frames: 4800 }));

    const host = await started(home);
    try {
      assert.equal(await host.eval(loadAndRender(wav)), true);
      await host.eval('(window.__before = [originalBuffer, processedBuffer], _projName = "Previous", _projSetDirty(false), true)');
      const alerts = async () => (await host.dialogLog()).filter((d) => d.kind === 'alert').map((d) => d.message);
      const refusals = [
        ['settings-bomb.vlm', 'Could not read project file: settings.json: entry inflates past its 100 bytes'],
        ['audio-bomb.vlm', /^Could not read project file: audio\/original\.f32: entry claims 2147483628 bytes of audio from \d+ compressed$/],
      ];
      for (const [file, message] of refusals) {
        const seen = (await alerts()).length;
        await host.dialogAnswers([path.join(home.home, file)]);
        assert.equal(await host.eval('openProject()'), false, file);
        const shown = (await alerts()).slice(seen);
        assert.equal(shown.length, 1, file);
        if (typeof message === 'string') assert.equal(shown[0], message, file);
        else assert.match(shown[0], message, file);
        assert.deepEqual(await host.eval('[originalBuffer === __before[0], processedBuffer === __before[1], _projName, _projDamaged]'),
          [true, true, 'Previous', false], file);
      }

      const finite = `[originalBuffer, processedBuffer].every((b) => !b || Array.from({ length: b.numberOfChannels },
        (_, c) => b.getChannelData(c)).every((d) => d.every(Number.isFinite)))`;
      await host.dialogAnswers([path.join(home.home, 'poisoned.vlm')]);
      assert.equal(await host.eval('openProject()'), true);
      assert.deepEqual(await host.eval(`[${finite}, originalBuffer.length, processedBuffer.length]`), [true, 3, 2]);
      assert.equal(await host.eval('document.getElementById("adModal-overlay").classList.contains("active")'), false);

      const hurtBytes = fs.readFileSync(hurt);
      await host.dialogAnswers([hurt]);
      assert.equal(await host.eval('openProject()'), true);
      assert.deepEqual(await host.eval(`(() => {
        const shown = document.getElementById('adModal-message').textContent;
        document.querySelector('#adModal-buttons .btn-primary').click();
        return [shown, originalBuffer !== null, processedBuffer, _projDamaged];
      })()`), ['Opened with problems: manifest.json, settings.json, audio/processed.f32', true, null, true]);

      // Save asks where (the damaged file stays as it was); afterwards Save writes the new file.
      const edit = (v) => host.eval(`(() => { const el = document.getElementById('decay'); el.value = '${v}';
        el.dispatchEvent(new Event('input', { bubbles: true })); return _projDirty; })()`);
      assert.equal(await edit(4), true);
      const saves = async () => (await host.dialogLog()).filter((d) => d.kind === 'save').length;
      const asked = await saves();
      await host.dialogAnswers([healed]);
      assert.equal(await host.eval('saveProject()'), true);
      assert.equal(await saves(), asked + 1);
      assert.ok(fs.readFileSync(hurt).equals(hurtBytes), 'the damaged file is untouched');
      execFileSync('unzip', ['-tq', healed]);
      assert.deepEqual(await host.eval('[_projName, _projFilePath, _projDamaged, _projDirty]'), ['healed', healed, false, false]);
      assert.equal(await edit(5), true);
      assert.equal(await host.eval('saveProject()'), true);
      assert.equal(await saves(), asked + 1, 'no dialog for the second save');
      const settings = execFileSync('unzip', ['-p', healed, ENTRY.settings], { encoding: 'utf8' });
      assert.equal(JSON.parse(settings).domInputs.decay.value, '5');
      assert.ok(fs.readFileSync(hurt).equals(hurtBytes), 'the damaged file is still untouched');
    } finally {
      await host.stop();
    }
  } finally {
    home.cleanup();
  }
});
