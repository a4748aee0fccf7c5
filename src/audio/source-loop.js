// Source loops, the FX phrase loop and the input fades: what the render reads before the chain.

var LOOP_STEPS = [1, 2, 3, 4, 6, 8, 12, 16]; // the only counts the steppers offer

// Source loop: the source repeated end to end (odd repetitions reversed with the palindrome);
// Per Loop repeats every envelope once per repetition.
var audioLoopCount = 1;
var audioLoopPalindrome = false;
var audioLoopPerLoop = false;

// FX phrase loop: every time-based shape cycles over the output without repeating any audio.
var fxLoopCount = 1;
var fxLoopPalindrome = false;
var fxLoopIncludeSlicer = false;

// Input fades in seconds (0 for every new source) and the Microfade floor switch.
var _origFadeInSec = 0;
var _origFadeOutSec = 0;
var _origMicrofade = false;

var _loopedBuffer = null; // the cached looped source, or null when the count is 1 or nothing is loaded
var _loopedBuiltFor = null; // { source, count, palindrome, context } the cache was last built (or tried) for

// ---- the looped source --------------------------------------------------------------------------

// A count as the loop reads it: one of LOOP_STEPS, anything else counts as 1 (off).
function _srcLoopValidCount(count) {
  return LOOP_STEPS.includes(count) ? count : 1;
}

function _srcLoopInputs() {
  return {
    source: typeof originalBuffer !== 'undefined' ? originalBuffer : null,
    count: _srcLoopValidCount(audioLoopCount),
    palindrome: !!audioLoopPalindrome,
    context: typeof audioContext !== 'undefined' ? audioContext : null,
  };
}

// Rebuilds the cache from the source, or clears it (no source, a count of 1 or no audio context).
// A failure is logged and leaves no cache.
function buildLoopedBuffer() {
  const inputs = _srcLoopInputs();
  _loopedBuffer = null; // the old cache goes first, so two looped sources are never held at once
  _loopedBuiltFor = inputs;
  const { source, count, palindrome, context } = inputs;
  if (!source || count <= 1 || !context) return;
  try {
    const n = source.length;
    const total = n * count;
    const out = context.createBuffer(source.numberOfChannels, total, source.sampleRate);
    const ex = _vlmCoreExports();
    for (let c = 0; c < source.numberOfChannels; c++) {
      vlmWithAllocations((take) => {
        const inPtr = take(vlmPutF32(source.getChannelData(c)));
        const outPtr = take(ex.vlm_source_loop_build(inPtr, n, count, palindrome ? 1 : 0));
        if (!outPtr) throw new VLMOutOfMemory(total * 4);
        out.copyToChannel(vlmF32(outPtr, total), c);
      });
    }
    _loopedBuffer = out;
  } catch (err) {
    console.warn('buildLoopedBuffer failed:', err);
  }
}

function _srcLoopCacheCurrent() {
  const now = _srcLoopInputs();
  const was = _loopedBuiltFor;
  return !!was && was.source === now.source && was.count === now.count && was.palindrome === now.palindrome &&
    was.context === now.context;
}

// The source as rendered, drawn and played: the looped source when Loops > 1 and its cache exists.
// A cache built from other inputs is never handed out; it is rebuilt first.
function getEffectiveOriginalBuffer() {
  const source = typeof originalBuffer !== 'undefined' ? originalBuffer : null;
  if (!source || _srcLoopValidCount(audioLoopCount) <= 1) return source;
  if (!_srcLoopCacheCurrent()) buildLoopedBuffer();
  return _loopedBuffer || source;
}

// Seconds of the effective source (0 with no source).
function _origEffDuration() {
  const b = getEffectiveOriginalBuffer();
  return b ? b.duration : 0;
}

// ---- steppers -----------------------------------------------------------------------------------

// The neighbouring count: +1 or -1 steps through LOOP_STEPS and stops at either end, 0 resets to 1;
// a count that is not in the list goes to 1 on plus and stays on minus.
function _srcLoopStep(count, direction) {
  if (direction === 0) return 1;
  if (direction !== 1 && direction !== -1) return count;
  const i = LOOP_STEPS.indexOf(count);
  if (i < 0) return direction > 0 ? 1 : count;
  const j = i + direction;
  return j < 0 || j >= LOOP_STEPS.length ? count : LOOP_STEPS[j];
}

// Everything that shows the source after a loop change.
function _srcLoopRedrawSource() {
  if (typeof originalBuffer !== 'undefined' && originalBuffer) {
    drawOriginalWaveform();
    updateFileInfoDisplay();
  }
  _updateOrigFadeUI();
  drawOrigGainEnv();
  drawAutomCanvas();
}

