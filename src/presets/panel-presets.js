// Per-panel presets: each effect panel's bar of factory presets (from PANEL_CONFIGS), the name field
// and "Save", and the names saved for that panel. A panel preset sets only its panel's controls, and
// sets them directly: no input handler runs, so nothing arms a render. The global undo history sees
// the click on a bar's button like any other click.

var PANEL_PRESET_STORE_PREFIX = 'rrPanel_';          // local-storage key of a panel's saved presets, + panel key
var PANEL_PRESET_KEYS = Object.keys(PANEL_CONFIGS);  // the panels with a bar, in the table's order

// The group setters a panel's hidden button-group inputs go through (names of _PRESET_SETTERS),
// by panel and control id.
var _PANEL_PRESET_GROUP_SETTERS = Object.freeze({
  ringmod: [['ringShape', 'setRingShape'], ['ringLfoSync', 'setRingLfoSync']],
  chorus: [['chorusRateSync', 'setChorusRateSync'], ['chorusShape', 'setChorusShape'],
    ['chorusPhaseMode', 'setChorusPhase']],
  bodeshift: [['bodeSideband', 'setBodeSideband'], ['bodeDelaySync', 'setBodeDelaySync'],
    ['bodeLfoSync', 'setBodeLfoSync']],
});

function _panelPresetConfigOf(key) {
  return _vlmHasOwn(PANEL_CONFIGS, key) ? PANEL_CONFIGS[key] : null;
}

// ---- Store ------------------------------------------------------------------------------------

