// The Vowel Formant Filter panel and the vowelfilter layer in the page (headless Chromium, the built
// page and core): the panel's controls, labels and topology buttons, the formant curve and the
// header signature, the stage on a wire in core memory, lanes reaching the core in their own units
// through a real render, every control at its ends, and presets and snapshots restoring the topology.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures, assertLanesAgainstControls } from './lib/render-fixtures.mjs';

const env = usePage();

const DEFAULTS = { vowelPos: 0, vowelFormantShift: 0, vowelCentreFreq: 0, vowelResonance: 25, vowelFeedback: 0,
  vowelStereoSpread: 0, vowelMix: 100 };

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'vowelfilterPanel');
  await page.evaluate(() => {
    // The stage outside a render on a stereo wire in core memory; controls are whatever the panel holds.
    window._vfRun = (left, right, sr) => _rt.wireStage(applyVowelFilter, left, right, sr);
    window._vfSet = (values) => { for (const [id, v] of Object.entries(values)) _rt.control(id, v); };
    // A canvas's pixels as a string (equal drawings give equal strings) and how many are not clear.
    window._vfPixels = (id) => {
      const c = document.getElementById(id);
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let inked = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i]) inked++;
      return { inked, image: c.toDataURL() };
    };
    window._vfControls = () => [...document.querySelectorAll('#vowelfilterControls input')].map((el) => [el.id, el.value]);
  });
  return page;
}

test('panel: controls in order with their ranges, labels and value labels, topology buttons, canvas and presets', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = document.getElementById('vowelfilterControls');
    const canvas = document.getElementById('vowelFormantCanvas');
    return {
      ranges: [...controls.querySelectorAll('input[type=range]')].map((el) => ({
        id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
        label: el.labels[0].firstChild.textContent.trim(),
        shown: document.getElementById(el.id + 'Value').textContent,
      })),
      order: [...controls.children].map((el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '.' + el.className)),
      modes: [...controls.querySelectorAll('.vowel-mode-btn')].map((b) => [b.id, b.textContent, b.dataset.mode,
        b.classList.contains('active')]),
      presets: [...controls.querySelectorAll('.panel-preset-bar .panel-preset-btn')].map((b) =>
        [b.textContent, b.dataset.preset]),
      presetName: document.getElementById('vowelfilterPanelPresetName').placeholder,
      presetList: !!document.getElementById('vowelfilterPanelPresetsList'),
      canvas: [canvas.height, canvas.width === canvas.clientWidth, canvas.clientWidth > 200],
      laterDefaults: document.getElementById('laterPanelDefaults'),
      mode: _vowelFilterMode,
      title: document.querySelector('#vowelfilterPanel .effect-panel-title').textContent,
      layer: document.querySelector('#vowelfilterPanel .fx-layer-label').textContent,
    };
  });
  assert.deepEqual(r.ranges, [
    { id: 'vowelPos', min: '0', max: '4', step: '0.01', value: '0', label: 'Vowel Position', shown: 'A' },
    { id: 'vowelFormantShift', min: '-24', max: '24', step: '0.5', value: '0', label: 'Formant Shift', shown: '+0.0 st' },
    { id: 'vowelCentreFreq', min: '-24', max: '24', step: '0.5', value: '0', label: 'Formant Spread', shown: '1.00×' },
    { id: 'vowelResonance', min: '25', max: '300', step: '1', value: '25', label: 'Resonance', shown: '25%' },
    { id: 'vowelFeedback', min: '0', max: '75', step: '1', value: '0', label: 'Formant Feedback', shown: '0%' },
    { id: 'vowelStereoSpread', min: '0', max: '100', step: '1', value: '0', label: 'Stereo Spread', shown: '0%' },
    { id: 'vowelMix', min: '0', max: '100', step: '1', value: '100', label: 'Wet/Dry Mix', shown: '100%' },
  ]);
  assert.deepEqual(r.order, ['div.panel-preset-bar', 'div.fx-algo-row', 'canvas#vowelFormantCanvas',
    ...Array(7).fill('div.fx-row')]);
  assert.deepEqual(r.modes, [['vowelModePeaking', 'Peaking EQ', 'peaking', true],
    ['vowelModeBandpass', 'Bandpass', 'bandpass', false]]);
  assert.deepEqual(r.presets, [['Throat', 'Throat Opening'], ['Crystal', 'Crystal Voice'], ['Drone', 'Deep Drone'],
    ['Arc', 'Vowel Arc'], ['Growl', 'Growl'], ['Alien', 'Alien Voice']]);
  assert.deepEqual([r.presetName, r.presetList], ['Save preset...', true]);
  assert.deepEqual(r.canvas, [72, true, true]);
  assert.equal(r.laterDefaults, null, 'the four controls that waited hidden live in the panel now');
  assert.equal(r.mode, 'peaking');
  assert.equal(r.title, 'Vowel Formant Filter');
  assert.equal(r.layer, 'Vowel Filter Layer');
  assert.deepEqual(page.errors, []);
});

