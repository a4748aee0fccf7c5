// Master EQ response curve: the band maths for display, the value texts, the frequency axis, the
// panel's big curve with its nodes over the live spectrum, the analyser row's mini curve, and the
// pointer gestures on the big curve. The drawing runs from the Master EQ loop's tick; a drag only
// writes meqState and patches value texts.

var MEQ_DISPLAY_RATE = 44100;      // Hz, the rate the display curve is evaluated at, whatever the context's
var MEQ_VIEW_DB = 18;              // dB either way of the middle line, on both curves
var MEQ_CURVE_W0 = 520;            // CSS px, the big curve's width before layout
var MEQ_CURVE_H_FS = 340;          // CSS px, its height in full-screen mode
var MEQ_CURVE_H = 200;             // CSS px, its height in the compact panel
var MEQ_MINI_W0 = 200;             // CSS px, the mini curve's size before layout
var MEQ_MINI_H0 = 100;
var MEQ_NODE_GRAB = 20;            // px, how near a press must be to a node
var MEQ_NODE_INSET = 10;           // px, nodes are kept this far inside the canvas
var MEQ_ORBIT_R = 14;              // px, radius of the LFO orbit around a modulated node
var MEQ_Q_DRAG_PX = 60;            // px of upward drag that double Q
var MEQ_DRAG_Q_MIN = 0.1;          // Q range of the curve and dial gestures
var MEQ_DRAG_Q_MAX = 18;
var MEQ_HINT = 'drag nodes  \u00b7  shift+drag = Q  \u00b7  cut nodes: up/down = Q';
var _MEQ_GRID_FREQS = Object.freeze([50, 100, 200, 500, 1000, 2000, 5000, 10000]);
var _MEQ_GRID_DB = Object.freeze([-12, -6, 6, 12]);
var _meqCurveW = MEQ_CURVE_W0;     // CSS px, the big curve's width as last drawn
var _meqCurveH = MEQ_CURVE_H;      // CSS px, its height as last drawn
var _meqHoverBand = -1;            // band whose node the pointer is over, -1 for none
var _meqDrag = null;               // { band, mode 'fg'|'q', x0, y0, gain0, q0 } while a node is dragged
var _meqShiftHeld = false;         // Shift is down (hover cursor)
var _meqCurveInstalled = false;    // the curve's listeners are attached
var _meqSpectrumBytes = null;      // Uint8Array the analyser's frequency data is read into
var _meqSpecXs = new Float64Array(0); // x (CSS px) of the spectrum outline's points
var _meqSpecYs = new Float64Array(0); // y of each

// ---- pure maths ---------------------------------------------------------------------------------

// Audio EQ Cookbook coefficients of a band at the display rate: {b0, b1, b2, a0, a1, a2}, or null
// for a type the display leaves flat.
function _meqBandCoefs(type, freq, gain, q) {
  const w0 = 2 * Math.PI * _vlmClamp(freq, MEQ_FREQ_MIN, MEQ_FREQ_MAX) / MEQ_DISPLAY_RATE;
  const cw = Math.cos(w0);
  const sw = Math.sin(w0);
  const Q = Math.max(MEQ_Q_MIN, q);
  const A = Math.pow(10, gain / 40);
  if (type === 'peaking') {
    const al = sw / (2 * Q);
    return { b0: 1 + al * A, b1: -2 * cw, b2: 1 - al * A, a0: 1 + al / A, a1: -2 * cw, a2: 1 - al / A };
  }
  if (type === 'lowshelf' || type === 'highshelf') {
    const al = (sw / 2) * Math.SQRT2;
    const k = 2 * Math.sqrt(A) * al;
    if (type === 'lowshelf') {
      return { b0: A * ((A + 1) - (A - 1) * cw + k), b1: 2 * A * ((A - 1) - (A + 1) * cw), b2: A * ((A + 1) - (A - 1) * cw - k),
        a0: (A + 1) + (A - 1) * cw + k, a1: -2 * ((A - 1) + (A + 1) * cw), a2: (A + 1) + (A - 1) * cw - k };
    }
    return { b0: A * ((A + 1) + (A - 1) * cw + k), b1: -2 * A * ((A - 1) + (A + 1) * cw), b2: A * ((A + 1) + (A - 1) * cw - k),
      a0: (A + 1) - (A - 1) * cw + k, a1: 2 * ((A - 1) - (A + 1) * cw), a2: (A + 1) - (A - 1) * cw - k };
  }
  if (type === 'highpass' || type === 'lowpass') {
    const al = sw / (2 * Q);
    const b = type === 'lowpass' ? (1 - cw) / 2 : (1 + cw) / 2;
    return { b0: b, b1: type === 'lowpass' ? 2 * b : -2 * b, b2: b, a0: 1 + al, a1: -2 * cw, a2: 1 - al };
  }
  return null;
}

