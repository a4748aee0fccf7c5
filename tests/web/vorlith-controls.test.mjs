// The Vorlith view's controls in Chromium with real renders: the mirrored sliders and buttons in
// both directions, AUTO's debounce and the request kept while a render runs, the four fade handles
// dragged with the mouse, seeking on the panels, the module chips, and a view that writes nothing
// while idle. Every wait is on a condition.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };
// 1296 x 860: each panel is 293.805 px wide, so the drags below land within a pixel of their shares
// and the fades they set are compared to a millionth of a second.
const VIEWPORT = { width: 1296, height: 860 };

// The view open over a page with a sine source of `seconds` (optionally rendered with the PROCESS
// button) and processAudio wrapped to count and time the renders (the real one runs).
async function viewPage({ seconds = 4, render = true, auto = true } = {}) {
  const page = await openPage(env.session, '/', { vorlith: true, context: { viewport: VIEWPORT } });
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, WAIT);
  await installRenderFixtures(page);
  await page.evaluate(async ([s]) => {
    await ensureAudioContextRunning();
    window.__renders = [];
    const real = window.processAudio;
    window.processAudio = (...args) => {
      window.__renders.push({ at: performance.now(), mix: document.getElementById('originalMix').value });
      return real(...args);
    };
    // 101 Hz, so the samples looked at below are far from a zero crossing.
    originalBuffer = _rt.sine({ seconds: s, sr: 48000, freq: 101, peak: 0.6 });
    uploadedFileName = 'Probe loop.wav';
  }, [seconds]);
  if (!auto) await page.click('#vorlithAutoProcess');
  if (render) await renderFromView(page);
  return page;
}

async function renderFromView(page) {
  const before = await page.evaluate(() => window.__renders.length);
  await page.click('#vorlithProcessBtn');
  await page.waitForFunction((n) => window.__renders.length > n && !_vorlithRendering && !_processAudioRunning
    && !_vorlithRenderPending && !!processedBuffer && !document.getElementById('vorlithFadeIn').hidden, before, WAIT);
}

// Nothing renders now and nothing is waiting to.
const settled = () => !_vorlithRendering && !_processAudioRunning && !_vorlithRenderPending && !_vorlithRenderTimer;

async function pressKeys(page, selector, keys) {
  await page.focus(selector);
  for (const key of keys) await page.keyboard.press(key);
}

const SLIDERS = [
  // view slider, keys, editor control, its value, the editor's other copy or readout, view readout
  { view: 'vorlithVolSlider', keys: ['Home', 'ArrowRight', 'ArrowRight', 'ArrowRight'], editor: 'masterVolume', value: '3',
    copies: { masterVolumeDrw: '3' }, labels: { masterVolumeValue: '3%', vorlithVolValue: '3%' } },
  { view: 'vorlithMixSlider', keys: ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight'], editor: 'originalMix', value: '5',
    copies: { originalMixDrw: '5' }, labels: { originalMixValue: '5%', vorlithMixValue: '5%' } },
  { view: 'vorlithWetGain', keys: ['ArrowRight', 'ArrowRight', 'ArrowRight'], editor: 'wetGain', value: '1.5',
    copies: {}, labels: { wetGainValue: '+1.5 dB', vorlithWetGainValue: '+1.5 dB' } },
];

test('each view slider writes the editor control and its copies; an editor change shows in the view within its poll', async () => {
  const page = await viewPage({ render: false, auto: false });
  for (const s of SLIDERS) {
    await pressKeys(page, '#' + s.view, s.keys);
    const r = await page.evaluate((c) => {
      const val = (id) => document.getElementById(id).value;
      const text = (id) => document.getElementById(id).textContent;
      return { value: val(c.editor), copies: Object.fromEntries(Object.keys(c.copies).map((id) => [id, val(id)])),
        labels: Object.fromEntries(Object.keys(c.labels).map((id) => [id, text(id)])) };
    }, s);
    assert.deepEqual(r, { value: s.value, copies: s.copies, labels: s.labels }, s.view);
  }
  // Written without events, as a preset load does: the polled two follow.
  await page.evaluate(() => {
    document.getElementById('originalMix').value = '40';
    document.getElementById('wetGain').value = '-3';
  });
  await page.waitForFunction(() => document.getElementById('vorlithMixSlider').value === '40'
    && document.getElementById('vorlithMixValue').textContent === '40%'
    && document.getElementById('vorlithWetGain').value === '-3'
    && document.getElementById('vorlithWetGainValue').textContent === '-3.0 dB', null, WAIT);
  // A double-click puts WET GAIN back to 0 dB.
  await page.dblclick('#vorlithWetGain');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('wetGain').value,
    document.getElementById('vorlithWetGainValue').textContent]), ['0', '0.0 dB']);
  // No render was asked for with AUTO off.
  assert.equal(await page.evaluate(() => window.__renders.length), 0);
  assert.deepEqual(page.errors, []);
});

