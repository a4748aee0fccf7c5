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
