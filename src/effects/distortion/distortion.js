// The distortion layer: the "Distortion" panel's value labels and transfer curve, the shaper the
// drawings share with the DSP core, and the render stage, which runs in the core on the wire in place.

var VLM_DISTORTION_LANES = ['distDrive', 'distTone', 'distRate', 'distGainLin', 'distortionMix']; // render arrays the stage reads
var VLM_DISTORTION_TYPES = ['soft', 'hard', 'fold', 'crush']; // the type select's values, in the core's order
var VLM_DIST_CURVE_PAD = 18;     // px of padding inside the transfer curve canvas
var VLM_DIST_CURVE_POINTS = 301; // inputs from -1 to +1 on the transfer curve
// Axis labels: 9 px text needs this much white over the dark ground to stay legible (about 7:1).
var VLM_DIST_CURVE_LABEL = 'rgba(255,255,255,0.6)';

// ---- Shaper -----------------------------------------------------------------------------------

// The core's index of a type value; any other value (-1) passes the input unchanged.
function _distTypeIndex(type) {
  return VLM_DISTORTION_TYPES.indexOf(String(type));
}

// The layer's shaper of `type` at drive (0..2) over the inputs xs, through the core: a Float32Array.
function vlmDistortionShape(type, drive, xs) {
  const n = xs.length;
  return vlmWithAllocations((take) => {
    const input = take(vlmPutF32(xs));
    const output = take(vlmAllocF32(n));
    vlmCore.exports.vlm_distortion_shape(_distTypeIndex(type), drive, input, output, n);
    return vlmGetF32(output, n);
  });
}

// ---- Panel ------------------------------------------------------------------------------------

// "+0.0 dB": the sign shows from 0 up.
function _distGainLabel(db) {
  return (db >= 0 ? '+' : '') + db.toFixed(1) + ' dB';
}

function _distortionValueDisplays() {
  if (!document.getElementById('distortion')) return;
  vlmSetPercentLabels(['distortion', 'distortionTone', 'distortionWetLevel', 'distortionMix']);
  vlmSetText('distortionDownsampleValue', '÷' + vlmControlValue('distortionDownsample', 1));
  vlmSetText('distortionGainValue', _distGainLabel(vlmControlValue('distortionGain', 0)));
}

function _distortionInstallPanel() {
  for (const id of ['distortionType', 'distortion', 'distortionDownsample']) {
    const el = document.getElementById(id);
    if (el) el.addEventListener('input', () => drawDistortionCurve());
  }
  // The wet level is not among the controls whose input refreshes every label.
  const wet = document.getElementById('distortionWetLevel');
  if (wet) wet.addEventListener('input', () => vlmSetPercentLabels(['distortionWetLevel']));
  // The curve is shaped by the core, which the start-up loads after the panels are set up.
  if (typeof vlmBooted !== 'undefined' && vlmBooted) drawDistortionCurve();
  else document.addEventListener('vlm-booted', () => drawDistortionCurve(), { once: true });
}

vlmRegisterValueDisplays(_distortionValueDisplays);
vlmPanelSetups.push(_distortionInstallPanel);

// ---- Transfer curve ---------------------------------------------------------------------------

// The transfer curve on `distortionCurve`: input left to right, output bottom to top (-1..+1), the
// curve blended by the mix as the stage blends it, and the held staircase when the rate is reduced.
// Without a readable mix (or before the core is loaded) only the frame is drawn.
function drawDistortionCurve() {
  const canvas = document.getElementById('distortionCurve');
  if (!canvas) return;
  const ctx = canvas.getContext('2d');
  const W = canvas.width;
  const H = canvas.height;
  const pad = VLM_DIST_CURVE_PAD;
  const px = (v) => pad + ((v + 1) / 2) * (W - 2 * pad);
  const py = (v) => pad + ((1 - v) / 2) * (H - 2 * pad);
  const drive = vlmControlValue('distortion', 0) / 100;
  const mix = vlmControlValue('distortionMix', NaN) / 100;
  const rate = Math.trunc(vlmControlValue('distortionDownsample', 1));
  const type = vlmChoice('distortionType', 'soft');

  ctx.clearRect(0, 0, W, H);
  ctx.fillStyle = 'rgba(5,5,18,0.95)';
  ctx.fillRect(0, 0, W, H);
  const line = (x0, y0, x1, y1) => {
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.stroke();
  };
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(255,255,255,0.05)';
  for (const q of [-0.5, 0, 0.5]) {
    line(px(q), pad, px(q), H - pad);
    line(pad, py(q), W - pad, py(q));
  }
  ctx.strokeStyle = 'rgba(255,255,255,0.14)';
  line(px(0), pad, px(0), H - pad);
  line(pad, py(0), W - pad, py(0));
  ctx.setLineDash([4, 4]);
  ctx.strokeStyle = 'rgba(255,255,255,0.18)';
  line(px(-1), py(-1), px(1), py(1));
  ctx.setLineDash([]);

  if (Number.isFinite(mix) && vlmCore) {
    const blend = (xs) => {
      const shaped = vlmDistortionShape(type, drive, xs);
      return xs.map((x, i) => x * (1 - mix) + shaped[i] * mix);
    };
    const brightness = 0.4 + 0.6 * drive;
    const xs = new Float32Array(VLM_DIST_CURVE_POINTS).map((_, k) => -1 + (2 * k) / (VLM_DIST_CURVE_POINTS - 1));
    const ys = blend(xs);
    const curve = () => {
      ctx.beginPath();
      xs.forEach((x, k) => (k ? ctx.lineTo(px(x), py(ys[k])) : ctx.moveTo(px(x), py(ys[k]))));
      ctx.stroke();
    };
    ctx.lineJoin = 'round';
    ctx.lineWidth = 6;
    ctx.strokeStyle = `rgba(255,51,68,${0.15 + 0.15 * drive})`;
    curve();
    if (rate > 1) {
      ctx.lineWidth = 1;
      ctx.strokeStyle = `rgba(255,51,68,${0.45 * brightness})`;
    } else {
      const g = ctx.createLinearGradient(pad, H - pad, W - pad, pad);
      g.addColorStop(0, `rgba(255,51,68,${0.7 * brightness})`);
      g.addColorStop(0.5, `rgba(255,90,100,${brightness})`);
      g.addColorStop(1, `rgba(255,51,68,${0.7 * brightness})`);
      ctx.lineWidth = 2;
      ctx.strokeStyle = g;
    }
    curve();
    if (rate > 1) _distDrawStaircase(ctx, rate, drive, brightness, blend, px, py, W, H);
  }

  ctx.font = '9px sans-serif';
  ctx.fillStyle = VLM_DIST_CURVE_LABEL;
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'center';
  ctx.fillText('-1', px(-1), H - 5);
  ctx.fillText('IN', px(0), H - 5);
  ctx.fillText('+1', px(1), H - 5);
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  ctx.fillText('+1', 2, py(1));
  ctx.fillText('-1', 2, py(-1));
  _drawDistortSig();
}

