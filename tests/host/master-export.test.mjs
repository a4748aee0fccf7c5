// The master stages baked into a WAV export by the real host's web view (WebKitGTK's offline
// contexts, biquads and compressors), read back by sox: the EQ raises its band, the dynamics keep
// the length and line up with the unbaked file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { useHost } from './harness.mjs';

const env = useHost();

function soxRms(file) {
  const res = spawnSync('sox', [file, '-n', 'stat'], { encoding: 'utf8' });
  const m = /RMS\s+amplitude:\s+([0-9.eE+-]+)/.exec(res.stderr);
  assert.ok(res.status === 0 && m, 'sox stat: ' + res.stderr);
  return Number(m[1]);
}

// 32-bit float samples of the left channel of a stereo WAV written by the export.
function leftChannel(file) {
  const raw = execFileSync('sox', [file, '-t', 'f32', '-e', 'floating-point', '-c', '1', '-', 'remix', '1']);
  return new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
}

// Exports at 48 kHz / 32-bit float into the home and returns the written path.
async function exportTo(name) {
  const { host, home } = env;
  const file = path.join(home.root, name);
  await host.dialogAnswers([file]);
  assert.equal(await host.eval('exportWAV(48000)'), file);
  return file;
}

test('real host: an export carries the Master EQ and the Master Dynamics, same length, no shift', async () => {
  const { host } = env;
  await host.eval(`(async () => {
    await ensureAudioContextRunning();
    _VLMPrefs.set('exportBitDepth', 32);
    const sr = 48000;
    const b = new AudioBuffer({ numberOfChannels: 2, length: sr, sampleRate: sr });
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < d.length; i++) d[i] = 0.05 * Math.sin(2 * Math.PI * 1000 * i / sr) * (1 + 0.5 * Math.sin(2 * Math.PI * 3 * i / sr));
    }
    processedBuffer = b;
    lastProcessedBuffer = b;
    return true;
  })()`);
  const flat = await exportTo('flat.wav');
  await host.eval('(() => { Object.assign(meqState.bands[2], { freq: 1000, gain: 12, q: 1 }); return true; })()');
  const eq = await exportTo('eq.wav');
  const rise = 20 * Math.log10(soxRms(eq) / soxRms(flat));
  assert.ok(Math.abs(rise - 12) <= 0.1, `the 1 kHz tone rose by ${rise.toFixed(3)} dB`);

  // Noise in bursts, so that only one alignment of the two files fits.
  await host.eval(`(() => {
    let seed = 12345;
    const b = new AudioBuffer({ numberOfChannels: 2, length: 48000, sampleRate: 48000 });
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < d.length; i++) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        d[i] = (seed / 4294967296 - 0.5) * (Math.floor(i / 4800) % 2 ? 0.9 : 0.1);
      }
    }
    processedBuffer = b;
    lastProcessedBuffer = b;
    return true;
  })()`);
  const noise = await exportTo('noise.wav');
  await host.eval('(() => { Object.assign(masterDynState, { type: "punch", amount: 80, limiterEnabled: true }); return true; })()');
  const dyn = await exportTo('dyn.wav');
  const a = leftChannel(noise);
  const d = leftChannel(dyn);
  assert.equal(d.length, a.length);
  assert.ok(a.some((v, i) => Math.abs(v - d[i]) > 0.01), 'the dynamics changed the sound');
  // The best alignment of the compressed file with its input is no shift at all.
  let best = 0;
  let bestLag = null;
  for (let lag = -600; lag <= 600; lag++) {
    let s = 0;
    for (let i = 2000; i < a.length - 2000; i++) s += a[i] * d[i + lag];
    if (bestLag === null || s > best) { best = s; bestLag = lag; }
  }
  assert.equal(bestLag, 0);
  assert.equal(await host.eval('_mdynLatencyCache["48000|true"]') > 0, true);
  for (const f of [flat, eq, noise, dyn]) fs.rmSync(f);
});
