// The shimmer-reverb layer: the "Shimmer Reverb" panel's value labels and interval buttons, and the
// render stage. The pitch shifter, its reverb and the feedback passes run in the DSP core, in two
// calls with one yield to the page between them.

// Render arrays the layer reads (the record and lane table follow the declaration).
var VLM_SHIMMER_LANES = ['shimmerPitch', 'shimmerDecay', 'shimmerDensity', 'shimmerFeedback', 'shimmerTilt',
  'shimmerMix'];
var VLM_SHIMMER_FIRST_PASS = {   // what vlm_shimmer_first_pass answers
  finishNow: 0,                  // no feedback: finish without a yield
  noMemory: 1,                   // the core ran out of memory
  yieldThenFinish: 2,            // feedback on: yield to the page, then finish
  nothingToDo: 3,                // mix 0 without a mix lane: the wire stays as it is
};

// ---- Panel ------------------------------------------------------------------------------------

function _shimmerValueDisplays() {
  const num = (id, fb) => vlmControlValue(id, fb);
  if (document.getElementById('shimmerPitch')) vlmSetText('shimmerPitchValue', vlmSignedLabel(num('shimmerPitch', 12), ' st'));
  if (document.getElementById('shimmerDecay')) vlmSetText('shimmerDecayValue', num('shimmerDecay', 6).toFixed(1) + ' s');
  vlmSetPercentLabels(['shimmerDensity', 'shimmerFeedback', 'shimmerTilt', 'shimmerMix']);
}

// Sets the Pitch Interval slider to st semitones and refreshes the displays.
function setShimmerInterval(st) {
  const el = document.getElementById('shimmerPitch');
  if (el) el.value = String(st);
  updateAllValueDisplays();
}

function _shimmerInstallPanel() {
  for (const btn of document.querySelectorAll('[data-shimmer-interval]')) {
    btn.addEventListener('click', () => setShimmerInterval(Number(btn.dataset.shimmerInterval)));
  }
}

vlmRegisterValueDisplays(_shimmerValueDisplays);
vlmPanelSetups.push(_shimmerInstallPanel);

// ---- Render stage -----------------------------------------------------------------------------

// The layer's parameter record (declared in src/autom/registry.json). Without an Octave Tilt
// control the tilt follows the feedback level.
function _shimmerParams(sr) {
  const rec = vlmEffectRecord('shimmer', { sampleRate: sr });
  if (!document.getElementById('shimmerTilt')) {
    const fields = _VLM_EFFECT_RECORDS.shimmer.fields;
    const at = (control) => fields.findIndex((f) => f.control === control);
    rec[at('shimmerTilt')] = rec[at('shimmerFeedback')];
  }
  return rec;
}

// The layer's stage, in place on the output pair. tailSamples is not used. The first core call
// fills the tail (core memory allocated here, freed whatever happens); with feedback on, the page
// gets one zero-delay yield to repaint before the second call runs the feedback passes and the mix.
async function applyShimmer(input, output, sampleRate, tailSamples) {
  vlmStageOutput(input, output);
  const n = output.n;
  if (!(n > 0)) return;
  const ex = vlmCore.exports;
  // Outside a render (the stage called on its own) nothing is automated.
  const lanes = vlmWire ? vlmStageLanesForCore(VLM_SHIMMER_LANES) : {};
  await vlmWithAllocationsAsync(async (take) => {
    const record = _shimmerParams(sampleRate);
    const params = take(vlmPutF64(record));
    const offsets = vlmEffectLaneTable('shimmer', lanes);
    const table = take(vlmAlloc(offsets.length * 4));
    vlmI32(table, offsets.length).set(offsets);
    if (ex.vlm_shimmer_leaves_wire(params, table)) return;
    const tailL = take(vlmAllocF32(n));
    const tailR = take(vlmAllocF32(n));
    // The tail, and the lanes the first call converts, carry over to the second call.
    const args = (lanesOut) => [...vlmJobPair(output), vlmJobIn(params, record.length * 8),
      vlmJobLaneTable(table, offsets.length, n, lanesOut), vlmJobInOut(tailL, n * 4), vlmJobInOut(tailR, n * 4)];
    const st = await vlmCoreRun('vlm_shimmer_first_pass', args(true));
    if (st === VLM_SHIMMER_FIRST_PASS.noMemory) throw new VLMOutOfMemory(n * 4 * 3);
    if (st === VLM_SHIMMER_FIRST_PASS.nothingToDo) return;
    if (st === VLM_SHIMMER_FIRST_PASS.yieldThenFinish) await new Promise((resolve) => setTimeout(resolve, 0));
    if (await vlmCoreRun('vlm_shimmer_finish', args(false)) !== 0) throw new VLMOutOfMemory(n * 4);
  });
}

// ---- Signature --------------------------------------------------------------------------------

var VLM_SHIMMER_SIG_RGB = [68, 255, 68];
var VLM_SHIMMER_SIG_END = [110, 255, 110];  // the colour the ripple line arrives at

// The reverse swell with the shifted voices rippling on it: faster ripples for a wider interval,
// deeper ones with more feedback, upward for a shift up and downward for a shift down.
function _drawShimmerSig() {
  const sig = vlmSigCanvas('shimmerSig');
  if (!sig) return;
  const { ctx, W, H } = sig;
  const pitch = vlmControlValue('shimmerPitch', 12) / 24;
  const decay = vlmControlValue('shimmerDecay', 6);
  const feedback = vlmControlValue('shimmerFeedback', 30) / 100;
  const mix = vlmControlValue('shimmerMix', 70) / 100;
  const k = 4.2 / Math.max(0.5, decay);
  const rise = (t) => Math.exp(-k * (1 - t));
  const rgb = VLM_SHIMMER_SIG_RGB;
  const swell = vlmSigColumns(W, (t) => H - rise(t) * mix * 0.78 * H);
  vlmSigFillToBottom(ctx, swell, H, vlmSigGradient(ctx, 0, 0, W, 0,
    [[0, vlmSigRgba(rgb, 0.02)], [1, vlmSigRgba(rgb, 0.18 + 0.22 * feedback)]]));
  // The ripple rides on the swell, so it scales with the mix like the swell does.
  const cycles = 4 + 5 * Math.abs(pitch);
  const ripple = swell.map(([x, y]) => {
    const t = x / W;
    return [x, y - Math.sin(2 * Math.PI * t * cycles) * feedback * 0.38 * H * rise(t) * pitch * mix];
  });
  vlmSigStroke(ctx, ripple, 1.5, vlmSigGradient(ctx, 0, 0, W, 0,
    [[0, vlmSigRgba(rgb, 0.04)], [0.5, vlmSigRgba(rgb, 0.48)], [1, vlmSigRgba(VLM_SHIMMER_SIG_END, 0.88)]]));
}
