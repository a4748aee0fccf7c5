// The preset browser of the Presets & Batch pane: favourites, the user's presets by folder, the
// preset library by folder, the pack filter and the search, rename and delete, the recovery notice
// for an unreadable store, and the drag handles that feed the batch chain. A user preset hides a
// library preset of the same name. Every name, folder and pack name comes from a file or the user,
// so it goes into the page as text, never as markup.

var _packFilter = 'all';                           // "all" or the id of the pack the browser shows
var _customFolderCollapsed = Object.create(null);  // folder key -> collapsed flag; a folder not in it is collapsed
var _PRESET_BUILTIN_FOLDER = '__builtin__';        // prefix of a library folder's key (user folders: their name)
var _PRESET_UNFILED_TITLE = 'Uncategorised';       // title of the group without a folder, when it is not alone
var _PRESET_ROWS_CHUNK = 24;                       // rows built at once (the list shows about 14); the next ones as it scrolls near them
var _PRESET_ROWS_AHEAD_PX = 200;                   // how far below the visible list the next rows are built
var _presetRowsObserver = null;                    // watches the marker after a partly built run of rows
// Local-storage keys that "Clear app data & reload" removes besides the panel presets.
var _PRESET_APP_DATA_KEYS = ['reverseReverbPresets', 'reverseReverbPresetMeta', 'topDrawerTab', 'topDrawerOpen',
  'kelvVorlith_envShapes_v1'];

// ---- stores as the lists read them ----------------------------------------------------------------

// A store as it should be: an object (no list, no other value), with or without a prototype.
function _presetPlainStore(v) {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return false;
  const proto = Object.getPrototypeOf(v);
  return proto === null || proto === Object.prototype;
}

// A user preset's folder from its metadata, "" when it has none.
function _presetUserFolder(name) {
  const meta = _vlmOwn(_VLMCache.meta, name);
  const folder = _vlmIsRecord(meta) ? _vlmOwn(meta, 'folder') : undefined;
  return typeof folder === 'string' ? folder.trim() : '';
}

function _presetLibraryFolder(entry) {
  const folder = _vlmOwn(entry, '_folder');
  return typeof folder === 'string' ? folder.trim() : '';
}

function _presetUserNames() {
  return Object.keys(_VLMCache.presets).sort(_presetCodeUnitCompare);
}

// Groups items by folder: named folders in code-unit order, then the unfiled ones (folder "").
// Each group: { folder, items }, items in the order given.
function _presetGroupByFolder(items, folderOf) {
  const groups = new Map();
  for (const item of items) {
    const folder = folderOf(item);
    if (!groups.has(folder)) groups.set(folder, []);
    groups.get(folder).push(item);
  }
  const named = [...groups.keys()].filter((f) => f !== '').sort(_presetCodeUnitCompare);
  const out = named.map((folder) => ({ folder, items: groups.get(folder) }));
  if (groups.has('')) out.push({ folder: '', items: groups.get('') });
  return out;
}

// ---- rows ---------------------------------------------------------------------------------------------

// A button of a row: its click never reaches the row or the name.
function _presetRowButton(cls, text, title, onClick) {
  return vlmMakeButton(cls, text, title, (e) => {
    e.stopPropagation();
    onClick(e);
  });
}

function _presetFavButton(name, packId) {
  const on = _isFavorite(name, packId);
  const btn = _presetRowButton('preset-fav-btn' + (on ? ' preset-fav-active' : ''), on ? '★' : '☆',
    on ? 'Remove from favourites' : 'Add to favourites', () => {
      _toggleFavorite(name, packId);
      loadCustomPresetsList();
    });
  btn.setAttribute('aria-pressed', on ? 'true' : 'false');
  return btn;
}

// The name button: a click applies the preset, a drag of 5 px or more takes it to the batch chain
// (the chain's drag swallows the click that ends a drag).
function _presetNameButton(name, title, dragStyle) {
  const btn = vlmMakeEl('button', 'custom-preset-load', name);
  btn.type = 'button';
  btn.title = title;
  btn.addEventListener('click', () => {
    Promise.resolve(loadCustomPreset(name)).catch((err) => console.error('[VLM] preset load:', err));
  });
  _batchPointerDrag(btn, { preset: name }, dragStyle);
  return btn;
}

