// The Vorlith view's background picture: a starfield painted once per size into a canvas that
// grows (CSS scale) and shifts its hue over a playback. The host's canvas has no working 2D
// `filter`, so a hue step is painted by applying the hue-rotate matrix CSS uses to the picture's
// own pixels; the element itself never carries a live filter.

var _VORLITH_BG_SRC = 'images/vorlithbackground_1_preblur.png';
var _VORLITH_BG_GROWTH = 0.175;      // scale gained over a whole playback
var _VORLITH_BG_RISE = 0.03;         // smoothing per frame while playing
var _VORLITH_BG_FALL = 0.008;        // smoothing per frame otherwise (a slow ease back)
var _VORLITH_BG_QUANT = 10000;       // the written scale moves in steps of 1/10000
var _VORLITH_BG_HUE_STEPS = 30;      // hue steps over the whole growth (0 down to −180°)
var _VORLITH_BG_HUE_STEP_DEG = 6;    // degrees per hue step

var _vorlithBgPicture = null;        // the loaded picture (an image or any drawable), null until loaded
var _vorlithBgLoading = false;       // the picture's load has been started (it is loaded once)
var _vorlithBgScale = 1;             // smoothed scale
var _vorlithBgWrittenScale = null;   // quantised scale last written to the element, null before any
var _vorlithBgPaintedHue = null;     // hue step (degrees) the canvas shows, null when forgotten
var _vorlithBgCrop = null;           // { sx, sy, sw, sh }: the part of the picture covering the canvas, null before a paint
var _vorlithBgBase = null;           // the picture's unrotated pixels (ImageData), read on the first hue step
var _vorlithBgRotated = null;        // the rotated copy's pixels, same size, reused for every step
var _vorlithBgScratch = null;        // canvas at the picture's size holding the rotated copy

// Hue step for a background scale: 0 at rest, −180° at the full growth, in whole 6° steps.
function _vorlithBgHueFor(scale) {
  return Math.round(-_VORLITH_BG_HUE_STEPS * (scale - 1) / _VORLITH_BG_GROWTH) * _VORLITH_BG_HUE_STEP_DEG + 0;
}

// The colour matrix of CSS hue-rotate(deg) (feColorMatrix type "hueRotate"), row-major 3 × 3.
function _vorlithHueMatrix(deg) {
  const a = deg * Math.PI / 180;
  const c = Math.cos(a), s = Math.sin(a);
  return [
    0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928,
    0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283,
    0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072,
  ];
}

// Writes the hue rotation of the RGBA pixels `src` into `dst` (both `width` pixels a row) over the
// rectangle x0, y0, w, h; alpha is copied. A step rotates over half a million pixels, so each pixel
// is read and written as one 32-bit word (little-endian RGBA) and the matrix is applied through
// tables of its coefficients times each byte value in 1/4096 steps; the result rounds half up.
var _vorlithBgHueTables = new Int32Array(9 * 256); // coefficient k times byte v, × 4096, at k × 256 + v
function _vorlithBgHueRotate(src, dst, width, x0, y0, w, h, deg) {
  const m = _vorlithHueMatrix(deg);
  const t = _vorlithBgHueTables;
  for (let k = 0; k < 9; k++) {
    for (let v = 0; v < 256; v++) t[k * 256 + v] = Math.round(m[k] * v * 4096);
  }
  const s32 = new Uint32Array(src.buffer, src.byteOffset, src.length >> 2);
  const d32 = new Uint32Array(dst.buffer, dst.byteOffset, dst.length >> 2);
  for (let y = y0; y < y0 + h; y++) {
    let i = y * width + x0;
    for (let x = 0; x < w; x++, i++) {
      const p = s32[i];
      const r = p & 255, g = (p >>> 8) & 255, b = (p >>> 16) & 255;
      let R = (t[r] + t[256 + g] + t[512 + b] + 2048) >> 12;
      let G = (t[768 + r] + t[1024 + g] + t[1280 + b] + 2048) >> 12;
      let B = (t[1536 + r] + t[1792 + g] + t[2048 + b] + 2048) >> 12;
      R = R < 0 ? 0 : (R > 255 ? 255 : R);
      G = G < 0 ? 0 : (G > 255 ? 255 : G);
      B = B < 0 ? 0 : (B > 255 ? 255 : B);
      d32[i] = (p & 0xff000000) | (B << 16) | (G << 8) | R;
    }
  }
}

// The centred part of a pw × ph picture that, scaled up or down, covers a w × h canvas.
function _vorlithBgCoverCrop(pw, ph, w, h) {
  const k = Math.max(w / pw, h / ph);
  const sw = w / k, sh = h / k;
  return { sx: (pw - sw) / 2, sy: (ph - sh) / 2, sw, sh };
}

function _vorlithBgPictureSize() {
  const p = _vorlithBgPicture;
  return { w: p.naturalWidth || p.width, h: p.naturalHeight || p.height };
}

