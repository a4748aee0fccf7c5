import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  return page;
}

test('identity render of a sine equals the input and reads "✓ OK"', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ peak: 0.8 });
    const ok = await processAudio();
    return {
      ok,
      length: processedBuffer.length,
      channels: processedBuffer.numberOfChannels,
      diffL: _rt.maxAbsDiff(originalBuffer.getChannelData(0), _procChannelData[0]),
      diffR: _rt.maxAbsDiff(originalBuffer.getChannelData(1), processedBuffer.getChannelData(1)),
      readout: document.getElementById('safeModeGainDisplay').textContent,
      tip: document.getElementById('safeModeGainDisplay').title,
      rms: _lastRmsGain,
      safe: _lastSafeGain,
      duration: document.getElementById('fileDuration').textContent,
      running: _processAudioRunning,
      processDisabled: document.getElementById('processBtn').disabled,
    };
  });
  assert.equal(r.ok, true);
  assert.equal(r.length, 48000);
  assert.equal(r.channels, 2);
  assert.ok(r.diffL <= 1e-6, 'left differs by ' + r.diffL);
  assert.ok(r.diffR <= 1e-6, 'right differs by ' + r.diffR);
  assert.equal(r.readout, '✓ OK');
  assert.equal(r.tip, 'Peak was -1.94 dBFS, no reduction needed');
  assert.equal(r.rms, 1);
  assert.equal(r.safe, 1);
  assert.equal(r.duration, '1.00s (1.00s processed)');
  assert.equal(r.running, false);
  assert.equal(r.processDisabled, false);
  assert.deepEqual(page.errors, []);
});

test('tail and silence lay out [silence][tail][source]; Match Level and Safe Mode scale it by 1.11406', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ peak: 0.8 });
    _rt.control('tailLength', 1);
    _rt.control('silenceTail', 0.5);
    _matchLevelEnabled = false;
    document.getElementById('safeModeCheck').checked = false;
    await processAudio();
    const plain = processedBuffer.getChannelData(0);
    const src = originalBuffer.getChannelData(0);
    const off = {
      length: processedBuffer.length,
      leadPeak: _rt.peak(plain.subarray(0, 72000)),
      diff: _rt.maxAbsDiff(src, plain, 72000),
      start: _prePosmapSourceStart,
      readout: document.getElementById('safeModeGainDisplay').textContent,
    };
    _matchLevelEnabled = true;
    document.getElementById('safeModeCheck').checked = true;
    await processAudio();
    const scaled = processedBuffer.getChannelData(0);
    let maxRatioErr = 0;
    for (let i = 0; i < src.length; i++) {
      if (Math.abs(src[i]) > 0.1) maxRatioErr = Math.max(maxRatioErr, Math.abs(scaled[72000 + i] / src[i] - 1.11406));
    }
    return { off, maxRatioErr, rms: _lastRmsGain, safe: _lastSafeGain };
  });
  assert.equal(r.off.length, 120000);
  assert.equal(r.off.start, 72000);
  assert.equal(r.off.leadPeak, 0);
  assert.ok(r.off.diff <= 1e-6, 'source region differs by ' + r.off.diff);
  assert.equal(r.off.readout, '–');
  assert.ok(Math.abs(r.rms - Math.sqrt(2.5)) < 1e-6, 'rms gain ' + r.rms);
  assert.ok(r.safe < 1);
  assert.ok(r.maxRatioErr < 1e-4, 'ratio error ' + r.maxRatioErr);
});

test('limiter and normaliser bring a 1.2 peak to 0.95; Safe Mode brings a hot peak to -1 dBFS', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ peak: 1.2 });
    _matchLevelEnabled = false;
    document.getElementById('safeModeCheck').checked = false;
    await processAudio();
    const limited = Math.max(_rt.peak(processedBuffer.getChannelData(0)), _rt.peak(processedBuffer.getChannelData(1)));
    document.getElementById('safeModeCheck').checked = true;
    originalBuffer = _rt.sine({ peak: 0.95 });
    await processAudio();
    const el = document.getElementById('safeModeGainDisplay');
    return {
      limited,
      safePeak: Math.max(_rt.peak(processedBuffer.getChannelData(0)), _rt.peak(processedBuffer.getChannelData(1))),
      readout: el.textContent,
      tip: el.title,
      safe: _lastSafeGain,
      js: [softLimit(0.95, 0.95), softLimit(-1.2, 0.95)],
    };
  });
  assert.ok(Math.abs(r.limited - 0.95) < 1e-6, 'limited peak ' + r.limited);
  assert.ok(Math.abs(r.safePeak - 0.891251) < 1e-6, 'safe peak ' + r.safePeak);
  assert.equal(r.readout, '-0.6 dB');
  assert.equal(r.tip, 'Peak was -0.45 dBFS → reduced by 0.55 dB');
  assert.ok(Math.abs(r.safe - 0.891251 / 0.95) < 1e-6);
  assert.equal(r.js[0], 0.95);
  assert.ok(Math.abs(r.js[1] + (0.95 + Math.tanh(0.5) / 2)) < 1e-15);
});

