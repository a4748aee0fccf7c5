// Settings kept in step between the main window and its pop-out windows. Each window sends the
// settings it changed as a delta of the settings snapshot ("vlm:state-child" from a pop-out,
// "vlm:state-main" from the main window) and applies what the others send. The host delivers every
// event to every window, the sender included, so each window listens only to its own direction.

var PANEL_SYNC_EMIT_MS = 200;          // an edit goes out this long after the last input event
var PANEL_SYNC_SETTLE_MS = 600;        // the baseline is taken again this long after an apply
var PANEL_SYNC_DIALOG_RETRY_MS = 400;  // a payload held by an open dialog is retried this often
var PANEL_SYNC_REMAP_PREFIXES = ['_slicer', '_posMap', '_pm']; // keys whose change re-applies the remap

// {bus, child, baseline, emitTimer, applying, pending, retryTimer, settleTimer}; null before start-up
var _panelSync = null;

// The open pop-out windows of this window (0 in a pop-out, which opens none).
function _psOpenChildCount() {
  return Object.keys(_openPanelWindows).length;
}

function _psHostBus() {
  if (typeof isHost === 'undefined' || !isHost || !window.vlmHost || !window.vlmHost.event) return null;
  return window.vlmHost.event;
}

function _psSend(name, payload) {
  const s = _panelSync;
  if (!s || !s.bus) return;
  try {
    Promise.resolve(s.bus.emit(name, payload)).catch((err) => console.warn('[VLM sync] send failed', err));
  } catch (err) {
    console.warn('[VLM sync] send failed', err);
  }
}

// "a, b | inputs: x, y" for the console lines.
function _psDescribe(delta) {
  const keys = Object.keys(delta).join(', ');
  const ids = _vlmIsRecord(delta.domInputs) ? Object.keys(delta.domInputs) : [];
  return ids.length ? keys + ' | inputs: ' + ids.join(', ') : keys;
}

function _psDialogOpen() {
  const overlay = document.getElementById('adModal-overlay');
  return !!overlay && overlay.classList.contains('active');
}

// ---- Edits going out ----------------------------------------------------------------------------

function _psScheduleEmit() {
  const s = _panelSync;
  if (!s || s.applying) return;
  if (!s.child && _psOpenChildCount() === 0) return;
  if (s.emitTimer) clearTimeout(s.emitTimer);
  s.emitTimer = setTimeout(_psEmitNow, PANEL_SYNC_EMIT_MS);
}

// This window's settings snapshot, or null when taking it failed (logged).
function _psSnapshot() {
  try {
    return _projCollectSettings();
  } catch (err) {
    console.error('[VLM sync] snapshot failed', err);
    return null;
  }
}

function _psEmitNow() {
  const s = _panelSync;
  if (!s) return;
  if (s.emitTimer) clearTimeout(s.emitTimer);
  s.emitTimer = 0;
  const snap = _psSnapshot();
  if (!snap) return;
  const delta = _projSettingsDelta(s.baseline, snap);
  if (!delta) return;
  s.baseline = snap;
  // The newer local state wins over a payload still held by a dialog.
  _psDropPending();
  console.log('[VLM sync] emitting delta: ' + _psDescribe(delta));
  _psSend(s.child ? 'vlm:state-child' : 'vlm:state-main', delta);
}

// ---- Payloads coming in -------------------------------------------------------------------------

function _psDropPending() {
  const s = _panelSync;
  s.pending = null;
  if (s.retryTimer) clearTimeout(s.retryTimer);
  s.retryTimer = 0;
}

// Two held payloads become one: the later one's values win, key by key and input by input.
function _psMergePayloads(older, newer) {
  if (!older) return newer;
  const out = Object.assign({}, older, newer);
  if (_vlmIsRecord(older.domInputs) && _vlmIsRecord(newer.domInputs)) {
    out.domInputs = Object.assign({}, older.domInputs, newer.domInputs);
  }
  return out;
}

// The settings this window changed since its baseline while their emit still waits, or null.
function _psHeldEdits() {
  const s = _panelSync;
  if (!s.emitTimer) return null;
  try {
    return _projSettingsDelta(s.baseline, _projCollectSettings({ copies: false }));
  } catch (err) {
    return null;
  }
}

// Takes the held keys (and inputs) out of a delta.
function _psWithoutHeld(delta, held) {
  if (!delta || !held) return delta;
  for (const key of Object.keys(held)) {
    if (key === 'domInputs' && _vlmIsRecord(delta.domInputs) && _vlmIsRecord(held.domInputs)) {
      for (const id of Object.keys(held.domInputs)) delete delta.domInputs[id];
      if (Object.keys(delta.domInputs).length === 0) delete delta.domInputs;
    } else {
      delete delta[key];
    }
  }
  return Object.keys(delta).length ? delta : null;
}