// dB of a coefficient set at frequency f.
function _meqCoefsDb(c, f) {
  const w = 2 * Math.PI * Math.max(1, f) / MEQ_DISPLAY_RATE;
  const c1 = Math.cos(w), s1 = Math.sin(w), c2 = Math.cos(2 * w), s2 = Math.sin(2 * w);
  const br = c.b0 + c.b1 * c1 + c.b2 * c2, bi = c.b1 * s1 + c.b2 * s2;
  const ar = c.a0 + c.a1 * c1 + c.a2 * c2, ai = c.a1 * s1 + c.a2 * s2;
  return 10 * Math.log10(Math.max(1e-20, (br * br + bi * bi) / Math.max(1e-30, ar * ar + ai * ai)));
}

// A band's response in dB at frequency f, at its own values (the display curve).
function meqBandDb(band, f) {
  const c = _meqBandCoefs(band.type, band.freq, band.gain, band.q);
  return c ? _meqCoefsDb(c, f) : 0;
}

// Frequency text: "12.5k" from 10 kHz, "2.5k" / "1.23k" from 1 kHz, else a whole number.
function meqFmtFreq(f) {
  if (Math.round(f) >= 10000) return (f / 1000).toFixed(1) + 'k';
  if (Math.round(f) >= 1000) return parseFloat((f / 1000).toFixed(2)) + 'k';
  return String(Math.round(f));
}

// Signed, one decimal, typographic minus; rounds alike either side of 0, and never shows "−0.0".
function _meqSigned1(v) {
  const r = Math.abs(v).toFixed(1);
  return (v < 0 && r !== '0.0' ? '\u2212' : '+') + r;
}

function meqFmtGain(g) {
  return _meqSigned1(g) + ' dB';
}

function meqFmtQ(q) {
  return q.toFixed(2);
}

// The band strip's value: a cut band's frequency or "off", else its gain.
function meqBandDisplay(band) {
  if (band.isCut) return band.enabled ? meqFmtFreq(band.freq) + ' Hz' : 'off';
  return _meqSigned1(band.gain);
}

// Frequency axis over a width W: x from f, and f from x.
function meqFreqToX(f, W) {
  return Math.log10(Math.max(MEQ_FREQ_MIN, f) / MEQ_FREQ_MIN) / 3 * W;
}

function meqXToFreq(x, W) {
  return MEQ_FREQ_MIN * Math.pow(1000, x / W);
}

// y of a gain on a curve of height H (±18 dB around the middle).
function _meqGainToY(db, H) {
  return H / 2 - db / MEQ_VIEW_DB * (H / 2);
}

// A band at its modulated values (clamped as the node clamps them).
function _meqModulatedBand(band, off) {
  if (!off) return band;
  return Object.assign({}, band, {
    freq: _meqModulatedValue(band, 'freq', off.freq || 0),
    gain: _meqModulatedValue(band, 'gain', off.gain || 0),
    q: _meqModulatedValue(band, 'q', off.q || 0),
  });
}

// Per-point trigonometry of the display axis for n points (f = 20 × 1000^(k / (n − 1))), kept
// for the widths last drawn: the curves then need only arithmetic and one logarithm per point.
var _meqAxisTables = new Map();    // n -> { c1, s1, c2, s2 }

