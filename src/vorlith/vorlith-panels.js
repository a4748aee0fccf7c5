// The Vorlith view's two waveform panels on the panel canvas: ORIGINAL (the source, teal) and
// PROCESSED (the render, violet), each with its gain and fades applied to the picture, its fade
// zones, its playhead, and the file name under the source. The frame loop calls in on every frame;
// the panels work on every second call and draw only when something they show changed. A panel's
// picture is baked once into an offscreen canvas; a playhead that moves costs one copy of the bake
// and the playhead over it.

var _VORLITH_ORIG_RGB = Object.freeze([0, 204, 255]);
var _VORLITH_PROC_RGB = Object.freeze([138, 80, 255]);
var _VORLITH_PANEL_ALPHA = 0.95;
var _VORLITH_BAKE_MARGIN_PX = 8;      // room around a panel in its bake, for the halo
var _VORLITH_CLEAR_MARGIN_PX = 10;    // cleared around a panel before it is drawn again
var _VORLITH_NAME_ROOM_PX = 18;       // cleared under the source panel for the file name
var _VORLITH_NAME_DROP_PX = 13;       // the file name's baseline under the source panel
var _VORLITH_FADE_IN_RGB = _VORLITH_ORIG_RGB;
var _VORLITH_FADE_OUT_RGB = _VORLITH_PROC_RGB;

var _vorlithPanelCalls = 0;           // calls from the frame loop; every second one works
var _vorlithDrawnSig = '';            // what the panel canvas was last drawn from, '' when nothing
var _vorlithPanelBakes = 0;           // bakes made so far (a panel's picture drawn afresh)
var _vorlithBakes = { ORIGINAL: null, PROCESSED: null }; // per panel: the bake and what it was made from
var _vorlithExtremes = new WeakMap(); // channel snapshot -> { columns, ext }: per-column minima and maxima
var _vorlithSigIds = new WeakMap();   // channel snapshot -> a small number naming it in the signature
var _vorlithSigNext = 1;

// ---- small helpers ----------------------------------------------------------------------------------

function _vorlithRgba(rgb, a) {
  return 'rgba(' + rgb[0] + ',' + rgb[1] + ',' + rgb[2] + ',' + a + ')';
}

function _vorlithSnapshotTag(channels) {
  if (!channels) return 0;
  let id = _vorlithSigIds.get(channels);
  if (!id) {
    id = _vorlithSigNext++;
    _vorlithSigIds.set(channels, id);
  }
  return id;
}

// A snapshot with samples in it, or null.
function _vorlithPanelData(channels) {
  return Array.isArray(channels) && channels.length > 0 && channels[0] && channels[0].length > 0 ? channels : null;
}

function _vorlithRoundRect(ctx, x, y, w, h, r) {
  const q = Math.min(r, w / 2, h / 2);
  ctx.beginPath();
  ctx.moveTo(x + q, y);
  ctx.arcTo(x + w, y, x + w, y + h, q);
  ctx.arcTo(x + w, y + h, x, y + h, q);
  ctx.arcTo(x, y + h, x, y, q);
  ctx.arcTo(x, y, x + w, y, q);
  ctx.closePath();
}

// Per column of `columns`: the lowest and the highest sample (2i and 2i + 1), each frame read as
// whichever of left and right is louder (left on ties), a mono snapshot as it is. Scanned by the
// core once per snapshot and width.
function _vorlithColumnExtremes(channels, columns) {
  const known = _vorlithExtremes.get(channels);
  if (known && known.columns === columns) return known.ext;
  const length = channels[0].length;
  const view = { numberOfChannels: Math.min(2, channels.length), length, getChannelData: (c) => channels[c] };
  const ext = _wfScanFrames(view, columns, 'mix', 0, length);
  _vorlithExtremes.set(channels, { columns, ext });
  return ext;
}

