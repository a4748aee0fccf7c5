// Self-update end to end in the real host under Xvfb: the built program runs from a copy in a
// temporary installation folder, an update server on 127.0.0.1 serves the release manifest and
// archives signed by the minisign tool (an independent signer), and the user goes through the real
// application-menu item and the page's real dialog buttons. Every bad release (tampered byte, other
// key, another signed version, an entry leaving the folder) fails with the installation folder
// untouched and quitting allowed again; a signed older release is refused as no update; a good one
// replaces the folder, and "Relaunch Now" starts the program of the new folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { startXvfb, tempHome, startHost, hostBinary, run, waitUntil, clickElement, closeWelcome } from './harness.mjs';

const env = { x: null, home: null, host: null, server: null, work: null, manifest: null, checks: 0 };
const PLATFORM = 'linux-' + os.machine();

function sha256(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// Every entry under dir (path, type, mode, content hash), and what lies beside it.
function snapshot(dir) {
  const out = [];
  const walk = (rel) => {
    for (const name of fs.readdirSync(path.join(dir, rel)).sort()) {
      const r = path.join(rel, name);
      const st = fs.lstatSync(path.join(dir, r));
      out.push([r, st.isDirectory() ? 'dir' : st.isFile() ? 'file' : 'other', st.mode, st.isFile() ? sha256(path.join(dir, r)) : '']);
      if (st.isDirectory()) walk(r);
    }
  };
  walk('');
  return { entries: out, beside: fs.readdirSync(path.dirname(dir)).sort() };
}

// A gzip tar from a list of [name, text, mode] (python's tarfile writes any name, "../x" too).
async function makeArchive(file, entries) {
  const script = `
import io, sys, json, tarfile
with tarfile.open(sys.argv[1], 'w:gz') as t:
    for name, text, mode in json.load(open(sys.argv[2])):
        data = text.encode()
        info = tarfile.TarInfo(name); info.size = len(data); info.mode = mode
        t.addfile(info, io.BytesIO(data))
`;
  const list = file + '.entries.json';
  fs.writeFileSync(list, JSON.stringify(entries));
  await run('python3', ['-c', script, file, list]);
  fs.rmSync(list);
}

async function sign(file, key, comment) {
  await run('minisign', ['-S', '-s', key, '-m', file, '-t', comment]);
  return Buffer.from(fs.readFileSync(file + '.minisig', 'utf8')).toString('base64');
}

function manifestFor(version, name, signature, extra = {}) {
  return JSON.stringify({
    ...extra, version, notes: 'Release ' + version, pub_date: '2026-12-20T10:00:00Z',
    platforms: { [PLATFORM]: { url: `http://127.0.0.1:${env.server.address().port}/a/${name}`, signature } },
  });
}

const installDir = () => path.join(env.work, 'install');
const dialogIs = (title) => `document.getElementById('adModal-overlay')?.classList.contains('active')
  && document.getElementById('adModal-title').textContent === ${JSON.stringify(title)}`;

async function pressDialogButton(label) {
  const found = await env.host.eval(`(() => {
    const b = [...document.querySelectorAll('#adModal-buttons button')].find((el) => el.textContent === ${JSON.stringify(label)});
    if (!b) return false;
    b.dataset.testButton = '1';
    return true;
  })()`);
  assert.ok(found, 'no dialog button ' + label);
  await clickElement(env.host, '#adModal-buttons [data-test-button="1"]');
}

// Check for Updates… from the application menu, up to the offer's "Update Now".
async function menuCheck() {
  await env.host.waitFor('!_updateCheckRunning');
  const before = env.checks;
  await env.host.activateMenu('vlm-check-updates');
  await waitUntil(() => env.checks > before, { what: 'the manifest request' });
}

before(async () => {
  env.work = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-update-'));
  fs.mkdirSync(installDir());
  fs.copyFileSync(hostBinary(), path.join(installDir(), 'velmora'));
  fs.chmodSync(path.join(installDir(), 'velmora'), 0o755);
  fs.writeFileSync(path.join(installDir(), 'README.txt'), 'the installed program\n');
  for (const k of ['good', 'other']) {
    await run('minisign', ['-G', '-W', '-p', path.join(env.work, k + '.pub'), '-s', path.join(env.work, k + '.key')]);
  }
  env.server = http.createServer((req, res) => {
    if (req.url === '/latest.json') {
      env.checks++;
      res.writeHead(200, { 'content-type': 'application/json' });
      return res.end(env.manifest);
    }
    if (req.url === '/a/held.tar.gz') {
      // Half the bytes, then the connection hangs until the test breaks it.
      res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': 1048576 });
      res.write(Buffer.alloc(524288));
      env.held = res;
      return undefined;
    }
    const m = /^\/a\/([\w.-]+)$/.exec(req.url);
    const file = m && path.join(env.work, 'served', m[1]);
    if (!file || !fs.existsSync(file)) { res.writeHead(404); return res.end(); }
    res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': fs.statSync(file).size });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => env.server.listen(0, '127.0.0.1', resolve));
  fs.mkdirSync(path.join(env.work, 'served'));
  fs.mkdirSync(path.join(env.work, 'tmp'));
  env.manifest = manifestFor('1.1.0', 'none.tar.gz', 'AA==');  // the running version: no update

  env.x = await startXvfb({ width: 1400, height: 900 });
  env.home = tempHome();
  const port = env.server.address().port;
  env.host = await startHost({
    display: env.x.display, home: env.home, exe: path.join(installDir(), 'velmora'),
    env: {
      TMPDIR: path.join(env.work, 'tmp'),
      VLM_TEST_UPDATE_ENDPOINT: `http://127.0.0.1:${port}/latest.json`,
      VLM_TEST_UPDATE_PUBKEY: Buffer.from(fs.readFileSync(path.join(env.work, 'good.pub'), 'utf8')).toString('base64'),
    },
  });
  await env.host.waitForBoot();
  await closeWelcome(env.host);
  // The start-up check has asked and (no update) said nothing.
  await waitUntil(() => env.checks >= 1, { what: 'the start-up check' });
  await env.host.waitFor('!_updateCheckRunning');
  assert.equal(await env.host.eval(`document.getElementById('adModal-overlay')?.classList.contains('active') || false`), false);
});

after(async () => {
  if (env.host) await env.host.stop();
  if (env.server) await new Promise((resolve) => env.server.close(resolve));
  if (env.x) await env.x.stop();
  if (env.home) env.home.cleanup();
  if (env.work) fs.rmSync(env.work, { recursive: true, force: true });
});

const GOOD_SCRIPT = '#!/bin/sh\necho "$0" > "$HOME/relaunched.txt"\n';
const goodEntries = [['velmora', GOOD_SCRIPT, 0o755], ['README.txt', 'the new version\n', 0o644], ['lib/data.txt', 'data\n', 0o644]];

test('bad releases fail the install with the folder untouched and quitting allowed again', async () => {
  const served = (n) => path.join(env.work, 'served', n);
  const goodKey = path.join(env.work, 'good.key');
  const cases = [
    { name: 'tampered.tar.gz', entries: goodEntries, key: goodKey, comment: 'version:1.2.0 build', tamper: true,
      reason: /verification failed/ },
    { name: 'otherkey.tar.gz', entries: goodEntries, key: path.join(env.work, 'other.key'), comment: 'version:1.2.0 build',
      reason: /verification failed/ },
    { name: 'version.tar.gz', entries: goodEntries, key: goodKey, comment: 'version:1.1.5 build',
      reason: /verification failed/ },
    { name: 'dotdot.tar.gz', entries: [...goodEntries, ['../x', 'outside\n', 0o644]], key: goodKey, comment: 'version:1.2.0 build',
      reason: /install failed/ },
  ];
  for (const c of cases) {
    await makeArchive(served(c.name), c.entries);
    const signature = await sign(served(c.name), c.key, c.comment);
    if (c.tamper) {
      const bytes = fs.readFileSync(served(c.name));
      bytes[Math.floor(bytes.length / 2)] ^= 0x01;
      fs.writeFileSync(served(c.name), bytes);
    }
    env.manifest = manifestFor('1.2.0', c.name, signature);
    const before = snapshot(installDir());
    const logStart = env.host.stderr().length;
    await menuCheck();
    await env.host.waitFor(dialogIs('Update Available'));
    await pressDialogButton('Update Now');
    await env.host.waitFor(dialogIs('Update Failed'), { timeout: 60000 });
    // Refused for its own reason, not by accident on the way.
    await waitUntil(() => c.reason.test(env.host.stderr().slice(logStart)), { what: String(c.reason) });
    assert.deepEqual(snapshot(installDir()), before, c.name);
    assert.equal(fs.existsSync(path.join(env.work, 'x')), false, c.name);
    assert.deepEqual(await env.host.eval(`[window._vlmUpdateInstalling, !!document.getElementById('vlmUpdateStrip')]`), [false, false]);
    await pressDialogButton('OK');
    await env.host.waitFor(`!document.getElementById('adModal-overlay').classList.contains('active')`);
    // The quit guard lets the program go again (nothing unsaved).
    assert.equal(await env.host.eval('_quitCheck()'), true, c.name);
  }
  // Nothing of the downloads is left in the temporary folder.
  assert.deepEqual(fs.readdirSync(path.join(env.work, 'tmp')).filter((n) => n.startsWith('velmora-update-')), []);
});

test('a signed older release is refused as no update', async () => {
  const file = path.join(env.work, 'served', 'old.tar.gz');
  await makeArchive(file, goodEntries);
  env.manifest = manifestFor('1.0.0', 'old.tar.gz', await sign(file, path.join(env.work, 'good.key'), 'version:1.0.0 build'));
  const before = snapshot(installDir());
  await menuCheck();
  await env.host.waitFor(dialogIs('No Updates Available'));
  assert.equal(await env.host.eval(`document.getElementById('adModal-message').textContent`), "You're up to date.");
  await pressDialogButton('OK');
  assert.deepEqual(snapshot(installDir()), before);
});

test('a release needing a newer system than this one is not offered', async () => {
  const osRelease = fs.readFileSync('/etc/os-release', 'utf8');
  const running = /^VERSION_ID="?([^"\n]*)"?$/m.exec(osRelease)[1];
  env.manifest = manifestFor('1.2.0', 'good.tar.gz', 'AA==', { minimum_macos: '999.0' });
  await menuCheck();
  await env.host.waitFor(dialogIs('Update Not Available'));
  assert.equal(await env.host.eval(`document.getElementById('adModal-message').textContent`),
    `Version 1.2.0 needs Linux 999.0 or later. This computer is running Linux ${running}, so it can't be installed here.`);
  await pressDialogButton('OK');
});

test('during a download quitting and a second install are refused; a broken download fails', async () => {
  env.manifest = manifestFor('1.1.0', 'none.tar.gz', 'AA==');
  await menuCheck();
  await env.host.waitFor(dialogIs('No Updates Available'));
  await pressDialogButton('OK');
  const refused = (js) => env.host.eval(`${js}.then(() => 'installed', (e) => String(e.message))`);
  assert.match(await refused('vlmHost.updater.downloadAndInstall()'), /no update offered/);

  const file = path.join(env.work, 'served', 'held-signed.tar.gz');
  await makeArchive(file, goodEntries);
  env.manifest = manifestFor('1.2.0', 'held.tar.gz', await sign(file, path.join(env.work, 'good.key'), 'version:1.2.0 build'));
  const before = snapshot(installDir());
  env.held = null;
  await menuCheck();
  await env.host.waitFor(dialogIs('Update Available'));
  await pressDialogButton('Update Now');
  // Half of 1 MB has arrived and the rest hangs.
  await env.host.waitFor(`document.getElementById('vlmUpdateStripText')?.textContent === 'Downloading update 1.2.0… 1 of 1 MB'`);
  assert.equal(await env.host.eval(`document.getElementById('vlmUpdateStripBar').style.width`), '50%');
  await env.host.waitFor(`document.getElementById('vlmUpdateStripBar').getAnimations().length === 0`);
  await env.host.screenshot('/tmp/update-strip-host.png');
  assert.match(await refused('vlmHost.updater.downloadAndInstall()'), /already being installed/);
  await env.host.activateMenu('vlm-quit');
  await env.host.waitFor(dialogIs('Update in progress'));
  await pressDialogButton('OK');
  assert.equal(env.host.running, true);

  env.held.destroy();
  await env.host.waitFor(dialogIs('Update Failed'), { timeout: 60000 });
  assert.deepEqual(snapshot(installDir()), before);
  assert.equal(await env.host.eval('!!document.getElementById("vlmUpdateStrip")'), false);
  await pressDialogButton('OK');
  assert.equal(await env.host.eval('_quitCheck()'), true);
});

test('a good release shows its progress, replaces the installation folder and Relaunch Now starts its program', async () => {
  const file = path.join(env.work, 'served', 'good.tar.gz');
  // Some megabytes that gzip cannot shrink away, so the progress counts whole megabytes.
  const bulk = crypto.randomBytes(3 * 1048576).toString('base64');
  await makeArchive(file, [...goodEntries, ['lib/bulk.txt', bulk, 0o644]]);
  const mb = (fs.statSync(file).size / 1048576).toFixed(0);
  env.manifest = manifestFor('1.2.0', 'good.tar.gz', await sign(file, path.join(env.work, 'good.key'), 'version:1.2.0 build'));
  await menuCheck();
  await env.host.waitFor(dialogIs('Update Available'));
  // Every text the strip shows, in order.
  await env.host.eval(`(window.__stripTexts = [], new MutationObserver(() => {
    const t = document.getElementById('vlmUpdateStripText');
    if (t && window.__stripTexts[window.__stripTexts.length - 1] !== t.textContent) window.__stripTexts.push(t.textContent);
  }).observe(document.body, { subtree: true, childList: true, characterData: true }), true)`);
  await pressDialogButton('Update Now');
  await env.host.waitFor(dialogIs('Update Ready'), { timeout: 60000 });
  const texts = await env.host.eval('window.__stripTexts');
  assert.equal(texts[0], 'Downloading update 1.2.0…');
  assert.deepEqual(texts.slice(-3), [`Downloading update 1.2.0… ${mb} of ${mb} MB`,
    'Installing… the app will relaunch in a moment.', 'Update installed.'], JSON.stringify(texts));
  assert.ok(texts.slice(1, -2).every((t) => /^Downloading update 1\.2\.0… \d+ of \d+ MB$/.test(t)), JSON.stringify(texts));
  const dir = installDir();
  assert.equal(fs.readFileSync(path.join(dir, 'velmora'), 'utf8'), GOOD_SCRIPT);
  assert.equal(fs.statSync(path.join(dir, 'velmora')).mode & 0o111, 0o111);
  assert.equal(fs.readFileSync(path.join(dir, 'README.txt'), 'utf8'), 'the new version\n');
  assert.equal(fs.readFileSync(path.join(dir, 'lib', 'data.txt'), 'utf8'), 'data\n');
  assert.deepEqual(fs.readdirSync(env.work).filter((n) => n.startsWith('install')), ['install']);
  // The installed version counts from now on: the same release is not offered again.
  assert.equal(await env.host.eval('vlmHost.updater.check()'), null);
  await env.host.waitFor(`document.getElementById('adModal-box').getAnimations().length === 0`);
  await env.host.screenshot('/tmp/update-ready-host.png');
  await pressDialogButton('Relaunch Now');
  const relaunched = path.join(env.home.home, 'relaunched.txt');
  await waitUntil(() => fs.existsSync(relaunched) && fs.readFileSync(relaunched, 'utf8').length > 0, { timeout: 30000, what: 'the new program to start' });
  assert.equal(fs.readFileSync(relaunched, 'utf8').trim(), path.join(dir, 'velmora'));
  await env.host.exited;
});
