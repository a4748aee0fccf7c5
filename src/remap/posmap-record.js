// The remapper's stored forms: its keys in a preset record and in a settings snapshot (projects,
// global undo, pop-out sync), collected as copies and applied back. Whatever a record holds, the
// state is sanitised afterwards (_slicerSanitise), so the render never sees a bad array.

// Slot lists by stored name (preset key without the leading underscore, snapshot key with it).
var _PM_SLOT_LISTS = ['_slicerMap', '_slicerMultipliers', '_slicerMultMode', '_slicerReverse'];
var _PM_FX_LIST_NAMES = Object.keys(_SLICER_FX_LISTS);
var _PM_BYPASS_NAMES = SLICER_FX_KEYS.map((fx) => _SLICER_FX[fx].bypass);
var _PM_GRID_FLAGS = { _pmGridOn: 'posMapGridBtn', _pmSnapOn: 'posMapSnapBtn', _pmYGridOn: 'posMapYGridBtn',
  _pmYSnapOn: 'posMapYSnapBtn' };

function _pmHas(rec, key) { return Object.prototype.hasOwnProperty.call(rec, key); }

// Curve nodes as plain copies; entries without a finite x and y are dropped.
function _pmCopyCurveNodes(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const n of list) {
    if (!n || typeof n !== 'object' || !_vlmFinite(n.x) || !_vlmFinite(n.y)) continue;
    const node = { x: n.x, y: n.y };
    if (_vlmFinite(n.curve)) node.curve = n.curve;
    if (_vlmFinite(n.bias)) node.bias = n.bias;
    out.push(node);
  }
  return out;
}

// Attractor nodes as plain copies; entries without a finite x and y are dropped, an unusable
// sigma takes the width new nodes get.
function _pmCopyAttrNodes(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const n of list) {
    if (!n || typeof n !== 'object' || !_vlmFinite(n.x) || !_vlmFinite(n.y)) continue;
    const node = { x: n.x, y: n.y, sigma: _vlmFinite(n.sigma) && n.sigma > 0 ? n.sigma : PM_DEFAULT_SIGMA };
    if (_vlmFinite(n.strength)) node.strength = n.strength;
    if (Number.isInteger(n.colorIdx)) node.colorIdx = n.colorIdx;
    out.push(node);
  }
  return out;
}

function _pmCopyList(list) { return Array.isArray(list) ? list.slice() : []; }

// ---- Sanitising -------------------------------------------------------------------------------

function _slicerPadOrCut(list, n, fix) {
  const src = Array.isArray(list) ? list : [];
  return Array.from({ length: n }, (_, i) => fix(i < src.length ? src[i] : undefined, i));
}

// Brings every remapper value into its range. The map's length holds everywhere: the division
// follows a usable map (1 to 32 entries), else the map becomes the identity at the division.
function _slicerSanitise() {
  if (_posMapMode !== 'curve' && _posMapMode !== 'slicer') _posMapMode = 'slicer';
  if (_pmCurveSubMode !== 'standard' && _pmCurveSubMode !== 'attractor') _pmCurveSubMode = 'standard';
  _posMapNodes = _pmCopyCurveNodes(_posMapNodes);
  _pmAttrNodes = _pmCopyAttrNodes(_pmAttrNodes);
  if (!_vlmFinite(_posMapZoom)) _posMapZoom = 1;
  _posMapZoom = Math.min(16, Math.max(1, _posMapZoom));
  if (!_vlmFinite(_posMapScrollX)) _posMapScrollX = 0;
  _posMapScrollX = Math.min(1 - 1 / _posMapZoom, Math.max(0, _posMapScrollX));

  let n;
  if (Array.isArray(_slicerMap) && _slicerMap.length > 0 && _slicerMap.length <= 32) {
    n = _slicerMap.length;
  } else {
    n = SLICER_DIVISIONS.includes(_slicerDivision) ? _slicerDivision : 8;
    _slicerMap = _slicerIdentity(n);
  }
  _slicerDivision = n;
  _slicerMap = _slicerPadOrCut(_slicerMap, n, (v, i) =>
    (_vlmFinite(v) ? Math.min(n - 1, Math.max(0, Math.round(v))) : i));
  _slicerMultMode = _slicerPadOrCut(_slicerMultMode, n, (v) => (_pmHas(_MULT_CYCLES, v) ? v : 'normal'));
  _slicerMultipliers = _slicerPadOrCut(_slicerMultipliers, n, (v, i) =>
    (!_vlmFinite(v) || v < 1 ? 1 : _slicerNearest(v, _MULT_CYCLES[_slicerMultMode[i]])));
  _slicerReverse = _slicerPadOrCut(_slicerReverse, n, (v) => v === true);
  for (const name of _PM_FX_LIST_NAMES) {
    const r = _SLICER_FX_LISTS[name];
    window[name] = _slicerPadOrCut(window[name], n, (v) =>
      (_vlmFinite(v) ? Math.min(r.max, Math.max(r.min, v)) : r.def));
  }
  for (const name of _PM_BYPASS_NAMES) window[name] = !!window[name];
}