test('PLAY plays and stops; LOOP, LINK, the EQ and Dynamics buttons follow the editor', async () => {
  const page = await viewPage();
  await page.waitForFunction(() => !document.getElementById('vorlithPlayBtn').disabled, null, WAIT);
  const face = () => page.evaluate(() => {
    const b = document.getElementById('vorlithPlayBtn');
    return [b.textContent, b.classList.contains('play-active'), !!_playback];
  });
  await page.click('#vorlithPlayBtn');
  await page.waitForFunction(() => !!_playback && _playback.side === 'processed', null, WAIT);
  assert.deepEqual(await face(), ['■ STOP', true, true]);
  await page.click('#vorlithPlayBtn');
  assert.deepEqual(await face(), ['▶ PLAY', false, false]);
  // Played from the editor: the view's poll shows it.
  await page.evaluate(() => playProcessed());
  await page.waitForFunction(() => document.getElementById('vorlithPlayBtn').textContent === '■ STOP', null, WAIT);
  await page.evaluate(() => stopPlayback());
  await page.waitForFunction(() => document.getElementById('vorlithPlayBtn').textContent === '▶ PLAY', null, WAIT);

  await page.click('#vorlithLoopBtn');
  assert.deepEqual(await page.evaluate(() => [_loopPlayback, document.getElementById('loopPlaybackBtn').classList.contains('active'),
    document.getElementById('vorlithLoopBtn').classList.contains('loop-active')]), [true, true, true]);
  await page.evaluate(() => document.getElementById('loopPlaybackBtn').click());
  await page.waitForFunction(() => !document.getElementById('vorlithLoopBtn').classList.contains('loop-active'), null, WAIT);
  // LINK switches the editor's Link (no host here: the commands fail quietly) and lights with it.
  await page.click('#vorlithLinkBtn');
  await page.waitForFunction(() => _linkActive && document.getElementById('vorlithLinkBtn').classList.contains('link-active'), null, WAIT);
  await page.click('#vorlithLinkBtn');
  await page.waitForFunction(() => !_linkActive && !document.getElementById('vorlithLinkBtn').classList.contains('link-active'), null, WAIT);
  await page.evaluate(() => { if (_loopPlayback) toggleLoopPlayback(); });

  // The view's EQ buttons open the editor's panel; both view copies take the editor button's classes.
  const classes = (ids) => page.evaluate((list) => list.map((id) => [...document.getElementById(id).classList]
    .filter((c) => /^(meq|mdyn)-/.test(c)).sort().join(' ')), ids);
  await page.click('#vorlithMeqBtn');
  await page.waitForFunction(() => meqState.open && document.getElementById('vorlithWaveEqBtn').classList.contains('meq-active'), null, WAIT);
  await page.evaluate(() => { meqTogglePanel(); meqState.bypassed = true; meqSyncBtn(); });
  await page.waitForFunction(() => !document.getElementById('vorlithMeqBtn').classList.contains('meq-active')
    && document.getElementById('vorlithMeqBtn').classList.contains('meq-bypassed'), null, WAIT);
  assert.deepEqual(await classes(['vorlithMeqBtn', 'vorlithWaveEqBtn']), ['meq-bypassed', 'meq-bypassed']);
  await page.click('#vorlithMdynBtn');
  await page.waitForFunction(() => masterDynState.open && document.getElementById('vorlithMdynBtn').classList.contains('mdyn-active')
    && document.getElementById('vorlithWaveDynBtn').classList.contains('mdyn-active'), null, WAIT);
  assert.deepEqual(page.errors, []);
});

