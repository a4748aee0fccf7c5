// The Vorlith view's preset list: which presets the carousel offers (the library's built-ins and
// the user's own), grouped into folders, filtered by pack and folder, in natural order; and applying
// one, with a render and the playback resumed when AUTO is ticked.

var _presets = ['–'];               // the carousel's names, never empty ("–" alone when nothing is listed)
var _presetIdx = 0;                 // index of the selected name in _presets
var _folderMap = new Map();         // folder name → its preset names (the active pack's, and the favourites)
var _folderNames = [];              // the folders in display order
var _activeFolder = null;           // the folder shown, null for All
var _activePack = 'core';           // "all", "user" or a pack id: the pack listed now
var _vorlithPackChoice = 'core';    // the pack last chosen; listed again once it is a choice again
var _vorlithPresetEntries = [];     // the entries last collected: {name, folder, packId}
var _vorlithResumeTimer = 0;        // the poll that resumes playback once a preset's render is done
var _vorlithResumeDeadline = 0;     // when that poll gives up (performance.now() ms)

var VORLITH_NO_PRESET = '–';                // the carousel's placeholder: applying it does nothing
var VORLITH_FAVOURITES = '★ Favourites';    // the virtual folder of every favourite
var VORLITH_MY_PRESETS = 'My Presets';
var VORLITH_ALL_FOLDER = 'All';
var VORLITH_RESUME_POLL_MS = 200;           // how often a waiting resume looks whether the render is done
var VORLITH_RESUME_GIVE_UP_MS = 60000;      // and how long it waits at most

// The view's order of preset names: natural order, ignoring case and accents.
function _vorlithNameCompare(a, b) {
  return _presetNaturalCompare(a, b, _presetLooseCollator);
}

function _vorlithText(v) {
  return typeof v === 'string' ? v : '';
}

// ---- collecting -----------------------------------------------------------------------------------

// The built-ins, then the user's presets whose names no built-in takes; "Default" alone when there is
// nothing at all.
function _vorlithCollectPresets() {
  const out = [];
  const taken = new Set();
  const library = Array.isArray(_builtinPresets) ? _builtinPresets : [];
  for (const entry of library) {
    if (!_vlmIsRecord(entry)) continue;
    const name = _vorlithText(_vlmOwn(entry, '_name')) || _vorlithText(_vlmOwn(entry, 'name')) || 'Preset';
    out.push({ name, folder: _vorlithText(_vlmOwn(entry, '_folder')), packId: _presetPackOf(entry) });
    taken.add(name);
  }
  for (const name of Object.keys(_VLMCache.presets)) {
    if (taken.has(name)) continue;
    const meta = _vlmOwn(_VLMCache.meta, name);
    let folder = _vorlithText(_vlmOwn(meta, 'folder')) || _vorlithText(_vlmOwn(_VLMCache.presets[name], '_folder'));
    if (folder === '' || folder === VORLITH_ALL_FOLDER) folder = VORLITH_MY_PRESETS;
    out.push({ name, folder, packId: 'user' });
  }
  if (out.length === 0) out.push({ name: 'Default', folder: VORLITH_MY_PRESETS, packId: 'user', placeholder: true });
  return out;
}

// The collected entry of a name (the built-in when both exist), or null.
function _vorlithPresetEntry(name) {
  return _vorlithPresetEntries.find((e) => e.name === name) || null;
}

function _vorlithIsFavourite(name) {
  const entry = _vorlithPresetEntry(name);
  return !!entry && _isFavorite(name, entry.packId);
}

// The record a name applies from, for the search and the tooltips: the user's own for a user entry,
// else the library's.
function _vorlithPresetRecord(name) {
  const entry = _vorlithPresetEntry(name);
  if (entry && entry.packId === 'user') {
    const own = _vlmOwn(_VLMCache.presets, name);
    return _vlmIsRecord(own) ? own : null;
  }
  return _presetLibraryEntry(name);
}

// Description and artist of a preset: the user's metadata first, then the library's own fields.
function _vorlithPresetInfo(name) {
  const meta = _vlmOwn(_VLMCache.meta, name);
  const lib = _presetLibraryEntry(name);
  return {
    description: _vorlithText(_vlmOwn(meta, 'description')) || _vorlithText(_vlmOwn(lib, '_description')),
    artist: _vorlithText(_vlmOwn(meta, 'artist')) || _vorlithText(_vlmOwn(lib, '_artist')),
  };
}

// ---- the list -------------------------------------------------------------------------------------

// Rebuilds the pack selector, the folders, the pills and the carousel; the selected name stays
// selected while it is still listed.
function _refreshPresetList() {
  const keep = _presets[_presetIdx];
  const entries = _vorlithCollectPresets();
  _vorlithPresetEntries = entries;
  const hasUser = entries.some((e) => e.packId === 'user' && !e.placeholder);
  _vorlithFillPackMenu(hasUser);
  const kept = _activePack === 'all' ? entries : entries.filter((e) => e.packId === _activePack);

  const groups = new Map();
  const add = (folder, name) => {
    if (!groups.has(folder)) groups.set(folder, []);
    const list = groups.get(folder);
    if (!list.includes(name)) list.push(name);
  };
  for (const e of kept) add(e.folder === '' ? VORLITH_MY_PRESETS : e.folder, e.name);
  const favourites = [];
  for (const e of entries) {
    if (!e.placeholder && _isFavorite(e.name, e.packId) && !favourites.includes(e.name)) favourites.push(e.name);
  }

  const factory = Object.keys(FACTORY_PRESET_FOLDERS).filter((f) => groups.has(f));
  const rest = [...groups.keys()].filter((f) => !factory.includes(f) && f !== VORLITH_MY_PRESETS)
    .sort(_presetCodeUnitCompare);
  const order = [...factory];
  if (groups.has(VORLITH_MY_PRESETS)) order.push(VORLITH_MY_PRESETS);
  order.push(...rest);

  _folderMap = new Map();
  _folderNames = [];
  if (favourites.length > 0) {
    _folderMap.set(VORLITH_FAVOURITES, favourites);
    _folderNames.push(VORLITH_FAVOURITES);
  }
  for (const f of order) {
    if (f === VORLITH_FAVOURITES) continue; // a real folder of that name would hide the favourites
    _folderMap.set(f, groups.get(f));
    _folderNames.push(f);
  }
  if (_activeFolder !== null && !_folderMap.has(_activeFolder)) _activeFolder = null;
  _vorlithBuildFolderPills();
  _vorlithFilterFolder(keep);
}

