// Playback in Chromium with real Web Audio (the autoplay policy lets the context run headless).
// Every wait is on a condition of the audio clock or the page state, never a fixed sleep; where a
// start time matters, the test brackets it between two clock readings taken around the call.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };

async function playPage(query = '/') {
  const page = await openPage(env.session, query);
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    window._pt = {
      buffer(seconds, peak = 0.8, freq = 100) {
        const sr = 48000;
        const length = Math.round(seconds * sr);
        const b = new AudioBuffer({ length, numberOfChannels: 2, sampleRate: sr });
        for (let c = 0; c < 2; c++) {
          const d = b.getChannelData(c);
          for (let i = 0; i < length; i++) d[i] = peak * Math.sin((2 * Math.PI * freq * i) / sr);
        }
        return b;
      },
      // What the import and the render leave: buffers drawn, hints hidden, buttons enabled.
      load(sourceSeconds, resultSeconds) {
        originalBuffer = _pt.buffer(sourceSeconds);
        drawOriginalWaveform(originalBuffer);
        document.getElementById('waveformOriginalEmpty').hidden = true;
        for (const id of ['playOriginalBtn', 'playFromBeginningBtn']) document.getElementById(id).disabled = false;
        if (resultSeconds) {
          processedBuffer = _pt.buffer(resultSeconds);
          lastProcessedBuffer = processedBuffer;
          drawProcessedWaveform(processedBuffer);
          document.getElementById('waveformProcessedEmpty').hidden = true;
          for (const id of ['playProcessedBtn', 'abCompareBtn']) document.getElementById(id).disabled = false;
        }
      },
      elapsed() { return audioContext.currentTime - playStartTime; },
      // The counter's m:ss.mmm as seconds (a bar and beat may follow it).
      counter() {
        const m = /^(\d+):(\d\d)\.(\d\d\d)/.exec(document.getElementById('playPosDisplay').textContent);
        return m ? Number(m[1]) * 60 + Number(m[2]) + Number(m[3]) / 1000 : NaN;
      },
      latency() { return Number.isFinite(audioContext.outputLatency) ? audioContext.outputLatency : 0; },
      // Calls play() and returns where its start time lies relative to two clock readings.
      async bracket(play) {
        const t0 = audioContext.currentTime;
        await play();
        const t1 = audioContext.currentTime;
        return { t0, t1, playStartTime, latency: _pt.latency() };
      },
      peak() {
        const data = new Float32Array(analyserNode.fftSize);
        analyserNode.getFloatTimeDomainData(data);
        return data.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
      },
    };
  });
  assert.equal(await page.evaluate(() => audioContext.state), 'running');
  return page;
}

// The start time lies between the two readings: start = playStartTime + offset - latency.
function assertStartedAt(b, offset) {
  const start = b.playStartTime + offset - b.latency;
  assert.ok(start >= b.t0 - 1e-9 && start <= b.t1 + 1e-9, `start ${start} outside [${b.t0}, ${b.t1}]`);
}

