// Input fades (raised-cosine fades at the source's edges, with the Microfade floor), their handles
// over the source waveform, and the render's input conditioning: the source's gain envelope and the
// fades multiplied into a new buffer before the chain.

var _ORIG_MICROFADE_DEFAULT_MS = 10; // Microfade length when the preference says nothing else
var _ORIG_FADE_GRIP_HALF_PX = 9;    // a handle sits this far left of its fade's end (half its grip)
var _origFadeDrag = null;           // the running handle drag: { side, pointerId, startX, start, width, duration }
var _origFadeFrame = 0;             // pending animation frame of the drag's redraw, 0 when none

// ---- effective fades ----------------------------------------------------------------------------

// The Microfade floor in seconds: the preference (10 or 50 ms, as Preferences offers) while
// Microfade is on, else 0.
function _origMicrofadeFloor() {
  if (!_origMicrofade) return 0;
  const ms = typeof _VLMPrefs !== 'undefined' && Number(_VLMPrefs.get('microfadeMs')) === 50 ? 50 : _ORIG_MICROFADE_DEFAULT_MS;
  return ms / 1000;
}

function _origFadeSetting(v) {
  return _vlmFinite(v) && v > 0 ? v : 0;
}

function _origFadeInEff() {
  return Math.max(_origFadeSetting(_origFadeInSec), _origMicrofadeFloor());
}

function _origFadeOutEff() {
  return Math.max(_origFadeSetting(_origFadeOutSec), _origMicrofadeFloor());
}

function _origFadeActive() {
  return _origFadeInEff() > 0 || _origFadeOutEff() > 0;
}

// Fade gain at t (0..1) over a buffer of `duration` seconds; each fade at most half the duration.
function getOrigFadeGain(t, duration) {
  if (!(duration > 0) || !Number.isFinite(duration) || !_origFadeActive()) return 1;
  const s = t * duration;
  const fi = Math.min(_origFadeInEff(), duration / 2);
  const fo = Math.min(_origFadeOutEff(), duration / 2);
  let g = 1;
  if (fi > 0 && s < fi) g *= 0.5 * (1 - Math.cos(Math.PI * s / fi));
  if (fo > 0 && duration - s < fo) g *= 0.5 * (1 - Math.cos(Math.PI * (duration - s) / fo));
  return g;
}

function _resetOrigFades() {
  _origFadeInSec = 0;
  _origFadeOutSec = 0;
  _updateOrigFadeUI();
}

// ---- the render's input -------------------------------------------------------------------------

// A new buffer: every channel times (envelope on ? its gain : 1) x (fades active ? fade gain : 1) at
// i / (n - 1). The buffer itself when neither applies, without a context, or below 2 samples.
// Throws VLMOutOfMemory when the core cannot hold the curve.
function applyOrigGainEnvToBuffer(buffer) {
  const envOn = _origGainEnvApplies();
  const fadesOn = _origFadeActive();
  const context = typeof audioContext !== 'undefined' ? audioContext : null;
  if ((!envOn && !fadesOn) || !buffer || !context || buffer.length < 2) return buffer;
  const n = buffer.length;
  // The points as the core may read them: finite, in range (a stored list has been checked already).
  const points = envOn ? _vlmPointList(origGainEnvPoints, ['curve']) : null;
  const fades = fadesOn ? { duration: buffer.duration, fadeIn: _origFadeInEff(), fadeOut: _origFadeOutEff() } : null;
  const out = context.createBuffer(buffer.numberOfChannels, n, buffer.sampleRate);
  vlmWithAllocations((take) => {
    const curve = take(vlmAllocF32(n));
    _gainEnvFillCurve(points, fades, n, curve);
    _gainApplyTableToBuffer(buffer, curve, n, out);
  });
  return out;
}

// ---- handles ------------------------------------------------------------------------------------

function _origFadeLabel(seconds) {
  if (seconds < 0.0005) return '0ms';
  if (seconds < 1) return Math.round(seconds * 1000) + 'ms';
  return seconds.toFixed(2) + 's';
}

// Places both handles at their effective lengths (at most half the effective source), shown only
// while a source is loaded.
function _updateOrigFadeUI() {
  const wrap = document.getElementById('waveformOriginalWrap');
  const handles = { in: document.getElementById('origFadeHandleIn'), out: document.getElementById('origFadeHandleOut') };
  const loaded = typeof originalBuffer !== 'undefined' && !!originalBuffer;
  for (const h of Object.values(handles)) if (h) h.hidden = !loaded;
  if (!loaded || !wrap) return;
  const duration = _origEffDuration();
  const width = wrap.clientWidth;
  const place = (handle, labelId, edge, seconds) => {
    if (!handle) return;
    const len = Math.min(seconds, duration / 2);
    const px = duration > 0 ? (len / duration) * width : 0;
    handle.style[edge] = Math.max(0, px - _ORIG_FADE_GRIP_HALF_PX) + 'px';
    handle.style.setProperty('--fade-w', px + 'px');
    const label = document.getElementById(labelId);
    if (label) label.textContent = _origFadeLabel(len);
  };
  place(handles.in, 'origFadeHandleInLabel', 'left', _origFadeInEff());
  place(handles.out, 'origFadeHandleOutLabel', 'right', _origFadeOutEff());
}