// The end of the JSON string starting at text[i] (a quote), past its closing quote.
function _panelPresetStringEnd(text, i) {
  let j = i + 1;
  while (text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
  return j + 1;
}

// The end of the JSON value starting at text[i] (no leading space).
function _panelPresetValueEnd(text, i) {
  if (text[i] === '"') return _panelPresetStringEnd(text, i);
  let depth = 0;
  let j = i;
  for (; j < text.length; j++) {
    const c = text[j];
    if (c === '"') {
      j = _panelPresetStringEnd(text, j) - 1;
    } else if (c === '{' || c === '[') {
      depth++;
    } else if (c === '}' || c === ']') {
      if (depth === 0) break;
      depth--;
      if (depth === 0) return j + 1;
    } else if (c === ',' && depth === 0) {
      break;
    }
  }
  return j;
}

// The top-level names of a JSON object's text in written order (an object puts names that look like
// array indexes first, "808" before "Night", whatever order they were saved in). The text is one
// JSON.parse has accepted.
function _panelPresetNameOrder(text) {
  const names = [];
  const space = /\s*/y;
  const skip = (i) => { space.lastIndex = i; space.test(text); return space.lastIndex; };
  let i = skip(0) + 1;  // past "{"
  for (;;) {
    i = skip(i);
    if (text[i] !== '"') break;
    const end = _panelPresetStringEnd(text, i);
    names.push(JSON.parse(text.slice(i, end)));
    i = _panelPresetValueEnd(text, skip(skip(end) + 1));  // past ":" and the value
    i = skip(i);
    if (text[i] !== ',') break;
    i++;
  }
  return names;
}

// A panel's saved presets as a Map (name -> entry) in stored order. A value that is missing, not
// JSON, or JSON but not an object holds no presets. Names stay plain keys ("__proto__" too).
function _panelPresetRead(key) {
  let text = null;
  let parsed = null;
  try {
    text = localStorage.getItem(PANEL_PRESET_STORE_PREFIX + key);
    parsed = JSON.parse(text);
  } catch (err) {
    parsed = null;
  }
  const map = new Map();
  if (!_vlmIsRecord(parsed)) return map;
  for (const name of _panelPresetNameOrder(text)) {
    if (!map.has(name) && Object.prototype.hasOwnProperty.call(parsed, name)) map.set(name, parsed[name]);
  }
  for (const name of Object.keys(parsed)) {
    if (!map.has(name)) map.set(name, parsed[name]);
  }
  return map;
}

// Writes a panel's saved presets in the Map's order; false when the store refused the write.
function _panelPresetWrite(key, map) {
  const members = [...map].map(([name, entry]) => JSON.stringify(name) + ':' + JSON.stringify(entry));
  try {
    localStorage.setItem(PANEL_PRESET_STORE_PREFIX + key, '{' + members.join(',') + '}');
    return true;
  } catch (err) {
    console.error('panel presets:', err);
    return false;
  }
}

// A refused write is said, not passed over: the field keeps the name and the list stays as stored.
function _panelPresetWriteFailed() {
  adAlert('The panel preset could not be saved: the storage is full or not available.',
    { icon: '⚠', title: 'Save Failed' });
}

// ---- Collect and apply ------------------------------------------------------------------------

function _panelPresetPoints(list) {
  return Array.isArray(list) ? _vlmJsonCopy(list) : [];
}

// The panel's current controls (each id of its list that is on the page, as its value string), and
// the comb or pitch lane's state.
function _panelPresetCollect(key) {
  const cfg = _panelPresetConfigOf(key);
  const entry = {};
  for (const id of cfg.params) {
    const el = document.getElementById(id);
    if (el) entry[id] = el.value;
  }
  if (key === 'comb') {
    entry.combEnvelope = _panelPresetPoints(window.combEnvelope);
    entry._combFreqChromatic = !!_combFreqChromatic;
    entry._combFreqRoot = _combFreqRoot;
    entry._combFreqScale = _combFreqScale;
  } else if (key === 'pitch') {
    entry.pitchEnvelope = _panelPresetPoints(window.pitchEnvelope);
    entry.timeStretchEnvelope = _panelPresetPoints(window.timeStretchEnvelope);
    entry.pitchEnvRange = pitchEnvRange;
    entry._pitchChromatic = !!_pitchChromatic;
    entry._pitchRoot = _pitchRoot;
    entry._pitchScale = _pitchScale;
  }
  return entry;
}

// A lane's chromatic mode, root and scale from an entry. Nodes snap once, to the restored scale: a
// mode that goes off goes off first, one that comes on comes on last.
function _panelPresetLaneScale(entry, names) {
  const want = _vlmOwn(entry, names.chromatic);
  const flip = typeof want === 'boolean' && want !== !!window[names.chromatic];
  if (flip && !want) names.toggle();
  if (_vlmHasOwn(entry, names.root)) names.setRoot(entry[names.root]);
  if (_vlmHasOwn(entry, names.scale)) {
    const scale = entry[names.scale] || '';
    const select = document.getElementById(names.select);
    if (select) select.value = scale;
    names.setScale(scale);
  }
  if (flip && want) names.toggle();
}

function _panelPresetApplyComb(entry) {
  const points = _vlmOwn(entry, 'combEnvelope');
  if (Array.isArray(points) && points.length) window.combEnvelope = _vlmJsonCopy(points);
  _panelPresetLaneScale(entry, { chromatic: '_combFreqChromatic', root: '_combFreqRoot', scale: '_combFreqScale',
    select: 'combFreqScaleSelect', toggle: toggleCombFreqChromatic, setRoot: setCombFreqRoot,
    setScale: setCombFreqScale });
}

function _panelPresetApplyPitch(entry) {
  if (_vlmHasOwn(entry, 'pitchEnvRange')) setPitchEnvRange(entry.pitchEnvRange);
  for (const name of ['pitchEnvelope', 'timeStretchEnvelope']) {
    const points = _vlmOwn(entry, name);
    if (Array.isArray(points) && points.length) window[name] = _vlmJsonCopy(points);
  }
  _panelPresetLaneScale(entry, { chromatic: '_pitchChromatic', root: '_pitchRoot', scale: '_pitchScale',
    select: 'pitchScaleSelect', toggle: togglePitchChromatic, setRoot: setPitchRoot, setScale: setPitchScale });
}

// Applies an entry (a factory preset or a saved one) to its panel; false when there is nothing to
// apply. Only the panel's own controls the entry holds change.
function applyPanelData(key, entry) {
  const cfg = _panelPresetConfigOf(key);
  if (!cfg || !_vlmIsRecord(entry)) return false;
  vlmHoldRefreshes(() => {
    for (const id of cfg.params) {
      if (!_vlmHasOwn(entry, id)) continue;
      const v = entry[id];
      const el = document.getElementById(id);
      if (el && (typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v)))) el.value = String(v);
    }
    if (key === 'comb') _panelPresetApplyComb(entry);
    if (key === 'pitch') _panelPresetApplyPitch(entry);
    for (const [id, setter] of _vlmOwn(_PANEL_PRESET_GROUP_SETTERS, key) || []) {
      if (_vlmHasOwn(entry, id)) _PRESET_SETTERS[setter](String(entry[id]));
    }
    if (key === 'spectralfreeze') updateSFDisplay();
    updateAllValueDisplays();
  });
  if (key === 'distortion') drawDistortionCurve();
  if (key === 'vowelfilter') drawVowelFormantCurve();
  return true;
}

