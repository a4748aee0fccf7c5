// Keyboard shortcuts: two document-level handlers (Space plays or stops; the main handler holds the
// single-key shortcuts) and the help overlay listing them. Keys typed into a field, keys meant for a
// dialog on screen and keys another handler already took are left alone. Pop-out windows forward
// their keys here (child-window.js), so the handlers act in the main window only.

var _kbInstalled = false;          // both handlers are in place
var _kbOverlay = null;             // the help overlay, built on first use

// The overlay's sections and rows: [section, [[key caps...], description], ...]. Ctrl stands for
// Cmd and Alt for Option on this system.
var KB_HELP_SECTIONS = [
  ['Playback', [
    [['Space'], 'Play / Stop toggle: plays processed if available, otherwise original'],
    [['O'], 'Play Original audio'],
    [[','], 'Play from beginning: restarts playback from the start of the audio'],
    [['.'], 'Stop playback'],
    [['L'], 'Toggle loop playback on / off'],
    [['A'], 'A/B Compare: toggle between Original and Processed at the same position'],
  ]],
  ['Processing', [
    [['P'], 'Process Audio: renders the full effect chain'],
    [['R'], 'Re-process: applies the chain again to the current output (stacks effects)'],
    [['V'], 'Reverse: flips the processed audio end-to-end'],
  ]],
  ['Undo / Redo', [
    [['Z'], 'Undo Re-process (without Ctrl, same as clicking the ↩ Undo button)'],
    [['Ctrl', 'Y'], 'Redo Re-process (reverses Z)'],
    [['Ctrl', 'Z'], 'Undo: the last automation envelope edit when the automation panel is open, otherwise the last settings change'],
    [['Ctrl', 'Shift', 'Z'], 'Redo: the last undone envelope edit when the automation panel is open, otherwise the last undone settings change'],
  ]],
  ['Export', [
    [['E'], 'Export at 48 kHz WAV (bit depth set in Preferences)'],
    [['Shift', 'E'], 'Export at 44.1 kHz WAV (bit depth set in Preferences)'],
  ]],
  ['Projects & Files', [
    [['Ctrl', 'N'], 'New project'],
    [['Ctrl', 'O'], 'Open project'],
    [['Ctrl', 'S'], 'Save project'],
    [['Ctrl', 'Shift', 'S'], 'Save project as'],
    [['Ctrl', 'I'], 'Import audio'],
    [['Ctrl', ','], 'Preferences'],
    [['Shift', 'I'], 'Open MIDI and Automation panel'],
    [['Shift', 'H'], 'Toggle Hot Folder Bridge (Studio Pro)'],
  ]],
  ['Automation Envelope', [
    [['Esc'], 'Clear automation selection if active, otherwise close this panel'],
    [['Delete'], 'Delete all selected nodes (when one or more nodes are selected)'],
    [['Ctrl', 'C'], 'Copy active envelope to clipboard (automation panel must be open)'],
    [['Ctrl', 'V'], 'Paste clipboard envelope onto the currently selected parameter'],
    [['Ctrl', 'Drag'], 'Marquee select: drag a box around the nodes to select them'],
    [['Ctrl', 'Click'], 'Add or remove a node from the selection'],
    [['Drag selection'], 'Move all selected nodes together'],
    [['Ctrl', 'Z'], 'Undo the last envelope edit (up to 60 levels)'],
    [['Ctrl', 'Shift', 'Z'], 'Redo the last undone envelope edit'],
    [['Double-click node'], 'Enter an exact value for the node'],
    [['Double-click ◆ / ■'], 'Convert the tangent handles to Bezier, or reset them'],
    [['Right-click node'], 'Remove the node'],
    [['Shift', 'Drag'], 'Step painting with the Draw shape (─ Flat, ↗ Ramp Up, ↘ Ramp Down) and the Slew setting (|, 5%, 20%, 50%)'],
    [['Ctrl', 'Scroll'], 'Zoom the envelope view'],
    [['Middle-click drag'], 'Pan the envelope view (also Alt + left-click drag)'],
    [['Two-finger swipe'], 'Pan the envelope view'],
  ]],
  ['Interface', [
    [['?'], 'Show / hide this keyboard shortcuts panel'],
    [['Q'], 'Toggle Master EQ panel'],
    [['D'], 'Toggle Master Dynamics panel'],
    [['Shift', 'M'], 'Toggle Macro Controls panel'],
    [['F'], 'Toggle fullscreen on the playback position remapper (when in Slicer mode)'],
    [['G'], 'Toggle Vorlith Mode'],
    [['Ctrl', 'Shift', 'M'], 'Show the welcome screen again'],
    [['Esc'], 'Close the open card, dialog or full view'],
  ]],
  ['Drawer & Cards', [
    [['T'], 'Open Transport drawer tab'],
    [['M'], 'Open Master Controls drawer tab'],
    [['Shift', 'P'], 'Open Presets & Batch card'],
    [['I'], 'Open Import & Timing card'],
    [['S'], 'Open Signal Generator card'],
    [['Shift', 'T'], 'Open Timing & Sync card'],
  ]],
  ['Mouse', [
    [['Alt', 'Click'], 'Assign a slider, EQ dial or Dynamics control to a macro knob'],
    [['Ctrl', 'Click'], 'Add or remove a favourite preset (Vorlith Mode)'],
    [['Double-click'], 'Reset a dial; set a Loops count back to ×1'],
  ]],
  ['Welcome Tour Video', [
    [['Space'], 'Play or pause (also K)'],
    [['←'], 'Back 10 seconds (also J)'],
    [['→'], 'Forward 10 seconds (also L)'],
    [['Esc'], 'Close the video'],
  ]],
];
var KB_HELP_FOOTER = 'Shortcuts are disabled while focus is inside any text input, number field, or select menu.';

