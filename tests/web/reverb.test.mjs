// The Core Reverb panel, the effect-panel framework and the reverb layer in real renders
// (headless Chromium, the built page and core).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'reverbPanel');
  return page;
}

test('value labels after start-up and the build-shape words', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    const start = { shape: text('buildShapeValue'), decay: text('decayValue'), bpm: text('bpmValue'),
      tail: text('tailLengthValue'), silence: text('silenceTailValue'), pre: text('preDelayValue'),
      shelf: text('irHiShelfValue'), status: text('irLoadStatus') };
    const words = {};
    for (const v of [0, 24, 25, 49, 50, 74, 75, 100]) {
      const el = document.getElementById('buildShape');
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      words[v] = text('buildShapeValue');
    }
    const decay = document.getElementById('decay');
    decay.value = '2.5';
    decay.dispatchEvent(new Event('input', { bubbles: true }));
    return { start, words, decay: text('decayValue') };
  });
  assert.deepEqual(r.start, { shape: 'Aggressive', decay: '3.0 s', bpm: '120.000', tail: 'None',
    silence: '0.000 s (0.0 beats)', pre: '0 ms', shelf: '0 dB', status: 'Loading IR…' });
  assert.deepEqual(r.words, { 0: 'Gradual', 24: 'Gradual', 25: 'Smooth', 49: 'Smooth', 50: 'Aggressive',
    74: 'Aggressive', 75: 'Explosive', 100: 'Explosive' });
  assert.equal(r.decay, '2.5 s');
  assert.deepEqual(page.errors, []);
});

test('note setters at the current tempo: decay, tail, silence, silence to the bar', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    const val = (id) => parseFloat(document.getElementById(id).value);
    const out = {};
    setBPM(60);
    setDecayByNote('4/1');
    out.decay4bars = text('decayValue');
    setDecayByNote('1/2');
    out.decayHalf = text('decayValue');
    setDecayByNote('bogus');
    out.decayOther = text('decayValue');
    setBPM(300);
    setDecayByNote('1/8');
    out.decayFast = text('decayValue');
    setBPM(60);
    setTailByNote('16/1');
    out.tail16 = val('tailLength');
    setTailByNote('1/64');   // not a tail key: one second
    out.tail64 = val('tailLength');
    setBPM(120);
    setTailByNote('1/4D');
    out.tailDotted = text('tailLengthValue');
    setTailByNote('0');
    out.tailNone = text('tailLengthValue');
    setSilenceTailByNote('2/1');
    out.silence2 = text('silenceTailValue');
    setSilenceTailByNote('9/9');
    out.silenceOther = val('silenceTail');
    originalBuffer = _rt.sine({ seconds: 3, sr: 48000 });
    setSilenceTailToBar();
    out.toBar = val('silenceTail');
    document.getElementById('tailLength').value = '1';
    setSilenceTailToBar();   // 3 s + 1 s = two whole bars
    out.onBar = val('silenceTail');
    return out;
  });
  assert.equal(r.decay4bars, '10.0 s');
  assert.equal(r.decayHalf, '2.0 s');
  assert.equal(r.decayOther, '3.0 s');
  assert.equal(r.decayFast, '0.1 s');
  assert.equal(r.tail16, 32);
  assert.equal(r.tail64, 1);
  assert.equal(r.tailDotted, '0.750 s (1.50 beats)');
  assert.equal(r.tailNone, 'None');
  assert.equal(r.silence2, '4.000 s (8.0 beats)');
  assert.equal(r.silenceOther, 0);
  assert.ok(Math.abs(r.toBar - 1.0) < 1e-9, String(r.toBar));
  assert.equal(r.onBar, 0);
  assert.deepEqual(page.errors, []);
});

test('tempo field clamps on every keystroke and shows the clamped value on Enter', async () => {
  const page = await freshPage();
  const field = page.locator('#bpmInput');
  await field.fill('500');
  assert.equal(await page.evaluate(() => document.getElementById('bpm').value), '300');
  assert.equal(await field.inputValue(), '500');  // the text stays as typed until committed
  await field.press('Enter');
  await page.waitForFunction(() => document.getElementById('bpmInput').value === '300.000', null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => document.getElementById('bpmValue').textContent), '300.000');
  await field.fill('');
  assert.equal(await page.evaluate(() => document.getElementById('bpm').value), '60');
  await field.fill('14');
  assert.equal(await page.evaluate(() => document.getElementById('bpm').value), '60');
  await field.fill('140');
  assert.equal(await page.evaluate(() => document.getElementById('bpm').value), '140');
  const r = await page.evaluate(() => {
    setBPM(299.5);
    incrementBPM(1);
    const up = document.getElementById('bpmInput').value;
    document.getElementById('bpmDown').click();
    return { up, down: document.getElementById('bpmInput').value, label: document.getElementById('bpmValue').textContent };
  });
  assert.deepEqual(r, { up: '300.000', down: '299.000', label: '299.000' });
  await page.click('[data-bpm-preset="101.25"]');
  assert.equal(await page.evaluate(() => document.getElementById('bpmValue').textContent), '101.250');
  assert.deepEqual(page.errors, []);
});

