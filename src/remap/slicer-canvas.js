// The slicer's canvases: the arrange view (one column per output slot) and the effect lanes, on the
// remapper canvas and in the full view. Each drawing keeps its layout for the hit tests of
// slicer-gestures.js, separately per canvas. Drawing is in CSS pixels over a backing store sized by
// the canvas frame (CSS size × devicePixelRatio).

var SLICER_SEEK_H = 14;     // seek strip across the top of the remapper canvas
var SLICER_REV_H = 26;      // reverse strip
var SLICER_MULT_H = 26;     // ×N strip
var SLICER_EXPORT_H = 16;   // export strip
var SLICER_NUM_H = 16;      // slot numbers at the bottom
var SLICER_BOTTOM_H = SLICER_REV_H + SLICER_MULT_H + SLICER_EXPORT_H + SLICER_NUM_H;
var SLICER_Q_H = 44;        // Q strip under the filter ramps
var SLICER_WAVE_POINTS = 512;

// The effect lanes: name, colour, range, scale and the slot lists they edit.
var SLICER_LANES = Object.freeze({
  hpf: { name: 'HPF', color: '#5599ff', min: 20, max: 20000, log: true, q: '_slicerHpfQ',
    start: '_slicerHpfStart', end: '_slicerHpfEnd', curve: '_slicerHpfCurve' },
  lpf: { name: 'LPF', color: '#ff9944', min: 20, max: 20000, log: true, q: '_slicerLpfQ',
    start: '_slicerLpfStart', end: '_slicerLpfEnd', curve: '_slicerLpfCurve' },
  rate: { name: 'RATE', color: '#44ffaa', min: 1, max: 64, log: true, q: null,
    start: '_slicerRateStart', end: '_slicerRateEnd', curve: '_slicerRateCurve' },
  width: { name: 'WIDTH', color: '#ee44cc', min: 0, max: 2, log: false, q: null,
    start: '_slicerWidthStart', end: '_slicerWidthEnd', curve: '_slicerWidthCurve' },
});
var SLICER_RATE_STEPS = Object.freeze([1, 2, 4, 8, 16, 32, 64]);

// Layouts of the last drawing, for the hit tests: 'small' (remapper canvas), 'fs' (full view
// arrange canvas) and one per full-view lane ('fs-hpf' ...).
var _slicerLayouts = {};
var _slicerWaveGen = 0;      // counts waveform cache rebuilds: the full view repaints its waveforms after one

// ---- values and scales --------------------------------------------------------------------------

function _slicerClamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }

// The ramp's time warp shared with the render: t bowed by the curve cp.
function _slicerBiasT(t, cp) {
  return _slicerClamp(t + 4 * (cp || 0) * t * (1 - t), 0, 1);
}

// A value's lane height 0..1 (bottom to top) after clamping to the range.
function _slicerLaneNorm(fx, v) {
  const lane = SLICER_LANES[fx];
  const x = _slicerClamp(Number.isFinite(v) ? v : lane.min, lane.min, lane.max);
  if (lane.log) return Math.log(x / lane.min) / Math.log(lane.max / lane.min);
  return (x - lane.min) / (lane.max - lane.min);
}

// The value at lane height norm; Rate snaps to its powers of two.
function _slicerLaneValue(fx, norm) {
  const lane = SLICER_LANES[fx];
  const n = _slicerClamp(norm, 0, 1);
  const v = lane.log ? lane.min * Math.pow(lane.max / lane.min, n) : lane.min + n * (lane.max - lane.min);
  return fx === 'rate' ? _slicerNearest(v, SLICER_RATE_STEPS) : v;
}

function _slicerLaneText(fx, v) {
  if (fx === 'rate') return '÷' + Math.round(v);
  if (fx === 'width') return Math.round(v * 100) + '%';
  return v >= 1000 ? (v / 1000).toFixed(1) + 'k' : String(Math.round(v));
}

