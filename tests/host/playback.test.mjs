// Playback and WAV export in the real host under Xvfb: WebKitGTK's Web Audio runs without a sound
// card (the host's autoplay policy), the save dialog takes the harness's queued answers, and the
// written files are read back by sox. Waits are on page state and the audio clock only.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost } from './harness.mjs';

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(async () => { if (xvfb) await xvfb.stop(); });

// Page helpers: buffers made in the live context, a clock reading, DOM mouse events on a canvas.
const PAGE_HELPERS = `(async () => {
  await ensureAudioContextRunning();
  window._ht = {
    toasts: [],
    buffer(seconds, peak) {
      const sr = audioContext.sampleRate;
      const b = audioContext.createBuffer(2, Math.round(seconds * sr), sr);
      for (let c = 0; c < 2; c++) {
        const d = b.getChannelData(c);
        for (let i = 0; i < d.length; i++) d[i] = peak * Math.sin(2 * Math.PI * 220 * i / sr);
      }
      return b;
    },
    load(sourceSeconds, resultSeconds) {
      originalBuffer = _ht.buffer(sourceSeconds, 0.5);
      processedBuffer = _ht.buffer(resultSeconds, 0.7);
      lastProcessedBuffer = processedBuffer;
      drawOriginalWaveform(originalBuffer);
      drawProcessedWaveform(processedBuffer);
      for (const id of ['waveformOriginalEmpty', 'waveformProcessedEmpty']) document.getElementById(id).hidden = true;
      for (const id of ['playOriginalBtn', 'playProcessedBtn', 'playFromBeginningBtn', 'abCompareBtn', 'exportBtn', 'exportBtn44', 'exportBtn96'])
        document.getElementById(id).disabled = false;
    },
    elapsed() { return audioContext.currentTime - playStartTime; },
    latency() { return Number.isFinite(audioContext.outputLatency) ? audioContext.outputLatency : 0; },
    mouse(id, type, fraction) {
      const canvas = document.getElementById(id);
      const r = canvas.getBoundingClientRect();
      const target = type === 'mouseup' ? window : canvas;
      target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, buttons: type === 'mouseup' ? 0 : 1,
        clientX: r.left + fraction * r.width, clientY: r.top + r.height / 2 }));
    },
  };
  // Every toast text as it appears (toasts leave after a while; the record stays): the page's
  // toasts and the project bar's, which rewrites its one text node for each notice.
  const seen = new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) _ht.toasts.push(n.textContent);
  });
  seen.observe(document.getElementById('toastHost'), { childList: true });
  seen.observe(document.getElementById('projSaveToast'), { childList: true });
  return audioContext.state;
})()`;

async function withHost(t, body, options = {}) {
  const home = tempHome();
  t.after(() => home.cleanup());
  const host = await startHost({ display: xvfb.display, home, ...options });
  try {
    await host.waitForBoot();
    assert.equal(await host.eval(PAGE_HELPERS), 'running');
    await body(host, home);
  } finally {
    await host.stop();
  }
}

