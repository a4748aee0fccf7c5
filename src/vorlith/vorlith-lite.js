// The Vorlith: seven transparent pictures stacked at the view's visual centre. Over the length of
// the track they breathe (the arc peaks at its middle) and part in depth like a dolly zoom, further
// when the music is loud; while audio plays their colours cycle. The master frame loop drives one
// step per frame; there is no loop here. Styles are written only when their rounded value changes,
// and each layer's filter is looked at on its own turn of a seven-frame rotation (or on a beat), so
// at most one layer is repainted on an ordinary frame.
//
// Each layer is a canvas of the scene's size in device pixels holding its picture drawn once at that
// size, with its colour filter painted into the pixels: a software compositor (WebKitGTK on
// llvmpipe) would otherwise scale seven 2048² pictures and run seven CSS filters on every paint.

var PL_ANIM = Object.freeze({
  bpm: 90,          // beat tempo until a tempo is confirmed
  arc: 0.41,        // how far a layer swells with the arc, × its weight
  curve: 0.66,      // blend of the weights from linear to exponential over the stack
  dolly: 0.34,      // how far the layers part in depth with the arc, × their depth sign
  hueSpeed: 52,     // degrees per second of the colour cycle while playing
  hueCurve: 2.55,   // how much more the colours of the lower layers turn
});

var PL_LAYER_COUNT = 7;
var _PL_LOUD_DOLLY = 0.42;    // extra depth parting at full level
var _PL_BASS_END = 0.07;      // the bass band ends at this fraction of the bins
var _PL_MID_END = 0.32;       // the mid band ends here; the high band is the rest
var _PL_FAST_SMOOTH = 0.18;   // bass and high move this part of the way per frame
var _PL_MID_SMOOTH = 0.08;    // mid moves slower
var _PL_EASE_PLAYING = 0.03;  // the rest ease's step per frame while playing
var _PL_EASE_STOPPED = 0.04;  // and after a stop
var _PL_FADE_STEP = 0.06;     // the artwork's opacity step per frame

// Base pose of each layer (index 0 is layer 1, the top): scale and filter values in per cent and
// degrees; weight, depth sign and hue weight follow from the index (see _plLayerWeights).
var _PL_BASE = Object.freeze([
  { scale: 70, hue: 93, saturate: 99, brightness: 100, contrast: 178 },
  { scale: 79.7, hue: 0, saturate: 100, brightness: 100, contrast: 170 },
  { scale: 90.5, hue: 73, saturate: 100, brightness: 100, contrast: 200 },
  { scale: 101.5, hue: 0, saturate: 100, brightness: 100, contrast: 100 },
  { scale: 102.1, hue: 71, saturate: 100, brightness: 100, contrast: 150 },
  { scale: 80.9, hue: 0, saturate: 100, brightness: 95, contrast: 213 },
  { scale: 104.8, hue: 0, saturate: 100, brightness: 100, contrast: 212 },
].map(Object.freeze));

// Weight w (how much a layer swells), depth sign δ (−1 top … +1 bottom) and hue weight per layer:
// the weights run from linear to exponential by the curve, never under 0.15.
function _plLayerWeights(index, curve, hueCurve) {
  const x = index / 6;
  const w = Math.max(0.15, (1 - curve) * x + curve * (Math.pow(4, x) - 1) / 3);
  return { w, depth: (index - 3) / 3, hueWeight: 1 + hueCurve * w };
}

var PL_LAYERS = Object.freeze(_PL_BASE.map((base, i) => Object.freeze({
  ...base, ..._plLayerWeights(i, PL_ANIM.curve, PL_ANIM.hueCurve),
})));

// The scale of layer `index` at eased arc A and level L (0..1). The bottom layer stays still.
function _plLayerScale(index, A, L) {
  const layer = PL_LAYERS[index];
  const s = layer.scale / 100;
  if (index === PL_LAYER_COUNT - 1) return s;
  return s * (1 + PL_ANIM.arc * A * layer.w) * (1 + PL_ANIM.dolly * A * layer.depth * (1 + _PL_LOUD_DOLLY * L));
}

// The hue of layer `index` for the cycle's angle and rest ease e, one decimal.
function _plLayerHue(index, angle, e) {
  const layer = PL_LAYERS[index];
  const turn = ((angle * layer.hueWeight * (1 - e)) % 360 + 360) % 360;
  return Math.round((layer.hue + turn) * 10) / 10;
}

