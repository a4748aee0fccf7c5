// The automation panel and its playback indicators in Chromium: lane and module choice, switching
// lanes on from the panel and the Enable button (and what that does to module power), the reverb's
// engine-dependent list, the curve mode, the mirror sliders both ways, the ghost dots, the live
// header drawings, the canvas playhead under Per Loop, and the pop-out feed recorded as data from
// the bridge's event service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { usePage, openPage } from './lib/page.mjs';
import { seededRandom } from '../fixtures/seeded.mjs';

const env = usePage();
const registry = JSON.parse(readFileSync(new URL('../../src/autom/registry.json', import.meta.url), 'utf8'));

// The page with the automation panel expanded and its panel side installed (each step runs once
// however often it is asked for).
async function panelPage() {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    const panel = document.getElementById('automPanel');
    for (const p of document.querySelectorAll('.panel-collapsed')) p.classList.remove('panel-collapsed');
    _automInstallPanel();
    _initAutomGhosts();
    selectAutomModule('master');
    updateAutomVisibleParams();
    panel.scrollIntoView({ block: 'start' });
  });
  return page;
}

// Messages the page sends to other windows, recorded in place of the bridge's event service.
async function recordEmits(page) {
  await page.evaluate(() => {
    window.__sent = [];
    window.vlmHost = {
      invoke: () => Promise.reject(new Error('no host in this test')),
      event: {
        emit: (name, payload) => { window.__sent.push([name, payload === undefined ? null : payload]); return Promise.resolve(); },
        listen: () => Promise.resolve(() => {}),
      },
    };
    isHost = true;
  });
}

test('a ramp lane shows both ghost dots at the automated position, kept after stop; switching a lane on shows its ghost at once', async () => {
  const page = await panelPage();
  await recordEmits(page);
  const r = await page.evaluate(() => {
    automEnvelopes.hpf = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }];
    automEnabled.hpf = true;
    automEnvelopes.combFreq = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }];
    automEnabled.combFreq = true;
    selectAutomModule('filters');
    const read = (id) => {
      const wrap = document.getElementById(id);
      const dot = wrap.firstElementChild;
      const wb = wrap.getBoundingClientRect();
      const db = dot.getBoundingClientRect();
      return { shown: getComputedStyle(wrap).display !== 'none', left: dot.style.left,
        centre: (db.left + db.width / 2 - wb.left) / wb.width, size: db.width,
        afterControl: wrap.previousElementSibling && wrap.previousElementSibling.id };
    };
    _updateAutomGhosts(0.5);
    const playing = { fx: read('automGhost-hpf'), panel: read('automPanelGhost-hpf'), lpf: read('automGhost-lpf'),
      comb: read('automGhost-combFreq') };
    _hideAutomGhosts();
    const stopped = { fx: read('automGhost-hpf'), panel: read('automPanelGhost-hpf'), comb: read('automGhost-combFreq') };
    automEnabled.combFreq = false;
    automEnvelopes.lpf = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }];
    _updateAutomGhosts(0.25);
    _hideAutomGhosts();
    document.getElementById('automPanelCheck-lpf').click();
    const enabled = { fx: read('automGhost-lpf'), panel: read('automPanelGhost-lpf') };
    document.getElementById('automPanelCheck-lpf').click();
    const disabled = read('automGhost-lpf');
    return { playing, stopped, enabled, disabled, sent: window.__sent.map(([n, p]) => [n, p]),
      lpfFrac: _automYToSliderFrac('lpf', getAutomEnvValue('lpf', 0.25)) };
  });
  for (const g of [r.playing.fx, r.playing.panel, r.stopped.fx, r.stopped.panel]) {
    assert.equal(g.shown, true);
    assert.equal(g.left, '50%');
    assert.ok(Math.abs(g.centre - 0.5) < 0.01, 'dot centred on its position: ' + g.centre);
    assert.equal(g.size, 11);
  }
  // 200 Hz on the comb's 20..2000 Hz track: 180 / 1980, in steps of 1/2000 while playing.
  assert.equal(r.playing.comb.left, '9.1%');
  assert.ok(Math.abs(parseFloat(r.stopped.comb.left) - 100 / 11) < 1e-4, r.stopped.comb.left);
  assert.equal(r.playing.fx.afterControl, 'hpf');
  assert.equal(r.playing.panel.afterControl, 'autom-slider-hpf');
  assert.equal(r.playing.lpf.shown, false, 'a lane that is off shows no ghost');
  assert.equal(r.enabled.fx.shown, true);
  assert.equal(r.enabled.panel.shown, true);
  assert.ok(Math.abs(parseFloat(r.enabled.fx.left) - 100 * r.lpfFrac) < 1e-4, r.enabled.fx.left);
  assert.equal(r.disabled.shown, false);
  assert.deepEqual(r.sent.filter(([n]) => n !== 'vlm:autom-waveform'),
    [['vlm:autom-progress', 0.5], ['vlm:autom-stop', null], ['vlm:autom-progress', 0.25], ['vlm:autom-stop', null]]);
});

