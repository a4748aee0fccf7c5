// Tooltips: a description of a panel or parameter half a second after the pointer comes to rest on
// its header or label (switchable, the preference "hoverTips"), and the current value above a
// slider's thumb while the pointer is over it. Listeners on the document cover controls built later.

var _paramTooltipsEnabled = true;   // description tooltips on (restored from the preference hoverTips)
var _ptEl = null;                   // the description tooltip (#paramTooltip)
var _ptTracked = null;              // the header or label under the pointer, null when none
var _ptTimer = null;                // pending show
var _ptPointer = { x: 0, y: 0 };    // last pointer position, CSS px in the viewport
var _stEl = null;                   // the value tooltip (#sliderTooltip)
var _stHovered = null;              // the range control under the pointer, null when none
var _stHideTimer = null;            // pending hide of the value tooltip
var VLM_TIP_DELAY_MS = 500;         // rest time before a description shows
var VLM_TIP_OFFSET = 18;            // description: right of and below the pointer, px
var VLM_TIP_FLIP_GAP = 14;          // description: left of or above the pointer when it would not fit, px
var VLM_TIP_EDGE = 12;              // description: margin kept from the right and bottom edges, px
var VLM_TIP_MIN = 8;                // description: never closer to the left and top edges, px
var VLM_SLIDER_THUMB_PX = 13;       // a slider thumb's diameter, px
var VLM_SLIDER_TIP_GAP = 10;        // the value tooltip's bottom above the slider's top, px
var VLM_SLIDER_TIP_HIDE_MS = 80;    // the value tooltip stays this long after the pointer leaves
// Group rows of a labelled control, and the headings of strips and panes.
var VLM_TIP_ROW_SELECTOR = '.fx-row, .timing-row, .render-row';
var VLM_TIP_STRIP_SELECTOR = '.top-panel-header, .import-col-title, .timing-col-title, .mstr-title, .presets-pane-title';

// ---- Pure placement ----------------------------------------------------------------------------

// Where a w × h description goes for a pointer at (px, py) in a vw × vh viewport.
function vlmTipPlace(px, py, w, h, vw, vh) {
  let left = px + VLM_TIP_OFFSET;
  let top = py + VLM_TIP_OFFSET;
  if (left + w > vw - VLM_TIP_EDGE) left = px - VLM_TIP_FLIP_GAP - w;
  if (top + h > vh - VLM_TIP_EDGE) top = py - VLM_TIP_FLIP_GAP - h;
  return { left: Math.max(VLM_TIP_MIN, left), top: Math.max(VLM_TIP_MIN, top) };
}

// The x of a slider thumb's centre: the thumb travels the width less its own diameter.
function vlmSliderThumbX(left, width, value, min, max) {
  const span = max - min;
  const ratio = span > 0 ? Math.min(1, Math.max(0, (value - min) / span)) : 0;
  return left + VLM_SLIDER_THUMB_PX / 2 + ratio * (width - VLM_SLIDER_THUMB_PX);
}

// A range control's min and max, 0 and 100 when unreadable.
function vlmSliderRange(el) {
  const min = parseFloat(el.min);
  const max = parseFloat(el.max);
  return { min: Number.isFinite(min) ? min : 0, max: Number.isFinite(max) ? max : 100 };
}

function vlmIsRange(el) {
  return !!el && el.tagName === 'INPUT' && el.type === 'range';
}

// ---- Description tooltips ------------------------------------------------------------------------

function _ptPanelOfHeader(el) {
  const panel = el.parentElement;
  return panel && panel.matches(VLM_PANEL_SELECTOR) && panel.firstElementChild === el ? panel : null;
}

