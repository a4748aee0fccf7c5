// The Signal Generator card in Chromium, driven by real clicks and keys: the note picker in its three
// tunings with the out-of-range notes, the frequency field, the labels and lengths of generated
// sources, how a generated signal replaces the source (as a loaded file does), the Timing & Sync
// column beside it with a typed but uncommitted tempo, and fresh noise on every run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

async function cardPage() {
  const page = await openPage(env.session, '/', { context: { viewport: { width: 1400, height: 1000 } } });
  await page.evaluate(() => _openSigGenCard());
  return page;
}

const click = (page, selector) => page.locator(selector).click();

function controls(page) {
  return page.evaluate(() => {
    const display = document.getElementById('siggenNoteDisplay');
    return {
      slider: document.getElementById('siggenFreq').value,
      field: document.getElementById('siggenFreqNum').value,
      display: display.textContent,
      opacity: display.style.opacity,
      lit: [...document.querySelectorAll('.siggen-note-btn.active')].map((b) => b.dataset.semi),
      outOfRange: [...document.querySelectorAll('.siggen-note-btn.out-of-range')].map((b) => Number(b.dataset.semi)).sort((a, b) => a - b),
    };
  });
}

// Clicks Generate and waits for the new source (its label in the file name).
async function generate(page, label) {
  await click(page, '#siggenGenerateBtn');
  await page.waitForFunction((l) => document.getElementById('fileName').textContent === l, label, { timeout: 30000 });
}

test('notes in each tuning set the frequency and the display; notes below 20 Hz are marked and leave it alone', async () => {
  const page = await cardPage();
  assert.equal((await controls(page)).display, 'Select a note');
  assert.deepEqual((await controls(page)).outOfRange, [], 'octave 4 is all in range at load');
  const cases = [
    // tuning, octave, semi → slider, field, display
    ['440', 4, 9, '440', '440.00', 'A4  ·  440.00 Hz  (440 Hz)'],
    ['just432', 6, 9, '1728', '1728.00', 'A6  ·  1728.00 Hz  (Just 432)'],
    ['432', 4, 0, '256.87', '256.87', 'C4  ·  256.87 Hz  (432 Hz)'],
    ['just432', 3, 6, '180', '180.00', 'F♯3  ·  180.00 Hz  (Just 432)'],
    ['440', 8, 11, '7902.13', '7902.13', 'B8  ·  7902.13 Hz  (440 Hz)'],
    ['440', 0, 4, '20.6', '20.60', 'E0  ·  20.60 Hz  (440 Hz)'],
  ];
  for (const [tuning, octave, semi, slider, field, display] of cases) {
    await click(page, `.siggen-tuning-btn[data-tuning="${tuning}"]`);
    await click(page, `.siggen-octave-btn[data-octave="${octave}"]`);
    await click(page, `.siggen-note-btn[data-semi="${semi}"]`);
    const c = await controls(page);
    assert.deepEqual([c.slider, c.field, c.display, c.opacity, c.lit], [slider, field, display, '0.7', [String(semi)]],
      `${tuning} ${octave} ${semi}`);
  }
  // Octave 0: C to D♯ fall below 20 Hz in every tuning (E0 is exactly 20 Hz in just intonation).
  for (const tuning of ['440', '432', 'just432']) {
    await click(page, `.siggen-tuning-btn[data-tuning="${tuning}"]`);
    assert.deepEqual((await controls(page)).outOfRange, [0, 1, 2, 3], tuning);
  }
  await click(page, '.siggen-note-btn[data-semi="0"]');
  let c = await controls(page);
  assert.deepEqual([c.slider, c.field, c.display, c.opacity, c.lit],
    ['20', '20.00', 'C0  out of range (16.0 Hz)', '0.38', ['0']], 'E0 (exactly 20 Hz in just intonation) stays set');
  assert.equal(await page.evaluate(() => document.getElementById('siggenNoteDisplay').classList.contains('out-of-range')), true);
  await click(page, '.siggen-tuning-btn[data-tuning="440"]');
  assert.equal((await controls(page)).display, 'C0  out of range (16.4 Hz)', 'a new tuning applies the note again');
  // A new octave applies the picked note again and clears the marks.
  await click(page, '.siggen-octave-btn[data-octave="5"]');
  c = await controls(page);
  assert.deepEqual([c.field, c.display, c.outOfRange], ['523.25', 'C5  ·  523.25 Hz  (440 Hz)', []]);
  assert.deepEqual(await page.evaluate(() => [siggenOctave.value, siggenTuning.value,
    document.querySelector('.siggen-octave-btn.active').dataset.octave]), ['5', '440', '5']);
  assert.deepEqual(page.errors, []);
});

