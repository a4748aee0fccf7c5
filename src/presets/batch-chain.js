// The batch chain: the source rendered through several presets in a row, each step over the
// previous step's result. The settings before a run are held in memory and applied again
// afterwards; the chain's result stays as the processed audio.

var _batchChain = [];                 // preset names in run order; a name may occur more than once
var _BATCH_SNAP_KEY = _PRESET_BATCH_SNAP; // the name the saved settings are applied under: never "Last"
var _batchRunning = false;            // a run is under way (one at a time)
var _batchActiveIdx = -1;             // the slot of the step running now, -1 when none
var _batchHideTimer = 0;              // pending hide of the progress strip, 0 when none
var _BATCH_SETTLE_MS = 30;            // pause after a step's apply, before its render
var _BATCH_OK_HIDE_MS = 2000;         // the strip stays this long after a run that completed
var _BATCH_ERR_HIDE_MS = 2500;        // and this long after a run that failed
var _BATCH_ERR_BAR = 'rgba(255, 100, 68, 0.75)'; // the bar of a failed run

function addToBatchChain(name) {
  if (typeof name !== 'string' || name === '') return;
  _batchChain.push(name);
  renderBatchChain();
}

function removeFromBatchChain(index) {
  if (!Number.isInteger(index) || index < 0 || index >= _batchChain.length) return;
  _batchChain.splice(index, 1);
  renderBatchChain();
}

function clearBatchChain() {
  _batchChain = [];
  _batchSetStatus('', '');
  renderBatchChain();
}

function _batchSlot(name, index) {
  const slot = vlmMakeEl('div', 'batch-slot');
  slot.id = 'batchSlot_' + index;
  slot.dataset.index = String(index);
  if (index === _batchActiveIdx) slot.classList.add('active');
  const label = vlmMakeEl('span', 'batch-slot-name', name);
  label.title = name;
  const remove = vlmMakeButton('batch-slot-remove', '×', 'Remove from chain', (e) => {
    e.stopPropagation();
    removeFromBatchChain(index);
  });
  slot.append(label, remove);
  _batchPointerDrag(slot, { reorderIdx: index }, 'slot');
  return slot;
}

function renderBatchChain() {
  const slots = _vlmEl('batchSlots');
  const hint = _vlmEl('batchDropHint');
  if (hint) hint.hidden = _batchChain.length > 0;
  if (!slots) return;
  slots.replaceChildren();
  _batchChain.forEach((name, i) => {
    if (i > 0) {
      slots.appendChild(vlmMakeEl('span', 'batch-arrow', '→'));
    }
    slots.appendChild(_batchSlot(name, i));
  });
}

// ---- Running ----------------------------------------------------------------------------------

function _batchSetStatus(text, kind) {
  const el = _vlmEl('batchStatus');
  if (!el) return;
  el.textContent = text;
  el.classList.toggle('ok', kind === 'ok');
  el.classList.toggle('err', kind === 'err');
}

function _batchSetActive(index) {
  _batchActiveIdx = index;
  for (const slot of document.querySelectorAll('#batchSlots .batch-slot')) {
    slot.classList.toggle('active', Number(slot.dataset.index) === index);
  }
}

function _batchShowProgress(fraction) {
  clearTimeout(_batchHideTimer);
  _batchHideTimer = 0;
  const strip = _vlmEl('batchProgress');
  const bar = _vlmEl('batchProgressBar');
  if (strip) strip.hidden = false;
  if (bar) bar.style.width = (fraction * 100) + '%';
}

function _batchHideProgressLater(ms) {
  clearTimeout(_batchHideTimer);
  _batchHideTimer = setTimeout(() => {
    _batchHideTimer = 0;
    const strip = _vlmEl('batchProgress');
    const bar = _vlmEl('batchProgressBar');
    if (strip) strip.hidden = true;
    if (bar) bar.style.backgroundColor = '';
  }, ms);
}

// One step: the preset applied without any render of its own, then rendered over the input.
// Gives the next input (the render without its output fades), or null when the preset is gone.
async function _batchRunStep(name, input) {
  const rec = _presetFind(name);
  if (!rec) return null;
  if (rec === _PRESET_TOO_DEEP) throw new Error('preset "' + name + '" nests deeper than a preset may');
  await _presetApplyRecord(rec, name, { quiet: true });
  await _audioDelay(_BATCH_SETTLE_MS);
  // A render that did not happen (it failed, or another was under way) must not pass the previous
  // result on as this step's.
  if ((await processAudio(input)) !== true) throw new Error('the render of "' + name + '" did not complete');
  const next = _fadeFreeProcessed();
  if (!next) throw new Error('the render of "' + name + '" left no result');
  return next;
}

async function runBatchChain() {
  if (_batchRunning) return;
  if (_batchChain.length === 0) {
    adAlert('Add at least one preset to the chain first.', { title: 'Empty Chain', icon: '⚠' });
    return;
  }
  if (!_vlmSourceLoaded()) {
    adAlert('Please load an audio file first.', { title: 'No File Loaded', icon: '⚠' });
    return;
  }
  _batchRunning = true;
  const runBtn = _vlmEl('batchRunBtn');
  if (runBtn) runBtn.disabled = true;
  _batchSetStatus('', '');
  const bar = _vlmEl('batchProgressBar');
  if (bar) bar.style.backgroundColor = '';
  _batchShowProgress(0);
  // Held here only: nothing of it reaches the store, so a crash leaves nothing behind and a user
  // preset of any name stays as it is.
  const snapshot = _collectPresetSettings();
  // The steps' names are not the sound the run restores: the "Last" strip and the save form come
  // back too, so that a Save after the run cannot file the restored settings under a step's name.
  const formState = _presetFormState();
  const chain = _batchChain.slice();
  const n = chain.length;
  let count = 0;
  try {
    let input = originalBuffer;
    for (let i = 0; i < n; i++) {
      const name = chain[i];
      _batchSetStatus('Step ' + (i + 1) + ' / ' + n + ': ' + name, '');
      _batchShowProgress(i / n);
      _batchSetActive(i);
      const next = await _batchRunStep(name, input);
      if (!next) {
        console.log('Batch chain: preset', name, 'not found — skipping.');
        continue;
      }
      input = next;
      count++;
    }
    _batchSetActive(-1);
    _batchShowProgress(1);
    _batchSetStatus('✓ ' + count + (count === 1 ? ' step' : ' steps') + ' complete', 'ok');
    _batchHideProgressLater(_BATCH_OK_HIDE_MS);
  } catch (err) {
    console.error('Batch chain processing error:', err);
    _batchSetActive(-1);
    _batchShowProgress(1);
    if (bar) bar.style.backgroundColor = _BATCH_ERR_BAR;
    _batchSetStatus('⚠ Chain failed. See console for details', 'err');
    _batchHideProgressLater(_BATCH_ERR_HIDE_MS);
  } finally {
    try {
      await _presetApplyRecord(snapshot, _BATCH_SNAP_KEY, { quiet: true });
      _presetRestoreFormState(formState);
    } catch (err) {
      console.error('Batch chain: restoring the settings failed:', err);
    }
    if (runBtn) runBtn.disabled = false;
    _batchRunning = false;
  }
}

function _batchInstall() {
  const run = _vlmEl('batchRunBtn');
  if (run) run.addEventListener('click', () => { runBatchChain(); });
  const clear = _vlmEl('batchClearBtn');
  if (clear) clear.addEventListener('click', () => clearBatchChain());
  renderBatchChain();
}

document.addEventListener('DOMContentLoaded', _batchInstall);
