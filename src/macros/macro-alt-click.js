// Option-click (Alt-click) assignment: a press with Alt held on a control that a macro can drive
// opens the assignment panel for it instead of moving the control. Alt is tracked from the key
// events themselves, because the pointer event's own flag is not reliable inside the host.

var _pmaAltHeld = false;           // the Alt key is down
var _pmaSwallowPress = false;      // the press that opened the panel: its click is not passed on

// Which macro target a pressed element stands for, or null. Only range inputs and canvases take
// part; a canvas without a target (one that uses Alt-drag itself) keeps its own gesture.
function _pmaTargetIdFor(el) {
  if (!(el instanceof HTMLCanvasElement) && !(el instanceof HTMLInputElement && el.type === 'range')) return null;
  const own = el.getAttribute('data-macro-id');
  if (own) return own;
  if (el.id === 'mdynAmountCanvas') return 'mdyn:amount';
  if (el.id === 'mdynLimiterSlider') return 'mdyn:limiterThresh';
  if (el instanceof HTMLInputElement && el.id) return 'param:' + el.id;
  return null;
}

function _pmaOnPointerDown(e) {
  _pmaSwallowPress = false;
  if (!_pmaAltHeld || e.button !== 0) return;
  const id = _pmaTargetIdFor(e.target);
  // An id of no known form is no target: the press is left alone.
  if (!id || !_resolveParam(id)) return;
  e.preventDefault();
  e.stopPropagation();
  _pmaSwallowPress = true;
  const tip = document.getElementById('sliderTooltip');
  if (tip) tip.classList.remove('visible');
  _pmaOpen(id, e.target, e.clientX, e.clientY);
}

// The mouse events of a consumed press never reach the control (a range input would otherwise
// still jump to the pointer, a button under the panel would be clicked).
function _pmaSwallowMouse(e) {
  if (!_pmaSwallowPress) return;
  e.preventDefault();
  e.stopPropagation();
  if (e.type === 'click') _pmaSwallowPress = false;
}

function _pmaInstallAltClick() {
  window.addEventListener('keydown', (e) => { if (e.key === 'Alt') _pmaAltHeld = true; }, true);
  window.addEventListener('keyup', (e) => { if (e.key === 'Alt') _pmaAltHeld = false; }, true);
  window.addEventListener('blur', () => { _pmaAltHeld = false; });
  document.addEventListener('pointerdown', _pmaOnPointerDown, true);
  for (const type of ['mousedown', 'mouseup', 'click']) document.addEventListener(type, _pmaSwallowMouse, true);
  // The click of a press comes in the same task as its release; a press released outside the
  // window has none, and a later click from the keyboard must not be taken for it.
  document.addEventListener('pointerup', () => {
    if (_pmaSwallowPress) setTimeout(() => { _pmaSwallowPress = false; }, 0);
  }, true);
}

document.addEventListener('DOMContentLoaded', _pmaInstallAltClick);
