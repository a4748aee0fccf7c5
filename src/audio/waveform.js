// Original-waveform panel, minimal form: the canvas, its empty-state hint and a plain peak
// outline of the loaded source. A click on the empty area imports (wired by the import).

var _wfOrigColour = '#8a7dff';   // outline colour of the source
var _wfCentreColour = 'rgba(255,255,255,0.1)'; // centre line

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
// lowest and highest sample (never above 0 and below 0 respectively).
function _wfPeakColumns(buffer, width, maxChannels) {
  const channels = [];
  for (let c = 0; c < Math.min(maxChannels, buffer.numberOfChannels); c++) channels.push(buffer.getChannelData(c));
  const n = buffer.length;
  const lo = new Float32Array(width);
  const hi = new Float32Array(width);
  for (let x = 0; x < width; x++) {
    const from = Math.floor((x * n) / width);
    const to = Math.max(from + 1, Math.ceil(((x + 1) * n) / width));
    let low = 0;
    let high = 0;
    for (const data of channels) {
      for (let i = from; i < to && i < n; i++) {
        const v = data[i];
        if (v < low) low = v;
        if (v > high) high = v;
      }
    }
    lo[x] = low;
    hi[x] = high;
  }
  return { lo, hi };
}

// Draws the source's peak outline: one vertical stroke per column from its minimum to its maximum
// over all channels.
function drawOriginalWaveform(buffer) {
  const canvas = document.getElementById('waveformOriginal');
  const source = buffer || originalBuffer;
  if (!canvas) return;
  _wfFitCanvas(canvas);
  const ctx = canvas.getContext('2d');
  const w = canvas.width;
  const h = canvas.height;
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = _wfCentreColour;
  ctx.fillRect(0, Math.floor(h / 2), w, 1);
  if (!source || source.length === 0) return;
  const peaks = _wfPeakColumns(source, w, source.numberOfChannels);
  ctx.strokeStyle = _wfOrigColour;
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let x = 0; x < w; x++) {
    ctx.moveTo(x + 0.5, (1 - Math.min(1, peaks.hi[x])) * h / 2);
    ctx.lineTo(x + 0.5, (1 - Math.max(-1, peaks.lo[x])) * h / 2 + 1);
  }
  ctx.stroke();
}
