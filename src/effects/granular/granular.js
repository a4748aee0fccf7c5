// The granular layer: the "Granular Reverse" panel's value labels and note buttons, and the render
// stage. The grains run in the DSP core on the wire in place.

// The render arrays the stage reads (the record and lane table follow the declaration).
var VLM_GRANULAR_LANES = ['grainSize', 'grainDensity', 'grainRandom', 'grainReverse', 'grainPitchScatter',
  'grainPanSpread', 'grainSpray', 'granularMix'];

// ---- Panel ------------------------------------------------------------------------------------

function _granularValueDisplays() {
  const num = (id, fb) => vlmControlValue(id, fb);
  if (document.getElementById('grainSize')) vlmSetText('grainSizeValue', num('grainSize', 50) + ' ms');
  vlmSetPercentLabels(['grainDensity', 'grainRandom', 'grainReverse', 'grainPanSpread', 'grainSpray', 'granularMix']);
  if (document.getElementById('grainPitchScatter')) {
    vlmSetText('grainPitchScatterValue', '±' + num('grainPitchScatter', 0) + ' st');
  }
}

function _granularInstallPanel() {
  for (const btn of document.querySelectorAll('[data-grain-note]')) {
    btn.addEventListener('click', () => setGrainByNote(btn.dataset.grainNote));
  }
}

vlmRegisterValueDisplays(_granularValueDisplays);
vlmPanelSetups.push(_granularInstallPanel);

// ---- Render stage -----------------------------------------------------------------------------

// A fresh seed for the core's generator on every render, so two renders of the same settings differ.
function _granularSeed() {
  return Math.floor(Math.random() * 4294967296) >>> 0;
}

// The layer's stage (tailSamples is not used). Outside a render (the stage called on its own)
// nothing is automated.
async function applyGranular(input, output, sampleRate, tailSamples) {
  vlmStageOutput(input, output);
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('granular', take, { sampleRate }, VLM_GRANULAR_LANES);
    const st = await vlmCoreRun('vlm_granular_process', [...vlmJobPair(output), ...job, _granularSeed()]);
    if (st !== 0) throw new VLMOutOfMemory(output.n * 4);
  });
}

// ---- Signature --------------------------------------------------------------------------------

var VLM_GRANULAR_SIG_RGB = [255, 170, 0];

// The drawing's own generator: values 0..1 of the 32-bit linear congruential sequence (1664525,
// 1013904223) from state 0, r[s] the s-th (r[1] = 1013904223 / (2^32 - 1)). A fixed sequence, so the
// cloud is the same on every redraw and every start. (One step applied to s itself would map
// neighbouring s to neighbouring values: every grain would get almost the same offset.)
function _granularSigRandoms(count) {
  const r = new Float64Array(count);
  let x = 0;
  for (let s = 1; s < count; s++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    r[s] = x / 4294967295;
  }
  return r;
}

// The grain cloud: the density sets the number of grains spread from right to left, the size their
// radius, spray and randomness scatter them in time, pitch scatter and randomness up and down.
function _drawGranularSig() {
  const sig = vlmSigCanvas('granularSig');
  if (!sig) return;
  const { ctx, W, H } = sig;
  const density = vlmControlValue('grainDensity', 50) / 100;
  const size = vlmControlValue('grainSize', 50);
  const random = vlmControlValue('grainRandom', 30) / 100;
  const pitch = vlmControlValue('grainPitchScatter', 0) / 24;
  const spray = vlmControlValue('grainSpray', 0) / 100;
  const mix = vlmControlValue('granularMix', 40) / 100;
  const count = Math.round(4 + 20 * density);
  const radius = 1.5 + (5.5 * Math.log(Math.max(5, size))) / Math.log(500);
  const values = _granularSigRandoms(5 * count + 4);
  const r = (s) => values[s];
  const inside = (v, hi) => Math.min(hi - radius, Math.max(radius, v));
  for (let i = 0; i < count; i++) {
    const x = (1 - (i + 0.5) / count + (0.38 * spray + 0.14 * random) * (2 * r(5 * i + 1) - 1)) * W;
    const y = (0.5 + (0.44 * pitch + 0.1 * random) * (2 * r(5 * i + 2) - 1)) * H;
    vlmSigDot(ctx, inside(x, W), inside(y, H), radius,
      vlmSigRgba(VLM_GRANULAR_SIG_RGB, mix * (0.45 + 0.45 * r(5 * i + 3))));
  }
}
