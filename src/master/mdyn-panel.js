// Master Dynamics panel: the floating panel over the "◈ Dynamics" button with the type buttons, the
// Amount knob, the limiter ceiling and switch, and the glow of the buttons that open it.

var MDYN_PANEL_MARGIN = 8;          // px kept between the panel and the window's edges, and above the button
var MDYN_PANEL_W0 = 360;            // px, the panel's width assumed before it has been laid out
var MDYN_PANEL_H0 = 240;            // px, its height likewise
var MDYN_KNOB_PX_PER_UNIT = 0.6;    // % of amount per pixel of upward drag
var MDYN_KNOB_WHEEL_STEP = 2;       // % per wheel notch
var MDYN_KNOB_SIZE = 80;            // CSS px, the knob canvas
var _mdynPanelPinned = false;       // the header was dragged: the panel stays where it was put
var _mdynPanelDrag = null;          // { dx, dy }: pointer offset into the panel during a header drag
var _mdynKnobDrag = null;           // { y0, start }: press position (px) and amount (%) during a knob drag

function _mdynEl(id) {
  return document.getElementById(id);
}

// ---- opening and placement --------------------------------------------------------------------

function mdynOpen() {
  const panel = _mdynEl('masterDynPanel');
  if (!panel) return;
  masterDynState.open = true;
  _mdynEl('masterDynBackdrop').hidden = false;
  panel.hidden = false;
  mdynPositionPanel();
  _mdynMarkMeterStale();
  mdynUpdateUI();
  mdynUpdateBtn();
  // The meter may have been stopped while the performance view hides the analyser row.
  _mdynStartMeter();
}

function mdynClose() {
  const panel = _mdynEl('masterDynPanel');
  if (!panel) return;
  masterDynState.open = false;
  panel.hidden = true;
  _mdynEl('masterDynBackdrop').hidden = true;
  _mdynKnobDrag = null;
  _mdynPanelDrag = null;
  mdynUpdateBtn();
  if (_vorlithShowing()) _mdynStopMeter();
}

function mdynTogglePanel() {
  if (masterDynState.open) mdynClose();
  else mdynOpen();
}

// Panel placement over a button: centred on it, bottom `margin` above it, kept `margin` inside the
// window. Rectangles in CSS px; returns the panel's left and top.
function _mdynPlaceOver(btn, w, h, winW, winH, margin) {
  let left = btn.left + btn.width / 2 - w / 2;
  let top = btn.top - margin - h;
  left = Math.max(margin, Math.min(left, winW - w - margin));
  top = Math.max(margin, Math.min(top, winH - h - margin));
  return { left, top };
}

function mdynPositionPanel() {
  const panel = _mdynEl('masterDynPanel');
  const btn = _mdynEl('masterDynBtn');
  if (!panel || !btn || _mdynPanelPinned) return;
  const w = panel.offsetWidth || MDYN_PANEL_W0;
  const h = panel.offsetHeight || MDYN_PANEL_H0;
  const pos = _mdynPlaceOver(btn.getBoundingClientRect(), w, h, window.innerWidth, window.innerHeight, MDYN_PANEL_MARGIN);
  panel.style.left = pos.left + 'px';
  panel.style.top = pos.top + 'px';
}

// ---- refreshes ----------------------------------------------------------------------------------

function mdynUpdateBtn() {
  const active = masterDynState.open || _mdynIsActive();
  for (const id of ['masterDynBtn', 'masterFxDynBtn']) {
    const btn = _mdynEl(id);
    if (!btn) continue;
    btn.classList.toggle('mdyn-active', active);
    btn.classList.toggle('mdyn-bypassed', masterDynState.bypassed);
  }
}

function _mdynLimiterText(db) {
  return db.toFixed(1) + ' dB';
}

