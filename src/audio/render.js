// The offline render: reverses the source, appends the reverse-build tail and the silence, runs
// every powered layer over the reversed signal, applies the output stage, turns the result back
// to forward time, adds the dry signal and applies Match Level, the remapper and Safe Mode.
//
// Stage contract (for the effect layers):
// - During processAudio() the signal lives in core memory as `vlmWire` = { L, R, n, sr }: byte
//   offsets of two float32 arrays of n samples in reversed time (wire index i is output time
//   (n - 1 - i) / n), and the sample rate.
// - Each powered layer of `processOrder` (`layerStates[key]` true) is called through
//   VLM_RENDER_STAGES, with the wire object wherever the layer takes a channel pair, e.g.
//   `await applyReverseReverb(vlmWire, vlmWire, sr, tailSamples)`, `applyFilters(vlmWire, sr)`.
//   After the chain `applySpatialEffects(vlmWire, sr)` always runs. A stage works in place on the
//   arrays at wire.L / wire.R; scratch core memory it allocates is its own to free (try/finally).
// - `vlmStageLanes(keys)` (only while a stage runs) maps each render array key to the byte offset
//   of a float32 array of vlmWire.n values in reversed time (control units, or the mapping of the
//   render array table), or 0 when that parameter is not automated. The render frees them when
//   the stage returns, so a stage must not keep the offsets. `vlmStageLanesForCore(keys)` gives
//   arrays of the call's own, for a core call that converts them in place.
// - `vlmRenderSeed` is the seed stages pass to their random generators, drawn afresh for every
//   render, so two renders of the same settings differ where a stage draws at random.
// - After the dry signal, `_vlmRemapStage(vlmWire, sr, sourceStart)` (src/remap/posmap-apply.js)
//   rewrites the forward result in place while `_posMapEnabled` is set and n > 1.
// - A stage runs its kernel through `await vlmCoreRun(fn, args)` (js/vlm-core-jobs.js), which takes
//   the call and copies of the regions it names to a worker, so the page keeps drawing meanwhile.
// - Between its long passes the render lets the page run its tasks and draw (_vlmRenderSignal
//   awaits _vlmYieldToPage), so a stage must not hold typed-array views across an await.

var processedBuffer = null;        // the result with the output fades (AudioBuffer, stereo, source rate)
var lastProcessedBuffer = null;    // the result the displays show
var _procChannelData = null;       // [left, right] Float32Arrays: the result without output fades
var _processAudioRunning = false;  // a render is under way (single flight)
var hasReprocessed = false;        // the current result is a re-process stack
var _hasProcessed = false;         // a render exists
var _undoProcChannelData = null;   // undo level { channels (fade-free Float32Arrays), sampleRate (Hz) } or null
var _redoProcChannelData = null;   // redo level, the same shape, or null
var _automEnvArrays = {};          // array key -> Float32Array (reversed time) of the last render, built on first read
var _prePosmapL = null;            // pre-remap cache: forward wet after DC removal (Float32Array)
var _prePosmapR = null;
var _prePosmapDryL = null;         // forward dry signal, zeros where there is none
var _prePosmapDryR = null;
var _prePosmapSampleRate = 44100;  // Hz
var _prePosmapSourceStart = 0;     // samples of silence and tail before the source
var _lastRmsGain = 1.0;            // Match Level gain of the last render
var _lastSafeGain = 1.0;           // Safe Mode reduction of the last render
var _matchLevelEnabled = true;     // Match Level switch (preference "matchLevel")
var _wetGainLinear = 1.0;          // Wet Gain trim as a factor
var _fadeInSec = 0;                // output fade-in, seconds
var _fadeOutSec = 0;               // output fade-out, seconds
var vlmWire = null;                // the render's wire while processAudio() runs
var vlmRenderSeed = _vlmFreshSeed(); // seed for the stages' random generators, new for every render
var _vlmRenderCtx = null;          // the running render's lane table and per-stage allocations
var _vlmYieldPort = null;          // MessageChannel whose messages resume a render that let the page run
var _vlmYieldWaiters = [];         // resolvers of those pauses, oldest first
var VLM_SOFT_LIMIT_THRESHOLD = 0.95; // limiter knee and normaliser ceiling
var VLM_SAFE_MODE_TARGET = Math.pow(10, -1 / 20); // -1 dBFS

