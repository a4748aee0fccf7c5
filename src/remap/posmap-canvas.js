// The remapper canvas: its frame and sizing, the curve-mode drawing (waveform, tempo and position
// grids, the standard and attractor curves), the zoom and the grid and shape controls. The seek strip
// and overlay live in posmap-seek.js, the gestures in posmap-gestures.js.

var POSMAP_SEEK_H = 14;            // CSS px: the seek strip across the top, shared by both modes
var PM_PAD_FRAC = 0.08;            // vertical margin above and below the curve area, of the height
var PM_FALLBACK_W = 800;           // CSS size while the wrap has no layout (panel collapsed)
var PM_FALLBACK_H = 340;
var PM_RESIZE_MS = 60;             // quiet time after the last size change before resizing
var PM_ZOOM_MIN = 1;
var PM_ZOOM_MAX = 16;
var PM_ATTR_COLOURS = ['#00c878', '#ff6644', '#ffaa00', '#44aaff', '#cc44ff', '#ff44cc', '#44ffee', '#ffee44'];
var PM_ATTR_HINT_ADD = 'Click anywhere to add an attractor node';
var PM_ATTR_HINT_KEYS = 'Scroll = resize width (σ)  ·  Option+drag = resize  ·  Dbl-click = edit  ·  Right-click = delete';

var _pmCssW = 0;                   // canvas size in CSS px (0 until sized)
var _pmCssH = 0;
var _pmRatio = 1;                  // backing-store pixels per CSS px
var _pmFrame = 0;                  // pending draw frame, 0 when none
var _pmInited = false;
var _pmResizeTimer = 0;
var _pmDrawShape = 'flat';         // Shift-paint shape: 'flat', 'ramp_up' or 'ramp_down'
var _pmWaveCache = null;           // {key, peaks, cols}: the visible waveform's column peaks

// ---- geometry -----------------------------------------------------------------------------------

function _pmGeom() {
  const W = _pmCssW || PM_FALLBACK_W;
  const H = _pmCssH || PM_FALLBACK_H;
  const PAD = PM_PAD_FRAC * H;
  return { W, H, PAD, DH: H - 2 * PAD };
}

function _pmXToPx(x, g) { return (x - _posMapScrollX) * _posMapZoom * g.W; }
function _pmPxToX(px, g) { return _posMapScrollX + px / g.W / _posMapZoom; }
function _pmYToPy(y, g) { return g.PAD + (1 - y) * g.DH; }
function _pmPyToY(py, g) { return 1 - (py - g.PAD) / g.DH; }

function _pmClampScroll() {
  _posMapScrollX = Math.min(Math.max(0, _posMapScrollX), Math.max(0, 1 - 1 / _posMapZoom));
}

// ---- tempo and position grids ---------------------------------------------------------------------

function _pmNumberOf(id, fallback) {
  const el = _vlmEl(id);
  const v = el ? parseFloat(el.value) : NaN;
  return Number.isFinite(v) && v > 0 ? v : fallback;
}

// Seconds the curve covers: the remapped region of the render, or the whole timeline.
function _pmRegionSeconds() {
  const buffer = typeof processedBuffer !== 'undefined' ? processedBuffer : null;
  if (_posMapAfterBuild && buffer && buffer.length > 1) {
    const r = _posmapRegionStart(buffer.length);
    return (buffer.length - r) / buffer.sampleRate;
  }
  return getAutomTotalDuration();
}

function _pmGridDivision() { return _pmNumberOf('posMapDivision', 4); }

function _pmDivisionSeconds() {
  return (60 / _pmNumberOf('bpm', 120) * 4) / _pmGridDivision();
}

// Grid positions on the curve's time axis, 0 first, each at most 1.
function _pmGridPositions() {
  const divDur = _pmDivisionSeconds();
  const D = _pmRegionSeconds();
  const out = [];
  if (!(divDur > 0) || !(D > 0)) return out;
  for (let k = 0; k * divDur <= D + 0.01 * divDur; k++) {
    const p = k * divDur / D;
    if (p > 1.001) break;
    out.push(Math.min(1, p));
  }
  return out;
}

