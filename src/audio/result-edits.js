// Edits of the finished result: re-process (the result through the chain again, stacked), one
// level of undo and redo, reverse and normalise to -1 dBFS. Every edit works on the fade-free copy
// `_procChannelData` and lays the output fades over it again, so a fade can always be shortened or
// removed. An undo or redo level is { channels, sampleRate }: fade-free copies of the channels and
// the rate they play at, which a source or project loaded meanwhile may no longer share.
// The sample loops (peak scan, gain, reverse) run in the core, a block of each channel at a time, so
// a long result never needs a copy of itself in core memory.

var _EDITS_BLOCK_FRAMES = 262144;             // frames per channel through core memory per call (1 MB)
var _EDITS_NORMALISE_TARGET = Math.pow(10, -1 / 20); // -1 dBFS
var _EDITS_NORMALISE_MIN_DB = 0.01;           // a smaller correction is reported as already there

// ---- sample loops in the core -------------------------------------------------------------------

// Runs fn(exports, left, right, count) over the channels in pairs, each block of both copied into
// core memory (a lone channel is paired with a copy of itself); with `write` set the blocks are
// copied back.
function _editsEachBlock(channels, write, fn) {
  const n = channels.length ? channels[0].length : 0;
  if (n === 0) return;
  const ex = _vlmCoreExports();
  const block = Math.min(n, _EDITS_BLOCK_FRAMES);
  vlmWithAllocations((take) => {
    const l = take(vlmAllocF32(block));
    const r = take(vlmAllocF32(block));
    for (let c = 0; c < channels.length; c += 2) {
      const a = channels[c];
      const b = c + 1 < channels.length ? channels[c + 1] : null;
      for (let start = 0; start < n; start += block) {
        const count = Math.min(block, n - start);
        vlmF32(l, count).set(a.subarray(start, start + count));
        vlmF32(r, count).set((b || a).subarray(start, start + count));
        fn(ex, l, r, count);
        if (!write) continue;
        a.set(vlmF32(l, count), start);
        if (b) b.set(vlmF32(r, count), start);
      }
    }
  });
}

// The largest |sample| over every channel.
function _editsPeak(channels) {
  let peak = 0;
  _editsEachBlock(channels, false, (ex, l, r, count) => {
    peak = Math.max(peak, ex.vlm_peak_abs(l, r, count));
  });
  return peak;
}

// Every sample of every channel times gain, in place.
function _editsScale(channels, gain) {
  _editsEachBlock(channels, true, (ex, l, r, count) => ex.vlm_render_scale(l, r, count, gain));
}

// Reverses each channel in place: the outermost blocks at the front and the back are each reversed
// in the core and trade places, working inwards; a middle sample stays where it is.
function _editsReverse(channels) {
  const n = channels.length ? channels[0].length : 0;
  if (n < 2) return;
  const ex = _vlmCoreExports();
  const block = Math.min(Math.floor(n / 2), _EDITS_BLOCK_FRAMES);
  vlmWithAllocations((take) => {
    const front = take(vlmAllocF32(block));
    const back = take(vlmAllocF32(block));
    for (const ch of channels) {
      for (let lo = 0, hi = n; hi - lo >= 2;) {
        const s = Math.min(block, Math.floor((hi - lo) / 2));
        vlmF32(front, s).set(ch.subarray(lo, lo + s));
        vlmF32(back, s).set(ch.subarray(hi - s, hi));
        ex.vlm_render_reverse(front, back, s);
        ch.set(vlmF32(back, s), lo);
        ch.set(vlmF32(front, s), hi - s);
        lo += s;
        hi -= s;
      }
    }
  });
}

// ---- the fade-free copy -------------------------------------------------------------------------

// Copies of the fade-free channels (a snapshot of processedBuffer when there is no fade-free copy).
function _copyProcChannelData() {
  if (_procChannelData) return _procChannelData.map((ch) => new Float32Array(ch));
  return _snapshotBuffer(processedBuffer);
}

