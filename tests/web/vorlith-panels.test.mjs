// The Vorlith view's waveform panels in Chromium: the layout from the window's size, the controls
// placed around the panels as audio arrives, the picture (fade zones and raised-cosine fades, the
// left/right mix, the playhead) read back from the panel canvas and from the bakes, the bake kept
// while only the playhead moves, and Flatten's fly-over driven by real clicks on "⇦ Flatten".
// Every wait is on a condition.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };
const VIEWPORT = { width: 1440, height: 900 };

async function viewPage(viewport = VIEWPORT) {
  const page = await openPage(env.session, '/', { vorlith: true, context: { viewport } });
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')
    && !!window._vorlithWfRects, null, WAIT);
  await installRenderFixtures(page);
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    // Stereo buffers from per-channel functions of the time in seconds.
    window._pt = {
      buffer(seconds, left, right, sr = 48000) {
        const n = Math.round(seconds * sr);
        const b = new AudioBuffer({ length: n, numberOfChannels: right ? 2 : 1, sampleRate: sr });
        const fill = (d, f) => { for (let i = 0; i < n; i++) d[i] = f(i / sr); };
        fill(b.getChannelData(0), left);
        if (right) fill(b.getChannelData(1), right);
        return b;
      },
      // A render as the view knows one: the result, the copy the displays show, its fade-free snapshot.
      setRender(b) {
        processedBuffer = b;
        lastProcessedBuffer = b;
        _procChannelData = _snapshotBuffer(b);
      },
      // Pixels of the panel canvas (RGBA) on one row between two x positions, in canvas px.
      row(y, x0, x1) {
        const c = document.getElementById('vorlithSpectrumBg');
        const a = Math.round(x0);
        return { x: a, px: Array.from(c.getContext('2d').getImageData(a, Math.round(y), Math.round(x1) - a, 1).data) };
      },
      // How far above the panel's middle the wave's bright edge stands in one column (below the label).
      edge(x, yTop, h) {
        const c = document.getElementById('vorlithSpectrumBg');
        const d = c.getContext('2d').getImageData(Math.round(x), Math.round(yTop), 1, Math.round(h)).data;
        for (let y = 14; y < h / 2 + 1; y++) if (d[4 * y + 2] > 150) return h / 2 - y;
        return null;
      },
      lit(x0, y0, w, h) {
        const c = document.getElementById('vorlithSpectrumBg');
        const d = c.getContext('2d').getImageData(Math.round(x0), Math.round(y0), Math.round(w), Math.round(h)).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && d[i] + d[i + 1] + d[i + 2] > 300) n++;
        return n;
      },
    };
  });
  return page;
}

// The panels' drawing has caught up with a bake made after `bakes`.
const bakedAfter = (page, bakes) => page.waitForFunction((n) => _vorlithPanelBakes > n, bakes, WAIT);

const LAYOUTS = [
  // window, the layout in canvas px (= CSS px here)
  { viewport: VIEWPORT, canvas: { x0Orig: 81.775, x0Proc: 1023.277, yTop: 306, wfW: 334.949, wfH: 108 } },
  // Narrow and tall: the panels stop at 50 px wide; the ring bounds their height.
  { viewport: { width: 500, height: 1000 }, canvas: { x0Orig: 17.35, x0Proc: 432.65, yTop: 357.25, wfW: 50, wfH: 85.5 } },
];

const round3 = (o) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, Math.round(v * 1000) / 1000]));