function _vorlithBgLoadPicture() {
  if (_vorlithBgLoading) return;
  _vorlithBgLoading = true;
  const img = new Image();
  img.onload = () => _vorlithBgSetPicture(img);
  img.onerror = () => console.warn('[Vorlith] background picture could not be loaded: ' + _VORLITH_BG_SRC);
  img.src = _VORLITH_BG_SRC;
}

// A new picture: everything painted from the old one is forgotten and the canvas painted again.
function _vorlithBgSetPicture(picture) {
  _vorlithBgPicture = picture;
  _vorlithBgCrop = null;
  _vorlithBgBase = null;
  _vorlithBgRotated = null;
  _vorlithBgScratch = null;
  _vorlithPaintBackground();
}

// Paints the picture to cover the element when the canvas's size differs from the element's (or
// nothing has been painted yet). Needs the picture and an open view (a picture arriving after a
// close waits for the next opening); forgets the painted hue, so the next frame paints the current
// hue step.
function _vorlithPaintBackground() {
  if (!_vorlithBgPicture) {
    _vorlithBgLoadPicture();
    return;
  }
  if (!_vorlithOpen) return;
  const holder = _vlmEl('vorlithBgImg');
  const canvas = _vlmEl('vorlithBgCanvas');
  if (!holder || !canvas) return;
  const w = holder.clientWidth, h = holder.clientHeight;
  if (!(w > 0 && h > 0)) return;
  if (_vorlithBgCrop && canvas.width === w && canvas.height === h) return;
  canvas.width = w;
  canvas.height = h;
  const size = _vorlithBgPictureSize();
  _vorlithBgCrop = _vorlithBgCoverCrop(size.w, size.h, w, h);
  _vorlithBgDraw(0);
  _vorlithBgPaintedHue = null;
  holder.classList.add('vorlith-bg-ready');
}

// The picture's pixels rotated by `deg`, in the scratch canvas (only the covering part is rotated).
function _vorlithBgRotatedSource(deg) {
  const size = _vorlithBgPictureSize();
  if (!_vorlithBgScratch) {
    const scratch = document.createElement('canvas');
    scratch.width = size.w;
    scratch.height = size.h;
    const sctx = scratch.getContext('2d');
    sctx.drawImage(_vorlithBgPicture, 0, 0);
    _vorlithBgBase = sctx.getImageData(0, 0, size.w, size.h);
    _vorlithBgRotated = sctx.createImageData(size.w, size.h);
    _vorlithBgScratch = scratch;
  }
  const c = _vorlithBgCrop;
  // One pixel of slack each way for the scaling's interpolation.
  const x0 = Math.max(0, Math.floor(c.sx) - 1), y0 = Math.max(0, Math.floor(c.sy) - 1);
  const x1 = Math.min(size.w, Math.ceil(c.sx + c.sw) + 1), y1 = Math.min(size.h, Math.ceil(c.sy + c.sh) + 1);
  _vorlithBgHueRotate(_vorlithBgBase.data, _vorlithBgRotated.data, size.w, x0, y0, x1 - x0, y1 - y0, deg);
  _vorlithBgScratch.getContext('2d').putImageData(_vorlithBgRotated, 0, 0, x0, y0, x1 - x0, y1 - y0);
  return _vorlithBgScratch;
}

// Paints the covering part of the picture at hue step `deg` (0: the picture as it is).
function _vorlithBgDraw(deg) {
  const canvas = _vlmEl('vorlithBgCanvas');
  const c = _vorlithBgCrop;
  const ctx = canvas.getContext('2d');
  let source = _vorlithBgPicture;
  if (deg !== 0) {
    try {
      source = _vorlithBgRotatedSource(deg);
    } catch (err) {
      // Pixels that cannot be read (a picture from another origin): the hue steps are left out.
      console.warn('[Vorlith] background hue step not painted:', err);
      source = _vorlithBgPicture;
    }
  }
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(source, c.sx, c.sy, c.sw, c.sh, 0, 0, canvas.width, canvas.height);
}

// Called by the view's frame loop every frame: the scale follows the playback's progress, and the
// hue follows the scale.
function _vorlithBgFrame() {
  const holder = _vlmEl('vorlithBgImg');
  if (!holder) return;
  const playing = _vorlithPlaying();
  const target = playing ? 1 + _VORLITH_BG_GROWTH * _vorlithPlayProgress() : 1;
  _vorlithBgScale += (target - _vorlithBgScale) * (playing ? _VORLITH_BG_RISE : _VORLITH_BG_FALL);
  const scale = Math.round(_vorlithBgScale * _VORLITH_BG_QUANT) / _VORLITH_BG_QUANT;
  if (scale !== _vorlithBgWrittenScale) {
    holder.style.scale = String(scale);
    _vorlithBgWrittenScale = scale;
  }
  const hue = _vorlithBgHueFor(scale);
  if (_vorlithBgCrop && hue !== _vorlithBgPaintedHue) {
    _vorlithBgDraw(hue);
    _vorlithBgPaintedHue = hue;
  }
}

window.addEventListener('resize', () => {
  if (_vorlithOpen) _vorlithPaintBackground();
});
