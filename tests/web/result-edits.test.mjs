// Edits of the result in Chromium with the real core and real renders: re-process with its one level
// of undo and redo (lengths, fades, the levels kept when no render happens, each level's own rate),
// reverse, and normalise with its readout, tooltip and Output Gain question. The buttons are
// clicked with the mouse.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { dialogShown, clickDialogButton } from './lib/dialogs.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();

async function editsPage() {
  const page = await openPage(env.session, '/');
  await page.setViewportSize({ width: 1400, height: 900 });
  await installRenderFixtures(page);
  await page.evaluate(() => {
    window._re = {
      // Largest difference between the result and its fade-free copy x raised-cosine fades of fi / fo s.
      fadeError() {
        const n = processedBuffer.length;
        const sr = processedBuffer.sampleRate;
        const fin = Math.min(Math.round(sr * _fadeInSec), Math.floor(n / 2));
        const fout = Math.min(Math.round(sr * _fadeOutSec), Math.floor(n / 2));
        let worst = 0;
        for (let c = 0; c < 2; c++) {
          const faded = processedBuffer.getChannelData(c);
          const free = _procChannelData[c];
          for (let i = 0; i < n; i++) {
            let g = 1;
            if (i < fin) g *= 0.5 * (1 - Math.cos((Math.PI * i) / fin));
            const back = n - 1 - i;
            if (back < fout) g *= 0.5 * (1 - Math.cos((Math.PI * back) / fout));
            worst = Math.max(worst, Math.abs(faded[i] - free[i] * g));
          }
        }
        return worst;
      },
      state() {
        return { length: processedBuffer ? processedBuffer.length : 0, rate: processedBuffer ? processedBuffer.sampleRate : 0,
          fadeError: processedBuffer ? _re.fadeError() : null, reprocessed: hasReprocessed,
          undo: !document.getElementById('undoReprocessBtn').disabled, redo: !document.getElementById('redoReprocessBtn').disabled,
          undoLevel: _undoProcChannelData ? _undoProcChannelData.channels[0].length : 0,
          redoLevel: _redoProcChannelData ? _redoProcChannelData.channels[0].length : 0 };
      },
      peak: (channels) => Math.max(...channels.map((ch) => _rt.peak(ch))),
      channels: (buffer) => [0, 1].map((c) => buffer.getChannelData(c)),
    };
  });
  return page;
}

// Clicks a button with the mouse once it is enabled.
async function press(page, id) {
  await page.waitForFunction((i) => !document.getElementById(i).disabled, id);
  await page.click('#' + id);
}

test('re-process, undo, redo at 48 kHz: 108000, 168000, 108000, 168000 samples, each with the current output fades', async () => {
  const page = await editsPage();
  await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 1, sr: 48000, freq: 150, peak: 0.6 });
    _rt.control('tailLength', 1);
    _rt.control('silenceTail', 0.25);
    _fadeInSec = 0.3;
    _fadeOutSec = 0.12;
    await processAudio();
  });
  const states = [await page.evaluate(() => _re.state())];
  await press(page, 'reprocessBtn');
  await page.waitForFunction(() => processedBuffer.length !== 108000 && !_processAudioRunning);
  states.push(await page.evaluate(() => _re.state()));
  await press(page, 'undoReprocessBtn');
  states.push(await page.evaluate(() => _re.state()));
  // A fade changed between the levels is the one the next level gets.
  await page.evaluate(() => { _fadeOutSec = 0.5; });
  await press(page, 'redoReprocessBtn');
  states.push(await page.evaluate(() => _re.state()));

  assert.deepEqual(states.map((s) => s.length), [108000, 168000, 108000, 168000]);
  assert.deepEqual(states.map((s) => s.rate), [48000, 48000, 48000, 48000]);
  for (const s of states) assert.ok(s.fadeError < 1e-7, 'fade error ' + s.fadeError);
  assert.deepEqual(states.map((s) => [s.undo, s.redo, s.undoLevel, s.redoLevel]),
    [[false, false, 0, 0], [true, false, 108000, 0], [false, true, 0, 168000], [true, false, 108000, 0]]);
  assert.deepEqual(states.map((s) => s.reprocessed), [false, true, true, true]);
  // The stacked render took the fade-free result: its last sample is the source's, silenced only by the fade.
  const last = await page.evaluate(() => ({ fo: _fadeOutSec, free: _procChannelData[0][167999] !== 0,
    faded: Math.abs(processedBuffer.getChannelData(0)[167999]) }));
  assert.deepEqual(last, { fo: 0.5, free: true, faded: 0 });
  assert.deepEqual(page.errors, []);
});