// Everything the FX phrase loop shapes: the automation canvas, both gain envelopes and the
// remapper's result (re-applied from its cache; without a cache there is nothing to re-apply).
function _srcFxLoopRedraw() {
  drawAutomCanvas();
  drawMasterGainEnv();
  drawOrigGainEnv();
  _srcFxLoopReapplyRemapper();
}

function _srcFxLoopReapplyRemapper() {
  if (typeof _prePosmapL !== 'undefined' && _prePosmapL) _schedulePosmapUpdate();
}

function changeLoopCount(direction) {
  const next = _srcLoopStep(audioLoopCount, direction);
  if (next === audioLoopCount) return;
  audioLoopCount = next;
  buildLoopedBuffer();
  _updateLoopUI();
  _srcLoopRedrawSource();
}

function toggleLoopPalindrome() {
  audioLoopPalindrome = !audioLoopPalindrome;
  buildLoopedBuffer();
  _updateLoopUI();
  _srcLoopRedrawSource();
}

// Per Loop changes no audio, only how the envelopes (the source's drawn with it) map time.
function toggleLoopPerLoop() {
  audioLoopPerLoop = !audioLoopPerLoop;
  _updateLoopUI();
  _srcLoopRedrawSource();
}

function changeFxLoopCount(direction) {
  const next = _srcLoopStep(fxLoopCount, direction);
  if (next === fxLoopCount) return;
  fxLoopCount = next;
  _updateFxLoopUI();
  _srcFxLoopRedraw();
}

function toggleFxLoopPalindrome() {
  fxLoopPalindrome = !fxLoopPalindrome;
  _updateFxLoopUI();
  _srcFxLoopRedraw();
}

function toggleFxLoopIncludeSlicer() {
  fxLoopIncludeSlicer = !fxLoopIncludeSlicer;
  _updateFxLoopUI();
  _srcFxLoopReapplyRemapper();
}

// ---- controls -----------------------------------------------------------------------------------

function _srcLoopPaint(ids, count, groupClass, toggles) {
  const el = (id) => document.getElementById(id);
  const group = el(ids.group);
  if (group) group.classList.toggle(groupClass, count > 1);
  const display = el(ids.count);
  if (display) display.textContent = '×' + count;
  const minus = el(ids.minus);
  if (minus) minus.disabled = count <= LOOP_STEPS[0];
  const plus = el(ids.plus);
  if (plus) plus.disabled = count >= LOOP_STEPS[LOOP_STEPS.length - 1];
  for (const [id, on] of toggles) {
    const btn = el(id);
    if (!btn) continue;
    btn.classList.toggle('active', on);
    btn.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
}

function _updateLoopUI() {
  _srcLoopPaint({ group: 'loopControls', count: 'loopCountDisplay', minus: 'loopMinusBtn', plus: 'loopPlusBtn' },
    audioLoopCount, 'loop-active',
    [['loopPalindromeBtn', !!audioLoopPalindrome], ['loopPerLoopBtn', !!audioLoopPerLoop]]);
}

function _updateFxLoopUI() {
  _srcLoopPaint({ group: 'fxLoopControls', count: 'fxLoopCountDisplay', minus: 'fxLoopMinusBtn', plus: 'fxLoopPlusBtn' },
    fxLoopCount, 'fx-loop-active',
    [['fxLoopPalindromeBtn', !!fxLoopPalindrome], ['fxLoopSlicerBtn', !!fxLoopIncludeSlicer]]);
}

// A double-click on a count resets it, as one global-undo step (the display is not a button, so the
// page's own undo wiring does not see it).
function _srcLoopResetFromDisplay(change) {
  _guCapture();
  try {
    change(0);
  } finally {
    _guCommit();
  }
}

function _srcLoopInstall() {
  const on = (id, type, fn) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener(type, fn);
  };
  on('loopMinusBtn', 'click', () => changeLoopCount(-1));
  on('loopPlusBtn', 'click', () => changeLoopCount(1));
  on('loopCountDisplay', 'dblclick', () => _srcLoopResetFromDisplay(changeLoopCount));
  on('loopPalindromeBtn', 'click', () => toggleLoopPalindrome());
  on('loopPerLoopBtn', 'click', () => toggleLoopPerLoop());
  on('fxLoopMinusBtn', 'click', () => changeFxLoopCount(-1));
  on('fxLoopPlusBtn', 'click', () => changeFxLoopCount(1));
  on('fxLoopCountDisplay', 'dblclick', () => _srcLoopResetFromDisplay(changeFxLoopCount));
  on('fxLoopPalindromeBtn', 'click', () => toggleFxLoopPalindrome());
  on('fxLoopSlicerBtn', 'click', () => toggleFxLoopIncludeSlicer());
  _updateLoopUI();
  _updateFxLoopUI();
}

document.addEventListener('DOMContentLoaded', _srcLoopInstall);