test('the panels are laid out from the window; a resize gives the canvas the new size and a new layout', async () => {
  const page = await viewPage(LAYOUTS[0].viewport);
  for (const c of LAYOUTS) {
    await page.setViewportSize(c.viewport);
    await page.waitForFunction((w) => _vorlithWfRects && Math.abs(_vorlithWfRects.canvas.wfW - w) < 1e-3, c.canvas.wfW, WAIT);
    const r = await page.evaluate(() => {
      const c = document.getElementById('vorlithSpectrumBg');
      return { rects: _vorlithWfRects, backing: [c.width, c.height], inner: [innerWidth, innerHeight] };
    });
    assert.deepEqual(round3(r.rects.canvas), c.canvas, c.viewport.width + ' px');
    assert.deepEqual(r.backing, r.inner);
    const css = (x0) => ({ left: x0, top: c.canvas.yTop, width: c.canvas.wfW, height: c.canvas.wfH });
    assert.deepEqual({ orig: round3(r.rects.orig), proc: round3(r.rects.proc) }, { orig: css(c.canvas.x0Orig), proc: css(c.canvas.x0Proc) });
  }
  // A window lower than the room kept for the header and the controls has no room for the panels:
  // nothing is drawn and nothing fails.
  await page.evaluate(() => _importInstall('Low window.wav', _rt.sine({ seconds: 1, sr: 48000, freq: 220, peak: 0.5 }), false));
  await page.setViewportSize({ width: 800, height: 200 });
  await page.waitForFunction(() => document.getElementById('vorlithSpectrumBg').height === 200 && _vorlithWfRects.canvas.wfH < 0, null, WAIT);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.equal(await page.evaluate(() => _pt.lit(0, 0, 800, 200)), 0);
  assert.deepEqual(page.errors, []);
});

const SOURCE_ONLY = { vorlithChangeSampleBtn: true, vorlithInGainWrap: true, vorlithMicrofade: true, vorlithOrigFadeIn: true,
  vorlithOrigFadeOut: true, vorlithOutGainWrap: false, vorlithFadeIn: false, vorlithFadeOut: false, vorlithWaveToolRow: false,
  vorlithMacroRow: false };

test('a source shows ORIGINAL with its controls only; the first render brings PROCESSED, its dial, handles and both rows', async () => {
  const page = await viewPage();
  const state = () => page.evaluate((ids) => {
    const el = (id) => document.getElementById(id);
    const shown = (id) => !el(id).hidden && !el(id).classList.contains('vorlith-hidden') && el(id).getBoundingClientRect().width > 0;
    const { orig, proc } = _vorlithWfRects;
    return { shown: Object.fromEntries(ids.map((id) => [id, shown(id)])),
      origLit: _pt.lit(orig.left, orig.top, orig.width, orig.height) > 20, procLit: _pt.lit(proc.left, proc.top, proc.width, proc.height) > 20 };
  }, Object.keys(SOURCE_ONLY));
  // Nothing loaded: nothing shows.
  assert.deepEqual(await state(), { shown: Object.fromEntries(Object.keys(SOURCE_ONLY).map((id) => [id, false])), origLit: false, procLit: false });
  await page.evaluate(() => _importInstall('Panel probe.wav', _rt.sine({ seconds: 2, sr: 48000, freq: 110, peak: 0.7 }), false));
  await page.waitForFunction(() => !document.getElementById('vorlithInGainWrap').hidden
    && !document.getElementById('vorlithChangeSampleBtn').classList.contains('vorlith-hidden'), null, WAIT);
  await page.waitForFunction(() => _vorlithPanelBakes >= 1, null, WAIT);
  assert.deepEqual(await state(), { shown: SOURCE_ONLY, origLit: true, procLit: false });

  await page.click('#vorlithProcessBtn');
  await page.waitForFunction(() => !!processedBuffer && !_processAudioRunning && !document.getElementById('vorlithMacroRow').hidden
    && !document.getElementById('vorlithWaveToolRow').hidden, null, WAIT);
  await page.waitForFunction(() => _vorlithBakes.PROCESSED && _vorlithBakes.PROCESSED.data === _procChannelData, null, WAIT);
  const r = await state();
  assert.deepEqual(r, { shown: Object.fromEntries(Object.keys(SOURCE_ONLY).map((id) => [id, true])), origLit: true, procLit: true });

  // Where each control sits against the panels (placed to whole pixels).
  const at = await page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const { orig, proc } = _vorlithWfRects;
    const tools = box('vorlithWaveToolRow');
    const macro = box('vorlithMacroRow');
    const change = box('vorlithChangeSampleBtn');
    const inDial = box('vorlithInGainWrap');
    const outDial = box('vorlithOutGainWrap');
    const micro = box('vorlithMicrofade');
    const mid = (b) => b.left + b.width / 2;
    const procRight = proc.left + proc.width;
    return {
      toolsCentre: mid(tools) - (proc.left + proc.width / 2), toolsTop: tools.top - (proc.top + proc.height + 6),
      macroCentre: mid(macro) - (proc.left + proc.width / 2), macroBottom: macro.bottom - (proc.top - 10),
      changeRight: change.right - (orig.left + orig.width), changeTop: change.top - (orig.top + orig.height + 4),
      inCentre: mid(inDial) - orig.left / 2, inMiddle: inDial.top + inDial.height / 2 - (orig.top + orig.height / 2),
      microCentre: mid(micro) - orig.left / 2, microTop: micro.top - (inDial.bottom + 6),
      outCentre: mid(outDial) - (procRight + (innerWidth - procRight) / 2), outMiddle: outDial.top + outDial.height / 2 - (proc.top + proc.height / 2),
    };
  });
  for (const [what, off] of Object.entries(at)) assert.ok(Math.abs(off) <= 1, what + ' is off by ' + off);
  assert.deepEqual(page.errors, []);
});

