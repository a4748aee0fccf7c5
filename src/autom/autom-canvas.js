// The automation envelope canvas: sizing to its wrap at the device pixel ratio, the redraw layer by
// layer (backdrop, grids, overlays, the active lane or its attractor nodes, texts, scroll bar), the
// grid, zoom and pitch-lane setters with their buttons, and the fullscreen card.

var _automCanvasEl = null;         // the envelope canvas, taken by initAutomation
var _automOverlayEl = null;        // the playhead canvas on top of it
var _automDrawPending = false;     // a redraw is requested for the next animation frame
var _automCanvasInstalled = false; // first-time installs done
var _automResizeTimer = null;      // debounce of the window resize handler
var _automBackdropCache = null;    // { source, W, H, dpr, zoom, scrollX, total, image } of the last backdrop drawn
var _automBaseCache = null;        // { backdrop, state, image }: background, backdrop and grids as one picture
var _automFsHomes = [];            // fullscreen: [{ el, mark }] where the moved elements came from
var _automFsBackdrop = null;       // fullscreen: the blurred backdrop element
var _automPitchGroupsShown = null; // whether the pitch lane's range and centre groups are shown
var AUTOM_RESIZE_DEBOUNCE_MS = 150;
var AUTOM_BG = '#0a0c0f';
var AUTOM_WAVE_COLOR = 'rgba(138,80,255,0.22)';
var AUTOM_WAVE_AMP = 0.88;         // backdrop amplitude, fraction of half the height
var AUTOM_POINT_SKIP_PX = 14;      // points further outside the canvas are not drawn
var AUTOM_PITCH_RANGES = [6, 12, 24];
var AUTOM_DIVISIONS = [1, 2, 4, 8, 16, 32];
var AUTOM_Y_DIVISIONS = [4, 8, 12, 24, 48];
var AUTOM_DRAW_SHAPES = ['flat', 'ramp_up', 'ramp_down'];
var AUTOM_STEP_SLEWS = [0, 0.05, 0.2, 0.5];
var AUTOM_FS_TITLE_ON = 'Exit fullscreen [Esc]';
var AUTOM_FS_TITLE_OFF = 'Fullscreen: expand envelope editor to fill the screen [Esc to exit]';
var AUTOM_BLACK_KEYS = [1, 3, 6, 8, 10]; // semitones of the octave drawn fainter in the note grid

// ---- Set-up ------------------------------------------------------------------------------------

function initAutomation() {
  _automCanvasEl = document.getElementById('automCanvas');
  _automOverlayEl = document.getElementById('automOverlay');
  if (!_automCanvasEl) return;
  if (!_automCanvasInstalled) {
    _automCanvasInstalled = true;
    _automInstallCanvas();
    _automInstallGestures();
    _automInstallOps();
    _automInstallPanel();
    _initAutomGhosts();
  }
  selectAutomModule('master');
  updateAutomVisibleParams();
  _automRenderShapeLibrary();
  _automSyncViewButtons();
  _automSizeCanvases();
  drawAutomCanvas();
}

// The canvas's own listeners: window size, pixel ratio, the timeline's controls, every button of
// the grid, view, pitch lane and fullscreen.
function _automInstallCanvas() {
  window.addEventListener('resize', () => {
    clearTimeout(_automResizeTimer);
    _automResizeTimer = setTimeout(() => {
      _automSizeCanvases();
      drawAutomCanvas();
    }, AUTOM_RESIZE_DEBOUNCE_MS);
  });
  _automWatchPixelRatio();
  for (const id of ['bpm', 'silenceTail', 'tailLength']) {
    const el = document.getElementById(id);
    if (el) el.addEventListener('input', drawAutomCanvas);
  }
  const on = (id, fn) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener('click', fn);
  };
  on('automGridBtn', toggleAutomGrid);
  on('automSnapBtn', toggleAutomSnap);
  on('automTripletBtn', toggleAutomTriplet);
  on('automYGridBtn', toggleAutomYGrid);
  on('automYSnapBtn', toggleAutomYSnap);
  on('automShowAllBtn', toggleAutomShowAll);
  on('automZoomInBtn', automZoomIn);
  on('automZoomOutBtn', automZoomOut);
  on('automZoomFitBtn', automZoomFit);
  on('automFullscreenBtn', () => toggleAutomFullscreen());
  on('automFsCloseBtn', () => toggleAutomFullscreen(false));
  const each = (selector, attr, fn) => {
    for (const b of document.querySelectorAll(selector)) b.addEventListener('click', () => fn(b.getAttribute(attr)));
  };
  each('[data-autom-div]', 'data-autom-div', (v) => setAutomDivision(Number(v)));
  each('[data-autom-ydiv]', 'data-autom-ydiv', (v) => setAutomYDivision(Number(v)));
  each('[data-draw-shape]', 'data-draw-shape', setAutomDrawShape);
  each('[data-slew]', 'data-slew', (v) => setAutomStepSlew(Number(v)));
  each('[data-pitch-range]', 'data-pitch-range', (v) => pickPitchEnvRange(Number(v)));
  each('[data-pitch-shift]', 'data-pitch-shift', (v) => shiftPitchCenter(Number(v)));
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && _automFullscreen) toggleAutomFullscreen(false);
  });
}