// The share of a fade at t (0..1 of the panel) with the raised-cosine shape of the audio fades.
function _vorlithFadeGain(t, fi, fo) {
  let g = 1;
  if (fi > 0 && t < fi) g *= 0.5 * (1 - Math.cos((Math.PI * t) / fi));
  if (fo > 0 && 1 - t < fo) g *= 0.5 * (1 - Math.cos((Math.PI * (1 - t)) / fo));
  return g;
}

// Column peaks of the picture: the gained and faded extremes clamped to ±1, the larger magnitude.
function _vorlithColumnPeaks(ext, columns, gain, fi, fo) {
  const peaks = new Float32Array(columns);
  for (let i = 0; i < columns; i++) {
    const g = gain * _vorlithFadeGain((i + 0.5) / columns, fi, fo);
    const lo = _vlmClamp(ext[2 * i] * g, -1, 1);
    const hi = _vlmClamp(ext[2 * i + 1] * g, -1, 1);
    peaks[i] = Math.max(Math.abs(lo), Math.abs(hi));
  }
  return peaks;
}

// ---- the bake ------------------------------------------------------------------------------------------

// The frame around the panel: a halo in the panel colour and the dark backing with its outline.
function _vorlithBakeFrame(ctx, x0, y0, w, h, rgb) {
  _vorlithRoundRect(ctx, x0 - 3, y0 - 3, w + 6, h + 6, 7);
  ctx.strokeStyle = _vorlithRgba(rgb, 0.18);
  ctx.lineWidth = 5;
  ctx.stroke();
  _vorlithRoundRect(ctx, x0 - 1, y0 - 1, w + 2, h + 2, 5);
  ctx.fillStyle = 'rgba(3,2,14,0.94)';
  ctx.fill();
  ctx.strokeStyle = 'rgba(0,0,0,0.55)';
  ctx.lineWidth = 4;
  ctx.stroke();
  ctx.strokeStyle = 'rgba(255,255,255,0.22)';
  ctx.lineWidth = 1;
  ctx.stroke();
}

// The columns mirrored about the middle: a wide glow, a gradient fill per column, the two edges.
function _vorlithBakeWave(ctx, x0, y0, w, h, rgb, peaks) {
  const n = peaks.length;
  const pitch = w / n;
  const mid = y0 + h / 2;
  const half = (i) => Math.max(1, (peaks[i] * h) / 2);
  const xAt = (i) => x0 + (i + 0.5) * pitch;
  ctx.beginPath();
  for (let i = 0; i < n; i++) {
    ctx.moveTo(xAt(i), mid - half(i));
    ctx.lineTo(xAt(i), mid + half(i));
  }
  ctx.strokeStyle = _vorlithRgba(rgb, 0.22);
  ctx.lineWidth = 10;
  ctx.stroke();
  ctx.lineWidth = 1.5;
  for (let i = 0; i < n; i++) {
    const a = half(i);
    const g = ctx.createLinearGradient(0, mid - a, 0, mid + a);
    g.addColorStop(0, _vorlithRgba(rgb, 0));
    g.addColorStop(0.4, _vorlithRgba(rgb, 0.7));
    g.addColorStop(0.5, _vorlithRgba(rgb, 0.95));
    g.addColorStop(0.6, _vorlithRgba(rgb, 0.7));
    g.addColorStop(1, _vorlithRgba(rgb, 0));
    ctx.strokeStyle = g;
    ctx.beginPath();
    ctx.moveTo(xAt(i), mid - a);
    ctx.lineTo(xAt(i), mid + a);
    ctx.stroke();
  }
  ctx.strokeStyle = _vorlithRgba(rgb, 0.9);
  ctx.lineWidth = 1;
  for (const sign of [-1, 1]) {
    ctx.beginPath();
    for (let i = 0; i < n; i++) {
      const y = mid + sign * half(i);
      if (i === 0) ctx.moveTo(xAt(i), y);
      else ctx.lineTo(xAt(i), y);
    }
    ctx.stroke();
  }
}

