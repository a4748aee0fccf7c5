// Playback: the source or the result through the live output chain, the clock every playhead and
// visualiser reads, seeking on both waveforms, sample-accurate native looping of the result and
// the A/B comparison. Only the main window plays; in a pop-out window every play returns at once.
// Sound timing comes from the audio clock; animation frames only draw. The current playback (its
// clock, source, nodes and chains) is one record, begun by _playBegin, changed by _playUpdate and
// ended by _playEnd; the page-wide names (currentSource, playStartTime, analyserNode...) read it.

var _playback = null;              // the current playback's record (_playBegin), null when nothing plays
var _origSeekOffset = 0;           // seconds into the source where the next play starts
var _procSeekOffset = 0;           // seconds into the result where the next play starts
var _procResumeOnce = null;        // one-shot start point (s) of the next playProcessed(), never moves the marker
var _loopPlayback = false;         // loop playback switch
var _abMode = false;               // A/B comparison running
var _abSide = 'original';          // 'original' (A) or 'processed' (B)
var _highGainPresetWarning = false; // a preset was loaded while the output gain was boosted
var _playheadFrame = 0;            // pending animation frame of the playhead loop, 0 when none
var _seekDragSide = null;          // side being dragged for a seek ('original' or 'processed'), null when none
var _seekDragWasPlaying = false;   // that side was playing when the drag began
var _PLAY_ORIG_COLOUR = '#00d4ff';  // source playhead colour
var _PLAY_PROC_COLOUR = '#8a50ff';  // result playhead colour
var _PLAY_CURVE_POINTS = 512;       // envelope value-curve points without input fades
var _PLAY_FADE_POINTS_PER_SEC = 500; // one point per 2 ms when the input fades are active
var _PLAY_MAX_CURVE_POINTS = 1048576;
var _PLAY_AB_SWITCH_S = 0.004;      // A/B switches this far ahead so both sources meet on the same sample
var _PLAY_ANALYSER_FFT = 2048;
var _PLAY_ANALYSER_SMOOTHING = 0.82;

// ---- the playback record ----------------------------------------------------------------------

// Sets up the record of a playback that has just started: the one place a playback begins.
function _playBegin(fields) {
  _playback = {
    side: null,            // 'original' or 'processed': the side the clock belongs to
    buffer: null,          // the buffer the clock runs over
    canvas: null,          // waveform canvas of that side
    canvasCtx: null,       // its 2D drawing context
    playheadColour: null,  // playhead colour of that side
    startTime: null,       // context time (s) at which buffer position 0 sounds, output latency included
    source: null,          // the playing buffer source
    trimNode: null,        // input or output gain node
    gainEnvNode: null,     // gain node carrying the result's gain envelope
    origGainEnvNode: null, // gain node carrying the source's envelope and input fades
    meqChain: null,        // live Master EQ chain ({ input, output, nodes })
    dynChain: null,        // live Master Dynamics chain ({ comp, limiter, input, output, fadeGain })
    analyser: null,        // analyser of this playback (new per start), last before the output
  };
  _playUpdate(fields);
}

// Changes fields of the running playback (a new source, a side switch, a moved clock); a side
// brings its canvas and playhead colour with it.
function _playUpdate(fields) {
  const p = _playback;
  for (const key of Object.keys(fields)) {
    if (!(key in p)) throw new Error('The playback record has no field "' + key + '".');
    p[key] = fields[key];
  }
  if ('side' in fields) {
    p.canvas = _playCanvasOf(p.side);
    p.canvasCtx = p.canvas ? p.canvas.getContext('2d') : null;
    p.playheadColour = p.side === 'original' ? _PLAY_ORIG_COLOUR : _PLAY_PROC_COLOUR;
  }
}

