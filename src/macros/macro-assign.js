// The macro assignment panel: pick a knob, set the range, default and response curve of one
// target, assign it or remove it, and edit the ranges of the knob's mappings as numbers. It works in
// the editor and over the Vorlith view alike (it lives directly in the body).

var PMA_EDGE_PX = 8;               // the panel keeps this far inside the window
var PMA_ABOVE_PX = 12;             // gap between the panel's bottom and the pointer that opened it
var PMA_MINI_DRAG_PX = 120;        // px of vertical travel for a mini knob's whole range
var PMA_CURVE_DRAG_PX = 80;        // px of vertical travel per unit of curve
var PMA_LABEL_MAX = _MACRO_LABEL_MAX;

var _pmaParamId = null;            // the target being edited; null when opened from the shortcut
var _pmaTarget = null;             // that target's { label, isLog, lo, hi } (natural range lo..hi)
var _pmaKnob = 0;                  // the selected knob
var _pmaPending = null;            // the mapping Assign adds: { min, max, curve, default }
var _pmaArcDrag = null;            // { node: 'min' | 'max' | 'default', pointerId }
var _pmaCurveDrag = null;          // { pointerId, y0, c0 }
var _pmaMiniDrag = null;           // { i, pointerId, y0, v0 }
var _pmaRefreshFrame = 0;          // the pending coalesced refresh, 0 when none
var _pmaListKey = '';              // what the mapping list was built for (knob and ids)

// ---- numbers (pure) -------------------------------------------------------------------------------

// A range field's text: one decimal, or for a frequency whole hertz below 1000, "k" with up to two
// decimals below 10000, and one decimal "k" above.
function _pmaFormatValue(v, isLog) {
  if (!_vlmFinite(v)) return '';
  if (!isLog) return v.toFixed(1);
  if (v < 1000) return String(Math.round(v));
  if (v < 10000) return parseFloat((v / 1000).toFixed(2)) + 'k';
  return (v / 1000).toFixed(1) + 'k';
}

// A typed value, or null when it is not a number; a frequency takes a "k" suffix for thousands.
function _pmaParseValue(text, isLog) {
  let s = String(text).trim();
  let scale = 1;
  if (isLog && /k$/i.test(s)) {
    scale = 1000;
    s = s.slice(0, -1).trim();
  }
  if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(s)) return null;
  const v = Number(s) * scale;
  return Number.isFinite(v) ? v : null;
}

function _pmaCurveCaption(curve, isLog) {
  const c = _vlmFinite(curve) ? curve : 0;
  if (c === 0) return isLog ? 'even' : 'linear';
  if (c > 0) return (isLog ? 'bias high ×' : 'exp ×') + Math.pow(2, c).toFixed(2);
  return (isLog ? 'bias low ÷' : 'log ÷') + Math.pow(2, -c).toFixed(2);
}

// A target's label as the confirm button names it: without a suffix that begins with a colon.
function _pmaShortLabel(label) {
  const cut = label.indexOf(':');
  return (cut >= 0 ? label.slice(0, cut) : label).trim();
}

// ---- state ----------------------------------------------------------------------------------------

function _pmaPanel() {
  return document.getElementById('vorlithMacroAssign');
}

function _pmaIsOpen() {
  const panel = _pmaPanel();
  return !!(panel && panel.dataset.built && !panel.hidden);
}

// The selected knob's mapping of the target being edited, or null.
function _pmaExistingMapping() {
  const knob = _macroState[_pmaKnob];
  if (!knob || !_pmaParamId) return null;
  return knob.mappings.find((m) => m.paramId === _pmaParamId) || null;
}