// The position names the nearest vowel within 0.08 of a whole position, else the pair around it;
// every slider's input redraws the formant curve (the spread, outside the page-wide refresh, also
// writes its own label).
test('value labels follow the sliders, and every slider redraws the formant curve', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    let curves = 0;
    const draw = drawVowelFormantCurve;
    window.drawVowelFormantCurve = (...a) => { curves++; return draw(...a); };
    const pos = [0, 0.08, 0.09, 0.5, 0.92, 1.08, 1.5, 2, 2.93, 3.5, 3.95, 4].map((v) => [v, _rt.slide('vowelPos', v)]);
    const shift = [-24, -3.5, 0, 0.5, 24].map((v) => _rt.slide('vowelFormantShift', v));
    const spread = [-24, -12, 0, 12, 24].map((v) => _rt.slide('vowelCentreFreq', v));
    const percents = [['vowelResonance', 163], ['vowelFeedback', 75], ['vowelStereoSpread', 40], ['vowelMix', 0]]
      .map(([id, v]) => _rt.slide(id, v));
    window.drawVowelFormantCurve = draw;
    return { pos, shift, spread, percents, curves };
  });
  assert.deepEqual(r.pos, [[0, 'A'], [0.08, 'A'], [0.09, 'A–E'], [0.5, 'A–E'], [0.92, 'E'], [1.08, 'E'], [1.5, 'E–I'],
    [2, 'I'], [2.93, 'O'], [3.5, 'O–U'], [3.95, 'U'], [4, 'U']]);
  assert.deepEqual(r.shift, ['-24.0 st', '-3.5 st', '+0.0 st', '+0.5 st', '+24.0 st']);
  assert.deepEqual(r.spread, ['0.50×', '0.71×', '1.00×', '1.41×', '2.00×']);
  assert.deepEqual(r.percents, ['163%', '75%', '40%', '0%']);
  assert.equal(r.curves, 12 + 5 + 5 + 4);
  assert.deepEqual(page.errors, []);
});

// The buttons set the page variable and restyle both buttons with the panel's colours; the curve and
// the signature follow the topology.
test('topology buttons: the page variable, both buttons restyled, the drawings follow', async () => {
  const page = await freshPage();
  const state = () => page.evaluate(() => ({
    mode: _vowelFilterMode,
    buttons: ['vowelModePeaking', 'vowelModeBandpass'].map((id) => {
      const b = document.getElementById(id);
      return [b.classList.contains('active'), b.style.borderColor, b.style.backgroundColor, b.style.color];
    }),
    curve: _vfPixels('vowelFormantCanvas').image,
    sig: _vfPixels('vowelSig').image,
  }));
  const on = [true, 'rgba(119, 102, 255, 0.5)', 'rgba(119, 102, 255, 0.25)', 'rgb(184, 170, 255)'];
  const off = [false, 'rgba(119, 102, 255, 0.2)', 'rgba(255, 255, 255, 0.04)', 'rgba(255, 255, 255, 0.7)'];
  const start = await state();
  assert.deepEqual([start.mode, start.buttons], ['peaking', [on, off]]);
  await page.click('#vowelModeBandpass');
  const bp = await state();
  assert.deepEqual([bp.mode, bp.buttons], ['bandpass', [off, on]]);
  assert.notEqual(bp.curve, start.curve);
  assert.notEqual(bp.sig, start.sig);
  await page.evaluate(() => setVowelFilterMode('peaking'));
  const back = await state();
  assert.deepEqual([back.mode, back.buttons, back.curve, back.sig], ['peaking', [on, off], start.curve, start.sig]);
  assert.deepEqual(page.errors, []);
});

