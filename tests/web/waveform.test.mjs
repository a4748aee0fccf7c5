// The waveform drawings in Chromium: pixel for pixel what a direct drawing from a column-by-column
// peak scan gives, scanned once per buffer and size, and redrawn whenever what they show changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };

// Installs window._wt: seeded test buffers, the reference drawings (peaks straight from the
// samples, strokes straight onto a canvas), pixel comparison, and a count of core scans.
async function waveformPage() {
  const page = await openPage(env.session, '/');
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
      peaks(buffer, width, maxChannels) {
        const n = buffer.length;
        const lo = new Float32Array(width);
        const hi = new Float32Array(width);
        for (let x = 0; x < width; x++) {
          const from = Math.floor((x * n) / width);
          const to = Math.max(from + 1, Math.ceil(((x + 1) * n) / width));
          for (let c = 0; c < Math.min(maxChannels, buffer.numberOfChannels); c++) {
            const data = buffer.getChannelData(c);
            for (let i = from; i < to && i < n; i++) {
              if (data[i] < lo[x]) lo[x] = data[i];
              if (data[i] > hi[x]) hi[x] = data[i];
            }
          }
        }
        return { lo, hi };
      },
      reference(id, buffer) {
        const shown = document.getElementById(id);
        const canvas = document.createElement('canvas');
        canvas.width = shown.width;
        canvas.height = shown.height;
        const ctx = canvas.getContext('2d');
        const w = canvas.width;
        const h = canvas.height;
        ctx.fillStyle = 'rgba(255,255,255,0.1)';
        ctx.fillRect(0, Math.floor(h / 2), w, 1);
        const original = id === 'waveformOriginal';
        const p = _wt.peaks(buffer, w, original ? buffer.numberOfChannels : 2);
        const g = original ? 1 : Math.pow(10, (window.outputGainDb || 0) / 20);
        const clamp = (v) => Math.min(h, Math.max(0, v));
        ctx.strokeStyle = original ? '#8a7dff' : '#8a50ff';
        ctx.lineWidth = original ? 1 : 1.5;
        ctx.beginPath();
        for (let x = 0; x < w; x++) {
          if (original) {
            ctx.moveTo(x + 0.5, (1 - Math.min(1, p.hi[x])) * h / 2);
            ctx.lineTo(x + 0.5, (1 - Math.max(-1, p.lo[x])) * h / 2 + 1);
          } else {
            ctx.moveTo(x + 0.5, clamp((1 - p.hi[x] * g) * h / 2));
            ctx.lineTo(x + 0.5, clamp((1 - p.lo[x] * g) * h / 2 + 1));
          }
        }
        ctx.stroke();
        return canvas;
      },
      pixels(canvas) {
        return canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      },
      // Differing bytes between the shown canvas and the reference drawing of buffer.
      diff(id, buffer) {
        const a = _wt.pixels(document.getElementById(id));
        const b = _wt.pixels(_wt.reference(id, buffer));
        if (a.length !== b.length) return -1;
        let n = 0;
        for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
        return n;
      },
      inked(id) {
        return _wt.pixels(document.getElementById(id)).some((v, i) => i % 4 === 3 && v > 0);
      },
    };
  });
  return page;
}

test('both waveforms draw exactly as a direct drawing from the samples, for widths below and above the length', async () => {
  const page = await waveformPage();
  const r = await page.evaluate(() => {
    const out = [];
    // 3 channels: the source outline covers all of them, the result only the first two.
    for (const [length, channels, seed] of [[48000 * 3 + 7, 3, 1], [301, 1, 2], [2, 2, 3]]) {
      const source = _wt.buffer(length, channels, seed);
      const result = _wt.buffer(length, channels, seed + 10, 1.3);
      originalBuffer = source;
      drawOriginalWaveform();
      window.outputGainDb = -4.5;
      drawProcessedWaveform(result);
      out.push({ length, original: _wt.diff('waveformOriginal', source), processed: _wt.diff('waveformProcessed', result),
        inked: _wt.inked('waveformOriginal') && _wt.inked('waveformProcessed') });
    }
    return out;
  });
  for (const row of r) assert.deepEqual(row, { length: row.length, original: 0, processed: 0, inked: true });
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
  const r = await page.evaluate(() => {
    const during = { scans: _wt.scans, differs: _wt.diff('waveformProcessed', processedBuffer) > 0 };
    stopPlayback();
    return { during, after: _wt.diff('waveformProcessed', processedBuffer), scans: _wt.scans };
  });
  assert.deepEqual(r, { during: { scans: 0, differs: true }, after: 0, scans: 0 });
  assert.deepEqual(page.errors, []);
});

test('a new result, a new size, a new output gain and an in-place change each redraw', async () => {
  const page = await waveformPage();
  await installRenderFixtures(page);
  const r = await page.evaluate(async () => {
    const steps = {};
    const check = (name) => {
      steps[name] = { diff: _wt.diff('waveformProcessed', processedBuffer), scans: _wt.scans };
      _wt.scans = 0;
    };
    originalBuffer = _rt.sine({ seconds: 2, peak: 0.8 });
    await processAudio();
    check('render');
    _rt.control('masterVolume', 40);
    _matchLevelEnabled = false;
    await processAudio();
    check('second render');
    drawProcessedWaveform();
    check('same again');
    window.outputGainDb = 3;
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
  });
  assert.deepEqual(r, {
    render: { diff: 0, scans: 1 },
    'second render': { diff: 0, scans: 1 },
    'same again': { diff: 0, scans: 0 },
    'output gain': { diff: 0, scans: 0 },
    narrower: { diff: 0, scans: 1 },
    'in place': { diff: 0, scans: 1 },
  });
  assert.deepEqual(page.errors, []);
});
