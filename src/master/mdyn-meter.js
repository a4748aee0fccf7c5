// Master Dynamics meters: the output level and the compressor's gain reduction as two bars, in the
// analyser row and in the panel's header. One loop runs from start-up on: a tick per animation
// frame while something plays, at most one per 100 ms otherwise.

var MDYN_METER_LEVEL_RANGE_DB = 48;  // dB shown by the level bar, up to 0 dBFS
var MDYN_METER_GR_RANGE_DB = 24;     // dB of gain reduction shown by the reduction bar
var MDYN_METER_SILENCE_DB = -96;     // dB given for a silent block
var MDYN_METER_HOLD_MS = 1800;       // ms a peak holds before it falls
var MDYN_METER_LEVEL_FALL = 0.96;    // the level peak's factor per tick once it falls
var MDYN_METER_GR_FALL = 0.94;       // the reduction peak's factor per tick once it falls
var MDYN_METER_IDLE_MS = 100;        // ms between ticks while nothing plays
var MDYN_METER_START_MS = 500;       // ms after the scripts load before the loop starts
var _mdynMeterFrame = 0;             // pending animation frame of the loop, 0 when stopped
var _mdynMeterLastTick = 0;          // performance.now() of the last tick (ms)
var _mdynMeterBlock = null;          // Float32Array for the analyser's time-domain block
var _mdynLevelHold = { peak: 0, time: 0 };  // level peak (fraction) and when it was set (ms)
var _mdynGrHold = { peak: 0, time: 0 };     // reduction peak (fraction) and when it was set (ms)
var _mdynMeterSizes = new Map();     // canvas -> { w, h }: layout size in CSS px, read again when stale
var _mdynMeterStale = true;          // the layout sizes must be read again

// ---- pure maths -----------------------------------------------------------------------------------

// RMS of a block in dB, MDYN_METER_SILENCE_DB for silence.
function _mdynBlockDb(block) {
  let sum = 0;
  for (let i = 0; i < block.length; i++) sum += block[i] * block[i];
  const rms = block.length ? Math.sqrt(sum / block.length) : 0;
  return rms > 0 ? Math.max(MDYN_METER_SILENCE_DB, 20 * Math.log10(rms)) : MDYN_METER_SILENCE_DB;
}

// The level bar's fraction for a level in dB: 0 at -48 dB, 1 at 0 dB.
function _mdynLevelFraction(db) {
  return _vlmClamp((db + MDYN_METER_LEVEL_RANGE_DB) / MDYN_METER_LEVEL_RANGE_DB, 0, 1);
}

// The reduction bar's fraction for a compressor's reduction (dB, either sign): 1 at 24 dB.
function _mdynGrFraction(reductionDb) {
  return _vlmClamp(Math.abs(reductionDb) / MDYN_METER_GR_RANGE_DB, 0, 1);
}

// One tick of a peak hold: a new maximum sets the peak and its time; once HOLD ms have passed without
// one, the peak falls by `fall` per tick, never below the present fraction.
function _mdynHoldTick(hold, fraction, now, fall) {
  if (fraction > hold.peak) return { peak: fraction, time: now };
  if (now - hold.time > MDYN_METER_HOLD_MS) return { peak: Math.max(fraction, hold.peak * fall), time: hold.time };
  return hold;
}

// ---- the loop -------------------------------------------------------------------------------------

function _mdynMeterPlaying() {
  return !!(currentSource && analyserNode);
}

function _mdynStartMeter() {
  if (_mdynMeterFrame) return;
  _mdynMeterFrame = requestAnimationFrame(_mdynMeterLoop);
}

function _mdynStopMeter() {
  if (_mdynMeterFrame) cancelAnimationFrame(_mdynMeterFrame);
  _mdynMeterFrame = 0;
}

function _mdynMeterLoop() {
  _mdynMeterFrame = requestAnimationFrame(_mdynMeterLoop);
  const now = performance.now();
  if (!_mdynMeterPlaying() && now - _mdynMeterLastTick < MDYN_METER_IDLE_MS) return;
  _mdynMeterLastTick = now;
  try {
    _mdynMeterTick(now);
  } catch (err) {
    console.error('[Dynamics meter]', err);
  }
}

// The two readings now, as fractions; 0 while the stage is off.
function _mdynMeterReadings() {
  if (!_mdynIsActive()) return { level: 0, gr: 0 };
  let level = 0;
  const analyser = analyserNode;
  if (analyser) {
    if (!_mdynMeterBlock || _mdynMeterBlock.length !== analyser.fftSize) _mdynMeterBlock = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(_mdynMeterBlock);
    level = _mdynLevelFraction(_mdynBlockDb(_mdynMeterBlock));
  }
  const chain = _currentDynChain;
  const reduction = chain && chain.comp ? chain.comp.reduction : 0;
  const gr = _mdynGrFraction(Number.isFinite(reduction) ? reduction : 0);
  return { level, gr };
}

