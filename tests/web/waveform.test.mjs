// The Waveform Display in Chromium: the peaks against hand-worked values, both waveforms pixel for
// pixel against a drawing made straight from the samples, the gain they are drawn with, the L/R
// lanes, canvas sizing, the redraw after a window resize, the view modes and the analyser row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };

// Installs window._wt: seeded test buffers, the reference drawing (peaks straight from the
// samples, strokes straight onto a canvas), pixel reading, and a count of core scans.
async function waveformPage(options) {
  const page = await openPage(env.session, '/', options);
  await page.evaluate(() => {
    const scan = window._wfScanPeaks;
    window._wfScanPeaks = (...args) => { _wt.scans++; return scan(...args); };
    window._wt = {
      scans: 0,
      buffer(length, channels, seed, peak = 0.9) {
        const b = new AudioBuffer({ length, numberOfChannels: channels, sampleRate: 48000 });
        let s = seed;
        for (let c = 0; c < channels; c++) {
          const d = b.getChannelData(c);
          for (let i = 0; i < length; i++) {
            s = (s * 1103515245 + 12345) >>> 0;
            d[i] = peak * (s / 2147483648 - 1) * (0.3 + 0.7 * Math.abs(Math.sin(i / 300 + c)));
          }
        }
        return b;
      },
      // A buffer from per-channel functions of the frame index.
      shaped(length, fns) {
        const b = new AudioBuffer({ length, numberOfChannels: fns.length, sampleRate: 48000 });
        fns.forEach((fn, c) => {
          const d = b.getChannelData(c);
          for (let i = 0; i < length; i++) d[i] = fn(i);
        });
        return b;
      },
      // Column minimum and maximum straight from the definition; `read(i)` gives frame i.
      peaks(n, columns, read) {
        const out = new Float32Array(2 * columns);
        for (let i = 0; i < columns; i++) {
          const from = Math.floor((i * n) / columns);
          const to = Math.max(from + 1, Math.ceil(((i + 1) * n) / columns));
          let lo = Infinity;
          let hi = -Infinity;
          for (let k = from; k < to && k < n; k++) {
            lo = Math.min(lo, read(k));
            hi = Math.max(hi, read(k));
          }
          out[2 * i] = lo <= hi ? lo : 0;
          out[2 * i + 1] = lo <= hi ? hi : 0;
        }
        return out;
      },
      reference(id, buffer, { lanes, gain, colours }) {
        const shown = document.getElementById(id);
        const canvas = document.createElement('canvas');
        canvas.width = shown.width;
        canvas.height = shown.height;
        const ctx = canvas.getContext('2d');
        const w = canvas.width;
        const h = canvas.height;
        const ratio = window.devicePixelRatio;
        const columns = Math.max(1, Math.round(w / ratio));
        const n = buffer.length;
        const l = buffer.getChannelData(0);
        const r = buffer.getChannelData(Math.min(1, buffer.numberOfChannels - 1));
        const line = (y, colour) => {
          ctx.fillStyle = colour;
          ctx.fillRect(0, Math.floor(y), w, 1);
        };
        const centre = (top, laneH) => line(top + laneH / 2, 'rgba(255,255,255,0.1)');
        const lane = (p, colour, top, laneH) => {
          ctx.strokeStyle = colour;
          ctx.lineWidth = 1.5;
          ctx.beginPath();
          for (let i = 0; i < columns; i++) {
            const g = gain(columns > 1 ? i / (columns - 1) : 0);
            const y = (v) => Math.min(top + laneH, Math.max(top, top + (1 - v * g) * laneH / 2));
            ctx.moveTo(i * ratio, y(Math.fround(p[2 * i + 1])));
            ctx.lineTo(i * ratio, y(Math.fround(p[2 * i])));
          }
          ctx.stroke();
        };
        if (!lanes) {
          centre(0, h);
          lane(_wt.peaks(n, columns, (k) => (Math.abs(r[k]) > Math.abs(l[k]) ? r[k] : l[k])), colours[0], 0, h);
        } else {
          centre(0, h / 2);
          centre(h / 2, h / 2);
          lane(_wt.peaks(n, columns, (k) => l[k]), colours[0], 0, h / 2);
          lane(_wt.peaks(n, columns, (k) => r[k]), colours[1], h / 2, h / 2);
          line(h / 2, 'rgba(255,255,255,0.18)');
          ctx.font = '600 ' + 10 * ratio + 'px sans-serif';
          ctx.textBaseline = 'top';
          ctx.fillStyle = colours[0];
          ctx.fillText('L', 4 * ratio, 3 * ratio);
          ctx.fillStyle = colours[1];
          ctx.fillText('R', 4 * ratio, h / 2 + 3 * ratio);
        }
        return canvas;
      },
      pixels(canvas) {
        return canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      },
      // Differing bytes between the shown canvas and the reference drawing.
      diff(id, buffer, look) {
        const a = _wt.pixels(document.getElementById(id));
        const b = _wt.pixels(_wt.reference(id, buffer, look));
        if (a.length !== b.length) return -1;
        let n = 0;
        for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
        return n;
      },
      // The rows between y0 and y1 where a colour close to rgb is drawn, as { top, bottom } (null
      // when none): the ink of the strokes, not of the faint centre lines.
      inkRows(id, rgb, y0 = 0, y1 = Infinity) {
        const canvas = document.getElementById(id);
        const px = _wt.pixels(canvas);
        let top = null;
        let bottom = null;
        for (let y = y0; y < Math.min(y1, canvas.height); y++) {
          for (let x = 0; x < canvas.width; x++) {
            const i = 4 * (y * canvas.width + x);
            if (px[i + 3] > 150 && Math.abs(px[i] - rgb[0]) < 40 && Math.abs(px[i + 1] - rgb[1]) < 40 &&
                Math.abs(px[i + 2] - rgb[2]) < 40) {
              if (top === null) top = y;
              bottom = y;
              break;
            }
          }
        }
        return top === null ? null : { top, bottom };
      },
    };
  });
  return page;
}