var VLM_LAYER_KEYS = ['reverb', 'delay', 'granular', 'pitch', 'comb', 'shimmer', 'distortion', 'hypercomb',
  'chorus', 'ringmod', 'vowelfilter', 'bodeshift', 'filters', 'spectralfreeze'];
var layerStates = window.layerStates || Object.fromEntries(VLM_LAYER_KEYS.map((k) => [k, false]));
var processOrder = window.processOrder || []; // the chain order; effects/chain-order.js starts it as DEFAULT_PROCESS_ORDER

// Layer key -> stage function name and its arguments after the wire (c: the render's context).
var VLM_RENDER_STAGES = {
  reverb: { fn: 'applyReverseReverb', args: (w, c) => [w, w, c.sr, c.tailSamples] },
  delay: { fn: 'applyReverseDelay', args: (w, c) => [w, w, c.sr, c.tailSamples, c.originalSamples] },
  granular: { fn: 'applyGranular', args: (w, c) => [w, w, c.sr, c.tailSamples] },
  pitch: { fn: 'applyPitchShift', args: (w, c) => [w, w, c.sr, c.tailSamples] },
  comb: { fn: 'applyCombFilter', args: (w, c) => [w, w, c.sr, c.tailSamples] },
  shimmer: { fn: 'applyShimmer', args: (w, c) => [w, w, c.sr, c.tailSamples] },
  distortion: { fn: 'applyDistortion', args: (w) => [w] },
  hypercomb: { fn: 'applyHyperComb', args: (w, c) => [w, w, c.sr] },
  chorus: { fn: 'applyChorus', args: (w, c) => [w, c.sr] },
  ringmod: { fn: 'applyRingMod', args: (w, c) => [w, c.sr] },
  vowelfilter: { fn: 'applyVowelFilter', args: (w, c) => [w, c.sr] },
  bodeshift: { fn: 'applyBodeShift', args: (w, c) => [w, c.sr] },
  filters: { fn: 'applyFilters', args: (w, c) => [w, c.sr] },
  spectralfreeze: { fn: 'applySpectralFreeze', args: (w, c) => [w, w, c.sr, c.tailSamples] },
};

// ---- Small pure helpers -----------------------------------------------------------------------

function _vlmFreshSeed() {
  return Math.floor(Math.random() * 4294967296) >>> 0;
}

function softLimit(sample, threshold) {
  const a = Math.abs(sample);
  if (a <= threshold) return sample;
  return Math.sign(sample) * (threshold + Math.tanh(2 * (a - threshold)) / 2);
}

function _computeRMS(L, R, len) {
  if (!(len > 0)) return 0;
  let sum = 0;
  for (let i = 0; i < len; i++) sum += L[i] * L[i] + R[i] * R[i];
  return Math.sqrt(sum / (2 * len));
}

function _vlmEl(id) { return document.getElementById(id); }

// A control's number, or the fallback when it is missing or unreadable.
// The tempo control's value in bpm; 120 when it is empty, not a number or not above 0.
function _vlmTempoBpm() {
  const bpm = _vlmControlNumber('bpm', NaN);
  return bpm > 0 ? bpm : 120;
}

function _vlmControlNumber(id, fallback) {
  const el = _vlmEl(id);
  if (!el) return fallback;
  const v = parseFloat(el.value);
  return Number.isFinite(v) ? v : fallback;
}

function _vlmSetDisabled(ids, disabled) {
  for (const id of ids) {
    const el = _vlmEl(id);
    if (el) el.disabled = disabled;
  }
}

function _vlmAlert(message, options) {
  if (typeof adAlert === 'function') return adAlert(message, options);
  alert(message);
  return Promise.resolve(true);
}

async function _vlmConfirm(message, options) {
  if (typeof adConfirm === 'function') return !!(await adConfirm(message, options));
  return confirm(message);
}

function _vlmInputGainDb() {
  return typeof inputGainDb === 'number' && Number.isFinite(inputGainDb) ? inputGainDb : 0;
}

