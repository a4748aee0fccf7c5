// The spectral freeze layer: its panel (value labels, LFO shape buttons, note-value buttons for the
// LFO rate), its band display, its header signature and its render stage. The phase vocoder runs in
// the DSP core on the wire in place.

// The render arrays the stage reads (the record and lane table follow the declaration).
var VLM_SF_LANES = ['sfBand1Freeze', 'sfBand2Freeze', 'sfBand3Freeze', 'sfBand4Freeze', 'sfLfoRate', 'sfLfoDepth',
  'sfPhaseDrift', 'sfBleedRate', 'sfTransThresh', 'sfFeedback', 'sfFeedbackShift', 'sfMix'];
var VLM_SF_SHAPES = ['sine', 'triangle', 'square', 'saw'];  // sfLfoShape values, by core code
var VLM_SF_BANDS = [['sfBand1Freeze', 0], ['sfBand2Freeze', 80], ['sfBand3Freeze', 80], ['sfBand4Freeze', 40]];
var VLM_SF_PERCENT_IDS = ['sfBand1Freeze', 'sfBand2Freeze', 'sfBand3Freeze', 'sfBand4Freeze', 'sfLfoDepth',
  'sfPhaseDrift', 'sfBleedRate', 'sfFeedback', 'sfMix'];
// LFO cycle lengths of the note-value buttons, in beats; any other key is one beat.
var VLM_SF_NOTE_BEATS = { '1/1': 4, '1/2': 2, '1/4': 1, '1/8': 1 / 2, '1/16': 1 / 4, '1/32': 1 / 8, '1/4T': 2 / 3,
  '1/8T': 1 / 3, '1/16T': 1 / 6, '1/4D': 1.5, '1/8D': 0.75, '1/16D': 0.375 };
var VLM_SF_RATE_MIN = 0.01;  // Hz, the LFO rate slider's range
var VLM_SF_RATE_MAX = 10;
// The band display's columns: label and bar colour.
var VLM_SF_BAND_COLUMNS = [['Sub', 'rgba(0,255,204,0.55)'], ['Lo-Mid', 'rgba(0,255,204,0.70)'],
  ['Hi-Mid', 'rgba(0,200,160,0.70)'], ['Air', 'rgba(0,160,130,0.55)']];

// ---- Panel ------------------------------------------------------------------------------------

// The four band amounts, 0..1 (each control's default when it is missing or unreadable).
function _sfBandAmounts() {
  return VLM_SF_BANDS.map(([id, fallback]) => vlmControlValue(id, fallback) / 100);
}

// "+2 st", "+0 st", "-7 st": the sign shows from 0 up.
function _sfShiftLabel(st) {
  const n = Math.round(st);
  return (n >= 0 ? '+' : '') + n + ' st';
}

function updateSFDisplay() {
  if (!document.getElementById('spectralfreezeControls')) return;
  vlmSetPercentLabels(VLM_SF_PERCENT_IDS);
  if (document.getElementById('sfLfoRate')) {
    vlmSetText('sfLfoRateValue', vlmControlValue('sfLfoRate', 0.2).toFixed(2) + ' Hz');
  }
  if (document.getElementById('sfTransThresh')) {
    const gate = vlmControlValue('sfTransThresh', 0);
    vlmSetText('sfTransThreshValue', gate === 0 ? 'Off' : gate + '%');
  }
  if (document.getElementById('sfFeedbackShift')) {
    vlmSetText('sfFeedbackShiftValue', _sfShiftLabel(vlmControlValue('sfFeedbackShift', 2)));
  }
  _sfDrawBandDisplay();
}

// Four equal columns, each a faint background, a bar of the band's amount, its name at the bottom
// and its percentage above the bar (never above y = 10, and above the name when the bar is low, so the
// two never print over each other).
function _sfDrawBandDisplay() {
  const canvas = document.getElementById('sfBandCanvas');
  if (!canvas || typeof canvas.getContext !== 'function') return;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const W = canvas.width, H = canvas.height;
  const cw = W / VLM_SF_BAND_COLUMNS.length;
  ctx.clearRect(0, 0, W, H);
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  _sfBandAmounts().forEach((amount, c) => {
    const [label, colour] = VLM_SF_BAND_COLUMNS[c];
    const x = c * cw;
    const barH = Math.max(2, Math.round(amount * (H - 6)));
    ctx.fillStyle = 'rgba(0,255,204,0.06)';
    ctx.fillRect(x + 1, 0, cw - 2, H);
    ctx.fillStyle = colour;
    ctx.fillRect(x + 4, H - barH, cw - 8, barH);
    ctx.font = '9px sans-serif';
    ctx.fillStyle = 'rgba(220,255,248,0.75)';
    ctx.fillText(label, x + cw / 2, H - 2);
    ctx.font = 'bold 9px sans-serif';
    ctx.fillStyle = 'rgba(220,255,248,0.95)';
    ctx.fillText(Math.round(amount * 100) + '%', x + cw / 2, Math.max(10, Math.min(H - barH - 4, H - 13)));
  });
}

