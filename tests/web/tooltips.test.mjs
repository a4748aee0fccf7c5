// Tooltips and slider entry with real pointer and key events: the value tooltip over a slider's
// thumb, the description tooltip (its delay, placement, lookup, the switch and its preference), a
// typed value after a double-click and the right-click reset with its exclusions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';

const env = usePage();
const VIEW = { width: 1440, height: 900 };

const box = (page, selector) => page.$eval(selector, (el) => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
});
// An element's box once it has stopped moving: the same place over five animation frames, since
// start-up layout (late panel set-up, the drawer's padding) can still shift the page after a scroll.
async function stableBox(page, selector) {
  for (;;) {
    const still = await page.$eval(selector, (el) => new Promise((resolve) => {
      const at = () => { const r = el.getBoundingClientRect(); return r.left + ',' + r.top; };
      const first = at();
      let frames = 0;
      const step = () => {
        if (at() !== first) resolve(false);
        else if (++frames >= 5) resolve(true);
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    }));
    if (still) return box(page, selector);
  }
}
const visible = (id) => document.getElementById(id).classList.contains('visible');
// Waits until the tooltip has finished fading and rising into place.
const settled = (page, id) => page.waitForFunction((tid) => document.getElementById(tid).getAnimations().length === 0, id);

const MODULE_TEXT = {
  reverb: 'The heart of the reverse-reverb engine. Shapes the virtual acoustic space the source is reversed into, controlling room size, reflection density, diffusion, damping, and the curvature of the reverse build swell.',
};

// Records the input and change events that reach a control, in order.
function recordEvents(page, id) {
  return page.evaluate((cid) => {
    window.__events = [];
    const el = document.getElementById(cid);
    for (const type of ['input', 'change']) el.addEventListener(type, () => window.__events.push(type + ':' + el.value));
  }, id);
}

test('the value tooltip sits centred over the thumb, 10 px above the slider, and follows input', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: VIEW } });
  await page.evaluate(() => {
    const el = document.getElementById('masterVolume');
    el.style.cssText = 'position: fixed; left: 100px; top: 400px; width: 200px; margin: 0; z-index: 50';
    el.value = '25';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  const slider = await box(page, '#masterVolume');
  assert.deepEqual([slider.left, slider.width], [100, 200]);
  await page.mouse.move(150, slider.top + slider.height / 2);
  await page.waitForFunction(visible, 'sliderTooltip');
  let tip = await box(page, '#sliderTooltip');
  assert.ok(Math.abs((tip.left + tip.right) / 2 - 153.25) < 0.01, `centre ${(tip.left + tip.right) / 2}`);
  assert.ok(Math.abs(tip.bottom - (slider.top - 10)) < 0.01, `bottom ${tip.bottom}, slider top ${slider.top}`);
  assert.equal(await page.textContent('#sliderTooltip'), '25%');

  // A key press moves the thumb; the tooltip follows with the label's new text.
  await page.focus('#masterVolume');
  await page.keyboard.press('ArrowRight');
  tip = await box(page, '#sliderTooltip');
  assert.equal(await page.textContent('#sliderTooltip'), '26%');
  // Layout keeps positions in 1/64 px.
  assert.ok(Math.abs((tip.left + tip.right) / 2 - (100 + 6.5 + 0.26 * 187)) <= 1 / 64, `centre ${(tip.left + tip.right) / 2}`);

  await page.mouse.move(700, 60);
  await page.waitForFunction((id) => !document.getElementById(id).classList.contains('visible'), 'sliderTooltip');
  // Input the page raises on a slider away from the pointer (a restore, a preset) shows nothing.
  await page.evaluate(() => {
    const el = document.getElementById('originalMix');
    el.value = '30';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal(await page.evaluate(visible, 'sliderTooltip'), false);
  assert.deepEqual(page.errors, []);
});

test('the description tooltip near the bottom-right corner opens up and to the left of the pointer', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: VIEW } });
  // The BPM label moved under the pointer's spot (above the transport drawer there), and the
  // tooltip held at 256 × 60.
  await page.evaluate(() => {
    document.querySelector('label[for="bpm"]').style.cssText =
      'position: fixed; left: 1380px; top: 870px; width: 40px; height: 20px; overflow: hidden; z-index: 2050';
    document.getElementById('paramTooltip').style.cssText = 'width: 256px; height: 60px; box-sizing: border-box';
  });
  await page.mouse.move(1400, 880);
  await page.waitForFunction(visible, 'paramTooltip');
  await settled(page, 'paramTooltip');
  const tip = await box(page, '#paramTooltip');
  assert.deepEqual([tip.left, tip.top, tip.width, tip.height], [1130, 806, 256, 60]);
  assert.equal(await page.textContent('#paramTooltip .pt-title'), 'BPM');
  assert.match(await page.textContent('#paramTooltip .pt-desc'), /^Project tempo in beats per minute\./);
  // Any scroll hides it.
  await page.mouse.wheel(0, 200);
  await page.waitForFunction((id) => !document.getElementById(id).classList.contains('visible'), 'paramTooltip');

  const placed = await page.evaluate(() => [
    vlmTipPlace(1400, 880, 256, 60, 1440, 900),
    vlmTipPlace(300, 200, 256, 60, 1440, 900),
    vlmTipPlace(200, 100, 256, 60, 300, 900),
    vlmTipPlace(20, 10, 256, 895, 1440, 900),
  ]);
  assert.deepEqual(placed, [{ left: 1130, top: 806 }, { left: 318, top: 218 }, { left: 8, top: 118 }, { left: 38, top: 8 }]);
});