function _vlmMakeStereoBuffer(length, sampleRate) {
  const ctx = typeof audioContext !== 'undefined' ? audioContext : null;
  if (ctx && typeof ctx.createBuffer === 'function') return ctx.createBuffer(2, length, sampleRate);
  return new AudioBuffer({ length, numberOfChannels: 2, sampleRate });
}

// Lets the page run its queued tasks and draw between the long passes of a render: resolves in a
// task of its own. Timers would be throttled in a hidden page and animation frames stop there.
function _vlmYieldToPage() {
  if (!_vlmYieldPort) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => _vlmYieldWaiters.shift()();
    _vlmYieldPort = channel.port2;
  }
  return new Promise((resolve) => {
    _vlmYieldWaiters.push(resolve);
    _vlmYieldPort.postMessage(0);
  });
}

// Resolves once the processing indicator has been drawn: after the next frame (a frame's paint
// follows its callbacks, so a task queued from the callback runs after it), or after 50 ms where
// no frame comes (a hidden page draws none).
function _vlmIndicatorPainted() {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(finish, 50);
    requestAnimationFrame(() => { _vlmYieldToPage().then(finish); });
  });
}

function _vlmSourceLoaded() {
  return typeof originalBuffer !== 'undefined' && !!originalBuffer;
}

// ---- Output fades -----------------------------------------------------------------------------

// Raised-cosine fades laid over every channel of buffer, each at most half its length.
function _applyOutputFades(buffer, inSec, outSec) {
  if (!buffer) return;
  const n = buffer.length;
  const fin = Math.min(Math.round(buffer.sampleRate * (inSec || 0)), Math.floor(n / 2));
  const fout = Math.min(Math.round(buffer.sampleRate * (outSec || 0)), Math.floor(n / 2));
  if (fin <= 0 && fout <= 0) return;
  // Only the faded ends pass through core memory, so a long result does not grow it: each ramp
  // depends on its own length alone, and an end of f samples is faded as one half of 2f.
  vlmWithAllocations((take) => {
    const ptr = take(vlmAllocF32(2 * Math.max(fin, fout)));
    for (let c = 0; c < buffer.numberOfChannels; c++) {
      const channel = buffer.getChannelData(c);
      if (fin > 0) {
        vlmF32(ptr, fin).set(channel.subarray(0, fin));
        vlmCore.exports.vlm_render_output_fades(ptr, 2 * fin, fin, 0);
        buffer.copyToChannel(vlmF32(ptr, fin), c, 0);
      }
      if (fout > 0) {
        const tail = ptr + 4 * fout;
        vlmF32(tail, fout).set(channel.subarray(n - fout));
        vlmCore.exports.vlm_render_output_fades(ptr, 2 * fout, 0, fout);
        buffer.copyToChannel(vlmF32(tail, fout), c, n - fout);
      }
    }
  });
  _wfPeaksInvalidate(buffer);
}

function _reapplyOutputFades(buffer) {
  if (!buffer) return;
  const half = buffer.duration / 2;
  _fadeInSec = Math.min(_fadeInSec, half);
  _fadeOutSec = Math.min(_fadeOutSec, half);
  if (_fadeInSec > 0 || _fadeOutSec > 0) _applyOutputFades(buffer, _fadeInSec, _fadeOutSec);
}

// ---- Safe Mode --------------------------------------------------------------------------------

function _vlmDb(v) { return 20 * Math.log10(v); }

// Safe Mode readout texts for a render whose peak was `peak` and whose reduction was `gain`.
function _vlmSafeModeTexts(enabled, peak, gain) {
  if (!enabled) return { text: '–', title: '' };
  if (gain < 1) {
    return { text: _vlmDb(gain).toFixed(1) + ' dB',
      title: 'Peak was ' + _vlmDb(peak).toFixed(2) + ' dBFS → reduced by ' + Math.abs(_vlmDb(gain)).toFixed(2) + ' dB' };
  }
  const peakText = peak > 0 ? _vlmDb(peak).toFixed(2) : '−∞';
  return { text: '✓ OK', title: 'Peak was ' + peakText + ' dBFS, no reduction needed' };
}

function _vlmShowSafeMode(texts) {
  const el = _vlmEl('safeModeGainDisplay');
  if (!el) return;
  el.textContent = texts.text;
  el.title = texts.title;
}