const RESULT = { colours: ['#8a50ff', '#50b0ff'] };
const SOURCE = { colours: ['#00d4ff', '#00e0a0'] };

test('peaks: the hand-worked columns of ten frames in every mode, kept per buffer and column count', async () => {
  const page = await waveformPage();
  const r = await page.evaluate(() => {
    const L = [0, 0.1, -0.3, 0.2, 0.05, -0.6, 0.4, 0, 0.9, -0.2];
    const R = [0, -0.1, 0.3, 0, -0.7, 0.5, 0, 0.1, -0.95, 0.2];
    const b = _wt.shaped(10, [(i) => L[i], (i) => R[i]]);
    _wt.scans = 0;
    const mix = _wfGetPeaks(b, 4, 'mix');
    const out = { mix: Array.from(mix), L: Array.from(_wfGetPeaks(b, 4, 'L')), R: Array.from(_wfGetPeaks(b, 4, 'R')) };
    out.reused = _wfGetPeaks(b, 4, 'mix') === mix;
    out.scansFirst = _wt.scans;
    _wfGetPeaks(b, 5, 'mix');
    out.newWidth = _wt.scans - out.scansFirst;
    _wfPeaksInvalidate(b);
    out.afterChange = _wfGetPeaks(b, 5, 'mix') !== mix && _wt.scans - out.scansFirst === 2;
    // A mono buffer reads its one channel in every mode.
    const mono = _wt.shaped(10, [(i) => L[i]]);
    out.monoMix = Array.from(_wfGetPeaks(mono, 4, 'mix'));
    out.monoR = Array.from(_wfGetPeaks(mono, 4, 'R'));
    out.type = mix.constructor.name;
    return out;
  });
  const f = (a) => a.map(Math.fround);
  assert.deepEqual(r.mix, f([-0.3, 0.1, -0.7, 0.2, -0.6, 0.4, -0.95, 0.1]));
  assert.deepEqual(r.L, f([-0.3, 0.1, -0.3, 0.2, -0.6, 0.4, -0.2, 0.9]));
  assert.deepEqual(r.R, f([-0.1, 0.3, -0.7, 0.3, 0, 0.5, -0.95, 0.2]));
  assert.deepEqual(r.monoMix, r.L);
  assert.deepEqual(r.monoR, r.L);
  assert.equal(r.type, 'Float32Array');
  assert.deepEqual([r.reused, r.scansFirst, r.newWidth, r.afterChange], [true, 3, 1, true]);
  assert.deepEqual(page.errors, []);
});