// Resizes the canvases whenever the device pixel ratio changes; a resolution query matches one
// ratio only, so a new one is armed after each change.
function _automWatchPixelRatio() {
  if (typeof window.matchMedia !== 'function') return;
  const mq = window.matchMedia('(resolution: ' + window.devicePixelRatio + 'dppx)');
  mq.addEventListener('change', () => {
    _automSizeCanvases();
    drawAutomCanvas();
    _automWatchPixelRatio();
  }, { once: true });
}

// Backing stores of both canvases at the wrap's size times the pixel ratio (800 x 280 CSS px
// while the wrap has no size), contexts scaled to CSS px.
function _automSizeCanvases() {
  const wrap = document.getElementById('automCanvasWrap');
  let w = wrap ? wrap.clientWidth : 0;
  let h = wrap ? wrap.clientHeight : 0;
  if (!(w > 0) || !(h > 0)) {
    w = 800;
    h = AUTOM_CANVAS_CSS_H;
  }
  const dpr = window.devicePixelRatio || 1;
  for (const c of [_automCanvasEl, _automOverlayEl]) {
    if (!c) continue;
    c.width = Math.max(1, Math.round(w * dpr));
    c.height = Math.max(1, Math.round(h * dpr));
    c.getContext('2d').setTransform(dpr, 0, 0, dpr, 0, 0);
  }
  _automCssW = w;
  _automCssH = h;
}

// What the backdrop shows: the processed result, else the looped source, else the source.
function _automBackdropBuffer() {
  if (processedBuffer) return processedBuffer;
  if (_loopedBuffer) return _loopedBuffer;
  return originalBuffer || null;
}

// A buffer's samples changed in place: its backdrop peaks are stale.
function _automBackdropForget(buffer) {
  if (_automBackdropCache && _automBackdropCache.source === buffer) _automBackdropCache = null;
}

// ---- Redraw ------------------------------------------------------------------------------------

// Requests a redraw; every request within one animation frame gives one redraw.
function drawAutomCanvas() {
  if (_automDrawPending) return;
  _automDrawPending = true;
  requestAnimationFrame(() => {
    _automDrawPending = false;
    _automRedrawNow();
  });
}

function _automRedrawNow() {
  const canvas = _automCanvasEl;
  if (!canvas) return;
  const ctx = canvas.getContext('2d');
  const g = _automGeom();
  const key = activeAutomParam;
  const entry = AUTOM_PARAMS[key] || { color: '#cc44ff' };
  const color = entry.color || '#cc44ff';
  _automSyncPitchGroups();
  ctx.save();
  ctx.drawImage(_automBaseImage(g, key), 0, 0, g.W, g.H);
  _automDrawNoteGrid(ctx, g, key);
  ctx.setLineDash([3, 5]);
  ctx.strokeStyle = 'rgba(255,255,255,0.07)';
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(0, g.H / 2);
  ctx.lineTo(g.W, g.H / 2);
  ctx.stroke();
  ctx.setLineDash([]);
  _automDrawOverlays(ctx, g, key);
  if (_automIsAttractor(key)) _automDrawAttractor(ctx, g, key);
  else _automDrawLane(ctx, g, key, color);
  _automDrawAxisTexts(ctx, g, key, color);
  if (automEnabled[key]) {
    ctx.font = 'bold 10px sans-serif';
    ctx.fillStyle = color;
    ctx.textAlign = 'right';
    ctx.fillText('● ACTIVE', g.W - 8, 14);
  }
  if (_automZoom > 1.001) {
    ctx.fillStyle = 'rgba(255,255,255,0.07)';
    ctx.fillRect(0, g.H - 4, g.W, 4);
    // The thumb spans the visible share of the track, so it starts at scrollX of the width.
    const thumb = Math.max(12, g.W / _automZoom);
    ctx.fillStyle = 'rgba(255,255,255,0.30)';
    ctx.fillRect(Math.min(_automScrollX * g.W, g.W - thumb), g.H - 4, thumb, 4);
  }
  ctx.restore();
  if (!_automInPopOut()) _automEmitWaveformSnapshot(_automBackdropBuffer(), false);
}

// ---- Backdrop ----------------------------------------------------------------------------------

// The layers that a drag leaves alone (background, waveform, X and Y grids) as one picture, made
// again only when something they show changes.
function _automBaseImage(g, key) {
  const backdrop = _automBackdropImage(g);
  const dpr = window.devicePixelRatio || 1;
  const pitchView = key === 'pitch' ? [pitchEnvRange, _pitchViewCenterSt, _automVToY(key, 0), _automVToY(key, 1)] : [];
  const state = [g.W, g.H, dpr, _automZoom, _automScrollX, _automTimelineSeconds(), _automDivisionSeconds(), automGridOn,
    automDivision, automYGridOn, automYGridDivs, key === 'pitch', ...pitchView].join(' ');
  const c = _automBaseCache;
  if (c && c.backdrop === backdrop && c.state === state) return c.image;
  const image = c ? c.image : document.createElement('canvas'); // resizing below also clears it
  image.width = Math.max(1, Math.round(g.W * dpr));
  image.height = Math.max(1, Math.round(g.H * dpr));
  const ctx = image.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.fillStyle = AUTOM_BG;
  ctx.fillRect(0, 0, g.W, g.H);
  if (backdrop) ctx.drawImage(backdrop, 0, 0, g.W, g.H);
  if (automGridOn) _automDrawXGrid(ctx, g);
  if (automYGridOn) _automDrawYGrid(ctx, g, key);
  _automBaseCache = { backdrop, state, image };
  return image;
}