test('real host: play, seek, loop, A/B and stop while the playhead moves', async (t) => {
  await withHost(t, async (host) => {
    // Long enough that no step can outlast the sound, however slow the machine.
    await host.eval('_ht.load(12, 15)');

    // Play: the clock runs and the counter follows on animation frames.
    await host.eval(`document.getElementById('playProcessedBtn').click()`);
    await host.waitFor('currentSource !== null && _playSide === "processed"');
    await host.waitFor('_ht.elapsed() > 0.3 && document.getElementById("playPosDisplay").textContent !== "0:00.000"');
    const c1 = await host.eval('document.getElementById("playPosDisplay").textContent');
    await host.waitFor(`document.getElementById("playPosDisplay").textContent !== ${JSON.stringify(c1)}`);

    // Seek on the playing result: press at 50 %, release; playback resumes there.
    const seek = await host.eval(`(async () => {
      _ht.mouse('waveformProcessed', 'mousedown', 0.5);
      const stopped = currentSource === null;
      const t0 = audioContext.currentTime;
      _ht.mouse('waveformProcessed', 'mouseup', 0.5);
      return { stopped, t0, offset: _procSeekOffset };
    })()`);
    assert.equal(seek.stopped, true);
    assert.ok(Math.abs(seek.offset - 7.5) < 0.01, 'offset ' + seek.offset);
    await host.waitFor('currentSource !== null');
    const started = await host.eval('({ pst: playStartTime, now: audioContext.currentTime, latency: _ht.latency() })');
    const start = started.pst + seek.offset - started.latency;
    assert.ok(start >= seek.t0 - 1e-6 && start <= started.now + 1e-6, `start ${start} outside [${seek.t0}, ${started.now}]`);
    await host.waitFor('_ht.elapsed() > 7.6');

    // Loop: a short result wraps natively and keeps playing past its end.
    await host.eval(`(async () => {
      stopPlayback();
      processedBuffer = _ht.buffer(0.25, 0.7);
      lastProcessedBuffer = processedBuffer;
      _procSeekOffset = 0;
      document.getElementById('loopPlaybackBtn').click();
      await playProcessed();
    })()`);
    assert.deepEqual(await host.eval('[_loopPlayback, currentSource.loop, currentSource.loopEnd]'), [true, true, 0.25]);
    await host.waitFor('_ht.elapsed() > 0.8');
    assert.equal(await host.eval('currentSource !== null && _playProgressNow().progress < 1'), true);
    await host.eval('(() => { stopPlayback(); toggleLoopPlayback(); processedBuffer = _ht.buffer(15, 0.7); lastProcessedBuffer = processedBuffer; })()');

    // A/B: side A from 0, then B at the same position.
    await host.eval(`document.getElementById('abCompareBtn').click()`);
    await host.waitFor('_abMode && currentSource !== null && _abSide === "original" && _ht.elapsed() > 0.2');
    const ab = await host.eval(`(() => {
      const before = playStartTime;
      document.getElementById('abCompareBtn').click();
      return { before, after: playStartTime, side: _abSide, b: document.getElementById('abCompareBtn').classList.contains('ab-side-b'),
        playsResult: playingBuffer === processedBuffer };
    })()`);
    await host.waitFor('_abSide === "processed"');
    const abAfter = await host.eval('({ pst: playStartTime, b: document.getElementById("abCompareBtn").classList.contains("ab-side-b"), playsResult: playingBuffer === processedBuffer })');
    assert.ok(Math.abs(abAfter.pst - ab.before) < 1e-6, `the playhead jumped: ${abAfter.pst} vs ${ab.before}`);
    assert.equal(abAfter.b, true);
    assert.equal(abAfter.playsResult, true);

    // Stop while the playhead is moving.
    const c2 = await host.eval('document.getElementById("playPosDisplay").textContent');
    await host.waitFor(`document.getElementById("playPosDisplay").textContent !== ${JSON.stringify(c2)}`);
    await host.eval(`document.getElementById('stopBtn').click()`);
    const stopped = await host.eval(`({ src: currentSource, pst: playStartTime, ab: _abMode,
      lit: document.getElementById('playOriginalBtn').classList.contains('td-btn-playing') ||
           document.getElementById('playProcessedBtn').classList.contains('td-btn-playing') })`);
    assert.deepEqual(stopped, { src: null, pst: null, ab: false, lit: false });
  });
});

test('real host: the export goes through the save dialog into the export folder, which it then remembers', async (t) => {
  const home = tempHome();
  t.after(() => home.cleanup());
  const outDir = path.join(home.root, 'exports');
  const chosenDir = path.join(home.root, 'chosen');
  fs.mkdirSync(outDir);
  fs.mkdirSync(chosenDir);
  const target = path.join(chosenDir, 'take one.wav');
  const host = await startHost({ display: xvfb.display, home });
  try {
    await host.waitForBoot();
    await host.eval(PAGE_HELPERS);
    await host.eval(`(() => {
      _ht.load(1, 2);
      _VLMPrefs.set('exportFolder', ${JSON.stringify(outDir + '/')});
      _VLMPrefs.set('exportBitDepth', 24);
      document.getElementById('exportFilenameInput').value = 'My Take!.WAV';
    })()`);
    await host.dialogAnswers([target]);
    const written = await host.eval('exportWAV(44100)');
    assert.equal(written, target);
    const log = (await host.dialogLog()).filter((d) => d.kind === 'save');
    assert.equal(log.length, 1);
    assert.equal(log[0].options.defaultPath, outDir + '/My_Take_44k1_24bit.wav');
    assert.deepEqual(log[0].options.filters, [{ name: 'WAV Audio', extensions: ['wav'] }]);

    const q = (flag) => execFileSync('sox', ['--i', flag, target], { encoding: 'utf8' }).trim();
    assert.equal(q('-r'), '44100');
    assert.equal(q('-c'), '2');
    assert.equal(q('-b'), '24');
    assert.equal(await host.eval('_VLMPrefs.get("exportFolder")'), chosenDir);
    assert.deepEqual(await host.eval('_ht.toasts'), ['Saved: take one.wav']);

    // Cancelling the dialog writes nothing and says nothing.
    await host.dialogAnswers([null]);
    assert.equal(await host.eval('exportWAV(48000)'), null);
    assert.equal(await host.eval('!!document.querySelector("#adModal-overlay.active")'), false);
    assert.deepEqual(fs.readdirSync(chosenDir), ['take one.wav']);
    const second = (await host.dialogLog()).filter((d) => d.kind === 'save')[1];
    assert.equal(second.options.defaultPath, chosenDir + '/My_Take_48k_24bit.wav');
  } finally {
    await host.stop();
  }
});

