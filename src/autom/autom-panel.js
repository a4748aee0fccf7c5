// The automation panel: choosing the module and the lane, switching lanes on (Enable button and
// the parameter panel's check boxes), the curve mode, the row of enabled lanes, and the parameter
// panel with its mirror sliders kept in step with the effect controls both ways.

var _automPanelInstalled = false;  // _automInstallPanel has wired its buttons and listener
var AUTOM_MIRROR_PREFIX = 'autom-slider-'; // id prefix of the parameter panel's mirror sliders
var AUTOM_MIRROR_VALUE_PREFIX = 'automPanelValue-'; // id prefix of the mirrors' value texts
var AUTOM_PANEL_CHECK_PREFIX = 'automPanelCheck-'; // id prefix of the parameter panel's Enable check boxes
var AUTOM_TEXT_GROUND_RGB = [51, 56, 66]; // the lightest ground a lane's coloured text sits on (an active item)
var AUTOM_TEXT_MIN_CONTRAST = 4.6;      // small text stays readable: a little over 4.5:1
// Reverb lanes the convolution engine does not use; the IR-only lanes are the others' mirror image.
var AUTOM_REVERB_ALGO_ONLY = ['decay', 'density', 'diffusion', 'reverbMod', 'highDamp', 'lowDamp'];

