// Windows in the real host: events to every window (the sender too) carrying data, never code; the
// preventable close request; closing the main window closing every window; native file drops; the
// page's alert and confirm, refused to a window the capability does not name; window.open refusing
// such a label; focus, full screen and the monitor.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost, waitUntil, buildDir, run } from './harness.mjs';

let x;

before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

const xtool = () => path.join(buildDir(), 'vlm_xtool');

async function openSecond(host, label = 'vlm-effects') {
  await host.eval(`vlmHost.window.open({ label: ${JSON.stringify(label)}, url: '/?view=effects', title: 'Effects', width: 700, height: 500 })`);
  await waitUntil(async () => (await host.windows()).includes(label), { what: `window ${label}` });
  await host.waitForBoot({ window: label });
}

async function withHost(fn) {
  const home = tempHome();
  const host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    await fn(host, home);
  } finally {
    await host.stop();
    home.cleanup();
  }
}

test('an event reaches every window, the sender included, with its payload intact', { timeout: 120000 }, () =>
  withHost(async (host) => {
    await openSecond(host);
    const listen = `vlmHost.event.listen('vlm-sync', (e) => { (window.__got = window.__got || []).push(e.payload); }).then(() => true)`;
    await host.eval(listen, 'main');
    await host.eval(listen, 'vlm-effects');
    const tricky = { text: "</script><b>x</b>'\"`${1}\\u2028\u2028\\", n: 1.5, list: [null, true, 'ü'], nested: { a: [] } };
    await host.eval(`vlmHost.event.emit('vlm-sync', ${JSON.stringify(tricky)}).then(() => true)`, 'vlm-effects');
    for (const w of ['main', 'vlm-effects']) {
      const got = await host.waitFor('window.__got && window.__got.length >= 1 && window.__got', { window: w });
      assert.deepEqual(got, [tricky], w);
    }
    // Nothing in the payload ran as script.
    assert.equal(await host.eval("document.querySelectorAll('b').length === 0 || !document.body.innerHTML.includes('<b>x</b>')"), true);
    // An unlisten stops delivery to that window only.
    await host.eval(`(async () => {
      window.__got2 = [];
      const off = await vlmHost.event.listen('vlm-two', (e) => window.__got2.push(e.payload));
      await off();
      await vlmHost.event.listen('vlm-two-done', () => { window.__done2 = true; });
      return true;
    })()`);
    await host.eval(`vlmHost.event.listen('vlm-two-done', () => { window.__done2 = true; }).then(() => true)`, 'vlm-effects');
    await host.eval(`(async () => { await vlmHost.event.emit('vlm-two', 1); await vlmHost.event.emit('vlm-two-done', null); return true; })()`, 'vlm-effects');
    await host.waitFor('window.__done2 === true');
    assert.deepEqual(await host.eval('window.__got2'), []);
    // Host-internal event names cannot be forged by a page.
    assert.match(await host.eval("vlmHost.event.emit('vlm://file-drop', { paths: ['/etc/shadow'] }).then(() => 'sent', (e) => e.message)"), /invalid argument/);
  }));

test('the close request: a handler can prevent it; closing the main window closes every window and exits 0',
  { timeout: 120000 }, () =>
    withHost(async (host) => {
      await openSecond(host);
      const info = await host.info();
      // The pop-out refuses to close once, then allows.
      await host.eval(`vlmHost.window.current().onCloseRequested((event) => {
        window.__asked = (window.__asked || 0) + 1;
        if (window.__asked === 1) event.preventDefault();
      }).then(() => true)`, 'vlm-effects');
      await run(xtool(), ['close', String(info.xids['vlm-effects'])], { env: { ...process.env, DISPLAY: x.display } });
      await host.waitFor('window.__asked === 1', { window: 'vlm-effects' });
      // The refusal has been handled once the window still answers and the count is 1.
      assert.deepEqual(await host.windows(), ['main', 'vlm-effects']);
      await run(xtool(), ['close', String(info.xids['vlm-effects'])], { env: { ...process.env, DISPLAY: x.display } });
      await waitUntil(async () => !(await host.windows()).includes('vlm-effects'), { what: 'the pop-out to close' });
      assert.deepEqual(await host.windows(), ['main']);

      // Another pop-out, then the main window's close: everything goes and the program ends with 0.
      await openSecond(host, 'vlm-posmap');
      const info2 = await host.info();
      await run(xtool(), ['close', String(info2.xids.main)], { env: { ...process.env, DISPLAY: x.display } });
      const end = await host.exited;
      assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null });
    }));