// Per-column minimum and maximum of the visible part of the backdrop: { cols, peaks } with the
// minimum of column i at 2i and the maximum at 2i + 1, or null with nothing to show.
function _automBackdropPeaks(g, buffer, total) {
  if (!(buffer.length > 0) || !(total > 0)) return null;
  const r = Math.min(buffer.duration / total, 1);
  const cols = Math.min(Math.ceil(g.W), Math.ceil((r - _automScrollX) * _automZoom * g.W));
  if (!(cols > 0)) return null;
  const n = buffer.length;
  const frame = (x) => Math.min(n, Math.max(0, Math.floor(x / r * n)));
  const f0 = Math.min(n - 1, frame(_automScrollX));
  const f1 = Math.max(f0 + 1, frame(_automScrollX + cols / (g.W * _automZoom)));
  return { cols, peaks: _wfScanFrames(buffer, cols, 'mix', f0, f1) };
}

// A pop-out's backdrop from the received snapshot (integer peaks, 32767 full scale).
function _automSnapshotPeaks(g, snap) {
  if (!snap || !snap.peaks || !(snap.cols > 0) || !(snap.bufDur > 0) || !(snap.totalDur > 0)) return null;
  const r = Math.min(snap.bufDur / snap.totalDur, 1);
  const cols = Math.max(0, Math.min(Math.ceil(g.W), Math.ceil((r - _automScrollX) * _automZoom * g.W)));
  const per = Math.max(1, Math.ceil(snap.cols / Math.max(1, Math.floor(g.W * r)) / _automZoom));
  const peaks = new Float32Array(2 * cols);
  for (let px = 0; px < cols; px++) {
    const x = _automPxToX(px, g);
    const c0 = Math.min(snap.cols - 1, Math.floor(x / r * snap.cols));
    let lo = Infinity;
    let hi = -Infinity;
    for (let c = c0; c < Math.min(snap.cols, c0 + per); c++) {
      lo = Math.min(lo, snap.peaks[2 * c] / 32767);
      hi = Math.max(hi, snap.peaks[2 * c + 1] / 32767);
    }
    peaks[2 * px] = lo;
    peaks[2 * px + 1] = hi;
  }
  return { cols, peaks };
}

// The backdrop as a picture at the canvas's size, made again only when its source, the size, the
// zoom, the scroll or the timeline changes, so a drag's redraw neither walks the buffer nor strokes
// its columns.
function _automBackdropImage(g) {
  const popout = _automInPopOut();
  const source = popout ? _automChildWaveform : _automBackdropBuffer();
  if (!source) return null;
  const total = _automTimelineSeconds();
  const dpr = window.devicePixelRatio || 1;
  const c = _automBackdropCache;
  if (c && c.source === source && c.W === g.W && c.H === g.H && c.dpr === dpr && c.zoom === _automZoom &&
    c.scrollX === _automScrollX && c.total === total) return c.image;
  const p = popout ? _automSnapshotPeaks(g, source) : _automBackdropPeaks(g, source, total);
  let image = null;
  if (p && p.cols) {
    image = document.createElement('canvas');
    image.width = Math.max(1, Math.round(g.W * dpr));
    image.height = Math.max(1, Math.round(g.H * dpr));
    const ctx = image.getContext('2d');
    ctx.scale(dpr, dpr);
    const mid = g.H / 2;
    const amp = AUTOM_WAVE_AMP * g.H / 2;
    ctx.fillStyle = AUTOM_WAVE_COLOR;
    for (let i = 0; i < p.cols; i++) {
      const lo = p.peaks[2 * i];
      const hi = p.peaks[2 * i + 1];
      if (!(hi >= lo)) continue;
      const top = mid - hi * amp;
      ctx.fillRect(i, top, 1, Math.max(1, (hi - lo) * amp));
    }
  }
  _automBackdropCache = { source, W: g.W, H: g.H, dpr, zoom: _automZoom, scrollX: _automScrollX, total, image };
  return image;
}

// ---- Grids -------------------------------------------------------------------------------------

function _automDrawXGrid(ctx, g) {
  const pos = _automGridPositions();
  const strong = new Path2D();
  const weak = new Path2D();
  const numbers = [];
  pos.forEach((x, i) => {
    const px = Math.round(_automXToPx(x, g)) + 0.5;
    if (px < -1 || px > g.W + 1) return;
    const path = i % automDivision === 0 ? strong : weak;
    path.moveTo(px, 0);
    path.lineTo(px, g.H);
    if (automDivision <= 4 && i > 0) numbers.push([i, px]);
  });
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(204,68,255,0.30)';
  ctx.stroke(strong);
  ctx.strokeStyle = 'rgba(204,68,255,0.13)';
  ctx.stroke(weak);
  ctx.font = '9px sans-serif';
  ctx.textAlign = 'left';
  ctx.fillStyle = 'rgba(204,68,255,0.55)';
  for (const [i, px] of numbers) ctx.fillText(String(i), px + 3, g.H - 8);
}