test('AUTO renders once, 600 ms after the last of several ORIGINAL MIX moves, with the last value', async () => {
  const page = await viewPage();
  await page.evaluate(() => {
    window.__renders.length = 0;
    window.__moves = [];
    document.getElementById('vorlithMixSlider').addEventListener('input', () => window.__moves.push(performance.now()));
  });
  await page.focus('#vorlithMixSlider');
  // Three moves 300 ms apart: a render timed from the first would come before the last.
  for (let k = 0; k < 3; k++) {
    if (k > 0) await page.waitForFunction(() => performance.now() - window.__moves.at(-1) >= 300, null, WAIT);
    await page.keyboard.press('ArrowRight');
  }
  await page.waitForFunction(() => window.__renders.length >= 1, null, WAIT);
  await page.waitForFunction(settled, null, WAIT);
  const r = await page.evaluate(() => ({ renders: window.__renders.map((x) => x.mix), wait: window.__renders[0].at - window.__moves[2],
    moves: window.__moves.length }));
  assert.equal(r.moves, 3);
  assert.deepEqual(r.renders, ['3']);
  assert.ok(r.wait >= 600, 'rendered ' + r.wait + ' ms after the last move');
  assert.deepEqual(page.errors, []);
});

test('a change made while a render runs is kept: the final result follows the controls', async () => {
  // A source and modules that take a while, so the render is still running when the change arrives.
  const page = await viewPage({ seconds: 20 });
  await page.evaluate(() => { window.__renders.length = 0; toggleLayer('reverb'); toggleLayer('shimmer'); });
  await page.click('#vorlithProcessBtn');
  await page.waitForFunction(() => _vorlithRendering, null, WAIT);
  await pressKeys(page, '#vorlithMixSlider', ['End']);
  // Match Level asks for a render at once; it arrives while the first still runs.
  await page.click('#vorlithMatchLevelLabel');
  const during = await page.evaluate(() => ({ rendering: _vorlithRendering, pending: _vorlithRenderPending }));
  await page.waitForFunction(() => window.__renders.length >= 2, null, WAIT);
  await page.waitForFunction(settled, null, WAIT);
  const r = await page.evaluate(async () => {
    const shown = _procChannelData.map((c) => c.slice());
    const renders = window.__renders.map((x) => x.mix);
    await processAudio();
    return { renders, match: _matchLevelEnabled, same: _rt.maxAbsDiff(shown[0], _procChannelData[0]) + _rt.maxAbsDiff(shown[1], _procChannelData[1]),
      boxes: ['matchLevelCheck', 'vorlithMatchLevelCheck'].map((id) => document.getElementById(id).classList.contains('on')),
      veil: document.getElementById('vorlithOverlay').classList.contains('vorlith-processing') };
  });
  assert.deepEqual(during, { rendering: true, pending: true });
  assert.deepEqual(r.renders, ['0', '100']);
  assert.equal(r.same, 0);
  assert.deepEqual([r.match, r.boxes, r.veil], [false, [false, false], false]);
  assert.deepEqual(page.errors, []);
});

// Drags a handle's grip by dx pixels with the mouse; `during` runs while the button is held.
async function dragHandle(page, id, dx, during) {
  const box = await page.locator('#' + id).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y, { steps: 8 });
  const seen = during ? await during() : null;
  await page.mouse.up();
  return seen;
}