function _vlmSafeModeOn() {
  const box = _vlmEl('safeModeCheck');
  return box ? !!box.checked : true;
}

// Safe Mode over a pair in core memory (offsets) or over two Float32Arrays; returns the gain.
function _vlmSafeModeCore(L, R, len) {
  if (typeof L === 'number') {
    return vlmWithAllocations((take) => {
      const peakPtr = take(vlmAllocF64(1));
      const gain = vlmCore.exports.vlm_render_safe_mode(L, R, len, peakPtr);
      return { gain, peak: vlmF64(peakPtr, 1)[0] };
    });
  }
  return vlmWithAllocations((take) => {
    const l = take(vlmPutF32(L.subarray(0, len)));
    const r = take(vlmPutF32(R.subarray(0, len)));
    const peakPtr = take(vlmAllocF64(1));
    const gain = vlmCore.exports.vlm_render_safe_mode(l, r, len, peakPtr);
    if (gain !== 1) {
      L.set(vlmF32(l, len));
      R.set(vlmF32(r, len));
    }
    return { gain, peak: vlmF64(peakPtr, 1)[0] };
  });
}

// The Safe Mode stage (also used by the remapper's quick re-apply): sets _lastSafeGain and the readout.
function _applySafeMode(L, R, len) {
  _lastSafeGain = 1;
  if (!_vlmSafeModeOn()) {
    _vlmShowSafeMode(_vlmSafeModeTexts(false));
    return 1;
  }
  const r = _vlmSafeModeCore(L, R, len);
  _lastSafeGain = r.gain;
  _vlmShowSafeMode(_vlmSafeModeTexts(true, r.peak, r.gain));
  return r.gain;
}

// ---- Automation during a render ---------------------------------------------------------------

// Lane table of one render: array key -> { index, snapshot, range } for every active parameter.
function _vlmBuildLaneTable() {
  const lanes = {};
  _AUTOM_ARRAYS.forEach((laneDef, index) => {
    if (!_automActive(laneDef.from)) return;
    const range = laneDef.map.kind === 'control' ? _automControlRange(laneDef.from) : { min: 0, max: 100 };
    if (laneDef.map.kind === 'bodeFreq') range.bode = _automBodeRange();
    lanes[laneDef.key] = { index, snapshot: _automLaneSnapshot(laneDef.from), range };
  });
  return lanes;
}

function vlmStageLanes(keys) {
  return _vlmStageLaneArrays(keys, true);
}

// Like vlmStageLanes, for a core call that converts the arrays to its kernel's units in place: each
// call gets arrays of its own (freed with the stage), never ones that another call has converted.
function vlmStageLanesForCore(keys) {
  return _vlmStageLaneArrays(keys, false);
}

function _vlmStageLaneArrays(keys, shared) {
  const ctx = _vlmRenderCtx;
  if (!ctx || !ctx.stageOpen) throw new Error('vlmStageLanes is only available while a render stage runs');
  const out = {};
  for (const key of keys) {
    const lane = ctx.lanes[key];
    if (!lane) { out[key] = 0; continue; }
    if (!shared || !ctx.stagePtrs[key]) {
      const ptr = vlmAllocF32(ctx.n);
      ctx.stageAllocs.push(ptr);
      _automFillLane(lane.snapshot, 2, lane.index, lane.range, ctx.sync, ctx.n, ptr);
      if (!shared) {
        out[key] = ptr;
        continue;
      }
      ctx.stagePtrs[key] = ptr;
    }
    out[key] = ctx.stagePtrs[key];
  }
  return out;
}

async function _vlmRunStage(ctx, call) {
  ctx.stageOpen = true;
  ctx.stageAllocs = [];
  ctx.stagePtrs = {};
  try {
    await call();
  } finally {
    ctx.stageOpen = false;
    for (const p of ctx.stageAllocs) vlmFree(p);
    ctx.stageAllocs = [];
    ctx.stagePtrs = {};
  }
}

// One lane straight into core memory (the caller frees it).
function _vlmRenderLane(ctx, output, key, laneDef) {
  const ptr = vlmAllocF32(ctx.n);
  try {
    if (laneDef) _automFillLane(laneDef.snapshot, 2, laneDef.index, laneDef.range, ctx.sync, ctx.n, ptr);
    else _automFillLane(_automLaneSnapshot(key), output, _automRegistryIndex(key), { min: 0, max: 100 }, ctx.sync, ctx.n, ptr);
  } catch (err) {
    vlmFree(ptr);
    throw err;
  }
  return ptr;
}

