// The Vorlith in Chromium, driven by the view's own frame loop: the layers' pose at the middle of a
// track and back at rest after a stop, the artwork's fade-in with a source, the beat clock's tempo,
// which frames write which styles, and the wave band's canvas with WebGL (size, picture, a lost
// context) and without it (left out, the rest of the view working).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PNG } from 'pngjs';
import { usePage, openPage, startSession } from './lib/page.mjs';
import { contextRate, importAndWait } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };
const VIEWPORT = { width: 1440, height: 900 };

// Base scale and base filter of layers 1..7, as the layers record it.
const BASE = [
  [0.7, 'hue-rotate(93.0deg) brightness(100%) saturate(99%) contrast(178%)'],
  [0.797, 'hue-rotate(0.0deg) brightness(100%) saturate(100%) contrast(170%)'],
  [0.905, 'hue-rotate(73.0deg) brightness(100%) saturate(100%) contrast(200%)'],
  [1.015, 'hue-rotate(0.0deg) brightness(100%) saturate(100%) contrast(100%)'],
  [1.021, 'hue-rotate(71.0deg) brightness(100%) saturate(100%) contrast(150%)'],
  [0.809, 'hue-rotate(0.0deg) brightness(95%) saturate(100%) contrast(213%)'],
  [1.048, 'hue-rotate(0.0deg) brightness(100%) saturate(100%) contrast(212%)'],
];

// The view open at 1440 × 900 with The Vorlith as its style, and console lines recorded.
async function litePage(session = env.session) {
  const page = await openPage(session, '/', { vorlith: true, context: { viewport: VIEWPORT } });
  page.logs = [];
  page.on('console', (msg) => page.logs.push(msg.text()));
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, WAIT);
  await page.evaluate(() => {
    window._cymaticsSetVisMode('vorlith-lite');
  });
  return page;
}

async function loadSource(page, name, seconds, sample) {
  const rate = await contextRate(page);
  await importAndWait(page, name, wavBytes({ rate, frames: Math.round(rate * seconds), sample }));
  // Every play loops, so that a sound still plays however slowly the frames come.
  await page.evaluate(() => { _loopPlayback = true; });
}

// Waits until the artwork has taken `n` more steps.
async function steps(page, n) {
  const from = await page.evaluate(() => _plState.frame);
  await page.waitForFunction((f) => _plState.frame >= f, from + n, WAIT);
}

// Each layer's written scale (from its transform) and the filter last painted into its pixels.
const pose = (page) => page.evaluate(() => [1, 2, 3, 4, 5, 6, 7].map((n) => {
  const st = document.getElementById('pl-layer-' + n).style;
  const m = /scale\(([-0-9.]+)\)/.exec(st.transform);
  return [m ? Number(m[1]) : NaN, _plState.filterText[n - 1]];
}));

// Every layer shows its base scale (as the style reads it back) and its base filter, and the layer
// itself carries no CSS filter (its colours are in its pixels).
const atRest = (base) => [1, 2, 3, 4, 5, 6, 7].every((n, i) => {
  const st = document.getElementById('pl-layer-' + n).style;
  const m = /^translate\(0%, 0%\) scale\(([-0-9.]+)\) rotate\(0deg\)$/.exec(st.transform);
  return !!m && Number(m[1]) === base[i][0] && _plState.filterText[i] === base[i][1] && st.filter === '';
});

// The original plays with the audio clock held at the middle of the track, in full motion. The
// context's clock is pinned for the page's readers (a suspended context's clock still runs here);
// `releaseClock` lets it run again.
async function holdAtMiddle(page) {
  await page.evaluate(() => playOriginal());
  await page.waitForFunction(() => _vorlithPlaying(), null, WAIT);
  await page.evaluate(() => {
    const now = audioContext.currentTime;
    Object.defineProperty(audioContext, 'currentTime', { configurable: true, get: () => now });
    _playback.startTime = now - playingBuffer.duration / 2;
    _plState.ease = 0;
  });
}

const releaseClock = (page) => page.evaluate(() => { delete audioContext.currentTime; });