test('effectively mono: one channel, or two that agree at every probe; remembered until an in-place change', async () => {
  const page = await waveformPage();
  const r = await page.evaluate(() => {
    const n = 48000;
    const same = _wt.shaped(n, [(i) => Math.sin(i / 50), (i) => Math.sin(i / 50) + 5e-7]);
    const apart = _wt.shaped(n, [(i) => Math.sin(i / 50), (i) => Math.sin(i / 50) * 0.5]);
    const out = {
      one: _bufferIsEffectivelyMono(_wt.shaped(n, [(i) => i / n])),
      same: _bufferIsEffectivelyMono(same),
      apart: _bufferIsEffectivelyMono(apart),
    };
    // Remembered: changing the samples alone does not change the answer; an invalidation does.
    same.getChannelData(1).fill(0.5);
    out.remembered = _bufferIsEffectivelyMono(same);
    _wfPeaksInvalidate(same);
    out.afterChange = _bufferIsEffectivelyMono(same);
    return out;
  });
  assert.deepEqual(r, { one: true, same: true, apart: false, remembered: true, afterChange: false });
  assert.deepEqual(page.errors, []);
});

test('both waveforms draw exactly as a direct drawing from the samples, in one lane and in L/R lanes', async () => {
  for (const scale of [1, 2]) {
    const page = await waveformPage({ context: { deviceScaleFactor: scale } });
    const r = await page.evaluate(({ RESULT, SOURCE }) => {
      const out = [];
      for (const [length, channels, seed] of [[48000 * 3 + 7, 3, 1], [301, 1, 2], [2, 2, 3]]) {
        const source = _wt.buffer(length, channels, seed);
        const result = _wt.buffer(length, channels, seed + 10, 1.3);
        for (const lanes of [true, false]) {
          if (_stereoWaveView !== lanes) toggleStereoWaveView();
          if (_stereoWaveViewOrig !== lanes) toggleStereoWaveViewOrig();
          originalBuffer = source;
          inputGainDb = 2;
          drawOriginalWaveform();
          outputGainDb = -4.5;
          drawProcessedWaveform(result);
          const split = lanes && channels > 1;
          out.push({
            length, lanes,
            original: _wt.diff('waveformOriginal', source,
              { lanes: split, gain: () => Math.pow(10, 2 / 20), colours: split ? SOURCE.colours : ['#00d4ff'] }),
            processed: _wt.diff('waveformProcessed', result,
              { lanes: split, gain: () => Math.pow(10, -4.5 / 20), colours: split ? RESULT.colours : ['#8a50ff'] }),
          });
        }
      }
      return out;
    }, { RESULT, SOURCE });
    for (const row of r) assert.deepEqual(row, { length: row.length, lanes: row.lanes, original: 0, processed: 0 }, 'scale ' + scale);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('Out Gain +6 dB draws the result twice as tall, clamped to the canvas; the result envelope shapes it', async () => {
  const page = await waveformPage();
  const r = await page.evaluate(() => {
    const square = (a) => (i) => (i % 2 ? a : -a);
    const heightAt = (db, buffer) => {
      outputGainDb = db;
      drawProcessedWaveform(buffer);
      const rows = _wt.inkRows('waveformProcessed', [0x8a, 0x50, 0xff]);
      return rows ? rows.bottom - rows.top + 1 : 0;
    };
    const quiet = _wt.shaped(4800, [square(0.2)]);
    const loud = _wt.shaped(4800, [square(0.7)]);
    const h = document.getElementById('waveformProcessed').height;
    const out = { h, at0: heightAt(0, quiet), at6: heightAt(6, quiet), clamped: heightAt(6, loud) };
    // An envelope from silence to 0 dB: the left end is empty, the right end full.
    outputGainDb = 0;
    masterGainEnvPoints = [{ x: 0, y: 1, curve: 0 }, { x: 1, y: 24 / 84, curve: 0 }];
    masterGainEnvEnabled = true;
    drawProcessedWaveform(quiet);
    const px = _wt.pixels(document.getElementById('waveformProcessed'));
    const w = document.getElementById('waveformProcessed').width;
    const inkedColumn = (x) => { for (let y = 0; y < h; y++) if (px[4 * (y * w + x) + 3] > 150) return true; return false; };
    out.envelope = { left: inkedColumn(0), right: inkedColumn(w - 2) };
    masterGainEnvEnabled = false;
    return out;
  });
  assert.ok(Math.abs(r.at0 - 0.2 * r.h) <= 2, JSON.stringify(r));
  assert.ok(Math.abs(r.at6 / r.at0 - 2) < 0.1, JSON.stringify(r));
  assert.equal(r.clamped, r.h);
  assert.deepEqual(r.envelope, { left: false, right: true });
  assert.deepEqual(page.errors, []);
});

test('two identical channels draw full height with L/R View on; different channels get two labelled lanes', async () => {
  const page = await waveformPage();
  const r = await page.evaluate(() => {
    const wave = (i) => 0.9 * Math.sin(i / 20);
    const h = document.getElementById('waveformProcessed').height;
    drawProcessedWaveform(_wt.shaped(9600, [wave, wave]));
    const identical = {
      purple: _wt.inkRows('waveformProcessed', [0x8a, 0x50, 0xff]),
      blue: _wt.inkRows('waveformProcessed', [0x50, 0xb0, 0xff]),
    };
    drawProcessedWaveform(_wt.shaped(9600, [wave, (i) => 0.5 * wave(i)]));
    const different = {
      top: _wt.inkRows('waveformProcessed', [0x8a, 0x50, 0xff]),
      bottom: _wt.inkRows('waveformProcessed', [0x50, 0xb0, 0xff]),
    };
    return { h, lrOn: _stereoWaveView, identical, different };
  });
  const { h } = r;
  assert.equal(r.lrOn, true);
  assert.equal(r.identical.blue, null);
  assert.ok(r.identical.purple.top <= Math.ceil(0.05 * h) + 1 && r.identical.purple.bottom >= Math.floor(0.95 * h) - 2,
    JSON.stringify(r));
  // Left lane: 0.9 of the top half around its centre; right lane: 0.45 of the bottom half.
  assert.ok(r.different.top.bottom < h / 2 && r.different.top.top <= Math.ceil(0.025 * h) + 1, JSON.stringify(r));
  assert.ok(r.different.bottom.top >= h / 2 && Math.abs(r.different.bottom.bottom - (h / 2 + 0.725 * (h / 2))) <= 2,
    JSON.stringify(r));
  assert.deepEqual(page.errors, []);
});

test('resizeCanvasToDisplaySize: 301.7 x 120 CSS px at ratio 1.5 gives 451 x 180, then nothing to do', async () => {
  const page = await openPage(env.session, '/', { context: { deviceScaleFactor: 1.5 } });
  const r = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.style.cssText = 'display:block;width:301.7px;height:120px';
    document.body.appendChild(canvas);
    const ctx = canvas.getContext('2d');
    ctx.setTransform(2, 0, 0, 2, 5, 5);
    const first = resizeCanvasToDisplaySize(canvas, ctx);
    const t = ctx.getTransform();
    return { first, w: canvas.width, h: canvas.height, second: resizeCanvasToDisplaySize(canvas, ctx),
      identity: t.a === 1 && t.d === 1 && t.e === 0 && t.f === 0 };
  });
  assert.deepEqual(r, { first: true, w: 451, h: 180, second: false, identity: true });
  assert.deepEqual(page.errors, []);
});

test('a window resize redraws both waveforms at the new size once, 150 ms after the last resize', async () => {
  const page = await waveformPage({ context: { viewport: { width: 1400, height: 900 } } });
  await page.evaluate(() => {
    originalBuffer = _wt.buffer(48000, 2, 7);
    drawOriginalWaveform();
    drawProcessedWaveform(_wt.buffer(48000, 2, 8));
    window.__redraws = [];
    window.__lastResize = 0;
    window.addEventListener('resize', () => { window.__lastResize = performance.now(); });
    const redraw = window.redrawWaveformsIfPossible;
    window.redrawWaveformsIfPossible = () => { window.__redraws.push(performance.now()); redraw(); };
  });
  for (const width of [1300, 1150, 1000]) await page.setViewportSize({ width, height: 900 });
  await page.waitForFunction(() => window.__redraws.length > 0, null, WAIT);
  const r = await page.evaluate(({ RESULT, SOURCE }) => {
    const ids = ['waveformOriginal', 'waveformProcessed'];
    return {
      delay: window.__redraws[0] - window.__lastResize,
      redraws: window.__redraws.length,
      sized: ids.map((id) => document.getElementById(id).width === Math.floor(document.getElementById(id).getBoundingClientRect().width)),
      drawn: [
        _wt.diff('waveformOriginal', originalBuffer, { lanes: true, gain: () => 1, colours: SOURCE.colours }),
        _wt.diff('waveformProcessed', lastProcessedBuffer, { lanes: true, gain: () => 1, colours: RESULT.colours }),
      ],
    };
  }, { RESULT, SOURCE });
  assert.ok(r.delay >= 149, 'redrawn ' + r.delay + ' ms after the last resize');
  assert.deepEqual({ redraws: r.redraws, sized: r.sized, drawn: r.drawn }, { redraws: 1, sized: [true, true], drawn: [0, 0] });
  assert.deepEqual(page.errors, []);
});

test('by mouse: L/R View buttons switch lanes; Mini and Maxi exclude each other and resize the waveforms', async () => {
  const page = await waveformPage();
  await page.evaluate(() => {
    originalBuffer = _wt.buffer(48000, 2, 3);
    document.getElementById('waveformOriginalEmpty').hidden = true;
    drawOriginalWaveform();
    processedBuffer = _wt.buffer(48000, 2, 4);
    document.getElementById('waveformProcessedEmpty').hidden = true;
    drawProcessedWaveform(processedBuffer);
  });
  const state = () => page.evaluate(() => {
    const panel = document.getElementById('waveformDisplayPanel');
    return {
      panel: ['waveform-mini', 'waveform-maxi'].filter((c) => panel.classList.contains(c)),
      mini: document.getElementById('waveMiniBtn').classList.contains('active'),
      maxi: document.getElementById('waveMaxiBtn').classList.contains('active'),
      height: document.getElementById('waveformProcessed').height,
      cssHeight: Math.round(document.getElementById('waveformProcessed').getBoundingClientRect().height),
      blue: _wt.inkRows('waveformProcessed', [0x50, 0xb0, 0xff]) !== null,
      teal: _wt.inkRows('waveformOriginal', [0x00, 0xe0, 0xa0]) !== null,
    };
  });
  const before = await state();
  assert.deepEqual([before.blue, before.teal, before.height], [true, true, 120]);
  await page.click('#stereoWaveViewBtn');
  await page.click('#stereoWaveViewOrigBtn');
  const flat = await state();
  assert.deepEqual([flat.blue, flat.teal], [false, false]);
  await page.click('#stereoWaveViewBtn');
  assert.equal((await state()).blue, true);

  await page.click('#waveMiniBtn');
  await page.waitForFunction(() => document.getElementById('waveformProcessed').height < 120, null, WAIT);
  const mini = await state();
  assert.deepEqual(mini.panel, ['waveform-mini']);
  assert.deepEqual([mini.mini, mini.maxi, mini.height], [true, false, mini.cssHeight]);
  await page.click('#waveMaxiBtn');
  await page.waitForFunction(() => document.getElementById('waveformProcessed').height > 120, null, WAIT);
  const maxi = await state();
  assert.deepEqual(maxi.panel, ['waveform-maxi']);
  assert.deepEqual([maxi.mini, maxi.maxi, maxi.height, maxi.blue], [false, true, maxi.cssHeight, true]);
  await page.click('#waveMaxiBtn');
  await page.waitForFunction(() => document.getElementById('waveformProcessed').height === 120 &&
    document.getElementById('waveformProcessed').getBoundingClientRect().height === 120, null, WAIT);
  const normal = await state();
  assert.deepEqual([normal.panel, normal.mini, normal.maxi, normal.cssHeight], [[], false, false, 120]);
  assert.deepEqual(page.errors, []);
});

test('playing scans the buffer once; frames paint the kept drawing, which returns clean at stop', async () => {
  const page = await waveformPage();
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    processedBuffer = _wt.buffer(48000 * 20, 2, 5);
    lastProcessedBuffer = processedBuffer;
    document.getElementById('waveformProcessedEmpty').hidden = true;
    document.getElementById('waveformProcessed').scrollIntoView();
    drawProcessedWaveform();
    window.__frames = 0;
    const frame = window.animatePlayhead;
    window.animatePlayhead = () => { window.__frames++; frame(); };
    _wt.scans = 0;
    await playProcessed();
  });
  await page.waitForFunction(() => window.__frames > 20, null, WAIT);
  const r = await page.evaluate((RESULT) => {
    const look = { lanes: true, gain: () => 1, colours: RESULT.colours };
    const during = { scans: _wt.scans, differs: _wt.diff('waveformProcessed', processedBuffer, look) > 0 };
    stopPlayback();
    return { during, after: _wt.diff('waveformProcessed', processedBuffer, look), scans: _wt.scans };
  }, RESULT);
  assert.deepEqual(r, { during: { scans: 0, differs: true }, after: 0, scans: 0 });
  assert.deepEqual(page.errors, []);
});

