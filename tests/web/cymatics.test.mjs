// The cymatics sphere in Chromium (2D canvas, no WebGL): the nodal field and the geodesic mesh, the
// family switch, the CSS filter, the beat clock driven with chosen wall-clock times, the swell in
// and out with playback, the slicer's pull on the shell (with the scramble measure following any
// change of the map), the enabled flag and the styles, and a loop that draws only while the view is
// open and the page visible. Draw calls on the canvas are counted by wrapping the 2D context's
// prototype. Screenshots of both styles playing a render go to /tmp.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();
const WAIT = { timeout: 60000, polling: 20 };
const VIEWPORT = { width: 1440, height: 900 };

// The view open at 1440 × 900 with a rendered source of tones and noise, and the canvas's draw
// calls counted in window.__cymDraws.
async function viewPage({ seconds = 8 } = {}) {
  const page = await openPage(env.session, '/', { vorlith: true, context: { viewport: VIEWPORT } });
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, WAIT);
  await installRenderFixtures(page);
  await page.evaluate(async (s) => {
    window.__cymDraws = 0;
    const proto = CanvasRenderingContext2D.prototype;
    for (const name of ['fill', 'stroke', 'clearRect', 'fillRect', 'strokeRect', 'drawImage', 'putImageData', 'fillText']) {
      const real = proto[name];
      proto[name] = function counted(...args) {
        if (this.canvas && this.canvas.id === 'vorlithCymaticsCanvas') window.__cymDraws++;
        return real.apply(this, args);
      };
    }
    // animation frames seen by the page, to wait on real frames
    window.__frames = 0;
    const tick = () => { window.__frames++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    await ensureAudioContextRunning();
    originalBuffer = _rt.tonesAndNoise({ seconds: s, sr: 48000 });
    uploadedFileName = 'Cymatics probe.wav';
  }, seconds);
  assert.equal(await page.evaluate(() => processAudio()), true);
  return page;
}

// Waits for n more animation frames of the page.
async function frames(page, n) {
  const from = await page.evaluate(() => window.__frames);
  await page.waitForFunction((f) => window.__frames >= f, from + n, WAIT);
}

async function play(page) {
  await page.evaluate(() => playProcessed());
  await page.waitForFunction(() => _vorlithPlaying(), null, WAIT);
}

