// The shape library of the automation editor: the built-in shapes, the user's shapes in the
// library store "envShapes" (saved, deleted, exported and imported as JSON files), the attractor
// presets and the "Shape Presets" row.

var AUTOM_SHAPES_OPEN_KEY = 'vlm_shapePresetsOpen'; // local storage: "1" open, "0" closed
var AUTOM_SHAPE_FORMAT = 'VLM-EnvShapes-v1';         // the shape file's _format
var AUTOM_SHAPE_NAME_MAX = 24;                       // characters of a shape name
var AUTOM_SHAPE_FIELDS = ['curve', 'slOut', 'slIn', 'bias']; // point fields kept from a file, as projects keep them

// Held levels of the random-step shapes (written once from a seeded generator).
var _AUTOM_RANDOM_LEVELS_32 = [
  0.45198, 0.21768, 0.53030, 0.51425, 0.81067, 0.27285, 0.29133, 0.65468, 0.11901, 0.11893,
  0.31782, 0.71630, 0.65239, 0.55975, 0.75966, 0.99587, 0.44472, 0.39032, 0.22780, 0.02509,
  0.23925, 0.06878, 0.59521, 0.50171, 0.91092, 0.64230, 0.80072, 0.15012, 0.71506, 0.68996,
  0.11411, 0.29559, 0.78333,
];
var _AUTOM_RANDOM_LEVELS_64 = [
  0.76344, 0.72484, 0.72393, 0.43370, 0.12910, 0.72375, 0.95769, 0.17769, 0.76678, 0.59389,
  0.65587, 0.47801, 0.10684, 0.82038, 0.37501, 0.92724, 0.85069, 0.00327, 0.72993, 0.43518,
  0.88351, 0.66667, 0.53122, 0.91623, 0.48483, 0.48654, 0.56128, 0.51938, 0.39467, 0.69041,
  0.48696, 0.09750, 0.88883, 0.01154, 0.27238, 0.27295, 0.30906, 0.96638, 0.52803, 0.56784,
  0.18629, 0.21487, 0.14416, 0.53503, 0.36471, 0.56591, 0.14601, 0.99754, 0.15401, 0.68065,
  0.31364, 0.87491, 0.65967, 0.40685, 0.94980, 0.10178, 0.47726, 0.10764, 0.92423, 0.39383,
  0.15431, 0.29331, 0.72651, 0.94879, 0.08378, 0.73980, 0.49093, 0.71926, 0.37363, 0.93792,
  0.07803, 0.12932, 0.76230, 0.22390, 0.38871, 0.04112, 0.29336, 0.09290, 0.81596, 0.60455,
  0.28196, 0.22448, 0.28857, 0.89134, 0.82951, 0.91989, 0.84414, 0.32596, 0.29789, 0.42722,
  0.23882, 0.04552, 0.07560, 0.79314, 0.91382, 0.82612, 0.43075, 0.90704, 0.21377, 0.67640,
  0.52933, 0.94757, 0.25789, 0.38137, 0.33947, 0.73091, 0.97343, 0.84623, 0.09042, 0.37761,
  0.49989, 0.73696, 0.74273, 0.44207, 0.13253, 0.56598, 0.17112, 0.06365, 0.98624, 0.92555,
  0.66480, 0.84664, 0.75933, 0.73947, 0.23675, 0.67664, 0.93789, 0.44987, 0.43440,
];

// Cells of a bar grid slightly shorter than the full length; the last cell ends at 1.
function _automShapeCells(count, width, gap) {
  const cells = [];
  for (let i = 0; i < count; i++) {
    cells.push({ x0: i * width, x1: i === count - 1 ? 1 : (i + 1) * width - gap });
  }
  return cells;
}

// One straight ramp per cell from a to b (ends overrides a cell's end level), with the tension
// on every point but the last.
function _automRampShape(count, width, a, b, tension, ends) {
  const out = [];
  _automShapeCells(count, width, 0.00005).forEach((c, i) => {
    const end = ends && ends[i] !== undefined ? ends[i] : b;
    out.push({ x: c.x0, y: a, curve: tension, bias: 0.5 }, { x: c.x1, y: end, curve: tension, bias: 0.5 });
  });
  out[out.length - 1].curve = 0;
  return out;
}

// Each cell holds a level: a point at its start and a hold point at its end.
function _automHeldShape(levels, width, gap) {
  const out = [];
  _automShapeCells(levels.length, width, gap).forEach((c, i) => {
    out.push({ x: c.x0, y: levels[i], curve: 0 }, { x: c.x1, y: levels[i], curve: 0 });
  });
  return out;
}