// The lane's stored entry of slot s, read as the render reads a missing one.
function _slicerLaneEntry(fx, part, s) {
  const lane = SLICER_LANES[fx];
  const list = window[lane[part]];
  const v = list ? list[s] : undefined;
  if (part === 'curve') return Number.isFinite(v) ? v : 0;
  if (part === 'q') return Number.isFinite(v) && v > 0 ? v : 0.707;
  if (fx === 'width') return Number.isFinite(v) ? v : 1;
  if (!Number.isFinite(v) || v === 0) return _SLICER_FX_LISTS[lane[part]].def;
  return v;
}

// The colour "#rrggbb" at alpha a over the opaque base [r, g, b], as an rgb() text.
function _slicerMix(hex, a, base) {
  const c = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return 'rgb(' + c.map((v, i) => Math.round(base[i] + (v - base[i]) * a)).join(', ') + ')';
}

function _slicerFxOn(fx) { return !_slicerFxBypassed(fx); }

// ---- waveform cache -------------------------------------------------------------------------------

// The signal the slices are cut from: the pre-remap wet region, else the processed render's region,
// else the source.
function _slicerWaveSignal() {
  if (_prePosmapL && _prePosmapL.length > 1) return _posmapRegion(_prePosmapL);
  if (processedBuffer && processedBuffer.length > 1) {
    const data = processedBuffer.getChannelData(0);
    return _posmapRegion(data, _posmapRegionStart(data.length));
  }
  if (originalBuffer && originalBuffer.length > 0) return originalBuffer.getChannelData(0);
  return null;
}

// 512 samples of each source slot, rebuilt when the signal length or the slot count changes, and
// when the signal itself was replaced (a new render of the same length has other samples).
function _slicerWaves(n) {
  const signal = _slicerWaveSignal();
  if (!signal) return null;
  const key = signal.length + ':' + n;
  const from = signal.buffer;
  if (_slicerWaveCache && _slicerWaveCache.key === key && _slicerWaveCache.from === from) return _slicerWaveCache.slices;
  const len = Math.floor(signal.length / n);
  const slices = [];
  for (let s = 0; s < n; s++) {
    const start = Math.floor(s * signal.length / n);
    const w = new Float32Array(SLICER_WAVE_POINTS);
    for (let p = 0; p < SLICER_WAVE_POINTS; p++) {
      const v = signal[start + Math.floor(p / SLICER_WAVE_POINTS * len)];
      w[p] = Number.isFinite(v) ? v : 0;
    }
    slices.push(w);
  }
  _slicerWaveCache = { key, slices, from };
  _slicerWaveGen++;
  return slices;
}

// One slice's waveform in the box, tiled `tiles` times and mirrored when reversed: one filled
// outline (upper edge left to right, lower edge back), which rasterises far faster than a stroke
// per pixel column.
function _slicerDrawWave(ctx, wave, x, y, w, h, tiles, reversed, style) {
  if (!wave || w < 1) return;
  const mid = y + h / 2;
  const tileW = w / tiles;
  const cols = Math.max(1, Math.floor(w / 2));
  const step = w / cols;
  const amp = new Float32Array(cols + 1);
  for (let c = 0; c <= cols; c++) {
    const at = Math.min(w - 0.001, c * step);
    const inTile = (at % tileW) / tileW;
    let p = Math.min(SLICER_WAVE_POINTS - 1, Math.floor(inTile * SLICER_WAVE_POINTS));
    if (reversed) p = SLICER_WAVE_POINTS - 1 - p;
    amp[c] = Math.min(1, Math.abs(wave[p])) * h * 0.45 + 0.5;
  }
  ctx.beginPath();
  ctx.moveTo(x, mid - amp[0]);
  for (let c = 1; c <= cols; c++) ctx.lineTo(x + c * step, mid - amp[c]);
  for (let c = cols; c >= 0; c--) ctx.lineTo(x + c * step, mid + amp[c]);
  ctx.closePath();
  ctx.fillStyle = style;
  ctx.fill();
}

// ---- canvas frame ---------------------------------------------------------------------------------

