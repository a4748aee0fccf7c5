// A plain layout of the Vorlith view's two waveform panels: ORIGINAL and PROCESSED side by side in
// the band between the preset area and the controls, drawn as simple peak waveforms on the panel
// canvas, and the controls that belong to a panel placed around them (CHANGE, the gain dials,
// MICROFADE, the fade handles, the wave tool row and the macro row). Everything is recomputed only
// when its inputs changed; the polls and a window resize ask for it.

var _VORLITH_SIDE_PX = 96;        // room left of the original panel and right of the processed one (the dials)
var _VORLITH_GAP_PX = 48;         // between the two panels
var _VORLITH_PANEL_MAX_H = 108;   // panel height bounds, CSS px
var _VORLITH_PANEL_MIN_H = 40;
var _VORLITH_ABOVE_PX = 110;      // kept above the panels for the macro row (fallback when not measured)
var _VORLITH_BELOW_PX = 48;       // kept below for CHANGE, the file name and the wave tool row
var _VORLITH_GRIP_HALF_PX = 9;    // a fade handle sits this far before its fade's end
var _VORLITH_ORIG_COLOUR = 'rgba(0,204,255,0.95)';
var _VORLITH_PROC_COLOUR = 'rgba(138,80,255,0.95)';

var _VORLITH_REMEASURE_MS = 2000; // how long a measurement of the band stands
var _vorlithMeasured = null;      // { W, H, at, band, above }: the last measurement, null when none
var _vorlithDrawnSig = '';        // what the panel canvas was last drawn from, '' when nothing
var _vorlithPlacedSig = '';       // what the controls were last placed from, '' when nothing
var _vorlithPeakCache = new WeakMap(); // buffer -> { columns, length, peaks } of the panel drawing
var _vorlithSigIds = new WeakMap();    // buffer -> a small number naming it in the signatures
var _vorlithSigNext = 1;

window._vorlithWfRects = null;    // { orig, proc }: the panels in CSS px of the view, null before a layout

// ---- geometry ---------------------------------------------------------------------------------------

function _vorlithRect(x, y, w, h) {
  // Both spellings, so readers written for either find the panel.
  return { x, y, w, h, left: x, top: y, width: w, height: h };
}

// The panels' rectangles for a view of W x H with the band [top, bottom] free between the preset
// area and the controls.
function _vorlithPanelGeometry(W, H, top, bottom, above) {
  const w = Math.max(50, Math.floor((W - 2 * _VORLITH_SIDE_PX - _VORLITH_GAP_PX) / 2));
  const room = bottom - top - above - _VORLITH_BELOW_PX;
  const h = Math.round(_vlmClamp(room, _VORLITH_PANEL_MIN_H, _VORLITH_PANEL_MAX_H));
  const y = Math.round(top + above + Math.max(0, (room - h) / 2));
  const x0 = Math.round((W - (2 * w + _VORLITH_GAP_PX)) / 2);
  return { orig: _vorlithRect(x0, y, w, h), proc: _vorlithRect(x0 + w + _VORLITH_GAP_PX, y, w, h) };
}

function _vorlithBufferTag(b) {
  if (!b) return 0;
  let id = _vorlithSigIds.get(b);
  if (!id) {
    id = _vorlithSigNext++;
    _vorlithSigIds.set(b, id);
  }
  return id;
}

function _vorlithShown(el) {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 ? r : null;
}

// The free band: under the header and the preset area, above the controls.
function _vorlithBand(H) {
  const controls = _vorlithShown(_vlmEl('vorlithControls'));
  const bottom = controls ? controls.top - 8 : H - 8;
  let top = 0;
  const header = _vorlithShown(_vlmEl('vorlithHeader'));
  if (header) top = header.bottom + 8;
  const preset = _vorlithShown(_vlmEl('vorlithPresetArea'));
  // A preset area that sits low (beside the controls) leaves the band to the header.
  if (preset && preset.bottom + 8 < bottom - 160) top = Math.max(top, preset.bottom + 8);
  return { top, bottom };
}

// ---- fades as the panels show them -----------------------------------------------------------------

function _vorlithOutFades() {
  if (!_vorlithHasRender()) return { d: 0, fin: 0, fout: 0 };
  const d = processedBuffer.duration;
  return { d, fin: Math.min(_fadeInSec || 0, d / 2), fout: Math.min(_fadeOutSec || 0, d / 2) };
}

function _vorlithInFades() {
  if (!_vorlithHasSource()) return { d: 0, fin: 0, fout: 0 };
  const d = _origEffDuration();
  return { d, fin: Math.min(_origFadeInEff(), d / 2), fout: Math.min(_origFadeOutEff(), d / 2) };
}

// ---- drawing ------------------------------------------------------------------------------------------

function _vorlithPeaks(buffer, columns) {
  const known = _vorlithPeakCache.get(buffer);
  if (known && known.columns === columns && known.length === buffer.length) return known.peaks;
  const peaks = _wfScanPeaks(buffer, columns, 'mix');
  _vorlithPeakCache.set(buffer, { columns, length: buffer.length, peaks });
  return peaks;
}