// The pending mapping for the selected knob: a copy of its mapping of the target, else the
// target's natural range, linear, defaulting to its minimum.
function _pmaLoadPending() {
  const m = _pmaExistingMapping();
  if (m) {
    _pmaPending = { min: m.min, max: m.max, curve: m.curve, default: _vlmFinite(m.default) ? m.default : m.min };
  } else if (_pmaTarget) {
    _pmaPending = { min: _pmaTarget.lo, max: _pmaTarget.hi, curve: 0, default: _pmaTarget.lo };
  } else {
    _pmaPending = { min: 0, max: 1, curve: 0, default: 0 };
  }
}

// Makes paramId the target being edited; false when it does not resolve.
function _pmaSetTarget(paramId) {
  const t = _resolveParam(paramId);
  if (!t) return false;
  _pmaParamId = paramId;
  _pmaTarget = { label: t.label, isLog: t.isLog, lo: t.min, hi: t.max };
  return true;
}

// Writes one field of the pending mapping, and of the selected knob's mapping when it exists.
function _pmaWritePending(field, v) {
  _pmaPending[field] = v;
  const m = _pmaExistingMapping();
  if (!m) return;
  m[field] = v;
  if (field !== 'curve') m.curve = _pmaPending.curve;
}

function _pmaSelectKnob(i) {
  if (i === _pmaKnob || !_macroState[i]) return;
  _pmaKnob = i;
  _pmaLoadPending();
  _pmaRefreshNow();
}

// The knobs were replaced while the panel is open: show what the selected knob now holds.
function _pmaKnobsReplaced() {
  _pmaArcDrag = null;
  _pmaCurveDrag = null;
  _pmaMiniDrag = null;
  _pmaLoadPending();
  _pmaScheduleRefresh();
}

// ---- opening and closing --------------------------------------------------------------------------

function _pmaPlace(left, top) {
  const panel = _pmaPanel();
  const r = panel.getBoundingClientRect();
  const maxLeft = window.innerWidth - r.width - PMA_EDGE_PX;
  const maxTop = window.innerHeight - r.height - PMA_EDGE_PX;
  panel.style.left = Math.max(PMA_EDGE_PX, Math.min(maxLeft, left)) + 'px';
  panel.style.top = Math.max(PMA_EDGE_PX, Math.min(maxTop, top)) + 'px';
}

function _pmaShow() {
  _pmaBuild();
  _pmaArcDrag = null;
  _pmaCurveDrag = null;
  _pmaMiniDrag = null;
  _pmaListKey = '';
  _pmaPanel().hidden = false;
  _pmaRefreshNow();
}

// Opens the panel for one target, above the pointer (x, y) and centred on it; without a pointer
// position, above the anchor element. Nothing happens for a target that does not resolve.
function _pmaOpen(paramId, anchorEl, x, y) {
  if (!_pmaPanel() || !_pmaSetTarget(paramId)) return;
  const first = _macroState.findIndex((k) => k.mappings.some((m) => m.paramId === paramId));
  _pmaKnob = first >= 0 ? first : 0;
  _pmaLoadPending();
  _pmaShow();
  if (!_vlmFinite(x) || !_vlmFinite(y)) {
    const a = anchorEl && anchorEl.getBoundingClientRect ? anchorEl.getBoundingClientRect() : null;
    x = a ? a.left + a.width / 2 : window.innerWidth / 2;
    y = a ? a.top : window.innerHeight / 2;
  }
  const r = _pmaPanel().getBoundingClientRect();
  _pmaPlace(x - r.width / 2, y - r.height - PMA_ABOVE_PX);
}

// The View menu's "Macro Controls" and Shift+M: the panel centred with no target, or closed when
// it is open.
function _pmaOpenFromShortcut() {
  if (!_pmaPanel()) return;
  if (_pmaIsOpen()) {
    _pmaClose();
    return;
  }
  _pmaParamId = null;
  _pmaTarget = null;
  _pmaLoadPending();
  _pmaShow();
  const r = _pmaPanel().getBoundingClientRect();
  _pmaPlace((window.innerWidth - r.width) / 2, (window.innerHeight - r.height) / 2);
}

