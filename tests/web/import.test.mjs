import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { recordNotices, startImport, importAndWait, waitForAlerts, contextRate, unexpectedErrors } from './lib/import-helpers.mjs';
import { wavBytes, wavChunks } from '../fixtures/audio.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await recordNotices(page);
  return page;
}

test('tempo guesses from file names set the tempo and show their toast', async () => {
  const page = await freshPage();
  const rate = await contextRate(page);
  const bytes = wavBytes({ rate, frames: 2000 });
  const cases = [
    ['Pad 120 bpm.wav', 120, '120 bpm'],
    ['BPM_101.25 take.wav', 101.25, 'BPM_101.25'],
    ['HeartThroat.wav', 126, 'Heart / Throat'],
    ['Kick 44.1kHz 24bit 128.wav', 128, '128'],
    ['Take 300.wav', null, null],
    ['300bpm.wav', 300, '300bpm'],
    ['solarplexus.wav', 112.5, 'Solar Plexus'],
  ];
  for (const [name, bpm, source] of cases) {
    await page.evaluate(() => { window.__toasts.length = 0; });
    await importAndWait(page, name, bytes);
    const state = await page.evaluate(() => ({
      guess: window._bpmFileGuess,
      toasts: window.__toasts.slice(),
      bpm: typeof setBPM === 'function' ? parseFloat(document.getElementById('bpm').value) : null,
    }));
    if (bpm === null) {
      assert.equal(state.guess, null, name);
      assert.ok(!state.toasts.some((t) => t.includes('guessed from file name')), name);
      continue;
    }
    assert.deepEqual(state.guess, { bpm, source }, name);
    assert.ok(state.toasts.includes(`BPM ${bpm} guessed from file name (${source})`), `${name}: ${state.toasts}`);
    if (state.bpm !== null) assert.equal(state.bpm, bpm, name);
  }
  assert.deepEqual(unexpectedErrors(page), []);
});

test('a 64-bit float WAV is rewritten by the core to 32-bit float and loads as converted', async () => {
  const page = await freshPage();
  const rate = await contextRate(page);
  const bytes = wavBytes({
    channels: 2, rate, frames: 1000, format: 3, bits: 64,
    sample: (i, c) => (i === 500 && c === 1 ? 1.5 : (i === 600 && c === 0 ? -0.375 : 0)),
    extraChunks: [{ id: 'LIST', body: Buffer.from('INFOjunk!') }],
  });
  const rewritten = Buffer.from(await page.evaluate(async (b64) => {
    const bin = atob(b64);
    const u8 = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
    const r = await convertToDecodable(u8.buffer, 'mix.WAV');
    return { converted: r.converted, originalBits: r.originalBits, newBits: r.newBits, bytes: Array.from(new Uint8Array(r.buffer)) };
  }, bytes.toString('base64')).then((r) => {
    assert.deepEqual([r.converted, r.originalBits, r.newBits], [true, 64, 32]);
    return r.bytes;
  }));
  assert.equal(rewritten.length, 8046);
  const chunks = wavChunks(rewritten);
  assert.deepEqual(Object.keys(chunks), ['fmt ', 'data']);
  assert.equal(chunks['fmt '].size, 18);
  assert.equal(rewritten.readUInt16LE(20), 3);
  assert.equal(rewritten.readUInt16LE(34), 32);
  assert.equal(chunks.data.at, 38);
  assert.equal(rewritten.readFloatLE(46 + (500 * 2 + 1) * 4), 1.0);
  assert.equal(rewritten.readFloatLE(46 + 600 * 2 * 4), -0.375);

  await importAndWait(page, 'double.wav', bytes);
  const state = await page.evaluate(() => ({
    name: document.getElementById('fileName').textContent,
    right: originalBuffer.getChannelData(1)[500],
    left: originalBuffer.getChannelData(0)[600],
    frames: originalBuffer.length,
    rate: document.getElementById('fileSampleRate').textContent,
  }));
  assert.equal(state.name, 'double.wav (converted from 64-bit)');
  assert.equal(state.right, 1.0);
  assert.equal(state.left, -0.375);
  assert.equal(state.frames, 1000);
  assert.equal(state.rate, `${rate}Hz`);
});