function _vorlithDrawPanel(ctx, r, buffer, colour, label, fades) {
  ctx.save();
  ctx.fillStyle = 'rgba(3,2,14,0.9)';
  ctx.strokeStyle = 'rgba(255,255,255,0.22)';
  ctx.lineWidth = 1;
  ctx.fillRect(r.x, r.y, r.w, r.h);
  ctx.strokeRect(r.x - 0.5, r.y - 0.5, r.w + 1, r.h + 1);
  if (buffer && buffer.length > 0) {
    const peaks = _vorlithPeaks(buffer, r.w);
    const mid = r.y + r.h / 2;
    ctx.fillStyle = colour;
    for (let i = 0; i < r.w; i++) {
      const peak = Math.min(1, Math.max(Math.abs(peaks[2 * i]), Math.abs(peaks[2 * i + 1])));
      const half = Math.max(0.5, (peak * r.h) / 2);
      ctx.fillRect(r.x + i, mid - half, 1, 2 * half);
    }
    if (fades.d > 0) {
      ctx.fillStyle = 'rgba(255,255,255,0.12)';
      const win = (fades.fin / fades.d) * r.w;
      const wout = (fades.fout / fades.d) * r.w;
      if (win > 0) ctx.fillRect(r.x, r.y, win, r.h);
      if (wout > 0) ctx.fillRect(r.x + r.w - wout, r.y, wout, r.h);
    }
  }
  ctx.font = 'bold 9px sans-serif';
  ctx.fillStyle = colour;
  ctx.fillText(label, r.x + 5, r.y + 11);
  ctx.restore();
}

function _vorlithDrawPanels(rects, W, H) {
  const canvas = _vlmEl('vorlithSpectrumBg');
  if (!canvas) return;
  const orig = _vorlithHasSource() ? getEffectiveOriginalBuffer() : null;
  const proc = _vorlithHasRender() ? processedBuffer : null;
  const inF = _vorlithInFades();
  const outF = _vorlithOutFades();
  const sig = [W, H, rects.orig.x, rects.orig.y, rects.orig.w, rects.orig.h, rects.proc.x,
    _vorlithBufferTag(orig), _vorlithBufferTag(proc), inF.fin, inF.fout, outF.fin, outF.fout].join(',');
  if (sig === _vorlithDrawnSig) return;
  _vorlithDrawnSig = sig;
  // A new backing size also clears the canvas.
  if (canvas.width !== W || canvas.height !== H) {
    canvas.width = W;
    canvas.height = H;
  }
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, W, H);
  if (orig) _vorlithDrawPanel(ctx, rects.orig, orig, _VORLITH_ORIG_COLOUR, 'ORIGINAL', inF);
  if (proc) _vorlithDrawPanel(ctx, rects.proc, proc, _VORLITH_PROC_COLOUR, 'PROCESSED', outF);
}

// ---- placing the controls ------------------------------------------------------------------------

function _vorlithPlace(el, left, top, shown) {
  if (!el) return;
  if (el.hidden === shown) el.hidden = !shown;
  if (!shown) return;
  el.style.position = 'fixed';
  el.style.left = Math.round(left) + 'px';
  el.style.top = Math.round(top) + 'px';
  // Placed by its top left corner alone: any edge its stylesheet anchors it to is let go.
  el.style.right = 'auto';
  el.style.bottom = 'auto';
}

function _vorlithSize(el, fallbackW, fallbackH) {
  const w = el && el.offsetWidth > 0 ? el.offsetWidth : fallbackW;
  const h = el && el.offsetHeight > 0 ? el.offsetHeight : fallbackH;
  return { w, h };
}

// Places an element hidden until now: shown first, so that it can be measured.
function _vorlithPlaceMeasured(el, shown, fallbackW, fallbackH, at) {
  if (!el) return;
  if (!shown) {
    _vorlithPlace(el, 0, 0, false);
    return;
  }
  if (el.hidden) el.hidden = false;
  const s = _vorlithSize(el, fallbackW, fallbackH);
  const p = at(s);
  _vorlithPlace(el, p.x, p.y, true);
}

// The four fade handles at their fades' ends. Also used while a handle is dragged.
function _vorlithPlaceFadeHandles() {
  const rects = window._vorlithWfRects;
  if (!rects) return;
  const handle = (id, labelId, r, shown, frac, fromRight, seconds) => {
    const el = _vlmEl(id);
    if (!el) return;
    const x = fromRight ? r.x + r.w - frac * r.w : r.x + frac * r.w;
    _vorlithPlace(el, x - _VORLITH_GRIP_HALF_PX, r.y + r.h / 2 - 14, shown);
    _vorlithSetText(_vlmEl(labelId), _origFadeLabel(seconds));
  };
  const o = _vorlithOutFades();
  const hasRender = _vorlithHasRender() && o.d > 0;
  handle('vorlithFadeIn', 'vorlithFadeInLabel', rects.proc, hasRender, hasRender ? o.fin / o.d : 0, false, o.fin);
  handle('vorlithFadeOut', 'vorlithFadeOutLabel', rects.proc, hasRender, hasRender ? o.fout / o.d : 0, true, o.fout);
  const i = _vorlithInFades();
  const hasSource = _vorlithHasSource() && i.d > 0;
  handle('vorlithOrigFadeIn', 'vorlithOrigFadeInLabel', rects.orig, hasSource, hasSource ? i.fin / i.d : 0, false, i.fin);
  handle('vorlithOrigFadeOut', 'vorlithOrigFadeOutLabel', rects.orig, hasSource, hasSource ? i.fout / i.d : 0, true, i.fout);
}