// The published automation map: each active array is built the first time it is read.
function _vlmLazyLaneMap(lanes, n, sync) {
  const map = {};
  for (const [key, lane] of Object.entries(lanes)) {
    let cached = null;
    Object.defineProperty(map, key, {
      enumerable: true,
      get() {
        if (!cached) {
          const ptr = vlmAllocF32(n);
          try {
            _automFillLane(lane.snapshot, 2, lane.index, lane.range, sync, n, ptr);
            cached = vlmGetF32(ptr, n);
          } finally {
            vlmFree(ptr);
          }
        }
        return cached;
      },
    });
  }
  return map;
}

// ---- The render -------------------------------------------------------------------------------

function _vlmChooseInput(sourceBuffer) {
  if (sourceBuffer) return sourceBuffer;
  buildLoopedBuffer();
  return getEffectiveOriginalBuffer();
}

function _vlmShowIndicator(show) {
  const ind = _vlmEl('processingIndicator');
  if (!ind) return;
  if (show) {
    const spinner = ind.querySelector('.vlm-spinner');
    if (spinner) spinner.replaceWith(spinner.cloneNode(true));
    ind.hidden = false;
    ind.classList.add('active');
  } else {
    ind.hidden = true;
    ind.classList.remove('active');
  }
}

var _VLM_RESULT_BUTTONS = ['exportBtn', 'exportBtn44', 'exportBtn96', 'reprocessBtn', 'reverseBtn', 'normaliseBtn',
  'normaliseBtnDrw', 'playProcessedBtn', 'playFromBeginningBtn'];

function _vlmRestoreButtons() {
  _vlmShowIndicator(false);
  _vlmSetDisabled(['processBtn'], false);
  if (_vlmSourceLoaded()) _vlmSetDisabled(['playOriginalBtn'], false);
  if (processedBuffer) {
    _vlmSetDisabled(_VLM_RESULT_BUTTONS, false);
    if (_vlmSourceLoaded()) _vlmSetDisabled(['abCompareBtn'], false);
  }
}