test('a panel header shows its description after half a second; leaving early or a press shows nothing', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: VIEW } });
  // Over a label and off again before the delay: the pending tooltip is cancelled.
  const label = await stableBox(page, 'label[for="masterVolume"]');
  await page.mouse.move(Math.round(label.left + 3), Math.round(label.top + 3));
  assert.equal(await page.evaluate(() => _ptTimer !== null), true);
  await page.mouse.move(200, 330);
  assert.deepEqual(await page.evaluate(() => [_ptTimer, _ptTracked]), [null, null]);
  assert.equal(await page.evaluate(visible, 'paramTooltip'), false);

  await page.evaluate(() => {
    document.getElementById('reverbPanel').scrollIntoView();
    const tip = document.getElementById('paramTooltip');
    document.addEventListener('mouseover', () => { window.__overAt = performance.now(); }, { capture: true, once: true });
    new MutationObserver(() => { if (tip.classList.contains('visible') && !window.__shownAt) window.__shownAt = performance.now(); })
      .observe(tip, { attributes: true });
  });
  const header = await stableBox(page, '#reverbPanel .effect-panel-title');
  const y = Math.round(header.top + header.height / 2);
  await page.mouse.move(Math.round(header.left + 5), y);
  assert.ok(await page.evaluate(([px, py]) => !!document.elementFromPoint(px, py).closest('#reverbPanel .effect-panel-header'),
    [Math.round(header.left + 5), y]), 'the pointer is over the header');
  await page.waitForFunction(visible, 'paramTooltip');
  const delay = await page.evaluate(() => window.__shownAt - window.__overAt);
  assert.ok(delay >= 499, `shown ${delay} ms after the pointer came`);
  await settled(page, 'paramTooltip');
  assert.equal(await page.textContent('#paramTooltip .pt-title'), 'Core Reverb');
  assert.ok((await box(page, '#paramTooltip')).width <= 256);
  // It follows the pointer while it stays over the header.
  const x = Math.round(header.left + 25);
  await page.mouse.move(x, y);
  assert.equal((await box(page, '#paramTooltip')).left, x + 18);
  // A press anywhere hides it.
  await page.mouse.down();
  assert.equal(await page.evaluate(visible, 'paramTooltip'), false);
  await page.mouse.up();
});

test('the Hover Tips switch turns descriptions off, stores the preference and relabels its button; start-up restores it', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: VIEW } });
  const flip = () => page.evaluate(() => {
    toggleParamTooltips();
    const btn = document.getElementById('paramTipToggle');
    return { on: _paramTooltipsEnabled, stored: JSON.parse(localStorage.getItem('vlm_prefs_v1')).hoverTips,
      text: btn.textContent, active: btn.classList.contains('active') };
  });
  await page.evaluate(() => {
    const btn = document.createElement('button');
    btn.id = 'paramTipToggle';
    document.body.appendChild(btn);
  });
  assert.deepEqual(await flip(), { on: false, stored: false, text: 'ⓘ Hover Tips Off', active: false });
  const label = await box(page, 'label[for="masterVolume"]');
  await page.mouse.move(label.left + 3, label.top + 3);
  await page.waitForFunction(() => _ptTimer === null && _ptTracked !== null);
  assert.equal(await page.evaluate(visible, 'paramTooltip'), false);
  assert.deepEqual(await flip(), { on: true, stored: true, text: 'ⓘ Hover Tips On', active: true });

  const context = await env.session.browser.newContext({ viewport: VIEW });
  env.session.contexts.add(context);
  await context.addInitScript(() => localStorage.setItem('vlm_prefs_v1', JSON.stringify({ hoverTips: false })));
  const restored = await context.newPage();
  await restored.goto(env.session.baseUrl + '/');
  await restored.waitForFunction(() => window.vlmBooted === true);
  assert.equal(await restored.evaluate(() => _paramTooltipsEnabled), false);
});

