// The Master Controls pane: its five level dials (Master Vol, Orig Signal, In Gain, Out Gain, Wet
// Gain), the Microfade check box (wired by the source fades) and the hidden mirrors of the two
// percent sliders; and the one path of every Wet Gain change. The dials show the page's own
// controls and trims; they hold no value of their own beyond the unrounded position of a drag.

var WET_GAIN_MIN_DB = -24;        // Wet Gain range, dB
var WET_GAIN_MAX_DB = 24;
var WET_GAIN_STEP_DB = 0.5;       // the footer slider's step: every Wet Gain lands on it
var _MSTR_PERCENT_STEP = 0.5;     // percent per pixel of drag and per wheel notch
var _MSTR_DB_STEP = 0.4;          // dB per pixel of drag and per wheel notch
var _MSTR_PERCENT_COLOUR = '#7c9cff'; // arc fill of the percent dials

// Dial key -> what it shows and sets. get() reads the value it shows; set(v) writes a value that is
// already clamped and rounded. `raw` is the unrounded position that drags and wheel notches move,
// so that steps smaller than the rounding still add up.
var _MSTR_DIALS = {
  vol: { id: 'mstrVol', percent: true, min: 0, max: 100, def: 100, raw: 100,
    get: () => _vlmControlNumber('masterVolume', 100), set: (v) => _mstrSetSlider('masterVolume', v) },
  mix: { id: 'mstrMix', percent: true, min: 0, max: 100, def: 0, raw: 0, arms: true,
    get: () => _vlmControlNumber('originalMix', 0), set: (v) => _mstrSetSlider('originalMix', v) },
  inGain: { id: 'mstrInGain', side: 'in', min: LEVEL_GAIN_MIN_DB, max: LEVEL_GAIN_MAX_DB, def: 0, raw: 0,
    get: () => inputGainDb, set: (v) => setInputGainDb(v) },
  outGain: { id: 'mstrOutGain', side: 'out', min: LEVEL_GAIN_MIN_DB, max: LEVEL_GAIN_MAX_DB, def: 0, raw: 0,
    get: () => outputGainDb, set: (v) => setOutputGainDb(v) },
  wet: { id: 'mstrWetGain', side: 'wet', min: WET_GAIN_MIN_DB, max: WET_GAIN_MAX_DB, def: 0, raw: 0, arms: true,
    get: () => _mstrWetGainDb(), set: (v) => _syncWetGainFromInput(v) },
};

// ---- pure helpers ---------------------------------------------------------------------------------

// A dial position as the value it sets: clamped, percent to integers, dB to 0.5 dB.
function _mstrRound(dial, v) {
  const c = _vlmClamp(v, dial.min, dial.max);
  return dial.percent ? Math.round(c) : Math.round(c * 2) / 2;
}

function _mstrValueText(dial, v) {
  return dial.percent ? Math.round(v) + '%' : _levelDbText(v);
}

for (const key of Object.keys(_MSTR_DIALS)) _MSTR_DIALS[key].key = key;

// Wet Gain as the footer label shows it: "+" before values above 0.
function _wetGainText(db) {
  return (db > 0 ? '+' : '') + db.toFixed(1) + ' dB';
}

// ---- Wet Gain ---------------------------------------------------------------------------------------

function _mstrWetGainDb() {
  return _vlmControlNumber('wetGain', 0);
}

// Every Wet Gain change: clamp to -24..+24 on the slider's 0.5 dB step, set the render's factor,
// the footer slider and label, the Vorlith view's copies and the dial. Without an argument the
// footer slider's value is taken; a value that is not a finite number is refused (false).
function _syncWetGainFromInput(db) {
  const given = db === undefined ? _mstrWetGainDb() : db;
  if (!_vlmFinite(given)) return false;
  const v = Math.round(_vlmClamp(given, WET_GAIN_MIN_DB, WET_GAIN_MAX_DB) / WET_GAIN_STEP_DB) * WET_GAIN_STEP_DB;
  _wetGainLinear = Math.pow(10, v / 20);
  const text = _wetGainText(v);
  for (const [sliderId, labelId] of [['wetGain', 'wetGainValue'], ['vorlithWetGain', 'vorlithWetGainValue']]) {
    const slider = document.getElementById(sliderId);
    if (slider) slider.value = String(v);
    const label = document.getElementById(labelId);
    if (label) label.textContent = text;
  }
  _drawMstrWetGainDial();
  return true;
}

// ---- the percent sliders ------------------------------------------------------------------------------

