// The menu bar: seven drop-down menus that reach every function of the editor, the recent
// projects, the View menu's drawer tabs and sections, and the Import Audio action (File menu and
// Ctrl/Cmd + I). Menus open by click, switch by hover
// while one is open, close 900 ms after the pointer leaves the bar, and work from the keyboard
// (Enter or Space on a title, arrows inside, Escape to close).

var _projMenuOpen = null;          // the open menu's element (.proj-menu), or null
var _projMenuHovered = null;       // the open menu when the pointer opened it by moving onto its title
var _projMenuCloseTimer = 0;       // closes the menus after the pointer has left the bar
var _PROJ_MENU_LEAVE_MS = 900;     // how long the menus stay open after the pointer leaves the bar
var _PROJ_SECTION_SCROLL_MS = 350; // a collapsed section is scrolled to once its expansion is under way
var _PROJ_SHORTCUTS_PDF = 'VLM_Keyboard_Shortcuts.pdf';

// The menus in order. An item: label, hint (its shortcut as shown) and run (event). Strings are
// separators; an entry with `slot` is a container filled when its menu opens.
var _PROJ_MENUS = [
  { key: 'file', title: 'File', items: [
    { label: 'New', hint: 'Ctrl N', run: () => newProject() },
    { label: 'Open…', hint: 'Ctrl O', run: () => openProject() },
    '-',
    { label: 'Import Audio…', hint: 'Ctrl I', run: (e) => _importAudioFromMenu(e) },
    { label: 'Import MIDI…', hint: '⇧ I', run: () => midiImportTogglePanel() },
    '-',
    { label: 'Signal Generator', hint: 'S', run: () => _openSigGenCard() },
    { label: 'Timing & Sync', hint: '⇧ T', run: () => _openTimingCard() },
    { label: 'Hot Folder Bridge', hint: '⇧ H', run: () => toggleHotFolderWatch() },
    '-',
    { label: 'Save', hint: 'Ctrl S', run: () => saveProject() },
    { label: 'Save As…', hint: 'Ctrl ⇧ S', run: () => saveProjectAs() },
    { slot: 'recent' },
    '-',
    { label: 'Preferences…', hint: 'Ctrl ,', run: () => _openPrefs(false) },
  ] },
  { key: 'edit', title: 'Edit', items: [
    { id: 'editMenuUndo', label: 'Undo', hint: 'Ctrl Z', run: () => globalUndo() },
    { id: 'editMenuRedo', label: 'Redo', hint: 'Ctrl ⇧ Z', run: () => globalRedo() },
    '-',
    { id: 'editMenuFullReset', label: 'Full Reset', danger: true,
      run: () => { globalFullReset().catch((err) => console.error('[VLM] full reset', err)); } },
  ] },
  { key: 'view', title: 'View', items: [
    { label: 'Transport', hint: 'T', run: (e) => _viewOpenTab('transport', e) },
    { label: 'Master Controls', hint: 'M', run: (e) => _viewOpenTab('master', e) },
    '-',
    { label: '⊛ Master EQ', hint: 'Q', run: () => meqTogglePanel() },
    { label: '◈ Dynamics', hint: 'D', run: () => mdynTogglePanel() },
    { label: '⬡ Macro Controls', hint: '⇧ M', run: () => _pmaOpenFromShortcut() },
    '-',
    { label: 'Parameter Automation', run: (e) => _viewToggleSection('#automPanel', e) },
    { label: 'Playback Position Remapper', run: (e) => _viewToggleSection('#posmapPanel', e) },
    { label: 'Effect Modules', run: (e) => _viewToggleSection('#effectsGrid', e) },
    '-',
    { label: 'MIDI and Automation Panel', hint: '⇧ I', run: () => midiImportTogglePanel() },
    { label: '⤢ Remapper Full View', hint: 'F', run: (e) => _viewOpenPosMapFullscreen(e) },
    { label: '⬡ Vorlith Mode', hint: 'G', run: () => _projClickVorlithToggle() },
  ] },
  { key: 'presets', title: 'Presets', items: [
    { label: 'Open Presets & Batch…', hint: '⇧ P', run: () => _openPresetsCard() },
    '-',
    { slot: 'presets' },
  ] },
  { key: 'effects', title: 'Effects', items: [
    { label: 'Core Reverb', run: (e) => _effectsOpenCard('reverb', e) },
    { label: 'Reverse Delay', run: (e) => _effectsOpenCard('delay', e) },
    { label: 'Granular Reverse', run: (e) => _effectsOpenCard('granular', e) },
    { label: 'Shimmer Reverb', run: (e) => _effectsOpenCard('shimmer', e) },
    '-',
    { label: 'Pitch & Time', run: (e) => _effectsOpenCard('pitch', e) },
    { label: 'Comb Filter', run: (e) => _effectsOpenCard('comb', e) },
    { label: 'Filtering & Color', run: (e) => _effectsOpenCard('filters', e) },
    '-',
    { label: 'HyperComb', run: (e) => _effectsOpenCard('hypercomb', e) },
    { label: 'Chorus / Ensemble', run: (e) => _effectsOpenCard('chorus', e) },
    { label: 'Ring Modulator', run: (e) => _effectsOpenCard('ringmod', e) },
    { label: 'Distortion', run: (e) => _effectsOpenCard('distortion', e) },
    '-',
    { label: 'Vowel Formant Filter', run: (e) => _effectsOpenCard('vowelfilter', e) },
    { label: 'Bode Frequency Shifter', run: (e) => _effectsOpenCard('bodeshift', e) },
    { label: 'Spectral Freeze', run: (e) => _effectsOpenCard('spectralfreeze', e) },
    '-',
    { label: 'Spatial & Modulation', run: (e) => _effectsOpenCard('spatial', e) },
  ] },
  { key: 'export', title: 'Export', items: [
    { label: 'WAV 44.1 kHz', hint: '⇧ E', run: (e) => _menuExportWAV(44100, e) },
    { label: 'WAV 48 kHz', hint: 'E', run: (e) => _menuExportWAV(48000, e) },
    { label: 'WAV 96 kHz', run: (e) => _menuExportWAV(96000, e) },
    '-',
    { label: 'Sampler Export…', run: (e) => _menuSamplerExport(e) },
  ] },
  { key: 'help', title: 'Help', items: [
    { label: 'Welcome Tour', run: (e) => _openHelpVideo(0, e) },
    '-',
    { label: 'Help & Support Online', run: () => _vlmOpenSupport() },
    { label: 'Keyboard Shortcuts (PDF)', run: () => _vlmOpenWeb(_PROJ_SHORTCUTS_PDF) },
  ] },
];

