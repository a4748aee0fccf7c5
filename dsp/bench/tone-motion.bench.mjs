// The tone and motion stages in headless Chromium on the real page: filters, the spatial stage,
// distortion, HyperComb, chorus, the ring modulator, the vowel filter, the Bode shifter and spectral
// freeze, each over 30 s of stereo 48 kHz on a wire in core memory, timed in the page (median of
// three runs, a fresh page per stage and case). Two cases per
// stage: a static setting that makes the stage work, and the same with every lane of its module
// automated (moving envelopes, the lanes filled as the render fills them: during the stage, through
// a render context of the page's own). A stage whose function is not on the page prints "not built".
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const SECONDS = 30;
const SR = 48000;
const RUNS = 3;

// Stage function, automation module, static controls (by element id) and button-group choices
// (setter name -> value, applied when the setter exists).
const STAGES = [
  { name: 'filters', fn: 'applyFilters', module: 'filters',
    controls: { hpf: 150, lpf: 750, hpfResonance: 30, lpfResonance: 60, filterStereoSpread: 40, filterSweep: 80,
      sweepOscRate: 1 },
    choices: { setSweepOscSync: 'free', setSweepShape: 'scurve' } },
  { name: 'spatial', fn: 'applySpatialEffects', module: 'spatial',
    controls: { stereoWidth: 150, spatialMove: 80, spatialMoveRate: 2, spatialMovePhase: 45, modDepth: 60, modRate: 3 },
    choices: { setSpatialWave: 'sine', setSpatialSync: 'free', setModRateSync: 'free' } },
  { name: 'distortion', fn: 'applyDistortion', module: 'distortion',
    controls: { distortion: 100, distortionTone: 60, distortionGain: 80, distortionDownsample: 2, distortionMix: 100 },
    choices: {} },
  { name: 'chorus', fn: 'applyChorus', module: 'chorus',
    controls: { chorusVoices: 4, chorusRate: 1.5, chorusDepth: 50, chorusFeedback: 30, chorusWidth: 80, chorusMix: 50 },
    choices: { setChorusRateSync: 'free' } },
  { name: 'ring modulator', fn: 'applyRingMod', module: 'ringmod',
    controls: { ringFreq: 300, ringLfoRate: 2, ringLfoDepth: 50, ringStereo: 100, ringMix: 100 },
    choices: { setRingLfoSync: 'free' } },
  { name: 'HyperComb', fn: 'applyHyperComb', module: 'hypercomb',
    controls: { ultraFlangeDelay: 6, ultraShiftDelay: 9, ultraShiftHz: 120, ultraDispersion: 8, ultraDispFreq: 1200,
      ultraResonance: 70, ultraFeedback: 60, hyperLfoRate: 0.8, hyperLfoAmtA: 3, hyperLfoAmtB: 5, hyperLfoPhase: 90,
      hyperPathASpread: 2, hyperPathBSpread: 4, hyperCrossFb: 20, ultraMix: 80, hyperLfoShape: 'sine',
      hyperLfoSync: 'free' },
    choices: {} },
  { name: 'vowel filter', fn: 'applyVowelFilter', module: 'vowelfilter',
    controls: { vowelPos: 1.5, vowelFormantShift: 3, vowelCentreFreq: 6, vowelResonance: 120, vowelFeedback: 30,
      vowelStereoSpread: 40, vowelMix: 100 },
    choices: { setVowelFilterMode: 'peaking' } },
  { name: 'Bode shifter', fn: 'applyBodeShift', module: 'bodeshift',
    controls: { bodeFreq: 60, bodeDelay: 250, bodeFeedback: 60, bodeSmear: 40, bodeCross: 30, bodeHpf: 80, bodeLpf: 8000,
      bodeLfoRate: 0.5, bodeLfoDepth: 20, bodeMix: 80 },
    choices: { setBodeSideband: 'up', setBodeDelaySync: 'off', setBodeLfoSync: 'free' } },
  { name: 'spectral freeze', fn: 'applySpectralFreeze', module: 'spectralfreeze',
    controls: { sfBand1Freeze: 20, sfBand2Freeze: 80, sfBand3Freeze: 80, sfBand4Freeze: 50, sfLfoRate: 0.5, sfLfoDepth: 30,
      sfPhaseDrift: 50, sfBleedRate: 20, sfTransThresh: 40, sfFeedback: 40, sfFeedbackShift: 7, sfMix: 100 },
    choices: { setSFLfoShape: 'triangle' } },
];

