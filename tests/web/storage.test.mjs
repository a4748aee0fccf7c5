// Library storage in a plain browser: VLMStorage over local storage, the write-through cache, the
// start-up load with its set-aside notice, favourites and save-to-file as a download.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage, closeVorlithAtStart } from './lib/page.mjs';

const env = usePage();

// Waits for a condition checked in Node, polling; fails after the timeout with the label.
async function until(label, fn, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + label);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Collects every notice the page shows: the styled dialog when the dialog service exists, the
// plain alert otherwise (accepted at once so the page goes on).
function noticeWatcher(page) {
  const alerts = [];
  page.on('dialog', (d) => { alerts.push(d.message()); d.accept().catch(() => {}); });
  return {
    alerts,
    async current() {
      const modal = await page.evaluate(() => {
        const o = document.querySelector('#adModal-overlay.active');
        if (!o) return null;
        const t = (id) => (document.getElementById(id) || {}).textContent || '';
        return { title: t('adModal-title'), message: t('adModal-message') };
      });
      if (modal) return modal;
      return alerts.length ? { title: null, message: alerts[alerts.length - 1] } : null;
    },
  };
}

async function reloadAndBoot(page) {
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true, null, { timeout: 30000 });
  await closeVorlithAtStart(page);
  await page.waitForFunction(() => _vlmStorageLoaded === true, null, { timeout: 30000 });
}

test('first launch: every store reads as an empty object and no notice is shown', async () => {
  const page = await openPage(env.session, '/');
  const notices = noticeWatcher(page);
  await page.waitForFunction(() => _vlmStorageLoaded === true, null, { timeout: 30000 });
  const state = await page.evaluate(() => ({
    fields: ['presets', 'meta', 'shapes', 'posmapPresets', 'favorites'].map((f) => Object.keys(_VLMCache[f]).length),
    setAside: VLMStorage.setAside.length,
    isHost: VLMStorage.isHost(),
    stored: ['reverseReverbPresets', 'reverseReverbPresetMeta', 'kelvVorlith_envShapes_v1', 'vlm_posmapPresets',
      'favorites'].filter((k) => localStorage.getItem(k) !== null),
  }));
  assert.deepEqual(state.fields, [0, 0, 0, 0, 0]);
  assert.equal(state.setAside, 0);
  assert.equal(state.isHost, false);
  assert.deepEqual(state.stored, [], 'loading writes nothing');
  assert.equal(await notices.current(), null);
  assert.deepEqual(page.errors, []);
});

test('each store is kept under its own local-storage key as compact JSON and reads back', async () => {
  const page = await openPage(env.session, '/');
  const result = await page.evaluate(async () => {
    const keys = { presets: 'reverseReverbPresets', presetMeta: 'reverseReverbPresetMeta',
      envShapes: 'kelvVorlith_envShapes_v1', posmapPresets: 'vlm_posmapPresets', favorites: 'favorites',
      batchChain: 'batchChain' };
    const out = {};
    for (const [key, lsKey] of Object.entries(keys)) {
      const value = { [key + ' one']: { n: 1, list: [0.5, 'x'] } };
      const ok = await VLMStorage.write(key, value);
      const raw = localStorage.getItem(lsKey);
      const back = await VLMStorage.read(key);
      await VLMStorage.remove(key);
      out[key] = { ok, raw, back, gone: localStorage.getItem(lsKey) === null };
    }
    return out;
  });
  for (const [key, r] of Object.entries(result)) {
    const value = { [key + ' one']: { n: 1, list: [0.5, 'x'] } };
    assert.equal(r.ok, true, key);
    assert.equal(r.raw, JSON.stringify(value), key);
    assert.deepEqual(r.back, value, key);
    assert.equal(r.gone, true, key);
  }
  assert.deepEqual(page.errors, []);
});