function _automDrawYGrid(ctx, g, key) {
  const divs = automYGridDivs;
  const dashed = new Path2D();
  const middle = new Path2D();
  const labels = [];
  for (let i = 0; i <= divs; i++) {
    const v = i / divs;
    const py = _automVToPx(v, g);
    const path = 2 * i === divs ? middle : dashed;
    path.moveTo(0, py);
    path.lineTo(g.W, py);
    if (divs <= 12 || i % 2 === 0) {
      labels.push([key === 'pitch' ? _automStText(_pitchYToSt(_automVToY(key, v)), false) : Math.round(100 * v) + '%', py]);
    }
  }
  ctx.setLineDash([3, 4]);
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(0,204,180,0.14)';
  ctx.stroke(dashed);
  ctx.setLineDash([]);
  ctx.lineWidth = 1.5;
  ctx.strokeStyle = 'rgba(0,204,180,0.35)';
  ctx.stroke(middle);
  ctx.font = '9px sans-serif';
  ctx.textAlign = 'right';
  ctx.fillStyle = 'rgba(0,204,180,0.6)';
  for (const [text, py] of labels) ctx.fillText(text, g.W - 4, py - 2);
}

// Semitones as a signed text ("+12st", "0st", "-3.5st"); the note name in pitch scale mode when asked.
function _automStText(st, noteName) {
  if (noteName && _automPitchScaleMode()) {
    const name = _pitchStToNoteName(Math.round(st));
    if (name) return String(name);
  }
  const r = Math.round(st * 10) / 10;
  return (r > 0 ? '+' : '') + (Object.is(r, -0) ? 0 : r) + 'st';
}

// The note grid of the comb lane in note mode and the pitch lane in scale mode.
function _automDrawNoteGrid(ctx, g, key) {
  let lines = null;
  let rgb = '';
  if (key === 'combFreq' && _automCombNoteMode()) {
    const tuning = _combFreqTuning;
    const list = _combFreqNoteList(tuning) || [];
    const noScale = !_combFreqScale;
    rgb = '224,64,204';
    lines = list.map((n) => ({ y: n.y, root: !!n.isRoot, octave: false, black: AUTOM_BLACK_KEYS.includes(n.semi),
      name: n.isRoot || (noScale && n.semi === 0) ? n.name : '' }));
  } else if (key === 'pitch' && _automPitchScaleMode()) {
    const sts = _pitchAllowedSts() || [];
    const root = _pitchRoot;
    rgb = '176,64,255';
    lines = sts.map((st) => {
      const cls = (((60 + root + st) % 12) + 12) % 12;
      const isRoot = ((st % 12) + 12) % 12 === 0;
      const octave = cls === 0;
      return { y: _pitchStToY(st), root: isRoot, octave, black: AUTOM_BLACK_KEYS.includes(cls),
        name: isRoot || octave ? String(_pitchStToNoteName(st) || '') : '' };
    });
  }
  if (!lines) return;
  ctx.font = '9px sans-serif';
  ctx.textAlign = 'left';
  for (const l of lines) {
    const v = _automYToV(key, l.y);
    if (v < -0.001 || v > 1.001) continue;
    const py = _automVToPx(v, g);
    const solid = l.root || l.octave;
    const alpha = l.root ? 0.55 : l.octave ? 0.4 : l.black ? 0.1 : 0.2;
    ctx.setLineDash(solid ? [] : [2, 4]);
    ctx.lineWidth = l.root ? 1.5 : 1;
    ctx.strokeStyle = 'rgba(' + rgb + ',' + alpha + ')';
    ctx.beginPath();
    ctx.moveTo(0, py);
    ctx.lineTo(g.W, py);
    ctx.stroke();
    if (l.name) {
      ctx.fillStyle = 'rgba(' + rgb + ',0.8)';
      ctx.fillText(l.name, 40, py - 2);
    }
  }
  ctx.setLineDash([]);
}

// ---- Lanes -------------------------------------------------------------------------------------

// The list in time order (the evaluation reads an unsorted list sorted, so the drawing does too).
function _automSortedPoints(pts) {
  for (let i = 1; i < pts.length; i++) {
    if (pts[i].x < pts[i - 1].x) return pts.slice().sort((a, b) => a.x - b.x);
  }
  return pts;
}

// Adds a lane's line to a path, from x = 0 to x = 1, each segment as the evaluation computes it.
// toV maps a lane level to a display level.
function _automTraceLane(path, pts, g, toV) {
  const X = (x) => _automXToPx(x, g);
  const Y = (y) => _automVToPx(toV(y), g);
  const first = pts[0];
  path.moveTo(Math.min(X(0), X(first.x)), Y(first.y));
  path.lineTo(X(first.x), Y(first.y));
  for (let i = 0; i + 1 < pts.length; i++) {
    const a = pts[i];
    const b = pts[i + 1];
    const x0 = X(a.x);
    const x1 = X(b.x);
    const y1 = Y(b.y);
    const width = x1 - x0;
    let straight = (x0 < -1 && x1 < -1) || (x0 > g.W + 1 && x1 > g.W + 1) || width < 2;
    if (!straight && !_automIsHermite(a, b)) {
      straight = Math.abs(y1 - Y(a.y)) < 0.5 || Math.abs(_automTension(a)) < 0.01;
    }
    if (!straight) {
      const steps = width < 20 ? 24 : 40;
      for (let s = 1; s < steps; s++) {
        const al = s / steps;
        path.lineTo(x0 + width * al, Y(_automClamp01(_automEvalSegmentY(al, a, b))));
      }
    }
    path.lineTo(x1, y1);
  }
  const last = pts[pts.length - 1];
  path.lineTo(Math.max(X(1), X(last.x)), Y(last.y));
}

