// The Vorlith view's folder pills, preset carousel and its tooltip. The track scrolls natively and
// by dragging; a drag never applies the item it ends on.

var _ppcPress = null;               // the press on the track: {x, scrollLeft, dragging}, null when none
var _ppcSuppressClick = false;      // the click that ends a drag is not an apply
var _ppcTipTimer = 0;               // the tooltip's pending show
var _ppcTipItem = null;             // the item the tooltip belongs to

var PPC_DRAG_START_PX = 5;          // a press becomes a drag after this much horizontal travel
var PPC_TIP_DELAY_MS = 400;         // hover time before the tooltip shows
var PPC_TIP_GAP_PX = 10;            // the tooltip sits this far above the track
var PPC_TIP_MAX_PX = 340;           // its widest
var PPC_TIP_EDGE_PX = 20;           // and it stays this far inside the view

// ---- folder pills ---------------------------------------------------------------------------------

function _vorlithBuildFolderPills() {
  const row = document.getElementById('vorlithFolderRow');
  if (!row) return;
  const shown = _folderNames.length > 1 || (_folderNames.length === 1 && _folderNames[0] !== VORLITH_ALL_FOLDER);
  row.hidden = !shown;
  if (!shown) {
    row.replaceChildren();
    return;
  }
  const pill = (label, folder) => {
    const btn = vlmMakeButton('pf-pill', label, '', () => {
      _activeFolder = folder;
      _vorlithFilterFolder(null);
      _vorlithBuildFolderPills();
    });
    btn.setAttribute('aria-pressed', folder === _activeFolder ? 'true' : 'false');
    if (folder === _activeFolder) btn.classList.add('pf-active');
    return btn;
  };
  row.replaceChildren(pill(VORLITH_ALL_FOLDER, null), ..._folderNames.map((f) => pill(f, f)));
}

// ---- carousel --------------------------------------------------------------------------------------

function _vorlithBuildCarousel() {
  _vorlithHidePresetTooltip();
  const items = document.getElementById('ppcItems');
  if (!items) return;
  const nodes = _presets.map((name, i) => {
    const item = vlmMakeEl('button', 'ppc-item');
    item.type = 'button';
    item.dataset.index = String(i);
    item.setAttribute('role', 'option');
    if (name !== VORLITH_NO_PRESET && _vorlithIsFavourite(name)) {
      item.appendChild(vlmMakeEl('span', 'ppc-fav', '★'));
      item.classList.add('ppc-favourite');
    }
    item.appendChild(vlmMakeEl('span', 'ppc-label', name));
    return item;
  });
  items.replaceChildren(...nodes);
  _vorlithShowSelection(false);
}

// Marks the selected item, writes its name below the carousel and brings it to the track's centre.
function _vorlithShowSelection(smooth) {
  const items = document.getElementById('ppcItems');
  const name = _presets[_presetIdx];
  const nameEl = document.getElementById('vorlithPresetName');
  const shown = name === undefined ? VORLITH_NO_PRESET : name;
  if (nameEl && nameEl.textContent !== shown) nameEl.textContent = shown;
  if (!items) return;
  let active = null;
  for (const item of items.children) {
    const on = Number(item.dataset.index) === _presetIdx;
    item.classList.toggle('ppc-active', on);
    item.setAttribute('aria-selected', on ? 'true' : 'false');
    if (on) active = item;
  }
  const track = document.getElementById('ppcTrack');
  if (!active || !track) return;
  const left = active.offsetLeft + active.offsetWidth / 2 - track.clientWidth / 2;
  track.scrollTo({ left: Math.max(0, left), behavior: smooth ? 'smooth' : 'auto' });
}

function _ppcItemOf(target) {
  const item = target instanceof Element ? target.closest('.ppc-item') : null;
  const items = document.getElementById('ppcItems');
  return item && items && items.contains(item) ? item : null;
}

function _ppcClick(e) {
  const item = _ppcItemOf(e.target);
  if (!item) return;
  const index = Number(item.dataset.index);
  if (e.ctrlKey || e.metaKey) {
    const name = _presets[index];
    if (name === VORLITH_NO_PRESET) return;
    const entry = _vorlithPresetEntry(name);
    _toggleFavorite(name, entry ? entry.packId : undefined);
    _presetIdx = index;
    _refreshPresetList();
    return;
  }
  _applyPreset(index);
}

// ‹ and ›: the neighbour is selected, not applied, and its tooltip shown.
function _ppcStep(delta) {
  _selectPreset(_presetIdx + delta);
  const items = document.getElementById('ppcItems');
  const item = items ? items.children[_presetIdx] : null;
  if (!item) return;
  const r = item.getBoundingClientRect();
  _vorlithShowPresetTooltip(item, r.left + r.width / 2);
}

// A press on the track turns into a drag-scroll once it has moved 5 px sideways.
function _ppcPointerDown(e) {
  _ppcSuppressClick = false;
  if (e.button !== 0) return;
  const track = document.getElementById('ppcTrack');
  _ppcPress = { x: e.clientX, scrollLeft: track.scrollLeft, dragging: false };
}

function _ppcPointerMove(e) {
  if (!_ppcPress) return;
  const dx = e.clientX - _ppcPress.x;
  if (!_ppcPress.dragging && Math.abs(dx) < PPC_DRAG_START_PX) return;
  if (!_ppcPress.dragging) {
    _ppcPress.dragging = true;
    _vorlithHidePresetTooltip();
    document.getElementById('ppcTrack').classList.add('ppc-dragging');
  }
  document.getElementById('ppcTrack').scrollLeft = _ppcPress.scrollLeft - dx;
}

