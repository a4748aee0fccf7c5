// The Vorlith view's controls. Each one writes the editor's control (with an input event, so the
// editor updates its own copies) or calls an engine operation; what they show is pulled from the
// editor by polls that run only while the view is open and write to the page only on change.

var _VORLITH_POLL_FAST_MS = 150;     // ORIGINAL MIX and WET GAIN
var _VORLITH_POLL_TRANSPORT_MS = 300; // PLAY, LOOP, LINK, the EQ and Dynamics buttons
var _VORLITH_POLL_SLOW_MS = 500;     // NORMALISE and MATCH LEVEL
var _VORLITH_POLL_FILE_MS = 800;     // the file name
var _VORLITH_VOLUME_PULL_MS = 600;   // VOLUME takes the editor's value once, this long after start

var _vorlithSeenMix = null;          // the editor's originalMix value last shown, as text
var _vorlithSeenWet = null;          // the editor's wetGain value last shown, as text
var _vorlithSeenMatch = null;        // the Match Level state last painted

// The EQ and Dynamics buttons of the view, and the editor button each copies its classes from.
var _VORLITH_CLASS_MIRRORS = Object.freeze([
  { from: 'masterEQBtn', to: ['vorlithMeqBtn', 'vorlithWaveEqBtn'], classes: ['meq-active', 'meq-bypassed'] },
  { from: 'masterDynBtn', to: ['vorlithMdynBtn', 'vorlithWaveDynBtn'], classes: ['mdyn-active', 'mdyn-bypassed'] },
]);

var _VORLITH_EXPORT_RATES = Object.freeze({ vorlithExport44Btn: 44100, vorlithExport48Btn: 48000, vorlithExport96Btn: 96000 });

// ---- small writers that touch the page only on change ----------------------------------------------

function _vorlithSetText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}

function _vorlithSetClass(el, cls, on) {
  if (el && el.classList.contains(cls) !== on) el.classList.toggle(cls, on);
}

function _vorlithSetEnabled(el, enabled) {
  if (el && el.disabled === enabled) el.disabled = !enabled;
}

function _vorlithSetValue(el, value) {
  if (el && el.value !== value) el.value = value;
}

function _vorlithPlaying() {
  return typeof _playback !== 'undefined' && !!_playback;
}

// The PLAY button's face. The transport drawer's play lights call this too, so there is one writer.
function _vorlithShowPlaying(playing) {
  const btn = _vlmEl('vorlithPlayBtn');
  _vorlithSetClass(btn, 'play-active', playing);
  _vorlithSetText(btn, playing ? '■ STOP' : '▶ PLAY');
}

// Repaints the Match Level tick boxes: the view's and the editor's two.
function _vorlithUpdateMatchUI() {
  _vlmStyleMatchLevel();
  _vorlithSeenMatch = !!_matchLevelEnabled;
}
window._vorlithUpdateMatchUI = _vorlithUpdateMatchUI;

// ---- the sliders ---------------------------------------------------------------------------------------

function _vorlithPercentText(v) {
  return Math.round(v) + '%';
}

