// Effect chain order: the default order, the one check every stored or live order passes, the
// module list of the Parameter Automation panel (its rows, pointer-driven reordering, power and
// reset buttons) and the three-column layout of the effect panels in chain order.

var DEFAULT_PROCESS_ORDER = Object.freeze(['reverb', 'delay', 'granular', 'pitch', 'comb', 'shimmer', 'distortion',
  'hypercomb', 'chorus', 'ringmod', 'vowelfilter', 'bodeshift', 'filters', 'spectralfreeze']);
var VLM_CHAIN_DRAG_THRESHOLD_PX = 4;  // vertical travel before a press on the drag icon becomes a drag
var VLM_CHAIN_DROP_REACH_PX = 60;     // how far beside the list, horizontally, the pointer still finds a target
var VLM_CHAIN_LABEL_OFFSET = { x: 12, y: -10 }; // the floating label's place relative to the pointer, px
var VLM_CHAIN_LABEL_COLOR = '#cc44ff'; // the floating label's colour for a row without --mod-color
var VLM_CHAIN_COLUMNS = 3;            // effect panel columns
// Row labels of the module list, shorter than the modules' titles.
var VLM_CHAIN_ROW_LABELS = Object.freeze({
  master: 'Master', reverb: 'Core Reverb', delay: 'Rev Delay', granular: 'Granular', pitch: 'Pitch Shift',
  comb: 'Comb Filter', shimmer: 'Shimmer', distortion: 'Distortion', hypercomb: 'HyperComb', chorus: 'Chorus',
  ringmod: 'Ring Mod', vowelfilter: 'Vowel Filter', bodeshift: 'Bode Shift', spectralfreeze: 'Spectral',
  filters: 'Filters', spatial: 'Spatial',
});
var _chainDrag = null;                // the armed or running drag: { row, pointerId, startY, moved, label, target }
var _chainPinnedSeq = new WeakMap();  // pinned panel -> its place in the order they were first laid out
var _chainPinnedNext = 0;             // next place to hand out

// ---- The order check ---------------------------------------------------------------------------

// A copy of list when it holds each of the fourteen module keys exactly once, else null.
function vlmChainPermutation(list) {
  if (!Array.isArray(list) || list.length !== VLM_LAYER_KEYS.length) return null;
  const seen = new Set();
  for (const key of list) {
    if (typeof key !== 'string' || !VLM_LAYER_KEYS.includes(key) || seen.has(key)) return null;
    seen.add(key);
  }
  return list.slice();
}

// The order the render runs, as its own copy, so that a change of processOrder while stages are
// awaited cannot make the loop run a module twice or skip one. An order that is not a full
// permutation (something pushed into it or spliced out) is repaired in place first: each module at
// its first place, the missing ones after them in default order.
function vlmChainOrderForRender() {
  const order = vlmChainPermutation(processOrder);
  if (order) return order;
  const repaired = [];
  for (const key of processOrder) if (VLM_LAYER_KEYS.includes(key) && !repaired.includes(key)) repaired.push(key);
  for (const key of DEFAULT_PROCESS_ORDER) if (!repaired.includes(key)) repaired.push(key);
  console.warn('chain order was not one of each module (' + processOrder.join(', ') + '); repaired to ' + repaired.join(', '));
  processOrder.splice(0, processOrder.length, ...repaired);
  applyProcessOrderToDOM();
  return repaired.slice();
}

// The page starts with the default chain (unless another window handed one over).
if (!vlmChainPermutation(processOrder)) processOrder.splice(0, processOrder.length, ...DEFAULT_PROCESS_ORDER);

// ---- Module list -------------------------------------------------------------------------------

function _chainList() { return document.getElementById('automModuleList'); }

function _chainDraggableRows(list) {
  return list ? [...list.querySelectorAll(':scope > .autom-module-row[data-process]')] : [];
}

function _chainModuleTitle(module) {
  const m = typeof AUTOM_MODULES !== 'undefined' ? _vlmOwn(AUTOM_MODULES, module) : undefined;
  return m && typeof m.title === 'string' ? m.title : module;
}