test('a fade-in of 0.3 s on a 1 s render shades 30 % of PROCESSED and its column peaks follow the raised cosine', async () => {
  const page = await viewPage();
  const bakes = await page.evaluate(() => {
    // 1 kHz at 0.5: every column holds a crest.
    _pt.setRender(_pt.buffer(1, (t) => 0.5 * Math.sin(2 * Math.PI * 1000 * t), (t) => 0.5 * Math.sin(2 * Math.PI * 1000 * t)));
    _fadeInSec = 0.3;
    _fadeOutSec = 0;
    return _vorlithPanelBakes;
  });
  await bakedAfter(page, bakes);
  const r = await page.evaluate(() => {
    const { peaks } = _vorlithBakes.PROCESSED;
    const n = peaks.length;
    let worst = 0;
    for (let i = 0; i < n; i++) {
      const t = (i + 0.5) / n;
      const want = 0.5 * (t < 0.3 ? 0.5 * (1 - Math.cos((Math.PI * t) / 0.3)) : 1);
      worst = Math.max(worst, Math.abs(peaks[i] - want));
    }
    const { x0Proc, yTop, wfW } = _vorlithWfRects.canvas;
    // Above the wave: the green of the teal shading along a row, and the top row where the dashed line starts.
    const shade = _pt.row(yTop + 18, x0Proc, x0Proc + wfW);
    const top = _pt.row(yTop + 1, x0Proc + 0.2 * wfW, x0Proc + 0.4 * wfW);
    const green = (row, x) => row.px[4 * (Math.round(x) - row.x) + 1];
    let line = -1;
    let best = -1;
    for (let k = 0; k < top.px.length / 4; k++) if (top.px[4 * k + 1] > best) { best = top.px[4 * k + 1]; line = top.x + k; }
    return { n, worst, line: line - (x0Proc + 0.3 * wfW), lineGreen: best, wfW,
      shaded: [0.05, 0.15, 0.25].map((f) => green(shade, x0Proc + f * wfW)), clear: [0.35, 0.5, 0.9].map((f) => green(shade, x0Proc + f * wfW)) };
  });
  assert.equal(r.n, Math.round(r.wfW));
  assert.ok(r.worst < 1e-5, 'column peaks off the raised cosine by ' + r.worst);
  assert.ok(Math.abs(r.line) <= 1.5, 'the fade-in line stands ' + r.line + ' px from 30 %');
  assert.ok(r.lineGreen > 150, 'dashed line green ' + r.lineGreen);
  // The shading fades towards the line; beyond it the backing shows.
  assert.ok(r.shaded[0] > r.shaded[1] && r.shaded[1] > r.shaded[2] && r.shaded[2] > 8, 'shaded ' + r.shaded);
  assert.ok(r.clear.every((g) => g < 8), 'clear ' + r.clear);
  assert.deepEqual(page.errors, []);
});

