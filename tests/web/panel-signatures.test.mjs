// The fourteen panel signatures in the page (headless Chromium, the built page and core): what each
// draws at the defaults, that a missing or unreadable control draws as its fallback, the zero form
// at mix 0, that drawing moves no control, that moving any control a drawing reads redraws it, the
// start-up drawing, the granular cloud's fixed generator, and the distortion transfer curve.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

// Each signature: its canvas, its drawing, its panel, the numeric controls it reads as
// { id: [fallback in the control's own units, a value that changes the drawing] }, its choices
// ({ id: [fallback, another choice, the default back], each a button selector or a select's value}),
// its mix control and
// what it draws at mix 0: 'none' (nothing), 'bottom' (a flat line on the bottom edge), 'centre' (the
// clean line through the middle); `fixed` marks drawings that must come out the same on every start.
const SIGNATURES = [
  { canvas: 'reverbSig', fn: '_drawReverbSig', mix: 'reverbMix', zero: 'bottom',
    reads: { decay: [3, 1], preDelay: [0, 120], density: [70, 20], reverbMix: [100, 50] } },
  { canvas: 'delaySig', fn: '_drawDelaySig', mix: 'delayMix', zero: 'none',
    reads: { delayTime: [0.25, 0.5], feedback: [40, 80], pingPong: [0, 60], delayMix: [50, 90] } },
  { canvas: 'granularSig', fn: '_drawGranularSig', mix: 'granularMix', zero: 'none', fixed: true,
    reads: { grainDensity: [50, 90], grainSize: [50, 300], grainRandom: [30, 90], grainPitchScatter: [0, 12],
      grainSpray: [0, 60], granularMix: [40, 90] } },
  { canvas: 'combSig', fn: '_drawCombSig', mix: 'combMix', zero: 'none',
    reads: { combFreq: [200, 500], combResonance: [50, 90], combFeedback: [50, -60], combMix: [30, 80] } },
  { canvas: 'pitchSig', fn: '_drawPitchSig', mix: 'pitchMix', zero: 'none',
    reads: { pitchShift: [0, 12], timeStretch: [100, 150], pitchMix: [20, 80] } },
  { canvas: 'shimmerSig', fn: '_drawShimmerSig', mix: 'shimmerMix', zero: 'bottom',
    reads: { shimmerPitch: [12, -7], shimmerDecay: [6, 2], shimmerFeedback: [30, 70], shimmerMix: [70, 30] } },
  { canvas: 'hyperCombSig', fn: '_drawHyperCombSig', mix: 'ultraMix', zero: 'none',
    reads: { ultraResonance: [0, 90], ultraFeedback: [0, 90], ultraShiftHz: [0, 300], ultraMix: [70, 30] } },
  { canvas: 'chorusSig', fn: '_drawChorusSig', mix: 'chorusMix', zero: 'none',
    reads: { chorusRate: [0.5, 4], chorusDepth: [40, 90], chorusVoices: [4, 6], chorusMix: [70, 40],
      chorusFeedback: [0, 60] },
    choices: {
      chorusShape: ['sine', '.chorus-shape-btn[data-shape="triangle"]', '.chorus-shape-btn[data-shape="sine"]'],
      chorusPhaseMode: ['normal', '.chorus-phase-btn[data-phase="quadrature"]', '.chorus-phase-btn[data-phase="normal"]'],
    } },
  { canvas: 'ringSig', fn: '_drawRingSig', mix: 'ringMix', zero: 'centre',
    reads: { ringFreq: [200, 1000], ringLfoDepth: [0, 80], ringMix: [100, 50] } },
  { canvas: 'vowelSig', fn: '_drawVowelSig', mix: 'vowelMix', zero: 'none',
    reads: { vowelPos: [0, 2], vowelFormantShift: [0, 12], vowelCentreFreq: [0, 12], vowelMix: [100, 50] } },
  { canvas: 'filtersSig', fn: '_drawFiltersSig', mix: null,
    reads: { hpf: [0, 400], lpf: [1000, 700], hpfResonance: [0, 80], lpfResonance: [0, 80] } },
  { canvas: 'bodeSig', fn: '_drawBodeSig', mix: 'bodeMix', zero: 'centre',
    reads: { bodeFreq: [0, 100], bodeFeedback: [50, 90], bodeSmear: [0, 80], bodeMix: [80, 40] } },
  { canvas: 'distortSig', fn: '_drawDistortSig', mix: 'distortionMix', zero: 'centre',
    reads: { distortion: [0, 150], distortionMix: [100, 50], distortionDownsample: [1, 16] },
    choices: { distortionType: ['soft', 'fold', 'soft'] } },
  { canvas: 'sfSig', fn: '_drawSFSig', mix: 'sfMix', zero: 'none', fixed: true,
    reads: { sfBand1Freeze: [0, 100], sfBand2Freeze: [80, 20], sfBand3Freeze: [80, 20], sfBand4Freeze: [40, 90],
      sfPhaseDrift: [50, 0], sfMix: [100, 50] } },
];