// One row: the drag icon and power button only for effect modules, the card button for all but Master.
function _chainBuildRow(module, effect) {
  const row = document.createElement('div');
  row.className = 'autom-module-row' + (effect ? '' : ' autom-module-pinned');
  row.dataset.automModule = module;
  if (effect) row.dataset.process = module;
  const m = typeof AUTOM_MODULES !== 'undefined' ? _vlmOwn(AUTOM_MODULES, module) : undefined;
  if (m && typeof m.color === 'string') row.style.setProperty('--mod-color', m.color);
  const title = _chainModuleTitle(module);
  if (effect) {
    const handle = document.createElement('span');
    handle.className = 'autom-drag-handle';
    handle.textContent = '⋮⋮';
    handle.title = 'Drag to move ' + title + ' in the chain';
    row.appendChild(handle);
  }
  row.appendChild(vlmMakeButton('autom-module-btn', VLM_CHAIN_ROW_LABELS[module] || title, title,
    () => selectAutomModule(module)));
  if (module !== 'master') {
    row.appendChild(vlmMakeButton('autom-row-btn autom-info-btn', 'ⓘ', 'Open the ' + title + ' panel',
      () => openParamCard(module)));
  }
  if (effect) {
    const power = vlmMakeButton('autom-row-btn autom-power-btn', '⏻', title + ' on / off', () => toggleModulePower(module));
    power.id = 'automPower-' + module;
    row.appendChild(power);
  }
  row.appendChild(vlmMakeButton('autom-row-btn autom-reset-btn', '↺', 'Reset the ' + title + ' envelopes',
    () => { resetModuleEnvelopes(module).catch((err) => console.error('module reset:', err)); }));
  return row;
}

// Master, the effect rows in chain order, Spatial; built once.
function _chainBuildModuleList() {
  const list = _chainList();
  if (!list || list.childElementCount > 0) return list;
  list.appendChild(_chainBuildRow('master', false));
  for (const key of processOrder) list.appendChild(_chainBuildRow(key, true));
  list.appendChild(_chainBuildRow('spatial', false));
  return list;
}

// ---- Panel layout ------------------------------------------------------------------------------

// The three column containers of the effect grid, created on the first call.
function _chainColumns(grid) {
  if (!grid.classList.contains('effects-columns')) {
    grid.classList.remove('controls-grid', 'controls-grid-3col');
    grid.classList.add('effects-columns');
  }
  const cols = [];
  for (let i = 0; i < VLM_CHAIN_COLUMNS; i++) {
    let col = document.getElementById('effectsCol' + i);
    if (!col) {
      col = document.createElement('div');
      col.id = 'effectsCol' + i;
      col.className = 'effects-col';
      grid.appendChild(col);
    }
    cols.push(col);
  }
  return cols;
}

// The chain's panels go round the three columns in chain order; every other panel of the grid is
// pinned after them, continuing the round, in the order it was first laid out (so that laying out
// again never swaps two pinned panels).
// Puts the nodes, in order, just before ref (at the end when ref is null), moving nothing when they
// already stand there: a moved panel has its whole subtree restyled, which a preset's apply would
// pay for every panel each time.
function _chainArrange(parent, nodes, ref) {
  let at = ref ? ref.previousElementSibling : parent.lastElementChild;
  let inPlace = true;
  for (let i = nodes.length - 1; i >= 0 && inPlace; i--) {
    inPlace = at === nodes[i];
    if (at) at = at.previousElementSibling;
  }
  if (inPlace) return;
  for (const node of nodes) parent.insertBefore(node, ref);
}

function syncPanelOrder() {
  const grid = document.getElementById('effectsGrid');
  if (!grid) return;
  const cols = _chainColumns(grid);
  const panels = [...grid.querySelectorAll('.control-panel, .effect-panel')];
  const placed = new Set();
  const perColumn = cols.map(() => []);
  processOrder.forEach((key, k) => {
    const panel = panels.find((p) => p.classList.contains('control-panel') && p.dataset.process === key);
    if (!panel) return;
    panel.style.order = '';
    perColumn[k % cols.length].push(panel);
    placed.add(panel);
  });
  const pinned = panels.filter((p) => !placed.has(p) && !p.parentElement.closest('.control-panel, .effect-panel'));
  for (const p of pinned) if (!_chainPinnedSeq.has(p)) _chainPinnedSeq.set(p, _chainPinnedNext++);
  pinned.sort((a, b) => _chainPinnedSeq.get(a) - _chainPinnedSeq.get(b));
  pinned.forEach((panel, i) => {
    panel.style.order = '';
    perColumn[(processOrder.length + i) % cols.length].push(panel);
  });
  cols.forEach((col, c) => _chainArrange(col, perColumn[c], null));
}

