// The MIDI import panel: a floating window that loads a MIDI file, lists its streams (notes, pitch
// bend, controllers) for assignment to automation parameters and writes them into the lanes. This
// file holds the window, the file loading, the tuning and fit rows, the log and Cancel; the stream
// list is in midi-streams.js and the apply in midi-apply.js.

var _midiParsed = null;            // the loaded file as _midiParseAutomation read it (+ bendSorted), or null
var _midiNoteAssign = {};          // Notes: destination key → 1
var _midiNoteVoice = {};           // Notes: destination key → voice index (0 = lowest); missing = all voices
var _midiNoteTranspose = {};       // Notes: destination key → semitones (kept across files)
var _midiBendNoteAssign = {};      // Bend on note-capable destinations: key → depth 0..1
var _midiBendGenericAssign = {};   // Bend on any other parameter: key → depth 0..1
var _midiCCAssign = {};            // controller number → { destination key → depth 0..1 }
var _midiTuning = '440';           // "440", "432" or "just432": notes and bend → Hz
var _midiBendRangeSemis = 2;       // semitones of a full bend
var _midiLoadToken = 0;            // the latest file read; an older read that finishes later is dropped

var MIDI_TUNINGS = Object.freeze([['440', '440 TET'], ['432', '432 TET'], ['just432', 'Just 432']]);

function _midiEl(id) {
  return document.getElementById(id);
}

// An information icon "i" whose tooltip opens on click.
function _midiInfoIcon(text) {
  const icon = vlmMakeEl('span', 'midi-info', 'i');
  icon.tabIndex = 0;
  icon.setAttribute('role', 'button');
  icon.appendChild(vlmMakeEl('span', 'midi-info-tip', text));
  icon.addEventListener('click', (e) => {
    e.stopPropagation();
    const open = !icon.classList.contains('open');
    _midiCloseTips();
    icon.classList.toggle('open', open);
  });
  icon.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); icon.click(); }
  });
  return icon;
}

function _midiCloseTips() {
  for (const el of document.querySelectorAll('#midiPanel .midi-info.open')) el.classList.remove('open');
}

// ---- the window -------------------------------------------------------------------------------

