// Flatten: the result as heard (Out Gain, its gain envelope, the Master EQ and Dynamics baked in)
// becomes the new source, and the sound goes back to a clean slate so a second pass of effects
// can be stacked on the first. The tempo, loops, the source's envelope, Microfade, the chain order,
// Match Level, Safe Mode and the re-process undo levels stay; playback is not stopped.

var _flattenRunning = false;        // a Flatten is baking or installing (single flight)
var FLATTEN_FILE_LABEL = '⟳ Previous Output'; // what the file name reads afterwards
var FLATTEN_TIMING_CARD_DELAY_MS = 100;        // the Timing & Sync card opens after the waveform has drawn

// The result as heard: a new buffer with the live output stages rendered in, and the stages a
// failed bake had to leave out (by name).
async function _flattenBake(buffer) {
  const missing = [];
  let out = _bakeOutGainAndEnv(buffer);
  if (_meqNeedsBake()) {
    try {
      out = (await _meqBakeOffline(out)) || out;
    } catch (err) {
      console.warn('[Flatten] MEQ bake failed:', err);
      missing.push('Master EQ');
    }
  }
  if (_mdynIsActive()) {
    try {
      out = (await _dynBakeOffline(out)) || out;
    } catch (err) {
      console.warn('[Flatten] Dynamics bake failed:', err);
      missing.push('Master Dynamics');
    }
  }
  return { out, missing };
}

// A source buffer of its own (the bakes may hand back the result itself), with the import's click guard.
function _flattenNewSource(baked) {
  const source = new AudioBuffer({ numberOfChannels: baked.numberOfChannels, length: baked.length,
    sampleRate: baked.sampleRate });
  for (let c = 0; c < baked.numberOfChannels; c++) source.copyToChannel(baked.getChannelData(c), c);
  applyFadeIn(source);
  return source;
}

function _flattenInstall(source) {
  _resetOrigFades();
  originalBuffer = source;
  lastOriginalBuffer = source;
  processedBuffer = null;
  lastProcessedBuffer = null;
  _origChannelData = _snapshotBuffer(source);
  _procChannelData = null;
  hasReprocessed = false;
  _projSetDirty(true);
  _vorlithNoteFlattenBufferSwap(source);
  for (const key of ['_prePosmapL', '_prePosmapR', '_prePosmapDryL', '_prePosmapDryR']) window[key] = null;
}

function _flattenResetSound(bpm) {
  setInputGainDb(0);
  _drawVorlithGainDial('vorlithInGainCanvas', 'vorlithInGainVal', 0);
  _resetAllParamsToDefault();
  _resetAutomToDefaults();
  setOutputGainDb(0);
  masterGainEnvPoints = _gainEnvFlat();
  masterGainEnvEnabled = false;
  drawMasterGainEnv();
  meqReset();
  _mdynApplyStored(null, true);
  // The parameter reset wrote the default tempo; the user's stays.
  if (Number.isFinite(bpm)) {
    const slider = document.getElementById('bpm');
    const field = document.getElementById('bpmInput');
    if (slider) slider.value = String(bpm);
    if (field) field.value = bpm.toFixed(3);
  }
  // No re-apply: there is no result to remap, and without a cache a re-apply would render.
  _resetPosmapAndSlicer({ reapply: false });
  syncLayerStatesToDOM();
  updateAllValueDisplays();
}

function _flattenShowClean() {
  buildLoopedBuffer();
  drawOriginalWaveform(originalBuffer);
  const origEmpty = document.getElementById('waveformOriginalEmpty');
  if (origEmpty) origEmpty.hidden = true;
  drawProcessedWaveform();
  const procEmpty = document.getElementById('waveformProcessedEmpty');
  if (procEmpty) procEmpty.hidden = false;
  _resetFadeHandles();
  _vlmSetDisabled(['playOriginalBtn', 'playFromBeginningBtn', 'processBtn'], false);
  // Nothing is left for these to act on until the next render.
  _vlmSetDisabled(['playProcessedBtn', 'exportBtn', 'exportBtn44', 'exportBtn96', 'reprocessBtn', 'reverseBtn',
    'normaliseBtn', 'normaliseBtnDrw', 'abCompareBtn'], true);
  const name = document.getElementById('fileName');
  if (name) name.textContent = FLATTEN_FILE_LABEL;
  updateFileInfoDisplay();
  drawPosMapCanvas();
}

function _flattenTellMissing(missing) {
  if (missing.length === 0) return;
  const what = missing.join(' and ');
  _vlmAlert('The ' + what + ' could not be rendered into the audio, so the new original does not carry '
    + (missing.length > 1 ? 'them' : 'it') + '.\n\nEverything else was flattened as usual.',
  { icon: '⚠', title: 'Flattened Without ' + what });
}

// Flatten. Resolves true when a new source was installed.
async function sendBufferToOriginalAndReset() {
  if (!processedBuffer) {
    _vlmAlert('Process the audio first, then click Send Buffer.', { icon: '⚠', title: 'Nothing to Send' });
    return false;
  }
  // One at a time, and never under a render that is about to replace the result.
  if (_flattenRunning || _processAudioRunning) return false;
  _flattenRunning = true;
  const btn = document.getElementById('mstrFlattenBtn');
  if (btn) btn.disabled = true;
  try {
    const bpmEl = document.getElementById('bpm');
    const bpm = bpmEl ? parseFloat(bpmEl.value) : NaN;
    const { out, missing } = await _flattenBake(processedBuffer);
    _flattenInstall(_flattenNewSource(out));
    _flattenResetSound(bpm);
    _flattenShowClean();
    if (_openTimingCardAfterLoad) {
      _openTimingCardAfterLoad = false;
      setTimeout(() => _openTimingCard(), FLATTEN_TIMING_CARD_DELAY_MS);
    }
    _flattenTellMissing(missing);
    return true;
  } finally {
    _flattenRunning = false;
    if (btn) btn.disabled = false;
  }
}

document.addEventListener('DOMContentLoaded', () => {
  const btn = document.getElementById('mstrFlattenBtn');
  if (btn) btn.addEventListener('click', () => {
    sendBufferToOriginalAndReset().catch((err) => console.error('[Flatten]', err));
  });
});
