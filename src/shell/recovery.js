// The recovery copy: the settings snapshot (the one a project and global undo hold) written to the
// application-data folder a few seconds after the last edit, so that a page that stops unexpectedly
// loses no more than those seconds. A clean quit removes it. When the page starts and a copy is
// there (the last session ended without a clean quit, or the host loaded the page again after its
// web process crashed), the main window offers it back. Only settings are kept, never the sound.
// In a plain browser the copy is a local-storage entry, removed when the page is left normally.

var _RECOVERY_FILE = 'recovery.json';      // its name in the application-data folder
var _RECOVERY_LS_KEY = 'vlm_recovery_v1';  // its local-storage key in a plain browser
var _RECOVERY_FORMAT = 'vlm-recovery';     // the copy's own format name, checked on reading
var _RECOVERY_VERSION = 1;                 // the copy's format version
var _RECOVERY_DELAY_MS = 3000;             // quiet time after the last edit before the copy is written, in ms
var _RECOVERY_CRASH_PARAM = 'vlmReloaded'; // query parameter the host adds when it reloads after a crash
var _recoveryReady = false;     // the start-up offer is settled: edits write the copy from now on
var _recoveryEditedEarly = false; // an edit came before the offer was settled: write once it is
var _recoveryTimer = 0;         // the pending write after an edit, or 0
var _recoveryLastText = null;   // the settings text the stored copy holds (or the start-up state when none), or null
var _recoveryWriting = Promise.resolve(); // the last write or removal: they run one after another, in call order
var _recoveryPath = null;       // the copy's path in the host, once asked for

// ---- the stored copy: one path, read, write and remove for host and browser -----------------------

async function _recoveryHostPath() {
  if (_recoveryPath === null) {
    const dir = await window.vlmHost.path.appDataDir();
    _recoveryPath = await window.vlmHost.path.join(dir, _RECOVERY_FILE);
  }
  return _recoveryPath;
}

// The stored text, or null when there is none.
async function _recoveryReadText() {
  if (!isHost) return localStorage.getItem(_RECOVERY_LS_KEY);
  const path = await _recoveryHostPath();
  if (!(await window.vlmHost.fs.exists(path))) return null;
  return window.vlmHost.fs.readTextFile(path);
}

async function _recoveryWriteText(text) {
  if (!isHost) {
    localStorage.setItem(_RECOVERY_LS_KEY, text);
    return;
  }
  await window.vlmHost.fs.writeTextFile(await _recoveryHostPath(), text);
}

async function _recoveryRemoveStored() {
  if (!isHost) {
    localStorage.removeItem(_RECOVERY_LS_KEY);
    return;
  }
  const path = await _recoveryHostPath();
  if (await window.vlmHost.fs.exists(path)) await window.vlmHost.fs.remove(path);
}

// Runs one storage step after the ones before it; a failure is logged and never passed on.
function _recoveryQueue(what, step) {
  _recoveryWriting = _recoveryWriting.then(step).catch((err) => {
    console.warn('[VLM] recovery copy ' + what + ' failed:', err);
  });
  return _recoveryWriting;
}

// The settings of a stored copy, or null when the text is not a copy this page can read.
function _recoveryParse(text) {
  let record;
  try {
    record = vlmJsonParse(text);
  } catch (err) {
    return null;
  }
  if (!_vlmIsRecord(record) || record.format !== _RECOVERY_FORMAT || record.version !== _RECOVERY_VERSION) return null;
  return _vlmIsRecord(record.settings) && Object.keys(record.settings).length > 0 ? record.settings : null;
}

// ---- writing after edits -------------------------------------------------------------------------

// The editor's settings now, as the copy's settings text.
function _recoverySettingsText() {
  return JSON.stringify(_projCollectSettings());
}

// Writes the copy when the settings differ from what it holds.
function _recoveryWriteNow() {
  _recoveryTimer = 0;
  let text;
  try {
    text = _recoverySettingsText();
  } catch (err) {
    console.warn('[VLM] recovery copy: settings could not be collected:', err);
    return _recoveryWriting;
  }
  if (text === _recoveryLastText) return _recoveryWriting;
  _recoveryLastText = text;
  const record = '{"format":' + JSON.stringify(_RECOVERY_FORMAT) + ',"version":' + _RECOVERY_VERSION +
    ',"settings":' + text + '}';
  return _recoveryQueue('write', () => _recoveryWriteText(record));
}

// Something may have changed a setting: the copy is written once edits have paused.
function _recoveryNoteEdit() {
  if (!_recoveryReady) {
    _recoveryEditedEarly = true;
    return;
  }
  clearTimeout(_recoveryTimer);
  _recoveryTimer = setTimeout(_recoveryWriteNow, _RECOVERY_DELAY_MS);
}

