// Pop-out windows kept in step in the real host under Xvfb: the main window and two real pop-outs
// (effects and remapper) exchange settings through the host's event service; a dialog in a pop-out
// holds what comes in; an edit waiting to go out survives a full state arriving; the remapper pop-out
// gets the signal, the playback progress and the stop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost, waitUntil, run, clickElement, closeWelcome } from './harness.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

let x;
let home;
let host;
const CHILDREN = { 'vlm-effects': 'effects', 'vlm-posmap': 'posmap' };
const WINDOWS = ['main', ...Object.keys(CHILDREN)];

// Clicks an element of one window with the real pointer (xdotool), at its centre.
async function clickIn(label, selector) {
  const env = { ...process.env, DISPLAY: x.display };
  const xid = String((await host.info()).xids[label]);
  const box = await host.eval(`(() => {
    const el = document.querySelector(${JSON.stringify(selector)});
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    return { x, y, inner: window.innerHeight, hit: el.contains(document.elementFromPoint(x, y)) };
  })()`, label);
  assert.ok(box.hit, `${selector} is covered in ${label}`);
  const geometry = await run('xdotool', ['getwindowgeometry', '--shell', xid], { env });
  const top = Number(/HEIGHT=(\d+)/.exec(geometry.stdout)[1]) - box.inner;
  // Without a window manager the windows overlap: the one clicked is raised first.
  await run('xdotool', ['windowraise', xid], { env });
  await run('xdotool', ['windowfocus', '--sync', xid], { env });
  await run('xdotool', ['mousemove', '--window', xid, String(Math.round(box.x)), String(Math.round(box.y + top)),
    'click', '1'], { env });
}

// Every settings message each window sees, recorded by a listener of the test's own.
const RECORD = `(async () => {
  window.__seen = { 'vlm:state-child': [], 'vlm:state-main': [], mark: 0 };
  for (const name of ['vlm:state-child', 'vlm:state-main']) {
    await vlmHost.event.listen(name, (e) => window.__seen[name].push({ payload: e.payload,
      waiting: !!(_panelSync && _panelSync.emitTimer) }));
  }
  await vlmHost.event.listen('vlm-test-mark', () => { window.__seen.mark++; });
  return true;
})()`;

const seen = (label, name) => host.eval(`window.__seen[${JSON.stringify(name)}].length`, label);

// Waits until no window has an emit or a settle pending, then until a mark sent by every window has
// reached every window: anything sent before has been delivered by then.
async function quiet() {
  for (const w of WINDOWS) {
    await host.waitFor('_panelSync && !_panelSync.emitTimer && !_panelSync.settleTimer && !_panelSync.pending', { window: w });
  }
  const marks = await host.eval('window.__seen.mark');
  for (const w of WINDOWS) await host.eval("vlmHost.event.emit('vlm-test-mark', null).then(() => true)", w);
  for (const w of WINDOWS) await host.waitFor(`window.__seen.mark >= ${marks + WINDOWS.length}`, { window: w });
}

async function resetSeen() {
  for (const w of WINDOWS) {
    await host.eval("(window.__seen['vlm:state-child'].length = 0, window.__seen['vlm:state-main'].length = 0, true)", w);
  }
}

// A slider of one window set as a user would leave it: its value, then its input and change events.
const setSlider = (id, v) => `(() => {
  const el = document.getElementById(${JSON.stringify(id)});
  el.value = ${JSON.stringify(String(v))};
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
  return el.value;
})()`;

const valueIn = (label, id) => host.eval(`document.getElementById(${JSON.stringify(id)}).value`, label);

before(async () => {
  x = await startXvfb({ width: 1600, height: 1000 });
  home = tempHome();
  host = await startHost({ display: x.display, home });
  await host.waitForBoot();
  await closeWelcome(host);
  for (const [label, view] of Object.entries(CHILDREN)) {
    await clickElement(host, `#${view}PopoutBtn`);
    await waitUntil(async () => (await host.windows()).includes(label), { what: `window ${label}` });
    await host.waitForBoot({ window: label });
    await host.waitFor('typeof _panelSync === "object" && _panelSync !== null && _panelSync.child === true', { window: label });
  }
  for (const w of WINDOWS) await host.eval(RECORD, w);
  await quiet();
}, { timeout: 180000 });

after(async () => {
  if (host) await host.stop();
  if (home) home.cleanup();
  if (x) await x.stop();
}, { timeout: 60000 });

test('a click in one pop-out reaches the main window and the other pop-out, and nothing echoes back', { timeout: 120000 }, async () => {
  await resetSeen();
  const was = await host.eval("document.getElementById('pitchStepModeToggle').classList.contains('active')");
  await host.eval(`(() => {
    for (const p of document.querySelectorAll('.panel-collapsed')) p.classList.remove('panel-collapsed');
    return true;
  })()`, 'vlm-effects');
  await clickIn('vlm-effects', '#pitchStepModeToggle');
  const on = `document.getElementById('pitchStepModeToggle').classList.contains('active') === ${!was}`;
  await host.waitFor(on, { window: 'vlm-effects' });
  await host.waitFor(on, { window: 'main', timeout: 10000 });
  await host.waitFor(on, { window: 'vlm-posmap', timeout: 10000 });
  await quiet();
  const sent = await host.eval("window.__seen['vlm:state-child'].map((s) => s.payload)");
  assert.equal(sent.length, 1, JSON.stringify(sent));
  assert.equal(sent[0]._pitchStepMode, !was);
  // The main window relays it once (two pop-outs are open) and sends nothing of its own.
  const relays = await host.eval("window.__seen['vlm:state-main'].map((s) => s.payload)");
  assert.deepEqual(relays, sent);
  assert.equal(await host.eval('_projDirty'), true);
});