function _pmaClose() {
  const panel = _pmaPanel();
  if (panel) panel.hidden = true;
  _pmaArcDrag = null;
  _pmaCurveDrag = null;
  _pmaMiniDrag = null;
  const tip = document.getElementById('sliderTooltip');
  if (tip) tip.classList.remove('visible');
}

// Assign adds the pending mapping to the selected knob; Remove takes the knob's mapping of the
// target away. The panel stays open either way.
function _pmaConfirm() {
  const knob = _macroState[_pmaKnob];
  if (!knob || !_pmaParamId || !_pmaTarget) return;
  const at = knob.mappings.findIndex((m) => m.paramId === _pmaParamId);
  if (at >= 0) {
    knob.mappings.splice(at, 1);
  } else {
    const p = _pmaPending;
    knob.mappings.push({ paramId: _pmaParamId, min: p.min, max: p.max, curve: p.curve, default: p.default });
  }
  _pmacroDrawAll();
  _pmaRefreshNow();
}

// ---- building -------------------------------------------------------------------------------------

function _pmaBuildKnobItem(i) {
  const item = vlmMakeEl('div', 'pma-knob-item');
  item.id = 'pmaKnob' + i;
  item.dataset.knob = String(i);
  const mini = vlmMakeEl('canvas', 'pma-mini');
  mini.id = 'pmaMini' + i;
  mini.width = PMA_MINI_PX;
  mini.height = PMA_MINI_PX;
  mini.title = 'Drag up/down to turn. Double-click to reset.';
  const name = vlmMakeEl('input', 'pma-name');
  name.id = 'pmaName' + i;
  name.type = 'text';
  name.maxLength = PMA_LABEL_MAX;
  name.spellcheck = false;
  name.setAttribute('aria-label', 'Name of macro ' + (i + 1));
  const count = vlmMakeEl('div', 'pma-count');
  count.id = 'pmaCount' + i;
  item.append(mini, name, count);
  item.addEventListener('click', () => _pmaSelectKnob(i));
  name.addEventListener('input', () => {
    const knob = _macroState[i];
    if (!knob) return;
    const text = name.value.trim().slice(0, PMA_LABEL_MAX);
    knob.label = text || _macroDefaultLabel(i);
    _pmacroDrawKnob(i);
    _pmaUpdateConfirm();
  });
  name.addEventListener('keydown', (e) => { if (e.key === 'Enter') name.blur(); });
  name.addEventListener('blur', () => _pmaRefreshNow());
  _pmaInstallMini(mini, i);
  return item;
}

function _pmaBuild() {
  const panel = _pmaPanel();
  if (!panel || panel.dataset.built) return;
  panel.dataset.built = '1';
  const header = vlmMakeEl('div', 'pma-header');
  header.id = 'pmaHeader';
  const title = vlmMakeEl('span', 'pma-param-name', '–');
  title.id = 'pmaParamName';
  const close = vlmMakeButton('pma-close', '✕', 'Cancel', _pmaClose);
  close.id = 'pmaCloseBtn';
  close.setAttribute('aria-label', 'Cancel');
  header.append(title, close);

  const knobs = vlmMakeEl('div', 'pma-knobs');
  knobs.id = 'pmaKnobs';
  for (let i = 0; i < _MACRO_COUNT; i++) knobs.appendChild(_pmaBuildKnobItem(i));

  const editors = vlmMakeEl('div', 'pma-editors');
  const range = vlmMakeEl('div', 'pma-range');
  const arc = vlmMakeEl('canvas', 'pma-arc');
  arc.id = 'pmaRangeCanvas';
  arc.width = PMA_ARC_W;
  arc.height = PMA_ARC_H;
  arc.title = 'Drag the nodes: filled is the minimum, ring the maximum, green the default';
  range.append(vlmMakeEl('div', 'pma-section-title', 'RANGE'), arc);
  const curveBox = vlmMakeEl('div', 'pma-curve');
  const curve = vlmMakeEl('canvas', 'pma-curve-canvas');
  curve.id = 'pmaCurveCanvas';
  curve.width = PMA_CURVE_W;
  curve.height = PMA_CURVE_H;
  curve.title = 'Drag up/down to change response curve';
  const caption = vlmMakeEl('div', 'pma-curve-val', 'linear');
  caption.id = 'pmaCurveVal';
  curveBox.append(vlmMakeEl('div', 'pma-section-title', 'CURVE'), curve, caption);
  editors.append(range, curveBox);

  const confirm = vlmMakeButton('pma-confirm', '', '', _pmaConfirm);
  confirm.id = 'pmaConfirmBtn';
  const list = vlmMakeEl('div', 'pma-existing');
  list.id = 'pmaExistingList';

  panel.replaceChildren(header, knobs, editors, confirm, list);
  _makePopupDraggable(panel, header);
  _pmaInstallArc(arc);
  _pmaInstallCurve(curve);
}

