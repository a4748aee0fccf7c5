// The menu bar's presets list: the user's presets, then the preset library, each folder a flyout
// whose scrolling list shows a fade at an end it can still scroll towards. A click on an entry
// applies the preset and closes the menu. Names and folders are set as text.

var _PRESETS_MENU_FADE_SLACK_PX = 1;      // scroll distance from an end that still counts as at the end
var _PRESETS_MENU_FADE_RECHECK_MS = 150;  // the submenu's layout settles after it is shown: check once more

// The fades of one flyout: shown only where its list can still scroll.
function _presetsMenuUpdateFades(scroller, fadeTop, fadeBottom) {
  const canScroll = scroller.scrollHeight > scroller.clientHeight + _PRESETS_MENU_FADE_SLACK_PX;
  const atTop = scroller.scrollTop <= _PRESETS_MENU_FADE_SLACK_PX;
  const atBottom = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - _PRESETS_MENU_FADE_SLACK_PX;
  fadeTop.classList.toggle('visible', canScroll && !atTop);
  fadeBottom.classList.toggle('visible', canScroll && !atBottom);
}

function _presetsMenuEntry(name, extraClass) {
  const btn = vlmMakeEl('button', 'proj-menu-opt proj-menu-preset' + (extraClass ? ' ' + extraClass : ''));
  btn.type = 'button';
  btn.tabIndex = -1;
  btn.setAttribute('role', 'menuitem');
  const label = vlmMakeEl('span', 'proj-menu-opt-label', name);
  btn.title = name;
  btn.appendChild(label);
  btn.addEventListener('click', (e) => {
    e.stopPropagation();
    _projCloseMenu();
    Promise.resolve(loadCustomPreset(name)).catch((err) => console.error('[VLM] preset load:', err));
  });
  return btn;
}

// A folder as a flyout item: its name, "▶", and a submenu with a scrolling list of its entries.
// The submenu opens while the pointer is over the item or the focus is inside it, so that the menu
// bar's arrow keys reach its entries once the folder's own item has the focus.
function _presetsMenuFlyout(folder, names) {
  const item = vlmMakeEl('div', 'proj-menu-flyout');
  item.setAttribute('role', 'none');
  const head = vlmMakeEl('button', 'proj-menu-opt proj-menu-flyout-head');
  head.type = 'button';
  head.tabIndex = -1;
  head.setAttribute('role', 'menuitem');
  head.setAttribute('aria-haspopup', 'menu');
  head.setAttribute('aria-expanded', 'false');
  head.append(vlmMakeEl('span', 'proj-menu-opt-label', folder), vlmMakeEl('span', 'proj-menu-flyout-arrow', '▶'));
  const sub = vlmMakeEl('div', 'proj-menu-submenu');
  sub.setAttribute('role', 'menu');
  sub.setAttribute('aria-label', folder);
  sub.hidden = true;
  const fadeTop = vlmMakeEl('div', 'proj-menu-fade proj-menu-fade-top');
  const fadeBottom = vlmMakeEl('div', 'proj-menu-fade proj-menu-fade-bottom');
  const scroller = vlmMakeEl('div', 'proj-menu-sublist');
  for (const name of names) scroller.appendChild(_presetsMenuEntry(name));
  sub.append(fadeTop, scroller, fadeBottom);
  item.append(head, sub);

  let hovered = false;
  const update = () => _presetsMenuUpdateFades(scroller, fadeTop, fadeBottom);
  const open = () => {
    sub.hidden = false;
    head.classList.add('open');
    head.setAttribute('aria-expanded', 'true');
    update();
    setTimeout(update, 0);
    setTimeout(update, _PRESETS_MENU_FADE_RECHECK_MS);
  };
  const close = () => {
    sub.hidden = true;
    head.classList.remove('open');
    head.setAttribute('aria-expanded', 'false');
  };
  scroller.addEventListener('scroll', update, { passive: true });
  item.addEventListener('pointerenter', () => { hovered = true; open(); });
  item.addEventListener('pointerleave', () => {
    hovered = false;
    if (!item.contains(document.activeElement)) close();
  });
  item.addEventListener('focusin', () => { if (sub.hidden) open(); });
  item.addEventListener('focusout', (e) => { if (!hovered && !item.contains(e.relatedTarget)) close(); });
  // The folder's own item opens its list; it applies nothing and leaves the menu open.
  head.addEventListener('click', (e) => {
    e.stopPropagation();
    if (sub.hidden) open();
  });
  return item;
}

// Folders as flyouts, then the unfiled entries, indented.
function _presetsMenuAppend(list, groups) {
  for (const g of groups) {
    if (g.folder === '') continue;
    list.appendChild(_presetsMenuFlyout(g.folder, g.items));
  }
  for (const g of groups) {
    if (g.folder !== '') continue;
    for (const name of g.items) list.appendChild(_presetsMenuEntry(name, 'proj-menu-preset-unfiled'));
  }
}

// Rebuilds the list: user presets by folder, then the library presets no user preset hides.
function _buildPresetsMenu() {
  const list = document.getElementById('presetsMenuFolderList');
  if (!list) return;
  list.replaceChildren();
  const names = _presetUserNames();
  _presetsMenuAppend(list, _presetGroupByFolder(names, _presetUserFolder));
  const library = _presetVisibleLibrary('all');
  if (library.length > 0) {
    if (names.length > 0) list.append(_projMenuSeparator(), vlmMakeEl('div', 'proj-menu-label', 'Preset Library'));
    const groups = _presetGroupByFolder(library, _presetLibraryFolder);
    for (const g of groups) g.items = g.items.map((e) => e._name).sort(_presetNaturalCompare);
    _presetsMenuAppend(list, groups);
  }
  if (!list.firstChild) list.textContent = 'No presets saved yet';
}