const FADE_CASES = [
  // what is set, the panel, the fade shares and gain its picture must be made with
  { name: 'a render fade-out of 0.8 s holds at half the render', set: { fadeIn: 0, fadeOut: 0.8 }, panel: 'PROCESSED', fi: 0, fo: 0.5, gain: 1 },
  { name: 'both render fades under OUT GAIN -6 dB', set: { fadeIn: 0.1, fadeOut: 0.2, outDb: -6 }, panel: 'PROCESSED', fi: 0.1, fo: 0.2,
    gain: Math.pow(10, -6 / 20) },
  { name: 'a source fade-out of 0.25 s', set: { origOut: 0.25 }, panel: 'ORIGINAL', fi: 0, fo: 0.25, gain: 1 },
  { name: 'IN GAIN +6 dB clips the source at full scale', set: { origOut: 0, inDb: 6 }, panel: 'ORIGINAL', fi: 0, fo: 0,
    gain: Math.pow(10, 6 / 20) },
];

test('both panels draw their own fades and gains, in the raised-cosine shape, clamped to full scale', async () => {
  const page = await viewPage();
  const levels = { ORIGINAL: 0.7, PROCESSED: 0.5 };
  await page.evaluate((lv) => {
    const tone = (a) => (t) => a * Math.sin(2 * Math.PI * 1000 * t);
    _importInstall('Fade probe.wav', _pt.buffer(1, tone(lv.ORIGINAL), tone(lv.ORIGINAL)), false);
    _pt.setRender(_pt.buffer(1, tone(lv.PROCESSED), tone(lv.PROCESSED)));
  }, levels);
  for (const c of FADE_CASES) {
    await page.evaluate((s) => {
      if ('fadeIn' in s) _fadeInSec = s.fadeIn;
      if ('fadeOut' in s) _fadeOutSec = s.fadeOut;
      if ('origOut' in s) _origFadeOutSec = s.origOut;
      if ('outDb' in s) setOutputGainDb(s.outDb);
      if ('inDb' in s) setInputGainDb(s.inDb);
    }, c.set);
    await page.waitForFunction((k) => {
      const b = _vorlithBakes[k.panel];
      return b && Math.abs(b.fi - k.fi) < 1e-12 && Math.abs(b.fo - k.fo) < 1e-12 && Math.abs(b.gain - k.gain) < 1e-12;
    }, c, WAIT);
    const worst = await page.evaluate(([k, level]) => {
      const { peaks } = _vorlithBakes[k.panel];
      const rc = (x) => 0.5 * (1 - Math.cos(Math.PI * x));
      let w = 0;
      for (let i = 0; i < peaks.length; i++) {
        const t = (i + 0.5) / peaks.length;
        const g = k.gain * (t < k.fi ? rc(t / k.fi) : 1) * (1 - t < k.fo ? rc((1 - t) / k.fo) : 1);
        w = Math.max(w, Math.abs(peaks[i] - Math.min(1, level * g)));
      }
      return w;
    }, [c, levels[c.panel]]);
    assert.ok(worst < 1e-5, c.name + ': off by ' + worst);
  }
  assert.deepEqual(page.errors, []);
});

test('the panel mixes left and right by the larger magnitude: a hard-panned right echo shows', async () => {
  const page = await viewPage();
  // Four tenths of a second each: left only, a right-only echo, right louder with the opposite sign, both equal.
  const SEGMENTS = [
    { l: 0.7, r: 0, peak: 0.7 },
    { l: 0, r: 0.45, peak: 0.45 },
    { l: 0.2, r: -0.6, peak: 0.6 },
    { l: 0.3, r: 0.3, peak: 0.3 },
    { l: 0, r: 0, peak: 0 },
  ];
  const bakes = await page.evaluate((segs) => {
    const at = (t) => segs[Math.min(segs.length - 1, Math.floor(t / 0.4))];
    const wave = (t) => Math.sin(2 * Math.PI * 500 * t);
    _pt.setRender(_pt.buffer(0.4 * segs.length, (t) => at(t).l * wave(t), (t) => at(t).r * wave(t)));
    _fadeInSec = 0;
    _fadeOutSec = 0;
    return _vorlithPanelBakes;
  }, SEGMENTS);
  await bakedAfter(page, bakes);
  const r = await page.evaluate((count) => {
    const { peaks } = _vorlithBakes.PROCESSED;
    const { x0Proc, yTop, wfW, wfH } = _vorlithWfRects.canvas;
    // Each segment's middle column: its peak, and how high the drawn wave reaches there.
    return Array.from({ length: count }, (_, k) => {
      const f = (k + 0.5) / count;
      return { peak: Math.round(peaks[Math.floor(f * peaks.length)] * 1000) / 1000, edge: _pt.edge(x0Proc + f * wfW, yTop, wfH) };
    });
  }, SEGMENTS.length);
  assert.deepEqual(r.map((c) => c.peak), SEGMENTS.map((s) => s.peak));
  // Half the panel's 108 px at full scale; one pixel at the least.
  for (const [k, c] of r.entries()) {
    const want = Math.max(1, SEGMENTS[k].peak * 54);
    assert.ok(c.edge !== null && Math.abs(c.edge - want) <= 2, 'segment ' + k + ': edge ' + c.edge + ' px, want ' + want);
  }
  assert.deepEqual(page.errors, []);
});