test('power switch: four indications, arming, shimmer toast only when switched on with Auto Process', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    // The module list's power buttons.
    const power = document.getElementById('automPower-reverb');
    let triggers = 0;
    const toasts = [];
    window._triggerAutoProcess = () => { triggers++; };
    window._projShowToast = (t) => toasts.push(t);
    window._autoProcessEnabled = true;
    document.getElementById('reverbToggle').click();
    const on = {
      state: layerStates.reverb,
      toggle: document.getElementById('reverbToggle').classList.contains('active'),
      controls: document.getElementById('reverbControls').classList.contains('active'),
      panelInactive: document.getElementById('reverbPanel').classList.contains('panel-inactive'),
      power: power.classList.contains('active'),
      armed: window._autoProcessDragActive === true,
      triggers,
    };
    toggleLayer('reverb');
    const off = {
      state: layerStates.reverb,
      toggle: document.getElementById('reverbToggle').classList.contains('active'),
      panelInactive: document.getElementById('reverbPanel').classList.contains('panel-inactive'),
      power: power.classList.contains('active'),
    };
    toggleLayer('shimmer');
    toggleLayer('shimmer');
    window._autoProcessEnabled = false;
    toggleLayer('shimmer');
    layerStates.delay = true;
    const dot = document.getElementById('automPower-delay');
    syncProcessDotStates();
    return { on, off, toasts, dot: dot.classList.contains('active'), triggers };
  });
  assert.deepEqual(r.on, { state: true, toggle: true, controls: true, panelInactive: false, power: true, armed: true,
    triggers: 1 });
  assert.deepEqual(r.off, { state: false, toggle: false, panelInactive: true, power: false });
  assert.deepEqual(r.toasts, ['⚠ Shimmer is slow. Auto Process may lag with this module on']);
  assert.equal(r.dot, true);
  assert.equal(r.triggers, 5);
  assert.deepEqual(page.errors, []);
});

