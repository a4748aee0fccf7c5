// Flatten in Chromium: a real import and render, the Master Controls' Flatten button clicked, and the
// new source compared sample by sample with the result it came from. Match Level's three boxes and
// Safe Mode's mirror, which sit beside it in the Output group, are clicked there too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { dialogShown, clickDialogButton } from './lib/dialogs.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 60000, polling: 20 };

async function loaded(sample, seconds = 1) {
  const page = await openPage(env.session, '/');
  const rate = await contextRate(page);
  await importAndWait(page, 'Flatten probe.wav', wavBytes({ rate, frames: Math.round(rate * seconds), format: 3, bits: 32,
    sample: (i, c) => sample(i / rate, c) }));
  return { page, rate };
}

async function openMasterControls(page) {
  await page.click('#tdTabBar .td-tab[data-tab="master"]');
  await page.waitForFunction(() => document.getElementById('topPane-master').classList.contains('active')
    && document.getElementById('mstrFlattenBtn').getBoundingClientRect().height > 0);
}

// Renders, keeps a copy of the result in window.__result, and clicks Flatten; resolves once the new
// source is in place.
async function renderAndFlatten(page) {
  assert.equal(await page.evaluate(() => processAudio()), true);
  await page.evaluate(() => {
    window.__result = [0, 1].map((c) => processedBuffer.getChannelData(c).slice());
    window.__source = originalBuffer;
  });
  await openMasterControls(page);
  await page.click('#mstrFlattenBtn');
  await page.waitForFunction(() => originalBuffer !== window.__source && processedBuffer === null
    && !document.getElementById('mstrFlattenBtn').disabled, null, WAIT);
}

// The largest difference between the new source and the result times g, after the click guard's
// ramp, and what the guard did to the first sample.
function compareToResult(page, g) {
  return page.evaluate((gain) => {
    const peak = (d, from, to) => d.subarray(from, to).reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    const guard = vlmCore.exports.vlm_click_guard_frames(originalBuffer.sampleRate, _IMPORT_FADE_SECONDS, originalBuffer.length);
    let worst = 0;
    for (let c = 0; c < 2; c++) {
      const now = originalBuffer.getChannelData(c);
      const was = window.__result[c];
      for (let i = guard; i < now.length; i++) worst = Math.max(worst, Math.abs(now[i] - was[i] * gain));
    }
    return { worst, guard, length: originalBuffer.length, resultLength: window.__result[0].length,
      first: originalBuffer.getChannelData(1)[0], firstWas: window.__result[1][0],
      tail: peak(originalBuffer.getChannelData(0), originalBuffer.length - 240, originalBuffer.length),
      middle: peak(originalBuffer.getChannelData(0), originalBuffer.length / 2 - 2400, originalBuffer.length / 2) };
  }, g);
}

