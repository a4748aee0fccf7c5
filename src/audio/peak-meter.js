// Output peak meter: the left and right peak of what is playing, with peak hold and clip latches.
// One meter state, drawn in two places: the Vorlith view's macro row ('vorlith') and the editor's
// analyser row ('adv'). The meter has no loop of its own; whichever frame loop runs ticks it (the
// view's master loop while the view is open, the Dynamics meter loop otherwise). While nothing
// plays and the bars rest at the floor a tick does nothing and nothing is drawn.

var PMETER_FLOOR_DB = -48;         // bottom of the scale; a channel at rest reads this
var PMETER_HOLD_MS = 1500;         // a peak stays this long after it was last raised
var PMETER_FALL_DB_PER_S = 24;     // how fast the bars and released peaks fall
var PMETER_MAX_DT_S = 0.1;         // longest time step of one tick (a stalled frame does not drop a bar at once)
var PMETER_FFT = 1024;             // samples each channel analyser keeps
var PMETER_MARKS_DB = Object.freeze([-6, -12, -24, -36]); // scale marks between the bars

var _pmeterChannels = [            // left, right: level and peak (dB), when the peak was last raised (ms), clip latch
  { level: PMETER_FLOOR_DB, peak: PMETER_FLOOR_DB, peakAt: 0, clip: false },
  { level: PMETER_FLOOR_DB, peak: PMETER_FLOOR_DB, peakAt: 0, clip: false },
];
var _pmeterLastTick = 0;           // performance time (ms) of the last tick; 0 while idle
var _pmeterIdle = true;            // nothing plays and every bar and peak is at the floor
var _pmeterVersion = 0;            // bumped by every change of the state; a place draws when it is behind
var _pmeterTap = null;             // { ctx, gain, splitter, analysers, from, inputs } in the current context
var _pmeterBlock = new Float32Array(PMETER_FFT); // one channel's time-domain samples
var _pmeterValText = '';           // what pmeterVal shows, so it is written only on change
var _pmeterValShown = -1;          // the state version pmeterVal last showed

// The two places: canvas, fixed CSS size (null: the measured size), margins above and below the
// bars, the laid-out size a resize observer reports (null until then; zero while hidden), and the
// state version last drawn.
// `picture` is what the canvas shows (sizes, the bars' pixel rows, the lamps, the readout), so that
// a frame whose state moved by less than a pixel draws nothing; `gradient` is the bars' fill for
// the canvas's current size.
var _pmeterPlaces = {
  vorlith: { canvasId: 'pmeterCanvas', fixed: { w: 26, h: 60 }, top: 6, bottom: 0, size: null, drawn: -1, picture: [], gradient: null, canvas: null },
  adv: { canvasId: 'pkMeterCanvas', fixed: null, top: 18, bottom: 12, size: null, drawn: -1, picture: [], gradient: null, canvas: null },
};

// ---- pure helpers ---------------------------------------------------------------------------------

// The fraction of the meter's height (from the bottom) at which a dB value sits.
function _pmeterFrac(db) {
  return Math.min(1, Math.max(0, (db - PMETER_FLOOR_DB) / -PMETER_FLOOR_DB));
}

// "−∞" at the floor, else one decimal with "+" above 0.
function _pmeterText(db) {
  if (!(db > PMETER_FLOOR_DB)) return '−∞';
  return (db > 0 ? '+' : '') + db.toFixed(1);
}

// Bar width and left edges of the centred pair for a meter width (CSS px).
function _pmeterLayout(width) {
  const gap = 6;
  const barW = Math.max(0, Math.min(14, Math.floor((width - gap) / 2)));
  const x0 = Math.round((width - (2 * barW + gap)) / 2);
  return { gap, barW, x: [x0, x0 + barW + gap] };
}

// Largest magnitude in a block: its highest and lowest sample, without a call per sample.
function _pmeterBlockPeak(block) {
  const n = block.length;
  let hi = 0;
  let lo = 0;
  for (let i = 0; i < n; i++) {
    const v = block[i];
    if (v > hi) hi = v;
    else if (v < lo) lo = v;
  }
  return hi > -lo ? hi : -lo;
}

// ---- the tap ----------------------------------------------------------------------------------------

// Builds the tap in a context: a two-channel gain (explicit count, speakers, so a mono source shows
// on both sides) into a splitter whose two outputs feed one analyser each.
function _pmeterBuildTap(ctx) {
  const gain = ctx.createGain();
  gain.channelCount = 2;
  gain.channelCountMode = 'explicit';
  gain.channelInterpretation = 'speakers';
  const splitter = ctx.createChannelSplitter(2);
  gain.connect(splitter);
  const analysers = [0, 1].map((c) => {
    const a = ctx.createAnalyser();
    a.fftSize = PMETER_FFT;
    splitter.connect(a, c);
    return a;
  });
  return { ctx, gain, splitter, analysers, from: null, inputs: new Set() };
}

