// The preset library (real page in headless Chromium): the embedded core library and pack after
// start-up, the loader over stand-in files served by page.route (order, unreadable and broken packs,
// the image-path rule, an empty result, overlapping loads), and the one-time curve migration.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage, closeVorlithAtStart } from './lib/page.mjs';

const env = usePage();

// A 1×1 PNG of our own.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==', 'base64');

async function libraryPage() {
  const page = await openPage(env.session, '/');
  page.logs = [];
  page.on('console', (msg) => page.logs.push(msg.text()));
  await page.waitForFunction(() => _vlmStorageLoaded === true && _builtinPresets.length > 0);
  return page;
}

// Serves `files` (path below the site root → JSON value, Buffer, or a status number) for the loader's requests.
async function serve(page, files) {
  await page.route(/\/(vlm-presets\.json|packs\/.*)$/, (route) => {
    const rel = new URL(route.request().url()).pathname.slice(1);
    const v = Object.prototype.hasOwnProperty.call(files, rel) ? files[rel] : 404;
    if (typeof v === 'number') return route.fulfill({ status: v, body: '' });
    if (Buffer.isBuffer(v)) return route.fulfill({ status: 200, contentType: 'image/png', body: v });
    return route.fulfill({ status: 200, contentType: 'application/json', body: typeof v === 'string' ? v : JSON.stringify(v) });
  });
}

const entries = (prefix, n) => Array.from({ length: n }, (_, i) => ({ _name: prefix + ' ' + (i + 1), decay: '2' }));

// Whether an image source loads, and its width.
function imageWidth(page, src) {
  return page.evaluate((s) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve(0);
    img.src = s;
  }), src);
}

test('after start-up the library holds the core library then the embedded pack, 206 presets', async () => {
  const page = await libraryPage();
  const r = await page.evaluate(() => ({
    n: _builtinPresets.length,
    runs: _builtinPresets.reduce((out, p) => {
      const last = out[out.length - 1];
      if (last && last[0] === p._packId) last[1]++;
      else out.push([p._packId, 1]);
      return out;
    }, []),
    ids: _installedPackIds,
    core: _installedPacks.core,
    pack: _installedPacks.kelvane,
  }));
  assert.equal(r.n, 206);
  assert.deepEqual(r.runs, [['core', 127], ['kelvane', 79]]);
  assert.deepEqual(r.ids, ['core', 'kelvane']);
  assert.deepEqual(r.core, { packId: 'core', packName: 'Core Library', packVersion: '', description: '', coverArtSrc: '', artists: [] });
  assert.equal(r.pack.packName, 'Kelvane Gate Vol. 1');
  assert.equal(r.pack.coverArtSrc, 'packs/kelvane/cover.jpg');
  assert.deepEqual(r.pack.artists.map((a) => [a.name, a.avatarSrc]), [['Kelvane', 'packs/kelvane/artists/kelvane.jpg']]);
  assert.ok(await imageWidth(page, r.pack.coverArtSrc) > 0, 'the cover loads');
  assert.ok(await imageWidth(page, r.pack.artists[0].avatarSrc) > 0, 'the avatar loads');
  assert.deepEqual(page.errors, []);
});

