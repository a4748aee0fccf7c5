// The position remap as it runs: the remapped region of a render, the calls into the core's remap
// kernels, the quick re-apply from the pre-remap cache with the live playback refresh, its debounce,
// the slot geometry on the playback clock and the single-slot render of the slice exports.
//
// The render (src/audio/render.js) and the quick re-apply run the same core steps in the same
// order (wet gain, dry in, remap, free dry in, Safe Mode), so a re-apply with nothing changed gives
// the render's samples exactly.

var _posmapUpdateTimer = 0;        // pending re-apply (or first render) of _schedulePosmapUpdate, 0 when none
var VLM_POSMAP_DEBOUNCE_MS = 150;  // quiet time after the last remapper edit before it is heard
var VLM_POSMAP_LIVE_MARGIN = 0.05; // s: no live switch this close to the end of the playing buffer
var VLM_SLOT_STRIDE = 18;          // doubles per slot in the core's slicer record
var VLM_SLOT_MODES = { normal: 0, triplet: 1, dotted: 2 }; // repeat mode -> core code

// ---- the remap region ---------------------------------------------------------------------------

// First remapped sample of an output of N samples: after the reverse build when Slice After Build is
// on, so that at least two samples are remapped.
function _posmapRegionStart(N, sourceStart) {
  if (!_posMapAfterBuild) return 0;
  const start = sourceStart === undefined ? _prePosmapSourceStart : sourceStart;
  const r = Math.floor(Number(start) || 0);
  return Math.max(0, Math.min(N - 2, r));
}

// The region of a render-length array (a view, not a copy).
function _posmapRegion(array, r) {
  return array.subarray(r === undefined ? _posmapRegionStart(array.length) : r);
}

// ---- records for the core -----------------------------------------------------------------------

function _posmapNum(list, i) {
  const v = list ? list[i] : undefined;
  return typeof v === 'number' ? v : NaN;
}

// Curve mode: [style, per-loop count, fx loop count, palindrome] and the nodes of the current style.
function _posmapCurveRecord() {
  const loops = _automLoopSettings();
  const attractor = _pmCurveSubMode === 'attractor';
  // A node without a place cannot be sorted or evaluated.
  const list = ((attractor ? _pmAttrNodes : _posMapNodes) || [])
    .filter((node) => node && Number.isFinite(node.x) && Number.isFinite(node.y));
  const stride = attractor ? 4 : 3;
  const nodes = new Float64Array(Math.max(1, list.length * stride));
  list.forEach((node, i) => {
    const o = i * stride;
    nodes[o] = _posmapNum(node, 'x');
    nodes[o + 1] = _posmapNum(node, 'y');
    if (attractor) {
      nodes[o + 2] = _posmapNum(node, 'sigma');
      nodes[o + 3] = _posmapNum(node, 'strength');
    } else {
      nodes[o + 2] = _posmapNum(node, 'curve');
    }
  });
  const curve = [attractor ? 1 : 0, loops.perLoopCount, loops.fxCount, loops.fxPalindrome ? 1 : 0];
  return { curve, nodes, count: list.length };
}

function _posmapFxLoopInSlicer() {
  return typeof fxLoopIncludeSlicer !== 'undefined' && !!fxLoopIncludeSlicer;
}

