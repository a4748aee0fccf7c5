// The watched folder in the page, in Chromium. Host mode runs against a scripted stand-in for the
// host bridge installed before the page's scripts (tests/web/lib/host-standin.mjs): the test plays
// the folder dialog's answers, the watcher's replies and its "folder-watch-new-file" events. Browser
// mode answers the folder picker with a real folder of the origin's private file system holding real
// files. Buttons are pressed with the real mouse; every wait is on a condition.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { installHostStandIn } from './lib/host-standin.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const FOLDER = '/music/hot';
const TAKE = FOLDER + '/take 128bpm.wav';
const MARKUP = FOLDER + '/<img src=x onerror="window.__xss=1">.wav';
// 0.1 s of a 220 Hz tone at 0.5 on the left, silence on the right.
const WAV = wavBytes({ rate: 44100, frames: 4410, sample: (i, c) => (c === 0 ? 0.5 * Math.sin((2 * Math.PI * 220 * i) / 44100) : 0) });
const WATCHING = '📡 Watching for new audio files…';
const IDLE_BTN = '📡 Watch Hot Folder';
const STOP_BTN = '⬛ Stop Watching';

// A host-mode page: the welcome is done, the Vorlith view stays closed, `prefs` seed the stored
// preferences on the first load only (a reload keeps what the page stored). window.__statuses
// records every [class, text] the status line shows.
async function hostPage({ prefs = {}, context = {}, query = '/' } = {}) {
  return openPage(env.session, query, {
    context,
    beforeLoad: async (page) => {
      // On the context, so a second window of the same program gets the same host.
      await page.context().addInitScript((seed) => {
        if (localStorage.getItem('vlm_prefs_v1') === null) {
          localStorage.setItem('vlm_prefs_v1', JSON.stringify({ hasLaunched: true, vorlithDefault: false, ...seed }));
        }
        document.addEventListener('DOMContentLoaded', () => {
          window.__statuses = [];
          const line = document.getElementById('watchStatus');
          new MutationObserver(() => window.__statuses.push([line.className, line.textContent]))
            .observe(line, { attributes: true, childList: true, characterData: true, subtree: true });
        });
      }, prefs);
      await installHostStandIn(page.context(), {
        files: { [TAKE]: WAV.toString('base64'), [MARKUP]: WAV.toString('base64') },
        folders: { [FOLDER]: [{ name: 'take 128bpm.wav', isDirectory: false }], '/gone': [] },
      });
    },
  });
}

// What the user sees: the status line and both buttons.
function shown(page) {
  return page.evaluate(() => {
    const line = document.getElementById('watchStatus');
    const btn = (id) => {
      const b = document.getElementById(id);
      return [b.textContent, b.classList.contains('watching')];
    };
    return { status: [line.className, line.textContent], buttons: [btn('watchFolderBtn'), btn('watchFolderBtnMstr')],
      watching: isHotFolderWatching(), path: getHotFolderPath(), pref: _VLMPrefs.get('hotFolder') };
  });
}

const sent = (page, command) => page.evaluate((c) => __host.calls.filter((x) => x[0] === c).map((x) => x[1]), command);

// Presses the Import card's button, answering the folder dialog with `answer` (null = cancelled).
async function pressWatch(page, answer) {
  const asked = await page.evaluate((a) => { __host.dialogAnswers.push(a); return __host.dialogs.length; }, answer);
  await page.click('#watchFolderBtn');
  await page.waitForFunction((n) => __host.dialogs.length > n, asked, WAIT);
}

async function startWatching(page) {
  const starts = (await sent(page, 'start_folder_watch')).length;
  await pressWatch(page, FOLDER);
  await page.waitForFunction((n) => isHotFolderWatching() && __host.calls.filter((c) => c[0] === 'start_folder_watch').length > n,
    starts, WAIT);
}

function watchingState(path = FOLDER) {
  return { status: ['watch-status watch-status-watching', WATCHING], buttons: [[STOP_BTN, true], [STOP_BTN, true]],
    watching: true, path, pref: path };
}

const IDLE = { status: ['watch-status watch-status-idle', ''], buttons: [[IDLE_BTN, false], [IDLE_BTN, false]],
  watching: false, path: null, pref: '' };