test('a native drop hands the paths to the page and lets it read a file outside the home folder',
  { timeout: 120000 }, () =>
    withHost(async (host, home) => {
      const outside = path.join(home.root, 'dropped dir', 'loop #1.wav');
      fs.mkdirSync(path.dirname(outside), { recursive: true });
      fs.writeFileSync(outside, 'RIFF....');
      await host.eval(`vlmHost.window.onFileDrop((e) => { (window.__drops = window.__drops || []).push(e); }).then(() => true)`);
      assert.match(await host.eval(`vlmHost.fs.readTextFile(${JSON.stringify(outside)}).then(() => 'read', (e) => e.message)`), /^path not allowed/);
      const info = await host.info();
      await run(xtool(), ['drop', String(info.xids.main), outside], { env: { ...process.env, DISPLAY: x.display } });
      const drops = await host.waitFor("window.__drops && window.__drops.some((d) => d.type === 'drop') && window.__drops");
      assert.equal(drops[0].type, 'enter');
      assert.deepEqual(drops[0].paths, [outside]);
      const drop = drops.find((d) => d.type === 'drop');
      assert.deepEqual(drop.paths, [outside]);
      assert.equal(await host.eval(`vlmHost.fs.readTextFile(${JSON.stringify(outside)})`), 'RIFF....');

      // A drag that leaves without dropping ends with a leave and grants nothing.
      const other = path.join(home.root, 'not-dropped.txt');
      fs.writeFileSync(other, 'no');
      await host.eval('window.__drops = []');
      await run(xtool(), ['hover', String(info.xids.main), other], { env: { ...process.env, DISPLAY: x.display } });
      const hovered = await host.waitFor("window.__drops.some((d) => d.type === 'leave') && window.__drops");
      assert.deepEqual(hovered.map((d) => d.type).filter((t) => t !== 'over'), ['enter', 'leave']);
      assert.match(await host.eval(`vlmHost.fs.readTextFile(${JSON.stringify(other)}).then(() => 'read', (e) => e.message)`), /^path not allowed/);
    }));

test('the page\'s alert returns at once and confirm yields the native answer; texts stay plain', { timeout: 120000 }, () =>
  withHost(async (host) => {
    await host.dialogAnswers([true, false]);
    const r = await host.eval(`(() => {
      alert('<b>x</b> done');
      return [confirm('Replace <i>it</i>?'), confirm('Again?')];
    })()`);
    assert.deepEqual(r, [true, false]);
    const log = await host.dialogLog();
    assert.deepEqual(log.map((d) => [d.kind, d.message]), [
      ['alert', '<b>x</b> done'],
      ['confirm', 'Replace <i>it</i>?'],
      ['confirm', 'Again?'],
    ]);
  }));

test('a window whose label the capability does not name gets no alert and no confirm', { timeout: 120000 }, () =>
  withHost(async (host) => {
    await host.dialogAnswers([true]);
    // The page cannot make such a window (see below): the test channel does.
    await host.openWindow('scratch', '/?view=effects');
    await waitUntil(async () => (await host.windows()).includes('scratch'), { what: 'window scratch' });
    await host.waitForBoot({ window: 'scratch' });
    const r = await host.eval(`(() => {
      alert('from scratch');
      return confirm('Delete everything?');
    })()`, 'scratch');
    assert.equal(r, false);
    // The queued answer was not used up: the main window's confirm still takes it.
    assert.equal(await host.eval("confirm('From main?')"), true);
    const log = await host.dialogLog();
    assert.deepEqual(log.map((d) => [d.kind, d.message]), [['confirm', 'From main?']]);
  }));

test('window.open refuses a label the capability does not name, before any window is made', { timeout: 120000 }, () =>
  withHost(async (host) => {
    const r = await host.eval(`(async () => {
      const out = [];
      for (const label of ['scratch', 'Main', 'vlm-effects ', '']) {
        try { await vlmHost.window.open({ label, url: '/?view=effects', title: 'x', width: 300, height: 200 }); out.push('opened'); }
        catch (e) { out.push(e instanceof Error ? e.message : 'not an Error'); }
      }
      return out;
    })()`);
    assert.deepEqual(r, ['window label not allowed: `scratch`', 'window label not allowed: `Main`',
      'window label not allowed: `vlm-effects `', 'window label not allowed: ``']);
    assert.deepEqual(await host.windows(), ['main']);
    // A named label still opens.
    await openSecond(host);
    assert.deepEqual((await host.windows()).sort(), ['main', 'vlm-effects']);
  }));

test('focus events, full screen and the current monitor', { timeout: 120000 }, () =>
  withHost(async (host) => {
    await openSecond(host);
    await host.eval('vlmHost.window.onFocus(() => { window.__focused = (window.__focused || 0) + 1; }).then(() => true)');
    await host.eval('vlmHost.window.current().setFocus().then(() => true)', 'vlm-effects');
    await host.eval('vlmHost.window.current().setFocus().then(() => true)');
    await host.waitFor('window.__focused >= 1');
    const mon = await host.eval('vlmHost.window.current().currentMonitor()');
    assert.equal(mon.scaleFactor, 1);
    assert.deepEqual(mon.size, { width: 1600, height: 1000 });
    assert.equal(await host.eval('vlmHost.window.current().label'), 'main');
    assert.equal(await host.eval('vlmHost.window.current().label', 'vlm-effects'), 'vlm-effects');
    await host.eval('vlmHost.window.current().setFullscreen(true).then(() => true)', 'vlm-effects');
    await host.waitFor('vlmHost.window.current().isFullscreen()', { window: 'vlm-effects' });
    await host.eval('vlmHost.window.current().setFullscreen(false).then(() => true)', 'vlm-effects');
    await host.waitFor('vlmHost.window.current().isFullscreen().then((f) => !f)', { window: 'vlm-effects' });
  }));