test('the nodal field, the geodesic mesh and the mode families', async () => {
  const page = await viewPage();
  const fields = await page.evaluate(() => [
    [2, 3, Math.PI / 2, 0], [2, 3, 0, Math.PI / 2], [2, 3, 0, 0], [3, 3, 0.7, 1.9], [6, 8, Math.PI, Math.PI],
  ].map(([n, m, t, p]) => Math.round(_cymField(n, m, t, p) * 1e9) / 1e9));
  assert.deepEqual(fields, [-1, 1, 0, 0, 0]);

  // A closed icosphere: every edge borders two faces, every vertex is on the unit sphere.
  const mesh = await page.evaluate(() => {
    const m = _cymBuildMesh();
    const use = new Map();
    for (let f = 0; f < m.faceCount; f++) {
      for (let k = 0; k < 3; k++) {
        const a = m.faces[f * 3 + k], b = m.faces[f * 3 + (k + 1) % 3];
        const key = Math.min(a, b) + ':' + Math.max(a, b);
        use.set(key, (use.get(key) || 0) + 1);
      }
    }
    let off = 0;
    for (let i = 0; i < m.vertexCount; i++) off = Math.max(off, Math.abs(Math.hypot(m.verts[i * 3], m.verts[i * 3 + 1], m.verts[i * 3 + 2]) - 1));
    return { v: m.vertexCount, f: m.faceCount, e: m.edgeCount, borders: [...new Set(use.values())], uses: use.size, off };
  });
  assert.deepEqual({ ...mesh, off: mesh.off < 1e-12 }, { v: 162, f: 320, e: 480, borders: [2], uses: 480, off: true });

  // Each family sets its hue and re-scatters onto the unit sphere; an index is truncated, and one
  // outside the table takes hue 200.
  await page.evaluate(() => _cymaticsSetVisMode('chladni'));
  for (const [family, hue, firstPair] of [[0, 30, [2, 3]], [1, 200, [5, 6]], [2.9, 280, [3, 5]], [3, 150, [6, 8]],
    [4, 260, [8, 10]], [7, 200, [6, 8]]]) {
    const r = await page.evaluate((f) => {
      const before = Array.from(_cym.outer);
      const coreBefore = Array.from(_cym.core);
      _cym.frame = 123;
      _cymaticsSetHz(f);
      let moved = 0, coreMoved = 0, off = 0;
      for (let i = 0; i < CYM_OUTER_COUNT; i++) {
        const j = i * 3;
        if (_cym.outer[j] !== before[j]) moved++;
        off = Math.max(off, Math.abs(Math.hypot(_cym.outer[j], _cym.outer[j + 1], _cym.outer[j + 2]) - 1));
      }
      for (let j = 0; j < coreBefore.length; j++) if (_cym.core[j] !== coreBefore[j]) coreMoved++;
      return { hue: _cym.hue0, pair: _cym.pairs[0], moved, coreMoved: coreMoved > 2900, off: off < 1e-12,
        frame: _cym.frame, vel: _cym.coreVel.every((v) => v === 0) };
    }, family);
    assert.deepEqual(r, { hue, pair: firstPair, moved: 2800, coreMoved: true, off: true, frame: 0, vel: true }, `family ${family}`);
  }
  assert.equal(await page.evaluate(() => MODE_FAMILIES[0].caption), 'Radial · Simple');
  assert.deepEqual(page.errors, []);
});