test('a new result, a new size, a new output gain and an in-place change each redraw', async () => {
  const page = await waveformPage();
  await installRenderFixtures(page);
  const r = await page.evaluate(async (RESULT) => {
    const steps = {};
    const check = (name) => {
      const look = { lanes: true, gain: () => Math.pow(10, (outputGainDb || 0) / 20), colours: RESULT.colours };
      steps[name] = { diff: _wt.diff('waveformProcessed', processedBuffer, look), scans: _wt.scans };
      _wt.scans = 0;
    };
    originalBuffer = _rt.sine({ seconds: 2, peak: 0.8 });
    originalBuffer.getChannelData(1).forEach((v, i, d) => { d[i] = v * 0.5; });
    await processAudio();
    check('render');
    _rt.control('masterVolume', 40);
    _matchLevelEnabled = false;
    await processAudio();
    check('second render');
    drawProcessedWaveform();
    check('same again');
    outputGainDb = 3;
    drawProcessedWaveform();
    check('output gain');
    const canvas = document.getElementById('waveformProcessed');
    canvas.style.width = '400px';
    drawProcessedWaveform();
    check('narrower');
    processedBuffer.getChannelData(0).fill(0.05, 0, 48000);
    _wfPeaksInvalidate(processedBuffer);
    drawProcessedWaveform();
    check('in place');
    return steps;
  }, RESULT);
  // Each scan of a stereo result in L/R lanes reads L and R.
  assert.deepEqual(r, {
    render: { diff: 0, scans: 2 },
    'second render': { diff: 0, scans: 2 },
    'same again': { diff: 0, scans: 0 },
    'output gain': { diff: 0, scans: 0 },
    narrower: { diff: 0, scans: 2 },
    'in place': { diff: 0, scans: 2 },
  });
  assert.deepEqual(page.errors, []);
});

