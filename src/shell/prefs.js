// Preferences: the user's own settings (not a project's), one record in local storage laid over the
// defaults and written on every change, and the Preferences card that edits it.

var _VLM_PREFS_KEY = 'vlm_prefs_v1';  // local-storage key of the record
var _VLM_PREFS_DEFAULTS = {
  vorlithDefault: true,      // open the Vorlith view at start-up
  autoRescaleBpm: true,      // rescale a preset saved at another tempo without asking
  exportBitDepth: 24,        // WAV export depth: 16, 24 or 32 (float)
  exportFolder: '',          // folder the save dialogs start in; '' = Downloads
  projectFolder: '',         // folder the project save dialog starts in
  hotFolder: '',             // watched folder resumed at the next launch
  midiFit: 'render',         // MIDI imports fit the whole render ("render") or the imported audio ("audio")
  microfadeMs: 10,           // Microfade input fade length, ms (10 or 50)
  visMode: 'vorlith-lite',   // Vorlith view visualiser: "chladni", "geodesic", "vorlith-lite"
  hasLaunched: false,        // the first-launch welcome has been completed
  matchLevel: true,          // Match Level switch
  autoProcess: false,        // Auto Process switch
  hoverTips: true,           // parameter tooltips switch
};
var _prefsFirstLaunchMode = false;   // the card is open in its first-launch form
var _prefsFolderKeys = ['exportFolder', 'projectFolder'];

// The record has no prototype, so a stored name ("constructor", "hasOwnProperty") is only ever an
// entry of its own; "__proto__" is never a preference and is neither read nor stored.
var _VLMPrefs = (function () {
  let record = Object.create(null);

  function load() {
    const next = Object.assign(Object.create(null), _VLM_PREFS_DEFAULTS);
    try {
      const stored = JSON.parse(localStorage.getItem(_VLM_PREFS_KEY));
      if (stored !== null && typeof stored === 'object' && !Array.isArray(stored)) {
        for (const key of Object.keys(stored)) {
          if (key !== '__proto__') next[key] = stored[key];
        }
      }
    } catch (err) {
      // Missing or unreadable: the defaults stand.
    }
    record = next;
  }

  function get(key) {
    return Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
  }

  function set(key, value) {
    if (key === '__proto__') return;
    record[key] = value;
    try {
      localStorage.setItem(_VLM_PREFS_KEY, JSON.stringify(record));
    } catch (err) {
      console.warn('[VLM] preferences could not be stored:', err);
    }
  }

  load();
  return { get, set, load };
})();

function _prefsEl(id) {
  return document.getElementById(id);
}

function _prefsInHost() {
  return typeof window.vlmHost === 'object' && window.vlmHost !== null;
}

// Live switches owned by other subsystems; until they exist the preference is the switch.
function _prefsLiveMatchLevel() {
  return typeof _matchLevelEnabled !== 'undefined' ? !!_matchLevelEnabled : !!_VLMPrefs.get('matchLevel');
}

function _prefsLiveAutoProcess() {
  return typeof _autoProcessEnabled !== 'undefined' ? !!_autoProcessEnabled : !!_VLMPrefs.get('autoProcess');
}

function _prefsSetLiveSwitch(prefKey, on, liveValue, toggleName) {
  if (typeof window[toggleName] === 'function') {
    if (liveValue() !== on) window[toggleName]();
  } else {
    _VLMPrefs.set(prefKey, on);
  }
}

// "…/" and the last two segments for longer paths; backslashes count as slashes.
function _prefsShortPath(path) {
  const parts = String(path).replace(/\\/g, '/').split('/').filter((p) => p !== '');
  return parts.length > 2 ? '…/' + parts.slice(-2).join('/') : String(path);
}

function _prefsSyncFolderLabels() {
  const labels = { exportFolder: 'prefExportFolderLabel', projectFolder: 'prefProjectFolderLabel' };
  for (const key of _prefsFolderKeys) {
    const el = _prefsEl(labels[key]);
    if (!el) continue;
    const path = String(_VLMPrefs.get(key) || '');
    el.textContent = path ? _prefsShortPath(path) : 'Downloads (default)';
  }
  const watching = !!isHotFolderWatching();
  const hotPath = watching ? getHotFolderPath() : null;
  const hotLabel = _prefsEl('prefHotFolderLabel');
  if (hotLabel) {
    hotLabel.textContent = watching && hotPath ? _prefsShortPath(hotPath) : 'Not watching';
    hotLabel.classList.toggle('prefs-watching', !!(watching && hotPath));
  }
  const stop = _prefsEl('prefHotFolderStopBtn');
  if (stop) stop.disabled = !watching;
}

