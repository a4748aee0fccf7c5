// Remapper presets: named snapshots of the whole remapper and slicer state, kept apart from the
// full-state presets. The user's own live in the library store "posmapPresets" (prototype-free, like
// every store); eight built-in ones ship with the program and are never stored or exported. The
// preset row and the kit row under the remapper canvas are wired here too.

var _posmapLoadMenuOpen = false;   // the load menu below "Load ▾" is showing

var POSMAP_PRESET_FILE_TYPE = 'vlm_posmapPresets'; // `_type` of an exported presets file
var POSMAP_PRESET_NAME_MAX = 48;   // longest preset name the field takes

var PM_PRESET_TEXT = Object.freeze({
  noName: 'Enter a name for the preset first.',
  nothingToExport: 'No remapper presets saved yet. Save at least one preset first.',
  importFailed: 'This isn’t a Remapper presets file. Use one made with ⬇ Export Presets.',
  loopTitle: 'Loop mode: samples loop continuously in sampler. Click to switch to one-shot',
  oneShotTitle: 'One-Shot mode: samples play once then stop. Click to switch to loop',
});

// ---- Built-in presets -------------------------------------------------------------------------

// The stored name of each slot-effect list (the state variable without its underscore).
var _PM_PRESET_FX_KEYS = Object.keys(_SLICER_FX_LISTS).map((name) => name.slice(1));

function _pmPresetDeepFreeze(value) {
  if (value && typeof value === 'object') {
    for (const v of Object.values(value)) _pmPresetDeepFreeze(v);
    Object.freeze(value);
  }
  return value;
}

// A built-in record from its table row. reps: repeat counts, "2d" = dotted ×2; rev: reversed slots;
// fx: per stored list name, {slot: value} where it differs from the default; nodes: [x, y, curve, bias].
function _pmBuiltinRecord({ mode, map, reps, rev, fxOn, fx = {}, nodes = null }) {
  const n = map.length;
  const rec = {
    posMapEnabled: true,
    posMapMode: mode,
    origBypassRemapper: false,
    posMapNodes: nodes
      ? nodes.map(([x, y, curve, bias]) => {
        const node = { x, y };
        if (curve !== undefined) node.curve = curve;
        if (bias !== undefined) node.bias = bias;
        return node;
      })
      : _pmDiagonal(),
    pmCurveSubMode: 'standard',
    pmAttrNodes: [],
    posMapZoom: 1,
    posMapScrollX: 0,
    slicerDivision: n,
    slicerLoopEnabled: false,
    slicerMap: map.slice(),
    slicerMultipliers: reps.map((r) => parseInt(r, 10)),
    slicerMultMode: reps.map((r) => (String(r).endsWith('d') ? 'dotted' : 'normal')),
    slicerReverse: Array.from({ length: n }, (_, i) => rev.includes(i)),
  };
  for (const name of _PM_BYPASS_NAMES) rec[name.slice(1)] = !fxOn;
  for (const key of _PM_PRESET_FX_KEYS) {
    const list = _slicerFxListAt('_' + key, n);
    for (const [slot, v] of Object.entries(fx[key] || {})) list[Number(slot)] = v;
    rec[key] = list;
  }
  rec._savedAt = '2026-01-01T00:00:00.000Z';
  return rec;
}

var _PM_PRESET_IDENTITY_16 = _slicerIdentity(16);

// Shared by "Slice-n-Dice 2", "Deck Start" and "Random Vinyl".
var _PM_SND2_ROW = Object.freeze({
  map: [0, 4, 9, 3, 9, 5, 6, 7, 8, 3, 10, 11, 12, 7, 14, 15],
  reps: [1, 1, 16, 1, 8, 8, 2, 8, 8, 1, 1, 1, 1, 16, 4, 32],
  rev: [4, 7, 12],
  fxOn: true,
  fx: {
    slicerHpfStart: { 2: 110, 7: 248, 8: 2020, 13: 56, 15: 257 },
    slicerHpfEnd: { 2: 3565, 7: 2401, 8: 164, 13: 5513, 15: 4714 },
    slicerLpfStart: { 4: 96, 5: 588 },
    slicerLpfEnd: { 4: 7939, 5: 12042 },
    slicerRateEnd: { 12: 6 },
    slicerWidthStart: { 3: 1.785, 4: 1.73, 8: 0.787, 10: 1.133, 13: 1.111 },
    slicerWidthEnd: { 3: 1.669, 4: 1.07, 8: 1.521, 10: 1.844, 13: 1.797 },
  },
});