// The held output of rate reduction: n buckets across the input, each holding the blended output
// at its centre, with the hold length written at the top left.
function _distDrawStaircase(ctx, rate, drive, brightness, blend, px, py, W, H) {
  const n = Math.min(48, Math.max(2, Math.round(96 / rate)));
  const centres = new Float32Array(n).map((_, s) => ((s + 0.5) / n) * 2 - 1);
  const held = blend(centres);
  const edge = (s) => -1 + (2 * s) / n;
  const stairs = () => {
    ctx.beginPath();
    ctx.moveTo(px(-1), py(held[0]));
    for (let s = 0; s < n; s++) {
      ctx.lineTo(px(edge(s + 1)), py(held[s]));
      if (s + 1 < n) ctx.lineTo(px(edge(s + 1)), py(held[s + 1]));
    }
    ctx.stroke();
  };
  ctx.lineJoin = 'miter';
  ctx.lineWidth = 5;
  ctx.strokeStyle = `rgba(255,51,68,${0.2 + 0.2 * drive})`;
  stairs();
  const pad = VLM_DIST_CURVE_PAD;
  const g = ctx.createLinearGradient(pad, H - pad, W - pad, pad);
  g.addColorStop(0, `rgba(255,80,95,${brightness})`);
  g.addColorStop(0.5, 'rgba(255,110,120,1)');
  g.addColorStop(1, `rgba(255,80,95,${brightness})`);
  ctx.lineWidth = 2;
  ctx.strokeStyle = g;
  stairs();
  ctx.font = 'bold 10px sans-serif';
  ctx.fillStyle = 'rgba(255,110,120,1)';
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  ctx.fillText('÷' + rate, pad + 4, 4);
}

// ---- Render stage -----------------------------------------------------------------------------

// The layer's stage, in place on the wire (no sample rate: the layer sounds the same at every rate
// in samples). A panel switch that is present and not lit also keeps the stage out.
async function applyDistortion(wire) {
  const toggle = document.getElementById('distortionToggle');
  if (toggle && !toggle.classList.contains('active')) return;
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('distortion', take, {}, VLM_DISTORTION_LANES);
    await vlmCoreRun('vlm_distortion_process', [...vlmJobPair(wire), ...job, _distTypeIndex(vlmChoice('distortionType', 'soft'))]);
  });
}

// ---- Signature --------------------------------------------------------------------------------

var VLM_DIST_SIG_CYCLES = 2.5;     // sine cycles across the signature
var VLM_DIST_SIG_RGB = [0, 221, 136];
var VLM_DIST_SIG_END = [0, 255, 160];

// A sine that turns into its shaped form from left to right, through the core's shaper of the
// chosen type at the drive; rate reduction holds it in steps, the mix scales it. It needs the core,
// so before the core has loaded it stays blank (the transfer curve draws it once the core is there).
function _drawDistortSig() {
  const sig = vlmSigCanvas('distortSig');
  if (!sig || !vlmCore) return;
  const { ctx, W, cy } = sig;
  const drive = vlmControlValue('distortion', 0) / 100;
  const mix = vlmControlValue('distortionMix', 100) / 100;
  const rate = vlmControlValue('distortionDownsample', 1);
  const sines = new Float32Array(W + 1).map((_, x) => Math.sin((2 * Math.PI * VLM_DIST_SIG_CYCLES * x) / W));
  const shaped = vlmDistortionShape(vlmChoice('distortionType', 'soft'), drive, sines);
  const hold = Math.max(1, Math.round(((rate - 1) * W) / 64));
  const blended = (x) => sines[x] * (1 - x / W) + shaped[x] * (x / W);
  const line = vlmSigColumns(W, (t, x) => cy - blended(x - (x % hold)) * mix * 0.82 * cy);
  vlmSigStroke(ctx, line, 1.5, vlmSigGradient(ctx, 0, 0, W, 0, [[0, vlmSigRgba(VLM_DIST_SIG_RGB, 0.25)],
    [0.5, vlmSigRgba(VLM_DIST_SIG_RGB, 0.62)], [1, vlmSigRgba(VLM_DIST_SIG_END, 0.9)]]));
}