function _mdynMeterTick(now) {
  const r = _mdynMeterReadings();
  _mdynLevelHold = _mdynHoldTick(_mdynLevelHold, r.level, now, MDYN_METER_LEVEL_FALL);
  _mdynGrHold = _mdynHoldTick(_mdynGrHold, r.gr, now, MDYN_METER_GR_FALL);
  const frame = { active: _mdynIsActive(), level: r.level, levelPeak: _mdynLevelHold.peak, gr: r.gr, grPeak: _mdynGrHold.peak };
  if (_mdynMeterStale) {
    _mdynMeterSizes.clear();
    _mdynMeterStale = false;
  }
  _mdynDrawMeter(document.getElementById('mdynMeterCanvas'), frame);
  if (masterDynState.open) _mdynDrawMeter(document.getElementById('mdynPanelMeterCanvas'), frame);
  // The performance view ticks the output peak meter itself while it shows.
  if (!_vorlithShowing()) _pmeterFrame('adv');
}

// The meters read their canvases' layout sizes again at the next tick (window resize, panel opened,
// waveform view resized).
function _mdynMarkMeterStale() {
  _mdynMeterStale = true;
}

// ---- drawing --------------------------------------------------------------------------------------

var MDYN_METER_PAD = 4;      // CSS px around the bars
var MDYN_METER_GAP = 5;      // CSS px between the two bars
var MDYN_METER_LABEL_H = 10; // CSS px under the bars for their labels

function _mdynMeterSize(canvas) {
  let size = _mdynMeterSizes.get(canvas);
  if (!size) {
    size = { w: canvas.clientWidth, h: canvas.clientHeight };
    _mdynMeterSizes.set(canvas, size);
  }
  return size;
}

function _mdynDrawMeter(canvas, f) {
  if (!canvas) return;
  const { w, h } = _mdynMeterSize(canvas);
  if (!(w > 0 && h > 0)) return;
  const dpr = window.devicePixelRatio || 1;
  const pw = Math.round(w * dpr);
  const ph = Math.round(h * dpr);
  if (canvas.width !== pw) canvas.width = pw;
  if (canvas.height !== ph) canvas.height = ph;
  const ctx = canvas.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, w, h);
  const barW = Math.max(1, (w - 2 * MDYN_METER_PAD - MDYN_METER_GAP) / 2);
  const barH = Math.max(1, h - 2 * MDYN_METER_PAD - MDYN_METER_LABEL_H);
  const top = MDYN_METER_PAD;
  const lx = MDYN_METER_PAD;
  const gx = MDYN_METER_PAD + barW + MDYN_METER_GAP;
  ctx.fillStyle = 'rgba(255, 255, 255, 0.07)';
  ctx.fillRect(lx, top, barW, barH);
  ctx.fillRect(gx, top, barW, barH);
  if (!f.active) return;

  const lg = ctx.createLinearGradient(0, top + barH, 0, top);
  lg.addColorStop(0, '#1eff88');
  lg.addColorStop(0.65, '#ffe040');
  lg.addColorStop(1, '#ff3030');
  ctx.fillStyle = lg;
  const lh = f.level * barH;
  ctx.fillRect(lx, top + barH - lh, barW, lh);
  if (f.levelPeak > 0) {
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(lx, Math.round(top + barH - f.levelPeak * barH), barW, 1);
  }

  const gg = ctx.createLinearGradient(0, top, 0, top + barH);
  gg.addColorStop(0, '#ffa032');
  gg.addColorStop(1, '#ff3c1e');
  ctx.fillStyle = gg;
  ctx.fillRect(gx, top, barW, f.gr * barH);
  if (f.grPeak > 0) {
    ctx.fillStyle = '#ffa032';
    ctx.fillRect(gx, Math.round(top + f.grPeak * barH) - 1, barW, 1);
  }

  ctx.fillStyle = 'rgba(255, 255, 255, 0.7)';
  ctx.font = '8px "DejaVu Sans", sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'bottom';
  ctx.fillText('LV', lx + barW / 2, h - 1);
  ctx.fillText('GR', gx + barW / 2, h - 1);
}

// Counted from the end of script loading: the loop calls into scripts loaded after this one.
document.addEventListener('DOMContentLoaded', () => setTimeout(_mdynStartMeter, MDYN_METER_START_MS));