test('Master Volume 50 % equals the input with Match Level on and halves it with it off', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ peak: 0.8 });
    _rt.control('masterVolume', 50);
    await processAudio();
    const src = originalBuffer.getChannelData(0);
    const on = _rt.maxAbsDiff(src, processedBuffer.getChannelData(0));
    _matchLevelEnabled = false;
    await processAudio();
    const out = processedBuffer.getChannelData(0);
    let half = 0;
    for (let i = 0; i < src.length; i++) half = Math.max(half, Math.abs(out[i] - src[i] * 0.5));
    return { on, half };
  });
  assert.ok(r.on <= 1e-6, 'with Match Level: ' + r.on);
  assert.ok(r.half <= 1e-6, 'without Match Level: ' + r.half);
});

test('Original Signal adds the dry signal under the source; a silent render reads −∞', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ peak: 0.5 });
    _rt.control('tailLength', 0.25);
    _rt.control('originalMix', 50);
    _matchLevelEnabled = false;
    document.getElementById('safeModeCheck').checked = false;
    await processAudio();
    const src = originalBuffer.getChannelData(0);
    const out = processedBuffer.getChannelData(0);
    let err = 0;
    for (let i = 0; i < src.length; i++) err = Math.max(err, Math.abs(out[12000 + i] - src[i] * 1.5));
    const dryLead = _rt.peak(_prePosmapDryL.subarray(0, 12000));
    const dryErr = _rt.maxAbsDiff(src.map((v) => v * 0.5), _prePosmapDryL, 12000);
    const wetErr = _rt.maxAbsDiff(src, _prePosmapL, 12000);
    _rt.reset();
    originalBuffer = new AudioBuffer({ length: 4800, numberOfChannels: 1, sampleRate: 48000 });
    const ok = await processAudio();
    const el = document.getElementById('safeModeGainDisplay');
    return { err, dryLead, dryErr, wetErr, ok, silentChannels: processedBuffer.numberOfChannels,
      readout: el.textContent, tip: el.title, rms: _lastRmsGain };
  });
  assert.ok(r.err <= 1e-6, 'wet + dry differs by ' + r.err);
  assert.equal(r.dryLead, 0);
  assert.ok(r.dryErr <= 1e-6);
  assert.ok(r.wetErr <= 1e-6);
  assert.equal(r.ok, true);
  assert.equal(r.silentChannels, 2);
  assert.equal(r.readout, '✓ OK');
  assert.equal(r.tip, 'Peak was −∞ dBFS, no reduction needed');
  assert.equal(r.rms, 1);
});

test('single flight: two calls back to back resolve true, then false', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ peak: 0.5, seconds: 0.2 });
    const a = processAudio();
    const b = processAudio();
    const results = [await a, await b];
    const third = await processAudio();
    return { results, third, running: _processAudioRunning };
  });
  assert.deepEqual(r.results, [true, false]);
  assert.equal(r.third, true);
  assert.equal(r.running, false);
});

test('between the passes after the chain the page runs its tasks; a render asked for then is refused', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ peak: 0.5, seconds: 4 });
    // A task that queues itself again and again while the render runs (no layer is on, so no
    // stage gives the page a turn); each turn notes what it saw.
    const seen = [];
    let asked = null;
    let running = true;
    const ping = new MessageChannel();
    ping.port1.onmessage = () => {
      if (vlmWire) {
        seen.push(vlmWire.n);
        if (!asked) asked = processAudio();
      }
      if (running) ping.port2.postMessage(0);
    };
    const render = processAudio();
    ping.port2.postMessage(0);
    const ok = await render;
    running = false;
    return { ok, turns: seen.length, n: seen[0], second: await asked, after: _processAudioRunning };
  });
  assert.equal(r.ok, true);
  assert.ok(r.turns >= 3, 'the page ran ' + r.turns + ' tasks while the render held its wire');
  assert.equal(r.n, 4 * 48000);
  assert.equal(r.second, false);
  assert.equal(r.after, false);
});