// The drifting curve of "Random Vinyl" and "Slice-n-Dice 3".
var _PM_VINYL_NODES = [[0, 0, -0.527, 0.47], [0.125, 0.204, -0.566, 0.5], [0.25, 0.041, -0.435, 0.488],
  [0.5, 0.5, -0.667, 0.512], [0.6875, 0.152, -0.276, 0.465], [0.9375, 0.378, -0.589, 0.496], [1, 1]];

var BUILTIN_POSMAP_PRESETS = _pmPresetDeepFreeze(Object.assign(Object.create(null), {
  'Lots of Repeats and Reverses - 8 Slices': _pmBuiltinRecord({
    mode: 'slicer', map: [0, 1, 2, 3, 4, 5, 6, 7], reps: [2, 4, 8, 4, '2d', 8, 16, 16], rev: [1, 3, 7], fxOn: false,
  }),
  'Repeats and Reverses + Filters - 16 Slices': _pmBuiltinRecord({
    mode: 'slicer',
    map: _PM_PRESET_IDENTITY_16,
    reps: [2, 16, 1, 4, 8, 32, 1, 4, '2d', '2d', 1, 8, 1, 2, 4, 4],
    rev: [3, 7, 14, 15],
    fxOn: true,
    fx: {
      slicerHpfStart: { 4: 5894 },
      slicerHpfEnd: { 3: 4063, 11: 20000, 15: 20000 },
      slicerLpfStart: { 3: 64, 9: 1426, 11: 271, 14: 129, 15: 1095 },
      slicerLpfEnd: { 1: 56, 7: 259, 8: 1447, 9: 359, 10: 236, 14: 1147 },
      slicerRateStart: { 3: 16, 5: 32, 8: 8, 12: 32 },
      slicerRateEnd: { 2: 16, 7: 32, 11: 8, 15: 16 },
      slicerWidthStart: { 12: 0.952, 13: 0.007, 14: 0.339, 15: 0.544 },
      slicerWidthEnd: { 12: 0.007, 13: 0.36, 14: 0.547, 15: 1.825 },
      slicerHpfCurve: { 4: 0.154 },
      slicerLpfCurve: { 3: 0.116, 11: -0.219, 15: -0.292 },
      slicerLpfQ: { 3: 2.547, 7: 2.947, 11: 2.147 },
    },
  }),
  'Pushing Squares': _pmBuiltinRecord({
    mode: 'slicer',
    map: [0, 8, 2, 3, 5, 5, 6, 7, 8, 9, 10, 11, 10, 2, 8, 15],
    reps: [1, 8, 4, 4, 1, 32, 4, 8, 1, 4, 1, 16, 4, 1, 4, 8],
    rev: [1, 3, 5, 13],
    fxOn: true,
    fx: {
      slicerHpfStart: { 0: 250, 5: 2057, 7: 7361, 8: 110, 11: 111 },
      slicerHpfEnd: { 0: 6555, 5: 207, 7: 270, 8: 6160, 11: 5320 },
      slicerLpfStart: { 1: 381 },
      slicerLpfEnd: { 1: 10983 },
      slicerRateStart: { 3: 5, 4: 7, 5: 3, 13: 8 },
      slicerRateEnd: { 3: 8, 4: 4, 5: 2, 13: 5 },
      slicerWidthStart: { 0: 1.562, 1: 0.761, 6: 0.72, 7: 0.576, 8: 1.759, 9: 0.696, 13: 0.642 },
      slicerWidthEnd: { 0: 1.329, 1: 1.984, 6: 1.62, 7: 1.036, 8: 1.151, 9: 1.234, 13: 1.352 },
    },
  }),
  'Slice-n-Dice 1': _pmBuiltinRecord({
    mode: 'slicer',
    map: [7, 1, 2, 3, 4, 5, 6, 7, 1, 9, 6, 0, 13, 1, 14, 15],
    reps: [2, 1, 1, 1, 8, 1, 16, 1, 8, 2, 4, 32, 16, 1, 1, 1],
    rev: [0, 3, 6],
    fxOn: true,
    fx: {
      slicerHpfStart: { 6: 261, 8: 3609, 11: 225, 12: 7803 },
      slicerHpfEnd: { 6: 2710, 8: 285, 11: 6171, 12: 281 },
      slicerLpfStart: { 4: 10775 },
      slicerLpfEnd: { 4: 336 },
      slicerRateStart: { 4: 6, 6: 8, 7: 8 },
      slicerRateEnd: { 4: 3, 6: 7, 7: 6, 13: 4 },
      slicerWidthStart: { 1: 0.521, 4: 0.599, 5: 0.691, 11: 0.342, 12: 1.604, 13: 1.103, 14: 1.97 },
      slicerWidthEnd: { 1: 1.918, 4: 1.825, 5: 0.976, 11: 0.972, 12: 1.732, 13: 1.294, 14: 1.443 },
    },
  }),
  'Slice-n-Dice 2': _pmBuiltinRecord({ mode: 'slicer', ..._PM_SND2_ROW }),
  'Deck Start': _pmBuiltinRecord({ mode: 'curve', ..._PM_SND2_ROW, nodes: [[0, 0, -0.29, 0.504], [1, 1]] }),
  'Random Vinyl': _pmBuiltinRecord({ mode: 'curve', ..._PM_SND2_ROW, nodes: _PM_VINYL_NODES }),
  'Slice-n-Dice 3': _pmBuiltinRecord({
    mode: 'slicer',
    map: [0, 9, 2, 3, 3, 5, 9, 8, 8, 9, 10, 11, 12, 3, 9, 0],
    reps: [1, 32, 16, 1, 1, 2, 16, 1, 8, 2, 1, 1, 1, 1, 16, 1],
    rev: [4, 6, 9, 15],
    fxOn: true,
    nodes: _PM_VINYL_NODES,
    fx: {
      slicerHpfStart: { 2: 6302, 8: 6505, 14: 76 },
      slicerHpfEnd: { 2: 211, 8: 226, 14: 5752 },
      slicerLpfStart: { 1: 10646, 6: 11217 },
      slicerLpfEnd: { 1: 186, 6: 696 },
      slicerRateStart: { 6: 5 },
      slicerRateEnd: { 6: 4 },
      slicerWidthStart: { 0: 1.746, 5: 0.633, 7: 1.296, 9: 0.519, 11: 0.238 },
      slicerWidthEnd: { 0: 1.107, 5: 0.2, 7: 1.665, 9: 1.79, 11: 1.702 },
    },
  }),
}));

