// Library storage wrapper (VLMStorage): one asynchronous read, write and remove per store key.
// Inside the native host each store is a JSON file in the application-data folder; in a plain
// browser it is a local-storage entry. A stored value that exists but cannot be read, or that is
// not a JSON object (every store is one), is moved aside under a new name and never overwritten,
// so the user's data can still be recovered.
// Loaded in the page head, before host.js: it tests the bridge object itself.
(function () {
  'use strict';

  // Store key → file name in the application-data folder; other keys use key + ".json".
  var FILE_NAMES = {
    presets: 'presets.json',
    presetMeta: 'preset-meta.json',
    envShapes: 'env-shapes.json',
    posmapPresets: 'posmap-presets.json',
  };
  // Store key → local-storage key in a plain browser; other keys are their own local-storage key.
  var LS_KEYS = {
    presets: 'reverseReverbPresets',
    presetMeta: 'reverseReverbPresetMeta',
    envShapes: 'kelvVorlith_envShapes_v1',
    posmapPresets: 'vlm_posmapPresets',
  };

  var setAside = [];          // {key, file} for every store moved aside since start-up: the new file name
                              // (host) or local-storage key (browser); null when the move failed
  var blocked = new Set();    // store keys whose unreadable data could not be moved aside: never written
  var writeChains = new Map(); // store key → promise of its last write; writes of one store run in call order

  function own(map, key) {
    return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
  }

  function bridge() {
    var h = window.vlmHost;
    return h && typeof h === 'object' ? h : null;
  }

  function isHost() {
    var h = bridge();
    return !!(h && (h.invoke || h.fs));
  }

  function fileNameFor(key) {
    return own(FILE_NAMES, key) || (String(key) + '.json');
  }

  function lsKeyFor(key) {
    return own(LS_KEYS, key) || String(key);
  }

  // UTC time in ISO 8601 with ":" and "." made file-name safe: 2026-12-17T09-31-01-123Z.
  function stamp() {
    return new Date().toISOString().replace(/[:.]/g, '-');
  }

  function asideName(path) {
    return path.replace(/\.json$/i, '') + '.corrupt-' + stamp() + '.json';
  }

  function baseName(path) {
    return String(path).split(/[\\/]/).pop();
  }

  // Every store holds named entries: a list, a number, a string or null is no store, and a save
  // over it would lose whatever it is.
  function isStoreValue(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // Parses stored text; undefined when it is unreadable or not a store.
  function parseStore(text) {
    var value;
    try {
      value = vlmJsonParse(text);
    } catch (err) {
      return undefined;
    }
    return isStoreValue(value) ? value : undefined;
  }

  async function hostPath(key) {
    var h = bridge();
    var dir = await h.path.appDataDir();
    return h.path.join(dir, fileNameFor(key));
  }

  async function setAsideFile(key, path) {
    var target = asideName(path);
    try {
      await bridge().fs.rename(path, target);
      setAside.push({ key: key, file: baseName(target) });
    } catch (err) {
      console.error('[VLMStorage] could not set aside unreadable file:', path, err);
      setAside.push({ key: key, file: null });
      blocked.add(key);
    }
  }

  async function readHost(key) {
    var fs = bridge().fs;
    var path = null;
    var text;
    try {
      path = await hostPath(key);
      text = await fs.readTextFile(path);
    } catch (err) {
      // A missing file is the normal first launch; one that exists but cannot be read is kept aside.
      // When even its existence cannot be checked (a link the file scope refuses), it is treated as
      // there: set aside if the scope lets it be moved, else never written this session.
      if (path !== null) {
        var present;
        try {
          present = await fs.exists(path);
        } catch (e) {
          present = true;
        }
        if (present) await setAsideFile(key, path);
      }
      return null;
    }
    var value = parseStore(text);
    if (value === undefined) {
      await setAsideFile(key, path);
      return null;
    }
    return value;
  }

  function readBrowser(key) {
    var lsKey = lsKeyFor(key);
    var text;
    try {
      text = window.localStorage.getItem(lsKey);
    } catch (err) {
      return null;
    }
    if (text === null || text === '') return null;
    var value = parseStore(text);
    if (value === undefined) {
      var target = lsKey + '.corrupt-' + stamp();
      try {
        window.localStorage.setItem(target, text);
        window.localStorage.removeItem(lsKey);
        setAside.push({ key: key, file: target });
      } catch (e) {
        setAside.push({ key: key, file: null });
        blocked.add(key);
      }
      return null;
    }
    return value;
  }

  async function read(key) {
    try {
      return isHost() ? await readHost(key) : readBrowser(key);
    } catch (err) {
      return null;
    }
  }

  async function writeNow(key, text) {
    if (isHost()) {
      try {
        await bridge().fs.writeTextFile(await hostPath(key), text);
        return true;
      } catch (err) {
        console.error('[VLMStorage] write failed:', key, err);
        return false;
      }
    }
    try {
      window.localStorage.setItem(lsKeyFor(key), text);
      return true;
    } catch (err) {
      console.error('[VLMStorage] localStorage write failed:', err);
      return false;
    }
  }

  // The text is fixed at call time; the write itself waits for the store's previous write, so the
  // last call's value is what stays on disk.
  function write(key, value) {
    if (blocked.has(key)) {
      console.error('[VLMStorage] write failed:', key, 'its unreadable stored data is still in place');
      return Promise.resolve(false);
    }
    var text;
    try {
      text = isHost() ? JSON.stringify(value, null, 2) : JSON.stringify(value);
    } catch (err) {
      console.error('[VLMStorage] write failed:', key, err);
      return Promise.resolve(false);
    }
    if (text === undefined) return Promise.resolve(false);
    var prev = writeChains.get(key) || Promise.resolve();
    var next = prev.then(function () { return writeNow(key, text); });
    writeChains.set(key, next);
    return next;
  }

  async function remove(key) {
    try {
      if (isHost()) {
        var path = await hostPath(key);
        if (await bridge().fs.exists(path)) await bridge().fs.remove(path);
      } else {
        window.localStorage.removeItem(lsKeyFor(key));
      }
    } catch (err) {
      // A store that cannot be removed simply stays; nothing depends on its absence.
    }
  }

  window.VLMStorage = {
    read: read,
    write: write,
    remove: remove,
    isHost: isHost,
    setAside: setAside,
    fileNameFor: fileNameFor,
    lsKeyFor: lsKeyFor,
  };
})();
