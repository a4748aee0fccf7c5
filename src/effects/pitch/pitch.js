// The pitch-shift and time-stretch layer: the "Pitch & Time" panel and the render stage. The WSOLA
// resynthesis runs in the DSP core on the wire in place; the four lanes that shape the grains
// (pitch, stretch, grain size, overlap) travel as envelopes and are read once per grain there.

var pitchEnvRange = 24;            // semitones either side of the pitch lane's centre: 6, 12 or 24
var _pitchViewCenterSt = 0;        // semitones at the pitch lane's centre (level 0.5)
var VLM_PITCH_WINDOWS = { hanning: 0, hamming: 1, blackman: 2, rect: 3 }; // window select -> core window
// The lanes the core reads per grain, in the order of its envelope table.
var VLM_PITCH_GRAIN_LANES = ['pitch', 'timeStretch', 'pitchGrainSize', 'pitchOverlap'];

// ---- Pure helpers -----------------------------------------------------------------------------

// The pitch lane's level y (0..1) in semitones.
function _pitchYToSt(y) {
  return (y - 0.5) * 2 * pitchEnvRange + _pitchViewCenterSt;
}

// Semitones as the pitch lane's level, clamped to the lane.
function _pitchStToY(st) {
  return Math.min(1, Math.max(0, 0.5 + (st - _pitchViewCenterSt) / (2 * pitchEnvRange)));
}

// An older {x, y} point list at t: 0.5 when empty, the end levels outside 0..1, else linear inside
// the first segment holding t, the last level when none does.
function interpolatePitchEnv(env, t) {
  if (!env || env.length === 0) return 0.5;
  if (t <= 0) return env[0].y;
  if (t >= 1) return env[env.length - 1].y;
  for (let i = 0; i < env.length - 1; i++) {
    const a = env[i];
    const b = env[i + 1];
    if (a.x <= t && t <= b.x) return b.x > a.x ? a.y + (t - a.x) / (b.x - a.x) * (b.y - a.y) : a.y;
  }
  return env[env.length - 1].y;
}

// An older point list as {x, y} double pairs for the core.
function _pitchListPairs(list) {
  const pts = Array.isArray(list) ? list : [];
  const out = new Float64Array(pts.length * 2);
  pts.forEach((p, i) => {
    out[2 * i] = p ? Number(p.x) : NaN;
    out[2 * i + 1] = p ? Number(p.y) : NaN;
  });
  return out;
}

// ---- Panel ------------------------------------------------------------------------------------

function _pitchValueDisplays() {
  const num = (id, fb) => vlmControlValue(id, fb);
  if (document.getElementById('pitchShift')) vlmSetText('pitchShiftValue', vlmSignedLabel(num('pitchShift', 0), ' st'));
  vlmSetPercentLabels(['timeStretch', 'pitchOverlap', 'pitchMix']);
  if (document.getElementById('pitchGrainSize')) vlmSetText('pitchGrainSizeValue', num('pitchGrainSize', 80) + ' ms');
}

function _pitchStepModeOn() {
  const el = document.getElementById('pitchStepModeToggle');
  return !!el && el.classList.contains('active');
}

function _pitchToggleStepMode() {
  const el = document.getElementById('pitchStepModeToggle');
  if (!el) return;
  const on = el.classList.toggle('active');
  el.setAttribute('aria-pressed', on ? 'true' : 'false');
  _vlmArmAutoProcess();
}

function _pitchInstallPanel() {
  for (const id of ['pitchStepModeToggle', 'pitchStepModeLabel']) {
    const el = document.getElementById(id);
    if (el) el.addEventListener('click', _pitchToggleStepMode);
  }
  for (const id of ['pitchWindow', 'pitchTiming']) {
    const el = document.getElementById(id);
    if (el) el.addEventListener('change', () => _vlmArmAutoProcess());
  }
}

vlmRegisterValueDisplays(_pitchValueDisplays);
vlmPanelSetups.push(_pitchInstallPanel);

// ---- Render stage -----------------------------------------------------------------------------

function _pitchSelectValue(id, fallback) {
  const el = document.getElementById(id);
  return el && el.value ? el.value : fallback;
}

// Flange reads a lane when its switch is on; Clean when the render would automate it.
function _pitchLaneActive(key, flange) {
  return flange ? !!automEnabled[key] : _automActive(key);
}