test('at the middle of a track the layers part as a dolly zoom; after a stop each returns to its base scale and hue', async () => {
  const page = await litePage();
  // Activation writes the base pose.
  assert.equal(await page.evaluate(() => document.getElementById('plRoot').hidden), false);
  assert.equal(await page.evaluate(atRest, BASE), true);
  // A silent source keeps the level at 0.
  await loadSource(page, 'Silence.wav', 6, () => 0);
  await holdAtMiddle(page);
  await steps(page, 10);
  assert.deepEqual(await page.evaluate(() => [_plState.ease, _plState.arc, window._plSBass + window._plSMid + window._plSHigh]), [0, 1, 0]);
  const scales = (await pose(page)).map(([s]) => s);
  // 0.70 × (1 + 0.41 × 0.15) × (1 − 0.34) for layer 1; layer 7 stands still.
  assert.deepEqual(scales, [0.4904, 0.6543, 0.8822, 1.1773, 1.3982, 1.3023, 1.048]);

  // The hues have turned while playing (the clock is held, the wall clock is not).
  await releaseClock(page);
  await page.waitForFunction(() => _plState.hue > 30, null, WAIT);
  assert.equal(await page.evaluate(atRest, BASE), false);
  await page.evaluate(() => stopPlayback());
  await page.waitForFunction(atRest, BASE, WAIT);
  assert.ok(await page.evaluate(() => _plState.ease > 0.99));
  assert.deepEqual(page.errors, []);
});

test('before a file is loaded the artwork is invisible and the waves flow slowly; a source fades it in for good', async () => {
  const page = await litePage();
  await steps(page, 30);
  const before = await page.evaluate(() => ({
    opacity: Number(getComputedStyle(document.getElementById('plVorlith')).opacity),
    rate: _plWave.rate,
    source: _vlmSourceLoaded(),
  }));
  assert.equal(before.source, false);
  assert.ok(before.opacity < 0.01, String(before.opacity));
  assert.equal(before.rate, 0.35);
  const opacity = () => page.evaluate(() => Number(getComputedStyle(document.getElementById('plVorlith')).opacity));

  await loadSource(page, 'Fade in.wav', 4);
  await page.waitForFunction(() => Number(document.getElementById('plVorlith').style.opacity) > 0.99, null, WAIT);
  // Loaded but not playing: still the slow rate.
  assert.equal(await page.evaluate(() => _plWave.rate), 0.35);

  // Playing at the middle of the track: the fastest rate; at a quarter, half way up.
  await holdAtMiddle(page);
  await steps(page, 3);
  assert.ok(Math.abs(await page.evaluate(() => _plWave.rate) - 0.675) < 1e-9);
  await page.evaluate(() => { _playback.startTime = audioContext.currentTime - playingBuffer.duration / 4; });
  await steps(page, 3);
  assert.ok(Math.abs(await page.evaluate(() => _plWave.rate) - 0.5125) < 1e-9);
  assert.ok(await opacity() > 0.99);
  await releaseClock(page);
  await page.evaluate(() => stopPlayback());
  await steps(page, 30);
  assert.ok(await opacity() > 0.99);
  assert.equal(await page.evaluate(() => _plWave.rate), 0.35);
  assert.deepEqual(page.errors, []);
});

// Records, per step of the artwork, its frame number, wall-clock time, beat phase and beat flag,
// and every write of a layer's transform or filter with the step it fell in, and every repaint of a
// layer's pixels.
async function recordSteps(page) {
  await page.evaluate(() => {
    window.__steps = [];
    window.__writes = [];
    window.__stepFrame = -1;
    // A filter write is the layer's record of its filter being set; the canvas must be repainted
    // with it in the same step.
    const record = _plState.filterText;
    _plState.filterText = new Proxy(record, {
      set(target, prop, v) {
        if (/^\d+$/.test(prop)) window.__writes.push({ layer: Number(prop) + 1, prop: 'filter', value: String(v), frame: window.__stepFrame });
        target[prop] = v;
        return true;
      },
    });
    const paint = window._plPaintLayer;
    window._plPaintLayer = (i) => {
      window.__writes.push({ layer: i + 1, prop: 'paint', frame: window.__stepFrame });
      return paint(i);
    };
    const real = window._vorlithLiteRender;
    window._vorlithLiteRender = (freq, dt, t) => {
      window.__stepFrame = _plState.frame;
      real(freq, dt, t);
      window.__steps.push({ frame: window.__stepFrame, t, phase: _plState.beatPhase, beat: _plState.beat });
      window.__stepFrame = -1;
    };
    // Each layer's style is seen through a proxy that records the writes and passes them on.
    for (const n of [1, 2, 3, 4, 5, 6, 7]) {
      const el = document.getElementById('pl-layer-' + n);
      const real = el.style;
      const seen = new Proxy(real, {
        get(target, prop) {
          const v = target[prop];
          return typeof v === 'function' ? v.bind(target) : v;
        },
        set(target, prop, v) {
          if (prop === 'transform' || prop === 'filter') {
            window.__writes.push({ layer: n, prop, value: String(v), frame: window.__stepFrame });
          }
          target[prop] = v;
          return true;
        },
      });
      Object.defineProperty(el, 'style', { configurable: true, get: () => seen });
    }
  });
}

