// The remapper's two value popups: the standard node's source position, and the attractor node's
// strength, place and width. A field that holds no number leaves its value as it was.

var PM_POPUP_OUTSIDE_MS = 80;      // a press outside closes a popup only from this long after it opened
var _pmNodeEditorIdx = -1;         // standard node whose popup is open, -1 closed
var _pmPopupOpenedAt = 0;

function _pmPopupFieldValue(input) {
  const text = String(input.value).trim();
  const v = text === '' ? NaN : Number(text);
  return Number.isFinite(v) ? v : null;
}

// Left/top for a popup of w × h near (cx, cy), kept inside the window.
function _pmPlace(popup, left, top, w, h) {
  const maxL = Math.max(0, window.innerWidth - w);
  const maxT = Math.max(0, window.innerHeight - h);
  popup.style.left = Math.min(maxL, Math.max(0, left)) + 'px';
  popup.style.top = Math.min(maxT, Math.max(0, top)) + 'px';
}

// ---- standard node popup ------------------------------------------------------------------------

function _pmBuildNodeEditor(popup) {
  if (popup.childElementCount > 0) return;
  const label = document.createElement('label');
  label.id = 'pmNodeEditorLabel';
  label.htmlFor = 'pmNodeEditorInput';
  label.className = 'pm-popup-label';
  const input = document.createElement('input');
  input.type = 'number';
  input.id = 'pmNodeEditorInput';
  input.min = '0';
  input.max = '100';
  input.step = '0.1';
  const unit = document.createElement('span');
  unit.className = 'pm-popup-unit';
  unit.textContent = '%';
  const set = vlmMakeButton('pm-btn', 'Set', null, () => _pmNodeEditorApply());
  set.id = 'pmNodeEditorSet';
  popup.append(label, input, unit, set);
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      _pmNodeEditorApply();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closePmNodeEditor();
    }
  });
}

function openPmNodeEditor(i, clientX, clientY) {
  const popup = _vlmEl('pmNodeEditor');
  const node = _posMapNodes[i];
  if (!popup || !node) return;
  _pmCloseAttrPopup();
  _pmBuildNodeEditor(popup);
  _pmNodeEditorIdx = i;
  _vlmEl('pmNodeEditorLabel').textContent = 'Node ' + i + ': Source position';
  const input = _vlmEl('pmNodeEditorInput');
  input.value = (node.y * 100).toFixed(1);
  popup.hidden = false;
  const w = popup.offsetWidth || 220;
  const h = popup.offsetHeight || 42;
  let left = clientX + 14;
  let top = clientY - 12;
  if (left + w > window.innerWidth) left = clientX - 14 - w;
  if (top < 0) top = clientY + 12;
  _pmPlace(popup, left, top, w, h);
  _pmPopupOpenedAt = performance.now();
  input.focus();
  input.select();
}

function closePmNodeEditor() {
  _pmNodeEditorIdx = -1;
  const popup = _vlmEl('pmNodeEditor');
  if (popup) popup.hidden = true;
}

function _pmNodeEditorApply() {
  const node = _posMapNodes[_pmNodeEditorIdx];
  const v = _pmPopupFieldValue(_vlmEl('pmNodeEditorInput'));
  if (node && v !== null) {
    _pmUndoStep(() => { node.y = _pmClamp01(v / 100); });
    drawPosMapCanvas();
    _schedulePosmapUpdate();
  }
  closePmNodeEditor();
}

// ---- attractor popup ----------------------------------------------------------------------------

function _pmAttrRow(labelText, input, valueEl) {
  const row = document.createElement('div');
  row.className = 'pm-attr-row';
  const label = document.createElement('label');
  label.textContent = labelText;
  label.htmlFor = input.id;
  row.append(label, input);
  if (valueEl) row.appendChild(valueEl);
  return row;
}

function _pmAttrInput(id, type, min, max, step) {
  const input = document.createElement('input');
  input.type = type;
  input.id = id;
  input.min = String(min);
  input.max = String(max);
  input.step = String(step);
  return input;
}

