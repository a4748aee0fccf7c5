// Preferences in a plain browser: the record laid over its defaults, written on every change, and
// the Preferences card with its two forms.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage, closeVorlithAtStart } from './lib/page.mjs';

const env = usePage();

const DEFAULTS = {
  vorlithDefault: true, autoRescaleBpm: true, exportBitDepth: 24, exportFolder: '', projectFolder: '',
  hotFolder: '', midiFit: 'render', microfadeMs: 10, visMode: 'vorlith-lite', hasLaunched: false,
  matchLevel: true, autoProcess: false, hoverTips: true,
};

function readPrefs(page) {
  return page.evaluate((keys) => Object.fromEntries(keys.map((k) => [k, _VLMPrefs.get(k)])), Object.keys(DEFAULTS));
}

async function withStored(raw) {
  const page = await openPage(env.session, '/');
  await page.evaluate((text) => {
    if (text === null) localStorage.removeItem('vlm_prefs_v1');
    else localStorage.setItem('vlm_prefs_v1', text);
  }, raw);
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true, null, { timeout: 30000 });
  await closeVorlithAtStart(page);
  page.errors.length = 0; // only what the reload itself reports counts
  return page;
}

test('the stored record is laid over the defaults; unreadable records give the defaults silently', async () => {
  const cases = [
    { name: 'nothing stored', raw: null, want: DEFAULTS },
    { name: 'garbage text', raw: 'garbage', want: DEFAULTS },
    { name: 'a JSON list', raw: '[1,2]', want: DEFAULTS },
    { name: 'JSON null', raw: 'null', want: DEFAULTS },
    { name: 'an older record without hoverTips',
      raw: JSON.stringify({ exportBitDepth: 16, matchLevel: false, midiFit: 'audio' }),
      want: { ...DEFAULTS, exportBitDepth: 16, matchLevel: false, midiFit: 'audio' } },
    { name: 'a record with a "__proto__" key', raw: '{"__proto__": {"hasLaunched": true}, "microfadeMs": 50}',
      want: { ...DEFAULTS, microfadeMs: 50 } },
  ];
  for (const c of cases) {
    const page = await withStored(c.raw);
    assert.deepEqual(await readPrefs(page), c.want, c.name);
    assert.equal(await page.evaluate(() => ({}).hasLaunched), undefined, c.name);
    await page.waitForFunction(() => document.readyState === 'complete');
    assert.deepEqual(page.errors, [], c.name);
    assert.equal(await page.evaluate(() => document.getElementById('prefsOverlay').classList.contains('open')), false,
      'no welcome form in a plain browser: ' + c.name);
    await page.context().close();
  }
});

test('stored names that would pollute or shadow: "__proto__" is dropped, the others are plain entries', async () => {
  const page = await withStored('{"__proto__": {"hasLaunched": true, "polluted": 1}, "constructor": "c", '
    + '"hasOwnProperty": "h", "futureKey": 7, "microfadeMs": 50}');
  const r = await page.evaluate(() => {
    const get = (k) => _VLMPrefs.get(k);
    const out = { proto: get('__proto__'), polluted: get('polluted'), launched: get('hasLaunched'),
      ctor: get('constructor'), hasOwn: get('hasOwnProperty'), future: get('futureKey'), fade: get('microfadeMs'),
      toString: get('toString') };
    _VLMPrefs.set('__proto__', { hasLaunched: true });
    out.protoAfterSet = get('__proto__');
    _VLMPrefs.set('midiFit', 'audio');
    const raw = localStorage.getItem('vlm_prefs_v1');
    out.storedHasProto = raw.includes('__proto__');
    out.storedKeys = Object.keys(JSON.parse(raw)).sort();
    return out;
  });
  assert.deepEqual(r, {
    proto: undefined, polluted: undefined, launched: false, ctor: 'c', hasOwn: 'h', future: 7, fade: 50,
    toString: undefined, protoAfterSet: undefined, storedHasProto: false,
    storedKeys: [...Object.keys(DEFAULTS), 'constructor', 'futureKey', 'hasOwnProperty'].sort(),
  });
  assert.deepEqual(page.errors, []);
});

test('every change writes the whole record at once and survives a reload', async () => {
  const page = await withStored(null);
  await page.evaluate(() => { _VLMPrefs.set('midiFit', 'audio'); _VLMPrefs.set('exportBitDepth', 32); });
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('vlm_prefs_v1')));
  assert.deepEqual(stored, { ...DEFAULTS, midiFit: 'audio', exportBitDepth: 32 });
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true, null, { timeout: 30000 });
  await closeVorlithAtStart(page);
  assert.deepEqual(await readPrefs(page), { ...DEFAULTS, midiFit: 'audio', exportBitDepth: 32 });
  // load() reads the stored record again.
  await page.evaluate(() => { localStorage.setItem('vlm_prefs_v1', '{"visMode":"geodesic"}'); _VLMPrefs.load(); });
  assert.equal(await page.evaluate(() => _VLMPrefs.get('visMode')), 'geodesic');
  assert.equal(await page.evaluate(() => _VLMPrefs.get('midiFit')), 'render');
});