// ---- Records ----------------------------------------------------------------------------------

// Only a plain object is a preset record: null, lists and scalars hold none.
function _pmPresetIsRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function _posmapPresetCollect() {
  const rec = _posmapCollectPresetKeys();
  rec.slicerLoopEnabled = _slicerLoopEnabled;
  return rec;
}

// Applies a remapper preset; missing keys take the remapper preset's own defaults (remapper off,
// slicer mode, After Build kept, the diagonal, 8 slots, one-shot, every slot effect on). False when
// the value is no record.
function _posmapPresetApply(rec) {
  if (!_pmPresetIsRecord(rec)) return false;
  const has = (key) => _pmHas(rec, key);
  _posMapEnabled = has('posMapEnabled') && !!rec.posMapEnabled;
  _posMapMode = has('posMapMode') ? rec.posMapMode : 'slicer';
  _origBypassRemapper = has('origBypassRemapper') && !!rec.origBypassRemapper;
  if (has('posMapAfterBuild')) _posMapAfterBuild = !!rec.posMapAfterBuild;
  const nodes = has('posMapNodes') ? _pmCopyCurveNodes(rec.posMapNodes) : [];
  // The editor needs its two end nodes; a record without usable ones plays the diagonal.
  _posMapNodes = nodes.length >= 2 ? nodes : _pmDiagonal();
  _pmDragNodeIdx = -1;
  _posMapZoom = has('posMapZoom') ? rec.posMapZoom : 1;
  _posMapScrollX = has('posMapScrollX') ? rec.posMapScrollX : 0;
  if (has('pmCurveSubMode')) setPmCurveSubMode(rec.pmCurveSubMode === 'attractor' ? 'attractor' : 'standard');
  if (has('pmAttrNodes')) {
    // Indices of the old nodes mean nothing in the new list.
    _pmAttrNodes = _pmCopyAttrNodes(rec.pmAttrNodes);
    _pmClearAttrEditing();
    _pmCloseAttrPopup();
  }
  _slicerDivision = has('slicerDivision') ? rec.slicerDivision : 8;
  _slicerLoopEnabled = has('slicerLoopEnabled') && !!rec.slicerLoopEnabled;
  for (const name of _PM_SLOT_LISTS.concat(_PM_FX_LIST_NAMES)) {
    if (has(name.slice(1))) window[name] = _pmCopyList(rec[name.slice(1)]);
  }
  for (const name of _PM_BYPASS_NAMES) window[name] = has(name.slice(1)) && !!rec[name.slice(1)];
  _slicerSanitise();
  _slicerLastEditedSlot = -1;
  _posmapSyncAllUI();
  _syncSlicerLoopUI();
  if (_posMapMode === 'curve' && _pmCurveSubMode === 'attractor') _pmSetText('posMapInfoText', PM_TEXT.attractorInfo);
  _pmRedraw();
  _pmReapply();
  return true;
}

