// The quit, close and reload guards in the real host: real keys through the X server, the menu's
// Quit item and the window's close button, with the page's own dialogs answered by clicking them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startXvfb, tempHome, startHost, waitUntil, buildDir, run } from './harness.mjs';

let x;
before(async () => { x = await startXvfb(); });
after(async () => { if (x) await x.stop(); });

const modalOpen = "document.getElementById('adModal-overlay').classList.contains('active')";
const click = (label) => `([...document.querySelectorAll('#adModal-buttons button')].find((b) => b.textContent === ${JSON.stringify(label)}).click(), true)`;

test('Ctrl+R asks with the reload question and Stay keeps the page', async () => {
  const home = tempHome();
  const host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    await host.eval('(window.__stillHere = true)');
    // The key may be sent again if the first press was lost; a repeat while the question is open
    // must be swallowed, never queue a second question.
    await waitUntil(async () => {
      await host.key('ctrl+r');
      return host.eval(modalOpen);
    }, { what: 'the reload question', interval: 500 });
    assert.equal(await host.eval('_adQueue.length'), 0);
    const title = await host.eval("document.getElementById('adModal-title').textContent");
    assert.equal(title, 'Reload Page');
    await host.eval(click('Stay'));
    await host.waitFor('!' + modalOpen);
    assert.equal(await host.eval('window.__stillHere === true'), true);
  } finally {
    await host.stop();
    home.cleanup();
  }
});

// Counters the page keeps of requests that reached it, each counted after the quit guard's own
// handler for it has run: quit events (listened after the guard's listener), close requests (a
// close handler after the guard's) and a marker key pressed after each Ctrl+W (keys arrive in order).
const countRequests = `(async () => {
  window.__quitEvents = 0;
  window.__closeRequests = 0;
  window.__marks = 0;
  await vlmHost.event.listen('app-quit-requested', () => { window.__quitEvents++; });
  await vlmHost.window.current().onCloseRequested(() => { window.__closeRequests++; });
  window.addEventListener('keydown', (e) => { if (e.key === 'F8') window.__marks++; }, true);
  return true;
})()`;

// Sends a request and waits until the page has counted it; a key press lost before the window had
// the keyboard is sent again.
async function request(host, send, counter) {
  const before = await host.eval(counter);
  await waitUntil(async () => {
    if (!host.running) throw new Error('the host exited:\n' + host.stderr());
    await send();
    return host.waitFor(`${counter} > ${before}`, { timeout: 3000 }).catch(() => false);
  }, { what: `${counter} to count the request`, interval: 0 });
}

// The one save question is on screen and nothing waits behind it; the page still answers.
async function assertOneQuestion(host, what) {
  assert.equal(host.running, true, `${what}: the host is running`);
  assert.deepEqual(await host.eval(`({
    open: ${modalOpen},
    overlays: document.querySelectorAll('#adModal-overlay').length,
    queued: _adQueue.length,
    title: document.getElementById('adModal-title').textContent,
    asking: _quitAsking,
  })`), { open: true, overlays: 1, queued: 0, title: 'Unsaved Changes', asking: true }, what);
}

// Sends each request while the question is open; each is dropped.
async function assertDropped(host, requests) {
  for (const [what, send, counter] of requests) {
    await request(host, send, counter);
    await assertOneQuestion(host, what);
  }
}

// A clicked answer that ends the program: the host may be gone before the click's answer comes back,
// or the web view may drop the call as its page closes (WebKit then reports "Unsupported result type").
async function answerAndExit(host, label) {
  const clicked = host.eval(click(label)).then(() => 'answered', (err) => err.message);
  const end = await host.exited;
  assert.match(await clicked, /^(answered|control connection closed|Unsupported result type)$/);
  assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null });
}