// Held random levels ending with one more level at x 1 after a hold point at 0.99998.
function _automRandomStepShape(levels, width) {
  const held = levels.slice(0, -1);
  const out = _automHeldShape(held, width, 0.00002);
  out[out.length - 1].x = 0.99998;
  out.push({ x: 1, y: levels[levels.length - 1], curve: 0 });
  return out;
}

var BUILTIN_ENV_SHAPES = Object.freeze((function () {
  const W8 = 0.12499487;
  const W16 = 0.06249743;
  const alt = (n, first) => Array.from({ length: n }, (_, i) => (i % 2 === 0 ? first : 1 - first));
  const bell = (from, to, t) => [{ x: 0, y: from, curve: t }, { x: 0.49998, y: to, curve: t }, { x: 1, y: from, curve: t }];
  return {
    'Ramp Up Full': [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }],
    'Ramp Down Full': [{ x: 0, y: 1, curve: 0 }, { x: 1, y: 0 }],
    'Bell Up': bell(0, 1, 0.49558886),
    'Bell Down': bell(1, 0, -0.49558886),
    'S Up': [{ x: 0, y: 0, slOut: 0 }, { x: 1, y: 1, slIn: 0 }],
    'S Down': [{ x: 0, y: 1, slOut: 0 }, { x: 1, y: 0, slIn: 0 }],
    '8 Ramps Up': _automRampShape(8, W8, 0, 1, 0),
    '8 Ramps Down': _automRampShape(8, W8, 1, 0, 0),
    '16 Ramps Up': _automRampShape(16, W16, 0, 1, 0, { 5: 0.9694, 9: 0.9592, 13: 0.9643 }),
    '16 Ramps Down': _automRampShape(16, W16, 1, 0, 0, { 5: 0.0306, 9: 0.0408, 13: 0.0357 }),
    '8 Curved Ramps Up': _automRampShape(8, W8, 0, 1, -0.52481930),
    '8 Curved Ramps Down': _automRampShape(8, W8, 1, 0, -0.65237032),
    '16 Curved Ramps Up': _automRampShape(16, W16, 0, 1, -0.60985332),
    '16 Curved Ramps Down': _automRampShape(16, W16, 1, 0, -0.65237032),
    '8 Squares': _automHeldShape(alt(8, 1), W8, 0.00005),
    '8 Squares Down': _automHeldShape(alt(8, 0), W8, 0.00005),
    '32 Random Steps': _automRandomStepShape(_AUTOM_RANDOM_LEVELS_32, 0.03124872),
    '64 Random Steps': _automRandomStepShape(_AUTOM_RANDOM_LEVELS_64, 0.00781218),
  };
})());

// Attractor presets: node lists (x, y, sigma, strength) with their buttons' tooltips.
var _AUTOM_ATTR_PRESETS = Object.freeze((function () {
  const nodes = (rows) => rows.map(([x, y, sigma, strength]) => ({ x, y, sigma, strength }));
  return {
    gravity: { tip: 'Two attractors pull toward the bottom. Simulates gravity',
      nodes: nodes([[0.25, 0.15, 0.18, 1.0], [0.75, 0.12, 0.20, 1.0]]) },
    bounce: { tip: 'Five nodes create a bouncing shape',
      nodes: nodes([[0.10, 0.85, 0.06, 1.0], [0.28, 0.15, 0.07, 0.9], [0.50, 0.72, 0.06, 0.8], [0.68, 0.22, 0.06, 0.7],
        [0.85, 0.60, 0.05, 0.6]]) },
    wave: { tip: 'Five nodes form a smooth wave',
      nodes: nodes([[0.10, 0.80, 0.09, 1.0], [0.30, 0.20, 0.09, 1.0], [0.50, 0.80, 0.09, 1.0], [0.70, 0.20, 0.09, 1.0],
        [0.90, 0.80, 0.09, 1.0]]) },
    scatter: { tip: 'Six random-position nodes scattered across the timeline',
      nodes: nodes([[0.08, 0.70, 0.05, 1.0], [0.22, 0.25, 0.06, 0.9], [0.41, 0.80, 0.05, 1.1], [0.58, 0.15, 0.07, 0.8],
        [0.74, 0.65, 0.05, 1.0], [0.91, 0.35, 0.06, 0.9]]) },
    stutter: { tip: 'Four tight nodes create stutter-like jumps',
      nodes: nodes([[0.15, 0.90, 0.03, 1.2], [0.38, 0.10, 0.03, 1.2], [0.62, 0.90, 0.03, 1.2], [0.85, 0.10, 0.03, 1.2]]) },
    vortex: { tip: 'Six nodes in a circular arrangement',
      nodes: nodes([[0.10, 0.50, 0.07, 1.0], [0.27, 0.85, 0.07, 1.0], [0.50, 0.15, 0.07, 1.0], [0.73, 0.85, 0.07, 1.0],
        [0.90, 0.50, 0.07, 1.0], [0.50, 0.50, 0.12, 0.6]]) },
  };
})());