// Start-up draws the curve at the panel's width; a position passed in draws what the slider at that
// position draws, without moving the slider; each setting draws its own curve.
test('formant curve: drawn at start-up, a passed position without moving the slider', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const canvas = document.getElementById('vowelFormantCanvas');
    const atStart = _vfPixels('vowelFormantCanvas');
    const startImage = atStart.image;
    _rt.control('vowelPos', 2.6);
    drawVowelFormantCurve();
    const bySlider = _vfPixels('vowelFormantCanvas').image;
    _rt.control('vowelPos', 0);
    drawVowelFormantCurve(2.6);
    const byOverride = _vfPixels('vowelFormantCanvas').image;
    const sliderAfter = document.getElementById('vowelPos').value;
    drawVowelFormantCurve();
    const again = _vfPixels('vowelFormantCanvas').image;
    const images = new Set([again]);
    for (const [id, v] of [['vowelFormantShift', 7], ['vowelCentreFreq', -12], ['vowelResonance', 250]]) {
      _rt.control(id, v);
      drawVowelFormantCurve();
      images.add(_vfPixels('vowelFormantCanvas').image);
    }
    return { inked: atStart.inked, size: [canvas.width, canvas.height], width: canvas.clientWidth,
      overrideIsSlider: bySlider === byOverride, differs: bySlider !== startImage, sliderAfter,
      backAtStart: again === startImage, distinct: images.size };
  });
  assert.equal(r.inked, r.size[0] * r.size[1], 'the background covers the canvas');
  assert.deepEqual(r.size, [r.width, 72]);
  assert.deepEqual([r.overrideIsSlider, r.differs, r.sliderAfter, r.backAtStart], [true, true, '0', true]);
  assert.equal(r.distinct, 4);
  assert.deepEqual(page.errors, []);
});

// The signature is drawn at start-up; a missing control or one that is not a number draws what the
// control at its fallback draws (position 0, shift 0, spread 0, mix 100); mix 0 leaves the canvas
// clear; drawing changes no control.
test('signature: drawn at start-up, fallbacks for missing and non-number controls, clear at mix 0', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const atStart = _vfPixels('vowelSig').inked;
    const fallbacks = { vowelPos: 0, vowelFormantShift: 0, vowelCentreFreq: 0, vowelMix: 100 };
    const moved = { vowelPos: 2.4, vowelFormantShift: 5, vowelCentreFreq: 10, vowelMix: 60 };
    const out = {};
    for (const [id, fallback] of Object.entries(fallbacks)) {
      _vfSet(moved);
      _rt.control(id, fallback);
      _drawVowelSig();
      const want = _vfPixels('vowelSig').image;
      _vfSet(moved);
      const el = document.getElementById(id);
      const parent = el.parentNode, next = el.nextSibling;
      el.remove();
      _drawVowelSig();
      const missing = _vfPixels('vowelSig').image;
      parent.insertBefore(el, next);
      el.type = 'text';
      el.value = 'not a number';
      _drawVowelSig();
      const notANumber = _vfPixels('vowelSig').image;
      el.type = 'range';
      _rt.control(id, moved[id]);
      _drawVowelSig();
      const movedImage = _vfPixels('vowelSig').image;
      out[id] = { missing: missing === want, notANumber: notANumber === want, movedDiffers: movedImage !== want };
    }
    _vfSet({ vowelPos: 1.7, vowelMix: 0 });
    const before = JSON.stringify([_vfControls(), _vowelFilterMode]);
    _drawVowelSig();
    const mixZero = _vfPixels('vowelSig').inked;
    const unchanged = JSON.stringify([_vfControls(), _vowelFilterMode]) === before;
    _vfSet({ vowelMix: 100 });
    _drawVowelSig();
    return { atStart, out, mixZero, unchanged, inkedAtFull: _vfPixels('vowelSig').inked };
  });
  assert.ok(r.atStart > 100, String(r.atStart));
  for (const [id, c] of Object.entries(r.out)) {
    assert.deepEqual(c, { missing: true, notANumber: true, movedDiffers: true }, id);
  }
  assert.equal(r.mixZero, 0);
  assert.equal(r.unchanged, true);
  assert.ok(r.inkedAtFull > 100);
  assert.deepEqual(page.errors, []);
});