test('the result plays from its seek marker, the playhead and counter move, stop keeps the marker', async () => {
  const page = await playPage();
  // A long result, so that the play is still running when stop is pressed, however slow the machine.
  await page.evaluate(() => { _pt.load(1, 60); _procSeekOffset = 1.5; });
  const b = await page.evaluate(() => _pt.bracket(() => playProcessed()));
  assertStartedAt(b, 1.5);
  const state = await page.evaluate(() => ({ side: _playSide, same: playingBuffer === processedBuffer,
    canvas: playingCanvas && playingCanvas.id, colour: playingPlayheadColour }));
  assert.deepEqual(state, { side: 'processed', same: true, canvas: 'waveformProcessed', colour: '#8a50ff' });
  await page.waitForFunction(() => _pt.elapsed() > 1.7 && _pt.counter() > 1.7, null, WAIT);
  assert.equal(await page.evaluate(() => document.getElementById('playProcessedBtn').classList.contains('td-btn-playing')), true);
  await page.click('#stopBtn');
  const after = await page.evaluate(() => ({ src: currentSource, pst: playStartTime, seek: _procSeekOffset, buf: playingBuffer,
    counter: _pt.counter(),
    lit: document.getElementById('playProcessedBtn').classList.contains('td-btn-playing') }));
  assert.deepEqual(after, { src: null, pst: null, seek: 1.5, buf: null, counter: 1.5, lit: false });
  const again = await page.evaluate(() => _pt.bracket(() => playProcessed()));
  assertStartedAt(again, 1.5);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('the output gain and the gain envelope shape what reaches the analyser', async () => {
  const page = await playPage();
  await page.evaluate(() => { _pt.load(1, 30); window.outputGainDb = 20 * Math.log10(0.5); });
  await page.evaluate(() => playProcessed());
  await page.waitForFunction(() => _pt.elapsed() > 0.3, null, WAIT);
  const halved = await page.evaluate(() => _pt.peak());
  assert.ok(Math.abs(halved - 0.4) < 0.02, 'peak ' + halved);
  await page.evaluate(() => {
    window.outputGainDb = 0;
    window.masterGainEnvEnabled = true;
    window.masterGainEnvPoints = [{ x: 0, y: 1 }, { x: 1, y: 1 }];
    window.getMasterGainValue = () => 0;
    return playProcessed();
  });
  await page.waitForFunction(() => _pt.elapsed() > 0.3, null, WAIT);
  assert.ok(await page.evaluate(() => _pt.peak()) < 1e-6);
  await page.evaluate(() => stopPlayback());
});

test('the source plays from its marker; seeking at 50 % with Loops x2 starts at half the looped source', async () => {
  const page = await playPage();
  await page.evaluate(() => {
    _pt.load(1, 2);
    audioLoopCount = 2;
    if (typeof buildLoopedBuffer === 'function') buildLoopedBuffer();
    else window._loopedBuffer = _pt.buffer(2);
    drawOriginalWaveform();
  });
  await page.locator('#waveformOriginal').scrollIntoViewIfNeeded();
  const box = await page.locator('#waveformOriginal').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const seek = await page.evaluate(() => ({ offset: _origSeekOffset, looped: _loopedBuffer.duration }));
  assert.equal(seek.looped, 2);
  assert.ok(Math.abs(seek.offset - 1) <= 2 / box.width + 1e-9, 'offset ' + seek.offset);
  const b = await page.evaluate(() => _pt.bracket(() => playOriginal()));
  assertStartedAt(b, seek.offset);
  assert.deepEqual(await page.evaluate(() => ({ looped: playingBuffer === _loopedBuffer, side: _playSide, colour: playingPlayheadColour })),
    { looped: true, side: 'original', colour: '#00d4ff' });
  await page.evaluate(() => stopPlayback());
  await page.evaluate(() => { audioLoopCount = 1; });
});

test('dragging on the playing waveform restarts there on release', async () => {
  const page = await playPage();
  await page.evaluate(() => _pt.load(1, 4));
  await page.evaluate(() => playProcessed());
  await page.locator('#waveformProcessed').scrollIntoViewIfNeeded();
  const box = await page.locator('#waveformProcessed').boundingBox();
  await page.mouse.move(box.x + box.width * 0.25, box.y + 10);
  await page.mouse.down();
  assert.equal(await page.evaluate(() => currentSource), null, 'a seek on the playing side stops it quietly');
  await page.mouse.move(box.x + box.width * 0.75, box.y + 10, { steps: 4 });
  const t0 = await page.evaluate(() => audioContext.currentTime);
  await page.mouse.up();
  await page.waitForFunction(() => currentSource !== null, null, WAIT);
  const r = await page.evaluate(() => ({ seek: _procSeekOffset, t1: audioContext.currentTime, pst: playStartTime, latency: _pt.latency() }));
  assert.ok(Math.abs(r.seek - 3) <= 4 * 2 / box.width + 1e-9, 'seek ' + r.seek);
  assertStartedAt({ t0, t1: r.t1, playStartTime: r.pst, latency: r.latency }, r.seek);
  await page.evaluate(() => stopPlayback());
});

test('playing to the end resets both markers; the next play starts from 0', async () => {
  const page = await playPage();
  await page.evaluate(() => { _pt.load(1, 0.4); _procSeekOffset = 0.2; _origSeekOffset = 0.5; });
  await page.evaluate(() => playProcessed());
  await page.waitForFunction(() => currentSource === null, null, WAIT);
  const r = await page.evaluate(() => ({ proc: _procSeekOffset, orig: _origSeekOffset, pst: playStartTime, side: _playSide,
    counter: _pt.counter() }));
  assert.deepEqual(r, { proc: 0, orig: 0, pst: null, side: null, counter: 0 });
  const b = await page.evaluate(() => _pt.bracket(() => playProcessed()));
  assertStartedAt(b, 0);
  await page.evaluate(() => stopPlayback());
});

test('loop playback wraps natively; switching it off lets the pass play out', async () => {
  const page = await playPage();
  await page.evaluate(() => _pt.load(1, 0.3));
  await page.click('#loopPlaybackBtn');
  assert.equal(await page.evaluate(() => _loopPlayback && document.getElementById('loopPlaybackBtn').classList.contains('active')), true);
  await page.evaluate(() => playProcessed());
  assert.deepEqual(await page.evaluate(() => [currentSource.loop, currentSource.loopStart, currentSource.loopEnd]), [true, 0, 0.3]);
  await page.waitForFunction(() => _pt.elapsed() > 0.75, null, WAIT);
  const wrapped = await page.evaluate(() => ({ playing: currentSource !== null, progress: _playProgressNow().progress }));
  assert.equal(wrapped.playing, true);
  assert.ok(wrapped.progress >= 0 && wrapped.progress < 1);
  const pstLooping = await page.evaluate(() => {
    // The pass left after switching off may end before the next call into the page: note the state at the click.
    document.getElementById('loopPlaybackBtn').addEventListener('click', () => {
      window.__loopOff = { loop: currentSource && currentSource.loop, pst: playStartTime,
        active: document.getElementById('loopPlaybackBtn').classList.contains('active') };
    }, { once: true });
    return playStartTime;
  });
  await page.click('#loopPlaybackBtn');
  const off = await page.evaluate(() => window.__loopOff);
  assert.equal(off.loop, false);
  assert.equal(off.active, false);
  // The clock moves on by whole passes to the one now playing.
  const passes = (off.pst - pstLooping) / 0.3;
  assert.ok(Math.round(passes) >= 2 && Math.abs(passes - Math.round(passes)) < 1e-6, 'passes ' + passes);
  await page.waitForFunction(() => currentSource === null, null, WAIT);
  // Switching loop on while the result plays makes the running source loop.
  assert.equal(await page.evaluate(async () => {
    await playProcessed();
    toggleLoopPlayback();
    return currentSource.loop && currentSource.loopEnd === 0.3;
  }), true);
  await page.evaluate(() => { stopPlayback(); toggleLoopPlayback(); });
  assert.deepEqual(page.errors, []);
});

test('A/B starts side A at 0 and switches sides at the same position', async () => {
  const page = await playPage();
  await page.evaluate(() => { _pt.load(30, 30); _origSeekOffset = 1; });
  const a = await page.evaluate(() => _pt.bracket(() => toggleABCompare()));
  assertStartedAt(a, 0);
  assert.deepEqual(await page.evaluate(() => ({ ab: _abMode, side: _abSide, buf: playingBuffer === originalBuffer,
    a: document.getElementById('abCompareBtn').classList.contains('ab-side-a'),
    b: document.getElementById('abCompareBtn').classList.contains('ab-side-b') })), { ab: true, side: 'original', buf: true, a: true, b: false });
  await page.waitForFunction(() => _pt.elapsed() > 0.2, null, WAIT);
  const before = await page.evaluate(() => playStartTime);
  await page.click('#abCompareBtn');
  const b = await page.evaluate(() => ({ pst: playStartTime, side: _abSide, buf: playingBuffer === processedBuffer,
    b: document.getElementById('abCompareBtn').classList.contains('ab-side-b'), env: currentGainEnvNode !== null }));
  assert.ok(Math.abs(b.pst - before) < 1e-9, 'the playhead continues: ' + b.pst + ' vs ' + before);
  assert.deepEqual({ side: b.side, buf: b.buf, b: b.b, env: b.env }, { side: 'processed', buf: true, b: true, env: true });
  await page.click('#abCompareBtn');
  assert.equal(await page.evaluate(() => _abSide), 'original');
  await page.click('#stopBtn');
  assert.deepEqual(await page.evaluate(() => ({ ab: _abMode, a: document.getElementById('abCompareBtn').classList.contains('ab-side-a'),
    b: document.getElementById('abCompareBtn').classList.contains('ab-side-b') })), { ab: false, a: false, b: false });
  assert.deepEqual(page.errors, []);
});

test('A/B from a longer result past the end of the source plays its last millisecond and ends', async () => {
  const page = await playPage();
  await page.evaluate(() => _pt.load(0.3, 30));
  // Both toggles in one step: the 0.3 s source could end between two calls into the page.
  assert.equal(await page.evaluate(async () => { await toggleABCompare(); await toggleABCompare(); return _abSide; }), 'processed');
  await page.waitForFunction(() => _pt.elapsed() > 0.6, null, WAIT);
  // The switch happens 4 ms after the call at the source's last millisecond: start = pst + 0.299.
  const r = await page.evaluate(() => _pt.bracket(() => toggleABCompare()).then((b) => ({ ...b, side: _abSide })));
  assert.equal(r.side, 'original');
  const when = r.playStartTime + 0.299;
  assert.ok(when >= r.t0 + 0.004 - 1e-9 && when <= r.t1 + 0.004 + 1e-9, `switch at ${when} outside [${r.t0}, ${r.t1}] + 4 ms`);
  await page.waitForFunction(() => currentSource === null && !_abMode, null, WAIT);
});

test('the one-shot resume point: used once, kept by a quiet stop, cleared by a real stop', async () => {
  const page = await playPage();
  await page.evaluate(() => { _pt.load(1, 4); _procSeekOffset = 0.5; _procResumeOnce = 2; });
  const b = await page.evaluate(() => _pt.bracket(() => playProcessed()));
  assertStartedAt(b, 2);
  assert.deepEqual(await page.evaluate(() => [_procResumeOnce, _procSeekOffset]), [null, 0.5]);
  await page.evaluate(() => { _procResumeOnce = 1; stopPlayback({ quiet: true }); });
  assert.equal(await page.evaluate(() => _procResumeOnce), 1);
  await page.evaluate(() => stopPlayback());
  assert.equal(await page.evaluate(() => _procResumeOnce), null);
});

test('a replaced result continues at the same position on the new buffer', async () => {
  const page = await playPage();
  await page.evaluate(() => _pt.load(1, 4));
  await page.evaluate(() => playProcessed());
  await page.waitForFunction(() => _pt.elapsed() > 0.2, null, WAIT);
  const r = await page.evaluate(async () => {
    const old = processedBuffer;
    const before = playStartTime;
    processedBuffer = _pt.buffer(4, 0.3);
    const t0 = audioContext.currentTime;
    const pending = _followProcessedSwap(old);
    const followsAtOnce = playingBuffer === processedBuffer;
    await pending;
    return { followsAtOnce, delta: playStartTime - before, span: audioContext.currentTime - t0,
      playsNew: currentSource.buffer === processedBuffer, resume: _procResumeOnce };
  });
  assert.equal(r.followsAtOnce, true);
  assert.equal(r.playsNew, true);
  assert.equal(r.resume, null);
  assert.ok(r.delta >= -1e-9 && r.delta <= r.span + 1e-9, `position jumped by ${r.delta} (span ${r.span})`);
  // Nothing happens when the replaced buffer is not the one playing.
  const untouched = await page.evaluate(() => {
    const src = currentSource;
    _followProcessedSwap(_pt.buffer(1));
    return currentSource === src;
  });
  assert.equal(untouched, true);
  await page.evaluate(() => stopPlayback());
});

test('"High Output Gain": Escape neither plays nor changes the gain and is asked once; Reset & Play resets', async () => {
  const page = await playPage();
  await page.evaluate(() => { _pt.load(1, 30); window.outputGainDb = 8; _highGainPresetWarning = true; playProcessed(); });
  await page.waitForFunction(() => document.getElementById('adModal-title') && document.getElementById('adModal-title').textContent === 'High Output Gain', null, WAIT);
  const dialog = await page.evaluate(() => ({
    icon: document.getElementById('adModal-icon').textContent,
    message: document.getElementById('adModal-message').textContent,
    buttons: [...document.querySelectorAll('#adModal-buttons button')].map((b) => b.textContent),
  }));
  assert.equal(dialog.icon, '🔊');
  assert.equal(dialog.message, '⚠ Output Gain is set to +8.0 dB.\n\nYou loaded a new preset while the gain was boosted. ' +
    'The new audio may be significantly louder than expected.\n\nReset the Output Gain to 0 dB before playing, or proceed at your own risk.');
  assert.deepEqual(dialog.buttons, ['Reset & Play', 'Play Anyway']);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => [currentSource, outputGainDb]), [null, 8]);
  await page.evaluate(() => playProcessed());
  assert.equal(await page.evaluate(() => currentSource !== null), true, 'asked only once per preset load');
  await page.evaluate(() => { stopPlayback(); _highGainPresetWarning = true; playProcessed(); });
  await page.waitForFunction(() => [...document.querySelectorAll('#adModal-buttons button')].some((b) => b.textContent === 'Reset & Play' && b.offsetParent), null, WAIT);
  await page.click('#adModal-buttons button:text("Reset & Play")');
  await page.waitForFunction(() => currentSource !== null, null, WAIT);
  assert.equal(await page.evaluate(() => outputGainDb), 0);
  await page.evaluate(() => stopPlayback());
});

