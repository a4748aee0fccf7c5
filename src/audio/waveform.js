// Waveform Display: the source and the result as peak waveforms, each drawn with the gain it is
// heard with, in one lane or in L/R lanes; the mini and maxi view modes; canvas sizing and the
// redraw after a window resize; and the analyser row's spectrum and oscilloscope.
// Peaks are scanned in the core once per buffer and column count, and each drawing is kept in an
// offscreen canvas, so that the redraw on every animation frame during playback only copies it.

var _stereoWaveView = true;        // the result is drawn in L/R lanes (display only)
var _stereoWaveViewOrig = true;    // the source is drawn in L/R lanes (display only)
var _waveMini = false;             // compact view mode (exclusive with maxi)
var _waveMaxi = false;             // expanded view mode (exclusive with mini)
var _wfResizeTimer = null;         // pending redraw after a window resize
var _wfViewTimer = null;           // pending re-measure after a view-mode change
var _wfLayoutEpoch = 0;            // bumped whenever the displays may have changed size
var _wfHoldSize = false;           // true while a redraw keeps the canvases' backing size as set
var _wfPeakCache = new WeakMap();  // buffer -> { columns, mix, L, R }: peak arrays for one column count
var _wfMonoCache = new WeakMap();  // buffer -> true when its channels agree (effectively mono)
var _wfImageCache = new WeakMap(); // canvas -> { key, gains, image }: its last waveform drawing
var _wfAnalyserSized = new WeakMap(); // analyser canvas -> the layout epoch it was last sized in
var _wfAnalyserData = new Map();   // array length -> the Uint8Array the analyser displays read into

var WF_RESIZE_MS = 150;            // the waveforms redraw this long after the last window resize
var WF_VIEW_SETTLE_MS = 280;       // re-measure after the view mode's 250 ms height transition
var WF_CANVAS_CSS_H = 120;         // CSS px, the intrinsic height of both waveforms and both overlays
var WF_MONO_TOLERANCE = 1e-6;      // channels closer than this at every probe count as one
var WF_MONO_PROBES = 1000;         // about this many frames are compared to call a buffer mono
var _WF_CANVAS_IDS = ['waveformOriginal', 'waveformProcessed', 'origGainEnvCanvas', 'masterGainEnvCanvas'];
var _WF_SCAN_FRAMES = 262144;      // frames per channel copied into the core per scan call (1 MB a channel)
var _WF_CENTRE = 'rgba(255,255,255,0.1)';  // centre line of a lane
var _WF_DIVIDER = 'rgba(255,255,255,0.18)'; // line between the L and R lanes
var _WF_STROKE_W = 1.5;            // device px, width of a column's stroke
var _WF_LOOK = {                   // colours of each side: one lane, left lane, right lane
  source: { mono: '#00d4ff', left: '#00d4ff', right: '#00e0a0' },
  result: { mono: '#8a50ff', left: '#8a50ff', right: '#50b0ff' },
};
var _WF_SCOPE_GRID = 'rgba(0,255,255,0.07)';
var _WF_SCOPE_GRID_IDLE = 'rgba(0,255,255,0.06)';
var _WF_SCOPE_LINE = '#B040FF';
var _WF_SPECTRUM_LOW_HZ = 20;      // left edge of the spectrum's log scale
var _WF_DEFAULT_RATE = 44100;      // Hz, the spectrum's scale without an audio context

// ---- canvas sizing ------------------------------------------------------------------------------

function _wfRatio() {
  return window.devicePixelRatio || 1;
}

// Sizes the backing store to the displayed size times the device pixel ratio; true when it
// changed (which also clears the canvas and resets its transform).
function resizeCanvasToDisplaySize(canvas, ctx) {
  if (!canvas) return false;
  const ratio = _wfRatio();
  const rect = canvas.getBoundingClientRect();
  const w = Math.floor(Math.max(1, Math.floor(rect.width)) * ratio);
  const h = Math.floor(Math.max(1, Math.floor(rect.height)) * ratio);
  if (canvas.width === w && canvas.height === h) return false;
  canvas.width = w;
  canvas.height = h;
  if (ctx && ctx.setTransform) ctx.setTransform(1, 0, 0, 1, 0, 0);
  return true;
}