test('the frequency field: keystrokes move the slider clamped, leaving it settles two decimals, the slider writes it', async () => {
  const page = await cardPage();
  const state = () => page.evaluate(() => [siggenFreq.value, siggenFreqNum.value]);
  const field = page.locator('#siggenFreqNum');
  const cases = [
    // typed, slider while typing, after leaving the field
    ['25000', '20000', '20000.00'],
    ['5', '20', '20.00'],
    ['1000.37', '1000.37', '1000.37'],
    ['123.456', '123.46', '123.46'],
  ];
  for (const [typed, sliderNow, settled] of cases) {
    await field.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type(typed);
    assert.deepEqual(await state(), [sliderNow, typed], `typing ${typed}`);
    await page.keyboard.press('Tab');
    assert.deepEqual(await state(), [sliderNow, settled], `leaving ${typed}`);
  }
  // An unreadable entry takes the slider's value.
  await field.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Tab');
  assert.deepEqual(await state(), ['123.46', '123.46']);
  // The slider writes the field with two decimals.
  await page.locator('#siggenFreq').focus();
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await state(), ['123.47', '123.47']);
  // Noise dims the frequency row; a pitched wave brings it back.
  const dimmed = () => page.evaluate(() => siggenFreqRow.classList.contains('siggen-freq-disabled'));
  await click(page, '.siggen-wave-btn[data-wave="noise"]');
  assert.equal(await dimmed(), true);
  await click(page, '.siggen-wave-btn[data-wave="saw"]');
  assert.equal(await dimmed(), false);
  assert.deepEqual(page.errors, []);
});

test('generated sources: label, length, rate and samples for each wave, envelope and length', async () => {
  const page = await cardPage();
  const cases = [
    // wave, env, beats, rate, typed frequency → label, frames
    ['sine', 'flat', 4, 48000, null, 'Sine · 440 Hz · 1 bar @ 120 BPM', 96000],
    ['sine', 'flat', 4, 48000, '1000.37', 'Sine · 1000.37 Hz · 1 bar @ 120 BPM', 96012],
    ['square', 'decay', 2, 44100, '1000.37', 'Square · Decay · 1000.37 Hz · 2 beats @ 120 BPM', 44100],
    ['triangle', 'bell', 8, 96000, '250', 'Triangle · Bell · 250 Hz · 2 bars @ 120 BPM', 384000],
    ['saw', 'swell', 1, 48000, '20', 'Saw · Swell · 20 Hz · 1 beat @ 120 BPM', 24000],
    ['noise', 'flat', 16, 48000, '250', 'Noise · 250 Hz · 4 bars @ 120 BPM', 384000],
    ['sine', 'flat', 128, 44100, '440', 'Sine · 440 Hz · 32 bars @ 120 BPM', 2822400],
  ];
  for (const [wave, envName, beats, rate, freq, label, frames] of cases) {
    await page.evaluate(() => _openSigGenCard());
    await click(page, `.siggen-wave-btn[data-wave="${wave}"]`);
    await click(page, `.siggen-env-btn[data-env="${envName}"]`);
    await click(page, `.siggen-length-btn[data-beats="${beats}"]`);
    await click(page, `[data-sr="${rate}"]`);
    if (freq !== null) {
      await page.locator('#siggenFreqNum').fill(freq);
      await page.locator('#siggenFreqNum').press('Enter');
    }
    await generate(page, label);
    const got = await page.evaluate(() => {
      const l = originalBuffer.getChannelData(0);
      const r = originalBuffer.getChannelData(1);
      let peak = 0;
      let same = true;
      for (let i = 0; i < l.length; i++) {
        peak = Math.max(peak, Math.abs(l[i]));
        if (l[i] !== r[i]) same = false;
      }
      return {
        frames: originalBuffer.length, rate: originalBuffer.sampleRate, channels: originalBuffer.numberOfChannels,
        stored: _storedSampleRate, snapshot: _origChannelData && _origChannelData.length, peak, same,
        first: l[0], uploaded: uploadedFileName, exportName: document.getElementById('exportFilenameInput').value,
        caption: waveformFileName.textContent, captionHidden: waveformFileName.hidden,
        rateText: fileSampleRate.textContent, infoShown: fileInfo.classList.contains('active'),
        lit: [...document.querySelectorAll('#topPane-siggen .siggen-btn.active')].map((b) => b.textContent),
      };
    });
    const name = wave[0].toUpperCase() + wave.slice(1) + '_' + Math.round(Number(freq ?? 440)) + 'Hz';
    assert.deepEqual(
      [got.frames, got.rate, got.channels, got.stored, got.snapshot, got.caption, got.captionHidden, got.rateText, got.infoShown],
      [frames, rate, 2, rate, 2, '· ' + label, false, rate + ' Hz', true], label);
    assert.equal(got.uploaded, name + '.wav', label);
    assert.equal(got.exportName, name + '_reverse', label);
    assert.equal(got.same, wave !== 'noise', `${label}: both channels alike unless noise`);
    assert.ok(got.peak <= 0.85 + 1e-6 && got.peak > (envName === 'flat' ? 0.84 : 0.5), `${label}: peak ${got.peak}`);
    assert.ok(Math.abs(got.first) < 1e-6, `${label}: starts at zero (${got.first})`);
  }
  assert.deepEqual(page.errors, []);
});

