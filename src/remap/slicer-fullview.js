// The slicer's full view: a window-filling overlay with a large arrange canvas over the four effect
// lanes, its header controls, and the window handling while it is open (canvas measuring, the
// resize pinning, Escape and the wheel).

var _slicerFsOpen = false;
var _slicerFsNeedsMeasure = false;  // a canvas changed size; measure again before the next draw
var _slicerFsObserver = null;       // size observer of the canvases' boxes while open
var _slicerFsTimers = [];           // pending resize pins
var _slicerFsFrames = [];           // pending re-measures one frame after a pin
var SLICER_FS_PIN_DELAYS = Object.freeze([200, 500, 900]); // ms: the window manager settles late

function _slicerFsIsOpen() { return _slicerFsOpen; }

function _slicerFsCanvases() {
  const list = [_vlmEl('slicerFsCanvas'), _vlmEl('slicerFsCanvasOverlay')];
  for (const fx of SLICER_FX_KEYS) list.push(_vlmEl('slicerFsLane-' + fx));
  return list.filter(Boolean);
}

// Backing stores at CSS size × device pixel ratio; a canvas not laid out yet takes its parent's size.
function _slicerFsMeasure() {
  _slicerFsNeedsMeasure = false;
  const dpr = window.devicePixelRatio || 1;
  const big = _vlmEl('slicerFsCanvas');
  for (const c of _slicerFsCanvases()) {
    // The overlay lies exactly over the arrange canvas and takes its size.
    const src = c.id === 'slicerFsCanvasOverlay' && big ? big : c;
    let w = src.clientWidth;
    let h = src.clientHeight;
    if (!(w > 0) || !(h > 0)) {
      const parent = src.parentElement;
      w = parent ? parent.clientWidth : 0;
      h = parent ? parent.clientHeight : 0;
    }
    const bw = Math.max(1, Math.round(w * dpr));
    const bh = Math.max(1, Math.round(h * dpr));
    if (c.width !== bw) c.width = bw;
    if (c.height !== bh) c.height = bh;
  }
}

function _slicerFsMeasureIfNeeded() {
  if (_slicerFsNeedsMeasure) _slicerFsMeasure();
}

// The overlay at the window's pixel size, then measured and drawn one frame later.
function _slicerFsPin() {
  const overlay = _vlmEl('slicerFsOverlay');
  if (!overlay || !_slicerFsOpen) return;
  overlay.style.width = window.innerWidth + 'px';
  overlay.style.height = window.innerHeight + 'px';
  const frame = requestAnimationFrame(() => {
    _slicerFsFrames = _slicerFsFrames.filter((f) => f !== frame);
    if (!_slicerFsOpen) return;
    _slicerFsMeasure();
    _drawSlicerCanvas();
  });
  _slicerFsFrames.push(frame);
}

function _slicerFsOnResize() {
  _slicerFsPin();
  for (const ms of SLICER_FS_PIN_DELAYS) {
    const id = setTimeout(() => {
      _slicerFsTimers = _slicerFsTimers.filter((t) => t !== id);
      _slicerFsPin();
    }, ms);
    _slicerFsTimers.push(id);
  }
}

function _slicerFsOnKey(e) {
  if (e.key !== 'Escape' || !_slicerFsOpen) return;
  e.preventDefault();
  e.stopPropagation();
  closeSlicerFullscreen();
}

// The page behind must not scroll under the full view.
function _slicerFsOnWheel(e) { e.preventDefault(); }

function _slicerFsClearPending() {
  for (const id of _slicerFsTimers) clearTimeout(id);
  for (const f of _slicerFsFrames) cancelAnimationFrame(f);
  _slicerFsTimers = [];
  _slicerFsFrames = [];
}

