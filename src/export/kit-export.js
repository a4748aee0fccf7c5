// Slice exports: one slot as a 24-bit WAV file, or every slot as a sampler kit (a ZIP archive of
// one folder holding the slot WAVs, a SoundFont 2 instrument, a MIDI file and a Decent Sampler
// preset). Every slot is rendered from the remapper's cached wet render, so no new render is needed.

var _KIT_ZIP_LEVEL = 6;
var _kitExportTimings = null;  // milliseconds per stage of the last kit (diagnostics, benchmarks)

function _kitHasCache() {
  return !!(_prePosmapL && _prePosmapR);
}

function _kitSliceFileName(base, k, n) {
  return base + '_slice_' + k + '_of_' + n + '.wav';
}

async function _exportSliceToWAV(slot) {
  if (!_kitHasCache()) {
    await adAlert('Process audio first, then open the slicer to export slices.', { title: 'No Audio', icon: '⚠' });
    return false;
  }
  const n = _slicerMap ? _slicerMap.length : 0;
  if (!Number.isInteger(slot) || slot < 0 || slot >= n) return false;
  let bytes;
  try {
    if (!vlmCore) await vlmCoreLoad();
    const out = await _renderSliceBuffer(slot);
    if (!out) return false;
    bytes = _encodeWAV24(out.L, out.R, out.sr);
  } catch (err) {
    console.error('[VLM] slice export failed:', err);
    await adAlert('Export failed: ' + String(err && err.message ? err.message : err), { title: 'Export Error', icon: '✕' });
    return false;
  }
  const name = _kitSliceFileName(_sliceExportBase(false), slot + 1, n);
  return _vlmSaveBlob(new Blob([bytes], { type: 'audio/wav' }), name, 'WAV Audio', ['wav']);
}

// The question for the starting note; resolves the typed text, or null when cancelled.
function _kitAskStartNote(n) {
  const message = 'Choose the starting note for slice 1: enter a note name or MIDI number.\n' +
    'Slices map chromatically upward from there.\n\n' +
    'Default: C3 (MIDI 60)  →  ' + [60, 61, 62].map(_midiNoteName).join(' · ') + ' … ' +
    _midiNoteName(Math.min(127, 59 + n));
  return adPrompt(message, {
    icon: '🎹', title: 'Export Kit: Starting Note', defaultValue: 'C3',
    placeholder: 'e.g. C3, F#4, or 60', confirmLabel: 'Export Kit',
  });
}

// Resolves true once the kit was handed to the save, false otherwise.
async function exportSlicerKit(startNote) {
  if (!_kitHasCache()) {
    await adAlert('Process audio first, then open the slicer to export a kit.', { title: 'No Audio', icon: '⚠' });
    return false;
  }
  const n = _slicerMap ? _slicerMap.length : 0;
  if (n < 1) {
    await adAlert('No slices found.', { title: 'No Slices', icon: '⚠' });
    return false;
  }
  if (typeof JSZip !== 'function') {
    await adAlert('The kit couldn’t be built because a part of the app failed to load. Please restart the app.',
      { title: 'Export Unavailable', icon: '⚠' });
    return false;
  }
  let start = startNote;
  if (start === undefined || start === null) {
    const text = await _kitAskStartNote(n);
    if (text === null) return false;
    start = _parseMidiNote(text);
  }
  start = _kitStartNote(start, n);

  let blob;
  let fileName;
  const timings = {};
  let mark = performance.now();
  const lap = (stage) => { const now = performance.now(); timings[stage] = now - mark; mark = now; };
  try {
    if (!vlmCore) await vlmCoreLoad();
    const base = _sliceExportBase(true);
    const zip = new JSZip();
    const folder = zip.folder(base);
    const slots = [];
    const names = [];
    for (let k = 0; k < n; k++) {
      const out = await _renderSliceBuffer(k, k);
      if (!out) throw new Error('slice ' + (k + 1) + ' could not be rendered');
      slots.push(out);
    }
    lap('render');
    slots.forEach((out, k) => {
      const name = _kitSliceFileName(base, k + 1, n);
      names.push(name);
      folder.file(name, _encodeWAV24(out.L, out.R, out.sr));
    });
    lap('wav');
    folder.file(base + '.sf2', _buildSF2(slots, start, base, _slicerLoopEnabled, _kitExportId()));
    folder.file(base + '.mid', _buildMIDI(slots, start, base, _vlmTempoBpm()));
    folder.file(base + '.dspreset', _buildDecentSampler(names, start, base, _slicerLoopEnabled));
    slots.length = 0;  // the samples are in the archive's files now
    lap('files');
    blob = await zip.generateAsync({ type: 'blob', compression: 'DEFLATE', compressionOptions: { level: _KIT_ZIP_LEVEL } });
    lap('zip');
    fileName = base + '_kit.zip';
  } catch (err) {
    console.error('[VLM] kit export failed:', err);
    await adAlert('Export failed: ' + String(err && err.message ? err.message : err), { title: 'Export Error', icon: '✕' });
    return false;
  }
  const saved = await _vlmSaveBlob(blob, fileName, 'ZIP Archive', ['zip']);
  lap('save');
  _kitExportTimings = timings;
  return saved;
}