function _pmSnapX(x) {
  if (_pmSnapOn) {
    const g = _pmDivisionSeconds() / _pmRegionSeconds();
    if (g > 0 && Number.isFinite(g)) return _pmClamp01(g * Math.round(x / g));
  }
  return _pmClamp01(x);
}

function _pmYDivision() { return _pmNumberOf('posMapYDivision', 4); }

function _pmSnapY(y) {
  if (!_pmYSnapOn) return y;
  const d = _pmYDivision();
  return _pmClamp01(Math.round(y * d) / d);
}

// ---- frame --------------------------------------------------------------------------------------

function initPosMap() {
  const canvas = _vlmEl('posMapCanvas');
  const wrap = _vlmEl('posMapCanvasWrap');
  if (!canvas || !wrap) return;
  _pmEnsureOverlay(wrap);
  _pmSizeCanvases();
  if (_pmInited) return;
  _pmInited = true;
  _pmInstallControls();
  _pmInstallGestures(canvas);
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => {
      clearTimeout(_pmResizeTimer);
      _pmResizeTimer = setTimeout(() => {
        _pmResizeTimer = 0;
        _pmSizeCanvases();
        _pmDrawNow();
        _drawPosmapOverlay();
      }, PM_RESIZE_MS);
    }).observe(wrap);
  }
}

// Both canvases at the wrap's size, backing stores at the device pixel ratio.
function _pmSizeCanvases() {
  const canvas = _vlmEl('posMapCanvas');
  const wrap = _vlmEl('posMapCanvasWrap');
  if (!canvas || !wrap) return;
  const w = wrap.clientWidth;
  const h = wrap.clientHeight;
  _pmCssW = w > 0 ? w : PM_FALLBACK_W;
  _pmCssH = h > 0 ? h : PM_FALLBACK_H;
  _pmRatio = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  for (const c of [_vlmEl('posMapCanvasBack'), canvas, _vlmEl('posMapCanvasOverlay')]) {
    if (!c) continue;
    const bw = Math.max(1, Math.round(_pmCssW * _pmRatio));
    const bh = Math.max(1, Math.round(_pmCssH * _pmRatio));
    if (c.width !== bw) c.width = bw;
    if (c.height !== bh) c.height = bh;
  }
}

function drawPosMapCanvas() {
  _broadcastPosmapWave();
  if (_pmFrame) return;
  _pmFrame = requestAnimationFrame(() => {
    _pmFrame = 0;
    _pmDrawNow();
  });
}

function _pmDrawNow() {
  const back = _vlmEl('posMapCanvasBack');
  if (back) back.hidden = _posMapMode !== 'curve';
  if (_posMapMode !== 'curve') {
    _drawSlicerCanvas();
    return;
  }
  const canvas = _vlmEl('posMapCanvas');
  if (!canvas || !back) return;
  if (!_pmCssW) _pmSizeCanvases();
  const ctx = canvas.getContext('2d');
  const g = _pmGeom();
  _pmBackdrop(back, g);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.setTransform(_pmRatio, 0, 0, _pmRatio, 0, 0);
  if (_pmCurveSubMode === 'attractor') _pmDrawAttractor(ctx, g);
  else _pmDrawStandard(ctx, g);
  // The slicer's full view can be open over curve mode (from the menu); it follows its edits too.
  if (_slicerFsIsOpen()) _drawSlicerCanvas();
}

// ---- background ---------------------------------------------------------------------------------

var _pmBackdropKey = null;         // what the backdrop canvas shows now