function openSlicerFullscreen() {
  const overlay = _vlmEl('slicerFsOverlay');
  if (!overlay || _slicerFsOpen) return;
  // A drag on the small canvas does not carry over.
  _slicerEndDrag();
  _slicerFsOpen = true;
  const panelSel = _vlmEl('slicerDivisionSelect');
  const fsSel = _vlmEl('slicerFsDivSelect');
  if (panelSel && fsSel) fsSel.value = panelSel.value;
  _syncPosMapToggleUI();
  _updateSlicerFxBtns();
  _syncSlicerRandUI();
  overlay.classList.remove('slicer-fs-hidden');
  overlay.style.width = window.innerWidth + 'px';
  overlay.style.height = window.innerHeight + 'px';
  _slicerFsMeasure();
  if (typeof ResizeObserver === 'function') {
    _slicerFsObserver = new ResizeObserver(() => {
      _slicerFsNeedsMeasure = true;
      drawPosMapCanvas();
    });
    for (const c of _slicerFsCanvases()) if (c.parentElement) _slicerFsObserver.observe(c.parentElement);
  }
  overlay.addEventListener('wheel', _slicerFsOnWheel, { passive: false });
  document.addEventListener('keydown', _slicerFsOnKey, true);
  window.addEventListener('resize', _slicerFsOnResize);
  const close = _vlmEl('slicerFsCloseBtn');
  if (close) close.focus();
  _drawSlicerCanvas();
}

function closeSlicerFullscreen() {
  const overlay = _vlmEl('slicerFsOverlay');
  if (!_slicerFsOpen) return;
  if (_slicerDrag && _slicerDrag.which !== 'small') _slicerEndDrag();
  _slicerFsOpen = false;
  if (overlay) {
    overlay.classList.add('slicer-fs-hidden');
    overlay.removeEventListener('wheel', _slicerFsOnWheel, { passive: false });
  }
  document.removeEventListener('keydown', _slicerFsOnKey, true);
  window.removeEventListener('resize', _slicerFsOnResize);
  if (_slicerFsObserver) _slicerFsObserver.disconnect();
  _slicerFsObserver = null;
  _slicerFsClearPending();
  const tab = _vlmEl('slicerFsBtn');
  if (tab) tab.focus();
  drawPosMapCanvas();
}

// ---- header and lanes ---------------------------------------------------------------------------

function _slicerFsFillPresets() {
  const sel = _vlmEl('slicerFsPresetSelect');
  if (!sel || sel.options.length > 1) return;
  for (const [name, entry] of Object.entries(SLICER_PRESETS)) {
    const opt = document.createElement('option');
    opt.value = name;
    opt.textContent = entry.label;
    opt.title = entry.title;
    sel.appendChild(opt);
  }
}

function _slicerFsInstall() {
  // Every control redraws the full view after its operation.
  const click = (id, fn) => {
    const el = _vlmEl(id);
    if (el) el.addEventListener('click', () => { fn(); drawPosMapCanvas(); });
  };
  click('slicerFsBtn', () => (_slicerFsOpen ? closeSlicerFullscreen() : openSlicerFullscreen()));
  click('slicerFsCloseBtn', () => closeSlicerFullscreen());
  click('posMapToggleFs', () => togglePosMap());
  click('slicerFsResetBtn', () => resetSlicer());
  click('slicerFsRandomiseBtn', () => randomiseSlicer());
  click('slicerRandTripletBtnFs', () => toggleSlicerRandTriplet());
  click('slicerRandFxBtnFs', () => toggleSlicerRandFx());
  for (const fx of SLICER_FX_KEYS) {
    click('slicerFsPower-' + fx, () => toggleSlicerFxPower(fx));
    click('slicerFsReset-' + fx, () => resetSlicerFxEnvelope(fx));
  }
  const div = _vlmEl('slicerFsDivSelect');
  if (div) {
    div.addEventListener('change', () => {
      const panelSel = _vlmEl('slicerDivisionSelect');
      if (panelSel) panelSel.value = div.value;
      div.blur();
      onSlicerDivisionChange();
      drawPosMapCanvas();
    });
  }
  _slicerFsFillPresets();
  const presets = _vlmEl('slicerFsPresetSelect');
  if (presets) {
    presets.addEventListener('change', () => {
      const name = presets.value;
      presets.value = '';
      presets.blur();
      if (name) applySlicerPreset(name);
      drawPosMapCanvas();
    });
  }
}

vlmPanelSetups.push(_slicerFsInstall);