test('generating replaces the source as a load does: render, re-process levels and buttons, and the card closes', async () => {
  const page = await cardPage();
  await page.evaluate(() => {
    // What a previous sound leaves behind: a result with re-process levels.
    processedBuffer = new AudioBuffer({ numberOfChannels: 2, length: 100, sampleRate: 48000 });
    lastProcessedBuffer = processedBuffer;
    _procChannelData = [new Float32Array(100), new Float32Array(100)];
    hasReprocessed = true;
    _undoProcChannelData = { channels: _procChannelData, sampleRate: 48000 };
    _redoProcChannelData = { channels: _procChannelData, sampleRate: 48000 };
    for (const id of ['undoReprocessBtn', 'redoReprocessBtn']) document.getElementById(id).disabled = false;
    _projSetDirty(false);
  });
  await page.evaluate(() => ['playOriginalBtn', 'playFromBeginningBtn', 'processBtn']
    .forEach((id) => { document.getElementById(id).disabled = true; }));
  await generate(page, 'Sine · 440 Hz · 1 bar @ 120 BPM');
  const got = await page.evaluate(() => ({
    processed: processedBuffer, lastProcessed: lastProcessedBuffer, proc: _procChannelData, reprocessed: hasReprocessed,
    undo: _undoProcChannelData, redo: _redoProcChannelData, last: lastOriginalBuffer === originalBuffer,
    undoOff: undoReprocessBtn.disabled, redoOff: redoReprocessBtn.disabled, dirty: _projDirty,
    enabled: ['playOriginalBtn', 'playFromBeginningBtn', 'processBtn'].every((id) => !document.getElementById(id).disabled),
    empty: waveformOriginalEmpty.hidden, cardOpen: siggenCardOverlay.classList.contains('open'),
    bodyClass: document.body.classList.contains('siggen-card-open'),
    paneHome: document.getElementById('topPane-siggen').parentElement.id,
  }));
  assert.deepEqual(got, {
    processed: null, lastProcessed: null, proc: null, reprocessed: false, undo: null, redo: null, last: true,
    undoOff: true, redoOff: true, dirty: true, enabled: true, empty: true, cardOpen: false, bodyClass: false,
    paneHome: 'topDrawerBody',
  });
  // Called with the card shut, it generates and leaves the card shut.
  await page.evaluate(() => { setSiggenLength(8); return generateSignal(); });
  assert.equal(await page.evaluate(() => fileName.textContent), 'Sine · 440 Hz · 2 bars @ 120 BPM');
  assert.deepEqual(page.errors, []);
});

test('setters keep to the choices offered', async () => {
  const page = await cardPage();
  const got = await page.evaluate(() => {
    setSiggenLength(6);
    setSiggenWave('pulse');
    setSiggenEnv('ramp');
    setSiggenSampleRate(22050);
    setSiggenOctave(9);
    setSiggenTuning('415');
    setSiggenNoteByIndex(12);
    const lit = (sel) => [...document.querySelectorAll(sel + '.active')].map((b) => b.textContent);
    return [_siggenBeats, _siggenWave, _siggenEnv, _siggenSampleRate, siggenOctave.value, siggenTuning.value,
      siggenNoteDisplay.textContent, lit('.siggen-length-btn'), lit('.siggen-wave-btn'), lit('.siggen-env-btn'),
      lit('[data-sr]'), lit('.siggen-octave-btn'), lit('.siggen-tuning-btn')];
  });
  assert.deepEqual(got, [4, 'sine', 'flat', 48000, '4', '440', 'Select a note', ['1 bar'], ['Sine'], ['Flat'],
    ['48 kHz'], ['4'], ['440 Hz']]);
});

