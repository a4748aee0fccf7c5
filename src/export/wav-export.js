// WAV export: the result resampled to the export rate, with what is heard live baked in (output
// gain and gain envelope, then the Master EQ and Dynamics when they are on),
// coded by the core as a stereo WAV file with the tempo in an "acid" chunk, and saved through the
// native save dialog (or downloaded in a plain browser).

var _VLM_EXPORT_BUTTONS = [      // the transport's export buttons: id, rate (Hz), idle label
  ['exportBtn', 48000, '▽ 48kHz'],
  ['exportBtn44', 44100, '▽ 44.1kHz'],
  ['exportBtn96', 96000, '▽ 96kHz'],
];
var _VLM_EXPORT_TABLE_MAX = 16384;   // most entries of the gain-envelope table of one export
var _vlmExportTimings = null;        // milliseconds per stage of the last export (diagnostics, benchmarks)

// ---- names and labels --------------------------------------------------------------------------

function _exportRateLabel(rate) {
  if (rate === 44100) return '44k1';
  if (rate === 96000) return '96k';
  return '48k';
}

function _exportDepthLabel(bits) {
  return bits === 32 ? '32bitf' : bits + 'bit';
}

// Only letters, digits, "_", "-", white space and "." survive; white space runs become "_"; a
// final ".wav" goes. The result is always a plain file name, never a path.
function _exportCleanBase(text) {
  return String(text || '').replace(/[^a-zA-Z0-9_\-\s.]/g, '').replace(/\s+/g, '_').replace(/\.wav$/i, '');
}

