// The remapper in a pop-out window: the main window sends its playback progress (every 33 ms, so
// that it keeps coming while the main window is hidden and its animation frames stop) and the
// signal the remapper draws; the pop-out runs its own playhead between progress messages and sends
// seeks and slot edits back, which need the main window's audio.

var POSMAP_PROGRESS_MS = 33;       // progress message interval
var POSMAP_PH_SNAP = 0.04;         // a playhead error this large is a seek or a wrap: jump
var POSMAP_PH_TAU_MS = 350;        // time constant of the soft correction
var POSMAP_PH_FIRST_DT = 16.7;     // ms assumed for the first frame
var POSMAP_WAVE_MAX = 8192;        // samples of the signal sent to a pop-out
var POSMAP_WAVE_RATE = 44100;      // rate the pop-out rebuilds the signal at

var _posmapProgressTimer = 0;      // main window: the progress interval, 0 when stopped
var _posmapWaveSig = '';           // main window: signature of the signal last sent ('' none)
var _childPosmapPhFrac = -1;       // pop-out: playhead position 0..1 shown, -1 none
var _childPosmapPh = null;         // pop-out: {target, arrival, rate, loop, lastFrame, frame}; null when stopped

function _posmapBus() {
  if (typeof isHost === 'undefined' || !isHost || !window.vlmHost || !window.vlmHost.event) return null;
  return window.vlmHost.event;
}

function _posmapSend(name, payload) {
  const bus = _posmapBus();
  if (!bus) return;
  try {
    Promise.resolve(bus.emit(name, payload)).catch(() => {});
  } catch (err) {
    /* no event service: no pop-outs either */
  }
}

function _posmapChildOpen() {
  return _vlmHasOwn(_openPanelWindows, 'posmap');
}

// ---- Progress (main window) ---------------------------------------------------------------------

// The progress message for `elapsed` seconds into a render of `duration` seconds.
function _posmapProgressPayload(elapsed, duration, loop) {
  if (!(duration > 0)) return { frac: loop ? 0 : 1, fracPerMs: 0, loop: !!loop };
  const frac = loop ? (((elapsed % duration) + duration) % duration) / duration : _vlmClamp(elapsed / duration, 0, 1);
  return { frac, fracPerMs: 1 / (duration * 1000), loop: !!loop };
}

function _posmapProgressTick() {
  const p = _playback;
  if (!_posmapChildOpen() || !p || !p.source || !p.buffer || p.startTime === null || p.startTime === undefined) return;
  if (typeof audioContext === 'undefined' || !audioContext) return;
  const loop = !!(p.source.loop && p.side === 'processed') || !!_loopPlayback;
  _posmapSend('vlm:posmap-progress', _posmapProgressPayload(audioContext.currentTime - p.startTime, p.buffer.duration, loop));
}

function _startPosmapProgressTimer() {
  if (_posmapProgressTimer || !_posmapBus() || _vlmIsChildWindow()) return;
  _posmapProgressTimer = setInterval(_posmapProgressTick, POSMAP_PROGRESS_MS);
}

function _stopPosmapProgressTimer() {
  if (_posmapProgressTimer) clearInterval(_posmapProgressTimer);
  _posmapProgressTimer = 0;
}

// ---- Playhead (pop-out) -------------------------------------------------------------------------

// One frame of the pop-out playhead: the position shown after `dt` ms, given the last target
// (taken at local time `arrival`) and its rate per ms.
function _childPosmapStep(shown, target, arrival, now, dt, rate, loop) {
  let f = (shown >= 0 ? shown : 0) + dt * rate;
  let truth = target + (now - arrival) * rate;
  if (!loop) truth = _vlmClamp(truth, 0, 1);
  let err = truth - f;
  if (loop) err -= Math.round(err);
  if (Math.abs(err) >= POSMAP_PH_SNAP) f = truth;
  else f += err * (1 - Math.exp(-dt / POSMAP_PH_TAU_MS));
  if (loop) return ((f % 1) + 1) % 1;
  return _vlmClamp(f, 0, 1);
}

