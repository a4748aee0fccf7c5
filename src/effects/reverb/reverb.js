// The reverse-reverb layer: the "Core Reverb" panel's engine choice, value labels and note setter,
// and the render stage. The engines run in the DSP core on the wire in place; the convolution
// engine and its impulse response live in reverb-ir.js.

var VLM_REVERB_ALGOS = {      // engine key -> button id, core engine number, description
  schroeder: { button: 'reverbAlgoSchroeder', engine: 0,
    desc: 'Classic parallel comb filter reverb. Characteristic digital character, lower CPU.' },
  fdn: { button: 'reverbAlgoFDN', engine: 1,
    desc: 'Feedback Delay Network: 8-line Hadamard matrix mixing. Dense, smooth, professional-quality tails with no metallic resonances.' },
  plate: { button: 'reverbAlgoPlate', engine: 2,
    desc: 'Dattorro Plate (JAES 1997): two cross-coupled tank loops with allpass diffusion. Warm analog plate character with rich, wide stereo spread.' },
  ir: { button: 'reverbAlgoIR', engine: 3,
    desc: 'Convolution reverb using a real hardware reverb\'s impulse response, for the character of the original unit.' },
};
// The render arrays each kind of engine reads (the record and lane table follow the declaration).
var VLM_REVERB_ALGO_LANES = ['decay', 'reverseBuild', 'buildShape', 'density', 'preDelay', 'diffusion', 'reverbMod',
  'highDamp', 'lowDamp', 'reverbMix'];
var VLM_REVERB_IR_LANES = ['irLength', 'irAttack', 'irDecay', 'irHiShelf', 'irLoShelf', 'preDelay', 'reverseBuild',
  'buildShape', 'reverbMix'];
var VLM_DECAY_NOTE_BEATS = { '1/1': 4, '1/2': 2, '1/4': 1, '1/8': 0.5, '2/1': 8, '4/1': 16 };

// ---- Panel ------------------------------------------------------------------------------------

function _reverbBuildShapeWord(v) {
  const n = Math.trunc(v);
  if (n < 25) return 'Gradual';
  if (n < 50) return 'Smooth';
  if (n < 75) return 'Aggressive';
  return 'Explosive';
}

function _reverbValueDisplays() {
  const num = (id, fb) => vlmControlValue(id, fb);
  vlmSetText('decayValue', num('decay', 3).toFixed(1) + ' s');
  vlmSetPercentLabels(['density', 'diffusion', 'reverbMod', 'highDamp', 'lowDamp', 'reverseBuild', 'reverbMix',
    'irLength', 'irAttack', 'irDecay']);
  if (document.getElementById('buildShape')) vlmSetText('buildShapeValue', _reverbBuildShapeWord(num('buildShape', 50)));
  if (document.getElementById('preDelay')) vlmSetText('preDelayValue', num('preDelay', 0) + ' ms');
  for (const id of ['irHiShelf', 'irLoShelf']) {
    if (document.getElementById(id)) vlmSetText(id + 'Value', num(id, 0) + ' dB');
  }
}

// The engine key of the active button, tested in routing order.
function _reverbActiveAlgo() {
  for (const key of ['fdn', 'plate', 'ir']) {
    const btn = document.getElementById(VLM_REVERB_ALGOS[key].button);
    if (btn && btn.classList.contains('active')) return key;
  }
  return 'schroeder';
}

function setReverbAlgo(algo) {
  for (const [key, a] of Object.entries(VLM_REVERB_ALGOS)) {
    const btn = document.getElementById(a.button);
    if (btn) btn.classList.toggle('active', key === algo);
  }
  const isIr = algo === 'ir';
  const irBlock = document.getElementById('reverbIRControls');
  const algoBlock = document.getElementById('reverbAlgoControls');
  if (irBlock) irBlock.hidden = !isIr;
  if (algoBlock) algoBlock.hidden = isIr;
  vlmSetText('reverbAlgoDesc', VLM_REVERB_ALGOS[algo] ? VLM_REVERB_ALGOS[algo].desc : '');
  if (isIr && !_irBuffer) _loadIR();
  if (typeof selectedAutomModule !== 'undefined' && selectedAutomModule === 'reverb') {
    updateAutomParamPanel();
  }
}