// The envelope table of the core call: five offsets per grain lane (0 when it is not active), then
// the two older point lists. Every allocation is the caller's to free through take.
function _pitchEnvelopeTable(take, flange) {
  const sync = _automLoopSettings();
  const table = [];
  const sizes = [];  // the bytes each entry points at; 0 for counts and absent arrays
  const array = (values) => {
    table.push(values ? take(vlmPutF64(values)) : 0);
    sizes.push(values ? values.length * 8 : 0);
  };
  const count = (v) => {
    table.push(v);
    sizes.push(0);
  };
  for (const key of VLM_PITCH_GRAIN_LANES) {
    if (!_pitchLaneActive(key, flange)) {
      for (let k = 0; k < 5; k++) count(0);
      continue;
    }
    const snap = _automLaneSnapshot(key);
    array([0, -1, snap.attractor ? 1 : 0, sync.perLoopCount, sync.fxCount, sync.fxPalindrome ? 1 : 0, 0, 100, 200,
      snap.defaultY]);
    array(snap.pointCount ? snap.points : null);
    count(snap.pointCount);
    array(snap.nodeCount ? snap.nodes : null);
    count(snap.nodeCount);
  }
  for (const list of [window.pitchEnvelope, window.timeStretchEnvelope]) {
    const pairs = _pitchListPairs(list);
    array(pairs.length ? pairs : null);
    count(pairs.length / 2);
  }
  return { table, sizes };
}

// The layer's stage. The render passes the wire as both pairs; tailSamples is not used.
async function applyPitchShift(input, output, sampleRate, tailSamples) {
  vlmStageOutput(input, output);
  const flange = _pitchSelectValue('pitchTiming', 'precise') === 'classic';
  const windowType = VLM_PITCH_WINDOWS[_pitchSelectValue('pitchWindow', 'hanning')];
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('pitch', take, { sampleRate }, ['pitchMix']);
    const optionValues = [windowType === undefined ? 0 : windowType, flange ? 1 : 0,
      _pitchStepModeOn() ? 1 : 0, pitchEnvRange, _pitchViewCenterSt];
    const options = take(vlmPutF64(optionValues));
    const envelopes = _pitchEnvelopeTable(take, flange);
    const envTable = take(vlmAlloc(envelopes.table.length * 4));
    vlmI32(envTable, envelopes.table.length).set(envelopes.table);
    const st = await vlmCoreRun('vlm_pitch_process', [...vlmJobPair(output), ...job,
      vlmJobIn(options, optionValues.length * 8), vlmJobTable(envTable, envelopes.table.length, envelopes.sizes)]);
    if (st !== 0) throw new VLMOutOfMemory(output.n * 4 * 3);
  });
}

// ---- Signature --------------------------------------------------------------------------------

var VLM_PITCH_SIG_RGB = [255, 221, 0];
var VLM_PITCH_SIG_END = [255, 235, 60];   // the colour the centre line and the arrival dot reach

// The shifted voice as a band that starts displaced (up for a higher pitch) at the left and arrives
// at the original pitch at the right; two short strokes along the bottom when the time is stretched
// or compressed.
function _drawPitchSig() {
  const sig = vlmSigCanvas('pitchSig');
  if (!sig) return;
  const { ctx, W, H, cy } = sig;
  const shift = vlmControlValue('pitchShift', 0);
  const stretch = vlmControlValue('timeStretch', 100);
  const mix = vlmControlValue('pitchMix', 20) / 100;
  const rgb = VLM_PITCH_SIG_RGB;
  if (Math.abs(shift) < 0.5) {
    vlmSigStroke(ctx, [[0, cy], [W, cy]], 3, vlmSigRgba(rgb, 0.5 * mix));
  } else {
    const offset = (shift / 24) * cy * 0.84;
    const half = Math.max(3, Math.abs(shift / 24) * 0.32 * H + 3) / 2;
    const centre = vlmSigColumns(W, (t) => cy - offset * (1 - t));
    vlmSigTrace(ctx, centre.map(([x, y]) => [x, y - half]));
    for (let i = centre.length - 1; i >= 0; i--) ctx.lineTo(centre[i][0], centre[i][1] + half);
    ctx.closePath();
    ctx.fillStyle = vlmSigGradient(ctx, 0, 0, W, 0, [[0, vlmSigRgba(rgb, 0.12 * mix)], [1, vlmSigRgba(rgb, 0.68 * mix)]]);
    ctx.fill();
    // The line's bright end follows the mix too, so mix 0 draws nothing.
    vlmSigStroke(ctx, centre, 1.5, vlmSigGradient(ctx, 0, 0, W, 0,
      [[0, vlmSigRgba(rgb, 0.22 * mix)], [1, vlmSigRgba(VLM_PITCH_SIG_END, 0.88 * mix)]]));
  }
  vlmSigDot(ctx, W - 3, cy, 2.5, vlmSigRgba(VLM_PITCH_SIG_END, 0.88 * mix));
  if (Math.abs(stretch - 100) > 6) {
    const y = H - 5;
    const style = vlmSigRgba(rgb, 0.45 * mix);
    vlmSigStroke(ctx, [[0.2 * W, y], [0.38 * W, y]], 1, style);
    vlmSigStroke(ctx, [[0.62 * W, y], [0.8 * W, y]], 1, style);
  }
}
