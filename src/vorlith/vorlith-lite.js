// The Vorlith: seven transparent pictures stacked at the view's visual centre. Over the length of
// the track they breathe (the arc peaks at its middle) and part in depth like a dolly zoom, further
// when the music is loud; while audio plays their colours cycle. The master frame loop drives one
// step per frame; there is no loop here. Styles are written only when their rounded value changes,
// and each layer's filter is looked at on its own turn of a seven-frame rotation (or on a beat), so
// the seven filtered pictures are never re-rasterised together on an ordinary frame.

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
  if (el) el.style.filter = _plFilterText(index, hue);
}

window._vorlithLiteSetActive = function (active) {
  window._vorlithLiteActive = !!active;
  const root = document.getElementById('plRoot');
  if (root) root.hidden = !active;
  if (!active) return;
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