// The canvas's context in CSS pixels and its CSS size.
function _slicerBeginDraw(canvas) {
  const dpr = window.devicePixelRatio || 1;
  const W = canvas.width / dpr;
  const H = canvas.height / dpr;
  const ctx = canvas.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  // Each view paints its own opaque background over the whole canvas.
  return { ctx, W, H };
}

// ---- arrange view ---------------------------------------------------------------------------------

function _slicerArrangeLayout(W, H, n) {
  const top = SLICER_SEEK_H;
  const DH = Math.max(1, H - SLICER_SEEK_H - SLICER_BOTTOM_H);
  const revY = top + DH;
  const multY = revY + SLICER_REV_H;
  const exportY = multY + SLICER_MULT_H;
  const numY = exportY + SLICER_EXPORT_H;
  return { kind: 'arrange', W, H, n, slotW: W / n, top, DH, revY, multY, exportY, numY };
}

// Width of the ×N strip's "T" and "D" zones of a slot.
function _slicerZoneW(slotW) {
  const barW = Math.max(1, slotW - 2);
  return Math.min(SLICER_MULT_H, Math.max(10, 0.26 * barW));
}

function _slicerBarHue(q, n) { return Math.floor((q / n * 180 + 140) % 360); }

// The arrange view. The full view repaints only the columns whose state changed since its last
// painting (a drag changes one or a few), the remapper canvas, which the curve editor shares,
// always all of them.
function _slicerDrawArrange(canvas, which) {
  const { ctx, W, H } = _slicerBeginDraw(canvas);
  const n = Math.max(1, _slicerMap.length);
  const L = _slicerArrangeLayout(W, H, n);
  _slicerLayouts[which] = L;
  const waves = _slicerWaves(n);
  const sw = L.slotW;
  const dragCol = _slicerDrag && _slicerDrag.which === which && _slicerDrag.kind === 'bar' ? _slicerDrag.col : -1;
  const cursor = _slicerKeyCursorOn(canvas) ? _slicerKeySlot : -1;
  const sigs = [];
  for (let o = 0; o < n; o++) {
    sigs.push(_slicerMap[o] + ',' + _slicerMultipliers[o] + ',' + _slicerMultMode[o] + ',' + !!_slicerReverse[o] + ',' + (o === dragCol)
      + ',' + (o === cursor));
  }
  ctx.font = '10px sans-serif';
  const labels = _slicerSlotsUnder(L, 0, 8 + Math.max(ctx.measureText('▼ START').width, ctx.measureText('▲ END').width));
  const key = [W, H, n, canvas.width, canvas.height, waves ? _slicerWaveGen : 0].join(':');
  const dirty = _slicerDirtySlots(which, ctx, canvas, key, sigs, [labels]);
  for (let o = 0; o < n; o++) {
    if (!dirty.has(o)) continue;
    ctx.save();
    ctx.beginPath();
    ctx.rect(o * sw, 0, sw, H);
    ctx.clip();
    ctx.fillStyle = '#101418';
    ctx.fillRect(o * sw, 0, sw, H);
    _slicerPaintArrangeSlot(ctx, L, o, waves, o === dragCol);
    if (o === cursor) _slicerPaintKeyCursor(ctx, L, o);
    ctx.restore();
  }
  if (labels.some((o) => dirty.has(o))) {
    ctx.font = '10px sans-serif';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = 'rgba(230, 235, 240, 0.6)';
    ctx.fillText('▲ END', 4, L.top + 16);
    ctx.fillText('▼ START', 4, L.revY - 8);
  }
  _slicerEndPaint(ctx);
}

