// Library stores: the write-through cache over VLMStorage, the start-up load, favourites and the
// save-to-file routine for generated files.
//
// Store objects in the cache have no prototype, so a name read from a file ("__proto__",
// "constructor") is only ever an own entry. Look names up with _vlmOwn / _vlmHasOwn.

// Store key, cache field and the local-storage key used when the wrapper script is missing.
var _VLM_STORES = [
  { key: 'presets', field: 'presets', lsKey: 'reverseReverbPresets' },
  { key: 'presetMeta', field: 'meta', lsKey: 'reverseReverbPresetMeta' },
  { key: 'envShapes', field: 'shapes', lsKey: 'kelvVorlith_envShapes_v1' },
  { key: 'posmapPresets', field: 'posmapPresets', lsKey: 'vlm_posmapPresets' },
  { key: 'favorites', field: 'favorites', lsKey: 'vlm_presetFavorites' },
];
var _vlmStorageLoaded = false;        // true once the start-up load has finished; no store is written before
var _vlmStorageLoading = null;        // promise of the start-up load, once it has started
var _vlmPendingSaves = new Map();     // store key → value of the latest save asked for before the load finished
var _vlmSaveFailNoticeShown = false;  // a failed-write notice is on screen (one at a time, not one per write)
var _vlmResolveStorageLoaded;         // settles _vlmStorageReady
var _vlmStorageReady = new Promise((resolve) => { _vlmResolveStorageLoaded = resolve; });

function _vlmHasOwn(obj, key) {
  return obj !== null && typeof obj === 'object' && Object.prototype.hasOwnProperty.call(obj, key);
}

function _vlmOwn(obj, key) {
  return _vlmHasOwn(obj, key) ? obj[key] : undefined;
}

// A store value as the cache holds it: an object without prototype. Anything else (a list, a
// number, null) holds no library entries and becomes an empty store.
function _vlmStoreObject(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return Object.create(null);
  if (Object.getPrototypeOf(value) === null) return value;
  try {
    Object.setPrototypeOf(value, null); // keeps the caller's object, so later edits of it stay in the cache
    return value;
  } catch (err) {
    const copy = Object.create(null); // frozen or sealed: copy its own entries
    for (const k of Object.keys(value)) copy[k] = value[k];
    return copy;
  }
}

var _VLMCache = (function () {
  const cache = {};
  for (const store of _VLM_STORES) {
    let current = Object.create(null);
    Object.defineProperty(cache, store.field, {
      enumerable: true,
      get() { return current; },
      set(value) { current = _vlmStoreObject(value); },
    });
  }
  return cache;
})();

function _vlmStoreByKey(key) {
  return _VLM_STORES.find((s) => s.key === key) || null;
}

function _vlmHasWrapper() {
  return typeof window.VLMStorage === 'object' && window.VLMStorage !== null;
}

function _vlmLibAlert(message, options) {
  if (typeof window.adAlert === 'function') return window.adAlert(message, options);
  try { window.alert(message); } catch (err) { /* no dialog available: the console has the failure */ }
  return Promise.resolve(true);
}

function _vlmReportSaveFailure() {
  if (_vlmSaveFailNoticeShown) return;
  _vlmSaveFailNoticeShown = true;
  Promise.resolve(_vlmLibAlert(
    'Your library changes could not be saved to disk. They stay available until you quit; use Export to keep a copy.',
    { title: 'Save Failed', icon: '⚠' },
  )).finally(() => { _vlmSaveFailNoticeShown = false; });
}

function _vlmReadDirect(lsKey) {
  try {
    const text = localStorage.getItem(lsKey);
    return text ? vlmJsonParse(text) : null;
  } catch (err) {
    return null;
  }
}

function _vlmWriteDirect(key, value) {
  const store = _vlmStoreByKey(key);
  try {
    localStorage.setItem(store ? store.lsKey : key, JSON.stringify(value));
    return true;
  } catch (err) {
    return false;
  }
}

// Writes a whole store. Resolves true, or false when the write failed (the new value stays in the
// cache). A failure is shown to the user unless the caller reports it itself ({ report: false }).
// A save asked for before the start-up load has finished waits for it, so it can never replace the
// stored library with the empty start-up cache.
function _vlmSave(key, value, options) {
  const report = !(options && options.report === false);
  if (!_vlmStorageLoaded) {
    _vlmPendingSaves.set(key, value);
    return _vlmStorageReady.then(() => {
      const store = _vlmStoreByKey(key);
      const latest = store ? _VLMCache[store.field] : _vlmPendingSaves.get(key);
      return _vlmSave(key, latest, options);
    });
  }
  let pending;
  if (_vlmHasWrapper()) {
    const failed = (err) => {
      console.error('VLMStorage write failed (' + key + '):', err);
      return false;
    };
    try {
      pending = Promise.resolve(window.VLMStorage.write(key, value)).catch(failed);
    } catch (err) {
      pending = Promise.resolve(failed(err));
    }
  } else {
    pending = Promise.resolve(_vlmWriteDirect(key, value));
  }
  return pending.then((ok) => {
    if (ok !== true && report) _vlmReportSaveFailure();
    return ok === true;
  });
}