// The parts of the picture no node edit changes live on their own canvas under the curve, drawn
// again only when the view, the grids or the shown buffer change, so a drag's frame neither walks
// the waveform nor strokes or copies the grids.
function _pmBackdrop(off, g) {
  const src = _pmWaveSource();
  const key = [off.width, off.height, _pmRatio, _posMapScrollX, _posMapZoom, _pmGridOn, _pmYGridOn,
    _pmGridOn ? _pmGridPositions().join(',') + '/' + _pmGridDivision() : '', _pmYDivision(), src ? src.r : -1,
    _pmCurveSubMode, _pmStillBellsKey()].join('|');
  if (_pmBackdropKey && _pmBackdropKey.key === key && _pmBackdropKey.buffer === (src && src.buffer)) return;
  const ctx = off.getContext('2d');
  ctx.setTransform(_pmRatio, 0, 0, _pmRatio, 0, 0);
  ctx.fillStyle = '#0d1016';
  ctx.fillRect(0, 0, g.W, g.H);
  _pmDrawWaveform(ctx, g);
  if (_pmGridOn) _pmDrawXGrid(ctx, g);
  if (_pmYGridOn) _pmDrawYGrid(ctx, g);
  _pmDrawReference(ctx, g);
  if (_pmCurveSubMode === 'attractor') {
    (_pmAttrNodes || []).forEach((n, i) => { if (!_pmAttrMoving(i)) _pmDrawBell(ctx, g, n, i); });
  }
  _pmBackdropKey = { key, buffer: src && src.buffer };
}

// The processed render's region, or the source when nothing is rendered.
function _pmWaveSource() {
  if (typeof processedBuffer !== 'undefined' && processedBuffer && processedBuffer.length > 1) {
    return { buffer: processedBuffer, r: _posmapRegionStart(processedBuffer.length) };
  }
  if (typeof originalBuffer !== 'undefined' && originalBuffer && originalBuffer.length > 1) {
    return { buffer: originalBuffer, r: 0 };
  }
  return null;
}

function _pmWavePeaks(g) {
  const src = _pmWaveSource();
  if (!src) return null;
  const cols = Math.max(1, Math.ceil(g.W));
  const key = [cols, src.r, _posMapScrollX, _posMapZoom].join('|');
  if (_pmWaveCache && _pmWaveCache.buffer === src.buffer && _pmWaveCache.key === key) return _pmWaveCache;
  const M = src.buffer.length - src.r;
  const f0 = Math.min(src.buffer.length - 1, src.r + Math.floor(_posMapScrollX * M));
  const f1 = Math.max(f0 + 1, Math.min(src.buffer.length, src.r + Math.ceil((_posMapScrollX + 1 / _posMapZoom) * M)));
  _pmWaveCache = { buffer: src.buffer, key, cols, peaks: _wfScanFrames(src.buffer, cols, 'mix', f0, f1) };
  return _pmWaveCache;
}

function _pmDrawWaveform(ctx, g) {
  let wave = null;
  try {
    wave = _pmWavePeaks(g);
  } catch (err) {
    console.warn('[posmap waveform]', err);
  }
  if (!wave) return;
  const mid = g.H / 2;
  const amp = 0.88 * g.H / 2;
  ctx.fillStyle = 'rgba(90, 140, 200, 0.22)';
  const colW = g.W / wave.cols;
  for (let i = 0; i < wave.cols; i++) {
    const lo = wave.peaks[2 * i];
    const hi = wave.peaks[2 * i + 1];
    if (!(hi >= lo)) continue;
    const top = mid - hi * amp;
    ctx.fillRect(i * colW, top, Math.max(1, colW), Math.max(1, (hi - lo) * amp));
  }
}