function _vorlithPlaceControls(rects, W) {
  const { orig, proc } = rects;
  const hasSource = _vorlithHasSource();
  const hasRender = _vorlithHasRender();
  _vorlithPlaceMeasured(_vlmEl('vorlithChangeSampleBtn'), hasSource, 80, 24,
    (s) => ({ x: orig.x + orig.w - s.w, y: orig.y + orig.h + 4 }));
  const inDial = _vlmEl('vorlithInGainWrap');
  _vorlithPlaceMeasured(inDial, hasSource, 60, 70,
    (s) => ({ x: orig.x / 2 - s.w / 2, y: orig.y + orig.h / 2 - s.h / 2 }));
  const dialBottom = orig.y + orig.h / 2 + _vorlithSize(inDial, 60, 70).h / 2;
  _vorlithPlaceMeasured(_vlmEl('vorlithMicrofade'), hasSource, 80, 18,
    (s) => ({ x: orig.x / 2 - s.w / 2, y: dialBottom + 6 }));
  const procRight = proc.x + proc.w;
  _vorlithPlaceMeasured(_vlmEl('vorlithOutGainWrap'), hasRender, 60, 70,
    (s) => ({ x: procRight + (W - procRight) / 2 - s.w / 2, y: proc.y + proc.h / 2 - s.h / 2 }));
  _vorlithPlaceMeasured(_vlmEl('vorlithWaveToolRow'), hasRender, 220, 28,
    (s) => ({ x: proc.x + proc.w / 2 - s.w / 2, y: proc.y + proc.h + 6 }));
  _vorlithPlaceMeasured(_vlmEl('vorlithMacroRow'), hasRender, 320, 96,
    (s) => ({ x: proc.x + proc.w / 2 - s.w / 2, y: proc.y - 10 - s.h }));
  _vorlithPlaceFadeHandles();
}

// Lays the panels out, draws them and places their controls, each only when its inputs changed.
function _vorlithLayoutPanels() {
  if (!_vorlithOpen) return;
  if (!_vlmEl('vorlithOverlay')) return;
  // The view covers the window.
  const W = window.innerWidth;
  const H = window.innerHeight;
  if (!(W > 0 && H > 0)) return;
  const inF = _vorlithInFades();
  const outF = _vorlithOutFades();
  let rects = null;
  // A macro row shown by the placing has its own height now: a second pass settles on it, so the
  // layout never moves again on a later poll.
  for (let pass = 0; pass < 2; pass++) {
    const m = _vorlithMeasure(W, H, pass > 0);
    rects = _vorlithPanelGeometry(W, H, m.band.top, m.band.bottom, m.above);
    window._vorlithWfRects = rects;
    const placed = [W, H, rects.orig.x, rects.orig.y, rects.orig.w, rects.orig.h, _vorlithHasSource(),
      _vorlithHasRender(), inF.fin, inF.fout, outF.fin, outF.fout, inF.d, outF.d].join(',');
    if (placed === _vorlithPlacedSig) break;
    _vorlithPlacedSig = placed;
    _vorlithPlaceControls(rects, W);
  }
  _vorlithDrawPanels(rects, W, H);
}

// The band and the room above the panels, measured again after a while, on a new window size or
// when asked: measuring makes the page lay itself out, which the polls should not do every time.
function _vorlithMeasure(W, H, fresh) {
  const now = performance.now();
  const m = _vorlithMeasured;
  if (!fresh && m && m.W === W && m.H === H && now - m.at < _VORLITH_REMEASURE_MS) return m;
  _vorlithMeasured = { W, H, at: now, band: _vorlithBand(H), above: _vorlithRoomAbove() };
  return _vorlithMeasured;
}

// Room kept above the panels: the macro row as measured once shown, never more than its usual room.
function _vorlithRoomAbove() {
  const macro = _vlmEl('vorlithMacroRow');
  return macro && macro.offsetHeight > 0 ? Math.min(macro.offsetHeight + 14, _VORLITH_ABOVE_PX + 30) : _VORLITH_ABOVE_PX;
}

// The view closed: the canvas is cleared and nothing counts as drawn or placed, so the next opening
// draws and places everything again.
function _vorlithClearPanels() {
  const canvas = _vlmEl('vorlithSpectrumBg');
  if (canvas) canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
  _vorlithDrawnSig = '';
  _vorlithPlacedSig = '';
  _vorlithMeasured = null;
}

document.addEventListener('DOMContentLoaded', () => {
  window.addEventListener('resize', () => _vorlithLayoutPanels());
});
