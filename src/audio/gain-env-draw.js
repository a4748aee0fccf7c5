// Drawing the gain-envelope overlays: grid, the 0 dB line, the envelope with its faint fill, one
// curve diamond per segment and the nodes with their levels. Sizes are given in CSS pixels and
// scaled by the canvas's pixel ratio.

var _GE_LINE_COLOUR = '#ffc850';                   // the envelope line and its nodes
var _GE_FILL_COLOUR = 'rgba(255,200,80,0.08)';     // between the envelope and the 0 dB line
var _GE_ZERO_COLOUR = 'rgba(255,200,80,0.4)';      // the dashed 0 dB line
var _GE_DIAMOND_COLOUR = 'rgba(255,200,80,0.45)';  // a straight segment's diamond
var _GE_CURVED_COLOUR = 'rgba(255,220,140,0.95)';  // a curved segment's diamond
var _GE_LABEL_COLOUR = 'rgba(255,236,190,0.92)';   // node levels
var _GE_GRID_COLOUR = 'rgba(255,255,255,0.08)';
var _GE_BAR_COLOUR = 'rgba(255,255,255,0.22)';     // every division-th grid line
var _GE_GRID_LABEL_COLOUR = 'rgba(255,255,255,0.45)';
var _GE_CURVED_MIN = 0.005;                        // tensions below this draw as straight segments

// A node's level as shown beside it: one decimal, "+" from 0 dB up, or "−∞ dB" for silence.
function _gainEnvNodeLabel(y) {
  if (_gainEnvLevelGain(y) === 0) return '\u2212\u221e dB';
  const db = Number(_gainEnvLevelDb(y).toFixed(1));
  return (db >= 0 ? '+' : '\u2212') + Math.abs(db).toFixed(1) + ' dB';
}

// Pixel points of the envelope line from x = 0 to the canvas width: curved segments sampled with
// max(16, segment width / 1 % of the canvas) points, straight ones as their two ends.
function _geLinePoints(pts, w, h) {
  const out = [{ x: 0, y: pts[0].y * h }];
  for (let i = 0; i < pts.length; i++) {
    const p = pts[i];
    out.push({ x: p.x * w, y: p.y * h });
    const q = pts[i + 1];
    if (!q || !(Math.abs(typeof p.curve === 'number' ? p.curve : 0) >= _GE_CURVED_MIN)) continue;
    const k = Math.max(16, Math.round(((q.x - p.x) * w) / (w / 100)));
    for (let j = 1; j < k; j++) {
      const a = j / k;
      out.push({ x: (p.x + a * (q.x - p.x)) * w, y: _gainEnvSegmentY(p, q, a) * h });
    }
  }
  out.push({ x: w, y: pts[pts.length - 1].y * h });
  return out;
}

function _geDrawGrid(ctx, side, w, h, ratio) {
  const { lines, division } = _geGrid(side);
  ctx.save();
  ctx.lineWidth = Math.max(1, ratio);
  lines.forEach((x, k) => {
    ctx.strokeStyle = k % division === 0 ? _GE_BAR_COLOUR : _GE_GRID_COLOUR;
    const px = Math.round(x * w) + 0.5;
    ctx.beginPath();
    ctx.moveTo(px, 0);
    ctx.lineTo(px, h);
    ctx.stroke();
  });
  if (division <= 4) {
    ctx.fillStyle = _GE_GRID_LABEL_COLOUR;
    ctx.font = 9 * ratio + 'px sans-serif';
    ctx.textBaseline = 'top';
    for (let k = 1; k < lines.length - 1; k++) {
      const text = division === 1 ? String(k + 1) : Math.floor(k / division) + 1 + '.' + ((k % division) + 1);
      ctx.fillText(text, lines[k] * w + 2 * ratio, 2 * ratio);
    }
  }
  ctx.restore();
}

function _geDrawDiamond(ctx, x, y, r, colour) {
  ctx.fillStyle = colour;
  ctx.beginPath();
  ctx.moveTo(x, y - r);
  ctx.lineTo(x + r, y);
  ctx.lineTo(x, y + r);
  ctx.lineTo(x - r, y);
  ctx.closePath();
  ctx.fill();
}