function _pmDrawXGrid(ctx, g) {
  const positions = _pmGridPositions();
  const div = _pmGridDivision();
  ctx.save();
  ctx.font = '10px sans-serif';
  ctx.textBaseline = 'top';
  positions.forEach((p, k) => {
    const px = _pmXToPx(p, g);
    if (px < -1 || px > g.W + 1) return;
    const strong = k % div === 0;
    ctx.strokeStyle = strong ? 'rgba(255,255,255,0.22)' : 'rgba(255,255,255,0.08)';
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(Math.round(px) + 0.5, POSMAP_SEEK_H);
    ctx.lineTo(Math.round(px) + 0.5, g.H);
    ctx.stroke();
    if (div <= 4 && k > 0) {
      ctx.fillStyle = strong ? 'rgba(255,255,255,0.6)' : 'rgba(255,255,255,0.35)';
      ctx.fillText(String(k), px + 3, POSMAP_SEEK_H + 2);
    }
  });
  ctx.restore();
}

function _pmDrawYGrid(ctx, g) {
  const d = _pmYDivision();
  ctx.save();
  ctx.font = '10px sans-serif';
  ctx.textBaseline = 'middle';
  for (let i = 0; i <= d; i++) {
    const y = i / d;
    const py = Math.round(_pmYToPy(y, g)) + 0.5;
    const middle = 2 * i === d;
    ctx.setLineDash(middle ? [] : [3, 4]);
    ctx.strokeStyle = middle ? 'rgba(255,255,255,0.25)' : 'rgba(255,255,255,0.1)';
    ctx.beginPath();
    ctx.moveTo(0, py);
    ctx.lineTo(g.W, py);
    ctx.stroke();
    ctx.fillStyle = 'rgba(255,255,255,0.45)';
    // The top label sits under its line, clear of the beat numbers.
    ctx.fillText(Math.round(y * 100) + '%', 22, i === d ? py + 8 : py - 6);
  }
  ctx.restore();
}