// A booted host with unsaved changes in the project "Drone" and the request counters in place.
async function withUnsavedHost(fn, { exe } = {}) {
  const home = tempHome();
  const host = await startHost({ display: x.display, home, exe });
  try {
    await host.waitForBoot();
    await host.eval("(window._projDirty = true, window._projName = 'Drone', true)");
    await host.eval(countRequests);
    const xid = String((await host.info()).xids.main);
    const sends = {
      ctrlQ: () => host.key('ctrl+q'),
      ctrlW: () => host.key(['ctrl+w', 'F8']),
      menuQuit: () => host.activateMenu('vlm-quit'),
      closeButton: () => run(path.join(buildDir(), 'vlm_xtool'), ['close', xid], { env: { ...process.env, DISPLAY: x.display } }),
    };
    await fn(host, sends, home);
  } finally {
    await host.stop();
    home.cleanup();
  }
}

test('with unsaved changes every quit or close request while the question is open is dropped; Cancel stays, Don\'t Save quits with 0',
  { timeout: 180000 }, () => withUnsavedHost(async (host, send) => {
    // Two presses in a row: the second may arrive before the question is on screen.
    await request(host, () => host.key(['ctrl+q', 'ctrl+q']), 'window.__quitEvents');
    await host.waitFor(modalOpen);
    assert.deepEqual(await host.eval(`({
      icon: document.getElementById('adModal-icon').textContent,
      message: document.getElementById('adModal-message').textContent,
      buttons: [...document.querySelectorAll('#adModal-buttons button')].map((b) => [b.textContent, b.className]),
    })`), {
      icon: '💾',
      message: 'Do you want to save "Drone" before quitting?\nYour changes will be lost otherwise.',
      buttons: [['Cancel', 'btn-secondary'], ["Don't Save", 'btn-secondary'], ['Save', 'btn-primary']],
    });
    await assertOneQuestion(host, 'Ctrl+Q');
    await assertDropped(host, [
      ['a second Ctrl+Q', send.ctrlQ, 'window.__quitEvents'],
      ['a third Ctrl+Q', send.ctrlQ, 'window.__quitEvents'],
      ['the menu\'s Quit item', send.menuQuit, 'window.__quitEvents'],
      ['Ctrl+W', send.ctrlW, 'window.__marks'],
      ['the close button', send.closeButton, 'window.__closeRequests'],
      ['Ctrl+Q after the close button', send.ctrlQ, 'window.__quitEvents'],
    ]);

    await host.eval(click('Cancel'));
    await host.waitFor('!' + modalOpen + ' && !_quitAsking');
    assert.equal(host.running, true);
    assert.equal(await host.eval('window._projDirty === true && document.readyState'), 'complete');
    assert.deepEqual(await host.windows(), ['main']);

    // Asked again after Cancel; Don't Save ends the program cleanly.
    await request(host, send.ctrlQ, 'window.__quitEvents');
    await host.waitFor(modalOpen);
    await assertOneQuestion(host, 'Ctrl+Q after Cancel');
    await answerAndExit(host, "Don't Save");
  }));

test('a close request that comes while the question is open is not asked again after Cancel; Don\'t Save closes and exits 0',
  { timeout: 180000 }, () => withUnsavedHost(async (host, send) => {
    await send.closeButton();
    await host.waitFor(modalOpen);
    await assertOneQuestion(host, 'the close button');
    await assertDropped(host, [
      ['the close button again', send.closeButton, 'window.__closeRequests'],
      ['Ctrl+Q', send.ctrlQ, 'window.__quitEvents'],
      ['Ctrl+W', send.ctrlW, 'window.__marks'],
      ['the menu\'s Quit item', send.menuQuit, 'window.__quitEvents'],
    ]);

    await host.eval(click('Cancel'));
    // The first close request has its answer now; anything the host would send after that answer
    // reaches the page before the next call does.
    await host.waitFor('window.__closeRequests === 2');
    assert.deepEqual(await host.eval(`({ open: ${modalOpen}, asking: _quitAsking, queued: _adQueue.length })`),
      { open: false, asking: false, queued: 0 });
    assert.deepEqual(await host.windows(), ['main']);

    await send.closeButton();
    await host.waitFor(modalOpen);
    await assertOneQuestion(host, 'the close button after Cancel');
    await answerAndExit(host, "Don't Save");
  }));