test('the running flag is held while the re-process question is open', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ peak: 0.5, seconds: 0.2 });
    await processAudio();
    const before = processedBuffer;
    hasReprocessed = true;
    let answer;
    const asked = new Promise((resolve) => {
      window.adConfirm = (message, options) => { resolve(options.title); return new Promise((res) => { answer = res; }); };
    });
    const first = processAudio();
    const title = await asked;
    const second = await processAudio();  // while the question is open
    answer(false);
    const declined = await first;
    return { title, second, declined, kept: processedBuffer === before, reprocessed: hasReprocessed,
      running: _processAudioRunning };
  });
  assert.equal(r.title, 'Discard Re-processing?');
  assert.equal(r.second, false);
  assert.equal(r.declined, false);
  assert.equal(r.kept, true);
  assert.equal(r.reprocessed, true);
  assert.equal(r.running, false);
});

test('a context closed while the re-process question was open is made anew; the render plays through it', async () => {
  const page = await freshPage();
  const before = await page.evaluate(async () => {
    await ensureAudioContextRunning();
    // Only the render itself may bring the context back: the gesture and timer recovery go.
    window.removeEventListener('click', _audioGestureResume, true);
    window.removeEventListener('keydown', _audioGestureResume, true);
    clearInterval(_audioResumeTimer);
    originalBuffer = _rt.sine({ peak: 0.5, seconds: 0.5, sr: audioContext.sampleRate });
    _origChannelData = _snapshotBuffer(originalBuffer);
    _storedSampleRate = originalBuffer.sampleRate;
    await processAudio();
    hasReprocessed = true;
    window.__oldCtx = audioContext;
    await audioContext.close();
    window.__render = processAudio();
    return { state: window.__oldCtx.state, length: originalBuffer.length };
  });
  assert.equal(before.state, 'closed');
  await page.waitForSelector('#adModal-overlay.active');
  assert.equal(await page.textContent('#adModal-title'), 'Discard Re-processing?');
  await page.click('#adModal-buttons .btn-primary');
  const r = await page.evaluate(async () => {
    const ok = await window.__render;
    window.__renderCtx = audioContext;
    return { ok, fresh: audioContext !== window.__oldCtx, state: audioContext.state, reprocessed: hasReprocessed,
      length: processedBuffer.length, sourceRebuilt: originalBuffer.length };
  });
  assert.deepEqual(r, { ok: true, fresh: true, state: 'running', reprocessed: false, length: before.length,
    sourceRebuilt: before.length });
  await page.evaluate(() => playProcessed());
  await page.waitForFunction(() => !!_playback && _playback.source.context === window.__renderCtx
    && audioContext === window.__renderCtx && audioContext.currentTime - _playback.startTime > 0.05,
  null, { timeout: 30000, polling: 20 });
  assert.deepEqual(page.errors, []);
});

test('no source: "No File Loaded" and false', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = null;
    let seen = null;
    window.adAlert = (message, options) => { seen = { message, title: options.title, icon: options.icon }; return Promise.resolve(true); };
    const ok = await processAudio();
    return { ok, seen, running: _processAudioRunning };
  });
  assert.equal(r.ok, false);
  assert.deepEqual(r.seen, { message: 'Please load an audio file first.', title: 'No File Loaded', icon: '⚠' });
  assert.equal(r.running, false);
});