// Tears the current playback down: the record goes, its source stops, its nodes and chains are
// disconnected. The one place a playback ends.
function _playEnd() {
  const p = _playback;
  _playback = null;
  if (!p) return;
  // A dry gain the dynamics left on the path hangs from the EQ's output or the envelope node.
  if (p.meqChain) _mdynForgetDryGainFor(p.meqChain.output);
  _mdynForgetDryGainFor(p.gainEnvNode);
  _playDisconnectChain(p.meqChain);
  _playDisconnectChain(p.dynChain);
  _playStopSource(p.source);
  _playDisconnect(p.source);
  _playDisconnect(p.trimNode);
  _playDisconnect(p.gainEnvNode);
  _playDisconnect(p.origGainEnvNode);
  _playDisconnect(p.analyser);
}

// The page-wide names of the current playback: read-only views of the record, null when nothing plays.
(function () {
  const views = {
    currentSource: 'source', playStartTime: 'startTime', playingBuffer: 'buffer', playingCanvas: 'canvas',
    playingCanvasCtx: 'canvasCtx', playingPlayheadColour: 'playheadColour', _playSide: 'side',
    currentGainEnvNode: 'gainEnvNode', currentOrigGainEnvNode: 'origGainEnvNode', _currentMEQChain: 'meqChain',
    _currentDynChain: 'dynChain', _currentTrimNode: 'trimNode', analyserNode: 'analyser',
  };
  for (const [name, field] of Object.entries(views)) {
    Object.defineProperty(window, name, {
      enumerable: true,
      get: () => (_playback ? _playback[field] : null),
      set: () => { throw new TypeError(name + ' is read-only: it shows the current playback.'); },
    });
  }
})();

// ---- small helpers ----------------------------------------------------------------------------

function _playInPopOut() {
  return document.documentElement.classList.contains('vlm-child-window');
}