// ---- Applying shapes and presets -------------------------------------------------------------

// A stored or imported point list as the render may use it (the same check as a project's
// lanes), or null when no point of it is usable.
function _automCheckedShape(list) {
  const pts = _vlmPointList(list, AUTOM_SHAPE_FIELDS);
  return pts && pts.length > 0 ? pts : null;
}

function _automShapeReplaceActive(points) {
  _automPushUndo();
  automEnvelopes[activeAutomParam] = _automOpsCopyList(points);
  _automClearSelections();
  _automOpsRedraw();
}

function applyEnvShape(name) {
  if (!Object.prototype.hasOwnProperty.call(BUILTIN_ENV_SHAPES, name)) return false;
  _automShapeReplaceActive(BUILTIN_ENV_SHAPES[name]);
  return true;
}

function applyUserEnvShape(name) {
  const list = _vlmOwn(_VLMCache.shapes, name);
  if (list === undefined) return false;
  const pts = _automCheckedShape(list);
  if (!pts) {
    adAlert('Shape "' + name + '" has invalid point data.', { icon: '⚠', title: 'Shape Not Applied' });
    return false;
  }
  _automShapeReplaceActive(pts);
  return true;
}

function applyAutomAttrPreset(name) {
  if (!Object.prototype.hasOwnProperty.call(_AUTOM_ATTR_PRESETS, name)) return false;
  _automPushUndo();
  automAttrNodes[activeAutomParam] = _automOpsCopyList(_AUTOM_ATTR_PRESETS[name].nodes);
  _automAttrSelectedNodes.clear();
  _automAttrHover = -1;
  _automCloseAttrNodeEditor();
  _automOpsRedraw();
  return true;
}

// ---- The user's shapes -----------------------------------------------------------------------

// The store is written whole, so every change waits for the start-up load: an earlier write
// would replace the saved library with what little is in memory.
async function _automShapeStore() {
  await _vlmStorageReady;
  return _VLMCache.shapes;
}

async function saveEnvShape() {
  const field = document.getElementById('automShapeName');
  const name = field ? field.value.trim().slice(0, AUTOM_SHAPE_NAME_MAX) : '';
  if (!name) {
    if (field) field.focus();
    return false;
  }
  const points = _automOpsCopyList(_automActiveLane());
  const store = await _automShapeStore();
  store[name] = points;
  field.value = '';
  _automRenderUserShapes();
  return _vlmSave('envShapes', store);
}

async function deleteEnvShape(name) {
  const store = await _automShapeStore();
  if (!_vlmHasOwn(store, name)) return false;
  delete store[name];
  _automRenderUserShapes();
  return _vlmSave('envShapes', store);
}

function _automUtcDate(d) {
  return d.toISOString().slice(0, 10);
}

async function exportEnvShapes() {
  const store = await _automShapeStore();
  const names = Object.keys(store);
  if (names.length === 0) {
    await adAlert('No saved shapes to export.\n\nSave at least one shape first.', { icon: '◈', title: 'Nothing to Export' });
    return false;
  }
  const now = new Date();
  const file = { _format: AUTOM_SHAPE_FORMAT, exportedAt: now.toISOString(), count: names.length, shapes: store };
  const blob = new Blob([JSON.stringify(file, null, 2)], { type: 'application/json' });
  return _vlmSaveBlob(blob, 'VLM-EnvShapes-' + _automUtcDate(now) + '.json', 'JSON', ['json']);
}

// The shapes a file holds as { name: checked point list }; throws with the text the user sees.
function _automParseShapeFile(text) {
  const data = JSON.parse(text);
  let incoming;
  if (data && typeof data === 'object' && data._format === AUTOM_SHAPE_FORMAT && _vlmHasOwn(data, 'shapes')) {
    incoming = data.shapes;
  } else if (data && typeof data === 'object' && !Array.isArray(data)) {
    incoming = data;
  }
  if (!incoming || typeof incoming !== 'object' || Array.isArray(incoming)) throw new Error('Unrecognised file format.');
  const out = new Map();
  for (const name of Object.keys(incoming)) {
    const list = incoming[name];
    const first = Array.isArray(list) ? list[0] : undefined;
    const pts = first && typeof first === 'object' && typeof first.x === 'number' ? _automCheckedShape(list) : null;
    if (!pts) throw new Error('Shape "' + name + '" has invalid point data.');
    out.set(name, pts);
  }
  return out;
}