// ---- Order changes -----------------------------------------------------------------------------

// After a drag: the chain takes the list's order, the panels and power buttons follow, and
// auto-process renders when it is on.
function updateProcessOrderFromDOM() {
  const order = vlmChainPermutation(_chainDraggableRows(_chainList()).map((row) => row.dataset.process));
  if (!order) {
    console.warn('module list does not hold each module once; the chain order stays as it was');
    applyProcessOrderToDOM();
    return;
  }
  processOrder.splice(0, processOrder.length, ...order);
  syncPanelOrder();
  syncProcessDotStates();
  _vlmArmAutoProcess();
}

// After any other change of processOrder (preset, project, reset): the rows, above Spatial, and
// the panels follow it.
function applyProcessOrderToDOM() {
  const list = _chainList();
  if (list) {
    const rows = new Map(_chainDraggableRows(list).map((row) => [row.dataset.process, row]));
    const spatial = list.querySelector(':scope > .autom-module-row[data-autom-module="spatial"]');
    _chainArrange(list, processOrder.map((key) => rows.get(key)).filter(Boolean), spatial);
  }
  syncPanelOrder();
  syncProcessDotStates();
}

function resetProcessOrder() {
  processOrder.splice(0, processOrder.length, ...DEFAULT_PROCESS_ORDER);
  applyProcessOrderToDOM();
}

function toggleModulePower(key) {
  if (!VLM_LAYER_KEYS.includes(key)) return;
  toggleLayer(key);
}

// ---- Module reset ------------------------------------------------------------------------------

// The name the reset question shows: the module's first parameter label up to any "/".
function _chainResetName(module) {
  for (const key of _AUTOM_PARAM_LIST) {
    const e = AUTOM_PARAMS[key];
    if (e.module !== module) continue;
    const cut = e.label.indexOf('/');
    return (cut >= 0 ? e.label.slice(0, cut) : e.label).trimEnd();
  }
  return module;
}

// Asks, then flattens every lane of the module (attractor nodes gone, curve mode standard) and switches
// its automation off. No undo step, no render.
async function resetModuleEnvelopes(module) {
  const name = _chainResetName(module);
  const ok = await adConfirm('This will flatten all envelopes for the ' + name + ' module and disable its automation.'
    + '\n\nThis cannot be undone.', { icon: '↺', title: 'Reset Module: Are You Sure?', cancelLabel: 'Cancel',
    confirmLabel: 'Reset Module' });
  if (!ok) return false;
  for (const key of Object.keys(AUTOM_PARAMS)) {
    const e = AUTOM_PARAMS[key];
    const target = e.alias ? _vlmOwn(AUTOM_PARAMS, e.alias) : e;
    if (e.module !== module && !(target && target.module === module)) continue;
    automEnabled[key] = false;
    if (!e.alias) {
      automEnvelopes[key] = _automFlatLane(e.defaultY);
      delete automAttrNodes[key];
      delete _automCurveSubModes[key];
    }
    const btn = document.getElementById('automBtn_' + key);
    if (btn) btn.classList.remove('param-on');
  }
  const active = typeof activeAutomParam === 'string' ? _vlmOwn(AUTOM_PARAMS, _automResolveAlias(activeAutomParam)) : undefined;
  if (active && active.module === module) {
    const enable = document.getElementById('automEnableBtn');
    if (enable) enable.classList.remove('active');
  }
  updateAutomParamPanel();
  updateAutomVisibleParams();
  drawAutomCanvas();
  return true;
}

// ---- Reordering by drag ------------------------------------------------------------------------

// The draggable row the pointer points at: the row under it, else (within reach of the list) the
// row whose vertical centre is nearest; null when there is none.
function _chainDropTarget(list, x, y) {
  const under = document.elementFromPoint(x, y);
  const hit = under && under.closest('.autom-module-row[data-process]');
  if (hit && hit.parentElement === list) return hit;
  const box = list.getBoundingClientRect();
  if (x < box.left - VLM_CHAIN_DROP_REACH_PX || x > box.right + VLM_CHAIN_DROP_REACH_PX) return null;
  let best = null;
  let bestDist = Infinity;
  for (const row of _chainDraggableRows(list)) {
    const r = row.getBoundingClientRect();
    const d = Math.abs(y - (r.top + r.height / 2));
    if (d < bestDist) { best = row; bestDist = d; }
  }
  return best;
}

