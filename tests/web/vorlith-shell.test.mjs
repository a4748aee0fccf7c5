// The Vorlith view in Chromium: its tempo step (set, field, − / +, CONFIRM), the audio-state sync
// over new sources, renders, Flatten and the watched folder, drops and CHANGE through the page's
// real loader, the render started from the view, opening and closing (reopen within the fade,
// reduced motion, every way of closing stops the frame loop), and the header's links and images.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { contextRate, importAndWait, recordNotices } from './lib/import-helpers.mjs';
import { dialogShown, clickDialogButton } from './lib/dialogs.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 60000, polling: 20 };

const viewVisible = () => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible');
const stepShown = () => document.getElementById('vorlithBpmStep').classList.contains('pbpm-visible');

async function viewPage(options = {}) {
  const page = await openPage(env.session, '/', { vorlith: true, ...options });
  await page.waitForFunction(viewVisible, null, WAIT);
  return page;
}

const exportsDisabled = (page) => page.evaluate(() => VORLITH_EXPORT_BUTTONS.map((id) => document.getElementById(id).disabled));

// Dispatches dragenter, dragover and drop carrying one file on the view, as the browser does for a
// drop from outside; records whether the drop zone was marked and the editor's overlay shown.
async function dropOnView(page, name, bytes, type = '') {
  await page.evaluate(([n, b64, t]) => {
    const bin = atob(b64);
    const u8 = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
    const dt = new DataTransfer();
    dt.items.add(new File([u8], n, { type: t }));
    const overlay = document.getElementById('vorlithOverlay');
    overlay.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }));
    overlay.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    window.__dragMarked = document.getElementById('vorlithDropZone').classList.contains('drag-over');
    window.__editorOverlayShown = !document.getElementById('globalDropOverlay').hidden;
    window.__dropDefaultPrevented = !overlay.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, [name, Buffer.from(bytes).toString('base64'), type]);
}

// Records whether each load was asked to open the Timing & Sync card (the flag the loader reads
// when the sound is installed) and counts the card's openings; the real functions run.
async function watchLoads(page) {
  await page.evaluate(() => {
    window.__cardAsked = [];
    const upload = window.handleFileUpload;
    window.handleFileUpload = (file) => { window.__cardAsked.push(_openTimingCardAfterLoad); return upload(file); };
    window.__cardOpened = 0;
    const open = window._openTimingCard;
    window._openTimingCard = (...args) => { window.__cardOpened++; return open(...args); };
  });
}

async function loadSource(page, name, seconds = 0.5) {
  const rate = await contextRate(page);
  await importAndWait(page, name, wavBytes({ rate, frames: Math.round(rate * seconds) }));
}

// A source with a render, made through the editor's own render.
async function loadAndRender(page, name = 'Rendered probe.wav') {
  await loadSource(page, name);
  assert.equal(await page.evaluate(() => processAudio()), true);
}