// Cuts one node off the tap's gain. A playback that ended has already disconnected its analyser
// from everything, which makes this refusal expected.
function _pmeterCutInput(tap, node) {
  try {
    node.disconnect(tap.gain);
  } catch (err) {
    if (err && err.name !== 'InvalidAccessError') console.warn('peak meter tap:', err);
  }
  tap.inputs.delete(node);
}

// Makes sure the tap lives in the current context and is fed by the current analyser only.
function _pmeterEnsureTap() {
  if (typeof audioContext === 'undefined' || !audioContext) return null;
  if (!_pmeterTap || _pmeterTap.ctx !== audioContext) {
    const old = _pmeterTap;
    if (old) {
      for (const n of [...old.inputs]) _pmeterCutInput(old, n);
      old.gain.disconnect();
    }
    _pmeterTap = _pmeterBuildTap(audioContext);
  }
  const tap = _pmeterTap;
  const node = analyserNode;
  if (node && node !== tap.from && node.context === tap.ctx) {
    for (const n of [...tap.inputs]) _pmeterCutInput(tap, n);
    node.connect(tap.gain);
    tap.inputs.add(node);
    tap.from = node;
  }
  return tap;
}

// ---- the tick ---------------------------------------------------------------------------------------

function _pmeterPlaying() {
  return !!(currentSource && analyserNode);
}

// One step of the meter at `now` (ms, performance time). False when there was nothing to do.
function _pmeterTick(now) {
  const t = _vlmFinite(now) ? now : performance.now();
  const playing = _pmeterPlaying();
  if (!playing && _pmeterIdle) return false;
  const dt = _pmeterLastTick ? Math.min(PMETER_MAX_DT_S, Math.max(0, (t - _pmeterLastTick) / 1000)) : 0;
  _pmeterLastTick = t;
  const tap = playing ? _pmeterEnsureTap() : null;
  const fall = PMETER_FALL_DB_PER_S * dt;
  let rest = true;
  for (let c = 0; c < 2; c++) {
    const ch = _pmeterChannels[c];
    let reading = PMETER_FLOOR_DB;
    if (tap) {
      tap.analysers[c].getFloatTimeDomainData(_pmeterBlock);
      const p = _pmeterBlockPeak(_pmeterBlock);
      if (p >= 1) ch.clip = true;
      if (p > 0) reading = Math.max(PMETER_FLOOR_DB, 20 * Math.log10(p));
    }
    ch.level = Math.max(reading, ch.level - fall);
    if (reading >= ch.peak) {
      ch.peak = reading;
      ch.peakAt = t;
    } else if (t - ch.peakAt >= PMETER_HOLD_MS) {
      ch.peak = Math.max(ch.level, ch.peak - fall);
    }
    if (ch.level > PMETER_FLOOR_DB || ch.peak > PMETER_FLOOR_DB) rest = false;
  }
  _pmeterIdle = !playing && rest;
  if (_pmeterIdle) _pmeterLastTick = 0;
  _pmeterVersion++;
  return true;
}

// ---- drawing ----------------------------------------------------------------------------------------

function _pmeterReadoutDb() {
  return Math.max(_pmeterChannels[0].peak, _pmeterChannels[1].peak);
}

function _pmeterClipped() {
  return _pmeterChannels[0].clip || _pmeterChannels[1].clip;
}

// The place's CSS size: its fixed size while its canvas is laid out, else the measured size; null
// while it has none. Taken from the resize observer, so a frame never asks for layout.
function _pmeterPlaceSize(pl) {
  const s = pl.size;
  if (!(s && s.w > 0 && s.h > 0)) return null;
  return pl.fixed || s;
}

// The view's readout element: its text and its red mark written only when they change.
var _pmeterValEl = null;
var _pmeterValClip = null;
function _pmeterShowReadout() {
  if (_pmeterValShown === _pmeterVersion) return;
  const val = _pmeterValEl || (_pmeterValEl = document.getElementById('pmeterVal'));
  if (!val) return;
  _pmeterValShown = _pmeterVersion;
  const text = _pmeterText(_pmeterReadoutDb());
  if (text !== _pmeterValText) {
    val.textContent = text;
    _pmeterValText = text;
  }
  const clip = _pmeterClipped();
  if (clip !== _pmeterValClip) {
    val.classList.toggle('pmeter-clip', clip);
    _pmeterValClip = clip;
  }
}