test('loader: core first, packs in index order; unreadable and broken packs are skipped with their logs', async () => {
  const page = await libraryPage();
  await page.evaluate(() => {
    window.__rebuilt = 0;
    window._refreshPresetList = () => { window.__rebuilt++; };
  });
  await serve(page, {
    'vlm-presets.json': { _format: 'Velmora-Library-v1', presets: [...entries('Core', 2), null, 'junk'] },
    'packs/index.json': ['beta', 7, 'gone', 'broken', 'shape', 'empty', 'alpha', null],
    'packs/beta/manifest.json': { packName: 'Beta Tones', packVersion: '2.1', description: 'Two <i>tones</i>',
      coverArt: 'art/cover.png', artists: [{ name: 'B <b>', avatar: 'b.png' }, null, { avatar: 7 }], presets: entries('Beta', 2) },
    'packs/beta/art/cover.png': PNG,
    'packs/broken/manifest.json': '{"presets": [',
    'packs/shape/manifest.json': [{ _name: 'Listed' }],
    'packs/empty/manifest.json': { presets: { a: 1 } },
    'packs/alpha/manifest.json': { presets: [null, ...entries('Alpha', 1)] },
  });
  await page.evaluate(() => _fetchBuiltinPresets());
  const r = await page.evaluate(() => ({
    list: _builtinPresets.map((p) => [p._packId, p._name]),
    ids: _installedPackIds,
    beta: _installedPacks.beta,
    names: _installedPackIds.map((id) => _installedPacks[id].packName),
    rebuilt: window.__rebuilt,
  }));
  assert.deepEqual(r.list, [['core', 'Core 1'], ['core', 'Core 2'], ['beta', 'Beta 1'], ['beta', 'Beta 2'], ['alpha', 'Alpha 1']]);
  assert.deepEqual(r.ids, ['core', 'beta', 'empty', 'alpha']);
  assert.deepEqual(r.names, ['Core Library', 'Beta Tones', 'empty', 'alpha']);
  assert.deepEqual(r.beta, { packId: 'beta', packName: 'Beta Tones', packVersion: '2.1', description: 'Two <i>tones</i>',
    coverArtSrc: 'packs/beta/art/cover.png', artists: [{ name: 'B <b>', avatarSrc: 'packs/beta/b.png' }, { name: '', avatarSrc: '' }] });
  assert.equal(r.rebuilt, 1);
  assert.equal(await imageWidth(page, r.beta.coverArtSrc), 1);
  // The manifests are fetched side by side, so their logs come in any order.
  const logs = page.logs.filter((t) => t.startsWith('[VLM] Could not')).sort();
  assert.equal(logs.length, 2, logs.join('\n'));
  assert.match(logs[0], /^\[VLM\] Could not load bundled pack broken /);
  assert.match(logs[1], /^\[VLM\] Could not load bundled pack shape /);

  // Registering a pack by hand records it and tags its presets.
  const registered = await page.evaluate(() => {
    const presets = _registerPack('hand', { packName: 'By Hand', coverArt: 'c.webp', presets: [{ _name: 'H' }, null] },
      (path) => 'packs/hand/' + path);
    return { presets, pack: _installedPacks.hand, last: _installedPackIds[_installedPackIds.length - 1] };
  });
  assert.deepEqual(registered, { presets: [{ _name: 'H', _packId: 'hand' }], last: 'hand',
    pack: { packId: 'hand', packName: 'By Hand', packVersion: '', description: '', coverArtSrc: 'packs/hand/c.webp', artists: [] } });

  // Without the core library and the index, and then with nothing at all: the library keeps what it had.
  await page.unrouteAll();
  await serve(page, { 'vlm-presets.json': 500 });
  page.logs.length = 0;
  const kept = await page.evaluate(async () => {
    const before = _builtinPresets;
    await _fetchBuiltinPresets();
    return { same: before === _builtinPresets, ids: _installedPackIds, rebuilt: window.__rebuilt };
  });
  assert.deepEqual(kept, { same: true, ids: ['core', 'beta', 'empty', 'alpha', 'hand'], rebuilt: 1 });
  assert.ok(page.logs.some((t) => t.startsWith('[VLM] Could not load vlm-presets.json:')), page.logs.join('\n'));
});

test('image paths of a manifest: only relative paths inside the pack folder naming an image', async () => {
  const page = await libraryPage();
  // [path, accepted]
  const cases = [
    ['cover.png', true], ['art/Cover.JPG', true], ['a/b/c.jpeg', true], ['x.WebP', true], ['./x.png', true],
    ['../x.png', false], ['art/../../x.png', false], ['..', false], ['%2e%2e/x.png', false], ['.%2E/x.png', false],
    ['/etc/x.png', false], ['art\\x.png', false], ['art//x.png', false], ['art/', false], ['', false],
    ['x.gif', false], ['x.png.txt', false], ['x.svg', false], ['http://example.com/x.png', false],
    [7, false], [null, false], [['x.png'], false],
  ];
  await serve(page, {
    'vlm-presets.json': { presets: entries('Core', 1) },
    'packs/index.json': ['pics'],
    'packs/pics/manifest.json': { coverArt: '../cover.png', artists: cases.map(([p], i) => ({ name: 'A' + i, avatar: p })) },
  });
  const got = await page.evaluate(async () => {
    await _fetchBuiltinPresets();
    return { cover: _installedPacks.pics.coverArtSrc, avatars: _installedPacks.pics.artists.map((a) => a.avatarSrc) };
  });
  assert.equal(got.cover, '');
  assert.deepEqual(got.avatars, cases.map(([p, ok]) => (ok ? 'packs/pics/' + p : '')));
});