function _plTransformText(scale) {
  return 'translate(0%, 0%) scale(' + scale.toFixed(4) + ') rotate(0.00deg)';
}

function _plFilterText(index, hue) {
  const b = PL_LAYERS[index];
  return 'hue-rotate(' + hue.toFixed(1) + 'deg) brightness(' + b.brightness + '%) saturate(' + b.saturate
    + '%) contrast(' + b.contrast + '%)';
}

// Mean of bins [from, to) ÷ 255; 0 for an empty range.
function _plBandMean(freq, from, to) {
  if (to <= from) return 0;
  let sum = 0;
  for (let k = from; k < to; k++) sum += freq[k];
  return sum / (to - from) / 255;
}

// The running state of the animation.
var _plState = {
  ease: 0,                 // rest ease: 0 full motion, 1 at rest
  opacity: 0,              // the artwork's opacity, 0..1
  opacityText: '',         // the opacity last written
  arc: 0,                  // last arc value, sin(π × position), held while stopped
  beatPhase: 0,            // 0..1 within the current beat
  prevBeatPhase: 0,        // the phase of the previous playing frame
  beat: false,             // this step fell on a beat
  hue: 0,                  // the colour cycle's angle, degrees
  frame: 0,                // step counter; the layer whose turn it is = frame mod 7
  scaleKey: new Array(PL_LAYER_COUNT).fill(null),  // last written scale × 10000, rounded
  hueKey: new Array(PL_LAYER_COUNT).fill(null),    // last written round(hue ÷ 2)
  hueWritten: new Array(PL_LAYER_COUNT).fill(null),// last written hue, degrees
  filterText: new Array(PL_LAYER_COUNT).fill(''),  // the filter last written, as CSS would read it
};
window._plSBass = 0;       // smoothed bass band, 0..1
window._plSMid = 0;        // smoothed mid band
window._plSHigh = 0;       // smoothed high band

function _plLayerEl(index) {
  return document.getElementById('pl-layer-' + (index + 1));
}

function _plWriteScale(index, scale) {
  const key = Math.round(scale * 10000);
  if (_plState.scaleKey[index] === key) return;
  _plState.scaleKey[index] = key;
  const el = _plLayerEl(index);
  if (el) el.style.transform = _plTransformText(key / 10000);
}

// Written when the hue moved into another 2° step, and once more when it comes back to the base
// hue exactly, so that a layer at rest shows its base colour and not the last step's.
function _plWriteHue(index, hue) {
  const key = Math.round(hue / 2);
  const atBase = hue === PL_LAYERS[index].hue;
  if (_plState.hueKey[index] === key && !(atBase && _plState.hueWritten[index] !== hue)) return;
  _plState.hueKey[index] = key;
  _plState.hueWritten[index] = hue;
  const el = _plLayerEl(index);
  _plState.filterText[index] = _plFilterText(index, hue);
  _plPaintLayer(index);
}

window._vorlithLiteSetActive = function (active) {
  window._vorlithLiteActive = !!active;
  const root = document.getElementById('plRoot');
  if (root) root.hidden = !active;
  if (!active) return;
  _plInitArt();
  _plSyncSize();
  const st = _plState;
  st.beatPhase = 0;
  st.prevBeatPhase = 0;
  st.beat = false;
  st.hue = 0;
  st.arc = 0;
  st.frame = 0;
  for (let i = 0; i < PL_LAYER_COUNT; i++) {
    st.scaleKey[i] = null;
    st.hueKey[i] = null;
    st.hueWritten[i] = null;
    _plWriteScale(i, PL_LAYERS[i].scale / 100);
    _plWriteHue(i, PL_LAYERS[i].hue);
  }
};

function _plTempo() {
  return _bpmStepConfirmed && _vlmFinite(window._cymBpm) ? window._cymBpm : PL_ANIM.bpm;
}

// Where the playing buffer is, 0..1, looped (a seek or native looping moves the start time); null
// while nothing plays a buffer of positive duration.
function _plPlayPosition() {
  if (!_vorlithPlaying() || !playingBuffer || !audioContext) return null;
  const d = playingBuffer.duration;
  if (!(d > 0)) return null;
  const elapsed = audioContext.currentTime - playStartTime;
  return (((elapsed % d) + d) % d) / d;
}