// ---- Preset record ----------------------------------------------------------------------------

// The remapper and slicer keys of a preset record (copies).
function _posmapCollectPresetKeys() {
  const rec = {
    posMapEnabled: _posMapEnabled,
    posMapMode: _posMapMode,
    origBypassRemapper: _origBypassRemapper,
    posMapAfterBuild: _posMapAfterBuild,
    posMapNodes: _pmCopyCurveNodes(_posMapNodes),
    pmCurveSubMode: _pmCurveSubMode,
    pmAttrNodes: _pmCopyAttrNodes(_pmAttrNodes),
    posMapZoom: _posMapZoom,
    posMapScrollX: _posMapScrollX,
    slicerDivision: _slicerDivision,
  };
  for (const name of _PM_SLOT_LISTS.concat(_PM_FX_LIST_NAMES)) rec[name.slice(1)] = _pmCopyList(window[name]);
  for (const name of _PM_BYPASS_NAMES) rec[name.slice(1)] = window[name];
  return rec;
}

// Applies a preset record's remapper and slicer keys; absent keys take the preset defaults
// (remapper off, slicer mode, After Build off, the diagonal, 8 slots reset).
function _posmapApplyPresetKeys(rec) {
  const r = rec && typeof rec === 'object' ? rec : {};
  setPosMapMode(_pmHas(r, 'posMapMode') && r.posMapMode === 'curve' ? 'curve' : 'slicer');
  _posMapEnabled = _pmHas(r, 'posMapEnabled') && !!r.posMapEnabled;
  _posMapAfterBuild = _pmHas(r, 'posMapAfterBuild') && !!r.posMapAfterBuild;
  _origBypassRemapper = _pmHas(r, 'origBypassRemapper') && !!r.origBypassRemapper;
  const nodes = _pmHas(r, 'posMapNodes') ? _pmCopyCurveNodes(r.posMapNodes) : [];
  if (nodes.length >= 2) {
    _posMapNodes = nodes;
    _posMapZoom = _pmHas(r, 'posMapZoom') ? r.posMapZoom : 1.0;
    _posMapScrollX = _pmHas(r, 'posMapScrollX') ? r.posMapScrollX : 0.0;
  } else {
    _posMapNodes = _pmDiagonal();
    _posMapZoom = 1.0;
    _posMapScrollX = 0.0;
  }
  if (_pmHas(r, 'pmCurveSubMode')) setPmCurveSubMode(r.pmCurveSubMode === 'attractor' ? 'attractor' : 'standard');
  if (_pmHas(r, 'pmAttrNodes')) _pmAttrNodes = _pmCopyAttrNodes(r.pmAttrNodes);
  if (_pmHas(r, 'slicerDivision')) {
    _slicerDivision = r.slicerDivision;
  } else {
    _slicerResetArrays(8);
  }
  for (const name of _PM_SLOT_LISTS.concat(_PM_FX_LIST_NAMES)) {
    if (_pmHas(r, name.slice(1))) window[name] = _pmCopyList(r[name.slice(1)]);
  }
  for (const name of _PM_BYPASS_NAMES) {
    if (_pmHas(r, name.slice(1))) window[name] = !!r[name.slice(1)];
  }
  _slicerSanitise();
  _slicerLastEditedSlot = -1;
  _posmapSyncAllUI();
  _pmRedraw();
  _pmReapply();
}

