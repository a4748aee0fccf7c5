// Master EQ panel shell: opening and closing, compact and full-screen modes, dragging the compact
// panel by its header, re-centring on a resize, the header buttons and the factory preset menu.

var MEQ_PANEL_MARGIN = 8;           // px kept between the panel and the window's edges
var MEQ_PANEL_W0 = 560;             // px, the compact panel's width before it has been laid out
var MEQ_PANEL_H0 = 420;             // px, its height likewise
var MEQ_MENU_GAP = 4;               // px between the preset button and its menu
var _meqPanelPinned = false;        // the compact panel was dragged: it stays where it was put
var _meqPanelDrag = null;           // { dx, dy }: pointer offset into the panel during a header drag
var _meqPanelInstalled = false;     // header and curve listeners are attached

function _meqEl(id) {
  return document.getElementById(id);
}

// ---- opening and closing ------------------------------------------------------------------------

function meqOpen() {
  const panel = _meqEl('masterEQPanel');
  if (!panel) return;
  meqState.open = true;
  panel.hidden = false;
  panel.classList.add('meq-open');
  _meqSyncBypassBtn();
  meqSyncBtn();
  meqState.selectedBand = -1;
  meqBuildStrip();
  meqRefreshEditor();
  _meqPlacePanel();
  _meqInstallPanelGestures();
  // Keys go to the panel from the start (Tab to its controls, Escape closes it).
  panel.focus({ preventScroll: true });
  meqStartAnimLoop();
}

function meqClose() {
  const panel = _meqEl('masterEQPanel');
  meqState.open = false;
  meqState.fullscreen = false;
  _meqDrag = null;
  _meqHoverBand = -1;
  _meqPanelDrag = null;
  _meqPanelPinned = false;
  meqHideModPopover();
  meqClosePresetMenu();
  if (panel) {
    panel.classList.remove('meq-open', 'meq-fs');
    panel.hidden = true;
    panel.style.left = '';
    panel.style.top = '';
  }
  const backdrop = _meqEl('masterEQBackdrop');
  if (backdrop) backdrop.hidden = true;
  const expand = _meqEl('meqExpandBtn');
  if (expand) expand.textContent = '\u229e Expand';
  meqSyncBtn();
}

function meqTogglePanel() {
  if (meqState.open) meqClose();
  else meqOpen();
}

function meqToggleFullscreen() {
  const panel = _meqEl('masterEQPanel');
  if (!panel) return;
  meqState.fullscreen = !meqState.fullscreen;
  panel.classList.toggle('meq-fs', meqState.fullscreen);
  _meqEl('masterEQBackdrop').hidden = !meqState.fullscreen;
  _meqEl('meqExpandBtn').textContent = meqState.fullscreen ? '\u229f Compact' : '\u229e Expand';
  meqHideModPopover();
  meqRefreshEditor();
  if (!meqState.fullscreen) _meqPlacePanel();
  requestAnimationFrame(() => { if (meqState.open) meqDrawPanelCurve(); });
}

// ---- placement ----------------------------------------------------------------------------------

// Left and top that keep a w × h box inside the window by the margin (pinned to the margin when it
// does not fit).
function _meqClampBox(left, top, w, h, winW, winH, margin) {
  return {
    left: Math.max(margin, Math.min(left, winW - w - margin)),
    top: Math.max(margin, Math.min(top, winH - h - margin)),
  };
}

// The compact panel centred in the window; a dragged one stays where it was put, only pulled back
// inside a window that shrank past it. Full screen is placed by CSS.
function _meqPlacePanel() {
  const panel = _meqEl('masterEQPanel');
  if (!panel || meqState.fullscreen) return;
  const w = panel.offsetWidth || MEQ_PANEL_W0;
  const h = panel.offsetHeight || MEQ_PANEL_H0;
  const left = _meqPanelPinned ? parseFloat(panel.style.left) || 0 : (window.innerWidth - w) / 2;
  const top = _meqPanelPinned ? parseFloat(panel.style.top) || 0 : (window.innerHeight - h) / 2;
  const pos = _meqClampBox(left, top, w, h, window.innerWidth, window.innerHeight, MEQ_PANEL_MARGIN);
  panel.style.left = pos.left + 'px';
  panel.style.top = pos.top + 'px';
}

