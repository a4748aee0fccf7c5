// The bridge in the real host: the file-system scope, dialog picks joining it until a relaunch, the
// capability by window label, shell opens, new-window links, blocked navigation and the command table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useHost, waitUntil } from './harness.mjs';

const env = useHost({
  prepare: (home) => {
    const h = home.home;
    fs.mkdirSync(home.appData, { recursive: true });
    fs.writeFileSync(path.join(h, 'a.txt'), 'home file');
    fs.writeFileSync(path.join(home.appData, 'presets.json'), '{"ok":true}');
    fs.writeFileSync(path.join(h, '.x'), 'hidden');
    fs.mkdirSync(path.join(h, 'd', '.git'), { recursive: true });
    fs.writeFileSync(path.join(h, 'd', '.git', 'config'), 'git');
    fs.writeFileSync(path.join(h, 'd', '.env'), 'hidden');
    fs.writeFileSync(path.join(h, 'd', 'song.wav'), 'visible');
    fs.writeFileSync(path.join(home.appData, '.hidden'), 'hidden');
    fs.mkdirSync(path.join(home.root, 'outside', 'folder'), { recursive: true });
    fs.writeFileSync(path.join(home.root, 'outside', 'picked.txt'), 'picked');
    fs.writeFileSync(path.join(home.root, 'outside', 'folder', 'inner.txt'), 'inner');
    fs.mkdirSync(path.join(home.root, 'away'));
    fs.symlinkSync(path.join(home.root, 'away'), path.join(h, 'away-link'));
  },
});

// Reads each path through the bridge; 'ok:<text>' or the error text.
function readAll(paths, label = 'main') {
  return env.host.eval(`(async () => {
    const out = [];
    for (const p of ${JSON.stringify(paths)}) {
      try { out.push('ok:' + await vlmHost.fs.readTextFile(p)); } catch (e) { out.push(e instanceof Error ? e.message : 'not an Error'); }
    }
    return out;
  })()`, label);
}

test('the file-system scope: home and app data readable, hidden names and outside paths refused', async () => {
  const h = env.home.home;
  const cases = [
    [path.join(h, 'a.txt'), 'ok:home file'],
    [path.join(env.home.appData, 'presets.json'), 'ok:{"ok":true}'],
    [path.join(h, '.x'), 'refused'],
    [path.join(h, 'd', '.git', 'config'), 'refused'],
    [path.join(h, 'd') + '/../.x', 'refused'],
    [path.join(env.home.appData, '.hidden'), 'refused'],
    ['/etc/hostname', 'refused'],
    ['relative.txt', 'refused'],
  ];
  const got = await readAll(cases.map((c) => c[0]));
  got.forEach((g, i) => {
    const [p, want] = cases[i];
    if (want === 'refused') assert.match(g, /^path not allowed: /, p);
    else assert.equal(g, want, p);
  });
  // Writes, listings and renames are checked the same way, on every path they name.
  const r = await env.host.eval(`(async () => {
    const h = ${JSON.stringify(h)};
    const res = {};
    const t = async (k, f) => { try { res[k] = await f(); } catch (e) { res[k] = 'ERR ' + e.message; } };
    await t('write', () => vlmHost.fs.writeTextFile(h + '/new.txt', 'n'));
    await t('writeHidden', () => vlmHost.fs.writeTextFile(h + '/.bashrc', 'evil'));
    await t('renameOut', () => vlmHost.fs.rename(h + '/new.txt', '/tmp/vlm-escaped.txt'));
    await t('renameIn', () => vlmHost.fs.rename(h + '/new.txt', h + '/renamed.txt'));
    await t('list', () => vlmHost.fs.readDir(h + '/d'));
    await t('listEtc', () => vlmHost.fs.readDir('/etc'));
    await t('stat', () => vlmHost.fs.stat(h + '/a.txt'));
    await t('existsMissing', () => vlmHost.fs.exists(h + '/missing.txt'));
    await t('mkdir', () => vlmHost.fs.mkdir(h + '/made/deep'));
    await t('remove', () => vlmHost.fs.remove(h + '/renamed.txt'));
    await t('join', () => vlmHost.path.join(h, 'x', 'y.json'));
    return res;
  })()`);
  assert.equal(r.write, null);
  assert.match(r.writeHidden, /^ERR path not allowed: /);
  assert.match(r.renameOut, /^ERR path not allowed: \/tmp\/vlm-escaped.txt/);
  assert.equal(r.renameIn, null);
  // Hidden names, which the scope would refuse to open, are not listed.
  assert.deepEqual(r.list, [{ name: 'song.wav', isDirectory: false }]);
  assert.match(r.listEtc, /^ERR path not allowed: /);
  assert.deepEqual(r.stat, { size: 9, isDirectory: false });
  assert.equal(r.existsMissing, false);
  assert.equal(r.mkdir, null);
  assert.equal(r.remove, null);
  assert.equal(r.join, path.join(h, 'x', 'y.json'));
  assert.equal(fs.existsSync(path.join(h, '.bashrc')), false);
  assert.equal(fs.existsSync('/tmp/vlm-escaped.txt'), false);
  assert.ok(fs.statSync(path.join(h, 'made', 'deep')).isDirectory());
  assert.equal(fs.existsSync(path.join(h, 'renamed.txt')), false);
});

