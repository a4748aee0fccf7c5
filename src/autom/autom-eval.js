// Envelope evaluation: per-parameter automation state, the segment blend (power curve or capped
// Hermite), attractor nodes, the loop time mapping and the per-sample arrays, which the DSP core
// builds (vlm_autom_fill) from the same rules.

var automEnvelopes = {};       // key -> point list [{ x, y, curve?, slOut?, slIn?, bias?, curveType? }]
var automEnabled = {};         // key -> lane enabled (missing = false)
var _automCurveSubModes = {};  // key -> "standard" | "attractor" (missing = "standard")
var automAttrNodes = {};       // key -> [{ x, y, sigma, strength }]
var AUTOM_POWER_MAX_E = 16;    // steepest power-curve exponent (tension +-1)

// A lane's flat line at its default height.
function _automFlatLane(defaultY) {
  return [{ x: 0, y: defaultY, curve: 0 }, { x: 1, y: defaultY }];
}

(function _automInitState() {
  for (const key of Object.keys(AUTOM_PARAMS)) automEnvelopes[key] = _automFlatLane(AUTOM_PARAMS[key].defaultY);
})();

function _automClamp01(v) { return Math.min(1, Math.max(0, v)); }

// Power-curve blend along one segment (bias and curveType are carried and ignored).
function _automSegmentBlend(alpha, tension, bias, y0, y1, curveType) {
  const a = Math.min(1, Math.max(0, alpha));
  const c = tension === undefined || tension === null ? 0 : tension;
  if (Math.abs(c) < 0.001) return a;
  const e = Math.pow(AUTOM_POWER_MAX_E, c * c);
  const rise = y1 > y0;
  const up = c > 0;
  return rise === up ? 1 - Math.pow(1 - a, e) : Math.pow(a, e);
}

function _automHermiteSlopesForEval(y0, y1, dx, slOut, slIn) {
  if (dx <= 1e-12) return { sl0: slOut, sl1: slIn };
  const sec = (y1 - y0) / dx;
  const cap = Math.max(0.35, 5 * Math.abs(sec) + 0.02);
  const lim = (s) => Math.max(-80, Math.min(80, Math.max(-cap, Math.min(cap, s))));
  return { sl0: lim(slOut), sl1: lim(slIn) };
}

function _automIsHermite(left, right) {
  return (left && typeof left.slOut === 'number') || (right && typeof right.slIn === 'number');
}

function _automEffectiveHermiteSlopes(left, right) {
  return _automHermiteSlopesForEval(left.y, right.y, right.x - left.x,
    typeof left.slOut === 'number' ? left.slOut : 0, typeof right.slIn === 'number' ? right.slIn : 0);
}

function _automEvalSegmentY(alpha, left, right) {
  const dx = right.x - left.x;
  if (dx <= 1e-15) return left.y;
  if (_automIsHermite(left, right)) {
    const s = _automEffectiveHermiteSlopes(left, right);
    const u = alpha;
    const u2 = u * u;
    const u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * left.y + (u3 - 2 * u2 + u) * (s.sl0 * dx) +
      (-2 * u3 + 3 * u2) * right.y + (u3 - u2) * (s.sl1 * dx);
  }
  const tension = typeof left.curve === 'number' ? left.curve : 1.0;
  return left.y + _automSegmentBlend(alpha, tension, left.bias, left.y, right.y, left.curveType) * (right.y - left.y);
}

// Slope at the start or end of a power segment, in level per unit of x.
function _automLegacySlopeAtEnd(left, right, atStart) {
  const dx = Math.max(1e-9, right.x - left.x);
  const eps = 1e-4;
  const tension = typeof left.curve === 'number' ? left.curve : 1.0;
  const b = (a) => _automSegmentBlend(a, tension, left.bias, left.y, right.y, left.curveType);
  const d = atStart ? (b(eps) - b(0)) / eps : (b(1) - b(1 - eps)) / eps;
  return Math.max(-80, Math.min(80, d * (right.y - left.y) / dx));
}