test('a dialog open in a pop-out holds the main window\'s edit until it closes', { timeout: 120000 }, async () => {
  await resetSeen();
  await host.eval("(adAlert('Wait'), true)", 'vlm-posmap');
  await host.waitFor("document.getElementById('adModal-overlay').classList.contains('active')", { window: 'vlm-posmap' });
  await host.eval(setSlider('tailLength', '6'));
  await host.waitFor("document.getElementById('tailLength').value === '6'", { window: 'vlm-effects', timeout: 10000 });
  await host.waitFor('!!_panelSync.pending', { window: 'vlm-posmap' });
  assert.equal(await valueIn('vlm-posmap', 'tailLength'), '0');
  await clickIn('vlm-posmap', '#adModal-buttons button');
  await host.waitFor("document.getElementById('tailLength').value === '6'", { window: 'vlm-posmap', timeout: 10000 });
  await quiet();
  assert.equal(await seen('main', 'vlm:state-main'), 1);
  assert.equal(await seen('main', 'vlm:state-child'), 0);
});

test('an edit still waiting in a pop-out survives the full state the main window sends meanwhile', { timeout: 120000 }, async () => {
  await resetSeen();
  // The edit, and at once a state request (as a pop-out opening sends): the main window answers every
  // window with its whole state while this edit has not gone out yet.
  await host.eval(`(() => {
    ${setSlider('silenceTail', '3')};
    return vlmHost.event.emit('vlm:request-state', {}).then(() => true);
  })()`, 'vlm-effects');
  await host.waitFor("window.__seen['vlm:state-main'].length >= 1", { window: 'vlm-effects', timeout: 10000 });
  const arrival = await host.eval("window.__seen['vlm:state-main'][0]", 'vlm-effects');
  assert.equal(arrival.waiting, true, 'the full state came while the edit waited');
  assert.equal(arrival.payload.domInputs.silenceTail.value, '0');
  for (const w of WINDOWS) {
    await host.waitFor("document.getElementById('silenceTail').value === '3'", { window: w, timeout: 10000 });
  }
  await quiet();
  for (const w of WINDOWS) assert.equal(await valueIn(w, 'silenceTail'), '3', w);
  const out = await host.eval("window.__seen['vlm:state-child'].map((s) => s.payload)");
  assert.equal(out.length, 1);
  assert.deepEqual(Object.keys(out[0].domInputs).includes('silenceTail'), true);
});

test('the remapper pop-out gets the signal of a loaded source, the playback progress and the stop', { timeout: 180000 }, async () => {
  const dir = path.join(home.root, 'fixtures');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'sync-tone.wav');
  fs.writeFileSync(file, wavBytes({ rate: 44100, frames: 44100 * 2, sample: (i, c) => 0.5 * Math.sin(2 * Math.PI * 220 * i / 44100) * (c ? -1 : 1) }));
  await host.eval('(window.__prevBuffer = originalBuffer, true)');
  await host.waitFor('!_importTriggerBusy');
  await host.dialogAnswers([file]);
  await host.eval('(_triggerImport(), true)');
  await host.waitFor("originalBuffer !== window.__prevBuffer && uploadedFileName === 'sync-tone.wav'", { timeout: 60000 });
  await host.eval('(drawPosMapCanvas(), true)');
  await host.waitFor('!!processedBuffer && processedBuffer.sampleRate === 44100 && processedBuffer.length === 8192',
    { window: 'vlm-posmap', timeout: 20000 });
  const child = await host.eval('({ n: _prePosmapL.length, same: originalBuffer === processedBuffer, peak: Math.max(..._prePosmapL) })', 'vlm-posmap');
  assert.equal(child.n, 8192);
  assert.equal(child.same, true);
  assert.ok(child.peak > 0.3 && child.peak <= 0.51, String(child.peak));

  await host.eval('(processAudio(), true)');
  await host.waitFor('!!processedBuffer', { timeout: 60000 });
  await host.eval('(ensureAudioContextRunning().then(() => playProcessed()), true)');
  await host.waitFor('!!_playback && _playback.startTime !== null', { timeout: 20000 });
  // The pop-out's playhead moves with the main window's clock.
  await host.waitFor('_childPosmapPhFrac > 0', { window: 'vlm-posmap', timeout: 10000 });
  const a = await host.eval('_childPosmapPhFrac', 'vlm-posmap');
  await host.waitFor(`_childPosmapPhFrac > ${a} + 0.02`, { window: 'vlm-posmap', timeout: 10000 });
  await host.eval('(stopPlayback(), true)');
  await host.waitFor('_childPosmapPhFrac === -1 && _childPosmapPh === null', { window: 'vlm-posmap', timeout: 10000 });
  assert.equal(await host.eval('_posmapProgressTimer'), 0);
});