function _playClamp(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

function _playLatency(ctx) {
  const l = ctx ? ctx.outputLatency : 0;
  return Number.isFinite(l) && l > 0 ? l : 0;
}

function _playGuard(label, fn) {
  try {
    return fn();
  } catch (err) {
    console.error(label + ':', err);
    return undefined;
  }
}

function _playCanvasOf(side) {
  return document.getElementById(side === 'original' ? 'waveformOriginal' : 'waveformProcessed');
}

// Drawn only while the canvas is laid out (its panel expanded and shown).
function _playCanvasShown(canvas) {
  return !!(canvas && canvas.offsetParent !== null && canvas.clientWidth > 0);
}

function _playEmit(name, payload) {
  if (_playInPopOut() || typeof isHost === 'undefined' || !isHost) return;
  try {
    Promise.resolve(window.vlmHost.event.emit(name, payload)).catch(() => {});
  } catch (err) {
    /* a window without the event service simply has no pop-outs */
  }
}

function _playDbGain(db) {
  return Number.isFinite(db) && db !== 0 ? Math.pow(10, db / 20) : 1;
}

function _playInputGainDb() {
  return typeof inputGainDb === 'number' && Number.isFinite(inputGainDb) ? inputGainDb : 0;
}

function _playOutputGainDb() {
  return typeof outputGainDb === 'number' && Number.isFinite(outputGainDb) ? outputGainDb : 0;
}

function _playGainWarnDb() {
  return typeof OUTPUT_GAIN_WARN_DB === 'number' ? OUTPUT_GAIN_WARN_DB : 6;
}

function _playNewAnalyser(ctx) {
  const a = ctx.createAnalyser();
  a.fftSize = _PLAY_ANALYSER_FFT;
  a.smoothingTimeConstant = _PLAY_ANALYSER_SMOOTHING;
  a.connect(ctx.destination);
  return a;
}

// A value curve on a gain from `when`, covering the buffer from offset s to its end: point i of m
// sits at f = f0 + i / (m - 1) * (1 - f0) with f0 = s / duration.
function _playScheduleCurve(param, when, s, duration, m, valueAt) {
  const f0 = duration > 0 ? s / duration : 0;
  const curve = new Float32Array(m);
  for (let i = 0; i < m; i++) {
    const v = valueAt(f0 + (i / (m - 1)) * (1 - f0));
    curve[i] = Number.isFinite(v) ? v : 0;
  }
  param.setValueCurveAtTime(curve, when, Math.max(0.01, duration - s));
}

function _playScheduleMasterEnv(node, when, s, duration) {
  if (!_masterGainEnvApplies()) return;
  _playScheduleCurve(node.gain, when, s, duration, _PLAY_CURVE_POINTS, (f) => getMasterGainValue(f));
}

function _playDisconnect(node) {
  if (!node) return;
  try { node.disconnect(); } catch (err) { /* already disconnected */ }
}

function _playDisconnectChain(chain) {
  if (!chain) return;
  _playDisconnect(chain.input);
  _playDisconnect(chain.output);
  _playDisconnect(chain.fadeGain);
  if (Array.isArray(chain.nodes)) for (const n of chain.nodes) _playDisconnect(n);
}

function _playStopSource(src, when) {
  if (!src) return;
  src.onended = null;
  try {
    if (when === undefined) src.stop();
    else src.stop(when);
  } catch (err) {
    /* never started or already stopped */
  }
}

// The head every playback graph starts with: buffer source -> trim gain (dB) -> envelope gain.
function _playGraphHead(ctx, buffer, trimDb) {
  const src = ctx.createBufferSource();
  src.buffer = buffer;
  const trim = ctx.createGain();
  trim.gain.value = _playDbGain(trimDb);
  // The envelope gain keeps its default of 1 untouched: the value setter is itself an automation
  // event at the audio thread's time, which can land after the curve's start and override it.
  const env = ctx.createGain();
  src.connect(trim);
  trim.connect(env);
  return { src, trim, env };
}

// The result's graph on ctx: source -> output gain -> envelope node -> Master EQ -> Master
// Dynamics -> the given destination node. The chains are optional hooks of their stages.
function _playBuildResult(ctx, buffer, offset, when, destination) {
  const { src, trim, env } = _playGraphHead(ctx, buffer, _playOutputGainDb());
  let tail = env;
  const meq = typeof meqBuildChain === 'function' ? _playGuard('meqBuildChain', () => meqBuildChain()) : null;
  if (meq && meq.input && meq.output) {
    tail.connect(meq.input);
    tail = meq.output;
  }
  const dyn = typeof mdynBuildLiveChain === 'function' ? _playGuard('mdynBuildLiveChain', () => mdynBuildLiveChain(ctx)) : null;
  if (dyn && dyn.input && dyn.output) {
    tail.connect(dyn.input);
    tail = dyn.output;
  }
  tail.connect(destination);
  if (_loopPlayback) {
    src.loop = true;
    src.loopStart = 0;
    src.loopEnd = buffer.duration;
  }
  _playScheduleMasterEnv(env, when, offset, buffer.duration);
  return { src, trim, env, meq: meq && meq.input ? meq : null, dyn: dyn && dyn.input ? dyn : null };
}

// ---- the clock and the displays ---------------------------------------------------------------

function _playRedrawWaveform(side) {
  if (side === 'original') _playGuard('drawOriginalWaveform', () => drawOriginalWaveform());
  else if (side === 'processed') _playGuard('drawProcessedWaveform', () => drawProcessedWaveform());
}

function _playUpdateABButton() {
  const btn = document.getElementById('abCompareBtn');
  if (!btn) return;
  btn.classList.toggle('ab-side-a', _abMode && _abSide === 'original');
  btn.classList.toggle('ab-side-b', _abMode && _abSide === 'processed');
  btn.classList.toggle('active', _abMode);
}

function _playSetLoopButtons() {
  const btn = document.getElementById('loopPlaybackBtn');
  if (btn) btn.classList.toggle('active', _loopPlayback);
  const vbtn = document.getElementById('vorlithLoopBtn');
  if (vbtn) vbtn.classList.toggle('loop-active', _loopPlayback);
}

// The position counter and play lights of the transport drawer.
function _playShowState(state, seconds, duration) {
  _playGuard('_tdSetPlayState', () => _tdSetPlayState(state));
  _playGuard('_tdUpdateTime', () => _tdUpdateTime(seconds, duration));
}

function _playIdleDisplays() {
  _playGuard('drawScopeIdle', () => drawScopeIdle());
  _playGuard('drawSpectrumIdle', () => drawSpectrumIdle());
}

function _playAutomationStopped() {
  _playGuard('drawAutomCanvas', () => drawAutomCanvas());
  _playGuard('_hideAutomGhosts', () => _hideAutomGhosts());
  _playEmit('vlm:posmap-stop', null);
  _playGuard('_stopPosmapProgressTimer', () => _stopPosmapProgressTimer());
  // The remapper's playhead goes; its strip shows the seek point again.
  _playGuard('_drawPosmapOverlay', () => _drawPosmapOverlay());
  _playGuard('drawPosMapCanvas', () => drawPosMapCanvas());
}

// The playhead over a waveform during playback.
function _playDrawPlayhead(canvas, progress) {
  _playStrokeMarker(canvas, Math.round(progress * canvas.width), 'rgba(255,255,255,0.92)', 2, 'rgba(255,255,255,0.55)');
}

// A full-height line at x with a glow (10 px unless told), in the context's present transform.
function _playStrokeMarker(canvas, x, colour, width, glow, blur = 10) {
  const ctx = canvas.getContext('2d');
  ctx.save();
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  ctx.shadowColor = glow;
  ctx.shadowBlur = blur;
  ctx.beginPath();
  ctx.moveTo(x, 0);
  ctx.lineTo(x, canvas.height);
  ctx.stroke();
  ctx.restore();
}

// The seek marker: a static playhead at fraction f.
function _drawStaticPlayhead(canvas, f) {
  if (!canvas) return;
  _playStrokeMarker(canvas, Math.round(_playClamp(f, 0, 1) * canvas.width), 'rgba(255,255,255,0.82)',
    Math.max(1, window.devicePixelRatio || 1), 'rgba(255,255,255,0.5)');
}

// ---- play ---------------------------------------------------------------------------------------

async function playOriginal() {
  if (_playInPopOut() || !originalBuffer) return;
  await ensureAudioContextRunning();
  if (!originalBuffer || !audioContext) return;
  buildLoopedBuffer();
  stopPlayback({ quiet: true });
  const ctx = audioContext;
  const buffer = getEffectiveOriginalBuffer();
  const d = buffer.duration;
  const { src, trim, env } = _playGraphHead(ctx, buffer, _playInputGainDb());
  const analyser = _playNewAnalyser(ctx);
  env.connect(analyser);
  const s = _playClamp(_origSeekOffset, 0, Math.max(0, d - 0.001));
  const start = ctx.currentTime;
  const envOn = _origGainEnvApplies();
  const fadesOn = _origFadeActive();
  if (envOn || fadesOn) {
    const r = Math.max(0.01, d - s);
    const m = fadesOn ? Math.min(_PLAY_MAX_CURVE_POINTS, Math.max(_PLAY_CURVE_POINTS, Math.ceil(r * _PLAY_FADE_POINTS_PER_SEC))) : _PLAY_CURVE_POINTS;
    _playScheduleCurve(env.gain, start, s, d, m,
      (f) => (envOn ? getOrigGainValue(f) : 1) * (fadesOn ? getOrigFadeGain(f, d) : 1));
  }
  src.start(start, s);
  _playBegin({ side: 'original', buffer, source: src, trimNode: trim, origGainEnvNode: env, analyser,
    startTime: start - s + _playLatency(ctx) });
  startPlayheadAnimation();
}

// "Reset & Play" / "Play Anyway" when a preset arrived with the output gain boosted; false when
// the question was dismissed.
async function _playAskHighGain() {
  const db = _playOutputGainDb();
  if (!_highGainPresetWarning || !(db >= _playGainWarnDb())) return true;
  _highGainPresetWarning = false;
  if (typeof adChoice !== 'function') return true;
  const choice = await adChoice('⚠ Output Gain is set to +' + db.toFixed(1) + ' dB.\n\n' +
    'You loaded a new preset while the gain was boosted. The new audio may be significantly louder than expected.\n\n' +
    'Reset the Output Gain to 0 dB before playing, or proceed at your own risk.', {
    icon: '🔊',
    title: 'High Output Gain',
    buttons: [{ label: 'Reset & Play', value: 'reset' }, { label: 'Play Anyway', value: 'play', primary: true }],
  });
  if (choice === 'reset') {
    outputGainDb = 0;
    _playGuard('drawOutputGainDial', () => drawOutputGainDial());
    _playRedrawWaveform('processed');
    return true;
  }
  return choice === 'play';
}

async function playProcessed() {
  if (_playInPopOut() || !processedBuffer) return;
  await ensureAudioContextRunning();
  if (!(await _playAskHighGain())) return;
  if (!processedBuffer || !audioContext) return;
  stopPlayback({ quiet: true });
  const ctx = audioContext;
  const buffer = processedBuffer;
  const d = buffer.duration;
  const wanted = _procResumeOnce !== null && Number.isFinite(_procResumeOnce) ? _procResumeOnce : _procSeekOffset;
  _procResumeOnce = null;
  const s = _playClamp(wanted, 0, Math.max(0, d - 0.001));
  const analyser = _playNewAnalyser(ctx);
  const start = ctx.currentTime;
  const g = _playBuildResult(ctx, buffer, s, start, analyser);
  g.src.start(start, s);
  _playBegin({ side: 'processed', buffer, source: g.src, trimNode: g.trim, gainEnvNode: g.env, meqChain: g.meq,
    dynChain: g.dyn, analyser, startTime: start - s + _playLatency(ctx) });
  startPlayheadAnimation();
}

function playFromBeginning() {
  if (!originalBuffer) return undefined;
  _origSeekOffset = 0;
  _procSeekOffset = 0;
  if (processedBuffer) return playProcessedOrLink();
  return playOriginalOrLink();
}

// ---- stop and the end of the buffer -------------------------------------------------------------

function _playCancelFrame() {
  if (_playheadFrame) cancelAnimationFrame(_playheadFrame);
  _playheadFrame = 0;
}

function stopPlayback(opts) {
  const quiet = !!(opts && opts.quiet);
  const wasPlaying = !!_playback;
  let linkWaiting = false;
  if (!quiet) {
    linkWaiting = _linkStartWaiting();
    _linkCancelPlay();
    _procResumeOnce = null;
  }
  _slicerBufferDirty = false;
  _slicerLastEditedSlot = -1;
  _playCancelFrame();

  _playRedrawWaveform(_playback && _playback.side);
  _playEnd();
  _playShowState(null, _procSeekOffset, processedBuffer ? processedBuffer.duration : 0);
  _playAutomationStopped();
  _abMode = false;
  _playUpdateABButton();
  _playIdleDisplays();

  // Peers hear of a stop the user made, not of one a peer caused or of an internal restart.
  if (_linkActive && !_linkFromNet && !quiet && (wasPlaying || linkWaiting)) {
    vlmInvoke('link_set_playing', { playing: false }).catch((err) => console.warn('link_set_playing:', err));
  }
}

// The buffer played out by itself: everything back to the start.
function _playEnded() {
  _playCancelFrame();
  _playRedrawWaveform(_playback && _playback.side);
  _playEnd();
  _origSeekOffset = 0;
  _procSeekOffset = 0;
  _playShowState(null, 0, processedBuffer ? processedBuffer.duration : 0);
  _abMode = false;
  _playUpdateABButton();
  _playIdleDisplays();
  _playAutomationStopped();
}

// ---- the playhead loop --------------------------------------------------------------------------

function startPlayheadAnimation() {
  _playCancelFrame();
  _playGuard('_startPosmapProgressTimer', () => _startPosmapProgressTimer());
  animatePlayhead();
}

// Progress 0..1 of the clock now, and the position in seconds the counter shows.
function _playProgressNow() {
  const p = _playback;
  const d = p.buffer.duration;
  const elapsed = audioContext.currentTime - p.startTime;
  const wraps = !!(p.source && p.source.loop) && p.side === 'processed' && d > 0;
  if (wraps) {
    const pos = ((elapsed % d) + d) % d;
    return { progress: pos / d, seconds: pos, wraps };
  }
  return { progress: d > 0 ? _playClamp(elapsed / d, 0, 1) : 1, seconds: elapsed, wraps };
}

// Switches to the re-applied slicer buffer once the edited slot is reached.
function _playSlicerSwitch(progress) {
  if (!_slicerBufferDirty || !_playback || _playback.side !== 'processed' || _posMapMode !== 'slicer') return;
  const slot = _slicerSlotAtProgress(progress);
  if (!slot || slot.index < 0) return;
  const last = _slicerLastEditedSlot;
  if (last === -1 || slot.index >= last) {
    _slicerBufferDirty = false;
    _slicerSeekToSlot(slot.start);
  }
}

// The transfer curve drawn with the live automated drive, mix and rate reduction.
function _playDrawLiveDistortion(progress) {
  const canvas = document.getElementById('distortionCurve');
  if (!_playCanvasShown(canvas) || typeof drawDistortionCurve !== 'function' || typeof getAutomEnvValue !== 'function') return;
  const lanes = [['distortion', (y) => y * 100], ['distortionMix', (y) => y * 100], ['distortionDownsample', (y) => Math.round(1 + 63 * y)]];
  const saved = [];
  try {
    for (const [key, value] of lanes) {
      const el = document.getElementById(key);
      if (!el || typeof automEnabled === 'undefined' || !automEnabled[key]) continue;
      saved.push([el, el.value]);
      el.value = String(value(getAutomEnvValue(key, progress)));
    }
    if (saved.length) drawDistortionCurve();
  } finally {
    for (const [el, v] of saved) el.value = v;
  }
}

function animatePlayhead() {
  _playheadFrame = 0;
  if (!_playback || !_playback.source || !_playback.buffer || _playback.startTime === null || !audioContext) return;
  const { progress, seconds, wraps } = _playProgressNow();
  _playGuard('slicer switch', () => _playSlicerSwitch(progress));
  // The slicer switch may have replaced the source; read the record afresh.
  const p = _playback;
  if (!p || !p.source) return;
  const vorlith = _vorlithShowing();
  if (!vorlith) _playShowState(p.side, seconds, p.buffer.duration);
  const canvas = p.canvas;
  const panelShown = _playCanvasShown(canvas);
  if (panelShown && !vorlith) {
    _playRedrawWaveform(p.side);
    _playGuard('playhead', () => _playDrawPlayhead(canvas, progress));
    if (p.analyser) {
      _playGuard('drawScope', () => drawScope(p.analyser));
      _playGuard('drawSpectrum', () => drawSpectrum(p.analyser));
    }
  }
  _playGuard('_drawAutomPlayhead', () => _drawAutomPlayhead());
  _playGuard('_drawPosmapOverlay', () => _drawPosmapOverlay());
  // The ghost update sends the progress to the pop-out windows itself; otherwise it goes here.
  if (panelShown && !vorlith && typeof _updateAutomGhosts === 'function') {
    _playGuard('_updateAutomGhosts', () => _updateAutomGhosts(progress));
    _playGuard('_updateSigGraphicsLive', () => _updateSigGraphicsLive(progress));
  } else {
    _playEmit('vlm:autom-progress', progress);
  }
  if (!vorlith) _playGuard('distortion curve', () => _playDrawLiveDistortion(progress));
  if (wraps || progress < 1) {
    _playheadFrame = requestAnimationFrame(animatePlayhead);
  } else {
    _playEnded();
  }
}

// ---- seeking ----------------------------------------------------------------------------------

// The buffer a side shows and plays, or null when it has nothing to show.
function _playSeekBuffer(side) {
  if (side === 'original') return originalBuffer ? getEffectiveOriginalBuffer() : null;
  return processedBuffer || null;
}

function _playApplySeek(side, f) {
  const buffer = _playSeekBuffer(side);
  if (!buffer) return;
  const frac = _playClamp(f, 0, 1);
  if (side === 'original') _origSeekOffset = frac * buffer.duration;
  else _procSeekOffset = frac * buffer.duration;
  _playRedrawWaveform(side);
  _drawStaticPlayhead(_playCanvasOf(side), frac);
}

// Begins a seek on one side at fraction f; true when it began.
function _waveSeekBegin(isOriginal, f) {
  const side = isOriginal ? 'original' : 'processed';
  if (!_playSeekBuffer(side)) return false;
  _seekDragSide = side;
  _seekDragWasPlaying = !!_playback && _playback.side === side;
  if (_seekDragWasPlaying) stopPlayback({ quiet: true });
  _playApplySeek(side, f);
  return true;
}

function _waveSeekMove(f) {
  if (_seekDragSide) _playApplySeek(_seekDragSide, f);
}

function _waveSeekEnd() {
  if (!_seekDragSide) return;
  const side = _seekDragSide;
  const replay = _seekDragWasPlaying;
  _seekDragSide = null;
  _seekDragWasPlaying = false;
  if (!replay) return;
  if (side === 'original') playOriginal();
  else playProcessed();
}

function _playFractionOn(canvas, clientX) {
  const rect = canvas.getBoundingClientRect();
  return rect.width > 0 ? _playClamp((clientX - rect.left) / rect.width, 0, 1) : 0;
}

function _initWaveformSeek() {
  for (const side of ['original', 'processed']) {
    const canvas = _playCanvasOf(side);
    if (!canvas) continue;
    canvas.style.cursor = 'col-resize';
    canvas.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      if (_waveSeekBegin(side === 'original', _playFractionOn(canvas, e.clientX))) e.preventDefault();
    });
    canvas.addEventListener('mousemove', (e) => {
      if (_seekDragSide === side && (e.buttons & 1)) _waveSeekMove(_playFractionOn(canvas, e.clientX));
    });
  }
  window.addEventListener('mouseup', () => _waveSeekEnd());
  window._waveSeekBegin = _waveSeekBegin;
  window._waveSeekMove = _waveSeekMove;
}