function _vlmSetAsideMessage(records) {
  let message = 'Some saved library data could not be read, so it has been started fresh.';
  const files = records.filter((r) => r.file).map((r) => String(r.file).split(/[\\/]/).pop());
  if (files.length > 0) {
    message += '\n\nThe unreadable ' + (files.length === 1 ? 'file was' : 'files were')
      + " kept in the app's data folder as:\n" + files.join('\n')
      + '\n\nContact support if you need it recovered.';
  }
  return message;
}

async function _vlmLoadStores() {
  const loaded = {};
  for (const store of _VLM_STORES) {
    let value = null;
    try {
      value = _vlmHasWrapper() ? await window.VLMStorage.read(store.key) : _vlmReadDirect(store.lsKey);
    } catch (err) {
      value = null;
    }
    loaded[store.field] = _vlmStoreObject(value);
  }
  for (const store of _VLM_STORES) {
    const fresh = loaded[store.field];
    if (_vlmPendingSaves.has(store.key)) {
      // Entries saved while the load ran are laid over the stored ones; the waiting saves then
      // write the merged store.
      for (const early of [_VLMCache[store.field], _vlmPendingSaves.get(store.key)]) {
        if (early !== null && typeof early === 'object' && !Array.isArray(early)) {
          for (const name of Object.keys(early)) fresh[name] = early[name];
        }
      }
    }
    _VLMCache[store.field] = fresh;
  }
  _vlmStorageLoaded = true;
  _vlmResolveStorageLoaded();

  const keys = _VLM_STORES.map((s) => s.key);
  const records = _vlmHasWrapper() ? window.VLMStorage.setAside.filter((r) => keys.includes(r.key)) : [];
  if (records.length > 0) {
    // Not awaited: the library is usable while the notice waits for its button.
    _vlmLibAlert(_vlmSetAsideMessage(records), { title: 'Library Could Not Be Read', icon: '⚠' });
  }
}

// Loads the five stores into the cache (once), then reports stores that had to be set aside.
function _vlmInitStorage() {
  if (!_vlmStorageLoading) _vlmStorageLoading = _vlmLoadStores();
  return _vlmStorageLoading;
}

// ---- Favourites ----

function _favKey(name, packId) {
  return (packId || _vlmResolvePackId(name)) + '::' + name;
}

function _vlmResolvePackId(name) {
  if (_vlmHasOwn(_VLMCache.presets, name)) return 'user';
  const library = typeof _builtinPresets !== 'undefined' && Array.isArray(_builtinPresets) ? _builtinPresets : [];
  const hit = library.find((p) => p && p._name === name);
  if (hit) return hit._packId || 'core';
  return 'core';
}

function _isFavorite(name, packId) {
  const favs = _VLMCache.favorites;
  return _vlmOwn(favs, _favKey(name, packId)) === true || _vlmOwn(favs, name) === true;
}

function _toggleFavorite(name, packId) {
  const was = _isFavorite(name, packId);
  const key = _favKey(name, packId);
  const next = Object.create(null);
  for (const k of Object.keys(_VLMCache.favorites)) next[k] = _VLMCache.favorites[k];
  delete next[name];
  if (was) delete next[key];
  else next[key] = true;
  _VLMCache.favorites = next;
  _vlmSave('favorites', next);
  return _isFavorite(name, packId);
}

// ---- Save to file ----

async function _vlmBlobBytes(blob) {
  if (blob instanceof Uint8Array) return blob;
  if (blob instanceof ArrayBuffer) return new Uint8Array(blob);
  if (ArrayBuffer.isView(blob)) return new Uint8Array(blob.buffer, blob.byteOffset, blob.byteLength);
  return new Uint8Array(await blob.arrayBuffer());
}

function _vlmExportFolderPath(fileName) {
  const folder = typeof _VLMPrefs !== 'undefined' && _VLMPrefs ? String(_VLMPrefs.get('exportFolder') || '') : '';
  return folder ? folder.replace(/\/+$/, '') + '/' + fileName : fileName;
}

// Saves a generated file: the native save dialog in the host, a download in a browser.
// Resolves true when written, false when cancelled or failed (a failure is shown to the user).
async function _vlmSaveBlob(blob, fileName, filterName, extensions) {
  const host = window.vlmHost && typeof window.vlmHost === 'object' ? window.vlmHost : null;
  if (host) {
    try {
      const path = await host.dialog.save({
        defaultPath: _vlmExportFolderPath(fileName),
        filters: [{ name: filterName, extensions: extensions }],
      });
      if (!path) return false;
      await host.fs.writeFile(path, await _vlmBlobBytes(blob));
      return true;
    } catch (err) {
      if (String(err && err.message !== undefined ? err.message : err) === 'operation was canceled') return false;
      console.error('[VLM] save failed:', err);
      _vlmLibAlert('“' + fileName + '” could not be saved.', { title: 'Save Failed', icon: '⚠' });
      return false;
    }
  }
  const data = blob instanceof Blob ? blob : new Blob([await _vlmBlobBytes(blob)]);
  const url = URL.createObjectURL(data);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  setTimeout(() => { URL.revokeObjectURL(url); link.remove(); }, 2000);
  return true;
}