test('a re-process that does not render keeps the older levels, the redo and the re-process mark', async () => {
  const page = await editsPage();
  // 1. A render already running: "Discard Re-processing?" stands open when re-process is asked for.
  await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.5, sr: 48000, peak: 0.6 });
    _rt.control('tailLength', 0.25);
    await processAudio();
    await reprocessAudio();
    undoReprocess();
  });
  const before = await page.evaluate(() => {
    window.__redo = _redoProcChannelData;
    return _re.state();
  });
  await page.click('#processBtn');
  const dlg = await dialogShown(page);
  const during = await page.evaluate(async () => ({ ok: await reprocessAudio(), ..._re.state(), sameRedo: _redoProcChannelData === window.__redo }));
  await clickDialogButton(page, 'Cancel');
  await page.waitForFunction(() => !_processAudioRunning);
  const after = await page.evaluate(() => _re.state());
  assert.equal(dlg.title, 'Discard Re-processing?');
  assert.deepEqual([before.length, before.redoLevel, before.undo, before.redo], [36000, 48000, false, true]);
  assert.deepEqual([during.ok, during.sameRedo, during.redo, during.undo, during.length], [false, true, true, false, 36000]);
  assert.deepEqual([after.redo, after.redoLevel, after.reprocessed], [true, 48000, true]);

  // 2. A render that fails: nothing of the re-process is committed.
  const failed = await page.evaluate(async () => {
    hasReprocessed = false;
    await processAudio();
    window.adAlert = () => Promise.resolve(true);
    window.applyFilters = () => { throw new Error('stage failure'); };
    layerStates.filters = true;
    const length = processedBuffer.length;
    const ok = await reprocessAudio();
    return { ok, kept: processedBuffer.length === length, ..._re.state() };
  });
  assert.deepEqual([failed.ok, failed.kept, failed.undo, failed.redo, failed.undoLevel, failed.reprocessed],
    [false, true, false, false, 0, false]);
  assert.deepEqual(page.errors.filter((e) => !/Error processing audio/.test(e)), []);
});

test('each level keeps its own rate: undo and redo after a source at another rate play at the rate they were made at', async () => {
  const page = await editsPage();
  const ctxRate = await contextRate(page);
  const made = ctxRate === 32000 ? 22050 : 32000;
  // The level used after the new source: the single render (undo) or the stacked one (redo).
  for (const { button, undoFirst, seconds } of [
    { button: 'undoReprocessBtn', undoFirst: false, seconds: 1 },
    { button: 'redoReprocessBtn', undoFirst: true, seconds: 1.5 },
  ]) {
    await page.evaluate(async ({ sr, undoFirst }) => {
      originalBuffer = _rt.sine({ seconds: 0.5, sr, peak: 0.6 });
      _rt.control('tailLength', 0.5);
      _fadeInSec = 0.05;
      hasReprocessed = false;
      await processAudio();
      await reprocessAudio();
      if (undoFirst) undoReprocess();
    }, { sr: made, undoFirst });
    await importAndWait(page, 'Other rate ' + button + '.wav', wavBytes({ rate: ctxRate, frames: ctxRate }));
    const loaded = await page.evaluate(() => ({ stored: _storedSampleRate, result: !!processedBuffer, fade: _fadeInSec,
      handles: [document.getElementById('fadeHandleIn').hidden, document.getElementById('fadeHandleOut').hidden] }));
    await press(page, button);
    const back = await page.evaluate(() => ({ ..._re.state(), duration: processedBuffer.duration,
      empty: document.getElementById('waveformProcessedEmpty').hidden, play: !document.getElementById('playProcessedBtn').disabled,
      handles: !document.getElementById('fadeHandleIn').hidden }));
    assert.deepEqual(loaded, { stored: ctxRate, result: false, fade: 0, handles: [true, true] });
    assert.deepEqual([back.rate, back.length, back.duration, back.empty, back.play, back.handles],
      [made, seconds * made, seconds, true, true, true], button);
  }
  assert.deepEqual(page.errors, []);
});

