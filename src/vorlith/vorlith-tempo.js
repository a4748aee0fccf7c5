// The view's tempo step: the tempo of a new source is confirmed here before a preset is chosen.
// Every tempo set here also becomes the editor's tempo; CONFIRM and − / + hand it to the visualisers'
// beat clock (window._cymBpm).

var VORLITH_BPM_STATUS_MS = 2500;     // how long "BPM set to …" stays
var VORLITH_TIMING_CARD_DELAY_MS = 80; // the Timing & Sync card opens once the view has begun to close
var _VORLITH_PILL_TOLERANCE = 0.001;   // a pill is lit when the tempo is this close to its number

// An integer shows as one; otherwise three decimals without trailing zeros.
function _vorlithFormatBpm(bpm) {
  return Number.isInteger(bpm) ? String(bpm) : bpm.toFixed(3).replace(/0+$/, '').replace(/\.$/, '');
}

// The value, the field and the lit pills.
function _vorlithShowBpm(bpm) {
  const text = _vorlithFormatBpm(bpm);
  const shown = document.getElementById('pbpmValue');
  if (shown && shown.textContent !== text) shown.textContent = text;
  const field = document.getElementById('pbpmExact');
  if (field) field.value = text;
  for (const pill of document.querySelectorAll('#vorlithBpmStep .pbpm-pill')) {
    const on = Math.abs(Number(pill.dataset.bpm) - bpm) <= _VORLITH_PILL_TOLERANCE;
    if (pill.classList.contains('pbpm-pre-active') !== on) pill.classList.toggle('pbpm-pre-active', on);
  }
}

// Sets the step's tempo (clamped to the editor's range, three decimals) and the editor's with it.
function _vorlithSetBPM(value) {
  const v = Number(value);
  if (!Number.isFinite(v)) return;
  const bpm = Math.round(_vlmClampBpm(v) * 1000) / 1000;
  _vorlithBpm = bpm;
  _vorlithShowBpm(bpm);
  const editor = document.getElementById('bpm');
  if (editor) {
    editor.value = String(bpm);
    editor.dispatchEvent(new Event('input', { bubbles: true }));
  }
  setBPM(bpm);
}

// A typed tempo inside the editor's range is taken; anything else puts the last good one back.
function _vorlithCommitBpmField() {
  const field = document.getElementById('pbpmExact');
  if (!field) return;
  const text = field.value.trim();
  const typed = text === '' ? NaN : Number(text);
  if (Number.isFinite(typed) && typed >= VLM_BPM_MIN && typed <= VLM_BPM_MAX) _vorlithSetBPM(typed);
  else field.value = _vorlithFormatBpm(_vorlithBpm);
}

// Typing keeps only digits and the point; the caret stays where it was, less what was dropped.
function _vorlithFilterBpmField(field) {
  const clean = field.value.replace(/[^0-9.]/g, '');
  if (clean === field.value) return;
  const caret = field.selectionStart === null ? clean.length
    : field.value.slice(0, field.selectionStart).replace(/[^0-9.]/g, '').length;
  field.value = clean;
  field.setSelectionRange(caret, caret);
}

function _vorlithStepBpm(delta) {
  _vorlithSetBPM(_vorlithBpm + delta);
  window._cymBpm = _vorlithBpm;
}

function _vorlithConfirmBpm() {
  _bpmStepConfirmed = true;
  window._cymBpm = _vorlithBpm;
  _vorlithShowBpmStep(false);
  _vorlithSetPresetAreaReady(true);
  _setStatus('BPM set to ' + _vorlithFormatBpm(_vorlithBpm), VORLITH_BPM_STATUS_MS);
}

function _vorlithOpenAdvancedTiming() {
  _closeVorlith();
  setTimeout(_openTimingCard, VORLITH_TIMING_CARD_DELAY_MS);
}

function _vorlithInstallTempoStep() {
  const on = (id, type, fn) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener(type, fn);
  };
  on('pbpmMinus', 'click', () => _vorlithStepBpm(-1));
  on('pbpmPlus', 'click', () => _vorlithStepBpm(1));
  on('pbpmConfirm', 'click', _vorlithConfirmBpm);
  on('pbpmAdvanced', 'click', _vorlithOpenAdvancedTiming);
  const pills = document.getElementById('pbpmPills');
  if (pills) {
    pills.addEventListener('click', (e) => {
      const pill = e.target.closest('.pbpm-pill');
      if (pill) _vorlithSetBPM(Number(pill.dataset.bpm));
    });
  }
  const field = document.getElementById('pbpmExact');
  if (field) {
    field.addEventListener('input', () => _vorlithFilterBpmField(field));
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        _vorlithCommitBpmField();
      } else if (e.key === 'Escape') {
        e.stopPropagation();
        field.value = _vorlithFormatBpm(_vorlithBpm);
        field.blur();
      }
    });
    field.addEventListener('blur', _vorlithCommitBpmField);
  }
  _vorlithShowBpm(_vorlithBpm);
}

document.addEventListener('DOMContentLoaded', _vorlithInstallTempoStep);
