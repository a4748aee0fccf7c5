// Pop-out windows, the window's own side: a page opened with `?view=` shows that one panel under a
// title bar that moves the window, and sends the keys pressed outside its inputs to the main window,
// whose shortcuts act there (a pop-out never plays). The main window turns them back into key presses.

var CHILD_KEY_EVENT = 'vlm:key';     // child -> main: a key pressed in a pop-out outside its inputs
var _childWindowView = null;         // this pop-out's view, null in the main window
var _keyForwardingInstalled = false; // the key listener (pop-out) or the event listener (main) is in place

// The view this page shows as a pop-out, or null (the main window, or an unknown view).
function _childWindowViewOf(search) {
  const view = new URLSearchParams(search).get('view');
  return view && Object.prototype.hasOwnProperty.call(_PANEL_WINDOW_CFG, view) ? view : null;
}

function _initChildWindowIfNeeded() {
  const view = _childWindowViewOf(location.search);
  if (!view) return;
  _childWindowView = view;
  const setUp = () => {
    document.body.classList.add('vlm-child-window', 'vlm-child-' + view);
    if (!document.querySelector('body > .child-window-titlebar')) {
      const bar = vlmMakeEl('div', 'child-window-titlebar', _PANEL_WINDOW_CFG[view].label);
      bar.setAttribute('data-window-drag-region', '');
      bar.addEventListener('pointerdown', _childTitlebarPress);
      document.body.insertBefore(bar, document.body.firstChild);
    }
    // After the other start-up steps: no collapsed state they restored may hide the panel.
    setTimeout(() => {
      for (const id of _PANEL_WINDOW_CFG[view].panels) {
        const panel = _vlmEl(id);
        if (panel) panel.classList.remove('panel-collapsed', 'panel-body-animating');
      }
    }, 0);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', setUp, { once: true });
  else setUp();
}

// A primary press on the title bar hands the move to the host, which follows the pointer.
function _childTitlebarPress(event) {
  if (event.button !== 0 || !window.vlmHost) return;
  event.preventDefault();
  window.vlmHost.window.current().startDragging().catch((err) => console.error('window drag:', err));
}

// True when a key press belongs to the focused field rather than to the shortcuts.
function _keyForwardTargetIsField(el) {
  if (!el || !el.tagName) return false;
  const tag = el.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select' || !!el.isContentEditable;
}

function _initKeyForwarding() {
  if (_keyForwardingInstalled || !window.vlmHost) return;
  _keyForwardingInstalled = true;
  // The head script's marking (this runs before init.js defines its helper).
  if (document.documentElement.classList.contains('vlm-child-window')) {
    // Capture phase on the window: seen before any other handler of the page.
    window.addEventListener('keydown', (event) => {
      if (_keyForwardTargetIsField(document.activeElement)) return;
      window.vlmHost.event.emit(CHILD_KEY_EVENT, {
        key: event.key,
        code: event.code,
        ctrlKey: event.ctrlKey,
        metaKey: event.metaKey,
        shiftKey: event.shiftKey,
        altKey: event.altKey,
      }).catch((err) => console.error('key forwarding:', err));
    }, true);
    return;
  }
  window.vlmHost.event.listen(CHILD_KEY_EVENT, (e) => _dispatchForwardedKey(e.payload))
    .catch((err) => { _keyForwardingInstalled = false; console.error('key forwarding:', err); });
}

// Main window: a key from a pop-out becomes a key press on this document, marked as forwarded.
function _dispatchForwardedKey(payload) {
  if (!payload || typeof payload.key !== 'string' || payload.key === '') return;
  const event = new KeyboardEvent('keydown', {
    key: payload.key,
    code: typeof payload.code === 'string' ? payload.code : '',
    ctrlKey: payload.ctrlKey === true,
    metaKey: payload.metaKey === true,
    shiftKey: payload.shiftKey === true,
    altKey: payload.altKey === true,
    bubbles: true,
    cancelable: true,
  });
  event.vlmForwarded = true;
  document.dispatchEvent(event);
}

_initChildWindowIfNeeded();
_initKeyForwarding();