// The diagonal of normal playback and the axis texts.
function _pmDrawReference(ctx, g) {
  ctx.save();
  ctx.setLineDash([5, 5]);
  ctx.strokeStyle = 'rgba(255,255,255,0.18)';
  ctx.beginPath();
  ctx.moveTo(_pmXToPx(0, g), _pmYToPy(0, g));
  ctx.lineTo(_pmXToPx(1, g), _pmYToPy(1, g));
  ctx.stroke();
  ctx.setLineDash([]);
  ctx.fillStyle = 'rgba(255,255,255,0.45)';
  ctx.font = '10px sans-serif';
  ctx.textBaseline = 'bottom';
  ctx.fillText('Start', 18, g.H - 3);
  ctx.textAlign = 'right';
  ctx.fillText('End', g.W - 4, g.H - 3);
  ctx.translate(11, g.H / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText('Source Pos', 0, 0);
  ctx.restore();
}

// ---- standard curve -----------------------------------------------------------------------------

function _pmSortedNodes() {
  return (_posMapNodes || []).filter((n) => n && Number.isFinite(n.x) && Number.isFinite(n.y))
    .slice().sort((a, b) => a.x - b.x);
}

// The shape handle of the segment from pts[i] to pts[i + 1].
function _pmDiamondPos(pts, i) {
  const a = pts[i];
  const b = pts[i + 1];
  const bias = Number.isFinite(a.bias) ? a.bias : 0.5;
  const curve = Number.isFinite(a.curve) ? a.curve : 0;
  return { x: a.x + bias * (b.x - a.x), y: (a.y + b.y) / 2 + curve * 0.12 };
}

// The curve sampled every `step` CSS px from px0 to px1 (the whole width unless told) as a path.
function _pmCurvePath(g, fn, px0 = 0, px1 = Math.ceil(g.W), step = 1) {
  const path = new Path2D();
  for (let px = px0; ; px = Math.min(px1, px + step)) {
    const py = _pmYToPy(fn(_pmPxToX(px, g)), g);
    if (px === px0) path.moveTo(px, py);
    else path.lineTo(px, py);
    if (px >= px1) break;
  }
  return path;
}

// The same as dashes (on / off CSS px along the line) made of plain subpaths: the canvas's own
// dashing costs several times more to rasterise.
function _pmDashedCurvePath(g, fn, px0, px1, on, off, step = 2) {
  const path = new Path2D();
  let drawing = true;
  let run = 0;
  let lx = px0;
  let ly = _pmYToPy(fn(_pmPxToX(px0, g)), g);
  path.moveTo(lx, ly);
  for (let px = Math.min(px1, px0 + step); ; px = Math.min(px1, px + step)) {
    const py = _pmYToPy(fn(_pmPxToX(px, g)), g);
    run += Math.hypot(px - lx, py - ly);
    if (drawing) path.lineTo(px, py);
    if (run >= (drawing ? on : off)) {
      drawing = !drawing;
      run = 0;
      if (drawing) path.moveTo(px, py);
    }
    lx = px;
    ly = py;
    if (px >= px1) break;
  }
  return path;
}

function _pmFillAndStroke(ctx, g, fn, fill, stroke, width) {
  const line = _pmCurvePath(g, fn);
  const area = new Path2D(line);
  area.lineTo(Math.ceil(g.W), _pmYToPy(0, g));
  area.lineTo(0, _pmYToPy(0, g));
  area.closePath();
  ctx.fillStyle = fill;
  ctx.fill(area);
  ctx.strokeStyle = stroke;
  ctx.lineWidth = width;
  ctx.stroke(line);
}

function _pmDrawStandard(ctx, g) {
  ctx.save();
  _pmFillAndStroke(ctx, g, (x) => getPosMapValue(Math.min(1, Math.max(0, x))), 'rgba(0, 200, 140, 0.10)', '#00d49a', 2);
  const pts = _pmSortedNodes();
  for (let i = 0; i + 1 < pts.length; i++) {
    const d = _pmDiamondPos(pts, i);
    const px = _pmXToPx(d.x, g);
    const py = _pmYToPy(d.y, g);
    ctx.beginPath();
    ctx.moveTo(px, py - 5);
    ctx.lineTo(px + 5, py);
    ctx.lineTo(px, py + 5);
    ctx.lineTo(px - 5, py);
    ctx.closePath();
    ctx.fillStyle = 'rgba(255, 200, 80, 0.85)';
    ctx.fill();
  }
  const dragged = _pmDragNodeIdx >= 0 ? _posMapNodes[_pmDragNodeIdx] : null;
  const picked = _pmKeyNode >= 0 && document.activeElement === _vlmEl('posMapCanvas') ? _posMapNodes[_pmKeyNode] : null;
  if (picked) {
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.arc(_pmXToPx(picked.x, g), _pmYToPy(picked.y, g), 10, 0, 2 * Math.PI);
    ctx.stroke();
  }
  for (const n of pts) {
    const r = n === dragged ? 7 : 5;
    ctx.beginPath();
    ctx.arc(_pmXToPx(n.x, g), _pmYToPy(n.y, g), r, 0, 2 * Math.PI);
    ctx.fillStyle = n === dragged ? '#ffffff' : '#00e0a8';
    ctx.fill();
    ctx.strokeStyle = '#0d1016';
    ctx.lineWidth = 1.5;
    ctx.stroke();
  }
  ctx.restore();
}

// ---- attractor curve ----------------------------------------------------------------------------

function _pmAttrColour(n) {
  const i = Number.isInteger(n && n.colorIdx) && n.colorIdx >= 0 ? n.colorIdx % 8 : 0;
  return PM_ATTR_COLOURS[i];
}

// '#rrggbb' with an alpha as an rgba() text.
function _pmShade(hex, alpha) {
  const v = parseInt(hex.slice(1), 16);
  return 'rgba(' + ((v >> 16) & 255) + ',' + ((v >> 8) & 255) + ',' + (v & 255) + ',' + alpha + ')';
}

function _pmNextColour() {
  const used = new Set(_pmAttrNodes.map((n) => n.colorIdx));
  for (let i = 0; i < 8; i++) if (!used.has(i)) return i;
  return _pmAttrNodes.length % 8;
}

function _pmSigmaOf(n) { return Number.isFinite(n.sigma) && n.sigma > 0 ? n.sigma : PM_DEFAULT_SIGMA; }
function _pmStrengthOf(n) { return Number.isFinite(n.strength) ? n.strength : 1; }

// True for the attractor nodes a drag in progress moves.
function _pmAttrMoving(i) {
  if (i === _pmAttrDragIdx) return true;
  return !!(_pmAttrGroupDrag && _pmAttrGroupDrag.origin.some((o) => o.k === i));
}

function _pmAttrActive(i) { return i === _pmAttrDragIdx || i === _pmAttrHoverIdx || i === _pmAttrPopupIdx; }

// A node's own bell on the diagonal, dashed in its colour.
function _pmDrawBell(ctx, g, n, i) {
  const s = _pmSigmaOf(n);
  const k = _pmStrengthOf(n);
  // Where the bell departs from the diagonal by less than half a pixel it lies on the diagonal,
  // which is drawn already.
  const peak = Math.abs(n.y - n.x) * Math.abs(k) * g.DH;
  if (!(peak > 0.5)) return;
  const reach = s * Math.sqrt(2 * Math.log(peak / 0.5));
  const px0 = Math.max(0, Math.floor(_pmXToPx(n.x - reach, g)));
  const px1 = Math.min(Math.ceil(g.W), Math.ceil(_pmXToPx(n.x + reach, g)));
  if (px1 <= px0) return;
  ctx.lineWidth = 1;
  ctx.strokeStyle = _pmShade(_pmAttrColour(n), _pmAttrActive(i) ? 0.55 : 0.22);
  ctx.stroke(_pmDashedCurvePath(g, (x) => _pmClamp01(x + Math.exp(-0.5 * ((x - n.x) / s) ** 2) * (n.y - n.x) * k), px0, px1, 4, 4));
}

// What the backdrop's bells depend on: the nodes that stay put, their look included.
function _pmStillBellsKey() {
  if (_pmCurveSubMode !== 'attractor') return '';
  return (_pmAttrNodes || []).map((n, i) => (_pmAttrMoving(i) ? '-'
    : [n.x, n.y, n.sigma, n.strength, n.colorIdx, _pmAttrActive(i)].join(','))).join(';');
}

function _pmDrawAttractor(ctx, g) {
  const nodes = _pmAttrNodes || [];
  const base = _pmYToPy(0, g);
  ctx.save();
  // The bells of the nodes that stay put are on the backdrop; the moving ones are drawn here.
  nodes.forEach((n, i) => { if (_pmAttrMoving(i)) _pmDrawBell(ctx, g, n, i); });
  const none = nodes.length === 0;
  _pmFillAndStroke(ctx, g, (x) => getPosMapValue(Math.min(1, Math.max(0, x))),
    none ? 'rgba(255,255,255,0.03)' : 'rgba(255,255,255,0.07)', none ? 'rgba(255,255,255,0.35)' : '#ffffff', 2);
  ctx.font = '10px sans-serif';
  nodes.forEach((n, i) => {
    const colour = _pmAttrColour(n);
    const px = _pmXToPx(n.x, g);
    const py = _pmYToPy(n.y, g);
    const active = i === _pmAttrDragIdx || i === _pmAttrHoverIdx || i === _pmAttrPopupIdx;
    const s = _pmSigmaOf(n);
    // ±sigma bracket along the bottom.
    const l = _pmXToPx(n.x - s, g);
    const r = _pmXToPx(n.x + s, g);
    ctx.strokeStyle = _pmShade(colour, 0.40);
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(l, base - 6);
    ctx.lineTo(l, base);
    ctx.lineTo(r, base);
    ctx.lineTo(r, base - 6);
    ctx.stroke();
    // Pull line from the diagonal to the node, with an arrow tip.
    const dy = _pmYToPy(n.x, g);
    ctx.strokeStyle = _pmShade(colour, 0.55);
    ctx.beginPath();
    const up = py < dy ? -1 : 1;
    for (let t = 0; t < Math.abs(py - dy); t += 5) {
      ctx.moveTo(px, dy + up * t);
      ctx.lineTo(px, dy + up * Math.min(Math.abs(py - dy), t + 2));
    }
    ctx.stroke();
    if (Math.abs(py - dy) > 12) {
      const dir = py < dy ? 1 : -1;
      const tip = py + dir * 11;
      ctx.fillStyle = _pmShade(colour, 0.55);
      ctx.beginPath();
      ctx.moveTo(px, tip);
      ctx.lineTo(px - 4, tip + dir * 6);
      ctx.lineTo(px + 4, tip + dir * 6);
      ctx.closePath();
      ctx.fill();
    }
    const radius = Math.round((active ? 10 : 7) + Math.min(3, (_pmStrengthOf(n) - 1) * 1.5));
    _pmStampNode(ctx, colour, radius, active, px, py);
    if (i === _pmAttrPopupIdx) {
      ctx.setLineDash([3, 3]);
      ctx.strokeStyle = colour;
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.arc(px, py, radius + 5, 0, 2 * Math.PI);
      ctx.stroke();
      ctx.setLineDash([]);
    }
    if (_pmAttrSelection.has(i)) {
      ctx.strokeStyle = '#ffffff';
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.arc(px, py, radius + 4, 0, 2 * Math.PI);
      ctx.stroke();
    }
    ctx.fillStyle = _pmShade(colour, 0.9);
    // Beside the node, clear of its pull line.
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    ctx.fillText(String(i + 1), px + radius + 2, py + radius - 2);
  });
  if (_pmAttrDragIdx >= 0 && nodes[_pmAttrDragIdx]) _pmDrawAttrTooltip(ctx, g, nodes[_pmAttrDragIdx]);
  if (_pmAttrSelection.size > 0) {
    ctx.fillStyle = 'rgba(255,255,255,0.75)';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    ctx.fillText(_pmAttrSelection.size + ' selected', 24, POSMAP_SEEK_H + 4);
  }
  if (none) {
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = 'rgba(255,255,255,0.6)';
    ctx.font = '13px sans-serif';
    ctx.fillText(PM_ATTR_HINT_ADD, g.W / 2, g.H / 2 - 10);
    ctx.fillStyle = 'rgba(255,255,255,0.4)';
    ctx.font = '11px sans-serif';
    ctx.fillText(PM_ATTR_HINT_KEYS, g.W / 2, g.H / 2 + 10);
  }
  ctx.restore();
}

// A node's marker (glow when active, ring, dark well, centre pip), drawn once per look and stamped.
function _pmStampNode(ctx, colour, radius, active, x, y) {
  const r = Math.max(2, radius);
  const size = 2 * (r + 8);
  const sprite = vlmCanvasSprite('pm-node|' + colour + '|' + r + '|' + active, size, (s, c) => {
    if (active) {
      s.fillStyle = _pmShade(colour, 0.18);
      s.beginPath();
      s.arc(c, c, r + 7, 0, 2 * Math.PI);
      s.fill();
    }
    s.beginPath();
    s.arc(c, c, r, 0, 2 * Math.PI);
    s.fillStyle = 'rgba(10, 12, 18, 0.9)';
    s.fill();
    s.strokeStyle = active ? colour : _pmShade(colour, 0.55);
    s.lineWidth = 2;
    s.stroke();
    s.beginPath();
    s.arc(c, c, 2, 0, 2 * Math.PI);
    s.fillStyle = colour;
    s.fill();
  });
  vlmStampSprite(ctx, sprite, size, x, y);
}

function _pmAttrTooltipText(n) {
  if (_pmAttrDragMode === 'sigma') return 'σ: ' + _pmSigmaOf(n).toFixed(3);
  const pc = (v) => Math.round(v * 100) + '%';
  return 'T:' + pc(n.x) + '  P:' + pc(n.y) + '  ×' + pc(_pmStrengthOf(n));
}

function _pmDrawAttrTooltip(ctx, g, n) {
  const text = _pmAttrTooltipText(n);
  ctx.font = '11px sans-serif';
  const w = ctx.measureText(text).width + 12;
  let x = _pmXToPx(n.x, g) + 16;
  let y = _pmYToPy(n.y, g) - 30;
  if (x + w > g.W) x = _pmXToPx(n.x, g) - 16 - w;
  y = Math.max(POSMAP_SEEK_H + 2, Math.min(g.H - 20, y));
  ctx.fillStyle = 'rgba(0,0,0,0.8)';
  ctx.fillRect(x, y, w, 18);
  ctx.fillStyle = '#ffffff';
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, x + 6, y + 9);
}