function _meqAxisTable(n) {
  let t = _meqAxisTables.get(n);
  if (t) return t;
  t = { c1: new Float64Array(n), s1: new Float64Array(n), c2: new Float64Array(n), s2: new Float64Array(n) };
  for (let k = 0; k < n; k++) {
    const w = 2 * Math.PI * Math.max(1, MEQ_FREQ_MIN * Math.pow(1000, k / (n - 1))) / MEQ_DISPLAY_RATE;
    t.c1[k] = Math.cos(w);
    t.s1[k] = Math.sin(w);
    t.c2[k] = Math.cos(2 * w);
    t.s2[k] = Math.sin(2 * w);
  }
  if (_meqAxisTables.size > 4) _meqAxisTables.clear();
  _meqAxisTables.set(n, t);
  return t;
}

// Multiplies prod[k] by the band's power ratio at each point (floored as meqBandDb floors it).
function _meqMulRatio(c, t, n, prod) {
  for (let k = 0; k < n; k++) {
    const br = c.b0 + c.b1 * t.c1[k] + c.b2 * t.c2[k], bi = c.b1 * t.s1[k] + c.b2 * t.s2[k];
    const ar = c.a0 + c.a1 * t.c1[k] + c.a2 * t.c2[k], ai = c.a1 * t.s1[k] + c.a2 * t.s2[k];
    prod[k] *= Math.max(1e-20, (br * br + bi * bi) / Math.max(1e-30, ar * ar + ai * ai));
  }
}

// The response in dB at n points of the axis of the given coefficient sets (their sum in dB).
function _meqCoefsCurve(list, n, out) {
  const t = _meqAxisTable(n);
  out.fill(1, 0, n);
  for (const c of list) _meqMulRatio(c, t, n, out);
  for (let k = 0; k < n; k++) out[k] = 10 * Math.log10(out[k]);
  return out;
}

// The composite response of the enabled bands (modulated) at `n` points spread evenly over the
// axis: out[k] in dB at f = 20 × 1000^(k / (n − 1)).
function _meqCompositeDb(bands, offsets, n, out) {
  const list = [];
  for (let i = 0; i < bands.length; i++) {
    if (!bands[i].enabled) continue;
    const m = _meqModulatedBand(bands[i], offsets[i]);
    const c = _meqBandCoefs(m.type, m.freq, m.gain, m.q);
    if (c) list.push(c);
  }
  return _meqCoefsCurve(list, n, out);
}

// A node's position on the big curve: at the modulated frequency and (gain bands) modulated gain,
// cut bands on the 0 dB line, kept inside the canvas.
function _meqNodePos(band, off, W, H, unmodulated) {
  const m = unmodulated ? band : _meqModulatedBand(band, off);
  const x = meqFreqToX(m.freq, W);
  const y = band.isCut ? H / 2 : _meqGainToY(m.gain, H);
  return { x: _vlmClamp(x, MEQ_NODE_INSET, W - MEQ_NODE_INSET), y: _vlmClamp(y, MEQ_NODE_INSET, H - MEQ_NODE_INSET) };
}

// The enabled band whose node (at its drawn position) lies nearest to (x, y) within the grab
// distance, or -1.
function _meqNearestNode(x, y, W, H, offsets) {
  let best = -1;
  let bestD = MEQ_NODE_GRAB;
  meqState.bands.forEach((band, i) => {
    if (!band.enabled) return;
    const p = _meqNodePos(band, offsets[i], W, H, _meqDrag && _meqDrag.band === i);
    const d = Math.hypot(p.x - x, p.y - y);
    if (d <= bestD) {
      bestD = d;
      best = i;
    }
  });
  return best;
}

// New values of a dragged band from the pointer: Q mode, or frequency from x and gain (Q for cut
// bands) from the vertical motion.
function _meqDragValues(drag, band, x, y, W, H) {
  const qFromY = () => _vlmClamp(drag.q0 * Math.pow(2, (drag.y0 - y) / MEQ_Q_DRAG_PX), MEQ_DRAG_Q_MIN, MEQ_DRAG_Q_MAX);
  if (drag.mode === 'q') return { q: qFromY() };
  const freq = _vlmClamp(meqXToFreq(x, W), MEQ_FREQ_MIN, MEQ_FREQ_MAX);
  if (band.isCut) return { freq, q: qFromY() };
  return { freq, gain: _vlmClamp(drag.gain0 + (drag.y0 - y) * MEQ_VIEW_DB / (H / 2), -MEQ_VIEW_DB, MEQ_VIEW_DB) };
}