test('while only the playhead moves each draw is one copy and the playhead; a gain or a new render bakes again', async () => {
  const page = await viewPage();
  await page.evaluate(async () => {
    _importInstall('Playhead probe.wav', _rt.sine({ seconds: 3, sr: 48000, freq: 220, peak: 0.5 }), false);
    _pt.setRender(_pt.buffer(3, (t) => 0.5 * Math.sin(2 * Math.PI * 220 * t), (t) => 0.4 * Math.sin(2 * Math.PI * 220 * t)));
  });
  await page.waitForFunction(() => _vorlithBakes.PROCESSED && _vorlithBakes.PROCESSED.data === _procChannelData
    && _vorlithBakes.ORIGINAL && _vorlithBakes.ORIGINAL.data === _origChannelData, null, WAIT);
  // Count what reaches the panel canvas.
  await page.evaluate(() => {
    const ctx = document.getElementById('vorlithSpectrumBg').getContext('2d');
    window.__calls = { drawImage: 0, clearRect: 0 };
    for (const name of Object.keys(window.__calls)) {
      const real = ctx[name].bind(ctx);
      ctx[name] = (...args) => { window.__calls[name]++; return real(...args); };
    }
    window.__bakes = _vorlithPanelBakes;
    window.__t = performance.now();
  });
  // Idle: nothing is drawn.
  await page.waitForFunction(() => performance.now() - window.__t > 400, null, WAIT);
  assert.deepEqual(await page.evaluate(() => window.__calls), { drawImage: 0, clearRect: 0 });
  await page.click('#vorlithPlayBtn');
  await page.waitForFunction(() => _playSide === 'processed' && window.__calls.drawImage >= 20, null, WAIT);
  // For a look at the panels with a playhead: halo, backing, glow, fill, outline, labels, file name.
  await page.screenshot({ path: '/tmp/vorlith-panels-playing.png' });
  await page.click('#vorlithPlayBtn');
  const played = await page.evaluate(() => ({ bakes: _vorlithPanelBakes - window.__bakes, ...window.__calls }));
  assert.equal(played.bakes, 0);
  // Two copies (both panels) and two clears per draw.
  assert.equal(played.drawImage, played.clearRect);
  assert.equal(played.drawImage % 2, 0);

  // A scroll on OUT GAIN changes the processed panel's gain: it alone bakes again, scaled.
  const before = await page.evaluate(() => ({ bakes: _vorlithPanelBakes, peak: Math.max(..._vorlithBakes.PROCESSED.peaks),
    orig: _vorlithBakes.ORIGINAL.canvas }));
  const dial = await page.locator('#vorlithOutGainWrap canvas').boundingBox();
  await page.mouse.move(dial.x + dial.width / 2, dial.y + dial.height / 2);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => outputGainDb !== 0 && _vorlithBakes.PROCESSED.gain === Math.pow(10, outputGainDb / 20), null, WAIT);
  const after = await page.evaluate(() => ({ bakes: _vorlithPanelBakes, peak: Math.max(..._vorlithBakes.PROCESSED.peaks), db: outputGainDb,
    origGain: _vorlithBakes.ORIGINAL.gain }));
  assert.equal(after.bakes, before.bakes + 1);
  assert.equal(after.origGain, 1);
  assert.ok(Math.abs(after.peak - before.peak * Math.pow(10, after.db / 20)) < 1e-5, JSON.stringify([before.peak, after]));
  assert.deepEqual(page.errors, []);
});

