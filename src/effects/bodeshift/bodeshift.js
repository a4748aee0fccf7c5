// The Bode frequency shifter layer: the "Bode Frequency Shifter" panel (value labels, the shift snaps,
// the sideband, delay-sync and LFO-sync button groups with their displays, the shift lane's
// automation range), its signature and the render stage. The shifter runs in the DSP core on the wire
// in place.

// The render arrays the stage reads, named after the panel's sliders (one each).
var VLM_BODE_LANES = ['bodeFreq', 'bodeDelay', 'bodeFeedback', 'bodeSmear', 'bodeCross', 'bodeHpf', 'bodeLpf',
  'bodeLfoRate', 'bodeLfoDepth', 'bodeMix'];
var VLM_BODE_SIDEBANDS = ['up', 'down', 'both'];        // bodeSideband values, by core code
var VLM_BODE_RGB = [170, 68, 255];                      // the module's colour
var _bodeFreqEnvRange = 'high';                         // the shift lane's automation range, a key of _BODE_FREQ_RANGES

// ---- Labels -----------------------------------------------------------------------------------

// Signed with one decimal: "+0.0 Hz", "-80.0 Hz".
function _bodeShiftLabel(hz) {
  return (hz >= 0 ? '+' : '') + hz.toFixed(1) + ' Hz';
}

// "500 ms" below a second, "1.25 s" from one.
function _bodeDelayLabel(ms) {
  return ms >= 1000 ? (ms / 1000).toFixed(2) + ' s' : Math.round(ms) + ' ms';
}

// ---- Synced values ----------------------------------------------------------------------------

// A delay-sync choice's time in ms at the page's tempo (beats x 60 / bpm x 1000), null when off.
function _bodeSyncedDelayMs(choice) {
  const beats = parseFloat(choice);
  return beats > 0 ? beats * (60 / vlmCurrentBpm()) * 1000 : null;
}

// The delay in force: the synced time, else the slider's (the core holds it to 1..2000 ms).
function _bodeDelayMs() {
  const synced = _bodeSyncedDelayMs(vlmChoice('bodeDelaySync', 'off'));
  return synced === null ? vlmControlValue('bodeDelay', 500) : synced;
}

// The LFO rate in force for a sync choice: the slider in Free, the tempo's rate for a beat count, 0
// (the LFO stands still) when off or for a choice the panel does not offer.
function _bodeLfoRateHz(choice) {
  if (choice === 'free') return vlmControlValue('bodeLfoRate', 0.5);
  const hz = vlmSyncRateHz(choice);
  return hz === null ? 0 : hz;
}

// ---- Panel ------------------------------------------------------------------------------------

// The two sync displays and the LFO rate label. They follow the tempo, so every refresh writes them.
function _bodeSyncDisplays() {
  const delayMs = _bodeSyncedDelayMs(vlmChoice('bodeDelaySync', 'off'));
  vlmSetText('bodeDelayDisplay', delayMs === null ? 'Off' : Math.round(delayMs) + ' ms');
  const lfo = vlmChoice('bodeLfoSync', 'off');
  const hz = vlmSyncRateHz(lfo);
  if (lfo === 'free') {
    vlmSetText('bodeLfoDisplay', 'Free');
    vlmSetText('bodeLfoRateValue', vlmControlValue('bodeLfoRate', 0.5).toFixed(2) + ' Hz');
  } else if (hz === null) {
    vlmSetText('bodeLfoDisplay', 'Off');
    vlmSetText('bodeLfoRateValue', 'Off');
  } else {
    vlmSetText('bodeLfoDisplay', hz.toFixed(3) + ' Hz');
    vlmSetText('bodeLfoRateValue', hz.toFixed(3) + ' Hz');
  }
}

function _bodeValueDisplays() {
  if (!document.getElementById('bodeshiftControls')) return;
  vlmSetText('bodeFreqValue', _bodeShiftLabel(vlmControlValue('bodeFreq', 0)));
  vlmSetText('bodeDelayValue', _bodeDelayLabel(vlmControlValue('bodeDelay', 500)));
  vlmSetPercentLabels(['bodeFeedback', 'bodeSmear', 'bodeCross', 'bodeLfoDepth', 'bodeMix']);
  vlmSetText('bodeHpfValue', vlmHzLabel(vlmControlValue('bodeHpf', 80)));
  vlmSetText('bodeLpfValue', vlmHzLabel(vlmControlValue('bodeLpf', 8000)));
  _bodeSyncDisplays();
}

// Every label of the panel, then its signature.
function updateBodeDisplay() {
  _bodeValueDisplays();
  _drawBodeSig();
}

function setBodeSideband(side) {
  vlmSetButtonGroup('bodeSideband', 'bode-side-btn', 'side', side);
}

function setBodeFreqSnap(hz) {
  const el = document.getElementById('bodeFreq');
  if (el) el.value = String(hz);
  updateAllValueDisplays();
}

// The delay slider stays in view in every mode: it is the time whenever the sync is off.
function setBodeDelaySync(sync) {
  vlmSetButtonGroup('bodeDelaySync', 'bode-delay-sync-btn', 'sync', sync);
  updateBodeDisplay();
}

function setBodeLfoSync(sync) {
  vlmSetButtonGroup('bodeLfoSync', 'bode-lfo-sync-btn', 'sync', sync);
  vlmShowRow('bodeLfoRateRow', String(sync) === 'free');
  updateBodeDisplay();
}

// ---- Automation range of the shift lane -------------------------------------------------------

