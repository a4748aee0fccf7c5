// Preset files: Export (the current settings as a single-preset file), Export All (every user preset
// as one library file) and Import (a library file, a single-preset file or a bare record).
//
// A file is outside data: whatever it holds, an import either stores well-formed presets or stores
// nothing and says why. Names from a file stay plain own keys of the prototype-less stores.

var _PRESET_FILE_FORMAT = 'Velmora-Preset-v1';
var _PRESET_LIBRARY_FORMAT = 'Velmora-Library-v1';
var _PRESET_FILE_STEM = 'VLM-preset';          // file stem when the name gives none
var _PRESET_FILE_FILTER = ['JSON', ['json']];  // save dialog filter name and extensions
// Descriptive keys of a library entry: metadata, or notes of older files, never part of the record.
var _PRESET_FILE_DESCRIPTIVE = ['_name', '_folder', '_artist', '_tags', '_description', '_curveAlgoVersion',
  '_migrationNote'];

// A file stem from a preset name: letters a–z, digits, "_", "-" and white space kept, each run of
// white space made one "-"; a name that leaves nothing gives "VLM-preset".
function _presetFileStem(name) {
  const stem = String(name).trim().replace(/[^A-Za-z0-9_\-\s]/g, '').replace(/\s+/g, '-');
  return stem !== '' ? stem : _PRESET_FILE_STEM;
}

function _presetUtcDate() {
  return new Date().toISOString().slice(0, 10);
}

function _presetJsonBlob(value) {
  return new Blob([JSON.stringify(value, null, 2)], { type: 'application/json' });
}

// Writes the current settings as a single-preset file named after the save form's name.
async function exportPreset() {
  const rec = _collectPresetSettings();
  const typed = _presetFieldText('presetName');
  const stem = _presetFileStem(typed);
  const meta = typed !== '' && _vlmHasOwn(_VLMCache.presets, typed) ? _vlmOwn(_VLMCache.meta, typed) : undefined;
  const folder = _vlmIsRecord(meta) ? _vlmOwn(meta, 'folder') : undefined;
  const file = {
    _format: _PRESET_FILE_FORMAT,
    name: stem,
    _folder: typeof folder === 'string' ? folder : '',
    exportedAt: new Date().toISOString(),
    preset: rec,
  };
  const fileName = stem + '.json';
  if (await _vlmSaveBlob(_presetJsonBlob(file), fileName, ..._PRESET_FILE_FILTER)) {
    adAlert('Preset exported as “' + fileName + '”', { title: 'Export Complete', icon: '📤' });
  }
}

// A library entry: the name, the metadata that is set, then the record's keys. The entry has no
// prototype, so a record key such as "__proto__" stays an ordinary key.
function _presetLibraryFileEntry(name, rec, meta) {
  const entry = Object.create(null);
  entry._name = name;
  const m = _vlmIsRecord(meta) ? meta : {};
  for (const [field, key] of [['folder', '_folder'], ['artist', '_artist'], ['tags', '_tags'], ['description', '_description']]) {
    const v = _vlmOwn(m, field);
    if (field === 'tags') {
      const tags = _presetMetaTags(v);
      if (tags.length > 0) entry._tags = tags;
    } else if (typeof v === 'string' && v !== '') {
      entry[key] = v;
    }
  }
  for (const key of Object.keys(rec)) {
    if (!_PRESET_FILE_DESCRIPTIVE.includes(key)) entry[key] = rec[key];
  }
  return entry;
}

// Writes every user preset, with its metadata, as one library file.
async function exportAllPresets() {
  const presets = _VLMCache.presets;
  const entries = [];
  for (const name of Object.keys(presets)) {
    if (_vlmIsRecord(presets[name])) entries.push(_presetLibraryFileEntry(name, presets[name], _vlmOwn(_VLMCache.meta, name)));
  }
  if (entries.length === 0) {
    adAlert('No custom presets saved yet.', { title: 'Nothing to Export', icon: '⚠' });
    return;
  }
  const library = { _format: _PRESET_LIBRARY_FORMAT, exportedAt: new Date().toISOString(), count: entries.length, presets: entries };
  const n = entries.length;
  if (await _vlmSaveBlob(_presetJsonBlob(library), 'VLM-Library-' + _presetUtcDate() + '.json', ..._PRESET_FILE_FILTER)) {
    adAlert('Exported ' + n + ' preset' + (n === 1 ? '' : 's') + ' to library file.', { title: 'Library Exported', icon: '📦' });
  }
}

// ---- Import -----------------------------------------------------------------------------------

// The strings of a tags list, empty ones left out.
function _presetMetaTags(v) {
  return Array.isArray(v) ? v.filter((t) => typeof t === 'string' && t.trim() !== '') : [];
}