test('start, a reported file loading with its real bytes, and stop: status texts, classes and both buttons', async () => {
  // The page's clock reads 14:03:09 in Berlin; timers run as usual.
  const page = await hostPage({ context: { timezoneId: 'Europe/Berlin' } });
  await page.clock.setFixedTime(Date.UTC(2026, 6, 14, 12, 3, 9));
  await page.evaluate(() => {
    // The listener must already exist when the host starts watching.
    __host.replies.start_folder_watch = () => { window.__listenersAtStart = __host.listening('folder-watch-new-file'); return null; };
  });
  assert.deepEqual(await shown(page), IDLE);
  await startWatching(page);
  assert.deepEqual(await shown(page), watchingState());
  assert.deepEqual(await page.evaluate(() => [__host.dialogs, window.__listenersAtStart]),
    [[{ directory: true, multiple: false, title: 'Select Hot Folder to Watch' }], 1]);
  assert.deepEqual(await sent(page, 'start_folder_watch'), [{ path: FOLDER }]);
  assert.equal(await page.evaluate(() => document.getElementById('prefHotFolderLabel').textContent), FOLDER);

  await page.evaluate((p) => { __statuses.length = 0; __host.fire('folder-watch-new-file', p); }, TAKE);
  await page.waitForFunction(() => originalBuffer && document.getElementById('fileName').textContent.includes('take 128bpm.wav'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => __statuses), [
    ['watch-status watch-status-loading', '⟳ take 128bpm.wav detected. Loading…'],
    ['watch-status watch-status-loaded', '✓ take 128bpm.wav loaded at 14:03:09'],
  ]);
  assert.deepEqual((await shown(page)).buttons, [[STOP_BTN, true], [STOP_BTN, true]]);
  // The file's own samples arrived, and a watched-folder load guesses no tempo from the name.
  const loaded = await page.evaluate(() => {
    const left = originalBuffer.getChannelData(0);
    const right = originalBuffer.getChannelData(1);
    return { reads: __host.reads, duration: originalBuffer.duration, peakL: Math.max(...left.map(Math.abs)),
      peakR: Math.max(...right.map(Math.abs)), guess: window._bpmFileGuess };
  });
  assert.deepEqual(loaded.reads, [TAKE]);
  assert.ok(Math.abs(loaded.duration - 0.1) < 1e-3, 'duration ' + loaded.duration);
  assert.ok(Math.abs(loaded.peakL - 0.5) < 0.01 && loaded.peakR === 0, `peaks ${loaded.peakL} ${loaded.peakR}`);
  assert.equal(loaded.guess, null);

  // A file name with markup is shown as text.
  await page.clock.setFixedTime(Date.UTC(2026, 6, 14, 12, 3, 40));
  await page.evaluate((p) => __host.fire('folder-watch-new-file', p), MARKUP);
  await page.waitForFunction(() => document.getElementById('watchStatus').classList.contains('watch-status-loaded')
    && document.getElementById('watchStatus').textContent.includes('img'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('watchStatus').textContent,
    document.querySelectorAll('#watchStatus *').length, window.__xss]),
  ['✓ <img src=x onerror="window.__xss=1">.wav loaded at 14:03:40', 0, undefined]);

  // Stop from the transport drawer's button.
  await page.click('#tdTabBar [data-tab="master"]');
  await page.click('#watchFolderBtnMstr');
  await page.waitForFunction(() => !isHotFolderWatching(), null, WAIT);
  assert.deepEqual(await shown(page), IDLE);
  assert.deepEqual(await sent(page, 'stop_folder_watch'), [{}]);
  assert.deepEqual(await page.evaluate(() => [__host.listening('folder-watch-new-file'),
    document.getElementById('prefHotFolderLabel').textContent]), [0, 'Not watching']);
  assert.deepEqual(page.errors, []);
});

test('a load that fails shows its error and the import is not reached', async () => {
  const page = await hostPage();
  await startWatching(page);
  const warned = [];
  page.on('console', (m) => { if (m.type() === 'warning') warned.push(m.text()); });
  await page.evaluate(() => __host.fire('folder-watch-new-file', '/music/hot/vanished.wav'));
  await page.waitForFunction(() => document.getElementById('watchStatus').classList.contains('watch-status-error'), null, WAIT);
  const s = await shown(page);
  assert.deepEqual([s.status, s.buttons, s.watching], [['watch-status watch-status-error',
    '✗ Load failed: No such file: /music/hot/vanished.wav'], [[IDLE_BTN, false], [IDLE_BTN, false]], true]);
  assert.equal(await page.evaluate(() => originalBuffer), null);
  assert.ok(warned.some((t) => t.startsWith('Hot folder load error:')), warned.join('\n'));
  assert.deepEqual(page.errors, []);
});