test('an unreadable store is set aside, the library starts fresh with one notice, and a later save writes anew', async () => {
  const cases = [
    { corrupt: { reverseReverbPresets: '{"Dark Swell": {' }, files: 1 },
    { corrupt: { reverseReverbPresets: 'not json', favorites: '{{' }, files: 2 },
    // Valid JSON that is no store: a save over it would lose it just the same.
    { corrupt: { reverseReverbPresets: '[{"decay": 2}]', favorites: 'null', vlm_posmapPresets: '42',
      kelvVorlith_envShapes_v1: '"Dark Swell"' }, files: 4 },
  ];
  for (const c of cases) {
    const page = await openPage(env.session, '/');
    await page.evaluate((corrupt) => {
      for (const [k, v] of Object.entries(corrupt)) localStorage.setItem(k, v);
      localStorage.setItem('reverseReverbPresetMeta', JSON.stringify({ Keep: { artist: 'A' } }));
    }, c.corrupt);
    const notices = noticeWatcher(page);
    await reloadAndBoot(page);
    const notice = await until('the set-aside notice', () => notices.current());
    const state = await page.evaluate(() => ({
      presets: Object.keys(_VLMCache.presets),
      meta: Object.keys(_VLMCache.meta),
      setAside: VLMStorage.setAside.map((r) => ({ key: r.key, file: r.file })),
      stored: Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])),
    }));
    assert.equal(state.setAside.length, c.files);
    for (const [lsKey, text] of Object.entries(c.corrupt)) {
      const rec = state.setAside.find((r) => r.file.startsWith(lsKey + '.corrupt-'));
      assert.ok(rec, 'set aside: ' + lsKey);
      assert.match(rec.file, /\.corrupt-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z$/);
      assert.equal(state.stored[rec.file], text, 'the unreadable text is kept whole');
      assert.equal(state.stored[lsKey], undefined, 'the unreadable key is removed');
      assert.ok(notice.message.includes(rec.file), 'the notice names ' + rec.file);
    }
    assert.deepEqual(state.presets, []);
    assert.deepEqual(state.meta, ['Keep'], 'readable stores still load');
    assert.ok(notice.message.startsWith('Some saved library data could not be read, so it has been started fresh.'));
    assert.ok(notice.message.includes(c.files === 1 ? 'The unreadable file was kept' : 'The unreadable files were kept'));
    assert.ok(notice.message.endsWith('Contact support if you need it recovered.'));
    if (notice.title !== null) assert.equal(notice.title, 'Library Could Not Be Read');

    const saved = await page.evaluate(async () => {
      _VLMCache.presets = Object.assign(Object.create(null), _VLMCache.presets, { Fresh: { decay: 2 } });
      const ok = await _vlmSave('presets', _VLMCache.presets);
      return { ok, raw: localStorage.getItem('reverseReverbPresets') };
    });
    assert.equal(saved.ok, true);
    assert.deepEqual(JSON.parse(saved.raw), { Fresh: { decay: 2 } });
    // One notice per start, not one per store.
    assert.ok(notices.alerts.length <= 1);
  }
});

test('a store nested deeper than the limit is set aside; one at the limit loads; every store saves afterwards', async () => {
  const page = await openPage(env.session, '/');
  const limit = await page.evaluate(() => VLM_JSON_MAX_DEPTH);
  const objects = (n) => '{"a":'.repeat(n - 1) + '{}' + '}'.repeat(n - 1); // n levels
  const lists = (n) => '['.repeat(n) + ']'.repeat(n);
  // [local-storage key, stored text, set aside]
  const cases = [
    ['reverseReverbPresets', '{"Edge": ' + objects(limit - 1) + '}', false],
    ['kelvVorlith_envShapes_v1', '{"Past": ' + lists(limit) + '}', true],
    ['vlm_posmapPresets', '{"Deep": ' + lists(100000) + '}', true],
    ['favorites', '{"user::Edge": true}', false],
  ];
  await page.evaluate((list) => { for (const [k, text] of list) localStorage.setItem(k, text); }, cases);
  const notices = noticeWatcher(page);
  await reloadAndBoot(page);
  const notice = await until('the set-aside notice', () => notices.current());
  const state = await page.evaluate(() => ({
    setAside: VLMStorage.setAside.map((r) => r.file),
    stored: Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])),
    edge: _vlmHasOwn(_VLMCache.presets, 'Edge'), fav: _isFavorite('Edge', 'user'),
    shapes: Object.keys(_VLMCache.shapes).length, posmap: Object.keys(_VLMCache.posmapPresets).length,
  }));
  assert.deepEqual([state.edge, state.fav, state.shapes, state.posmap], [true, true, 0, 0]);
  const aside = cases.filter((c) => c[2]);
  assert.equal(state.setAside.length, aside.length);
  for (const [lsKey, text] of aside) {
    const file = state.setAside.find((f) => f.startsWith(lsKey + '.corrupt-'));
    assert.ok(file, 'set aside: ' + lsKey);
    assert.equal(state.stored[file], text, 'kept whole: ' + lsKey);
    assert.ok(notice.message.includes(file), 'the notice names ' + file);
  }

  const saved = await page.evaluate(async () => {
    const out = [];
    for (const [key, field, name] of [['presets', 'presets', 'More'], ['presetMeta', 'meta', 'More'],
      ['envShapes', 'shapes', 'Rise'], ['posmapPresets', 'posmapPresets', 'Skip'], ['favorites', 'favorites', 'user::More']]) {
      const store = _VLMCache[field];
      store[name] = key === 'favorites' ? true : { n: 1 };
      out.push(await _vlmSave(key, store));
    }
    return out;
  });
  assert.deepEqual(saved, [true, true, true, true, true]);
  await reloadAndBoot(page);
  const again = await page.evaluate(() => ({
    setAside: VLMStorage.setAside.length,
    names: ['presets', 'meta', 'shapes', 'posmapPresets', 'favorites'].map((f) => Object.keys(_VLMCache[f]).sort()),
  }));
  assert.deepEqual(again, { setAside: 0, names: [['Edge', 'More'], ['More'], ['Rise'], ['Skip'], ['user::Edge', 'user::More']] });
  assert.deepEqual(page.errors, []);
});