// ---- gestures -------------------------------------------------------------------------------------

// A pointer's position over a canvas in its CSS px of drawing (w x h).
function _pmaCanvasPoint(canvas, e, w, h) {
  const r = canvas.getBoundingClientRect();
  return { x: (e.clientX - r.left) * (w / (r.width || w)), y: (e.clientY - r.top) * (h / (r.height || h)) };
}

function _pmaInstallMini(mini, i) {
  mini.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || _pmaMiniDrag) return;
    e.preventDefault();
    mini.setPointerCapture(e.pointerId);
    _pmaMiniDrag = { i, pointerId: e.pointerId, y0: e.clientY, v0: _macroState[i].value };
  });
  mini.addEventListener('pointermove', (e) => {
    const d = _pmaMiniDrag;
    if (!d || d.pointerId !== e.pointerId) return;
    const next = _macroClamp(d.v0 + (d.y0 - e.clientY) / PMA_MINI_DRAG_PX, 0, 1);
    if (next === _macroState[i].value) return;
    _macroApplyKnob(i, next);
    _pmacroScheduleDraw();
  });
  const end = (e) => {
    if (_pmaMiniDrag && _pmaMiniDrag.pointerId === e.pointerId) {
      _pmaMiniDrag = null;
      _pmacroDrawAll();
    }
  };
  mini.addEventListener('pointerup', end);
  mini.addEventListener('pointercancel', end);
  mini.addEventListener('dblclick', () => {
    _macroApplyKnob(i, _macroDefaultNorm(i));
    _pmacroDrawAll();
  });
}

function _pmaNodeFracs() {
  const t = _pmaTarget;
  const p = _pmaPending;
  return {
    min: _pmaValueFrac(p.min, t.lo, t.hi, t.isLog),
    max: _pmaValueFrac(p.max, t.lo, t.hi, t.isLog),
    default: _pmaValueFrac(p.default, t.lo, t.hi, t.isLog),
  };
}

function _pmaInstallArc(arc) {
  arc.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || !_pmaTarget || _pmaArcDrag) return;
    const pt = _pmaCanvasPoint(arc, e, PMA_ARC_W, PMA_ARC_H);
    const node = _pmaPickNode(pt.x, pt.y, _pmaNodeFracs());
    if (!node) return;
    e.preventDefault();
    arc.setPointerCapture(e.pointerId);
    _pmaArcDrag = { node, pointerId: e.pointerId };
  });
  arc.addEventListener('pointermove', (e) => {
    const d = _pmaArcDrag;
    if (!d || d.pointerId !== e.pointerId || !_pmaTarget) return;
    const pt = _pmaCanvasPoint(arc, e, PMA_ARC_W, PMA_ARC_H);
    const g = _pmaArcGeometry();
    const t = _pmaTarget;
    _pmaWritePending(d.node, _pmaFracValue(_pmaAngleFrac(pt.x - g.cx, pt.y - g.cy), t.lo, t.hi, t.isLog));
    _pmaScheduleRefresh();
  });
  const end = (e) => {
    if (_pmaArcDrag && _pmaArcDrag.pointerId === e.pointerId) {
      _pmaArcDrag = null;
      _pmaRefreshNow();
    }
  };
  arc.addEventListener('pointerup', end);
  arc.addEventListener('pointercancel', end);
}