test('of two loads at once, the later one stands', async () => {
  const page = await libraryPage();
  let release;
  let entered;
  const held = new Promise((resolve) => { release = resolve; });
  const firstAsked = new Promise((resolve) => { entered = resolve; });
  let calls = 0;
  await page.route(/\/(vlm-presets\.json|packs\/index\.json)$/, async (route) => {
    if (route.request().url().endsWith('index.json')) return route.fulfill({ status: 404, body: '' });
    const n = ++calls;
    if (n === 1) {
      entered();
      await held;
    }
    return route.fulfill({ status: 200, contentType: 'application/json',
      body: JSON.stringify({ presets: entries(n === 1 ? 'First' : 'Second', 1) }) });
  });
  await page.evaluate(() => { window.__first = _fetchBuiltinPresets(); });
  await firstAsked;
  await page.evaluate(() => _fetchBuiltinPresets());
  assert.deepEqual(await page.evaluate(() => _builtinPresets.map((p) => p._name)), ['Second 1']);
  release();
  await page.evaluate(() => window.__first);
  assert.deepEqual(await page.evaluate(() => _builtinPresets.map((p) => p._name)), ['Second 1']);
});

test('curve migration: non-zero curves scaled once, six decimals, marker "1"; a second start changes nothing', async () => {
  const page = await libraryPage();
  const stored = {
    Riser: { reverbMix: '40', automEnvelopes: {
      decay: [{ x: 0, y: 0.5, curve: 1 }, { x: 0.5, y: 0.2, curve: -0.5 }, { x: 1, y: 0.5, curve: 0 }],
      reverbMix: [{ x: 0, y: 0, curve: '2' }, { x: 1, y: 1 }, null, { x: 1, y: 1, curve: 0.3 }],
      odd: 'none',
    } },
    Plain: { decay: '3' },
    Broken: null,
    NoEnvelopes: { automEnvelopes: [] },
  };
  await page.evaluate((value) => {
    localStorage.setItem('reverseReverbPresets', JSON.stringify(value));
    localStorage.removeItem('_vlm_curve_algo_v2');
  }, stored);
  page.logs.length = 0;
  const read = () => page.evaluate(() => ({
    cache: JSON.stringify(_VLMCache.presets),
    written: localStorage.getItem('reverseReverbPresets'),
    marker: localStorage.getItem('_vlm_curve_algo_v2'),
  }));
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true && _vlmStorageLoaded === true
    && localStorage.getItem('_vlm_curve_algo_v2') === '1');
  await closeVorlithAtStart(page);
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('reverseReverbPresets')).Riser.automEnvelopes.decay[0].curve !== 1);
  const first = await read();
  const want = structuredClone(stored);
  want.Riser.automEnvelopes.decay[0].curve = 0.707107;
  want.Riser.automEnvelopes.decay[1].curve = -0.353553;
  want.Riser.automEnvelopes.reverbMix[3].curve = 0.212132;
  assert.deepEqual(JSON.parse(first.cache), want);
  assert.deepEqual(JSON.parse(first.written), want);
  assert.equal(first.marker, '1');
  assert.deepEqual(page.logs.filter((t) => t.includes('Migrated')), ['[VLM] Migrated 3 curve values (POWER_MAX_E 4→16)']);

  page.logs.length = 0;
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true && _vlmStorageLoaded === true && _builtinPresets.length > 0);
  await closeVorlithAtStart(page);
  const second = await read();
  assert.deepEqual(JSON.parse(second.cache), want);
  assert.deepEqual(JSON.parse(second.written), want);
  assert.deepEqual(page.logs.filter((t) => t.includes('Migrated')), []);
});