// A new buffer holding the result without its output fades, at the result's own rate.
function _fadeFreeProcessed() {
  if (!processedBuffer) return null;
  initAudioContext();
  return _audioBufferFromChannels(_procChannelData || _snapshotBuffer(processedBuffer), processedBuffer.sampleRate);
}

// A level of undo or redo: the current result, fade-free, with its rate.
function _editsCurrentLevel() {
  return { channels: _copyProcChannelData(), sampleRate: processedBuffer.sampleRate };
}

function _editsSetUndo(level) {
  _undoProcChannelData = level;
  _vlmSetDisabled(['undoReprocessBtn'], !level);
}

function _editsSetRedo(level) {
  _redoProcChannelData = level;
  _vlmSetDisabled(['redoReprocessBtn'], !level);
}

// ---- redraws ------------------------------------------------------------------------------------

function _editsRedrawResult() {
  const canvas = document.getElementById('waveformProcessed');
  try {
    if (canvas) resizeCanvasToDisplaySize(canvas, canvas.getContext('2d'));
    drawProcessedWaveform();
  } catch (err) {
    console.error('drawProcessedWaveform:', err);
  }
  _updateFadeHandleUI();
}

function _editsRedrawAutomation() {
  try { drawAutomCanvas(); } catch (err) { console.error('drawAutomCanvas:', err); }
}

// processedBuffer becomes a new buffer built from fade-free channels (kept as the fade-free copy) at
// sampleRate, with the output fades over it; playback of the old buffer continues on the new one.
function _editsInstallResult(channels, sampleRate) {
  const old = processedBuffer;
  const buffer = _audioBufferFromChannels(channels, sampleRate);
  _procChannelData = channels;
  _wfPeaksInvalidate(buffer);
  _reapplyOutputFades(buffer);
  processedBuffer = buffer;
  lastProcessedBuffer = buffer;
  // A new source drops the result but keeps the levels: a level may bring a result back.
  const empty = document.getElementById('waveformProcessedEmpty');
  if (empty) empty.hidden = true;
  _vlmSetDisabled(_VLM_RESULT_BUTTONS, false);
  if (_vlmSourceLoaded()) _vlmSetDisabled(['abCompareBtn'], false);
  _showFadeHandles(true);
  _editsRedrawResult();
  return _followProcessedSwap(old);
}

// ---- re-process, undo and redo ------------------------------------------------------------------

// The result through the current chain again. The undo level, the cleared redo and the re-process
// mark are committed only once the render has completed: a render that never ran (one already
// running, a question declined) keeps the older levels.
async function reprocessAudio() {
  if (!processedBuffer) {
    await _vlmAlert('Nothing to re-process yet. Render the audio first.', { icon: '⚠', title: 'No Audio' });
    return false;
  }
  if (_processAudioRunning) return false;
  const level = _editsCurrentLevel();
  const input = _fadeFreeProcessed();
  const ok = await processAudio(input);
  if (!ok) return false;
  _editsSetUndo(level);
  _editsSetRedo(null);
  hasReprocessed = true;
  return true;
}

function undoReprocess() {
  if (!_undoProcChannelData) return;
  initAudioContext();
  const level = _undoProcChannelData;
  _editsSetRedo(processedBuffer ? _editsCurrentLevel() : null);
  _editsSetUndo(null);
  _editsInstallResult(level.channels, level.sampleRate);
}

function redoReprocess() {
  if (!_redoProcChannelData) return;
  initAudioContext();
  const level = _redoProcChannelData;
  _editsSetUndo(processedBuffer ? _editsCurrentLevel() : null);
  _editsSetRedo(null);
  _editsInstallResult(level.channels, level.sampleRate);
}

// ---- reverse ------------------------------------------------------------------------------------

// Reverses the fade-free result in place and lays the fades over it again, so they stay at the
// start and the end. Reversing again restores it, so this is no undo step.
function reverseProcessed() {
  if (!processedBuffer) return;
  if (!_procChannelData) _procChannelData = _snapshotBuffer(processedBuffer);
  _editsReverse(_procChannelData);
  _procChannelData.forEach((ch, c) => processedBuffer.copyToChannel(ch, c));
  _reapplyOutputFades(processedBuffer);
  _wfPeaksInvalidate(processedBuffer);
  _projSetDirty(true);
  _editsRedrawResult();
}