test('playheads: the playing side follows the clock, a looping render wraps, the other side shows its seek point', async () => {
  const page = await viewPage();
  await page.evaluate(() => {
    _importInstall('Seek probe.wav', _rt.sine({ seconds: 2, sr: 48000, freq: 220, peak: 0.5 }), false);
    _pt.setRender(_pt.buffer(1, (t) => 0.5 * Math.sin(2 * Math.PI * 220 * t), (t) => 0.5 * Math.sin(2 * Math.PI * 220 * t)));
    _origSeekOffset = 0.5;
    _procSeekOffset = 0;
  });
  // The source's seek point a quarter in: a white playhead there, none on the render.
  await page.waitForFunction(() => {
    const { x0Orig, x0Proc, yTop, wfW } = _vorlithWfRects.canvas;
    return _pt.lit(x0Orig + 0.25 * wfW - 1, yTop + 1, 3, 3) > 0 && _pt.lit(x0Proc, yTop + 1, wfW, 3) === 0;
  }, null, WAIT);
  assert.deepEqual(await page.evaluate(() => _vorlithPanelPlayheads()), { orig: 0.25, proc: null });
  // The render plays looped past its end: its playhead wraps, the source keeps its seek point.
  await page.click('#vorlithLoopBtn');
  await page.click('#vorlithPlayBtn');
  await page.waitForFunction(() => _playSide === 'processed' && currentSource.loop && audioContext.currentTime - playStartTime > 1.2, null, WAIT);
  const r = await page.evaluate(() => {
    const heads = _vorlithPanelPlayheads();
    const elapsed = audioContext.currentTime - playStartTime;
    return { heads, want: elapsed % 1 };
  });
  // The audio clock may step between the two reads (one render quantum); the distance goes round the loop.
  const apart = Math.abs(r.heads.proc - r.want);
  assert.ok(Math.min(apart, 1 - apart) < 0.01, JSON.stringify(r));
  assert.equal(r.heads.orig, 0.25);
  await page.click('#vorlithPlayBtn');
  assert.deepEqual(page.errors, []);
});

test('nothing reaches the panel canvas while the view is closed, and reopening draws again', async () => {
  const page = await viewPage();
  await page.evaluate(() => _importInstall('Closed probe.wav', _rt.sine({ seconds: 1, sr: 48000, freq: 220, peak: 0.5 }), false));
  await page.waitForFunction(() => _vorlithBakes.ORIGINAL && _vorlithBakes.ORIGINAL.data === _origChannelData, null, WAIT);
  await page.click('#vorlithExitBtn');
  await page.waitForFunction(() => !document.body.classList.contains('vorlith-panels-lifted'), null, WAIT);
  await page.evaluate(() => {
    const ctx = document.getElementById('vorlithSpectrumBg').getContext('2d');
    window.__calls = 0;
    for (const name of ['drawImage', 'clearRect', 'fillRect', 'stroke', 'fill', 'fillText']) {
      const real = ctx[name].bind(ctx);
      ctx[name] = (...args) => { window.__calls++; return real(...args); };
    }
    window.__t = performance.now();
    // Changes that would draw while the view is open.
    setInputGainDb(6);
    _origSeekOffset = 0.3;
  });
  await page.waitForFunction(() => performance.now() - window.__t > 500, null, WAIT);
  assert.equal(await page.evaluate(() => window.__calls), 0);
  const { orig } = await page.evaluate(() => _vorlithWfRects);
  assert.equal(await page.evaluate((o) => _pt.lit(o.left, o.top, o.width, o.height), orig), 0);
  await page.evaluate(() => document.getElementById('vorlithModeToggle').click());
  await page.waitForFunction((o) => window.__calls > 0 && _pt.lit(o.left, o.top, o.width, o.height) > 20, orig, WAIT);
  assert.deepEqual(page.errors, []);
});