// ---- drawing ------------------------------------------------------------------------------------

// Sizes a canvas's backing store to its CSS size × the pixel ratio; returns the context with CSS-px
// units, or null.
function _meqSizeCanvas(canvas, w, h) {
  const dpr = window.devicePixelRatio || 1;
  const pw = Math.max(1, Math.round(w * dpr));
  const ph = Math.max(1, Math.round(h * dpr));
  if (canvas.width !== pw) canvas.width = pw;
  if (canvas.height !== ph) canvas.height = ph;
  const ctx = canvas.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  return ctx;
}

var _meqCompositeBuf = new Float64Array(4096); // dB per column, reused by both curves
var _meqBandBuf = new Float64Array(4096);      // dB per column of the selected band alone

function _meqCompositeFor(n, offsets) {
  if (_meqCompositeBuf.length < n) _meqCompositeBuf = new Float64Array(n);
  return _meqCompositeDb(meqState.bands, offsets, n, _meqCompositeBuf);
}

// The curve as a path through one point per column, at the axis position of its frequency.
function _meqTracePath(ctx, db, n, W, H) {
  ctx.beginPath();
  for (let k = 0; k < n; k++) {
    const x = k / (n - 1) * W;
    const y = _vlmClamp(_meqGainToY(db[k], H), -2, H + 2);
    if (k === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
}

// The composite response filled down to the 0 dB line, then outlined.
function _meqDrawComposite(ctx, db, n, W, H, { fillAlpha, lineWidth }) {
  _meqTracePath(ctx, db, n, W, H);
  ctx.lineTo(W, H / 2);
  ctx.lineTo(0, H / 2);
  ctx.closePath();
  ctx.fillStyle = 'rgba(120, 200, 255, ' + fillAlpha + ')';
  ctx.fill();
  _meqTracePath(ctx, db, n, W, H);
  ctx.strokeStyle = '#78c8ff';
  ctx.lineWidth = lineWidth;
  ctx.stroke();
}

// The live analyser's spectrum between 20 Hz and 20 kHz, behind everything; nothing without one.
function _meqDrawSpectrum(ctx, W, H) {
  const an = typeof analyserNode !== 'undefined' ? analyserNode : null;
  if (!an || typeof an.getByteFrequencyData !== 'function') return;
  const bins = an.frequencyBinCount;
  if (!_meqSpectrumBytes || _meqSpectrumBytes.length !== bins) _meqSpectrumBytes = new Uint8Array(bins);
  an.getByteFrequencyData(_meqSpectrumBytes);
  const rate = an.context ? an.context.sampleRate : MEQ_DISPLAY_RATE;
  const hzPerBin = rate / an.fftSize;
  const k0 = Math.max(1, Math.ceil(MEQ_FREQ_MIN / hzPerBin));
  const k1 = Math.min(bins - 1, Math.floor(MEQ_FREQ_MAX / hzPerBin));
  if (k1 <= k0) return;
  // Bins that fall into one pixel column become one point (their peak), so the outline has at most
  // one point per column however fine the analysis.
  const xs = _meqSpecXs.length >= bins ? _meqSpecXs : (_meqSpecXs = new Float64Array(bins));
  const ys = _meqSpecYs.length >= bins ? _meqSpecYs : (_meqSpecYs = new Float64Array(bins));
  let m = 0;
  let col = -1;
  for (let k = k0; k <= k1; k++) {
    const x = meqFreqToX(k * hzPerBin, W);
    const y = H - _meqSpectrumBytes[k] / 255 * H;
    const c = Math.floor(x);
    if (c !== col) {
      col = c;
      xs[m] = x;
      ys[m++] = y;
    } else if (y < ys[m - 1]) {
      ys[m - 1] = y;
    }
  }
  ctx.beginPath();
  ctx.moveTo(xs[0], H);
  for (let k = 0; k < m; k++) ctx.lineTo(xs[k], ys[k]);
  ctx.lineTo(xs[m - 1], H);
  ctx.closePath();
  ctx.fillStyle = 'rgba(90, 150, 220, 0.14)';
  ctx.fill();
  ctx.strokeStyle = 'rgba(120, 180, 240, 0.35)';
  ctx.lineWidth = 1;
  ctx.stroke();
}

function _meqDrawGrid(ctx, W, H) {
  ctx.fillStyle = '#0d1016';
  ctx.fillRect(0, 0, W, H);
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.07)';
  ctx.beginPath();
  for (const f of _MEQ_GRID_FREQS) {
    const x = Math.round(meqFreqToX(f, W)) + 0.5;
    ctx.moveTo(x, 0);
    ctx.lineTo(x, H);
  }
  for (const db of _MEQ_GRID_DB) {
    const y = Math.round(_meqGainToY(db, H)) + 0.5;
    ctx.moveTo(0, y);
    ctx.lineTo(W, y);
  }
  ctx.stroke();
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.22)';
  ctx.beginPath();
  ctx.moveTo(0, Math.round(H / 2) + 0.5);
  ctx.lineTo(W, Math.round(H / 2) + 0.5);
  ctx.stroke();
  ctx.font = '10px system-ui, sans-serif';
  ctx.fillStyle = 'rgba(200, 208, 220, 0.75)';
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  for (const db of _MEQ_GRID_DB) ctx.fillText((db > 0 ? '+' : '\u2212') + Math.abs(db), 4, _meqGainToY(db, H) - 6);
}

