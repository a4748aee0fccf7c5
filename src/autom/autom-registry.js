// Automation registry and display scales. The data comes from autom/registry-data.js, generated
// from src/autom/registry.json (the same file the DSP core's table is generated from).

var AUTOM_PARAMS = {};           // key -> { label, topLabel, midLabel, botLabel, defaultY, color, module, irOnly?, noAutomation?, alias? }
var AUTOM_MODULES = {};          // module key -> { title, color }
var _AUTOM_DISPLAY = {};         // key -> { unit, min, max, step, toDisplay(y), toY(v), toSlider?(y) }
var _AUTOM_ARRAYS = [];          // the render's arrays: { key, from, map }
var _BODE_FREQ_RANGES = { low: 10, med: 80, high: 200 }; // Bode shift automation half ranges, Hz
var _AUTOM_PARAM_LIST = [];      // non-alias keys in registry order
var _automSliderToParam = null;  // control id -> non-alias key, built on first use

(function _automBuildRegistry() {
  const data = window._AUTOM_REGISTRY_DATA;
  if (!data) { console.error('automation registry data missing'); return; }
  AUTOM_MODULES = data.modules;
  for (const [key, e] of Object.entries(data.params)) {
    const entry = { label: e.label, topLabel: e.topLabel, midLabel: e.midLabel, botLabel: e.botLabel,
      defaultY: e.defaultY, color: e.color, module: e.module };
    if (e.irOnly) entry.irOnly = true;
    if (e.noAutomation) entry.noAutomation = true;
    if (e.alias) entry.alias = e.alias;
    AUTOM_PARAMS[key] = entry;
    if (!e.alias) _AUTOM_PARAM_LIST.push(key);
  }
  const clamp01 = (v) => (Number.isNaN(v) ? 0 : Math.min(1, Math.max(0, v)));
  for (const [key, d] of Object.entries(data.display)) {
    let toDisplay;
    let toY;
    if (d.shape === 'log') {
      toDisplay = (y) => d.a * Math.pow(d.b, y);
      toY = (v) => clamp01(Math.log(v / d.a) / Math.log(d.b));
    } else if (d.shape === 'lin') {
      toDisplay = (y) => d.a + y * (d.b - d.a);
      toY = (v) => (d.b === d.a ? 0 : clamp01((v - d.a) / (d.b - d.a)));
    } else if (d.shape === 'ringFreq') {
      toDisplay = (y) => (y <= 0.25 ? 0.1 * Math.pow(200, y / 0.25) : 20 * Math.pow(100, (y - 0.25) / 0.75));
      toY = (v) => clamp01(v <= 20 ? 0.25 * Math.log(v / 0.1) / Math.log(200) : 0.25 + 0.75 * Math.log(v / 20) / Math.log(100));
    } else if (d.shape === 'round12') {
      toDisplay = (y) => Math.round(12 * y);
      toY = (v) => clamp01(v / 12);
    } else if (d.shape === 'vowelCentre') {
      toDisplay = (y) => Math.pow(2, (48 * y - 24) / 24);
      toY = (v) => clamp01((24 * Math.log2(v) + 24) / 48);
    } else {
      console.error('unknown display scale', key);
      continue;
    }
    const scale = { unit: d.unit, min: d.min, max: d.max, step: d.step, toDisplay, toY };
    if (d.slider === 'times1000') scale.toSlider = (y) => y * 1000;
    else if (d.slider === 'semitones48') scale.toSlider = (y) => 48 * y - 24;
    _AUTOM_DISPLAY[key] = scale;
  }
  _AUTOM_ARRAYS = data.arrays;
  if (data.bodeFreqRanges) _BODE_FREQ_RANGES = data.bodeFreqRanges;
})();

// The control of a registry key ("volume" and "pitch" have controls of other names).
function _ghostSliderId(key) {
  if (key === 'volume') return 'masterVolume';
  if (key === 'pitch') return 'pitchShift';
  return key;
}

// Like _ghostSliderId, and sends each alias to its target's control.
function _automControlId(key) {
  const e = AUTOM_PARAMS[key];
  return _ghostSliderId(e && e.alias ? e.alias : key);
}

function _automResolveAlias(key) {
  const e = AUTOM_PARAMS[key];
  return e && e.alias ? e.alias : key;
}

function _buildSliderToParamMap() {
  if (_automSliderToParam) return _automSliderToParam;
  _automSliderToParam = {};
  for (const key of _AUTOM_PARAM_LIST) _automSliderToParam[_ghostSliderId(key)] = key;
  return _automSliderToParam;
}

// Decimals shown for a step: ceil(-log10(step)) below 1, else none.
function _automStepDecimals(step) {
  return step < 1 ? Math.ceil(-Math.log10(step)) : 0;
}

// Fixed decimals with trailing zeros (and a bare point) dropped.
function _automTrimNumber(value, decimals) {
  let s = value.toFixed(decimals);
  if (s.indexOf('.') >= 0) s = s.replace(/0+$/, '').replace(/\.$/, '');
  if (s === '-0') s = '0';
  return s;
}

// Short text of the value at level y.
function _automNodeLabel(key, y) {
  if (key === 'pitch') return '';
  if (key === 'combFreq' && typeof _automCombNoteLabel === 'function') {
    const note = _automCombNoteLabel(y);
    if (note) return note;
  }
  const d = _AUTOM_DISPLAY[key];
  if (!d) return Math.round(100 * y) + '%';
  const v = d.toDisplay(y);
  const dec = _automStepDecimals(d.step);
  if (d.unit === 'Hz') {
    if (v >= 1000) return _automTrimNumber(v / 1000, v / 1000 < 10 ? 1 : 0) + 'kHz';
    return _automTrimNumber(v, dec) + 'Hz';
  }
  if (d.unit === 'ms') {
    if (v >= 1000) return _automTrimNumber(v / 1000, v / 1000 < 10 ? 1 : 0) + 's';
    return _automTrimNumber(v, dec) + 'ms';
  }
  return _automTrimNumber(v, dec) + d.unit;
}

// A control's numeric bound, or the fallback when the attribute is missing or unreadable.
function _automControlBound(el, attr, fallback) {
  if (!el) return fallback;
  const raw = el.getAttribute(attr);
  if (raw === null || raw === '') return fallback;
  const v = parseFloat(raw);
  return Number.isFinite(v) ? v : fallback;
}

// Position of level y along the key's control track (0..1).
function _automYToSliderFrac(key, y) {
  const d = _AUTOM_DISPLAY[key];
  const el = document.getElementById(_automControlId(key));
  if (!d || !el) return y;
  const min = _automControlBound(el, 'min', 0);
  const max = _automControlBound(el, 'max', 100);
  if (min === max) return 0;
  const v = d.toSlider ? d.toSlider(y) : d.toDisplay(y);
  return Math.min(1, Math.max(0, (v - min) / (max - min)));
}