// ---- zoom ---------------------------------------------------------------------------------------

// New zoom around canvas fraction f (the curve time under it stays put).
function _pmSetZoom(zoom, f) {
  const at = _posMapScrollX + f / _posMapZoom;
  _posMapZoom = Math.min(PM_ZOOM_MAX, Math.max(PM_ZOOM_MIN, zoom));
  _posMapScrollX = at - f / _posMapZoom;
  _pmClampScroll();
  _syncPosMapZoomUI();
  drawPosMapCanvas();
}

function posMapZoomIn() { _pmSetZoom(_posMapZoom * 2, 0.5); }
function posMapZoomOut() { _pmSetZoom(_posMapZoom / 2, 0.5); }
function posMapZoomFit() { _pmSetZoom(1, 0.5); }

// ---- grid and shape controls ----------------------------------------------------------------------

function togglePosMapGrid() { _pmGridOn = !_pmGridOn; _pmSyncGridButtons(); drawPosMapCanvas(); }
function togglePosMapSnap() { _pmSnapOn = !_pmSnapOn; _pmSyncGridButtons(); }
function togglePosMapYGrid() { _pmYGridOn = !_pmYGridOn; _pmSyncGridButtons(); drawPosMapCanvas(); }
function togglePosMapYSnap() { _pmYSnapOn = !_pmYSnapOn; _pmSyncGridButtons(); }

