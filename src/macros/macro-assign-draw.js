// Drawing of the macro assignment panel: the mini knobs, the RANGE arc with its nodes and the
// CURVE box, and the geometry that turns a pointer on the arc into a value.

var PMA_MINI_PX = 44;              // mini knob canvases, CSS px square
var PMA_ARC_W = 120;               // the RANGE arc canvas, CSS px
var PMA_ARC_H = 120;
var PMA_ARC_CY = 0.54;             // the arc's centre, as a fraction of the canvas height
var PMA_ARC_INSET = 18;            // radius = half the smaller side less this
var PMA_NODE_R = 6;                // min and max nodes
var PMA_DEFAULT_NODE_R = 5;
var PMA_GRAB_PX = 12;              // a press this close to a node grabs it
var PMA_CURVE_W = 64;              // the CURVE box canvas, CSS px
var PMA_CURVE_H = 120;
var PMA_CURVE_POINTS = 49;         // points of the drawn response curve
var PMA_CURVE_PAD = 8;             // px around the plotted square of the curve box
var PMA_BLUE = '#5ab4ff';          // the knob's current position
var PMA_GREEN = '#4be08a';         // the default node

// ---- geometry (numbers in, numbers out) -----------------------------------------------------------

function _pmaArcGeometry() {
  return { cx: PMA_ARC_W / 2, cy: PMA_ARC_H * PMA_ARC_CY, r: Math.min(PMA_ARC_W, PMA_ARC_H) / 2 - PMA_ARC_INSET };
}

// Angle in radians of a fraction 0..1 of the arc.
function _pmaFracAngle(f) {
  return (PMACRO_START_DEG + _macroClamp(f, 0, 1) * PMACRO_SWEEP_DEG) * Math.PI / 180;
}

// The arc fraction under a pointer offset (dx, dy) from the centre, y downward: the part of the
// gap at the bottom nearer the end counts as the end.
function _pmaAngleFrac(dx, dy) {
  const deg = Math.atan2(dy, dx) * 180 / Math.PI;
  let f = (deg - PMACRO_START_DEG) / PMACRO_SWEEP_DEG;
  if (f < -0.1) f += 4 / 3;
  return _macroClamp(f, 0, 1);
}

// A value's place on the arc: its fraction of the natural range lo..hi, logarithmic for a
// logarithmic target.
function _pmaValueFrac(v, lo, hi, isLog) {
  let f;
  if (isLog) {
    const l0 = Math.log(Math.max(_MACRO_LOG_FLOOR, lo));
    const span = Math.log(Math.max(_MACRO_LOG_FLOOR, hi)) - l0;
    f = (Math.log(Math.max(_MACRO_LOG_FLOOR, v)) - l0) / (span === 0 ? 1 : span);
  } else {
    const span = hi - lo;
    f = (v - lo) / (span === 0 ? 1 : span);
  }
  return _macroClamp(_vlmFinite(f) ? f : 0, 0, 1);
}

function _pmaFracValue(f, lo, hi, isLog) {
  if (isLog) {
    const l0 = Math.log(Math.max(_MACRO_LOG_FLOOR, lo));
    const l1 = Math.log(Math.max(_MACRO_LOG_FLOOR, hi));
    return Math.exp(l0 + f * (l1 - l0));
  }
  return lo + f * (hi - lo);
}

// Which node a press at (x, y) on the arc canvas grabs: 'default' when it is the nearest or tied,
// else the nearer of 'min' and 'max'; null when none is within reach.
function _pmaPickNode(x, y, fracs) {
  const g = _pmaArcGeometry();
  const dist = (f) => {
    const a = _pmaFracAngle(f);
    return Math.hypot(x - (g.cx + Math.cos(a) * g.r), y - (g.cy + Math.sin(a) * g.r));
  };
  const d = { min: dist(fracs.min), max: dist(fracs.max), default: dist(fracs.default) };
  const nearest = Math.min(d.min, d.max, d.default);
  if (nearest > PMA_GRAB_PX) return null;
  if (d.default <= d.min && d.default <= d.max) return 'default';
  return d.min <= d.max ? 'min' : 'max';
}

// ---- drawing --------------------------------------------------------------------------------------

function _pmaDrawMini(canvas, knob) {
  const ctx = _pmacroPrepareCanvas(canvas, PMA_MINI_PX, PMA_MINI_PX);
  _pmacroDrawFace(ctx, PMA_MINI_PX, PMA_MINI_PX, knob.value, knob.mappings.length > 0);
}