// The flow's tangent directions must match the angles it reads (theta from the y axis, phi =
// atan2(z, x)); with directions of another axis order the particles wander instead of settling.
test('Chladni particles settle onto the nodal lines of the current pair while it holds', async () => {
  const page = await viewPage();
  await page.evaluate(() => { _cymaticsStop(); _cymaticsSetVisMode('chladni'); _cymaticsSetHz(0); });
  await play(page);
  const r = await page.evaluate(() => {
    const meanField = () => {
      let sum = 0;
      for (let i = 0; i < CYM_OUTER_COUNT; i++) {
        const j = i * 3;
        const th = Math.acos(Math.max(-1, Math.min(1, _cym.outer[j + 1])));
        sum += Math.abs(_cymField(2, 3, th, Math.atan2(_cym.outer[j + 2], _cym.outer[j])));
      }
      return sum / CYM_OUTER_COUNT;
    };
    const before = meanField();
    _cym.wasPlaying = false;
    for (let k = 0; k < 590; k++) _cymaticsStep(700000 + k * 16);
    return { before, after: meanField(), frame: _cym.frame };
  });
  assert.equal(r.frame, 590);
  assert.ok(r.before > 0.4, `scattered: mean |g| ${r.before}`);
  assert.ok(r.after < 0.04, `settled: mean |g| ${r.after}`);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('the CSS filter follows level and pulse per style; the scale is written with four decimals', async () => {
  const page = await viewPage();
  for (const [style, filter] of [['chladni', 'blur(1.85px) brightness(131.3%)'], ['geodesic', 'blur(0.27px) brightness(131.3%)']]) {
    const r = await page.evaluate((s) => {
      _cymaticsStop();
      _cymaticsSetVisMode(s);
      // stopped: the frame decays level by 0.988 and pulse by 0.92 before it draws
      Object.assign(_cym, { level: 0.5 / 0.988, pulse: 0.35 / 0.92, bass: 0, mid: 0, high: 0, scale: 0.5 / 0.975 });
      _cymaticsStep(performance.now());
      const c = document.getElementById('vorlithCymaticsCanvas');
      return { filter: c.style.filter, transform: c.style.transform, hidden: c.hidden };
    }, style);
    assert.deepEqual(r, { filter, transform: 'translate(-50%, -50%) scale(0.5)', hidden: false }, style);
  }
  // Placed at the view's visual centre as a 27vh square (900 px high: 243 px), backing store 384.
  const box = await page.evaluate(() => {
    const c = document.getElementById('vorlithCymaticsCanvas');
    const cs = getComputedStyle(c);
    return { w: c.width, h: c.height, cssW: cs.width, left: cs.left, top: cs.top, radius: cs.borderRadius };
  });
  assert.deepEqual(box, { w: 384, h: 384, cssW: '243px', left: '720px', top: '360px', radius: '50%' });
  assert.deepEqual(page.errors, []);
});

test('the beat pulse fires once per beat of wall-clock time from the start of playback', async () => {
  const page = await viewPage();
  await page.evaluate(() => { _cymaticsStop(); _cymaticsSetVisMode('chladni'); });
  await play(page);
  // Frames 16 ms apart from the start of playback; a beat shows on the first frame at or after it.
  for (const [bpm, beatMs] of [[120, 500], [90, 2000 / 3], ['fast', 500], [174, 60000 / 174]]) {
    const r = await page.evaluate((b) => {
      window._cymBpm = b;
      _cym.wasPlaying = false; // as if playback had just started
      const t0 = 100000;
      const beats = [];
      let prev = 0;
      for (let k = 0; k <= 187; k++) {
        _cymaticsStep(t0 + k * 16);
        if (_cym.pulse > prev + 0.1) beats.push(k * 16);
        prev = _cym.pulse;
      }
      return beats;
    }, bpm);
    const expected = [];
    for (let j = 1; Math.ceil(j * beatMs / 16 - 1e-9) * 16 <= 187 * 16; j++) expected.push(Math.ceil(j * beatMs / 16 - 1e-9) * 16);
    assert.deepEqual(r, expected, `tempo ${bpm}`);
  }
  // The pulse is 0.35 on the beat's frame, then decays by 0.92 a frame.
  const decay = await page.evaluate(() => {
    window._cymBpm = 120;
    _cym.wasPlaying = false;
    const out = [];
    for (let k = 0; k <= 35; k++) { _cymaticsStep(200000 + k * 16); if (k >= 32) out.push(_cym.pulse); }
    return out;
  });
  decay.forEach((p, i) => assert.ok(Math.abs(p - 0.35 * 0.92 ** (i + 1)) < 1e-12, `pulse ${i}: ${p}`));
  assert.deepEqual(page.errors, []);
});

test('after a stop the sphere shrinks by 2.5 % a frame, then draws nothing until playback resumes', async () => {
  const page = await viewPage();
  for (const style of ['chladni', 'geodesic']) {
    await page.evaluate((s) => { _cymaticsStop(); _cymaticsSetVisMode(s); }, style);
    await play(page);
    const swell = await page.evaluate(() => {
      _cym.wasPlaying = false;
      const out = [];
      for (let k = 0; k < 120; k++) { _cymaticsStep(300000 + k * 16); out.push(_cym.scale); }
      return { first: out.slice(0, 3), last: out[119], frame: _cym.frame };
    });
    assert.ok(Math.abs(swell.first[0] - 0.035) < 1e-12 && Math.abs(swell.first[2] - (1 - 0.965 ** 3)) < 1e-12, String(swell.first));
    assert.equal(swell.frame, 120);
    await page.evaluate(() => stopPlayback());
    const r = await page.evaluate(() => {
      const c = document.getElementById('vorlithCymaticsCanvas');
      const scales = [];
      let decayedAt = -1, drawsAfter = 0;
      for (let k = 0; k < 600; k++) {
        const before = _cym.scale;
        const draws = window.__cymDraws;
        _cymaticsStep(400000 + k * 16);
        if (k < 5) scales.push(_cym.scale / before);
        if (decayedAt >= 0) drawsAfter += window.__cymDraws - draws;
        else if (c.style.filter === 'blur(0px) brightness(100%)') decayedAt = k;
      }
      return { scales, decayedAt, drawsAfter, filter: c.style.filter, transform: c.style.transform, frame: _cym.frame };
    });
    r.scales.forEach((s) => assert.ok(Math.abs(s - 0.975) < 1e-12, `${style} shrink ${s}`));
    // level, pulse and scale must all be under their floors; the level (0.988 a frame) is the last, after about 500 frames
    assert.ok(r.decayedAt > 245 && r.decayedAt < 580, `${style} decayed at ${r.decayedAt}`);
    assert.deepEqual({ drawsAfter: r.drawsAfter, transform: r.transform, frame: r.frame },
      { drawsAfter: 0, transform: 'translate(-50%, -50%) scale(0)', frame: 120 }, style);

    // The real loop draws nothing meanwhile; playing again swells the sphere in from the start.
    await page.evaluate(() => { window.__d0 = window.__cymDraws; _cymaticsStart(); });
    await page.waitForFunction(() => _cym.frameId !== 0, null, WAIT);
    await frames(page, 10);
    assert.equal(await page.evaluate(() => window.__cymDraws - window.__d0), 0, style);
    await play(page);
    await page.waitForFunction(() => window.__cymDraws > window.__d0 && _cym.frame > 3, null, WAIT);
    const resumed = await page.evaluate(() => ({ scale: _cym.scale, frame: _cym.frame }));
    assert.ok(Math.abs(resumed.scale - (1 - 0.965 ** resumed.frame)) < 1e-9, JSON.stringify(resumed));
    await page.evaluate(() => stopPlayback());
  }
  // A restart while playing (a new start time) starts the schedule and the swell again.
  await page.evaluate(() => _cymaticsStop());
  await play(page);
  const restart = await page.evaluate(async () => {
    _cym.wasPlaying = false;
    for (let k = 0; k < 50; k++) _cymaticsStep(500000 + k * 16);
    const before = { frame: _cym.frame, scale: _cym.scale };
    await playProcessed();
    _cymaticsStep(501000);
    return { before, after: { frame: _cym.frame, scale: _cym.scale } };
  });
  assert.equal(restart.before.frame, 50);
  assert.deepEqual({ frame: restart.after.frame, scale: Math.round(restart.after.scale * 1e9) / 1e9 }, { frame: 1, scale: 0.035 });
  assert.deepEqual(page.errors, []);
});

test('the geodesic shell follows the slicer: sectors at 16 slices, filters and rate, and any change of the slice order', async () => {
  const page = await viewPage();
  await page.evaluate(() => { _cymaticsStop(); _cymaticsSetVisMode('geodesic'); _loopPlayback = true; });
  await play(page);
  // Runs setup, then n frames while playing; returns the smoothed influences, the measure and the
  // sectors' pushes (signed by sector parity).
  const run = async (setup, n = 400, arg = null) => {
    await page.evaluate(setup, arg);
    return page.evaluate((count) => {
      _cym.wasPlaying = true;
      _cym.playStart = playStartTime;
      for (let k = 0; k < count; k++) _cymaticsStep(600000 + k * 16);
      const g = _cymGeo;
      const r = (v) => Math.round(v * 1e6) / 1e6;
      return { lpf: r(g.lpf), hpf: r(g.hpf), rate: r(g.rate), symm: r(g.symm), scr: r(g.scr), measure: r(g.scrValue),
        disp: [...new Set(Array.from(g.disp, (d, i) => (g.sector[i] % 2 ? -d : d)))].sort((a, b) => a - b) };
    }, n);
  };

  let r = await run(() => { _posMapEnabled = true; _slicerDivision = 16; _slicerMap = Array.from({ length: 16 }, (_, i) => i); });
  assert.deepEqual(r, { lpf: 0, hpf: 0, rate: 0, symm: 0.2, scr: 0, measure: 0, disp: [0.5] });

  // The slot effects, each only while its ramp is on (the same value in every slot).
  r = await run(() => {
    _slicerLpfBypass = false; _slicerHpfBypass = false; _slicerRateBypass = false;
    _slicerLpfStart = new Array(16).fill(10000);
    _slicerHpfStart = new Array(16).fill(2000);
    _slicerRateStart = new Array(16).fill(8.5);
  });
  assert.deepEqual([r.lpf, r.hpf, r.rate], [0.5, 0.666667, 0.5]);
  r = await run(() => { _slicerLpfBypass = true; _slicerHpfBypass = true; _slicerRateBypass = true; });
  assert.deepEqual([r.lpf, r.hpf, r.rate], [0, 0, 0]);

  // The scramble measure follows any change of the map, at its ends or in the middle, in place or not.
  for (const [label, change, measure] of [
    ['identity', [], 0],
    ['slots 1 and 2 swapped in place', [[1, 2], [2, 1]], 0.125],
    ['back to the identity in place', [[1, 1], [2, 2]], 0],
    ['a new map with slots 3 and 5 swapped', [0, 1, 2, 5, 4, 3, 6, 7], 0.25],
    ['reversed', [7, 6, 5, 4, 3, 2, 1, 0], 1],
  ]) {
    r = await run((c) => {
      _slicerDivision = 8;
      if (_slicerMap.length !== 8) _slicerMap = [0, 1, 2, 3, 4, 5, 6, 7];
      if (c.length === 8) _slicerMap = c.slice();
      else for (const [slot, src] of c) _slicerMap[slot] = src;
    }, 400, change);
    assert.deepEqual([r.measure, r.scr], [measure, measure], label);
  }
  // Sectors of the reversed map push further the farther their source: slot 0 plays 7 (7/8 away),
  // slot 1 plays 6 (5/8)...; slot 7 plays 0, which counts as itself.
  r = await run(() => {});
  assert.deepEqual(r.disp, [0.5, 0.5625, 0.6875, 0.8125, 0.9375]);

  // With the remapper off the shell loses every slicer distortion within a few seconds (300 frames).
  r = await run(() => { _posMapEnabled = false; }, 300);
  assert.ok(Math.max(r.symm, r.scr) < 1e-3 && r.disp.every((d) => d === 0), JSON.stringify(r));
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('the styles: The Vorlith hides the canvas, and with the sphere off neither sphere style draws', async () => {
  const page = await viewPage();
  await page.evaluate(() => {
    window.__lite = [];
    const real = window._vorlithLiteSetActive;
    window._vorlithLiteSetActive = (on) => { window.__lite.push(on); real(on); };
  });
  await play(page);
  const canvasState = () => page.evaluate(() => ({ hidden: document.getElementById('vorlithCymaticsCanvas').hidden, style: _cym.style }));

  await page.evaluate(() => _cymaticsSetVisMode('chladni'));
  await page.waitForFunction(() => _cym.frame > 5, null, WAIT);
  assert.deepEqual(await canvasState(), { hidden: false, style: 'chladni' });

  // CYMATICS SPHERE off, with the real switch of the settings panel.
  await page.click('#vorlithSettingsBtn');
  await page.click('#psetCymaticsToggle');
  await page.evaluate(() => { window.__d0 = window.__cymDraws; });
  const seen = () => page.evaluate(() => ({ shown: document.getElementById('vorlithCymaticsCanvas').checkVisibility(), style: _cym.style }));
  for (const style of ['geodesic', 'chladni', 'geodesic']) {
    await page.evaluate((s) => _cymaticsSetVisMode(s), style);
    await frames(page, 8);
    assert.deepEqual(await seen(), { shown: false, style });
  }
  assert.equal(await page.evaluate(() => window.__cymDraws - window.__d0), 0);

  // On again: the sphere shows and draws.
  await page.click('#psetCymaticsToggle');
  assert.deepEqual(await seen(), { shown: true, style: 'geodesic' });
  await page.waitForFunction(() => window.__cymDraws > window.__d0 + 20, null, WAIT);

  // The Vorlith: the canvas hides and nothing more is drawn on it.
  await page.evaluate(() => _cymaticsSetVisMode('vorlith-lite'));
  await page.evaluate(() => { window.__d1 = window.__cymDraws; });
  await frames(page, 8);
  assert.deepEqual(await canvasState(), { hidden: true, style: 'vorlith-lite' });
  assert.equal(await page.evaluate(() => window.__cymDraws - window.__d1), 0);
  assert.deepEqual(await page.evaluate(() => window.__lite), [false, false, false, false, true]);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('the loop starts after the view opens, stops when it closes and asks for no frame while the page is hidden', async () => {
  const page = await viewPage();
  await page.evaluate(() => _cymaticsSetVisMode('geodesic'));
  await play(page);
  await page.waitForFunction(() => window.__cymDraws > 20, null, WAIT);

  await page.click('#vorlithExitBtn');
  await page.waitForFunction(() => !_vorlithOpen, null, WAIT);
  assert.deepEqual(await page.evaluate(() => [_cym.frameId, _cym.startTimer]), [0, 0]);
  await page.evaluate(() => {
    window.__d0 = window.__cymDraws;
    _cymaticsSetVisMode('chladni'); // a style change while closed clears nothing yet
    _cymaticsSetHz(1);
  });
  await frames(page, 10);
  assert.equal(await page.evaluate(() => window.__cymDraws - window.__d0), 0);

  // Closed again before its start: the pending start is cancelled.
  await page.evaluate(() => { _openVorlith(); _closeVorlith(); });
  await page.waitForFunction(() => !document.body.classList.contains('vorlith-panels-lifted'), null, WAIT);
  await frames(page, 10);
  assert.deepEqual(await page.evaluate(() => [window.__cymDraws - window.__d0, _cym.frameId, _cym.startTimer]), [0, 0, 0]);

  // Opened: drawing again, from a beat clock restarted at the start.
  const opened = await page.evaluate(() => { _openVorlith(); return performance.now(); });
  await page.waitForFunction(() => window.__cymDraws > window.__d0, null, WAIT);
  assert.ok(await page.evaluate((t) => _cym.beatStartMs >= t + 60, opened));
  await play(page);
  await page.waitForFunction(() => _cym.frame > 5, null, WAIT);

  // Hidden: the next frame asks for no other one, and nothing is drawn until the page shows again.
  await page.evaluate(() => {
    window.__hidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => window.__hidden });
    window.__hidden = true;
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.waitForFunction(() => _cym.frameId === 0, null, WAIT);
  await page.evaluate(() => { window.__d2 = window.__cymDraws; });
  await frames(page, 10);
  assert.deepEqual(await page.evaluate(() => [window.__cymDraws - window.__d2, _cym.frameId]), [0, 0]);
  await page.evaluate(() => { window.__hidden = false; document.dispatchEvent(new Event('visibilitychange')); });
  await page.waitForFunction(() => window.__cymDraws > window.__d2 + 10, null, WAIT);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('both sphere styles playing a render: screenshots, lit pixels and no page error', async () => {
  const page = await viewPage();
  await play(page);
  for (const style of ['chladni', 'geodesic']) {
    await page.evaluate((s) => _cymaticsSetVisMode(s), style);
    await page.waitForFunction(() => _cym.frame > 120 && _cym.scale > 0.95, null, WAIT);
    const lit = await page.evaluate(() => {
      const c = document.getElementById('vorlithCymaticsCanvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 40 && (d[i - 1] + d[i - 2] + d[i - 3]) > 150) n++;
      return n;
    });
    assert.ok(lit > 3000, `${style}: ${lit} lit pixels`);
    await page.screenshot({ path: `/tmp/cymatics-${style}.png` });
  }
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});