// ---- normalise ----------------------------------------------------------------------------------

function _editsShowNormalise(text, title) {
  const el = document.getElementById('normaliseResult');
  if (!el) return;
  el.textContent = text;
  el.title = title;
}

function _editsPeakDbText(peak) {
  return (20 * Math.log10(peak)).toFixed(2);
}

// The result's peak (fades included); false when there is no result or it is silent (with the alert).
function _editsNormalisePeak() {
  if (!processedBuffer) return false;
  const peak = _editsPeak(_editsChannelsOf(processedBuffer));
  if (peak > 0) return peak;
  _vlmAlert('The processed audio is completely silent. Nothing to normalise.', { icon: '⚠', title: 'Silent Audio' });
  return false;
}

// The buffer's own channel arrays (no copies).
function _editsChannelsOf(buffer) {
  const out = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) out.push(buffer.getChannelData(c));
  return out;
}

// Brings the result's peak to -1 dBFS, one undo level. The peak is measured again after the Output
// Gain question, so a render that landed while it stood open gets its own gain.
async function normaliseAudio() {
  if (!processedBuffer || !audioContext) return;
  let peak = _editsNormalisePeak();
  if (!peak) return;
  const outDb = typeof outputGainDb === 'number' && Number.isFinite(outputGainDb) ? outputGainDb : 0;
  if (outDb > 0) {
    const ok = await _vlmConfirm('The Output Gain dial is set to +' + outDb.toFixed(1) + ' dB.\n\n' +
      'Normalise targets −1 dBFS in the audio data, but the output gain dial adds on top of that during playback. ' +
      'This will clip.\n\nConsider resetting the Output Gain dial to 0 dB before normalising, or proceed anyway.',
    { icon: '⚠', title: 'Output Gain Active', cancelLabel: 'Cancel', confirmLabel: 'Normalise Anyway' });
    if (!ok) return;
    peak = _editsNormalisePeak();
    if (!peak) return;
  }
  const gain = _EDITS_NORMALISE_TARGET / peak;
  const gainDb = 20 * Math.log10(gain);
  if (Math.abs(gainDb) < _EDITS_NORMALISE_MIN_DB) {
    _editsShowNormalise('✓ OK', 'Peak was ' + _editsPeakDbText(peak) + ' dBFS, already at −1 dBFS');
    return;
  }
  _editsSetUndo(_editsCurrentLevel());
  _editsSetRedo(null);
  if (!_procChannelData) _procChannelData = _snapshotBuffer(processedBuffer);
  _editsScale(_editsChannelsOf(processedBuffer), gain);
  _editsScale(_procChannelData, gain);
  _wfPeaksInvalidate(processedBuffer);
  _projSetDirty(true);
  _editsRedrawResult();
  _editsRedrawAutomation();
  _editsShowNormalise((gainDb >= 0 ? '+' : '') + gainDb.toFixed(1) + ' dB',
    'Peak was ' + _editsPeakDbText(peak) + ' dBFS → ' + (gainDb >= 0 ? 'boosted' : 'reduced') + ' by ' +
    Math.abs(gainDb).toFixed(2) + ' dB to reach −1 dBFS');
}

// ---- controls -----------------------------------------------------------------------------------

function _editsInstallControls() {
  const on = (id, fn) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener('click', fn);
  };
  on('reprocessBtn', () => { reprocessAudio(); });
  on('undoReprocessBtn', () => undoReprocess());
  on('redoReprocessBtn', () => redoReprocess());
  on('reverseBtn', () => reverseProcessed());
  on('normaliseBtn', () => { normaliseAudio(); });
  on('normaliseBtnDrw', () => { normaliseAudio(); });
}

document.addEventListener('DOMContentLoaded', _editsInstallControls);