test('without a confirmed tempo the beat runs at 90 BPM; a confirmed one takes over', async () => {
  const page = await litePage();
  await loadSource(page, 'Beat probe.wav', 20);
  await page.waitForFunction(() => document.getElementById('vorlithBpmStep').classList.contains('pbpm-visible'), null, WAIT);
  // A tempo chosen but not confirmed is not the beat's.
  await page.click('#pbpmPills .pbpm-pill[data-bpm="140"]');
  await page.click('#pbpmPlus');
  assert.deepEqual(await page.evaluate(() => [window._cymBpm, _bpmStepConfirmed]), [141, false]);
  await recordSteps(page);
  await page.evaluate(() => playOriginal());
  await page.waitForFunction(() => window.__steps.filter((s) => s.t > 0).length > 0 && _vorlithPlaying(), null, WAIT);

  const beatsAt = async (bpm) => {
    await page.evaluate(() => { window.__steps = []; });
    await page.waitForFunction(() => window.__steps.length >= 90, null, WAIT);
    const rows = await page.evaluate(() => window.__steps.slice(1));
    for (const r of rows) {
      const want = ((r.t * bpm / 60) % 1 + 1) % 1;
      const diff = Math.abs(r.phase - want);
      assert.ok(Math.min(diff, 1 - diff) < 1e-6, `phase ${r.phase} at t=${r.t}, ${bpm} BPM wants ${want}`);
    }
    // A beat is exactly a frame where the phase wrapped.
    const wrapped = rows.slice(1).map((r, i) => r.phase < rows[i].phase);
    assert.deepEqual(rows.slice(1).map((r) => r.beat), wrapped);
    assert.ok(wrapped.some(Boolean));
  };
  await beatsAt(90);
  await page.click('#pbpmConfirm');
  assert.deepEqual(await page.evaluate(() => [window._cymBpm, _bpmStepConfirmed]), [141, true]);
  await beatsAt(141);
  assert.deepEqual(page.errors, []);
});

