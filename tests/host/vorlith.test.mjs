// The performance view in the real host under Xvfb, used as a first-time user does: the program
// opens on it; the drop zone's click opens the native dialog and a file named with its tempo
// becomes the source; the tempo step shows the guess and CONFIRM readies the presets; a click on a
// carousel preset renders it; a macro knob turns with the real wheel; ▽ 48kHz writes a WAV that
// sndfile-info reads; the header's logo opens its address through the shell service; and the exit
// button returns to the editor. Screenshots of the empty view and of the view with a render and
// its knobs are kept for looking at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { useHost, clickElement, wheelElement, closeWelcome, waitUntil } from './harness.mjs';

const env = useHost({ vorlith: true });

const shown = (id, cls) => `document.getElementById('${id}').classList.contains('${cls}')`;

test('real host: drop a sample, confirm the tempo, pick a preset, render, turn a knob, export, leave', { timeout: 480000 }, async () => {
  const { host, home } = env;
  const shots = process.env.VLM_SHOTS_DIR || fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-vorlith-shots-'));
  const wav = path.join(home.root, 'loop 120 BPM.wav');
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', wav, 'synth', '2', 'pluck', '220', 'vol', '0.6']);

  // The first launch shows the welcome over the view; the view itself is open under it.
  await closeWelcome(host);
  await host.waitFor(`${shown('vorlithOverlay', 'vorlith-visible')} && getComputedStyle(document.getElementById('vorlithOverlay')).opacity === '1'`);
  assert.equal(await host.eval("document.getElementById('vorlithToggleLabel').textContent"), 'Advanced Mode');
  assert.equal(await host.eval(shown('vorlithDropZone', 'vorlith-hidden')), false);
  await host.screenshot(path.join(shots, 'vorlith-empty.png'));

  // The drop zone imports through the native dialog; the file's name carries its tempo.
  await host.dialogAnswers([wav]);
  await clickElement(host, '#vorlithDropZone');
  await host.waitFor(`originalBuffer && ${shown('vorlithBpmStep', 'pbpm-visible')}`, { timeout: 60000 });
  assert.equal(await host.eval("document.getElementById('pbpmSub').textContent"),
    "Guessed from the file name (120 BPM). Change it if it's wrong");
  assert.equal(await host.eval(shown('vorlithPresetArea', 'vorlith-ready')), false);
  await clickElement(host, '#pbpmConfirm');
  await host.waitFor(`${shown('vorlithPresetArea', 'vorlith-ready')} && !${shown('vorlithBpmStep', 'pbpm-visible')}`);
  assert.equal(await host.eval("document.getElementById('vorlithStatus').textContent"), 'BPM set to 120');

  // A preset of the carousel: applied and, with AUTO ticked, rendered at once.
  await host.waitFor("document.querySelectorAll('#ppcItems .ppc-item').length > 10");
  await host.eval(`(() => {
    const item = [...document.querySelectorAll('#ppcItems .ppc-item')][2];
    item.dataset.testMark = '1';
    return true;
  })()`);
  const name = await host.eval("document.querySelector('[data-test-mark] .ppc-label').textContent");
  await clickElement(host, '[data-test-mark="1"]');
  await host.waitFor(`processedBuffer && ${shown('vorlithProcessBtn', 'processed')} && !${shown('vorlithOverlay', 'vorlith-processing')}`,
    { timeout: 120000 });
  assert.equal(await host.eval("localStorage.getItem('_lastLoadedPreset')"), name);
  assert.equal(await host.eval("document.getElementById('vorlithExport48Btn').disabled"), false);

  // The library's knobs: "Low" turns up one step on the real wheel and lifts its EQ band live.
  await host.waitFor("!document.getElementById('vorlithMacroRow').hidden");
  assert.deepEqual(JSON.parse(await host.eval(`JSON.stringify([0, 1, 2, 3].map((i) =>
    [document.getElementById('pmacroLabel' + i).textContent, document.getElementById('pmacroVal' + i).textContent]))`)),
  [['Low', '50%'], ['MID', '50%'], ['High', '50%'], ['comp', '0%']]);
  await wheelElement(host, '#pmacroCanvas0', 1);
  await host.waitFor("document.getElementById('pmacroVal0').textContent === '51%'");
  assert.ok(Math.abs(await host.eval('meqState.bands[1].gain') - 0.4) < 1e-9);
  await host.screenshot(path.join(shots, 'vorlith-rendered.png'));

  // ▽ 48kHz: the export dialog, then the native save dialog; the file is a 48 kHz WAV.
  const out = path.join(home.root, 'from-the-view.wav');
  await host.dialogAnswers([out]);
  await clickElement(host, '#vorlithExport48Btn');
  await host.waitFor("document.getElementById('tdExportOverlay')");
  await clickElement(host, '#tdExportGo');
  await host.waitFor(`(async () => (await vlmHost.fs.exists(${JSON.stringify(out)})))()`, { timeout: 60000 });
  const info = execFileSync('sndfile-info', [out], { encoding: 'utf8' });
  assert.match(info, /Sample Rate : 48000/);
  assert.match(info, /Channels +: 2/);

  // The maker's logo opens its address in the default browser, through the host.
  await clickElement(host, '#vorlithMakerLink');
  await waitUntil(() => host.shellLog().includes('https://velmora.app/'), { what: 'the logo address opened' });

  // The exit button: the editor is back and the view's frame loop has stopped.
  await clickElement(host, '#vorlithExitBtn');
  await host.waitFor("!document.body.classList.contains('vorlith-panels-lifted')");
  assert.deepEqual(JSON.parse(await host.eval(`JSON.stringify([_vorlithFrameId, document.body.classList.contains('vorlith-container-hidden'),
    document.getElementById('vorlithToggleLabel').textContent])`)), [0, false, 'Vorlith Mode']);
});
