// "Geodesic · Sphere": a wire-frame icosphere (the icosahedron subdivided twice) around a core of
// nodal particles. The shell swells with the bass, flashes faces on the beat and the bands, and
// bends with the position remapper's slicer: the current slice's filters and rate squash, stretch
// and twist it, the slice count splits it into sectors that push out and in, and a scrambled slice
// order makes it wobble.

var CYM_GEO_FLASH_MAX = 1024;       // face flashes alive at once; more are skipped until some fade

// The mesh, built once by _cymBuildMesh.
var _cymMesh = {
  verts: null,        // Float64Array of unit vectors x, y, z
  faces: null,        // Uint16Array, three vertex indices per face
  edges: null,        // Uint16Array, two vertex indices per unique edge
  lon: null,          // Float64Array: longitude atan2(z, x) of each vertex
  bulge: null,        // Float64Array: sin(2 theta) of each vertex, theta = acos(y)
  vertexCount: 0,
  faceCount: 0,
  edgeCount: 0,
};

// Per-frame working arrays of the shell (sized by the mesh), the flashes and the slicer's pull.
var _cymGeo = {
  sector: null,       // Int32Array: slicer sector of each vertex
  disp: null,         // Float64Array: the sector's push, -1..1, 0 while the slice count has no pull
  sx: null,           // Float32Array: screen x, px
  sy: null,           // Float32Array: screen y, px
  sz: null,           // Float32Array: depth, about -1 (back) to 1 (front)
  edgeDepth: null,    // Float32Array: mean depth of each edge
  edgeOrder: null,    // Uint16Array: edges back to front
  flashFace: new Uint16Array(CYM_GEO_FLASH_MAX),
  flashHue: new Float32Array(CYM_GEO_FLASH_MAX),
  flashAlpha: new Float32Array(CYM_GEO_FLASH_MAX),
  flashCount: 0,
  lpf: 0,             // smoothed slicer influences, 0..1
  hpf: 0,
  rate: 0,
  symm: 0,
  scr: 0,
  scrMap: [],         // the slicer map the scramble measure was computed for (a copy)
  scrN: -1,           // and the slice count
  scrValue: 0,        // the scramble measure, 0..1
};

var _cymGeoPt = new Float64Array(3);
var _cymGeoStep = new Float64Array(3);

var CYM_PHI = (1 + Math.sqrt(5)) / 2;
var CYM_ICO_VERTS = [[-1, CYM_PHI, 0], [1, CYM_PHI, 0], [-1, -CYM_PHI, 0], [1, -CYM_PHI, 0],
  [0, -1, CYM_PHI], [0, 1, CYM_PHI], [0, -1, -CYM_PHI], [0, 1, -CYM_PHI],
  [CYM_PHI, 0, -1], [CYM_PHI, 0, 1], [-CYM_PHI, 0, -1], [-CYM_PHI, 0, 1]];
var CYM_ICO_FACES = [[0, 11, 5], [0, 5, 1], [0, 1, 7], [0, 7, 10], [0, 10, 11], [1, 5, 9], [5, 11, 4],
  [11, 10, 2], [10, 7, 6], [7, 1, 8], [3, 9, 4], [3, 4, 2], [3, 2, 6], [3, 6, 8], [3, 8, 9], [4, 9, 5],
  [2, 4, 11], [6, 2, 10], [8, 6, 7], [9, 8, 1]];

function _cymNormalised(v) {
  const r = Math.hypot(v[0], v[1], v[2]);
  return [v[0] / r, v[1] / r, v[2] / r];
}