// The fill under a traced lane and its line.
function _automStrokeLane(ctx, pts, g, toV, fillAlpha, color) {
  const line = new Path2D();
  _automTraceLane(line, pts, g, toV);
  const fill = new Path2D(line);
  fill.lineTo(Math.max(_automXToPx(1, g), _automXToPx(pts[pts.length - 1].x, g)), g.H);
  fill.lineTo(Math.min(_automXToPx(0, g), _automXToPx(pts[0].x, g)), g.H);
  fill.closePath();
  ctx.globalAlpha = fillAlpha;
  ctx.fillStyle = color;
  ctx.fill(fill);
  ctx.globalAlpha = 1;
  ctx.strokeStyle = color;
  ctx.stroke(line);
}

// The other enabled lanes, faintly and without view transform: the active module's, or every
// module's with Show All.
function _automDrawOverlays(ctx, g, key) {
  const active = AUTOM_PARAMS[key];
  const module = active ? active.module : selectedAutomModule;
  const same = (y) => y;
  ctx.font = 'bold 9px sans-serif';
  ctx.textAlign = 'right';
  ctx.lineWidth = 1.5;
  for (const k of _AUTOM_PARAM_LIST) {
    if (k === key || !automEnabled[k]) continue;
    const e = AUTOM_PARAMS[k];
    if (!_automShowAllOverlay && e.module !== module) continue;
    const raw = automEnvelopes[k];
    if (!raw || raw.length < 2) continue;
    const pts = _automSortedPoints(raw);
    const line = new Path2D();
    _automTraceLane(line, pts, g, same);
    const fill = new Path2D(line);
    fill.lineTo(Math.max(_automXToPx(1, g), _automXToPx(pts[pts.length - 1].x, g)), g.H);
    fill.lineTo(Math.min(_automXToPx(0, g), _automXToPx(pts[0].x, g)), g.H);
    fill.closePath();
    ctx.fillStyle = e.color || '#888888';
    ctx.strokeStyle = ctx.fillStyle;
    ctx.globalAlpha = 0.04;
    ctx.fill(fill);
    ctx.globalAlpha = 0.4;
    ctx.setLineDash([4, 3]);
    ctx.stroke(line);
    ctx.setLineDash([]);
    const last = pts[pts.length - 1];
    ctx.fillText(e.label, Math.min(g.W - 4, _automXToPx(last.x, g) - 4), _automVToPx(last.y, g) - 6);
    ctx.globalAlpha = 1;
  }
}

// A point's value text: semitones (or the note name) for the pitch lane, else the display scale.
function _automPointLabel(key, y) {
  if (key === 'pitch') {
    const st = Math.round(_pitchYToSt(y));
    return _automStText(st, true);
  }
  return _automNodeLabel(key, y);
}

// Standard mode: fill, line, points, labels, selection rings, marquee, handles and diamonds.
function _automDrawLane(ctx, g, key, color) {
  const pts = automEnvelopes[key] || [];
  if (!pts.length) return;
  const toV = (y) => _automYToV(key, y);
  const sorted = _automSortedPoints(pts);
  ctx.lineWidth = 2;
  _automStrokeLane(ctx, sorted, g, toV, 0.07, color);
  const onCanvas = (px) => px >= -AUTOM_POINT_SKIP_PX && px <= g.W + AUTOM_POINT_SKIP_PX;

  // Points: one stamped disc each, the dragged one larger and white on top.
  const disc = vlmCanvasSprite('point' + color, 14, (c, m) => {
    c.beginPath();
    c.arc(m, m, 5, 0, 2 * Math.PI);
    c.fillStyle = color;
    c.fill();
    c.lineWidth = 1.5;
    c.strokeStyle = '#ffffff';
    c.stroke();
  });
  pts.forEach((p, i) => {
    const px = _automXToPx(p.x, g);
    if (i === _automDragIndex || !onCanvas(px)) return;
    vlmStampSprite(ctx, disc, 14, px, _automVToPx(toV(p.y), g));
  });
  const dragged = pts[_automDragIndex];
  if (dragged) {
    ctx.beginPath();
    ctx.arc(_automXToPx(dragged.x, g), _automVToPx(toV(dragged.y), g), 7, 0, 2 * Math.PI);
    ctx.fillStyle = '#ffffff';
    ctx.fill();
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = '#ffffff';
    ctx.stroke();
  }

  // Value labels on dark pills, inside the canvas and at least 11 px from the top.
  ctx.font = 'bold 10px sans-serif';
  ctx.textAlign = 'center';
  const labels = [];
  pts.forEach((p) => {
    const px = _automXToPx(p.x, g);
    if (!onCanvas(px)) return;
    const text = _automPointLabel(key, p.y);
    if (!text) return;
    const w = ctx.measureText(text).width + 8;
    const cx = Math.min(g.W - w / 2 - 1, Math.max(w / 2 + 1, px));
    const cy = Math.max(11, _automVToPx(toV(p.y), g) - 14);
    labels.push({ text, cx, cy, w });
  });
  ctx.beginPath();
  for (const l of labels) ctx.rect(l.cx - l.w / 2, l.cy - 7, l.w, 13);
  ctx.fillStyle = 'rgba(10,12,15,0.72)';
  ctx.fill();
  ctx.fillStyle = color;
  for (const l of labels) ctx.fillText(l.text, l.cx, l.cy + 3.5);

  // Selection rings with a glow, and the count.
  if (_automSelectedNodes.size) {
    ctx.save();
    ctx.shadowColor = 'rgba(255,255,255,0.8)';
    ctx.shadowBlur = 8;
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    for (const i of _automSelectedNodes) {
      const p = pts[i];
      if (!p) continue;
      const px = _automXToPx(p.x, g);
      const py = _automVToPx(toV(p.y), g);
      ctx.moveTo(px + 11, py);
      ctx.arc(px, py, 11, 0, 2 * Math.PI);
    }
    ctx.stroke();
    ctx.restore();
    _automSelectedCount(ctx, g, _automSelectedNodes.size);
  }
  if (_automMarquee) _automDrawMarquee(ctx, g, _automMarquee);

  // Tangent handles of Hermite segments.
  for (let i = 0; i < pts.length; i++) {
    for (const side of ['in', 'out']) {
      const h = _automHandlePos(pts, i, side, key);
      if (!h) continue;
      const active = _automHandleDrag && _automHandleDrag.point === i && _automHandleDrag.side === side;
      const px = _automXToPx(pts[i].x, g);
      const py = _automVToPx(toV(pts[i].y), g);
      const hx = _automXToPx(h.x, g);
      const hy = _automVToPx(h.v, g);
      ctx.strokeStyle = active ? '#ffffff' : color;
      ctx.fillStyle = ctx.strokeStyle;
      ctx.lineWidth = active ? 2 : 1;
      ctx.beginPath();
      ctx.moveTo(px, py);
      ctx.lineTo(hx, hy);
      ctx.stroke();
      ctx.fillRect(hx - 4, hy - 4, 8, 8);
    }
  }

  // Tension diamonds: dim or amber with a glow, stamped; the dragged one larger and white.
  const dim = vlmCanvasSprite('diamond-dim', 12, (c, m) => {
    c.fillStyle = 'rgba(255,160,80,0.28)';
    c.fill(_automDiamondPath(new Path2D(), m, m, 5));
  });
  const curved = vlmCanvasSprite('diamond-curved', 24, (c, m) => {
    c.shadowColor = 'rgba(255,160,80,0.9)';
    c.shadowBlur = 6;
    c.fillStyle = 'rgba(255,160,80,0.70)';
    c.fill(_automDiamondPath(new Path2D(), m, m, 5));
  });
  const dragSeg = _automTensionDrag ? _automTensionDrag.seg : -1;
  for (let i = 0; i + 1 < pts.length; i++) {
    const d = _automDiamondPos(pts, i, key);
    if (!d) continue;
    const px = _automXToPx(d.x, g);
    if (px < -8 || px > g.W + 8) continue;
    const py = _automVToPx(d.v, g);
    if (i === dragSeg) {
      ctx.fillStyle = '#ffffff';
      ctx.fill(_automDiamondPath(new Path2D(), px, py, 7));
    } else if (Math.abs(_automTension(pts[i])) < 0.015) {
      vlmStampSprite(ctx, dim, 12, px, py);
    } else {
      vlmStampSprite(ctx, curved, 24, px, py);
    }
  }
}