// Mix 0 leaves the wire bit-exact (even with an offset the DC removal would take); a steady sine at
// 800 Hz (F1 of "A") comes out with the peaking chain's gain there, 15.79 dB, and its mean taken off;
// the band-pass topology is what the page variable chose.
test('the stage in place on a wire: mix 0 untouched, the designed gain at F1, the topology from the page', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const n = 44100;
    const sine = new Float32Array(n).map((_, i) => 0.05 * Math.sin((2 * Math.PI * 800 * i) / 44100));
    const [l, rr] = await _vfRun(sine, sine, 44100);
    let s = 0, c = 0;
    for (let i = n / 2; i < n; i++) {
      s += l[i] * Math.sin((2 * Math.PI * 800 * i) / 44100);
      c += l[i] * Math.cos((2 * Math.PI * 800 * i) / 44100);
    }
    const gainDb = 20 * Math.log10((2 * Math.hypot(s, c)) / (n / 2) / 0.05);
    const noise = [_rt.noise(4000, 3), _rt.noise(4000, 4)].map((a) => a.map((v) => v + 0.25));
    const peaking = await _vfRun(noise[0], noise[1], 44100);
    setVowelFilterMode('bandpass');
    const bandpass = await _vfRun(noise[0], noise[1], 44100);
    const mean = (a) => a.reduce((x, y) => x + y, 0) / a.length;
    _rt.control('vowelMix', 0);
    _rt.control('vowelFeedback', 75);
    const dry = await _vfRun(noise[0], noise[1], 44100);
    return {
      gainDb, channelsAlike: _rt.maxAbsDiff(l, rr),
      topologies: _rt.maxAbsDiff(peaking[0], bandpass[0]), means: [mean(peaking[0]), mean(bandpass[1])],
      dryExact: dry[0].every((v, i) => v === noise[0][i]) && dry[1].every((v, i) => v === noise[1][i]),
    };
  });
  assert.ok(Math.abs(r.gainDb - 15.79) < 0.02, String(r.gainDb));
  assert.equal(r.channelsAlike, 0);
  assert.ok(r.topologies > 0.05, String(r.topologies));
  for (const m of r.means) assert.ok(Math.abs(m) < 1e-6, String(m));
  assert.equal(r.dryExact, true);
  assert.deepEqual(page.errors, []);
});

// Flat lanes at the levels the static controls hold render what the controls render, so each lane
// reaches the core in its own units (position 4y, shift and spread and resonance and stereo in slider
// units, feedback 75y percent, mix a fraction); a different position lane does not match; a mix
// lane of 0 gives the chain without the layer.
test('lanes reach the core in their own units through processAudio', async () => {
  const page = await freshPage();
  // 4 x 0.5 = 2; -24 + 48 x 0.625 = 6 st; 48 x 0.75 - 24 = 12; 25 + 275 x 0.4 = 135 %; 75 x 0.4 = 30 %;
  // 100 x 0.5 = 50 %; mix 0.6.
  const r = await page.evaluate(() => _rt.lanesAgainstControls({ layer: 'vowelfilter',
    controls: { vowelPos: 2, vowelFormantShift: 6, vowelCentreFreq: 12, vowelResonance: 135, vowelFeedback: 30,
      vowelStereoSpread: 50, vowelMix: 60 },
    lanes: { vowelPos: 0.5, vowelFormantShift: 0.625, vowelCentreFreq: 0.75, vowelResonance: 0.4, vowelFeedback: 0.4,
      vowelStereoSpread: 0.5, vowelMix: 0.6 },
    contrary: { vowelPos: 0, vowelFormantShift: -12, vowelCentreFreq: -24, vowelResonance: 300, vowelFeedback: 0,
      vowelStereoSpread: 0, vowelMix: 100 },
    other: ['vowelPos', 0.9], mixOff: { vowelMix: 0 } }));
  assertLanesAgainstControls(r, 1e-4);
  assert.deepEqual(page.errors, []);
});