function _presetUserRow(name) {
  const row = vlmMakeEl('div', 'custom-preset-item');
  row.setAttribute('role', 'listitem');
  row.dataset.preset = name;
  row.append(
    _presetNameButton(name, name + ': click to load, drag to Batch Chain', 'user'),
    _presetFavButton(name, 'user'),
    _presetRowButton('preset-info-btn', 'ℹ', 'View preset info', () => {
      _openPresetCard(name, _vlmOwn(_VLMCache.meta, name));
    }),
    _presetRowButton('custom-preset-rename', '✏', 'Rename ' + name, () => {
      renameCustomPreset(name).catch((err) => console.error('[VLM] rename preset:', err));
    }),
    _presetRowButton('custom-preset-delete', '🗑', 'Delete ' + name, () => {
      deleteCustomPreset(name).catch((err) => console.error('[VLM] delete preset:', err));
    }),
  );
  return row;
}

// The card's view of a library entry: its descriptive keys and its pack.
function _presetLibraryMeta(entry) {
  return {
    artist: _vlmOwn(entry, '_artist'),
    description: _vlmOwn(entry, '_description'),
    tags: _vlmOwn(entry, '_tags'),
    folder: _vlmOwn(entry, '_folder'),
    packId: _presetPackOf(entry),
  };
}

function _presetLibraryRow(entry) {
  const name = entry._name;
  const row = vlmMakeEl('div', 'custom-preset-item preset-item-builtin');
  row.setAttribute('role', 'listitem');
  row.dataset.preset = name;
  row.append(
    _presetNameButton(name, name + ': library preset (click to load, drag to Batch Chain)', 'library'),
    _presetFavButton(name, _presetPackOf(entry)),
    _presetRowButton('preset-info-btn', 'ℹ', 'View preset info', () => {
      _openPresetCard(name, _presetLibraryMeta(entry));
    }),
  );
  return row;
}

function _presetDivider(text) {
  const el = vlmMakeEl('div', 'preset-section-divider', text);
  el.setAttribute('role', 'presentation');
  return el;
}

// The marker that stands for the rows of a run not built yet.
function _presetRowsMarker(items, makeRow) {
  const marker = vlmMakeEl('div', 'preset-rows-more');
  marker.setAttribute('aria-hidden', 'true');
  marker._presetRest = { items, makeRow };
  if (!_presetRowsObserver) {
    _presetRowsObserver = new IntersectionObserver(_presetRowsOnSight,
      { root: _vlmEl('customPresetsList'), rootMargin: '0px 0px ' + _PRESET_ROWS_AHEAD_PX + 'px 0px' });
  }
  _presetRowsObserver.observe(marker);
  return marker;
}

// A chunk of rows, and a marker for the rest when there are more: a long list costs a keystroke
// only the rows that can be seen, the others are built as the list scrolls towards them.
// `first` rows are built now (a chunk unless given): 0 for a run that lies below one not built yet.
function _presetRowsChunk(items, makeRow, first = _PRESET_ROWS_CHUNK) {
  const frag = document.createDocumentFragment();
  const n = Math.min(items.length, first);
  for (let i = 0; i < n; i++) frag.appendChild(makeRow(items[i]));
  if (items.length > n) frag.appendChild(_presetRowsMarker(items.slice(n), makeRow));
  return frag;
}

// Builds the next chunk of the run a marker stands for, in its place.
function _presetRowsExpand(marker) {
  _presetRowsObserver.unobserve(marker);
  const { items, makeRow } = marker._presetRest;
  marker._presetRest = null;
  marker.replaceWith(_presetRowsChunk(items, makeRow));
}

function _presetRowsOnSight(entries) {
  for (const entry of entries) {
    const marker = entry.target;
    if (entry.isIntersecting && marker.isConnected && marker._presetRest) _presetRowsExpand(marker);
  }
}

// After a rebuild, the rows down to where the list was scrolled are built again and the list keeps
// its place (a star clicked far down the list leaves that row under the pointer). Markers inside a
// folded folder are not drawn and stay as they are.
function _presetKeepScroll(list, top) {
  if (!(top > 0)) return;
  const reach = top + list.clientHeight + _PRESET_ROWS_AHEAD_PX;
  for (;;) {
    const marker = [...list.querySelectorAll('.preset-rows-more')].find((m) => m._presetRest && m.getClientRects().length > 0);
    if (!marker || marker.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop > reach) break;
    _presetRowsExpand(marker);
  }
  list.scrollTop = top;
}