test('the output fade handles set the render\'s fades from the drag, rebuild the render on release and playback goes on', async () => {
  const page = await viewPage();
  const w = await page.evaluate(() => _vorlithWfRects.proc.width);
  assert.equal(Math.round(w * 1000), 293805);
  await page.evaluate(async () => { window.__old = processedBuffer; await playProcessed(); });
  const live = await dragHandle(page, 'vorlithFadeIn', w / 4, () => page.evaluate(() => ({ fade: _fadeInSec,
    label: document.getElementById('vorlithFadeInLabel').textContent, editor: document.getElementById('fadeHandleInLabel').textContent,
    untouched: processedBuffer === window.__old })));
  assert.ok(Math.abs(live.fade - 1) < 1e-6, 'fade-in ' + live.fade);
  assert.deepEqual({ ...live, fade: 1 }, { fade: 1, label: '1.00s', editor: '1.00s', untouched: true });
  await page.waitForFunction(() => processedBuffer !== window.__old && _playback && _playback.buffer === processedBuffer
    && _playback.source.buffer === processedBuffer, null, WAIT);
  const r = await page.evaluate(() => {
    const i = Math.round(0.5 * processedBuffer.sampleRate);
    return { ratio: processedBuffer.getChannelData(0)[i] / _procChannelData[0][i], first: processedBuffer.getChannelData(0)[0],
      last: lastProcessedBuffer === processedBuffer, left: document.getElementById('vorlithFadeIn').getBoundingClientRect().left - _vorlithWfRects.proc.left };
  });
  assert.ok(Math.abs(r.ratio - 0.5) < 1e-6, 'half way through the fade-in: ' + r.ratio);
  assert.deepEqual([r.first, r.last], [0, true]);
  // Placed to a whole pixel.
  assert.ok(Math.abs(r.left - (w / 4 - 9)) <= 0.5, 'the handle stands at ' + r.left);
  // Past the middle the fade-out stops at half the render.
  await dragHandle(page, 'vorlithFadeOut', -0.7 * w);
  await page.waitForFunction(() => document.getElementById('vorlithFadeOutLabel').textContent === '2.00s' && _fadeOutSec === 2, null, WAIT);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

const INPUT_FADES = [
  // handle, travel as a share of the panel, the fade it sets (s), its label
  { id: 'vorlithOrigFadeIn', share: 1 / 16, seconds: 0.25, label: '250ms' },
  { id: 'vorlithOrigFadeOut', share: -5 / 16, seconds: 1.25, label: '1.25s' },
  { id: 'vorlithOrigFadeIn', share: -1 / 16, seconds: 0, label: '0ms' },
];

test('the input fade handles set the source fades as one undo step each and render again on release', async () => {
  const page = await viewPage();
  const w = await page.evaluate(() => _vorlithWfRects.orig.width);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('vorlithOrigFadeInLabel').textContent,
    document.getElementById('vorlithOrigFadeOutLabel').textContent]), ['0ms', '0ms']);
  for (const c of INPUT_FADES) {
    const before = await page.evaluate(() => ({ undo: _guStack.length, renders: window.__renders.length }));
    await dragHandle(page, c.id, c.share * w);
    await page.waitForFunction((n) => window.__renders.length > n, before.renders, WAIT);
    await page.waitForFunction(settled, null, WAIT);
    const r = await page.evaluate((id) => ({ fade: id === 'vorlithOrigFadeIn' ? _origFadeInSec : _origFadeOutSec,
      label: document.getElementById(id + 'Label').textContent, undo: _guStack.length, renders: window.__renders.length }), c.id);
    assert.ok(Math.abs(r.fade - c.seconds) < 1e-6, c.id + ' ' + r.fade);
    assert.deepEqual([r.label, r.undo, r.renders], [c.label, before.undo + 1, before.renders + 1], c.id);
  }
  // One undo puts the last drag back.
  await page.evaluate(() => globalUndo());
  assert.ok(Math.abs(await page.evaluate(() => _origFadeInSec) - 0.25) < 1e-6);
  assert.deepEqual(page.errors, []);
});

test('MICROFADE sets the source\'s Microfade once and renders once', async () => {
  const page = await viewPage();
  const before = await page.evaluate(() => ({ undo: _guStack.length, renders: window.__renders.length }));
  await page.click('#vorlithMicrofadeChk');
  await page.waitForFunction((n) => window.__renders.length > n, before.renders, WAIT);
  await page.waitForFunction(settled, null, WAIT);
  const r = await page.evaluate(() => ({ on: _origMicrofade, pill: document.getElementById('origMicrofadeBtn').classList.contains('active'),
    undo: _guStack.length, renders: window.__renders.length, label: document.getElementById('vorlithOrigFadeInLabel').textContent }));
  assert.deepEqual(r, { on: true, pill: true, undo: before.undo + 1, renders: before.renders + 1, label: '10ms' });
  assert.deepEqual(page.errors, []);
});