// ---- The list -----------------------------------------------------------------------------------

// The built-in presets overlaid by the user's (a user preset with a built-in's name wins).
function _posmapLoadPresets() {
  const merged = Object.create(null);
  for (const name of Object.keys(BUILTIN_POSMAP_PRESETS)) merged[name] = BUILTIN_POSMAP_PRESETS[name];
  const user = _VLMCache.posmapPresets;
  for (const name of Object.keys(user)) {
    if (_pmPresetIsRecord(user[name])) merged[name] = user[name];
  }
  return merged;
}

// Stores the merged list without the built-in records themselves; resolves as _vlmSave does.
function _posmapSavePresets(list) {
  const store = Object.create(null);
  for (const name of Object.keys(list)) {
    if (_vlmOwn(BUILTIN_POSMAP_PRESETS, name) !== list[name]) store[name] = list[name];
  }
  _VLMCache.posmapPresets = store;
  return _vlmSave('posmapPresets', store);
}

// The field's text without markup characters and surrounding spaces.
function _posmapPresetCleanName(text) {
  return String(text || '').replace(/[<>"]/g, '').trim();
}

function _posmapSavePreset() {
  const field = _vlmEl('posmapPresetNameInput');
  const name = _posmapPresetCleanName(field ? field.value : '');
  if (!name) {
    return adAlert(PM_PRESET_TEXT.noName, { icon: '⚠', title: 'No Name' }).then(() => {
      if (field) field.focus();
    });
  }
  const list = _posmapLoadPresets();
  const overwrite = _vlmHasOwn(list, name);
  const rec = _posmapPresetCollect();
  rec._savedAt = new Date().toISOString();
  list[name] = rec;
  _posmapSavePresets(list);
  if (field) field.value = '';
  return adAlert((overwrite ? 'Updated' : 'Saved') + ' "' + name + '".', { icon: '💾', title: 'Remapper Preset Saved' });
}

// ---- Load menu --------------------------------------------------------------------------------

function _posmapPresetNames() {
  return Object.keys(_posmapLoadPresets()).sort((a, b) => a.localeCompare(b));
}

function _posmapFillLoadMenu(menu) {
  menu.replaceChildren();
  for (const name of _posmapPresetNames()) {
    const row = document.createElement('div');
    row.className = 'pm-preset-item';
    // The title gives a long name in full where the row cuts it short.
    const pick = vlmMakeButton('pm-preset-pick', name, name, () => _posmapPickPreset(name));
    const del = vlmMakeButton('pm-preset-del', '✕', 'Delete preset');
    del.setAttribute('aria-label', 'Delete preset ' + name);
    del.addEventListener('click', () => _posmapDeletePreset(name));
    row.append(pick, del);
    menu.appendChild(row);
  }
}

function _posmapOpenLoadMenu() {
  const menu = _vlmEl('posmapPresetMenu');
  if (!menu) return;
  _posmapFillLoadMenu(menu);
  menu.hidden = false;
  _posmapPlaceLoadMenu(menu);
  _posmapLoadMenuOpen = true;
  const btn = _vlmEl('posmapPresetLoadBtn');
  if (btn) btn.setAttribute('aria-expanded', 'true');
}

// Below the Load button, left-aligned; it flips to end at the button's right edge, or to open upwards,
// where the window would cut it off.
function _posmapPlaceLoadMenu(menu) {
  menu.classList.remove('pm-preset-menu-end', 'pm-preset-menu-up');
  const room = menu.getBoundingClientRect();
  if (room.right > window.innerWidth - 4) menu.classList.add('pm-preset-menu-end');
  const btn = _vlmEl('posmapPresetLoadBtn');
  const above = btn ? btn.getBoundingClientRect().top : 0;
  if (room.bottom > window.innerHeight - 4 && above > window.innerHeight - room.top) menu.classList.add('pm-preset-menu-up');
}

// refocus: a key closed the menu, so the keyboard goes back to the Load button.
function _posmapCloseLoadMenu(refocus) {
  const menu = _vlmEl('posmapPresetMenu');
  const hadFocus = menu && menu.contains(document.activeElement);
  if (menu) menu.hidden = true;
  _posmapLoadMenuOpen = false;
  const btn = _vlmEl('posmapPresetLoadBtn');
  if (btn) {
    btn.setAttribute('aria-expanded', 'false');
    if (refocus || hadFocus) btn.focus();
  }
}

function _posmapToggleLoadMenu() {
  if (_posmapLoadMenuOpen) _posmapCloseLoadMenu();
  else _posmapOpenLoadMenu();
}

function _posmapPickPreset(name) {
  _posmapCloseLoadMenu();
  const rec = _vlmOwn(_posmapLoadPresets(), name);
  if (!_posmapPresetApply(rec)) return;
  const field = _vlmEl('posmapPresetNameInput');
  if (field) field.value = name;
}

function _posmapDeletePreset(name) {
  const list = _posmapLoadPresets();
  delete list[name];
  _posmapSavePresets(list);
  _posmapCloseLoadMenu();
}

// Arrow keys walk the menu's buttons, Home and End jump, Escape closes it.
function _posmapLoadMenuKeydown(e) {
  const menu = _vlmEl('posmapPresetMenu');
  if (!_posmapLoadMenuOpen || !menu) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    _posmapCloseLoadMenu(true);
    return;
  }
  const moves = { ArrowDown: 1, ArrowUp: -1, Home: 'first', End: 'last' };
  if (!_pmHas(moves, e.key)) return;
  const picks = [...menu.querySelectorAll('.pm-preset-pick')];
  if (picks.length === 0) return;
  e.preventDefault();
  e.stopPropagation();
  const row = document.activeElement && document.activeElement.closest('.pm-preset-item');
  const at = row ? picks.indexOf(row.querySelector('.pm-preset-pick')) : -1;
  const move = moves[e.key];
  let next;
  if (move === 'first') next = 0;
  else if (move === 'last') next = picks.length - 1;
  else if (at < 0) next = move > 0 ? 0 : picks.length - 1;
  else next = (at + move + picks.length) % picks.length;
  picks[next].focus();
}

// The next click anywhere closes the menu; a click on a row or its ✕ still does its work, and the
// Load button's own click toggles it.
function _posmapLoadMenuOutsideClick(e) {
  if (!_posmapLoadMenuOpen) return;
  const btn = _vlmEl('posmapPresetLoadBtn');
  if (btn && btn.contains(e.target)) return;
  const menu = _vlmEl('posmapPresetMenu');
  if (menu && menu.contains(e.target) && e.target.closest('button')) return;
  _posmapCloseLoadMenu();
}

// ---- Export and import ------------------------------------------------------------------------

function _posmapExportPresets() {
  const user = _VLMCache.posmapPresets;
  if (Object.keys(user).length === 0) {
    return adAlert(PM_PRESET_TEXT.nothingToExport, { icon: '⚠', title: 'Nothing to Export' }).then(() => false);
  }
  const file = { _type: POSMAP_PRESET_FILE_TYPE, _version: 1, presets: user };
  const blob = new Blob([JSON.stringify(file, null, 2)], { type: 'application/json' });
  return _vlmSaveBlob(blob, 'remapper-presets.json', 'JSON', ['json']);
}

// Reads a presets file and merges its records into the list (same name replaces). Resolves the
// number imported, or -1 when the file was refused.
async function _posmapImportPresets(file) {
  let data = null;
  try {
    data = vlmJsonParse(await file.text());
  } catch (err) {
    data = null;
  }
  if (!_pmPresetIsRecord(data) || data._type !== POSMAP_PRESET_FILE_TYPE || !_pmPresetIsRecord(data.presets)) {
    await adAlert(PM_PRESET_TEXT.importFailed, { icon: '⚠', title: 'Import Failed' });
    return -1;
  }
  const list = _posmapLoadPresets();
  let count = 0;
  for (const name of Object.keys(data.presets)) {
    const rec = data.presets[name];
    if (!_pmPresetIsRecord(rec)) continue;
    list[name] = rec;
    count++;
  }
  _posmapSavePresets(list);
  await adAlert('Imported ' + count + ' Remapper preset' + (count === 1 ? '' : 's') + '.',
    { icon: '⬆', title: 'Remapper Presets Imported' });
  return count;
}

// ---- Kit row ----------------------------------------------------------------------------------

function _syncSlicerLoopUI() {
  const btn = _vlmEl('slicerLoopToggleBtn');
  if (!btn) return;
  btn.textContent = _slicerLoopEnabled ? '⟲ Loop' : '▣ One-Shot';
  btn.classList.toggle('active', _slicerLoopEnabled);
  btn.setAttribute('aria-pressed', _slicerLoopEnabled ? 'true' : 'false');
  btn.title = _slicerLoopEnabled ? PM_PRESET_TEXT.loopTitle : PM_PRESET_TEXT.oneShotTitle;
}

function toggleSlicerLoopMode() {
  _slicerLoopEnabled = !_slicerLoopEnabled;
  _syncSlicerLoopUI();
}

// ---- Wiring -----------------------------------------------------------------------------------

function _posmapInstallPresetRows() {
  const field = _vlmEl('posmapPresetNameInput');
  if (field) {
    field.maxLength = POSMAP_PRESET_NAME_MAX;
    field.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.isComposing) return;
      e.preventDefault();
      _posmapSavePreset();
    });
  }
  const click = (id, fn) => {
    const el = _vlmEl(id);
    if (el) el.addEventListener('click', fn);
  };
  click('posmapPresetSaveBtn', () => _posmapSavePreset());
  click('posmapPresetLoadBtn', () => _posmapToggleLoadMenu());
  click('posmapPresetExportBtn', () => _posmapExportPresets());
  click('posmapPresetImportBtn', () => {
    const input = _vlmEl('posmapPresetFileInput');
    if (input) input.click();
  });
  const input = _vlmEl('posmapPresetFileInput');
  if (input) {
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      // Cleared at once, so choosing the same file again still reports a change.
      input.value = '';
      if (file) _posmapImportPresets(file);
    });
  }
  const menu = _vlmEl('posmapPresetMenu');
  if (menu) menu.addEventListener('keydown', _posmapLoadMenuKeydown);
  const loadBtn = _vlmEl('posmapPresetLoadBtn');
  if (loadBtn) {
    loadBtn.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      if (!_posmapLoadMenuOpen) _posmapOpenLoadMenu();
      _posmapLoadMenuKeydown(e);
    });
  }
  document.addEventListener('click', _posmapLoadMenuOutsideClick, true);
  // Escape closes the menu wherever the focus is (a click need not have focused the Load button).
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && _posmapLoadMenuOpen) {
      e.preventDefault();
      _posmapCloseLoadMenu(true);
    }
  });

  click('slicerExportKitBtn', () => exportSlicerKit());
  click('slicerLoopToggleBtn', () => toggleSlicerLoopMode());
  _syncSlicerLoopUI();
}

vlmPanelSetups.push(_posmapInstallPresetRows);