function _meqInstallPanelGestures() {
  if (_meqPanelInstalled) return;
  _meqPanelInstalled = true;
  _meqInstallCurve();
  const header = _meqEl('meqHeader');
  const panel = _meqEl('masterEQPanel');
  header.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || meqState.fullscreen || e.target.closest('button')) return;
    e.preventDefault();
    const rect = panel.getBoundingClientRect();
    _meqPanelDrag = { dx: e.clientX - rect.left, dy: e.clientY - rect.top };
  });
  window.addEventListener('mousemove', (e) => {
    if (!_meqPanelDrag) return;
    const pos = _meqClampBox(e.clientX - _meqPanelDrag.dx, e.clientY - _meqPanelDrag.dy, panel.offsetWidth, panel.offsetHeight,
      window.innerWidth, window.innerHeight, MEQ_PANEL_MARGIN);
    panel.style.left = pos.left + 'px';
    panel.style.top = pos.top + 'px';
    _meqPanelPinned = true;
  });
  window.addEventListener('mouseup', () => { _meqPanelDrag = null; });
}

// ---- preset menu --------------------------------------------------------------------------------

function _meqBuildPresetMenu() {
  const menu = _meqEl('meqPresetMenu');
  if (!menu) return;
  menu.replaceChildren();
  _MEQ_FACTORY_PRESETS.forEach((p, i) => {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = 'meq-preset-item';
    item.setAttribute('role', 'menuitem');
    const name = document.createElement('span');
    name.className = 'meq-preset-name';
    name.textContent = p.label;
    const desc = document.createElement('span');
    desc.className = 'meq-preset-desc';
    desc.textContent = p.desc;
    item.append(name, desc);
    item.addEventListener('click', () => {
      meqApplyFactoryPreset(i);
      const btn = _meqEl('meqPresetBtn');
      if (btn && meqState.open) btn.focus();
    });
    menu.appendChild(item);
  });
}

function meqTogglePresetMenu() {
  const menu = _meqEl('meqPresetMenu');
  const btn = _meqEl('meqPresetBtn');
  if (!menu || !btn) return;
  if (!menu.hidden) {
    meqClosePresetMenu();
    return;
  }
  menu.hidden = false;
  btn.setAttribute('aria-expanded', 'true');
  const r = btn.getBoundingClientRect();
  const pos = _meqClampBox(r.left, r.bottom + MEQ_MENU_GAP, menu.offsetWidth, menu.offsetHeight,
    window.innerWidth, window.innerHeight, MEQ_PANEL_MARGIN);
  menu.style.left = pos.left + 'px';
  menu.style.top = pos.top + 'px';
  const first = menu.querySelector('button');
  if (first) first.focus();
}

function meqClosePresetMenu() {
  const menu = _meqEl('meqPresetMenu');
  if (!menu || menu.hidden) return;
  menu.hidden = true;
  const btn = _meqEl('meqPresetBtn');
  if (btn) btn.setAttribute('aria-expanded', 'false');
}

// Up/Down move through the menu's items.
function _meqPresetMenuKey(e) {
  const items = [..._meqEl('meqPresetMenu').querySelectorAll('button')];
  const at = items.indexOf(document.activeElement);
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    const next = (at + (e.key === 'ArrowDown' ? 1 : -1) + items.length) % items.length;
    items[next].focus();
  } else if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    meqClosePresetMenu();
    _meqEl('meqPresetBtn').focus();
  }
}

// ---- set-up -------------------------------------------------------------------------------------

function _meqInstallPanel() {
  const on = (id, type, fn) => {
    const el = _meqEl(id);
    if (el) el.addEventListener(type, fn);
  };
  _meqBuildPresetMenu();
  on('masterEQBtn', 'click', () => meqTogglePanel());
  on('masterEQBackdrop', 'click', () => meqClose());
  on('meqCloseBtn', 'click', () => meqClose());
  on('meqBypassBtn', 'click', () => meqToggleBypass());
  on('meqResetBtn', 'click', () => meqReset());
  on('meqExpandBtn', 'click', () => meqToggleFullscreen());
  on('meqPresetBtn', 'click', () => meqTogglePresetMenu());
  on('meqPresetMenu', 'keydown', _meqPresetMenuKey);
  // A press outside the preset menu (and its button, which toggles it) closes it.
  document.addEventListener('mousedown', (e) => {
    const menu = _meqEl('meqPresetMenu');
    if (!menu || menu.hidden) return;
    if (menu.contains(e.target) || e.target.closest('#meqPresetBtn')) return;
    meqClosePresetMenu();
  }, true);
  // Escape closes the innermost of the popover and the panel.
  on('masterEQPanel', 'keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    if (!_meqEl('meqModPopover').hidden) meqHideModPopover();
    else meqClose();
  });
  window.addEventListener('resize', () => {
    if (!meqState.open) return;
    _meqPlacePanel();
    meqDrawPanelCurve();
  });
  _meqSyncBypassBtn();
  meqSyncBtn();
}

document.addEventListener('DOMContentLoaded', _meqInstallPanel);