test('the card opens with Ctrl+comma, shows the record, stores each change with its type, and closes', async () => {
  const page = await withStored(JSON.stringify({ exportBitDepth: 32, microfadeMs: 50, midiFit: 'audio',
    matchLevel: false, autoRescaleBpm: false, visMode: 'chladni' }));
  await page.keyboard.press('Control+,');
  await page.waitForFunction(() => document.getElementById('prefsOverlay').classList.contains('open'));
  const shown = await page.evaluate(() => ({
    bodyClass: document.body.classList.contains('prefs-open'),
    title: document.getElementById('prefsTitle').textContent,
    close: document.getElementById('prefsClose').textContent,
    closeTip: document.getElementById('prefsClose').title,
    depth: document.getElementById('prefExportBitDepth').value,
    fade: document.getElementById('prefMicrofadeMs').value,
    fit: document.getElementById('prefMidiFit').value,
    vis: document.getElementById('prefVisMode').value,
    vorlith: document.getElementById('prefVorlithDefault').checked,
    rescale: document.getElementById('prefAutoRescaleBpm').checked,
    match: document.getElementById('prefMatchLevel').checked,
    auto: document.getElementById('prefAutoProcess').checked,
    saveLocHidden: document.getElementById('prefsSaveLocSection').hidden,
    saveLocVisible: document.getElementById('prefsSaveLocSection').offsetParent !== null,
  }));
  assert.deepEqual(shown, { bodyClass: true, title: 'Preferences', close: '✕', closeTip: 'Close (Esc)', depth: '32',
    fade: '50', fit: 'audio', vis: 'chladni', vorlith: true, rescale: false, match: false, auto: false,
    saveLocHidden: true, saveLocVisible: false });

  await page.selectOption('#prefExportBitDepth', '16');
  await page.selectOption('#prefMicrofadeMs', '10');
  await page.selectOption('#prefMidiFit', 'render');
  await page.selectOption('#prefVisMode', 'geodesic');
  await page.click('#prefVorlithDefault');
  await page.click('#prefMatchLevel');
  await page.click('#prefAutoProcess');
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('vlm_prefs_v1')));
  assert.equal(stored.exportBitDepth, 16);
  assert.equal(stored.microfadeMs, 10);
  assert.equal(stored.midiFit, 'render');
  assert.equal(stored.visMode, 'geodesic');
  assert.equal(stored.vorlithDefault, false);
  assert.equal(stored.matchLevel, true);
  assert.equal(stored.autoProcess, true);

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('prefsOverlay').classList.contains('open'));
  assert.equal(await page.evaluate(() => document.body.classList.contains('prefs-open')), false);

  // A click on the backdrop closes the normal form; a click inside the box does not.
  await page.keyboard.press('Control+,');
  await page.waitForFunction(() => document.getElementById('prefsOverlay').classList.contains('open'));
  await page.click('#prefsTitle');
  assert.equal(await page.evaluate(() => document.getElementById('prefsOverlay').classList.contains('open')), true);
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => !document.getElementById('prefsOverlay').classList.contains('open'));
  assert.deepEqual(page.errors, []);
});

test('the first-launch form stays until Get Started, which stores hasLaunched', async () => {
  const page = await withStored(null);
  await page.keyboard.press('Control+Shift+M');
  await page.waitForFunction(() => document.getElementById('prefsOverlay').classList.contains('open'));
  const form = await page.evaluate(() => ({
    title: document.getElementById('prefsTitle').textContent,
    close: document.getElementById('prefsClose').textContent,
    tip: document.getElementById('prefsClose').title,
  }));
  assert.deepEqual(form, { title: 'Welcome · Set Your Preferences', close: 'Get Started', tip: 'Save preferences and continue' });
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 5);
  // Both handlers run synchronously on their events; the form must still be open.
  assert.equal(await page.evaluate(() => document.getElementById('prefsOverlay').classList.contains('open')), true);
  assert.equal(await page.evaluate(() => _VLMPrefs.get('hasLaunched')), false);

  await page.click('#prefsClose');
  await page.waitForFunction(() => !document.getElementById('prefsOverlay').classList.contains('open'));
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('vlm_prefs_v1'))).hasLaunched, true);

  // The normal form afterwards closes from the backdrop again.
  await page.evaluate(() => _openPrefs(false));
  assert.equal(await page.evaluate(() => document.getElementById('prefsTitle').textContent), 'Preferences');
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => !document.getElementById('prefsOverlay').classList.contains('open'));
  assert.deepEqual(page.errors, []);
});

test('folder labels: defaults, shortened long paths, no watched folder; no picker outside the host', async () => {
  const page = await withStored(null);
  const paths = await page.evaluate(() => [
    '/Users/ana/Music/Exports', '/Users/ana/Music', 'Exports', '/Music/Exports', 'C:\\Users\\ana\\Exports', '/a/b/',
  ].map(_prefsShortPath));
  assert.deepEqual(paths, ['…/Music/Exports', '…/ana/Music', 'Exports', '/Music/Exports', '…/ana/Exports', '/a/b/']);

  const labels = await page.evaluate(async () => {
    const text = (id) => document.getElementById(id).textContent;
    _prefsSyncFolderLabels();
    const empty = [text('prefExportFolderLabel'), text('prefProjectFolderLabel'), text('prefHotFolderLabel'),
      document.getElementById('prefHotFolderStopBtn').disabled];
    _VLMPrefs.set('exportFolder', '/home/ana/Audio/Renders');
    _VLMPrefs.set('projectFolder', '/Projects');
    _prefsSyncFolderLabels();
    const set = [text('prefExportFolderLabel'), text('prefProjectFolderLabel')];
    const picked = await _pickSaveFolder('exportFolder');
    return { empty, set, picked, kept: _VLMPrefs.get('exportFolder') };
  });
  assert.deepEqual(labels.empty, ['Downloads (default)', 'Downloads (default)', 'Not watching', true]);
  assert.deepEqual(labels.set, ['…/Audio/Renders', '/Projects']);
  assert.equal(labels.picked, null);
  assert.equal(labels.kept, '/home/ana/Audio/Renders');
  assert.deepEqual(page.errors, []);
});
