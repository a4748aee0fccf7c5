// Keyboard shortcuts in the real host under Xvfb with real keys (xdotool): Space plays and stops,
// "?" opens the shortcuts overlay and its "✕ Close" button (pressed with the real pointer) closes
// it, and a key pressed in a pop-out window acts on the main window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHost, waitUntil, run, clickElement, fitMainWindowAfterWelcome } from './harness.mjs';

const env = useHost({ screen: { width: 1280, height: 800 }, afterBoot: fitMainWindowAfterWelcome });


// A two-second tone as source and result, with the play buttons enabled.
const LOAD = `(async () => {
  await ensureAudioContextRunning();
  const sr = audioContext.sampleRate;
  const b = audioContext.createBuffer(2, 2 * sr, sr);
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    for (let i = 0; i < d.length; i++) d[i] = 0.3 * Math.sin(2 * Math.PI * 220 * i / sr);
  }
  originalBuffer = b;
  processedBuffer = b;
  lastProcessedBuffer = b;
  for (const id of ['playOriginalBtn', 'playProcessedBtn', 'playFromBeginningBtn']) document.getElementById(id).disabled = false;
  document.activeElement.blur();
  return true;
})()`;

const xdo = (args) => run('xdotool', args, { env: { ...process.env, DISPLAY: env.x.display } });

test('Space plays the result and stops it; ? opens the overlay and its Close button closes it', { timeout: 180000 }, async () => {
  const { host } = env;
  await host.eval(LOAD);
  await host.key('space');
  await host.waitFor('_playback !== null && _playback.side === "processed"');
  await host.key('space');
  await host.waitFor('_playback === null');

  await host.key('question');
  await host.waitFor(`!!document.querySelector('#kbHelp-overlay.active')`);
  assert.equal(await host.eval(`document.querySelectorAll('#kbHelp-overlay .kb-help-row').length`), 60);
  await clickElement(host, '#kbHelpClose');
  await host.waitFor(`!document.querySelector('#kbHelp-overlay.active')`);
});

test('a key pressed in a pop-out window acts on the main window', { timeout: 180000 }, async () => {
  const { host } = env;
  await clickElement(host, '#posmapPopoutBtn');
  await waitUntil(async () => (await host.windows()).includes('vlm-posmap'), { what: 'the pop-out window' });
  await host.waitForBoot({ window: 'vlm-posmap' });
  assert.equal(await host.eval('meqState.open'), false);
  const xid = String((await host.info()).xids['vlm-posmap']);
  await xdo(['windowraise', xid]);
  await host.eval('(() => { document.activeElement.blur(); return true; })()', 'vlm-posmap');
  await host.key('q', 'vlm-posmap');
  await host.waitFor('meqState.open === true');
  // The pop-out itself does not act on the key.
  assert.equal(await host.eval('meqState.open', 'vlm-posmap'), false);
  await host.eval('(() => { vlmHost.window.current().close(); return true; })()', 'vlm-posmap');
  await waitUntil(async () => !(await host.windows()).includes('vlm-posmap'), { what: 'the pop-out to close' });
});
