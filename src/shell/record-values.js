// Stored values in and out of the page's controls, for the records that hold the whole sound
// (presets, settings snapshots, projects). A value read from a file is checked before it reaches a
// control: a control only ever takes a value it could have been given by hand.

var _vlmFx = undefined;               // opaque `_fx` value of the last applied preset, carried into later records

function _vlmFinite(v) {
  return typeof v === 'number' && Number.isFinite(v);
}

// A JSON object: not null, not a list.
function _vlmIsRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function _vlmClamp(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

// Envelope points as checked copies: entries without a finite x and y are dropped, x and y kept in
// 0..1, the optional numbers named in `extra` kept only when finite, a text curve type kept.
function _vlmPointList(list, extra) {
  if (!Array.isArray(list)) return undefined;
  const out = [];
  for (const p of list) {
    if (!_vlmIsRecord(p) || !_vlmFinite(p.x) || !_vlmFinite(p.y)) continue;
    const q = { x: _vlmClamp(p.x, 0, 1), y: _vlmClamp(p.y, 0, 1) };
    for (const name of extra) {
      if (_vlmHasOwn(p, name) && _vlmFinite(p[name])) q[name] = p[name];
    }
    if (_vlmHasOwn(p, 'curveType') && typeof p.curveType === 'string') q.curveType = p.curveType;
    out.push(q);
  }
  return out;
}

// A deep copy of a JSON value (undefined stays undefined).
function _vlmJsonCopy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function _vlmIsToggle(el) {
  return el.type === 'checkbox' || el.type === 'radio';
}

// A number given as a number or as the text of one; NaN for anything else.
function _vlmStoredNumber(value) {
  if (typeof value === 'number') return value;
  if (typeof value !== 'string' || value.trim() === '') return NaN;
  return Number(value);
}

// The control's stored form: check boxes and radio buttons as booleans, the rest as the value text.
function _vlmControlStoredValue(el) {
  return _vlmIsToggle(el) ? !!el.checked : String(el.value);
}

// Writes a stored value into a control; false (and nothing written) when the control could not hold it:
// a range or number control takes a finite number, clamped into its range; a select one of its own
// options; a check box a boolean; a text field a text. Events are the caller's business.
function _vlmSetControlValue(el, value) {
  if (!el) return false;
  if (_vlmIsToggle(el)) {
    if (typeof value !== 'boolean') return false;
    el.checked = value;
    return true;
  }
  if (el.type === 'range' || el.type === 'number') {
    let v = _vlmStoredNumber(value);
    if (!Number.isFinite(v)) return false;
    const lo = parseFloat(el.min);
    const hi = parseFloat(el.max);
    if (Number.isFinite(lo) && v < lo) v = lo;
    if (Number.isFinite(hi) && v > hi) v = hi;
    el.value = String(v);
    return true;
  }
  if (el.tagName === 'SELECT') {
    if (typeof value !== 'string' && typeof value !== 'number') return false;
    const text = String(value);
    if (![...el.options].some((o) => o.value === text)) return false;
    el.value = text;
    return true;
  }
  if (typeof value !== 'string' && typeof value !== 'number') return false;
  el.value = String(value);
  return true;
}