function _childPosmapRedraw() {
  try { _drawPosmapOverlay(); } catch (err) { console.error('[VLM sync] playhead draw failed', err); }
}

function _childPosmapFrame(now) {
  const ph = _childPosmapPh;
  if (!ph) return;
  const dt = ph.lastFrame === null ? POSMAP_PH_FIRST_DT : Math.max(0, now - ph.lastFrame);
  ph.lastFrame = now;
  _childPosmapPhFrac = _childPosmapStep(_childPosmapPhFrac, ph.target, ph.arrival, performance.now(), dt, ph.rate, ph.loop);
  _childPosmapRedraw();
  ph.frame = requestAnimationFrame(_childPosmapFrame);
}

function _childPosmapProgress(payload) {
  let frac = 0;
  let rate = 0;
  let loop = false;
  if (typeof payload === 'number') {
    frac = payload;
  } else if (_vlmIsRecord(payload)) {
    frac = payload.frac;
    rate = _vlmFinite(payload.fracPerMs) ? payload.fracPerMs : 0;
    loop = payload.loop === true;
  } else {
    return;
  }
  frac = _vlmFinite(frac) ? _vlmClamp(frac, 0, 1) : 0;
  const moving = !!_childPosmapPh;
  if (!moving) {
    _childPosmapPh = { lastFrame: null, frame: 0 };
    _childPosmapPhFrac = frac;
  }
  Object.assign(_childPosmapPh, { target: frac, arrival: performance.now(), rate, loop });
  if (!_childPosmapPh.frame) _childPosmapPh.frame = requestAnimationFrame(_childPosmapFrame);
}

function _childPosmapStop() {
  if (_childPosmapPh && _childPosmapPh.frame) cancelAnimationFrame(_childPosmapPh.frame);
  _childPosmapPh = null;
  _childPosmapPhFrac = -1;
  _childPosmapRedraw();
}

// ---- Actions ------------------------------------------------------------------------------------

// A seek-strip press, drag or release at strip fraction f: the main window seeks itself; a pop-out
// moves its own marker and asks the main window to seek.
function _pmStripSeek(type, f) {
  if (!_vlmIsChildWindow()) {
    _pmSeekTo(f);
    if (type === 'seek' && _playback) playProcessed();
    return;
  }
  const b = processedBuffer;
  _procSeekOffset = _pmClamp01(f) * (b ? b.duration : 0);
  _posmapSend('vlm:posmap-action', { type, frac: _pmClamp01(f) });
}

// A pop-out's slicer edit names its slot at once, before the settings delta of the same edit.
function _posmapSendSliceEdit() {
  if (!_vlmIsChildWindow() || _posMapMode !== 'slicer') return;
  if (_panelSync && _panelSync.applying) return;
  _posmapSend('vlm:posmap-action', { type: 'sliceEdit', slot: _slicerLastEditedSlot });
}

// Main window: an action from a remapper pop-out.
function _posmapApplyAction(a) {
  if (!_vlmIsRecord(a)) return;
  if (a.type === 'sliceEdit') {
    if (typeof a.slot === 'number' && Number.isInteger(a.slot) && a.slot >= -1) _slicerLastEditedSlot = a.slot;
    return;
  }
  if (a.type !== 'seek' && a.type !== 'seekScrub') return;
  if (!processedBuffer) return;
  _pmSeekTo(_vlmFinite(a.frac) ? _pmClamp01(a.frac) : 0);
  if (a.type === 'seek' && _playback) playProcessed();
  else _drawPosmapOverlay();
}

// ---- Signal (main window -> pop-out) ------------------------------------------------------------