function _plSmoothBands(freq) {
  const n = freq ? freq.length : 0;
  const b1 = Math.floor(_PL_BASS_END * n), b2 = Math.floor(_PL_MID_END * n);
  const bass = n ? _plBandMean(freq, 0, b1) : 0;
  const mid = n ? _plBandMean(freq, b1, b2) : 0;
  const high = n ? _plBandMean(freq, b2, n) : 0;
  window._plSBass += (bass - window._plSBass) * _PL_FAST_SMOOTH;
  window._plSMid += (mid - window._plSMid) * _PL_MID_SMOOTH;
  window._plSHigh += (high - window._plSHigh) * _PL_FAST_SMOOTH;
}

function _plWriteOpacity() {
  const st = _plState;
  st.opacity += ((_vlmSourceLoaded() ? 1 : 0) - st.opacity) * _PL_FADE_STEP;
  const text = st.opacity.toFixed(3);
  if (text === st.opacityText) return;
  st.opacityText = text;
  const holder = document.getElementById('plVorlith');
  if (holder) holder.style.opacity = text;
}

// One animation step: freq is the analyser's bytes (or null), dt the frame time in seconds, t the
// wall-clock time in seconds.
window._vorlithLiteRender = function (freq, dt, t) {
  if (!window._vorlithLiteActive) return;
  const st = _plState;
  _plSmoothBands(freq);
  const playing = _vorlithPlaying();
  st.ease += ((playing ? 0 : 1) - st.ease) * (playing ? _PL_EASE_PLAYING : _PL_EASE_STOPPED);
  _plWriteOpacity();

  const position = _plPlayPosition();
  if (position !== null) st.arc = Math.sin(Math.PI * position);
  const A = st.arc * (1 - st.ease);

  st.beat = false;
  if (playing) {
    const beatSec = 60 / Math.max(_plTempo(), 1);
    st.beatPhase = ((t / beatSec) % 1 + 1) % 1;
    st.beat = st.beatPhase < st.prevBeatPhase;
    st.prevBeatPhase = st.beatPhase;
    st.hue = (st.hue + PL_ANIM.hueSpeed * (_vlmFinite(dt) ? dt : 0)) % 360;
  }

  const level = (window._plSBass + window._plSMid + window._plSHigh) / 3;
  const turn = st.frame % PL_LAYER_COUNT;
  for (let i = 0; i < PL_LAYER_COUNT; i++) {
    _plWriteScale(i, _plLayerScale(i, A, level));
    if (i === turn || st.beat) _plWriteHue(i, _plLayerHue(i, st.hue, st.ease));
  }
  st.frame++;
};

// ---- The layers' pixels --------------------------------------------------------------------------

var _plArt = {
  images: new Array(PL_LAYER_COUNT).fill(null),  // the pictures, loading or loaded
  base: new Array(PL_LAYER_COUNT).fill(null),    // each picture at the canvas's size, unfiltered
  size: 0,                                       // the layer canvases' side in device pixels
  observer: null,
};

function _plLayerCanvas(index) {
  const el = _plLayerEl(index);
  if (!el) return null;
  let c = el.querySelector('canvas');
  if (!c) {
    c = document.createElement('canvas');
    c.className = 'pl-layer-canvas';
    el.appendChild(c);
  }
  return c;
}

// The scene's side in device pixels; 0 while it is not laid out.
function _plSceneSide() {
  const scene = document.getElementById('plScene');
  if (!scene) return 0;
  const w = scene.clientWidth;
  return w > 0 ? Math.round(w * (window.devicePixelRatio || 1)) : 0;
}

// The filter chain as CSS applies it, each step clamped to 0..1: per-channel steps (brightness,
// contrast) become one lookup table; the colour matrices (hue-rotate, saturate) are applied through
// tables of their coefficients times each byte value, in 1/4096 steps.
function _plSaturateMatrix(s) {
  return [
    0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s,
  ];
}

function _plFilterStages(index, hue) {
  const b = PL_LAYERS[index];
  const ops = [
    { matrix: _vorlithHueMatrix(hue) },
    { lut: (v) => v * b.brightness / 100 },
    { matrix: b.saturate === 100 ? null : _plSaturateMatrix(b.saturate / 100) },
    { lut: (v) => (v - 127.5) * b.contrast / 100 + 127.5 },
  ];
  const stages = [];
  for (const op of ops) {
    if (op.matrix) {
      const t = new Int32Array(9 * 256);
      for (let k = 0; k < 9; k++) for (let v = 0; v < 256; v++) t[k * 256 + v] = Math.round(op.matrix[k] * v * 4096);
      stages.push({ matrix: t });
    } else if (op.lut) {
      const prev = stages.length && stages[stages.length - 1].lut ? stages.pop().lut : null;
      const t = new Uint8Array(256);
      for (let v = 0; v < 256; v++) {
        const x = Math.round(op.lut(prev ? prev[v] : v));
        t[v] = x < 0 ? 0 : (x > 255 ? 255 : x);
      }
      stages.push({ lut: t });
    }
  }
  return stages;
}