function setSFLfoShape(value) {
  vlmSetButtonGroup('sfLfoShape', 'sf-wave-btn', 'sfwave', value);
}

// The LFO rate whose cycle lasts the note at the page's tempo, held to the slider's range.
function setSFLfoByNote(note) {
  const beats = VLM_SF_NOTE_BEATS[String(note)] || 1;
  const hz = Math.min(VLM_SF_RATE_MAX, Math.max(VLM_SF_RATE_MIN, 1 / (beats * 60 / vlmCurrentBpm())));
  const slider = document.getElementById('sfLfoRate');
  if (slider) slider.value = hz.toFixed(4);
  updateSFDisplay();
  _drawSFSig();
}

function _sfInstallPanel() {
  vlmWireButtonGroup('sf-wave-btn', 'sfwave', setSFLfoShape);
  for (const btn of document.querySelectorAll('[data-sf-lfo-note]')) {
    btn.addEventListener('click', () => setSFLfoByNote(btn.dataset.sfLfoNote));
  }
  // These sliders are not among the framework's refresh controls: each writes the labels, the band
  // display and the signature itself.
  for (const id of [...VLM_SF_BANDS.map(([band]) => band), 'sfLfoRate', 'sfLfoDepth', 'sfPhaseDrift', 'sfBleedRate',
    'sfTransThresh', 'sfFeedback', 'sfFeedbackShift', 'sfMix']) {
    const el = document.getElementById(id);
    if (!el) continue;
    el.addEventListener('input', () => {
      updateSFDisplay();
      _drawSFSig();
    });
  }
}

vlmRegisterValueDisplays(updateSFDisplay);
vlmPanelSetups.push(_sfInstallPanel);

// ---- Signature --------------------------------------------------------------------------------

// 48 bars over the spectrum, low at the left: each takes its band's freeze amount; a held band
// stands still, a live one shimmers and grows with the drift; capped where the freeze is above 10 %.
function _drawSFSig() {
  const sig = vlmSigCanvas('sfSig');
  if (!sig) return;
  const { ctx, W, H } = sig;
  const bands = _sfBandAmounts();
  const drift = vlmControlValue('sfPhaseDrift', 50) / 100;
  const mix = vlmControlValue('sfMix', 100) / 100;
  const count = 48;
  const barW = Math.max(1, Math.floor(W / count) - 1);
  const fill = vlmSigGradient(ctx, 0, 0, W, 0, [[0, vlmSigRgba([0, 255, 204], 0.25)],
    [0.18, vlmSigRgba([0, 255, 204], 0.75)], [0.55, vlmSigRgba([0, 200, 160], 0.75)],
    [1, vlmSigRgba([0, 160, 130], 0.35)]]);
  for (let i = 0; i < count; i++) {
    const t = i / count;
    const fz = bands[t < 0.04 ? 0 : t < 0.35 ? 1 : t < 0.72 ? 2 : 3];
    const base = Math.max(0.05, 0.85 - 0.55 * t + 0.1 * Math.sin(9 * t));
    const shimmer = (1 - fz) * (0.2 * Math.sin(23 * t) + 0.1);
    const h = Math.max(0, (base + shimmer * (1 - fz) + 0.15 * drift * (1 - fz)) * mix * 0.82 * H);
    const x = Math.round(t * W);
    ctx.fillStyle = fill;
    ctx.fillRect(x, H - h, barW, h);
    if (fz > 0.1 && h > 0) {
      ctx.fillStyle = vlmSigRgba([0, 255, 204], 0.5 * fz * mix);
      ctx.fillRect(x, H - h, barW, 1);
    }
  }
}

// ---- Render stage -----------------------------------------------------------------------------

// The layer's stage, in place on the output pair, over the whole wire; tailSamples is not used.
async function applySpectralFreeze(input, output, sampleRate, tailSamples) {
  vlmStageOutput(input, output);
  const shape = vlmChoiceCode(VLM_SF_SHAPES, 'sfLfoShape');
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('spectralfreeze', take, { sampleRate }, VLM_SF_LANES);
    const st = await vlmCoreRun('vlm_spectralfreeze_process', [...vlmJobPair(output), ...job, shape]);
    if (st !== 0) throw new VLMOutOfMemory(_sfCoreBytes());
  });
}

// Core memory the kernel takes whatever the wire's length (what a failed run asked for): per
// channel seven bin arrays and three frame arrays of doubles; the window, the ring of squared
// windows and the FFT's tables; the shifted spectrum.
function _sfCoreBytes() {
  const frame = 2048, bins = 1025;
  return 8 * (2 * (7 * bins + 3 * frame) + 3 * frame + bins) + 4 * frame + bins;
}
