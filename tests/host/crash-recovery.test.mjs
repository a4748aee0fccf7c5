// A crashed web process loses nothing: the real host under Xvfb, its web processes ended with a real
// SIGKILL or brought down by a Vorbis file the decoder cannot take. The page comes back marked as reloaded, says so, and offers the recovery copy of the
// settings, which it keeps in the application-data folder after each edit; repeated crashes stop
// the reloading with a native notice, and a window with no page asks natively before it closes. A
// clean quit removes the copy; a host killed outright offers it at the next start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { startXvfb, tempHome, startHost, waitUntil, buildDir, run } from './harness.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

let x;
before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

const modalOpen = "document.getElementById('adModal-overlay').classList.contains('active')";
const shownDialog = `({
  title: document.getElementById('adModal-title').textContent,
  icon: document.getElementById('adModal-icon').textContent,
  message: document.getElementById('adModal-message').textContent,
  buttons: [...document.querySelectorAll('#adModal-buttons button')].map((b) => b.textContent),
})`;
const click = (label) => `([...document.querySelectorAll('#adModal-buttons button')].find((b) => b.textContent === ${JSON.stringify(label)}).click(), true)`;
const crashNotice = {
  title: 'Page Reloaded', icon: '⚠', message: 'The page stopped unexpectedly and was reloaded.', buttons: ['OK'],
};
const offer = {
  title: 'Restore Settings',
  icon: '↺',
  message: 'Restore the settings from your last session?\nIt did not end normally. The sound itself has to be loaded again.',
  buttons: ['Discard', 'Restore'],
};

// Edits through the page's own controls and events: two sliders, a checkbox and a module's power button.
const editSettings = `(() => {
  const set = (id, v) => {
    const el = document.getElementById(id);
    if (el.type === 'checkbox') el.checked = v;
    else el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  };
  set('decay', 7.2);
  set('delayTime', 1.25);
  set('safeModeCheck', false);
  document.querySelector('[data-layer-toggle="chorus"]').click();
  return _projCollectSettings();
})()`;

const recoveryFile = (home) => path.join(home.appData, 'recovery.json');

function readCopy(home) {
  try {
    return JSON.parse(fs.readFileSync(recoveryFile(home), 'utf8'));
  } catch {
    return null;
  }
}

// Waits until the copy on disk holds exactly these settings (the control channel's answers come
// with their keys sorted, so member order is not compared).
async function waitForCopy(home, settings) {
  await waitUntil(() => {
    const copy = readCopy(home);
    return copy && copy.format === 'vlm-recovery' && isDeepStrictEqual(copy.settings, settings);
  }, { what: 'the recovery copy to hold the edited settings' });
}

// The WebKit web processes below the host, found from the parent links in /proc.
function webProcesses(hostPid) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const exe = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0')[0];
      if (ppid === hostPid && path.basename(exe) === 'WebKitWebProcess') out.push(Number(name));
    } catch { /* gone meanwhile */ }
  }
  return out;
}

// Ends every web process of the host the way a crash does; returns how many there were.
async function crashPages(host) {
  const { pid } = await host.info();
  const pids = webProcesses(pid);
  assert.ok(pids.length > 0, 'the host has a web process');
  for (const p of pids) process.kill(p, 'SIGKILL');
  await waitUntil(() => pids.every((p) => !fs.existsSync(`/proc/${p}/cmdline`) ||
    fs.readFileSync(`/proc/${p}/stat`, 'utf8').includes(') Z')), { what: 'the web processes to end' });
  return pids.length;
}

// The reloaded page (a new document: the marker set before the crash is gone) has booted and shows a dialog.
async function waitForReloadedDialog(host, windowLabel = 'main') {
  await host.waitFor(`window.vlmBooted === true && window.__beforeCrash !== true && ${modalOpen}`,
    { window: windowLabel, timeout: 60000, interval: 100 });
  return host.eval(shownDialog, windowLabel);
}