// The start-up step's name for the seek set-up.
function initWaveformSeeking() {
  _initWaveformSeek();
}

// ---- loop and A/B -----------------------------------------------------------------------------

function toggleLoopPlayback() {
  _loopPlayback = !_loopPlayback;
  const p = _playback;
  if (p && p.source && p.side === 'processed' && p.buffer) {
    const src = p.source;
    const d = p.buffer.duration;
    if (_loopPlayback) {
      src.loop = true;
      src.loopStart = 0;
      src.loopEnd = d;
    } else {
      // The clock moves to the pass now playing, so the playhead ends with the sound.
      if (src.loop && d > 0 && audioContext && p.startTime !== null) {
        const passes = Math.floor((audioContext.currentTime - p.startTime) / d);
        if (passes > 0) _playUpdate({ startTime: p.startTime + passes * d });
      }
      src.loop = false;
    }
  }
  _playSetLoopButtons();
}

function _abSwitchSides() {
  const ctx = audioContext;
  const p = _playback;
  const to = _abSide === 'original' ? 'processed' : 'original';
  const buffer = to === 'original' ? originalBuffer : processedBuffer;
  if (!ctx || !buffer || !p || !p.analyser) return;
  const when = ctx.currentTime + _PLAY_AB_SWITCH_S;
  const offset = _playClamp(when - p.startTime, 0, Math.max(0, buffer.duration - 0.001));
  // The old side's nodes are left to fall silent with its source rather than cut early.
  const next = { side: to, buffer, startTime: when - offset, trimNode: null, gainEnvNode: null, meqChain: null, dynChain: null };
  if (to === 'processed') {
    const g = _playBuildResult(ctx, buffer, offset, when, p.analyser);
    Object.assign(next, { source: g.src, trimNode: g.trim, gainEnvNode: g.env, meqChain: g.meq, dynChain: g.dyn });
  } else {
    next.source = ctx.createBufferSource();
    next.source.buffer = buffer;
    next.source.connect(p.analyser);
  }
  next.source.start(when, offset);
  _playStopSource(p.source, when);
  _playUpdate(next);
  _abSide = to;
  _playUpdateABButton();
}