// Steps from the sizes to the finished buffer; returns what the render commits on success.
async function _vlmRenderSignal(input) {
  if (!vlmCore) await vlmCoreLoad();
  vlmCoreReuseReplaced();
  const ex = vlmCore.exports;
  const sr = input.sampleRate;
  const N0 = input.length;
  const tailSamples = Math.floor(Math.max(0, _vlmControlNumber('tailLength', 0)) * sr);
  const silenceSamples = Math.floor(Math.max(0, _vlmControlNumber('silenceTail', 0)) * sr);
  const N = N0 + tailSamples + silenceSamples;
  const sourceStart = tailSamples + silenceSamples;
  const inGain = Math.pow(10, _vlmInputGainDb() / 20);
  const vol = _vlmControlNumber('masterVolume', 100) / 100;
  const origMix = _vlmControlNumber('originalMix', 0) / 100;
  const matchLevel = !!_matchLevelEnabled;
  const wetGainLinear = Number.isFinite(_wetGainLinear) ? _wetGainLinear : 1;
  const bypassRemap = _origBypassRemapper;
  const inL = input.getChannelData(0);
  const inR = input.numberOfChannels > 1 ? input.getChannelData(1) : inL;
  if (N < 1) throw new Error('nothing to render');

  const ctx = { sr, n: N, tailSamples, silenceSamples, originalSamples: N0, sync: _automLoopSettings(),
    lanes: _vlmBuildLaneTable(), stageOpen: false, stageAllocs: [], stagePtrs: {} };
  const owned = [];
  const own = (p) => { owned.push(p); return p; };
  // Puts the input into core memory and runs fn(left, right, take); frees it again.
  const withInput = (fn) => vlmWithAllocations((take) => {
    const l = take(vlmPutF32(inL));
    const r = inR === inL ? l : take(vlmPutF32(inR));
    return fn(l, r, take);
  });
  try {
    const L = own(vlmAllocF32(N));
    const R = own(vlmAllocF32(N));
    let inputPeak = 0;
    let origRms = 0;
    withInput((l, r, take) => {
      const rmsPtr = take(vlmAllocF64(1));
      inputPeak = ex.vlm_render_build_wire_scan(l, r, N0, inGain, L, R, N, rmsPtr);
      origRms = vlmF64(rmsPtr, 1)[0] * inGain;
    });
    vlmWire = { L, R, n: N, sr };
    _vlmRenderCtx = ctx;
    await _vlmYieldToPage();

    for (const layer of vlmChainOrderForRender()) {
      if (!layerStates[layer]) continue;
      const stage = VLM_RENDER_STAGES[layer];
      const fn = stage && window[stage.fn];
      if (typeof fn !== 'function') continue;
      await _vlmRunStage(ctx, () => fn(...stage.args(vlmWire, ctx)));
    }
    if (typeof applySpatialEffects === 'function') await _vlmRunStage(ctx, () => applySpatialEffects(vlmWire, sr));

    // Master volume, limiter, normaliser and the turn back to forward time.
    const ceiling = inputPeak > 0.001 ? Math.min(VLM_SOFT_LIMIT_THRESHOLD, inputPeak * inGain * vol) : VLM_SOFT_LIMIT_THRESHOLD;
    ex.vlm_render_limit_normalise_reverse(L, R, N, vol, VLM_SOFT_LIMIT_THRESHOLD, ceiling);
    await _vlmYieldToPage();

    // Dry signal under the source's own position; without one, the cache's dry pair is zeros.
    const origLane = ctx.lanes.originalMix;
    const hasDry = origMix > 0 || !!origLane;
    let dryL = 0;
    let dryR = 0;
    if (hasDry) {
      dryL = own(vlmAllocF32(N));
      dryR = own(vlmAllocF32(N));
      const lanePtr = origLane ? _vlmRenderLane(ctx, 2, 'originalMix', origLane) : 0;
      try {
        const g = origLane ? inGain * vol : origMix * inGain * vol;
        withInput((l, r) => ex.vlm_render_build_dry(l, r, N0, sourceStart, g, lanePtr, dryL, dryR, N));
      } finally {
        vlmFree(lanePtr);
      }
      await _vlmYieldToPage();
    }

    // Volume lane, DC removal and, for Match Level, the RMS of the result.
    const volumeLane = _automActive('volume') ? _vlmRenderLane(ctx, 0, 'volume', null) : 0;
    let wetRms = 0;
    try {
      wetRms = vlmWithAllocations((take) => {
        const rmsPtr = matchLevel ? take(vlmAllocF64(1)) : 0;
        ex.vlm_render_remove_dc_scan(L, R, N, volumeLane, rmsPtr);
        return rmsPtr ? vlmF64(rmsPtr, 1)[0] : 0;
      });
    } finally {
      vlmFree(volumeLane);
    }
    await _vlmYieldToPage();

    // Each copy out of core memory is a long pass of its own; the transfer buffers the stages' calls
    // brought back serve as the page's arrays where their size fits (no fresh pages to fill).
    const copyOut = async (ptr) => {
      const values = vlmGetF32Kept(ptr, N);
      await _vlmYieldToPage();
      return values;
    };
    const cache = { L: await copyOut(L), R: await copyOut(R),
      dryL: hasDry ? await copyOut(dryL) : new Float32Array(N), dryR: hasDry ? await copyOut(dryR) : new Float32Array(N),
      sampleRate: sr, sourceStart };

    let rmsGain = 1.0;
    if (matchLevel) rmsGain = origRms > 0.0001 && wetRms > 0.0001 ? origRms / wetRms : 1.0;
    const wetGain = rmsGain * wetGainLinear;
    // Without a remap, a dry pair added after it is the same sum as one added before it.
    const remap = _posMapEnabled && N > 1;
    const dryFirst = hasDry && (!bypassRemap || !remap);
    const peak = ex.vlm_render_gain_add_peak(L, R, N, wetGain, dryFirst ? dryL : 0, dryFirst ? dryR : 0);
    if (remap) _vlmRemapStage(vlmWire, sr, sourceStart);
    if (remap && bypassRemap && hasDry) ex.vlm_render_add(L, R, dryL, dryR, N);

    let safe = { gain: 1, peak: 0 };
    const safeOn = _vlmSafeModeOn();
    if (safeOn) safe = remap ? _vlmSafeModeCore(L, R, N) : { gain: ex.vlm_render_safe_mode_at_peak(L, R, N, peak), peak };
    await _vlmYieldToPage();

    const buffer = _vlmMakeStereoBuffer(N, sr);
    buffer.copyToChannel(vlmF32(L, N), 0);
    await _vlmYieldToPage();
    buffer.copyToChannel(vlmF32(R, N), 1);
    await _vlmYieldToPage();
    const fadeFree = [await copyOut(L), vlmGetF32Kept(R, N)];
    return { buffer, fadeFree, cache, rmsGain, safeOn, safe, lanes: _vlmLazyLaneMap(ctx.lanes, N, ctx.sync) };
  } finally {
    _vlmRenderCtx = null;
    vlmWire = null;
    for (const p of owned) vlmFree(p);
    // Before the commit, so that the memory given back becomes garbage together with the results
    // the commit replaces, and one collection takes both.
    await vlmCoreRenderEnded();
  }
}