// Writes src filtered into dst (un-premultiplied RGBA bytes, as ImageData holds them); alpha is
// copied and fully transparent pixels are left as they are.
function _plApplyFilter(src, dst, stages) {
  const s32 = new Uint32Array(src.buffer, src.byteOffset, src.length >> 2);
  const d32 = new Uint32Array(dst.buffer, dst.byteOffset, dst.length >> 2);
  const n = s32.length;
  for (let i = 0; i < n; i++) {
    const p = s32[i];
    if ((p >>> 24) === 0) { d32[i] = p; continue; }
    let r = p & 255, g = (p >>> 8) & 255, b = (p >>> 16) & 255;
    for (let k = 0; k < stages.length; k++) {
      const st = stages[k];
      if (st.lut) {
        const t = st.lut;
        r = t[r]; g = t[g]; b = t[b];
      } else {
        const t = st.matrix;
        let R = (t[r] + t[256 + g] + t[512 + b] + 2048) >> 12;
        let G = (t[768 + r] + t[1024 + g] + t[1280 + b] + 2048) >> 12;
        let B = (t[1536 + r] + t[1792 + g] + t[2048 + b] + 2048) >> 12;
        r = R < 0 ? 0 : (R > 255 ? 255 : R);
        g = G < 0 ? 0 : (G > 255 ? 255 : G);
        b = B < 0 ? 0 : (B > 255 ? 255 : B);
      }
    }
    d32[i] = (p & 0xff000000) | (b << 16) | (g << 8) | r;
  }
}

// Repaints layer `index` from its unfiltered pixels through the filter last written; nothing until
// its picture is loaded and the scene laid out.
function _plPaintLayer(index) {
  const base = _plArt.base[index];
  const hue = _plState.hueWritten[index];
  if (!base || hue === null) return;
  const c = _plLayerCanvas(index);
  const ctx = c && c.getContext('2d');
  if (!ctx) return;
  const out = new ImageData(base.width, base.height);
  _plApplyFilter(base.data, out.data, _plFilterStages(index, hue));
  ctx.putImageData(out, 0, 0);
}

// Draws layer `index`'s picture once at the canvas's size and keeps those pixels unfiltered.
function _plPrescaleLayer(index) {
  const img = _plArt.images[index];
  const side = _plArt.size;
  const c = _plLayerCanvas(index);
  if (!c || !side || !img || !img.complete || !img.naturalWidth) return;
  if (c.width !== side || c.height !== side) { c.width = side; c.height = side; }
  const ctx = c.getContext('2d', { willReadFrequently: true });
  if (!ctx) return;
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.clearRect(0, 0, side, side);
  // Centred and contained, as the pictures were shown as backgrounds.
  const k = Math.min(side / img.naturalWidth, side / img.naturalHeight);
  const w = img.naturalWidth * k, h = img.naturalHeight * k;
  ctx.drawImage(img, (side - w) / 2, (side - h) / 2, w, h);
  _plArt.base[index] = ctx.getImageData(0, 0, side, side);
  _plPaintLayer(index);
}

// Re-done when the scene's size in device pixels changes (a resize, another zoom, the root shown).
function _plSyncSize() {
  const side = _plSceneSide();
  if (!side || side === _plArt.size) return;
  _plArt.size = side;
  for (let i = 0; i < PL_LAYER_COUNT; i++) _plPrescaleLayer(i);
}

function _plInitArt() {
  if (_plArt.images[0]) return;
  for (let i = 0; i < PL_LAYER_COUNT; i++) {
    const img = new Image();
    img.decoding = 'async';
    img.addEventListener('load', () => _plPrescaleLayer(i));
    img.addEventListener('error', () => console.warn('[Vorlith Lite] picture not loaded: ' + img.src));
    _plArt.images[i] = img;
    _plLayerCanvas(i);
    img.src = 'images/layer_' + (i + 1) + '.png';
  }
  const scene = document.getElementById('plScene');
  if (scene && typeof ResizeObserver === 'function') {
    _plArt.observer = new ResizeObserver(() => _plSyncSize());
    _plArt.observer.observe(scene);
  }
  window.addEventListener('resize', _plSyncSize);
}