test('a 32-bit float WAV holding NaN and infinities loads them as silence; a render with a reverb stays finite', async () => {
  const page = await freshPage();
  const rate = await contextRate(page);
  const frames = 3000;
  // Every third sample NaN, every third infinite (minus on the right), the rest a tone.
  const value = (i, c) => (i % 3 === 0 ? NaN : i % 3 === 1 ? (c ? -Infinity : Infinity) : 0.25 * Math.sin(i / 7 + c));
  const bytes = wavBytes({ channels: 2, rate, frames, format: 3, bits: 32, sample: value });
  await importAndWait(page, 'poisoned.wav', bytes);
  const source = await page.evaluate(() => [0, 1].map((c) => Array.from(originalBuffer.getChannelData(c))));
  for (const c of [0, 1]) {
    assert.equal(source[c].length, frames);
    for (let i = 0; i < frames; i++) {
      const want = i % 3 === 2 ? Math.fround(value(i, c)) : 0;
      if (source[c][i] !== want) assert.fail(`channel ${c} sample ${i}: ${source[c][i]}, want ${want}`);
    }
  }
  const render = await page.evaluate(async () => {
    toggleLayer('reverb');
    document.getElementById('tailLength').value = '0.5';
    const ok = await processAudio();
    const counts = (chs) => chs.map((d) => d.reduce((n, v) => n + (Number.isFinite(v) ? 0 : 1), 0));
    const snapshot = _origChannelData.map((d) => d.reduce((n, v) => n + (Number.isFinite(v) ? 0 : 1), 0));
    let energy = 0;
    for (const v of _procChannelData[0]) energy += v * v;
    return { ok, layer: layerStates.reverb, snapshot, result: counts(_procChannelData),
      played: counts([processedBuffer.getChannelData(0), processedBuffer.getChannelData(1)]),
      length: processedBuffer.length, energy };
  });
  assert.equal(render.ok, true);
  assert.equal(render.layer, true);
  assert.deepEqual(render.snapshot, [0, 0]);
  assert.deepEqual(render.result, [0, 0]);
  assert.deepEqual(render.played, [0, 0]);
  assert.equal(render.length, frames + Math.floor(0.5 * rate));
  assert.ok(render.energy > 0.01, 'the reverb rendered the tone: ' + render.energy);
  assert.deepEqual(await page.evaluate(() => window.__alerts), []);
  assert.deepEqual(unexpectedErrors(page), []);
});

test('float samples of ±3.4e38 and ±1e38 load bounded to ±32; reverb, comb and shimmer renders stay finite', async () => {
  const page = await freshPage();
  const rate = await contextRate(page);
  const frames = 3000;
  // Every fourth sample absurd (alternating signs), the rest a tone, one sample just inside the bound.
  const value = (i, c) => (i === 1 ? -31.5 : i % 4 === 0 ? ((i / 4) % 2 ? 3.4e38 : -1e38) * (c ? -1 : 1) : 0.25 * Math.sin(i / 7 + c));
  await importAndWait(page, 'absurd.wav', wavBytes({ channels: 2, rate, frames, format: 3, bits: 32, sample: value }));
  const source = await page.evaluate(() => [0, 1].map((c) => Array.from(originalBuffer.getChannelData(c))));
  for (const c of [0, 1]) {
    for (let i = 0; i < frames; i++) {
      const v = value(i, c);
      const want = Math.abs(v) > 32 ? Math.sign(v) * 32 : Math.fround(v);
      // The click guard fades the first 5 ms of a start this loud.
      if (i >= Math.round(rate * 0.005) && source[c][i] !== want) assert.fail(`channel ${c} sample ${i}: ${source[c][i]}, want ${want}`);
    }
  }
  for (const layer of ['reverb', 'comb', 'shimmer']) {
    const render = await page.evaluate(async (key) => {
      for (const k of VLM_LAYER_KEYS) if (layerStates[k] !== (k === key)) toggleLayer(k);
      document.getElementById('tailLength').value = '0.5';
      const ok = await processAudio();
      const bad = _procChannelData.map((d) => d.reduce((n, v) => n + (Number.isFinite(v) ? 0 : 1), 0));
      return { ok, on: layerStates[key], bad, length: _procChannelData[0].length };
    }, layer);
    assert.deepEqual(render, { ok: true, on: true, bad: [0, 0], length: render.length }, layer);
    assert.ok(render.length >= frames, layer);
  }
  assert.deepEqual(await page.evaluate(() => window.__alerts), []);
  assert.deepEqual(unexpectedErrors(page), []);
});