// In the page: controls and choices set, a wire of two sines and seeded noise per channel, then the
// stage RUNS times on fresh copies of it, inside a render context (so vlmStageLanes works as in a
// render); with `automated`, every parameter of the module that feeds a render array gets a moving
// envelope. Returns the times in ms.
async function runStage({ stage, seconds, sr, runs, automated }) {
  const fn = window[stage.fn];
  if (typeof fn !== 'function') return { built: false };
  // A layer whose panel switch is dark does nothing (the distortion checks its switch itself).
  const power = document.getElementById(stage.module + 'Toggle');
  if (power && !power.classList.contains('active')) toggleLayer(stage.module);
  for (const [id, v] of Object.entries(stage.controls)) {
    const el = document.getElementById(id);
    if (el) el.value = String(v);
  }
  for (const [setter, v] of Object.entries(stage.choices)) {
    if (typeof window[setter] === 'function') window[setter](v);
  }
  const keys = [];
  if (automated) {
    for (const a of _AUTOM_ARRAYS) {
      const p = AUTOM_PARAMS[a.from];
      if (!p || p.module !== stage.module || keys.includes(a.from)) continue;
      keys.push(a.from);
      automEnabled[a.from] = true;
      automEnvelopes[a.from] = [{ x: 0, y: 0.15, curve: 0 }, { x: 0.3, y: 0.85, curve: 0 }, { x: 0.7, y: 0.4, curve: 0 },
        { x: 1, y: 0.7 }];
    }
  }
  const n = Math.round(seconds * sr);
  const src = [new Float32Array(n), new Float32Array(n)];
  let seed = 7;
  for (let i = 0; i < n; i++) {
    for (let c = 0; c < 2; c++) {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      src[c][i] = 0.4 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / sr) + 0.2 * Math.sin((2 * Math.PI * 1320 * i) / sr) +
        0.05 * ((seed / 4294967296) * 2 - 1);
    }
  }
  const times = [];
  let finite = true;
  const L = vlmAllocF32(n), R = vlmAllocF32(n);
  const wire = { L, R, n, sr };
  const ctx = { sr, n, tailSamples: 0, silenceSamples: 0, originalSamples: n, sync: _automLoopSettings(),
    lanes: _vlmBuildLaneTable(), stageOpen: false, stageAllocs: [], stagePtrs: {} };
  const args = stage.fn === 'applySpatialEffects' ? [wire, sr] : VLM_RENDER_STAGES[stage.module].args(wire, ctx);
  vlmWire = wire;
  _vlmRenderCtx = ctx;
  try {
    for (let k = 0; k < runs; k++) {
      vlmF32(L, n).set(src[0]);
      vlmF32(R, n).set(src[1]);
      const t0 = performance.now();
      await _vlmRunStage(ctx, () => fn(...args));
      times.push(performance.now() - t0);
      const out = vlmF32(L, n);
      for (let i = 0; i < n && finite; i += 97) finite = Number.isFinite(out[i]);
    }
    return { built: true, times, finite, lanes: keys.length };
  } catch (err) {
    return { built: true, error: String(err) };
  } finally {
    vlmWire = null;
    _vlmRenderCtx = null;
    vlmFree(L);
    vlmFree(R);
  }
}

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

function describe(r) {
  if (!r.built) return 'not built';
  if (r.error) return 'failed: ' + r.error;
  return (median(r.times) / 1000).toFixed(3) + ' s' + (r.finite ? '' : ' (non-finite output!)');
}

const session = await startSession();
try {
  console.log(`tone and motion stages, ${SECONDS} s stereo ${SR / 1000} kHz in the page, median of ${RUNS}`);
  for (const stage of STAGES) {
    const line = [];
    for (const automated of [false, true]) {
      const page = await openPage(session, '/');
      let r;
      try {
        r = await page.evaluate(runStage, { stage, seconds: SECONDS, sr: SR, runs: RUNS, automated });
      } finally {
        await page.context().close();
      }
      if (!r.built) {
        line.push('not built');
        break;
      }
      line.push((automated ? `every lane automated (${r.lanes})` : 'static') + ' ' + describe(r));
    }
    console.log(`${stage.name}: ${line.join(' | ')}`);
  }
} finally {
  await session.close();
}