function _pmaDot(ctx, x, y, r, fill, stroke) {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
  if (fill) {
    ctx.fillStyle = fill;
    ctx.fill();
  }
  if (stroke) {
    ctx.lineWidth = 2;
    ctx.strokeStyle = stroke;
    ctx.stroke();
  }
}

// view: { empty } without a target, else { lo, hi, isLog, min, max, default, curve, position, minText,
// maxText }
function _pmaDrawArc(canvas, view) {
  const ctx = _pmacroPrepareCanvas(canvas, PMA_ARC_W, PMA_ARC_H);
  const g = _pmaArcGeometry();
  ctx.lineCap = 'round';
  ctx.lineWidth = 4;
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.12)';
  ctx.beginPath();
  ctx.arc(g.cx, g.cy, g.r, _pmaFracAngle(0), _pmaFracAngle(1));
  ctx.stroke();
  if (view.empty) return; // no target chosen yet
  const fMin = _pmaValueFrac(view.min, view.lo, view.hi, view.isLog);
  const fMax = _pmaValueFrac(view.max, view.lo, view.hi, view.isLog);
  const fDef = _pmaValueFrac(view.default, view.lo, view.hi, view.isLog);
  if (Math.abs(fMax - fMin) > PMACRO_FILL_MIN) {
    ctx.strokeStyle = PMACRO_AMBER;
    ctx.beginPath();
    ctx.arc(g.cx, g.cy, g.r, _pmaFracAngle(Math.min(fMin, fMax)), _pmaFracAngle(Math.max(fMin, fMax)));
    ctx.stroke();
  }
  const at = (f) => {
    const a = _pmaFracAngle(f);
    return [g.cx + Math.cos(a) * g.r, g.cy + Math.sin(a) * g.r];
  };
  _pmaDot(ctx, ...at(fMin), PMA_NODE_R, PMACRO_AMBER, null);
  _pmaDot(ctx, ...at(fMax), PMA_NODE_R, '#15151f', PMACRO_AMBER);
  _pmaDot(ctx, ...at(fDef), PMA_DEFAULT_NODE_R, PMA_GREEN, null);
  // The knob's position, through the curve, between the min and max angles.
  const fPos = fMin + _macroCurved(_macroClamp(view.position, 0, 1), view.curve) * (fMax - fMin);
  _pmaDot(ctx, ...at(fPos), 3.5, PMA_BLUE, '#0b1a2a');
  ctx.font = '600 9px system-ui, sans-serif';
  ctx.textBaseline = 'alphabetic';
  ctx.fillStyle = 'rgba(232, 234, 246, 0.7)';
  ctx.textAlign = 'left';
  ctx.fillText('MIN', 2, PMA_ARC_H - 14);
  ctx.textAlign = 'right';
  ctx.fillText('MAX', PMA_ARC_W - 2, PMA_ARC_H - 14);
  ctx.font = '10px system-ui, sans-serif';
  ctx.fillStyle = '#e8eaf6';
  ctx.textAlign = 'left';
  ctx.fillText(view.minText, 2, PMA_ARC_H - 3);
  ctx.textAlign = 'right';
  ctx.fillText(view.maxText, PMA_ARC_W - 2, PMA_ARC_H - 3);
}

// The response y = x^(2^curve) over the box, and the knob's position on it.
function _pmaDrawCurve(canvas, curve, position) {
  const ctx = _pmacroPrepareCanvas(canvas, PMA_CURVE_W, PMA_CURVE_H);
  const side = PMA_CURVE_W - 2 * PMA_CURVE_PAD;
  const x0 = PMA_CURVE_PAD;
  const y0 = (PMA_CURVE_H + side) / 2; // bottom of the plotted square
  ctx.fillStyle = 'rgba(255, 255, 255, 0.04)';
  ctx.fillRect(x0, y0 - side, side, side);
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.12)';
  ctx.lineWidth = 1;
  ctx.strokeRect(x0 + 0.5, y0 - side + 0.5, side - 1, side - 1);
  ctx.strokeStyle = PMACRO_AMBER;
  ctx.lineWidth = 2;
  ctx.lineJoin = 'round';
  ctx.beginPath();
  for (let k = 0; k < PMA_CURVE_POINTS; k++) {
    const x = k / (PMA_CURVE_POINTS - 1);
    const y = _macroCurved(x, curve);
    const px = x0 + x * side;
    const py = y0 - y * side;
    if (k === 0) ctx.moveTo(px, py);
    else ctx.lineTo(px, py);
  }
  ctx.stroke();
  const n = _macroClamp(position, 0, 1);
  _pmaDot(ctx, x0 + n * side, y0 - _macroCurved(n, curve) * side, 3.5, PMA_BLUE, '#0b1a2a');
}