// Slicer mode: the settings and one row of VLM_SLOT_STRIDE doubles per slot (NaN = missing).
function _posmapSlicerRecord(sr) {
  const loops = _automLoopSettings();
  const settings = [sr, loops.fxCount, loops.fxPalindrome ? 1 : 0, _posmapFxLoopInSlicer() ? 1 : 0,
    _slicerHpfBypass ? 0 : 1, _slicerLpfBypass ? 0 : 1, _slicerRateBypass ? 0 : 1, _slicerWidthBypass ? 0 : 1];
  const n = _slicerMap.length;
  const columns = [_slicerHpfStart, _slicerHpfEnd, _slicerHpfCurve, _slicerHpfQ,
    _slicerLpfStart, _slicerLpfEnd, _slicerLpfCurve, _slicerLpfQ,
    _slicerRateStart, _slicerRateEnd, _slicerRateCurve,
    _slicerWidthStart, _slicerWidthEnd, _slicerWidthCurve];
  const slots = new Float64Array(Math.max(1, n * VLM_SLOT_STRIDE));
  for (let i = 0; i < n; i++) {
    const o = i * VLM_SLOT_STRIDE;
    slots[o] = _posmapNum(_slicerMap, i);
    slots[o + 1] = _posmapNum(_slicerMultipliers, i);
    const mode = _slicerMultMode ? _slicerMultMode[i] : undefined;
    slots[o + 2] = Object.prototype.hasOwnProperty.call(VLM_SLOT_MODES, mode) ? VLM_SLOT_MODES[mode] : 0;
    slots[o + 3] = _slicerReverse && _slicerReverse[i] ? 1 : 0;
    columns.forEach((list, c) => { slots[o + 4 + c] = _posmapNum(list, i); });
  }
  return { settings, slots, n };
}

function _posmapCheck(rc, bytes, what) {
  if (rc === -2) throw new VLMOutOfMemory(bytes);
  if (rc < 0) throw new Error(what + ' failed (' + rc + ')');
  return rc;
}

// Remaps M samples in core memory at the offsets L and R, in the current mode: in place, or, with a
// source pair srcL and srcR (other memory), from that pair into L and R.
function _vlmPosmapRemap(L, R, M, sr, srcL, srcR) {
  const ex = _vlmCoreExports();
  const into = !!(srcL && srcR);
  if (_posMapMode === 'curve') {
    const rec = _posmapCurveRecord();
    vlmWithAllocations((take) => {
      const curve = take(vlmPutF64(rec.curve));
      const nodes = take(vlmPutF64(rec.nodes));
      const rc = into ? ex.vlm_remap_curve_into(srcL, srcR, L, R, M, curve, nodes, rec.count)
        : ex.vlm_remap_curve(L, R, M, curve, nodes, rec.count);
      _posmapCheck(rc, M * 8, 'Position remap');
    });
    return;
  }
  const rec = _posmapSlicerRecord(sr);
  if (rec.n < 1) {
    if (into) _vlmCoreCopyPair(srcL, srcR, L, R, M);
    return;
  }
  vlmWithAllocations((take) => {
    const settings = take(vlmPutF64(rec.settings));
    const slots = take(vlmPutF64(rec.slots));
    const rc = into ? ex.vlm_remap_slicer_into(srcL, srcR, L, R, M, settings, slots, rec.n)
      : ex.vlm_remap_slicer(L, R, M, settings, slots, rec.n);
    _posmapCheck(rc, M * 8, 'Slicer remap');
  });
}

// Copies count floats of both channels inside core memory.
function _vlmCoreCopyPair(srcL, srcR, L, R, count) {
  if (count <= 0) return;
  vlmF32(L, count).set(vlmF32(srcL, count));
  vlmF32(R, count).set(vlmF32(srcR, count));
}

// The render's remap stage over the wire (forward time by then), from the region start on.
function _vlmRemapStage(wire, sr, sourceStart) {
  const r = _posmapRegionStart(wire.n, sourceStart);
  _vlmPosmapRemap(wire.L + 4 * r, wire.R + 4 * r, wire.n - r, sr);
}

// ---- slot geometry on the playback clock ----------------------------------------------------------

// Slots of the processed render: region start r, region length M, slot count n and sample rate.
function _posmapSlotGeometry() {
  const buffer = processedBuffer;
  if (!buffer || !_slicerMap || _slicerMap.length < 1) return null;
  const N = buffer.length;
  const r = _posmapRegionStart(N);
  return { r, M: N - r, n: _slicerMap.length, sr: buffer.sampleRate };
}