test('the waveform snapshot: louder channel per column over the exact column spans, sent only for a new buffer or when forced', async () => {
  const page = await panelPage();
  await recordEmits(page);
  // A ragged length (1.5 frames per column) with seeded stereo noise, against a reference written here.
  const rnd = seededRandom(35);
  const n = 12289;
  const L = Float32Array.from({ length: n }, () => 2 * rnd.next() - 1);
  const R = Float32Array.from({ length: n }, () => 2 * rnd.next() - 1);
  for (let i = 0; i < 200; i++) R[i] = -L[i]; // ties: the left channel wins
  const cols = 8192;
  const spp = n / cols;
  const ref = [];
  for (let i = 0; i < cols; i++) {
    const a = Math.floor(i * spp);
    const b = Math.min(n, Math.ceil((i + 1) * spp));
    let lo = Infinity;
    let hi = -Infinity;
    for (let k = a; k < b; k++) {
      const v = Math.abs(R[k]) > Math.abs(L[k]) ? R[k] : L[k];
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    }
    if (a >= b) { lo = 0; hi = 0; }
    ref.push(Math.round(lo * 32767), Math.round(hi * 32767));
  }
  const r = await page.evaluate(({ l, r }) => {
    const make = (chs, len) => {
      const b = new AudioBuffer({ length: len, numberOfChannels: chs.length, sampleRate: 48000 });
      chs.forEach((c, i) => (typeof c === 'number' ? b.getChannelData(i).fill(c) : b.getChannelData(i).set(c)));
      return b;
    };
    const half = make([0.5, 0.5], 96000);
    const noise = make([Float32Array.from(l), Float32Array.from(r)], l.length);
    const mono = make([-0.25], 4800);
    const out = [];
    const take = () => { const s = window.__sent.splice(0); out.push(s); };
    _automEmitWaveformSnapshot(half, true); take();
    _automEmitWaveformSnapshot(half, false); take();
    _automEmitWaveformSnapshot(noise, false); take();
    _automEmitWaveformSnapshot(mono, false); take();
    _automEmitWaveformSnapshot(null, false); take();
    _automEmitWaveformSnapshot(null, false); take();
    return { out, total: getAutomTotalDuration() };
  }, { l: Array.from(L), r: Array.from(R) });
  const [forced, again, noise, mono, none, noneAgain] = r.out;
  assert.equal(forced.length, 1);
  assert.equal(forced[0][0], 'vlm:autom-waveform');
  const s = forced[0][1];
  assert.deepEqual(Object.keys(s), ['peaks', 'cols', 'bufDur', 'totalDur']);
  assert.equal(s.cols, 8192);
  assert.equal(s.bufDur, 2);
  assert.equal(s.totalDur, r.total);
  assert.ok(Array.isArray(s.peaks));
  assert.equal(s.peaks.length, 16384);
  assert.ok(s.peaks.every((v) => v === 16384));
  assert.deepEqual(again, [], 'the same buffer unforced sends nothing');
  assert.equal(noise.length, 1);
  assert.deepEqual(noise[0][1].peaks, ref);
  assert.equal(noise[0][1].bufDur, n / 48000);
  assert.ok(mono[0][1].peaks.every((v) => v === -8192), 'a mono buffer reads its one channel');
  assert.deepEqual(none, [['vlm:autom-waveform', null]]);
  assert.deepEqual(noneAgain, []);
});