// Ogg's page checksum: CRC-32, polynomial 0x04c11db7, not reflected, starting from 0.
const oggCrcTable = Array.from({ length: 256 }, (_, i) => {
  let r = i << 24;
  for (let j = 0; j < 8; j++) r = (r & 0x80000000) ? ((r << 1) ^ 0x04c11db7) : (r << 1);
  return r >>> 0;
});
function oggCrc(bytes) {
  let c = 0;
  for (const b of bytes) c = ((c << 8) ^ oggCrcTable[((c >>> 24) ^ b) & 0xff]) >>> 0;
  return c;
}

// An Ogg Vorbis file (sox) whose identification header declares a sample rate of 0xFFFFFFFF, its
// first page's checksum made right again, so that only the rate is wrong.
function vorbisWithImpossibleRate() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-vorbis-'));
  try {
    fs.writeFileSync(path.join(dir, 'tone.wav'), wavBytes({ channels: 1, rate: 44100, frames: 22050 }));
    execFileSync('sox', [path.join(dir, 'tone.wav'), path.join(dir, 'tone.ogg')]);
    const ogg = fs.readFileSync(path.join(dir, 'tone.ogg'));
    const segments = ogg[26];
    const body = 27 + segments;
    let bodySize = 0;
    for (let i = 0; i < segments; i++) bodySize += ogg[27 + i];
    // Packet type 1, "vorbis", version (4 bytes), channels (1), then the rate.
    assert.equal(ogg.toString('latin1', body, body + 7), '\x01vorbis');
    ogg.writeUInt32LE(0xffffffff, body + 12);
    ogg.writeUInt32LE(0, 22);
    ogg.writeUInt32LE(oggCrc(ogg.subarray(0, body + bodySize)), 22);
    return ogg;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function withHost(fn, { home = tempHome(), keepHome = false, dialogAnswers } = {}) {
  const host = await startHost({ display: x.display, home, dialogAnswers });
  try {
    await host.waitForBoot();
    await fn(host, home);
  } finally {
    await host.stop();
    if (!keepHome) home.cleanup();
  }
}

test('a crashed page is loaded again, says so, and gives back the settings of its recovery copy', { timeout: 180000 }, () =>
  withHost(async (host, home) => {
    assert.equal(readCopy(home), null, 'no copy before any edit');
    const edited = await host.eval(editSettings);
    await waitForCopy(home, edited);

    await host.eval('(window.__beforeCrash = true)');
    await crashPages(host);
    assert.deepEqual(await waitForReloadedDialog(host), crashNotice);
    // The crash mark has left the address, so a later reload reports nothing.
    assert.equal(await host.eval('location.search'), '');
    await host.eval(click('OK'));
    await host.waitFor(`${modalOpen} && document.getElementById('adModal-title').textContent === 'Restore Settings'`);
    assert.deepEqual(await host.eval(shownDialog), offer);
    await host.eval(click('Restore'));
    await host.waitFor('!' + modalOpen);

    assert.deepEqual(await host.eval('_projCollectSettings()'), edited);
    assert.equal(await host.eval('_projDirty'), true, 'restored settings are an unsaved change');
    // The copy stays while the restored settings are unsaved: a second crash loses nothing either.
    assert.deepEqual(readCopy(home).settings, edited);
    assert.deepEqual((await host.dialogLog()).filter((d) => d.kind === 'notice'), []);
    assert.deepEqual(await host.windows(), ['main']);
  }));

test('a Vorbis file that brings the decoder down takes nothing with it', { timeout: 180000 }, (t) =>
  withHost(async (host, home) => {
    const edited = await host.eval(editSettings);
    await waitForCopy(home, edited);
    await host.eval('(window.__beforeCrash = true)');
    const bytes = JSON.stringify(vorbisWithImpossibleRate().toString('base64'));
    const decoded = await host.eval(`(async () => {
      const bytes = Uint8Array.from(atob(${bytes}), (c) => c.charCodeAt(0));
      try {
        await new AudioContext().decodeAudioData(bytes.buffer);
        return 'decoded';
      } catch (err) {
        return 'refused';
      }
    })()`).catch(() => null);
    if (decoded !== null) {
      t.skip('this GStreamer ' + decoded + ' the file without ending the web process');
      return;
    }
    assert.deepEqual(await waitForReloadedDialog(host), crashNotice);
    await host.eval(click('OK'));
    await host.waitFor(`${modalOpen} && document.getElementById('adModal-title').textContent === 'Restore Settings'`);
    await host.eval(click('Restore'));
    await host.waitFor('!' + modalOpen);
    assert.deepEqual(await host.eval('_projCollectSettings()'), edited);
  }));

test('Discard in the offer removes the copy and keeps the defaults', { timeout: 180000 }, () =>
  withHost(async (host, home) => {
    const defaults = await host.eval('_projCollectSettings()');
    await waitForCopy(home, await host.eval(editSettings));
    await host.eval('(window.__beforeCrash = true)');
    await crashPages(host);
    assert.deepEqual(await waitForReloadedDialog(host), crashNotice);
    await host.eval(click('OK'));
    await host.waitFor(`${modalOpen} && document.getElementById('adModal-title').textContent === 'Restore Settings'`);
    await host.eval(click('Discard'));
    await waitUntil(() => !fs.existsSync(recoveryFile(home)), { what: 'the copy to be removed' });
    assert.deepEqual(await host.eval('_projCollectSettings()'), defaults);
    assert.equal(await host.eval('_projDirty'), false);
  }));

test('a pop-out window is loaded again too and reports the crash, and only the main window offers the copy',
  { timeout: 180000 }, () => withHost(async (host, home) => {
    const edited = await host.eval(editSettings);
    await waitForCopy(home, edited);
    await host.eval("vlmHost.window.open({ label: 'vlm-effects', url: '/?view=effects', title: 'Effects', width: 700, height: 500 })");
    await waitUntil(async () => (await host.windows()).includes('vlm-effects'), { what: 'the pop-out window' });
    await host.waitForBoot({ window: 'vlm-effects' });
    for (const label of ['main', 'vlm-effects']) await host.eval('(window.__beforeCrash = true)', label);

    await crashPages(host);
    assert.deepEqual(await waitForReloadedDialog(host, 'vlm-effects'), crashNotice);
    assert.equal(await host.eval('location.search', 'vlm-effects'), '?view=effects');
    assert.equal(await host.eval("document.documentElement.classList.contains('vlm-child-window')", 'vlm-effects'), true);
    await host.eval(click('OK'), 'vlm-effects');
    await host.waitFor('!' + modalOpen, { window: 'vlm-effects' });
    assert.equal(await host.eval('_adQueue.length', 'vlm-effects'), 0, 'no offer waits in the pop-out');

    assert.deepEqual(await waitForReloadedDialog(host), crashNotice);
    await host.eval(click('OK'));
    await host.waitFor(`${modalOpen} && document.getElementById('adModal-title').textContent === 'Restore Settings'`);
    await host.eval(click('Restore'));
    await host.waitFor('!' + modalOpen);
    assert.deepEqual(await host.eval('_projCollectSettings()'), edited);
    assert.deepEqual((await host.windows()).sort(), ['main', 'vlm-effects']);
  }));

test('after repeated crashes the page is left with a native notice; closing then asks natively and keeps the copy',
  { timeout: 240000 }, () => withHost(async (host, home) => {
    const edited = await host.eval(editSettings);
    await waitForCopy(home, edited);
    // Two crashes are answered with a reload each.
    for (let i = 0; i < 2; i++) {
      await host.eval('(window.__beforeCrash = true)');
      await crashPages(host);
      assert.deepEqual(await waitForReloadedDialog(host), crashNotice, `reload ${i + 1}`);
    }
    assert.deepEqual((await host.dialogLog()).filter((d) => d.kind === 'notice'), []);

    // The third within a minute is not: the window stays, with a native notice instead.
    await host.eval('(window.__beforeCrash = true)');
    await crashPages(host);
    const notice = await waitUntil(async () => (await host.dialogLog()).find((d) => d.kind === 'notice'),
      { what: 'the native notice' });
    assert.match(notice.message, /stopped unexpectedly again and was not reloaded/);
    assert.deepEqual(await host.windows(), ['main']);
    await assert.rejects(host.eval('1'), 'no page answers');
    assert.equal(host.running, true);

    // A close request cannot ask the page: the native question; "Reload Page" (false) brings it back.
    const xid = String((await host.info()).xids.main);
    const closeButton = () => run(path.join(buildDir(), 'vlm_xtool'), ['close', xid], { env: { ...process.env, DISPLAY: x.display } });
    await host.dialogAnswers([false]);
    await closeButton();
    const question = await waitUntil(async () => (await host.dialogLog()).find((d) => d.kind === 'question'),
      { what: 'the native close question' });
    assert.deepEqual(question.buttons, ['Reload Page', 'Close Window']);
    assert.match(question.message, /cannot ask about unsaved changes/);
    assert.deepEqual(await waitForReloadedDialog(host), crashNotice);
    assert.equal(host.running, true);

    // Crashed again: reloading has started over, so the page comes back once more.
    await host.eval('(window.__beforeCrash = true)');
    await crashPages(host);
    assert.deepEqual(await waitForReloadedDialog(host), crashNotice);
    await host.eval('(window.__beforeCrash = true)');
    await crashPages(host);
    assert.deepEqual(await waitForReloadedDialog(host), crashNotice);
    await host.eval('(window.__beforeCrash = true)');
    await crashPages(host);
    await waitUntil(async () => (await host.dialogLog()).filter((d) => d.kind === 'notice').length === 2,
      { what: 'the second native notice' });

    // "Close Window" (true) closes; the copy stays for the next start.
    await host.dialogAnswers([true]);
    await closeButton();
    const end = await host.exited;
    assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null });
    assert.deepEqual(readCopy(home).settings, edited);
  }));

