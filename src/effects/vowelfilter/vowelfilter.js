// The vowel formant filter layer: the "Vowel Formant Filter" panel (value labels, the topology
// buttons, the formant curve, the header signature) and the render stage, which runs in the DSP
// core on the wire in place. The formant table lives in the core alone; the drawings ask it for
// the formants at a setting.

var _vowelFilterMode = 'peaking'; // topology: 'peaking' (four peaking sections in series) or 'bandpass' (four in parallel)
var VLM_VOWEL_LANES = ['vowelPos', 'vowelFormantShift', 'vowelCentreFreq', 'vowelResonance', 'vowelFeedback',
  'vowelStereoSpread', 'vowelMix']; // render arrays the stage reads
var VLM_VOWEL_MODES = ['peaking', 'bandpass']; // topologies, in the order of the core's codes
var VLM_VOWEL_LETTERS = ['A', 'E', 'I', 'O', 'U']; // the vowel at each whole position
var VLM_VOWEL_SNAP = 0.08;          // a position this close to a whole one is labelled with its letter
var VLM_VOWEL_CURVE_HEIGHT = 72;    // px of the formant curve canvas
var VLM_VOWEL_CURVE_WIDTH = 300;    // px, when the canvas has no displayed width yet
var VLM_VOWEL_CURVE_HZ = [50, 18000]; // the curve's frequency axis (log), Hz
var VLM_VOWEL_CURVE_DB = [-4, 20];  // the curve's level axis, dB
var VLM_VOWEL_CURVE_GRID = [100, 200, 500, 1000, 2000, 5000, 10000]; // Hz
var VLM_VOWEL_CURVE_RGB = [32, 200, 180];
var VLM_VOWEL_SIG_HZ = [100, 8000]; // the signature's frequency axis (log), Hz
var VLM_VOWEL_SIG_RGB = [119, 102, 255];
var VLM_VOWEL_SIG_TEXT_RGB = [145, 125, 255];
// Topology buttons, chosen and not: border, background, text. The unchosen text needs this much
// white to stay readable (4.5:1) on the dark ground, also in a panel dimmed while its layer is off.
var VLM_VOWEL_MODE_STYLES = {
  on: ['rgba(119,102,255,0.5)', 'rgba(119,102,255,0.25)', '#b8aaff'],
  off: ['rgba(119,102,255,0.2)', 'rgba(255,255,255,0.04)', 'rgba(255,255,255,0.7)'],
};

// ---- Formants (from the core) ------------------------------------------------------------------

// The four formants the layer filters with at a position, a shift (semitones), a spread control
// value (-24..24) and a resonance (percent): { hz, db, q }, four numbers each; null until the core
// is loaded.
function vlmVowelFormants(pos, shiftSt, spread, resonancePct) {
  if (!vlmCore) return null;
  return vlmWithAllocations((take) => {
    const out = take(vlmAllocF64(12));
    vlmCore.exports.vlm_vowel_formants(pos, shiftSt, spread, resonancePct, out);
    const v = Array.from(vlmF64(out, 12));
    return { hz: v.slice(0, 4), db: v.slice(4, 8), q: v.slice(8, 12) };
  });
}

// ---- Labels ------------------------------------------------------------------------------------

function _vowelClampPos(pos) {
  return Math.min(4, Math.max(0, pos));
}

// The letters either side of a position: "A–E" for 0 < pos < 1.
function _vowelPair(pos) {
  const lo = Math.min(3, Math.floor(_vowelClampPos(pos)));
  return VLM_VOWEL_LETTERS[lo] + '–' + VLM_VOWEL_LETTERS[lo + 1];
}

// The slider's label: the nearest letter within 0.08 of a whole position (the slider's steps of 0.01
// carry rounding, so 1.08 counts as within), else the pair.
function _vowelPosLabel(pos) {
  const p = _vowelClampPos(pos);
  const nearest = Math.round(p);
  return Math.abs(p - nearest) <= VLM_VOWEL_SNAP + 1e-9 ? VLM_VOWEL_LETTERS[nearest] : _vowelPair(p);
}

// The formant curve's corner label: "A" up to 0.1, "U" from 3.9, the pair in between.
function _vowelCurveLabel(pos) {
  if (pos <= 0.1) return 'A';
  if (pos >= 3.9) return 'U';
  return _vowelPair(pos);
}

function updateVowelDisplay() {
  if (!document.getElementById('vowelPos')) return;
  const shift = vlmControlValue('vowelFormantShift', 0);
  vlmSetText('vowelPosValue', _vowelPosLabel(vlmControlValue('vowelPos', 0)));
  vlmSetText('vowelFormantShiftValue', (shift >= 0 ? '+' : '') + shift.toFixed(1) + ' st');
  vlmSetText('vowelCentreFreqValue', Math.pow(2, vlmControlValue('vowelCentreFreq', 0) / 24).toFixed(2) + '×');
  vlmSetPercentLabels(['vowelResonance', 'vowelFeedback', 'vowelStereoSpread', 'vowelMix']);
}