// Every display of the remapper state after a record was applied.
function _posmapSyncAllUI() {
  _syncPosMapToggleUI();
  _syncOrigBypassRemapperUI();
  _syncPosMapAfterBuildUI();
  _syncPosMapModeUI();
  _syncPmCurveSubModeUI();
  _syncPosMapZoomUI();
  _syncSlicerDivisionUI();
  _updateSlicerFxBtns();
  for (const [flag, id] of Object.entries(_PM_GRID_FLAGS)) _pmMarkActive(id, window[flag]);
}

// ---- Settings snapshot ------------------------------------------------------------------------

// The remapper and slicer entries of a settings snapshot (copies).
function _posmapCollectSnapshot() {
  const snap = {
    _posMapEnabled, _posMapMode, _posMapNodes: _pmCopyCurveNodes(_posMapNodes), _pmCurveSubMode,
    _pmAttrNodes: _pmCopyAttrNodes(_pmAttrNodes), _origBypassRemapper, _posMapAfterBuild,
    _slicerDivision, _slicerMap: _pmCopyList(_slicerMap), _slicerMultipliers: _pmCopyList(_slicerMultipliers),
    _slicerLoopEnabled, _slicerMultMode: _pmCopyList(_slicerMultMode), _slicerReverse: _pmCopyList(_slicerReverse),
    _pmGridOn, _pmSnapOn, _pmYGridOn, _pmYSnapOn,
  };
  for (const name of _PM_BYPASS_NAMES) snap[name] = window[name];
  for (const name of _PM_FX_LIST_NAMES) snap[name] = _pmCopyList(window[name]);
  return snap;
}

// Applies a snapshot's remapper and slicer entries, each when present. whole: the snapshot is a
// whole one (not a delta), so a missing _posMapAfterBuild means off.
function _posmapApplySnapshot(snap, whole) {
  if (!snap || typeof snap !== 'object') return;
  const has = (key) => _pmHas(snap, key);
  // Remapper.
  if (has('_posMapEnabled')) {
    _posMapEnabled = !!snap._posMapEnabled;
    _syncPosMapToggleUI();
  }
  if (has('_posMapMode')) setPosMapMode(snap._posMapMode === 'curve' ? 'curve' : 'slicer');
  if (has('_posMapNodes')) _posMapNodes = _pmCopyCurveNodes(snap._posMapNodes);
  if (has('_pmCurveSubMode')) setPmCurveSubMode(snap._pmCurveSubMode === 'attractor' ? 'attractor' : 'standard');
  if (has('_pmAttrNodes')) _pmAttrNodes = _pmCopyAttrNodes(snap._pmAttrNodes);
  if (has('_origBypassRemapper')) {
    _origBypassRemapper = !!snap._origBypassRemapper;
    _syncOrigBypassRemapperUI();
  }
  if (has('_posMapAfterBuild') || whole) {
    _posMapAfterBuild = has('_posMapAfterBuild') && !!snap._posMapAfterBuild;
    _syncPosMapAfterBuildUI();
  }
  // Slicer arrangement.
  if (has('_slicerDivision')) _slicerDivision = snap._slicerDivision;
  if (has('_slicerLoopEnabled')) {
    _slicerLoopEnabled = !!snap._slicerLoopEnabled;
    _syncSlicerLoopUI();
  }
  for (const name of _PM_SLOT_LISTS) {
    if (has(name)) window[name] = _pmCopyList(snap[name]);
  }
  // Editor grid flags, and the power switch once more.
  for (const [flag, id] of Object.entries(_PM_GRID_FLAGS)) {
    if (!has(flag)) continue;
    window[flag] = !!snap[flag];
    _pmMarkActive(id, window[flag]);
  }
  _syncPosMapToggleUI();
  // Slot effects.
  for (const name of _PM_BYPASS_NAMES) {
    if (has(name)) window[name] = !!snap[name];
  }
  for (const name of _PM_FX_LIST_NAMES) {
    if (has(name)) window[name] = _pmCopyList(snap[name]);
  }
  _slicerSanitise();
  _syncSlicerDivisionUI();
  const touched = Object.keys(snap).some((k) => k.startsWith('_slicer') || k.startsWith('_posMap') || k.startsWith('_pm'));
  if (!touched) return;
  _updateSlicerFxBtns();
  _pmRedraw();
  _pmReapply();
}