// The source file's name without its extension ("" without a source).
function _exportSourceBase() {
  const name = typeof uploadedFileName === 'string' ? uploadedFileName : '';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function _exportSourceStem() {
  return (_exportSourceBase() || 'VLM') + '_reverse';
}

// The file name for a rate and depth from the export name field, else from the source's name.
function _exportFileName(rate, bits) {
  const field = document.getElementById('exportFilenameInput');
  let base = _exportCleanBase(field ? field.value : '');
  if (!base) base = _exportCleanBase(_exportSourceStem());
  return base + '_' + _exportRateLabel(rate) + '_' + _exportDepthLabel(bits) + '.wav';
}

// ---- settings read from other subsystems ------------------------------------------------------

function _exportPref(key) {
  try {
    return typeof _VLMPrefs !== 'undefined' && _VLMPrefs && typeof _VLMPrefs.get === 'function' ? _VLMPrefs.get(key) : undefined;
  } catch (err) {
    return undefined;
  }
}

// 16, 24 or 32 (float); 24 when the preference gives nothing usable.
function _exportBitDepth() {
  const bits = parseInt(_exportPref('exportBitDepth'), 10);
  return bits === 16 || bits === 24 || bits === 32 ? bits : 24;
}

// The tempo control's value, or 0 (no tempo chunk) when it is empty or not a number.
function _exportTempo() {
  const el = document.getElementById('bpm');
  const bpm = el ? parseFloat(el.value) : NaN;
  return Number.isFinite(bpm) && bpm > 0 ? bpm : 0;
}

function _exportOutputGainDb() {
  return typeof outputGainDb === 'number' && Number.isFinite(outputGainDb) ? outputGainDb : 0;
}

// ---- audio stages -----------------------------------------------------------------------------

function _exportNewBuffer(channels, length, sampleRate) {
  return new AudioBuffer({ numberOfChannels: channels, length: Math.max(1, length), sampleRate });
}

// The platform's band-limited resampler: the buffer played into an offline context at the rate.
async function resampleBuffer(buffer, targetSampleRate) {
  if (!buffer || buffer.sampleRate === targetSampleRate) return buffer;
  const length = Math.max(1, Math.round(buffer.length * targetSampleRate / buffer.sampleRate));
  const ctx = new OfflineAudioContext(buffer.numberOfChannels, length, targetSampleRate);
  const src = ctx.createBufferSource();
  src.buffer = buffer;
  src.connect(ctx.destination);
  src.start(0);
  return ctx.startRendering();
}

// A new buffer with the output gain and the result's gain envelope applied (the envelope through
// a table of at most 16384 entries, read per sample by linear interpolation in the core); the
// buffer itself when neither is active.
function _bakeOutGainAndEnv(buffer) {
  if (!buffer) return buffer;
  const db = _exportOutputGainDb();
  const g = db === 0 ? 1 : Math.pow(10, db / 20);
  const env = _masterGainEnvApplies();
  if (g === 1 && !env) return buffer;
  const n = buffer.length;
  const size = Math.max(2, Math.min(n, _VLM_EXPORT_TABLE_MAX));
  const table = new Float32Array(size);
  for (let k = 0; k < size; k++) table[k] = (env ? getMasterGainValue(k / (size - 1)) : 1) * g;
  const out = _exportNewBuffer(buffer.numberOfChannels, n, buffer.sampleRate);
  vlmWithAllocations((take) => _gainApplyTableToBuffer(buffer, take(vlmPutF32(table)), size, out));
  return out;
}

function _exportSetButtons(label) {
  for (const [id, , idle] of _VLM_EXPORT_BUTTONS) {
    const btn = document.getElementById(id);
    if (!btn) continue;
    btn.disabled = label !== null;
    _tdSplitLabel(btn, label === null ? idle : label);
  }
}

// One master-stage bake; a failure is logged and the audio goes on without that stage.
async function _exportBakeStage(buffer, bakeName, busyLabel, logTag) {
  const bake = window[bakeName];
  if (typeof bake !== 'function') return buffer;
  _exportSetButtons(busyLabel);
  try {
    return (await bake(buffer)) || buffer;
  } catch (err) {
    console.error(logTag, err);
    return buffer;
  } finally {
    _exportSetButtons(null);
  }
}

// The WAV file of a buffer (first two channels; a mono buffer on both sides), coded in the core.
async function _exportEncode(buffer, bits, bpm) {
  if (!vlmCore) await vlmCoreLoad();
  const ex = _vlmCoreExports();
  const n = buffer.length;
  const size = ex.vlm_wav_file_size(n, bits, bpm) >>> 0;
  if (!size) throw new Error('The sound is too long for a WAV file at this bit depth.');
  return vlmWithAllocations((take) => {
    const l = take(vlmPutF32(buffer.getChannelData(0)));
    const r = buffer.numberOfChannels > 1 ? take(vlmPutF32(buffer.getChannelData(1))) : l;
    const out = take(vlmAlloc(size));
    const written = ex.vlm_wav_encode(l, r, n, buffer.sampleRate, bits, bpm, out) >>> 0;
    if (written !== size) throw new Error('WAV encoding failed.');
    return vlmU8(out, size).slice();
  });
}

// ---- saving -----------------------------------------------------------------------------------

function _exportBaseName(path) {
  const parts = String(path).split(/[\\/]/);
  return parts[parts.length - 1] || String(path);
}

function _exportShowToast(text) {
  if (typeof window._projShowToast === 'function') window._projShowToast(text);
  else if (typeof showToast === 'function') showToast(text);
}

function _exportDownload(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  // The download has taken its copy by the time the click returns; a minute is ample.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  return name;
}

// Native save dialog in the preferred export folder; the chosen folder becomes the new one.
// Resolves the path written, or null when cancelled or failed (a failure is reported).
async function _exportSaveInHost(bytes, name) {
  const folder = String(_exportPref('exportFolder') || '');
  const defaultPath = folder ? folder.replace(/\/+$/, '') + '/' + name : name;
  let path;
  try {
    path = await window.vlmHost.dialog.save({ defaultPath, filters: [{ name: 'WAV Audio', extensions: ['wav'] }] });
    if (!path) return null;
    const chosenFolder = String(path).replace(/[\\/][^\\/]*$/, '').replace(/[\\/]+$/, '');
    if (chosenFolder && typeof _VLMPrefs !== 'undefined' && _VLMPrefs) _VLMPrefs.set('exportFolder', chosenFolder);
    await window.vlmHost.fs.writeFile(path, bytes);
  } catch (err) {
    if (typeof vlmIsCancel === 'function' && vlmIsCancel(err)) return null;
    console.error('[VLM] WAV save failed:', err);
    const reason = String(err && err.message ? err.message : err);
    const message = 'The WAV file could not be saved.' + (reason ? '\n\n' + reason : '');
    if (typeof adAlert === 'function') adAlert(message, { icon: '✕', title: 'Export Failed' });
    return null;
  }
  _exportShowToast('Saved: ' + _exportBaseName(path));
  return path;
}

// ---- the export -------------------------------------------------------------------------------

// Exports the result at the rate; resolves the path (host) or file name (browser) written, or null.
async function exportWAV(targetSampleRate = 48000) {
  if (!processedBuffer) {
    if (typeof adAlert === 'function') await adAlert('Please process audio first.', { title: 'No Audio', icon: '⚠' });
    return null;
  }
  const timings = {};
  let mark = performance.now();
  const lap = (stage) => {
    const now = performance.now();
    timings[stage] = now - mark;
    mark = now;
  };
  const bits = _exportBitDepth();
  let buffer = await resampleBuffer(processedBuffer, targetSampleRate);
  lap('resample');
  if (!vlmCore) await vlmCoreLoad();
  buffer = _bakeOutGainAndEnv(buffer);
  lap('gain');
  if (_meqNeedsBake()) buffer = await _exportBakeStage(buffer, '_meqBakeOffline', '⏳ Baking EQ…', '[MEQ export] Offline render failed:');
  lap('eq');
  if (_mdynIsActive()) buffer = await _exportBakeStage(buffer, '_dynBakeOffline', '⏳ Baking Dyn…', '[Dynamics export] Offline render failed:');
  lap('dynamics');
  const bytes = await _exportEncode(buffer, bits, _exportTempo());
  // The samples are in the bytes now; the save may wait on a dialog for as long as the user likes.
  buffer = null;
  lap('encode');
  const name = _exportFileName(targetSampleRate, bits);
  const saved = isHost ? await _exportSaveInHost(bytes, name) : _exportDownload(bytes, name);
  lap('save');
  _vlmExportTimings = timings;
  return saved;
}

// ---- the file-name dialog ---------------------------------------------------------------------

function _exportDialogRateLabel(rate) {
  if (rate === 44100) return '44.1 kHz';
  if (rate === 96000) return '96 kHz';
  return '48 kHz';
}

function _exportDialogDepthLabel(bits) {
  return bits === 32 ? '32-bit float' : bits + '-bit';
}

// ---- export dialogs -----------------------------------------------------------------------------

// The file-name field of an export dialog, filled from the export name field.
function _exportDialogNameInput(cls, id) {
  const input = vlmMakeEl('input', cls);
  input.id = id;
  input.type = 'text';
  input.placeholder = 'filename (auto)';
  input.spellcheck = false;
  const field = document.getElementById('exportFilenameInput');
  input.value = field ? field.value : '';
  return input;
}

// Copies the dialog's file name into the export name field; a changed name counts as the user's
// own edit, so a later import keeps it.
function _exportDialogAdoptName(value) {
  const field = document.getElementById('exportFilenameInput');
  if (!field) return;
  if (field.value !== value) field.dataset.userEdited = '1';
  field.value = value;
}

// The row of Cancel and the primary button, classes from `prefix` ("<prefix>-btn", "<prefix>-primary").
function _exportDialogButtons(prefix, goText, goId, cancelId) {
  const row = vlmMakeEl('div', prefix + '-buttons');
  const cancel = vlmMakeEl('button', prefix + '-btn', 'Cancel');
  cancel.type = 'button';
  if (cancelId) cancel.id = cancelId;
  const go = vlmMakeEl('button', prefix + '-btn ' + prefix + '-primary', goText);
  go.type = 'button';
  go.id = goId;
  row.appendChild(cancel);
  row.appendChild(go);
  return { row, cancel, go };
}

// Shows an export dialog: Cancel, Escape in a field and a click that starts and ends on the
// backdrop close it; the primary button and Enter in a field confirm. The first field gets the focus.
function _exportDialogShow(overlay, { buttons, fields, confirm }) {
  const close = () => overlay.remove();
  buttons.cancel.addEventListener('click', close);
  buttons.go.addEventListener('click', confirm);
  for (const el of fields) {
    el.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); confirm(); }
      else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); }
    });
  }
  overlay.addEventListener('mousedown', (e) => { overlay._pressOnBackdrop = e.target === overlay; });
  overlay.addEventListener('click', (e) => { if (e.target === overlay && overlay._pressOnBackdrop) close(); });
  document.body.appendChild(overlay);
  fields[0].focus();
  fields[0].select();
  return close;
}