function mdynUpdateUI() {
  const s = masterDynState;
  const type = _mdynTypeKey(s.type);
  for (const btn of document.querySelectorAll('#masterDynPanel .mdyn-type-btn')) {
    btn.classList.toggle('mdyn-type-active', btn.dataset.mdynType === type);
  }
  const desc = _mdynEl('mdynTypeDesc');
  if (desc) desc.textContent = _MDYN_TYPES[type].desc;
  const bypass = _mdynEl('mdynBypassBtn');
  if (bypass) {
    bypass.textContent = s.bypassed ? '⚠ Bypassed' : 'Bypass';
    bypass.classList.toggle('mdyn-bypass-on', s.bypassed);
  }
  const label = _mdynEl('mdynAmountLabel');
  if (label) label.textContent = Math.round(s.amount) + '%';
  const slider = _mdynEl('mdynLimiterSlider');
  if (slider && parseFloat(slider.value) !== s.limiterThresh) slider.value = String(s.limiterThresh);
  const val = _mdynEl('mdynLimiterVal');
  if (val) val.textContent = _mdynLimiterText(s.limiterThresh);
  const sw = _mdynEl('mdynLimiterToggle');
  if (sw) {
    sw.classList.toggle('on', s.limiterEnabled);
    sw.setAttribute('aria-checked', String(s.limiterEnabled));
  }
  const vis = _mdynEl('mdynMeterVis');
  if (vis) vis.classList.toggle('mdyn-active-glow', _mdynIsActive());
  _mdynDrawKnob();
}

// ---- the Amount knob ------------------------------------------------------------------------------

var MDYN_KNOB_START = 0.75 * Math.PI;  // rad, where the arc begins (lower left)
var MDYN_KNOB_SWEEP = 1.5 * Math.PI;   // rad, the arc's extent

function _mdynDrawKnob() {
  const canvas = _mdynEl('mdynAmountCanvas');
  if (!canvas) return;
  const dpr = window.devicePixelRatio || 1;
  const px = Math.round(MDYN_KNOB_SIZE * dpr);
  if (canvas.width !== px) canvas.width = px;
  if (canvas.height !== px) canvas.height = px;
  const ctx = canvas.getContext('2d');
  const w = MDYN_KNOB_SIZE;
  const c = w / 2;
  const r = 0.36 * w;
  const a = _vlmClamp(masterDynState.amount, 0, 100) / 100;
  const colour = masterDynState.type === 'smashed' ? '#ff4040' : '#ffa032';
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, w, w);
  ctx.lineCap = 'round';
  ctx.lineWidth = 6;
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.1)';
  ctx.beginPath();
  ctx.arc(c, c, r, MDYN_KNOB_START, MDYN_KNOB_START + MDYN_KNOB_SWEEP);
  ctx.stroke();
  const end = MDYN_KNOB_START + MDYN_KNOB_SWEEP * a;
  if (a > 0) {
    ctx.save();
    if (masterDynState.amount > 0.1) {
      ctx.shadowColor = colour;
      ctx.shadowBlur = 10;
    }
    ctx.strokeStyle = colour;
    ctx.beginPath();
    ctx.arc(c, c, r, MDYN_KNOB_START, end);
    ctx.stroke();
    ctx.restore();
  }
  const face = r - 8;
  const grad = ctx.createRadialGradient(c - face * 0.3, c - face * 0.3, face * 0.1, c, c, face);
  if (masterDynState.bypassed) {
    grad.addColorStop(0, '#5a5f6c');
    grad.addColorStop(1, '#3a3e48');
  } else {
    grad.addColorStop(0, '#363b47');
    grad.addColorStop(1, '#1a1d24');
  }
  ctx.fillStyle = grad;
  ctx.beginPath();
  ctx.arc(c, c, face, 0, 2 * Math.PI);
  ctx.fill();
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.18)';
  ctx.lineWidth = 1;
  ctx.stroke();
  ctx.strokeStyle = a > 0 ? colour : 'rgba(255, 255, 255, 0.7)';
  ctx.lineWidth = 2.5;
  ctx.beginPath();
  ctx.moveTo(c + Math.cos(end) * face * 0.25, c + Math.sin(end) * face * 0.25);
  ctx.lineTo(c + Math.cos(end) * face * 0.85, c + Math.sin(end) * face * 0.85);
  ctx.stroke();
}