// A new baseline from a snapshot, keeping the held keys at their old baseline values so that the
// waiting emit still finds them changed.
function _psBaselineKeeping(snap, held) {
  const s = _panelSync;
  if (!held || !snap) return snap;
  const old = _vlmIsRecord(s.baseline) ? s.baseline : {};
  const base = Object.assign({}, snap);
  for (const key of Object.keys(held)) {
    if (key === 'domInputs' && _vlmIsRecord(held.domInputs)) {
      const inputs = Object.assign({}, _vlmIsRecord(base.domInputs) ? base.domInputs : {});
      const oldInputs = _vlmIsRecord(old.domInputs) ? old.domInputs : {};
      for (const id of Object.keys(held.domInputs)) {
        if (_vlmHasOwn(oldInputs, id)) inputs[id] = oldInputs[id];
        else delete inputs[id];
      }
      base.domInputs = inputs;
    } else if (_vlmHasOwn(old, key)) {
      base[key] = old[key];
    } else {
      delete base[key];
    }
  }
  return base;
}

function _psTouchesRemap(delta) {
  return Object.keys(delta).some((key) => PANEL_SYNC_REMAP_PREFIXES.some((p) => key.startsWith(p)));
}

// Applies a payload now, or holds it while the modal dialog is open. Returns true when applied.
function _psReceive(payload) {
  const s = _panelSync;
  if (!s || !_vlmIsRecord(payload)) return false;
  if (_psDialogOpen()) {
    s.pending = _psMergePayloads(s.pending, payload);
    if (!s.retryTimer) s.retryTimer = setTimeout(_psRetryPending, PANEL_SYNC_DIALOG_RETRY_MS);
    return false;
  }
  _psApplyNow(payload);
  return true;
}

function _psRetryPending() {
  const s = _panelSync;
  s.retryTimer = 0;
  if (!s.pending) return;
  if (_psDialogOpen()) {
    s.retryTimer = setTimeout(_psRetryPending, PANEL_SYNC_DIALOG_RETRY_MS);
    return;
  }
  const payload = s.pending;
  s.pending = null;
  _psApplyNow(payload);
}

function _psApplyNow(payload) {
  const s = _panelSync;
  const held = _psHeldEdits();
  let delta = null;
  try {
    delta = _psWithoutHeld(_projSettingsDelta(_projCollectSettings({ copies: false }), payload), held);
  } catch (err) {
    console.error('[VLM sync] apply failed', err);
  }
  if (delta) {
    console.log('[VLM sync] applying delta: ' + _psDescribe(delta));
    s.applying = true;
    try {
      _projApplySettings(delta, { whole: false });
    } catch (err) {
      console.error('[VLM sync] apply failed', err);
    } finally {
      s.applying = false;
    }
    if (!s.child && _psTouchesRemap(delta)) {
      try { _schedulePosmapUpdate(); } catch (err) { console.error('[VLM sync] apply failed', err); }
    }
  }
  _psRenewBaseline(held);
  if (s.settleTimer) clearTimeout(s.settleTimer);
  s.settleTimer = setTimeout(() => {
    s.settleTimer = 0;
    if (!s.emitTimer) _psRenewBaseline(null);
  }, PANEL_SYNC_SETTLE_MS);
}

function _psRenewBaseline(held) {
  const s = _panelSync;
  try {
    s.baseline = _psBaselineKeeping(_projCollectSettings(), held);
  } catch (err) {
    console.error('[VLM sync] snapshot failed', err);
  }
}

// Main window: a pop-out asks for the whole state; its own baseline becomes what it sends.
function _psAnswerStateRequest() {
  const s = _panelSync;
  const snap = _psSnapshot();
  if (!snap) return;
  s.baseline = _psBaselineKeeping(snap, _psHeldEdits());
  _psSend('vlm:state-main', snap);
  _posmapWaveResend();
}

// ---- Start-up -----------------------------------------------------------------------------------

function _psListen(name, fn) {
  const s = _panelSync;
  return Promise.resolve(s.bus.listen(name, (e) => {
    try {
      fn(e ? e.payload : null);
    } catch (err) {
      console.error('[VLM sync] ' + name + ':', err);
    }
  }));
}

// Every window: edit detection, the listeners of its direction, and (pop-out) the state request.
// `bus` stands in for the host's event service where one is given.
function _initPanelStateSync(bus) {
  const events = bus || _psHostBus();
  if (!events || _panelSync) return;
  const child = _vlmIsChildWindow();
  _panelSync = {
    bus: events, child, baseline: null, emitTimer: 0, applying: false, pending: null, retryTimer: 0, settleTimer: 0,
  };
  try {
    _panelSync.baseline = _projCollectSettings();
  } catch (err) {
    console.error('[VLM sync] snapshot failed', err);
  }
  // Key releases too: the canvases' key edits (the slicer's, the automation's) fire no input event.
  for (const type of ['input', 'change', 'pointerup', 'keyup']) document.addEventListener(type, _psScheduleEmit, true);
  const fail = (err) => console.error('[VLM sync] listen failed', err);
  if (child) {
    _psListen('vlm:state-main', _psReceive)
      .then(() => _psSend('vlm:request-state', {}))
      .catch(fail);
    return;
  }
  Promise.all([
    _psListen('vlm:state-child', (payload) => {
      if (!_vlmIsRecord(payload)) return;
      if (_psOpenChildCount() > 1) _psSend('vlm:state-main', payload);
      _projSetDirty(true);
      _psReceive(payload);
    }),
    _psListen('vlm:request-state', _psAnswerStateRequest),
  ]).catch(fail);
}

// init.js runs start-up as it loads, after this script: begin once the page has booted.
document.addEventListener('vlm-booted', () => _initPanelStateSync(), { once: true });