// A folder: header ("▾", name, row count) and its rows. The rows of a collapsed folder are built
// when it is first opened, so that a large library costs little until it is looked at.
function _presetFolder(key, title, items, makeRow, builtin) {
  const collapsed = _vlmOwn(_customFolderCollapsed, key) !== false;
  const folder = vlmMakeEl('div', 'preset-folder' + (builtin ? ' preset-folder-builtin' : '') + (collapsed ? ' collapsed' : ''));
  folder.setAttribute('role', 'group');
  const header = vlmMakeEl('button', 'preset-folder-header');
  header.type = 'button';
  header.setAttribute('aria-expanded', collapsed ? 'false' : 'true');
  header.append(vlmMakeEl('span', 'preset-folder-arrow', '▾'), vlmMakeEl('span', 'preset-folder-name', title),
    vlmMakeEl('span', 'preset-folder-count', String(items.length)));
  const rows = vlmMakeEl('div', 'preset-folder-rows');
  let built = false;
  const build = () => {
    if (built) return;
    built = true;
    rows.appendChild(_presetRowsChunk(items, makeRow));
  };
  if (!collapsed) build();
  header.addEventListener('click', () => {
    const nowCollapsed = !folder.classList.contains('collapsed');
    if (!nowCollapsed) build();
    folder.classList.toggle('collapsed', nowCollapsed);
    header.setAttribute('aria-expanded', nowCollapsed ? 'false' : 'true');
    _customFolderCollapsed[key] = nowCollapsed;
  });
  folder.append(header, rows);
  return folder;
}

// Groups as folders, or the rows straight into the list when the unfiled group is the only one.
function _presetAppendGroups(list, groups, keyPrefix, makeRow, builtin) {
  if (groups.length === 1 && groups[0].folder === '') {
    list.appendChild(_presetRowsChunk(groups[0].items, makeRow));
    return;
  }
  for (const g of groups) {
    const title = g.folder === '' ? _PRESET_UNFILED_TITLE : g.folder;
    list.appendChild(_presetFolder(keyPrefix + g.folder, title, g.items, makeRow, builtin));
  }
}

// ---- the list -----------------------------------------------------------------------------------------

// The pack select: "All Packs", then each registered pack in registration order. The previous
// choice stays when its pack still exists.
function _presetRebuildPackSelect() {
  const select = _vlmEl('packFilterSelect');
  const options = [new Option('All Packs', 'all')];
  const seen = new Set(['all']);
  for (const id of Array.isArray(_installedPackIds) ? _installedPackIds : []) {
    const pack = _vlmOwn(_installedPacks, id);
    if (typeof id !== 'string' || seen.has(id) || !_vlmIsRecord(pack)) continue;
    seen.add(id);
    const label = _vlmOwn(pack, 'packName');
    options.push(new Option(typeof label === 'string' && label !== '' ? label : id, id));
  }
  if (!seen.has(_packFilter)) _packFilter = 'all';
  if (!select) return;
  select.replaceChildren(...options);
  select.value = _packFilter;
  _packFilter = select.value || 'all';
}

// The save form's folder suggestions: the distinct folders of the user's presets, sorted.
function _presetFillFolderSuggestions() {
  const datalist = _vlmEl('presetFolderList');
  if (!datalist) return;
  const folders = new Set();
  for (const name of Object.keys(_VLMCache.meta)) {
    const folder = _presetUserFolder(name);
    if (folder !== '') folders.add(folder);
  }
  datalist.replaceChildren(...[...folders].sort(_presetCodeUnitCompare).map((f) => {
    const opt = document.createElement('option');
    opt.value = f;
    return opt;
  }));
}

// The favourites section: one row per favourite name, the user's preset of that name first, else
// the library's; a favourite whose preset is gone leaves no row. The pack filter does not apply.
function _presetAppendFavourites(list) {
  const favs = _VLMCache.favorites;
  const names = new Set();
  for (const key of Object.keys(favs)) {
    if (favs[key] !== true) continue;
    const at = key.indexOf('::');
    names.add(at >= 0 ? key.slice(at + 2) : key);
  }
  const shown = [];
  for (const name of [...names].sort(_presetCodeUnitCompare)) {
    if (_vlmHasOwn(_VLMCache.presets, name)) shown.push(name);
    else {
      const entry = _presetLibraryEntry(name);
      if (entry) shown.push(entry);
    }
  }
  if (shown.length === 0) return;
  list.appendChild(_presetDivider('★ Favourites'));
  list.appendChild(_presetRowsChunk(shown, (item) => (typeof item === 'string' ? _presetUserRow(item) : _presetLibraryRow(item))));
}

function _presetEmptyText(list, text) {
  list.appendChild(vlmMakeEl('div', 'preset-list-empty', text));
}