// The page's loop settings as the envelopes see them (0/1 when unset).
function _automLoopSettings() {
  const n = typeof audioLoopCount === 'number' ? audioLoopCount : 1;
  const perLoop = typeof audioLoopPerLoop !== 'undefined' && !!audioLoopPerLoop;
  const m = typeof fxLoopCount === 'number' ? fxLoopCount : 1;
  const pal = typeof fxLoopPalindrome !== 'undefined' && !!fxLoopPalindrome;
  return { perLoopCount: perLoop && n > 1 ? n : 1, fxCount: m, fxPalindrome: pal };
}

// Per Loop: the time inside the current repetition of the source loop.
function _loopPerLoopT(t, s) {
  if (s.perLoopCount <= 1) return t;
  const u = (t * s.perLoopCount) % 1;
  return u < 0 ? u + 1 : u;
}

// The FX phrase loop (count > 1): the cycle k and the time u inside it, mirrored on odd cycles with
// the palindrome.
function _fxLoopCycle(t, s) {
  const v = t * s.fxCount;
  const k = Math.min(Math.floor(v), s.fxCount - 1);
  const u = v - k;
  return { k, u: s.fxPalindrome && k % 2 !== 0 ? 1 - u : u };
}

function _automLoopMap(t, s) {
  t = _loopPerLoopT(t, s);
  return s.fxCount > 1 ? _fxLoopCycle(t, s).u : t;
}

// The FX phrase loop alone (the slicer's pattern follows it when Include Slicer is on).
function _fxLoopWrapT(t) {
  const s = _automLoopSettings();
  return s.fxCount > 1 ? _fxLoopCycle(t, s).u : t;
}

// Per Loop, then the FX phrase loop.
function _loopSyncT(t) {
  return _automLoopMap(t, _automLoopSettings());
}

function getAutomAttractorValue(key, t) {
  const nodes = automAttrNodes[key] || (automAttrNodes[key] = []);
  if (!nodes.length) return 0.5;
  let v = 0.5;
  for (const n of nodes) {
    const sigma = n.sigma > 0 ? n.sigma : 0.08;
    const strength = typeof n.strength === 'number' ? n.strength : 1.0;
    const d = (t - n.x) / sigma;
    v += Math.exp(-0.5 * d * d) * (n.y - 0.5) * strength;
  }
  return _automClamp01(v);
}

function getAutomEnvValue(key, t) {
  t = _loopSyncT(t);
  if (_automCurveSubModes[key] === 'attractor') return getAutomAttractorValue(key, t);
  let pts = automEnvelopes[key];
  if (!pts || pts.length === 0) return AUTOM_PARAMS[key] ? AUTOM_PARAMS[key].defaultY : 0.5;
  if (pts.length === 1) return pts[0].y;
  for (let i = 1; i < pts.length; i++) {
    if (pts[i].x < pts[i - 1].x) {
      pts = pts.slice().sort((a, b) => a.x - b.x); // Array sort is stable
      break;
    }
  }
  const n = pts.length;
  if (t <= pts[0].x) return pts[0].y;
  if (t >= pts[n - 1].x) return pts[n - 1].y;
  for (let i = 0; i < n - 1; i++) {
    if (pts[i].x <= t && t <= pts[i + 1].x) {
      const alpha = (t - pts[i].x) / (pts[i + 1].x - pts[i].x);
      return _automClamp01(_automEvalSegmentY(alpha, pts[i], pts[i + 1]));
    }
  }
  return pts[n - 1].y;
}

function _automActive(key) {
  const e = AUTOM_PARAMS[key];
  if (!e || e.noAutomation) return false;
  if (automEnabled[key]) return true;
  const nodes = automAttrNodes[key];
  return _automCurveSubModes[key] === 'attractor' && !!nodes && nodes.length > 0;
}