test('a snapshot request is answered with a forced snapshot; a plain browser sends nothing', async () => {
  const page = await panelPage();
  const r = await page.evaluate(async () => {
    const buf = new AudioBuffer({ length: 9600, numberOfChannels: 2, sampleRate: 48000 });
    window._automBackdropBuffer = () => buf;
    const handlers = {};
    const sent = [];
    window.vlmHost = { event: {
      listen: (name, fn) => { handlers[name] = fn; return Promise.resolve(() => {}); },
      emit: (name, payload) => { sent.push([name, payload]); return Promise.resolve(); },
    } };
    isHost = false;
    _automEmitWaveformSnapshot(buf, true);
    _updateAutomGhosts(0.3);
    _hideAutomGhosts();
    const plain = sent.length;
    isHost = true;
    _automEmitWaveformSnapshot(buf, false);
    _automListenWindowEvents();
    handlers['vlm:autom-waveform-request']({ event: 'vlm:autom-waveform-request', payload: null });
    return { plain, listened: Object.keys(handlers), sent: sent.map(([n, p]) => [n, p && p.cols, p && p.bufDur]) };
  });
  assert.equal(r.plain, 0);
  assert.deepEqual(r.listened, ['vlm:autom-waveform-request']);
  assert.deepEqual(r.sent, [['vlm:autom-waveform', 8192, 0.2], ['vlm:autom-waveform', 8192, 0.2]]);
});

test('a pop-out follows the feed: ghosts and playhead on progress, hidden on stop, snapshots stored; it asks once and re-sends nothing', async () => {
  const page = await panelPage();
  const r = await page.evaluate(async () => {
    document.documentElement.classList.add('vlm-child-window');
    const handlers = {};
    const sent = [];
    window.vlmHost = { event: {
      listen: (name, fn) => { handlers[name] = fn; return Promise.resolve(() => {}); },
      emit: (name, payload) => { sent.push([name, payload]); return Promise.resolve(); },
    } };
    isHost = true;
    automEnvelopes.hpf = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }];
    automEnabled.hpf = true;
    _automListenWindowEvents();
    await new Promise((resolve) => { const t = () => (sent.length ? resolve() : requestAnimationFrame(t)); t(); });
    const deliver = (name, payload) => handlers[name]({ event: name, payload });
    const snap = { peaks: new Array(8).fill(100), cols: 4, bufDur: 2, totalDur: 4 };
    deliver('vlm:autom-waveform', snap);
    const stored = _automChildWaveform && { cols: _automChildWaveform.cols, totalDur: _automChildWaveform.totalDur };
    const timeline = _automTimelineSeconds();
    deliver('vlm:autom-progress', 0.75);
    const dot = document.getElementById('automGhost-hpf');
    const playing = { shown: dot.style.display !== 'none', left: dot.firstElementChild.style.left };
    deliver('vlm:autom-stop', null);
    const overlay = document.getElementById('automOverlay');
    const px = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data;
    const cleared = px.every((v) => v === 0);
    deliver('vlm:autom-waveform', { peaks: [1], cols: 4, bufDur: 2, totalDur: 4 });
    return { listened: Object.keys(handlers).sort(), sent: sent.map(([n]) => n), stored, timeline, playing, cleared,
      bad: _automChildWaveform };
  });
  assert.deepEqual(r.listened, ['vlm:autom-progress', 'vlm:autom-stop', 'vlm:autom-waveform']);
  assert.deepEqual(r.sent, ['vlm:autom-waveform-request'], 'one request, and nothing received is sent on');
  assert.deepEqual(r.stored, { cols: 4, totalDur: 4 });
  assert.equal(r.timeline, 4);
  assert.deepEqual(r.playing, { shown: true, left: '75%' });
  assert.equal(r.cleared, true);
  assert.equal(r.bad, null, 'a malformed snapshot is dropped');
});

