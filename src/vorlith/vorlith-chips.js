// The module chips of the Vorlith view: one per module in MODULE_META order, lit in the module's
// colour while it is on, dimmed while off. They are rebuilt only when the on/off pattern of the
// modules changed, so an idle view writes nothing.

var _VORLITH_CHIPS_MS = 1000;      // how often the chips look at the modules
var _vorlithChipPattern = null;    // the on/off pattern the chips show ("1" on, "0" off, per module), null before the first build

function _vorlithModulePattern() {
  const states = typeof layerStates !== 'undefined' && layerStates ? layerStates : {};
  return MODULE_META.map((m) => (states[m.key] ? '1' : '0')).join('');
}

function _vorlithMakeChip(meta, on) {
  const chip = vlmMakeEl('span', on ? 'pm-chip' : 'pm-chip pm-off', meta.label);
  chip.style.borderColor = meta.color;
  chip.style.color = meta.color;
  // The module's colour at alpha 0x22 behind the label while it is on.
  if (on) chip.style.backgroundColor = meta.color + '22';
  chip.title = on ? 'Active. Click Advanced Mode to adjust' : 'Off. Click Advanced Mode to adjust';
  chip.dataset.module = meta.key;
  return chip;
}

// Rebuilds the chips when the pattern differs from the one shown.
function _vorlithRebuildChips() {
  const box = _vlmEl('vorlithModules');
  if (!box) return;
  const pattern = _vorlithModulePattern();
  if (pattern === _vorlithChipPattern && box.childElementCount === MODULE_META.length) return;
  _vorlithChipPattern = pattern;
  box.replaceChildren(...MODULE_META.map((m, i) => _vorlithMakeChip(m, pattern[i] === '1')));
}

function _vorlithPollChips() {
  if (_vorlithOpen) _vorlithRebuildChips();
}

document.addEventListener('DOMContentLoaded', () => setInterval(() => _vorlithPollChips(), _VORLITH_CHIPS_MS));