function setDecayByNote(noteValue) {
  const beats = VLM_DECAY_NOTE_BEATS[noteValue];
  const seconds = beats === undefined ? 3 : beats * 60 / vlmCurrentBpm();
  const el = document.getElementById('decay');
  if (el) el.value = String(Math.min(10, Math.max(0.1, seconds)));
  updateAllValueDisplays();
}

function _reverbInstallPanel() {
  for (const [key, a] of Object.entries(VLM_REVERB_ALGOS)) {
    const btn = document.getElementById(a.button);
    if (!btn) continue;
    btn.addEventListener('click', () => {
      setReverbAlgo(key);
      updateAllValueDisplays();
      _vlmArmAutoProcess();
    });
  }
  for (const btn of document.querySelectorAll('[data-decay-note]')) {
    btn.addEventListener('click', () => setDecayByNote(btn.dataset.decayNote));
  }
}

vlmRegisterValueDisplays(_reverbValueDisplays);
vlmPanelSetups.push(_reverbInstallPanel);

// ---- Render stage -----------------------------------------------------------------------------

// The values of the layer's core call that are not controls (its record is declared in
// src/autom/registry.json).
function _reverbContext(sr) {
  return { sampleRate: sr, tempo: vlmCurrentBpm() };
}

// Runs engine (0..3) of the core on the output pair in place; ir = { l, r, len, rate } offsets or null.
async function _reverbRunCore(engine, output, sr, laneKeys, ir) {
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('reverb', take, _reverbContext(sr), laneKeys);
    const irArgs = ir ? [vlmJobIn(ir.l, ir.len * 4), vlmJobIn(ir.r, ir.len * 4), ir.len, ir.rate] : [0, 0, 0, 0];
    const st = await vlmCoreRun('vlm_reverb_process', [engine, ...vlmJobPair(output), ...job, ...irArgs]);
    if (st !== 0) throw new VLMOutOfMemory(output.n * 4 * 8);
  });
}

var VLM_REVERB_ENVELOPE_SLICE = 262144;   // samples of build envelope per page task while the worker runs

// An algorithmic engine (0..2) on the output pair in place. With the worker and no lanes on the
// build envelope or the mix, the envelope (a power per sample, a third of the layer's time) is
// computed while the worker runs the engine (its first half here on the page in slices, the rest
// on a helper worker) and mixed in afterwards; without any lane the Schroeder engine's two channels
// (independent there) run on two workers at once. The result is the single call's, bit for bit.
async function _reverbRunAlgorithmic(engine, output, sr) {
  const envelopeLanes = ['reverseBuild', 'buildShape', 'reverbMix'];
  const ctx = _vlmRenderCtx;
  const split = _vlmCoreWorkerAvailable() && ctx && !envelopeLanes.some((key) => ctx.lanes[key]);
  // The split holds the wet pair and the envelope on the page; where that memory is not to be had,
  // the single call still renders.
  const n = output.n;
  const held = split ? _reverbTryAlloc([n * 4, n * 4, n * 8]) : null;
  if (!held) {
    await _reverbRunCore(engine, output, sr, VLM_REVERB_ALGO_LANES, null);
    return;
  }
  const [wetL, wetR, gains] = held;
  await vlmWithAllocationsAsync(async (take) => {
    for (const ptr of held) take(ptr);
    const { params, job } = vlmEffectCoreArgs('reverb', take, _reverbContext(sr), VLM_REVERB_ALGO_LANES);
    const ex = vlmCore.exports;
    const byChannel = engine === 0 && !VLM_REVERB_ALGO_LANES.some((key) => ctx.lanes[key]) &&
      ex.vlm_reverb_splits_by_channel(params) === 1;
    const calls = byChannel ? [
      vlmCoreRun('vlm_reverb_wet_channel', [0, vlmJobIn(output.L, n * 4), n, job[0], vlmJobOut(wetL, n * 4)]),
      vlmCoreRun('vlm_reverb_wet_channel', [1, vlmJobIn(output.R, n * 4), n, job[0], vlmJobOut(wetR, n * 4)],
        { worker: 1 }),
    ] : [vlmCoreRun('vlm_reverb_wet', [engine, vlmJobIn(output.L, n * 4), vlmJobIn(output.R, n * 4), n, ...job,
      vlmJobOut(wetL, n * 4), vlmJobOut(wetR, n * 4)])];
    const half = Math.floor(n / 2);
    calls.push(vlmCoreRun('vlm_reverb_envelope', [n, job[0], half, n, vlmJobOut(gains + half * 8, (n - half) * 8)],
      { worker: 2 }));
    // Every call settles before the allocations are freed, so none writes freed memory.
    const wet = Promise.allSettled(calls);
    try {
      for (let from = 0; from < half; from += VLM_REVERB_ENVELOPE_SLICE) {
        const to = Math.min(half, from + VLM_REVERB_ENVELOPE_SLICE);
        ex.vlm_reverb_envelope(n, params, from, to, gains + from * 8);
        if (to < half) await _vlmYieldToPage();
      }
    } finally {
      for (const r of await wet) {
        if (r.status === 'rejected') throw r.reason;
        if (r.value) throw new VLMOutOfMemory(n * 4 * 8);
      }
    }
    ex.vlm_reverb_close(output.L, output.R, wetL, wetR, n, params, gains);
  });
}