test('the Timing & Sync column: a typed tempo counts without Enter, Enter commits it, the rows set and light', async () => {
  const page = await cardPage();
  await click(page, '.siggen-wave-btn[data-wave="square"]');
  const field = page.locator('#sg2-bpmInput');
  await field.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('90');
  assert.equal(await page.evaluate(() => bpm.value), '120', 'typing alone leaves the tempo');
  // Generate without leaving the field (a click would commit it first).
  await page.evaluate(() => generateSignal());
  assert.deepEqual(await page.evaluate(() => [fileName.textContent, originalBuffer.length, bpm.value, bpmInput.value]),
    ['Square · 440 Hz · 1 bar @ 90 BPM', 128000, '90', '90.000']);

  await page.evaluate(() => _openSigGenCard());
  await field.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('400');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('sg2-bpmValue').textContent === '300.000');
  assert.deepEqual(await page.evaluate(() => [bpm.value, document.getElementById('sg2-bpmInput').value]), ['300', '300.000']);

  await click(page, '#topPane-siggen [data-build="1/4"]');
  await click(page, '#topPane-siggen [data-silence="1/1"]');
  await page.waitForFunction(() => document.getElementById('sg2-silenceTailValue').textContent === silenceTailValue.textContent);
  const rows = await page.evaluate(() => ({
    tail: Number(tailLength.value), silence: Number(silenceTail.value),
    tailMirror: document.getElementById('sg2-tailLength').value, tailText: document.getElementById('sg2-tailLengthValue').textContent,
    litBuild: [...document.querySelectorAll('[data-build].active')].map((b) => b.dataset.build),
    litSilence: [...document.querySelectorAll('[data-silence].active')].map((b) => b.dataset.silence),
  }));
  assert.deepEqual(rows, { tail: 0.2, silence: 0.8, tailMirror: '0.2', tailText: '0.200 s (1.00 beats)', litBuild: ['1/4'],
    litSilence: ['1/1'] });
  // The mirror's sliders drive the main ones; a tempo set elsewhere shows in the mirror.
  await page.locator('#sg2-tailLength').focus();
  await page.keyboard.press('End');
  await page.waitForFunction(() => tailLength.value === '32');
  await page.evaluate(() => setBPM(96));
  assert.deepEqual(await page.evaluate(() => [document.getElementById('sg2-bpm').value, document.getElementById('sg2-bpmInput').value,
    document.getElementById('sg2-bpmValue').textContent]), ['96', '96.000', '96.000']);
  // So the mirror's field never brings back an old tempo when Generate reads it.
  await click(page, '#siggenCardClose');
  await page.locator('#timingSyncCol [data-bpm-preset="135"]').click();
  await page.evaluate(() => generateSignal());
  assert.deepEqual(await page.evaluate(() => [fileName.textContent, bpm.value]), ['Square · 440 Hz · 1 bar @ 135 BPM', '135']);
  assert.deepEqual(page.errors, []);
});

test('noise is fresh on every run and differs between the channels', async () => {
  const page = await cardPage();
  await click(page, '.siggen-wave-btn[data-wave="noise"]');
  await click(page, '.siggen-length-btn[data-beats="1"]');
  await generate(page, 'Noise · 440 Hz · 1 beat @ 120 BPM');
  const first = await page.evaluate(() => [Array.from(originalBuffer.getChannelData(0).subarray(100, 1100)),
    Array.from(originalBuffer.getChannelData(1).subarray(100, 1100))]);
  await page.evaluate(() => _openSigGenCard());
  await page.evaluate(() => { fileName.textContent = ''; });
  await generate(page, 'Noise · 440 Hz · 1 beat @ 120 BPM');
  const second = await page.evaluate(() => Array.from(originalBuffer.getChannelData(0).subarray(100, 1100)));
  const equal = (a, b) => a.filter((v, i) => v === b[i]).length;
  assert.equal(equal(first[0], first[1]), 0, 'left and right');
  assert.equal(equal(first[0], second), 0, 'two runs');
  const fadeEnd = await page.evaluate(() => [originalBuffer.getChannelData(0)[0], originalBuffer.getChannelData(1).at(-1)]);
  assert.deepEqual(fadeEnd.map(Math.abs), [0, 0]);
  assert.deepEqual(page.errors, []);
});