function _pmaInstallCurve(curve) {
  curve.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || _pmaCurveDrag) return;
    e.preventDefault();
    curve.setPointerCapture(e.pointerId);
    _pmaCurveDrag = { pointerId: e.pointerId, y0: e.clientY, c0: _pmaPending.curve };
  });
  curve.addEventListener('pointermove', (e) => {
    const d = _pmaCurveDrag;
    if (!d || d.pointerId !== e.pointerId) return;
    _pmaWritePending('curve', _macroClamp(d.c0 + (e.clientY - d.y0) / PMA_CURVE_DRAG_PX, -1, 1));
    _pmaScheduleRefresh();
  });
  const end = (e) => {
    if (_pmaCurveDrag && _pmaCurveDrag.pointerId === e.pointerId) {
      _pmaCurveDrag = null;
      _pmaRefreshNow();
    }
  };
  curve.addEventListener('pointerup', end);
  curve.addEventListener('pointercancel', end);
  curve.addEventListener('dblclick', () => {
    _pmaWritePending('curve', 0);
    _pmaRefreshNow();
  });
}

// ---- the list of the selected knob's mappings -----------------------------------------------------

// Commits a typed range field of a mapping: a number (clamped to the target's natural range) is
// written into the mapping, and into the pending mapping when the row is the target being edited;
// anything else restores the field's text.
function _pmaCommitField(input, paramId, field) {
  const knob = _macroState[_pmaKnob];
  const m = knob && knob.mappings.find((x) => x.paramId === paramId);
  const t = _resolveParam(paramId);
  if (!m || !t) return;
  // Leaving a field that was not edited keeps the exact value, not the rounded text.
  if (input.value === _pmaFormatValue(m[field], t.isLog)) return;
  const v = _pmaParseValue(input.value, t.isLog);
  if (v !== null) {
    m[field] = _macroClamp(v, Math.min(t.min, t.max), Math.max(t.min, t.max));
    if (paramId === _pmaParamId) _pmaPending[field] = m[field];
  }
  input.value = _pmaFormatValue(m[field], t.isLog);
  _pmaRefreshNow();
}

var PMA_FIELDS = Object.freeze([['min', 'Minimum'], ['max', 'Maximum'], ['default', 'Default']]);

function _pmaBuildRow(m, target) {
  const row = vlmMakeEl('div', 'pma-row');
  row.dataset.paramId = m.paramId;
  row.appendChild(vlmMakeEl('div', 'pma-row-label', target.label));
  const fields = vlmMakeEl('div', 'pma-row-fields');
  for (const [field, caption] of PMA_FIELDS) {
    const box = vlmMakeEl('label', 'pma-field');
    const input = vlmMakeEl('input', 'pma-field-input');
    input.type = 'text';
    input.spellcheck = false;
    input.dataset.field = field;
    input.value = _pmaFormatValue(m[field], target.isLog);
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') _pmaCommitField(input, m.paramId, field);
    });
    input.addEventListener('blur', () => _pmaCommitField(input, m.paramId, field));
    box.append(vlmMakeEl('span', 'pma-field-caption', caption), input);
    fields.appendChild(box);
  }
  row.appendChild(fields);
  row.addEventListener('click', (e) => {
    if (e.target.closest('input') || m.paramId === _pmaParamId) return;
    if (!_pmaSetTarget(m.paramId)) return;
    _pmaLoadPending();
    _pmaRefreshNow();
  });
  return row;
}