test('the size limit accepts exactly 300 MB and refuses one byte more', async () => {
  const page = await freshPage();
  const rate = await contextRate(page);
  const limit = 300 * 1048576;
  // A real WAV padded by a "junk" chunk to the wanted size: the decoder reads only its data.
  const head = wavBytes({ rate, frames: 4800 });
  const importPadded = (target, total) => target.evaluate(([b64, size]) => {
    const bin = atob(b64);
    const u8 = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
    const padBody = size - u8.length - 8;
    const junk = new Uint8Array(8);
    junk.set([0x6a, 0x75, 0x6e, 0x6b]);
    new DataView(junk.buffer).setUint32(4, padBody, true);
    new DataView(u8.buffer).setUint32(4, size - 8, true);
    const file = new File([u8, junk, new Uint8Array(padBody)], 'x.wav');
    handleFileUpload(file);
    return file.size;
  }, [head.toString('base64'), total]);

  // Each side on its own page: the browser's blob store need not hold two 300 MB files at once.
  assert.equal(await importPadded(page, limit), limit);
  await page.waitForFunction(() => uploadedFileName === 'x.wav' && originalBuffer !== null, null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => originalBuffer.length), 4800);
  assert.deepEqual(await page.evaluate(() => window.__alerts), []);
  await page.context().close();

  const second = await freshPage();
  assert.equal(await importPadded(second, limit + 1), limit + 1);
  const alerts = await waitForAlerts(second, 1);
  assert.deepEqual(alerts[0], {
    title: 'File Too Large', icon: '⚠',
    message: 'File is too large (300 MB).\n\nPlease use a file under 300 MB. For long recordings, try trimming or exporting a shorter section first.',
  });
  assert.equal(await second.evaluate(() => originalBuffer), null);
  await second.context().close();
});

test('the click guard fades a loud first sample over 5 ms at 48 kHz and leaves a quiet start alone', async () => {
  const page = await freshPage();
  const results = await page.evaluate(() => {
    initAudioContext();
    const run = (starts) => {
      const b = audioContext.createBuffer(starts.length, 1000, 48000);
      starts.forEach((v, c) => b.getChannelData(c).fill(v));
      applyFadeIn(b, 0.005);
      return starts.map((_, c) => Array.from(b.getChannelData(c).subarray(0, 241)));
    };
    return { loud: run([0.5]), quiet: run([0.04]), edge: run([0.05]), rightOnly: run([0.01, -0.5]) };
  });
  const [loud] = results.loud;
  assert.equal(loud[0], 0);
  assert.ok(Math.abs(loud[80] - 0.25 * 0.5) < 1e-7, `sample 80: ${loud[80]}`);
  assert.ok(Math.abs(loud[120] - 0.5 * 0.5) < 1e-7, `sample 120: ${loud[120]}`);
  assert.equal(loud[240], 0.5);
  assert.ok(results.quiet[0].every((v) => Math.abs(v - 0.04) < 1e-7), 'a start under 0.05 is untouched');
  assert.equal(results.edge[0][0], 0);
  assert.ok(Math.abs(results.edge[0][239]) < 0.05 && results.edge[0][240] !== 0);
  // One loud channel fades every channel, so the pair stays in step.
  assert.equal(results.rightOnly[0][0], 0);
  assert.ok(results.rightOnly[1][0] === 0, `right channel sample 0: ${results.rightOnly[1][0]}`);
  assert.ok(Math.abs(results.rightOnly[0][120] - 0.005) < 1e-7);
});