test('mkdir makes only the folder its path names, never the hidden or outside folders on its way', async () => {
  const h = env.home.home;
  const r = await env.host.eval(`(async () => {
    const h = ${JSON.stringify(h)};
    const out = [];
    for (const p of [h + '/.ssh/../m1', h + '/../elsewhere/../home/m2', h + '/new/../away-link/m3']) {
      try { out.push(await vlmHost.fs.mkdir(p)); } catch (e) { out.push('ERR ' + e.message); }
    }
    return out;
  })()`);
  assert.deepEqual(r, [null, null, `ERR path not allowed: ${h}/new/../away-link/m3`]);
  assert.ok(fs.statSync(path.join(h, 'm1')).isDirectory());
  assert.ok(fs.statSync(path.join(h, 'm2')).isDirectory());
  for (const p of [path.join(h, '.ssh'), path.join(env.home.root, 'elsewhere'), path.join(h, 'new'),
    path.join(env.home.root, 'away', 'm3')]) {
    assert.equal(fs.existsSync(p), false, p);
  }
});

test('a picked file or folder joins the scope; cancel gives null', async () => {
  const picked = path.join(env.home.root, 'outside', 'picked.txt');
  const folder = path.join(env.home.root, 'outside', 'folder');
  assert.deepEqual(await readAll([picked, path.join(folder, 'inner.txt')]),
    [`path not allowed: ${picked}`, `path not allowed: ${path.join(folder, 'inner.txt')}`]);
  await env.host.dialogAnswers([picked, folder, null]);
  const r = await env.host.eval(`(async () => ({
    file: await vlmHost.dialog.open({ title: 'Import', filters: [{ name: 'Text', extensions: ['txt'] }] }),
    folder: await vlmHost.dialog.open({ directory: true }),
    cancelled: await vlmHost.dialog.save({ defaultPath: 'x.wav', filters: [{ name: 'WAV', extensions: ['wav'] }] }),
  }))()`);
  assert.deepEqual(r, { file: picked, folder, cancelled: null });
  assert.deepEqual(await readAll([picked, path.join(folder, 'inner.txt')]), ['ok:picked', 'ok:inner']);
  const log = await env.host.dialogLog();
  assert.deepEqual(log.map((d) => d.kind), ['open', 'open-folder', 'save']);
  assert.deepEqual(log[0].options.filters, [{ name: 'Text', extensions: ['txt'] }]);
  assert.equal(log[2].options.defaultPath, 'x.wav');
});

test('shell open: web and mail addresses go out, everything else is refused', async () => {
  const r = await env.host.eval(`(async () => {
    const out = {};
    for (const a of ['https://example.org', 'mailto:a@b', 'file:///etc/passwd', 'javascript:alert(1)', 'https://.x', 'tel:123', 'ftp://example.org']) {
      try { await vlmHost.shell.open(a); out[a] = 'opened'; } catch (e) { out[a] = e.message; }
    }
    return out;
  })()`);
  assert.equal(r['https://example.org'], 'opened');
  assert.equal(r['mailto:a@b'], 'opened');
  assert.equal(r['tel:123'], 'opened');
  for (const bad of ['file:///etc/passwd', 'javascript:alert(1)', 'https://.x', 'ftp://example.org']) {
    assert.equal(r[bad], `address not allowed: ${bad}`, bad);
  }
  assert.deepEqual(env.host.shellLog(), ['https://example.org', 'mailto:a@b', 'tel:123']);
});

