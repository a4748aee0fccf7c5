// The batch chain's own cost, in headless Chromium on the real page: a four-step chain over a 30 s
// stereo 48 kHz source (tones and seeded noise), each step a user preset with two or three modules
// on and a 1 s tail, against the same four renders alone (each preset applied untimed, then its
// render timed over the previous render's fade-free copy). The chain's time includes every apply,
// the 30 ms pause after each one, the fade-free copies and restoring the settings afterwards.
// Goal: the chain takes under 5 % more than its four renders. Median of three runs, one page. The
// time of one apply, measured apart, is printed too: with the pauses it is the whole difference.
import os from 'node:os';
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { installRenderFixtures } from '../../tests/web/lib/render-fixtures.mjs';
import { median } from './lib/page-bench.mjs';

const SECONDS = 30;
const SR = 48000;
const RUNS = 3;
const GOAL = 0.05;

// In the page: the source, the four presets, then `runs` rounds of the chain and of the renders alone.
async function measure({ seconds, sr, runs }) {
  originalBuffer = _rt.tonesAndNoise({ seconds, sr, seed: 3030 });
  const base = _collectPresetSettings();
  const only = (keys) => Object.fromEntries(VLM_LAYER_KEYS.map((k) => [k, keys.includes(k)]));
  const steps = [
    ['Bench Swell', ['reverb', 'delay', 'shimmer', 'filters'], { decay: '3', reverbMix: '50', delayMix: '40' }],
    ['Bench Grain', ['granular', 'pitch', 'chorus', 'filters'], { pitchShift: '-5' }],
    ['Bench Grit', ['distortion', 'comb', 'hypercomb', 'ringmod', 'filters'], { distortion: '45' }],
    ['Bench Freeze', ['spectralfreeze', 'vowelfilter', 'bodeshift', 'reverb'], { decay: '2', reverbMix: '35' }],
  ];
  for (const [name, layers, values] of steps) {
    _VLMCache.presets[name] = Object.assign(_vlmJsonCopy(base), values,
      { layerStates: only(layers), posMapEnabled: false, tailLength: '1', silenceTail: '0' });
  }
  const names = steps.map((s) => s[0]);
  const chain = [];
  const alone = [];
  const apply = [];
  for (let k = 0; k < runs; k++) {
    clearBatchChain();
    names.forEach(addToBatchChain);
    let t0 = performance.now();
    await runBatchChain();
    chain.push(performance.now() - t0);
    const status = document.getElementById('batchStatus').textContent;
    if (status !== '✓ 4 steps complete') return { error: 'the chain ended with "' + status + '"' };

    let input = originalBuffer;
    let renders = 0;
    let applies = 0;
    for (const name of names) {
      t0 = performance.now();
      await _presetApplyRecord(_vlmJsonCopy(_VLMCache.presets[name]), name, { quiet: true });
      applies += performance.now() - t0;
      t0 = performance.now();
      const ok = await processAudio(input);
      renders += performance.now() - t0;
      if (!ok) return { error: 'a render alone did not complete' };
      input = _fadeFreeProcessed();
    }
    alone.push(renders);
    apply.push(applies / names.length);
  }
  return { chain, alone, apply, frames: processedBuffer.length };
}

const session = await startSession();
try {
  const page = await openPage(session, '/');
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  await installRenderFixtures(page);
  const r = await page.evaluate(measure, { seconds: SECONDS, sr: SR, runs: RUNS });
  console.log(`machine: ${os.cpus().length} CPUs; source ${SECONDS} s stereo ${SR / 1000} kHz; four steps, ` +
    `median of ${RUNS} runs`);
  if (r.error) {
    console.log('batch chain: failed: ' + r.error);
  } else {
    const chain = median(r.chain);
    const alone = median(r.alone);
    const more = chain / alone - 1;
    console.log(`batch chain, four steps: ${(chain / 1000).toFixed(3)} s | its four renders alone ` +
      `${(alone / 1000).toFixed(3)} s | ${(more * 100).toFixed(1)} % more (goal under ${GOAL * 100} %): ` +
      (more < GOAL ? 'met' : 'NOT met'));
    console.log(`   one apply of a step's preset (timed apart, by hand): ${median(r.apply).toFixed(0)} ms; with the ` +
      `30 ms pause after it and the restore at the end, this is what the chain adds to the renders`);
    console.log(`   runs: chain ${r.chain.map((ms) => ms.toFixed(0)).join(', ')} ms; alone ` +
      `${r.alone.map((ms) => ms.toFixed(0)).join(', ')} ms; result ${(r.frames / SR).toFixed(2)} s`);
  }
} finally {
  await session.close();
}