function _automDiamondPath(path, x, y, r) {
  path.moveTo(x, y - r);
  path.lineTo(x + r, y);
  path.lineTo(x, y + r);
  path.lineTo(x - r, y);
  path.closePath();
  return path;
}

function _automSelectedCount(ctx, g, n) {
  ctx.font = 'bold 10px sans-serif';
  ctx.textAlign = 'right';
  ctx.fillStyle = '#ffffff';
  ctx.fillText(n + ' selected', g.W - 8, g.H - 10);
}

function _automDrawMarquee(ctx, g, m) {
  const x0 = _automXToPx(Math.min(m.x0, m.x1), g);
  const x1 = _automXToPx(Math.max(m.x0, m.x1), g);
  const y0 = _automVToPx(Math.max(m.v0, m.v1), g);
  const y1 = _automVToPx(Math.min(m.v0, m.v1), g);
  ctx.fillStyle = 'rgba(255,255,255,0.06)';
  ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
  ctx.setLineDash([4, 3]);
  ctx.strokeStyle = 'rgba(255,255,255,0.8)';
  ctx.lineWidth = 1;
  ctx.strokeRect(x0, y0, x1 - x0, y1 - y0);
  ctx.setLineDash([]);
}

// Attractor mode: the summed curve over the visible window, each node's bell, stem, dot and
// number, the selection and the baseline.
function _automDrawAttractor(ctx, g, key) {
  const nodes = automAttrNodes[key] || [];
  const base = _automVToPx(_automYToV(key, 0.5), g);
  const Y = (y) => _automVToPx(_automYToV(key, y), g);
  ctx.setLineDash([5, 6]);
  ctx.strokeStyle = 'rgba(255,255,255,0.18)';
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(0, base);
  ctx.lineTo(g.W, base);
  ctx.stroke();
  ctx.setLineDash([]);
  nodes.forEach((n, i) => {
    const color = AUTOM_ATTR_COLORS[i % AUTOM_ATTR_COLORS.length];
    const sigma = n.sigma > 0 ? n.sigma : 0.08;
    const strength = typeof n.strength === 'number' ? n.strength : 1.0;
    const cx = _automXToPx(n.x, g);
    const half = Math.max(3, 6 * sigma * g.W * _automZoom);
    const a = Math.max(0, cx - half);
    const b = Math.min(g.W, cx + half);
    if (b > a) {
      const bell = new Path2D();
      const step = Math.max(1, (b - a) / 120);
      for (let px = a; ; px += step) {
        const q = Math.min(px, b);
        const d = (_automPxToX(q, g) - n.x) / sigma;
        const y = 0.5 + Math.exp(-0.5 * d * d) * (n.y - 0.5) * strength;
        if (q === a) bell.moveTo(q, Y(y));
        else bell.lineTo(q, Y(y));
        if (q >= b) break;
      }
      const fill = new Path2D(bell);
      fill.lineTo(b, base);
      fill.lineTo(a, base);
      fill.closePath();
      ctx.globalAlpha = 0.12;
      ctx.fillStyle = color;
      ctx.fill(fill);
      ctx.globalAlpha = 0.7;
      ctx.strokeStyle = color;
      ctx.lineWidth = 1.2;
      ctx.stroke(bell);
      ctx.globalAlpha = 1;
    }
  });
  // The summed curve, with a wide faint stroke under it for the glow.
  const steps = Math.max(200, Math.ceil(g.W));
  const curve = new Path2D();
  for (let s = 0; s <= steps; s++) {
    const px = (s / steps) * g.W;
    const py = Y(getAutomAttractorValue(key, _automPxToX(px, g)));
    if (s === 0) curve.moveTo(px, py);
    else curve.lineTo(px, py);
  }
  ctx.strokeStyle = 'rgba(255,255,255,0.12)';
  ctx.lineWidth = 6;
  ctx.stroke(curve);
  ctx.strokeStyle = 'rgba(255,255,255,0.85)';
  ctx.lineWidth = 1.8;
  ctx.stroke(curve);
  ctx.font = 'bold 10px sans-serif';
  ctx.textAlign = 'center';
  nodes.forEach((n, i) => {
    const color = AUTOM_ATTR_COLORS[i % AUTOM_ATTR_COLORS.length];
    const px = _automXToPx(n.x, g);
    const py = Y(n.y);
    ctx.setLineDash([2, 3]);
    ctx.strokeStyle = color;
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(px, base);
    ctx.lineTo(px, py);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.beginPath();
    ctx.arc(px, py, i === _automAttrHover ? 7 : 5, 0, 2 * Math.PI);
    ctx.fillStyle = color;
    ctx.fill();
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 1.5;
    ctx.stroke();
    ctx.fillStyle = '#ffffff';
    ctx.fillText(String(i + 1), px, py - 10);
    if (_automAttrSelectedNodes.has(i)) {
      ctx.beginPath();
      ctx.arc(px, py, 11, 0, 2 * Math.PI);
      ctx.stroke();
    }
  });
  if (_automAttrSelectedNodes.size) _automSelectedCount(ctx, g, _automAttrSelectedNodes.size);
  if (_automAttrMarquee) _automDrawMarquee(ctx, g, _automAttrMarquee);
}