function _midiBuildPanel() {
  const panel = _midiEl('midiPanel');
  if (!panel || panel.dataset.built) return;
  panel.dataset.built = '1';

  const header = vlmMakeEl('div', 'midi-panel-header');
  header.appendChild(vlmMakeEl('span', 'midi-panel-title', 'Import MIDI Note & Automation Data'));
  const close = vlmMakeButton('midi-close', '✕', 'Close', () => { panel.hidden = true; });
  close.id = 'midiCloseBtn';
  header.appendChild(close);

  const body = vlmMakeEl('div', 'midi-panel-body');
  body.appendChild(vlmMakeEl('p', 'midi-explain',
    'Load a MIDI file, assign its notes, pitch bend and controllers to parameters, then apply them to the automation lanes.'));

  const input = document.createElement('input');
  input.type = 'file';
  input.id = 'midiFileInput';
  input.accept = '.mid,.midi';
  input.hidden = true;
  input.addEventListener('change', () => {
    const file = input.files && input.files[0];
    if (file) _midiHandleFile(file);
    input.value = '';
  });
  const zone = vlmMakeEl('div', 'midi-drop-zone');
  zone.id = 'midiDropZone';
  zone.tabIndex = 0;
  zone.setAttribute('role', 'button');
  zone.appendChild(vlmMakeEl('div', 'midi-drop-text', 'Click here to choose a MIDI file'));
  const name = vlmMakeEl('div', 'midi-file-name');
  name.id = 'midiFileName';
  zone.appendChild(name);
  zone.addEventListener('click', () => input.click());
  zone.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); input.click(); }
  });
  // The drop is handled here only: the window's own drop handler would load it a second time.
  zone.addEventListener('dragover', (e) => { e.preventDefault(); e.stopPropagation(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    e.stopPropagation();
    zone.classList.remove('over');
    if (typeof _importOnPageDragEnd === 'function') _importOnPageDragEnd(); // the page's drop overlay goes
    const file = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
    if (file) _midiHandleFile(file);
  });
  body.append(input, zone);

  const tuning = vlmMakeEl('div', 'midi-row');
  tuning.appendChild(vlmMakeEl('span', 'midi-row-label', 'Tuning:'));
  tuning.appendChild(_midiInfoIcon('Used for Note/Bend → Hz mapping.'));
  for (const [key, label] of MIDI_TUNINGS) {
    const btn = vlmMakeButton('midi-tuning-btn' + (key === _midiTuning ? ' active' : ''), label, '', () => _midiSetTuning(key));
    btn.dataset.tuning = key;
    btn.id = 'midiTuning-' + key;
    tuning.appendChild(btn);
  }
  body.appendChild(tuning);

  const fit = vlmMakeEl('div', 'midi-row');
  fit.appendChild(vlmMakeEl('span', 'midi-row-label', 'Fit MIDI to:'));
  const fitRender = vlmMakeButton('midi-fit-btn', 'Entire render',
    'Stretch the MIDI file over the whole render: silence, swell and the imported audio', () => _midiSetFit('render'));
  fitRender.id = 'midiFitRender';
  fitRender.dataset.fit = 'render';
  const fitAudio = vlmMakeButton('midi-fit-btn', 'Imported audio only',
    'Stretch the MIDI file over just the imported audio at the end of the render (uses the current audio, loop count, Tail Length and Silence Tail)',
    () => _midiSetFit('audio'));
  fitAudio.id = 'midiFitAudio';
  fitAudio.dataset.fit = 'audio';
  fit.append(fitRender, fitAudio);
  body.appendChild(fit);

  const empty = vlmMakeEl('div', 'midi-empty', 'No file loaded yet.');
  empty.id = 'midiEmptyNote';
  const list = vlmMakeEl('div', 'midi-stream-list');
  list.id = 'midiStreamList';
  body.append(empty, list, _midiBuildPreview());

  const actions = vlmMakeEl('div', 'midi-actions');
  actions.id = 'midiActions';
  actions.hidden = true;
  const cancel = vlmMakeButton('midi-cancel', 'Cancel', '', () => _midiCancel());
  cancel.id = 'midiCancelBtn';
  const apply = vlmMakeButton('midi-apply active', 'Apply to Automation Lanes', '', () => _midiApplyToAutomationLanes());
  apply.id = 'midiApplyBtn';
  actions.append(cancel, apply);
  body.appendChild(actions);

  const logToggle = vlmMakeButton('midi-log-toggle', 'Show / Hide Log', '', () => { log.hidden = !log.hidden; });
  logToggle.id = 'midiLogToggle';
  const log = vlmMakeEl('pre', 'midi-log');
  log.id = 'midiLog';
  body.append(logToggle, log);

  panel.replaceChildren(header, body);
  if (typeof _makePopupDraggable === 'function') _makePopupDraggable(panel, header);
  _midiSyncFitButtons();
}

// Shows the panel when hidden, hides it when shown.
function midiImportTogglePanel() {
  const panel = _midiEl('midiPanel');
  if (!panel) return;
  _midiBuildPanel();
  panel.hidden = !panel.hidden;
  if (!panel.hidden) _midiSyncFitButtons();
}

// ---- log --------------------------------------------------------------------------------------

function _midiLog(line) {
  const log = _midiEl('midiLog');
  if (log) log.textContent += line + '\n';
}

function _midiClearLog() {
  const log = _midiEl('midiLog');
  if (log) log.textContent = '';
  _midiPreviewLogged = '';
}

// ---- tuning, bend range and fit -----------------------------------------------------------------