test('Flatten with Out Gain +6 dB and the EQ bypassed: the result x 1.995262 becomes the source, the sound starts clean', async () => {
  // The right channel starts at 0.04, under the import's guard; with In Gain and Out Gain the
  // result as heard starts above it, so Flatten's own guard has a jump to soften.
  const { page } = await loaded((t, c) => 0.3 * Math.sin(2 * Math.PI * 220 * t + Math.asin(0.04 / 0.3) * c));
  await page.evaluate(() => {
    changeLoopCount(1);
    const bpm = document.getElementById('bpm');
    bpm.value = '97.5';
    bpm.dispatchEvent(new Event('input', { bubbles: true }));
    setInputGainDb(2);
    meqState.bands[2].gain = 12;
    meqToggleBypass();
    layerStates.distortion = true;
    syncLayerStatesToDOM();
    _fadeOutSec = 0.2;
  });
  await page.evaluate(() => setOutputGainDb(6));
  await renderAndFlatten(page);
  const cmp = await compareToResult(page, Math.pow(10, 6 / 20));
  assert.ok(Math.abs(Math.pow(10, 6 / 20) - 1.995262) < 1e-6);
  assert.equal(cmp.length, cmp.resultLength);
  assert.ok(cmp.guard > 0 && Math.abs(cmp.firstWas * 1.995262) >= 0.05, 'the result as heard starts at ' + cmp.firstWas * 1.995262);
  assert.ok(Math.abs(cmp.first) < Math.abs(cmp.firstWas * 1.995262) / 2, 'first sample ' + cmp.first);
  assert.ok(cmp.worst < 1e-6, 'largest difference ' + cmp.worst);
  assert.ok(cmp.tail < 0.01 * cmp.middle, `the output fade-out is in the new source: ${cmp.tail} at the end, ${cmp.middle} midway`);

  const state = await page.evaluate(() => ({
    inDb: inputGainDb, outDb: outputGainDb,
    outLabel: document.getElementById('outputGainDialVal').textContent,
    inLabel: document.getElementById('mstrInGainVal').textContent,
    name: document.getElementById('fileName').textContent,
    loops: audioLoopCount, bpm: document.getElementById('bpm').value, bpmField: document.getElementById('bpmInput').value,
    processed: processedBuffer, last: lastProcessedBuffer, hasReprocessed,
    emptyShown: !document.getElementById('waveformProcessedEmpty').hidden,
    originalEmptyShown: !document.getElementById('waveformOriginalEmpty').hidden,
    process: !document.getElementById('processBtn').disabled, playOrig: !document.getElementById('playOriginalBtn').disabled,
    playProc: !document.getElementById('playProcessedBtn').disabled,
    distortion: layerStates.distortion, midGain: meqState.bands[2].gain, eqBypassed: meqState.bypassed,
    remapPending: _posmapUpdateTimer !== 0, cache: _prePosmapL,
    fades: [_fadeInSec, _fadeOutSec], handlesHidden: document.getElementById('fadeHandleOut').hidden,
  }));
  assert.deepEqual(state, {
    inDb: 0, outDb: 0, outLabel: '0.0 dB', inLabel: '0.0 dB', name: '⟳ Previous Output', loops: 2, bpm: '97.5',
    bpmField: '97.500', processed: null, last: null, hasReprocessed: false, emptyShown: true, originalEmptyShown: false,
    process: true, playOrig: true, playProc: false, distortion: false, midGain: 0, eqBypassed: true,
    remapPending: false, cache: null, fades: [0, 0], handlesHidden: true,
  });
  // The loops still apply: the next render repeats the flattened sound twice.
  assert.equal(await page.evaluate(() => processAudio().then((ok) => ok && processedBuffer.length === 2 * originalBuffer.length)), true);
  assert.deepEqual(page.errors, []);
});

test('Flatten with Mid 1 at +12 dB, 1 kHz, Q 1 bakes the EQ in: the 1 kHz tone comes out 12 dB above the result', async () => {
  const { page, rate } = await loaded((t) => 0.05 * Math.sin(2 * Math.PI * 1000 * t));
  await page.evaluate(() => Object.assign(meqState.bands[2], { freq: 1000, gain: 12, q: 1, enabled: true }));
  await renderAndFlatten(page);
  const db = await page.evaluate((sr) => {
    const rms = (d) => Math.sqrt(d.reduce((s, v) => s + v * v, 0) / d.length);
    const from = Math.round(0.2 * sr);
    const to = Math.round(0.9 * sr);
    return 20 * Math.log10(rms(originalBuffer.getChannelData(0).subarray(from, to)) / rms(window.__result[0].subarray(from, to)));
  }, rate);
  assert.ok(Math.abs(db - 12) <= 0.1, db + ' dB');
  assert.equal(await page.evaluate(() => meqState.bands[2].gain), 0);
  assert.deepEqual(page.errors, []);
});

