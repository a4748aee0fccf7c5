// The performance view's WebGL tunnel in the real host under Xvfb (WebKitGTK, Mesa's llvmpipe):
// its shaders build there, the canvas renders at three quarters of the web view, a render playing
// brings the time-rate up and the spectral waves in, and no draw error arises. Screenshots of the
// tunnel under a sphere style and with its pattern off under The Vorlith are kept for looking at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { useHost, closeWelcome } from './harness.mjs';

const env = useHost({ webgl: true, vorlith: true });

test('real host: the tunnel builds, follows a playing render and draws the spectral waves', { timeout: 300000 }, async () => {
  const { host } = env;
  const shots = process.env.VLM_SHOTS_DIR || fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-tunnel-shots-'));
  await closeWelcome(host);
  await host.waitFor("document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')");
  const state = JSON.parse(await host.eval(`JSON.stringify({
    gl2: _vorlithGL.isGL2, program: !!_vorlithGL.program,
    size: [vorlithShader.width, vorlithShader.height],
    want: [Math.round(0.75 * innerWidth), Math.round(0.75 * innerHeight)],
    status: document.getElementById('vorlithStatus').textContent })`));
  assert.deepEqual([state.gl2, state.program, state.status], [true, true, '']);
  assert.deepEqual(state.size, state.want);

  await host.eval(`(async () => {
    await ensureAudioContextRunning();
    const sr = 48000;
    const n = 4 * sr;
    const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < n; i++) d[i] = 0.4 * Math.sin(2 * Math.PI * (110 + 55 * c) * i / sr) + 0.2 * Math.sin(2 * Math.PI * 1760 * i / sr);
    }
    originalBuffer = b;
    processedBuffer = b;
    lastProcessedBuffer = b;
    uploadedFileName = 'Host tunnel.wav';
    _bpmStepConfirmed = true;
    _syncAudioState();
    _loopPlayback = true;
    window._vorlithSettings.waves = true;
    // A sphere style: the tunnel's own pattern shows.
    _cymaticsSetVisMode('geodesic');
    await playProcessed();
    return true;
  })()`, 'main', { timeout: 60000 });
  await host.waitFor('_vorlithPlaying() && _vorlithGL.r > 0.9 && _vorlithGL.wavesOpacity > 0.6 && _vorlithGL.level > 0',
    { timeout: 120000 });
  await host.eval('_vorlithGL.gl.getError()');
  const from = await host.eval('_vorlithGL.frames');
  await host.waitFor(`_vorlithGL.frames > ${from + 10}`, { timeout: 60000 });
  assert.equal(await host.eval('_vorlithGL.gl.getError()'), 0);
  assert.equal(await host.eval('_vorlithGL.wavesViewport[2]'), Math.round(0.27 * state.size[1]));
  await host.screenshot(path.join(shots, 'vorlith-tunnel.png'));

  await host.eval("(() => { _cymaticsSetVisMode('vorlith-lite'); return window._vorlithLiteActive; })()");
  await host.waitFor(`_vorlithGL.wavesViewport[2] === ${Math.round(0.59 * state.size[1])}`, { timeout: 60000 });
  const lite = await host.eval('_vorlithGL.frames');
  await host.waitFor(`_vorlithGL.frames > ${lite + 10}`, { timeout: 60000 });
  assert.equal(await host.eval('_vorlithGL.gl.getError()'), 0);
  await host.screenshot(path.join(shots, 'vorlith-tunnel-pattern-off.png'));
});