// ---- Texts -------------------------------------------------------------------------------------

// The lane's texts at its top, middle and bottom (left edge).
function _automAxisLabels(key) {
  const e = AUTOM_PARAMS[key] || {};
  if (key === 'pitch') {
    return [1, 0.5, 0].map((v) => _automStText(_pitchYToSt(_automVToY(key, v)), true));
  }
  if (key === 'timeStretch') return [1, 0.5, 0].map((y) => Math.round(150 * y + 50) + '%');
  if (key === 'combFreq' && _automCombNoteMode()) {
    return [1, 0.5, 0].map((v) => {
      const r = _combFreqSnapY(_automVToY(key, v));
      return r && r.name ? String(r.name) : '';
    });
  }
  return [e.topLabel || '', e.midLabel || '', e.botLabel || ''];
}

function _automDrawAxisTexts(ctx, g, key, color) {
  const [top, mid, bot] = _automAxisLabels(key);
  ctx.font = '10px sans-serif';
  ctx.textAlign = 'left';
  ctx.fillStyle = color;
  ctx.globalAlpha = 0.6;
  ctx.fillText(top, 4, g.PAD + 4);
  ctx.fillText(mid, 4, g.H / 2 + 4);
  ctx.fillText(bot, 4, g.PAD + g.DH + 4);
  ctx.globalAlpha = 1;
}

// ---- Grid and view setters ---------------------------------------------------------------------

// Lights every grid, view and pitch-lane button from the state.
function _automSyncViewButtons() {
  const mark = (id, on) => {
    const el = document.getElementById(id);
    if (el) el.classList.toggle('active', !!on);
  };
  mark('automGridBtn', automGridOn);
  mark('automSnapBtn', automSnapOn);
  mark('automTripletBtn', automTriplet);
  mark('automYGridBtn', automYGridOn);
  mark('automYSnapBtn', automYSnapOn);
  mark('automShowAllBtn', _automShowAllOverlay);
  const group = (selector, attr, value) => {
    for (const b of document.querySelectorAll(selector)) b.classList.toggle('active', b.getAttribute(attr) === value);
  };
  group('[data-autom-div]', 'data-autom-div', String(automDivision));
  group('[data-autom-ydiv]', 'data-autom-ydiv', String(automYGridDivs));
  group('[data-draw-shape]', 'data-draw-shape', _automDrawShape);
  group('[data-slew]', 'data-slew', String(_automStepSlew));
  group('[data-pitch-range]', 'data-pitch-range', String(pitchEnvRange));
  const label = document.getElementById('automZoomLabel');
  if (label) label.textContent = _automZoomLabelText(_automZoom);
  _automUpdatePitchCenterDisplay();
}

function _automViewChanged() {
  _automSyncViewButtons();
  drawAutomCanvas();
}