// Page helpers: a canvas's pixels as a hash and its painted rows, a snapshot of every control.
async function freshPage() {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    window._sig = {
      look(id) {
        const c = document.getElementById(id);
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let hash = 2166136261;
        let painted = 0;
        const rows = new Set();
        for (let i = 0; i < d.length; i++) {
          hash = Math.imul(hash ^ d[i], 16777619) >>> 0;
          if (i % 4 === 3 && d[i] > 0) {
            painted++;
            rows.add(Math.floor(i / 4 / c.width));
          }
        }
        return { hash, painted, rows: [...rows].sort((a, b) => a - b), W: c.width, H: c.height };
      },
      draw(fn, canvas) {
        window[fn]();
        return _sig.look(canvas);
      },
      controls() {
        return [...document.querySelectorAll('input, select, textarea')].map((el) =>
          [el.id, el.value, el.checked, el.dataset.hz || '']);
      },
    };
  });
  return page;
}

// Every drawing of the table, each checked to be on the page.
async function definedSignatures(page) {
  const missing = await page.evaluate((fns) => fns.filter((fn) => typeof window[fn] !== 'function'),
    SIGNATURES.map((s) => s.fn));
  assert.deepEqual(missing, [], 'every panel signature is defined');
  return SIGNATURES;
}

test('each signature draws at the defaults, draws an unreadable control as its fallback, draws the zero form at mix 0, and moves no control', async () => {
  const page = await freshPage();
  const sigs = await definedSignatures(page);
  assert.equal(sigs.length, 14);
  for (const sig of sigs) {
    const r = await page.evaluate((s) => {
      const before = JSON.stringify(_sig.controls());
      const defaults = _sig.draw(s.fn, s.canvas);
      const out = { defaults, unreadable: {}, moved: [] };
      for (const [id, [fallback]] of Object.entries(s.reads)) {
        const el = document.getElementById(id);
        const value = el.value;
        el.value = String(fallback);
        const held = parseFloat(el.value) === fallback;
        const atFallback = held ? _sig.draw(s.fn, s.canvas).hash : null;
        el.value = value;
        const mark = document.createComment('');
        el.replaceWith(mark);
        const missing = _sig.draw(s.fn, s.canvas).hash;
        const text = document.createElement('input');
        text.type = 'text';
        text.id = id;
        text.value = 'abc';
        mark.replaceWith(text);
        const notANumber = _sig.draw(s.fn, s.canvas).hash;
        text.replaceWith(el);
        out.unreadable[id] = { held, atFallback, missing, notANumber };
      }
      for (const [id, [fallback]] of Object.entries(s.choices || {})) {
        const el = document.getElementById(id);
        const value = el.value;
        el.value = fallback;
        const atFallback = _sig.draw(s.fn, s.canvas).hash;
        el.value = value;
        const mark = document.createComment('');
        el.replaceWith(mark);
        const missing = _sig.draw(s.fn, s.canvas).hash;
        mark.replaceWith(el);
        out.unreadable[id] = { held: true, atFallback, missing, notANumber: missing };
      }
      if (s.mix) {
        const mix = document.getElementById(s.mix);
        const value = mix.value;
        mix.value = '0';
        out.mixZero = _sig.draw(s.fn, s.canvas);
        mix.value = value;
      }
      out.again = _sig.draw(s.fn, s.canvas).hash;
      out.controlsKept = JSON.stringify(_sig.controls()) === before;
      return out;
    }, sig);
    const { W, H, painted, rows } = r.defaults;
    assert.deepEqual([W, H], [260, 56], sig.canvas);
    assert.ok(painted > 0, sig.canvas + ' draws something at the defaults');
    assert.ok(rows.length > 1, sig.canvas + ' at the defaults is more than a row');
    for (const [id, u] of Object.entries(r.unreadable)) {
      assert.equal(u.missing, u.notANumber, sig.canvas + ': ' + id + ' missing and not a number draw the same');
      // A range that cannot hold the fallback leaves only missing against not a number.
      if (u.held) assert.equal(u.missing, u.atFallback, sig.canvas + ': ' + id + ' missing draws as at its fallback');
    }
    if (sig.mix) {
      const z = r.mixZero;
      const cy = H / 2;
      const allowed = { none: () => false, bottom: (y) => y >= H - 3, centre: (y) => Math.abs(y + 0.5 - cy) <= 3 };
      assert.deepEqual(z.rows.filter((y) => !allowed[sig.zero](y)), [],
        sig.canvas + ' at mix 0 draws ' + (sig.zero === 'none' ? 'nothing' : 'only its ' + sig.zero + ' line'));
      if (sig.zero !== 'none') assert.ok(z.painted > 0, sig.canvas + ' at mix 0 still draws its ' + sig.zero + ' line');
    }
    assert.equal(r.again, r.defaults.hash, sig.canvas + ': the same controls draw the same pixels');
    assert.ok(r.controlsKept, sig.canvas + ': drawing changed no control');
  }
  assert.deepEqual(page.errors, []);
});