// Writes a render-column slider as its own input would, so its readout, mirror and listeners follow.
function _mstrSetSlider(id, v) {
  const el = document.getElementById(id);
  if (!el || !_vlmSetControlValue(el, v)) return;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

// A percent slider moved: its readout, its hidden mirror in the pane and its dial.
function _mstrSliderMoved(id) {
  const v = _vlmControlNumber(id, id === 'masterVolume' ? 100 : 0);
  const readout = document.getElementById(id + 'Value');
  if (readout) readout.textContent = v + '%';
  const mirror = document.getElementById(id + 'Drw');
  if (mirror) mirror.value = String(v);
  if (id === 'masterVolume') _drawMstrVolDial();
  else _drawMstrMixDial();
}

// ---- painting -----------------------------------------------------------------------------------------

// Draws one Master Controls dial and its readout from the value it shows.
function _drawMstrDial(key) {
  const dial = _MSTR_DIALS[key];
  const canvas = document.getElementById(dial.id + 'Canvas');
  const v = dial.get();
  if (!_vlmFinite(v)) return;
  const frac = (v - dial.min) / (dial.max - dial.min);
  if (dial.percent) _levelPaintDial(canvas, frac, _MSTR_PERCENT_COLOUR, false, true);
  else _levelPaintDbDial(canvas, v, dial.min, dial.max, dial.side);
  const label = document.getElementById(dial.id + 'Val');
  if (dial.percent) {
    if (label) label.textContent = _mstrValueText(dial, v);
  } else {
    _levelShowLabel(label, v);
  }
}

function _drawMstrVolDial() { _drawMstrDial('vol'); }
function _drawMstrMixDial() { _drawMstrDial('mix'); }
function _drawMstrInGainDial() { _drawMstrDial('inGain'); }
function _drawMstrOutGainDial() { _drawMstrDial('outGain'); }
function _drawMstrWetGainDial() { _drawMstrDial('wet'); }

// The pane is being shown: its dials, mirrors and copies of Safe Mode and Normalise catch up.
function _syncMasterDrawer() {
  for (const id of ['masterVolume', 'originalMix']) {
    const mirror = document.getElementById(id + 'Drw');
    if (mirror) mirror.value = String(_vlmControlNumber(id, id === 'masterVolume' ? 100 : 0));
  }
  const safe = document.getElementById('safeModeCheck');
  const safeCopy = document.getElementById('safeModeCheckDrw');
  if (safe && safeCopy) safeCopy.checked = safe.checked;
  const norm = document.getElementById('normaliseBtn');
  const normCopy = document.getElementById('normaliseBtnDrw');
  if (norm && normCopy) normCopy.disabled = norm.disabled;
  for (const key of Object.keys(_MSTR_DIALS)) _drawMstrDial(key);
}

// ---- interaction ------------------------------------------------------------------------------------

// The dial's unrounded position, taken up again from the value it shows when that moved elsewhere.
function _mstrRaw(dial) {
  const v = dial.get();
  if (_vlmFinite(v) && _mstrRound(dial, dial.raw) !== v) dial.raw = v;
  return dial.raw;
}

function _mstrMoveTo(dial, raw) {
  dial.raw = _vlmClamp(raw, dial.min, dial.max);
  const v = _mstrRound(dial, dial.raw);
  if (v !== dial.get()) dial.set(v);
  else _drawMstrDial(dial.key);
}

// A finished edit: Out Gain settles the high-gain question; Orig Signal and Wet Gain render again
// when auto-process is on; the trims mark the project (the sliders do so through their events).
function _mstrFinish(dial, moved) {
  if (dial.side === 'out') _levelSettleOutput();
  if (moved && (dial.side === 'in' || dial.side === 'out') && typeof _projMarkDirty === 'function') _projMarkDirty();
  if (dial.arms) _triggerAutoProcess();
}

function _mstrArm(dial) {
  if (dial.arms) window._autoProcessDragActive = true;
}

function _mstrInstallDial(key) {
  const dial = _MSTR_DIALS[key];
  const step = dial.percent ? _MSTR_PERCENT_STEP : _MSTR_DB_STEP;
  _levelWireDial(document.getElementById(dial.id + 'Canvas'), {
    get: () => _mstrRaw(dial),
    step,
    set: (raw) => _mstrMoveTo(dial, raw),
    onPress: () => _mstrArm(dial),
    onRelease: (moved) => _mstrFinish(dial, moved),
    wheelStep: (dir) => {
      _mstrArm(dial);
      _mstrMoveTo(dial, _mstrRaw(dial) + dir * step);
      _mstrFinish(dial, true);
    },
    reset: () => {
      _mstrArm(dial);
      _mstrMoveTo(dial, dial.def);
      _mstrFinish(dial, true);
    },
  });
}

function _mstrInstall() {
  for (const key of Object.keys(_MSTR_DIALS)) _mstrInstallDial(key);
  for (const id of ['masterVolume', 'originalMix', 'wetGain']) {
    const el = document.getElementById(id);
    if (!el) continue;
    el.addEventListener('input', () => {
      if (id === 'wetGain') _syncWetGainFromInput(_mstrWetGainDb());
      else _mstrSliderMoved(id);
      if (id !== 'masterVolume') window._autoProcessDragActive = true;
    });
    if (id !== 'masterVolume') el.addEventListener('change', () => _vlmArmAutoProcess());
  }
  // Preset loads, snapshots and resets write the controls without events; every refresh of the
  // value labels brings the pane along.
  vlmRegisterValueDisplays(_syncMasterDrawer);
  _syncMasterDrawer();
}

document.addEventListener('DOMContentLoaded', _mstrInstall);