// Writes an editor slider as a user would, so its readouts, copies and listeners follow.
function _vorlithWriteEditorSlider(id, value) {
  const el = _vlmEl(id);
  if (!el || !_vlmSetControlValue(el, value)) return;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

function _vorlithVolumeMoved() {
  const v = _vlmControlNumber('vorlithVolSlider', 100);
  _vorlithSetText(_vlmEl('vorlithVolValue'), _vorlithPercentText(v));
  _vorlithWriteEditorSlider('masterVolume', v);
  const copy = _vlmEl('masterVolumeDrw');
  if (copy) _vorlithSetValue(copy, String(v));
}

function _vorlithMixMoved() {
  const v = _vlmControlNumber('vorlithMixSlider', 0);
  _vorlithSetText(_vlmEl('vorlithMixValue'), _vorlithPercentText(v));
  _vorlithWriteEditorSlider('originalMix', v);
  const copy = _vlmEl('originalMixDrw');
  if (copy) _vorlithSetValue(copy, String(v));
  _vorlithSeenMix = _vlmEl('originalMix') ? _vlmEl('originalMix').value : null;
  _vorlithAutoRender(true);
}

// The editor's Wet Gain path writes the view's slider and readout back, rounded to its step.
function _vorlithWetMoved() {
  _vorlithWriteEditorSlider('wetGain', _vlmControlNumber('vorlithWetGain', 0));
  _vorlithSeenWet = _vlmEl('wetGain') ? _vlmEl('wetGain').value : null;
  _vorlithAutoRender(true);
}

function _vorlithWetReset() {
  _vorlithSetValue(_vlmEl('vorlithWetGain'), '0');
  _vorlithWetMoved();
}

// ---- buttons ---------------------------------------------------------------------------------------------

async function _vorlithPlayClicked() {
  if (_vorlithPlaying()) {
    stopPlayback();
  } else {
    await playProcessedOrLink();
  }
  _vorlithShowPlaying(_vorlithPlaying());
}

function _vorlithMatchClicked() {
  _toggleMatchLevel();
  _vorlithUpdateMatchUI();
  if (_vorlithHasRender()) _vorlithAutoRender(false);
}

// ---- polls -------------------------------------------------------------------------------------------------

function _vorlithPollSliders() {
  if (!_vorlithOpen) return;
  const mix = _vlmEl('originalMix');
  if (mix && mix.value !== _vorlithSeenMix) {
    _vorlithSeenMix = mix.value;
    const v = _vlmControlNumber('originalMix', 0);
    _vorlithSetValue(_vlmEl('vorlithMixSlider'), String(v));
    _vorlithSetText(_vlmEl('vorlithMixValue'), _vorlithPercentText(v));
  }
  const wet = _vlmEl('wetGain');
  if (wet && wet.value !== _vorlithSeenWet) {
    _vorlithSeenWet = wet.value;
    const v = _vlmControlNumber('wetGain', 0);
    _vorlithSetValue(_vlmEl('vorlithWetGain'), String(v));
    _vorlithSetText(_vlmEl('vorlithWetGainValue'), _wetGainText(v));
  }
}

function _vorlithPollTransport() {
  if (!_vorlithOpen) return;
  const playOrig = _vlmEl('playOriginalBtn');
  const playProc = _vlmEl('playProcessedBtn');
  const playing = _vorlithPlaying();
  const play = _vlmEl('vorlithPlayBtn');
  if (play && (playOrig || playProc)) {
    _vorlithSetEnabled(play, playing || !!(playOrig && !playOrig.disabled) || !!(playProc && !playProc.disabled));
  }
  _vorlithShowPlaying(playing);
  const loop = _vlmEl('vorlithLoopBtn');
  if (loop && playOrig) _vorlithSetEnabled(loop, !playOrig.disabled);
  const editorLoop = _vlmEl('loopPlaybackBtn');
  if (editorLoop) _vorlithSetClass(loop, 'loop-active', editorLoop.classList.contains('active'));
  _vorlithSetClass(_vlmEl('vorlithLinkBtn'), 'link-active', _linkActive);
  for (const m of _VORLITH_CLASS_MIRRORS) {
    const from = _vlmEl(m.from);
    if (!from) continue;
    for (const id of m.to) {
      const el = _vlmEl(id);
      for (const cls of m.classes) _vorlithSetClass(el, cls, from.classList.contains(cls));
    }
  }
}

function _vorlithPollSlow() {
  if (!_vorlithOpen) return;
  const norm = _vlmEl('normaliseBtn');
  if (norm) _vorlithSetEnabled(_vlmEl('vorlithNormaliseBtn'), !norm.disabled);
  if (_vorlithSeenMatch !== !!_matchLevelEnabled) _vorlithUpdateMatchUI();
}

function _vorlithPollFileName() {
  if (!_vorlithOpen) return;
  const name = _vorlithHasSource() && typeof uploadedFileName === 'string' ? uploadedFileName : '';
  _vorlithSetText(_vlmEl('vorlithFileName'), name);
}

// VOLUME follows the editor once, after start-up has restored the stored settings.
function _vorlithPullVolume() {
  const v = _vlmControlNumber('masterVolume', 100);
  _vorlithSetValue(_vlmEl('vorlithVolSlider'), String(v));
  _vorlithSetText(_vlmEl('vorlithVolValue'), _vorlithPercentText(v));
}

// ---- wiring -------------------------------------------------------------------------------------------------

function _vorlithInstallMirrors() {
  const on = (id, type, fn) => {
    const el = _vlmEl(id);
    if (el) el.addEventListener(type, fn);
  };
  on('vorlithVolSlider', 'input', _vorlithVolumeMoved);
  on('vorlithMixSlider', 'input', _vorlithMixMoved);
  on('vorlithWetGain', 'input', _vorlithWetMoved);
  on('vorlithWetGain', 'dblclick', _vorlithWetReset);
  on('vorlithPlayBtn', 'click', () => { _vorlithPlayClicked().catch((err) => console.error('Vorlith play:', err)); });
  on('vorlithLoopBtn', 'click', () => toggleLoopPlayback());
  on('vorlithLinkBtn', 'click', () => toggleLink());
  on('vorlithNormaliseBtn', 'click', () => { normaliseAudio(); });
  on('vorlithMatchLevelLabel', 'click', _vorlithMatchClicked);
  on('vorlithProcessBtn', 'click', () => { _vorlithTriggerProcess(); });
  for (const [id, rate] of Object.entries(_VORLITH_EXPORT_RATES)) on(id, 'click', () => _tdExportWithDialog(rate));
  for (const id of ['vorlithMeqBtn', 'vorlithWaveEqBtn']) on(id, 'click', () => meqTogglePanel());
  for (const id of ['vorlithMdynBtn', 'vorlithWaveDynBtn']) on(id, 'click', () => mdynTogglePanel());
  on('vorlithSettingsBtn', 'click', () => _vorlithToggleSettings());
  on('vorlithFlattenBtn', 'click', () => _vorlithFlattenWithFlyover());
  // Called by name, so that a measurement can wrap them.
  setInterval(() => _vorlithPollSliders(), _VORLITH_POLL_FAST_MS);
  setInterval(() => _vorlithPollTransport(), _VORLITH_POLL_TRANSPORT_MS);
  setInterval(() => _vorlithPollSlow(), _VORLITH_POLL_SLOW_MS);
  setInterval(() => _vorlithPollFileName(), _VORLITH_POLL_FILE_MS);
  setTimeout(_vorlithPullVolume, _VORLITH_VOLUME_PULL_MS);
}

document.addEventListener('DOMContentLoaded', _vorlithInstallMirrors);