// The header or label the pointer is over: a label in a control's row, a group heading, a panel's
// header, a strip's heading; null over anything else.
function _ptEligible(target) {
  if (!target || typeof target.closest !== 'function') return null;
  // A heading's own button keeps its own title.
  if (target.closest('.panel-popout-btn')) return null;
  const label = target.closest('label, .fx-label');
  if (label && (label.classList.contains('fx-label') || label.parentElement.closest(VLM_TIP_ROW_SELECTOR))) return label;
  for (let el = target; el && el !== document.body; el = el.parentElement) {
    if (_ptPanelOfHeader(el)) return el;
    if (el.matches(VLM_TIP_STRIP_SELECTOR)) return el;
  }
  return null;
}

// The control a label describes: its row's first slider, else its first input, else its select.
// A group heading describes the first input after it, before the next heading or row.
function _ptControlOf(label) {
  if (label.classList.contains('fx-label')) {
    for (let el = label.nextElementSibling; el; el = el.nextElementSibling) {
      if (el.matches('.fx-label') || el.matches(VLM_TIP_ROW_SELECTOR)) return null;
      if (el.matches('input, select')) return el;
      const inner = el.querySelector('input, select');
      if (inner) return inner;
    }
    return null;
  }
  const row = label.parentElement.closest(VLM_TIP_ROW_SELECTOR);
  return row.querySelector('input[type="range"]') || row.querySelector('input') || row.querySelector('select');
}