test('a layer\'s filter is written only on its turn or a beat, a transform only when its rounded scale changes; at rest nothing is written', async () => {
  const page = await litePage();
  await loadSource(page, 'Writes probe.wav', 20, (i, c) => 0.5 * Math.sin(2 * Math.PI * 180 * i / 48000 + c)
    * (0.5 + 0.5 * Math.sin(2 * Math.PI * 3 * i / 48000)));
  await recordSteps(page);
  await page.evaluate(() => playOriginal());
  await page.waitForFunction(() => _vorlithPlaying(), null, WAIT);
  await page.evaluate(() => { window.__writes = []; window.__steps = []; });
  await page.waitForFunction(() => window.__steps.length >= 120, null, WAIT);
  const { writes, rows } = await page.evaluate(() => ({ writes: window.__writes.slice(), rows: window.__steps.slice() }));
  const beatFrames = new Set(rows.filter((r) => r.beat).map((r) => r.frame));
  assert.ok(beatFrames.size >= 1, 'at 90 BPM two seconds hold a beat');
  assert.ok(writes.every((w) => w.frame >= 0), 'every write falls inside a step');

  const filters = writes.filter((w) => w.prop === 'filter');
  assert.ok(filters.length > 7, String(filters.length));
  // Each filter write repaints that layer right after, and nothing else repaints a layer here.
  const paints = writes.filter((w) => w.prop === 'paint');
  assert.deepEqual(paints.map((w) => [w.layer, w.frame]), filters.map((w) => [w.layer, w.frame]));
  writes.forEach((w, i) => {
    if (w.prop === 'filter') assert.deepEqual([writes[i + 1].prop, writes[i + 1].layer], ['paint', w.layer]);
  });
  for (const w of filters) assert.match(w.value, /^hue-rotate\(\d+\.\ddeg\) brightness\(\d+%\) saturate\(\d+%\) contrast\(\d+%\)$/);
  for (const w of filters) {
    assert.ok(w.frame % 7 === w.layer - 1 || beatFrames.has(w.frame), `layer ${w.layer} filter at frame ${w.frame}`);
  }
  const perFrame = new Map();
  for (const w of filters) perFrame.set(w.frame, (perFrame.get(w.frame) || 0) + 1);
  for (const [frame, count] of perFrame) {
    if (!beatFrames.has(frame)) assert.equal(count, 1, `frame ${frame}`);
  }

  // Transforms: each write differs from that layer's previous one, four decimals; layer 7 keeps
  // its base scale and is not written at all.
  const transforms = writes.filter((w) => w.prop === 'transform');
  assert.ok(transforms.length > 6, String(transforms.length));
  const last = new Map();
  for (const w of transforms) {
    assert.match(w.value, /^translate\(0%, 0%\) scale\(\d+\.\d{4}\) rotate\(0\.00deg\)$/);
    assert.notEqual(w.value, last.get(w.layer), `layer ${w.layer} written twice with ${w.value}`);
    last.set(w.layer, w.value);
  }
  assert.ok(transforms.every((w) => w.layer !== 7));

  // Stopped and back at rest: the frames go on and write nothing.
  await page.evaluate(() => stopPlayback());
  await page.waitForFunction(atRest, BASE, WAIT);
  await page.evaluate(() => { window.__writes = []; window.__steps = []; });
  await page.waitForFunction(() => window.__steps.length >= 30, null, WAIT);
  assert.deepEqual(await page.evaluate(() => window.__writes), []);
  assert.deepEqual(page.errors, []);
});