test('switching a lane on from the panel powers its effect; the Enable button and Master lanes never change power', async () => {
  const page = await panelPage();
  await page.evaluate(() => selectAutomModule('comb'));
  assert.equal(await page.evaluate(() => layerStates.comb), false);
  await page.click('#automPanelCheck-combMix');
  const on = await page.evaluate(() => ({
    power: layerStates.comb, enabled: automEnabled.combMix, active: activeAutomParam,
    dot: document.getElementById('automPower-comb').classList.contains('active'),
    enableBtn: document.getElementById('automEnableBtn').classList.contains('active'),
    row: [...document.querySelectorAll('#automVisibleParamBtns .autom-param-btn')].map((b) => [b.id, b.className, b.textContent]),
  }));
  assert.deepEqual(on, { power: true, enabled: true, active: 'combMix', dot: true, enableBtn: true,
    row: [['automBtn_combMix', 'autom-param-btn param-on active', registry.params.combMix.label]] });

  await page.evaluate(() => { toggleLayer('comb'); setAutomParam('combFreq'); });
  await page.click('#automEnableBtn');
  const viaButton = await page.evaluate(() => ({ power: layerStates.comb, enabled: automEnabled.combFreq,
    check: document.getElementById('automPanelCheck-combFreq').checked,
    row: [...document.querySelectorAll('#automVisibleParamBtns .autom-param-btn')].map((b) => b.id) }));
  assert.deepEqual(viaButton, { power: false, enabled: true, check: true, row: ['automBtn_combFreq', 'automBtn_combMix'] });

  await page.click('#automPanelCheck-combFreq');
  assert.deepEqual(await page.evaluate(() => ({ enabled: automEnabled.combFreq,
    enableBtn: document.getElementById('automEnableBtn').classList.contains('active'), power: layerStates.comb })),
  { enabled: false, enableBtn: false, power: false });

  await page.evaluate(() => selectAutomModule('master'));
  const before = await page.evaluate(() => JSON.stringify(layerStates));
  await page.click('#automPanelCheck-volume');
  const master = await page.evaluate(() => ({ layers: JSON.stringify(layerStates), enabled: automEnabled.volume }));
  assert.deepEqual(master, { layers: before, enabled: true });
});

test('the reverb lists its lanes by engine, under its title with the card button', async () => {
  const page = await panelPage();
  const list = () => page.evaluate(() => ({
    keys: [...document.querySelectorAll('#automParamPanel .autom-pp-item')].map((i) => i.dataset.automKey),
    title: document.querySelector('#automParamPanel .autom-pp-title').textContent,
    info: document.querySelector('#automParamPanel .autom-pp-info').title,
  }));
  await page.evaluate(() => selectAutomModule('reverb'));
  const algo = await list();
  await page.evaluate(() => document.getElementById('reverbAlgoIR').click());
  const ir = await list();
  assert.deepEqual(algo.keys, ['decay', 'reverseBuild', 'buildShape', 'density', 'preDelay', 'diffusion', 'reverbMod',
    'highDamp', 'lowDamp', 'reverbMix']);
  assert.deepEqual(ir.keys, ['reverseBuild', 'buildShape', 'preDelay', 'irLength', 'irAttack', 'irDecay', 'irHiShelf',
    'irLoShelf', 'reverbMix']);
  assert.equal(algo.title, 'Core Reverb' + 'ⓘ');
  assert.equal(algo.info, 'Open full Core Reverb panel');
  const master = await page.evaluate(() => {
    selectAutomModule('master');
    const item = document.querySelector('#automParamPanel .autom-pp-item');
    return { buttons: document.querySelectorAll('#automParamPanel .autom-pp-info').length,
      title: document.querySelector('#automParamPanel .autom-pp-title').textContent };
  });
  assert.deepEqual(master, { buttons: 0, title: 'Master' });
  const noAuto = await page.evaluate(() => {
    selectAutomModule('delay');
    const item = document.querySelector('#automParamPanel .autom-pp-item[data-autom-key="delayTime"]');
    return { tag: item.querySelector('.autom-pp-noauto').textContent, title: item.title,
      check: !!item.querySelector('input[type="checkbox"]') };
  });
  assert.deepEqual(noAuto, { tag: 'no auto', title: 'This parameter cannot be automated', check: false });
});