test('a request while the question is open is dropped even when the changes were saved meanwhile; then Ctrl+Q quits unasked',
  { timeout: 180000 }, () => withUnsavedHost(async (host, send) => {
    await request(host, send.ctrlQ, 'window.__quitEvents');
    await host.waitFor(modalOpen);
    // A save or an opened project clears the flag while the question stays on screen.
    await host.eval('(window._projDirty = false, true)');
    await assertDropped(host, [
      ['Ctrl+Q', send.ctrlQ, 'window.__quitEvents'],
      ['the menu\'s Quit item', send.menuQuit, 'window.__quitEvents'],
      ['Ctrl+W', send.ctrlW, 'window.__marks'],
      ['the close button', send.closeButton, 'window.__closeRequests'],
    ]);
    await host.eval(click('Cancel'));
    await host.waitFor('!' + modalOpen + ' && !_quitAsking');
    assert.equal(host.running, true);

    // Nothing unsaved: quits at once, without a question.
    await send.ctrlQ();
    const end = await host.exited;
    assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null });
  }));

test('Save in the question with its save dialog cancelled keeps the program; a save that succeeds quits with 0',
  { timeout: 180000 }, () => withUnsavedHost(async (host, send, home) => {
    await host.dialogAnswers([null]); // the native save dialog is cancelled
    await request(host, send.ctrlQ, 'window.__quitEvents');
    await host.waitFor(modalOpen);
    await host.eval(click('Save'));
    await host.waitFor('!' + modalOpen + ' && !_quitAsking');
    assert.equal(host.running, true);
    assert.deepEqual(await host.eval('[_projDirty, _projFilePath]'), [true, null]);
    assert.deepEqual((await host.dialogLog()).map((d) => d.kind), ['save']);

    const file = path.join(home.home, 'Drone.vlm');
    await host.dialogAnswers([file]);
    await request(host, send.ctrlQ, 'window.__quitEvents');
    await host.waitFor(modalOpen);
    await answerAndExit(host, 'Save');
    assert.equal(fs.statSync(file).size > 0, true);
  }));

test('a relaunch that fails keeps the program running with its guard armed: the failure is shown and Ctrl+Q asks again',
  { timeout: 180000 }, async () => {
    // A copy of the program, deleted once it runs: the host then cannot start it again.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-exe-'));
    const exe = path.join(dir, 'velmora');
    fs.copyFileSync(path.join(buildDir(), 'velmora'), exe);
    fs.chmodSync(exe, 0o755);
    try {
      await withUnsavedHost(async (host, send) => {
        fs.rmSync(exe);
        await host.eval('(window.__relaunch = _vlmRelaunchWithSavePrompt().then((v) => { window.__relaunched = v; }), true)');
        await host.waitFor(modalOpen);
        await host.eval(click("Don't Save"));
        await host.waitFor("window.__relaunched === false && document.getElementById('adModal-title').textContent === 'Relaunch Failed'");
        assert.equal(host.running, true);
        assert.match(await host.eval("document.getElementById('adModal-message').textContent"), /relaunch failed: /);
        assert.deepEqual(await host.eval('[_quitClosing, _leaveWarningOn, _projDirty]'), [false, true, true]);
        await host.eval(click('OK'));
        await host.waitFor('!' + modalOpen);

        await request(host, send.ctrlQ, 'window.__quitEvents');
        await host.waitFor(modalOpen);
        await assertOneQuestion(host, 'Ctrl+Q after the failed relaunch');
        await answerAndExit(host, "Don't Save");
      }, { exe });
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
