// The preset library: the core library and the packs merged into _builtinPresets (state in
// preset-order.js), the one-time migration of stored automation curves, and the presetMeta store.
//
// The library comes from the page's own files (the core library, then the packs of packs/index.json)
// and, inside the host, from the pack folders in the application-data folder's "packs" folder. An
// image path from a manifest is used only when it stays inside its pack folder: a pack downloaded
// into the application-data folder is outside data.

var _PRESET_CORE_FILE = 'vlm-presets.json';        // the core library, page-relative
var _PRESET_PACK_INDEX = 'packs/index.json';       // list of the embedded pack ids
var _PRESET_CORE_PACK = 'core';                    // pack id of the core library
var _PRESET_CORE_NAME = 'Core Library';
var _PRESET_CURVE_MARKER = '_vlm_curve_algo_v2';   // local-storage key, "1" once the curve migration ran
var _PRESET_CURVE_FACTOR = Math.sqrt(Math.log(4) / Math.log(16)); // keeps the felt steepness after the exponent went 4 → 16
var _PRESET_IMAGE_TYPES = { png: 'image/png', webp: 'image/webp', jpg: 'image/jpeg', jpeg: 'image/jpeg' };
var _presetEmbeddedPackIds = [];  // the ids of packs/index.json, as last read
var _presetPackObjectUrls = [];   // object URLs of the application-data pack images now in _installedPacks
var _presetLibraryLoads = 0;      // number of library loads started; only the latest one's result is kept

// ---- Image paths of a manifest ----------------------------------------------------------------

// The path's parts when it names an image inside its pack folder (relative, no "..", no backslash,
// no empty part, ending .png, .jpg, .jpeg or .webp), else null. Parts that spell ".." in
// percent-escapes are refused too: an embedded pack's path becomes a page address, where they mean "..".
function _presetPackImageParts(path) {
  if (typeof path !== 'string' || path === '' || path.includes('\\')) return null;
  const parts = path.split('/');
  for (const part of parts) {
    if (part === '' || /^(?:\.|%2e){2}$/i.test(part)) return null;
  }
  const ext = /\.([A-Za-z]+)$/.exec(parts[parts.length - 1]);
  if (!ext || !_vlmHasOwn(_PRESET_IMAGE_TYPES, ext[1].toLowerCase())) return null;
  return parts;
}

function _presetText(v) {
  return typeof v === 'string' ? v : '';
}

// ---- Packs ------------------------------------------------------------------------------------

// A pack's entry of _installedPacks and its presets, from its manifest. resolveAsset(path, parts)
// turns a checked image path into a displayable source; an unchecked path gives "".
function _presetPackRecord(packId, manifest, resolveAsset) {
  const m = _vlmIsRecord(manifest) ? manifest : {};
  const image = (path) => {
    const parts = _presetPackImageParts(path);
    if (!parts) return '';
    const src = resolveAsset ? resolveAsset(path, parts) : '';
    return typeof src === 'string' ? src : '';
  };
  const packName = _presetText(_vlmOwn(m, 'packName'));
  const artistList = _vlmOwn(m, 'artists');
  const artists = [];
  if (Array.isArray(artistList)) {
    for (const a of artistList) {
      if (!_vlmIsRecord(a)) continue;
      artists.push({ name: _presetText(_vlmOwn(a, 'name')), avatarSrc: image(_vlmOwn(a, 'avatar')) });
    }
  }
  const info = {
    packId,
    packName: packName !== '' ? packName : packId,
    packVersion: _presetText(_vlmOwn(m, 'packVersion')),
    description: _presetText(_vlmOwn(m, 'description')),
    coverArtSrc: image(_vlmOwn(m, 'coverArt')),
    artists,
  };
  const list = _vlmOwn(m, 'presets');
  const presets = [];
  if (Array.isArray(list)) {
    for (const entry of list) {
      if (!_vlmIsRecord(entry)) continue; // a null or a list among the entries is no preset
      entry._packId = packId;
      presets.push(entry);
    }
  }
  return { info, presets };
}

// Records the pack in _installedPacks and gives its presets, each tagged with _packId.
function _registerPack(packId, manifest, resolveAsset) {
  const { info, presets } = _presetPackRecord(packId, manifest, resolveAsset);
  if (!_vlmHasOwn(_installedPacks, packId)) _installedPackIds.push(packId);
  _installedPacks[packId] = info;
  return presets;
}

// ---- Loading ----------------------------------------------------------------------------------