function _chainSetTarget(target) {
  const drag = _chainDrag;
  if (drag.target === target) return;
  if (drag.target) drag.target.classList.remove('autom-drag-over');
  drag.target = target;
  if (target && target !== drag.row) target.classList.add('autom-drag-over');
}

function _chainPlaceLabel(label, x, y) {
  label.style.left = (x + VLM_CHAIN_LABEL_OFFSET.x) + 'px';
  label.style.top = (y + VLM_CHAIN_LABEL_OFFSET.y) + 'px';
}

function _chainStartDrag(drag, x, y) {
  drag.moved = true;
  drag.row.classList.add('autom-dragging');
  const label = document.createElement('div');
  label.className = 'autom-drag-label';
  const btn = drag.row.querySelector('.autom-module-btn');
  label.textContent = btn ? btn.textContent.split('\n')[0].trim() : drag.row.dataset.process;
  const color = getComputedStyle(drag.row).getPropertyValue('--mod-color').trim();
  label.style.setProperty('--mod-color', color || VLM_CHAIN_LABEL_COLOR);
  _chainPlaceLabel(label, x, y);
  document.body.appendChild(label);
  drag.label = label;
}

// Clears the drag: classes, label, pointer capture; moves nothing.
function _chainEndDrag() {
  const drag = _chainDrag;
  if (!drag) return;
  _chainDrag = null;
  drag.row.classList.remove('autom-dragging');
  if (drag.target) drag.target.classList.remove('autom-drag-over');
  if (drag.label) drag.label.remove();
  if (drag.row.hasPointerCapture && drag.row.hasPointerCapture(drag.pointerId)) drag.row.releasePointerCapture(drag.pointerId);
}

function _chainOnPointerDown(e, list) {
  if (e.button !== 0 || _chainDrag) return;
  const handle = e.target.closest && e.target.closest('.autom-drag-handle');
  const row = handle && handle.closest('.autom-module-row[data-process]');
  if (!row || row.parentElement !== list) return;
  e.preventDefault();
  _chainDrag = { row, pointerId: e.pointerId, startY: e.clientY, moved: false, label: null, target: null };
  row.setPointerCapture(e.pointerId);
}

function _chainOnPointerMove(e, list) {
  const drag = _chainDrag;
  if (!drag || e.pointerId !== drag.pointerId) return;
  if (!drag.moved) {
    if (Math.abs(e.clientY - drag.startY) < VLM_CHAIN_DRAG_THRESHOLD_PX) return;
    _chainStartDrag(drag, e.clientX, e.clientY);
  }
  _chainPlaceLabel(drag.label, e.clientX, e.clientY);
  _chainSetTarget(_chainDropTarget(list, e.clientX, e.clientY));
}

function _chainOnPointerUp(e, list) {
  const drag = _chainDrag;
  if (!drag || e.pointerId !== drag.pointerId) return;
  const target = drag.moved ? _chainDropTarget(list, e.clientX, e.clientY) : null;
  _chainEndDrag();
  if (!target || target === drag.row) return;
  const rows = _chainDraggableRows(list);
  const fromAbove = rows.indexOf(drag.row) < rows.indexOf(target);
  list.insertBefore(drag.row, fromAbove ? target.nextSibling : target);
  updateProcessOrderFromDOM();
}

// Builds the module list and wires its rows: a press on a drag icon arms a drag, 4 px of vertical
// travel starts it, the release drops the row before or after its target; Escape or a cancelled
// pointer drops nothing. The browser's own dragging and text selection of the list stay off.
function setupModuleListDragAndDrop() {
  const list = _chainBuildModuleList();
  if (!list || list.dataset.chainWired) return;
  list.dataset.chainWired = 'true';
  list.addEventListener('pointerdown', (e) => _chainOnPointerDown(e, list));
  list.addEventListener('pointermove', (e) => _chainOnPointerMove(e, list));
  list.addEventListener('pointerup', (e) => _chainOnPointerUp(e, list));
  list.addEventListener('pointercancel', (e) => { if (_chainDrag && e.pointerId === _chainDrag.pointerId) _chainEndDrag(); });
  list.addEventListener('lostpointercapture', (e) => { if (_chainDrag && e.pointerId === _chainDrag.pointerId) _chainEndDrag(); });
  list.addEventListener('dragstart', (e) => e.preventDefault());
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !_chainDrag) return;
    e.preventDefault();
    e.stopPropagation();
    _chainEndDrag();
  }, true);
}