test('analyser row: idle at start-up and after a stop, live while playing; Spectrum twice as wide; box clicks', async () => {
  const page = await waveformPage();
  // Idle drawings are faint (no pixel above half opacity); live ones draw opaque lines.
  await page.evaluate(() => {
    _wt.look = () => ['scopeCanvas', 'spectrumCanvas'].map((id) => {
      const c = document.getElementById(id);
      const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let inked = 0;
      let max = 0;
      for (let i = 3; i < px.length; i += 4) {
        if (px[i] > 0) inked++;
        max = Math.max(max, px[i]);
      }
      return inked === 0 ? 'blank' : max < 128 ? 'idle' : 'live';
    }).join();
  });
  assert.equal(await page.evaluate(() => _wt.look()), 'idle,idle', 'at start-up');
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    processedBuffer = _wt.shaped(48000 * 10, [(i) => 0.8 * Math.sin(i / 7), (i) => 0.8 * Math.sin(i / 7)]);
    document.getElementById('waveformDisplayPanel').scrollIntoView();
    await playProcessed();
  });
  await page.waitForFunction(() => _wt.look() === 'live,live', null, WAIT);
  await page.evaluate(() => stopPlayback());
  assert.equal(await page.evaluate(() => _wt.look()), 'idle,idle', 'after the stop');

  const widths = await page.evaluate(() => ['spectrumVis', 'scopeVis', 'meqMiniVis', 'mdynMeterVis', 'pkMeterVis']
    .map((id) => document.getElementById(id).getBoundingClientRect().width));
  for (const w of widths.slice(2)) assert.ok(Math.abs(w - widths[1]) < 1, JSON.stringify(widths));
  assert.ok(Math.abs(widths[0] - 2 * widths[1]) < 1, JSON.stringify(widths));

  await page.evaluate(() => {
    window.__calls = [];
    window.meqTogglePanel = () => window.__calls.push('eq');
    window._pmeterResetClip = () => window.__calls.push('peak');
  });
  await page.click('#meqMiniVis');
  await page.click('#pkMeterVis');
  await page.click('#mdynMeterVis');
  const r = await page.evaluate(() => ({ calls: window.__calls, dynOpen: masterDynState.open }));
  assert.deepEqual(r, { calls: ['eq', 'peak'], dynOpen: true });
  assert.deepEqual(page.errors, []);
});