// The parsed JSON of a page file, or null when the file does not answer.
async function _presetFetchJson(url) {
  let response;
  try {
    response = await fetch(url, { cache: 'no-store' });
  } catch (err) {
    return null;
  }
  if (!response.ok) return null;
  return { value: vlmJsonParse(await response.text()) };
}

// A library being loaded: the packs and presets found so far, in library order.
function _presetNewLoad() {
  return { packs: Object.create(null), ids: [], presets: [], urls: [] };
}

function _presetLoadAdd(load, packId, manifest, resolveAsset) {
  const { info, presets } = _presetPackRecord(packId, manifest, resolveAsset);
  if (!_vlmHasOwn(load.packs, packId)) load.ids.push(packId);
  load.packs[packId] = info;
  for (const p of presets) load.presets.push(p);
}

// The core library as a manifest of pack "core", or null when it cannot be read.
async function _presetReadCore() {
  try {
    const got = await _presetFetchJson(_PRESET_CORE_FILE);
    if (!got) throw new Error('the file did not answer');
    const presets = _vlmIsRecord(got.value) ? _vlmOwn(got.value, 'presets') : undefined;
    if (!Array.isArray(presets)) throw new Error('it holds no list of presets');
    return { packName: _PRESET_CORE_NAME, presets };
  } catch (err) {
    console.warn('[VLM] Could not load vlm-presets.json:', err);
    return null;
  }
}

// The manifest of an embedded pack, or null when it does not answer or cannot be read.
async function _presetReadEmbeddedPack(id) {
  try {
    const got = await _presetFetchJson('packs/' + id + '/manifest.json');
    if (!got) return null; // a pack that does not answer gives nothing
    if (!_vlmIsRecord(got.value)) throw new Error('the manifest is not an object');
    return got.value;
  } catch (err) {
    console.warn('[VLM] Could not load bundled pack', id, err);
    return null;
  }
}

// The ids of packs/index.json and their manifests in its order (null for a pack that gave nothing).
// The manifests are fetched side by side.
async function _presetReadEmbedded() {
  let index = null;
  try {
    index = await _presetFetchJson(_PRESET_PACK_INDEX);
  } catch (err) {
    console.warn('[VLM] Could not load packs/index.json:', err);
  }
  if (!index || !Array.isArray(index.value)) return { ids: [], manifests: [] };
  const ids = index.value.filter((id) => typeof id === 'string');
  return { ids, manifests: await Promise.all(ids.map(_presetReadEmbeddedPack)) };
}

// Object URLs of a pack folder's images, by manifest path; an image that cannot be read stays out.
async function _presetPackImageUrls(host, folder, manifest, load) {
  const paths = [_vlmOwn(manifest, 'coverArt')];
  const artists = _vlmOwn(manifest, 'artists');
  if (Array.isArray(artists)) for (const a of artists) paths.push(_vlmIsRecord(a) ? _vlmOwn(a, 'avatar') : undefined);
  const urls = new Map();
  for (const path of paths) {
    const parts = _presetPackImageParts(path);
    if (!parts || urls.has(path)) continue;
    try {
      const bytes = await host.fs.readFile(await host.path.join(folder, ...parts));
      const url = URL.createObjectURL(new Blob([bytes], { type: _PRESET_IMAGE_TYPES[path.split('.').pop().toLowerCase()] }));
      load.urls.push(url);
      urls.set(path, url);
    } catch (err) {
      console.warn('[VLM] Could not read pack image', path, err);
    }
  }
  return urls;
}

// Inside the host: the pack folders of the application-data folder's "packs" folder, in listing
// order. A folder named like a pack already loaded (the core library, an embedded pack) is left out.
async function _presetLoadInstalled(load, embeddedIds) {
  const host = window.vlmHost;
  let root;
  let entries;
  try {
    root = await host.path.join(await host.path.appDataDir(), 'packs');
    if (!(await host.fs.exists(root))) return;
    entries = await host.fs.readDir(root);
    if (!Array.isArray(entries)) throw new Error('the listing is not a list');
  } catch (err) {
    console.warn('[VLM] Could not scan installed packs directory:', err);
    return;
  }
  for (const entry of entries) {
    if (!_vlmIsRecord(entry) || entry.isDirectory !== true || typeof entry.name !== 'string') continue;
    const id = entry.name;
    if (embeddedIds.includes(id) || id === _PRESET_CORE_PACK || _vlmHasOwn(load.packs, id)) continue;
    try {
      const folder = await host.path.join(root, id);
      const bytes = await host.fs.readFile(await host.path.join(folder, 'manifest.json'));
      const manifest = vlmJsonParse(new TextDecoder().decode(bytes));
      if (!_vlmIsRecord(manifest)) throw new Error('the manifest is not an object');
      const urls = await _presetPackImageUrls(host, folder, manifest, load);
      _presetLoadAdd(load, id, manifest, (path) => urls.get(path) || '');
    } catch (err) {
      console.warn('[VLM] Could not load installed pack', id, err);
    }
  }
}