// A metadata entry from the descriptive keys of a file or entry: texts that are set, tags when any.
function _presetImportedMeta(source) {
  const meta = {};
  for (const [key, field] of [['_folder', 'folder'], ['_artist', 'artist'], ['_description', 'description']]) {
    const v = _vlmOwn(source, key);
    if (typeof v === 'string' && v !== '') meta[field] = v;
  }
  const tags = _presetMetaTags(_vlmOwn(source, '_tags'));
  if (tags.length > 0) meta.tags = tags;
  return meta;
}

// The record to store: the entry without its descriptive keys, or null when it is no JSON object
// or nests deeper than a stored record may (the whole store would no longer load).
function _presetImportedRecord(value) {
  if (!_vlmIsRecord(value) || !vlmJsonDepthWithin(value, _PRESET_MAX_DEPTH)) return null;
  for (const key of _PRESET_FILE_DESCRIPTIVE) delete value[key];
  return value;
}

// What a parsed file holds: { library: [{name, rec, meta}] }, { single: {name, rec, meta} },
// { empty: true } for a library without presets, or null for anything else.
function _presetReadImport(data, fileStem) {
  if (!_vlmIsRecord(data)) return null;
  const format = _vlmOwn(data, '_format');
  if (format === _PRESET_LIBRARY_FORMAT) {
    const list = _vlmOwn(data, 'presets');
    if (!Array.isArray(list)) return { empty: true };
    const library = [];
    for (const entry of list) {
      if (!_vlmIsRecord(entry)) continue; // a null or a list among the entries is no preset
      const named = _vlmOwn(entry, '_name');
      const name = typeof named === 'string' && named !== '' ? named : 'Preset-' + (library.length + 1);
      const meta = _presetImportedMeta(entry);
      const rec = _presetImportedRecord(entry);
      if (rec) library.push({ name, rec, meta });
    }
    return library.length > 0 ? { library } : { empty: true };
  }
  if (typeof format === 'string' && format.startsWith('Velmora-Preset')) {
    const named = _vlmOwn(data, 'name');
    const rec = _presetImportedRecord(_vlmOwn(data, 'preset'));
    if (!rec) return null;
    return { single: { name: typeof named === 'string' && named !== '' ? named : fileStem, rec, meta: _presetImportedMeta(data) } };
  }
  if (_vlmHasOwn(data, 'bpm') || _vlmHasOwn(data, 'decay')) {
    const meta = _presetImportedMeta(data);
    const rec = _presetImportedRecord(data);
    return rec ? { single: { name: fileStem, rec, meta } } : null;
  }
  return null;
}

// Puts the presets into both stores and starts writing them; resolves true when both were written.
function _presetStoreImported(items) {
  const presets = _VLMCache.presets;
  const meta = _VLMCache.meta;
  for (const { name, rec, meta: entry } of items) {
    presets[name] = rec;
    meta[name] = entry;
  }
  return _presetSaveUserStores();
}

function _presetImportFailed(message) {
  adAlert(message, { title: 'Import Failed', icon: '⚠' });
}

// Reads the chosen .json file of the hidden input and imports it. The input is cleared, so the
// same file can be chosen again.
async function importPreset(event) {
  const input = event && event.target;
  const file = input && input.files ? input.files[0] : null;
  if (input) input.value = '';
  if (!file) return;
  let data;
  try {
    data = vlmJsonParse(await file.text());
  } catch (err) {
    adAlert('Failed to parse preset file: ' + (err && err.message !== undefined ? err.message : String(err)),
      { title: 'Import Error', icon: '⚠' });
    return;
  }
  const stem = String(file.name).replace(/\.json$/i, '');
  const got = _presetReadImport(data, stem !== '' ? stem : _PRESET_FILE_STEM);
  if (!got) {
    _presetImportFailed('Unrecognised preset format.');
    return;
  }
  if (got.empty) {
    _presetImportFailed('Library file contains no presets.');
    return;
  }
  if (got.library) {
    const saved = _presetStoreImported(got.library);
    loadCustomPresetsList();
    const n = got.library.length;
    if (await saved) {
      adAlert('Imported ' + n + ' preset' + (n === 1 ? '' : 's') + ' from library.', { title: 'Library Imported', icon: '📦' });
    } else {
      _presetReportSaveFailed();
    }
    return;
  }
  const { name } = got.single;
  const saved = _presetStoreImported([got.single]);
  try {
    await loadCustomPreset(name);
  } catch (err) {
    console.error('[VLM] imported preset could not be applied:', err);
  }
  loadCustomPresetsList();
  if (await saved) {
    adAlert('Loaded preset “' + name + '”', { title: 'Import Complete', icon: '📥' });
  } else {
    _presetReportSaveFailed();
  }
}

function _presetInstallFiles() {
  const on = (id, type, fn) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener(type, fn);
  };
  on('presetExportBtn', 'click', () => { exportPreset(); });
  on('presetExportAllBtn', 'click', () => { exportAllPresets(); });
  on('presetImportBtn', 'click', () => {
    const input = document.getElementById('presetImportFile');
    if (input) input.click();
  });
  on('presetImportFile', 'change', (event) => { importPreset(event); });
}

document.addEventListener('DOMContentLoaded', _presetInstallFiles);