async function importEnvShapes(file) {
  let incoming;
  try {
    incoming = _automParseShapeFile(await file.text());
  } catch (err) {
    await adAlert('Could not import shapes.\n\n' + (err && err.message ? err.message : String(err)),
      { icon: '⚠', title: 'Import Failed' });
    return false;
  }
  const store = await _automShapeStore();
  const conflicts = [...incoming.keys()].filter((name) => _vlmHasOwn(store, name));
  let overwrite = true;
  if (conflicts.length > 0) {
    overwrite = (await adConfirm(conflicts.length + ' shape(s) already exist with the same name:\n\n'
      + conflicts.map((n) => '  • ' + n).join('\n') + '\n\nOverwrite them?',
    { icon: '▽', title: 'Import Shapes', confirmLabel: 'Overwrite', cancelLabel: 'Skip Duplicates' })) === true;
  }
  let added = 0;
  for (const [name, pts] of incoming) {
    if (!overwrite && _vlmHasOwn(store, name)) continue;
    store[name] = pts;
    added++;
  }
  _automRenderUserShapes();
  await _vlmSave('envShapes', store);
  await adAlert('Imported ' + added + ' shape(s) successfully.\n\nLibrary now contains ' + Object.keys(store).length
    + ' shape(s).', { icon: '◈', title: 'Import Complete' });
  return true;
}

// ---- The Shape Presets row -------------------------------------------------------------------

function _automRenderBuiltinShapes() {
  const box = document.getElementById('automBuiltinShapes');
  if (!box) return;
  box.replaceChildren();
  const names = Object.keys(BUILTIN_ENV_SHAPES).sort((a, b) => a.localeCompare(b));
  for (const name of names) {
    box.appendChild(vlmMakeButton('autom-btn autom-shape-builtin-btn', name, 'Apply "' + name + '"', () => applyEnvShape(name)));
  }
}

// The user's chips in the store's order; none until the start-up load has finished.
function _automRenderUserShapes() {
  const box = document.getElementById('automUserShapes');
  if (!box) return;
  box.replaceChildren();
  if (!_vlmStorageLoaded) return;
  for (const name of Object.keys(_VLMCache.shapes)) {
    const chip = document.createElement('span');
    chip.className = 'autom-shape-user-chip';
    const apply = vlmMakeButton('autom-shape-chip-name', name, 'Apply "' + name + '" to current parameter',
      () => applyUserEnvShape(name));
    const del = vlmMakeButton('autom-shape-chip-del', '✕', 'Delete "' + name + '"', () => deleteEnvShape(name));
    chip.append(apply, del);
    box.appendChild(chip);
  }
}

function _automSetShapePresetsOpen(open) {
  const body = document.getElementById('shapePresetsBody');
  if (body) body.hidden = !open;
  const header = document.getElementById('shapePresetsHeader');
  if (header) {
    header.setAttribute('aria-expanded', open ? 'true' : 'false');
    const caret = header.querySelector('.autom-caret');
    if (caret) caret.textContent = open ? '▾' : '▸';
  }
}

function _automShapePresetsStoredOpen() {
  try {
    return localStorage.getItem(AUTOM_SHAPES_OPEN_KEY) === '1';
  } catch (err) {
    return false;
  }
}

function toggleShapePresets() {
  const body = document.getElementById('shapePresetsBody');
  const open = !!body && body.hidden;
  _automSetShapePresetsOpen(open);
  try {
    localStorage.setItem(AUTOM_SHAPES_OPEN_KEY, open ? '1' : '0');
  } catch (err) {
    console.warn('shape row state not saved:', err);
  }
}

// Both shape lists, and the row opened or closed as last left.
function _automRenderShapeLibrary() {
  _automRenderBuiltinShapes();
  _automRenderUserShapes();
  _automSetShapePresetsOpen(_automShapePresetsStoredOpen());
}

function _automInstallShapes() {
  _automOpsOnClick('shapePresetsHeader', toggleShapePresets);
  _automOpsOnClick('automShapeSaveBtn', saveEnvShape);
  _automOpsOnClick('automShapeExportBtn', exportEnvShapes);
  const input = document.getElementById('automShapeImportInput');
  _automOpsOnClick('automShapeImportBtn', () => {
    if (!input) return;
    input.value = '';
    input.click();
  });
  if (input) {
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      if (file) importEnvShapes(file);
    });
  }
  const field = document.getElementById('automShapeName');
  if (field) field.addEventListener('keydown', (e) => { if (e.key === 'Enter') saveEnvShape(); });
  for (const btn of document.querySelectorAll('[data-attr-preset]')) {
    const preset = _AUTOM_ATTR_PRESETS[btn.dataset.attrPreset];
    if (preset) btn.title = preset.tip;
    btn.addEventListener('click', () => applyAutomAttrPreset(btn.dataset.attrPreset));
  }
  _vlmStorageReady.then(_automRenderUserShapes);
}
