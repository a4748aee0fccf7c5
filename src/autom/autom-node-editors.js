// The two small editors that open from the automation canvas: the precise-value field of a point
// (double-click on it) and the floating attractor node editor (double-click on a node), and the
// helper that lets a floating box be dragged by its header.

var _automNodeInputTarget = null;  // { key, point } the precise-value field edits, null while closed
var _automNodeInputSession = 0;    // counts openings, so a late blur commit of a closed field does nothing
var _automAttrEditorKey = null;    // the lane whose node the node editor shows, null while closed
var _automAttrSliderArmed = false; // the node editor's slider gesture under way has recorded its undo step
var _automDraggablePopups = new WeakSet(); // boxes _makePopupDraggable has already set up

var AUTOM_NODE_INPUT_W = 210;      // px, the precise-value field's box
var AUTOM_NODE_INPUT_H = 36;
var AUTOM_NODE_INPUT_GAP = 14;     // px between the box and the pointer below it
var AUTOM_POPUP_MARGIN = 4;        // px the precise-value field keeps inside the window
var AUTOM_NODE_INPUT_BLUR_MS = 120; // leaving the field commits after this long (a click on it again keeps it open)
var AUTOM_ATTR_EDITOR_W = 230;     // px, the node editor's width

// ---- Floating boxes ---------------------------------------------------------------------------

// Makes a fixed-position box draggable by its handle (a press on a button inside the handle does
// not drag); the box stays wholly inside the window.
function _makePopupDraggable(popup, handle) {
  if (!popup || !handle || _automDraggablePopups.has(popup)) return;
  _automDraggablePopups.add(popup);
  handle.style.cursor = 'grab';
  let drag = null;
  const place = (left, top) => {
    const r = popup.getBoundingClientRect();
    popup.style.left = Math.max(0, Math.min(window.innerWidth - r.width, left)) + 'px';
    popup.style.top = Math.max(0, Math.min(window.innerHeight - r.height, top)) + 'px';
  };
  const move = (e) => {
    if (drag) place(e.clientX - drag.dx, e.clientY - drag.dy);
  };
  const end = () => {
    if (!drag) return;
    drag = null;
    handle.style.cursor = 'grab';
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', end);
  };
  handle.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || (e.target.closest && e.target.closest('button'))) return;
    e.preventDefault();
    const r = popup.getBoundingClientRect();
    drag = { dx: e.clientX - r.left, dy: e.clientY - r.top };
    handle.style.cursor = 'grabbing';
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', end);
  });
}

function _automEl(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

// ---- Precise-value field ----------------------------------------------------------------------

// The field's scale for a lane: { min, max, step, unit, toValue(y), toLevel(value) }.
function _automNodeInputScale(key) {
  if (key === 'pitch') {
    return {
      min: _pitchViewCenterSt - pitchEnvRange,
      max: _pitchViewCenterSt + pitchEnvRange,
      step: 1,
      unit: 'st',
      toValue: (y) => Math.round(_pitchYToSt(y)),
      toLevel: (st) => _pitchStToY(st),
    };
  }
  const d = _AUTOM_DISPLAY[key];
  if (d) {
    const dec = _automStepDecimals(d.step);
    return {
      min: d.min, max: d.max, step: d.step, unit: d.unit,
      toValue: (y) => Number(d.toDisplay(y).toFixed(dec)),
      toLevel: (v) => d.toY(v),
    };
  }
  return { min: 0, max: 100, step: 1, unit: '%', toValue: (y) => Math.round(100 * y), toLevel: (v) => v / 100 };
}

function _automNodeInputBox() {
  let box = document.getElementById('automNodeInput');
  if (box) return box;
  box = _automEl('div', 'autom-node-input');
  box.id = 'automNodeInput';
  box.hidden = true;
  const label = _automEl('span', 'autom-node-input-label');
  const field = _automEl('input', 'autom-node-input-field');
  field.type = 'number';
  field.id = 'automNodeInputField';
  const unit = _automEl('span', 'autom-node-input-unit');
  box.append(label, field, unit);
  document.body.appendChild(box);
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      _automCommitNodeInput();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      _automCloseNodeInput();
    }
  });
  field.addEventListener('blur', () => {
    const session = _automNodeInputSession;
    setTimeout(() => {
      if (session === _automNodeInputSession && _automNodeInputTarget && document.activeElement !== field) _automCommitNodeInput();
    }, AUTOM_NODE_INPUT_BLUR_MS);
  });
  return box;
}

