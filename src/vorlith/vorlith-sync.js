// The view follows the audio state: no source shows the drop zone, a new source shows the tempo
// step, a confirmed tempo readies the preset area. The sync runs on opening, on its own timer while
// the view is open, and shortly after a drop or CHANGE; it writes to the page only what changed.

var VORLITH_SYNC_MS = 800;         // the sync's timer while the view is open
var _vorlithSyncTimer = 0;

// Adds or removes cls without touching the element when it already stands that way.
function _vorlithSetClass(el, cls, on) {
  if (el && el.classList.contains(cls) !== on) el.classList.toggle(cls, on);
}

function _vorlithSetHidden(el, hidden) {
  if (el && el.hidden !== hidden) el.hidden = hidden;
}

function _vorlithShowBpmStep(show) {
  _vorlithSetClass(document.getElementById('vorlithBpmStep'), 'pbpm-visible', show);
}

function _vorlithBpmStepShown() {
  const step = document.getElementById('vorlithBpmStep');
  return !!(step && step.classList.contains('pbpm-visible'));
}

// Not ready: transparent, and out of reach of the pointer and the keyboard.
function _vorlithSetPresetAreaReady(ready) {
  const area = document.getElementById('vorlithPresetArea');
  if (!area) return;
  _vorlithSetClass(area, 'vorlith-ready', ready);
  if (area.inert === ready) area.inert = !ready;
}

// The editor's tempo, or 0 when its control is missing or holds no tempo.
function _vorlithEditorBpm() {
  const el = document.getElementById('bpm');
  const v = el ? parseFloat(el.value) : NaN;
  return Number.isFinite(v) && v > 0 ? v : 0;
}

function _vorlithBpmSubText() {
  const guess = window._bpmFileGuess;
  if (guess) {
    return 'Guessed from the file name (' + guess.source + '). Change it if it\'s wrong';
  }
  return 'Confirm the BPM so effects sync to your track';
}

function _syncAudioState() {
  const hasSource = _vorlithHasSource();
  if (hasSource) {
    if (originalBuffer !== _lastSeenOriginalBuffer) {
      _lastSeenOriginalBuffer = originalBuffer;
      if (window._hotFolderAutoLoad) {
        // The watched folder swaps sources under a tempo already confirmed.
        window._hotFolderAutoLoad = false;
      } else {
        _bpmStepConfirmed = false;
        _vorlithShowBpmStep(false);
      }
    }
  } else {
    _lastSeenOriginalBuffer = null;
  }

  _vorlithSetClass(document.getElementById('vorlithDropZone'), 'vorlith-hidden', hasSource);
  _vorlithSetClass(document.getElementById('vorlithChangeSampleBtn'), 'vorlith-hidden', !hasSource);

  const hasRender = _vorlithHasRender();
  if (hasSource && hasRender) _bpmStepConfirmed = true;

  if (hasSource && !_bpmStepConfirmed) {
    if (!_vorlithBpmStepShown()) {
      const bpm = _vorlithEditorBpm();
      if (bpm > 0) _vorlithSetBPM(bpm);
      const sub = document.getElementById('pbpmSub');
      if (sub) sub.textContent = _vorlithBpmSubText();
      _vorlithShowBpmStep(true);
    }
    _vorlithSetPresetAreaReady(false);
  } else if (hasSource) {
    _vorlithShowBpmStep(false);
    _vorlithSetPresetAreaReady(true);
  } else {
    _vorlithShowBpmStep(false);
    _vorlithSetPresetAreaReady(false);
    _bpmStepConfirmed = false;
  }

  // Only a render started from the view enables the exports; with the render gone they must not
  // stay enabled and export a sound that no longer exists.
  if (!hasRender) {
    for (const id of VORLITH_EXPORT_BUTTONS) {
      const btn = document.getElementById(id);
      if (btn && !btn.disabled) btn.disabled = true;
    }
  }
}

// Flatten installs a new source buffer made from the current one: it is not a new file, so the
// confirmed tempo stands.
function _vorlithNoteFlattenBufferSwap(buffer) {
  _lastSeenOriginalBuffer = buffer || null;
}

function _vorlithSyncTick() {
  if (_vorlithOpen) _syncAudioState();
}

document.addEventListener('DOMContentLoaded', () => {
  if (!_vorlithSyncTimer) _vorlithSyncTimer = setInterval(_vorlithSyncTick, VORLITH_SYNC_MS);
});