function _posmapSlotStartSeconds(g, k) {
  return (g.r + k * g.M / g.n) / g.sr;
}

// The slot playing at a playback position (seconds): its index (negative while the build plays)
// and its start on the playback clock.
function _slicerSlotAtSeconds(seconds) {
  const g = _posmapSlotGeometry();
  if (!g) return null;
  const index = Math.min(g.n - 1, Math.floor((seconds * g.sr - g.r) / g.M * g.n));
  return { index, start: _posmapSlotStartSeconds(g, index) };
}

// The same for a playback progress 0..1 of the processed render (the boundary swap's clock).
function _slicerSlotAtProgress(progress) {
  return processedBuffer ? _slicerSlotAtSeconds(progress * processedBuffer.duration) : null;
}

// ---- resident pre-remap cache ------------------------------------------------------------------

// The pre-remap cache as a copy in core memory, kept between re-applies so that an edit does not
// copy 4 x N floats in again: the dry pair, the summed source the remap reads (wet x gain, plus dry
// when the original follows the remapper; filled from the cache again only when the gain or that
// choice changes) and the result pair the remap writes. The copy belongs to the core instance it was made
// in and to the cache arrays it was made from; anything else makes it stale, and a stale copy is
// never read.
var _posmapResident = null;
var _posmapCacheGeneration = 0; // bumped by _posmapCacheChanged

// For code that changes the cache arrays' samples in place (a writer that assigns new arrays is
// noticed without it): the resident copy is dropped and made again at the next re-apply.
function _posmapCacheChanged() {
  _posmapCacheGeneration++;
  _posmapResidentDrop();
}

// Frees the resident copy (its blocks only in the instance they were taken from: a replaced
// instance took them with it).
function _posmapResidentDrop() {
  const res = _posmapResident;
  _posmapResident = null;
  if (!res || !vlmCore || res.core !== vlmCore) return;
  for (const ptr of res.blocks) vlmFree(ptr);
}

function _posmapResidentCurrent(res) {
  return !!res && res.core === vlmCore && res.generation === _posmapCacheGeneration &&
    res.wetL === _prePosmapL && res.wetR === _prePosmapR && res.dryL === _prePosmapDryL &&
    res.dryR === _prePosmapDryR && res.n === _prePosmapL.length;
}

// The resident copy of the current cache, made when there is none or it is stale.
function _posmapResidentGet() {
  if (_posmapResidentCurrent(_posmapResident)) return _posmapResident;
  _posmapResidentDrop();
  const N = _prePosmapL.length;
  if (_prePosmapR.length !== N) throw new Error('the pre-remap cache channels differ in length');
  const hasDry = !!(_prePosmapDryL && _prePosmapDryR && _prePosmapDryL.length === N && _prePosmapDryR.length === N);
  const blocks = [];
  try {
    const put = (values) => { const p = vlmPutF32(values); blocks.push(p); return p; };
    const alloc = () => { const p = vlmAllocF32(N); blocks.push(p); return p; };
    const res = { core: vlmCore, generation: _posmapCacheGeneration, n: N, blocks,
      wetL: _prePosmapL, wetR: _prePosmapR, dryL: _prePosmapDryL, dryR: _prePosmapDryR, hasDry,
      DL: hasDry ? put(_prePosmapDryL) : 0, DR: hasDry ? put(_prePosmapDryR) : 0,
      sumL: alloc(), sumR: alloc(), sumKey: null, outL: alloc(), outR: alloc() };
    _posmapResident = res;
    return res;
  } catch (err) {
    for (const p of blocks) vlmFree(p);
    throw err;
  }
}

