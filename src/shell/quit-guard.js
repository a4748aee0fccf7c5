// Quit, close and reload guards: unsaved work is never lost silently. Quitting from the menu or with
// Ctrl+Q, closing the main window and relaunching after an update pass through one save question when
// the project has unsaved changes; reload and close keys are answered with the page's own dialog.
// Once the user has agreed (or nothing was unsaved) the recovery copy goes before the page does.

var _quitClosing = false;   // the user has confirmed: the next close or quit goes through unasked
var _quitAsking = false;    // the save question is open: further requests are dropped meanwhile
var _reloadAsking = false;  // the reload/close-key question is open
var _leaveWarningOn = false; // the before-unload warning is installed

// True when it is fine to quit. Reads the project manager's and the updater's flags when they exist.
async function _quitCheck() {
  if (window._vlmUpdateInstalling) {
    adAlert('An update is being installed. The app will relaunch by itself when it finishes.',
      { icon: '⬆', title: 'Update in progress' });
    return false;
  }
  // Asked before the unsaved flag is read: a save or an opened project can clear the flag while
  // the question is on screen, and a second request must still not quit past it.
  if (_quitAsking) return false;
  if (!window._projDirty) return true;
  _quitAsking = true;
  try {
    const name = window._projName || 'Untitled';
    const answer = await adChoice(
      'Do you want to save "' + name + '" before quitting?\nYour changes will be lost otherwise.', {
        icon: '💾',
        title: 'Unsaved Changes',
        buttons: [{ label: 'Cancel', value: 'cancel' }, { label: "Don't Save", value: 'discard' },
          { label: 'Save', value: 'save', primary: true }],
      });
    if (answer === 'discard') return true;
    if (answer !== 'save' || typeof window.saveProject !== 'function') return false;
    try {
      await window.saveProject();
    } catch (err) {
      console.error('saveProject:', err);
    }
    return !window._projDirty;
  } finally {
    _quitAsking = false;
  }
}

function _leavePageWarning(event) {
  event.preventDefault();
  event.returnValue = '';
}

function _removeLeaveWarning() {
  if (!_leaveWarningOn) return;
  window.removeEventListener('beforeunload', _leavePageWarning);
  _leaveWarningOn = false;
}

// Main window only: the leave-page warning and, inside the host, the close and quit guard.
function installQuitGuard() {
  _installLeaveWarning();
  if (!isHost) return;
  const win = window.vlmHost.window.current();
  win.onCloseRequested(async (event) => {
    if (_quitClosing) return;
    event.preventDefault();
    if (!(await _quitCheck())) return;
    _quitClosing = true;
    _removeLeaveWarning();
    await _recoveryDiscard();
    win.close();
  });
  window.vlmHost.event.listen('app-quit-requested', async () => {
    if (_quitClosing) return;
    if (!(await _quitCheck())) return;
    _quitClosing = true;
    await _recoveryDiscard();
    vlmInvoke('quit_app');
  });
}

function _installLeaveWarning() {
  if (_leaveWarningOn) return;
  window.addEventListener('beforeunload', _leavePageWarning);
  _leaveWarningOn = true;
}

// Used by the updater: asks like a quit, then relaunches. False when the user cancelled or the
// relaunch failed; a failed relaunch leaves the program running with its guard armed again.
window._vlmRelaunchWithSavePrompt = async function () {
  if (_quitClosing) return false;
  if (!(await _quitCheck())) return false;
  _quitClosing = true;
  _removeLeaveWarning();
  await _recoveryDiscard();
  try {
    await window.vlmHost.process.relaunch();
  } catch (err) {
    console.error('[VLM] relaunch:', err);
    _quitClosing = false;
    _installLeaveWarning();
    _recoveryNoteEdit(); // the copy went with the agreed quit; the work goes on, so it comes back
    adAlert('The program could not be restarted.\n' + String((err && err.message) || err),
      { icon: '⚠', title: 'Relaunch Failed' });
    return false;
  }
  return true;
};

// Every window: F5 / Ctrl+R reload and Ctrl+W close, caught before any other key handler.
function installReloadGuard() {
  window.addEventListener('keydown', (event) => {
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    const reload = event.key === 'F5' || (mod && key === 'r');
    const close = mod && key === 'w';
    if (!reload && !close) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    // A repeat while the question is open is swallowed, not asked again.
    if (_reloadAsking) return;
    if (close && isHost) {
      // Through the window's close request, so the main window passes the quit guard.
      _quitRequestWindowClose();
      return;
    }
    _reloadAsking = true;
    const message = 'Any unexported audio and unsaved settings\nwill be lost.';
    const question = reload
      ? adConfirm(message, { icon: '↺', title: 'Reload Page', confirmLabel: 'Reload', cancelLabel: 'Stay' })
      : adConfirm(message, { icon: '✕', title: 'Close Tab', confirmLabel: 'Close Tab', cancelLabel: 'Stay' });
    question.then(async (yes) => {
      _reloadAsking = false;
      if (!yes) return;
      _removeLeaveWarning();
      await _recoveryDiscard();
      if (reload) location.reload();
      else window.close();
    });
  }, true);
}

async function _quitRequestWindowClose() {
  const win = window.vlmHost.window.current();
  if (_vlmIsChildWindow()) {
    win.close();
    return;
  }
  if (_quitClosing || (await _quitCheck())) {
    _quitClosing = true;
    _removeLeaveWarning();
    await _recoveryDiscard();
    win.close();
  }
}