// ---- Panel -------------------------------------------------------------------------------------

function setVowelFilterMode(mode) {
  _vowelFilterMode = String(mode);
  for (const btn of document.querySelectorAll('.vowel-mode-btn')) {
    const on = btn.dataset.mode === _vowelFilterMode;
    const [border, background, text] = on ? VLM_VOWEL_MODE_STYLES.on : VLM_VOWEL_MODE_STYLES.off;
    btn.classList.toggle('active', on);
    btn.style.borderColor = border;
    btn.style.background = background;
    btn.style.color = text;
  }
  drawVowelFormantCurve();
  _drawVowelSig();
}

function _vowelInstallPanel() {
  vlmWireButtonGroup('vowel-mode-btn', 'mode', setVowelFilterMode);
  for (const id of VLM_VOWEL_LANES) {
    const el = document.getElementById(id);
    if (el) el.addEventListener('input', () => drawVowelFormantCurve());
  }
  // The spread is not among the controls whose input refreshes every label.
  const spread = document.getElementById('vowelCentreFreq');
  if (spread) {
    spread.addEventListener('input', () => {
      updateVowelDisplay();
      _drawVowelSig();
    });
  }
  setVowelFilterMode(_vowelFilterMode);
  // The drawings take their formants from the core, which the start-up loads after the panels.
  const drawAll = () => {
    drawVowelFormantCurve();
    _drawVowelSig();
  };
  if (typeof vlmBooted !== 'undefined' && vlmBooted) drawAll();
  else document.addEventListener('vlm-booted', drawAll, { once: true });
}

vlmRegisterValueDisplays(updateVowelDisplay);
vlmPanelSetups.push(_vowelInstallPanel);

// ---- Formant curve -----------------------------------------------------------------------------

// The response the panel pictures at f (Hz), in dB: peaking sums a Gaussian per formant (its width
// from the formant's bandwidth), band-pass takes the largest Lorentzian, gains below 0 dB as 0.
function _vowelCurveDb(f, formants, bandpass) {
  let out = 0;
  for (let j = 0; j < 4; j++) {
    const fc = formants.hz[j];
    const bw = fc / formants.q[j];
    if (bandpass) {
      const g = Math.max(0, formants.db[j]);
      out = Math.max(out, g / (1 + Math.pow((f - fc) / (bw / 2), 2)));
    } else {
      const sigma = bw / 2.355;
      out += formants.db[j] * Math.exp(-0.5 * Math.pow((f - fc) / sigma, 2));
    }
  }
  return out;
}

