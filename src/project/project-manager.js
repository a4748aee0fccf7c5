// The project manager: New, Open, Save, Save As, Recent, the project bar and its toast, and the
// unsaved-changes flag that the quit guard reads. Saves and opens go through the host's native
// dialogs and file service (whose writes are atomic: temporary file, then rename); a plain browser
// uses its file pickers, a file input or a download.

var _projName = 'Untitled';      // the project's name, shown in the bar
var _projFilePath = null;        // the project file's path in the host, or null
var _projFileHandle = null;      // the project file's browser handle, or null
var _projDirty = false;          // there are unsaved changes (the quit guard asks while set)
var _projDamaged = false;        // the open dropped damaged entries: Save goes by Save As, so that file stays whole
var _recentProjects = [];        // at most ten {name, path, handle}, newest first
var _projEditCount = 0;          // changes marked so far: a save clears the flag only when none came in meanwhile
var _projSaving = null;          // the save under way (a promise), or null: saves never overlap
var _projToastTimer = 0;         // hides the toast
var _PROJ_RECENT_KEY = 'vlm_recent_v2';        // local storage: [{name, path}]
var _PROJ_RECENT_OLD_KEY = 'vlm_recent_names'; // older local storage: [name]
var _PROJ_RECENT_MAX = 10;
var _PROJ_TOAST_MS = 2400;
var _PROJ_UNTITLED = 'Untitled';
var _PROJ_SUGGESTED = 'My Project';
var _PROJ_NAME_MAX = 255;         // UTF-16 units kept of a name read from a file (a file name's usual limit)
var _PROJ_FILTERS = [{ name: 'Velmora Project', extensions: ['vlm'] }];
var _PROJ_PICKER_TYPES = [{ description: 'Velmora Project', accept: { 'application/octet-stream': ['.vlm'] } }];

// ---- the bar, the flag and the toast -----------------------------------------------------------

function _projUpdateBar() {
  const name = document.getElementById('projectNameDisplay');
  if (name) name.textContent = _projName;
  const dot = document.getElementById('projectDirtyDot');
  if (dot) dot.hidden = !_projDirty;
}

function _projSetDirty(flag) {
  _projDirty = !!flag;
  if (_projDirty) _projEditCount++;
  _projUpdateBar();
}

function _projMarkDirty() {
  _projSetDirty(true);
}

function _projShowToast(text) {
  const el = document.getElementById('projSaveToast');
  if (!el) return;
  el.textContent = String(text);
  el.hidden = false;
  clearTimeout(_projToastTimer);
  _projToastTimer = setTimeout(() => { el.hidden = true; }, _PROJ_TOAST_MS);
}

// ---- names and paths -----------------------------------------------------------------------------

function _projStem(fileName) {
  return String(fileName).replace(/\.vlm$/i, '');
}