test('a cancelled folder dialog changes nothing, on start and on change', async () => {
  const page = await hostPage();
  await pressWatch(page, null);
  // The press has finished once it has refreshed the Preferences labels; nothing was started.
  await page.waitForFunction(() => document.getElementById('prefHotFolderLabel').textContent === 'Not watching', null, WAIT);
  assert.deepEqual(await shown(page), IDLE);
  assert.deepEqual(await sent(page, 'start_folder_watch'), []);
  assert.deepEqual(await page.evaluate(() => [__statuses, __host.listening('folder-watch-new-file')]), [[], 0]);

  // While watching, the Preferences "Change…" button with a cancelled dialog leaves the watch as it was.
  await startWatching(page);
  await page.evaluate(() => _openPrefs(false));
  await page.waitForFunction(() => _prefsIsOpen(), null, WAIT);
  await page.evaluate(() => __host.dialogAnswers.push(null));
  await page.click('#prefHotFolderChange');
  await page.waitForFunction(() => __host.dialogs.length === 2, null, WAIT);
  assert.deepEqual(await shown(page), watchingState());
  assert.deepEqual([await sent(page, 'start_folder_watch'), await sent(page, 'stop_folder_watch')], [[{ path: FOLDER }], []]);
  assert.deepEqual(page.errors, []);
});

test('the same path reported again within 1.5 s loads once; at 1.5 s, or after another path, it loads again', async () => {
  const page = await hostPage();
  await startWatching(page);
  const t0 = Date.UTC(2026, 0, 5, 9, 0, 0);
  // [ms after the first report, path, loads]
  const cases = [[0, TAKE, true], [1499, TAKE, false], [1500, TAKE, true], [1600, MARKUP, true], [1700, TAKE, true], [2000, TAKE, false]];
  let reads = 0;
  for (const [ms, path, loads] of cases) {
    await page.clock.setFixedTime(t0 + ms);
    // The guard decides before the handler first waits: a load shows "loading" at once.
    const loading = await page.evaluate((p) => {
      __host.fire('folder-watch-new-file', p);
      return document.getElementById('watchStatus').classList.contains('watch-status-loading');
    }, path);
    assert.equal(loading, loads, `${ms} ms ${path}`);
    if (loads) reads += 1;
    await page.waitForFunction((n) => __host.reads.length === n
      && document.getElementById('watchStatus').classList.contains('watch-status-loaded'), reads, WAIT);
  }
  assert.equal(await page.evaluate(() => __host.reads.length), 4);
  assert.deepEqual(page.errors, []);
});

test('a refused start shows the host text and forgets the folder; a change whose start fails leaves nothing watched', async () => {
  const page = await hostPage();
  await page.evaluate(() => {
    __host.replies.start_folder_watch = (args) => {
      if (args.path !== '/music/hot') throw new Error('Not a directory: ' + args.path);
      return null;
    };
  });
  await pressWatch(page, '/x');
  await page.waitForFunction(() => document.getElementById('watchStatus').classList.contains('watch-status-error'), null, WAIT);
  assert.deepEqual(await shown(page), { ...IDLE, status: ['watch-status watch-status-error', '✗ Could not start watcher: Not a directory: /x'] });
  assert.equal(await page.evaluate(() => __host.listening('folder-watch-new-file')), 0);

  // Watching /music/hot, then Preferences "Change…" to a folder the host refuses.
  await startWatching(page);
  await page.evaluate(() => _openPrefs(false));
  await page.waitForFunction(() => _prefsIsOpen(), null, WAIT);
  assert.equal(await page.evaluate(() => document.getElementById('prefHotFolderLabel').textContent), FOLDER);
  await page.evaluate(() => __host.dialogAnswers.push('/gone'));
  await page.click('#prefHotFolderChange');
  await page.waitForFunction(() => __host.calls.filter((c) => c[0] === 'start_folder_watch').length === 3
    && document.getElementById('prefHotFolderLabel').textContent === 'Not watching', null, WAIT);
  assert.deepEqual(await shown(page), { ...IDLE, status: ['watch-status watch-status-error', '✗ Could not start watcher: Not a directory: /gone'] });
  assert.deepEqual(await page.evaluate(() => [__host.calls.slice(-2), __host.listening('folder-watch-new-file'),
    document.getElementById('prefHotFolderStopBtn').disabled]),
  [[['stop_folder_watch', {}], ['start_folder_watch', { path: '/gone' }]], 0, true]);
  assert.deepEqual(page.errors, []);
});

