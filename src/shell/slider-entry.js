// Sliders take a typed value (double-click opens a number field over the thumb) and return to
// their default on a right-click. Either change raises input and then change, so every listener
// reacts as to a move by hand. The tempo and render-length sliders, the help player's bars, the
// signal generator's and the Vorlith view's own sliders keep their own handling.

var _sveField = null;   // the number field (#sliderValueEntry)
var _sveTarget = null;  // the slider the open field edits, null when closed
var VLM_SLIDER_ENTRY_RISE = 38; // the field's top above the thumb's centre, px
var VLM_SLIDER_ENTRY_EXCLUDED = new Set(['helpScrubBar', 'helpVolSlider', 'siggenFreq', 'sg2-bpm', 'sg2-tailLength',
  'sg2-silenceTail', 'bpm', 'tailLength', 'silenceTail']);

function _sveEligible(el) {
  return vlmIsRange(el) && !el.disabled && !VLM_SLIDER_ENTRY_EXCLUDED.has(el.id) && !el.classList.contains('wmc-slider');
}

// Sets a slider to v clamped to its range and raises input, then change.
function vlmSetSliderValue(el, v) {
  const { min, max } = vlmSliderRange(el);
  el.value = String(Math.min(max, Math.max(min, v)));
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
}

// The value the slider had in the page's markup.
function _sveDefault(el) {
  const v = parseFloat(el.defaultValue);
  return Number.isFinite(v) ? v : vlmSliderRange(el).min;
}

function _sveClose() {
  _sveTarget = null;
  if (!_sveField) return;
  _sveField.classList.remove('visible');
  if (document.activeElement === _sveField) _sveField.blur();
}

function _sveCommit() {
  const el = _sveTarget;
  if (!el) return;
  const text = _sveField.value.trim();
  const v = text === '' ? NaN : Number(text);
  _sveClose();
  if (Number.isFinite(v)) vlmSetSliderValue(el, v);
}

function _sveOpen(el) {
  const box = el.getBoundingClientRect();
  const { min, max } = vlmSliderRange(el);
  const value = parseFloat(el.value);
  const x = vlmSliderThumbX(box.left, box.width, Number.isFinite(value) ? value : min, min, max);
  _sveTarget = el;
  _sveField.min = String(min);
  _sveField.max = String(max);
  _sveField.step = el.getAttribute('step') || 'any';
  _sveField.value = el.value;
  _sveField.style.left = x + 'px';
  _sveField.style.top = (box.top + box.height / 2 - VLM_SLIDER_ENTRY_RISE) + 'px';
  _sveField.classList.add('visible');
  hideSliderTooltip();
  _sveField.focus();
  _sveField.select();
}

function initSliderDirectEntry() {
  if (_sveField) return;
  _sveField = document.createElement('input');
  _sveField.type = 'number';
  _sveField.id = 'sliderValueEntry';
  _sveField.setAttribute('aria-label', 'Value');
  document.body.appendChild(_sveField);
  _sveField.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      _sveCommit();
    } else if (e.key === 'Escape') {
      // The field's own Escape: cards and panels underneath stay open.
      e.preventDefault();
      e.stopPropagation();
      _sveClose();
    }
  });
  _sveField.addEventListener('blur', () => _sveCommit());
  document.addEventListener('dblclick', (e) => {
    if (_sveEligible(e.target)) _sveOpen(e.target);
  });
  document.addEventListener('contextmenu', (e) => {
    if (!_sveEligible(e.target)) return;
    e.preventDefault();
    vlmSetSliderValue(e.target, _sveDefault(e.target));
  });
}