// Everything a completed render replaces, at once.
function _vlmCommitRender(input, fresh, r) {
  processedBuffer = r.buffer;
  _procChannelData = r.fadeFree;
  _automEnvArrays = r.lanes;
  window._automEnvArrays = r.lanes;
  _prePosmapL = r.cache.L;
  _prePosmapR = r.cache.R;
  _prePosmapDryL = r.cache.dryL;
  _prePosmapDryR = r.cache.dryR;
  _prePosmapSampleRate = r.cache.sampleRate;
  _prePosmapSourceStart = r.cache.sourceStart;
  _lastRmsGain = r.rmsGain;
  _lastSafeGain = r.safe.gain;
  _vlmShowSafeMode(_vlmSafeModeTexts(r.safeOn, r.safe.peak, r.safe.gain));
  _reapplyOutputFades(processedBuffer);
  lastProcessedBuffer = processedBuffer;

  // The result's drawing sizes its canvas itself.
  try { drawProcessedWaveform(); } catch (err) { console.error('drawProcessedWaveform:', err); }
  try { drawAutomCanvas(); } catch (err) { console.error('drawAutomCanvas:', err); }
  const empty = _vlmEl('waveformProcessedEmpty');
  if (empty) empty.hidden = true;
  try { _showFadeHandles(true); _updateFadeHandleUI(); } catch (err) {
    console.error('fade handles:', err);
  }
  const durationText = input.duration.toFixed(2) + 's (' + processedBuffer.duration.toFixed(2) + 's processed)';
  for (const id of ['fileDuration', 'renderDuration']) {
    const dur = _vlmEl(id);
    if (dur) dur.textContent = durationText;
  }

  if (fresh) hasReprocessed = false;
  _hasProcessed = true;
  _clearEditDirty();
  _projSetDirty(true);
  _vlmSetDisabled(['playProcessedBtn', 'exportBtn', 'exportBtn44', 'exportBtn96', 'reprocessBtn', 'reverseBtn',
    'normaliseBtn', 'normaliseBtnDrw'], false);
  const norm = _vlmEl('normaliseResult');
  if (norm) norm.textContent = '–';
  if (_vlmSourceLoaded()) _vlmSetDisabled(['abCompareBtn'], false);
}