test('without WebGL the view opens with the artwork and plays, the waves left out with one log line', async () => {
  const page = await litePage();
  await loadSource(page, 'No GL.wav', 2);
  await page.evaluate(() => playOriginal());
  await page.waitForFunction(() => _vorlithPlaying() && Number(document.getElementById('plVorlith').style.opacity) > 0.9, null, WAIT);
  await steps(page, 10);
  const seen = await page.evaluate(() => ({
    pictures: [1, 2, 3, 4, 5, 6, 7].map((n) => /\/images\/layer_(\d)\.png$/.exec(_plArt.images[n - 1].src)?.[1]),
    // Each layer's canvas is the scene's size in device pixels and holds its picture.
    canvases: [1, 2, 3, 4, 5, 6, 7].map((n) => {
      const c = document.querySelector('#pl-layer-' + n + ' canvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let opaque = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 0) opaque++;
      return [c.width, c.height, opaque > 1000];
    }),
    // Decoded pictures (the page's resource-timing buffer can be full by now, so not counted there).
    loaded: _plArt.images.filter((img) => img.complete && img.naturalWidth > 0).length,
    scene: (() => {
      const r = document.getElementById('plScene').getBoundingClientRect();
      return [r.width, r.height, r.left + r.width / 2, r.top + r.height / 2];
    })(),
    failed: _plWave.failed,
  }));
  assert.deepEqual(seen.pictures, ['1', '2', '3', '4', '5', '6', '7']);
  assert.deepEqual(seen.canvases, Array(7).fill([540, 540, true]));
  // A smaller window draws the pictures again at the scene's new size: min(60vw, 60vh) = 384.
  await page.setViewportSize({ width: 1000, height: 640 });
  await page.waitForFunction(() => [1, 2, 3, 4, 5, 6, 7].every((n) => document.querySelector('#pl-layer-' + n + ' canvas').width === 384), null, WAIT);
  await page.setViewportSize(VIEWPORT);
  await page.waitForFunction(() => [1, 2, 3, 4, 5, 6, 7].every((n) => document.querySelector('#pl-layer-' + n + ' canvas').width === 540), null, WAIT);
  assert.equal(seen.loaded, 7);
  // A square of min(60vw, 60vh) centred 50 % across and 40 % down, and the artwork on the picture.
  assert.deepEqual(seen.scene, [540, 540, 720, 360]);
  assert.ok(await artworkPixels(page) > 0.03 * 540 * 540);
  assert.equal(seen.failed, true);
  assert.deepEqual(page.logs.filter((l) => l.startsWith('[Vorlith Lite Waves]')), ['[Vorlith Lite Waves] WebGL not available']);
  assert.deepEqual(page.errors, []);
});

// How many pixels of the artwork's square (at 1440 × 900) change when the artwork is hidden.
async function artworkPixels(page) {
  const clip = { x: 450, y: 90, width: 540, height: 540 };
  const withArt = PNG.sync.read(await page.screenshot({ clip }));
  await page.evaluate(() => { document.getElementById('plVorlith').style.visibility = 'hidden'; });
  const without = PNG.sync.read(await page.screenshot({ clip }));
  await page.evaluate(() => { document.getElementById('plVorlith').style.visibility = ''; });
  let changed = 0;
  for (let i = 0; i < withArt.data.length; i += 4) {
    const d = Math.abs(withArt.data[i] - without.data[i]) + Math.abs(withArt.data[i + 1] - without.data[i + 1])
      + Math.abs(withArt.data[i + 2] - without.data[i + 2]);
    if (d > 60) changed++;
  }
  return changed;
}

// Counts the screenshot's pixels on row y brighter than `min` in any channel.
function brightOnRow(png, y, min = 120) {
  const img = PNG.sync.read(png);
  let n = 0;
  for (let x = 0; x < img.width; x++) {
    const i = (y * img.width + x) * 4;
    if (Math.max(img.data[i], img.data[i + 1], img.data[i + 2]) > min) n++;
  }
  return n;
}

// Draws the band once and counts the lit pixels of its middle row, read back in the same task;
// -1 while the band has no context.
const bandRowLit = (page) => page.evaluate(() => {
  _vorlithLiteDrawWaves(performance.now() / 1000, 0);
  const gl = _plWave.gl;
  if (!gl) return -1;
  const c = document.getElementById('plWaves');
  const px = new Uint8Array(c.width * 4);
  gl.readPixels(0, Math.floor(c.height / 2), c.width, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
  let n = 0;
  for (let x = 0; x < c.width; x++) if (Math.max(px[4 * x], px[4 * x + 1], px[4 * x + 2]) > 60) n++;
  return n;
});

test('with WebGL the waves draw at half the window\'s size, follow a resize and come back after a lost context', async () => {
  const session = await startSession({ webgl: true });
  try {
    const page = await litePage(session);
    // The artwork stays invisible here (no source): what the row shows is the band.
    await steps(page, 5);
    const geometry = () => page.evaluate(() => {
      const c = document.getElementById('plWaves');
      const r = c.getBoundingClientRect();
      return { backing: [c.width, c.height], box: [r.width, r.height, r.left + r.width / 2, r.top + r.height / 2],
        blend: getComputedStyle(c).mixBlendMode, hidden: c.hidden };
    });
    assert.deepEqual(await geometry(), { backing: [720, 450], box: [1440, 900, 720, 360], blend: 'screen', hidden: false });
    // The band lights most of its middle row (it fades out towards the sides).
    const lit = await bandRowLit(page);
    assert.ok(lit > 0.5 * 720, `lit pixels on the band's middle row: ${lit}`);

    await page.setViewportSize({ width: 1000, height: 640 });
    await page.waitForFunction(() => document.getElementById('plWaves').width === 500, null, WAIT);
    assert.deepEqual((await geometry()).backing, [500, 320]);
    await page.setViewportSize(VIEWPORT);
    await page.waitForFunction(() => document.getElementById('plWaves').width === 720, null, WAIT);

    // A lost context leaves the band out; restored, it draws again.
    await page.evaluate(() => {
      window.__lose = document.getElementById('plWaves').getContext('webgl').getExtension('WEBGL_lose_context');
      window.__lose.loseContext();
    });
    await page.waitForFunction(() => _plWave.gl === null, null, WAIT);
    await steps(page, 3);
    assert.equal(await bandRowLit(page), -1);
    await page.evaluate(() => window.__lose.restoreContext());
    await page.waitForFunction(() => _plWave.gl !== null, null, WAIT);
    assert.ok(await bandRowLit(page) > 0.5 * 720);
    assert.deepEqual(page.logs.filter((l) => l.startsWith('[Vorlith Lite Waves]')),
      ['[Vorlith Lite Waves] WebGL context lost', '[Vorlith Lite Waves] WebGL context restored']);

    // Another style hides the band; the artwork's root goes with it.
    await page.evaluate(() => {
      window._cymaticsSetVisMode('chladni');
    });
    assert.equal(await page.evaluate(() => document.getElementById('plRoot').hidden), true);
    assert.deepEqual(page.errors, []);
  } finally {
    await session.close();
  }
});

test('the view with a render playing under The Vorlith, as the user sees it', async () => {
  const session = await startSession({ webgl: true });
  try {
    const page = await litePage(session);
    await loadSource(page, 'Shown.wav', 6, (i, c) => 0.4 * Math.sin(2 * Math.PI * 110 * i / 48000 + c)
      + 0.15 * Math.sin(2 * Math.PI * 2400 * i / 48000));
    assert.equal(await page.evaluate(() => processAudio()), true);
    // Looped, so that slow frames on a busy machine cannot outlast the track's middle.
    await page.evaluate(() => { _loopPlayback = true; return playProcessed(); });
    await page.waitForFunction(() => _vorlithPlaying() && Number(document.getElementById('plVorlith').style.opacity) > 0.99
      && _plState.arc > 0.5, null, WAIT);
    const shot = await page.screenshot({ path: '/tmp/vorlith-lite-view.png' });
    assert.ok(await artworkPixels(page) > 0.03 * 540 * 540);
    assert.ok(brightOnRow(shot, 360) > 300);
    assert.deepEqual(page.errors, []);
  } finally {
    await session.close();
  }
});

test('a layer\'s painted colours match the browser\'s own CSS filter of the same values', async () => {
  const page = await litePage();
  await page.waitForFunction(() => _plArt.base.every(Boolean), null, WAIT);
  // The layer's painted canvas (left) and its unfiltered pixels under the CSS filter it records
  // (right), side by side over everything on black, both at 1:1.
  await page.evaluate(() => {
    const box = document.createElement('div');
    box.id = 'cssFilterProbe';
    box.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;display:flex;background:#000;';
    for (const id of ['ours', 'css']) {
      const c = document.createElement('canvas');
      c.id = 'probe-' + id;
      c.width = 540;
      c.height = 540;
      c.style.cssText = 'width:540px;height:540px;display:block;';
      box.appendChild(c);
    }
    document.body.appendChild(box);
  });
  // Each layer (its own brightness, saturation and contrast) at hues across the circle.
  for (const [layer, hue] of [[1, 93], [2, 47.5], [3, 200], [4, 311.2], [5, 133], [6, 0], [7, 260]]) {
    const text = await page.evaluate(([n, h]) => {
      const i = n - 1;
      _plState.hueKey[i] = null;
      _plWriteHue(i, h);
      const ours = document.getElementById('probe-ours');
      const css = document.getElementById('probe-css');
      ours.getContext('2d').clearRect(0, 0, 540, 540);
      ours.getContext('2d').drawImage(document.querySelector('#pl-layer-' + n + ' canvas'), 0, 0);
      css.getContext('2d').putImageData(_plArt.base[i], 0, 0);
      css.style.filter = _plState.filterText[i];
      return _plState.filterText[i];
    }, [layer, hue]);
    await page.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))));
    const shot = PNG.sync.read(await page.screenshot({ clip: { x: 0, y: 0, width: 1080, height: 540 } }));
    let lit = 0, off = 0, worst = 0, changed = 0;
    for (let y = 0; y < 540; y++) {
      for (let x = 0; x < 540; x++) {
        const a = (y * 1080 + x) * 4, b = a + 540 * 4;
        const d = Math.max(...[0, 1, 2].map((c) => Math.abs(shot.data[a + c] - shot.data[b + c])));
        if (Math.max(shot.data[b], shot.data[b + 1], shot.data[b + 2]) > 20) lit++;
        if (d > 4) off++;
        worst = Math.max(worst, d);
        changed += d;
      }
    }
    assert.ok(lit > 1000, `layer ${layer}: only ${lit} lit pixels`);
    assert.ok(off <= 0.002 * lit, `layer ${layer}, ${text}: ${off} of ${lit} pixels off by more than 4 (worst ${worst})`);
    assert.ok(changed / (540 * 540) < 0.5, `layer ${layer}: mean difference ${changed / (540 * 540)}`);
  }
  assert.deepEqual(page.errors, []);
});