// Moving a control is an input event on it (a button group is a click); the signature of its panel
// follows, whether or not the control is one whose input refreshes every label (hpfResonance,
// lpfResonance and distortionType are not). A control that has lost every listener of its own (a
// clone) still redraws through the panels' shared listener.
test('moving any control a signature reads redraws that signature', async () => {
  const page = await freshPage();
  const sigs = await definedSignatures(page);
  const stale = [];
  for (const sig of sigs) {
    const r = await page.evaluate(async (s) => {
      const changed = [];
      for (const [id, [, moved]] of Object.entries(s.reads)) {
        const el = document.getElementById(id);
        const value = el.value;
        const before = _sig.look(s.canvas).hash;
        el.value = String(moved);
        el.dispatchEvent(new Event('input', { bubbles: true }));
        const after = _sig.look(s.canvas).hash;
        el.value = value;
        el.dispatchEvent(new Event('input', { bubbles: true }));
        const back = _sig.look(s.canvas).hash;
        changed.push([id, after !== before, back === before]);
      }
      const choose = (id, how) => {
        if (how.startsWith('.')) {
          document.querySelector(how).click();
          return;
        }
        const el = document.getElementById(id);
        el.value = how;
        el.dispatchEvent(new Event('input', { bubbles: true }));
        el.dispatchEvent(new Event('change', { bubbles: true }));
      };
      for (const [id, [, other, back]] of Object.entries(s.choices || {})) {
        const before = _sig.look(s.canvas).hash;
        choose(id, other);
        const after = _sig.look(s.canvas).hash;
        choose(id, back);
        changed.push([id, after !== before, _sig.look(s.canvas).hash === before]);
      }
      return changed;
    }, sig);
    for (const [id, moved, back] of r) if (!moved || !back) stale.push(sig.canvas + ': ' + id);
  }
  assert.deepEqual(stale, [], 'controls whose move left their signature as it was');

  const clone = await page.evaluate(() => {
    const el = document.getElementById('hpfResonance');
    const bare = el.cloneNode(true);
    el.replaceWith(bare);
    const before = _sig.look('filtersSig').hash;
    bare.value = '90';
    bare.dispatchEvent(new Event('input', { bubbles: true }));
    return { label: document.getElementById('hpfResonanceValue').textContent,
      redrawn: _sig.look('filtersSig').hash !== before };
  });
  assert.deepEqual(clone, { label: '0%', redrawn: true });
  assert.deepEqual(page.errors, []);
});

test('start-up draws every signature there is', async () => {
  const page = await openPage(env.session, '/');
  const sigs = await definedSignatures(page);
  const blank = await page.evaluate((ids) => ids.filter((id) => {
    const c = document.getElementById(id);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) return false;
    return true;
  }), sigs.map((s) => s.canvas));
  assert.deepEqual(blank, []);
  assert.deepEqual(page.errors, []);
});