// The buttons at the bar's right end.
var _PROJ_BAR_BUTTONS = [
  { id: 'projShortcutsBtn', run: () => toggleKeyboardHelp() },
  { id: 'paramTipToggle', run: () => toggleParamTooltips() },
];

// ---- building ---------------------------------------------------------------------------------

function _projMenuSeparator() {
  const sep = vlmMakeEl('div', 'proj-menu-sep');
  sep.setAttribute('role', 'separator');
  return sep;
}

function _projMenuItem(item) {
  const btn = vlmMakeEl('button', 'proj-menu-opt' + (item.danger ? ' proj-menu-opt-danger' : ''));
  btn.type = 'button';
  btn.setAttribute('role', 'menuitem');
  btn.tabIndex = -1;
  if (item.id) btn.id = item.id;
  btn.appendChild(vlmMakeEl('span', 'proj-menu-opt-label', item.label));
  if (item.hint) btn.appendChild(vlmMakeEl('span', 'proj-menu-hint', item.hint));
  btn.addEventListener('click', (e) => {
    e.stopPropagation();
    if (btn.classList.contains('proj-menu-opt-dim')) return;
    _projCloseMenu();
    item.run(e);
  });
  return btn;
}

// The recent projects: a separator, the label "Recent" and the rows (filled by _projBuildRecent).
function _projMenuRecentSlot(dropdown) {
  const sep = _projMenuSeparator();
  sep.id = 'fileMenuRecentSep';
  const label = vlmMakeEl('div', 'proj-menu-label', 'Recent');
  label.id = 'fileMenuRecentLabel';
  const list = vlmMakeEl('div', 'proj-menu-recent');
  list.id = 'fileMenuRecentList';
  list.setAttribute('role', 'group');
  list.setAttribute('aria-labelledby', 'fileMenuRecentLabel');
  dropdown.append(sep, label, list);
}