// One output slot's column: tint, bar with its waveform and label, the strips and its divider.
function _slicerPaintArrangeSlot(ctx, L, o, waves, dragged) {
  const n = L.n;
  const sw = L.slotW;
  const H = L.H;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  const x = o * sw;
  const firstBeat = o % 4 === 0;
  if (firstBeat) {
    ctx.fillStyle = 'rgba(70, 210, 130, 0.09)';
    ctx.fillRect(x, L.top, sw, L.DH);
  } else if (o % 2 === 0) {
    ctx.fillStyle = 'rgba(255, 255, 255, 0.03)';
    ctx.fillRect(x, L.top, sw, L.DH);
  }
  const q = _slicerClamp(Math.round(_slicerMap[o]) || 0, 0, n - 1);
  const m = Math.max(1, _slicerMultipliers[o] || 1);
  const mode = _MULT_CYCLES[_slicerMultMode[o]] ? _slicerMultMode[o] : 'normal';
  const rev = !!_slicerReverse[o];
  // bar
  const barW = Math.max(1, sw - 2);
  const bh = Math.max(4, (q + 1) / n * L.DH);
  const by = L.revY - bh;
  const hue = _slicerBarHue(q, n);
  ctx.fillStyle = `hsla(${hue}, 65%, 52%, ${q === o ? 0.9 : 0.62})`;
  ctx.fillRect(x + 1, by, barW, bh);
  if (barW > 6 && bh > 10 && waves) {
    _slicerDrawWave(ctx, waves[q], x + 1, by + 2, barW, bh - 4, m, rev, 'rgba(10, 16, 20, 0.55)');
  }
  const fs = _slicerClamp(0.6 * sw, 11, 18);
  ctx.font = `bold ${fs}px sans-serif`;
  const label = String(q + 1);
  if (ctx.measureText(label).width + 4 <= barW && bh >= fs + 6) {
    ctx.fillStyle = 'rgba(255, 255, 255, 0.95)';
    ctx.fillText(label, x + sw / 2, by + fs / 2 + 4);
  }
  // reverse strip
  ctx.fillStyle = rev ? '#e8782a' : '#1b2229';
  ctx.fillRect(x + 1, L.revY + 1, barW, SLICER_REV_H - 2);
  ctx.font = '11px sans-serif';
  const revText = rev ? '⇐ Rev' : '⇒ Fwd';
  const revFits = ctx.measureText(revText).width + 4 <= barW;
  ctx.fillStyle = rev ? '#1a0e04' : 'rgba(200, 210, 220, 0.75)';
  ctx.fillText(revFits ? revText : (rev ? '⇐' : '⇒'), x + sw / 2, L.revY + SLICER_REV_H / 2);
  // ×N strip
  const zw = _slicerZoneW(sw);
  const my = L.multY + 1;
  const mh = SLICER_MULT_H - 2;
  ctx.fillStyle = mode === 'triplet' ? 'rgba(160, 90, 255, 0.45)' : mode === 'dotted' ? 'rgba(255, 176, 40, 0.45)'
    : m > 1 ? 'rgba(60, 210, 120, 0.4)' : '#1b2229';
  ctx.fillRect(x + 1, my, barW, mh);
  ctx.fillStyle = 'rgba(0, 0, 0, 0.25)';
  ctx.fillRect(x + 1, my, zw, mh);
  ctx.fillRect(x + 1 + barW - zw, my, zw, mh);
  if (mode === 'triplet' || mode === 'dotted') {
    ctx.fillStyle = mode === 'triplet' ? 'rgba(190, 130, 255, 0.9)' : 'rgba(255, 196, 70, 0.9)';
    ctx.fillRect(mode === 'triplet' ? x + 1 : x + 1 + barW - zw, my, zw, mh);
  }
  ctx.font = '10px sans-serif';
  ctx.fillStyle = mode === 'triplet' ? '#160826' : 'rgba(220, 225, 235, 0.8)';
  ctx.fillText('T', x + 1 + zw / 2, my + mh / 2);
  ctx.fillStyle = mode === 'dotted' ? '#261a04' : 'rgba(220, 225, 235, 0.8)';
  ctx.fillText('D', x + 1 + barW - zw / 2, my + mh / 2);
  const multText = '×' + m;
  for (const size of [11, 9]) {
    ctx.font = `bold ${size}px sans-serif`;
    if (ctx.measureText(multText).width + 2 <= barW - 2 * zw) {
      ctx.fillStyle = '#f2f5f8';
      ctx.fillText(multText, x + sw / 2, my + mh / 2);
      break;
    }
  }
  // export strip
  ctx.fillStyle = '#23508c';
  ctx.fillRect(x + 1, L.exportY + 1, barW, SLICER_EXPORT_H - 2);
  ctx.font = '10px sans-serif';
  ctx.fillStyle = '#dfeaff';
  ctx.fillText('⬇', x + sw / 2, L.exportY + SLICER_EXPORT_H / 2);
  // slot number
  if (sw > 12) {
    ctx.fillStyle = firstBeat ? 'rgba(140, 240, 180, 0.95)' : 'rgba(190, 200, 210, 0.75)';
    ctx.fillText(String(o + 1), x + sw / 2, L.numY + SLICER_NUM_H / 2);
  }
  // divider, brighter and thicker at the first beat of a bar, with its marker
  if (o > 0) {
    ctx.fillStyle = firstBeat ? 'rgba(120, 240, 170, 0.55)' : 'rgba(255, 255, 255, 0.1)';
    ctx.fillRect(x, L.top, firstBeat ? 2 : 1, L.H - L.top);
  }
  if (firstBeat) {
    ctx.fillStyle = 'rgba(120, 240, 170, 0.8)';
    ctx.beginPath();
    ctx.moveTo(x + 1, L.top);
    ctx.lineTo(x + 8, L.top);
    ctx.lineTo(x + 1, L.top + 7);
    ctx.closePath();
    ctx.fill();
  }
  if (dragged) {
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 2;
    ctx.strokeRect(x + 1, L.top + 1, sw - 2, L.DH - 2);
  }
}

