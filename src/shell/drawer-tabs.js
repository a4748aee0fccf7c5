// Drawer tabs: the tab bar (Transport, Master Controls) over the drawer body, which shows one pane
// at a time. Clicking the active tab folds the body away, any tab opens it again; switching while
// open cross-fades the panes and eases the height. The tab and the open state are remembered.

var _tdTabAnimating = false;    // the body is opening or closing; another open or close waits for it
var _tdTabSwitchTimer = 0;      // the pending pane change of a switch under way
var _tdTabSwitchAnims = [];     // the animations of that switch
var _TD_TABS = [['transport', 'Transport', 'Transport [T]'], ['master', 'Master Controls', 'Master Controls [M]']];
var _TD_TAB_KEY = 'topDrawerTab';   // local storage: "transport" or "master"
var _TD_OPEN_KEY = 'topDrawerOpen'; // local storage: "1" open, "0" closed (open when absent)
var _TD_EASE = 'cubic-bezier(0.4, 0, 0.2, 1)';
var _TD_BODY_MS = 320;          // the body's height when it opens or closes
var _TD_BODY_FADE_MS = 240;     // ... and its opacity
var _TD_PANE_OUT_MS = 80;       // the old pane fades out
var _TD_PANE_SWAP_MS = 95;      // then the new pane takes its place
var _TD_PANE_RESIZE_MS = 220;   // the body eases to the new pane's height
var _TD_PANE_IN_MS = 140;       // and the new pane fades in
var _TD_RESIZE_MIN_PX = 3;      // smaller height changes are not animated

function _tdTabBody() { return document.getElementById('topDrawerBody'); }

function _tdTabStore(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (err) {
    console.warn('[VLM] drawer state could not be stored:', err);
  }
}

function _tdTabRead(key) {
  try {
    return localStorage.getItem(key);
  } catch (err) {
    return null;
  }
}

function _tdTabBodyOpen() {
  const body = _tdTabBody();
  return !!body && !body.hidden;
}

function _tdTabCurrent() {
  const btn = document.querySelector('#tdTabBar .td-tab.active');
  return btn ? btn.dataset.tab : null;
}

function _tdTabMark(tab) {
  for (const btn of document.querySelectorAll('#tdTabBar .td-tab')) {
    const on = btn.dataset.tab === tab;
    btn.classList.toggle('active', on);
    btn.setAttribute('aria-selected', on ? 'true' : 'false');
  }
}

function _tdTabShowPane(tab) {
  const body = _tdTabBody();
  const target = document.getElementById('topPane-' + tab);
  for (const pane of body.querySelectorAll(':scope > .top-pane')) pane.classList.toggle('active', pane === target);
  return target;
}

function _tdTabUpdatePadding() {
  _tdUpdateBodyPadding();
}

// Runs the keyframes on el; resolves when they have played or their duration has passed, whichever
// comes first (a hidden page may hold its animations back). The animation is left in place, holding
// its last frame, for the caller to cancel.
function _tdTabAnimate(el, keyframes, ms, list) {
  if (typeof el.animate !== 'function' || window.matchMedia('(prefers-reduced-motion: reduce)').matches) {
    return Promise.resolve();
  }
  const anim = el.animate(keyframes, { duration: ms, easing: _TD_EASE, fill: 'forwards' });
  if (list) list.push(anim);
  return Promise.race([anim.finished.catch(() => {}), new Promise((resolve) => setTimeout(resolve, ms))])
    .then(() => anim);
}

function _tdTabOpenBody(tab) {
  const body = _tdTabBody();
  if (!_tdTabShowPane(tab)) return;
  _tdTabAnimating = true;
  body.hidden = false;
  const h = body.scrollHeight;
  body.style.overflow = 'hidden';
  Promise.all([
    _tdTabAnimate(body, [{ height: '0px' }, { height: h + 'px' }], _TD_BODY_MS),
    _tdTabAnimate(body, [{ opacity: 0 }, { opacity: 1 }], _TD_BODY_FADE_MS),
  ]).then((anims) => {
    for (const a of anims) if (a) a.cancel();
    body.style.removeProperty('overflow');
    _tdTabAnimating = false;
    _tdTabUpdatePadding();
  });
}

function _tdTabCloseBody() {
  const body = _tdTabBody();
  if (_tdTabAnimating) return;
  _tdTabAnimating = true;
  _tdTabStore(_TD_OPEN_KEY, '0');
  const h = body.offsetHeight;
  body.style.overflow = 'hidden';
  Promise.all([
    _tdTabAnimate(body, [{ height: h + 'px' }, { height: '0px' }], _TD_BODY_MS),
    _tdTabAnimate(body, [{ opacity: 1 }, { opacity: 0 }], _TD_BODY_FADE_MS),
  ]).then((anims) => {
    body.hidden = true;
    for (const a of anims) if (a) a.cancel();
    body.style.removeProperty('overflow');
    _tdTabAnimating = false;
    _tdTabUpdatePadding();
  });
}

function _tdTabCancelSwitch() {
  clearTimeout(_tdTabSwitchTimer);
  _tdTabSwitchTimer = 0;
  for (const a of _tdTabSwitchAnims) a.cancel();
  _tdTabSwitchAnims = [];
  const body = _tdTabBody();
  if (body && !_tdTabAnimating) body.style.removeProperty('overflow');
}