// The summed source for a wet gain and dry choice: the wet pair scaled when the gain is not 1,
// then the dry pair added, the same steps as the render's.
function _posmapResidentSum(res, wetGain, dryFirst) {
  const key = wetGain + '|' + dryFirst;
  if (res.sumKey === key) return;
  res.sumKey = null;
  const ex = _vlmCoreExports();
  vlmF32(res.sumL, res.n).set(_prePosmapL);
  vlmF32(res.sumR, res.n).set(_prePosmapR);
  if (wetGain !== 1) ex.vlm_render_scale(res.sumL, res.sumR, res.n, wetGain);
  if (dryFirst) ex.vlm_render_add(res.sumL, res.sumR, res.DL, res.DR, res.n);
  res.sumKey = key;
}

// The fade-free snapshot of the result. The channel arrays of the re-apply's own snapshot are
// refilled while it is still the current one (what else reads the snapshot copies it or reads it at
// once); the list holding them is new each time, because drawings remember a snapshot by its list.
function _posmapSnapshot(res, L, R, N) {
  const own = res.snapshot;
  let channels;
  if (own && _procChannelData === own && own[0].length === N && own[1].length === N) {
    own[0].set(vlmF32(L, N));
    own[1].set(vlmF32(R, N));
    channels = [own[0], own[1]];
  } else {
    channels = [vlmGetF32(L, N), vlmGetF32(R, N)];
  }
  res.snapshot = channels;
  return channels;
}

// ---- quick re-apply -----------------------------------------------------------------------------

// Re-runs the end of the render from the pre-remap cache with the current remapper, gains and Safe
// Mode; the cache itself never changes.
function _quickApplyPosmap() {
  if (!_prePosmapL || !_prePosmapR || typeof audioContext === 'undefined' || !audioContext) return;
  try {
    const N = _prePosmapL.length;
    const sr = _prePosmapSampleRate;
    const ex = _vlmCoreExports();
    const res = _posmapResidentGet();
    const wetGain = (_matchLevelEnabled ? _lastRmsGain : 1) * _wetGainLinear;
    _posmapResidentSum(res, wetGain, !_origBypassRemapper && res.hasDry);
    const L = res.outL;
    const R = res.outR;
    if (_posMapEnabled && N > 1) {
      const r = _posmapRegionStart(N);
      _vlmCoreCopyPair(res.sumL, res.sumR, L, R, r);
      _vlmPosmapRemap(L + 4 * r, R + 4 * r, N - r, sr, res.sumL + 4 * r, res.sumR + 4 * r);
    } else {
      _vlmCoreCopyPair(res.sumL, res.sumR, L, R, N);
    }
    if (_origBypassRemapper && res.hasDry) ex.vlm_render_add(L, R, res.DL, res.DR, N);
    _applySafeMode(L, R, N);
    const channels = _posmapSnapshot(res, L, R, N);
    // A fresh buffer every time: the one replaced may still be read by playback until its switch,
    // or by a save or an export in progress.
    const buffer = _vlmMakeStereoBuffer(N, sr);
    buffer.copyToChannel(channels[0], 0);
    buffer.copyToChannel(channels[1], 1);
    processedBuffer = buffer;
    lastProcessedBuffer = buffer;
    _procChannelData = channels;
    _reapplyOutputFades(processedBuffer);
    _posmapLiveRefresh();
    _posmapScheduleDraw();
  } catch (err) {
    console.warn('[posmap live]', err);
  }
}

// The processed waveform and the automation canvas are redrawn on the next frame, once however many
// re-applies come before it, so that the new sound is switched in without waiting for the drawing.
var _posmapDrawFrame = 0;
function _posmapScheduleDraw() {
  if (_posmapDrawFrame) return;
  _posmapDrawFrame = requestAnimationFrame(() => {
    _posmapDrawFrame = 0;
    try {
      drawProcessedWaveform();
      drawAutomCanvas();
    } catch (err) {
      console.warn('[posmap live]', err);
    }
  });
}