// The key cursor: a dashed outline of the slot the keys edit.
function _slicerPaintKeyCursor(ctx, L, o) {
  ctx.setLineDash([4, 3]);
  ctx.strokeStyle = '#ffe680';
  ctx.lineWidth = 1.5;
  const top = L.top + 1;
  ctx.strokeRect(o * L.slotW + 2, top, L.slotW - 4, L.H - top - 2);
  ctx.setLineDash([]);
}

// The slots whose columns the span x0..x1 (CSS px) touches.
function _slicerSlotsUnder(L, x0, x1) {
  const out = [];
  const a = _slicerClamp(Math.floor(x0 / L.slotW), 0, L.n - 1);
  const b = _slicerClamp(Math.floor(x1 / L.slotW), 0, L.n - 1);
  for (let k = a; k <= b; k++) out.push(k);
  return out;
}

// The slots to paint: all of them when the canvas, its size or what spans every slot changed,
// else those whose own state changed, each group (the slots under a text that crosses columns)
// as a whole. Assigning a canvas's width clears it (even to the same value) and resets its
// context's state; the mark left in that state by the last painting tells whether it is intact.
var SLICER_PAINT_MARK = 9.75;  // miterLimit of a painted context (default 10); no stroke here has sharp joins
var _slicerPainted = {};       // per canvas: { canvas, key, sigs } of its last painting

function _slicerDirtySlots(which, ctx, canvas, key, sigs, groups) {
  const prev = _slicerPainted[which];
  const full = which === 'small' || ctx.miterLimit !== SLICER_PAINT_MARK || !prev || prev.canvas !== canvas
    || prev.key !== key || prev.sigs.length !== sigs.length;
  const dirty = new Set();
  for (let i = 0; i < sigs.length; i++) if (full || prev.sigs[i] !== sigs[i]) dirty.add(i);
  for (const g of groups) if (g.some((i) => dirty.has(i))) for (const i of g) dirty.add(i);
  _slicerPainted[which] = { canvas, key, sigs };
  return dirty;
}

function _slicerEndPaint(ctx) { ctx.miterLimit = SLICER_PAINT_MARK; }

// ---- effect lanes ---------------------------------------------------------------------------------

function _slicerLaneLayout(fx, W, H, top, n) {
  const hasQ = !!SLICER_LANES[fx].q;
  const bottom = H;
  const qY = hasQ ? bottom - SLICER_Q_H : bottom;
  const rampTop = top + 4;
  const rampBottom = qY - 4;
  return { kind: 'lane', fx, W, H, n, slotW: W / n, top, bottom, qY, hasQ, rampTop, rampBottom,
    rampH: Math.max(1, rampBottom - rampTop) };
}