function _projMenuPresetsSlot(dropdown) {
  const list = vlmMakeEl('div', 'proj-menu-presets', 'Loading presets…');
  list.id = 'presetsMenuFolderList';
  list.setAttribute('role', 'group');
  list.setAttribute('aria-label', 'Presets');
  dropdown.appendChild(list);
}

function _projBuildMenu(menu) {
  const wrap = vlmMakeEl('div', 'proj-menu');
  wrap.id = 'projMenu-' + menu.key;
  wrap.dataset.menu = menu.key;
  const title = vlmMakeEl('button', 'proj-menu-title', menu.title);
  title.type = 'button';
  title.id = 'projMenuTitle-' + menu.key;
  title.setAttribute('role', 'menuitem');
  title.setAttribute('aria-haspopup', 'menu');
  title.setAttribute('aria-expanded', 'false');
  const dropdown = vlmMakeEl('div', 'proj-menu-dropdown');
  dropdown.id = 'projMenuList-' + menu.key;
  dropdown.setAttribute('role', 'menu');
  dropdown.setAttribute('aria-labelledby', title.id);
  dropdown.hidden = true;
  for (const item of menu.items) {
    if (item === '-') dropdown.appendChild(_projMenuSeparator());
    else if (item.slot === 'recent') _projMenuRecentSlot(dropdown);
    else if (item.slot === 'presets') _projMenuPresetsSlot(dropdown);
    else dropdown.appendChild(_projMenuItem(item));
  }
  wrap.append(title, dropdown);
  wrap.addEventListener('click', _projToggleMenu);
  title.addEventListener('pointerenter', () => {
    if (!_projMenuOpen || _projMenuOpen === wrap) return;
    _projOpenMenu(wrap);
    _projMenuHovered = wrap;
  });
  return wrap;
}

// ---- opening and closing ----------------------------------------------------------------------

function _projMenuParts(menu) {
  return { title: menu.querySelector('.proj-menu-title'), dropdown: menu.querySelector('.proj-menu-dropdown') };
}

function _projOpenMenu(menu) {
  _projCloseMenu();
  const key = menu.dataset.menu;
  if (key === 'file') _projBuildRecent();
  if (key === 'presets') _buildPresetsMenu();
  const { title, dropdown } = _projMenuParts(menu);
  title.classList.add('open');
  title.setAttribute('aria-expanded', 'true');
  dropdown.hidden = false;
  _projMenuOpen = menu;
}

// Opens or closes the clicked menu; a click that comes from inside an open drop-down (its item has
// already acted) closes every menu. A menu that the pointer has just opened by moving onto its title
// stays open under the click that follows. A title pressed from the keyboard moves the focus into
// the menu.
function _projToggleMenu(event) {
  const menu = event.currentTarget;
  if (event.target.closest('.proj-menu-dropdown')) {
    _projCloseMenu();
    return;
  }
  const wasOpen = _projMenuOpen === menu && _projMenuHovered !== menu;
  _projCloseMenu();
  if (wasOpen) return;
  _projOpenMenu(menu);
  if (event.detail === 0) _projMenuFocusItem(menu, 0);
}