// With the body open: the old pane fades out, the new one takes its place and fades in while the
// body eases to its height. A switch still under way is called off first, also when the pane asked
// for is the one still showing.
function _tdTabSwitchPane(tab) {
  const body = _tdTabBody();
  const target = document.getElementById('topPane-' + tab);
  const current = body.querySelector(':scope > .top-pane.active');
  if (!target) return;
  _tdTabCancelSwitch();
  if (target === current) return;
  if (current) _tdTabAnimate(current, [{ opacity: 1 }, { opacity: 0 }], _TD_PANE_OUT_MS, _tdTabSwitchAnims);
  _tdTabSwitchTimer = setTimeout(() => {
    _tdTabSwitchTimer = 0;
    const from = body.offsetHeight;
    _tdTabCancelSwitch();
    _tdTabShowPane(tab);
    const to = body.offsetHeight;
    const anims = _tdTabSwitchAnims;
    const steps = [_tdTabAnimate(target, [{ opacity: 0 }, { opacity: 1 }], _TD_PANE_IN_MS, anims)];
    if (Math.abs(to - from) > _TD_RESIZE_MIN_PX) {
      body.style.overflow = 'hidden';
      steps.push(_tdTabAnimate(body, [{ height: from + 'px' }, { height: to + 'px' }], _TD_PANE_RESIZE_MS, anims));
    }
    requestAnimationFrame(_tdTabUpdatePadding);
    Promise.all(steps).then(() => {
      if (_tdTabSwitchAnims === anims) _tdTabCancelSwitch();
    });
  }, _TD_PANE_SWAP_MS);
}

// Shows a tab of the drawer. A click on the tab already showing folds the body away; with the
// body folded, any tab opens it.
function switchTopTab(tab) {
  const body = _tdTabBody();
  if (!body) return;
  const open = _tdTabBodyOpen();
  if (open && tab === _tdTabCurrent()) {
    _tdTabCloseBody();
    return;
  }
  if (!open && _tdTabAnimating) return;
  if (!document.getElementById('topPane-' + tab)) {
    if (!open) return;
  } else if (tab === 'master') {
    _syncMasterDrawer();
  }
  _tdTabMark(tab);
  if (open) _tdTabSwitchPane(tab);
  else _tdTabOpenBody(tab);
  _tdTabStore(_TD_TAB_KEY, tab);
  _tdTabStore(_TD_OPEN_KEY, '1');
}

function _tdTabMiniCanvas(id, label) {
  const canvas = document.createElement('canvas');
  canvas.id = id;
  canvas.className = 'td-mini-meter';
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', label);
  return canvas;
}

// The Transport pane: the mini spectrum, the transport row with the counter's mirror before its
// first separator, and the mini scope; then the tab bar before the drawer body.
function _tdTabBuild() {
  const body = _tdTabBody();
  if (!body) return null;
  if (!document.getElementById('topPane-transport')) {
    const pane = document.createElement('div');
    pane.id = 'topPane-transport';
    pane.className = 'top-pane td-transport-pane';
    const row = document.createElement('div');
    row.className = 'td-transport-row';
    row.appendChild(_tdTabMiniCanvas('tdMiniSpectrum', 'Spectrum'));
    const transport = document.getElementById('transportControls');
    if (transport) {
      const counter = document.createElement('span');
      counter.id = 'tdCounterDisplay';
      counter.className = 'transport-counter td-counter';
      counter.textContent = '0:00.000';
      transport.insertBefore(counter, transport.querySelector(':scope > .transport-sep'));
      row.appendChild(transport);
    }
    row.appendChild(_tdTabMiniCanvas('tdMiniScope', 'Scope'));
    pane.appendChild(row);
    body.appendChild(pane);
  }
  if (!document.getElementById('tdTabBar')) {
    const bar = document.createElement('div');
    bar.id = 'tdTabBar';
    bar.className = 'td-tab-bar';
    bar.setAttribute('role', 'tablist');
    bar.setAttribute('aria-label', 'Drawer');
    for (const [tab, label, tip] of _TD_TABS) {
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'td-tab';
      btn.dataset.tab = tab;
      btn.textContent = label;
      btn.title = tip;
      btn.setAttribute('role', 'tab');
      btn.setAttribute('aria-controls', 'topDrawerBody');
      btn.addEventListener('click', () => switchTopTab(tab));
      bar.appendChild(btn);
    }
    body.parentNode.insertBefore(bar, body);
  }
  return body;
}

// Applies the stored tab and open state without animation; any tab but Master Controls counts as
// Transport.
function initTopDrawer() {
  const body = _tdTabBuild();
  if (!body) return;
  const tab = _tdTabRead(_TD_TAB_KEY) === 'master' ? 'master' : 'transport';
  const open = _tdTabRead(_TD_OPEN_KEY) !== '0';
  if (tab === 'master') _syncMasterDrawer();
  _tdTabMark(tab);
  _tdTabShowPane(tab);
  body.hidden = !open;
  _tdTabUpdatePadding();
}

document.addEventListener('DOMContentLoaded', initTopDrawer);