test('choosing a module keeps the active lane of that module, else selects its first lane; aliases and pitch controls', async () => {
  const page = await panelPage();
  const firstComb = Object.keys(registry.params).find((k) => !registry.params[k].alias && registry.params[k].module === 'comb');
  const r = await page.evaluate(() => {
    const state = () => ({ active: activeAutomParam, module: selectedAutomModule,
      rows: [...document.querySelectorAll('#automModuleList .autom-module-row.active')].map((row) => row.dataset.automModule),
      btns: [...document.querySelectorAll('#automModuleList .autom-module-btn.active')].length,
      pitch: document.getElementById('automPitchRangeGroup').hidden === false
        && document.getElementById('automPitchCenterGroup').hidden === false,
      fs: document.getElementById('automFsParamName').textContent,
      item: (document.querySelector('#automParamPanel .autom-pp-item.active') || { dataset: {} }).dataset.automKey });
    _automSelectedNodes.add(1);
    setAutomParam('lpf');
    const cleared = _automSelectedNodes.size;
    selectAutomModule('filters');
    const kept = state();
    selectAutomModule('comb');
    const other = state();
    setAutomParam('distDrive');
    const alias = activeAutomParam;
    setAutomParam('pitch');
    const pitch = state();
    return { cleared, kept, other, alias, pitch };
  });
  assert.equal(r.cleared, 0);
  assert.equal(r.kept.active, 'lpf');
  assert.deepEqual(r.kept.rows, ['filters']);
  assert.equal(r.kept.btns, 1);
  assert.equal(r.kept.item, 'lpf');
  assert.equal(r.kept.pitch, false);
  assert.equal(r.kept.fs, '· ' + registry.params.lpf.label);
  assert.equal(r.other.active, firstComb);
  assert.deepEqual(r.other.rows, ['comb']);
  assert.equal(r.alias, 'distortion');
  assert.equal(r.pitch.pitch, true);
  assert.equal(r.pitch.fs, '· ' + registry.params.pitch.label);
});

test('attractor mode enables the lane at once and shows its presets; standard keeps it enabled', async () => {
  const page = await panelPage();
  await page.evaluate(() => { selectAutomModule('comb'); setAutomParam('combMix'); });
  const read = () => page.evaluate(() => ({
    mode: _automCurveSubModes.combMix || 'standard', enabled: !!automEnabled.combMix,
    enableBtn: document.getElementById('automEnableBtn').classList.contains('active'),
    std: document.getElementById('automModeStandardBtn').classList.contains('active'),
    attr: document.getElementById('automModeAttractorBtn').classList.contains('active'),
    presets: !document.getElementById('automAttrPresetsGroup').hidden,
    hint: document.getElementById('automStatus').textContent === AUTOM_HINT_ATTRACTOR ? 'attractor'
      : document.getElementById('automStatus').textContent === AUTOM_HINT_STANDARD ? 'standard' : 'other',
    btn: !!document.getElementById('automBtn_combMix'),
    check: document.getElementById('automPanelCheck-combMix').checked,
    value: getAutomEnvValue('combMix', 0.3),
  }));
  const before = await read();
  assert.deepEqual({ ...before, value: undefined }, { mode: 'standard', enabled: false, enableBtn: false, std: true,
    attr: false, presets: false, hint: 'standard', btn: false, check: false, value: undefined });
  await page.click('#automModeAttractorBtn');
  assert.deepEqual(await read(), { mode: 'attractor', enabled: true, enableBtn: true, std: false, attr: true,
    presets: true, hint: 'attractor', btn: true, check: true, value: 0.5 });
  await page.click('#automModeStandardBtn');
  const back = await read();
  assert.deepEqual({ mode: back.mode, enabled: back.enabled, presets: back.presets, hint: back.hint, std: back.std },
    { mode: 'standard', enabled: true, presets: false, hint: 'standard', std: true });
});

test('a mirror slider moves its effect control and value text, and the effect control moves the mirror', async () => {
  const page = await panelPage();
  await page.evaluate(() => {
    selectAutomModule('filters');
    window.__renders = 0;
    window._triggerAutoProcess = () => { window.__renders++; };
  });
  await page.focus('#autom-slider-hpf');
  await page.keyboard.press('End');
  const fwd = await page.evaluate(() => ({ ctrl: document.getElementById('hpf').value,
    label: document.getElementById('hpfValue').textContent, text: document.getElementById('automPanelValue-hpf').textContent,
    renders: window.__renders }));
  assert.equal(fwd.ctrl, '1000');
  assert.equal(fwd.text, fwd.label);
  assert.notEqual(fwd.label, '20 Hz', 'the control\'s own handler wrote its label');
  assert.equal(fwd.renders, 1, 'releasing the mirror asks auto-process for a render');

  await page.evaluate(() => document.getElementById('effectsGrid').scrollIntoView());
  // A control whose input refreshes only its own panel: the page-wide listener carries it over.
  await page.focus('#hpfResonance');
  await page.keyboard.press('End');
  await page.waitForFunction(() => document.getElementById('autom-slider-hpfResonance').value === '100');
  const back = await page.evaluate(() => ({ text: document.getElementById('automPanelValue-hpfResonance').textContent,
    label: document.getElementById('hpfResonanceValue').textContent }));
  assert.deepEqual(back, { text: '100%', label: '100%' });

  const refreshed = await page.evaluate(() => {
    document.getElementById('lpf').value = '250';
    updateAllValueDisplays();
    return { mirror: document.getElementById('autom-slider-lpf').value,
      text: document.getElementById('automPanelValue-lpf').textContent, label: document.getElementById('lpfValue').textContent };
  });
  assert.equal(refreshed.mirror, '250');
  assert.equal(refreshed.text, refreshed.label);
});

