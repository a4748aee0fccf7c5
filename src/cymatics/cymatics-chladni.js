// "Chladni · Particle": 2800 particles flow over the sphere onto the nodal lines of the family's
// patterns. A pair holds for 600 frames and blends into the next over 300.

var CYM_PATTERN_FRAMES = 900;       // frames per pair of the family
var CYM_HOLD_FRAMES = 600;          // of those, frames before the blend to the next pair begins

var _cymBucketCount = new Int32Array(CYM_BUCKETS); // particles per depth bucket this frame
var _cymStep = new Float64Array(3);                // one particle's flow step
var _cymPt = new Float64Array(3);                  // one projected point: x, y, depth

// The pair now, the next pair and the blend weight between them at frame f.
function _cymSchedule(frame) {
  const pairs = _cym.pairs;
  const idx = Math.floor(frame / CYM_PATTERN_FRAMES) % pairs.length;
  const local = frame % CYM_PATTERN_FRAMES;
  let w = 0;
  if (local >= CYM_HOLD_FRAMES) {
    const u = (local - CYM_HOLD_FRAMES) / (CYM_PATTERN_FRAMES - CYM_HOLD_FRAMES);
    w = u * u * (3 - 2 * u);
  }
  return { a: pairs[idx], b: pairs[(idx + 1) % pairs.length], w };
}

function _cymDepthBucket(depth) {
  const b = Math.floor((depth + 1) / 2 * CYM_BUCKETS);
  return b < 0 ? 0 : b > CYM_BUCKETS - 1 ? CYM_BUCKETS - 1 : b;
}

function _cymDrawChladni(ctx) {
  const st = _cym;
  const { a, b, w } = _cymSchedule(st.frame);
  ctx.clearRect(0, 0, CYM_SIZE, CYM_SIZE);
  ctx.fillStyle = 'rgba(0, 0, 0, ' + (0.08 + 0.04 * st.bass) + ')';
  ctx.beginPath();
  ctx.arc(CYM_CX, CYM_CX, 1.02 * CYM_R, 0, Math.PI * 2);
  ctx.fill();

  const s = 0.0012 + 0.002 * st.level + 0.0015 * st.pulse;
  const p = st.outer, d = _cymStep, pt = _cymPt;
  _cymBucketCount.fill(0);
  for (let i = 0; i < CYM_OUTER_COUNT; i++) {
    const j = i * 3;
    _cymFlow(p, j, a[0], a[1], b[0], b[1], w, 0.5 * s, 0.3 * s, d);
    _cymTangent(p, j, d);
    _cymAddAndNormalise(p, j, d);
    _cymProject(p[j], p[j + 1], p[j + 2], st.angle, st.tilt, CYM_R, pt);
    st.sx[i] = pt[0];
    st.sy[i] = pt[1];
    const bk = _cymDepthBucket(pt[2]);
    st.bucketOf[i] = bk;
    _cymBucketCount[bk]++;
  }

  const light = 62 + Math.round(16 * st.level) + Math.round(8 * st.pulse);
  for (let bk = 0; bk < CYM_BUCKETS; bk++) {
    if (!_cymBucketCount[bk]) continue;
    const u = bk / (CYM_BUCKETS - 1);
    const r = (1.4 + 0.6 * st.pulse + u) / 2;
    const alpha = Math.min(1, (0.12 + 0.80 * u) * (0.85 + 0.35 * st.level + 0.20 * st.pulse));
    ctx.fillStyle = _cymHsla(st.hue, 82, light, alpha);
    ctx.beginPath();
    for (let i = 0; i < CYM_OUTER_COUNT; i++) {
      if (st.bucketOf[i] !== bk) continue;
      ctx.moveTo(st.sx[i] + r, st.sy[i]);
      ctx.arc(st.sx[i], st.sy[i], r, 0, Math.PI * 2);
    }
    ctx.fill();
  }
}
