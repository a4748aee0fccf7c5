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

// Base scale and base filter of layers 1..7.
const BASE = [
  [0.7, 'hue-rotate(93deg) brightness(100%) saturate(99%) contrast(178%)'],
  [0.797, 'hue-rotate(0deg) brightness(100%) saturate(100%) contrast(170%)'],
  [0.905, 'hue-rotate(73deg) brightness(100%) saturate(100%) contrast(200%)'],
  [1.015, 'hue-rotate(0deg) brightness(100%) saturate(100%) contrast(100%)'],
  [1.021, 'hue-rotate(71deg) brightness(100%) saturate(100%) contrast(150%)'],
  [0.809, 'hue-rotate(0deg) brightness(95%) saturate(100%) contrast(213%)'],
  [1.048, 'hue-rotate(0deg) brightness(100%) saturate(100%) contrast(212%)'],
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

// Each layer's written scale (from its transform) and filter.
const pose = (page) => page.evaluate(() => [1, 2, 3, 4, 5, 6, 7].map((n) => {
  const st = document.getElementById('pl-layer-' + n).style;
  const m = /scale\(([-0-9.]+)\)/.exec(st.transform);
  return [m ? Number(m[1]) : NaN, st.filter];
}));

// Every layer shows its base scale and base filter (as the style reads them back).
const atRest = (base) => [1, 2, 3, 4, 5, 6, 7].every((n, i) => {
  const st = document.getElementById('pl-layer-' + n).style;
  const m = /^translate\(0%, 0%\) scale\(([-0-9.]+)\) rotate\(0deg\)$/.exec(st.transform);
  return !!m && Number(m[1]) === base[i][0] && st.filter === base[i][1];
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
// and every write of a layer's transform or filter with the step it fell in.
async function recordSteps(page) {
  await page.evaluate(() => {
    window.__steps = [];
    window.__writes = [];
    window.__stepFrame = -1;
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
    pictures: [1, 2, 3, 4, 5, 6, 7].map((n) => /\/images\/layer_(\d)\.png/.exec(getComputedStyle(document.getElementById('pl-layer-' + n)).backgroundImage)?.[1]),
    loaded: performance.getEntriesByType('resource').filter((e) => /\/images\/layer_\d\.png$/.test(e.name) && e.responseEnd > 0).length,
    scene: (() => {
      const r = document.getElementById('plScene').getBoundingClientRect();
      return [r.width, r.height, r.left + r.width / 2, r.top + r.height / 2];
    })(),
    failed: _plWave.failed,
  }));
  assert.deepEqual(seen.pictures, ['1', '2', '3', '4', '5', '6', '7']);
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
    await page.evaluate(() => playProcessed());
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