// A bake that fails (here made to fail) leaves its stage out, and the page says which.
for (const c of [
  { stage: 'Master EQ', bake: '_meqBakeOffline', log: '[Flatten] MEQ bake failed:' },
  { stage: 'Master Dynamics', bake: '_dynBakeOffline', log: '[Flatten] Dynamics bake failed:' },
]) {
  test(`a failed ${c.stage} bake: Flatten goes on without it and tells the user`, async () => {
    const { page } = await loaded((t) => 0.05 * Math.sin(2 * Math.PI * 1000 * t));
    const warnings = [];
    page.on('console', (msg) => { if (msg.type() === 'warning') warnings.push(msg.text()); });
    await page.evaluate((name) => {
      Object.assign(meqState.bands[2], { freq: 1000, gain: 12, q: 1, enabled: true });
      masterDynState.amount = 60;
      window[name] = () => Promise.reject(new Error('offline render refused'));
    }, c.bake);
    await renderAndFlatten(page);
    const d = await dialogShown(page);
    assert.equal(d.title, 'Flattened Without ' + c.stage);
    assert.equal(d.icon, '⚠');
    assert.match(d.message, new RegExp('^The ' + c.stage + ' could not be rendered into the audio'));
    await clickDialogButton(page, d.buttons[0]);
    assert.ok(warnings.some((w) => w.startsWith(c.log)), warnings.join('\n'));
    const r = await page.evaluate(() => ({ name: document.getElementById('fileName').textContent, amount: masterDynState.amount }));
    assert.deepEqual(r, { name: '⟳ Previous Output', amount: 0 });
    assert.deepEqual(page.errors, []);
  });
}

test('Flatten without a result asks for a render first and changes nothing', async () => {
  const { page } = await loaded((t) => 0.2 * Math.sin(2 * Math.PI * 300 * t));
  await page.evaluate(() => { window.__source = originalBuffer; });
  await openMasterControls(page);
  await page.click('#mstrFlattenBtn');
  const d = await dialogShown(page);
  assert.deepEqual({ title: d.title, icon: d.icon, message: d.message },
    { title: 'Nothing to Send', icon: '⚠', message: 'Process the audio first, then click Send Buffer.' });
  assert.equal(await page.evaluate(() => originalBuffer === window.__source), true);
  assert.deepEqual(page.errors, []);
});

test('Match Level flips from either box, all boxes follow and nothing renders; Safe Mode follows its mirror', async () => {
  const { page } = await loaded((t) => 0.2 * Math.sin(2 * Math.PI * 300 * t));
  await openMasterControls(page);
  const look = () => page.evaluate(() => ({
    on: _matchLevelEnabled,
    stored: _VLMPrefs.get('matchLevel'),
    boxes: ['matchLevelCheck', 'matchLevelCheckDrw'].map((id) => {
      const el = document.getElementById(id);
      const s = getComputedStyle(el);
      return [s.backgroundColor, s.borderTopColor, getComputedStyle(el, '::after').borderRightColor];
    }),
    rendered: processedBuffer !== null,
  }));
  const ON = ['rgba(138, 80, 255, 0.8)', 'rgba(138, 80, 255, 0.9)', 'rgb(255, 255, 255)'];
  const OFF = ['rgba(255, 255, 255, 0.06)', 'rgba(255, 255, 255, 0.25)', 'rgba(0, 0, 0, 0)'];
  assert.deepEqual(await look(), { on: true, stored: true, boxes: [ON, ON], rendered: false });
  await page.click('#matchLevelBtnDrw');
  assert.deepEqual(await look(), { on: false, stored: false, boxes: [OFF, OFF], rendered: false });
  await page.click('#matchLevelBtn');
  assert.deepEqual(await look(), { on: true, stored: true, boxes: [ON, ON], rendered: false });

  const safe = () => page.evaluate(() => [document.getElementById('safeModeCheck').checked,
    document.getElementById('safeModeCheckDrw').checked]);
  await page.click('label[for="safeModeCheckDrw"]');
  assert.deepEqual(await safe(), [false, false]);
  await page.click('label[for="safeModeCheck"]');
  assert.deepEqual(await safe(), [true, true]);
  assert.deepEqual(page.errors, []);
});