test('new-window links open outside; navigation away from the program is blocked', async () => {
  await env.host.eval(`(() => {
    for (const href of ['file:///etc/passwd', 'https://example.org/help']) {
      const a = document.createElement('a');
      a.href = href; a.target = '_blank'; a.textContent = 'x';
      document.body.appendChild(a); a.click(); a.remove();
    }
    return true;
  })()`);
  // The links are clicked in order, so once the second is decided the first has been too (a file:
  // address may be refused by the web view before it asks the host at all).
  await waitUntil(async () => (await env.host.navigations()).some((n) => n.uri === 'https://example.org/help'),
    { what: 'the link decision' });
  const nav = await env.host.navigations();
  assert.deepEqual(nav.filter((n) => n.uri === 'https://example.org/help'), [{ uri: 'https://example.org/help', decision: 'external' }]);
  assert.deepEqual(nav.filter((n) => n.uri.startsWith('file:') && n.decision !== 'blocked'), []);
  assert.ok(env.host.shellLog().includes('https://example.org/help'));
  assert.ok(!env.host.shellLog().includes('file:///etc/passwd'));

  await env.host.eval("(() => { location.href = 'https://example.org/elsewhere'; return true; })()");
  await waitUntil(async () => (await env.host.navigations()).some((n) => n.uri === 'https://example.org/elsewhere'),
    { what: 'the navigation decision' });
  assert.deepEqual((await env.host.navigations()).find((n) => n.uri === 'https://example.org/elsewhere'),
    { uri: 'https://example.org/elsewhere', decision: 'blocked' });
  assert.equal(await env.host.eval('location.href'), 'vlm://app/index.html');
  assert.equal(await env.host.eval('window.vlmBooted'), true);
});

test('commands: argument errors name the argument, names match exactly, macos_version answers a text', async () => {
  const r = await env.host.eval(`(async () => {
    const out = {};
    const t = async (k, f) => { try { out[k] = { ok: await f() }; } catch (e) { out[k] = { err: e.message }; } };
    await t('bpmText', () => vlmHost.invoke('link_enable', { bpm: '120' }));
    await t('missing', () => vlmHost.invoke('link_set_tempo', {}));
    await t('unknown', () => vlmHost.invoke('no_such_command', {}));
    await t('mixedCase', () => vlmHost.invoke('Quit_App', {}));
    await t('version', () => vlmHost.invoke('macos_version'));
    return out;
  })()`);
  assert.match(r.bpmText.err, /bpm/);
  assert.match(r.bpmText.err, /link_enable/);
  assert.match(r.missing.err, /bpm/);
  assert.equal(r.unknown.err, 'command `no_such_command` not found');
  assert.equal(r.mixedCase.err, 'command `Quit_App` not found');
  assert.equal(typeof r.version.ok, 'string');
  assert.equal(env.host.running, true, 'a mis-cased quit_app does not quit');
});

test('a window whose label the capability does not name may invoke commands but no host service', async () => {
  // The page's window.open refuses this label; the test channel makes the window.
  await env.host.openWindow('scratch', 'index.html');
  await waitUntil(async () => (await env.host.windows()).includes('scratch'), { what: 'the scratch window' });
  await env.host.waitForBoot({ window: 'scratch' });
  const r = await env.host.eval(`(async () => {
    const out = {};
    const t = async (k, f) => { try { out[k] = { ok: await f() }; } catch (e) { out[k] = { err: e.message }; } };
    await t('read', () => vlmHost.fs.readTextFile(${JSON.stringify(path.join(env.home.home, 'a.txt'))}));
    await t('bytes', () => vlmHost.fs.readFile(${JSON.stringify(path.join(env.home.home, 'a.txt'))}));
    await t('emit', () => vlmHost.event.emit('x', 1));
    await t('command', () => vlmHost.invoke('macos_version'));
    return out;
  })()`, 'scratch');
  assert.equal(r.read.err, 'fs:read_text_file not allowed for window `scratch`');
  assert.equal(r.bytes.err, 'fs:read_file not allowed for window `scratch`');
  assert.equal(r.emit.err, 'event:emit not allowed for window `scratch`');
  assert.equal(typeof r.command.ok, 'string');
  // A label the page gives itself cannot be another window's.
  const dup = await env.host.eval("vlmHost.window.open({ label: 'main', url: 'index.html' }).then(() => 'opened', (e) => e.message)", 'scratch');
  assert.equal(dup, 'webview:create_webview_window not allowed for window `scratch`');
  const dupMain = await env.host.eval("vlmHost.window.open({ label: 'main', url: 'index.html' }).then(() => 'opened', (e) => e.message)");
  assert.equal(dupMain, 'a window labelled `main` already exists');
  const outside = await env.host.eval("vlmHost.window.open({ label: 'vlm-posmap', url: 'https://example.org/' }).then(() => 'opened', (e) => e.message)");
  assert.equal(outside, 'window address outside the program: https://example.org/');
});