test('the watched folder resumes at the next launch; one whose listing is refused is forgotten; a pop-out never resumes', async () => {
  const page = await hostPage();
  await startWatching(page);
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true && isHotFolderWatching(), null, WAIT);
  assert.deepEqual(await shown(page), watchingState());
  assert.deepEqual(await page.evaluate(() => [__host.listed, __host.dialogs.length, __host.calls.filter((c) => c[0] === 'start_folder_watch'),
    document.getElementById('prefHotFolderLabel').textContent]), [[FOLDER], 0, [['start_folder_watch', { path: FOLDER }]], FOLDER]);

  // A pop-out window of the same program sees the same preference and leaves it alone.
  const child = await page.context().newPage();
  await child.goto(env.session.baseUrl + '/?view=automation');
  await child.waitForFunction(() => window.vlmBooted === true, null, WAIT);
  assert.deepEqual(await child.evaluate(() => [isHost, __host.listed, __host.calls, isHotFolderWatching(), _VLMPrefs.get('hotFolder')]),
    [true, [], [], false, FOLDER]);
  await child.close();

  // A folder the host will not list at the next launch is forgotten, and nothing starts.
  await page.evaluate(() => _VLMPrefs.set('hotFolder', '/elsewhere/hot'));
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true && _VLMPrefs.get('hotFolder') === '', null, WAIT);
  assert.deepEqual(await shown(page), IDLE);
  assert.deepEqual(await page.evaluate(() => [__host.listed, __host.calls]), [['/elsewhere/hot'], []]);
  assert.deepEqual(page.errors, []);
});

