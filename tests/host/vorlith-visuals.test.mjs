// The performance view's drawn layers in the real host under Xvfb (WebKitGTK, WebGL on Mesa), as a
// user meets them: a sample dropped in through the drop zone, its tempo confirmed, PROCESS, LOOP and
// PLAY clicked; then each visualiser style chosen in the view's own settings panel (⚙, then the
// keyboard on VISUALISER STYLE). Each style is screenshot while the render plays (kept for looking
// at); a sphere style's canvas is read back for its lit pixels and its CSS scale and filter. The exit
// button then stops every loop the view runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { useHost, clickElement, closeWelcome } from './harness.mjs';

const env = useHost({ vorlith: true, webgl: true });

const shown = (id, cls) => `document.getElementById('${id}').classList.contains('${cls}')`;
const visible = (id) => `document.getElementById('${id}').checkVisibility()`;

test('real host: each visualiser style draws while a render plays, and the exit stops every loop', { timeout: 480000 }, async () => {
  const { host, home } = env;
  const shots = process.env.VLM_SHOTS_DIR || fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-visual-shots-'));
  const wav = path.join(home.root, 'pad 100 BPM.wav');
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', wav, 'synth', '3', 'pluck', '110', 'pluck', '330', 'vol', '0.6']);
  await closeWelcome(host);
  await host.waitFor(`${shown('vorlithOverlay', 'vorlith-visible')} && _vorlithGL.program && _vorlithAuroraProgram`, { timeout: 60000 });

  // The source through the drop zone, its tempo confirmed, a render, and the render looping.
  await host.dialogAnswers([wav]);
  await clickElement(host, '#vorlithDropZone');
  await host.waitFor(`originalBuffer && ${shown('vorlithBpmStep', 'pbpm-visible')}`, { timeout: 60000 });
  await clickElement(host, '#pbpmConfirm');
  await host.waitFor(`!${shown('vorlithBpmStep', 'pbpm-visible')}`);
  await clickElement(host, '#vorlithProcessBtn');
  await host.waitFor(`processedBuffer && !${shown('vorlithOverlay', 'vorlith-processing')} && !document.getElementById('vorlithPlayBtn').disabled`,
    { timeout: 120000 });
  await clickElement(host, '#vorlithLoopBtn');
  await host.waitFor('_loopPlayback === true');
  await clickElement(host, '#vorlithPlayBtn');
  await host.waitFor('_vorlithPlaying()', { timeout: 30000 });

  // The settings panel; VISUALISER STYLE starts on The Vorlith, the keyboard moves it up the list.
  await clickElement(host, '#vorlithSettingsBtn');
  await host.waitFor(`${visible('vorlithSettingsPanel')} && ${shown('vorlithSettingsBtn', 'pset-open')}`);
  assert.equal(await host.eval("document.getElementById('psetVisMode').value"), 'vorlith-lite');

  const frameOf = async (expr) => Number(await host.eval(expr));
  const styles = [
    { style: 'vorlith-lite', key: null, ready: `${visible('plRoot')} && !${visible('vorlithCymaticsCanvas')} && Number(document.getElementById('plVorlith').style.opacity) > 0.9` },
    { style: 'geodesic', key: 'Up', ready: `!${visible('plRoot')} && ${visible('vorlithCymaticsCanvas')} && _cym.frame > 60 && _cym.scale > 0.8` },
    { style: 'chladni', key: 'Up', ready: `!${visible('plRoot')} && ${visible('vorlithCymaticsCanvas')} && _cym.frame > 60 && _cym.scale > 0.8` },
  ];
  for (const s of styles) {
    if (s.key) {
      await host.eval("(() => { document.getElementById('psetVisMode').focus(); return true; })()");
      await host.key(s.key);
    }
    await host.waitFor(`document.getElementById('psetVisMode').value === '${s.style}' && _cym.style === '${s.style}'`);
    assert.equal(await host.eval("_VLMPrefs.get('visMode')"), s.style);
    await host.waitFor(`_vorlithPlaying() && ${s.ready}`, { timeout: 120000 });
    // Every layer moves on: the tunnel's passes, the aurora up while playing, the background grown.
    const passes = await frameOf('_vorlithGL.frames');
    await host.waitFor(`_vorlithGL.frames > ${passes + 20} && _vorlithAuroraO > 0.9 && _vorlithBgScale > 1`, { timeout: 120000 });
    assert.equal(await host.eval('_vorlithGL.gl.getError()'), 0, s.style);
    if (s.style !== 'vorlith-lite') {
      // The sphere is on its canvas (lit pixels read back), swelled and filtered by its CSS.
      const sphere = JSON.parse(await host.eval(`(() => {
        const c = document.getElementById('vorlithCymaticsCanvas');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let lit = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i] > 40 && d[i - 1] + d[i - 2] + d[i - 3] > 150) lit++;
        return JSON.stringify({ lit, filter: /^blur\\([0-9.]+px\\) brightness\\([0-9.]+%\\)$/.test(c.style.filter),
          transform: /^translate\\(-50%, -50%\\) scale\\((0\\.[89]|1)[0-9.]*\\)$/.test(c.style.transform) });
      })()`));
      assert.ok(sphere.lit > 3000, `${s.style}: ${sphere.lit} lit pixels`);
      assert.deepEqual([sphere.filter, sphere.transform], [true, true], s.style);
    }
    await host.screenshot(path.join(shots, `vorlith-style-${s.style}.png`));
  }

  // Leaving the view stops its master loop, the sphere's loop and the aurora's.
  await clickElement(host, '#vorlithExitBtn');
  await host.waitFor("!document.body.classList.contains('vorlith-panels-lifted')");
  assert.deepEqual(JSON.parse(await host.eval(`JSON.stringify([_vorlithFrameId, _cym.frameId, _cym.startTimer,
    _vorlithAuroraFrameId, _vorlithAuroraTimer])`)), [0, 0, 0, 0, 0]);
});
