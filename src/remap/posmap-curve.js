// Position-curve evaluation: output time t (0..1 over the remapped region) to source position
// (0..1 over the same region). Pure maths over the remapper state; no DOM.

var PM_DEFAULT_SIGMA = 0.08; // bell width of an attractor node whose stored sigma is unusable

function _pmClamp01(v) { return Math.min(1, Math.max(0, v)); }

// The attractor curve alone: the diagonal plus one bell per node, each as high as the node's
// distance from the diagonal, summed and clamped.
function getAttractorMapValue(t) {
  const nodes = _pmAttrNodes;
  if (!nodes || nodes.length === 0) return t;
  let v = t;
  for (const n of nodes) {
    const sigma = typeof n.sigma === 'number' && n.sigma > 0 ? n.sigma : PM_DEFAULT_SIGMA;
    const strength = typeof n.strength === 'number' ? n.strength : 1.0;
    const d = (t - n.x) / sigma;
    v += Math.exp(-0.5 * d * d) * (n.y - n.x) * strength;
  }
  return _pmClamp01(v);
}

// One pass of the standard curve. A node without a tension is linear (the automation counts a
// missing tension differently).
function _pmStandardValue(t) {
  const nodes = _posMapNodes;
  if (!nodes || nodes.length === 0) return t;
  if (nodes.length === 1) return nodes[0].y;
  const pts = nodes.slice().sort((a, b) => a.x - b.x);
  const last = pts.length - 1;
  if (t <= pts[0].x) return pts[0].y;
  if (t >= pts[last].x) return pts[last].y;
  for (let i = 0; i < last; i++) {
    const a = pts[i];
    const b = pts[i + 1];
    if (a.x <= t && t <= b.x) {
      const width = b.x - a.x;
      if (width <= 0) return a.y;
      const tension = typeof a.curve === 'number' ? a.curve : 0;
      const blend = _automSegmentBlend((t - a.x) / width, tension, a.bias, a.y, b.y, a.curveType);
      return _pmClamp01(a.y + blend * (b.y - a.y));
    }
  }
  return pts[last].y;
}

function _pmRawValue(t) {
  return _pmCurveSubMode === 'attractor' ? getAttractorMapValue(t) : _pmStandardValue(t);
}

// The curve through the source loops: Per Loop wraps time and runs the whole curve per loop; the
// FX phrase loop plays the curve once inside each K-th of the source (mirrored on odd cycles with
// palindrome), so the overall read rate stays the same.
function getPosMapValue(t) {
  const loops = _automLoopSettings();
  t = _loopPerLoopT(t, loops);
  if (loops.fxCount > 1) {
    const c = _fxLoopCycle(t, loops);
    return (c.k + _pmRawValue(c.u)) / loops.fxCount;
  }
  return _pmRawValue(t);
}