test('a clean quit removes the copy', { timeout: 180000 }, () =>
  withHost(async (host, home) => {
    await waitForCopy(home, await host.eval(editSettings));
    await host.activateMenu('vlm-quit');
    await host.waitFor(`${modalOpen} && document.getElementById('adModal-title').textContent === 'Unsaved Changes'`);
    const clicked = host.eval(click("Don't Save")).catch(() => {});
    const end = await host.exited;
    await clicked;
    assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null });
    assert.equal(fs.existsSync(recoveryFile(home)), false);
  }));

test('quitting while the offer after a crash is still open keeps the copy, and the next start offers it', { timeout: 240000 }, async () => {
  const home = tempHome();
  try {
    let edited;
    await withHost(async (host) => {
      edited = await host.eval(editSettings);
      await waitForCopy(home, edited);
      await host.eval('(window.__beforeCrash = true)');
      await crashPages(host);
      assert.deepEqual(await waitForReloadedDialog(host), crashNotice);
      // Nothing is unsaved in the reloaded page, so the quit asks nothing.
      await host.activateMenu('vlm-quit');
      const end = await host.exited;
      assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null });
      assert.deepEqual(readCopy(home).settings, edited);
    }, { home, keepHome: true });

    await withHost(async (host) => {
      await host.waitFor(modalOpen);
      assert.deepEqual(await host.eval(shownDialog), offer);
      await host.eval(click('Restore'));
      await host.waitFor('!' + modalOpen);
      assert.deepEqual(await host.eval('_projCollectSettings()'), edited);
    }, { home, keepHome: true });
  } finally {
    home.cleanup();
  }
});

test('a host killed outright offers the copy at the next start, and the restored settings match', { timeout: 240000 }, async () => {
  const home = tempHome();
  try {
    let edited;
    await withHost(async (host) => {
      edited = await host.eval(editSettings);
      await waitForCopy(home, edited);
      process.kill((await host.info()).pid, 'SIGKILL');
      await host.exited;
    }, { home, keepHome: true });

    await withHost(async (host) => {
      await host.waitFor(modalOpen);
      assert.deepEqual(await host.eval(shownDialog), offer);
      assert.equal(await host.eval('_adQueue.length'), 0, 'no crash notice: this page was not reloaded');
      await host.eval(click('Restore'));
      await host.waitFor('!' + modalOpen);
      assert.deepEqual(await host.eval('_projCollectSettings()'), edited);
    }, { home, keepHome: true });
  } finally {
    home.cleanup();
  }
});