async function toggleABCompare() {
  if (_playInPopOut() || !originalBuffer || !processedBuffer) return;
  await ensureAudioContextRunning();
  if (!audioContext || !originalBuffer || !processedBuffer) return;
  if (_abMode && _playback) {
    _abSwitchSides();
    return;
  }
  stopPlayback({ quiet: true });
  const ctx = audioContext;
  _abMode = true;
  _abSide = 'original';
  const analyser = _playNewAnalyser(ctx);
  const src = ctx.createBufferSource();
  src.buffer = originalBuffer;
  src.connect(analyser);
  const start = ctx.currentTime;
  src.start(start);
  _playBegin({ side: 'original', buffer: originalBuffer, source: src, analyser, startTime: start + _playLatency(ctx) });
  _playUpdateABButton();
  startPlayheadAnimation();
}

// ---- hand-offs ----------------------------------------------------------------------------------

// processedBuffer was just replaced; when the old buffer was playing, continue on the new one.
// Resolves when the restart has happened (at once when nothing needs to follow).
function _followProcessedSwap(oldBuffer) {
  if (!oldBuffer || oldBuffer === processedBuffer || !processedBuffer) return Promise.resolve();
  const p = _playback;
  if (!p || !p.source || p.buffer !== oldBuffer || !audioContext || p.startTime === null) return Promise.resolve();
  const d = processedBuffer.duration;
  let pos = audioContext.currentTime + _playLatency(audioContext) - p.startTime;
  if ((p.source.loop || _loopPlayback) && d > 0) pos = ((pos % d) + d) % d;
  if (pos < 0 || pos >= d - 0.01) return Promise.resolve();
  _playUpdate({ buffer: processedBuffer });
  _procResumeOnce = pos;
  return playProcessed();
}