// Native folder picker (host only). Resolves the chosen path, stored under key, or null.
async function _pickSaveFolder(key) {
  if (!_prefsInHost()) return null;
  try {
    let path = await window.vlmHost.dialog.open({ directory: true, multiple: false });
    if (Array.isArray(path)) path = path[0];
    if (!path) return null;
    _VLMPrefs.set(key, path);
    return path;
  } catch (err) {
    if (String(err && err.message !== undefined ? err.message : err) === 'operation was canceled') return null;
    console.error('[VLM] folder pick failed:', err);
    return null;
  }
}

function _prefsBindControls() {
  const check = (id, key) => {
    const el = _prefsEl(id);
    if (el) el.onchange = () => _VLMPrefs.set(key, el.checked);
  };
  check('prefVorlithDefault', 'vorlithDefault');
  check('prefAutoRescaleBpm', 'autoRescaleBpm');

  const depth = _prefsEl('prefExportBitDepth');
  if (depth) depth.onchange = () => _VLMPrefs.set('exportBitDepth', Number(depth.value));

  const fit = _prefsEl('prefMidiFit');
  if (fit) fit.onchange = () => { _VLMPrefs.set('midiFit', fit.value); _midiSyncFitButtons(); };

  const fade = _prefsEl('prefMicrofadeMs');
  if (fade) fade.onchange = () => {
    _VLMPrefs.set('microfadeMs', Number(fade.value));
    const microfadeOn = typeof _origMicrofade !== 'undefined' && !!_origMicrofade;
    const haveSource = typeof originalBuffer !== 'undefined' && !!originalBuffer;
    if (microfadeOn && haveSource) drawOriginalWaveform();
  };

  const vis = _prefsEl('prefVisMode');
  if (vis) vis.onchange = () => {
    const viewSelect = _prefsEl('psetVisMode');
    if (viewSelect) {
      viewSelect.value = vis.value;
      viewSelect.dispatchEvent(new Event('change', { bubbles: true }));
    } else {
      _VLMPrefs.set('visMode', vis.value);
    }
  };

  const match = _prefsEl('prefMatchLevel');
  if (match) match.onchange = () => _prefsSetLiveSwitch('matchLevel', match.checked, _prefsLiveMatchLevel, '_toggleMatchLevel');
  const auto = _prefsEl('prefAutoProcess');
  if (auto) auto.onchange = () => _prefsSetLiveSwitch('autoProcess', auto.checked, _prefsLiveAutoProcess, 'toggleAutoProcess');
}

function _prefsFillControls() {
  const setChecked = (id, on) => { const el = _prefsEl(id); if (el) el.checked = !!on; };
  const setValue = (id, v) => { const el = _prefsEl(id); if (el) el.value = v; };
  setChecked('prefVorlithDefault', _VLMPrefs.get('vorlithDefault'));
  setChecked('prefAutoRescaleBpm', _VLMPrefs.get('autoRescaleBpm'));
  const depth = Number(_VLMPrefs.get('exportBitDepth'));
  setValue('prefExportBitDepth', depth === 16 || depth === 32 ? String(depth) : '24');
  setValue('prefMidiFit', _VLMPrefs.get('midiFit') === 'audio' ? 'audio' : 'render');
  setValue('prefMicrofadeMs', Number(_VLMPrefs.get('microfadeMs')) === 50 ? '50' : '10');
  const viewSelect = _prefsEl('psetVisMode');
  const visMode = viewSelect ? viewSelect.value : _VLMPrefs.get('visMode');
  setValue('prefVisMode', ['chladni', 'geodesic', 'vorlith-lite'].includes(visMode) ? visMode : 'vorlith-lite');
  setChecked('prefMatchLevel', _prefsLiveMatchLevel());
  setChecked('prefAutoProcess', _prefsLiveAutoProcess());
}