// ---- guards -------------------------------------------------------------------------------------

function _kbButtonEnabled(id) {
  const btn = document.getElementById(id);
  return !!btn && !btn.disabled;
}

// True when the page's shortcuts must leave this key alone: another handler took it, a dialog is
// on screen (its buttons answer Space and Enter themselves), or the focus is in a field. A key
// forwarded from a pop-out was pressed outside that window's fields, whatever has focus here.
function _kbIgnored(e) {
  if (e.defaultPrevented || adDialogOpen()) return true;
  return !e.vlmForwarded && _keyForwardTargetIsField(document.activeElement);
}

// ---- Space --------------------------------------------------------------------------------------

function _kbOnSpace(e) {
  if (e.code !== 'Space' && e.key !== ' ') return;
  if (e.ctrlKey || e.metaKey || e.altKey || _kbIgnored(e)) return;
  // A switch (a button showing its state in aria-pressed) keeps Space, its keyboard toggle.
  const focused = document.activeElement;
  if (!e.vlmForwarded && focused && focused.matches('button[aria-pressed]')) return;
  e.preventDefault();
  // Off the button, so that it is not pressed and the next Space comes here again.
  if (!e.vlmForwarded && focused && focused.tagName === 'BUTTON') focused.blur();
  if (_playback) stopPlayback();
  else if (processedBuffer) playProcessedOrLink();
  else if (_vlmSourceLoaded()) playOriginalOrLink();
}

// ---- main handler -------------------------------------------------------------------------------

// Escape clears the innermost thing first: a selection, then a card, then the overlay.
function _kbEscape() {
  if (_prefsIsOpen()) return false; // the preferences card has its own Escape
  if (_automSelectedNodes.size > 0) {
    _automSelectedNodes.clear();
    _automMarquee = null;
    _automGroupDrag = null;
    drawAutomCanvas();
  } else if (_automAttrSelectedNodes.size > 0) {
    _automAttrSelectedNodes.clear();
    _automAttrMarquee = null;
    _automAttrGroupDrag = null;
    drawAutomCanvas();
  } else if (_pmAttrSelection.size > 0) {
    _pmAttrSelection.clear();
    _pmAttrGroupDrag = null;
    drawPosMapCanvas();
  } else if (_cardIsOpen('presetsCardOverlay')) {
    _closePresetsCard();
  } else if (_cardIsOpen('siggenCardOverlay')) {
    _closeSigGenCard();
  } else if (_cardIsOpen('timingCardOverlay')) {
    _closeTimingCard();
  } else if (_kbHelpShown()) {
    hideKeyboardHelp();
  } else {
    return false;
  }
  return true;
}

// Ctrl/Cmd keys: the re-process redo and the envelope clipboard. The undo keys belong to the global
// history (global-undo.js decides between the envelope's and the settings' history), the project
// keys to the project manager; every other one is left to the system.
function _kbModifiedKey(key) {
  if (key === 'y') {
    if (!_kbButtonEnabled('redoReprocessBtn')) return false;
    redoReprocess();
    return true;
  }
  if (key === 'c' && _automOpsPanelOpen()) {
    copyAutomEnvelope();
    return true;
  }
  if (key === 'v' && _automOpsPanelOpen() && _automClipboard) {
    pasteAutomEnvelope();
    return true;
  }
  return false;
}

// The drawer opens when closed and shows the tab (a tab already showing stays).
function _kbShowDrawerTab(tab) {
  if (!_tdIsOpen) _tdToggle();
  if (_tdTabBodyOpen() && _tdTabCurrent() === tab) return;
  switchTopTab(tab);
}

function _kbRunIf(id, run) {
  if (!_kbButtonEnabled(id)) return false;
  run();
  return true;
}