test('engine buttons: held by the active class, descriptions, IR block, pole buttons leave them alone', async () => {
  const page = await freshPage();
  // The impulse response is not what this test is about; answer its fetch with a failure at once.
  await page.route('**/ir/vlm_ir_1.wav', (route) => route.fulfill({ status: 503, body: '' }));
  await page.click('#reverbAlgoFDN');
  const fdn = await page.evaluate(() => ({
    active: [...document.querySelectorAll('#reverbPanel .fx-algo-btn.active')].map((b) => b.id),
    desc: document.getElementById('reverbAlgoDesc').textContent,
    irHidden: document.getElementById('reverbIRControls').hidden,
    algoHidden: document.getElementById('reverbAlgoControls').hidden,
    routed: _reverbActiveAlgo(),
  }));
  assert.deepEqual(fdn.active, ['reverbAlgoFDN']);
  assert.match(fdn.desc, /^Feedback Delay Network: 8-line Hadamard/);
  assert.equal(fdn.irHidden, true);
  assert.equal(fdn.algoHidden, false);
  assert.equal(fdn.routed, 'fdn');
  // The Reverse Delay panel's slope buttons.
  const poles = await page.evaluate(() => {
    setDelayFilterPoles(4);
    return {
      poles: _delayFilterPoles,
      lit: [...document.querySelectorAll('.delay-poles-btn[data-poles].active')].map((b) => b.dataset.poles),
      engine: document.getElementById('reverbAlgoFDN').classList.contains('active'),
      lpf: [_delayLpfToHz(0), _delayLpfToHz(1000), _delayLpfToHz(500)],
    };
  });
  assert.deepEqual(poles, { poles: 4, lit: ['4'], engine: true, lpf: [100, 20000, 1414] });
  await page.click('#reverbAlgoIR');
  await page.waitForFunction(() => document.getElementById('irLoadStatus').textContent.startsWith('IR load failed'),
    null, { timeout: 20000 });
  const ir = await page.evaluate(() => ({
    irHidden: document.getElementById('reverbIRControls').hidden,
    algoHidden: document.getElementById('reverbAlgoControls').hidden,
    status: document.getElementById('irLoadStatus').textContent,
    desc: document.getElementById('reverbAlgoDesc').textContent,
  }));
  assert.equal(ir.irHidden, false);
  assert.equal(ir.algoHidden, true);
  assert.equal(ir.status, 'IR load failed: HTTP 503');
  assert.match(ir.desc, /^Convolution reverb using a real hardware reverb's impulse response/);
  await page.evaluate(() => setReverbAlgo('nonsense'));
  assert.equal(await page.evaluate(() => document.getElementById('reverbAlgoDesc').textContent), '');
});

test('the built-in impulse response loads with its status text', async () => {
  const page = await freshPage();
  await page.click('#reverbAlgoIR');
  await page.waitForFunction(() => document.getElementById('irLoadStatus').textContent.startsWith('IR loaded'),
    null, { timeout: 30000 });
  const r = await page.evaluate(() => ({
    status: document.getElementById('irLoadStatus').textContent,
    frames: _irBuffer.length,
    channels: _irBuffer.numberOfChannels,
    rate: _irBuffer.sampleRate,
  }));
  assert.deepEqual(r, { status: 'IR loaded: vlm_ir_1.wav (7.94s, 44100 Hz)', frames: 350343, channels: 2, rate: 44100 });
  assert.deepEqual(page.errors, []);
});

// In forward time the reverb swells up before the sound: with a one-second build tail, the first
// second of the result carries the reverb. Every engine, through the real render.
test('each engine renders a swell into the source through processAudio', async () => {
  const page = await freshPage();
  await page.click('#reverbAlgoIR');
  await page.waitForFunction(() => !!_irBuffer, null, { timeout: 30000 });
  const r = await page.evaluate(async () => {
    const out = {};
    toggleLayer('reverb');
    for (const algo of ['schroeder', 'fdn', 'plate', 'ir']) {
      setReverbAlgo(algo);
      originalBuffer = _rt.sine({ seconds: 0.5, sr: 44100, freq: 441 });
      _rt.control('tailLength', 1);
      const ok = await processAudio();
      const L = _procChannelData[0];
      let tailEnergy = 0, finite = true;
      for (let i = 0; i < 44100; i++) { tailEnergy += L[i] * L[i]; finite = finite && Number.isFinite(L[i]); }
      let lastQuarter = 0;
      for (let i = 33075; i < 44100; i++) lastQuarter += L[i] * L[i];
      out[algo] = { ok, length: processedBuffer.length, tailEnergy, finite, risesIntoTheSound: lastQuarter > tailEnergy * 0.25 };
    }
    return out;
  });
  for (const algo of ['schroeder', 'fdn', 'plate', 'ir']) {
    assert.equal(r[algo].ok, true, algo);
    assert.equal(r[algo].length, 66150, algo);
    assert.equal(r[algo].finite, true, algo);
    assert.ok(r[algo].tailEnergy > 1, algo + ' tail energy ' + r[algo].tailEnergy);
    assert.equal(r[algo].risesIntoTheSound, true, algo);
  }
  assert.deepEqual(page.errors, []);
});

test('an automated mix of 0 renders exactly what the chain gives without the reverb', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.5, sr: 44100, freq: 300 });
    _rt.control('tailLength', 0.5);
    await processAudio();
    const plain = _procChannelData[0].slice();
    toggleLayer('reverb');
    _rt.flatLane('reverbMix', 0);
    await processAudio();
    const lane = _procChannelData[0].slice();
    automEnabled.reverbMix = false;
    await processAudio();
    const wet = _procChannelData[0];
    return { laneDiff: _rt.maxAbsDiff(plain, lane), wetDiff: _rt.maxAbsDiff(plain, wet) };
  });
  assert.equal(r.laneDiff, 0);
  assert.ok(r.wetDiff > 0.01, String(r.wetDiff));
  assert.deepEqual(page.errors, []);
});

// A failed load must not pass for a working reverb: the render says so once (status line and a
// notice), renders dry x (1 - mix), and the next switch to the engine tries again.
test('a render while the impulse response failed to load reports it once and renders dry', async () => {
  const page = await freshPage();
  await page.route('**/ir/vlm_ir_1.wav', (route) => route.fulfill({ status: 404, body: '' }));
  await page.click('#reverbAlgoIR');
  await page.waitForFunction(() => document.getElementById('irLoadStatus').textContent === 'IR load failed: HTTP 404',
    null, { timeout: 20000 });
  page.errors.length = 0;  // the failed load logs its error by design
  const r = await page.evaluate(async () => {
    // Counted at the call, not read back from the toast host, whose notices expire on a timer.
    const toasts = [];
    const show = showToast;
    window.showToast = (text, ms) => { toasts.push(text); show(text, ms); };
    toggleLayer('reverb');
    originalBuffer = _rt.sine({ seconds: 0.3, sr: 44100 });
    document.getElementById('irLoadStatus').textContent = 'something else';
    await processAudio();
    const peak = _rt.peak(_procChannelData[0]);
    const status = document.getElementById('irLoadStatus').textContent;
    await processAudio();
    return { peak, status, toasts };
  });
  assert.equal(r.peak, 0);
  assert.equal(r.status, 'IR load failed: HTTP 404');
  assert.deepEqual(r.toasts, ['IR load failed: HTTP 404 (rendered without the convolution reverb)']);
  await page.unroute('**/ir/vlm_ir_1.wav');
  await page.click('#reverbAlgoSchroeder');
  await page.click('#reverbAlgoIR');
  await page.waitForFunction(() => document.getElementById('irLoadStatus').textContent.startsWith('IR loaded'),
    null, { timeout: 30000 });
  assert.deepEqual(page.errors, []);
});