// Rebuilds the lists that show the library; one failing list does not keep the others stale.
function _presetLibraryChanged() {
  const lists = [
    ['loadCustomPresetsList', () => loadCustomPresetsList()],
    ['_buildPresetsMenu', () => _buildPresetsMenu()],
    ['_refreshPresetList', () => _refreshPresetList()],
  ];
  for (const [name, rebuild] of lists) {
    try {
      rebuild();
    } catch (err) {
      console.error(name + ':', err);
    }
  }
}

// (Re)loads the whole library: core, embedded packs in index order, then (in the host) the packs of
// the application-data folder. A result with no presets leaves the previous library in place; of
// two loads running at once, the later one's result stands.
async function _fetchBuiltinPresets() {
  const run = ++_presetLibraryLoads;
  const load = _presetNewLoad();
  const [core, embedded] = await Promise.all([_presetReadCore(), _presetReadEmbedded()]);
  if (core) _presetLoadAdd(load, _PRESET_CORE_PACK, core, null);
  const embeddedIds = embedded.ids;
  embeddedIds.forEach((id, i) => {
    if (embedded.manifests[i]) _presetLoadAdd(load, id, embedded.manifests[i], (path) => 'packs/' + id + '/' + path);
  });
  if (isHost) await _presetLoadInstalled(load, embeddedIds);
  if (run !== _presetLibraryLoads || load.presets.length === 0) {
    for (const url of load.urls) URL.revokeObjectURL(url);
    return;
  }
  for (const url of _presetPackObjectUrls) URL.revokeObjectURL(url);
  _presetPackObjectUrls = load.urls;
  _presetEmbeddedPackIds = embeddedIds;
  _builtinPresets = load.presets;
  _installedPacks = load.packs;
  _installedPackIds = load.ids;
  _presetLibraryChanged();
}

// ---- Stores -----------------------------------------------------------------------------------

function _getPresetMeta() {
  return _VLMCache.meta;
}

// Replaces the presetMeta store and saves it; resolves true once written.
function _savePresetMeta(meta) {
  _VLMCache.meta = meta;
  return _vlmSave('presetMeta', _VLMCache.meta);
}

// ---- Curve migration --------------------------------------------------------------------------

// Once per installation: curves of user presets' automation made when the curve exponent reached
// at most 4 are scaled so that they feel as steep under the exponent of 16. The marker is set even
// when the migration fails, so no curve is ever scaled twice.
function _migratePresetCurves() {
  let marker;
  try {
    marker = localStorage.getItem(_PRESET_CURVE_MARKER);
  } catch (err) {
    return; // without the marker a second start could scale the curves again
  }
  if (marker) return;
  try {
    const presets = _VLMCache.presets;
    let count = 0;
    for (const name of Object.keys(presets)) {
      const envelopes = _vlmIsRecord(presets[name]) ? _vlmOwn(presets[name], 'automEnvelopes') : undefined;
      if (!_vlmIsRecord(envelopes)) continue;
      for (const param of Object.keys(envelopes)) {
        const points = envelopes[param];
        if (!Array.isArray(points)) continue;
        for (const p of points) {
          const curve = _vlmIsRecord(p) ? _vlmOwn(p, 'curve') : undefined;
          if (!_vlmFinite(curve) || curve === 0) continue;
          p.curve = Math.round(curve * _PRESET_CURVE_FACTOR * 1e6) / 1e6;
          count++;
        }
      }
    }
    if (count > 0) _vlmSave('presets', presets);
    console.log('[VLM] Migrated ' + count + ' curve values (POWER_MAX_E 4→16)');
  } catch (err) {
    console.warn('[VLM] Curve migration failed:', err);
  }
  try {
    localStorage.setItem(_PRESET_CURVE_MARKER, '1');
  } catch (err) {
    console.warn('[VLM] Curve migration marker could not be stored:', err);
  }
}