// Keeps a running result playback in step with the re-applied buffer.
function _posmapLiveRefresh() {
  const p = _playback;
  if (!p || p.side !== 'processed' || !p.source || p.startTime === null || !processedBuffer) return;
  const duration = processedBuffer.duration;
  // The position being scheduled now (what is heard lags it by the output latency), so that the
  // switch neither repeats nor skips.
  let elapsed = audioContext.currentTime + _playLatency(audioContext) - p.startTime;
  if (p.source.loop && duration > 0) elapsed = ((elapsed % duration) + duration) % duration;
  if (!(elapsed >= 0 && elapsed < duration - VLM_POSMAP_LIVE_MARGIN)) return;
  const edited = _slicerLastEditedSlot;
  if (edited < 0) {
    _slicerBufferDirty = false;
    _slicerSeekToSlot(elapsed);
    return;
  }
  const playing = _slicerSlotAtSeconds(elapsed);
  const g = _posmapSlotGeometry();
  if (!playing || !g) return;
  if (edited <= playing.index) {
    _slicerBufferDirty = false;
    _slicerSeekToSlot(_posmapSlotStartSeconds(g, edited));
  } else {
    _slicerBufferDirty = true;
  }
}

// The debounced entry of every remapper edit: re-applies 150 ms after the last call, and not while
// a pointer drag is held (its release calls again).
function _schedulePosmapUpdate() {
  // A pop-out window never renders; the main window re-applies when the state reaches it.
  if (document.documentElement.classList.contains('vlm-child-window')) {
    _posmapSendSliceEdit();
    return;
  }
  _cancelPosmapUpdate();
  if (!_prePosmapL) {
    _posmapResidentDrop(); // the cache went (Flatten, a new source, New): its copy goes too
    if (_vlmSourceLoaded()) {
      _posmapUpdateTimer = setTimeout(() => {
        _posmapUpdateTimer = 0;
        processAudio().catch((err) => console.error('processAudio:', err));
      }, VLM_POSMAP_DEBOUNCE_MS);
    }
    return;
  }
  if (_pmDragActive) return;
  _posmapUpdateTimer = setTimeout(() => {
    _posmapUpdateTimer = 0;
    _quickApplyPosmap();
  }, VLM_POSMAP_DEBOUNCE_MS);
}

// Forgets a re-apply (or first render) still waiting.
function _cancelPosmapUpdate() {
  if (_posmapUpdateTimer) clearTimeout(_posmapUpdateTimer);
  _posmapUpdateTimer = 0;
}

// ---- single-slot render (slice exports) ---------------------------------------------------------

// Output slot s rendered alone from the cached wet region at the cache's rate: wet only, no level
// gain, no cycling and no crossfade. Null without a cache or for a slot out of range.
function _posmapRenderSlot(s) {
  if (!_prePosmapL || !_prePosmapR || !_slicerMap) return null;
  const n = _slicerMap.length;
  if (!Number.isInteger(s) || s < 0 || s >= n) return null;
  const N = _prePosmapL.length;
  if (N < 2) return null;
  const r = _posmapRegionStart(N);
  const M = N - r;
  const sr = _prePosmapSampleRate;
  const capacity = Math.ceil(M / n) + 1; // no slot is longer
  const rec = _posmapSlicerRecord(sr);
  return vlmWithAllocations((take) => {
    const srcL = take(vlmPutF32(_posmapRegion(_prePosmapL, r)));
    const srcR = take(vlmPutF32(_posmapRegion(_prePosmapR, r)));
    const settings = take(vlmPutF64(rec.settings));
    const slots = take(vlmPutF64(rec.slots));
    const outL = take(vlmAllocF32(capacity));
    const outR = take(vlmAllocF32(capacity));
    const len = _posmapCheck(_vlmCoreExports().vlm_remap_slot(srcL, srcR, M, settings, slots, n, s, outL, outR),
      M * 8, 'Slice render');
    return { L: vlmGetF32(outL, len), R: vlmGetF32(outR, len), sr, numSamples: len };
  });
}
