// The Vorlith view's browse overlay: every folder of the active pack as a grid of tiles with a
// search, the pack's cover, a spotlight that follows the pointer and the tiles' tooltips.

var _pbTipTimer = 0;               // the tile tooltip's pending show
var _pbTipTile = null;             // the tile the tooltip belongs to
var _pbFocusTimer = 0;             // the search field's focus after opening

var PB_FOCUS_DELAY_MS = 120;       // the search takes the focus once the fade has begun
var PB_TIP_DELAY_MS = 400;         // hover time before a tile's tooltip shows
var PB_TIP_WIDTH_PX = 300;
var PB_TIP_EDGE_PX = 10;           // the tooltip stays this far inside the window
var PB_TIP_GAP_PX = 12;            // and sits this far above the pointer
var PB_LONG_NAME = 18;             // names longer than this always get their full name in the tooltip

function _vorlithBrowseOpen() {
  const overlay = document.getElementById('pbOverlay');
  return !!overlay && overlay.classList.contains('visible');
}

function _vorlithOpenBrowse() {
  const overlay = document.getElementById('pbOverlay');
  if (!overlay) return;
  const search = document.getElementById('pbSearch');
  if (search) search.value = '';
  _vorlithBrowseRebuild();
  overlay.classList.add('visible');
  clearTimeout(_pbFocusTimer);
  _pbFocusTimer = setTimeout(() => {
    _pbFocusTimer = 0;
    if (search && _vorlithBrowseOpen()) search.focus();
  }, PB_FOCUS_DELAY_MS);
}

function _vorlithCloseBrowse() {
  const overlay = document.getElementById('pbOverlay');
  if (!overlay) return;
  clearTimeout(_pbFocusTimer);
  _pbFocusTimer = 0;
  _pbHideTooltip();
  overlay.classList.remove('visible');
  const search = document.getElementById('pbSearch');
  if (search && document.activeElement === search) search.blur();
}

function _vorlithBrowseRebuild() {
  _vorlithBrowseCover();
  _vorlithBuildBrowseGrid();
}

// The active pack's cover art when a single pack with one is active, faintly behind the panel too.
// It goes in as an image source, never into a style.
function _vorlithBrowseCover() {
  const pack = _activePack !== 'all' && _activePack !== 'user' ? _vlmOwn(_installedPacks, _activePack) : undefined;
  const src = _vorlithText(_vlmOwn(pack, 'coverArtSrc'));
  for (const id of ['pbPackCover', 'pbPackBg']) {
    const img = document.getElementById(id);
    if (!img) continue;
    if (src) {
      if (img.getAttribute('src') !== src) img.src = src;
      img.hidden = false;
    } else {
      img.hidden = true;
      img.removeAttribute('src');
    }
  }
}

// Each folder's names that match the query, by match rank and then natural order, as tiles under a
// header; a line saying so when nothing matches.
function _vorlithBuildBrowseGrid() {
  const grid = document.getElementById('pbGrid');
  if (!grid) return;
  _pbHideTooltip();
  const search = document.getElementById('pbSearch');
  const typed = search ? search.value : '';
  const q = typed.trim().toLowerCase();
  const selected = _presets[_presetIdx];
  const frag = document.createDocumentFragment();
  let any = false;
  for (const folder of _folderNames) {
    const hits = [];
    for (const name of _folderMap.get(folder) || []) {
      const rank = _presetSearchRank(name, _vorlithPresetRecord(name), q);
      if (rank >= 0) hits.push({ name, rank });
    }
    if (hits.length === 0) continue;
    hits.sort((a, b) => a.rank - b.rank || _vorlithNameCompare(a.name, b.name));
    any = true;
    const group = vlmMakeEl('section', 'pb-group');
    group.appendChild(vlmMakeEl('h3', 'pb-group-title', folder));
    const tiles = vlmMakeEl('div', 'pb-tiles');
    for (const { name } of hits) {
      const tile = vlmMakeEl('button', 'pb-tile');
      tile.type = 'button';
      tile.dataset.name = name;
      if (name === selected) tile.classList.add('pb-active');
      if (_vorlithIsFavourite(name)) tile.appendChild(vlmMakeEl('span', 'pb-fav', '★'));
      tile.appendChild(vlmMakeEl('span', 'pb-tile-label', name));
      tiles.appendChild(tile);
    }
    group.appendChild(tiles);
    frag.appendChild(group);
  }
  if (!any) frag.appendChild(vlmMakeEl('div', 'pb-empty', 'No presets match “' + typed + '”'));
  grid.replaceChildren(frag);
}

function _pbTileOf(target) {
  const tile = target instanceof Element ? target.closest('.pb-tile') : null;
  const grid = document.getElementById('pbGrid');
  return tile && grid && grid.contains(tile) ? tile : null;
}

// A plain click returns the carousel to All with this preset selected and applies it; Ctrl or Cmd
// toggles its favourite.
function _pbTileClick(e) {
  const tile = _pbTileOf(e.target);
  if (!tile) return;
  const name = tile.dataset.name;
  if (e.ctrlKey || e.metaKey) {
    const entry = _vorlithPresetEntry(name);
    _toggleFavorite(name, entry ? entry.packId : undefined);
    _refreshPresetList();
    _vorlithBuildBrowseGrid();
    return;
  }
  _activeFolder = null;
  _vorlithFilterFolder(name);
  // A favourite of another pack is not among the active pack's presets: show every pack instead.
  if (_presets[_presetIdx] !== name) {
    _vorlithPackChoice = 'all';
    _refreshPresetList();
    _vorlithFilterFolder(name);
  }
  _vorlithBuildFolderPills();
  _vorlithCloseBrowse();
  if (_presets[_presetIdx] === name) _applyPreset(_presetIdx);
}