function _slicerNormY(L, norm) { return L.rampBottom - norm * L.rampH; }

// One effect lane: the selected effect on the remapper canvas (below its seek strip), or the
// given lane of the full view on its own canvas. As in the arrange view, the full view repaints
// only the slots that changed.
function _drawSlicerEffectsCanvas(fx, canvas, which) {
  const lane = fx || _slicerFxSelected;
  const target = canvas || _vlmEl('posMapCanvas');
  if (!target || !SLICER_LANES[lane]) return;
  const key = which || 'small';
  const { ctx, W, H } = _slicerBeginDraw(target);
  const n = Math.max(1, _slicerMap.length);
  const L = _slicerLaneLayout(lane, W, H, key === 'small' ? SLICER_SEEK_H : 0, n);
  _slicerLayouts[key] = L;
  const info = SLICER_LANES[lane];
  const on = _slicerFxOn(lane);
  const sweep = _slicerDrag && _slicerDrag.kind === 'sweep' && _slicerDrag.which === key ? _slicerDrag : null;
  const sw = L.slotW;
  const waves = _slicerWaves(n);
  // The background with the lane's wash (on) and the stronger one of a sweep.
  const bg = _slicerMix(info.color, (on ? 0.07 : 0) + (sweep ? 0.06 : 0), [15, 19, 23]);
  let head = info.name;
  if (!on) head += '  (OFF, click button to enable)';
  if (sweep) head = '⇥ SWEEP: painting ' + sweep.entry + ' values';
  const hint = 'Shift+drag to sweep';
  ctx.font = 'bold 11px sans-serif';
  const headSlots = _slicerSlotsUnder(L, 0, 8 + ctx.measureText(head).width);
  ctx.font = '10px sans-serif';
  const hw = ctx.measureText(hint).width;
  const hintSlots = sweep ? [] : _slicerSlotsUnder(L, W - hw - 12, W);
  const lists = [window[info.start], window[info.end], window[info.curve], info.q ? window[info.q] : null];
  const cursor = _slicerKeyCursorOn(target) ? _slicerKeySlot : -1;
  const sigs = [];
  for (let s = 0; s < n; s++) {
    sigs.push((s === cursor ? 'k' : '') + _slicerMap[s] + (on ? ',' + lists[0][s] + ',' + lists[1][s] + ',' + lists[2][s] : '') + (lists[3] ? ',' + lists[3][s] : ''));
  }
  const cacheKey = [lane, W, H, L.top, n, target.width, target.height, on, head, waves ? _slicerWaveGen : 0].join(':');
  const dirty = _slicerDirtySlots(key, ctx, target, cacheKey, sigs, [headSlots, hintSlots]);
  for (let s = 0; s < n; s++) {
    if (!dirty.has(s)) continue;
    ctx.save();
    ctx.beginPath();
    ctx.rect(s * sw, 0, sw, H);
    ctx.clip();
    ctx.fillStyle = bg;
    ctx.fillRect(s * sw, 0, sw, H);
    _slicerPaintLaneSlot(ctx, L, s, lane, info, on, waves);
    if (s === cursor) _slicerPaintKeyCursor(ctx, L, s);
    ctx.restore();
  }
  if (headSlots.some((s) => dirty.has(s))) {
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    ctx.font = 'bold 11px sans-serif';
    ctx.fillStyle = info.color;
    ctx.fillText(head, 6, L.top + 4);
  }
  if (hintSlots.some((s) => dirty.has(s))) {
    ctx.textAlign = 'right';
    ctx.textBaseline = 'bottom';
    ctx.font = '10px sans-serif';
    ctx.fillStyle = 'rgba(15, 19, 23, 0.8)';
    ctx.fillRect(W - hw - 10, L.qY - 16, hw + 8, 14);
    ctx.fillStyle = 'rgba(220, 225, 235, 0.45)';
    ctx.fillText(hint, W - 6, L.qY - 3);
  }
  _slicerEndPaint(ctx);
}