function _recoveryOnEvent(e) {
  // The dialog's own text field edits no setting.
  if (e.target instanceof Element && e.target.closest('#adModal-overlay')) return;
  _recoveryNoteEdit();
}

// A clean quit, close or reload the user agreed to: the copy goes, and a pending write with it.
// While the start-up offer is still open the copy stays, so that the next start offers it again.
// Never rejects.
function _recoveryDiscard() {
  if (!_recoveryReady) return _recoveryWriting;
  clearTimeout(_recoveryTimer);
  _recoveryTimer = 0;
  _recoveryLastText = null;
  return _recoveryQueue('removal', _recoveryRemoveStored);
}

// ---- start-up ----------------------------------------------------------------------------------

// True once per load when the host reloaded the page after a crash; the mark leaves the address, so
// that a later reload does not report the crash again.
function _recoveryTakeCrashMark() {
  const url = new URL(location.href);
  if (url.searchParams.get(_RECOVERY_CRASH_PARAM) !== 'crash') return false;
  url.searchParams.delete(_RECOVERY_CRASH_PARAM);
  history.replaceState(history.state, '', url.pathname + url.search + url.hash);
  return true;
}

// The stored copy's settings, or null; a copy that cannot be read is removed.
async function _recoveryLoad() {
  let text;
  try {
    text = await _recoveryReadText();
  } catch (err) {
    console.warn('[VLM] recovery copy could not be read:', err);
    return null;
  }
  if (text === null || text === undefined) return null;
  const settings = _recoveryParse(text);
  if (!settings) {
    console.warn('[VLM] recovery copy is damaged and was removed');
    await _recoveryQueue('removal', _recoveryRemoveStored);
  }
  return settings;
}

// Applies the copy like an opened project's settings; they stay an unsaved change (and in the copy).
function _recoveryRestore(settings) {
  try {
    _projApplySettings(settings, { whole: true });
  } catch (err) {
    console.error('[VLM] recovery copy apply error', err);
  }
  _guClearHistory();
  _projSetDirty(true);
  _projShowToast('Settings restored');
}

async function _recoveryOffer() {
  const settings = await _recoveryLoad();
  if (!settings) return;
  const restore = await adConfirm(
    'Restore the settings from your last session?\nIt did not end normally. The sound itself has to be loaded again.', {
      icon: '↺', title: 'Restore Settings', confirmLabel: 'Restore', cancelLabel: 'Discard',
    });
  if (restore) {
    _recoveryRestore(settings);
    _recoveryLastText = JSON.stringify(settings);
  } else {
    await _recoveryQueue('removal', _recoveryRemoveStored);
  }
}

async function _recoveryStart() {
  const crashed = _recoveryTakeCrashMark();
  if (crashed) {
    adAlert('The page stopped unexpectedly and was reloaded.', { icon: '⚠', title: 'Page Reloaded' });
  }
  if (_vlmIsChildWindow()) return;
  try {
    await _recoveryOffer();
  } finally {
    if (_recoveryLastText === null) {
      try {
        _recoveryLastText = _recoverySettingsText();
      } catch (err) {
        console.warn('[VLM] recovery copy: settings could not be collected:', err);
      }
    }
    _recoveryReady = true;
    if (_recoveryEditedEarly) _recoveryNoteEdit();
  }
}

// A plain browser has no quit guard: leaving the page normally is its clean quit. Removed at once,
// since the page may be gone before a queued step would run.
function _recoveryOnPageHide() {
  if (!_recoveryReady) return;
  clearTimeout(_recoveryTimer);
  _recoveryTimer = 0;
  _recoveryLastText = null;
  try {
    localStorage.removeItem(_RECOVERY_LS_KEY);
  } catch (err) {
    console.warn('[VLM] recovery copy removal failed:', err);
  }
}

// Every window reports a crash reload; the main window also watches edits from the start (every
// control's input and change, clicks and drags, and whatever marks the project changed) and makes
// its offer once start-up has finished.
function _recoveryInstall() {
  if (!_vlmIsChildWindow()) {
    for (const type of ['input', 'change', 'click', 'pointerup']) document.addEventListener(type, _recoveryOnEvent, true);
    const markDirty = window._projSetDirty;
    window._projSetDirty = function (flag) {
      markDirty(flag);
      if (flag) _recoveryNoteEdit();
    };
    if (!isHost) window.addEventListener('pagehide', _recoveryOnPageHide);
  }
  const start = () => { _recoveryStart().catch((err) => console.error('[VLM] recovery start-up:', err)); };
  if (window.vlmBooted) start();
  else document.addEventListener('vlm-booted', start, { once: true });
}
