// The two gain envelopes (the source's, shaping what the render reads, and the result's, shaping
// playback and export) and their level scale: dB = 24 - 84 y with y = 0 at the top, every y at or
// below the silent edge (>= 0.999) silent. Single values are evaluated here (displays, playback
// curves); whole-buffer curves are filled in the core by _gainEnvFillCurve with the same rules.

var GAIN_ENV_ZERO_DB_Y = 24 / 84;    // the 0 dB level
var GAIN_ENV_SILENT_Y = 0.999;       // levels from here down are silence

function _gainEnvFlat() {
  return [{ x: 0, y: GAIN_ENV_ZERO_DB_Y, curve: 0 }, { x: 1, y: GAIN_ENV_ZERO_DB_Y }];
}

// The result's envelope and its editor settings.
var masterGainEnvPoints = _gainEnvFlat();
var masterGainEnvEnabled = false;
var _gainEnvVisible = true;
var _geGridOn = false;
var _geSnapOn = false;
var _geDivision = 4;
var _geDrawShape = 'flat';
var _geStepSlew = 0;

// The source's envelope and its editor settings (session state only).
var origGainEnvPoints = _gainEnvFlat();
var origGainEnvEnabled = false;
var _origGainEnvVisible = true;
var _origGeGridOn = false;
var _origGeSnapOn = false;
var _origGeDivision = 4;
var _origGeDrawShape = 'flat';
var _origGeStepSlew = 0;

function _gainEnvLevelDb(y) {
  return 24 - 84 * y;
}

function _gainEnvLevelGain(y) {
  if (!(y < GAIN_ENV_SILENT_Y)) return 0;
  return Math.pow(10, _gainEnvLevelDb(y) / 20);
}

// The level y a fraction a (0..1) of the way along the segment from p to q: the power-curve blend
// with p's tension, its sign flipped because the y axis points down (a diamond dragged up bows
// the line up on screen).
function _gainEnvSegmentY(p, q, a) {
  const c = -(typeof p.curve === 'number' ? p.curve : 0);
  let b = a;
  if (Math.abs(c) >= 0.001) {
    const e = Math.pow(16, c * c);
    b = (q.y > p.y) === (c > 0) ? 1 - Math.pow(1 - a, e) : Math.pow(a, e);
  }
  return p.y + b * (q.y - p.y);
}

// Linear gain of a point list at t (0..1 over the whole buffer), after the loop time mapping.
function _gainEnvValue(points, t) {
  t = _loopSyncT(t);
  if (!Array.isArray(points) || points.length === 0) return 1;
  let pts = points;
  for (let i = 1; i < pts.length; i++) {
    if (pts[i].x < pts[i - 1].x) {
      pts = pts.slice().sort((a, b) => a.x - b.x);
      break;
    }
  }
  const n = pts.length;
  if (t <= pts[0].x) return _gainEnvLevelGain(pts[0].y);
  if (t >= pts[n - 1].x) return _gainEnvLevelGain(pts[n - 1].y);
  for (let i = 0; i < n - 1; i++) {
    const p = pts[i];
    const q = pts[i + 1];
    if (p.x <= t && t <= q.x) {
      const a = q.x > p.x ? _vlmClamp((t - p.x) / (q.x - p.x), 0, 1) : 0;
      return _gainEnvLevelGain(_gainEnvSegmentY(p, q, a));
    }
  }
  return _gainEnvLevelGain(pts[n - 1].y);
}

// An envelope applies while it is switched on with a line to follow.
function _origGainEnvApplies() {
  return !!origGainEnvEnabled && Array.isArray(origGainEnvPoints) && origGainEnvPoints.length >= 2;
}

function _masterGainEnvApplies() {
  return !!masterGainEnvEnabled && Array.isArray(masterGainEnvPoints) && masterGainEnvPoints.length >= 2;
}

function getMasterGainValue(t) {
  return _gainEnvValue(masterGainEnvPoints, t);
}

function getOrigGainValue(t) {
  return _gainEnvValue(origGainEnvPoints, t);
}

// Fills n floats at outPtr in core memory with the gain curve over a buffer: the envelope (points,
// when given) times the input fades (fades = { duration, fadeIn, fadeOut } in seconds, when given).
// Throws VLMOutOfMemory, or an Error for a curve the core refuses (points that are not numbers).
function _gainEnvFillCurve(points, fades, n, outPtr) {
  const ex = _vlmCoreExports();
  const sync = _automLoopSettings();
  const list = Array.isArray(points) ? points : null;
  const flat = new Float64Array(list ? list.length * 3 : 0);
  if (list) {
    list.forEach((p, i) => {
      flat.set([p.x, p.y, typeof p.curve === 'number' ? p.curve : 0], i * 3);
    });
  }
  vlmWithAllocations((take) => {
    const req = take(vlmPutF64([list ? 1 : 0, sync.perLoopCount, sync.fxCount, sync.fxPalindrome ? 1 : 0,
      fades ? 1 : 0, fades ? fades.duration : 0, fades ? fades.fadeIn : 0, fades ? fades.fadeOut : 0]));
    const pts = flat.length ? take(vlmPutF64(flat)) : 0;
    const rc = ex.vlm_gain_curve_fill(req, pts, list ? list.length : 0, n, outPtr);
    if (rc === -2) throw new VLMOutOfMemory(flat.length * 8);
    if (rc !== 0) throw new Error('gain curve refused');
  });
}

// Copies every channel of buffer into out, multiplied by the gain table at tablePtr in core memory
// (size entries laid evenly over the buffer; a table of buffer.length entries is read at index i
// for sample i exactly).
function _gainApplyTableToBuffer(buffer, tablePtr, size, out) {
  const n = buffer.length;
  const ex = _vlmCoreExports();
  vlmWithAllocations((take) => {
    const samples = take(vlmAllocF32(n));
    for (let c = 0; c < buffer.numberOfChannels; c++) {
      vlmF32(samples, n).set(buffer.getChannelData(c));
      ex.vlm_apply_gain_table(samples, n, tablePtr, size);
      out.copyToChannel(vlmF32(samples, n), c);
    }
  });
}