function _tdCloseExportDialog() {
  for (const el of document.querySelectorAll('.td-export-overlay')) el.remove();
}

function _tdExportWithDialog(sampleRate) {
  const rate = sampleRate || 48000;
  _tdCloseExportDialog();
  const overlay = vlmMakeEl('div', 'td-export-overlay');
  overlay.id = 'tdExportOverlay';
  const box = vlmMakeEl('div', 'td-export-box');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.appendChild(vlmMakeEl('div', 'td-export-title',
    '▽ Export: ' + _exportDialogRateLabel(rate) + ' / ' + _exportDialogDepthLabel(_exportBitDepth())));
  box.appendChild(vlmMakeEl('label', 'td-export-label', 'Filename (leave blank to use source name)'));
  const row = vlmMakeEl('div', 'td-export-row');
  const input = _exportDialogNameInput('td-export-input', 'tdExportNameInput');
  row.appendChild(input);
  row.appendChild(vlmMakeEl('span', 'td-export-ext', '.wav'));
  box.appendChild(row);
  const buttons = _exportDialogButtons('td-export', 'Export ▽', 'tdExportGo');
  box.appendChild(buttons.row);
  overlay.appendChild(box);
  const close = _exportDialogShow(overlay, { buttons, fields: [input], confirm: () => {
    _exportDialogAdoptName(input.value);
    close();
    exportWAV(rate).catch((err) => {
      console.error('[VLM] WAV export failed:', err);
      if (typeof adAlert === 'function') adAlert('The WAV export failed.\n\n' + String(err && err.message ? err.message : err), { icon: '✕', title: 'Export Failed' });
    });
  } });
  return overlay;
}

function _menuExportWAV(sampleRate, event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  _projCloseMenu();
  _tdExportWithDialog(sampleRate);
}

function _exportInstallButtons() {
  for (const [id, rate] of _VLM_EXPORT_BUTTONS) {
    const btn = document.getElementById(id);
    if (btn) btn.addEventListener('click', () => _tdExportWithDialog(rate));
  }
}

document.addEventListener('DOMContentLoaded', _exportInstallButtons);
