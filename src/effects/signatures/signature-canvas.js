// What every panel signature shares: its canvas cleared, colours with a clamped alpha, gradients
// from a list of stops. The drawings read their controls with vlmControlValue, whose fallback
// stands in only for a missing control or one that is not a number.

// The signature canvas cleared, with its size and vertical centre; null when the page has none.
function vlmSigCanvas(id) {
  const canvas = document.getElementById(id);
  if (!canvas || typeof canvas.getContext !== 'function') return null;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const W = canvas.width, H = canvas.height;
  ctx.clearRect(0, 0, W, H);
  return { ctx, W, H, cy: H / 2 };
}

// "rgba(r,g,b,a)" from [r, g, b] and an alpha held to 0..1 (a NaN alpha draws nothing).
function vlmSigRgba(rgb, alpha) {
  const a = Number.isFinite(alpha) ? Math.min(1, Math.max(0, alpha)) : 0;
  return 'rgba(' + rgb[0] + ',' + rgb[1] + ',' + rgb[2] + ',' + a + ')';
}

// A linear gradient from (x0, y0) to (x1, y1) with stops [[offset, colour], ...].
function vlmSigGradient(ctx, x0, y0, x1, y1, stops) {
  const g = ctx.createLinearGradient(x0, y0, x1, y1);
  for (const [offset, colour] of stops) g.addColorStop(offset, colour);
  return g;
}

// ---- Shared drawing steps ---------------------------------------------------------------------

// x (0..W) of frequency f on a logarithmic axis from fLo at the left edge to fHi at the right.
function vlmSigLogX(f, fLo, fHi, W) {
  return (Math.log(f / fLo) / Math.log(fHi / fLo)) * W;
}

// The frequency at x on the same axis.
function vlmSigLogFreq(x, fLo, fHi, W) {
  return fLo * Math.pow(fHi / fLo, x / W);
}

// One point per column x = 0..W, its y from fn(t, x) with t = x / W.
function vlmSigColumns(W, fn) {
  const points = [];
  for (let x = 0; x <= W; x++) points.push([x, fn(x / W, x)]);
  return points;
}

// A new path along the points [[x, y], ...].
function vlmSigTrace(ctx, points) {
  ctx.beginPath();
  points.forEach(([x, y], i) => (i ? ctx.lineTo(x, y) : ctx.moveTo(x, y)));
}

// The points stroked as one line of the given width and style (a colour or a gradient).
function vlmSigStroke(ctx, points, width, style) {
  if (!points.length) return;
  vlmSigTrace(ctx, points);
  ctx.lineWidth = width;
  ctx.strokeStyle = style;
  ctx.stroke();
}

// The area between the points and the bottom edge (y = H), filled with style.
function vlmSigFillToBottom(ctx, points, H, style) {
  if (!points.length) return;
  vlmSigTrace(ctx, points);
  ctx.lineTo(points[points.length - 1][0], H);
  ctx.lineTo(points[0][0], H);
  ctx.closePath();
  ctx.fillStyle = style;
  ctx.fill();
}

// A filled dot of radius r at (x, y).
function vlmSigDot(ctx, x, y, r, style) {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, 2 * Math.PI);
  ctx.fillStyle = style;
  ctx.fill();
}