// ---- peaks --------------------------------------------------------------------------------------

// Column peaks of a buffer: 2 x columns values, the minimum of column i at 2i and its maximum at
// 2i + 1. "mix" reads each frame as whichever of L and R is louder (L on ties; a mono buffer reads
// its one channel), "L" and "R" one channel each. Scanned once per buffer, column count and mode.
function _wfGetPeaks(buffer, columns, mode) {
  const cols = Math.max(1, Math.round(columns) || 1);
  const m = mode === 'L' || mode === 'R' ? mode : 'mix';
  let entry = _wfPeakCache.get(buffer);
  if (!entry || entry.columns !== cols) {
    entry = { columns: cols, mix: null, L: null, R: null };
    _wfPeakCache.set(buffer, entry);
  }
  if (!entry[m]) entry[m] = _wfScanPeaks(buffer, cols, m);
  return entry[m];
}

// One pass of the core's column-peak scan over the channels the mode reads, fed through a small
// block of core memory.
function _wfScanPeaks(buffer, columns, mode) {
  return _wfScanFrames(buffer, columns, mode, 0, buffer.length);
}

// The same over frames [f0, f1) of the buffer, spread over the columns.
function _wfScanFrames(buffer, columns, mode, f0, f1) {
  const ex = _vlmCoreExports();
  const n = f1 - f0;
  const last = Math.max(0, buffer.numberOfChannels - 1);
  const pair = mode === 'mix' && last > 0;
  const channels = pair ? [0, 1] : [mode === 'R' ? Math.min(1, last) : 0];
  const data = channels.map((c) => buffer.getChannelData(c).subarray(f0, f1));
  const block = Math.max(1, Math.min(n, _WF_SCAN_FRAMES));
  return vlmWithAllocations((take) => {
    const lo = take(vlmAllocF32(columns));
    const hi = take(vlmAllocF32(columns));
    const samples = take(vlmAllocF32(block * data.length));
    ex.vlm_column_peaks_reset(lo, hi, columns);
    for (let start = 0; start < n; start += block) {
      const count = Math.min(block, n - start);
      const view = vlmF32(samples, count * data.length);
      data.forEach((d, c) => view.set(d.subarray(start, start + count), c * count));
      const rc = pair
        ? ex.vlm_column_peaks_add_loudest(samples, start, count, n, columns, lo, hi)
        : ex.vlm_column_peaks_add(samples, 1, start, count, n, columns, lo, hi);
      if (rc !== 0) throw new Error('Waveform scan refused a block at frame ' + (f0 + start));
    }
    ex.vlm_column_peaks_finish(lo, hi, columns);
    const low = vlmGetF32(lo, columns);
    const high = vlmGetF32(hi, columns);
    const peaks = new Float32Array(2 * columns);
    for (let i = 0; i < columns; i++) {
      peaks[2 * i] = low[i];
      peaks[2 * i + 1] = high[i];
    }
    return peaks;
  });
}

// The buffer's samples changed in place: its peaks (and so every drawing made from them) and its
// mono answer are stale.
function _wfPeaksInvalidate(buffer) {
  if (!buffer) return;
  _wfPeakCache.delete(buffer);
  _wfMonoCache.delete(buffer);
  _automBackdropForget(buffer);
}

// One channel, or two that agree within 1e-6 at every step-th frame; remembered per buffer.
function _bufferIsEffectivelyMono(buffer) {
  if (!buffer) return true;
  if (buffer.numberOfChannels < 2) return true;
  const known = _wfMonoCache.get(buffer);
  if (known !== undefined) return known;
  const l = buffer.getChannelData(0);
  const r = buffer.getChannelData(1);
  const step = Math.max(1, Math.floor(buffer.length / WF_MONO_PROBES));
  let mono = true;
  for (let i = 0; i < buffer.length; i += step) {
    if (!(Math.abs(l[i] - r[i]) <= WF_MONO_TOLERANCE)) {
      mono = false;
      break;
    }
  }
  _wfMonoCache.set(buffer, mono);
  return mono;
}