function _pmSyncGridButtons() {
  for (const [flag, id] of Object.entries(_PM_GRID_FLAGS)) _pmMarkActive(id, window[flag]);
}

function setPosMapDrawShape(shape) {
  _pmDrawShape = shape === 'ramp_up' || shape === 'ramp_down' ? shape : 'flat';
  _pmMarkActive('posMapDrawFlat', _pmDrawShape === 'flat');
  _pmMarkActive('posMapDrawRampUp', _pmDrawShape === 'ramp_up');
  _pmMarkActive('posMapDrawRampDn', _pmDrawShape === 'ramp_down');
}

function _pmInstallControls() {
  const click = (id, fn) => {
    const el = _vlmEl(id);
    if (el) el.addEventListener('click', fn);
  };
  click('posMapGridBtn', togglePosMapGrid);
  click('posMapSnapBtn', togglePosMapSnap);
  click('posMapYGridBtn', togglePosMapYGrid);
  click('posMapYSnapBtn', togglePosMapYSnap);
  click('posMapDrawFlat', () => setPosMapDrawShape('flat'));
  click('posMapDrawRampUp', () => setPosMapDrawShape('ramp_up'));
  click('posMapDrawRampDn', () => setPosMapDrawShape('ramp_down'));
  click('posMapZoomIn', posMapZoomIn);
  click('posMapZoomOut', posMapZoomOut);
  click('posMapZoomFit', posMapZoomFit);
  for (const id of ['posMapDivision', 'posMapYDivision']) {
    const el = _vlmEl(id);
    if (el) el.addEventListener('change', () => drawPosMapCanvas());
  }
  _pmSyncGridButtons();
  _syncPosMapZoomUI();
}