test('play from the beginning plays the result from 0, or the source without a result', async () => {
  const page = await playPage();
  await page.evaluate(() => { _pt.load(1, 2); _procSeekOffset = 1; _origSeekOffset = 0.5; });
  const b = await page.evaluate(() => _pt.bracket(() => playFromBeginning()));
  assertStartedAt(b, 0);
  assert.deepEqual(await page.evaluate(() => [_playSide, _origSeekOffset]), ['processed', 0]);
  await page.evaluate(() => { stopPlayback(); processedBuffer = null; });
  await page.evaluate(() => playFromBeginning());
  assert.equal(await page.evaluate(() => _playSide), 'original');
  await page.evaluate(() => stopPlayback());
});

test('in a pop-out window nothing plays', async () => {
  const page = await playPage('/?view=effects');
  const r = await page.evaluate(async () => {
    _pt.load(1, 1);
    await playProcessed();
    await playOriginal();
    await toggleABCompare();
    return currentSource;
  });
  assert.equal(r, null);
});

test('the playback names read one record: set while playing, null when stopped, never assigned from outside', async () => {
  const page = await playPage();
  const names = ['currentSource', 'playStartTime', 'playingBuffer', 'playingCanvas', 'playingCanvasCtx', 'playingPlayheadColour',
    '_playSide', 'currentGainEnvNode', 'currentOrigGainEnvNode', '_currentMEQChain', '_currentDynChain', '_currentTrimNode',
    'analyserNode'];
  const r = await page.evaluate(async (list) => {
    _pt.load(1, 30);
    await playProcessed();
    const playing = Object.fromEntries(list.map((n) => [n, window[n] !== null]));
    const refused = [];
    for (const n of list) {
      const before = window[n];
      try {
        window[n] = null;
      } catch (err) {
        if (err instanceof TypeError && window[n] === before) refused.push(n);
      }
    }
    const stillPlaying = currentSource !== null && currentSource.buffer === processedBuffer;
    stopPlayback();
    return { playing, refused, stillPlaying, stopped: list.filter((n) => window[n] !== null) };
  }, names);
  // The source's envelope node belongs to the source side; the two chains exist only with their stages.
  const optional = ['currentOrigGainEnvNode', '_currentMEQChain', '_currentDynChain'];
  for (const n of names) if (!optional.includes(n)) assert.equal(r.playing[n], true, n + ' while playing');
  assert.equal(r.playing.currentOrigGainEnvNode, false);
  assert.deepEqual(r.refused, names);
  assert.equal(r.stillPlaying, true);
  assert.deepEqual(r.stopped, []);
  assert.deepEqual(page.errors, []);
});