// One slot of a lane: accent, the source slot's waveform, divider, Q strip and dial, the ramp.
function _slicerPaintLaneSlot(ctx, L, s, fx, info, on, waves) {
  const sw = L.slotW;
  const x = s * sw;
  const H = L.H;
  if (s % 4 === 0) {
    ctx.fillStyle = 'rgba(70, 210, 130, 0.06)';
    ctx.fillRect(x, L.top, sw, H - L.top);
  }
  const q = _slicerClamp(Math.round(_slicerMap[s]) || 0, 0, L.n - 1);
  if (waves && sw > 3) {
    _slicerDrawWave(ctx, waves[q], x + 1, L.rampTop, sw - 2, L.rampH, 1, false, 'rgba(150, 165, 180, 0.16)');
  }
  if (s > 0) {
    ctx.fillStyle = s % 4 === 0 ? 'rgba(120, 240, 170, 0.4)' : 'rgba(255, 255, 255, 0.09)';
    ctx.fillRect(x, L.top, 1, H - L.top);
  }
  if (L.hasQ) {
    ctx.fillStyle = 'rgba(0, 0, 0, 0.3)';
    ctx.fillRect(x, L.qY, sw, SLICER_Q_H);
    ctx.fillStyle = 'rgba(255, 255, 255, 0.12)';
    ctx.fillRect(x, L.qY, sw, 1);
    if (sw >= 12) _slicerDrawQDial(ctx, L, s, fx, info);
  }
  if (on) _slicerDrawRamp(ctx, L, s, fx, info);
}

// A Q dial: a 270° sweep from the 7 o'clock position clockwise.
function _slicerDrawQDial(ctx, L, s, fx, info) {
  const sw = L.slotW;
  const r = Math.min(13, Math.max(5, 0.22 * sw), (SLICER_Q_H - 8) / 2);
  const a0 = Math.PI * 2 / 3;
  const span = Math.PI * 1.5;
  const cy = L.qY + SLICER_Q_H / 2;
  const q = _slicerLaneEntry(fx, 'q', s);
  const f = _slicerClamp((q - 0.5) / 11.5, 0, 1);
  const cx = s * sw + sw / 2;
  ctx.lineWidth = 2.5;
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.14)';
  ctx.beginPath();
  ctx.arc(cx, cy, r, a0, a0 + span);
  ctx.stroke();
  ctx.strokeStyle = info.color;
  ctx.beginPath();
  ctx.arc(cx, cy, r, a0, a0 + span * f);
  ctx.stroke();
  const a = a0 + span * f;
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  ctx.moveTo(cx + Math.cos(a) * r * 0.3, cy + Math.sin(a) * r * 0.3);
  ctx.lineTo(cx + Math.cos(a) * r, cy + Math.sin(a) * r);
  ctx.stroke();
  if (sw >= 28) {
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.font = '9px sans-serif';
    ctx.fillStyle = 'rgba(235, 240, 245, 0.9)';
    ctx.fillText(q.toFixed(1), cx, cy + 1);
  }
}