test('descriptions are found from a panel header, a strip heading, a control\'s label or a group heading', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const at = (selector) => {
      const el = _ptEligible(document.querySelector(selector));
      return el ? vlmTipText(el) : null;
    };
    const heading = [...document.querySelectorAll('#chorusPanel .fx-label')].find((el) => el.textContent === 'Shape');
    return {
      header: at('#reverbPanel .effect-panel-title'),
      headerCanvas: at('#reverbSig'),
      automation: at('#automPanel .autom-panel-title'),
      strip: at('#timingSyncCol .timing-col-title'),
      master: at('#topPane-master .mstr-title'),
      bpm: at('#bpmValue'),
      type: at('label[for="distortionType"]'),
      vowel: at('label[for="vowelFeedback"]'),
      shape: vlmTipText(_ptEligible(heading)),
      noEntry: at('label[for="irLength"]'),
      remapper: at('#posmapPanel .effect-panel-title'),
      body: _ptEligible(document.getElementById('decay')),
    };
  });
  assert.deepEqual(r.header, { title: 'Core Reverb', desc: MODULE_TEXT.reverb });
  assert.deepEqual(r.headerCanvas, r.header);
  assert.equal(r.automation.title, 'Parameter Automation');
  assert.equal(r.strip.title, 'Timing & Sync');
  assert.equal(r.master.title, 'Master Controls');
  assert.equal(r.bpm.title, 'BPM');
  assert.deepEqual(r.type, { title: 'Type', desc: 'The waveshaping curve applied. Soft clip is warm and musical; hard clip is aggressive; foldback creates extreme harmonic distortion with a bright, raspy character.' });
  assert.equal(r.vowel.title, 'Formant Feedback');
  assert.equal(r.shape.title, 'Shape');
  assert.equal(r.noEntry, null);
  assert.equal(r.remapper, null);
  assert.equal(r.body, null);
});

test('every parameter description names a control of the page, in panel order, with a title and a text', async () => {
  const listed = ('masterVolume originalMix bpm tailLength silenceTail decay reverseBuild buildShape density preDelay diffusion '
    + 'reverbMod highDamp lowDamp reverbMix delayTime feedback pingPong delayMix grainSize grainDensity grainRandom '
    + 'grainReverse grainPitchScatter grainPanSpread grainSpray granularMix pitchShift timeStretch pitchMix pitchGrainSize '
    + 'pitchOverlap pitchTiming pitchWindow combFreq combResonance combFeedback combMix shimmerPitch shimmerDecay '
    + 'shimmerDensity shimmerFeedback shimmerTilt shimmerMix distortion distortionType distortionTone distortionDownsample '
    + 'distortionGain distortionMix ultraFlangeDelay ultraShiftDelay ultraShiftHz ultraDispersion ultraDispFreq '
    + 'ultraResonance ultraFeedback ultraMix hyperLfoRate hyperLfoAmtA hyperLfoAmtB hyperLfoPhase hyperCrossFb '
    + 'hyperPathASpread hyperPathBSpread chorusRate chorusDepth chorusVoices chorusWidth chorusPreDelay chorusFeedback '
    + 'chorusTone chorusShape chorusPhaseMode chorusMix ringFreq ringShape ringLfoRate ringLfoDepth ringMix ringStereo '
    + 'bodeFreq bodeDelay bodeFeedback bodeHpf bodeLpf bodeMix hpf lpf filterSweep hpfResonance lpfResonance sweepOscRate '
    + 'sweepDirection sweepTarget sweepShape stereoWidth spatialMove spatialMoveRate spatialMovePhase spatialMoveWave '
    + 'modDepth modRate vowelFeedback').split(' ');
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => ({
    keys: Object.keys(PARAM_TOOLTIPS),
    missing: Object.keys(PARAM_TOOLTIPS).filter((id) => !document.querySelector(`#${id}:is(input, select)`)),
    empty: Object.entries(PARAM_TOOLTIPS).filter(([, e]) => !e.title || e.desc.length < 40).map(([id]) => id),
    modules: Object.keys(MODULE_TOOLTIPS).length,
    // Every effect panel of the page whose title has a description.
    untitled: [...document.querySelectorAll('#effectsGrid .control-panel')].map((p) => _pcTitle(p))
      .filter((t) => !(t in MODULE_TOOLTIPS)).sort(),
  }));
  assert.deepEqual(r.keys, listed);
  assert.deepEqual(r.missing, []);
  assert.deepEqual(r.empty, []);
  assert.equal(r.modules, 19);
  // The three panels the descriptions do not cover (they came after them).
  assert.deepEqual(r.untitled, ['Bode Frequency Shifter', 'Spectral Freeze', 'Vowel Formant Filter']);
});

