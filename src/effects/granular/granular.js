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
  const ex = vlmCore.exports;
  vlmWithAllocations((take) => {
    const { params, table } = vlmEffectCoreArgs('granular', take, { sampleRate }, VLM_GRANULAR_LANES);
    const st = ex.vlm_granular_process(output.L, output.R, output.n, params, table, _granularSeed());
    if (st !== 0) throw new VLMOutOfMemory(output.n * 4);
  });
}