function _pmaRefreshList() {
  const list = document.getElementById('pmaExistingList');
  const knob = _macroState[_pmaKnob];
  if (!list || !knob) return;
  const rows = knob.mappings.map((m) => [m, _resolveParam(m.paramId)]).filter(([, t]) => t);
  const key = _pmaKnob + '|' + rows.map(([m]) => m.paramId).join('|');
  if (key !== _pmaListKey) {
    _pmaListKey = key;
    list.replaceChildren(...rows.map(([m, t]) => _pmaBuildRow(m, t)));
  } else {
    rows.forEach(([m, t], k) => {
      for (const input of list.children[k].querySelectorAll('input')) {
        if (input === document.activeElement) continue;
        const text = _pmaFormatValue(m[input.dataset.field], t.isLog);
        if (input.value !== text) input.value = text;
      }
    });
  }
  for (const row of list.children) row.classList.toggle('pma-row-active', row.dataset.paramId === _pmaParamId);
}

// ---- refresh --------------------------------------------------------------------------------------

function _pmaUpdateConfirm() {
  const btn = document.getElementById('pmaConfirmBtn');
  const knob = _macroState[_pmaKnob];
  if (!btn || !knob) return;
  const label = _pmaTarget ? _pmaShortLabel(_pmaTarget.label) : '–';
  const mapped = !!_pmaExistingMapping();
  const text = (mapped ? 'Remove ' + label + ' from ' : 'Assign ' + label + ' to ') + knob.label;
  if (btn.textContent !== text) btn.textContent = text;
  btn.classList.toggle('pma-remove', mapped);
  btn.disabled = !_pmaTarget;
}

function _pmaRefreshNow() {
  if (_pmaRefreshFrame) cancelAnimationFrame(_pmaRefreshFrame);
  _pmaRefreshFrame = 0;
  if (!_pmaIsOpen()) return;
  const title = document.getElementById('pmaParamName');
  const head = _pmaTarget ? _pmaTarget.label : '–';
  if (title.textContent !== head) title.textContent = head;
  for (let i = 0; i < _MACRO_COUNT; i++) {
    const knob = _macroState[i];
    const item = document.getElementById('pmaKnob' + i);
    item.classList.toggle('pma-knob-selected', i === _pmaKnob);
    item.setAttribute('aria-current', i === _pmaKnob ? 'true' : 'false');
    _pmaDrawMini(document.getElementById('pmaMini' + i), knob);
    const name = document.getElementById('pmaName' + i);
    if (name !== document.activeElement && name.value !== knob.label) name.value = knob.label;
    const n = knob.mappings.length;
    const count = n === 0 ? '' : n + (n === 1 ? ' param' : ' params');
    const countEl = document.getElementById('pmaCount' + i);
    if (countEl.textContent !== count) countEl.textContent = count;
  }
  const position = _macroState[_pmaKnob].value;
  const p = _pmaPending;
  const t = _pmaTarget;
  _pmaDrawArc(document.getElementById('pmaRangeCanvas'), t ? {
    empty: false, lo: t.lo, hi: t.hi, isLog: t.isLog, min: p.min, max: p.max, default: p.default, curve: p.curve,
    position, minText: _pmaFormatValue(p.min, t.isLog), maxText: _pmaFormatValue(p.max, t.isLog),
  } : { empty: true });
  _pmaDrawCurve(document.getElementById('pmaCurveCanvas'), p.curve, position);
  const caption = _pmaCurveCaption(p.curve, !!(t && t.isLog));
  const capEl = document.getElementById('pmaCurveVal');
  if (capEl.textContent !== caption) capEl.textContent = caption;
  _pmaUpdateConfirm();
  _pmaRefreshList();
}

// One refresh at the next animation frame, however many changes a drag makes before it.
function _pmaScheduleRefresh() {
  if (_pmaRefreshFrame || !_pmaIsOpen()) return;
  _pmaRefreshFrame = requestAnimationFrame(() => {
    _pmaRefreshFrame = 0;
    _pmaRefreshNow();
  });
}

document.addEventListener('DOMContentLoaded', _pmaBuild);