function _pmBuildAttrEditor(popup) {
  if (popup.childElementCount > 0) return;
  const head = document.createElement('div');
  head.className = 'pm-attr-head';
  head.id = 'pmAttrEditorHead';
  const dot = document.createElement('span');
  dot.className = 'pm-attr-dot';
  dot.id = 'pmAttrEditorDot';
  const title = document.createElement('span');
  title.id = 'pmAttrEditorTitle';
  const close = vlmMakeButton('pm-attr-close', '×');
  close.id = 'pmAttrEditorClose';
  close.setAttribute('aria-label', 'Close');
  head.append(dot, title, close);

  const strength = _pmAttrInput('pmAttrStrength', 'range', 0.05, 3.0, 0.01);
  const strengthVal = document.createElement('span');
  strengthVal.id = 'pmAttrStrengthVal';
  const x = _pmAttrInput('pmAttrX', 'number', 0, 100, 0.1);
  const y = _pmAttrInput('pmAttrY', 'number', 0, 100, 0.1);
  const sigma = _pmAttrInput('pmAttrSigma', 'range', 0.01, 0.5, 0.005);
  const sigmaVal = document.createElement('span');
  sigmaVal.id = 'pmAttrSigmaVal';
  const buttons = document.createElement('div');
  buttons.className = 'pm-attr-buttons';
  const dup = vlmMakeButton('pm-btn', 'Duplicate');
  dup.id = 'pmAttrDuplicate';
  const del = vlmMakeButton('pm-btn', 'Delete');
  del.id = 'pmAttrDelete';
  buttons.append(dup, del);
  popup.append(head, _pmAttrRow('Strength', strength, strengthVal), _pmAttrRow('Position X', x),
    _pmAttrRow('Target Y', y), _pmAttrRow('Width σ', sigma, sigmaVal), buttons);

  close.addEventListener('click', () => {
    _pmCloseAttrPopup();
    drawPosMapCanvas();
  });
  popup.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && e.target.tagName === 'INPUT') {
      e.preventDefault();
      _pmCloseAttrPopup();
      drawPosMapCanvas();
    }
  });
  _makePopupDraggable(popup, head);
  const node = () => _pmAttrNodes[_pmAttrPopupIdx];
  // Sliders redraw while they move and re-apply when let go.
  const slider = (input, key, show) => {
    input.addEventListener('input', () => {
      const n = node();
      const v = _pmPopupFieldValue(input);
      if (!n || v === null) return;
      _guCapture();
      n[key] = v;
      show(n);
      drawPosMapCanvas();
    });
    input.addEventListener('change', () => {
      _guCommit();
      _schedulePosmapUpdate();
    });
  };
  slider(strength, 'strength', (n) => { strengthVal.textContent = Math.round(_pmStrengthOf(n) * 100) + '%'; });
  slider(sigma, 'sigma', (n) => { sigmaVal.textContent = _pmSigmaOf(n).toFixed(3); });
  // The percent fields re-apply on every input.
  const percent = (input, key) => {
    input.addEventListener('input', () => {
      const n = node();
      const v = _pmPopupFieldValue(input);
      if (!n || v === null) return;
      _guCapture();
      n[key] = _pmClamp01(v / 100);
      drawPosMapCanvas();
      _schedulePosmapUpdate();
    });
    input.addEventListener('change', () => _guCommit());
  };
  percent(x, 'x');
  percent(y, 'y');
  dup.addEventListener('click', () => {
    const n = node();
    if (!n) return;
    _pmUndoStep(() => {
      _pmAttrNodes.push({ x: Math.min(1, n.x + 0.04), y: n.y, sigma: _pmSigmaOf(n), strength: _pmStrengthOf(n),
        colorIdx: _pmNextColour() });
    });
    _pmCloseAttrPopup();
    drawPosMapCanvas();
    _schedulePosmapUpdate();
  });
  del.addEventListener('click', () => {
    const i = _pmAttrPopupIdx;
    if (!_pmAttrNodes[i]) return;
    _pmUndoStep(() => { _pmAttrNodes.splice(i, 1); });
    _pmAttrSelection = new Set();
    _pmAttrHoverIdx = -1;
    _pmCloseAttrPopup();
    drawPosMapCanvas();
    _schedulePosmapUpdate();
  });
}

function _pmFillAttrEditor(n, i) {
  const colour = _pmAttrColour(n);
  _vlmEl('pmAttrEditorDot').style.background = colour;
  _vlmEl('pmAttrEditorTitle').textContent = 'Attractor  ·  Node ' + (i + 1);
  _vlmEl('pmAttrStrength').value = String(_pmStrengthOf(n));
  _vlmEl('pmAttrStrengthVal').textContent = Math.round(_pmStrengthOf(n) * 100) + '%';
  _vlmEl('pmAttrX').value = (n.x * 100).toFixed(1);
  _vlmEl('pmAttrY').value = (n.y * 100).toFixed(1);
  _vlmEl('pmAttrSigma').value = String(_pmSigmaOf(n));
  _vlmEl('pmAttrSigmaVal').textContent = _pmSigmaOf(n).toFixed(3);
}

function openPmAttrNodeEditor(i, clientX, clientY) {
  const popup = _vlmEl('pmAttrNodeEditor');
  const n = _pmAttrNodes[i];
  if (!popup || !n) return;
  closePmNodeEditor();
  _pmBuildAttrEditor(popup);
  _pmAttrPopupIdx = i;
  _pmFillAttrEditor(n, i);
  popup.hidden = false;
  const w = popup.offsetWidth || 222;
  const h = popup.offsetHeight || 190;
  const left = Math.min(window.innerWidth - 8 - w, Math.max(8, clientX + 18));
  const top = Math.min(window.innerHeight - 8 - h, Math.max(8, clientY - h / 2));
  _pmPlace(popup, left, top, w, h);
  _pmPopupOpenedAt = performance.now();
  drawPosMapCanvas();
}

// A press outside an open popup closes it (not the press that opened it).
function _pmPopupOutsidePress(e) {
  if (performance.now() - _pmPopupOpenedAt < PM_POPUP_OUTSIDE_MS) return;
  for (const id of ['pmNodeEditor', 'pmAttrNodeEditor']) {
    const popup = _vlmEl(id);
    if (!popup || popup.hidden || popup.contains(e.target)) continue;
    if (id === 'pmNodeEditor') closePmNodeEditor();
    else {
      _pmCloseAttrPopup();
      drawPosMapCanvas();
    }
  }
}

document.addEventListener('pointerdown', _pmPopupOutsidePress, true);