function _presetBuildFullList(list) {
  _presetAppendFavourites(list);
  if (_packFilter === 'all') {
    const names = _presetUserNames();
    if (names.length > 0) _presetAppendGroups(list, _presetGroupByFolder(names, _presetUserFolder), '', _presetUserRow, false);
  }
  const library = _presetVisibleLibrary(_packFilter);
  if (library.length > 0) {
    list.appendChild(_presetDivider('Preset Library'));
    const groups = _presetGroupByFolder(library, _presetLibraryFolder);
    for (const g of groups) g.items.sort((a, b) => _presetNaturalCompare(a._name, b._name));
    _presetAppendGroups(list, groups, _PRESET_BUILTIN_FOLDER, _presetLibraryRow, true);
  }
  if (!list.firstChild) _presetEmptyText(list, 'No presets saved');
}

// The search field's text as the search compares it, "" when there is none.
function _presetSearchText() {
  const field = _vlmEl('presetSearch');
  return field ? String(field.value).trim().toLowerCase() : '';
}

// Rebuilds the browser. A corrupt store of the user's presets is replaced by empty stores and the
// recovery notice shown instead. While the search field holds a query, its matches are shown.
function loadCustomPresetsList() {
  const list = _vlmEl('customPresetsList');
  const store = _VLMCache.presets;
  if (!_presetPlainStore(store)) {
    console.warn('Corrupt preset cache, resetting:', store);
    _VLMCache.presets = Object.create(null);
    _VLMCache.meta = Object.create(null);
    _vlmSave('presets', _VLMCache.presets);
    _vlmSave('presetMeta', _VLMCache.meta);
    _showPresetRecoveryNotice();
    return;
  }
  _presetRebuildPackSelect();
  _presetFillFolderSuggestions();
  if (!list) return;
  const top = list.scrollTop;
  const query = _presetSearchText();
  if (query !== '') {
    _presetShowMatches(list, query);
  } else {
    list.replaceChildren();
    _presetBuildFullList(list);
  }
  _presetKeepScroll(list, top);
}

// The pack select's change handler.
function _setPresetPackFilter(value) {
  _packFilter = typeof value === 'string' && value !== '' ? value : 'all';
  loadCustomPresetsList();
}

// ---- search -------------------------------------------------------------------------------------------

// The labels a record's search sees: its switched-on modules, then the remapper when it is on.
function _presetRecordSearchText(record) {
  if (!_vlmIsRecord(record)) return '';
  const labels = [];
  const layers = _vlmOwn(record, 'layerStates');
  if (_vlmIsRecord(layers)) {
    for (const key of Object.keys(_moduleTagLabels)) {
      if (_vlmOwn(layers, key) === true) labels.push(_moduleTagLabels[key]);
    }
  }
  if (_vlmOwn(record, 'posMapEnabled')) {
    labels.push(_vlmOwn(record, 'posMapMode') === 'curve' ? 'Pos Remapper' : 'Pos Remapper Slicer');
  }
  return labels.join(' ').toLowerCase();
}

// 0 when the name holds the query, 1 when the record's module labels do, else −1.
function _presetSearchRank(name, record, query) {
  const q = String(query === undefined || query === null ? '' : query).trim().toLowerCase();
  if (String(name).toLowerCase().includes(q)) return 0;
  return _presetRecordSearchText(record).includes(q) ? 1 : -1;
}

function _presetShowMatches(list, q) {
  const mine = [];
  if (_packFilter === 'all') {
    for (const name of Object.keys(_VLMCache.presets)) {
      const rank = _presetSearchRank(name, _VLMCache.presets[name], q);
      if (rank >= 0) mine.push({ name, rank });
    }
    mine.sort((a, b) => a.rank - b.rank || _presetCodeUnitCompare(a.name, b.name));
  }
  const theirs = [];
  for (const entry of _presetVisibleLibrary(_packFilter)) {
    const rank = _presetSearchRank(entry._name, entry, q);
    if (rank >= 0) theirs.push({ entry, rank });
  }
  theirs.sort((a, b) => a.rank - b.rank || _presetCollator.compare(a.entry._name, b.entry._name));
  const frag = document.createDocumentFragment();
  frag.appendChild(_presetRowsChunk(mine, (m) => _presetUserRow(m.name)));
  if (mine.length > 0 && theirs.length > 0) frag.appendChild(_presetDivider('Preset Library'));
  frag.appendChild(_presetRowsChunk(theirs, (t) => _presetLibraryRow(t.entry), mine.length > _PRESET_ROWS_CHUNK ? 0 : _PRESET_ROWS_CHUNK));
  list.replaceChildren(frag);
  if (!list.firstChild) _presetEmptyText(list, 'No presets match');
}