test('an imported file that starts loud reaches the page faded in', async () => {
  const page = await freshPage();
  const rate = await contextRate(page);
  await importAndWait(page, 'loud.wav', wavBytes({ rate, channels: 1, frames: rate / 10, sample: () => 0.5 }));
  const [first, later] = await page.evaluate(() => [originalBuffer.getChannelData(0)[0], originalBuffer.getChannelData(0)[2000]]);
  assert.equal(first, 0);
  assert.ok(Math.abs(later - 0.5) < 1e-4);
  // The snapshot the context is rebuilt from holds the faded samples too.
  assert.equal(await page.evaluate(() => _origChannelData[0][0]), 0);
});

test('a load shows its details, and one started from the menu opens the Import & Timing card', async () => {
  const page = await freshPage();
  const rate = await contextRate(page);
  await page.evaluate(() => { _importMenuTriggered = true; });
  await importAndWait(page, 'Details.flac.wav', wavBytes({ rate, frames: rate / 4 }));
  const shown = await page.evaluate(() => ({
    name: document.getElementById('fileName').textContent,
    duration: document.getElementById('fileDuration').textContent,
    rate: document.getElementById('fileSampleRate').textContent,
    infoActive: document.getElementById('fileInfo').classList.contains('active'),
    emptyHidden: document.getElementById('waveformOriginalEmpty').hidden,
    captionVisible: !document.getElementById('waveformFileName').hidden,
    card: document.getElementById('importTimingOverlay').classList.contains('open'),
    bodyClass: document.body.classList.contains('import-timing-open'),
    cardName: document.getElementById('itcFileName').textContent,
    cardDetails: document.getElementById('itcFileDetails').textContent,
    flag: _importMenuTriggered,
  }));
  assert.deepEqual(shown, {
    name: 'Details.flac.wav', duration: '0.25s (0.25s with tail)', rate: `${rate}Hz`, infoActive: true, emptyHidden: true,
    captionVisible: true, card: true, bodyClass: true, cardName: 'Details.flac.wav', cardDetails: `0.25s  •  ${rate}Hz`, flag: false,
  });
  // Loops multiply the duration; the text follows when the loop control refreshes it.
  const looped = await page.evaluate(() => { window.audioLoopCount = 3; updateFileInfoDisplay(); return document.getElementById('fileDuration').textContent; });
  assert.equal(looped, '0.75s ×3 loops (0.75s with tail)');
  await page.evaluate(() => document.getElementById('importTimingOverlay')
    .dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })));
  await page.waitForFunction(() => !document.getElementById('importTimingOverlay').classList.contains('open'), null, { timeout: 30000 });
});

test('the result controls show the duration after a load and after a render', async () => {
  const page = await freshPage();
  const rate = await contextRate(page);
  await importAndWait(page, 'Column.wav', wavBytes({ rate, frames: rate / 2 }));
  const durations = () => page.evaluate(() => ({
    pane: document.getElementById('fileDuration').textContent,
    column: document.getElementById('renderDuration').textContent,
    // The pane's text sits inside the import pane, the other inside the result's controls.
    paneInPane: document.getElementById('topPane-import').contains(document.getElementById('fileDuration')),
    columnInColumn: document.getElementById('waveformProcessedControls').contains(document.getElementById('renderDuration')),
  }));
  assert.deepEqual(await durations(),
    { pane: '0.50s (0.50s with tail)', column: '0.50s (0.50s with tail)', paneInPane: true, columnInColumn: true });
  assert.equal(await page.evaluate(() => processAudio()), true);
  assert.deepEqual(await durations(),
    { pane: '0.50s (0.50s processed)', column: '0.50s (0.50s processed)', paneInPane: true, columnInColumn: true });
  assert.deepEqual(unexpectedErrors(page), []);
});

test('the Import & Timing card without a file reads "No file loaded"', async () => {
  const page = await freshPage();
  const card = await page.evaluate(() => {
    openImportTimingCard();
    return {
      open: document.getElementById('importTimingOverlay').classList.contains('open'),
      name: document.getElementById('itcFileName').textContent,
      details: document.getElementById('itcFileDetails').textContent,
    };
  });
  assert.deepEqual(card, { open: true, name: 'No file loaded', details: '–' });
});