// Blocks of the given sizes in core memory, or null (nothing kept) when one cannot be had.
function _reverbTryAlloc(sizes) {
  const got = [];
  try {
    for (const bytes of sizes) got.push(vlmAlloc(bytes));
    return got;
  } catch (err) {
    for (const ptr of got) vlmFree(ptr);
    if (err instanceof VLMOutOfMemory) return null;
    throw err;
  }
}

async function applyReverseReverbSchroeder(input, output, sampleRate) {
  vlmStageOutput(input, output);
  await _reverbRunAlgorithmic(0, output, sampleRate);
}

async function applyReverseReverbFDN(input, output, sampleRate) {
  vlmStageOutput(input, output);
  await _reverbRunAlgorithmic(1, output, sampleRate);
}

async function applyReverseReverbPlate(input, output, sampleRate) {
  vlmStageOutput(input, output);
  await _reverbRunAlgorithmic(2, output, sampleRate);
}

// The layer's stage: routes by the active engine button. tailSamples is not used.
async function applyReverseReverb(input, output, sampleRate, tailSamples) {
  const algo = _reverbActiveAlgo();
  if (algo === 'fdn') return applyReverseReverbFDN(input, output, sampleRate, tailSamples);
  if (algo === 'plate') return applyReverseReverbPlate(input, output, sampleRate, tailSamples);
  if (algo === 'ir') return applyReverseReverbIR(input, output, sampleRate, tailSamples);
  return applyReverseReverbSchroeder(input, output, sampleRate, tailSamples);
}

// ---- Signature --------------------------------------------------------------------------------

var VLM_REVERB_SIG_RGB = [255, 68, 34];     // the swell's colour
var VLM_REVERB_SIG_EDGE = [255, 90, 55];    // the colour its top edge and pre-delay dot arrive at

// The reverse swell: it rises from the left towards the arrival point, faster for a shorter decay,
// which the pre-delay pulls in from the right; the density brightens the fill.
function _drawReverbSig() {
  const sig = vlmSigCanvas('reverbSig');
  if (!sig) return;
  const { ctx, W, H } = sig;
  const decay = vlmControlValue('decay', 3);
  const preDelay = vlmControlValue('preDelay', 0);
  const density = vlmControlValue('density', 70) / 100;
  const mix = vlmControlValue('reverbMix', 100) / 100;
  const k = 4.2 / Math.max(0.1, decay);
  const x1 = Math.round((1 - Math.min(preDelay / 500, 0.2)) * W);
  const peak = mix * 0.86 * H;
  const swell = [];
  for (let x = 0; x <= x1; x++) swell.push([x, H - peak * Math.exp(-k * (1 - x / x1))]);
  const a = 0.22 + 0.24 * density;
  const rgb = VLM_REVERB_SIG_RGB;
  vlmSigFillToBottom(ctx, swell, H, vlmSigGradient(ctx, 0, 0, x1, 0,
    [[0, vlmSigRgba(rgb, 0.01)], [0.45, vlmSigRgba(rgb, 0.35 * a)], [1, vlmSigRgba(rgb, a)]]));
  vlmSigStroke(ctx, swell, 1.5, vlmSigGradient(ctx, 0, 0, x1, 0,
    [[0, vlmSigRgba(rgb, 0.04)], [0.55, vlmSigRgba(rgb, 0.5)], [1, vlmSigRgba(VLM_REVERB_SIG_EDGE, 0.9)]]));
  if (preDelay > 8) vlmSigDot(ctx, x1, H - peak, 2.5, vlmSigRgba(VLM_REVERB_SIG_EDGE, 0.9));
}