async function processAudio(sourceBuffer = null) {
  // Taken before anything is awaited, so two renders can never interleave.
  if (_processAudioRunning) return false;
  _processAudioRunning = true;
  vlmRenderSeed = _vlmFreshSeed();
  let started = false;
  try {
    const fresh = !sourceBuffer;
    let input = _vlmChooseInput(sourceBuffer);
    if (!input) {
      _vlmAlert('Please load an audio file first.', { icon: '⚠', title: 'No File Loaded' });
      return false;
    }
    if (fresh && typeof applyOrigGainEnvToBuffer === 'function') {
      try {
        input = applyOrigGainEnvToBuffer(input) || input;
      } catch (err) {
        // Rendering without the envelope and fades would pass off a different sound as this one.
        console.error('Error processing audio:', err);
        _vlmAlert('Error processing audio. Please try different settings.', { icon: '✕', title: 'Processing Error' });
        return false;
      }
    }
    if (fresh && hasReprocessed) {
      const ok = await _vlmConfirm('You have active re-processing applied.\n\n' +
        'Pressing Process Audio will clear the re-processed result and start fresh from the original file.\n\nContinue?',
      { icon: '⚠', title: 'Discard Re-processing?', cancelLabel: 'Cancel', confirmLabel: 'Start Fresh' });
      // The question may have stood open long enough for the system to close the context: a closed
      // one is made anew (with its buffers), a suspended one resumed.
      await ensureAudioContextRunning();
      if (!ok) return false;
      hasReprocessed = false;
    }
    started = true;
    if (fresh) {
      _undoProcChannelData = null;
      _redoProcChannelData = null;
      _vlmSetDisabled(['undoReprocessBtn', 'redoReprocessBtn'], true);
    }
    try { stopPlayback(); } catch (err) { console.error('stopPlayback:', err); }
    _vlmShowIndicator(true);
    _vlmSetDisabled(['processBtn', 'reprocessBtn', 'playOriginalBtn', 'playProcessedBtn', 'playFromBeginningBtn',
      'abCompareBtn'], true);
    await _vlmIndicatorPainted();
    try {
      const result = await _vlmRenderSignal(input);
      _vlmCommitRender(input, fresh, result);
      return true;
    } catch (err) {
      console.error('Error processing audio:', err);
      _vlmAlert('Error processing audio. Please try different settings.', { icon: '✕', title: 'Processing Error' });
      return false;
    }
  } finally {
    if (started) _vlmRestoreButtons();
    _processAudioRunning = false;
  }
}

// ---- Controls ---------------------------------------------------------------------------------

function _vlmRenderControlsSync() {
  const set = (id, text) => { const el = _vlmEl(id); if (el) el.textContent = text; };
  set('masterVolumeValue', _vlmControlNumber('masterVolume', 100) + '%');
  set('originalMixValue', _vlmControlNumber('originalMix', 0) + '%');
  const wet = _vlmControlNumber('wetGain', 0);
  set('wetGainValue', (wet > 0 ? '+' : '') + wet.toFixed(1) + ' dB');
}

function _vlmStyleMatchLevel() {
  for (const id of ['matchLevelCheck', 'matchLevelCheckDrw', 'vorlithMatchLevelCheck']) {
    const el = _vlmEl(id);
    if (el) el.classList.toggle('on', !!_matchLevelEnabled);
  }
  for (const id of ['matchLevelBtn', 'matchLevelBtnDrw']) {
    const btn = _vlmEl(id);
    if (btn) btn.setAttribute('aria-pressed', _matchLevelEnabled ? 'true' : 'false');
  }
}

function _toggleMatchLevel() {
  _matchLevelEnabled = !_matchLevelEnabled;
  if (typeof _VLMPrefs !== 'undefined') _VLMPrefs.set('matchLevel', _matchLevelEnabled);
  _vlmStyleMatchLevel();
}

function _vlmInstallRenderControls() {
  const on = (id, type, fn) => { const el = _vlmEl(id); if (el) el.addEventListener(type, fn); };
  on('processBtn', 'click', () => { processAudio(); });
  on('matchLevelBtn', 'click', () => _toggleMatchLevel());
  on('matchLevelBtnDrw', 'click', () => _toggleMatchLevel());
  // The level sliders' own input (readouts, Wet Gain's factor) is the Master Controls' (master-controls.js).
  const mirror = (from, to) => on(from, 'change', () => {
    const a = _vlmEl(from);
    const b = _vlmEl(to);
    if (a && b) b.checked = a.checked;
  });
  mirror('safeModeCheck', 'safeModeCheckDrw');
  mirror('safeModeCheckDrw', 'safeModeCheck');
  if (typeof _VLMPrefs !== 'undefined') {
    const stored = _VLMPrefs.get('matchLevel');
    if (typeof stored === 'boolean' && stored !== _matchLevelEnabled) _toggleMatchLevel();
  }
  _vlmStyleMatchLevel();
  _vlmRenderControlsSync();
}

document.addEventListener('DOMContentLoaded', _vlmInstallRenderControls);
