// Setup and the application menu in the real host: the app-data folder, page messages that wait for
// setup, the fatal setup line, the menu as shown, menu events to every window, Ctrl+Q through the
// page's quit path, and every other key reaching the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost, waitUntil } from './harness.mjs';

let x;

before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

test('setup creates the app-data folder before the page works with it', { timeout: 120000 }, async () => {
  const home = tempHome();
  assert.equal(fs.existsSync(home.appData), false);
  const host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    const st = fs.statSync(home.appData);
    assert.ok(st.isDirectory());
    assert.equal(await host.eval('vlmHost.path.appDataDir()'), home.appData);
    assert.equal(await host.eval(`vlmHost.fs.exists(${JSON.stringify(home.appData)})`), true);
    // 0777 less the umask of the process that made it.
    const mask = process.umask();
    assert.equal(st.mode & 0o777, 0o777 & ~mask);
  } finally {
    await host.stop();
    home.cleanup();
  }
});

test('messages sent before setup has finished wait for it and are answered in the order sent', { timeout: 120000 }, async () => {
  const home = tempHome();
  const host = await startHost({ display: x.display, home, env: { VLM_TEST_HOLD_SETUP: '1' } });
  try {
    // The page runs while setup is held; the bridge is there from the document's start.
    await host.waitFor("typeof vlmHost === 'object' && document.readyState !== 'loading'");
    const file = path.join(home.appData, 'queued.txt');
    await host.eval(`(() => {
      window.__answers = [];
      const note = (k, p) => p.then((v) => window.__answers.push([k, v]), (e) => window.__answers.push([k, 'error: ' + e.message]));
      note('exists', vlmHost.fs.exists(${JSON.stringify(home.appData)}));
      note('write', vlmHost.fs.writeTextFile(${JSON.stringify(file)}, 'queued'));
      note('argument', vlmHost.invoke('link_enable', { bpm: '120' }));
      note('read', vlmHost.fs.readTextFile(${JSON.stringify(file)}));
      note('dir', vlmHost.path.appDataDir());
      return true;
    })()`);
    // Messages arrive in order: once the last is waiting, all of them are.
    const queued = await waitUntil(async () => {
      const q = await host.queued();
      return q.some((m) => m.name === 'path.appDataDir') && q;
    }, { what: 'the messages to wait for setup' });
    const ours = queued.filter((m) => ['fs.exists', 'fs.writeTextFile', 'link_enable', 'fs.readTextFile', 'path.appDataDir'].includes(m.name));
    assert.deepEqual(ours.slice(-5), [
      { window: 'main', kind: 'service', name: 'fs.exists' },
      { window: 'main', kind: 'service', name: 'fs.writeTextFile' },
      { window: 'main', kind: 'invoke', name: 'link_enable' },
      { window: 'main', kind: 'service', name: 'fs.readTextFile' },
      { window: 'main', kind: 'service', name: 'path.appDataDir' },
    ]);
    // Nothing answered yet, and setup has not run (its menu is not there).
    assert.deepEqual(await host.eval('window.__answers'), []);
    assert.deepEqual(await host.menu(), []);

    await host.releaseSetup();
    const answers = await host.waitFor('window.__answers.length === 5 && window.__answers');
    assert.deepEqual(answers, [
      ['exists', true],
      ['write', null],
      ['argument', 'error: invalid argument `bpm` of command `link_enable`: expected a number'],
      ['read', 'queued'],
      ['dir', home.appData],
    ]);
    assert.deepEqual(await host.queued(), []);
    await host.waitForBoot();
  } finally {
    await host.stop();
    home.cleanup();
  }
});

test('an existing app-data folder keeps its own permission bits', { timeout: 120000 }, async () => {
  const home = tempHome();
  fs.mkdirSync(home.appData, { mode: 0o700 });
  fs.chmodSync(home.appData, 0o700);
  const host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    assert.equal(fs.statSync(home.appData).mode & 0o777, 0o700);
  } finally {
    await host.stop();
    home.cleanup();
  }
});

test('an XDG data folder that is a regular file ends the process with the setup line', { timeout: 120000 }, async () => {
  const home = tempHome();
  const bogus = path.join(home.root, 'not-a-folder');
  fs.writeFileSync(bogus, 'x');
  const host = await startHost({ display: x.display, home, env: { XDG_DATA_HOME: bogus }, connect: false });
  try {
    const end = await host.exited;
    assert.equal(end.signal, 'SIGABRT');
    const lines = host.stderr().split('\n').filter((l) => l.startsWith('Could not'));
    assert.equal(lines.length, 1, host.stderr());
    assert.match(lines[0], /^Could not create app data directory: /);
    assert.ok(lines[0].includes(path.join(bogus, 'com.orvanta.velmora')), lines[0]);
    // The page never started: nothing was created below the home either.
    assert.equal(fs.existsSync(home.appData), false);
  } finally {
    await host.stop();
    home.cleanup();
  }
});