function _ppcPointerUp() {
  if (!_ppcPress) return;
  if (_ppcPress.dragging) {
    _ppcSuppressClick = true;
    document.getElementById('ppcTrack').classList.remove('ppc-dragging');
    // A release off the track ends in no click there: the next click is a click again.
    setTimeout(() => { _ppcSuppressClick = false; }, 0);
  }
  _ppcPress = null;
}

// ---- tooltip ---------------------------------------------------------------------------------------

// Shows the tooltip of an item above the track, centred on x, when there is something to say: the
// full name of a truncated label, the artist, the description. Everything goes in as text.
function _vorlithShowPresetTooltip(item, x) {
  _vorlithHidePresetTooltip();
  const tip = document.getElementById('vorlithPresetTooltip');
  const track = document.getElementById('ppcTrack');
  const overlay = document.getElementById('vorlithOverlay');
  const name = _presets[Number(item.dataset.index)];
  if (!tip || !track || !overlay || name === undefined || name === VORLITH_NO_PRESET) return;
  const label = item.querySelector('.ppc-label');
  const truncated = !!label && label.scrollWidth > label.clientWidth + 1;
  const info = _vorlithPresetInfo(name);
  if (!truncated && !info.artist && !info.description) return;
  const parts = [];
  if (truncated || info.artist) {
    const head = vlmMakeEl('div', 'vpt-head');
    if (truncated) head.appendChild(vlmMakeEl('div', 'vpt-name', name));
    if (info.artist) head.appendChild(vlmMakeEl('div', 'vpt-artist', 'by ' + info.artist));
    parts.push(head);
    if (info.description) parts.push(vlmMakeEl('div', 'vpt-desc', info.description));
  } else {
    parts.push(vlmMakeEl('div', 'vpt-text', info.description));
  }
  tip.replaceChildren(...parts);
  const view = overlay.getBoundingClientRect();
  const maxW = Math.max(0, Math.min(PPC_TIP_MAX_PX, view.width - 40));
  tip.style.maxWidth = maxW + 'px';
  tip.style.left = '0px';
  tip.style.top = '0px';
  tip.hidden = false;
  _ppcTipItem = item;
  // Placed in the view's coordinates once its size is known.
  const w = tip.offsetWidth;
  const h = tip.offsetHeight;
  const t = track.getBoundingClientRect();
  const left = _vlmClamp(x - w / 2, view.left + PPC_TIP_EDGE_PX, Math.max(view.left + PPC_TIP_EDGE_PX, view.right - PPC_TIP_EDGE_PX - w));
  const top = Math.max(view.top + PPC_TIP_EDGE_PX, t.top - PPC_TIP_GAP_PX - h);
  const parent = tip.offsetParent ? tip.offsetParent.getBoundingClientRect() : { left: 0, top: 0 };
  tip.style.left = Math.round(left - parent.left) + 'px';
  tip.style.top = Math.round(top - parent.top) + 'px';
}

function _vorlithHidePresetTooltip() {
  clearTimeout(_ppcTipTimer);
  _ppcTipTimer = 0;
  _ppcTipItem = null;
  const tip = document.getElementById('vorlithPresetTooltip');
  if (tip && !tip.hidden) {
    tip.hidden = true;
    tip.replaceChildren();
  }
}

function _ppcPointerOver(e) {
  const item = _ppcItemOf(e.target);
  if (!item || item === _ppcTipItem || _ppcPress) return;
  const from = e.relatedTarget instanceof Node ? e.relatedTarget : null;
  if (from && item.contains(from)) return;
  _vorlithHidePresetTooltip();
  _ppcTipItem = item;
  const x = e.clientX;
  _ppcTipTimer = setTimeout(() => {
    _ppcTipTimer = 0;
    if (item.isConnected) _vorlithShowPresetTooltip(item, x);
  }, PPC_TIP_DELAY_MS);
}

function _ppcPointerOut(e) {
  const item = _ppcItemOf(e.target);
  if (!item) return;
  const to = e.relatedTarget instanceof Node ? e.relatedTarget : null;
  if (to && item.contains(to)) return;
  if (item === _ppcTipItem) _vorlithHidePresetTooltip();
}

function _vorlithInstallCarousel() {
  const track = document.getElementById('ppcTrack');
  if (!track) return;
  track.addEventListener('pointerdown', _ppcPointerDown);
  window.addEventListener('pointermove', _ppcPointerMove);
  window.addEventListener('pointerup', _ppcPointerUp);
  window.addEventListener('pointercancel', _ppcPointerUp);
  // Runs before the items' own handling: the click that ends a drag goes nowhere.
  track.addEventListener('click', (e) => {
    if (!_ppcSuppressClick) return;
    _ppcSuppressClick = false;
    e.stopPropagation();
    e.preventDefault();
  }, true);
  track.addEventListener('click', _ppcClick);
  track.addEventListener('pointerover', _ppcPointerOver);
  track.addEventListener('pointerout', _ppcPointerOut);
  // A drag of the track is not a drag of the item's text or of the button.
  track.addEventListener('dragstart', (e) => e.preventDefault());
  const prev = document.getElementById('ppcPrev');
  if (prev) {
    prev.addEventListener('click', () => _ppcStep(-1));
    prev.addEventListener('pointerleave', _vorlithHidePresetTooltip);
  }
  const next = document.getElementById('ppcNext');
  if (next) {
    next.addEventListener('click', () => _ppcStep(1));
    next.addEventListener('pointerleave', _vorlithHidePresetTooltip);
  }
  _vorlithBuildCarousel();
}

document.addEventListener('DOMContentLoaded', _vorlithInstallCarousel);
