// Original-waveform panel, minimal form: the canvas, its empty-state hint and a peak outline of
// the effective source drawn with the gain it will be heard with (its envelope, In Gain and the
// input fades). A click on the empty area imports (wired by the import).
// Peaks are scanned once per buffer and width and each drawing is kept, so that a redraw on every
// animation frame only copies the kept drawing.

var _wfOrigColour = '#8a7dff';   // outline colour of the source
var _wfCentreColour = 'rgba(255,255,255,0.1)'; // centre line
var _wfPeakCache = new WeakMap();  // buffer -> Map(channel count -> { width, lo, hi }): its column peaks at the last width asked
var _wfImageCache = new WeakMap(); // canvas -> { peaks, look, gains, image }: its last waveform drawing, kept in an offscreen canvas
var _WF_SCAN_FRAMES = 262144;      // frames per channel copied into the core per scan call (1 MB a channel)

// Sizes the canvas backing store to its displayed size; true when it changed.
function _wfFitCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.floor(Math.max(1, Math.floor(canvas.clientWidth)) * ratio);
  const h = Math.floor(Math.max(1, Math.floor(canvas.clientHeight)) * ratio);
  if (canvas.width === w && canvas.height === h) return false;
  canvas.width = w;
  canvas.height = h;
  return true;
}

// Column peaks of a buffer over its first maxChannels channels: for each of `width` columns the
// lowest and highest sample (never above 0 and below 0 respectively). Scanned in the core once per
// buffer, width and channel count; _wfPeaksInvalidate drops a buffer's peaks after an in-place change.
function _wfPeakColumns(buffer, width, maxChannels) {
  const channels = Math.min(maxChannels, buffer.numberOfChannels);
  let entries = _wfPeakCache.get(buffer);
  if (!entries) {
    entries = new Map();
    _wfPeakCache.set(buffer, entries);
  }
  let peaks = entries.get(channels);
  if (!peaks || peaks.width !== width) {
    peaks = _wfScanPeaks(buffer, width, channels);
    entries.set(channels, peaks);
  }
  return peaks;
}

// One pass of the core's column-peak scan over the buffer, fed through a small block of core memory.
function _wfScanPeaks(buffer, width, channels) {
  const ex = _vlmCoreExports();
  const n = buffer.length;
  const block = Math.max(1, Math.min(n, _WF_SCAN_FRAMES));
  const data = [];
  for (let c = 0; c < channels; c++) data.push(buffer.getChannelData(c));
  return vlmWithAllocations((take) => {
    const lo = take(vlmAllocF32(width));
    const hi = take(vlmAllocF32(width));
    const samples = take(vlmAllocF32(block * channels));
    ex.vlm_column_peaks_reset(lo, hi, width);
    for (let start = 0; start < n; start += block) {
      const count = Math.min(block, n - start);
      const view = vlmF32(samples, count * channels);
      for (let c = 0; c < channels; c++) view.set(data[c].subarray(start, start + count), c * count);
      if (ex.vlm_column_peaks_add(samples, channels, start, count, n, width, lo, hi) !== 0) {
        throw new Error('Waveform scan refused ' + channels + ' channels');
      }
    }
    return { width, lo: vlmGetF32(lo, width), hi: vlmGetF32(hi, width) };
  });
}

// The buffer's samples changed in place: its peaks (and so every drawing made from them) are stale.
function _wfPeaksInvalidate(buffer) {
  if (buffer) _wfPeakCache.delete(buffer);
}

function _wfCentreLine(ctx, w, h) {
  ctx.fillStyle = _wfCentreColour;
  ctx.fillRect(0, Math.floor(h / 2), w, 1);
}

// A canvas showing no waveform: the centre line alone.
function _wfPaintEmpty(canvas) {
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  _wfCentreLine(ctx, canvas.width, canvas.height);
}

// The gain a drawing shows: `constant` times, when varying(t) is given, its value at each column
// (t = column / (columns - 1)). A constant gain is returned as a number (it goes into the drawing's
// look); a varying one as one Float32Array of per-column gains.
function _wfColumnGains(w, constant, varying) {
  if (!varying) return constant;
  const gains = new Float32Array(w);
  for (let x = 0; x < w; x++) {
    const v = constant * varying(w > 1 ? x / (w - 1) : 0);
    gains[x] = Number.isFinite(v) && v > 0 ? v : 0;
  }
  return gains;
}

function _wfSameGains(a, b) {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Puts a waveform drawing on canvas. paint(ctx, w, h) draws it onto a clear offscreen canvas of the
// same size, only when the peaks, the size, `look` (a string of everything else the drawing
// depends on) or the per-column `gains` (a Float32Array, or null) changed since the canvas was last
// drawn; otherwise the kept drawing is copied.
function _wfPaintCached(canvas, peaks, look, paint, gains = null) {
  const w = canvas.width;
  const h = canvas.height;
  let entry = _wfImageCache.get(canvas);
  if (!entry || entry.peaks !== peaks || entry.look !== look || !_wfSameGains(entry.gains, gains) ||
      entry.image.width !== w || entry.image.height !== h) {
    const image = entry ? entry.image : document.createElement('canvas');
    image.width = w;
    image.height = h;
    paint(image.getContext('2d'), w, h);
    entry = { peaks, look, gains, image };
    _wfImageCache.set(canvas, entry);
  }
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, w, h);
  ctx.drawImage(entry.image, 0, 0);
}

// The source's gain over its duration: In Gain times its envelope and the input fades when on.
function _wfSourceGains(w, duration) {
  const db = typeof inputGainDb === 'number' && Number.isFinite(inputGainDb) ? inputGainDb : 0;
  const trim = db !== 0 ? Math.pow(10, db / 20) : 1;
  const envOn = _origGainEnvApplies();
  const fadesOn = _origFadeActive();
  if (!envOn && !fadesOn) return trim;
  return _wfColumnGains(w, trim, (t) => (envOn ? getOrigGainValue(t) : 1) * (fadesOn ? getOrigFadeGain(t, duration) : 1));
}

// Draws the source's peak outline: one vertical stroke per column from its minimum to its maximum
// over all channels, times the gain at that column, kept inside the canvas.
function drawOriginalWaveform(buffer) {
  const canvas = document.getElementById('waveformOriginal');
  if (!canvas) return;
  const source = getEffectiveOriginalBuffer();
  _wfFitCanvas(canvas);
  if (!source || source.length === 0) {
    _wfPaintEmpty(canvas);
    _updateOrigFadeUI();
    return;
  }
  const peaks = _wfPeakColumns(source, canvas.width, source.numberOfChannels);
  const gains = _wfSourceGains(canvas.width, source.duration);
  const constant = typeof gains === 'number' ? gains : null;
  _wfPaintCached(canvas, peaks, _wfOrigColour + '|' + _wfCentreColour + '|' + constant, (ctx, w, h) => {
    _wfCentreLine(ctx, w, h);
    ctx.strokeStyle = _wfOrigColour;
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let x = 0; x < w; x++) {
      const g = constant !== null ? constant : gains[x];
      ctx.moveTo(x + 0.5, (1 - _vlmClamp(peaks.hi[x] * g, -1, 1)) * h / 2);
      ctx.lineTo(x + 0.5, Math.min(h, (1 - _vlmClamp(peaks.lo[x] * g, -1, 1)) * h / 2 + 1));
    }
    ctx.stroke();
  }, constant !== null ? null : gains);
  _updateOrigFadeUI();
}