function flatten(items, prefix = []) {
  const out = [];
  for (const it of items) {
    if (it.separator) continue;
    out.push({ path: [...prefix, it.text].join(' > '), id: it.id, accelerator: it.accelerator });
    if (it.items) out.push(...flatten(it.items, [...prefix, it.text]));
  }
  return out;
}

test('menu: the program items, their order, one native shortcut; events reach every window; Ctrl+Q quits with 0',
  { timeout: 180000 }, async () => {
    const home = tempHome();
    const host = await startHost({ display: x.display, home });
    try {
      await host.waitForBoot();
      const menu = await host.menu();
      const app = menu[0];
      const appItems = app.items.filter((i) => !i.separator);
      assert.deepEqual(appItems.slice(-2).map((i) => [i.id, i.text]), [
        ['vlm-check-updates', 'Check for Updates\u2026'],
        ['vlm-quit', 'Quit Velmora'],
      ]);
      assert.deepEqual(appItems.filter((i) => i.text.startsWith('Quit')).map((i) => i.id), ['vlm-quit']);
      const help = menu.filter((m) => m.text === 'Help');
      assert.equal(help.length, 1);
      assert.deepEqual(help[0].items.map((i) => [i.id, i.text]).slice(-1), [['vlm-support', 'Velmora Support']]);
      const withKeys = flatten(menu).filter((i) => i.accelerator);
      assert.deepEqual(withKeys.map((i) => [i.id, i.accelerator]), [['vlm-quit', '<Primary>q']]);

      // A second window; both listen to the three events.
      await host.eval("vlmHost.window.open({ label: 'vlm-effects', url: '/?view=effects', title: 'Effects', width: 700, height: 500 })");
      await waitUntil(async () => (await host.windows()).includes('vlm-effects'), { what: 'the second window' });
      await host.waitForBoot({ window: 'vlm-effects' });
      const listen = `(async () => {
        window.__menuEvents = [];
        for (const name of ['check-updates-requested', 'support-requested', 'app-quit-requested']) {
          await vlmHost.event.listen(name, (e) => window.__menuEvents.push([name, e.payload]));
        }
        return true;
      })()`;
      await host.eval(listen, 'main');
      await host.eval(listen, 'vlm-effects');
      await host.activateMenu('vlm-check-updates');
      await host.activateMenu('vlm-support');
      for (const w of ['main', 'vlm-effects']) {
        const got = await host.waitFor('window.__menuEvents.length >= 2 && window.__menuEvents', { window: w });
        assert.deepEqual(got, [['check-updates-requested', null], ['support-requested', null]], w);
      }

      // Ctrl+Q reaches the page as app-quit-requested; with nothing unsaved its quit guard answers quit_app.
      const end = await (async () => {
        // The key goes through the real X server; press again only if no exit followed.
        for (let attempt = 0; attempt < 5; attempt++) {
          try { await host.key('ctrl+q'); } catch (err) { if (!host.running) break; throw err; }
          const r = await Promise.race([host.exited, new Promise((res) => setTimeout(() => res(null), 5000))]);
          if (r) return r;
        }
        return host.exited;
      })();
      assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null });
    } finally {
      await host.stop();
      home.cleanup();
    }
  });

test('keys other than Ctrl+Q reach the page in order: F10 opens no menu and the Escape after it arrives',
  { timeout: 120000 }, async () => {
    const home = tempHome();
    const host = await startHost({ display: x.display, home });
    try {
      await host.waitForBoot();
      await host.eval(`(() => {
        window.__keys = [];
        window.addEventListener('keydown', (e) => {
          if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
          window.__keys.push((e.ctrlKey ? 'Ctrl+' : '') + e.key);
        }, true);
        return true;
      })()`);
      // The first press may come before the window has the keyboard: press until one arrives.
      await waitUntil(async () => {
        await host.key('x');
        return host.eval("window.__keys.includes('x')");
      }, { what: 'a first key in the page', interval: 500 });
      await host.eval('(window.__keys = [], true)');
      await host.key(['a', 'F10', 'Escape', 'ctrl+z', 'F1', 'b']);
      const got = await host.waitFor("window.__keys.includes('b') && window.__keys");
      assert.deepEqual(got, ['a', 'F10', 'Escape', 'Ctrl+z', 'F1', 'b']);
    } finally {
      await host.stop();
      home.cleanup();
    }
  });