test('the tempo step sets, rounds, clamps and lights the pills; typed tempos out of range are refused', async () => {
  const page = await viewPage();
  await loadSource(page, 'Tempo probe.wav');
  await page.waitForFunction(stepShown, null, WAIT);
  const pills = await page.evaluate(() => [...document.querySelectorAll('#pbpmPills .pbpm-pill')].map((p) => p.textContent));
  assert.deepEqual(pills, ['60', '70', '75', '80', '85', '90', '96', '101.25', '108', '112.5', '120', '126', '128', '135',
    '140', '144', '150', '160', '162', '168.75', '170', '174', '180', '192', '200']);

  const set = (v) => page.evaluate((x) => {
    _vorlithSetBPM(x);
    return {
      shown: document.getElementById('pbpmValue').textContent,
      field: document.getElementById('pbpmExact').value,
      lit: [...document.querySelectorAll('#pbpmPills .pbpm-pre-active')].map((p) => p.textContent),
      editor: Number(document.getElementById('bpm').value),
      bpm: _vorlithBpm,
    };
  }, v);
  for (const [value, shown, lit, editor] of [
    [101.25, '101.25', ['101.25'], 101.25],
    [123.4567, '123.457', [], 123.457],
    [168.7504, '168.75', ['168.75'], 168.75],
    [140, '140', ['140'], 140],
    [59, '60', ['60'], 60],
    [412, '300', [], 300],
  ]) {
    assert.deepEqual(await set(value), { shown, field: shown, lit, editor, bpm: editor }, `tempo ${value}`);
  }

  // Real keys into the field: Enter or leaving it takes a tempo within 60..300; anything else puts
  // the last good tempo back. Typing keeps only digits and the point.
  const type = async (text, commit) => {
    await page.click('#pbpmExact');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(text);
    const typed = await page.$eval('#pbpmExact', (f) => f.value);
    if (commit === 'Enter') await page.keyboard.press('Enter');
    else await page.click('#pbpmTitle');
    return { typed, ...(await page.evaluate(() => ({
      shown: document.getElementById('pbpmValue').textContent,
      field: document.getElementById('pbpmExact').value,
      editor: Number(document.getElementById('bpm').value),
    }))) };
  };
  for (const [text, commit, typed, shown] of [
    ['59.9', 'Enter', '59.9', '101.25'],
    ['300.5', 'Enter', '300.5', '101.25'],
    ['300.5', 'blur', '300.5', '101.25'],
    ['1.2.3', 'Enter', '1.2.3', '101.25'],
    ['abc', 'Enter', '', '101.25'],
    ['13x3.5', 'Enter', '133.5', '133.5'],
    ['300', 'blur', '300', '300'],
    ['60', 'Enter', '60', '60'],
  ]) {
    await set(101.25);
    assert.deepEqual(await type(text, commit), { typed, shown, field: shown, editor: Number(shown) }, `typed "${text}" then ${commit}`);
  }
  await set(101.25);

  // − and + step by one and hand the tempo to the visualisers.
  await page.click('#pbpmPlus');
  await page.click('#pbpmPlus');
  await page.click('#pbpmMinus');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('pbpmValue').textContent, window._cymBpm]), ['102.25', 102.25]);
  // A pill is a tempo.
  await page.click('#pbpmPills .pbpm-pill[data-bpm="112.5"]');
  assert.deepEqual(await page.evaluate(() => [_vorlithBpm, document.getElementById('bpm').value,
    [...document.querySelectorAll('#pbpmPills .pbpm-pre-active')].map((p) => p.textContent)]), [112.5, '112.5', ['112.5']]);
  assert.deepEqual(page.errors, []);
});

test('a drop of "loop 120 BPM.wav" on the view loads it through the page route with the guessed tempo; CONFIRM readies the presets', async () => {
  const page = await viewPage();
  await recordNotices(page);
  await watchLoads(page);
  const rate = await contextRate(page);
  assert.deepEqual(await page.evaluate(() => ({
    drop: !document.getElementById('vorlithDropZone').classList.contains('vorlith-hidden'),
    change: document.getElementById('vorlithChangeSampleBtn').classList.contains('vorlith-hidden'),
    ready: document.getElementById('vorlithPresetArea').classList.contains('vorlith-ready'),
    inert: document.getElementById('vorlithPresetArea').inert,
  })), { drop: true, change: true, ready: false, inert: true });

  await dropOnView(page, 'loop 120 BPM.wav', wavBytes({ rate, frames: rate }));
  await page.waitForFunction(() => uploadedFileName === 'loop 120 BPM.wav' && originalBuffer !== null, null, WAIT);
  await page.waitForFunction(stepShown, null, WAIT);
  const shown = await page.evaluate(() => ({
    marked: window.__dragMarked,
    markedAfter: document.getElementById('vorlithDropZone').classList.contains('drag-over'),
    editorOverlay: window.__editorOverlayShown,
    defaultPrevented: window.__dropDefaultPrevented,
    cardAsked: window.__cardAsked,
    sub: document.getElementById('pbpmSub').textContent,
    shown: document.getElementById('pbpmValue').textContent,
    dropHidden: document.getElementById('vorlithDropZone').classList.contains('vorlith-hidden'),
    changeShown: !document.getElementById('vorlithChangeSampleBtn').classList.contains('vorlith-hidden'),
    ready: document.getElementById('vorlithPresetArea').classList.contains('vorlith-ready'),
  }));
  assert.deepEqual(shown, {
    marked: true, markedAfter: false, editorOverlay: false, defaultPrevented: true, cardAsked: [false],
    sub: 'Guessed from the file name (120 BPM). Change it if it\'s wrong', shown: '120',
    dropHidden: true, changeShown: true, ready: false,
  });

  await page.click('#pbpmConfirm');
  assert.deepEqual(await page.evaluate(() => ({
    status: document.getElementById('vorlithStatus').textContent,
    step: document.getElementById('vorlithBpmStep').classList.contains('pbpm-visible'),
    ready: document.getElementById('vorlithPresetArea').classList.contains('vorlith-ready'),
    inert: document.getElementById('vorlithPresetArea').inert,
    confirmed: _bpmStepConfirmed,
    cym: window._cymBpm,
    opacity: getComputedStyle(document.getElementById('vorlithPresetArea')).pointerEvents,
  })), { status: 'BPM set to 120', step: false, ready: true, inert: false, confirmed: true, cym: 120, opacity: 'auto' });
  // The status fades after its 2.5 s.
  await page.waitForFunction(() => document.getElementById('vorlithStatus').classList.contains('vorlith-status-faded'), null, WAIT);
  // The confirmation holds through the sync's timer.
  await page.waitForFunction(() => _lastSeenOriginalBuffer === originalBuffer, null, WAIT);
  assert.equal(await page.evaluate(stepShown), false);
  assert.deepEqual(await page.evaluate(() => [window.__cardOpened, _cardIsOpen('timingCardOverlay')]), [0, false]);
  assert.deepEqual(await page.evaluate(() => window.__alerts), []);
  assert.deepEqual(page.errors, []);
});