test('a save made before the start-up load has finished never replaces the stored library', async () => {
  const context = await env.session.browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // Holds every store read until the test lets it go, so the save below lands while loading.
  await page.addInitScript(() => {
    let held;
    window.__releaseReads = null;
    const gate = new Promise((r) => { window.__releaseReads = r; });
    Object.defineProperty(window, 'VLMStorage', {
      configurable: true,
      get() { return held; },
      set(v) {
        const read = v.read;
        v.read = async (key) => { await gate; return read(key); };
        held = v;
      },
    });
  });
  await page.goto(env.session.baseUrl + '/');
  await page.evaluate(() => localStorage.setItem('reverseReverbPresets', JSON.stringify({ Old: { decay: 1 } })));
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true, null, { timeout: 30000 });
  const early = await page.evaluate(() => {
    window.__early = _vlmSave('presets', Object.assign(_VLMCache.presets, { New: { decay: 3 } }));
    window.__favEarly = _toggleFavorite('New', 'user');
    return { loaded: _vlmStorageLoaded, raw: localStorage.getItem('reverseReverbPresets') };
  });
  assert.equal(early.loaded, false);
  // Let any stray write run before checking that nothing was written.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('reverseReverbPresets'))), { Old: { decay: 1 } });
  assert.equal(await page.evaluate(() => localStorage.getItem('favorites')), null);

  await page.evaluate(() => window.__releaseReads());
  const after = await page.evaluate(async () => ({
    ok: await window.__early,
    cache: Object.keys(_VLMCache.presets).sort(),
    fav: _isFavorite('New', 'user'),
  }));
  assert.equal(after.ok, true);
  assert.deepEqual(after.cache, ['New', 'Old']);
  assert.equal(after.fav, true);
  await page.waitForFunction(() => localStorage.getItem('favorites') !== null, null, { timeout: 20000 });
  const stored = await page.evaluate(() => ({
    presets: JSON.parse(localStorage.getItem('reverseReverbPresets')),
    favorites: JSON.parse(localStorage.getItem('favorites')),
  }));
  assert.deepEqual(stored.presets, { Old: { decay: 1 }, New: { decay: 3 } });
  assert.deepEqual(stored.favorites, { 'user::New': true });
  assert.deepEqual(errors, []);
  await context.close();
});