// Plain keys and Shift combinations; a letter without a Shift row acts with Shift as without.
function _kbPlainKey(key, shift) {
  switch (key) {
    case 'p':
      if (!shift) return _kbRunIf('processBtn', () => processAudio());
      _openPresetsCard();
      return true;
    case 'i':
      if (shift) midiImportTogglePanel();
      else openImportTimingCard();
      return true;
    case 's': _openSigGenCard(); return true;
    case 'm':
      if (shift) _pmaOpenFromShortcut();
      else _kbShowDrawerTab('master');
      return true;
    case 'r': return _kbRunIf('reprocessBtn', () => reprocessAudio());
    case 'v': return _kbRunIf('reverseBtn', () => reverseProcessed());
    case 'z': return _kbRunIf('undoReprocessBtn', () => undoReprocess());
    case 'a': return _kbRunIf('abCompareBtn', () => toggleABCompare());
    case 'o': return _kbRunIf('playOriginalBtn', () => playOriginalOrLink());
    case ',': return _kbRunIf('playFromBeginningBtn', () => playFromBeginning());
    case '.': stopPlayback(); return true;
    case 'e': return shift ? _kbRunIf('exportBtn44', () => _tdExportWithDialog(44100))
      : _kbRunIf('exportBtn', () => _tdExportWithDialog(48000));
    case 'q': meqTogglePanel(); return true;
    case 'd': mdynTogglePanel(); return true;
    case 'l': toggleLoopPlayback(); return true;
    case 't':
      if (shift) _openTimingCard();
      else _kbShowDrawerTab('transport');
      return true;
    case 'h':
      if (!shift) return false;
      toggleHotFolderWatch();
      return true;
    case 'f':
      if (_posMapMode !== 'slicer' || _vorlithOpen) return false;
      if (_slicerFsIsOpen()) closeSlicerFullscreen();
      else openSlicerFullscreen();
      return true;
    case 'g': {
      const toggle = document.getElementById('vorlithModeToggle');
      if (!toggle) return false;
      toggle.click();
      return true;
    }
    default: return false;
  }
}

function _kbOnKeydown(e) {
  if (e.altKey || _kbIgnored(e)) return;
  const mod = e.ctrlKey || e.metaKey;
  const key = String(e.key || '');
  let done = false;
  if (key === 'Escape') {
    done = !mod && _kbEscape();
  } else if ((key === 'Delete' || key === 'Backspace') && !mod) {
    if (_automSelectedNodes.size > 0) {
      _automDeleteSelection();
      done = true;
    }
  } else if (key === '?' && !mod) {
    toggleKeyboardHelp();
    done = true;
  } else if (mod) {
    done = _kbModifiedKey(key.toLowerCase());
  } else if (key.length === 1) {
    done = _kbPlainKey(key.toLowerCase(), e.shiftKey);
  }
  if (done) e.preventDefault();
}

// Start-up, once, in the main window (a pop-out forwards its keys there).
function installKeyboardShortcuts() {
  if (_kbInstalled || _vlmIsChildWindow()) return;
  _kbInstalled = true;
  document.addEventListener('keydown', _kbOnSpace);
  document.addEventListener('keydown', _kbOnKeydown);
}

// ---- help overlay -------------------------------------------------------------------------------

function _kbHelpRow(caps, text) {
  const row = vlmMakeEl('div', 'kb-help-row');
  const keys = vlmMakeEl('span', 'kb-help-keys');
  caps.forEach((cap, i) => {
    if (i > 0) keys.appendChild(vlmMakeEl('span', 'kb-help-plus', '+'));
    keys.appendChild(vlmMakeEl('kbd', 'kb-help-cap', cap));
  });
  row.append(keys, vlmMakeEl('span', 'kb-help-desc', text));
  return row;
}

function _kbBuildOverlay() {
  if (_kbOverlay) return _kbOverlay;
  const overlay = vlmMakeEl('div');
  overlay.id = 'kbHelp-overlay';
  const box = vlmMakeEl('div', 'kb-help-box');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-labelledby', 'kbHelpTitle');
  const head = vlmMakeEl('div', 'kb-help-head');
  const title = vlmMakeEl('h2', 'kb-help-title', '⌨ Keyboard Shortcuts');
  title.id = 'kbHelpTitle';
  const close = vlmMakeButton('kb-help-close', '✕ Close', 'Close', () => hideKeyboardHelp());
  close.id = 'kbHelpClose';
  head.append(title, close);
  const sections = vlmMakeEl('div', 'kb-help-sections');
  for (const [name, rows] of KB_HELP_SECTIONS) {
    const section = vlmMakeEl('section', 'kb-help-section');
    section.appendChild(vlmMakeEl('h3', 'kb-help-section-title', name));
    for (const [caps, text] of rows) section.appendChild(_kbHelpRow(caps, text));
    sections.appendChild(section);
  }
  box.append(head, sections, vlmMakeEl('p', 'kb-help-footer', KB_HELP_FOOTER));
  overlay.appendChild(box);
  // The backdrop closes it; a click inside the box does not.
  overlay.addEventListener('click', (e) => { if (e.target === overlay) hideKeyboardHelp(); });
  document.body.appendChild(overlay);
  _kbOverlay = overlay;
  return overlay;
}

function _kbHelpShown() {
  return !!_kbOverlay && _kbOverlay.classList.contains('active');
}

function showKeyboardHelp() {
  _kbBuildOverlay().classList.add('active');
}

function hideKeyboardHelp() {
  if (_kbOverlay) _kbOverlay.classList.remove('active');
}

function toggleKeyboardHelp() {
  if (_kbHelpShown()) hideKeyboardHelp();
  else showKeyboardHelp();
}