// A fade zone: shaded from the panel's edge to the fade's end, a dashed line there and its name.
function _vorlithBakeFadeZone(ctx, x0, y0, w, h, frac, atRight) {
  const rgb = atRight ? _VORLITH_FADE_OUT_RGB : _VORLITH_FADE_IN_RGB;
  const zone = frac * w;
  const edge = atRight ? x0 + w : x0;
  const end = atRight ? x0 + w - zone : x0 + zone;
  const g = ctx.createLinearGradient(edge, 0, end, 0);
  g.addColorStop(0, _vorlithRgba(rgb, 0.3));
  g.addColorStop(1, _vorlithRgba(rgb, 0));
  ctx.fillStyle = g;
  ctx.fillRect(Math.min(edge, end), y0, zone, h);
  ctx.save();
  ctx.setLineDash([3, 3]);
  ctx.lineWidth = 1.5;
  ctx.strokeStyle = _vorlithRgba(rgb, 0.85);
  ctx.beginPath();
  ctx.moveTo(end, y0);
  ctx.lineTo(end, y0 + h);
  ctx.stroke();
  ctx.restore();
  ctx.font = 'bold 8px sans-serif';
  ctx.fillStyle = _vorlithRgba(rgb, 0.85);
  ctx.textAlign = atRight ? 'right' : 'left';
  ctx.fillText(atRight ? 'FADE OUT' : 'FADE IN', atRight ? x0 + w - 4 : x0 + 4, y0 + h - 4);
  ctx.textAlign = 'left';
}

// The panel's whole picture into `canvas`, the panel's corner at (x0, y0) of it.
function _vorlithBakeInto(canvas, p, x0, y0) {
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.save();
  _vorlithBakeFrame(ctx, x0, y0, p.w, p.h, p.rgb);
  ctx.beginPath();
  ctx.rect(x0, y0, p.w, p.h);
  ctx.clip();
  _vorlithBakeWave(ctx, x0, y0, p.w, p.h, p.rgb, p.peaks);
  if (p.fi > 0) _vorlithBakeFadeZone(ctx, x0, y0, p.w, p.h, p.fi, false);
  if (p.fo > 0) _vorlithBakeFadeZone(ctx, x0, y0, p.w, p.h, p.fo, true);
  ctx.font = 'bold 8px sans-serif';
  ctx.fillStyle = _vorlithRgba(p.rgb, 0.8);
  ctx.fillText(p.label, x0 + 5, y0 + 11);
  ctx.restore();
}

// The bake of one panel, made again only when its data, size, place within a pixel, colour, gain
// or fades changed. `p`: { label, data, x0, y0, w, h, rgb, gain, fi, fo }.
function _vorlithPanelBake(p) {
  const m = _VORLITH_BAKE_MARGIN_PX;
  const ox = p.x0 - Math.floor(p.x0);
  const oy = p.y0 - Math.floor(p.y0);
  const old = _vorlithBakes[p.label];
  if (old && old.data === p.data && old.w === p.w && old.h === p.h && old.ox === ox && old.oy === oy
    && old.rgb === p.rgb && old.gain === p.gain && old.fi === p.fi && old.fo === p.fo) return old;
  const columns = Math.max(1, Math.round(p.w));
  const peaks = _vorlithColumnPeaks(_vorlithColumnExtremes(p.data, columns), columns, p.gain, p.fi, p.fo);
  const canvas = old ? old.canvas : document.createElement('canvas');
  const cw = Math.ceil(ox + p.w) + 2 * m;
  const ch = Math.ceil(oy + p.h) + 2 * m;
  if (canvas.width !== cw) canvas.width = cw;
  if (canvas.height !== ch) canvas.height = ch;
  const bake = { canvas, data: p.data, w: p.w, h: p.h, ox, oy, rgb: p.rgb, gain: p.gain, fi: p.fi, fo: p.fo, peaks };
  _vorlithBakeInto(canvas, { ...p, peaks }, m + ox, m + oy);
  _vorlithBakes[p.label] = bake;
  _vorlithPanelBakes++;
  return bake;
}