test('names read from storage are own entries only: "__proto__" and "constructor" never reach a prototype', async () => {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    // Written as raw text: JSON keeps "__proto__" as an ordinary key.
    localStorage.setItem('reverseReverbPresets', '{"__proto__": {"polluted": true}, "constructor": {"decay": 4}, "Plain": {"decay": 1}}');
    localStorage.setItem('favorites', '{"toString": true}');
    localStorage.setItem('reverseReverbPresetMeta', '{"Plain": {"artist": "A"}}');
  });
  await reloadAndBoot(page);
  const state = await page.evaluate(async () => {
    const presets = _VLMCache.presets;
    const r = {
      protoIsNull: Object.getPrototypeOf(presets) === null,
      names: Object.keys(presets).sort(),
      protoEntry: _vlmOwn(presets, '__proto__'),
      ctorEntry: _vlmOwn(presets, 'constructor'),
      // What a shadowing name could reach: an entry's fields showing through the store itself.
      pollutedStore: presets.polluted === undefined && presets.decay === undefined ? 'clean' : 'polluted',
      missingCtor: _vlmOwn(_VLMCache.shapes, 'constructor'),
      favKeyCtor: _favKey('constructor'),
      favKeyValueOf: _favKey('valueOf'),
      isFavToString: _isFavorite('toString'),
      isFavHasOwn: _isFavorite('hasOwnProperty'),
    };
    // An entry first named "__proto__" after loading stays an entry and is written with its store.
    const meta = _VLMCache.meta;
    meta['__proto__'] = { artist: 'B', polluted: true };
    r.protoSaved = await _vlmSave('presetMeta', meta);
    r.metaAfterSave = meta.polluted === undefined && meta.artist === undefined ? 'clean' : 'polluted';
    r.storedMeta = localStorage.getItem('reverseReverbPresetMeta');
    r.toggled = _toggleFavorite('__proto__');
    r.favProto = Object.getPrototypeOf(_VLMCache.favorites) === null;
    await _vlmSave('favorites', _VLMCache.favorites);
    return r;
  });
  assert.equal(state.protoIsNull, true);
  assert.deepEqual(state.names, ['Plain', '__proto__', 'constructor']);
  assert.deepEqual(state.protoEntry, { polluted: true });
  assert.deepEqual(state.ctorEntry, { decay: 4 });
  assert.equal(state.pollutedStore, 'clean');
  assert.equal(state.protoSaved, true);
  assert.equal(state.metaAfterSave, 'clean');
  const storedMeta = JSON.parse(state.storedMeta);
  assert.deepEqual(Object.keys(storedMeta).sort(), ['Plain', '__proto__']);
  assert.deepEqual(storedMeta['__proto__'], { artist: 'B', polluted: true });
  assert.equal(state.missingCtor, undefined);
  assert.equal(state.favKeyCtor, 'user::constructor', 'a stored "constructor" preset is a user preset');
  assert.equal(state.favKeyValueOf, 'core::valueOf', 'an inherited name is no user preset');
  assert.equal(state.isFavToString, true, 'a bare stored name counts');
  assert.equal(state.isFavHasOwn, false);
  assert.equal(state.toggled, true);
  assert.equal(state.favProto, true);
  const favs = JSON.parse(await page.evaluate(() => localStorage.getItem('favorites')));
  assert.deepEqual(Object.keys(favs).sort(), ['toString', 'user::__proto__']);
  assert.deepEqual(page.errors, []);
});

test('favourites: a bare-name entry counts, one toggle clears both, user and library favourites are independent', async () => {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    localStorage.setItem('reverseReverbPresets', JSON.stringify({ 'Dark Swell': { decay: 2 } }));
    localStorage.setItem('favorites', JSON.stringify({ 'Dark Swell': true, 'Dark Swell Old': true }));
  });
  await reloadAndBoot(page);
  const r = await page.evaluate(() => {
    window._builtinPresets = [{ _name: 'Glass', _packId: 'aurora' }, { _name: 'Dark Swell' }, { _name: 'Glass', _packId: 'other' }];
    const out = {};
    out.keys = [_favKey('Dark Swell'), _favKey('Glass'), _favKey('Nowhere'), _favKey('Dark Swell', 'core')];
    out.bare = _isFavorite('Dark Swell');
    out.afterToggle = _toggleFavorite('Dark Swell');
    out.stillBare = _isFavorite('Dark Swell');
    out.store1 = Object.assign({}, _VLMCache.favorites);
    out.user = _toggleFavorite('Dark Swell', 'user');
    out.coreBefore = _isFavorite('Dark Swell', 'core');
    out.core = _toggleFavorite('Dark Swell', 'core');
    out.userOff = _toggleFavorite('Dark Swell', 'user');
    out.coreStill = _isFavorite('Dark Swell', 'core');
    out.store2 = Object.assign({}, _VLMCache.favorites);
    return out;
  });
  assert.deepEqual(r.keys, ['user::Dark Swell', 'aurora::Glass', 'core::Nowhere', 'core::Dark Swell']);
  assert.equal(r.bare, true);
  assert.equal(r.afterToggle, false);
  assert.equal(r.stillBare, false);
  assert.deepEqual(r.store1, { 'Dark Swell Old': true });
  assert.equal(r.user, true);
  assert.equal(r.coreBefore, false);
  assert.equal(r.core, true);
  assert.equal(r.userOff, false);
  assert.equal(r.coreStill, true);
  assert.deepEqual(r.store2, { 'Dark Swell Old': true, 'core::Dark Swell': true });
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('favorites'))['core::Dark Swell'] === true,
    null, { timeout: 20000 });
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('favorites'))),
    { 'Dark Swell Old': true, 'core::Dark Swell': true });
  assert.deepEqual(page.errors, []);
});