test('a typed value: the field opens over the thumb, and Enter, leaving or Escape decide what is set', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: VIEW } });
  await expandPanel(page, 'reverbPanel');
  await page.evaluate(() => document.getElementById('density').scrollIntoView({ block: 'center' }));
  // [typed, how it ends, the value the slider then holds (null: what it held)]
  const cases = [['999', 'Enter', '100'], ['-5', 'Enter', '0'], ['42', 'blur', '42'], ['7', 'Escape', null], ['', 'Enter', null]];
  await recordEvents(page, 'density');
  for (const [typed, end, want] of cases) {
    const slider = await box(page, '#density');
    await page.mouse.dblclick(slider.left + slider.width * 0.6, slider.top + slider.height / 2);
    await page.waitForFunction(visible, 'sliderValueEntry');
    const open = await page.evaluate(() => {
      const f = document.getElementById('sliderValueEntry');
      const s = document.getElementById('density');
      const r = f.getBoundingClientRect();
      const sr = s.getBoundingClientRect();
      return { focused: document.activeElement === f, value: f.value, held: s.value, range: [f.min, f.max, f.step],
        centre: (r.left + r.right) / 2, thumb: vlmSliderThumbX(sr.left, sr.width, Number(s.value), 0, 100),
        rise: sr.top + sr.height / 2 - r.top, tip: document.getElementById('sliderTooltip').classList.contains('visible') };
    });
    assert.equal(open.focused, true);
    assert.equal(open.value, open.held);
    assert.deepEqual(open.range, ['0', '100', '1']);
    assert.ok(Math.abs(open.centre - open.thumb) < 0.01 && Math.abs(open.rise - 38) < 0.01, JSON.stringify(open));
    assert.equal(open.tip, false);
    await page.evaluate(() => { window.__events = []; });
    await page.keyboard.press('Control+A');
    if (typed) await page.keyboard.type(typed);
    else await page.keyboard.press('Delete');
    if (end === 'blur') await page.mouse.click(700, 20);
    else await page.keyboard.press(end);
    await page.waitForFunction((id) => !document.getElementById(id).classList.contains('visible'), 'sliderValueEntry');
    const after = await page.evaluate(() => ({ value: document.getElementById('density').value, events: window.__events,
      label: document.getElementById('densityValue').textContent }));
    if (want === null) {
      assert.deepEqual([after.value, after.events], [open.held, []], `${typed} ${end}`);
    } else {
      assert.deepEqual(after, { value: want, events: ['input:' + want, 'change:' + want], label: want + '%' }, `${typed} ${end}`);
    }
  }
  assert.deepEqual(page.errors, []);
});

test('a right-click returns an effect slider to its markup default; the tempo and render-length sliders keep theirs', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: VIEW } });
  await expandPanel(page, 'reverbPanel');
  await page.evaluate(() => {
    const probe = document.createElement('input');
    probe.type = 'range';
    probe.id = 'probeWmc';
    probe.className = 'wmc-slider';
    probe.defaultValue = '10';
    probe.value = '90';
    probe.style.cssText = 'position: fixed; left: 600px; top: 300px; width: 200px; z-index: 50';
    document.body.appendChild(probe);
    window.__menus = [];
    window.addEventListener('contextmenu', (e) => window.__menus.push(e.target.id + ':' + e.defaultPrevented));
    for (const [id, v] of [['decay', '7.5'], ['bpm', '150'], ['tailLength', '4'], ['silenceTail', '2']]) {
      const el = document.getElementById(id);
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await recordEvents(page, 'decay');
  for (const id of ['decay', 'bpm', 'tailLength', 'silenceTail', 'probeWmc']) {
    await page.evaluate((cid) => document.getElementById(cid).scrollIntoView({ block: 'center' }), id);
    await page.click('#' + id, { button: 'right' });
  }
  const r = await page.evaluate(() => ({
    values: ['decay', 'bpm', 'tailLength', 'silenceTail', 'probeWmc'].map((id) => document.getElementById(id).value),
    events: window.__events, menus: window.__menus, label: document.getElementById('decayValue').textContent,
  }));
  assert.deepEqual(r.values, ['3', '150', '4', '2', '90']);
  assert.deepEqual(r.events, ['input:3', 'change:3']);
  assert.equal(r.label, '3.0 s');
  assert.deepEqual(r.menus, ['decay:true', 'bpm:false', 'tailLength:false', 'silenceTail:false', 'probeWmc:false']);
  // No typed value either.
  const bpm = await box(page, '#bpm');
  await page.mouse.dblclick(bpm.left + 10, bpm.top + bpm.height / 2);
  assert.equal(await page.evaluate(visible, 'sliderValueEntry'), false);
});