function _projCloseMenu() {
  clearTimeout(_projMenuCloseTimer);
  _projMenuCloseTimer = 0;
  _projMenuHovered = null;
  if (!_projMenuOpen) return;
  const { title, dropdown } = _projMenuParts(_projMenuOpen);
  title.classList.remove('open');
  title.setAttribute('aria-expanded', 'false');
  dropdown.hidden = true;
  _projMenuOpen = null;
}

// ---- recent projects ------------------------------------------------------------------------------

// One row per recent project, in list order; its name comes from a file, so it is set as text.
function _projBuildRecent() {
  const list = document.getElementById('fileMenuRecentList');
  if (!list) return;
  const entries = typeof _recentProjects !== 'undefined' && Array.isArray(_recentProjects) ? _recentProjects : [];
  const rows = entries.map((entry, index) => {
    const row = vlmMakeEl('button', 'proj-menu-opt proj-menu-recent-opt');
    row.type = 'button';
    row.tabIndex = -1;
    row.setAttribute('role', 'menuitem');
    const name = vlmMakeEl('span', 'proj-menu-recent-name', String(entry.name));
    name.title = String(entry.name);
    row.appendChild(name);
    row.addEventListener('click', (e) => {
      e.stopPropagation();
      _projCloseMenu();
      Promise.resolve(_projOpenRecent(index)).catch((err) => console.error('[VLM] open recent', err));
    });
    return row;
  });
  list.replaceChildren(...rows);
  const empty = rows.length === 0;
  for (const id of ['fileMenuRecentSep', 'fileMenuRecentLabel']) {
    const el = document.getElementById(id);
    if (el) el.hidden = empty;
  }
  list.hidden = empty;
}

// ---- the menu actions ---------------------------------------------------------------------------

function _projMenuTakeClick(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  _projCloseMenu();
}

function _effectsOpenCard(key, event) {
  _projMenuTakeClick(event);
  openParamCard(key);
}

// Opens the bottom drawer when it is closed and shows the tab; a tab already showing stays.
function _viewOpenTab(tab, event) {
  _projMenuTakeClick(event);
  if (window._tdIsOpen === false) _tdToggle();
  if (_tdTabBodyOpen() && _tdTabCurrent() === tab) return;
  switchTopTab(tab);
}

// A collapsed section is expanded through its header, then scrolled to; an open one at once.
function _viewToggleSection(selector, event) {
  _projMenuTakeClick(event);
  const section = document.querySelector(selector);
  if (!section) return;
  const scroll = () => section.scrollIntoView({ behavior: 'smooth', block: 'start' });
  if (section.classList.contains('panel-collapsed') && section.firstElementChild) {
    section.firstElementChild.click();
    setTimeout(scroll, _PROJ_SECTION_SCROLL_MS);
  } else {
    scroll();
  }
}

function _viewOpenPosMapFullscreen(event) {
  _projMenuTakeClick(event);
  openSlicerFullscreen();
}

function _projClickVorlithToggle() {
  const toggle = document.getElementById('vorlithModeToggle');
  if (toggle) toggle.click();
}

// The File menu's import: the loader opens the Import & Timing card once the file has loaded.
function _importAudioFromMenu(event) {
  _projMenuTakeClick(event);
  _importMenuTriggered = true;
  Promise.resolve(_triggerImport()).catch((err) => console.error('[VLM] import', err));
}

// Ctrl/Cmd + I imports as the File menu does; a question on screen is answered first.
function _projMenuHandleKeydown(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
  if (String(e.key || '').toLowerCase() !== 'i') return;
  if (typeof _adResolver !== 'undefined' && _adResolver) return;
  e.preventDefault();
  _importAudioFromMenu(null);
}

// ---- keyboard inside the bar ----------------------------------------------------------------------

function _projMenuItems(menu) {
  return [...menu.querySelectorAll('.proj-menu-dropdown .proj-menu-opt')].filter((el) => !el.closest('[hidden]'));
}

