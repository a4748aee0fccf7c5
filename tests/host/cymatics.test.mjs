// The cymatics sphere in the real host under Xvfb (WebKitGTK, WebGL on): with a render playing, each
// sphere style draws its canvas (lit pixels read back from it), writes its CSS scale and filter, and
// the loop stops when the view closes. Screenshots of both styles are kept for looking at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { useHost, closeWelcome, clickElement } from './harness.mjs';

const env = useHost({ vorlith: true, webgl: true });

test('real host: both sphere styles draw while a render plays, and stop with the view', { timeout: 300000 }, async () => {
  const { host } = env;
  const shots = process.env.VLM_SHOTS_DIR || fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-cymatics-shots-'));
  await closeWelcome(host);
  await host.waitFor("document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')");
  // A 20 s source of two tones and a little seeded noise, rendered and played by the editor.
  assert.equal(await host.eval(`(async () => {
    await ensureAudioContextRunning();
    const sr = audioContext.sampleRate, length = sr * 20;
    const b = new AudioBuffer({ length, numberOfChannels: 2, sampleRate: sr });
    let seed = 12345;
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < length; i++) {
        seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
        d[i] = 0.4 * Math.sin(2 * Math.PI * (110 + 55 * c) * i / sr) + 0.2 * Math.sin(2 * Math.PI * 1760 * i / sr)
          + 0.05 * ((seed / 4294967296) * 2 - 1);
      }
    }
    originalBuffer = b;
    uploadedFileName = 'Host probe.wav';
    await processAudio();
    await playProcessed();
    return _vorlithPlaying();
  })()`), true);

  for (const style of ['chladni', 'geodesic']) {
    await host.eval(`(() => { _cymaticsSetVisMode('${style}'); return true; })()`);
    await host.waitFor('_cym.frame > 120 && _cym.scale > 0.95', { timeout: 60000 });
    const r = JSON.parse(await host.eval(`(() => {
      const c = document.getElementById('vorlithCymaticsCanvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let lit = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 40 && d[i - 1] + d[i - 2] + d[i - 3] > 150) lit++;
      return JSON.stringify({ lit, hidden: c.hidden, filter: /^blur\\([0-9.]+px\\) brightness\\([0-9.]+%\\)$/.test(c.style.filter),
        transform: /^translate\\(-50%, -50%\\) scale\\(0\\.9[0-9]*\\)$/.test(c.style.transform) });
    })()`));
    assert.ok(r.lit > 3000, `${style}: ${r.lit} lit pixels`);
    assert.deepEqual({ ...r, lit: true }, { lit: true, hidden: false, filter: true, transform: true }, style);
    await host.screenshot(path.join(shots, `cymatics-${style}.png`));
  }

  await clickElement(host, '#vorlithExitBtn');
  await host.waitFor("!document.body.classList.contains('vorlith-panels-lifted')");
  assert.deepEqual(JSON.parse(await host.eval('JSON.stringify([_cym.frameId, _cym.startTimer])')), [0, 0]);
});
