import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

test('registry: 121 entries, 116 automatable, 40 scales, the same table in the core', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const keys = Object.keys(AUTOM_PARAMS);
    const aliases = keys.filter((k) => AUTOM_PARAMS[k].alias);
    const automatable = keys.filter((k) => !AUTOM_PARAMS[k].alias && !AUTOM_PARAMS[k].noAutomation);
    const percentAxes = _AUTOM_PARAM_LIST.filter((k) => AUTOM_PARAMS[k].topLabel === '100%' &&
      AUTOM_PARAMS[k].midLabel === '50%' && AUTOM_PARAMS[k].botLabel === '0%');
    const modules = new Set(keys.map((k) => AUTOM_PARAMS[k].module));
    const colours = new Set(_AUTOM_PARAM_LIST.map((k) => AUTOM_PARAMS[k].color));
    const firstOfModule = {};
    for (const k of _AUTOM_PARAM_LIST) if (!firstOfModule[AUTOM_PARAMS[k].module]) firstOfModule[AUTOM_PARAMS[k].module] = k;
    const ex = vlmCore.exports;
    const coreIndex = (k) => vlmWithAllocations((take) => {
      const p = take(vlmPutBytes(new TextEncoder().encode(k + '\0')));
      return ex.vlm_autom_registry_find(p);
    });
    const coreOrderMatches = keys.every((k, i) => coreIndex(k) === i);
    return {
      total: keys.length, aliases: aliases.sort(), automatable: automatable.length, percent: percentAxes.length,
      scales: Object.keys(_AUTOM_DISPLAY).length, modules: modules.size, colours: colours.size,
      list: _AUTOM_PARAM_LIST.length, core: [ex.vlm_autom_registry_size(), ex.vlm_autom_scale_count(), ex.vlm_autom_array_count()],
      arrays: _AUTOM_ARRAYS.length, coreOrderMatches,
      widthAlias: { ...AUTOM_PARAMS.width }, firstSpatial: firstOfModule.spatial,
      labels: [AUTOM_PARAMS.irAttack.label, AUTOM_PARAMS.irDecay.label, AUTOM_PARAMS.hpf.midLabel, AUTOM_PARAMS.bodeFreq.topLabel],
      ghost: [_ghostSliderId('volume'), _ghostSliderId('pitch'), _ghostSliderId('hpf'), _automControlId('distTone')],
      slider: _buildSliderToParamMap().masterVolume,
    };
  });
  assert.equal(r.total, 121);
  assert.deepEqual(r.aliases, ['distDrive', 'distRate', 'distTone', 'width']);
  assert.equal(r.automatable, 116);
  assert.equal(r.list, 117);
  assert.equal(r.percent, 55);
  assert.equal(r.scales, 40);
  assert.equal(r.modules, 16);
  assert.equal(r.colours, 117);
  assert.deepEqual(r.core, [121, 40, r.arrays]);
  assert.equal(r.coreOrderMatches, true);
  assert.equal(r.widthAlias.alias, 'stereoWidth');
  assert.equal(r.widthAlias.label, 'Stereo Width');
  assert.equal(r.firstSpatial, 'stereoWidth');
  assert.deepEqual(r.labels, ['IR Env Decay', 'IR Env Attack', '632Hz', '+200Hz']);
  assert.deepEqual(r.ghost, ['masterVolume', 'pitchShift', 'hpf', 'distortionTone']);
  assert.equal(r.slider, 'volume');
});