test('live header drawings see the automated values, only for marked groups, guarded, and controls keep their own values', async () => {
  const page = await panelPage();
  const r = await page.evaluate(() => {
    automEnvelopes.hpf = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }];
    automEnabled.hpf = true;
    automEnvelopes.combMix = [{ x: 0, y: 0.2, curve: 0 }, { x: 1, y: 0.2 }];
    automEnabled.combMix = true;
    const seen = [];
    const wrap = (group, fn) => {
      const real = VLM_PANEL_SIGNATURES[group];
      VLM_PANEL_SIGNATURES[group] = () => { fn(); real(); };
    };
    wrap('filters', () => seen.push(['filters', document.getElementById('hpf').value]));
    wrap('comb', () => { seen.push(['comb', document.getElementById('combMix').value]); throw new Error('drawing failed'); });
    wrap('reverb', () => seen.push(['reverb']));
    const own = { hpf: document.getElementById('hpf').value, combMix: document.getElementById('combMix').value };
    _updateSigGraphicsLive(0.5);
    const after = { hpf: document.getElementById('hpf').value, combMix: document.getElementById('combMix').value };
    automEnabled.hpf = false;
    automEnabled.combMix = false;
    const n = seen.length;
    _updateSigGraphicsLive(0.5);
    return { seen, own, after, idle: seen.length - n };
  });
  assert.deepEqual(r.seen, [['comb', '20'], ['filters', '500']]);
  assert.deepEqual(r.after, r.own);
  assert.equal(r.idle, 0, 'no enabled lane: no drawing');
});

test('with Per Loop on and 4 repetitions the canvas playhead sweeps the envelope 4 times', async () => {
  const page = await panelPage();
  const r = await page.evaluate(() => {
    const overlay = document.getElementById('automOverlay');
    _automCssW = 800;
    _automCssH = 280;
    overlay.width = 1600;
    overlay.height = 560;
    audioLoopCount = 4;
    audioLoopPerLoop = true;
    const xs = [];
    for (let i = 0; i <= 100; i++) xs.push(_drawAutomPlayhead(i / 100 - (i === 100 ? 1e-9 : 0)));
    const probe = _drawAutomPlayhead(0.3);
    const ctx = overlay.getContext('2d');
    const alpha = (x, y) => ctx.getImageData(Math.round(2 * x), Math.round(2 * y), 1, 1).data[3];
    const onLine = alpha(probe, 200);
    const beside = alpha(probe + 60, 200);
    _automZoom = 2;
    _automScrollX = 0.5;
    const zoomed = [_drawAutomPlayhead(0.2), _drawAutomPlayhead(0.1)];
    const blank = ctx.getImageData(0, 0, overlay.width, overlay.height).data.every((v) => v === 0);
    _automZoom = 1;
    _automScrollX = 0;
    const idle = _drawAutomPlayhead();
    return { xs, probe, onLine, beside, zoomed, blank, idle };
  });
  let sweeps = 1;
  for (let i = 1; i < r.xs.length; i++) if (r.xs[i] < r.xs[i - 1]) sweeps++;
  assert.equal(sweeps, 4);
  for (const [p, x] of [[0.1, 320], [0.3, 160], [0.6, 320], [0.9, 480], [0.25, 0]]) {
    assert.ok(Math.abs(r.xs[Math.round(p * 100)] - x) < 1e-6, `progress ${p}: x ${r.xs[Math.round(p * 100)]}, want ${x}`);
  }
  assert.ok(Math.abs(r.probe - 160) < 1e-6);
  assert.ok(r.onLine > 150, 'the line is drawn at its x: alpha ' + r.onLine);
  assert.equal(r.beside, 0);
  assert.deepEqual(r.zoomed, [(0.8 - 0.5) * 2 * 800, null]);
  assert.equal(r.blank, true, 'a playhead off the view draws nothing');
  assert.equal(r.idle, null, 'nothing plays: no playhead');
});