// The search field's input handler: an empty query shows the whole browser again.
function filterPresets(query) {
  const q = String(query === undefined || query === null ? '' : query).trim().toLowerCase();
  const list = _vlmEl('customPresetsList');
  if (list) list.scrollTop = 0; // a new query, or none: its list starts at the top
  if (q === '' || !list || !_presetPlainStore(_VLMCache.presets)) {
    loadCustomPresetsList();
    return;
  }
  _presetShowMatches(list, q);
}

// ---- rename and delete ----------------------------------------------------------------------------------

// Moves a user preset and its metadata to a new name (a preset of that name is replaced after
// asking). Favourite keys stay where they are.
async function renameCustomPreset(name) {
  const answer = await adPrompt('Rename "' + name + '" to:', {
    icon: '✏', title: 'Rename Preset', defaultValue: name, placeholder: 'New preset name…', confirmLabel: 'Rename',
  });
  const next = typeof answer === 'string' ? answer.trim() : '';
  if (next === '' || next === name || !_vlmHasOwn(_VLMCache.presets, name)) return;
  if (_vlmHasOwn(_VLMCache.presets, next)) {
    const yes = await adConfirm('A preset named "' + next + '" already exists. Overwrite it?', {
      icon: '⚠', title: 'Name Conflict', confirmLabel: 'Overwrite',
    });
    if (yes !== true || !_vlmHasOwn(_VLMCache.presets, name)) return;
  }
  const presets = _VLMCache.presets;
  const meta = _VLMCache.meta;
  presets[next] = presets[name];
  delete presets[name];
  if (_vlmHasOwn(meta, name)) meta[next] = meta[name];
  else delete meta[next];
  delete meta[name];
  const saved = _presetSaveUserStores();
  loadCustomPresetsList();
  if (await saved) {
    await adAlert('Renamed to “' + next + '”', { icon: '✏', title: 'Preset Renamed' });
  } else {
    await _presetReportSaveFailed();
  }
}

// Removes a user preset and its metadata after asking.
async function deleteCustomPreset(name) {
  const yes = await adConfirm('Delete preset "' + name + '"?', { icon: '🗑', title: 'Delete Preset?', confirmLabel: 'Delete' });
  if (yes !== true || !_vlmHasOwn(_VLMCache.presets, name)) return;
  delete _VLMCache.presets[name];
  delete _VLMCache.meta[name];
  const saved = _presetSaveUserStores();
  loadCustomPresetsList();
  if (!(await saved)) {
    await _presetReportSaveFailed('The preset could not be deleted from disk. It is gone until you quit, but may come back the next time Velmora starts.');
  }
}

// ---- recovery -------------------------------------------------------------------------------------------

// Replaces the list by the notice for a store that could not be read, with the way out.
function _showPresetRecoveryNotice() {
  const list = _vlmEl('customPresetsList');
  if (!list) return;
  const notice = vlmMakeEl('div', 'preset-recovery');
  notice.setAttribute('role', 'alert');
  const btn = vlmMakeEl('button', 'preset-recovery-btn', '🔁 Clear app data & reload');
  btn.type = 'button';
  btn.addEventListener('click', () => clearAllAppData());
  notice.append(vlmMakeEl('div', 'preset-recovery-icon', '⚠'),
    vlmMakeEl('div', 'preset-recovery-text', 'Preset data could not be loaded (possible storage corruption).'), btn);
  list.replaceChildren(notice);
}

// Removes the page's own local-storage data and reloads. Library files in the application-data
// folder stay: the presets stores were emptied when the notice appeared.
function clearAllAppData() {
  const keys = _PRESET_APP_DATA_KEYS.concat(PANEL_PRESET_KEYS.map((k) => PANEL_PRESET_STORE_PREFIX + k));
  for (const key of keys) {
    try {
      localStorage.removeItem(key);
    } catch (err) {
      console.warn('[VLM] could not clear', key, err);
    }
  }
  location.reload();
}

function _presetBrowserInstall() {
  const search = _vlmEl('presetSearch');
  if (search) search.addEventListener('input', () => filterPresets(search.value));
  const select = _vlmEl('packFilterSelect');
  if (select) select.addEventListener('change', () => _setPresetPackFilter(select.value));
}

document.addEventListener('DOMContentLoaded', _presetBrowserInstall);