// Each control alone at its minimum and at its maximum (the others at their defaults), and all at
// their tops and bottoms together, in both topologies, on noise and on an impulse: finite and
// bounded (four sections of at most +14 dB, or four band-passes weighted at most 5, on an input and
// a saturated feedback below 2). Then the same ends through a render with every lane automated at
// its bottom and at its top.
test('every control at its minimum and at its maximum renders a finite result', async () => {
  const page = await freshPage();
  const cases = [
    { vowelPos: 0 }, { vowelPos: 4 }, { vowelFormantShift: -24 }, { vowelFormantShift: 24 }, { vowelCentreFreq: -24 },
    { vowelCentreFreq: 24 }, { vowelResonance: 25 }, { vowelResonance: 300 }, { vowelFeedback: 0 },
    { vowelFeedback: 75 }, { vowelStereoSpread: 0 }, { vowelStereoSpread: 100 }, { vowelMix: 0 }, { vowelMix: 100 },
    { vowelPos: 4, vowelFormantShift: 24, vowelCentreFreq: 24, vowelResonance: 300, vowelFeedback: 75,
      vowelStereoSpread: 100, vowelMix: 100 },
    { vowelPos: 0, vowelFormantShift: -24, vowelCentreFreq: -24, vowelResonance: 300, vowelFeedback: 75,
      vowelStereoSpread: 100, vowelMix: 100 },
  ];
  const r = await page.evaluate(async ({ list, defaults }) => {
    const out = [];
    const check = (label, channels) => out.push({ label, finite: channels.every((ch) => ch.every(Number.isFinite)),
      bounded: channels.every((ch) => _rt.peak(ch) < 200) });
    for (const c of list) {
      _vfSet({ ...defaults, ...c });
      for (const mode of ['peaking', 'bandpass']) {
        setVowelFilterMode(mode);
        const n = 48000;
        const noise = await _vfRun(_rt.noise(n, 1, 1), _rt.noise(n, 2, 1), 48000);
        const imp = await _vfRun(_rt.impulse(n), _rt.impulse(n), 48000);
        check(mode + ' ' + JSON.stringify(c), [...noise, ...imp]);
      }
    }
    originalBuffer = _rt.sine({ seconds: 0.3, sr: 48000, freq: 200 });
    toggleLayer('vowelfilter');
    for (const y of [0, 1]) {
      for (const key of Object.keys(defaults)) _rt.flatLane(key, y);
      for (const mode of ['peaking', 'bandpass']) {
        setVowelFilterMode(mode);
        await processAudio();
        check('lanes at ' + y + ' ' + mode, _procChannelData);
      }
    }
    return out;
  }, { list: cases, defaults: DEFAULTS });
  assert.equal(r.length, cases.length * 2 + 4);
  for (const c of r) assert.deepEqual([c.finite, c.bounded], [true, true], c.label);
  assert.deepEqual(page.errors, []);
});

// A preset record and a settings snapshot restore the topology through its setter (page variable,
// both buttons restyled, the curve redrawn) and collect it back.
test('a preset record and a settings snapshot restore the topology through its setter', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const state = () => ({
      mode: _vowelFilterMode,
      active: [...document.querySelectorAll('.vowel-mode-btn.active')].map((b) => b.dataset.mode),
      bandpassText: document.getElementById('vowelModeBandpass').style.color,
      curve: _vfPixels('vowelFormantCanvas').image,
    });
    const start = state();
    _presetApplyGroups(['Vowel filter'], { vowelPos: 3, vowelFilterMode: 'bandpass' });
    const preset = state();
    const collected = _collectPresetSettings();
    _projApplySettings({ vowelFilterMode: 'peaking' }, { whole: false });
    const snapshot = state();
    const settings = _projCollectSettings();
    _projApplySettings({ vowelFilterMode: 'bandpass' }, { whole: false });
    const again = _projCollectSettings().vowelFilterMode;
    return { start, preset, collected: [collected.vowelFilterMode, collected.vowelPos], snapshot,
      settings: settings.vowelFilterMode, again };
  });
  assert.deepEqual([r.preset.mode, r.preset.active, r.preset.bandpassText], ['bandpass', ['bandpass'], 'rgb(184, 170, 255)']);
  assert.notEqual(r.preset.curve, r.start.curve);
  assert.deepEqual(r.collected, ['bandpass', '3']);
  assert.deepEqual([r.snapshot.mode, r.snapshot.active, r.snapshot.bandpassText],
    ['peaking', ['peaking'], 'rgba(255, 255, 255, 0.7)']);
  assert.equal(r.settings, 'peaking');
  assert.equal(r.again, 'bandpass');
  assert.deepEqual(page.errors, []);
});