// Draws one side's overlay (after bringing its buttons and visibility up to date).
function _geDrawOverlay(side) {
  _geSyncControls(side);
  const canvas = document.getElementById(_GE_SIDES[side].canvasId);
  if (!canvas || canvas.hidden) return;
  const ctx = canvas.getContext('2d');
  resizeCanvasToDisplaySize(canvas, ctx);
  const w = canvas.width;
  const h = canvas.height;
  const ratio = canvas.clientWidth > 0 ? w / canvas.clientWidth : 1;
  ctx.clearRect(0, 0, w, h);
  if (_geGet(side, 'grid')) _geDrawGrid(ctx, side, w, h, ratio);

  const zeroY = GAIN_ENV_ZERO_DB_Y * h;
  ctx.save();
  ctx.strokeStyle = _GE_ZERO_COLOUR;
  ctx.lineWidth = ratio;
  ctx.setLineDash([4 * ratio, 4 * ratio]);
  ctx.beginPath();
  ctx.moveTo(0, zeroY);
  ctx.lineTo(w, zeroY);
  ctx.stroke();
  ctx.restore();

  const points = _geGet(side, 'points');
  if (!Array.isArray(points) || points.length === 0) return;
  const pts = points.slice().sort((a, b) => a.x - b.x);
  const line = _geLinePoints(pts, w, h);
  ctx.fillStyle = _GE_FILL_COLOUR;
  ctx.beginPath();
  ctx.moveTo(0, zeroY);
  for (const p of line) ctx.lineTo(p.x, p.y);
  ctx.lineTo(w, zeroY);
  ctx.closePath();
  ctx.fill();
  ctx.strokeStyle = _GE_LINE_COLOUR;
  ctx.lineWidth = 2 * ratio;
  ctx.lineJoin = 'round';
  ctx.beginPath();
  line.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x, p.y) : ctx.lineTo(p.x, p.y)));
  ctx.stroke();

  const drag = _geEditors[side].drag;
  const dragged = drag && drag.kind !== 'paint' ? points[drag.index] : null;
  for (let i = 0; i < pts.length - 1; i++) {
    const d = _gainEnvDiamond(pts, i);
    const curved = Math.abs(typeof pts[i].curve === 'number' ? pts[i].curve : 0) >= _GE_CURVED_MIN;
    const colour = drag && drag.kind === 'curve' && pts[i] === dragged ? '#ffffff' : (curved ? _GE_CURVED_COLOUR : _GE_DIAMOND_COLOUR);
    _geDrawDiamond(ctx, d.x * w, d.y * h, 4 * ratio, colour);
  }

  ctx.font = 10 * ratio + 'px sans-serif';
  ctx.textBaseline = 'middle';
  for (const p of pts) {
    const x = p.x * w;
    const y = p.y * h;
    ctx.fillStyle = drag && drag.kind === 'node' && p === dragged ? '#ffffff' : _GE_LINE_COLOUR;
    ctx.beginPath();
    ctx.arc(x, y, 4 * ratio, 0, 2 * Math.PI);
    ctx.fill();
    const text = _gainEnvNodeLabel(p.y);
    const tw = ctx.measureText(text).width;
    const left = x + 7 * ratio + tw > w;
    const ty = _vlmClamp(y - 9 * ratio, 7 * ratio, h - 7 * ratio);
    ctx.fillStyle = _GE_LABEL_COLOUR;
    ctx.textAlign = left ? 'right' : 'left';
    ctx.fillText(text, left ? x - 7 * ratio : x + 7 * ratio, ty);
  }
  ctx.textAlign = 'left';
}

// The result's overlay, then its waveform.
function drawMasterGainEnv() {
  _geDrawOverlay('master');
  drawProcessedWaveform();
}

// The source's overlay, then its waveform.
function drawOrigGainEnv() {
  _geDrawOverlay('orig');
  drawOriginalWaveform();
}