// Writes into `into` what the place's canvas would show for the current state (sizes, the bars'
// pixel rows, the lamps, the readout); true when that differs from what it held.
function _pmeterPicture(into, place, size, ratio, yOf, bottom) {
  const c0 = _pmeterChannels[0];
  const c1 = _pmeterChannels[1];
  const peakRow = (ch) => (ch.peak > PMETER_FLOOR_DB ? Math.min(bottom - 1, Math.round(yOf(ch.peak))) : -1);
  const now = [size.w, size.h, ratio, Math.round(yOf(c0.level) * ratio), Math.round(yOf(c1.level) * ratio),
    peakRow(c0), peakRow(c1), c0.clip ? 1 : 0, c1.clip ? 1 : 0,
    place === 'adv' ? Math.round(_pmeterReadoutDb() * 10) : 0];
  let changed = false;
  for (let i = 0; i < now.length; i++) {
    if (into[i] !== now[i]) {
      into[i] = now[i];
      changed = true;
    }
  }
  return changed;
}

function _pmeterDraw(place) {
  const pl = _pmeterPlaces[place];
  if (!pl) return;
  if (place === 'vorlith') _pmeterShowReadout();
  const size = _pmeterPlaceSize(pl);
  if (!size) return;
  const canvas = pl.canvas || (pl.canvas = document.getElementById(pl.canvasId));
  if (!canvas) return;
  const ratio = window.devicePixelRatio || 1;
  const top = pl.top;
  const bottom = size.h - pl.bottom;
  const height = Math.max(0, bottom - top);
  const yOf = (db) => bottom - _pmeterFrac(db) * height;
  pl.drawn = _pmeterVersion;
  if (!_pmeterPicture(pl.picture, place, size, ratio, yOf, bottom)) return;
  const bw = Math.round(size.w * ratio);
  const bh = Math.round(size.h * ratio);
  const ctx = canvas.getContext('2d');
  if (canvas.width !== bw || canvas.height !== bh || !pl.gradient) {
    canvas.width = bw;
    canvas.height = bh;
    pl.gradient = ctx.createLinearGradient(0, bottom, 0, top);
    pl.gradient.addColorStop(0, '#1eff88');
    pl.gradient.addColorStop(0.65, '#ffe040');
    pl.gradient.addColorStop(1, '#ff3030');
  }
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, size.w, size.h);

  const { gap, barW, x } = _pmeterLayout(size.w);
  ctx.fillStyle = 'rgba(255,255,255,0.22)';
  for (const db of PMETER_MARKS_DB) ctx.fillRect(x[0] + barW + 1, Math.round(yOf(db)), gap - 2, 1);

  const grad = pl.gradient;
  for (let c = 0; c < 2; c++) {
    const ch = _pmeterChannels[c];
    ctx.fillStyle = ch.clip ? '#ff3030' : 'rgba(255,48,48,0.15)';
    ctx.fillRect(x[c], top - 6, barW, 4);
    ctx.fillStyle = 'rgba(138,80,255,0.10)';
    ctx.fillRect(x[c], top, barW, height);
    const yl = yOf(ch.level);
    if (bottom - yl > 0) {
      ctx.fillStyle = grad;
      ctx.fillRect(x[c], yl, barW, bottom - yl);
    }
    if (ch.peak > PMETER_FLOOR_DB) {
      ctx.fillStyle = 'rgba(255,255,255,0.85)';
      ctx.fillRect(x[c], Math.min(bottom - 1, Math.round(yOf(ch.peak))), barW, 1);
    }
  }

  if (place === 'adv') {
    ctx.font = '9px monospace';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'bottom';
    ctx.fillStyle = _pmeterClipped() ? '#ff3030' : 'rgba(255,255,255,0.38)';
    ctx.fillText(_pmeterText(_pmeterReadoutDb()), size.w / 2, size.h);
  }
}

// One tick, and a draw of the place when the tick changed something or the place has not shown the
// current state yet (it was hidden, or has just been laid out).
function _pmeterFrame(place) {
  const worked = _pmeterTick();
  const pl = _pmeterPlaces[place];
  if (!pl) return;
  if (worked || (pl.drawn !== _pmeterVersion && _pmeterPlaceSize(pl))) _pmeterDraw(place);
  else if (place === 'vorlith') _pmeterShowReadout();
}

// A click on either holder: both clip latches clear and both places show it.
function _pmeterResetClip() {
  _pmeterChannels[0].clip = false;
  _pmeterChannels[1].clip = false;
  _pmeterVersion++;
  _pmeterDraw('vorlith');
  _pmeterDraw('adv');
}

function _pmeterInstall() {
  const wrap = document.getElementById('pmeterWrap');
  if (wrap) wrap.addEventListener('click', _pmeterResetClip);
  if (typeof ResizeObserver !== 'function') return;
  for (const [place, pl] of Object.entries(_pmeterPlaces)) {
    const canvas = document.getElementById(pl.canvasId);
    if (!canvas) continue;
    new ResizeObserver((entries) => {
      const box = entries[entries.length - 1].contentRect;
      pl.size = { w: box.width, h: box.height };
      pl.drawn = -1;
      pl.picture.length = 0;
      pl.gradient = null;
      _pmeterDraw(place);
    }).observe(canvas);
  }
}

document.addEventListener('DOMContentLoaded', _pmeterInstall);