// ---- Flatten's fly-over ------------------------------------------------------------------------

// Counts the calls of Flatten (the real one runs) with the time each was made.
async function countFlattens(page) {
  await page.evaluate(() => {
    window.__flattens = [];
    const real = window.sendBufferToOriginalAndReset;
    window.sendBufferToOriginalAndReset = (...args) => {
      window.__flattens.push(performance.now());
      return real(...args);
    };
  });
}

// A source and a real render in the view, the Flatten button ready.
async function renderedView() {
  const page = await viewPage();
  await page.evaluate(() => _importInstall('Flatten probe.wav', _rt.sine({ seconds: 1, sr: 48000, freq: 220, peak: 0.5 }), false));
  await page.waitForFunction(() => !!originalBuffer && !document.getElementById('vorlithProcessBtn').disabled, null, WAIT);
  await page.click('#vorlithProcessBtn');
  await page.waitForFunction(() => !!processedBuffer && !_processAudioRunning && !document.getElementById('vorlithFlattenBtn').disabled
    && _vorlithBakes.PROCESSED && _vorlithBakes.PROCESSED.data === _procChannelData, null, WAIT);
  await countFlattens(page);
  return page;
}

test('Flatten with no layout yet runs at once, without a ghost', async () => {
  // The view never opened: no layout exists.
  const page = await openPage(env.session, '/');
  await page.evaluate(() => { _VLMPrefs.set('vorlithDefault', false); });
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true, null, WAIT);
  await installRenderFixtures(page);
  await countFlattens(page);
  const r = await page.evaluate(async () => {
    const b = _rt.sine({ seconds: 0.5, sr: 48000, freq: 220, peak: 0.5 });
    _importInstall('No layout.wav', b, false);
    processedBuffer = b;
    lastProcessedBuffer = b;
    _procChannelData = _snapshotBuffer(b);
    const t0 = performance.now();
    const ok = await _vorlithFlattenWithFlyover();
    return { ok, rects: _vorlithWfRects, calls: window.__flattens.map((t) => t - t0), ghosts: document.querySelectorAll('.vorlith-flatten-ghost').length,
      flyover: window._wavesFlyover, render: processedBuffer, busy: _vorlithFlyoverBusy };
  });
  assert.equal(r.rects, null);
  assert.equal(r.calls.length, 1);
  assert.ok(r.calls[0] < 900, 'ran ' + r.calls[0] + ' ms after the call');
  assert.deepEqual([r.ok, r.ghosts, r.flyover, r.render, r.busy], [true, 0, null, null, false]);
  assert.deepEqual(page.errors, []);
});