// Switches a running result playback to the current processedBuffer at a position, gaplessly,
// reusing the running Master EQ and Dynamics chains.
function _slicerSeekToSlot(seconds) {
  const ctx = audioContext;
  const p = _playback;
  if (!processedBuffer || !ctx || !p || !p.analyser) return;
  const buffer = processedBuffer;
  const d = buffer.duration;
  const pos = _playClamp(Number(seconds) || 0, 0, Math.max(0, d - 0.001));
  _playStopSource(p.source);
  _playDisconnect(p.source);
  _mdynForgetDryGainFor(p.gainEnvNode);
  _playDisconnect(p.gainEnvNode);
  _playDisconnect(p.trimNode);
  const { src, trim, env } = _playGraphHead(ctx, buffer, _playOutputGainDb());
  const next = p.meqChain ? p.meqChain.input : (p.dynChain ? p.dynChain.input : p.analyser);
  env.connect(next);
  const now = ctx.currentTime;
  _playScheduleMasterEnv(env, now, pos, d);
  if (_loopPlayback) {
    src.loop = true;
    src.loopStart = 0;
    src.loopEnd = d;
  }
  src.start(now, pos);
  _playUpdate({ source: src, gainEnvNode: env, trimNode: trim, startTime: now - pos + _playLatency(ctx), buffer });
  _procSeekOffset = pos;
}

// ---- controls -----------------------------------------------------------------------------------

function _playInstallControls() {
  const on = (id, fn) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener('click', fn);
  };
  on('playOriginalBtn', () => playOriginalOrLink());
  on('playProcessedBtn', () => playProcessedOrLink());
  on('playFromBeginningBtn', () => playFromBeginning());
  on('stopBtn', () => stopPlayback());
  on('loopPlaybackBtn', () => toggleLoopPlayback());
  on('abCompareBtn', () => toggleABCompare());
  _playSetLoopButtons();
}

document.addEventListener('DOMContentLoaded', _playInstallControls);