// ---- spotlight and tooltip ----------------------------------------------------------------------------

function _pbPointerMove(e) {
  const grid = document.getElementById('pbGrid');
  const g = grid.getBoundingClientRect();
  grid.style.setProperty('--mx', Math.round(e.clientX - g.left + grid.scrollLeft) + 'px');
  grid.style.setProperty('--my', Math.round(e.clientY - g.top + grid.scrollTop) + 'px');
  grid.style.setProperty('--spot-opacity', '1');
  grid.classList.add('pb-spot');
  const tile = _pbTileOf(e.target);
  if (!tile) return;
  const r = tile.getBoundingClientRect();
  tile.style.setProperty('--tx', Math.round(e.clientX - r.left) + 'px');
  tile.style.setProperty('--ty', Math.round(e.clientY - r.top) + 'px');
}

function _pbPointerOver(e) {
  const tile = _pbTileOf(e.target);
  if (!tile || tile === _pbTipTile) return;
  const from = e.relatedTarget instanceof Node ? e.relatedTarget : null;
  if (from && tile.contains(from)) return;
  _pbHideTooltip();
  tile.style.setProperty('--glow', '1');
  tile.classList.add('pb-lit');
  _pbTipTile = tile;
  const x = e.clientX;
  const y = e.clientY;
  _pbTipTimer = setTimeout(() => {
    _pbTipTimer = 0;
    if (tile.isConnected) _pbShowTooltip(tile, x, y);
  }, PB_TIP_DELAY_MS);
}

function _pbPointerOut(e) {
  const tile = _pbTileOf(e.target);
  if (!tile) return;
  const to = e.relatedTarget instanceof Node ? e.relatedTarget : null;
  if (to && tile.contains(to)) return;
  tile.style.setProperty('--glow', '0');
  tile.classList.remove('pb-lit');
  if (tile === _pbTipTile) _pbHideTooltip();
}

function _pbShowTooltip(tile, x, y) {
  const tip = document.getElementById('pbTooltip');
  const name = tile.dataset.name;
  if (!tip || typeof name !== 'string') return;
  const label = tile.querySelector('.pb-tile-label');
  const overflows = !!label && label.scrollWidth > label.clientWidth + 1;
  const info = _vorlithPresetInfo(name);
  const parts = [];
  if (overflows || name.length > PB_LONG_NAME) parts.push(vlmMakeEl('div', 'pbt-name', name));
  if (info.artist) parts.push(vlmMakeEl('div', 'pbt-artist', 'by ' + info.artist));
  if (info.description) parts.push(vlmMakeEl('div', 'pbt-desc', info.description));
  if (parts.length === 0) return;
  tip.replaceChildren(...parts);
  tip.style.width = Math.min(PB_TIP_WIDTH_PX, window.innerWidth - 2 * PB_TIP_EDGE_PX) + 'px';
  tip.style.left = '0px';
  tip.style.top = '0px';
  tip.hidden = false;
  _pbTipTile = tile;
  const w = tip.offsetWidth;
  const h = tip.offsetHeight;
  const left = _vlmClamp(x - w / 2, PB_TIP_EDGE_PX, Math.max(PB_TIP_EDGE_PX, window.innerWidth - PB_TIP_EDGE_PX - w));
  const top = _vlmClamp(y - PB_TIP_GAP_PX - h, PB_TIP_EDGE_PX, Math.max(PB_TIP_EDGE_PX, window.innerHeight - PB_TIP_EDGE_PX - h));
  tip.style.left = Math.round(left) + 'px';
  tip.style.top = Math.round(top) + 'px';
}

function _pbHideTooltip() {
  clearTimeout(_pbTipTimer);
  _pbTipTimer = 0;
  _pbTipTile = null;
  const tip = document.getElementById('pbTooltip');
  if (tip && !tip.hidden) {
    tip.hidden = true;
    tip.replaceChildren();
  }
}

function _vorlithInstallBrowse() {
  const open = document.getElementById('vorlithBrowseBtn');
  if (open) open.addEventListener('click', _vorlithOpenBrowse);
  const close = document.getElementById('pbClose');
  if (close) close.addEventListener('click', _vorlithCloseBrowse);
  const overlay = document.getElementById('pbOverlay');
  if (overlay) {
    overlay.addEventListener('click', (e) => { if (e.target === overlay) _vorlithCloseBrowse(); });
  }
  const search = document.getElementById('pbSearch');
  if (search) search.addEventListener('input', _vorlithBuildBrowseGrid);
  const grid = document.getElementById('pbGrid');
  if (grid) {
    grid.addEventListener('click', _pbTileClick);
    grid.addEventListener('pointermove', _pbPointerMove);
    grid.addEventListener('pointerover', _pbPointerOver);
    grid.addEventListener('pointerout', _pbPointerOut);
    grid.addEventListener('pointerleave', () => {
      grid.style.setProperty('--spot-opacity', '0');
      grid.classList.remove('pb-spot');
    });
    grid.addEventListener('scroll', _pbHideTooltip, { passive: true });
  }
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && _vorlithBrowseOpen()) {
      e.preventDefault();
      _vorlithCloseBrowse();
    }
  });
}

document.addEventListener('DOMContentLoaded', _vorlithInstallBrowse);