// The granular cloud comes from the drawing's own generator, not the page's random numbers: the same
// pixels on every redraw and on another start, at the defaults and with every scatter control up, and
// then a scattered cloud over the canvas's height rather than a row.
test('the granular cloud and the other fixed drawings are the same on every redraw and every start', async () => {
  const scatter = { grainRandom: 100, grainSpray: 100, grainPitchScatter: 24, granularMix: 100 };
  const drawAll = async () => {
    const page = await freshPage();
    const sigs = (await definedSignatures(page)).filter((s) => s.fixed);
    const r = await page.evaluate(({ sigs, scatter }) => {
      Math.random = () => { throw new Error('a fixed drawing asked for Math.random'); };
      const redraws = {};
      for (const s of sigs) redraws[s.canvas] = [_sig.draw(s.fn, s.canvas).hash, _sig.draw(s.fn, s.canvas).hash];
      for (const [id, v] of Object.entries(scatter)) document.getElementById(id).value = String(v);
      const cloud = _sig.draw('_drawGranularSig', 'granularSig');
      return { redraws, cloud, cloudAgain: _sig.draw('_drawGranularSig', 'granularSig').hash };
    }, { sigs, scatter });
    assert.deepEqual(page.errors, []);
    return r;
  };
  const first = await drawAll();
  const second = await drawAll();
  assert.ok('granularSig' in first.redraws);
  for (const [id, [a, b]] of Object.entries(first.redraws)) assert.equal(a, b, id + ' redraws the same');
  assert.deepEqual(second.redraws, first.redraws, 'the same on another start');
  assert.equal(first.cloudAgain, first.cloud.hash);
  assert.equal(second.cloud.hash, first.cloud.hash, 'the scattered cloud is the same on another start');
  const { rows, H } = first.cloud;
  assert.ok(rows.length > 0.8 * H, 'the scattered cloud covers ' + rows.length + ' of ' + H + ' rows');
});

// The transfer curve at mix 0 is the unity diagonal whatever the shaper; rate reduction D > 1 holds
// the blended curve in round(96 / D) steps and writes "÷D"; the curve ends by drawing the signature.
test('the transfer curve: the diagonal at mix 0, the staircase with its divisor, then the signature', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const canvas = document.getElementById('distortionCurve');
    const ctx = canvas.getContext('2d');
    const pad = 18;
    const W = canvas.width;
    const H = canvas.height;
    const px = (v) => pad + ((v + 1) / 2) * (W - 2 * pad);
    const py = (v) => pad + ((1 - v) / 2) * (H - 2 * pad);
    const red = (x, y) => {
      const d = ctx.getImageData(Math.floor(x), Math.floor(y), 1, 1).data;
      return d[0] > 120 && d[0] > 2 * d[1] && d[0] > 2 * d[2];
    };
    // Red pixels farther than `near` px from the diagonal, inside the plot.
    const offDiagonal = (near) => {
      const img = ctx.getImageData(0, 0, W, H).data;
      let n = 0;
      for (let y = pad; y < H - pad; y++) {
        for (let x = pad; x < W - pad; x++) {
          const i = (y * W + x) * 4;
          if (!(img[i] > 120 && img[i] > 2 * img[i + 1] && img[i] > 2 * img[i + 2])) continue;
          const vin = ((x + 0.5 - pad) / (W - 2 * pad)) * 2 - 1;
          const dy = Math.abs(y + 0.5 - py(vin));
          if (dy > near) n++;
        }
      }
      return n;
    };
    const texts = [];
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (t, ...rest) {
      if (this.canvas === canvas) texts.push(t);
      return fillText.call(this, t, ...rest);
    };
    const set = (values) => {
      for (const [id, v] of Object.entries(values)) document.getElementById(id).value = String(v);
      texts.length = 0;
      drawDistortionCurve();
      return texts.slice();
    };
    const out = {};
    out.mixZero = { texts: set({ distortionType: 'fold', distortion: 200, distortionMix: 0, distortionDownsample: 1 }),
      off: offDiagonal(6), on: [-0.8, -0.4, 0.2, 0.6].map((v) => red(px(v), py(v))) };
    out.shaped = { off: (set({ distortionMix: 100 }), offDiagonal(6)) };
    // Hard clip at drive 50 %: gain 10.6, so every step's centre input beyond ±0.1 holds ±1.
    const n = Math.round(96 / 8);
    out.stairs = { texts: set({ distortionType: 'hard', distortion: 50, distortionDownsample: 8 }),
      tops: [n - 2, n - 1].map((s) => red(px(-1 + (2 * (s + 0.4)) / n), py(1))),
      bottoms: [0, 1].map((s) => red(px(-1 + (2 * (s + 0.6)) / n), py(-1))) };
    CanvasRenderingContext2D.prototype.fillText = fillText;
    const sig = () => _sig.look('distortSig').hash;
    set({ distortionType: 'soft', distortion: 0, distortionDownsample: 1 });
    const before = sig();
    document.getElementById('distortion').value = '150';
    const unchanged = sig();
    drawDistortionCurve();
    out.signature = { untilDrawn: unchanged === before, afterCurve: sig() !== before };
    return out;
  });
  const labels = ['-1', 'IN', '+1', '+1', '-1'];
  assert.deepEqual(r.mixZero, { texts: labels, off: 0, on: [true, true, true, true] });
  assert.ok(r.shaped.off > 100, 'the folded curve at mix 100 % leaves the diagonal');
  assert.deepEqual(r.stairs, { texts: ['÷8', ...labels], tops: [true, true], bottoms: [true, true] });
  assert.deepEqual(r.signature, { untilDrawn: true, afterCurve: true });
  assert.deepEqual(page.errors, []);
});

