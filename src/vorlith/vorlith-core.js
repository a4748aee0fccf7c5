// The Vorlith view's shared state and the few operations every part of the view uses: the status
// line, what the editor holds, and the render started from the view. The view has no audio logic
// of its own: it writes editor controls and calls engine operations.

// The module chips, in this order; the colours are also the particles' colours.
var MODULE_META = Object.freeze([
  { key: 'reverb', label: 'Reverb', color: '#ff4422' },
  { key: 'delay', label: 'Rev Delay', color: '#ff8800' },
  { key: 'granular', label: 'Granular', color: '#ffaa00' },
  { key: 'pitch', label: 'Pitch', color: '#ffdd00' },
  { key: 'comb', label: 'Comb', color: '#66ff00' },
  { key: 'shimmer', label: 'Shimmer', color: '#44ff44' },
  { key: 'distortion', label: 'Distortion', color: '#00dd88' },
  { key: 'hypercomb', label: 'HyperComb', color: '#44ffee' },
  { key: 'chorus', label: 'Chorus', color: '#33ddff' },
  { key: 'ringmod', label: 'Ring Mod', color: '#4499ff' },
  { key: 'vowelfilter', label: 'Vowel', color: '#7766ff' },
  { key: 'bodeshift', label: 'Bode Shift', color: '#aa44ff' },
  { key: 'filters', label: 'Filters', color: '#888888' },
  { key: 'spectralfreeze', label: 'Spectral', color: '#00ffcc' },
].map(Object.freeze));

var _vorlithOpen = false;              // every poll of the view does nothing while this is false
var _bpmStepConfirmed = false;         // the tempo of the current source has been confirmed
var _vorlithBpm = 120;                 // the tempo shown in the tempo step, three decimals
var _lastSeenOriginalBuffer = null;    // the source last seen by the audio-state sync, by identity
var _vorlithStatusTimer = 0;           // the status line's pending fade

var VORLITH_FADE_MS = 500;             // the view's opacity transition
var VORLITH_RERENDER_MS = 600;         // a render follows the last move of a slider or dial by this much
var VORLITH_STATUS_MS = 3500;          // how long a status text stays by default

var _vorlithRendering = false;         // a render started from the view is running
var _vorlithRenderPending = false;     // a render was asked for while one ran: run it when that settles
var _vorlithRenderTimer = 0;           // the re-render debounce
var _VORLITH_BUSY_RETRY_MS = 100;      // how often a pending render looks again while another render runs

// The appearance settings as the drawn layers read them; the settings panel writes them.
window._vorlithSettings = {
  speed: 0.75,        // SPEED · FLY-THROUGH ÷ 100
  glow: 0.9,          // BRIGHTNESS · GLOW ÷ 100
  dofRange: 20,       // the particles' depth-of-field range; 8 + DEPTH ÷ 100 × 30 once DEPTH is moved
  reactivity: 0,      // AUDIO REACTIVITY ÷ 100
  spectrum: true,     // SPECTRUM · SCOPE
  spectrumOnly: true, // SPECTRUM ONLY (NO RING), under The Vorlith
  particles: false,   // PARTICLE FIELD
  waves: false,       // SPECTRAL WAVES
};
window._vorlithLiteActive = false;     // the style "The Vorlith" is active (set by its style switch)

var VORLITH_EXPORT_BUTTONS = Object.freeze(['vorlithExport44Btn', 'vorlithExport48Btn', 'vorlithExport96Btn']);

// The view is shown (open, or still fading in); the editor's own drawing stands back meanwhile.
function _vorlithShowing() {
  const overlay = document.getElementById('vorlithOverlay');
  return !!(overlay && overlay.classList.contains('vorlith-visible'));
}

function _vorlithHasSource() {
  return typeof originalBuffer !== 'undefined' && !!originalBuffer;
}

function _vorlithHasRender() {
  return typeof processedBuffer !== 'undefined' && !!processedBuffer;
}

// AUTO: ticked when the page loads, not stored.
function _vorlithAutoOn() {
  const box = document.getElementById('vorlithAutoProcess');
  return !!(box && box.checked);
}

function _vorlithSetDisabled(ids, disabled) {
  for (const id of ids) {
    const el = document.getElementById(id);
    if (el) el.disabled = disabled;
  }
}

// Writes the status line at full opacity and fades it out after ms (3500 when omitted, never for
// 0). A new text cancels the pending fade.
function _setStatus(text, ms) {
  const el = document.getElementById('vorlithStatus');
  if (!el) return;
  clearTimeout(_vorlithStatusTimer);
  _vorlithStatusTimer = 0;
  el.textContent = text;
  el.classList.remove('vorlith-status-faded');
  const hold = ms === undefined ? VORLITH_STATUS_MS : ms;
  if (hold === 0 || !text) return;
  _vorlithStatusTimer = setTimeout(() => {
    _vorlithStatusTimer = 0;
    el.classList.add('vorlith-status-faded');
  }, hold);
}

function _vorlithShowSpinner(on) {
  const spinner = document.getElementById('vorlithProcessingSpinner');
  if (spinner) spinner.hidden = !on;
  const overlay = document.getElementById('vorlithOverlay');
  if (overlay) overlay.classList.toggle('vorlith-processing', on);
}

// Renders from the view (the PROCESS button). A request that arrives while a render runs is kept,
// one at most, and runs when that render settles, so the result always follows the controls.
async function _vorlithTriggerProcess() {
  const btn = document.getElementById('vorlithProcessBtn');
  if (_vorlithRendering || (typeof _processAudioRunning !== 'undefined' && _processAudioRunning)) {
    _vorlithRenderPending = true;
    if (!_vorlithRendering) setTimeout(_vorlithRunPending, _VORLITH_BUSY_RETRY_MS);
    return;
  }
  if (!btn || btn.disabled) return;
  _vorlithRendering = true;
  _setStatus('', 0);
  btn.disabled = true;
  _vorlithShowSpinner(true);
  try {
    const rendered = await processAudio();
    if (rendered === false) {
      _setStatus('', 0);
    } else {
      _setStatus('Done! Ready to export.');
      _vorlithSetDisabled([...VORLITH_EXPORT_BUTTONS, 'vorlithPlayBtn', 'vorlithLoopBtn'], false);
      btn.classList.add('processed');
    }
  } catch (err) {
    console.error('Vorlith render:', err);
    _setStatus('Processing error. Check Advanced Mode.');
  } finally {
    _vorlithShowSpinner(false);
    btn.disabled = false;
    _vorlithRendering = false;
  }
  _vorlithRunPending();
}

function _vorlithRunPending() {
  if (!_vorlithRenderPending) return;
  if (typeof _processAudioRunning !== 'undefined' && _processAudioRunning) {
    setTimeout(_vorlithRunPending, _VORLITH_BUSY_RETRY_MS);
    return;
  }
  _vorlithRenderPending = false;
  if (_vorlithHasSource()) _vorlithTriggerProcess();
}

// With AUTO ticked and a source loaded, a render from the view: at once, or 600 ms after the last
// of a run of moves (a later move restarts the wait).
function _vorlithAutoRender(debounced) {
  clearTimeout(_vorlithRenderTimer);
  _vorlithRenderTimer = 0;
  if (!_vorlithAutoOn() || !_vorlithHasSource()) return;
  if (!debounced) {
    _vorlithTriggerProcess();
    return;
  }
  _vorlithRenderTimer = setTimeout(() => {
    _vorlithRenderTimer = 0;
    if (_vorlithAutoOn() && _vorlithHasSource()) _vorlithTriggerProcess();
  }, VORLITH_RERENDER_MS);
}