function _midiSetTuning(key) {
  if (!MIDI_TUNINGS.some(([k]) => k === key)) return;
  _midiTuning = key;
  for (const btn of document.querySelectorAll('#midiPanel .midi-tuning-btn')) {
    btn.classList.toggle('active', btn.dataset.tuning === key);
  }
  if (_midiParsed) _midiRenderStreams();
}

function _midiTuningLabel() {
  const t = MIDI_TUNINGS.find(([k]) => k === _midiTuning);
  return t ? t[1] : '440 TET';
}

// The bend range field's value: a whole number 1..48, anything unreadable counting as 2.
function _midiReadBendRange(text) {
  const v = Math.round(parseFloat(text));
  if (!Number.isFinite(v)) return 2;
  return Math.min(48, Math.max(1, v));
}

function _midiSetFit(fit) {
  _VLMPrefs.set('midiFit', fit === 'audio' ? 'audio' : 'render');
  _midiSyncFitButtons();
}

// Lights the fit button of the preference midiFit and sets the Preferences card's select to it.
function _midiSyncFitButtons() {
  const fit = _VLMPrefs.get('midiFit') === 'audio' ? 'audio' : 'render';
  for (const btn of document.querySelectorAll('#midiPanel .midi-fit-btn')) {
    btn.classList.toggle('active', btn.dataset.fit === fit);
  }
  const select = _midiEl('prefMidiFit');
  if (select) select.value = fit;
}

// ---- loading a file ---------------------------------------------------------------------------

function _midiResetAssignments() {
  _midiNoteAssign = {};
  _midiNoteVoice = {};
  _midiBendNoteAssign = {};
  _midiBendGenericAssign = {};
  _midiCCAssign = {};
}

// Shows whether a file is loaded: the empty note (with its text), the actions.
function _midiShowLoaded(emptyText) {
  const p = _midiParsed;
  const empty = _midiEl('midiEmptyNote');
  if (empty) {
    empty.hidden = !!p;
    if (emptyText) empty.textContent = emptyText;
  }
  const actions = _midiEl('midiActions');
  if (actions) actions.hidden = !(p && (p.notes.length || p.bend.length || Object.keys(p.cc).length));
}

// Loads a MIDI file into the panel: its name, a fresh log and fresh assignments, then the parse
// and the stream list, or the error.
async function _midiHandleFile(file) {
  _midiBuildPanel();
  const token = ++_midiLoadToken;
  const name = _midiEl('midiFileName');
  if (name) name.textContent = file && file.name ? String(file.name) : '';
  _midiClearLog();
  _midiResetAssignments();
  _midiParsed = null;
  let parsed = null;
  let error = null;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (token !== _midiLoadToken) return;
    parsed = _midiParseAutomation(bytes);
    parsed.bendSorted = parsed.bend.slice().sort((a, b) => a.time - b.time);
  } catch (err) {
    if (token !== _midiLoadToken) return;
    error = err;
  }
  if (error || !parsed) {
    _midiLog('Error: ' + (error && error.message ? error.message : String(error)));
    _midiRenderStreams();
    _midiShowLoaded('Could not parse this MIDI file.');
    return;
  }
  _midiParsed = parsed;
  _midiLog(_midiParsedSummary(parsed));
  _midiRenderStreams();
  _midiShowLoaded('No file loaded yet.');
}

// Cancel: back to an empty panel.
function _midiCancel() {
  _midiLoadToken++;
  _midiParsed = null;
  _midiResetAssignments();
  _midiNoteTranspose = {};
  const name = _midiEl('midiFileName');
  if (name) name.textContent = '';
  _midiClearLog();
  _midiRenderStreams();
  _midiShowLoaded('No file loaded yet.');
}

document.addEventListener('DOMContentLoaded', () => {
  _midiBuildPanel();
  // A click anywhere but on an information icon closes the open tooltips.
  document.addEventListener('click', (e) => {
    if (!(e.target.closest && e.target.closest('.midi-info'))) _midiCloseTips();
  });
});