function _ptOwn(table, key) {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

// { title, desc } for an eligible element, null when there is no description.
function vlmTipText(el) {
  if (_ptPanelOfHeader(el)) {
    // The heading's text without the text of its pop-out button.
    const key = [...el.childNodes].filter((n) => !(n.nodeType === 1 && n.matches('.panel-popout-btn')))
      .map((n) => n.textContent).join('').trim();
    const desc = _ptOwn(MODULE_TOOLTIPS, key);
    return desc ? { title: key, desc } : null;
  }
  if (el.matches(VLM_TIP_STRIP_SELECTOR)) {
    const full = el.textContent.trim();
    const bare = full.replace(/^[^\p{L}\p{N}]+/u, '');
    const desc = _ptOwn(MODULE_TOOLTIPS, bare) || _ptOwn(MODULE_TOOLTIPS, full);
    return desc ? { title: full, desc } : null;
  }
  const control = _ptControlOf(el);
  const entry = control && control.id ? _ptOwn(PARAM_TOOLTIPS, control.id) : undefined;
  return entry ? { title: entry.title, desc: entry.desc } : null;
}

function _ptPlaceAtPointer() {
  const root = document.documentElement;
  const at = vlmTipPlace(_ptPointer.x, _ptPointer.y, _ptEl.offsetWidth, _ptEl.offsetHeight, root.clientWidth, root.clientHeight);
  _ptEl.style.left = at.left + 'px';
  _ptEl.style.top = at.top + 'px';
}

function _ptShow(el) {
  const text = vlmTipText(el);
  if (!text || !_ptEl) return;
  _ptEl.querySelector('.pt-title').textContent = text.title;
  _ptEl.querySelector('.pt-desc').textContent = text.desc;
  _ptPlaceAtPointer();
  _ptEl.classList.add('visible');
}

function hideParamTooltip() {
  clearTimeout(_ptTimer);
  _ptTimer = null;
  _ptTracked = null;
  if (_ptEl) _ptEl.classList.remove('visible');
}

function _ptOnOver(e) {
  const el = _ptEligible(e.target);
  if (!el) {
    if (_ptTracked) hideParamTooltip();
    return;
  }
  if (el === _ptTracked) return;
  hideParamTooltip();
  _ptTracked = el;
  _ptPointer = { x: e.clientX, y: e.clientY };
  _ptTimer = setTimeout(() => {
    _ptTimer = null;
    if (_paramTooltipsEnabled && _ptTracked === el) _ptShow(el);
  }, VLM_TIP_DELAY_MS);
}

function _ptOnOut(e) {
  if (!_ptTracked || !_ptTracked.contains(e.target)) return;
  if (e.relatedTarget && _ptTracked.contains(e.relatedTarget)) return;
  hideParamTooltip();
}

function _ptOnMove(e) {
  _ptPointer = { x: e.clientX, y: e.clientY };
  if (_ptEl && _ptEl.classList.contains('visible')) _ptPlaceAtPointer();
}

function initParamTooltips() {
  if (_ptEl) return;
  _ptEl = document.createElement('div');
  _ptEl.id = 'paramTooltip';
  _ptEl.setAttribute('role', 'tooltip');
  const title = document.createElement('div');
  title.className = 'pt-title';
  const desc = document.createElement('div');
  desc.className = 'pt-desc';
  _ptEl.append(title, desc);
  document.body.appendChild(_ptEl);
  document.addEventListener('mouseover', _ptOnOver);
  document.addEventListener('mouseout', _ptOnOut);
  document.addEventListener('mousemove', _ptOnMove, { passive: true });
  window.addEventListener('scroll', hideParamTooltip, { capture: true, passive: true });
  window.addEventListener('mousedown', hideParamTooltip, true);
}

// The menu bar's switch: flips the descriptions, stores the preference and relabels the button.
function toggleParamTooltips() {
  _paramTooltipsEnabled = !_paramTooltipsEnabled;
  if (typeof _VLMPrefs !== 'undefined') _VLMPrefs.set('hoverTips', _paramTooltipsEnabled);
  const btn = document.getElementById('paramTipToggle');
  if (btn) {
    btn.textContent = _paramTooltipsEnabled ? 'ⓘ Hover Tips On' : 'ⓘ Hover Tips Off';
    btn.classList.toggle('active', _paramTooltipsEnabled);
  }
  hideParamTooltip();
}

// ---- Value tooltip over sliders --------------------------------------------------------------------

function _stText(el) {
  const label = el.id ? document.getElementById(el.id + 'Value') : null;
  const text = label ? label.textContent.trim() : '';
  return text || el.value;
}

function _stShow(el) {
  if (!_stEl) return;
  clearTimeout(_stHideTimer);
  _stHideTimer = null;
  const box = el.getBoundingClientRect();
  const { min, max } = vlmSliderRange(el);
  const value = parseFloat(el.value);
  _stEl.textContent = _stText(el);
  _stEl.style.left = vlmSliderThumbX(box.left, box.width, Number.isFinite(value) ? value : min, min, max) + 'px';
  _stEl.style.top = (box.top - VLM_SLIDER_TIP_GAP) + 'px';
  _stEl.classList.add('visible');
}

function hideSliderTooltip() {
  clearTimeout(_stHideTimer);
  _stHideTimer = null;
  if (_stEl) _stEl.classList.remove('visible');
}

function initSliderTooltips() {
  if (_stEl) return;
  _stEl = document.createElement('div');
  _stEl.id = 'sliderTooltip';
  _stEl.setAttribute('aria-hidden', 'true');
  document.body.appendChild(_stEl);
  document.addEventListener('mouseover', (e) => {
    if (!vlmIsRange(e.target)) return;
    _stHovered = e.target;
    _stShow(e.target);
  });
  document.addEventListener('mousemove', (e) => {
    if (vlmIsRange(e.target)) _stShow(e.target);
  }, { passive: true });
  // Macro knobs move sliders that nobody is looking at; so does restoring a project or snapshot,
  // whose input events are the page's own and land on sliders away from the pointer.
  document.addEventListener('input', (e) => {
    if (!vlmIsRange(e.target) || e._fromMacro) return;
    if (e.isTrusted || e.target === _stHovered) _stShow(e.target);
  });
  document.addEventListener('mouseout', (e) => {
    if (!vlmIsRange(e.target)) return;
    if (_stHovered === e.target) _stHovered = null;
    clearTimeout(_stHideTimer);
    _stHideTimer = setTimeout(hideSliderTooltip, VLM_SLIDER_TIP_HIDE_MS);
  });
}