// A name from a file, cut to a length the bar, Recent and every later save can carry.
function _projCutName(text) {
  let s = String(text);
  if (s.length <= _PROJ_NAME_MAX) return s;
  s = s.slice(0, _PROJ_NAME_MAX);
  const last = s.charCodeAt(s.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? s.slice(0, -1) : s; // never half a surrogate pair
}

// ---- Recent ------------------------------------------------------------------------------------

function _projReadStoredList(key) {
  try {
    const list = JSON.parse(localStorage.getItem(key));
    return Array.isArray(list) ? list : null;
  } catch (err) {
    return null;
  }
}

// The stored list, or the older list of names when there is none; entries that are not a name
// (and a path) are left out.
function _projLoadRecent() {
  const stored = _projReadStoredList(_PROJ_RECENT_KEY);
  let entries;
  if (stored) {
    entries = stored.map((e) => {
      const name = _vlmOwn(e, 'name');
      const path = _vlmOwn(e, 'path');
      return { name, path: typeof path === 'string' && path ? path : null, handle: null };
    });
  } else {
    entries = (_projReadStoredList(_PROJ_RECENT_OLD_KEY) || []).map((name) => ({ name, path: null, handle: null }));
  }
  _recentProjects = entries.filter((e) => typeof e.name === 'string' && e.name !== '').slice(0, _PROJ_RECENT_MAX);
}

function _projStoreRecent() {
  try {
    localStorage.setItem(_PROJ_RECENT_KEY, JSON.stringify(_recentProjects.map((e) => ({ name: e.name, path: e.path }))));
  } catch (err) {
    console.warn('[VLM] recent projects could not be stored:', err);
  }
}

function _projAddToRecent(handle, name, path) {
  const entryName = _projCutName(name);
  _recentProjects = _recentProjects.filter((e) => e.name !== entryName);
  _recentProjects.unshift({ name: entryName, path: path || null, handle: handle || null });
  _recentProjects.length = Math.min(_recentProjects.length, _PROJ_RECENT_MAX);
  _projStoreRecent();
}

// ---- New -----------------------------------------------------------------------------------------

// True when there are no unsaved changes or the user lets them go (the platform's own question).
function _projMayDiscard(question) {
  return !_projDirty || window.confirm(question);
}

function newProject() {
  _projCloseMenu();
  if (!_projMayDiscard('You have unsaved changes. Start a new project anyway?')) return false;
  try { stopPlayback(); } catch (err) { console.error('stopPlayback:', err); }
  _resetAllParamsToDefault();
  syncLayerStatesToDOM();
  updateAllValueDisplays();
  _projDropCaches();
  _projDropRender();
  _projDropSource();
  _resetOrigFades();
  _setOrigMicrofade(false);
  _projFilePath = null;
  _projFileHandle = null;
  _projDamaged = false;
  _projName = _PROJ_UNTITLED;
  _projSetDirty(false);
  _guClearHistory();
  _projShowToast('New project');
  return true;
}

// ---- Open --------------------------------------------------------------------------------------

// Loads the bytes; on success the project remembers where it came from and goes to the front of Recent.
async function _projOpenBytes(bytes, name, path, handle, recentName) {
  const opened = await _projLoadFromAB(bytes, name, path);
  if (!opened) return false;
  if (handle) _projFileHandle = handle;
  _projAddToRecent(handle || null, recentName || name, path);
  return true;
}

function _projOpenFailed(err) {
  console.error('[VLM] open', err);
  window.alert('Open failed: ' + _projErrorText(err));
  return false;
}

// The native open dialog, then the chosen file.
async function _projOpenWithDialog() {
  try {
    let path = await window.vlmHost.dialog.open({ multiple: false, directory: false, filters: _PROJ_FILTERS });
    if (Array.isArray(path)) path = path[0];
    if (!path) return false;
    const bytes = await window.vlmHost.fs.readFile(path);
    return await _projOpenBytes(bytes, _projStem(_importBaseName(path)), path, null);
  } catch (err) {
    if (vlmIsCancel(err)) return false;
    return _projOpenFailed(err);
  }
}

// A plain browser: its file picker, else a file input.
async function _projOpenInBrowser() {
  if (typeof window.showOpenFilePicker === 'function') {
    let handle;
    try {
      [handle] = await window.showOpenFilePicker({ types: _PROJ_PICKER_TYPES, multiple: false });
    } catch (err) {
      if (err && err.name === 'AbortError') return false;
      return _projOpenFailed(err);
    }
    try {
      const file = await handle.getFile();
      return await _projOpenBytes(await file.arrayBuffer(), _projStem(file.name), null, handle);
    } catch (err) {
      return _projOpenFailed(err);
    }
  }
  const file = await new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.vlm';
    input.addEventListener('change', () => resolve(input.files && input.files[0] ? input.files[0] : null));
    input.addEventListener('cancel', () => resolve(null));
    input.click();
  });
  if (!file) return false;
  try {
    return await _projOpenBytes(await file.arrayBuffer(), _projStem(file.name), null, null);
  } catch (err) {
    return _projOpenFailed(err);
  }
}

async function openProject() {
  _projCloseMenu();
  if (!_projMayDiscard('You have unsaved changes. Open another project anyway?')) return false;
  return isHost ? _projOpenWithDialog() : _projOpenInBrowser();
}

async function _projOpenRecent(index) {
  _projCloseMenu();
  const entry = _recentProjects[index];
  if (!entry) return false;
  if (!_projMayDiscard('You have unsaved changes. Open another project anyway?')) return false;
  if (isHost && entry.path) {
    let bytes;
    try {
      bytes = await window.vlmHost.fs.readFile(entry.path);
    } catch (err) {
      console.warn('[VLM] recent path unreadable, re-locating:', entry.path, err);
      return _projOpenWithDialog();
    }
    return _projOpenBytes(bytes, _projStem(_importBaseName(entry.path)), entry.path, null, entry.name);
  }
  if (!isHost && entry.handle) {
    try {
      const file = await entry.handle.getFile();
      return await _projOpenBytes(await file.arrayBuffer(), _projStem(file.name), null, entry.handle, entry.name);
    } catch (err) {
      return _projOpenFailed(err);
    }
  }
  return isHost ? _projOpenWithDialog() : _projOpenInBrowser();
}