// The signal the remapper shows: {samples, duration}, or null with nothing loaded.
function _posmapWaveSource() {
  const seconds = (b) => (b && b.duration > 0 ? b.duration : 0);
  if (_prePosmapL && _prePosmapL.length > 0) {
    const N = _prePosmapL.length;
    const r = N > 1 ? _posmapRegionStart(N) : 0;
    const whole = seconds(processedBuffer) || seconds(originalBuffer) || N / 44100;
    return { samples: _prePosmapL.subarray(r), duration: whole * (N - r) / N };
  }
  const b = processedBuffer || _loopedBuffer || originalBuffer;
  if (!b || !(b.length > 0)) return null;
  return { samples: b.getChannelData(0), duration: b.duration };
}

// At most POSMAP_WAVE_MAX samples, evenly picked.
function _posmapWaveData(samples) {
  const length = samples.length;
  const N = Math.min(POSMAP_WAVE_MAX, length);
  const data = new Array(N);
  for (let i = 0; i < N; i++) data[i] = samples[Math.floor(i * length / N)];
  return data;
}

// Tells two signals apart cheaply: length, duration and two samples.
function _posmapWaveSignature(length, duration, data) {
  const N = data.length;
  const at = (i) => (N > 0 ? Number(data[i]).toFixed(4) : '');
  return length + ':' + Number(duration).toFixed(3) + ':' + at(0) + ':' + at(Math.floor(N / 2));
}

// Sends the remapper's signal to a remapper pop-out when it changed since the last time.
function _broadcastPosmapWave() {
  if (_vlmIsChildWindow() || !_posmapBus() || !_posmapChildOpen()) return;
  const src = _posmapWaveSource();
  if (!src || src.samples.length === 0) return;
  const data = _posmapWaveData(src.samples);
  const sig = _posmapWaveSignature(src.samples.length, src.duration, data);
  if (sig === _posmapWaveSig) return;
  _posmapWaveSig = sig;
  _posmapSend('vlm:posmap-wave', { data, duration: src.duration });
}

// A pop-out asked for the state: it gets the signal too, changed or not.
function _posmapWaveResend() {
  _posmapWaveSig = '';
  _broadcastPosmapWave();
}

// Pop-out: the received signal becomes its processed, source and pre-remap signal.
function _posmapApplyWave(payload) {
  try {
    if (!_vlmIsRecord(payload) || !Array.isArray(payload.data)) return;
    const n = Math.min(POSMAP_WAVE_MAX, payload.data.length);
    if (n === 0) return;
    const samples = new Float32Array(n);
    for (let i = 0; i < n; i++) samples[i] = _vlmFinite(payload.data[i]) ? payload.data[i] : 0;
    const buffer = new AudioBuffer({ length: n, numberOfChannels: 1, sampleRate: POSMAP_WAVE_RATE });
    buffer.copyToChannel(samples, 0);
    processedBuffer = buffer;
    lastProcessedBuffer = buffer;
    originalBuffer = buffer;
    _prePosmapL = samples;
    _prePosmapR = samples;
    _prePosmapSampleRate = POSMAP_WAVE_RATE;
    _slicerWaveCache = null;
    drawPosMapCanvas();
  } catch (err) {
    console.error('[VLM sync] posmap-wave apply failed', err);
  }
}

// ---- Start-up -----------------------------------------------------------------------------------

function _initPosmapSync() {
  const bus = _posmapBus();
  if (!bus) return;
  const on = (name, fn) => Promise.resolve(bus.listen(name, (e) => fn(e ? e.payload : null)));
  const fail = (err) => console.error('[VLM sync] listen failed', err);
  if (_vlmIsChildWindow()) {
    if (!document.documentElement.classList.contains('vlm-child-posmap')) return;
    Promise.all([
      on('vlm:posmap-progress', _childPosmapProgress),
      on('vlm:posmap-stop', _childPosmapStop),
      on('vlm:posmap-wave', _posmapApplyWave),
    ]).catch(fail);
    return;
  }
  on('vlm:posmap-action', _posmapApplyAction).catch(fail);
}

// init.js runs start-up as it loads, after this script: begin once the page has booted.
document.addEventListener('vlm-booted', _initPosmapSync, { once: true });