// ---- per draw -----------------------------------------------------------------------------------------

// The playhead, clipped to the panel: a soft glow, a crisp line and a small triangle at the top.
function _vorlithDrawPlayhead(ctx, x0, y0, w, h, rgb, frac) {
  const x = x0 + frac * w;
  ctx.save();
  ctx.beginPath();
  ctx.rect(x0, y0, w, h);
  ctx.clip();
  ctx.beginPath();
  ctx.moveTo(x, y0 + 2);
  ctx.lineTo(x, y0 + h - 2);
  ctx.strokeStyle = 'rgba(255,255,255,0.5)';
  ctx.lineWidth = 4;
  ctx.shadowColor = _vorlithRgba(rgb, _VORLITH_PANEL_ALPHA);
  ctx.shadowBlur = 8;
  ctx.stroke();
  ctx.shadowBlur = 0;
  ctx.shadowColor = 'rgba(0,0,0,0)';
  ctx.strokeStyle = 'rgba(255,255,255,0.95)';
  ctx.lineWidth = 1.5;
  ctx.stroke();
  ctx.beginPath();
  ctx.moveTo(x - 4, y0);
  ctx.lineTo(x + 4, y0);
  ctx.lineTo(x, y0 + 7);
  ctx.closePath();
  ctx.fillStyle = 'rgba(255,255,255,0.9)';
  ctx.fill();
  ctx.restore();
}

// The file name under the source panel, cut to the panel's width.
function _vorlithDrawFileName(ctx, x0, y, w, name) {
  ctx.save();
  ctx.font = 'bold 9px sans-serif';
  ctx.fillStyle = _vorlithRgba(_VORLITH_ORIG_RGB, 0.55);
  let text = name;
  if (ctx.measureText(text).width > w) {
    let n = text.length;
    while (n > 0 && ctx.measureText(text.slice(0, n) + '…').width > w) n--;
    text = text.slice(0, n) + '…';
  }
  ctx.fillText(text, x0, y);
  ctx.restore();
}

// How far each panel's playhead stands (0..1), or null for none: the playing side follows the
// playback (the render wrapping with the source's own looping), the other shows its seek point.
function _vorlithPanelPlayheads() {
  let playing = null;
  let frac = 0;
  if (currentSource && playStartTime !== null && playStartTime !== undefined && playingBuffer && audioContext) {
    playing = _playSide;
    const d = playingBuffer.duration;
    const elapsed = audioContext.currentTime - playStartTime;
    if (!(d > 0)) frac = 0;
    else if (playing === 'processed' && currentSource.loop) frac = (((elapsed % d) + d) % d) / d;
    else frac = _vlmClamp(elapsed / d, 0, 1);
  }
  const seekPoint = (offset, buffer) => (offset > 0 && buffer && buffer.duration > 0 ? Math.min(1, offset / buffer.duration) : null);
  return {
    orig: playing === 'original' ? frac : seekPoint(_origSeekOffset, lastOriginalBuffer),
    proc: playing === 'processed' ? frac : seekPoint(_procSeekOffset, lastProcessedBuffer),
  };
}

// Both panels' fade fractions: the render's fades over the render, the source's effective fades
// over the effective source; each at most a half.
function _vorlithPanelFades() {
  const o = _vorlithOutFades();
  const i = _vorlithInFades();
  const share = (f) => (f.d > 0 ? [Math.min(0.5, f.fin / f.d), Math.min(0.5, f.fout / f.d)] : [0, 0]);
  return { orig: share(i), proc: share(o) };
}