// A lane's colour as small text: mixed with just enough white to stay readable on the panel.
function _automTextColor(hex) {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(hex || ''));
  if (!m) return '';
  const rgb = [1, 2, 3].map((i) => parseInt(m[i], 16));
  const lum = (c) => {
    const v = c.map((x) => {
      const s = x / 255;
      return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
  };
  const ground = lum(AUTOM_TEXT_GROUND_RGB);
  for (let w = 0; w <= 1; w += 0.05) {
    const c = rgb.map((x) => Math.round(x + (255 - x) * w));
    if ((lum(c) + 0.05) / (ground + 0.05) >= AUTOM_TEXT_MIN_CONTRAST) return 'rgb(' + c.join(', ') + ')';
  }
  return '#ffffff';
}

// Sets a lane's colour and its readable text colour on an element.
function _automSetLaneColor(el, hex) {
  el.style.setProperty('--param-color', hex);
  el.style.setProperty('--param-text', _automTextColor(hex));
}
function _automEffectModule(module) {
  return typeof VLM_LAYER_KEYS !== 'undefined' && VLM_LAYER_KEYS.includes(module);
}

function _automValueLabelOf(controlId) {
  return document.getElementById(controlId + 'Value');
}

// ---- Module and lane ---------------------------------------------------------------------------

function selectAutomModule(module) {
  if (!_vlmOwn(AUTOM_MODULES, module)) return;
  selectedAutomModule = module;
  const list = document.getElementById('automModuleList');
  if (list) {
    for (const row of list.querySelectorAll('.autom-module-row')) {
      const on = row.dataset.automModule === module;
      row.classList.toggle('active', on);
      const btn = row.querySelector('.autom-module-btn');
      if (btn) btn.classList.toggle('active', on);
    }
  }
  updateAutomParamPanel();
  const active = _vlmOwn(AUTOM_PARAMS, _automResolveAlias(activeAutomParam));
  if (active && active.module === module) {
    setAutomParam(activeAutomParam);
    return;
  }
  const first = _AUTOM_PARAM_LIST.find((key) => AUTOM_PARAMS[key].module === module);
  if (first) setAutomParam(first);
}

// The Standard/Attractor buttons, the hint line and the attractor presets of the active lane.
function _automSyncModeUi() {
  const attractor = _automIsAttractor(activeAutomParam);
  const std = document.getElementById('automModeStandardBtn');
  const attr = document.getElementById('automModeAttractorBtn');
  if (std) std.classList.toggle('active', !attractor);
  if (attr) attr.classList.toggle('active', attractor);
  const hint = document.getElementById('automStatus');
  if (hint) hint.textContent = attractor ? AUTOM_HINT_ATTRACTOR : AUTOM_HINT_STANDARD;
  const presets = document.getElementById('automAttrPresetsGroup');
  if (presets) presets.hidden = !attractor;
}

// The Enable button, the lane's button in the row and its check box, from automEnabled.
function _automSyncEnabledUi(key) {
  const on = !!automEnabled[key];
  if (key === activeAutomParam) {
    const enable = document.getElementById('automEnableBtn');
    if (enable) enable.classList.toggle('active', on);
  }
  const btn = document.getElementById('automBtn_' + key);
  if (btn) btn.classList.toggle('param-on', on);
  const check = document.getElementById(AUTOM_PANEL_CHECK_PREFIX + key);
  if (check) check.checked = on;
}

function setAutomParam(key) {
  const target = _automResolveAlias(key);
  const entry = _vlmOwn(AUTOM_PARAMS, target);
  if (!entry) return;
  activeAutomParam = target;
  _automClearSelections();
  for (const btn of document.querySelectorAll('#automVisibleParamBtns .autom-param-btn')) {
    btn.classList.toggle('active', btn.id === 'automBtn_' + target);
  }
  for (const item of document.querySelectorAll('#automParamPanel .autom-pp-item')) {
    item.classList.toggle('active', item.dataset.automKey === target);
  }
  _automSyncEnabledUi(target);
  _automSyncModeUi();
  const isPitch = target === 'pitch';
  for (const id of ['automPitchRangeGroup', 'automPitchCenterGroup']) {
    const group = document.getElementById(id);
    if (group) group.hidden = !isPitch;
  }
  const title = document.getElementById('automFsParamName');
  if (title) title.textContent = '· ' + entry.label;
  drawAutomCanvas();
}

// ---- Switching lanes on and off ----------------------------------------------------------------

// The Enable button: the active lane only; the module's power stays as it is.
function toggleAutomEnable() {
  const key = activeAutomParam;
  if (!_vlmOwn(AUTOM_PARAMS, key)) return;
  automEnabled[key] = !automEnabled[key];
  _automSyncEnabledUi(key);
  updateAutomVisibleParams();
  drawAutomCanvas();
  _refreshGhostForParam(key);
}

// The parameter panel's check box: switching a lane on also selects it and powers its effect, since
// an envelope on a module that is off would not be heard.
function toggleAutomParamVisibility(key) {
  const entry = _vlmOwn(AUTOM_PARAMS, key);
  if (!entry) return;
  const on = !automEnabled[key];
  automEnabled[key] = on;
  if (on) {
    setAutomParam(key);
    if (_automEffectModule(entry.module) && !layerStates[entry.module]) toggleLayer(entry.module);
  }
  _automSyncEnabledUi(key);
  updateAutomVisibleParams();
  drawAutomCanvas();
  _refreshGhostForParam(key);
  if (entry.module === 'spectralfreeze') updateSFDisplay();
}

// Standard or attractor; an attractor lane is enabled at once (no undo step).
function setAutomCurveSubMode(key, mode) {
  const target = _automResolveAlias(key);
  if (!_vlmOwn(AUTOM_PARAMS, target) || (mode !== 'standard' && mode !== 'attractor')) return;
  const leaving = _automIsAttractor(target) && mode !== 'attractor';
  _automCurveSubModes[target] = mode;
  if (mode === 'attractor' && !automEnabled[target]) {
    automEnabled[target] = true;
    _automSyncEnabledUi(target);
    updateAutomVisibleParams();
    _refreshGhostForParam(target);
  }
  if (target === activeAutomParam) _automSyncModeUi();
  if (leaving) _automCloseAttrNodeEditor();
  drawAutomCanvas();
}

// ---- The row of enabled lanes ------------------------------------------------------------------

function updateAutomVisibleParams() {
  const row = document.getElementById('automVisibleParamBtns');
  if (!row) return;
  const buttons = [];
  for (const key of _AUTOM_PARAM_LIST) {
    if (!automEnabled[key]) continue;
    const e = AUTOM_PARAMS[key];
    const btn = vlmMakeButton('autom-param-btn param-on' + (key === activeAutomParam ? ' active' : ''), e.label, '',
      () => setAutomParam(key));
    btn.id = 'automBtn_' + key;
    _automSetLaneColor(btn, e.color);
    buttons.push(btn);
  }
  row.replaceChildren(...buttons);
}

// ---- The parameter panel -----------------------------------------------------------------------

function _automReverbIrMode() {
  const btn = document.getElementById('reverbAlgoIR');
  return !!(btn && btn.classList.contains('active'));
}

// The module's lanes the panel lists: registry order, controls present, the reverb's by engine.
function _automPanelKeys(module) {
  const ir = module === 'reverb' && _automReverbIrMode();
  return _AUTOM_PARAM_LIST.filter((key) => {
    const e = AUTOM_PARAMS[key];
    if (e.module !== module || !document.getElementById(_ghostSliderId(key))) return false;
    if (module !== 'reverb') return true;
    return ir ? !AUTOM_REVERB_ALGO_ONLY.includes(key) : !e.irOnly;
  });
}

function _automPanelTitle(module) {
  const title = AUTOM_MODULES[module].title;
  const head = document.createElement('div');
  head.className = 'autom-pp-title';
  _automSetLaneColor(head, AUTOM_MODULES[module].color);
  const text = document.createElement('span');
  text.textContent = title;
  head.appendChild(text);
  if (_automEffectModule(module)) {
    head.appendChild(vlmMakeButton('autom-btn autom-pp-info', 'ⓘ', 'Open full ' + title + ' panel', () => openParamCard(module)));
  }
  return head;
}

// Mirror -> effect control: the control's own input handlers redraw its display and graphics.
function _automMirrorInput(key, mirror) {
  const ctrl = document.getElementById(_ghostSliderId(key));
  if (!ctrl) return;
  window._autoProcessDragActive = true;
  ctrl.value = mirror.value;
  ctrl.dispatchEvent(new Event('input', { bubbles: true }));
  const label = _automValueLabelOf(ctrl.id);
  const text = document.getElementById(AUTOM_MIRROR_VALUE_PREFIX + key);
  if (label && text) text.textContent = label.textContent;
  if (AUTOM_PARAMS[key].module === 'spectralfreeze') updateSFDisplay();
}

function _automPanelItem(key) {
  const e = AUTOM_PARAMS[key];
  const ctrl = document.getElementById(_ghostSliderId(key));
  const item = document.createElement('div');
  item.className = 'autom-pp-item' + (key === activeAutomParam ? ' active' : '');
  item.dataset.automKey = key;
  _automSetLaneColor(item, e.color);
  const head = document.createElement('div');
  head.className = 'autom-pp-head';
  const label = document.createElement('label');
  label.className = 'autom-pp-label';
  label.textContent = e.label;
  head.appendChild(label);
  if (e.noAutomation) {
    const tag = document.createElement('span');
    tag.className = 'autom-pp-noauto';
    tag.textContent = 'no auto';
    head.appendChild(tag);
    item.title = 'This parameter cannot be automated';
  } else {
    const check = document.createElement('input');
    check.type = 'checkbox';
    check.id = AUTOM_PANEL_CHECK_PREFIX + key;
    check.className = 'autom-pp-check';
    check.checked = !!automEnabled[key];
    check.title = 'Automate ' + e.label;
    check.addEventListener('change', () => toggleAutomParamVisibility(key));
    label.htmlFor = check.id;
    head.appendChild(check);
  }
  const value = document.createElement('span');
  value.className = 'autom-pp-value';
  value.id = AUTOM_MIRROR_VALUE_PREFIX + key;
  const valueLabel = _automValueLabelOf(ctrl.id);
  value.textContent = valueLabel ? valueLabel.textContent : '';
  head.appendChild(value);
  item.appendChild(head);
  const mirror = document.createElement('input');
  mirror.type = 'range';
  mirror.id = AUTOM_MIRROR_PREFIX + key;
  mirror.className = 'autom-pp-slider';
  for (const attr of ['min', 'max', 'step']) {
    const v = ctrl.getAttribute(attr);
    if (v !== null) mirror.setAttribute(attr, v);
  }
  mirror.value = ctrl.value;
  mirror.setAttribute('aria-label', e.label);
  mirror.addEventListener('input', () => _automMirrorInput(key, mirror));
  mirror.addEventListener('change', () => {
    window._autoProcessDragActive = true;
    _triggerAutoProcess();
  });
  item.appendChild(mirror);
  return item;
}

function updateAutomParamPanel() {
  const panel = document.getElementById('automParamPanel');
  if (!panel || !_vlmOwn(AUTOM_MODULES, selectedAutomModule)) return;
  const module = selectedAutomModule;
  const parts = [_automPanelTitle(module)];
  for (const key of _automPanelKeys(module)) parts.push(_automPanelItem(key));
  panel.replaceChildren(...parts);
  _initAutomPanelGhosts();
}

// Effect control -> mirror: its value and value text.
function _automSyncMirror(key) {
  const mirror = document.getElementById(AUTOM_MIRROR_PREFIX + key);
  if (!mirror) return;
  const ctrl = document.getElementById(_ghostSliderId(key));
  if (!ctrl) return;
  mirror.value = ctrl.value;
  const label = _automValueLabelOf(ctrl.id);
  const text = document.getElementById(AUTOM_MIRROR_VALUE_PREFIX + key);
  if (label && text) text.textContent = label.textContent;
}

// After the panel-wide refresh of every value display.
function _syncAllAutomPanelSliders() {
  for (const mirror of document.querySelectorAll('#automParamPanel .autom-pp-slider')) {
    _automSyncMirror(mirror.id.slice(AUTOM_MIRROR_PREFIX.length));
  }
}

// A range control moved anywhere on the page: its mirror follows once the control's own handlers
// have written the value text.
function _automOnAnyRangeInput(e) {
  const el = e.target;
  if (!el || el.tagName !== 'INPUT' || el.type !== 'range' || !el.id || el.id.startsWith(AUTOM_MIRROR_PREFIX)) return;
  const key = _buildSliderToParamMap()[el.id];
  if (!key || !document.getElementById(AUTOM_MIRROR_PREFIX + key)) return;
  setTimeout(() => _automSyncMirror(key), 0);
}

function _automInstallPanel() {
  if (_automPanelInstalled) return;
  _automPanelInstalled = true;
  const on = (id, fn) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener('click', fn);
  };
  on('automEnableBtn', () => toggleAutomEnable());
  on('automModeStandardBtn', () => setAutomCurveSubMode(activeAutomParam, 'standard'));
  on('automModeAttractorBtn', () => setAutomCurveSubMode(activeAutomParam, 'attractor'));
  document.addEventListener('input', _automOnAnyRangeInput, true);
}