test('a write that the storage refuses resolves false, keeps the value in the cache and is reported once', async () => {
  const page = await openPage(env.session, '/');
  const notices = noticeWatcher(page);
  await page.waitForFunction(() => _vlmStorageLoaded === true, null, { timeout: 30000 });
  // Fill the origin's local storage for real until it refuses more.
  const filled = await page.evaluate(() => {
    let n = 0;
    for (let size = 1 << 20; size >= 16; size >>= 1) {
      const chunk = 'x'.repeat(size);
      for (;;) {
        try { localStorage.setItem('filler' + n, chunk); n++; } catch (e) { break; }
      }
    }
    return n;
  });
  assert.ok(filled > 0);
  const r = await page.evaluate(async () => {
    const big = { Big: { data: 'y'.repeat(200000) } };
    _VLMCache.presets = big;
    const quiet = await _vlmSave('presets', _VLMCache.presets, { report: false });
    const quietNotice = !!document.querySelector('#adModal-overlay.active');
    const loud = await _vlmSave('presets', _VLMCache.presets);
    const loud2 = await _vlmSave('presets', _VLMCache.presets);
    return { quiet, quietNotice, loud, loud2, cached: _VLMCache.presets.Big.data.length,
      stored: localStorage.getItem('reverseReverbPresets') };
  });
  assert.equal(r.quiet, false);
  assert.equal(r.quietNotice, false);
  assert.equal(r.loud, false);
  assert.equal(r.loud2, false);
  assert.equal(r.cached, 200000, 'the new value stays usable in the cache');
  assert.equal(r.stored, null);
  const notice = await until('the save-failure notice', () => notices.current());
  assert.match(notice.message, /could not be saved/);
  if (notice.title !== null) assert.equal(notice.title, 'Save Failed');
  assert.ok(page.errors.some((e) => e.includes('[VLMStorage] localStorage write failed:')));
});

test('without the wrapper script the cache reads and writes local storage directly', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(async () => {
    localStorage.setItem('vlm_presetFavorites', JSON.stringify({ 'user::A': true }));
    localStorage.setItem('reverseReverbPresets', JSON.stringify({ A: { decay: 1 } }));
    // Too deep for any later save to write it back: read as nothing, like text that does not parse.
    localStorage.setItem('kelvVorlith_envShapes_v1', '{"Deep": ' + '['.repeat(100000) + ']'.repeat(100000) + '}');
    delete window.VLMStorage;
    _vlmStorageLoading = null;
    await _vlmInitStorage();
    const loaded = { fav: _isFavorite('A'), presets: Object.keys(_VLMCache.presets), shapes: Object.keys(_VLMCache.shapes) };
    const ok = await _vlmSave('favorites', { 'user::B': true });
    _VLMCache.shapes.Rise = [{ x: 0, y: 0 }, { x: 1, y: 1 }];
    const shapesOk = await _vlmSave('envShapes', _VLMCache.shapes);
    return { loaded, ok, shapesOk, fav: localStorage.getItem('vlm_presetFavorites'), plain: localStorage.getItem('favorites') };
  });
  assert.deepEqual(r.loaded, { fav: true, presets: ['A'], shapes: [] });
  assert.equal(r.ok, true);
  assert.equal(r.shapesOk, true);
  assert.deepEqual(JSON.parse(r.fav), { 'user::B': true });
  assert.equal(r.plain, null);
});

test('save-to-file in a browser downloads the bytes under the given name', async () => {
  const page = await openPage(env.session, '/');
  const downloadSeen = page.waitForEvent('download', { timeout: 20000 });
  const ok = await page.evaluate(() => _vlmSaveBlob(new Blob(['{"a":1}'], { type: 'application/json' }),
    'My Presets.json', 'JSON', ['json']));
  assert.equal(ok, true);
  const download = await downloadSeen;
  assert.equal(download.suggestedFilename(), 'My Presets.json');
  const stream = await download.createReadStream();
  const chunks = [];
  for await (const c of stream) chunks.push(c);
  assert.equal(Buffer.concat(chunks).toString('utf8'), '{"a":1}');
  assert.deepEqual(page.errors, []);
});