// The backing store follows the window's size in CSS px; setting it clears the canvas.
function _vorlithSizePanelCanvas(canvas) {
  const W = window.innerWidth;
  const H = window.innerHeight;
  if (canvas.width !== W) canvas.width = W;
  if (canvas.height !== H) canvas.height = H;
}

// One working call: lay out, place the controls when needed, draw when anything shown changed.
function _vorlithPanelsWork() {
  const canvas = _vlmEl('vorlithSpectrumBg');
  if (!canvas) return;
  _vorlithSizePanelCanvas(canvas);
  const W = canvas.width;
  const H = canvas.height;
  if (!(W > 0 && H > 0)) return;
  const lay = _vorlithPanelLayout(W, H);
  _vorlithPlaceForLayout(canvas, lay);
  const orig = _vorlithPanelData(_origChannelData);
  const proc = _vorlithPanelData(_procChannelData);
  const gIn = Math.pow(10, (Number(inputGainDb) || 0) / 20);
  const gOut = Math.pow(10, (Number(outputGainDb) || 0) / 20);
  const heads = _vorlithPanelPlayheads();
  const fades = _vorlithPanelFades();
  const name = orig && typeof uploadedFileName === 'string' ? uploadedFileName : '';
  const sig = [W, H, window.innerWidth, window.innerHeight, lay.x0Orig, lay.x0Proc, lay.yTop, lay.wfW, lay.wfH,
    _vorlithSnapshotTag(orig), _vorlithSnapshotTag(proc), gIn, gOut, heads.orig, heads.proc,
    fades.orig[0], fades.orig[1], fades.proc[0], fades.proc[1], name].join('|');
  if (sig === _vorlithDrawnSig) return;
  _vorlithDrawnSig = sig;
  const ctx = canvas.getContext('2d');
  const m = _VORLITH_CLEAR_MARGIN_PX;
  const { wfW: w, wfH: h, yTop: y0 } = lay;
  ctx.clearRect(lay.x0Orig - m, y0 - m, w + 2 * m, h + 2 * m + _VORLITH_NAME_ROOM_PX);
  ctx.clearRect(lay.x0Proc - m, y0 - m, w + 2 * m, h + 2 * m);
  const panels = [
    { label: 'ORIGINAL', data: orig, x0: lay.x0Orig, rgb: _VORLITH_ORIG_RGB, gain: gIn, f: fades.orig, head: heads.orig },
    { label: 'PROCESSED', data: proc, x0: lay.x0Proc, rgb: _VORLITH_PROC_RGB, gain: gOut, f: fades.proc, head: heads.proc },
  ];
  for (const p of panels) {
    // A window too low for the ring leaves no room for a panel.
    if (!p.data || !(h >= 1)) {
      // A bake would keep a snapshot that is gone alive.
      _vorlithBakes[p.label] = null;
      continue;
    }
    const bake = _vorlithPanelBake({ label: p.label, data: p.data, x0: p.x0, y0, w, h, rgb: p.rgb, gain: p.gain,
      fi: p.f[0], fo: p.f[1] });
    ctx.drawImage(bake.canvas, Math.floor(p.x0) - _VORLITH_BAKE_MARGIN_PX, Math.floor(y0) - _VORLITH_BAKE_MARGIN_PX);
    if (p.head !== null) _vorlithDrawPlayhead(ctx, p.x0, y0, w, h, p.rgb, p.head);
  }
  if (name) _vorlithDrawFileName(ctx, lay.x0Orig, y0 + h + _VORLITH_NAME_DROP_PX, w, name);
}

// Called by the view's frame loop on every frame; works on every second call.
function _drawWaveformPanels() {
  _vorlithPanelCalls++;
  if ((_vorlithPanelCalls & 1) === 0) return;
  _vorlithPanelsWork();
}

document.addEventListener('DOMContentLoaded', () => {
  window.addEventListener('resize', () => {
    const canvas = _vlmEl('vorlithSpectrumBg');
    if (canvas) _vorlithSizePanelCanvas(canvas);
  });
});