test('a render that cannot get memory shows "Processing Error" and keeps the previous result and cache', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ peak: 0.5, seconds: 0.5 });
    await processAudio();
    const before = { buf: processedBuffer, proc: _procChannelData, pre: _prePosmapL, lanes: _automEnvArrays };
    let seen = null;
    window.adAlert = (message, options) => { seen = { message, title: options.title, icon: options.icon }; return Promise.resolve(true); };
    // Exhaust the core's memory for real: take blocks, halving the size, until nothing is left.
    const held = [];
    for (let size = 256 * 1048576; size >= 256; ) {
      const p = vlmCore.exports.vlm_alloc(size);
      if (p) held.push(p); else size = Math.floor(size / 2);
    }
    let ok;
    let keptAll;
    try {
      ok = await processAudio();
      keptAll = processedBuffer === before.buf && _procChannelData === before.proc && _prePosmapL === before.pre &&
        _automEnvArrays === before.lanes;
    } finally {
      for (const p of held) vlmFree(p);
    }
    const after = await processAudio();  // memory is back
    return { ok, seen, keptAll, held: held.length, running: _processAudioRunning, after,
      buttons: ['processBtn'].map((id) => document.getElementById(id).disabled) };
  }).catch((e) => ({ error: String(e) }));
  assert.equal(r.error, undefined, r.error);
  assert.equal(r.ok, false);
  assert.deepEqual(r.seen, { message: 'Error processing audio. Please try different settings.', title: 'Processing Error', icon: '✕' });
  assert.equal(r.keptAll, true);
  assert.ok(r.held > 0);
  assert.equal(r.after, true);
  assert.equal(r.running, false);
  assert.deepEqual(r.buttons, [false]);
  assert.ok(page.errors.some((e) => e.startsWith('Error processing audio:')), page.errors.join('\n'));
});

test('stages run in processOrder on the reversed wire and get their automation lanes', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ peak: 0.5, seconds: 0.1, sr: 8000 });
    _matchLevelEnabled = false;
    document.getElementById('safeModeCheck').checked = false;
    const calls = [];
    window.applyChorus = (wire, sr) => {
      const lanes = vlmStageLanes(['chorusDepth', 'chorusMix']);
      const depth = vlmGetF32(lanes.chorusDepth, wire.n);
      calls.push({ stage: 'chorus', n: wire.n, sr, same: wire === vlmWire, mixLane: lanes.chorusMix,
        depthFirst: depth[0], depthLast: depth[wire.n - 1],
        firstSample: vlmF32(wire.L, 1)[0] });
    };
    window.applyReverseReverb = async (input, output, sr, tail) => {
      await new Promise((res) => setTimeout(res, 5));
      calls.push({ stage: 'reverb', same: input === output, sr, tail });
    };
    window.applyDistortion = () => { calls.push({ stage: 'distortion' }); };
    layerStates.chorus = true;
    layerStates.reverb = true;
    processOrder.splice(processOrder.indexOf('chorus'), 1);
    processOrder.unshift('chorus');
    // chorusDepth rises 0 -> 1 over the output; chorusMix stays unautomated.
    automEnvelopes.chorusDepth = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }];
    automEnabled.chorusDepth = true;
    const ok = await processAudio();
    const lastSrc = originalBuffer.getChannelData(0)[originalBuffer.length - 1];
    const map = Object.keys(_automEnvArrays);
    const published = _automEnvArrays.chorusDepth;
    let outside = null;
    try { vlmStageLanes(['chorusDepth']); } catch (e) { outside = String(e.message); }
    window.applyChorus = () => { throw new Error('stage failed'); };
    const failed = await processAudio();
    return { ok, calls, lastSrc, map, publishedFirst: published[0], publishedLen: published.length, outside, failed };
  });
  assert.equal(r.ok, true);
  assert.deepEqual(r.calls.map((c) => c.stage), ['chorus', 'reverb']);
  const ch = r.calls[0];
  assert.equal(ch.n, 800);
  assert.equal(ch.sr, 8000);
  assert.equal(ch.same, true);
  assert.equal(ch.mixLane, 0);
  assert.ok(Math.abs(ch.depthFirst - 799 / 800) < 1e-6, 'wire index 0 is the last output sample');
  assert.equal(ch.depthLast, 0);
  assert.ok(Math.abs(ch.firstSample - r.lastSrc) < 1e-7, 'the wire starts with the last source sample');
  assert.deepEqual(r.calls[1], { stage: 'reverb', same: true, sr: 8000, tail: 0 });
  assert.deepEqual(r.map, ['chorusDepth']);
  assert.equal(r.publishedLen, 800);
  assert.ok(Math.abs(r.publishedFirst - 799 / 800) < 1e-6);
  assert.match(r.outside, /only available while a render stage runs/);
  assert.equal(r.failed, false);
});