// The source waveform (which places the handles) and the handles, at most once per animation frame.
function _origFadeScheduleRedraw() {
  if (_origFadeFrame) return;
  _origFadeFrame = requestAnimationFrame(() => {
    _origFadeFrame = 0;
    drawOriginalWaveform();
    _updateOrigFadeUI();
  });
}

function _origFadeDown(side, e) {
  if (e.button !== 0 || _origFadeDrag || typeof originalBuffer === 'undefined' || !originalBuffer) return;
  const wrap = document.getElementById('waveformOriginalWrap');
  const duration = _origEffDuration();
  if (!wrap || !(duration > 0)) return;
  e.preventDefault();
  e.stopPropagation();
  _guCapture();
  window._autoProcessDragActive = true;
  const eff = side === 'in' ? _origFadeInEff() : _origFadeOutEff();
  _origFadeDrag = { side, pointerId: e.pointerId, startX: e.clientX, start: Math.min(eff, duration / 2),
    width: Math.max(1, wrap.clientWidth), duration };
  if (e.currentTarget && e.currentTarget.setPointerCapture) e.currentTarget.setPointerCapture(e.pointerId);
}

// A fade's length while its grip is dragged: the drag's start length plus (fade-in) or minus
// (fade-out) the pointer's travel as a share of the waveform's width, within 0..duration/2.
// `drag` holds { side, startX, start, width, duration }. The output fades' handles use it too.
function _vlmFadeDragValue(drag, clientX) {
  const travel = ((clientX - drag.startX) / drag.width) * drag.duration;
  return _vlmClamp(drag.side === 'in' ? drag.start + travel : drag.start - travel, 0, drag.duration / 2);
}

function _origFadeMove(e) {
  const d = _origFadeDrag;
  if (!d || e.pointerId !== d.pointerId) return;
  const value = _vlmFadeDragValue(d, e.clientX);
  if (d.side === 'in') _origFadeInSec = value;
  else _origFadeOutSec = value;
  _origFadeScheduleRedraw();
}

function _origFadeUp(e) {
  const d = _origFadeDrag;
  if (!d || e.pointerId !== d.pointerId) return;
  _origFadeDrag = null;
  _origFadeScheduleRedraw();
  _guCommit();
  _triggerAutoProcess();
}

function _initOrigFadeHandles() {
  for (const side of ['in', 'out']) {
    const grip = document.querySelector(side === 'in' ? '#origFadeHandleIn .orig-fade-grip' : '#origFadeHandleOut .orig-fade-grip');
    if (!grip) continue;
    grip.addEventListener('pointerdown', (e) => _origFadeDown(side, e));
    grip.addEventListener('pointermove', _origFadeMove);
    grip.addEventListener('pointerup', _origFadeUp);
    grip.addEventListener('pointercancel', _origFadeUp);
    // The waveform under the handle seeks and imports on click; the grip's own clicks stay with it.
    grip.addEventListener('click', (e) => e.stopPropagation());
  }
  _updateOrigFadeUI();
}

// ---- Microfade ----------------------------------------------------------------------------------

// Sets the switch and shows it on every control that carries it.
function _setOrigMicrofade(on) {
  _origMicrofade = !!on;
  const btn = document.getElementById('origMicrofadeBtn');
  if (btn) {
    btn.classList.toggle('active', _origMicrofade);
    btn.setAttribute('aria-pressed', _origMicrofade ? 'true' : 'false');
  }
  const box = document.getElementById('origMicrofadeCheck');
  if (box) box.classList.toggle('on', _origMicrofade);
  for (const id of ['mstrMicrofadeChk', 'vorlithMicrofadeChk']) {
    const el = document.getElementById(id);
    if (el) el.checked = _origMicrofade;
  }
  if (typeof originalBuffer !== 'undefined' && originalBuffer) drawOriginalWaveform();
  _updateOrigFadeUI();
}

// A change from any of the three controls: one global-undo step, and an armed auto-process.
function _toggleOrigMicrofadeFromUI(on) {
  _guCapture();
  try {
    _setOrigMicrofade(on);
  } finally {
    _guCommit();
  }
  window._autoProcessDragActive = true;
  _triggerAutoProcess();
}

function _origFadesInstall() {
  const pill = document.getElementById('origMicrofadeBtn');
  if (pill) pill.addEventListener('click', () => _toggleOrigMicrofadeFromUI(!_origMicrofade));
  // The Master Controls and Vorlith check boxes may be built after this runs: listen on the document.
  document.addEventListener('change', (e) => {
    const id = e.target && e.target.id;
    if (id === 'mstrMicrofadeChk' || id === 'vorlithMicrofadeChk') _toggleOrigMicrofadeFromUI(!!e.target.checked);
  });
  _initOrigFadeHandles();
  _setOrigMicrofade(_origMicrofade);
}

document.addEventListener('DOMContentLoaded', _origFadesInstall);