test('the status line is 11 px text at least 16 px high and readable in each state that shows text, through the pulse', async () => {
  const page = await hostPage();
  await page.evaluate(axeSource);
  await page.evaluate(() => { document.getElementById('colorBendsCanvas').style.display = 'none'; });
  await startWatching(page);
  const check = () => page.evaluate(async () => {
    const line = document.getElementById('watchStatus');
    const res = await axe.run({ include: [['#watchStatus']] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return {
      state: line.className, size: getComputedStyle(line).fontSize, tall: line.getBoundingClientRect().height >= 16,
      checked: res.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      problems: [...res.violations, ...res.incomplete].flatMap((rule) => rule.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`)),
    };
  });
  const results = [];
  // The pulse held at its faintest and its strongest moments.
  for (const at of [0, 1000]) {
    await page.evaluate((ms) => document.getElementById('watchStatus').getAnimations().forEach((a) => { a.pause(); a.currentTime = ms; }), at);
    results.push(await check());
  }
  // Loading: the file's bytes are held back until the check has run.
  await page.evaluate(() => {
    const read = vlmHost.fs.readFile;
    vlmHost.fs.readFile = (p) => new Promise((resolve) => {
      window.__release = () => { vlmHost.fs.readFile = read; resolve(read(p)); };
    });
    __host.fire('folder-watch-new-file', '/music/hot/take 128bpm.wav');
  });
  await page.waitForFunction(() => typeof window.__release === 'function', null, WAIT);
  results.push(await check());
  await page.evaluate(() => window.__release());
  await page.waitForFunction(() => document.getElementById('watchStatus').classList.contains('watch-status-loaded'), null, WAIT);
  results.push(await check());
  await page.screenshot({ path: '/tmp/hot-folder-loaded.png', clip: await page.locator('.hot-folder-box').boundingBox() });
  await page.evaluate(() => __host.fire('folder-watch-new-file', '/music/hot/none.wav'));
  await page.waitForFunction(() => document.getElementById('watchStatus').classList.contains('watch-status-error'), null, WAIT);
  results.push(await check());
  assert.deepEqual(results.map((r) => r.state), ['watching', 'watching', 'loading', 'loaded', 'error'].map((s) => 'watch-status watch-status-' + s));
  for (const r of results) {
    assert.deepEqual([r.size, r.tall, r.problems], ['11px', true, []], r.state);
    assert.equal(r.checked, 1, r.state);
  }
  assert.deepEqual(page.errors, []);
});

// ---- Browser mode ---------------------------------------------------------------------------------

// Answers the folder picker with the private file system's folder `name`, recording the options.
async function browserPage() {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    window.__picks = [];
    window.__pickAnswer = 'hot';
    window.showDirectoryPicker = async (options) => {
      __picks.push(options);
      const a = window.__pickAnswer;
      if (a instanceof Error) throw a;
      return (await navigator.storage.getDirectory()).getDirectoryHandle(a);
    };
    window.__statuses = [];
    const line = document.getElementById('watchStatus');
    new MutationObserver(() => __statuses.push([line.className, line.textContent]))
      .observe(line, { attributes: true, childList: true, characterData: true, subtree: true });
  });
  return page;
}

// Writes real files into the private folder "hot", one after another (each a little newer).
async function writeFiles(page, names, bytes) {
  await page.evaluate(async ([list, data]) => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle('hot', { create: true });
    for (const name of list) {
      const before = Date.now();
      const w = await (await dir.getFileHandle(name, { create: true })).createWritable();
      await w.write(new Uint8Array(data));
      await w.close();
      // Modification times have millisecond steps: the next file is strictly newer.
      while (Date.now() === before) await new Promise((r) => setTimeout(r, 1));
    }
  }, [names, [...bytes]]);
}

const clockOf = (page, name) => page.evaluate(async (n) => {
  const f = await (await (await (await navigator.storage.getDirectory()).getDirectoryHandle('hot')).getFileHandle(n)).getFile();
  const d = new Date(f.lastModified);
  return [d.getHours(), d.getMinutes(), d.getSeconds()].map((v) => String(v).padStart(2, '0')).join(':');
}, name);

test('browser mode: the first poll loads the newest audio file, a newer one loads on a later poll, a lost folder stops the watch', async () => {
  const page = await browserPage();
  await writeFiles(page, ['older.wav', 'newest.WAV', 'notes.txt'], WAV);
  await page.click('#watchFolderBtn');
  await page.waitForFunction(() => document.getElementById('fileName').textContent.includes('newest.WAV'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => [__picks, isHotFolderWatching(), getHotFolderPath(), _VLMPrefs.get('hotFolder')]),
    [[{ id: 'fa-hot-folder', mode: 'read' }], true, null, '']);
  assert.deepEqual(await page.evaluate(() => __statuses), [
    ['watch-status watch-status-watching', WATCHING],
    ['watch-status watch-status-loading', '⟳ New file detected. Loading…'],
    ['watch-status watch-status-loaded', '✓ newest.WAV loaded at ' + (await clockOf(page, 'newest.WAV'))],
  ]);

  await writeFiles(page, ['later.flac.tmp', 'later.wav'], WAV);
  await page.waitForFunction(() => document.getElementById('fileName').textContent.includes('later.wav'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => document.getElementById('watchStatus').textContent),
    '✓ later.wav loaded at ' + (await clockOf(page, 'later.wav')));

  // The folder disappears: the next poll cannot list it.
  await page.evaluate(async () => (await navigator.storage.getDirectory()).removeEntry('hot', { recursive: true }));
  await page.waitForFunction(() => !isHotFolderWatching(), null, WAIT);
  const s = await shown(page);
  assert.deepEqual([s.status, s.buttons], [['watch-status watch-status-error', '✗ Folder access lost. Click to reconnect'],
    [[IDLE_BTN, false], [IDLE_BTN, false]]]);
  // A press reconnects: the picker is asked again.
  await writeFiles(page, ['again.wav'], WAV);
  await page.click('#watchFolderBtn');
  await page.waitForFunction(() => document.getElementById('fileName').textContent.includes('again.wav'), null, WAIT);
  assert.equal(await page.evaluate(() => __picks.length), 2);
  await page.click('#watchFolderBtn');
  assert.deepEqual(await shown(page), IDLE);
  assert.deepEqual(page.errors, []);
});

test('browser mode: a cancelled picker changes nothing, a refused one says so, and without the picker a dialog explains', async () => {
  const page = await browserPage();
  await page.evaluate(() => { window.__pickAnswer = new DOMException('The user aborted a request.', 'AbortError'); });
  await page.click('#watchFolderBtn');
  await page.waitForFunction(() => __picks.length === 1, null, WAIT);
  assert.deepEqual(await shown(page), IDLE);
  assert.deepEqual(await page.evaluate(() => __statuses), []);

  await page.evaluate(() => { window.__pickAnswer = new DOMException('Not allowed.', 'SecurityError'); });
  await page.click('#watchFolderBtn');
  await page.waitForFunction(() => document.getElementById('watchStatus').textContent !== '', null, WAIT);
  assert.deepEqual((await shown(page)).status, ['watch-status watch-status-error', '✗ Could not open folder']);

  await page.evaluate(() => { delete window.showDirectoryPicker; });
  await page.click('#watchFolderBtn');
  await page.waitForFunction(() => document.querySelector('#adModal-overlay.active'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => ['adModal-icon', 'adModal-title', 'adModal-message'].map((id) => document.getElementById(id).textContent)),
    ['⚠', 'Browser Not Supported', 'Your browser does not support the File System Access API.\n\n'
      + 'Please open this tool in Google Chrome or Microsoft Edge to use the Studio Pro Bridge.']);
  assert.equal(await page.evaluate(() => isHotFolderWatching()), false);
  assert.deepEqual(page.errors, []);
});