function _meqDashedZero(ctx, W, H, text, font) {
  ctx.save();
  ctx.setLineDash([6, 5]);
  ctx.strokeStyle = 'rgba(255, 180, 80, 0.8)';
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  ctx.moveTo(0, H / 2);
  ctx.lineTo(W, H / 2);
  ctx.stroke();
  ctx.restore();
  ctx.font = font;
  ctx.fillStyle = '#ffc27a';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'bottom';
  ctx.fillText(text, W / 2, H / 2 - 6);
}

// The text over the selected or dragged node.
function _meqNodeLabel(band, qDrag) {
  if (qDrag || (_meqDrag && band.isCut)) return 'Q: ' + meqFmtQ(band.q);
  if (band.isCut) return meqFmtFreq(band.freq) + ' Hz';
  return meqFmtFreq(band.freq) + ' / ' + meqFmtGain(band.gain);
}

// Enabled LFOs that modulate band i, each once.
function _meqBandLfos(i) {
  const out = [];
  for (const r of meqState.modRoutes) {
    const lfo = meqState.lfos[r.lfoId];
    if (r.bandIdx === i && lfo && lfo.enabled && !out.includes(lfo)) out.push(lfo);
  }
  return out;
}

function _meqDrawNodes(ctx, W, H, offsets) {
  const sel = meqState.selectedBand;
  let labelled = null;
  meqState.bands.forEach((band, i) => {
    if (!band.enabled) return;
    const dragged = _meqDrag && _meqDrag.band === i;
    const p = _meqNodePos(band, offsets[i], W, H, dragged);
    const lfos = dragged ? [] : _meqBandLfos(i);
    if (lfos.length) {
      ctx.save();
      ctx.setLineDash([3, 3]);
      ctx.strokeStyle = 'rgba(255, 255, 255, 0.35)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.arc(p.x, p.y, MEQ_ORBIT_R, 0, 2 * Math.PI);
      ctx.stroke();
      ctx.restore();
      for (const lfo of lfos) {
        const a = 2 * Math.PI * (_meqLfoPhases[lfo.id] || 0) - Math.PI / 2;
        ctx.fillStyle = lfo.color;
        ctx.beginPath();
        ctx.arc(p.x + Math.cos(a) * MEQ_ORBIT_R, p.y + Math.sin(a) * MEQ_ORBIT_R, 3, 0, 2 * Math.PI);
        ctx.fill();
      }
    }
    const hot = i === sel || dragged || i === _meqHoverBand;
    ctx.beginPath();
    ctx.arc(p.x, p.y, hot ? 7 : 6, 0, 2 * Math.PI);
    ctx.fillStyle = i === sel || dragged ? '#ffd08a' : band.isCut ? '#8fb4e0' : '#e8eaee';
    ctx.fill();
    ctx.lineWidth = i === _meqHoverBand ? 2.5 : 1.5;
    ctx.strokeStyle = i === _meqHoverBand ? '#ffffff' : 'rgba(0, 0, 0, 0.7)';
    ctx.stroke();
    ctx.font = 'bold 9px system-ui, sans-serif';
    ctx.fillStyle = '#11141b';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(String(i + 1), p.x, p.y + 0.5);
    if (i === sel || dragged) labelled = { band, p, qDrag: !!(dragged && _meqDrag.mode === 'q') };
  });
  if (labelled) {
    const text = _meqNodeLabel(labelled.band, labelled.qDrag);
    ctx.font = '11px system-ui, sans-serif';
    const tw = ctx.measureText(text).width + 10;
    const above = labelled.p.y > 30;
    const lx = _vlmClamp(labelled.p.x - tw / 2, 2, W - tw - 2);
    const ly = above ? labelled.p.y - 30 : labelled.p.y + 12;
    ctx.fillStyle = 'rgba(10, 12, 18, 0.85)';
    ctx.fillRect(lx, ly, tw, 18);
    ctx.fillStyle = '#ffe2b4';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'middle';
    ctx.fillText(text, lx + 5, ly + 9);
  }
}