test('host services refuse wrong-typed arguments, naming the argument and the service', async () => {
  const r = await env.host.eval(`(async () => {
    const raw = (name, args) => window.webkit.messageHandlers.vlm.postMessage({ kind: 'service', name, args })
      .then(() => 'ok', (e) => String(e && e.message !== undefined ? e.message : e));
    const api = (p) => p.then(() => 'ok', (e) => e.message);
    return {
      address: await raw('shell.open', { address: 5 }),
      on: await raw('window.setFullscreen', { on: 'yes' }),
      text: await raw('fs.writeTextFile', { path: ${JSON.stringify(path.join(env.home.home, 'typed.txt'))}, text: 5 }),
      label: await api(vlmHost.window.open({ label: 5, url: 'index.html' })),
      width: await api(vlmHost.window.open({ label: 'typed', url: 'index.html', width: '800' })),
      title: await api(vlmHost.dialog.open({ title: 7 })),
    };
  })()`);
  assert.deepEqual(r, {
    address: 'invalid argument `address` of `shell.open`: expected a string',
    on: 'invalid argument `on` of `window.setFullscreen`: expected a boolean',
    text: 'invalid argument `text` of `fs.writeTextFile`',
    label: 'invalid argument `label` of `window.open`: expected a string',
    width: 'invalid argument `width` of `window.open`: expected a number',
    title: 'invalid argument `title` of `dialog.open`: expected a string',
  });
  // Refused before any work: nothing opened, written, asked or shown.
  assert.ok(!env.host.shellLog().some((a) => a === '5'));
  assert.equal(fs.existsSync(path.join(env.home.home, 'typed.txt')), false);
  assert.ok(!(await env.host.windows()).includes('typed'));
  assert.ok(!(await env.host.dialogLog()).some((d) => d.options && d.options.title === 7));
  assert.equal(await env.host.eval('vlmHost.window.current().isFullscreen()'), false);
});

test('a hidden file a pick names is listed in its folder; other hidden names stay unlisted', async () => {
  const d = path.join(env.home.home, 'd');
  const list = () => env.host.eval(`vlmHost.fs.readDir(${JSON.stringify(d)})`);
  assert.deepEqual(await list(), [{ name: 'song.wav', isDirectory: false }]);
  await env.host.dialogAnswers([path.join(d, '.env')]);
  assert.equal(await env.host.eval('vlmHost.dialog.open({})'), path.join(d, '.env'));
  assert.deepEqual(await list(), [{ name: '.env', isDirectory: false }, { name: 'song.wav', isDirectory: false }]);
  assert.deepEqual(await readAll([path.join(d, '.env')]), ['ok:hidden']);
});

// Last: it replaces the host process.
test('after a relaunch only the fixed scope applies', { timeout: 120000 }, async () => {
  const picked = path.join(env.home.root, 'outside', 'picked.txt');
  assert.deepEqual(await readAll([picked]), ['ok:picked']);
  const oldPid = env.host.proc.pid;
  await env.host.eval('vlmHost.process.relaunch().then(() => true)').catch(() => true);
  const end = await env.host.exited;
  assert.equal(end.code, 0);
  const pid = await env.host.reattach();
  assert.notEqual(pid, oldPid);
  await env.host.waitForBoot();
  assert.deepEqual(await readAll([picked, path.join(env.home.home, 'a.txt')]), [`path not allowed: ${picked}`, 'ok:home file']);
});