function _openPrefs(firstLaunch) {
  const overlay = _prefsEl('prefsOverlay');
  if (!overlay) return;
  _prefsFillControls();
  _prefsBindControls();
  _prefsSyncFolderLabels();
  const saveLoc = _prefsEl('prefsSaveLocSection');
  if (saveLoc) saveLoc.hidden = !_prefsInHost();

  _prefsFirstLaunchMode = !!firstLaunch;
  const close = _prefsEl('prefsClose');
  const title = _prefsEl('prefsTitle');
  if (_prefsFirstLaunchMode) {
    close.textContent = 'Get Started';
    close.title = 'Save preferences and continue';
    close.classList.add('prefs-get-started');
    title.textContent = 'Welcome · Set Your Preferences';
  } else {
    close.textContent = '✕';
    close.title = 'Close (Esc)';
    close.classList.remove('prefs-get-started');
    title.textContent = 'Preferences';
  }
  overlay.classList.add('open');
  document.body.classList.add('prefs-open');
}

function _closePrefs() {
  if (_prefsFirstLaunchMode) {
    _VLMPrefs.set('hasLaunched', true);
    _prefsFirstLaunchMode = false;
  }
  const overlay = _prefsEl('prefsOverlay');
  if (overlay) overlay.classList.remove('open');
  document.body.classList.remove('prefs-open');
}

function _prefsIsOpen() {
  const overlay = _prefsEl('prefsOverlay');
  return !!(overlay && overlay.classList.contains('open'));
}

function _prefsWireCard() {
  const overlay = _prefsEl('prefsOverlay');
  if (!overlay) return;
  _prefsEl('prefsClose').addEventListener('click', () => _closePrefs());
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay && !_prefsFirstLaunchMode) _closePrefs();
  });
  const changeFolder = (key) => async () => {
    await _pickSaveFolder(key);
    _prefsSyncFolderLabels();
  };
  const resetFolder = (key) => () => {
    _VLMPrefs.set(key, '');
    _prefsSyncFolderLabels();
  };
  _prefsEl('prefExportFolderChange').addEventListener('click', changeFolder('exportFolder'));
  _prefsEl('prefExportFolderReset').addEventListener('click', resetFolder('exportFolder'));
  _prefsEl('prefProjectFolderChange').addEventListener('click', changeFolder('projectFolder'));
  _prefsEl('prefProjectFolderReset').addEventListener('click', resetFolder('projectFolder'));
  _prefsEl('prefHotFolderChange').addEventListener('click', () => changeHotFolder());
  _prefsEl('prefHotFolderStopBtn').addEventListener('click', () => stopHotFolderWatch());

  document.addEventListener('keydown', (e) => {
    const dialogOpen = !!document.querySelector('#adModal-overlay.active');
    if (e.key === 'Escape' && _prefsIsOpen() && !_prefsFirstLaunchMode && !dialogOpen) {
      _closePrefs();
      return;
    }
    if (!(e.metaKey || e.ctrlKey) || e.altKey) return;
    if (e.key === ',' && !e.shiftKey) {
      e.preventDefault();
      _openPrefs(false);
    } else if (e.shiftKey && (e.key === 'M' || e.key === 'm')) {
      e.preventDefault();
      _openPrefs(true);
    }
  });
}

// Start-up: switches follow their stored preference through their own toggles, and a first launch
// in the host shows the welcome (the tour when it exists, else the card in its first-launch form).
function _prefsOnContentLoaded() {
  _prefsWireCard();
  const restore = [
    ['matchLevel', () => _matchLevelEnabled, '_toggleMatchLevel', () => typeof _matchLevelEnabled !== 'undefined'],
    ['autoProcess', () => _autoProcessEnabled, 'toggleAutoProcess', () => typeof _autoProcessEnabled !== 'undefined'],
    ['hoverTips', () => _paramTooltipsEnabled, 'toggleParamTooltips', () => typeof _paramTooltipsEnabled !== 'undefined'],
  ];
  for (const [key, live, toggle, exists] of restore) {
    try {
      if (exists() && typeof window[toggle] === 'function' && !!live() !== !!_VLMPrefs.get(key)) window[toggle]();
    } catch (err) {
      console.error('restore ' + key + ':', err);
    }
  }
  const popOut = document.documentElement.classList.contains('vlm-child-window');
  if (_prefsInHost() && !popOut && !_VLMPrefs.get('hasLaunched')) {
    setTimeout(() => {
      if (typeof window._runFirstLaunchIntro === 'function') window._runFirstLaunchIntro();
      else _openPrefs(true);
    }, 750);
  }
}

document.addEventListener('DOMContentLoaded', _prefsOnContentLoaded);