function _projMenuFocusItem(menu, index) {
  const items = _projMenuItems(menu);
  if (items.length === 0) return;
  items[(index + items.length) % items.length].focus();
}

function _projMenuSibling(menu, step) {
  const menus = [...document.querySelectorAll('#projMenus > .proj-menu')];
  return menus[(menus.indexOf(menu) + step + menus.length) % menus.length];
}

function _projMenuOnKeydown(e) {
  const menu = e.target.closest('.proj-menu');
  if (!menu) return;
  const inList = !!e.target.closest('.proj-menu-dropdown');
  const items = _projMenuItems(menu);
  const at = items.indexOf(document.activeElement);
  let handled = true;
  if (e.key === 'Escape' && _projMenuOpen) {
    _projCloseMenu();
    _projMenuParts(menu).title.focus();
  } else if (e.key === 'ArrowDown') {
    if (_projMenuOpen !== menu) _projOpenMenu(menu);
    _projMenuFocusItem(menu, inList ? at + 1 : 0);
  } else if (e.key === 'ArrowUp') {
    if (_projMenuOpen !== menu) _projOpenMenu(menu);
    _projMenuFocusItem(menu, inList ? at - 1 : -1);
  } else if (inList && (e.key === 'Home' || e.key === 'End')) {
    _projMenuFocusItem(menu, e.key === 'Home' ? 0 : -1);
  } else if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
    const next = _projMenuSibling(menu, e.key === 'ArrowRight' ? 1 : -1);
    if (_projMenuOpen) {
      _projOpenMenu(next);
      _projMenuFocusItem(next, 0);
    } else {
      _projMenuParts(next).title.focus();
    }
  } else if (e.key === 'Tab' && _projMenuOpen) {
    _projCloseMenu();
    handled = false;
  } else if (e.key === ' ') {
    // Space presses the focused title or item, as Enter does; it is not the page's play key here.
    e.stopPropagation();
    handled = false;
  } else {
    handled = false;
  }
  if (handled) {
    e.preventDefault();
    e.stopPropagation();
  }
}

// ---- set-up -------------------------------------------------------------------------------------

function _projBuildMenuBar() {
  const holder = document.getElementById('projMenus');
  if (!holder || holder.childElementCount > 0) return;
  for (const menu of _PROJ_MENUS) holder.appendChild(_projBuildMenu(menu));
  for (const b of _PROJ_BAR_BUTTONS) {
    const btn = document.getElementById(b.id);
    if (!btn) continue;
    btn.addEventListener('click', () => b.run());
  }
  const bar = document.getElementById('projectMenuBar');
  bar.addEventListener('pointerleave', () => {
    if (!_projMenuOpen) return;
    clearTimeout(_projMenuCloseTimer);
    _projMenuCloseTimer = setTimeout(_projCloseMenu, _PROJ_MENU_LEAVE_MS);
  });
  bar.addEventListener('pointerenter', () => {
    clearTimeout(_projMenuCloseTimer);
    _projMenuCloseTimer = 0;
  });
  holder.addEventListener('keydown', _projMenuOnKeydown);
  // Any click outside the menus closes them (items stop their own clicks, titles toggle).
  document.addEventListener('click', (e) => {
    if (_projMenuOpen && !(e.target.closest && e.target.closest('.proj-menu'))) _projCloseMenu();
  }, true);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && _projMenuOpen) {
      e.preventDefault();
      _projCloseMenu();
    }
  });
  window.addEventListener('keydown', (e) => { if (!e.defaultPrevented) _projMenuHandleKeydown(e); });
  _projBuildRecent();
}

// Built as soon as the script runs, so that start-up may already reach the Edit menu's items.
// Pop-out windows have no menu bar.
if (!document.documentElement.classList.contains('vlm-child-window')) _projBuildMenuBar();