// The amount a knob drag gives: the amount at the press plus 0.6 % per pixel of upward travel.
function _mdynKnobDragAmount(start, y0, y) {
  return _vlmClamp(start + (y0 - y) * MDYN_KNOB_PX_PER_UNIT, 0, 100);
}

function _mdynInstallKnob() {
  const canvas = _mdynEl('mdynAmountCanvas');
  if (!canvas) return;
  canvas.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    _mdynKnobDrag = { y0: e.clientY, start: masterDynState.amount };
  });
  window.addEventListener('mousemove', (e) => {
    if (!_mdynKnobDrag) return;
    _mdynSetAmount(_mdynKnobDragAmount(_mdynKnobDrag.start, _mdynKnobDrag.y0, e.clientY));
  });
  window.addEventListener('mouseup', () => { _mdynKnobDrag = null; });
  canvas.addEventListener('wheel', (e) => {
    if (e.deltaY === 0) return;
    e.preventDefault();
    _mdynSetAmount(masterDynState.amount + (e.deltaY < 0 ? MDYN_KNOB_WHEEL_STEP : -MDYN_KNOB_WHEEL_STEP));
  }, { passive: false });
  canvas.addEventListener('dblclick', () => _mdynSetAmount(0));
}

// ---- dragging the panel by its header -------------------------------------------------------------

function _mdynInstallHeaderDrag() {
  const header = _mdynEl('mdynHeader');
  const panel = _mdynEl('masterDynPanel');
  if (!header || !panel) return;
  header.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.target.closest('button')) return;
    e.preventDefault();
    const rect = panel.getBoundingClientRect();
    _mdynPanelDrag = { dx: e.clientX - rect.left, dy: e.clientY - rect.top };
  });
  window.addEventListener('mousemove', (e) => {
    if (!_mdynPanelDrag) return;
    const maxLeft = Math.max(0, window.innerWidth - panel.offsetWidth);
    const maxTop = Math.max(0, window.innerHeight - panel.offsetHeight);
    panel.style.left = _vlmClamp(e.clientX - _mdynPanelDrag.dx, 0, maxLeft) + 'px';
    panel.style.top = _vlmClamp(e.clientY - _mdynPanelDrag.dy, 0, maxTop) + 'px';
    _mdynPanelPinned = true;
  });
  window.addEventListener('mouseup', () => { _mdynPanelDrag = null; });
}

// ---- set-up ---------------------------------------------------------------------------------------

function _mdynBuildTypeButtons() {
  const row = _mdynEl('mdynTypeRow');
  if (!row) return;
  row.replaceChildren();
  for (const [key, t] of Object.entries(_MDYN_TYPES)) {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'mdyn-type-btn';
    btn.dataset.mdynType = key;
    btn.title = t.tip;
    btn.textContent = t.label;
    btn.addEventListener('click', () => mdynSetType(key));
    row.appendChild(btn);
  }
}

function _mdynInstallPanel() {
  _mdynBuildTypeButtons();
  const on = (id, type, fn) => {
    const el = _mdynEl(id);
    if (el) el.addEventListener(type, fn);
  };
  on('masterDynBtn', 'click', () => mdynTogglePanel());
  on('mdynMeterVis', 'click', () => mdynOpen());
  on('masterDynBackdrop', 'click', () => mdynClose());
  on('mdynCloseBtn', 'click', () => mdynClose());
  on('mdynBypassBtn', 'click', () => mdynToggleBypass());
  on('mdynLimiterToggle', 'click', () => mdynToggleLimiter());
  on('mdynLimiterSlider', 'input', (e) => mdynSetLimiterThresh(parseFloat(e.target.value)));
  _mdynInstallKnob();
  _mdynInstallHeaderDrag();
  window.addEventListener('resize', () => {
    _mdynMarkMeterStale();
    if (masterDynState.open) mdynPositionPanel();
  });
  mdynUpdateUI();
  mdynUpdateBtn();
}

document.addEventListener('DOMContentLoaded', _mdynInstallPanel);
