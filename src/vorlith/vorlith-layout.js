// Where the Vorlith view's two waveform panels sit (ORIGINAL left of the central ring, PROCESSED
// right of it) and the controls that belong to a panel: CHANGE, the gain dials, MICROFADE, the fade
// handles, the wave tool row and the macro row. The panel canvas is the window's size in CSS px; the
// layout follows from its size alone. The panels' drawing (vorlith-panels.js) asks for the layout
// on every frame it works on; the controls are placed again only when what they depend on changed.

var _VORLITH_RING_SHARE = 0.285;      // inner ring radius over min(W, H - room for header and controls)
var _VORLITH_RING_ROOM_PX = 230;      // height kept for the header and the controls
var _VORLITH_RING_OUTER = 1.16;       // outer radius over the inner one
var _VORLITH_RING_Y = 0.40;           // the ring's centre, as a share of the height from the top
var _VORLITH_PANEL_MIN_W = 50;
var _VORLITH_PANEL_GAP_SHARE = 0.70;  // a panel takes this share of its gap beside the ring...
var _VORLITH_PANEL_GAP_LESS = 14;     // ...less this
var _VORLITH_PANEL_H_SHARE = 0.156;   // panel height bounds: share of the height, of the inner radius, px
var _VORLITH_PANEL_H_RING = 0.60;
var _VORLITH_PANEL_MAX_H = 108;
var _VORLITH_GRIP_HALF_PX = 9;        // a fade handle sits this far before its fade's end
var _VORLITH_GRIP_RISE_PX = 14;       // a fade handle's top above the panel's middle

var _vorlithPlacedSig = '';           // what the controls were last placed from, '' when nothing

window._vorlithWfRects = null;        // { canvas, orig, proc }: the last layout, null before the first

// ---- geometry ---------------------------------------------------------------------------------------

// The panels for a canvas of W x H: both panels' left edges, their common top, width and height,
// in the canvas's pixels. The aurora lays its strip out from its own canvas with the same rule.
function _vorlithPanelLayout(W, H) {
  const r0 = _VORLITH_RING_SHARE * Math.min(W, H - _VORLITH_RING_ROOM_PX);
  const R = _VORLITH_RING_OUTER * r0;
  const c = W / 2;
  const wfW = Math.max(_VORLITH_PANEL_MIN_W, _VORLITH_PANEL_GAP_SHARE * Math.min(c - R, W - c - R) - _VORLITH_PANEL_GAP_LESS);
  const wfH = Math.min(_VORLITH_PANEL_H_SHARE * H, _VORLITH_PANEL_H_RING * r0, _VORLITH_PANEL_MAX_H);
  return {
    x0Orig: (c - R) / 2 - wfW / 2,
    x0Proc: c + R + (W - c - R) / 2 - wfW / 2,
    yTop: _VORLITH_RING_Y * H - wfH / 2,
    wfW,
    wfH,
  };
}

// The layout in CSS px of the view: `k` CSS px per canvas pixel.
function _vorlithWfRectsOf(lay, k) {
  const rect = (x0) => ({ left: x0 * k, top: lay.yTop * k, width: lay.wfW * k, height: lay.wfH * k });
  return { canvas: lay, orig: rect(lay.x0Orig), proc: rect(lay.x0Proc) };
}

// ---- fades as the panels show them -----------------------------------------------------------------

// The render's fades, each at most half the render.
function _vorlithOutFades() {
  if (!_vorlithHasRender()) return { d: 0, fin: 0, fout: 0 };
  const d = processedBuffer.duration;
  return { d, fin: Math.min(_fadeInSec || 0, d / 2), fout: Math.min(_fadeOutSec || 0, d / 2) };
}

// The source's effective fades, each at most half the effective source.
function _vorlithInFades() {
  if (!_vorlithHasSource()) return { d: 0, fin: 0, fout: 0 };
  const d = _origEffDuration();
  return { d, fin: Math.min(_origFadeInEff(), d / 2), fout: Math.min(_origFadeOutEff(), d / 2) };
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

// The four fade handles at their fades' ends, with their lengths as labels. Also used while a
// handle is dragged.
function _vorlithPlaceFadeHandles() {
  const rects = window._vorlithWfRects;
  if (!rects) return;
  const handle = (id, labelId, r, shown, frac, fromRight, seconds) => {
    const el = _vlmEl(id);
    if (!el) return;
    const x = fromRight ? r.left + r.width - frac * r.width : r.left + frac * r.width;
    _vorlithPlace(el, x - _VORLITH_GRIP_HALF_PX, r.top + r.height / 2 - _VORLITH_GRIP_RISE_PX, shown);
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
  const origMid = orig.top + orig.height / 2;
  const procMid = proc.top + proc.height / 2;
  _vorlithPlaceMeasured(_vlmEl('vorlithChangeSampleBtn'), hasSource, 80, 24,
    (s) => ({ x: orig.left + orig.width - s.w, y: orig.top + orig.height + 4 }));
  const inDial = _vlmEl('vorlithInGainWrap');
  _vorlithPlaceMeasured(inDial, hasSource, 60, 70, (s) => ({ x: orig.left / 2 - s.w / 2, y: origMid - s.h / 2 }));
  const dialBottom = origMid + _vorlithSize(inDial, 60, 70).h / 2;
  _vorlithPlaceMeasured(_vlmEl('vorlithMicrofade'), hasSource, 80, 18,
    (s) => ({ x: orig.left / 2 - s.w / 2, y: dialBottom + 6 }));
  const procRight = proc.left + proc.width;
  _vorlithPlaceMeasured(_vlmEl('vorlithOutGainWrap'), hasRender, 60, 70,
    (s) => ({ x: procRight + (W - procRight) / 2 - s.w / 2, y: procMid - s.h / 2 }));
  _vorlithPlaceMeasured(_vlmEl('vorlithWaveToolRow'), hasRender, 220, 28,
    (s) => ({ x: proc.left + proc.width / 2 - s.w / 2, y: proc.top + proc.height + 6 }));
  _vorlithPlaceMeasured(_vlmEl('vorlithMacroRow'), hasRender, 320, 96,
    (s) => ({ x: proc.left + proc.width / 2 - s.w / 2, y: proc.top - 10 - s.h }));
  _vorlithPlaceFadeHandles();
}

// Refreshes the layout and places the controls when the canvas size, the window size, which audio
// exists or a fade length changed since the last placing. `lay` is the layout in canvas pixels.
function _vorlithPlaceForLayout(canvas, lay) {
  const inF = _vorlithInFades();
  const outF = _vorlithOutFades();
  const sig = [canvas.width, canvas.height, window.innerWidth, window.innerHeight, _vorlithHasSource(),
    _vorlithHasRender(), inF.fin, inF.fout, outF.fin, outF.fout, inF.d, outF.d].join(',');
  if (sig === _vorlithPlacedSig) return;
  _vorlithPlacedSig = sig;
  const shown = canvas.getBoundingClientRect();
  const k = canvas.width > 0 && shown.width > 0 ? shown.width / canvas.width : 1;
  window._vorlithWfRects = _vorlithWfRectsOf(lay, k);
  _vorlithPlaceControls(window._vorlithWfRects, window.innerWidth);
}

// The view closed: the canvas is cleared and nothing counts as drawn or placed, so the next opening
// draws and places everything again.
function _vorlithClearPanels() {
  const canvas = _vlmEl('vorlithSpectrumBg');
  if (canvas) canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
  _vorlithDrawnSig = '';
  _vorlithPlacedSig = '';
}