// ---- Save ----------------------------------------------------------------------------------------

// After a successful write: Recent, the flag (unless something changed while writing), the toast.
// The project now lives in the file just written, whatever the one it was opened from held.
function _projSaved(handle, path, toast) {
  _projDamaged = false;
  _projAddToRecent(handle, _projName, path);
  _projUpdateBar();
  _projShowToast(toast);
}

// A save that failed while the archive was being built (a compression worker that failed or died,
// memory that could not be had), as opposed to one whose writing failed.
function _projBuildFailed(err) {
  return err instanceof VLMZipBuildError || err instanceof RangeError;
}

function _projAlertBuildFailed(err) {
  adAlert('Could not save project: ' + _projErrorText(err), { title: 'Save Failed', icon: '⚠' });
}

// Streams the archive into `out` ({write, commit, abort}); on any failure the write is dropped, so
// the file keeps what it held, and the error is thrown again.
async function _projStreamArchive(out) {
  try {
    await _projWriteArchive(out);
    await out.commit();
  } catch (err) {
    try { await out.abort(); } catch (e) { /* the write is gone either way */ }
    throw err;
  }
}

async function _projWriteToPath(path) {
  const edits = _projEditCount;
  try {
    const fs = window.vlmHost.fs;
    if (typeof fs.openWriteStream === 'function') await _projStreamArchive(await fs.openWriteStream(path));
    else await fs.writeFile(path, await _projBuildFile());
  } catch (err) {
    console.error('[VLM] write', err);
    if (_projBuildFailed(err)) _projAlertBuildFailed(err);
    else adAlert('The project could not be saved to:\n' + path, { title: 'Save Failed', icon: '⚠' });
    return false;
  }
  _projFilePath = path;
  if (_projEditCount === edits) _projSetDirty(false);
  _projSaved(null, path, 'Saved: ' + _importBaseName(path));
  return true;
}

// A browser file handle's writable stream replaces the file only when it closes.
async function _projWriteToHandle(handle) {
  const edits = _projEditCount;
  try {
    const writable = await handle.createWritable();
    await _projStreamArchive({
      write: (bytes) => writable.write(bytes),
      commit: () => writable.close(),
      abort: () => writable.abort(),
    });
  } catch (err) {
    console.error('[VLM] write', err);
    if (_projBuildFailed(err)) _projAlertBuildFailed(err);
    else window.alert('Save failed: ' + _projErrorText(err));
    return false;
  }
  if (_projEditCount === edits) _projSetDirty(false);
  _projSaved(handle, null, 'Saved: ' + handle.name);
  return true;
}

function _projSuggestedFileName() {
  return (_projName === _PROJ_UNTITLED ? _PROJ_SUGGESTED : _projName) + '.vlm';
}

async function _projSaveAsInHost() {
  const suggested = _projSuggestedFileName();
  const folder = typeof _VLMPrefs !== 'undefined' ? String(_VLMPrefs.get('projectFolder') || '') : '';
  const defaultPath = _projFilePath || (folder ? folder.replace(/\/+$/, '') + '/' + suggested : suggested);
  let path;
  try {
    path = await window.vlmHost.dialog.save({ defaultPath, filters: _PROJ_FILTERS });
  } catch (err) {
    if (!vlmIsCancel(err)) console.error('[VLM] saveAs', err);
    return false;
  }
  if (Array.isArray(path)) path = path[0];
  if (!path) return false;
  _projName = _projStem(_importBaseName(path));
  _projUpdateBar();
  return _projWriteToPath(path);
}