// The formant response on `vowelFormantCanvas` at the panel's settings, or at posOverride (the
// playback indicators pass the automated position without moving the slider). Before the core is
// loaded only the frame is drawn.
function drawVowelFormantCurve(posOverride) {
  const canvas = document.getElementById('vowelFormantCanvas');
  if (!canvas) return;
  const W = Math.round(canvas.clientWidth) || VLM_VOWEL_CURVE_WIDTH;
  const H = VLM_VOWEL_CURVE_HEIGHT;
  if (canvas.width !== W) canvas.width = W;
  if (canvas.height !== H) canvas.height = H;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const [fLo, fHi] = VLM_VOWEL_CURVE_HZ;
  const [dbLo, dbHi] = VLM_VOWEL_CURVE_DB;
  const span = Math.log(fHi / fLo);
  const xOf = (f) => (Math.log(f / fLo) / span) * W;
  const fOf = (x) => fLo * Math.exp((x / W) * span);
  const yOf = (db) => ((dbHi - db) / (dbHi - dbLo)) * H;
  const onAxis = (f) => f >= fLo && f <= fHi;
  const colour = (a) => vlmSigRgba(VLM_VOWEL_CURVE_RGB, a);

  ctx.clearRect(0, 0, W, H);
  ctx.fillStyle = 'rgba(0,0,0,0.3)';
  ctx.fillRect(0, 0, W, H);
  ctx.lineWidth = 1;
  const line = (x0, y0, x1, y1) => {
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.stroke();
  };
  ctx.strokeStyle = colour(0.08);
  for (const f of VLM_VOWEL_CURVE_GRID) line(xOf(f), 0, xOf(f), H);
  ctx.strokeStyle = colour(0.15);
  line(0, yOf(0), W, yOf(0));

  const pos = Number.isFinite(posOverride) ? _vowelClampPos(posOverride) : vlmControlValue('vowelPos', 0);
  const shift = vlmControlValue('vowelFormantShift', 0);
  const spread = vlmControlValue('vowelCentreFreq', 0);
  const resonance = vlmControlValue('vowelResonance', 25);
  const formants = vlmVowelFormants(pos, shift, spread, resonance);
  if (!formants) return;
  const bandpass = _vowelFilterMode === 'bandpass';

  ctx.font = 'bold 9px sans-serif';
  ctx.fillStyle = colour(0.5);
  ctx.textAlign = 'center';
  ctx.textBaseline = 'bottom';
  VLM_VOWEL_LETTERS.forEach((letter, v) => {
    const f1 = vlmVowelFormants(v, shift, spread, resonance).hz[0];
    if (onAxis(f1)) ctx.fillText(letter, xOf(f1), H - 2);
  });

  const ys = [];
  for (let x = 0; x < W; x++) ys.push(yOf(_vowelCurveDb(fOf(x), formants, bandpass)));
  ctx.beginPath();
  ctx.moveTo(0, H);
  ys.forEach((y, x) => ctx.lineTo(x, y));
  ctx.lineTo(W - 1, H);
  ctx.closePath();
  ctx.fillStyle = vlmSigGradient(ctx, 0, 0, 0, H, [[0, colour(0.55)], [0.6, colour(0.18)], [1, colour(0.03)]]);
  ctx.fill();
  ctx.beginPath();
  ys.forEach((y, x) => (x ? ctx.lineTo(x, y) : ctx.moveTo(x, y)));
  ctx.lineWidth = 1.5;
  ctx.strokeStyle = colour(0.9);
  ctx.stroke();
  ctx.fillStyle = colour(0.9);
  for (const fc of formants.hz) {
    if (!onAxis(fc)) continue;
    ctx.beginPath();
    ctx.arc(xOf(fc), yOf(_vowelCurveDb(fc, formants, bandpass)), 1.5, 0, 2 * Math.PI);
    ctx.fill();
  }
  ctx.font = 'bold 10px sans-serif';
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  ctx.fillText(_vowelCurveLabel(pos), 4, 3);
}

// ---- Signature ---------------------------------------------------------------------------------

// F1..F3 at the panel's position, shift and spread as bars on a log axis, taller and brighter for
// louder formants, scaled by the mix; the nearest vowel and the topology at the bottom left.
function _drawVowelSig() {
  const sig = vlmSigCanvas('vowelSig');
  if (!sig) return;
  const { ctx, W, H } = sig;
  const pos = vlmControlValue('vowelPos', 0);
  const mix = vlmControlValue('vowelMix', 100) / 100;
  const formants = vlmVowelFormants(pos, vlmControlValue('vowelFormantShift', 0),
    vlmControlValue('vowelCentreFreq', 0), 25);
  if (!formants) return;
  const [fLo, fHi] = VLM_VOWEL_SIG_HZ;
  const width = Math.max(4, 0.06 * W);
  for (let j = 0; j < 3; j++) {
    const hz = formants.hz[j];
    if (!(hz >= fLo && hz <= fHi)) continue;
    const loud = (formants.db[j] - 7) / 8;
    const h = (0.35 + 0.55 * loud) * mix * 0.9 * H;
    if (!(h > 0)) continue;
    const x = (Math.log(hz / fLo) / Math.log(fHi / fLo)) * W;
    const alpha = Math.min(0.88, mix * (0.55 + 0.35 * loud));
    ctx.fillStyle = vlmSigGradient(ctx, 0, H - h, 0, H,
      [[0, vlmSigRgba(VLM_VOWEL_SIG_RGB, alpha)], [1, vlmSigRgba(VLM_VOWEL_SIG_RGB, 0.04)]]);
    ctx.fillRect(x - width / 2, H - h, width, h);
  }
  ctx.font = 'bold 9px monospace';
  ctx.fillStyle = vlmSigRgba(VLM_VOWEL_SIG_TEXT_RGB, 0.72 * mix);
  ctx.textAlign = 'left';
  ctx.textBaseline = 'bottom';
  const letter = VLM_VOWEL_LETTERS[Math.round(_vowelClampPos(pos))];
  ctx.fillText(letter + ' ' + (_vowelFilterMode === 'bandpass' ? 'BP' : 'EQ'), 3, H - 3);
}

// ---- Render stage ------------------------------------------------------------------------------

// The layer's stage, in place on the wire. It takes no scratch memory of its own.
async function applyVowelFilter(wire, sampleRate) {
  const mode = Math.max(0, VLM_VOWEL_MODES.indexOf(_vowelFilterMode));
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('vowelfilter', take, { sampleRate }, VLM_VOWEL_LANES);
    await vlmCoreRun('vlm_vowelfilter_process', [...vlmJobPair(wire), ...job, mode]);
  });
}
