// The save form of the Presets & Batch pane and its "Last" strip: saving the page as a user preset
// with its metadata, and the name of the last applied preset with a button that loads it again.

var _PRESET_FORM_FIELDS = ['presetName', 'presetFolder', 'presetArtist', 'presetTags', 'presetDescription'];
var _PRESET_SAVED_FLASH_MS = 1400;  // how long the save button shows "✓ Saved"
var _presetSavedTimer = 0;          // pending end of the "✓ Saved" flash, 0 when none
var _presetSaveLabel = null;        // the save button's label before the flash
var _presetLastName = '';           // the name the "Last" strip loads

function _presetFormEl(id) {
  return document.getElementById(id);
}

function _presetFieldText(id) {
  const el = _presetFormEl(id);
  return el ? String(el.value).trim() : '';
}

// A metadata entry from the form: trimmed texts, tags split at commas; empty values left out.
function _presetFormMeta() {
  const meta = {};
  for (const [field, id] of [['folder', 'presetFolder'], ['artist', 'presetArtist'], ['description', 'presetDescription']]) {
    const text = _presetFieldText(id);
    if (text) meta[field] = text;
  }
  const tags = _presetFieldText('presetTags').split(',').map((t) => t.trim()).filter((t) => t !== '');
  if (tags.length > 0) meta.tags = tags;
  return meta;
}

function _presetFlashSaved() {
  const btn = _presetFormEl('presetSaveBtn');
  if (!btn) return;
  if (!_presetSavedTimer) _presetSaveLabel = btn.textContent;
  clearTimeout(_presetSavedTimer);
  btn.textContent = '✓ Saved';
  btn.classList.add('preset-saved');
  _presetSavedTimer = setTimeout(() => {
    _presetSavedTimer = 0;
    btn.textContent = _presetSaveLabel;
    btn.classList.remove('preset-saved');
  }, _PRESET_SAVED_FLASH_MS);
}

var _PRESET_SAVE_FAILED = 'Preset could not be saved to disk. It stays available until you quit; use Export to keep a copy.';

// Writes the presets and presetMeta stores as the cache holds them; true when both were written.
async function _presetSaveUserStores() {
  const [presetsOk, metaOk] = await Promise.all([
    _vlmSave('presets', _VLMCache.presets, { report: false }),
    _vlmSave('presetMeta', _VLMCache.meta, { report: false }),
  ]);
  return presetsOk && metaOk;
}

// The notice for a change of the user's presets that could not be written (it stays in memory).
function _presetReportSaveFailed(message = _PRESET_SAVE_FAILED) {
  return adAlert(message, { title: 'Save Failed', icon: '⚠' });
}

// The save form's action: the page as a user preset under the typed name (replacing one of that
// name), with its metadata. Resolves once both stores have been written (not waiting for a notice).
async function saveCustomPreset() {
  const name = _presetFieldText('presetName');
  if (!name) {
    adAlert('Please enter a preset name.', { title: 'Name Required', icon: '⚠' });
    return;
  }
  const presets = _VLMCache.presets;
  presets[name] = _collectPresetSettings();
  _VLMCache.presets = presets;
  const meta = _VLMCache.meta;
  meta[name] = _presetFormMeta();
  _VLMCache.meta = meta;
  const saved = _presetSaveUserStores();
  for (const id of _PRESET_FORM_FIELDS) {
    const el = _presetFormEl(id);
    if (el) el.value = '';
  }
  loadCustomPresetsList();
  _presetFlashSaved();
  if (!(await saved)) _presetReportSaveFailed();
}

// Shows the "Last" strip with that name, or hides it for an empty name.
function _updateLastLoadedStrip(name) {
  const strip = _presetFormEl('presetLastLoaded');
  _presetLastName = typeof name === 'string' ? name : '';
  if (!strip) return;
  strip.hidden = _presetLastName === '';
  const label = _presetFormEl('presetLastLoadedName');
  if (label) {
    label.textContent = _presetLastName;
    label.title = _presetLastName;
  }
}

// The last loaded name and the save form's texts, to be put back by _presetRestoreFormState.
function _presetFormState() {
  let last = null;
  try {
    last = localStorage.getItem(_PRESET_LAST_KEY);
  } catch (err) {
    last = null;
  }
  return { last, shown: _presetLastName, fields: _PRESET_FORM_FIELDS.map((id) => {
    const el = _presetFormEl(id);
    return el ? el.value : '';
  }) };
}

function _presetRestoreFormState(state) {
  try {
    if (state.last === null) localStorage.removeItem(_PRESET_LAST_KEY);
    else localStorage.setItem(_PRESET_LAST_KEY, state.last);
  } catch (err) {
    console.warn('[VLM] last preset name could not be stored:', err);
  }
  _updateLastLoadedStrip(state.shown);
  _PRESET_FORM_FIELDS.forEach((id, i) => {
    const el = _presetFormEl(id);
    if (el) el.value = state.fields[i];
  });
}

// A metadata text as the form shows it (tags joined by ", "), or null when the value holds none.
function _presetMetaText(field, v) {
  if (field === 'tags') {
    if (!Array.isArray(v)) return null;
    const tags = v.filter((t) => typeof t === 'string' && t !== '');
    return tags.length > 0 ? tags.join(', ') : null;
  }
  return typeof v === 'string' && v !== '' ? v : null;
}

// After a load: remember the name, show it in the strip and put it with its metadata into the
// form (the user's metadata first, else the library preset's own, else empty).
function _presetRememberLoaded(name) {
  try {
    localStorage.setItem(_PRESET_LAST_KEY, name);
  } catch (err) {
    console.warn('[VLM] last preset name could not be stored:', err);
  }
  _updateLastLoadedStrip(name);
  const own = _vlmOwn(_VLMCache.meta, name);
  const lib = _presetLibraryEntry(name);
  const fields = [['presetFolder', 'folder', '_folder'], ['presetArtist', 'artist', '_artist'],
    ['presetTags', 'tags', '_tags'], ['presetDescription', 'description', '_description']];
  const nameField = _presetFormEl('presetName');
  if (nameField) nameField.value = name;
  for (const [id, field, libField] of fields) {
    const el = _presetFormEl(id);
    if (!el) continue;
    const mine = _vlmIsRecord(own) ? _presetMetaText(field, _vlmOwn(own, field)) : null;
    const theirs = lib ? _presetMetaText(field, _vlmOwn(lib, libField)) : null;
    el.value = mine !== null ? mine : theirs !== null ? theirs : '';
  }
}

function _presetInstallForm() {
  const save = _presetFormEl('presetSaveBtn');
  if (save) save.addEventListener('click', () => { saveCustomPreset(); });
  const again = _presetFormEl('presetLastLoadedBtn');
  if (again) again.addEventListener('click', () => { if (_presetLastName) loadCustomPreset(_presetLastName); });
  let last = '';
  try {
    last = localStorage.getItem(_PRESET_LAST_KEY) || '';
  } catch (err) {
    last = '';
  }
  _updateLastLoadedStrip(last);
}

document.addEventListener('DOMContentLoaded', _presetInstallForm);
