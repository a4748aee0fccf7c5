// Auto-process: an edit that changes the sound arms it; when the edit completes, the trigger renders
// again 80 ms later (rapid edits collapse into one render) and a result that was playing carries on
// where it was. Edits made while a render runs are not queued.

var _autoProcessEnabled = false;    // Auto Process switch (preference "autoProcess")
var _autoProcessDragActive = false; // an edit that changes the sound has armed the next trigger
var _autoProcessTimer = 0;          // the pending render's timer, 0 when none
var AUTO_PROCESS_DELAY_MS = 80;     // a second trigger within this replaces the first
var AUTO_PROCESS_END_GUARD_S = 0.05; // a resume point stays this far before the result's end
var _AUTO_PROCESS_BUTTONS = ['autoProcessBtn', 'autoProcessBtnTd'];
var _AUTO_PROCESS_TIP = 'Auto-process: re-renders automatically when you release the mouse after editing the '
  + 'envelope or a parameter slider';

function _autoStyleButtons() {
  for (const id of _AUTO_PROCESS_BUTTONS) {
    const btn = document.getElementById(id);
    if (!btn) continue;
    btn.classList.toggle('active', _autoProcessEnabled);
    btn.setAttribute('aria-pressed', _autoProcessEnabled ? 'true' : 'false');
  }
}

function toggleAutoProcess() {
  _autoProcessEnabled = !_autoProcessEnabled;
  if (!_autoProcessEnabled && _autoProcessTimer) {
    clearTimeout(_autoProcessTimer);
    _autoProcessTimer = 0;
  }
  if (typeof _VLMPrefs !== 'undefined') _VLMPrefs.set('autoProcess', _autoProcessEnabled);
  _autoStyleButtons();
}

// Where the result playing now is heard, wrapped into the buffer when it loops (a loop past its
// first pass would otherwise resume at the end), kept clear of the end; null when the result is
// not what plays.
function _autoResumePoint() {
  const canvas = document.getElementById('waveformProcessed');
  if (!playingBuffer || !canvas || playingCanvas !== canvas || playStartTime === null || !audioContext) return null;
  const d = processedBuffer ? processedBuffer.duration : playingBuffer.duration;
  let pos = audioContext.currentTime - playStartTime;
  const looping = !!(currentSource && currentSource.loop) || _loopPlayback;
  if (looping && d > 0) pos = ((pos % d) + d) % d;
  return Math.min(Math.max(0, d - AUTO_PROCESS_END_GUARD_S), Math.max(0, pos));
}

async function _autoProcessRun() {
  // A render begun during the wait (the Process button, a remapper edit) has already taken the edit.
  if (_processAudioRunning) return;
  const resumeAt = _autoResumePoint();
  const anchor = resumeAt === null ? null : playStartTime;
  if (resumeAt !== null) stopPlayback({ quiet: true });
  await processAudio();
  if (resumeAt === null || !processedBuffer) return;
  const linked = _linkResumeOffset(anchor, processedBuffer.duration);
  _procResumeOnce = typeof linked === 'number' && Number.isFinite(linked) ? linked : resumeAt;
  await playProcessed();
}

// Forgets an armed or waiting automatic render.
function _cancelAutoProcess() {
  if (_autoProcessTimer) clearTimeout(_autoProcessTimer);
  _autoProcessTimer = 0;
  _autoProcessDragActive = false;
}

// An edit completed. Renders only when it was armed, Auto Process is on and a render could start now.
function _triggerAutoProcess() {
  if (!_autoProcessDragActive) return;
  _autoProcessDragActive = false;
  if (!_autoProcessEnabled) return;
  const btn = document.getElementById('processBtn');
  if (!btn || btn.disabled || _processAudioRunning || !_vlmSourceLoaded()) return;
  if (_autoProcessTimer) clearTimeout(_autoProcessTimer);
  _autoProcessTimer = setTimeout(() => {
    _autoProcessTimer = 0;
    _autoProcessRun().catch((err) => console.error('auto process:', err));
  }, AUTO_PROCESS_DELAY_MS);
}

// Sliders arm on input; a slider, check box or select arms and triggers on change; a button arms and
// triggers once its own handlers have run (except the buttons of a panel's preset bar).
function _autoWatchControls(container) {
  if (!container) return;
  const kind = (el) => {
    if (!el || !el.tagName) return null;
    if (el.tagName === 'SELECT') return 'select';
    if (el.tagName === 'INPUT' && (el.type === 'range' || el.type === 'checkbox')) return el.type;
    return null;
  };
  container.addEventListener('input', (e) => {
    if (kind(e.target) === 'range') _autoProcessDragActive = true;
  });
  container.addEventListener('change', (e) => {
    if (!kind(e.target)) return;
    _autoProcessDragActive = true;
    _triggerAutoProcess();
  });
  container.addEventListener('click', (e) => {
    const btn = e.target && typeof e.target.closest === 'function' ? e.target.closest('button') : null;
    if (!btn || !container.contains(btn)) return;
    // A panel preset changes controls without starting a render.
    if (btn.closest('.panel-preset-bar')) return;
    setTimeout(() => {
      _autoProcessDragActive = true;
      _triggerAutoProcess();
    }, 0);
  });
}

function _autoProcessInstall() {
  for (const id of _AUTO_PROCESS_BUTTONS) {
    const btn = document.getElementById(id);
    if (!btn) continue;
    btn.title = _AUTO_PROCESS_TIP;
    btn.addEventListener('click', () => toggleAutoProcess());
  }
  _autoWatchControls(document.getElementById('effectsGrid'));
  _autoWatchControls(document.getElementById('paramCardContent'));
  // The stored preference is restored by the preferences' start-up, through toggleAutoProcess.
  _autoStyleButtons();
}

document.addEventListener('DOMContentLoaded', _autoProcessInstall);