function getAutomTotalDuration() {
  if (typeof processedBuffer !== 'undefined' && processedBuffer) return processedBuffer.duration;
  const src = typeof originalBuffer !== 'undefined' ? originalBuffer : null;
  if (src) {
    const loops = typeof audioLoopCount === 'number' && audioLoopCount > 1 ? audioLoopCount : 1;
    const num = (id) => {
      const el = document.getElementById(id);
      const v = el ? parseFloat(el.value) : NaN;
      return Number.isFinite(v) ? v : 0;
    };
    return src.duration * loops + num('tailLength') + num('silenceTail');
  }
  return 8;
}

// ---- Core lane arrays -------------------------------------------------------------------------

// A lane's envelope as the core reads it: points as 8 doubles each, nodes as 4.
function _automLaneSnapshot(key) {
  const attractor = _automCurveSubModes[key] === 'attractor';
  const pts = automEnvelopes[key] || [];
  const nodes = automAttrNodes[key] || [];
  const p = new Float64Array(pts.length * 8);
  pts.forEach((q, i) => {
    const has = (v) => typeof v === 'number';
    p.set([q.x, q.y, has(q.curve) ? q.curve : 0, has(q.curve) ? 1 : 0, has(q.slOut) ? q.slOut : 0,
      has(q.slOut) ? 1 : 0, has(q.slIn) ? q.slIn : 0, has(q.slIn) ? 1 : 0], i * 8);
  });
  const a = new Float64Array(nodes.length * 4);
  nodes.forEach((n, i) => {
    a.set([n.x, n.y, typeof n.sigma === 'number' ? n.sigma : 0.08, typeof n.strength === 'number' ? n.strength : 1.0], i * 4);
  });
  const defaultY = AUTOM_PARAMS[key] ? AUTOM_PARAMS[key].defaultY : 0.5;
  return { key, attractor, points: p, pointCount: pts.length, nodes: a, nodeCount: nodes.length, defaultY };
}

function _automControlRange(key) {
  const el = document.getElementById(_automControlId(key));
  return { min: _automControlBound(el, 'min', 0), max: _automControlBound(el, 'max', 100) };
}

// The shift lane's half-range in Hz, from the Bode panel's automation range.
function _automBodeRange() {
  return _bodeFreqHalfRange(_bodeFreqEnvRange);
}

// Fills a lane into core memory at outPtr (n floats). output: 0 bare level, 1 control units of the
// key, 2 the render array of that name (index of _AUTOM_ARRAYS). Throws VLMOutOfMemory.
function _automFillLane(snapshot, output, index, range, sync, n, outPtr) {
  const ex = vlmCore.exports;
  vlmWithAllocations((take) => {
    const req = take(vlmPutF64([output, index, snapshot.attractor ? 1 : 0, sync.perLoopCount, sync.fxCount,
      sync.fxPalindrome ? 1 : 0, range.min, range.max, range.bode || 200, snapshot.defaultY]));
    const pts = snapshot.pointCount ? take(vlmPutF64(snapshot.points)) : 0;
    const nodes = snapshot.nodeCount ? take(vlmPutF64(snapshot.nodes)) : 0;
    const rc = ex.vlm_autom_fill(req, pts, snapshot.pointCount, nodes, snapshot.nodeCount, n, outPtr);
    if (rc === -2) throw new VLMOutOfMemory(snapshot.pointCount * 64);
    if (rc !== 0) throw new Error('automation lane refused: ' + snapshot.key);
  });
}

function _automRegistryIndex(key) {
  if (!_automRegistryIndex.map) {
    _automRegistryIndex.map = {};
    Object.keys(AUTOM_PARAMS).forEach((k, i) => { _automRegistryIndex.map[k] = i; });
  }
  const i = _automRegistryIndex.map[key];
  return i === undefined ? -1 : i;
}

// N values in the key's control units, reversed time (index i is output time (N - 1 - i) / N).
function _automSliderArray(key, N) {
  const snap = _automLaneSnapshot(key);
  const range = _automControlRange(key);
  const ptr = vlmAllocF32(Math.max(1, N));
  try {
    _automFillLane(snap, 1, _automRegistryIndex(key), range, _automLoopSettings(), N, ptr);
    return vlmGetF32(ptr, N);
  } finally {
    vlmFree(ptr);
  }
}
