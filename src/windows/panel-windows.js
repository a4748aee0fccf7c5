// Pop-out windows, main window side: three editor panels can be detached into windows of their
// own. Each runs this same page with a `view` parameter (see child-window.js); while a panel is
// out, its inline copy here is hidden, and it comes back when the host reports the window gone.

// The pop-out views: label, size in logical px, the inline elements hidden while out, the button.
var _PANEL_WINDOW_CFG = Object.freeze({
  effects: Object.freeze({
    label: 'Effect Modules', width: 1200, height: 820,
    panels: Object.freeze(['effectsSectionPanel', 'effectsGrid']), button: 'effectsPopoutBtn',
  }),
  automation: Object.freeze({
    label: 'Parameter Automation', width: 1400, height: 820,
    panels: Object.freeze(['automPanel']), button: 'automPopoutBtn',
  }),
  posmap: Object.freeze({
    label: 'Playback Position Remapper', width: 1000, height: 800,
    panels: Object.freeze(['posmapPanel']), button: 'posmapPopoutBtn',
  }),
});
var PANEL_WINDOW_MIN_W = 520;       // smallest pop-out window, logical px
var PANEL_WINDOW_MIN_H = 400;
var PANEL_WINDOW_HEADROOM_PX = 80;  // kept free above and below a pop-out for the desktop's bars
var _openPanelWindows = {};         // view -> window handle ({ label, setFocus }) of each open pop-out
var _panelWindowsListening = false; // the window-destroyed listener is installed

function _panelWindowLabel(view) {
  return 'vlm-' + view;
}

// The pop-out's size on a monitor of `monitor` ({ size: { width, height } } in device px, scaleFactor);
// the configured size when the monitor is unknown.
function _panelWindowSize(cfg, monitor) {
  const size = monitor && monitor.size;
  const scale = monitor && _vlmFinite(monitor.scaleFactor) && monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
  if (!size || !_vlmFinite(size.width) || !_vlmFinite(size.height) || size.width <= 0 || size.height <= 0) {
    return { width: cfg.width, height: cfg.height };
  }
  return {
    width: Math.round(Math.min(cfg.width, size.width / scale)),
    height: Math.round(Math.min(cfg.height, size.height / scale - PANEL_WINDOW_HEADROOM_PX)),
  };
}

// One listener for the whole page: a destroyed pop-out returns its panel inline.
function _panelWindowsListen() {
  if (_panelWindowsListening) return;
  _panelWindowsListening = true;
  window.vlmHost.window.onDestroyed((label) => {
    for (const view of Object.keys(_PANEL_WINDOW_CFG)) {
      if (_panelWindowLabel(view) === label && _openPanelWindows[view]) _panelWindowGone(view);
    }
  }).catch((err) => {
    _panelWindowsListening = false;
    console.error('Pop-out window error:', err);
  });
}

function _panelWindowGone(view) {
  delete _openPanelWindows[view];
  _setPanelPoppedOut(view, false);
}

async function openPanelWindow(view, event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  if (!window.vlmHost) {
    window.open('?view=' + view, '_blank');
    return;
  }
  const cfg = Object.prototype.hasOwnProperty.call(_PANEL_WINDOW_CFG, view) ? _PANEL_WINDOW_CFG[view] : null;
  if (!cfg) return;
  const open = _openPanelWindows[view];
  if (open) {
    open.setFocus().catch((err) => console.error('Pop-out window error:', err));
    return;
  }
  // Taken before the first await: a second press meanwhile only focuses.
  const pending = { label: _panelWindowLabel(view), setFocus: () => Promise.resolve() };
  _openPanelWindows[view] = pending;
  _panelWindowsListen();
  let monitor = null;
  try {
    monitor = await window.vlmHost.window.current().currentMonitor();
  } catch (err) {
    monitor = null;
  }
  const size = _panelWindowSize(cfg, monitor);
  _setPanelPoppedOut(view, true);
  try {
    const handle = await window.vlmHost.window.open({
      label: pending.label,
      url: '/?view=' + view,
      title: 'VLM: ' + cfg.label,
      width: size.width,
      height: size.height,
      minWidth: PANEL_WINDOW_MIN_W,
      minHeight: PANEL_WINDOW_MIN_H,
    });
    // The window may already be gone again (closed at once): only a live entry takes the handle.
    if (_openPanelWindows[view] === pending) _openPanelWindows[view] = handle;
  } catch (err) {
    console.error('Pop-out window error:', err);
    if (_openPanelWindows[view] === pending) _panelWindowGone(view);
  }
}
window.openPanelWindow = openPanelWindow;

// Hides the view's inline panel while it is out (shows it again when not) and marks its button.
function _setPanelPoppedOut(view, poppedOut) {
  const cfg = _PANEL_WINDOW_CFG[view];
  if (!cfg) return;
  for (const id of cfg.panels) {
    const el = _vlmEl(id);
    if (!el) continue;
    // The remapper lives in the effects grid: popping out the effects hides only their columns.
    el.classList.toggle(id === 'effectsGrid' ? 'popout-effects-out' : 'popout-hidden', !!poppedOut);
  }
  const btn = _vlmEl(cfg.button);
  if (btn) btn.classList.toggle('popout-active', !!poppedOut);
  if (!poppedOut && view === 'automation') {
    // The pop-out drew at its own pixel ratio; the inline canvas is sized again once laid out.
    requestAnimationFrame(() => requestAnimationFrame(() => {
      _automSizeCanvases();
      drawAutomCanvas();
    }));
  }
}

// The "⧉ Pop Out" button of each view sits in its panel's heading.
function _installPanelPopoutButtons() {
  for (const view of Object.keys(_PANEL_WINDOW_CFG)) {
    const btn = _vlmEl(_PANEL_WINDOW_CFG[view].button);
    if (btn) btn.addEventListener('click', (event) => openPanelWindow(view, event));
  }
}

_installPanelPopoutButtons();