// The names of the active folder (every folder but the favourites for All) in natural order; the
// given name stays selected when it is among them.
function _vorlithFilterFolder(selectName) {
  let names = [];
  if (_activeFolder === null) {
    const seen = new Set();
    for (const f of _folderNames) {
      if (f === VORLITH_FAVOURITES) continue;
      for (const n of _folderMap.get(f)) {
        if (!seen.has(n)) { seen.add(n); names.push(n); }
      }
    }
  } else {
    names = (_folderMap.get(_activeFolder) || []).slice();
  }
  if (names.length > 1) names.sort(_vorlithNameCompare);
  if (names.length === 0) names = [VORLITH_NO_PRESET];
  _presets = names;
  const at = selectName === undefined || selectName === null ? -1 : names.indexOf(selectName);
  _presetIdx = at >= 0 ? at : 0;
  _vorlithBuildCarousel();
}

// ---- selecting and applying ---------------------------------------------------------------------------

function _vorlithClampIndex(index) {
  const i = Math.round(Number(index));
  return Number.isFinite(i) ? _vlmClamp(i, 0, _presets.length - 1) : 0;
}

// Selects a carousel entry without applying it.
function _selectPreset(index) {
  _presetIdx = _vorlithClampIndex(index);
  _vorlithShowSelection(true);
}

function _vorlithAnythingPlaying() {
  return typeof _playback !== 'undefined' && !!_playback;
}

// Applies the carousel entry: the preset is loaded, and with AUTO ticked and a source loaded a
// render follows; playback that was running carries on once there is a result again.
function _applyPreset(index) {
  _vorlithHidePresetTooltip();
  _selectPreset(index);
  const name = _presets[_presetIdx];
  if (name === VORLITH_NO_PRESET) return; // the placeholder of an empty list: nothing to apply
  const playing = _vorlithAnythingPlaying();
  const anchor = playing ? playStartTime : null;
  const heardAt = playing ? _autoResumePoint() : null;
  if (playing) stopPlayback({ quiet: true });
  const renders = _vorlithAutoOn() && _vorlithHasSource();
  window._vorlithPresetLoad = true;
  let load;
  try {
    // The view renders by itself, so the editor's own automatic render stays out of it.
    load = Promise.resolve(loadCustomPreset(name, { quiet: renders }));
  } catch (err) {
    load = Promise.reject(err);
  }
  _setStatus('Preset: ' + name);
  load.catch((err) => console.error('Vorlith preset load:', err)).then(() => {
    window._vorlithPresetLoad = false;
    _vorlithRebuildChips();
    _vorlithUpdateMatchUI();
    if (renders && _vorlithHasSource()) {
      _vorlithSetDisabled(['vorlithPlayBtn', 'vorlithLoopBtn'], true);
      _vorlithSetDisabled(['vorlithProcessBtn'], false);
      _vorlithTriggerProcess();
      if (playing) _vorlithResumeWhenRendered(anchor, heardAt);
    } else if (playing && _vorlithHasRender()) {
      _vorlithResume(anchor, heardAt);
    }
  });
}

// The render started for a preset is done (nothing runs or waits) and PLAY can play again.
function _vorlithRenderSettled() {
  if (_vorlithRendering || _vorlithRenderPending) return false;
  if (typeof _processAudioRunning !== 'undefined' && _processAudioRunning) return false;
  const play = document.getElementById('vorlithPlayBtn');
  return !play || !play.disabled;
}

// Looks every 200 ms whether the render is done, then resumes; gives up after 60 s. A poll already
// waiting (a second preset chosen during the render) keeps waiting for the latest render.
function _vorlithResumeWhenRendered(anchor, heardAt) {
  _vorlithResumeDeadline = performance.now() + VORLITH_RESUME_GIVE_UP_MS;
  if (_vorlithResumeTimer) return;
  _vorlithResumeTimer = setInterval(() => {
    const late = performance.now() > _vorlithResumeDeadline;
    if (!late && !_vorlithRenderSettled()) return;
    clearInterval(_vorlithResumeTimer);
    _vorlithResumeTimer = 0;
    // Playback started meanwhile by the user is left alone.
    if (!late && !_vorlithAnythingPlaying() && _vorlithHasRender()) _vorlithResume(anchor, heardAt);
  }, VORLITH_RESUME_POLL_MS);
}

// Plays the result again: where the Link peers are when Link is on, else where it was heard.
function _vorlithResume(anchor, heardAt) {
  const linked = _linkResumeOffset(anchor, processedBuffer.duration);
  if (typeof linked === 'number' && Number.isFinite(linked)) _procResumeOnce = linked;
  else if (typeof heardAt === 'number' && Number.isFinite(heardAt)) _procResumeOnce = heardAt;
  Promise.resolve(playProcessed()).catch((err) => console.error('Vorlith resume:', err));
}