test('a press inside the processed panel while it plays seeks there; the cursor marks panels with audio', async () => {
  const page = await viewPage();
  const rect = await page.evaluate(() => _vorlithWfRects.proc);
  await page.evaluate(() => playProcessed());
  await page.waitForFunction(() => !!_playback && _playback.side === 'processed', null, WAIT);
  const x = rect.left + rect.width * 0.75;
  const y = rect.top + rect.height * 0.25;
  await page.mouse.move(x, y);
  assert.equal(await page.evaluate(() => document.getElementById('vorlithOverlay').style.cursor), 'col-resize');
  await page.mouse.down();
  await page.mouse.up();
  await page.waitForFunction(() => !!_playback && _playback.side === 'processed', null, WAIT);
  const r = await page.evaluate(() => ({ offset: _procSeekOffset,
    at: audioContext.currentTime + (audioContext.outputLatency || 0) - _playback.startTime }));
  assert.ok(Math.abs(r.offset - 3) < 1e-6, 'seek point ' + r.offset);
  assert.ok(r.at >= 3 - 1e-3 && r.at < 3.5, 'playing at ' + r.at);
  // Outside the panels the cursor is the view's own.
  await page.mouse.move(rect.left + rect.width / 2, rect.top - 40);
  assert.equal(await page.evaluate(() => document.getElementById('vorlithOverlay').style.cursor), '');
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('a module turned on shows on its chip within a second; an idle view writes nothing', async () => {
  const page = await viewPage({ auto: false });
  const chips = () => page.evaluate(() => [...document.querySelectorAll('#vorlithModules .pm-chip')].map((c) =>
    [c.textContent, c.classList.contains('pm-off'), c.title, c.style.backgroundColor]));
  const first = await chips();
  assert.equal(first.length, 14);
  assert.deepEqual(first[0], ['Reverb', true, 'Off. Click Advanced Mode to adjust', '']);
  await page.evaluate(() => { window.__t = performance.now(); toggleLayer('reverb'); });
  await page.waitForFunction(() => !document.querySelector('#vorlithModules [data-module="reverb"]').classList.contains('pm-off'), null, WAIT);
  assert.ok(await page.evaluate(() => performance.now() - window.__t) <= 1500);
  assert.deepEqual((await chips())[0], ['Reverb', false, 'Active. Click Advanced Mode to adjust', 'rgba(255, 68, 34, 0.133)']);
  assert.deepEqual((await chips()).slice(1), first.slice(1));

  // Idle across two chip periods: no mutation anywhere in the controls, the handles or the tool row.
  await page.evaluate(() => {
    window.__mutations = [];
    const count = (records) => { for (const r of records) window.__mutations.push(r.type + ' ' + (r.target.id || r.target.className || r.target.nodeName) + ' ' + (r.attributeName || '')); };
    for (const id of ['vorlithControls', 'vorlithFadeHandles', 'vorlithWaveToolRow']) {
      new MutationObserver(count).observe(document.getElementById(id), { subtree: true, childList: true, attributes: true, characterData: true });
    }
    window.__t = performance.now();
  });
  await page.waitForFunction(() => performance.now() - window.__t >= 2200, null, WAIT);
  assert.deepEqual(await page.evaluate(() => window.__mutations), []);
  assert.deepEqual(page.errors, []);
});

test('the layout places the panel controls with a render, hides the rows on closing and draws again on reopening', async () => {
  const page = await viewPage();
  // The file name follows within its poll.
  await page.waitForFunction(() => document.getElementById('vorlithFileName').textContent === 'Probe loop.wav', null, WAIT);
  const r = await page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const { orig, proc } = _vorlithWfRects;
    const controls = box('vorlithControls');
    const tools = box('vorlithWaveToolRow');
    const macro = box('vorlithMacroRow');
    // Placed to whole pixels.
    return { aboveControls: proc.top + proc.height + 6 + tools.height <= controls.top, sideBySide: orig.left + orig.width < proc.left,
      toolsUnder: Math.abs(tools.top - (proc.top + proc.height + 6)) <= 0.5, macroOver: Math.abs(macro.bottom - (proc.top - 10)) <= 0.5,
      shown: ['vorlithWaveToolRow', 'vorlithMacroRow', 'vorlithMicrofade', 'vorlithFadeIn', 'vorlithOrigFadeOut'].map((id) => document.getElementById(id).hidden),
      file: document.getElementById('vorlithFileName').textContent };
  });
  assert.deepEqual(r, { aboveControls: true, sideBySide: true, toolsUnder: true, macroOver: true, shown: [false, false, false, false, false],
    file: 'Probe loop.wav' });
  await page.screenshot({ path: '/tmp/vorlith-controls-view.png' });
  // A lit pixel of the processed panel's waveform on the panel canvas.
  const lit = () => page.evaluate(() => {
    const { proc } = _vorlithWfRects;
    const px = document.getElementById('vorlithSpectrumBg').getContext('2d')
      .getImageData(proc.left + proc.width / 2, proc.top + 1, 1, proc.height - 2).data;
    let n = 0;
    for (let i = 2; i < px.length; i += 4) if (px[i] > 200) n++;
    return n;
  });
  assert.ok(await lit() > 10);
  await page.click('#vorlithExitBtn');
  await page.waitForFunction(() => !document.body.classList.contains('vorlith-panels-lifted'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('vorlithWaveToolRow').hidden,
    document.getElementById('vorlithMacroRow').hidden]), [true, true]);
  assert.equal(await lit(), 0);
  await page.evaluate(() => document.getElementById('vorlithModeToggle').click());
  await page.waitForFunction(() => !document.getElementById('vorlithMacroRow').hidden, null, WAIT);
  await page.waitForFunction(() => {
    const { proc } = _vorlithWfRects;
    const px = document.getElementById('vorlithSpectrumBg').getContext('2d').getImageData(proc.left + proc.width / 2, proc.top + 1, 1, proc.height - 2).data;
    return px.some((v, i) => i % 4 === 2 && v > 200);
  }, null, WAIT);
  assert.deepEqual(page.errors, []);
});