// ---- Operations -------------------------------------------------------------------------------

function applyPanelPreset(key, name) {
  const cfg = _panelPresetConfigOf(key);
  if (!cfg || !(name in cfg.factory)) return false;
  return applyPanelData(key, cfg.factory[name]);
}

// Saves the panel's controls under the name in its field; a name already saved keeps its place
// and takes the new values. True when it was stored.
function savePanelPreset(key) {
  const field = document.getElementById(key + 'PanelPresetName');
  if (!_panelPresetConfigOf(key) || !field) return false;
  const name = field.value.trim();
  if (!name) {
    field.focus();
    return false;
  }
  const saved = _panelPresetRead(key);
  saved.set(name, _panelPresetCollect(key));
  if (!_panelPresetWrite(key, saved)) {
    _panelPresetWriteFailed();
    return false;
  }
  field.value = '';
  renderPanelPresets(key);
  return true;
}

function loadCustomPanelPreset(key, name) {
  const saved = _panelPresetRead(key);
  return saved.has(name) ? applyPanelData(key, saved.get(name)) : false;
}

// Deletes at once, without asking; the controls stay as they are.
function deletePanelPreset(key, name) {
  const saved = _panelPresetRead(key);
  if (!saved.delete(name)) return false;
  if (!_panelPresetWrite(key, saved)) {
    _panelPresetWriteFailed();
    return false;
  }
  renderPanelPresets(key);
  return true;
}

// Redraws the panel's saved list: one row per name, its name as text.
function renderPanelPresets(key) {
  const list = document.getElementById(key + 'PanelPresetsList');
  if (!list) return;
  const rows = [];
  for (const name of _panelPresetRead(key).keys()) {
    const row = vlmMakeEl('div', 'panel-preset-item');
    row.append(vlmMakeButton('panel-preset-custom-btn', name, name, () => loadCustomPanelPreset(key, name)),
      vlmMakeButton('panel-preset-delete', '×', '', () => deletePanelPreset(key, name)));
    rows.push(row);
  }
  list.replaceChildren(...rows);
}

// ---- Bars -------------------------------------------------------------------------------------

// The factory buttons of each bar, from the table, before the name field; then the field's Enter
// and the "Save" button.
function _panelPresetBuildBar(key) {
  const cfg = _panelPresetConfigOf(key);
  const field = document.getElementById(key + 'PanelPresetName');
  const bar = field ? field.closest('.panel-preset-bar') : null;
  if (!bar || bar.querySelector('.panel-preset-btn')) return;
  for (const name of Object.keys(cfg.factory)) {
    const label = name in cfg.labels ? cfg.labels[name] : name;
    const btn = vlmMakeButton('panel-preset-btn', label, '', () => applyPanelPreset(key, name));
    btn.dataset.preset = name;
    bar.insertBefore(btn, field);
  }
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      savePanelPreset(key);
    }
  });
  const save = document.getElementById(key + 'PanelPresetSave');
  if (save) save.addEventListener('click', () => savePanelPreset(key));
}

function _panelPresetInstall() {
  for (const key of PANEL_PRESET_KEYS) _panelPresetBuildBar(key);
}

// Start-up's last step: every panel's saved list.
function _panelPresetRenderAll() {
  for (const key of PANEL_PRESET_KEYS) renderPanelPresets(key);
}

vlmPanelSetups.push(_panelPresetInstall);