// Each triangle into four through its edge midpoints; a midpoint shared by two faces is made once.
function _cymSubdivide(verts, faces) {
  const mids = new Map();
  const mid = (a, b) => {
    const key = a < b ? a * 65536 + b : b * 65536 + a;
    let k = mids.get(key);
    if (k === undefined) {
      const p = verts[a], q = verts[b];
      k = verts.length;
      verts.push(_cymNormalised([(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2]));
      mids.set(key, k);
    }
    return k;
  };
  const out = [];
  for (const [a, b, c] of faces) {
    const ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
    out.push([a, ab, ca], [b, bc, ab], [c, ca, bc], [ab, bc, ca]);
  }
  return out;
}

function _cymBuildMesh() {
  if (_cymMesh.verts) return _cymMesh;
  const verts = CYM_ICO_VERTS.map(_cymNormalised);
  let faces = CYM_ICO_FACES;
  for (let i = 0; i < 2; i++) faces = _cymSubdivide(verts, faces);
  const edgeSet = new Map();
  for (const [a, b, c] of faces) {
    for (const [p, q] of [[a, b], [b, c], [c, a]]) {
      const key = p < q ? p * 65536 + q : q * 65536 + p;
      if (!edgeSet.has(key)) edgeSet.set(key, [Math.min(p, q), Math.max(p, q)]);
    }
  }
  const nv = verts.length, nf = faces.length, ne = edgeSet.size;
  const m = _cymMesh;
  m.verts = new Float64Array(nv * 3);
  m.lon = new Float64Array(nv);
  m.bulge = new Float64Array(nv);
  verts.forEach((v, i) => {
    m.verts.set(v, i * 3);
    m.lon[i] = Math.atan2(v[2], v[0]);
    m.bulge[i] = Math.sin(2 * Math.acos(Math.max(-1, Math.min(1, v[1]))));
  });
  m.faces = new Uint16Array(nf * 3);
  faces.forEach((f, i) => m.faces.set(f, i * 3));
  m.edges = new Uint16Array(ne * 2);
  [...edgeSet.values()].forEach((e, i) => m.edges.set(e, i * 2));
  m.vertexCount = nv;
  m.faceCount = nf;
  m.edgeCount = ne;
  const g = _cymGeo;
  g.sector = new Int32Array(nv);
  g.disp = new Float64Array(nv);
  g.sx = new Float32Array(nv);
  g.sy = new Float32Array(nv);
  g.sz = new Float32Array(nv);
  g.edgeDepth = new Float32Array(ne);
  g.edgeOrder = new Uint16Array(ne);
  return m;
}

// How far the slicer map is from the identity: 0 for the identity, 1 when every slot is far away.
// An entry that is absent or 0 counts as the slot itself.
function _cymScrambleOf(map, n) {
  let sum = 0;
  for (let s = 0; s < n; s++) {
    const v = Number(map[s]) || s;
    sum += Math.abs(v - s);
  }
  return Math.min(1, sum / (0.25 * n * n));
}

// The scramble measure, recomputed when the slice count or any entry of the map differs from the
// copy it was computed for (a change in the middle of the map changes the measure as much as one
// at its ends).
function _cymScramble(map, n) {
  const g = _cymGeo;
  let same = g.scrN === n && g.scrMap.length === map.length;
  for (let i = 0; same && i < map.length; i++) same = g.scrMap[i] === map[i];
  if (!same) {
    g.scrMap = Array.from(map);
    g.scrN = n;
    g.scrValue = _cymScrambleOf(map, n);
  }
  return g.scrValue;
}

function _cymSlicerCount() {
  const n = Math.trunc(Number(typeof _slicerDivision === 'undefined' ? 8 : _slicerDivision));
  return n >= 1 ? n : 8;
}

function _cymSlotValue(list, k, absent) {
  const v = Array.isArray(list) ? Number(list[k]) : NaN;
  return isFinite(v) ? v : absent;
}

// Moves the smoothed slicer influences towards this frame's values (towards 0 while the remapper is off).
function _cymSlicerStep(n) {
  const g = _cymGeo;
  const on = !!_posMapEnabled;
  let lpf = 0, hpf = 0, rate = 0, symm = 0, scr = 0;
  if (on) {
    const k = Math.min(n - 1, Math.floor(_vorlithPlayProgress() * n));
    if (!_slicerLpfBypass) lpf = Math.max(0, 1 - _cymSlotValue(_slicerLpfStart, k, 20000) / 20000);
    if (!_slicerHpfBypass) hpf = Math.min(1, Math.log10(Math.max(1, _cymSlotValue(_slicerHpfStart, k, 20) / 20)) / 3);
    if (!_slicerRateBypass) rate = Math.min(1, (_cymSlotValue(_slicerRateStart, k, 1) - 1) / 15);
    symm = Math.min(1, (n - 4) / 60);
    scr = _cymScramble(Array.isArray(_slicerMap) ? _slicerMap : [], n);
  }
  const r = on ? 0.06 : 0.04;
  g.lpf += (lpf - g.lpf) * r;
  g.hpf += (hpf - g.hpf) * r;
  g.rate += (rate - g.rate) * r;
  g.symm += (symm - g.symm) * r;
  g.scr += (scr - g.scr) * r;
}

// Bends, splits and projects the shell's vertices for this frame.
function _cymWarpShell(n, radius) {
  const m = _cymMesh, g = _cymGeo, st = _cym, pt = _cymGeoPt;
  const map = Array.isArray(_slicerMap) ? _slicerMap : [];
  const a = st.angle;
  const pull = g.symm > 0.01;
  const push = g.symm * (0.12 + 0.04 * st.pulse);
  for (let i = 0; i < m.vertexCount; i++) {
    const x = m.verts[i * 3], y = m.verts[i * 3 + 1], z = m.verts[i * 3 + 2];
    const phi = m.lon[i];
    const yq = y * (1 - 0.28 * g.lpf * Math.abs(y));
    const pole = 1 + 0.22 * g.hpf * y * y;
    const tw = 0.22 * Math.PI * g.rate * y;
    const ct = Math.cos(tw), stw = Math.sin(tw);
    const xt = x * ct - z * stw, zt = x * stw + z * ct;
    const wobble = 1 + 0.16 * g.scr * (0.6 * Math.sin(5 * phi + 1.5 * a) + 0.4 * Math.sin(3 * phi - a));
    const swell = 1 + 0.12 * st.mid * m.bulge[i];
    const sector = Math.min(n - 1, Math.floor((phi + Math.PI) / (2 * Math.PI) * n));
    let disp = 0;
    if (pull) {
      const entry = map.length >= n ? Number(map[sector]) || sector : sector;
      disp = (sector % 2 === 0 ? 1 : -1) * (0.5 + 0.5 * Math.abs(entry - sector) / n);
    }
    const k = swell * (1 + disp * push);
    g.sector[i] = sector;
    g.disp[i] = disp;
    _cymProject(xt * pole * wobble * k, yq * pole * k, zt * pole * wobble * k, a, st.tilt, radius, pt);
    g.sx[i] = pt[0];
    g.sy[i] = pt[1];
    g.sz[i] = pt[2];
  }
}

function _cymAddFlashes(count, hue, alpha, hueSteps) {
  const g = _cymGeo;
  for (let i = 0; i < count && g.flashCount < CYM_GEO_FLASH_MAX; i++) {
    const j = g.flashCount++;
    g.flashFace[j] = Math.floor(Math.random() * _cymMesh.faceCount);
    g.flashHue[j] = hue + (hueSteps ? 60 * Math.floor(Math.random() * 3) : 0);
    g.flashAlpha[j] = alpha;
  }
}

function _cymFlashStep() {
  const st = _cym, h = st.hue;
  if (st.pulse > 0.28) _cymAddFlashes(6 + Math.round(6 * st.level), h, 0.55 + 0.35 * st.level, true);
  if (st.bass > 0.45 && Math.random() < 0.4 * st.bass) _cymAddFlashes(2 + Math.round(3 * st.bass), h + 15, 0.45 + 0.45 * st.bass, false);
  if (st.mid > 0.35 && Math.random() < 0.35 * st.mid) _cymAddFlashes(1 + Math.round(2 * st.mid), h + 120, 0.25 + 0.30 * st.mid, false);
  if (st.high > 0.30 && Math.random() < 0.5 * st.high) _cymAddFlashes(1, h + 180, 0.18 + 0.22 * st.high, false);
}

function _cymDrawFlashes(ctx) {
  const g = _cymGeo, f = _cymMesh.faces;
  for (let i = 0; i < g.flashCount; i++) {
    const fi = g.flashFace[i] * 3;
    const a = f[fi], b = f[fi + 1], c = f[fi + 2];
    const depth = (g.sz[a] + g.sz[b] + g.sz[c]) / 3;
    if (depth < -0.1) continue;
    ctx.fillStyle = _cymHsla(g.flashHue[i], 90, 70, g.flashAlpha[i] * (depth + 1) / 2);
    ctx.beginPath();
    ctx.moveTo(g.sx[a], g.sy[a]);
    ctx.lineTo(g.sx[b], g.sy[b]);
    ctx.lineTo(g.sx[c], g.sy[c]);
    ctx.closePath();
    ctx.fill();
  }
  // fade, dropping the faint ones
  let k = 0;
  for (let i = 0; i < g.flashCount; i++) {
    const alpha = g.flashAlpha[i] * 0.88;
    if (alpha < 0.008) continue;
    g.flashFace[k] = g.flashFace[i];
    g.flashHue[k] = g.flashHue[i];
    g.flashAlpha[k] = alpha;
    k++;
  }
  g.flashCount = k;
}

function _cymEdgeBackToFront(i, j) { return _cymGeo.edgeDepth[i] - _cymGeo.edgeDepth[j]; }

function _cymDrawEdges(ctx) {
  const st = _cym, g = _cymGeo, e = _cymMesh.edges, ne = _cymMesh.edgeCount;
  for (let i = 0; i < ne; i++) {
    g.edgeOrder[i] = i;
    g.edgeDepth[i] = (g.sz[e[i * 2]] + g.sz[e[i * 2 + 1]]) / 2;
  }
  g.edgeOrder.sort(_cymEdgeBackToFront);
  const split = g.symm > 0.01;
  const fadeSplit = Math.max(0, 1 - 1.4 * g.symm);
  const lightAdd = Math.round(18 * st.level) + Math.round(4 * st.pulse);
  ctx.lineCap = 'round';
  for (let k = 0; k < ne; k++) {
    const i = g.edgeOrder[k];
    const a = e[i * 2], b = e[i * 2 + 1];
    const u = (g.edgeDepth[i] + 1) / 2;
    const fade = split && g.sector[a] !== g.sector[b] ? fadeSplit : 1;
    const alpha = (0.10 + 0.75 * u + 0.06 * st.pulse) * fade;
    if (alpha <= 0) continue;
    const hue = st.hue + 40 * (1 - u) + 35 * g.symm * (g.disp[a] + g.disp[b]) / 2;
    ctx.strokeStyle = _cymHsla(hue, 55 + 30 * u, 45 + 30 * u + lightAdd, alpha);
    ctx.lineWidth = 0.6 + 0.8 * u + 0.15 * st.pulse;
    ctx.beginPath();
    ctx.moveTo(g.sx[a], g.sy[a]);
    ctx.lineTo(g.sx[b], g.sy[b]);
    ctx.stroke();
  }
}

function _cymDrawVertices(ctx) {
  const st = _cym, g = _cymGeo;
  const lightAdd = Math.round(12 * st.level);
  for (let i = 0; i < _cymMesh.vertexCount; i++) {
    const u = (g.sz[i] + 1) / 2;
    if (u < 0.35) continue;
    const d = g.disp[i] * g.symm;
    ctx.fillStyle = _cymHsla(st.hue + 30 + 40 * d, 90, 65 + 25 * u + lightAdd, 0.25 + 0.75 * u);
    ctx.beginPath();
    ctx.arc(g.sx[i], g.sy[i], 0.8 + 1.4 * u + 0.2 * st.pulse + 0.8 * Math.abs(d), 0, Math.PI * 2);
    ctx.fill();
  }
}

// The core: nodal particles with momentum, turning about the vertical axis, drawn in two passes
// of screen compositing (a wide glow, then a crisp dot) per depth bucket.
function _cymDrawCore(ctx) {
  const st = _cym;
  st.coreAngle += 2.5 * (0.00069 + 0.004 * st.level + 0.003 * st.pulse);
  const pair = st.pairs[Math.floor(st.frame / CYM_PATTERN_FRAMES) % st.pairs.length];
  const k = 0.006 + 0.003 * st.level;
  const p = st.core, v = st.coreVel, acc = _cymGeoStep, pt = _cymGeoPt;
  const radius = 0.468 * CYM_R;
  _cymBucketCount.fill(0);
  for (let i = 0; i < CYM_CORE_COUNT; i++) {
    const j = i * 3;
    _cymFlow(p, j, pair[0], pair[1], pair[0], pair[1], 0, k, 0.3 * k, acc);
    acc[0] += 0.82 * v[j];
    acc[1] += 0.82 * v[j + 1];
    acc[2] += 0.82 * v[j + 2];
    _cymTangent(p, j, acc);
    v[j] = acc[0];
    v[j + 1] = acc[1];
    v[j + 2] = acc[2];
    _cymAddAndNormalise(p, j, acc);
    _cymProject(p[j], p[j + 1], p[j + 2], st.coreAngle, 0, radius, pt);
    st.sx[i] = pt[0];
    st.sy[i] = pt[1];
    const bk = _cymDepthBucket(pt[2]);
    st.bucketOf[i] = bk;
    _cymBucketCount[bk]++;
  }
  st.coreHue = (st.coreHue + 0.3 + 0.4 * st.level) % 360;

  const boost = 1 + 0.6 * st.bass + 0.3 * st.pulse;
  const swell = 1 + 0.8 * st.level + 0.4 * st.pulse;
  const light = 88 + Math.round(8 * st.level) + Math.round(4 * st.pulse);
  ctx.globalCompositeOperation = 'screen';
  for (let pass = 0; pass < 2; pass++) {
    for (let bk = 0; bk < CYM_BUCKETS; bk++) {
      if (!_cymBucketCount[bk]) continue;
      const u = bk / (CYM_BUCKETS - 1);
      const base = (1.8 + 1.4 * u) * boost;
      let r;
      if (pass === 0) {
        r = 1.4 * base * swell;
        ctx.fillStyle = _cymHsla(st.coreHue, 72, light - 8, Math.min(0.20, (0.04 + 0.14 * u) * swell));
      } else {
        r = 0.6 * base;
        ctx.fillStyle = _cymHsla(st.coreHue, 88, light, Math.min(0.90, (0.45 + 0.40 * u) * boost));
      }
      ctx.beginPath();
      for (let i = 0; i < CYM_CORE_COUNT; i++) {
        if (st.bucketOf[i] !== bk) continue;
        ctx.moveTo(st.sx[i] + r, st.sy[i]);
        ctx.arc(st.sx[i], st.sy[i], r, 0, Math.PI * 2);
      }
      ctx.fill();
    }
  }
  ctx.globalCompositeOperation = 'source-over';
}

function _cymDrawGeodesic(ctx) {
  _cymBuildMesh();
  const st = _cym;
  ctx.clearRect(0, 0, CYM_SIZE, CYM_SIZE);
  _cymDrawCore(ctx);
  const n = _cymSlicerCount();
  _cymSlicerStep(n);
  _cymWarpShell(n, CYM_R * (0.90 + 0.18 * st.bass + 0.03 * st.pulse));
  _cymFlashStep();
  _cymDrawFlashes(ctx);
  _cymDrawEdges(ctx);
  _cymDrawVertices(ctx);
}