test('the controls, the handles and the tool row are readable over the view', async () => {
  const page = await viewPage();
  // The render's dark veil fades out over 0.3 s; axe reads a half-faded veil as unknown background.
  await page.waitForFunction(() => getComputedStyle(document.getElementById('vorlithOverlay'), '::after').opacity === '0', null, WAIT);
  await page.evaluate(readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8'));
  const r = await page.evaluate(async () => {
    // axe cannot see through a canvas or a gradient; the drawn layers are left out and the view's own background
    // stands behind the texts (the panels' texts are drawn, not checked here).
    for (const c of document.querySelectorAll('#vorlithOverlay > .vorlith-layer')) c.style.display = 'none';
    // The editor's animated background under the view (faded out while the view is open) is no image
    // behind these texts: the view's own opaque background is.
    document.getElementById('colorBendsCanvas').style.display = 'none';
    // An off module's chip is dimmed on purpose (its title says it is off); the rest must be readable.
    const res = await axe.run({ include: [['#vorlithControls'], ['#vorlithFadeHandles'], ['#vorlithWaveToolRow']], exclude: [['.pm-off']] },
      { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return { checked: res.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      incomplete: res.incomplete.flatMap((rule) => rule.nodes.map((n) => n.target.join(' ') + ' ' + JSON.stringify(n.any.map((a) => a.data)))),
      violations: res.violations.flatMap((rule) => rule.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary)) };
  });
  assert.deepEqual(r.violations, []);
  assert.deepEqual(r.incomplete, []);
  assert.ok(r.checked > 20, 'axe checked ' + r.checked);
  assert.deepEqual(page.errors, []);
});

// The view's controls mirror the editor's: a settings snapshot holds none of them, so a project
// saved while the view was closed (its mirrors stale) restores the editor's own values.
test('a settings snapshot holds no view control, and restoring one keeps the editor values it stored', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const mix = document.getElementById('originalMix');
    mix.value = '25';
    mix.dispatchEvent(new Event('input', { bubbles: true }));
    const snap = _projCollectSettings();
    const viewIds = Object.keys(snap.domInputs).filter((id) => {
      const el = document.getElementById(id);
      return el && el.closest('#vorlithOverlay, #vorlithMacroAssign');
    });
    mix.value = '0';
    mix.dispatchEvent(new Event('input', { bubbles: true }));
    // An older snapshot that still carries a stale view slider.
    _projApplySettings({ ...snap, domInputs: { ...snap.domInputs, vorlithMixSlider: { value: '0' } } }, { whole: true });
    return { viewIds, mix: mix.value, stored: snap.domInputs.originalMix.value };
  });
  assert.deepEqual(r, { viewIds: [], mix: '25', stored: '25' });
  assert.deepEqual(page.errors, []);
});
