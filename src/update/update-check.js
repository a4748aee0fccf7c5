// Update check and install: a silent check shortly after start-up and one whenever the user asks
// from the application menu; on consent the host's updater downloads, verifies and installs the
// new version with a progress strip, then the user may relaunch at once. The host offers only a
// strictly newer, signed version; the page adds the manifest's lowest supported system version.

var UPDATE_STARTUP_DELAY_MS = 2000;  // the silent check waits this long after the module starts
var UPDATE_STRIP_LINGER_MS = 1500;   // "Update installed." stays this long
var _updateModuleStartedAt = performance.now();
var _updateCheckRunning = false;     // one check (with its dialogs and install) at a time
var _updateStripTimer = 0;           // pending removal of the strip
window._vlmUpdateInstalling = false; // the quit guard refuses to quit while this is set

// Dotted version order: numbers part by part, a missing part counting 0. True when a < b.
function _osVersionLess(a, b) {
  const pa = String(a).split('.').map(_updateVersionPart);
  const pb = String(b).split('.').map(_updateVersionPart);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = i < pa.length ? pa[i] : 0;
    const y = i < pb.length ? pb[i] : 0;
    if (x !== y) return x < y;
  }
  return false;
}

function _updateVersionPart(text) {
  const n = parseInt(text, 10);
  return Number.isFinite(n) ? n : 0;
}

// The manifest's `minimum_macos` as text; '' when absent or unreadable.
function _updateMinimumOs(update) {
  try {
    const manifest = JSON.parse(String(update.rawJson || ''));
    const v = manifest && manifest.minimum_macos;
    if (typeof v === 'string') return v.trim();
    if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  } catch (err) { /* no minimum */ }
  return '';
}

// The running system's version; '' when the query fails (then the minimum is not applied).
async function _updateRunningOs() {
  try {
    const v = await vlmInvoke('macos_version');
    return typeof v === 'string' ? v.trim() : '';
  } catch (err) {
    return '';
  }
}

// --- progress strip ---

function _updateStripEnsure() {
  let strip = document.getElementById('vlmUpdateStrip');
  if (strip) return strip;
  strip = vlmMakeEl('div', '', '');
  strip.id = 'vlmUpdateStrip';
  strip.setAttribute('role', 'status');
  strip.setAttribute('aria-live', 'polite');
  const text = vlmMakeEl('div', '', '');
  text.id = 'vlmUpdateStripText';
  const track = vlmMakeEl('div', 'vlm-update-track', '');
  const bar = vlmMakeEl('div', '', '');
  bar.id = 'vlmUpdateStripBar';
  track.appendChild(bar);
  strip.append(text, track);
  document.body.appendChild(strip);
  return strip;
}

// Shows the strip with its text; fraction 0..1, or null for "unknown" (a full bar at half opacity).
function _updateStripShow(text, fraction) {
  clearTimeout(_updateStripTimer);
  _updateStripEnsure();
  document.getElementById('vlmUpdateStripText').textContent = text;
  const bar = document.getElementById('vlmUpdateStripBar');
  const known = typeof fraction === 'number' && Number.isFinite(fraction);
  bar.style.width = (known ? Math.min(1, Math.max(0, fraction)) * 100 : 100) + '%';
  bar.style.opacity = known ? '1' : '0.5';
}

function _updateStripRemove() {
  clearTimeout(_updateStripTimer);
  const strip = document.getElementById('vlmUpdateStrip');
  if (strip) strip.remove();
}

function _updateMegabytes(bytes) {
  return (bytes / 1048576).toFixed(0);
}

// --- the flow ---