// Opens the precise-value field for point index of the active lane, above the pointer.
function automNodeInput(index, clientX, clientY) {
  const key = activeAutomParam;
  const pts = automEnvelopes[key];
  if (!Array.isArray(pts) || !pts[index]) return;
  const box = _automNodeInputBox();
  const scale = _automNodeInputScale(key);
  const [label, field, unit] = box.children;
  const entry = AUTOM_PARAMS[key];
  label.textContent = (entry ? entry.label : key) + ':';
  unit.textContent = scale.unit;
  field.min = String(scale.min);
  field.max = String(scale.max);
  field.step = String(scale.step);
  field.value = String(scale.toValue(pts[index].y));
  _automNodeInputSession++;
  _automNodeInputTarget = { key, point: pts[index] };
  const m = AUTOM_POPUP_MARGIN;
  const left = Math.max(m, Math.min(window.innerWidth - AUTOM_NODE_INPUT_W - m, clientX - AUTOM_NODE_INPUT_W / 2));
  const top = Math.max(m, Math.min(window.innerHeight - AUTOM_NODE_INPUT_H - m, clientY - AUTOM_NODE_INPUT_GAP - AUTOM_NODE_INPUT_H));
  box.style.left = left + 'px';
  box.style.top = top + 'px';
  box.hidden = false;
  field.focus();
  field.select();
}

function _automCloseNodeInput() {
  _automNodeInputSession++;
  _automNodeInputTarget = null;
  const box = document.getElementById('automNodeInput');
  if (box) box.hidden = true;
}

// Sets the point's level from the field (nothing when it holds no number) and closes it.
function _automCommitNodeInput() {
  const target = _automNodeInputTarget;
  const field = document.getElementById('automNodeInputField');
  _automCloseNodeInput();
  if (!target || !field) return;
  const value = parseFloat(field.value);
  const pts = automEnvelopes[target.key];
  if (!Number.isFinite(value) || !Array.isArray(pts) || pts.indexOf(target.point) < 0) return;
  const scale = _automNodeInputScale(target.key);
  const level = _automClamp01(scale.toLevel(Math.max(scale.min, Math.min(scale.max, value))));
  _automPushUndo();
  target.point.y = level;
  _automGestRedraw();
  _automMarkEdited();
}

// ---- Attractor node editor --------------------------------------------------------------------

function _automAttrEditorBox() {
  let box = document.getElementById('automAttrNodeEditor');
  if (box) return box;
  box = _automEl('div', 'autom-attr-editor');
  box.id = 'automAttrNodeEditor';
  box.hidden = true;
  const header = _automEl('div', 'autom-attr-editor-header');
  const dot = _automEl('span', 'autom-attr-editor-dot');
  const title = _automEl('span', 'autom-attr-editor-title');
  const close = _automEl('button', 'autom-attr-editor-close', '✕');
  close.type = 'button';
  close.title = 'Close';
  header.append(dot, title, close);
  box.appendChild(header);

  const row = (labelText, input, valueEl) => {
    const r = _automEl('label', 'autom-attr-editor-row');
    r.append(_automEl('span', 'autom-attr-editor-label', labelText), input);
    if (valueEl) r.appendChild(valueEl);
    box.appendChild(r);
  };
  const input = (type, name, min, max, step) => {
    const el = _automEl('input', 'autom-attr-editor-' + type);
    el.type = type;
    el.name = name;
    el.min = String(min);
    el.max = String(max);
    el.step = String(step);
    return el;
  };
  const strength = input('range', 'strength', 0.05, 3.0, 0.01);
  const strengthValue = _automEl('span', 'autom-attr-editor-value');
  const posX = input('number', 'x', 0, 100, 0.1);
  const posY = input('number', 'y', 0, 100, 0.1);
  const sigma = input('range', 'sigma', 0.01, 0.5, 0.005);
  const sigmaValue = _automEl('span', 'autom-attr-editor-value');
  row('Strength', strength, strengthValue);
  row('Position X', posX, _automEl('span', 'autom-attr-editor-unit', '%'));
  row('Target Y', posY, _automEl('span', 'autom-attr-editor-unit', '%'));
  row('Width σ', sigma, sigmaValue);
  const buttons = _automEl('div', 'autom-attr-editor-buttons');
  const dup = _automEl('button', 'autom-btn autom-attr-editor-dup', 'Duplicate');
  const del = _automEl('button', 'autom-btn autom-attr-editor-del', 'Delete');
  dup.type = 'button';
  del.type = 'button';
  buttons.append(dup, del);
  box.appendChild(buttons);
  document.body.appendChild(box);
  _makePopupDraggable(box, header);

  close.addEventListener('click', () => _automCloseAttrNodeEditor());
  for (const slider of [strength, sigma]) {
    slider.addEventListener('pointerdown', () => { _automAttrSliderArmed = false; });
    slider.addEventListener('input', () => {
      const node = _automAttrEditorNode();
      const v = parseFloat(slider.value);
      if (!node || !Number.isFinite(v)) return;
      if (!_automAttrSliderArmed) {
        _automPushUndo();
        _automAttrSliderArmed = true;
      }
      node[slider.name] = v;
      _automRefreshAttrNodeEditor();
      _automGestRedraw();
    });
    slider.addEventListener('change', () => {
      _automAttrSliderArmed = false;
      _automMarkEdited();
    });
  }
  for (const field of [posX, posY]) {
    field.addEventListener('change', () => {
      const node = _automAttrEditorNode();
      const v = parseFloat(field.value);
      if (node && Number.isFinite(v)) {
        _automPushUndo();
        const level = _automClamp01(v / 100);
        if (field.name === 'x') node.x = level;
        else node.y = _automSnapLevel(_automAttrEditorKey, level);
        _automGestRedraw();
        _automMarkEdited();
      }
      _automRefreshAttrNodeEditor();
    });
  }
  dup.addEventListener('click', () => {
    const nodes = automAttrNodes[_automAttrEditorKey];
    const node = _automAttrEditorNode();
    if (!node) return;
    _automPushUndo();
    nodes.splice(_automAttrEditorIndex + 1, 0, { ...node, x: Math.min(1, node.x + 0.05) });
    _automCloseAttrNodeEditor();
    _automMarkEdited();
  });
  del.addEventListener('click', () => {
    const nodes = automAttrNodes[_automAttrEditorKey];
    if (!_automAttrEditorNode()) return;
    _automPushUndo();
    nodes.splice(_automAttrEditorIndex, 1);
    _automAttrSelectedNodes.clear();
    _automCloseAttrNodeEditor();
    _automMarkEdited();
  });
  return box;
}