test('display labels and control positions', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const cases = [['hpf', 0.5], ['ringFreq', 0.25], ['ringFreq', 0.5], ['volume', 0.5], ['vowelCentreFreq', 0.5],
      ['distortionGain', 1], ['distortionGain', 0], ['lpf', 1], ['delayLpf', 0.6], ['bodeDelay', 1], ['bodeDelay', 0.5],
      ['ultraDispersion', 0.5], ['shimmerDecay', 0], ['chorusRate', 0]];
    const labels = cases.map(([k, y]) => _automNodeLabel(k, y));
    // A control running 0..1000 for hpf, made here because the Filters panel may not be on the page.
    let el = document.getElementById('hpf');
    if (!el) {
      el = document.createElement('input');
      el.type = 'range'; el.id = 'hpf'; el.min = '0'; el.max = '1000'; el.hidden = true;
      document.body.appendChild(el);
    }
    return { labels, frac: _automYToSliderFrac('hpf', 0.5), toY: _AUTOM_DISPLAY.ringFreq.toY(20),
      slider: _AUTOM_DISPLAY.vowelCentreFreq.toSlider(0.5), pitch: _automNodeLabel('pitch', 0.3) };
  });
  assert.deepEqual(r.labels, ['632Hz', '20Hz', '92.8Hz', '50%', '1×', '18dB', '-18dB', '20kHz', '2.4kHz', '2s', '45ms',
    '6', '0.5s', '0.1Hz']);
  assert.equal(r.frac, 0.5);
  assert.ok(Math.abs(r.toY - 0.25) < 1e-12);
  assert.equal(r.slider, 0);
  assert.equal(r.pitch, '');
});

test('segment blend, Hermite caps, attractor nodes and first-match evaluation', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const blend = (t, a = 0.5) => 0 + _automSegmentBlend(a, t, 0.5, 0, 1) * 1;
    const key = 'chorusDepth';
    automEnvelopes[key] = [{ x: 0.5, y: 0.2, curve: 0 }, { x: 0, y: 0, curve: 0 }, { x: 1, y: 0.8 }, { x: 0.5, y: 0.8, curve: 0 }];
    const atHalf = getAutomEnvValue(key, 0.5);         // sorted: (0,0) (0.5,0.2) (0.5,0.8) (1,0.8) -> first wins
    const justAfter = getAutomEnvValue(key, 0.5000001);
    automEnvelopes[key] = [{ x: 0, y: 0 }, { x: 1, y: 1 }];
    const noCurve = getAutomEnvValue(key, 0.5);
    automEnvelopes[key] = [];
    const empty = getAutomEnvValue(key, 0.3);
    automEnvelopes[key] = [{ x: 0.4, y: 0.9 }];
    const single = getAutomEnvValue(key, 0.9);
    automEnvelopes[key] = [{ x: 0, y: 0, slOut: 0 }, { x: 1, y: 1, slIn: 0 }];
    const sUp = getAutomEnvValue(key, 0.25);
    _automCurveSubModes[key] = 'attractor';
    automAttrNodes[key] = [];
    const noNodes = getAutomEnvValue(key, 0.2);
    automAttrNodes[key] = [{ x: 0.5, y: 1, sigma: 0.1, strength: 1 }];
    const node = getAutomEnvValue(key, 0.6);
    const activeByNodes = _automActive(key);
    automEnabled.delayTime = true;
    return {
      blends: [blend(0.5), blend(-0.5), blend(0.0009), _automSegmentBlend(0.5, 0.5, 0.5, 1, 0)],
      herm: [_automHermiteSlopesForEval(0, 1, 0.5, 10, 0).sl0, _automHermiteSlopesForEval(0, 1, 0.5, 100, 0).sl0,
        _automHermiteSlopesForEval(0.3, 0.3, 0.5, 5, 0).sl0],
      atHalf, justAfter, noCurve, empty, single, sUp, noNodes, node, activeByNodes,
      delayTimeActive: _automActive('delayTime'), defaultEnv: automEnvelopes.decay,
    };
  });
  assert.deepEqual(r.blends.slice(0, 3), [0.75, 0.25, 0.5]);
  assert.equal(r.blends[3], 0.25);  // falling segment: blend 0.25 of the way down = level 0.75
  assert.deepEqual(r.herm, [10, 10.02, 0.35]);
  assert.equal(r.atHalf, 0.2);
  assert.ok(Math.abs(r.justAfter - 0.8) < 1e-6);
  assert.ok(Math.abs(r.noCurve - (1 - Math.pow(0.5, 16))) < 1e-12);
  assert.equal(r.empty, 0.4);  // chorusDepth's registry default
  assert.equal(r.single, 0.9);
  assert.equal(r.sUp, 3 * 0.0625 - 2 * 0.015625);
  assert.equal(r.noNodes, 0.5);
  assert.ok(Math.abs(r.node - 0.803265) < 1e-6, String(r.node));
  assert.equal(r.activeByNodes, true);
  assert.equal(r.delayTimeActive, false);
  assert.deepEqual(r.defaultEnv, [{ x: 0, y: 0.5, curve: 0 }, { x: 1, y: 0.5 }]);
});