test('reverse twice restores every sample of the result and of its fade-free copy; the fades stay at the ends', async () => {
  const page = await editsPage();
  // Longer than two blocks of the core's pass and of odd length, so every path of the swap runs.
  const r = await page.evaluate(async () => {
    const n = 2 * 262144 + 12345;
    const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: 48000 });
    b.getChannelData(0).set(_rt.noise(n, 11, 0.7));
    b.getChannelData(1).set(_rt.noise(n, 12, 0.7));
    originalBuffer = b;
    _matchLevelEnabled = false;
    _fadeInSec = 0.25;
    _fadeOutSec = 0.5;
    await processAudio();
    window.__orig = [_re.channels(processedBuffer).map((ch) => ch.slice()), _procChannelData.map((ch) => ch.slice())];
    window.__buffer = processedBuffer;
    return n;
  });
  await press(page, 'reverseBtn');
  const once = await page.evaluate(() => {
    const [, free] = window.__orig;
    const n = free[0].length;
    let mirrored = true;
    for (let c = 0; c < 2 && mirrored; c++) {
      for (let i = 0; i < n; i++) if (_procChannelData[c][i] !== free[c][n - 1 - i]) { mirrored = false; break; }
    }
    return { mirrored, fadeError: _re.fadeError(), same: processedBuffer === window.__buffer };
  });
  await press(page, 'reverseBtn');
  const twice = await page.evaluate(() => {
    const [faded, free] = window.__orig;
    let diffs = 0;
    for (let c = 0; c < 2; c++) {
      const now = processedBuffer.getChannelData(c);
      for (let i = 0; i < now.length; i++) {
        if (now[i] !== faded[c][i]) diffs++;
        if (_procChannelData[c][i] !== free[c][i]) diffs++;
      }
    }
    return { diffs, undo: !document.getElementById('undoReprocessBtn').disabled };
  });
  assert.ok(r > 2 * 262144);
  assert.deepEqual([once.mirrored, once.same], [true, true]);
  assert.ok(once.fadeError < 1e-7, 'fade error ' + once.fadeError);
  assert.deepEqual(twice, { diffs: 0, undo: false });
  assert.deepEqual(page.errors, []);
});