test('real host: a failed WAV write tells the user', async (t) => {
  await withHost(t, async (host, home) => {
    await host.eval('_ht.load(1, 1)');
    const missing = path.join(home.root, 'no-such-folder', 'x.wav');
    await host.dialogAnswers([missing]);
    assert.equal(await host.eval('exportWAV(48000)'), null);
    const modal = await host.waitFor(`(() => {
      const o = document.querySelector('#adModal-overlay.active');
      return o ? { title: document.getElementById('adModal-title').textContent, message: document.getElementById('adModal-message').textContent } : null;
    })()`);
    assert.equal(modal.title, 'Export Failed');
    assert.match(modal.message, /^The WAV file could not be saved\./);
    assert.equal(fs.existsSync(missing), false);
    assert.deepEqual(await host.eval('_ht.toasts'), []);
  });
});

test('real host: the remapper panel slices a playing result and re-applies an edit without a render', async (t) => {
  await withHost(t, async (host) => {
    // A sine that grows louder over 4 s, so every slot has its own level.
    await host.eval(`(() => {
      const b = _ht.buffer(4, 1);
      for (let c = 0; c < 2; c++) {
        const d = b.getChannelData(c);
        for (let i = 0; i < d.length; i++) d[i] *= 0.05 + 0.8 * i / d.length;
      }
      originalBuffer = b;
      drawOriginalWaveform(originalBuffer);
      window._slotRms = () => {
        const d = processedBuffer.getChannelData(0);
        const n = _slicerMap.length;
        return Array.from({ length: n }, (_, k) => {
          const a = Math.floor(k / n * d.length);
          const z = Math.floor((k + 1) / n * d.length);
          let s = 0;
          for (let i = a; i < z; i++) s += d[i] * d[i];
          return Math.sqrt(s / (z - a));
        });
      };
      window._renders = 0;
      const render = window.processAudio;
      window.processAudio = (...args) => { window._renders++; return render(...args); };
      return true;
    })()`);
    // Switching the remapper on with no render yet renders once, after the debounce.
    await host.eval(`document.getElementById('posMapToggle').click()`);
    await host.waitFor('_renders === 1 && _prePosmapL !== null && !_processAudioRunning');
    const before = await host.eval('_slotRms()');
    await host.eval(`document.getElementById('playProcessedBtn').click()`);
    await host.waitFor('currentSource !== null && _ht.elapsed() > 0.3');
    await host.eval(`(() => {
      window._oldBuffer = processedBuffer;
      document.querySelector('#slicerArrangeOnlyControls button[data-name="reverse"]').click();
      return true;
    })()`);
    await host.waitFor('processedBuffer !== _oldBuffer');
    const r = await host.eval(`({ rms: _slotRms(), renders: _renders, map: _slicerMap.slice(),
      follows: currentSource !== null && currentSource.buffer === processedBuffer, side: _playSide })`);
    await host.eval('stopPlayback()');
    assert.deepEqual(r.map, [7, 6, 5, 4, 3, 2, 1, 0]);
    assert.equal(r.renders, 1);
    assert.equal(r.follows, true);
    assert.equal(r.side, 'processed');
    for (let k = 0; k < 8; k++) {
      const want = before[7 - k];
      assert.ok(Math.abs(r.rms[k] - want) < 0.03 * want, `slot ${k}: ${r.rms[k]} against ${want}`);
    }
  });
});

test('real host: a long render runs its kernels on the worker while the page keeps drawing', async (t) => {
  await withHost(t, async (host) => {
    await host.eval('_ht.load(20, 20)');
    // Frames drawn while each core call was out, and the processing spinner's turns meanwhile.
    await host.eval(`(() => {
      const w = window._wk = { frames: 0, calls: [], out: 0, turns: new Set(), done: false };
      const tick = () => {
        w.frames++;
        const spinner = document.querySelector('#processingIndicator .vlm-spinner');
        if (w.out > 0 && spinner) w.turns.add(getComputedStyle(spinner).transform);
        if (!w.done) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const run = vlmCoreRun;
      vlmCoreRun = async (fn, args) => {
        const at = w.frames;
        w.out++;
        try { return await run(fn, args); } finally { w.out--; w.calls.push(w.frames - at); }
      };
      for (const key of ['shimmer', 'spectralfreeze']) if (!layerStates[key]) toggleLayer(key);
      processAudio().then((ok) => { w.ok = ok; w.done = true; });
      return true;
    })()`);
    await host.waitFor('_wk.done', { timeout: 120000 });
    const r = await host.eval(`({ ok: _wk.ok, calls: _wk.calls, turns: _wk.turns.size,
      worker: !!(_vlmCoreWorker && _vlmCoreWorker.started), failed: _vlmCoreWorkerFailed })`);
    assert.equal(r.ok, true);
    assert.equal(r.failed, false, 'the worker started in the web view');
    assert.equal(r.worker, true);
    assert.ok(r.calls.some((frames) => frames > 0), 'frames were drawn while a kernel ran: ' + JSON.stringify(r.calls));
    assert.ok(r.turns >= 2, 'the spinner turned while a kernel ran: ' + r.turns);
  });
});