test('loop sync and the core slider arrays', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    let el = document.getElementById('hpf');
    if (!el) {
      el = document.createElement('input');
      el.type = 'range'; el.id = 'hpf'; el.min = '0'; el.max = '1000'; el.hidden = true;
      document.body.appendChild(el);
    }
    automEnvelopes.hpf = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }];
    const ramp = Array.from(_automSliderArray('hpf', 4));
    window.audioLoopCount = 4;
    window.audioLoopPerLoop = true;
    const perLoop = _loopSyncT(0.3);
    const perLoopLane = Array.from(_automSliderArray('hpf', 8));
    window.audioLoopPerLoop = false;
    window.fxLoopCount = 3;
    window.fxLoopPalindrome = true;
    const fx = [_loopSyncT(0.4), _loopSyncT(0.5)];
    // The core lane follows the same mapping as the page's evaluator at every sample.
    automEnvelopes.hpf = [{ x: 0, y: 0.1, curve: 0.6 }, { x: 0.3, y: 0.9, slOut: 2 }, { x: 0.7, y: 0.2, slIn: -1, curve: -0.4 }, { x: 1, y: 0.6 }];
    const N = 997;
    const lane = _automSliderArray('hpf', N);
    let worst = 0;
    for (let i = 0; i < N; i++) {
      const y = getAutomEnvValue('hpf', (N - 1 - i) / N);
      worst = Math.max(worst, Math.abs(lane[i] - Math.fround(Math.min(1000, Math.max(0, y * 1000)))));
    }
    window.fxLoopCount = 1;
    return { ramp, perLoop, perLoopLane, fx, worst };
  });
  assert.deepEqual(r.ramp, [750, 500, 250, 0]);
  assert.ok(Math.abs(r.perLoop - 0.2) < 1e-12);
  // 8 samples over 4 loops: times 7/8..0/8 map to 0.5, 0, 0.5, 0, ...
  assert.deepEqual(r.perLoopLane, [500, 0, 500, 0, 500, 0, 500, 0]);
  assert.ok(Math.abs(r.fx[0] - 0.8) < 1e-12);
  assert.ok(Math.abs(r.fx[1] - 0.5) < 1e-12);
  assert.ok(r.worst < 1e-3, 'core lane differs from the page evaluator by ' + r.worst);
});

// 0 is a real maximum: read as "missing" it would become the default 100 and the lane would run
// from -18 to 100 dB.
test('a control whose maximum is 0 keeps it: the IR Hi Shelf lane runs from -18 to 0 dB', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const el = document.getElementById('irHiShelf');
    automEnvelopes.irHiShelf = [{ x: 0, y: 0.5, curve: 0 }, { x: 1, y: 1 }];
    return { attrs: [el.getAttribute('min'), el.getAttribute('max')], range: _automControlRange('irHiShelf'),
      lane: Array.from(_automSliderArray('irHiShelf', 5)) };
  });
  assert.deepEqual(r.attrs, ['-18', '0']);
  assert.deepEqual(r.range, { min: -18, max: 0 });
  // Reversed time: index i is t = (5 - 1 - i) / 5, y = 0.5 + t / 2, dB = -18 + 18 y.
  const want = [4, 3, 2, 1, 0].map((k) => -18 + 18 * (0.5 + k / 10));
  r.lane.forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 1e-5, `lane[${i}] = ${v}, want ${want[i]}`));
  assert.deepEqual(page.errors, []);
});