test('normalise: readouts and tooltips, the peak after it, "✓ OK" again, and a reduction with Safe Mode off', async () => {
  const page = await editsPage();
  const cases = [
    { peak: 0.5, safe: true, button: 'normaliseBtn', text: '+5.0 dB',
      title: 'Peak was -6.02 dBFS → boosted by 5.02 dB to reach −1 dBFS' },
    { peak: 0.95, safe: false, button: 'normaliseBtnDrw', text: '-0.6 dB',
      title: 'Peak was -0.45 dBFS → reduced by 0.55 dB to reach −1 dBFS' },
  ];
  for (const c of cases) {
    await page.evaluate(async ({ peak, safe }) => {
      originalBuffer = _rt.sine({ seconds: 0.5, sr: 48000, freq: 100, peak });
      document.getElementById('safeModeCheck').checked = safe;
      _fadeInSec = 0.01;
      await processAudio();
    }, c);
    const fresh = await page.evaluate(() => document.getElementById('normaliseResult').textContent);
    // The drawer's button is on its Master Controls tab.
    if (c.button === 'normaliseBtnDrw') await page.click('#tdTabBar .td-tab[data-tab="master"]');
    await press(page, c.button);
    await page.waitForFunction(() => document.getElementById('normaliseResult').textContent !== '–');
    const r = await page.evaluate(() => ({ text: document.getElementById('normaliseResult').textContent,
      title: document.getElementById('normaliseResult').title, peak: _re.peak(_re.channels(processedBuffer)),
      freePeak: _re.peak(_procChannelData), fadeError: _re.fadeError(), undo: !document.getElementById('undoReprocessBtn').disabled }));
    assert.equal(fresh, '–');
    assert.deepEqual([r.text, r.title, r.undo], [c.text, c.title, true]);
    assert.ok(Math.abs(r.peak - 0.891251) < 1e-6, 'peak ' + r.peak);
    assert.ok(r.fadeError < 1e-6, 'fade error ' + r.fadeError);

    // Again: already at -1 dBFS, nothing changes and no new level replaces the first.
    const again = await page.evaluate(async () => {
      const before = processedBuffer.getChannelData(0).slice();
      const level = _undoProcChannelData;
      await normaliseAudio();
      return { text: document.getElementById('normaliseResult').textContent, same: _rt.maxAbsDiff(before, processedBuffer.getChannelData(0)),
        level: _undoProcChannelData === level };
    });
    assert.deepEqual(again, { text: '✓ OK', same: 0, level: true });

    // Undo brings the level before the normalise back.
    if (c.button === 'normaliseBtnDrw') await page.click('#tdTabBar .td-tab[data-tab="transport"]');
    await press(page, 'undoReprocessBtn');
    const undone = await page.evaluate(() => _re.peak(_procChannelData));
    assert.ok(Math.abs(undone - Math.min(c.peak, c.safe ? 0.891251 : 1)) < 1e-4, 'undone peak ' + undone);
  }
  assert.deepEqual(page.errors, []);
});

test('normalise with Out Gain +3 dB asks first; Cancel changes nothing; the peak is measured after the answer', async () => {
  const page = await editsPage();
  await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.5, sr: 48000, peak: 0.5 });
    await processAudio();
    setOutputGainDb(3);
    window.__before = processedBuffer.getChannelData(0).slice();
  });
  await press(page, 'normaliseBtn');
  const dlg = await dialogShown(page);
  await clickDialogButton(page, 'Cancel');
  const cancelled = await page.evaluate(() => ({ diff: _rt.maxAbsDiff(window.__before, processedBuffer.getChannelData(0)),
    text: document.getElementById('normaliseResult').textContent, undo: !!_undoProcChannelData }));
  assert.equal(dlg.title, 'Output Gain Active');
  assert.equal(dlg.icon, '⚠');
  assert.deepEqual(dlg.buttons, ['Cancel', 'Normalise Anyway']);
  assert.ok(dlg.message.startsWith('The Output Gain dial is set to +3.0 dB.\n\nNormalise targets −1 dBFS in the audio data'), dlg.message);
  assert.deepEqual(cancelled, { diff: 0, text: '–', undo: false });

  // A render lands while the question stands open: the gain is the new result's.
  await press(page, 'normaliseBtn');
  await dialogShown(page);
  await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.5, sr: 48000, peak: 0.25 });
    await processAudio();
  });
  await clickDialogButton(page, 'Normalise Anyway');
  await page.waitForFunction(() => document.getElementById('normaliseResult').textContent !== '–');
  const r = await page.evaluate(() => ({ text: document.getElementById('normaliseResult').textContent,
    peak: _re.peak(_re.channels(processedBuffer)) }));
  assert.equal(r.text, '+11.0 dB');
  assert.ok(Math.abs(r.peak - 0.891251) < 1e-6, 'peak ' + r.peak);
  assert.deepEqual(page.errors, []);
});