// The header of every panel with a signature, at a wide, a middle and a narrow window: the canvas
// shown at 130 × 28 and inside its panel, beside the title when there is room and under it when there
// is not; the title never squeezed beside the canvas (it wraps only on a line of its own, when the
// panel is narrower than the title).
test('panel headers: the title on one line and the signature inside its panel at every width', async () => {
  const bad = [];
  for (const width of [1600, 900, 600]) {
    const context = await env.session.browser.newContext({ viewport: { width, height: 900 } });
    env.session.contexts.add(context);
    const page = await context.newPage();
    await page.goto(env.session.baseUrl + '/');
    await page.waitForFunction(() => window.vlmBooted === true);
    const headers = await page.evaluate(() => [...document.querySelectorAll('.effect-panel-header')]
      .filter((h) => h.querySelector('.fx-sig-canvas'))
      .map((h) => {
        const panel = h.closest('.effect-panel').getBoundingClientRect();
        const canvas = h.querySelector('.fx-sig-canvas').getBoundingClientRect();
        const title = h.querySelector('.effect-panel-title');
        const range = document.createRange();
        range.selectNodeContents(title);
        const lines = range.getClientRects().length;
        return { id: h.closest('.effect-panel').id, size: [canvas.width, canvas.height],
          inside: canvas.left >= panel.left && canvas.right <= panel.right,
          titleOk: lines === 1 || canvas.top >= title.getBoundingClientRect().bottom };
      }));
    assert.equal(headers.length, 14);
    for (const h of headers) {
      if (!h.titleOk || !h.inside || h.size[0] !== 130 || h.size[1] !== 28) bad.push({ width, ...h });
    }
  }
  assert.deepEqual(bad, []);
});

// The cutoffs the filters signature reads are the stage's: a cutoff control that holds no number
// reads as the filter's open end (20 Hz, 20 kHz), as a missing one does, in the stage too (a NaN
// low-pass cutoff used to silence the layer).
test('an unreadable cutoff control reads as the open filter, in the stage as in the signature', async () => {
  const page = await freshPage();
  await installRenderFixtures(page);
  const r = await page.evaluate(async () => {
    const n = 4800;
    const left = new Float32Array(n).map((_, i) => 0.5 * Math.sin(i / 10));
    const run = async () => (await _rt.onWire(left, left, 48000, (w) => applyFilters(w, 48000)))[0];
    const out = {};
    for (const id of ['hpf', 'lpf']) {
      const el = document.getElementById(id);
      const mark = document.createComment('');
      el.replaceWith(mark);
      const missing = { hz: _filtHz(id), wire: await run() };
      const text = document.createElement('input');
      text.type = 'text';
      text.id = id;
      text.value = 'abc';
      mark.replaceWith(text);
      const unreadable = { hz: _filtHz(id), wire: await run() };
      text.replaceWith(el);
      out[id] = { hz: [missing.hz, unreadable.hz], same: _rt.maxAbsDiff(missing.wire, unreadable.wire),
        peak: _rt.peak(unreadable.wire) };
    }
    return out;
  });
  assert.deepEqual(r.hpf.hz, [20, 20]);
  assert.deepEqual(r.lpf.hz, [20000, 20000]);
  for (const id of ['hpf', 'lpf']) {
    assert.equal(r[id].same, 0, id);
    assert.ok(r[id].peak > 0.4, id + ' passes the sine: peak ' + r[id].peak);
  }
  assert.deepEqual(page.errors, []);
});