test('a file without a tempo in its name asks to confirm; a non-audio drop on the view gets the page route\'s answer', async () => {
  const page = await viewPage();
  await recordNotices(page);
  const rate = await contextRate(page);
  await dropOnView(page, 'plain take.wav', wavBytes({ rate, frames: rate / 2 }));
  await page.waitForFunction(stepShown, null, WAIT);
  assert.equal(await page.$eval('#pbpmSub', (el) => el.textContent), 'Confirm the BPM so effects sync to your track');
  await dropOnView(page, 'notes <b>x</b>.txt', Buffer.from('hello'), 'text/plain');
  await page.waitForFunction(() => window.__alerts.length === 1, null, WAIT);
  assert.equal(await page.evaluate(() => window.__alerts[0].title), 'Unsupported File');
  assert.equal(await page.evaluate(() => uploadedFileName), 'plain take.wav');
});

test('a click on the drop zone opens the file chooser; a file chosen there loads without the Timing & Sync card', async () => {
  const page = await viewPage();
  await watchLoads(page);
  const rate = await contextRate(page);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#vorlithDropZone')]);
  await chooser.setFiles({ name: 'chosen 96 bpm.wav', mimeType: 'audio/wav', buffer: wavBytes({ rate, frames: rate / 2 }) });
  await page.waitForFunction(() => uploadedFileName === 'chosen 96 bpm.wav', null, WAIT);
  await page.waitForFunction(stepShown, null, WAIT);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('pbpmValue').textContent, window.__cardAsked]), ['96', [false]]);
});

test('the view\'s render: declined without a source, done with one; a new source through CHANGE disables the exports again', async () => {
  const page = await viewPage();
  await watchLoads(page);
  await page.evaluate(() => {
    window.__renders = 0;
    const render = window.processAudio;
    window.processAudio = (...args) => { window.__renders++; return render(...args); };
  });

  // Nothing loaded: the engine says so and renders nothing.
  await page.evaluate(() => _vorlithTriggerProcess());
  const d = await dialogShown(page);
  assert.deepEqual([d.title, d.message], ['No File Loaded', 'Please load an audio file first.']);
  await clickDialogButton(page, d.buttons[0]);
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => ({
    status: document.getElementById('vorlithStatus').textContent,
    veil: document.getElementById('vorlithOverlay').classList.contains('vorlith-processing'),
    spinner: document.getElementById('vorlithProcessingSpinner').hidden,
    process: document.getElementById('vorlithProcessBtn').disabled,
    processed: document.getElementById('vorlithProcessBtn').classList.contains('processed'),
  })), { status: '', veil: false, spinner: true, process: false, processed: false });
  assert.deepEqual(await exportsDisabled(page), [true, true, true]);

  // With a source: done, the veil gone, the exports enabled.
  await loadSource(page, 'View render.wav');
  await page.evaluate(() => _vorlithTriggerProcess());
  await page.waitForFunction(() => document.getElementById('vorlithStatus').textContent === 'Done! Ready to export.', null, WAIT);
  assert.deepEqual(await page.evaluate(() => ({
    veil: document.getElementById('vorlithOverlay').classList.contains('vorlith-processing'),
    spinner: document.getElementById('vorlithProcessingSpinner').hidden,
    processed: document.getElementById('vorlithProcessBtn').classList.contains('processed'),
    render: processedBuffer !== null,
  })), { veil: false, spinner: true, processed: true, render: true });
  assert.deepEqual(await exportsDisabled(page), [false, false, false]);

  // A request made while a render runs is kept and runs once that render settles; two more make
  // no more than one.
  const before = await page.evaluate(() => window.__renders);
  await page.evaluate(() => { _vorlithTriggerProcess(); _vorlithTriggerProcess(); _vorlithTriggerProcess(); });
  await page.waitForFunction((n) => window.__renders === n + 2 && !_vorlithRendering && !_vorlithRenderPending
    && !_processAudioRunning, before, WAIT);
  assert.equal(await page.evaluate(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-processing')), false);

  // CHANGE: a new file replaces the render; the sync takes the exports away and asks for the tempo.
  const rate = await contextRate(page);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#vorlithChangeSampleBtn')]);
  assert.equal(await page.evaluate(() => document.getElementById('vorlithProcessBtn').classList.contains('processed')), false);
  await chooser.setFiles({ name: 'Changed.wav', mimeType: 'audio/wav', buffer: wavBytes({ rate, frames: rate / 2 }) });
  await page.waitForFunction(() => uploadedFileName === 'Changed.wav', null, WAIT);
  await page.waitForFunction(() => VORLITH_EXPORT_BUTTONS.every((id) => document.getElementById(id).disabled), null, WAIT);
  await page.waitForFunction(stepShown, null, WAIT);
  assert.deepEqual(await page.evaluate(() => [processedBuffer, _bpmStepConfirmed, window.__cardAsked]), [null, false, [false, false]]);
  assert.deepEqual(page.errors, []);
});