test('"⇦ Flatten" slides a ghost of PROCESSED into ORIGINAL, then flattens once; a second press meanwhile is ignored', async () => {
  const page = await renderedView();
  // A slower fly-over than the usual 900 ms, so that the second press lands while it runs however
  // slowly the page goes.
  assert.equal(await page.evaluate(() => VORLITH_FLYOVER_MS), 900);
  const render = await page.evaluate(() => { VORLITH_FLYOVER_MS = 4000; window.__render = processedBuffer; return _vorlithWfRects; });
  await page.click('#vorlithFlattenBtn');
  await page.waitForFunction(() => !!document.querySelector('.vorlith-flatten-ghost'), null, WAIT);
  const start = await page.evaluate(() => {
    const g = document.querySelector('.vorlith-flatten-ghost');
    const cs = getComputedStyle(g);
    return { left: parseFloat(g.style.left), top: parseFloat(g.style.top), width: parseFloat(g.style.width), height: parseFloat(g.style.height),
      zIndex: cs.zIndex, events: cs.pointerEvents, parent: g.parentElement.id, flyover: window._wavesFlyover, lit: (() => {
        const d = g.getContext('2d').getImageData(0, 0, g.width, g.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200) n++;
        return n / (g.width * g.height);
      })() };
  });
  const { orig, proc } = render;
  // Laid over the whole pixels that hold the panel.
  const edges = { left: [start.left, proc.left], top: [start.top, proc.top], right: [proc.left + proc.width, start.left + start.width],
    bottom: [proc.top + proc.height, start.top + start.height] };
  for (const [k, [inner, outer]] of Object.entries(edges)) {
    assert.ok(inner <= outer + 1e-9 && outer - inner < 1, k + ': ' + inner + ' against ' + outer);
  }
  assert.deepEqual([start.zIndex, start.events, start.parent], ['30', 'none', 'vorlithOverlay']);
  assert.ok(start.lit > 0.9, 'the ghost holds the panel\'s picture: ' + start.lit);
  assert.equal(start.flyover.dur, 4000);
  assert.deepEqual({ x0: start.flyover.x0, x1: start.flyover.x1, yTop: start.flyover.yTop, h: start.flyover.h },
    { x0: orig.left, x1: proc.left + proc.width, yTop: proc.top, h: proc.height });
  // It slides towards the original panel and turns teal.
  await page.waitForFunction((o) => {
    const g = document.querySelector('.vorlith-flatten-ghost');
    return g && g.getBoundingClientRect().left < o.procLeft - 50 && g.getBoundingClientRect().left > o.origLeft;
  }, { procLeft: proc.left, origLeft: orig.left }, WAIT);
  const sliding = await page.evaluate(() => {
    const g = document.querySelector('.vorlith-flatten-ghost');
    return { transform: g.style.transform, filter: g.style.filter, opacity: g.style.opacity, calls: window.__flattens.length };
  });
  assert.deepEqual(sliding, { transform: 'translateX(' + (orig.left - proc.left) + 'px)', filter: 'hue-rotate(-120deg)',
    opacity: '0.85', calls: 0 });
  // A second press while it runs.
  await page.click('#vorlithFlattenBtn');
  assert.ok(await page.evaluate(() => !!document.querySelector('.vorlith-flatten-ghost') && window.__flattens.length === 0));
  await page.evaluate(() => { window.__second = performance.now(); });
  await page.waitForFunction(() => window.__flattens.length >= 1 && !_vorlithFlyoverBusy && !document.querySelector('.vorlith-flatten-ghost'), null, WAIT);
  const done = await page.evaluate(() => ({ render: processedBuffer,
    newSource: originalBuffer !== null && originalBuffer.length === window.__render.length && originalBuffer !== window.__render }));
  assert.deepEqual([done.render, done.newSource], [null, true]);
  // Past the time the second press would have flattened: still once.
  await page.waitForFunction(() => performance.now() - window.__second > VORLITH_FLYOVER_MS + 200, null, WAIT);
  assert.equal(await page.evaluate(() => window.__flattens.length), 1);
  // The flattened source shows on ORIGINAL, the render's panel is empty.
  await page.waitForFunction(() => _vorlithBakes.ORIGINAL.data === _origChannelData && _vorlithBakes.PROCESSED === null, null, WAIT);
  assert.equal(await page.evaluate((p) => _pt.lit(p.left, p.top, p.width, p.height), proc), 0);
  assert.deepEqual(page.errors, []);
});

test('a failure on the way flattens at once and only once', async () => {
  const page = await renderedView();
  await page.evaluate(() => {
    window._vorlithFlyoverSlide = () => { throw new Error('slide refused'); };
    window.__pressed = 0;
    document.getElementById('vorlithFlattenBtn').addEventListener('click', () => { window.__pressed = performance.now(); }, { capture: true });
  });
  await page.click('#vorlithFlattenBtn');
  await page.waitForFunction(() => window.__flattens.length >= 1 && !_vorlithFlyoverBusy, null, WAIT);
  const r = await page.evaluate(() => ({ after: window.__flattens[0] - window.__pressed, ghosts: document.querySelectorAll('.vorlith-flatten-ghost').length }));
  assert.ok(r.after < 900, 'flattened ' + r.after + ' ms after the press');
  assert.equal(r.ghosts, 0);
  await page.waitForFunction(() => performance.now() - window.__pressed > 1300, null, WAIT);
  assert.equal(await page.evaluate(() => window.__flattens.length), 1);
  assert.deepEqual(page.errors, []);
});