// ---- drawing ------------------------------------------------------------------------------------

function _wfColumns(canvas) {
  return Math.max(1, Math.round(canvas.width / _wfRatio()));
}

// The gain at each column (t = column / (columns - 1)), or null without a gain function.
function _wfColumnGains(columns, gainFn) {
  if (typeof gainFn !== 'function') return null;
  const gains = new Float64Array(columns);
  for (let i = 0; i < columns; i++) {
    const g = gainFn(columns > 1 ? i / (columns - 1) : 0);
    gains[i] = Number.isFinite(g) && g > 0 ? g : 0;
  }
  return gains;
}

function _wfSameGains(a, b) {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// A crisp one-pixel horizontal line at y.
function _wfHLine(ctx, w, y, colour) {
  ctx.fillStyle = colour;
  ctx.fillRect(0, Math.floor(y), w, 1);
}

function _wfCentreLine(ctx, w, top, laneH) {
  _wfHLine(ctx, w, top + laneH / 2, _WF_CENTRE);
}

// One lane's strokes: per column from its maximum to its minimum times the gain, kept inside the
// lane; separate segments, never joined from column to column.
function _wfStrokeLane(ctx, peaks, gains, colour, top, laneH, ratio) {
  const columns = peaks.length / 2;
  const bottom = top + laneH;
  const half = laneH / 2;
  ctx.strokeStyle = colour;
  ctx.lineWidth = _WF_STROKE_W;
  ctx.beginPath();
  for (let i = 0; i < columns; i++) {
    const g = gains ? gains[i] : 1;
    const x = i * ratio;
    ctx.moveTo(x, _vlmClamp(top + (1 - peaks[2 * i + 1] * g) * half, top, bottom));
    ctx.lineTo(x, _vlmClamp(top + (1 - peaks[2 * i] * g) * half, top, bottom));
  }
  ctx.stroke();
}

// Puts a drawing on canvas: paint(ctx, w, h) draws onto a clear offscreen canvas of the same size
// only when `key` (everything the drawing depends on, peak arrays included) or the per-column gains
// changed since the canvas was last drawn; otherwise the kept drawing is copied.
function _wfPaintCached(canvas, ctx, key, gains, paint) {
  const w = canvas.width;
  const h = canvas.height;
  let entry = _wfImageCache.get(canvas);
  const same = entry && entry.image.width === w && entry.image.height === h && entry.key.length === key.length &&
    entry.key.every((v, i) => v === key[i]) && _wfSameGains(entry.gains, gains);
  if (!same) {
    const image = entry ? entry.image : document.createElement('canvas');
    image.width = w;
    image.height = h;
    paint(image.getContext('2d'), w, h);
    entry = { key, gains, image };
    _wfImageCache.set(canvas, entry);
  }
  ctx.clearRect(0, 0, w, h);
  ctx.drawImage(entry.image, 0, 0);
}

// One lane over the whole canvas: the buffer's "mix" peaks times the gain function.
function drawWaveform(ctx, canvas, buffer, colour, gainFn) {
  const ratio = _wfRatio();
  const columns = _wfColumns(canvas);
  const peaks = _wfGetPeaks(buffer, columns, 'mix');
  const gains = _wfColumnGains(columns, gainFn);
  _wfPaintCached(canvas, ctx, ['mono', peaks, colour, ratio], gains, (c, w, h) => {
    _wfCentreLine(c, w, 0, h);
    _wfStrokeLane(c, peaks, gains, colour, 0, h, ratio);
  });
}

// Two lanes: the left channel in the top half, the right in the bottom half, a divider between
// them and their "L" and "R" labels.
function drawWaveformStereo(ctx, canvas, buffer, gainFn, leftColour, rightColour) {
  const ratio = _wfRatio();
  const columns = _wfColumns(canvas);
  const left = _wfGetPeaks(buffer, columns, 'L');
  const right = _wfGetPeaks(buffer, columns, 'R');
  const gains = _wfColumnGains(columns, gainFn);
  _wfPaintCached(canvas, ctx, ['stereo', left, right, leftColour, rightColour, ratio], gains, (c, w, h) => {
    const lane = h / 2;
    _wfCentreLine(c, w, 0, lane);
    _wfCentreLine(c, w, lane, lane);
    _wfStrokeLane(c, left, gains, leftColour, 0, lane, ratio);
    _wfStrokeLane(c, right, gains, rightColour, lane, lane, ratio);
    _wfHLine(c, w, lane, _WF_DIVIDER);
    c.font = '600 ' + 10 * ratio + 'px sans-serif';
    c.textBaseline = 'top';
    c.textAlign = 'left';
    c.fillStyle = leftColour;
    c.fillText('L', 4 * ratio, 3 * ratio);
    c.fillStyle = rightColour;
    c.fillText('R', 4 * ratio, lane + 3 * ratio);
  });
}

// A canvas showing no waveform: the centre line alone.
function _wfPaintEmpty(canvas, ctx) {
  _wfImageCache.delete(canvas);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  _wfCentreLine(ctx, canvas.width, 0, canvas.height);
}

// Draws buffer on one side's canvas, in lanes when that side's L/R view is on and the buffer is
// not effectively mono.
function _wfDrawSide(canvas, buffer, look, lanes, gainFn) {
  const ctx = canvas.getContext('2d');
  if (!_wfHoldSize) resizeCanvasToDisplaySize(canvas, ctx);
  if (!buffer || buffer.length === 0) {
    _wfPaintEmpty(canvas, ctx);
    return;
  }
  if (lanes && !_bufferIsEffectivelyMono(buffer)) {
    drawWaveformStereo(ctx, canvas, buffer, gainFn, look.left, look.right);
  } else {
    drawWaveform(ctx, canvas, buffer, look.mono, gainFn);
  }
}

function _wfDbGain(db) {
  return typeof db === 'number' && Number.isFinite(db) && db !== 0 ? Math.pow(10, db / 20) : 1;
}

// The source's gain at t: its envelope, In Gain and the input fades, or null when all are neutral.
function _wfSourceGain(duration) {
  const trim = _wfDbGain(typeof inputGainDb === 'number' ? inputGainDb : 0);
  const envOn = _origGainEnvApplies();
  const fadesOn = _origFadeActive();
  if (!envOn && !fadesOn && trim === 1) return null;
  return (t) => (envOn ? getOrigGainValue(t) : 1) * trim * (fadesOn ? getOrigFadeGain(t, duration) : 1);
}

// The result's gain at t: its envelope and Out Gain, or null when both are neutral.
function _wfResultGain() {
  const trim = _wfDbGain(typeof outputGainDb === 'number' ? outputGainDb : 0);
  const envOn = _masterGainEnvApplies();
  if (!envOn && trim === 1) return null;
  return envOn ? (t) => getMasterGainValue(t) * trim : () => trim;
}

// Draws the effective source (whatever is passed) and places the input fade handles.
function drawOriginalWaveform(buffer) {
  const canvas = document.getElementById('waveformOriginal');
  if (!canvas) return;
  const source = getEffectiveOriginalBuffer();
  _wfDrawSide(canvas, source, _WF_LOOK.source, _stereoWaveViewOrig, source ? _wfSourceGain(source.duration) : null);
  _updateOrigFadeUI();
}

// Draws the given result, else the one last drawn (the current result when none was).
function drawProcessedWaveform(buffer) {
  const canvas = document.getElementById('waveformProcessed');
  if (!canvas) return;
  if (buffer) lastProcessedBuffer = buffer;
  const result = buffer || lastProcessedBuffer || processedBuffer;
  _wfDrawSide(canvas, result, _WF_LOOK.result, _stereoWaveView, _wfResultGain());
}

function _wfHasResult() {
  return !!((typeof lastProcessedBuffer !== 'undefined' && lastProcessedBuffer) || processedBuffer);
}

function _wfGuard(label, fn) {
  try {
    fn();
  } catch (err) {
    console.error(label + ':', err);
  }
}

// Resizes both waveform canvases and both gain-envelope overlays, redraws the overlays and the
// waveforms that have a buffer.
function redrawWaveformsIfPossible() {
  _wfLayoutEpoch++;
  for (const id of _WF_CANVAS_IDS) {
    const canvas = document.getElementById(id);
    if (canvas && !canvas.hidden) resizeCanvasToDisplaySize(canvas, canvas.getContext('2d'));
  }
  _wfRedrawAll();
}

// Redraws both overlays and the waveforms that have a buffer at the canvases' current sizes.
function _wfRedrawAll() {
  _wfGuard('gain envelope overlays', () => {
    _geDrawOverlay('orig');
    _geDrawOverlay('master');
  });
  if (typeof originalBuffer !== 'undefined' && originalBuffer) _wfGuard('drawOriginalWaveform', () => drawOriginalWaveform());
  if (_wfHasResult()) _wfGuard('drawProcessedWaveform', () => drawProcessedWaveform());
  _wfRedrawPlayheadIfStopped();
}

// A stopped side shows its seek marker over the redrawn waveform.
function _wfRedrawPlayheadIfStopped() {
  if (typeof _drawStaticPlayhead !== 'function' || (typeof _playback !== 'undefined' && _playback)) return;
  for (const side of ['original', 'processed']) {
    _wfGuard('_drawStaticPlayhead', () => {
      const buffer = _playSeekBuffer(side);
      if (!buffer || !(buffer.duration > 0)) return;
      const offset = side === 'original' ? _origSeekOffset : _procSeekOffset;
      if (offset > 0) _drawStaticPlayhead(_playCanvasOf(side), offset / buffer.duration);
    });
  }
}

// The window has stopped changing size for WF_RESIZE_MS: redraw at the new size.
function _wfWindowResized() {
  clearTimeout(_wfResizeTimer);
  _wfResizeTimer = setTimeout(() => {
    _wfResizeTimer = null;
    redrawWaveformsIfPossible();
    _wfIdleIfStopped();
  }, WF_RESIZE_MS);
}

// ---- L/R views and view modes -------------------------------------------------------------------

function _wfSetToggle(id, on) {
  const btn = document.getElementById(id);
  if (!btn) return;
  btn.classList.toggle('active', on);
  btn.setAttribute('aria-pressed', String(on));
}

function toggleStereoWaveView() {
  _stereoWaveView = !_stereoWaveView;
  _wfSetToggle('stereoWaveViewBtn', _stereoWaveView);
  if (_wfHasResult()) drawProcessedWaveform();
}

function toggleStereoWaveViewOrig() {
  _stereoWaveViewOrig = !_stereoWaveViewOrig;
  _wfSetToggle('stereoWaveViewOrigBtn', _stereoWaveViewOrig);
  if (typeof originalBuffer !== 'undefined' && originalBuffer) drawOriginalWaveform();
}

function _waveToggleMini(event) {
  if (event && event.stopPropagation) event.stopPropagation();
  _waveSetMode(!_waveMini, false);
}

function _waveToggleMaxi(event) {
  if (event && event.stopPropagation) event.stopPropagation();
  _waveSetMode(false, !_waveMaxi);
}

// Applies a view mode: the panel's class and the buttons at once, the canvases at their intrinsic
// height unless mini, and a full re-measure once the height transition has finished.
function _waveSetMode(mini, maxi) {
  _waveMini = mini;
  _waveMaxi = maxi;
  const panel = document.getElementById('waveformDisplayPanel');
  if (panel) {
    panel.classList.toggle('waveform-mini', mini);
    panel.classList.toggle('waveform-maxi', maxi);
  }
  _wfSetToggle('waveMiniBtn', mini);
  _wfSetToggle('waveMaxiBtn', maxi);
  _wfMeterStale();
  if (!mini) {
    const h = Math.floor(WF_CANVAS_CSS_H * _wfRatio());
    for (const id of _WF_CANVAS_IDS) {
      const canvas = document.getElementById(id);
      if (canvas && canvas.height !== h) canvas.height = h;
    }
    _wfHoldSize = true;
    try {
      _wfRedrawAll();
    } finally {
      _wfHoldSize = false;
    }
  }
  clearTimeout(_wfViewTimer);
  _wfViewTimer = setTimeout(() => {
    _wfViewTimer = null;
    _wfMeterStale();
    redrawWaveformsIfPossible();
    _wfIdleIfStopped();
  }, WF_VIEW_SETTLE_MS);
}

// The Master Dynamics meter reads its canvas's layout size again.
function _wfMeterStale() {
  _wfGuard('_mdynMarkMeterStale', () => _mdynMarkMeterStale());
}

// ---- analyser displays --------------------------------------------------------------------------

// The analyser canvas at its display size and its context, or null when it is not in the page.
// Live frames measure it again only after a layout change; idle drawings always do.
function _wfAnalyserCanvas(id, measure) {
  const canvas = document.getElementById(id);
  if (!canvas) return null;
  const ctx = canvas.getContext('2d');
  if (measure || _wfAnalyserSized.get(canvas) !== _wfLayoutEpoch) {
    resizeCanvasToDisplaySize(canvas, ctx);
    _wfAnalyserSized.set(canvas, _wfLayoutEpoch);
  }
  return { canvas, ctx, w: canvas.width, h: canvas.height, ratio: _wfRatio() };
}

function _wfBytes(length) {
  let data = _wfAnalyserData.get(length);
  if (!data) {
    data = new Uint8Array(length);
    _wfAnalyserData.set(length, data);
  }
  return data;
}

function _wfScopeGrid(ctx, w, h, colour) {
  ctx.strokeStyle = colour;
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let i = 0; i <= 8; i++) {
    const x = Math.round((i * (w - 1)) / 8) + 0.5;
    ctx.moveTo(x, 0);
    ctx.lineTo(x, h);
  }
  for (let j = 0; j <= 4; j++) {
    const y = Math.round((j * (h - 1)) / 4) + 0.5;
    ctx.moveTo(0, y);
    ctx.lineTo(w, y);
  }
  ctx.stroke();
}

