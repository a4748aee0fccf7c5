// The pack selector of the Vorlith view: one menu at body level, opened under either of its two
// buttons (the carousel's top row and the browse overlay's header).

var _vorlithPackMenuOwner = null;    // the button the open menu belongs to, null while it is closed
var _vorlithPackChoices = [];        // the menu's items: {id, label}, "All Packs" first

var VORLITH_PACK_BUTTONS = Object.freeze(['vorlithPackDropdownBtn', 'pbPackDropdownBtn']);
var VORLITH_PACK_MENU_GAP_PX = 6;    // the menu hangs this far below its button
var VORLITH_PACK_MENU_MARGIN_PX = 8; // and stays this far inside the window

// The installed pack ids in registration order (any id the order misses comes after it).
function _vorlithInstalledPackIds() {
  const ids = [];
  const order = Array.isArray(_installedPackIds) ? _installedPackIds : [];
  for (const id of order) if (_vlmHasOwn(_installedPacks, id) && !ids.includes(id)) ids.push(id);
  for (const id of Object.keys(_installedPacks)) if (!ids.includes(id)) ids.push(id);
  return ids;
}

function _vorlithPackLabel(id) {
  const choice = _vorlithPackChoices.find((c) => c.id === id);
  return choice ? choice.label : 'All Packs';
}

// Sets the menu's items from the installed packs and whether the user has presets; a pack that is
// gone, or fewer than two choices, make the active pack "all".
function _vorlithFillPackMenu(hasUser) {
  const packs = _vorlithInstalledPackIds();
  const choices = [{ id: 'all', label: 'All Packs' }];
  if (hasUser) choices.push({ id: 'user', label: VORLITH_MY_PRESETS });
  for (const id of packs) {
    const name = _vorlithText(_vlmOwn(_installedPacks[id], 'packName'));
    choices.push({ id, label: name || id });
  }
  _vorlithPackChoices = choices;
  const selectable = choices.length - 1;
  // The view may list before the packs have loaded: the choice made (or "core" at start) is kept
  // and comes back once it can be chosen again.
  const valid = selectable >= 2 && choices.some((c) => c.id === _vorlithPackChoice);
  _activePack = valid ? _vorlithPackChoice : 'all';

  const row = document.getElementById('vorlithPackRow');
  if (row) row.hidden = selectable < 2;
  const pbBtn = document.getElementById('pbPackDropdownBtn');
  if (pbBtn) pbBtn.hidden = selectable < 2;
  if (selectable < 2) _vorlithClosePackMenu();
  const label = _vorlithPackLabel(_activePack);
  for (const id of VORLITH_PACK_BUTTONS) {
    const text = document.querySelector('#' + id + ' .pack-dd-label');
    if (text && text.textContent !== label) text.textContent = label;
  }
  _vorlithBuildPackMenuItems();
}

function _vorlithBuildPackMenuItems() {
  const menu = document.getElementById('vorlithPackDropdownMenu');
  if (!menu) return;
  const items = _vorlithPackChoices.map((c) => {
    const item = vlmMakeButton('pack-dd-item', c.label, '', () => _vorlithChoosePack(c.id));
    item.setAttribute('role', 'menuitemradio');
    item.setAttribute('aria-checked', c.id === _activePack ? 'true' : 'false');
    item.dataset.pack = c.id;
    if (c.id === _activePack) item.classList.add('pack-dd-active');
    return item;
  });
  menu.replaceChildren(...items);
}

function _vorlithChoosePack(id) {
  _vorlithPackChoice = id;
  _activePack = id;
  _vorlithClosePackMenu();
  _refreshPresetList();
  if (_vorlithBrowseOpen()) _vorlithBrowseRebuild();
}

function _vorlithPackMenuOpen() {
  return _vorlithPackMenuOwner !== null;
}

// Opens the menu under that button, or closes it when it is already open there.
function _vorlithTogglePackMenu(btn) {
  if (_vorlithPackMenuOwner === btn) {
    _vorlithClosePackMenu();
    return;
  }
  _vorlithClosePackMenu();
  const menu = document.getElementById('vorlithPackDropdownMenu');
  if (!menu || !btn) return;
  if (menu.parentElement !== document.body) document.body.appendChild(menu);
  _vorlithBuildPackMenuItems();
  menu.hidden = false;
  const r = btn.getBoundingClientRect();
  const w = menu.offsetWidth;
  const centre = r.left + r.width / 2;
  const left = _vlmClamp(centre - w / 2, VORLITH_PACK_MENU_MARGIN_PX,
    Math.max(VORLITH_PACK_MENU_MARGIN_PX, window.innerWidth - w - VORLITH_PACK_MENU_MARGIN_PX));
  menu.style.left = Math.round(left) + 'px';
  menu.style.top = Math.round(r.bottom + VORLITH_PACK_MENU_GAP_PX) + 'px';
  btn.classList.add('pack-dd-btn-open');
  btn.setAttribute('aria-expanded', 'true');
  _vorlithPackMenuOwner = btn;
}

function _vorlithClosePackMenu() {
  const menu = document.getElementById('vorlithPackDropdownMenu');
  if (menu) menu.hidden = true;
  if (_vorlithPackMenuOwner) {
    _vorlithPackMenuOwner.classList.remove('pack-dd-btn-open');
    _vorlithPackMenuOwner.setAttribute('aria-expanded', 'false');
  }
  _vorlithPackMenuOwner = null;
}

function _vorlithInstallPackMenu() {
  for (const id of VORLITH_PACK_BUTTONS) {
    const btn = document.getElementById(id);
    if (!btn) continue;
    btn.setAttribute('aria-expanded', 'false');
    btn.addEventListener('click', () => _vorlithTogglePackMenu(btn));
  }
  // A press outside the menu and its button closes it.
  document.addEventListener('pointerdown', (e) => {
    if (!_vorlithPackMenuOwner) return;
    const menu = document.getElementById('vorlithPackDropdownMenu');
    if ((menu && menu.contains(e.target)) || _vorlithPackMenuOwner.contains(e.target)) return;
    _vorlithClosePackMenu();
  }, true);
  // Escape closes the menu only, not the browse overlay under it.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !_vorlithPackMenuOwner) return;
    e.stopPropagation();
    e.preventDefault();
    _vorlithClosePackMenu();
  }, true);
  // The menu lives in the body: it must not stay over the editor once the view has closed.
  const overlay = document.getElementById('vorlithOverlay');
  if (overlay) {
    new MutationObserver(() => {
      if (overlay.classList.contains('vorlith-visible')) return;
      if (_vorlithPackMenuOwner) _vorlithClosePackMenu();
      _vorlithHidePresetTooltip();
      _pbHideTooltip();
    }).observe(overlay, { attributes: true, attributeFilter: ['class'] });
  }
}

document.addEventListener('DOMContentLoaded', _vorlithInstallPackMenu);