// Downloads and installs the offered update. True on success; on failure the strip goes, quitting
// is allowed again and the user is told.
async function _updateDownloadAndInstall(update) {
  const version = String(update.version);
  const head = 'Downloading update ' + version + '…';
  let total = null;
  let received = 0;
  window._vlmUpdateInstalling = true;
  _updateStripShow(head, 0);
  try {
    await update.downloadAndInstall((e) => {
      const data = (e && e.data) || {};
      if (e.event === 'Started') {
        const length = Number(data.contentLength);
        total = Number.isFinite(length) && length > 0 ? length : null;
      } else if (e.event === 'Progress') {
        const chunk = Number(data.chunkLength);
        if (Number.isFinite(chunk) && chunk > 0) received += chunk;
        if (total) {
          _updateStripShow(head + ' ' + _updateMegabytes(received) + ' of ' + _updateMegabytes(total) + ' MB',
            received / total);
        } else {
          _updateStripShow(head + ' ' + _updateMegabytes(received) + ' MB', null);
        }
      } else if (e.event === 'Finished') {
        _updateStripShow('Installing… the app will relaunch in a moment.', 1);
      }
    });
  } catch (err) {
    console.error('[VLM] update install:', err);
    _updateStripRemove();
    window._vlmUpdateInstalling = false;
    await adAlert("The update couldn't be downloaded. Check your connection and try again from Check for Updates…",
      { icon: '⚠', title: 'Update Failed' });
    return false;
  }
  _updateStripShow('Update installed.', 1);
  _updateStripTimer = setTimeout(_updateStripRemove, UPDATE_STRIP_LINGER_MS);
  window._vlmUpdateInstalling = false;
  return true;
}

// The new version is on disk already; the user chooses whether to restart into it now.
async function _updateOfferRelaunch(version) {
  const answer = await adChoice('Version ' + version + ' is installed and will open next time you start the app.'
    + '\n\nRelaunch now to use it straight away? You’ll be asked to save first if you have unsaved changes.', {
    icon: '✓',
    title: 'Update Ready',
    buttons: [{ label: 'Later', value: 'later' }, { label: 'Relaunch Now', value: 'relaunch', primary: true }],
  });
  if (answer !== 'relaunch') return;
  if (typeof window._vlmRelaunchWithSavePrompt === 'function') {
    await window._vlmRelaunchWithSavePrompt();
    return;
  }
  try {
    await window.vlmHost.process.relaunch();
  } catch (err) {
    console.error('[VLM] relaunch:', err);
  }
}

// Asks the host for an update and walks the user through it. Silent checks (start-up) say nothing
// unless there is an update to offer.
async function _runUpdateCheck(silent) {
  if (_updateCheckRunning) return;
  _updateCheckRunning = true;
  try {
    let update;
    try {
      update = await window.vlmHost.updater.check();
    } catch (err) {
      console.warn('[VLM] update check:', err);
      if (!silent) {
        await adAlert("Couldn't check for updates. Make sure you're connected to the internet and try again.",
          { icon: '⚠', title: 'Update Check Failed' });
      }
      return;
    }
    if (!update) {
      if (!silent) await adAlert("You're up to date.", { icon: '✓', title: 'No Updates Available' });
      return;
    }
    const version = String(update.version);
    const minimum = _updateMinimumOs(update);
    if (minimum) {
      const running = await _updateRunningOs();
      if (running && _osVersionLess(running, minimum)) {
        if (!silent) {
          await adAlert('Version ' + version + ' needs Linux ' + minimum + ' or later. This computer is running Linux '
            + running + ", so it can't be installed here.", { icon: '⚠', title: 'Update Not Available' });
        }
        return;
      }
    }
    const answer = await adChoice('A new version (' + version + ') is available. You are on '
      + String(update.currentVersion) + '.\n\nDownload and install it now? The app will relaunch when finished.', {
      icon: '⬆',
      title: 'Update Available',
      buttons: [{ label: 'Later', value: 'later' }, { label: 'Update Now', value: 'update', primary: true }],
    });
    if (answer !== 'update') return;
    if (await _updateDownloadAndInstall(update)) await _updateOfferRelaunch(version);
  } finally {
    _updateCheckRunning = false;
  }
}

// Main window inside the host only: the start-up check and the application menu's update and
// support items.
function _installUpdateCheck() {
  if (_vlmIsChildWindow() || !isHost) return;
  if (!window.vlmHost || !window.vlmHost.updater) return;
  const wait = Math.max(0, UPDATE_STARTUP_DELAY_MS - (performance.now() - _updateModuleStartedAt));
  setTimeout(() => _runUpdateCheck(true), wait);
  window.vlmHost.event.listen('check-updates-requested', () => _runUpdateCheck(false));
  window.vlmHost.event.listen('support-requested', () => _vlmOpenSupport());
}

document.addEventListener('vlm-booted', _installUpdateCheck, { once: true });