// A slot's ramp as a filled area under norm(t), its three handles and the value texts.
function _slicerDrawRamp(ctx, L, s, fx, info) {
  const sw = L.slotW;
  const steps = Math.max(4, Math.floor(sw / 2));
  const x = s * sw;
  const sv = _slicerLaneEntry(fx, 'start', s);
  const ev = _slicerLaneEntry(fx, 'end', s);
  const cp = _slicerLaneEntry(fx, 'curve', s);
  const sN = _slicerLaneNorm(fx, sv);
  const eN = _slicerLaneNorm(fx, ev);
  const ys = new Float32Array(steps + 1);
  for (let k = 0; k <= steps; k++) {
    const bT = _slicerBiasT(k / steps, cp);
    ys[k] = _slicerNormY(L, sN * (1 - bT) + eN * bT);
  }
  ctx.beginPath();
  ctx.moveTo(x, L.rampBottom);
  for (let k = 0; k <= steps; k++) ctx.lineTo(x + k / steps * sw, ys[k]);
  ctx.lineTo(x + sw, L.rampBottom);
  ctx.closePath();
  ctx.fillStyle = info.color + '55';
  ctx.fill();
  ctx.beginPath();
  ctx.moveTo(x, ys[0]);
  for (let k = 1; k <= steps; k++) ctx.lineTo(x + k / steps * sw, ys[k]);
  ctx.strokeStyle = info.color;
  ctx.lineWidth = 1.5;
  ctx.stroke();
  const hr = sw >= 16 ? 4 : 2.5;
  const sy = _slicerNormY(L, sN);
  const ey = _slicerNormY(L, eN);
  ctx.fillStyle = '#f4f7fa';
  ctx.beginPath();
  ctx.arc(x + 0.15 * sw, sy, hr, 0, Math.PI * 2);
  ctx.moveTo(x + 0.85 * sw + hr, ey);
  ctx.arc(x + 0.85 * sw, ey, hr, 0, Math.PI * 2);
  ctx.fill();
  const cy = _slicerNormY(L, _slicerClamp((sN + eN) / 2 + cp * (eN - sN), 0, 1));
  ctx.beginPath();
  ctx.arc(x + 0.5 * sw, cy, hr, 0, Math.PI * 2);
  ctx.strokeStyle = '#f4f7fa';
  ctx.lineWidth = 1.2;
  if (Math.abs(cp) > 0.005) ctx.fill(); else ctx.stroke();
  if (sw >= 20) _slicerDrawValueTexts(ctx, L, x, sw, hr, _slicerLaneText(fx, sv), sy, _slicerLaneText(fx, ev), ey);
}

// The start and end values above their handles (below them near the top), kept inside the slot:
// the start text leans right from the slot's left edge, the end text left from its right edge, and
// the end text steps up when the two would touch.
function _slicerDrawValueTexts(ctx, L, x, sw, hr, startText, sy, endText, ey) {
  ctx.font = '9px sans-serif';
  const ws = ctx.measureText(startText).width;
  const we = ctx.measureText(endText).width;
  const place = (y) => (y - hr - 11 < L.top + 16 ? y + hr + 11 : y - hr - 2);
  const ys = place(sy);
  let ye = place(ey);
  if (ws + we + 4 > sw && Math.abs(ys - ye) < 10) ye = ye > sy ? ys + 10 : ys - 10;
  ctx.textBaseline = 'bottom';
  ctx.fillStyle = 'rgba(240, 244, 248, 0.92)';
  ctx.textAlign = 'left';
  ctx.fillText(startText, Math.max(x + 2, Math.min(x + 0.15 * sw - ws / 2, x + sw - ws - 2)), ys);
  ctx.textAlign = 'right';
  ctx.fillText(endText, Math.min(x + sw - 2, Math.max(x + 0.85 * sw + we / 2, x + we + 2)), ye);
}

// ---- entry points ---------------------------------------------------------------------------------

// The slicer's drawing: the full view while it is open, else the remapper canvas in its view.
function _drawSlicerCanvas() {
  if (_slicerFsIsOpen()) {
    _slicerFsMeasureIfNeeded();
    const big = _vlmEl('slicerFsCanvas');
    if (big && big.width > 0 && big.height > 0) _slicerDrawArrange(big, 'fs');
    for (const fx of SLICER_FX_KEYS) {
      const c = _vlmEl('slicerFsLane-' + fx);
      if (c && c.width > 0 && c.height > 0) _drawSlicerEffectsCanvas(fx, c, 'fs-' + fx);
    }
    return;
  }
  const canvas = _vlmEl('posMapCanvas');
  if (!canvas || !(canvas.width > 0) || !(canvas.height > 0)) return;
  if (_slicerView === 'effects') _drawSlicerEffectsCanvas(_slicerFxSelected, canvas, 'small');
  else _slicerDrawArrange(canvas, 'small');
}