// The half-range in Hz of a range key; 200 for a key the table does not hold.
function _bodeFreqHalfRange(range) {
  return typeof range === 'string' && _vlmHasOwn(_BODE_FREQ_RANGES, range) ? _BODE_FREQ_RANGES[range] : 200;
}

// What shows the range: the shift lane's axis texts in the registry, the lit range button and the
// automation canvas. Settings snapshots restore the range through this too, without a render.
function _bodeShowFreqRange(range) {
  const half = _bodeFreqHalfRange(range);
  const lane = AUTOM_PARAMS.bodeFreq;
  if (lane) {
    lane.topLabel = '+' + half + 'Hz';
    lane.midLabel = '0Hz';
    lane.botLabel = '-' + half + 'Hz';
  }
  const panel = document.getElementById('bodeshiftControls');
  if (panel) for (const btn of panel.querySelectorAll('[data-range]')) btn.classList.toggle('active', btn.dataset.range === range);
  drawAutomCanvas();
}

// The range rescales the shift lane, so with that lane in use, Auto Process on and a source loaded
// the change renders at once.
function setBodeFreqEnvRange(range) {
  _bodeFreqEnvRange = range;
  _bodeShowFreqRange(range);
  const autoOn = typeof _autoProcessEnabled !== 'undefined' && !!_autoProcessEnabled;
  if (_automActive('bodeFreq') && autoOn && _vlmSourceLoaded()) _vlmArmAutoProcess();
}

function _bodeInstallPanel() {
  vlmWireButtonGroup('bode-side-btn', 'side', setBodeSideband);
  vlmWireButtonGroup('bode-delay-sync-btn', 'sync', setBodeDelaySync);
  vlmWireButtonGroup('bode-lfo-sync-btn', 'sync', setBodeLfoSync);
  vlmWireButtonGroup('bode-snap-btn', 'snap', (hz) => setBodeFreqSnap(parseFloat(hz)));
  // The range setter decides itself whether the change renders.
  for (const btn of document.querySelectorAll('.bode-range-btn')) {
    btn.addEventListener('click', () => setBodeFreqEnvRange(btn.dataset.range));
  }
  // The refresh does not listen to these sliders; each one writes the panel's labels itself.
  for (const id of VLM_BODE_LANES) {
    const el = document.getElementById(id);
    if (el) el.addEventListener('input', updateBodeDisplay);
  }
}

vlmRegisterValueDisplays(_bodeValueDisplays);
vlmPanelSetups.push(_bodeInstallPanel);

// ---- Signature --------------------------------------------------------------------------------

// The echoes of the loop as lines converging on the right (the finished output's arrival point), each
// later echo displaced further by the shift and fainter; their mirrors for a shift that moves; the
// smear as a faint band around the centre.
function _drawBodeSig() {
  const sig = vlmSigCanvas('bodeSig');
  if (!sig) return;
  const { ctx, W, H, cy } = sig;
  const shift = vlmControlValue('bodeFreq', 0);
  const feedback = vlmControlValue('bodeFeedback', 50) / 100;
  const smear = vlmControlValue('bodeSmear', 0) / 100;
  const mix = vlmControlValue('bodeMix', 80) / 100;
  const d = (shift / 200) * 0.40 * H;
  const lines = 1 + Math.round(4 * feedback);
  if (smear > 0.08) {
    const h = 0.3 * smear * H;
    ctx.fillStyle = vlmSigRgba(VLM_BODE_RGB, 0.07 * smear * mix);
    ctx.fillRect(0, cy - h / 2, W, h);
  }
  const line = (y0, alpha, width) => {
    ctx.strokeStyle = vlmSigRgba(VLM_BODE_RGB, alpha);
    ctx.lineWidth = width;
    ctx.beginPath();
    ctx.moveTo(0, y0);
    ctx.lineTo(W, cy);
    ctx.stroke();
  };
  for (let i = 0; i < lines; i++) {
    const alpha = mix * (0.78 - 0.14 * i);
    if (alpha < 0.05) break;
    line(cy + (i + 1) * d, alpha, i === 0 ? 1.5 : 1);
    if (Math.abs(shift) > 2) line(cy - (i + 1) * d, alpha / 2, i === 0 ? 1 : 0.75);
  }
  // The arrival point stays at any mix: at 0 % it is all that is drawn.
  ctx.fillStyle = vlmSigRgba([205, 150, 255], 0.9);
  ctx.beginPath();
  ctx.arc(W - 3, cy, 2.5, 0, 2 * Math.PI);
  ctx.fill();
}

// ---- Render stage -----------------------------------------------------------------------------

// The layer's stage, in place on the wire. The synced delay and LFO rate are resolved here at the
// page's tempo; the core takes two lines of 2 s per channel.
async function applyBodeShift(wire, sampleRate) {
  if (!wire || !(wire.n > 0)) return;
  const context = { sampleRate, delayMs: _bodeDelayMs(), lfoRateHz: _bodeLfoRateHz(vlmChoice('bodeLfoSync', 'off')) };
  const side = vlmChoiceCode(VLM_BODE_SIDEBANDS, 'bodeSideband');
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('bodeshift', take, context, VLM_BODE_LANES);
    const st = await vlmCoreRun('vlm_bodeshift_process', [...vlmJobPair(wire), ...job, side]);
    if (st !== 0) throw new VLMOutOfMemory(_bodeLineBytes(sampleRate));
  });
}

// Core memory the loop takes at sr (what a failed run asked for): per channel the 2 s line and the
// two smear all-passes, as float.
function _bodeLineBytes(sr) {
  return 2 * 4 * (Math.ceil(2 * sr) + 2 + 97 + 181);
}