async function _projSaveAsInBrowser() {
  const answer = await adPrompt('Name your project:', {
    title: 'Save Project As', icon: '💾', placeholder: _PROJ_SUGGESTED, confirmLabel: 'Save',
    defaultValue: _projName === _PROJ_UNTITLED ? '' : _projName,
  });
  if (typeof answer !== 'string' || answer.trim() === '') return false;
  const name = answer.trim();
  const fileName = name + '.vlm';
  if (typeof window.showSaveFilePicker === 'function') {
    let handle;
    try {
      handle = await window.showSaveFilePicker({ suggestedName: fileName, types: _PROJ_PICKER_TYPES });
    } catch (err) {
      if (err && err.name === 'AbortError') return false;
      console.error('[VLM] saveAs', err);
      window.alert('Save failed: ' + _projErrorText(err));
      return false;
    }
    const previous = _projName;
    _projName = name;
    if (!(await _projWriteToHandle(handle))) {
      _projName = previous;
      _projUpdateBar();
      return false;
    }
    _projFileHandle = handle;
    _projFilePath = null;
    return true;
  }
  const edits = _projEditCount;
  const previous = _projName;
  try {
    _projName = name;
    const pieces = [];
    await _projWriteArchive({ write: (bytes) => { pieces.push(new Blob([bytes])); } });
    const url = URL.createObjectURL(new Blob(pieces, { type: 'application/zip' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    _projFileHandle = null; // the project is the download now: a later Save must not write the old file
  } catch (err) {
    _projName = previous;
    console.error('[VLM] saveAs', err);
    if (_projBuildFailed(err)) _projAlertBuildFailed(err);
    else window.alert('Save failed: ' + _projErrorText(err));
    return false;
  }
  if (_projEditCount === edits) _projSetDirty(false);
  _projSaved(null, null, 'Downloaded: ' + fileName);
  return true;
}

// One save at a time: a second request while one runs gets the running one's result.
function _projSingleSave(run) {
  if (!_projSaving) _projSaving = run().finally(() => { _projSaving = null; });
  return _projSaving;
}

function saveProject() {
  _projCloseMenu();
  return _projSingleSave(() => {
    if (_projDamaged) return isHost ? _projSaveAsInHost() : _projSaveAsInBrowser();
    if (_projFileHandle) return _projWriteToHandle(_projFileHandle);
    if (isHost && _projFilePath) return _projWriteToPath(_projFilePath);
    return isHost ? _projSaveAsInHost() : _projSaveAsInBrowser();
  });
}

function saveProjectAs() {
  _projCloseMenu();
  return _projSingleSave(() => (isHost ? _projSaveAsInHost() : _projSaveAsInBrowser()));
}

// ---- rename, keys, edits ---------------------------------------------------------------------------

async function _projRenameClick() {
  const answer = await adPrompt('Enter a project name:', {
    title: 'Rename Project', icon: '✏', placeholder: _PROJ_SUGGESTED, confirmLabel: 'Rename',
    defaultValue: _projName === _PROJ_UNTITLED ? '' : _projName,
  });
  if (typeof answer !== 'string' || answer.trim() === '') return false;
  _projName = answer.trim();
  _projMarkDirty();
  return true;
}

// Ctrl/Cmd + S (with Shift: Save As), O and N; true when the key was the manager's.
function _projectHandleKeydown(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return false;
  // A question on screen is answered first: no project changes underneath it (the quit question
  // would otherwise watch its project being replaced or saved).
  if (_adResolver) return false;
  const key = String(e.key || '').toLowerCase();
  let action = null;
  if (key === 's') action = e.shiftKey ? saveProjectAs : saveProject;
  else if (key === 'o' && !e.shiftKey) action = openProject;
  else if (key === 'n' && !e.shiftKey) action = newProject;
  if (!action) return false;
  e.preventDefault();
  Promise.resolve().then(action).catch((err) => console.error('[VLM] project shortcut', err));
  return true;
}

// The controls a settings snapshot holds: a change to one of them is an unsaved change (the
// dialog's own text field is not one of them).
function _projIsEditorControl(el) {
  return _projIsSnapshotControl(el) && !el.closest('#adModal-overlay');
}

function _projOnEdit(e) {
  if (_projIsEditorControl(e.target)) _projMarkDirty();
}

function _projInstall() {
  _projLoadRecent();
  if (_vlmIsChildWindow()) return;
  const name = document.getElementById('projectNameDisplay');
  if (name) {
    name.addEventListener('click', () => { _projRenameClick(); });
    name.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); _projRenameClick(); }
    });
  }
  window.addEventListener('keydown', (e) => { if (!e.defaultPrevented) _projectHandleKeydown(e); });
  document.addEventListener('input', _projOnEdit);
  document.addEventListener('change', _projOnEdit);
  _projUpdateBar();
}

document.addEventListener('DOMContentLoaded', _projInstall);