// The panel's curve, spectrum and nodes; then the dials' rings and the LFO wave previews.
function meqDrawPanelCurve() {
  const canvas = document.getElementById('meqCurveCanvas');
  if (!canvas) return;
  const W = canvas.clientWidth || MEQ_CURVE_W0;
  const H = meqState.fullscreen ? MEQ_CURVE_H_FS : MEQ_CURVE_H;
  _meqCurveW = W;
  _meqCurveH = H;
  const ctx = _meqSizeCanvas(canvas, W, H);
  _meqDrawGrid(ctx, W, H);
  try {
    _meqDrawSpectrum(ctx, W, H);
  } catch (e) {
    // an analyser that fails leaves the rest of the frame to draw
  }
  if (meqState.bypassed) {
    _meqDashedZero(ctx, W, H, 'EQ BYPASSED', 'bold 13px system-ui, sans-serif');
  } else {
    const offsets = meqComputeLFOOffsets();
    const n = Math.max(2, Math.round(W));
    const sel = meqState.bands[meqState.selectedBand];
    if (sel && sel.enabled) {
      const m = _meqModulatedBand(sel, offsets[meqState.selectedBand]);
      const c = _meqBandCoefs(m.type, m.freq, m.gain, m.q);
      if (c) {
        if (_meqBandBuf.length < n) _meqBandBuf = new Float64Array(n);
        _meqCoefsCurve([c], n, _meqBandBuf);
        ctx.save();
        ctx.setLineDash([4, 4]);
        ctx.strokeStyle = 'rgba(255, 208, 138, 0.7)';
        ctx.lineWidth = 1;
        _meqTracePath(ctx, _meqBandBuf, n, W, H);
        ctx.stroke();
        ctx.restore();
      }
    }
    _meqDrawComposite(ctx, _meqCompositeFor(n, offsets), n, W, H, { fillAlpha: 0.16, lineWidth: 2 });
    _meqDrawNodes(ctx, W, H, offsets);
    if (meqState.selectedBand < 0 && !_meqDrag) {
      ctx.font = '11px system-ui, sans-serif';
      ctx.fillStyle = 'rgba(200, 208, 220, 0.7)';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'bottom';
      ctx.fillText(MEQ_HINT, W / 2, H - 6);
    }
  }
  meqUpdateModRings();
  meqUpdateLFOWaves();
}

