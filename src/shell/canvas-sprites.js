// Small canvas pictures (point markers, handles) drawn once per kind and pixel ratio and stamped
// wherever the editors' canvases need them, so a redraw copies pixels instead of filling arcs.

var _vlmSprites = new Map();      // "kind@ratio" -> the small canvas of that kind

// The picture of `kind`, size CSS px square, drawn by draw(ctx, centre) the first time it is asked for.
function vlmCanvasSprite(kind, size, draw) {
  const dpr = window.devicePixelRatio || 1;
  const key = kind + '@' + dpr;
  let sprite = _vlmSprites.get(key);
  if (!sprite) {
    sprite = document.createElement('canvas');
    sprite.width = sprite.height = Math.ceil(size * dpr);
    const ctx = sprite.getContext('2d');
    ctx.scale(dpr, dpr);
    draw(ctx, size / 2);
    _vlmSprites.set(key, sprite);
  }
  return sprite;
}

// Stamps a sprite centred near (x, y), on whole device pixels: an unaligned copy would be resampled.
function vlmStampSprite(ctx, sprite, size, x, y) {
  const dpr = window.devicePixelRatio || 1;
  const at = (v) => Math.round((v - size / 2) * dpr) / dpr;
  ctx.drawImage(sprite, at(x), at(y), size, size);
}