function toggleAutomGrid() { automGridOn = !automGridOn; _automViewChanged(); }
function toggleAutomSnap() { automSnapOn = !automSnapOn; _automViewChanged(); }
function toggleAutomTriplet() { automTriplet = !automTriplet; _automViewChanged(); }
function toggleAutomYGrid() { automYGridOn = !automYGridOn; _automViewChanged(); }
function toggleAutomYSnap() { automYSnapOn = !automYSnapOn; _automViewChanged(); }
function toggleAutomShowAll() { _automShowAllOverlay = !_automShowAllOverlay; _automViewChanged(); }

function setAutomDivision(n) {
  if (AUTOM_DIVISIONS.includes(n)) automDivision = n;
  _automViewChanged();
}

function setAutomYDivision(n) {
  if (AUTOM_Y_DIVISIONS.includes(n)) automYGridDivs = n;
  _automViewChanged();
}

function setAutomDrawShape(shape) {
  if (AUTOM_DRAW_SHAPES.includes(shape)) _automDrawShape = shape;
  _automSyncViewButtons();
}

function setAutomStepSlew(fraction) {
  if (AUTOM_STEP_SLEWS.includes(fraction)) _automStepSlew = fraction;
  _automSyncViewButtons();
}

function automZoomIn() { _automSetZoom(_automZoom * 2, 0.5); }
function automZoomOut() { _automSetZoom(_automZoom / 2, 0.5); }

function automZoomFit() {
  _automScrollX = 0;
  _automSetZoom(1, 0);
}

// ---- Pitch lane --------------------------------------------------------------------------------

// Shows the range and centre groups only while the pitch lane is on the canvas, with the range lit
// and the centre in its present naming (a project load sets both without the setters, and scale
// mode may have changed since).
function _automSyncPitchGroups() {
  const show = activeAutomParam === 'pitch';
  if (show) {
    _automUpdatePitchCenterDisplay();
    for (const b of document.querySelectorAll('[data-pitch-range]')) {
      b.classList.toggle('active', b.getAttribute('data-pitch-range') === String(pitchEnvRange));
    }
  }
  if (show === _automPitchGroupsShown) return;
  _automPitchGroupsShown = show;
  for (const id of ['automPitchRangeGroup', 'automPitchCenterGroup']) {
    const el = document.getElementById(id);
    if (el) el.hidden = !show;
  }
}

function _automUpdatePitchCenterDisplay() {
  const el = document.getElementById('automPitchCenterDisplay');
  const text = _automStText(_pitchViewCenterSt, true);
  if (el && el.textContent !== text) el.textContent = text;
}

// Moves every pitch point so it keeps its semitone value under a new range and centre.
function _automConvertPitchPoints(range, centre) {
  const pts = automEnvelopes.pitch;
  if (!Array.isArray(pts)) return;
  for (const p of pts) {
    const st = _pitchYToSt(p.y);
    p.y = Math.min(1, Math.max(0, 0.5 + (st - centre) / (2 * range)));
  }
}

// The range buttons: sets the range and converts the points.
function pickPitchEnvRange(st) {
  if (!AUTOM_PITCH_RANGES.includes(st)) return;
  _automConvertPitchPoints(st, _pitchViewCenterSt);
  pitchEnvRange = st;
  _automViewChanged();
}

// Sets the range only (presets and projects hold points for the range they store).
function setPitchEnvRange(st) {
  if (AUTOM_PITCH_RANGES.includes(st)) pitchEnvRange = st;
  _automViewChanged();
}

// Moves the lane's centre by delta semitones; points beyond the new range stay at its edge.
function shiftPitchCenter(delta) {
  if (!Number.isFinite(delta)) return;
  const centre = _pitchViewCenterSt + delta;
  _automConvertPitchPoints(pitchEnvRange, centre);
  _pitchViewCenterSt = centre;
  _automViewChanged();
}

// ---- Fullscreen --------------------------------------------------------------------------------

// Shows the editor column as a card over the page (on = true/false, or a flip when omitted).
function toggleAutomFullscreen(on) {
  const want = typeof on === 'boolean' ? on : !_automFullscreen;
  if (want === _automFullscreen) return;
  const col = document.getElementById('automEditorCol');
  if (!col) return;
  _automFullscreen = want;
  if (want) {
    _automFsBackdrop = document.createElement('div');
    _automFsBackdrop.className = 'autom-fs-backdrop';
    _automFsBackdrop.addEventListener('click', () => toggleAutomFullscreen(false));
    document.body.appendChild(_automFsBackdrop);
    _automFsHomes = [col, document.getElementById('processingIndicator')].filter(Boolean).map((el) => {
      const mark = document.createComment('autom-fs-home');
      el.parentNode.insertBefore(mark, el);
      document.body.appendChild(el);
      return { el, mark };
    });
  } else {
    for (const { el, mark } of _automFsHomes) {
      mark.parentNode.insertBefore(el, mark);
      mark.remove();
    }
    _automFsHomes = [];
    if (_automFsBackdrop) _automFsBackdrop.remove();
    _automFsBackdrop = null;
  }
  document.body.classList.toggle('autom-fs-active', want);
  const btn = document.getElementById('automFullscreenBtn');
  if (btn) {
    btn.textContent = want ? '✕' : '⤢';
    btn.title = want ? AUTOM_FS_TITLE_ON : AUTOM_FS_TITLE_OFF;
  }
  const name = document.getElementById('automFsParamName');
  if (name) name.textContent = AUTOM_PARAMS[activeAutomParam] ? AUTOM_PARAMS[activeAutomParam].label : '';
  requestAnimationFrame(() => {
    _automSizeCanvases();
    drawAutomCanvas();
  });
}