// The analyser row's compact curve.
function meqDrawMiniCurve() {
  const canvas = document.getElementById('meqMiniCanvas');
  if (!canvas) return;
  const W = canvas.clientWidth || MEQ_MINI_W0;
  const H = canvas.clientHeight || MEQ_MINI_H0;
  const ctx = _meqSizeCanvas(canvas, W, H);
  ctx.clearRect(0, 0, W, H);
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.12)';
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(0, Math.round(H / 2) + 0.5);
  ctx.lineTo(W, Math.round(H / 2) + 0.5);
  ctx.stroke();
  if (meqState.bypassed) {
    _meqDashedZero(ctx, W, H, 'BYPASSED', 'bold 10px system-ui, sans-serif');
    ctx.font = '10px system-ui, sans-serif';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    ctx.fillStyle = 'rgba(200, 208, 220, 0.8)';
    ctx.fillText('EQ', 4, 4);
    return;
  }
  const n = Math.max(2, Math.round(W));
  _meqDrawComposite(ctx, _meqCompositeFor(n, meqComputeLFOOffsets()), n, W, H, { fillAlpha: 0.18, lineWidth: 1.5 });
  ctx.font = '10px system-ui, sans-serif';
  ctx.textAlign = 'right';
  ctx.textBaseline = 'top';
  ctx.fillStyle = meqState.open ? '#ffd08a' : 'rgba(200, 208, 220, 0.85)';
  ctx.fillText(meqState.open ? '\u25b2 OPEN' : '\u25b2 EQ', W - 4, 4);
}

// ---- gestures -----------------------------------------------------------------------------------

function _meqCurvePoint(e) {
  const rect = document.getElementById('meqCurveCanvas').getBoundingClientRect();
  return { x: e.clientX - rect.left, y: e.clientY - rect.top, W: rect.width || _meqCurveW, H: rect.height || _meqCurveH };
}

function _meqCurveCursor(canvas) {
  canvas.style.cursor = _meqHoverBand >= 0 || _meqDrag ? (_meqShiftHeld || (_meqDrag && _meqDrag.mode === 'q') ? 'ns-resize' : 'move') : 'crosshair';
}

function _meqCurveDown(e) {
  if (e.button !== 0 || meqState.bypassed) return;
  const pt = _meqCurvePoint(e);
  const i = _meqNearestNode(pt.x, pt.y, pt.W, pt.H, meqComputeLFOOffsets());
  if (i < 0) return;
  e.preventDefault();
  const band = meqState.bands[i];
  _meqDrag = { band: i, mode: e.shiftKey ? 'q' : 'fg', y0: pt.y, gain0: band.gain, q0: band.q };
  if (meqState.selectedBand !== i) meqSelectBand(i);
  _meqCurveCursor(e.currentTarget);
}

function _meqCurveMove(e) {
  if (!meqState.open) return;
  const canvas = document.getElementById('meqCurveCanvas');
  if (!canvas) return;
  _meqShiftHeld = e.shiftKey;
  const pt = _meqCurvePoint(e);
  if (_meqDrag) {
    const band = meqState.bands[_meqDrag.band];
    Object.assign(band, _meqDragValues(_meqDrag, band, pt.x, pt.y, pt.W, pt.H));
    meqUpdateTabVal(_meqDrag.band);
    meqUpdateEditorVals();
    meqSyncBtn();
    return;
  }
  if (e.target !== canvas || meqState.bypassed) {
    if (_meqHoverBand !== -1) _meqHoverBand = -1;
    return;
  }
  _meqHoverBand = _meqNearestNode(pt.x, pt.y, pt.W, pt.H, meqComputeLFOOffsets());
  _meqCurveCursor(canvas);
}

function _meqCurveUp() {
  if (!_meqDrag) return;
  _meqDrag = null;
  meqRefreshEditor();
}

// The curve's listeners, attached once; a drag is followed outside the canvas.
function _meqInstallCurve() {
  const canvas = document.getElementById('meqCurveCanvas');
  if (!canvas || _meqCurveInstalled) return;
  _meqCurveInstalled = true;
  canvas.addEventListener('mousedown', _meqCurveDown);
  window.addEventListener('mousemove', _meqCurveMove);
  window.addEventListener('mouseup', _meqCurveUp);
  canvas.addEventListener('mouseleave', () => { if (!_meqDrag) _meqHoverBand = -1; });
  // Shift changes the hover cursor at once, without a pointer move.
  const shift = (e) => {
    if (e.key !== 'Shift') return;
    _meqShiftHeld = e.type === 'keydown';
    _meqCurveCursor(canvas);
  };
  window.addEventListener('keydown', shift);
  window.addEventListener('keyup', shift);
}