// The oscilloscope: half the time-domain block from the first upward crossing of the centre in the
// block's first half, across the full width.
function drawScope(analyser) {
  const s = _wfAnalyserCanvas('scopeCanvas');
  if (!s || !analyser) return;
  const { ctx, w, h, ratio } = s;
  const data = _wfBytes(analyser.fftSize);
  analyser.getByteTimeDomainData(data);
  const half = Math.floor(data.length / 2);
  let trigger = 0;
  for (let i = 1; i < half; i++) {
    if (data[i - 1] < 128 && data[i] >= 128) {
      trigger = i;
      break;
    }
  }
  ctx.clearRect(0, 0, w, h);
  _wfScopeGrid(ctx, w, h, _WF_SCOPE_GRID);
  ctx.save();
  ctx.strokeStyle = _WF_SCOPE_LINE;
  ctx.lineWidth = 1.5 * ratio;
  ctx.shadowColor = '#00ffff';
  ctx.shadowBlur = 8 * ratio;
  ctx.beginPath();
  for (let k = 0; k < half; k++) {
    const x = half > 1 ? (k * w) / (half - 1) : 0;
    const y = ((2 - data[trigger + k] / 128) / 2) * h;
    if (k === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  ctx.stroke();
  ctx.restore();
}

function drawScopeIdle() {
  const s = _wfAnalyserCanvas('scopeCanvas', true);
  if (!s) return;
  const { ctx, w, h, ratio } = s;
  ctx.clearRect(0, 0, w, h);
  _wfScopeGrid(ctx, w, h, _WF_SCOPE_GRID_IDLE);
  ctx.strokeStyle = 'rgba(0,255,255,0.2)';
  ctx.lineWidth = 1.5 * ratio;
  ctx.beginPath();
  ctx.moveTo(0, h / 2);
  ctx.lineTo(w, h / 2);
  ctx.stroke();
}

// The spectrum of byte frequency data on a log frequency scale from 20 Hz to half the sample rate,
// filled and outlined: each pixel column reads the bins around its frequency, linearly interpolated
// (0 past the last bin). `line` gives the outline's colour, width and glow in canvas pixels. The
// transport drawer's mini meter paints with it too.
function _wfPaintSpectrum(ctx, w, h, data, fftSize, sr, line) {
  const lowLog = Math.log10(_WF_SPECTRUM_LOW_HZ);
  const span = Math.log10(sr / 2) - lowLog;
  const binHz = sr / fftSize;
  const at = (i) => (i < data.length ? data[i] : 0);
  const curve = (c) => {
    for (let x = 0; x <= w; x++) {
      const bin = Math.pow(10, lowLog + (x / w) * span) / binHz;
      const i = Math.floor(bin);
      const frac = bin - i;
      const y = h - ((at(i) * (1 - frac) + at(i + 1) * frac) / 255) * h;
      if (x === 0) c.moveTo(x, y);
      else c.lineTo(x, y);
    }
  };
  ctx.clearRect(0, 0, w, h);
  ctx.save();
  ctx.beginPath();
  curve(ctx);
  ctx.lineTo(w, h);
  ctx.lineTo(0, h);
  ctx.closePath();
  const fill = ctx.createLinearGradient(0, 0, 0, h);
  fill.addColorStop(0, 'rgba(0,204,255,0.85)');
  fill.addColorStop(0.45, 'rgba(136,68,255,0.7)');
  fill.addColorStop(1, 'rgba(10,6,30,0)');
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.beginPath();
  curve(ctx);
  ctx.strokeStyle = line.colour;
  ctx.lineWidth = line.width;
  ctx.shadowColor = line.colour;
  ctx.shadowBlur = line.glow;
  ctx.stroke();
  ctx.restore();
}

function _wfSampleRateNow() {
  return typeof audioContext !== 'undefined' && audioContext ? audioContext.sampleRate : _WF_DEFAULT_RATE;
}

function drawSpectrum(analyser) {
  const s = _wfAnalyserCanvas('spectrumCanvas');
  if (!s || !analyser) return;
  const { ctx, w, h, ratio } = s;
  const data = _wfBytes(analyser.frequencyBinCount);
  analyser.getByteFrequencyData(data);
  _wfPaintSpectrum(ctx, w, h, data, analyser.fftSize, _wfSampleRateNow(),
    { colour: 'rgba(0,204,255,0.75)', width: 1.5 * ratio, glow: 10 * ratio });
}

function drawSpectrumIdle() {
  const s = _wfAnalyserCanvas('spectrumCanvas', true);
  if (!s) return;
  const { ctx, w, h, ratio } = s;
  ctx.clearRect(0, 0, w, h);
  ctx.strokeStyle = 'rgba(136,68,255,0.3)';
  ctx.lineWidth = ratio;
  ctx.beginPath();
  ctx.moveTo(0, h - ratio / 2);
  ctx.lineTo(w, h - ratio / 2);
  ctx.stroke();
}

// Nothing plays: both analyser displays show their idle drawing.
function _wfIdleIfStopped() {
  if (typeof _playback !== 'undefined' && _playback) return;
  drawScopeIdle();
  drawSpectrumIdle();
}

// ---- start-up -----------------------------------------------------------------------------------

function _wfOn(id, type, fn) {
  const el = document.getElementById(id);
  if (el) el.addEventListener(type, fn);
}

// Wires the panel's buttons and analyser boxes (the DYN box is wired by the Dynamics panel) and
// draws the idle displays.
function _wfInitDisplay() {
  _wfOn('stereoWaveViewBtn', 'click', () => toggleStereoWaveView());
  _wfOn('stereoWaveViewOrigBtn', 'click', () => toggleStereoWaveViewOrig());
  _wfOn('waveMiniBtn', 'click', (e) => _waveToggleMini(e));
  _wfOn('waveMaxiBtn', 'click', (e) => _waveToggleMaxi(e));
  _wfOn('meqMiniVis', 'click', () => meqTogglePanel());
  _wfOn('pkMeterVis', 'click', () => _pmeterResetClip());
  window.addEventListener('resize', _wfWindowResized);
  _wfSetToggle('stereoWaveViewBtn', _stereoWaveView);
  _wfSetToggle('stereoWaveViewOrigBtn', _stereoWaveViewOrig);
  drawScopeIdle();
  drawSpectrumIdle();
}