// The node the editor shows, or null when it is closed or the node is gone.
function _automAttrEditorNode() {
  if (_automAttrEditorIndex < 0 || !_automAttrEditorKey) return null;
  const nodes = automAttrNodes[_automAttrEditorKey];
  return Array.isArray(nodes) && nodes[_automAttrEditorIndex] ? nodes[_automAttrEditorIndex] : null;
}

// Opens the node editor on node index of the active lane, right of and above the pointer.
function automAttrNodeEditor(index, clientX, clientY) {
  const nodes = automAttrNodes[activeAutomParam];
  if (!Array.isArray(nodes) || !nodes[index]) return;
  const box = _automAttrEditorBox();
  _automAttrEditorKey = activeAutomParam;
  _automShowAttrNodeEditorIndex(index);
  box.hidden = false;
  let left = clientX + 12;
  if (left + AUTOM_ATTR_EDITOR_W > window.innerWidth) left = clientX - AUTOM_ATTR_EDITOR_W - 4;
  const h = box.getBoundingClientRect().height;
  const top = Math.max(0, Math.min(window.innerHeight - h, clientY - 12));
  box.style.left = Math.max(0, left) + 'px';
  box.style.top = top + 'px';
  _automGestRedraw();
}

// Points the open editor at node index (its number changes when an earlier node is removed).
function _automShowAttrNodeEditorIndex(index) {
  _automAttrEditorIndex = index;
  _automAttrSliderArmed = false;
  _automRefreshAttrNodeEditor();
}

// Shows the node's values in the editor; closes it when the node no longer exists.
function _automRefreshAttrNodeEditor() {
  const box = document.getElementById('automAttrNodeEditor');
  if (!box || _automAttrEditorIndex < 0) return;
  const node = _automAttrEditorNode();
  if (!node) {
    _automCloseAttrNodeEditor();
    return;
  }
  const color = AUTOM_ATTR_COLORS[_automAttrEditorIndex % AUTOM_ATTR_COLORS.length];
  box.querySelector('.autom-attr-editor-dot').style.background = color;
  const title = box.querySelector('.autom-attr-editor-title');
  title.textContent = 'Node ' + (_automAttrEditorIndex + 1);
  title.style.color = color;
  const strength = typeof node.strength === 'number' ? node.strength : 1;
  const sigma = node.sigma > 0 ? node.sigma : 0.08;
  const field = (name) => box.querySelector('[name="' + name + '"]');
  field('strength').value = String(strength);
  field('sigma').value = String(sigma);
  const values = box.querySelectorAll('.autom-attr-editor-value');
  values[0].textContent = Math.round(strength * 100) + '%';
  values[1].textContent = sigma.toFixed(3);
  field('x').value = String(Math.round(node.x * 1000) / 10);
  field('y').value = String(Math.round(node.y * 1000) / 10);
}

// Closes the node editor when its lane left attractor mode or its node is gone.
function _automAttrEditorCheck() {
  if (_automAttrEditorIndex < 0) return;
  if (_automAttrEditorKey !== activeAutomParam || !_automIsAttractor(_automAttrEditorKey) || !_automAttrEditorNode()) {
    _automCloseAttrNodeEditor();
  }
}

function _automCloseAttrNodeEditor() {
  const wasOpen = _automAttrEditorIndex >= 0;
  _automAttrEditorIndex = -1;
  _automAttrEditorKey = null;
  _automAttrSliderArmed = false;
  const box = document.getElementById('automAttrNodeEditor');
  if (box) box.hidden = true;
  if (wasOpen) _automGestRedraw();
}

// Any press outside the node editor closes it.
function _automCloseEditorsOnPress(e) {
  if (_automAttrEditorIndex < 0) return;
  const box = document.getElementById('automAttrNodeEditor');
  if (box && !box.contains(e.target)) _automCloseAttrNodeEditor();
}
