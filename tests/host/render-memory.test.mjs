// Core memory given back when a render ends, in the real web view: with the bound lowered so that
// ten seconds of stereo cross it, each render leaves a fresh page instance below the bound and the
// worker let go, and the render after it (on the fresh instance and a fresh worker) gives the same
// result bit for bit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHost } from './harness.mjs';

const env = useHost();

const BOUND = 4 * 1048576;

test('renders in the web view give grown core memory back and give the same result on fresh instances', async () => {
  const r = await env.host.eval(`(async () => {
    VLM_CORE_KEEP_BYTES = ${BOUND};
    const sr = 48000, length = 10 * sr;
    const b = new AudioBuffer({ length, numberOfChannels: 2, sampleRate: sr });
    let seed = 7;
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < length; i++) {
        seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
        d[i] = 0.4 * Math.sin(2 * Math.PI * (110 + 55 * c) * i / sr) + 0.05 * ((seed / 4294967296) * 2 - 1);
      }
    }
    originalBuffer = b;
    for (const key of ['reverb', 'pitch', 'chorus']) toggleLayer(key);
    _vlmFreshSeed = () => 4321;
    const runs = [];
    let first = null;
    for (let k = 0; k < 2; k++) {
      const grown = { page: 0, worker: 0 };
      const run = vlmCoreRun;
      vlmCoreRun = async (fn, args) => {
        try {
          return await run(fn, args);
        } finally {
          grown.page = Math.max(grown.page, vlmCore.memory.buffer.byteLength);
          if (_vlmCoreWorker) grown.worker = Math.max(grown.worker, _vlmCoreWorker.memoryBytes);
        }
      };
      const ok = await processAudio();
      vlmCoreRun = run;
      const out = [_procChannelData[0].slice(), _procChannelData[1].slice()];
      if (!first) first = out;
      let diff = 0, peak = 0;
      for (let c = 0; c < 2; c++) {
        for (let i = 0; i < out[c].length; i++) {
          diff = Math.max(diff, Math.abs(out[c][i] - first[c][i]));
          peak = Math.max(peak, Math.abs(out[c][i]));
        }
      }
      runs.push({ ok, grown: grown.page > ${BOUND} && grown.worker > ${BOUND}, page: vlmCore.memory.buffer.byteLength <= ${BOUND},
        workerLetGo: _vlmCoreWorker === null, kept: _vlmJobPool.size === 0, diff, heard: peak > 0.01 });
    }
    return runs;
  })()`);
  for (const [k, x] of r.entries()) {
    assert.deepEqual({ ...x, diff: undefined }, { ok: true, grown: true, page: true, workerLetGo: true, kept: true,
      diff: undefined, heard: true }, `render ${k + 1}`);
  }
  assert.equal(r[1].diff, 0, 'the second render gives the first one\'s result');
});