test('a render that throws leaves the view usable with the error text', async () => {
  const page = await viewPage();
  await loadSource(page, 'Failing render.wav');
  await page.evaluate(() => {
    window.processAudio = () => Promise.reject(new Error('render broke'));
  });
  await page.evaluate(() => _vorlithTriggerProcess());
  assert.deepEqual(await page.evaluate(() => ({
    status: document.getElementById('vorlithStatus').textContent,
    veil: document.getElementById('vorlithOverlay').classList.contains('vorlith-processing'),
    process: document.getElementById('vorlithProcessBtn').disabled,
  })), { status: 'Processing error. Check Advanced Mode.', veil: false, process: false });
  assert.deepEqual(await exportsDisabled(page), [true, true, true]);
});

test('the sync: a source with a render skips the tempo step; the watched folder and Flatten keep the confirmation; another file asks again', async () => {
  const page = await viewPage();
  await page.evaluate(() => _closeVorlith());
  await page.waitForFunction(() => !document.body.classList.contains('vorlith-panels-lifted'), null, WAIT);
  await loadAndRender(page);
  // Opened with a render: straight to the presets.
  await page.click('#vorlithModeToggle');
  await page.waitForFunction(viewVisible, null, WAIT);
  const state = () => page.evaluate(() => ({
    step: document.getElementById('vorlithBpmStep').classList.contains('pbpm-visible'),
    ready: document.getElementById('vorlithPresetArea').classList.contains('vorlith-ready'),
    confirmed: _bpmStepConfirmed,
  }));
  assert.deepEqual(await state(), { step: false, ready: true, confirmed: true });

  // Flatten puts a new source in place and the render goes; the tempo stays confirmed.
  const before = await page.evaluate(() => originalBuffer);
  assert.equal(await page.evaluate(() => sendBufferToOriginalAndReset()), true);
  assert.equal(await page.evaluate((b) => originalBuffer !== b && processedBuffer === null, before), true);
  await page.evaluate(() => _syncAudioState());
  assert.deepEqual(await state(), { step: false, ready: true, confirmed: true });

  // The watched folder loads a file: the confirmation stays and its flag is consumed by the sync.
  const rate = await contextRate(page);
  await page.evaluate(() => { window._hotFolderAutoLoad = true; });
  await importAndWait(page, 'watched 140 bpm.wav', wavBytes({ rate, frames: rate / 4 }));
  await page.waitForFunction(() => _lastSeenOriginalBuffer === originalBuffer, null, WAIT);
  assert.deepEqual({ ...(await state()), flag: await page.evaluate(() => window._hotFolderAutoLoad) },
    { step: false, ready: true, confirmed: true, flag: false });

  // Any other file asks for its tempo again.
  await importAndWait(page, 'another.wav', wavBytes({ rate, frames: rate / 4 }));
  await page.waitForFunction(stepShown, null, WAIT);
  assert.deepEqual(await state(), { step: true, ready: false, confirmed: false });

  // With the source gone the drop zone is back and nothing is confirmed.
  await page.evaluate(() => { originalBuffer = null; processedBuffer = null; _syncAudioState(); });
  assert.deepEqual({ ...(await state()), drop: await page.evaluate(() =>
    !document.getElementById('vorlithDropZone').classList.contains('vorlith-hidden')) },
  { step: false, ready: false, confirmed: false, drop: true });
  assert.deepEqual(page.errors, []);
});

test('reopening 100 ms after a close leaves the view open once the fade time has passed', async () => {
  const page = await viewPage();
  const t0 = await page.evaluate(() => {
    document.getElementById('vorlithModeToggle').addEventListener('click', () => { window.__reopenedAt = performance.now(); });
    document.getElementById('vorlithExitBtn').click();
    return performance.now();
  });
  await page.waitForFunction((t) => performance.now() >= t + 100, t0, WAIT);
  await page.click('#vorlithModeToggle');
  await page.waitForFunction(viewVisible, null, WAIT);
  // The reopen came while the closing fade still ran.
  const reopenedAfter = await page.evaluate((t) => window.__reopenedAt - t, t0);
  assert.ok(reopenedAfter >= 100 && reopenedAfter < 500, `reopened ${reopenedAfter} ms after the close`);
  // Past the fade and the close's own deadline.
  await page.waitForFunction((t) => performance.now() >= t + 900, t0, WAIT);
  assert.deepEqual(await page.evaluate(() => ({
    open: _vorlithOpen,
    visible: document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'),
    animating: document.getElementById('vorlithOverlay').classList.contains('vorlith-animating'),
    lifted: document.body.classList.contains('vorlith-panels-lifted'),
    hidden: document.body.classList.contains('vorlith-container-hidden'),
    display: getComputedStyle(document.getElementById('vorlithOverlay')).display,
    frames: _vorlithFrameId !== 0,
  })), { open: true, visible: true, animating: true, lifted: true, hidden: true, display: 'block', frames: true });
});

test('a close with reduced motion finishes', async () => {
  const page = await viewPage({ context: { reducedMotion: 'reduce' } });
  await page.evaluate(() => document.getElementById('vorlithExitBtn').click());
  await page.waitForFunction(() => !document.getElementById('vorlithOverlay').classList.contains('vorlith-animating')
    && !document.body.classList.contains('vorlith-panels-lifted'), null, WAIT);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('vorlithOverlay')).display), 'none');
});

for (const way of ['the exit button', 'the toggle', 'Advanced Timing & Sync']) {
  test(`closing through ${way} leaves no frame loop running`, async () => {
    const page = await viewPage();
    if (way === 'Advanced Timing & Sync') {
      await loadSource(page, 'Timing probe.wav');
      await page.waitForFunction(stepShown, null, WAIT);
    }
    await page.waitForFunction(() => _vorlithFrameId !== 0, null, WAIT);
    if (way === 'the exit button') await page.click('#vorlithExitBtn');
    // The toggle sits under the open view: the G key and the View menu click it as an element.
    else if (way === 'the toggle') await page.evaluate(() => document.getElementById('vorlithModeToggle').click());
    else await page.click('#pbpmAdvanced');
    await page.waitForFunction(() => !document.body.classList.contains('vorlith-panels-lifted'), null, WAIT);
    // A few frames later nothing has asked for one again.
    await page.evaluate(() => new Promise((resolve) => {
      let n = 0;
      const step = () => (++n >= 3 ? resolve() : requestAnimationFrame(step));
      requestAnimationFrame(step);
    }));
    assert.deepEqual(await page.evaluate(() => [_vorlithOpen, _vorlithFrameId,
      document.getElementById('vorlithToggleLabel').textContent]), [false, 0, 'Vorlith Mode']);
    if (way === 'Advanced Timing & Sync') {
      await page.waitForFunction(() => _cardIsOpen('timingCardOverlay'), null, WAIT);
    }
    assert.deepEqual(page.errors, []);
  });
}

test('the header links open their addresses in a new page with no opener; the header images are ours and drawn', async () => {
  const page = await viewPage();
  const context = page.context();
  await context.route('https://velmora.app/**', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>ok</title>' }));
  for (const [id, address] of [['#vorlithArtistLink', 'https://velmora.app/artists/kelvane'], ['#vorlithMakerLink', 'https://velmora.app/']]) {
    const [opened] = await Promise.all([context.waitForEvent('page'), page.click(id)]);
    await opened.waitForLoadState();
    assert.equal(opened.url(), address);
    assert.equal(await opened.evaluate(() => window.opener), null);
    await opened.close();
  }
  // The view stays where it was.
  assert.equal(await page.evaluate(() => location.pathname), '/');
  const images = await page.evaluate(() => Promise.all(['vorlithBanner', 'vorlithLogo'].map(async (id) => {
    const img = document.getElementById(id);
    await img.decode();
    return [img.getAttribute('src'), img.naturalWidth, img.naturalHeight];
  })));
  assert.deepEqual(images, [['images/kelvane-banner.png', 480, 96], ['images/Orvanta.png', 256, 64]]);
  assert.deepEqual(page.errors, []);
});
