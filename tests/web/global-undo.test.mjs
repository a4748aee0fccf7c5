// Global undo and redo on the real page in headless Chromium: steps made by real pointer and key
// edits, the bounds of both stacks, what never takes a step, a restore that fails, the undo keys,
// and Full Reset with its question.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';

const env = usePage();

// Waits until no edit is pending: its step (if any) is committed.
const settled = (page) => page.waitForFunction(() => _guPre === null && _guTimer === 0);
const value = (page, id) => page.evaluate((i) => document.getElementById(i).value, id);
const stacks = (page) => page.evaluate(() => [_guStack.length, _guRedo.length]);

test('a two-second slider drag is one step, committed 800 ms after its last movement; undo and redo', async () => {
  const page = await openPage(env.session, '/');
  await expandPanel(page, 'reverbPanel');
  await page.evaluate(() => {
    // Times of the last input and of the commit, seen from the page.
    window.__t = { input: 0, commit: 0 };
    document.addEventListener('input', () => { window.__t.input = performance.now(); });
    const watch = () => {
      if (_guStack.length && !window.__t.commit) window.__t.commit = performance.now();
      else requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  });
  const slider = page.locator('#decay');
  await slider.scrollIntoViewIfNeeded();
  const box = await slider.boundingBox();
  const y = box.y + box.height / 2;
  const start = await value(page, 'decay');
  await page.mouse.move(box.x + box.width * 0.29, y);
  await page.mouse.down();
  for (let i = 1; i <= 20; i++) {
    await page.mouse.move(box.x + box.width * (0.29 + i * 0.02), y);
    await new Promise((resolve) => setTimeout(resolve, 100)); // a user's drag lasts about two seconds
  }
  await page.mouse.up();
  const end = await value(page, 'decay');
  assert.notEqual(end, start);
  await settled(page);
  assert.deepEqual(await stacks(page), [1, 0]);
  const t = await page.evaluate(() => window.__t);
  assert.ok(t.commit - t.input >= 790, `committed ${t.commit - t.input} ms after the last movement`);
  assert.equal(await page.evaluate(() => _projDirty), true);

  assert.equal(await page.evaluate(() => globalUndo()), true);
  assert.equal(await value(page, 'decay'), start);
  assert.equal(await page.evaluate(() => document.getElementById('projSaveToast').textContent), 'Undo');
  assert.deepEqual(await stacks(page), [0, 1]);
  assert.equal(await page.evaluate(() => globalRedo()), true);
  assert.equal(await value(page, 'decay'), end);
  assert.equal(await page.evaluate(() => document.getElementById('projSaveToast').textContent), 'Redo');
  assert.deepEqual(await stacks(page), [1, 0]);

  // A click on the engine that is already chosen changes nothing: no step.
  await page.evaluate(() => { _guClearHistory(); setReverbAlgo('schroeder'); });
  await page.click('#reverbAlgoSchroeder');
  await settled(page);
  assert.deepEqual(await stacks(page), [0, 0]);
  // Choosing another engine is one.
  await page.click('#reverbAlgoPlate');
  await settled(page);
  assert.deepEqual(await stacks(page), [1, 0]);
  assert.deepEqual(page.errors, []);
});

test('50 steps each way: the oldest goes, an edit after an undo empties redo, undo commits a pending edit', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const el = document.getElementById('masterVolume');
    // One edit as the listeners see it: a press on the control, its input, then the commit.
    const edit = (v, { commit = true } = {}) => {
      el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      if (commit) _guCommit();
    };
    for (let v = 1; v <= 51; v++) edit(v);
    const out = { kept: _guStack.length };
    for (let i = 0; i < 50; i++) globalUndo();
    out.afterUndos = [el.value, _guStack.length, _guRedo.length];
    out.extraUndo = [globalUndo(), el.value];
    for (let i = 0; i < 50; i++) globalRedo();
    out.afterRedos = [el.value, _guStack.length, _guRedo.length];
    out.extraRedo = globalRedo();
    globalUndo();
    globalUndo();
    edit(70);
    out.afterEdit = [el.value, _guStack.length, _guRedo.length];
    // Undo straight after an edit, before its commit: the edit becomes a step first, then goes.
    edit(80, { commit: false });
    out.pending = _guPre !== null && _guTimer !== 0;
    globalUndo();
    out.undoPending = [el.value, _guStack.length, _guRedo.length];
    globalRedo();
    out.redoPending = el.value;
    return out;
  });
  assert.deepEqual(r, {
    kept: 50,
    afterUndos: ['1', 0, 50],
    extraUndo: [false, '1'],
    afterRedos: ['51', 50, 0],
    extraRedo: false,
    afterEdit: ['70', 49, 0],
    pending: true,
    undoPending: ['70', 49, 1],
    redoPending: '80',
  });
  assert.deepEqual(page.errors, []);
});

test('presses in a dialog take no snapshot; New and Open empty both stacks and dim Undo and Redo', async () => {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    window.__answer = adConfirm('Really?', { title: 'Question' });
  });
  await page.waitForSelector('#adModal-overlay.active');
  await page.click('#adModal-buttons button:first-child');
  assert.equal(await page.evaluate(() => _guPre), null);

  const dims = () => page.evaluate(() => ['editMenuUndo', 'editMenuRedo']
    .map((id) => document.getElementById(id).classList.contains('proj-menu-opt-dim')));
  const steps = () => page.evaluate(() => {
    for (const v of [5, 6, 7]) {
      _guCapture();
      document.getElementById('decay').value = String(v);
      _guCommit();
    }
    globalUndo();
    return [_guStack.length, _guRedo.length];
  });
  assert.deepEqual(await steps(), [2, 1]);
  assert.deepEqual(await dims(), [false, false]);
  const bytes = await page.evaluate(async () => Array.from(new Uint8Array(await _projBuildFile())));
  assert.equal(await page.evaluate(async (b) => _projLoadFromAB(new Uint8Array(b).buffer, 'Kept.vlm', null), bytes), true);
  assert.deepEqual(await stacks(page), [0, 0]);
  assert.deepEqual(await dims(), [true, true]);

  assert.deepEqual(await steps(), [2, 1]);
  assert.equal(await page.evaluate(() => { _projSetDirty(false); return newProject(); }), true);
  assert.deepEqual(await stacks(page), [0, 0]);
  assert.deepEqual(await dims(), [true, true]);
  assert.deepEqual(page.errors, []);
});

test('a restore that fails leaves both stacks, the controls and capture as they were', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const edit = (id, v) => {
      _guCapture();
      document.getElementById(id).value = String(v);
      _guCommit();
    };
    edit('decay', 5);
    edit('delayTime', 0.5);
    _guCapture();
    toggleLayer('chorus');
    _guCommit();
    edit('decay', 8);
    globalUndo();
    const json = (x) => JSON.stringify(x);
    const before = { undo: json(_guStack), redo: json(_guRedo), settings: json(_projCollectSettings()) };
    // One apply step throws once, after the steps before it have applied part of the entry.
    const i = _PROJ_APPLY_STEPS.length - 2;
    const step = _PROJ_APPLY_STEPS[i];
    let thrown = 0;
    _PROJ_APPLY_STEPS[i] = (s, whole) => {
      if (thrown++ === 0) throw new Error('apply step failed');
      return step(s, whole);
    };
    const errors = [];
    const log = console.error;
    console.error = (...a) => errors.push(a.map(String).join(' '));
    let ok;
    try { ok = globalUndo(); } finally { console.error = log; _PROJ_APPLY_STEPS[i] = step; }
    const after = { undo: json(_guStack), redo: json(_guRedo), settings: json(_projCollectSettings()) };
    const out = {
      ok, thrown, same: [after.undo === before.undo, after.redo === before.redo, after.settings === before.settings],
      blocked: _guBlocked, toast: document.getElementById('projSaveToast').textContent,
      logged: errors.some((e) => e.includes('apply step failed')),
    };
    // Capture works again, and so does the next undo.
    document.getElementById('decay').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    out.captures = _guPre !== null;
    _guCommit();
    out.next = [globalUndo(), document.getElementById('decay').value, layerStates.chorus];
    return out;
  });
  assert.deepEqual(r, {
    ok: false, thrown: 2, same: [true, true, true], blocked: false, toast: 'Undo failed', logged: true,
    captures: true, next: [true, '5', false],
  });
});

test('keys: an arrow-key edit is a step of its own; Ctrl+Z and Ctrl+Shift+Z, not in a text field or under a dialog', async () => {
  const page = await openPage(env.session, '/');
  await expandPanel(page, 'reverbPanel');
  await page.locator('#decay').scrollIntoViewIfNeeded();
  // A press on another control leaves a step pending only until its commit.
  await page.click('#reverbAlgoPlate');
  await settled(page);
  const start = await value(page, 'decay');
  await page.focus('#decay');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await settled(page);
  assert.deepEqual(await stacks(page), [2, 0]);
  const moved = await value(page, 'decay');
  assert.equal(Number(moved).toFixed(1), (Number(start) + 0.2).toFixed(1));

  // The slider keeps the focus: Ctrl+Z undoes the key edit alone, then Ctrl+Shift+Z redoes it.
  await page.keyboard.press('Control+z');
  assert.equal(await value(page, 'decay'), start);
  assert.equal(await page.evaluate(() => document.getElementById('reverbAlgoPlate').classList.contains('active')), true);
  await page.keyboard.press('Control+Shift+z');
  assert.equal(await value(page, 'decay'), moved);

  // A text field keeps its own undo.
  await page.click('#bpmInput', { clickCount: 3 });
  await page.keyboard.type('99');
  await settled(page);
  const [undos] = await stacks(page);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await stacks(page), [undos, 0]);
  // A question on screen takes the keys from the history.
  await page.evaluate(() => { document.activeElement.blur(); window.__q = adConfirm('Sure?'); });
  await page.waitForSelector('#adModal-overlay.active');
  await page.keyboard.press('Control+z');
  assert.deepEqual(await stacks(page), [undos, 0]);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
  await page.keyboard.press('Control+z');
  assert.deepEqual(await stacks(page), [undos - 1, 1]);
  assert.deepEqual(page.errors, []);
});

// A page far from the defaults in what Full Reset resets and in what it keeps.
function changeEverything() {
  const set = (id, v) => { document.getElementById(id).value = String(v); };
  for (const key of VLM_LAYER_KEYS) if (!layerStates[key]) toggleLayer(key);
  set('modDepth', 70);
  set('modRate', 7);
  set('delayTime', 1.2);
  set('bpmInput', '97.5');
  set('vowelFeedback', 33);
  automEnvelopes.decay = [{ x: 0, y: 0.1, curve: 0.5 }, { x: 0.4, y: 0.9 }, { x: 1, y: 0.3 }];
  automEnvelopes.reverbMix = [{ x: 0, y: 0.2, curve: 0 }, { x: 1, y: 0.4 }];
  automEnabled.decay = true;
  automEnabled.reverbMix = true;
  _automCurveSubModes.volume = 'attractor';
  automAttrNodes.volume = [{ x: 0.5, y: 0.8, sigma: 0.1, strength: 1 }];
  processOrder.reverse();
  applyProcessOrderToDOM();
  togglePosMap();
  // The remapper's switch renders on its own 150 ms later; this page is being set up, not edited.
  clearTimeout(_posmapUpdateTimer);
  _posmapUpdateTimer = 0;
  const make = (seconds) => {
    const b = new AudioBuffer({ length: seconds * 48000, numberOfChannels: 2, sampleRate: 48000 });
    b.getChannelData(0).fill(0.2);
    return b;
  };
  originalBuffer = make(1);
  processedBuffer = make(2);
  _projApplySettings({ inputGainDb: 3, outputGainDb: -4, masterGainEnvEnabled: true }, { whole: false });
  meqApplyFromData({ bands: [{ f: 300, g: 4 }], bypassed: false, lfos: [], modRoutes: [] });
  _mdynApplyStored({ type: 'punch', amount: 40 }, false);
  window.__renders = 0;
  const render = processAudio;
  window.processAudio = (...a) => { window.__renders++; return render(...a); };
  _guCapture();
  document.getElementById('decay').value = '9';
  _guCommit();
}

// What Full Reset must keep, as text.
function keptState() {
  const s = _projCollectSettings();
  return JSON.stringify({ original: originalBuffer && originalBuffer.length, processed: processedBuffer && processedBuffer.length,
    inGain: s.inputGainDb, outGain: s.outputGainDb, env: s.masterGainEnvEnabled, eq: s.masterEQ, dyn: s.masterDyn,
    vowelFeedback: s.domInputs.vowelFeedback, attr: automAttrNodes.volume, mode: _automCurveSubModes.volume });
}

test('Full Reset: its question, Cancel changing nothing, then every reset and everything it keeps', async () => {
  const page = await openPage(env.session, '/');
  await page.evaluate(changeEverything);
  const kept = await page.evaluate(keptState);
  const before = await page.evaluate(() => JSON.stringify(_projCollectSettings()));
  // The pane's button, reached as the user reaches it.
  await page.evaluate(() => { if (typeof switchTopTab === 'function') switchTopTab('master'); });
  await page.locator('#mstrFullResetBtn').scrollIntoViewIfNeeded();
  await page.click('#mstrFullResetBtn');
  await page.waitForSelector('#adModal-overlay.active');
  const question = await page.evaluate(() => ({
    icon: document.getElementById('adModal-icon').textContent,
    title: document.getElementById('adModal-title').textContent,
    message: document.getElementById('adModal-message').textContent,
    buttons: [...document.querySelectorAll('#adModal-buttons button')].map((b) => b.textContent),
  }));
  assert.deepEqual(question, {
    icon: '⚠', title: 'Full Reset: Are You Sure?',
    message: 'This will reset all effect parameters, automation envelopes, and the Playback Position Remapper to their '
      + 'defaults.\n\nYour audio file will remain loaded. This cannot be undone.',
    buttons: ['Cancel', 'Reset Everything'],
  });
  await page.click('#adModal-buttons button:text-is("Cancel")');
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
  await settled(page);
  assert.equal(await page.evaluate(() => JSON.stringify(_projCollectSettings())), before);
  assert.deepEqual(await stacks(page), [1, 0]);

  await page.evaluate(() => _projSetDirty(false));
  await page.click('#mstrFullResetBtn');
  await page.waitForSelector('#adModal-overlay.active');
  await page.click('#adModal-buttons button:text-is("Reset Everything")');
  await page.waitForFunction(() => document.getElementById('projSaveToast').textContent === 'Full Reset complete');
  const r = await page.evaluate(() => ({
    on: VLM_LAYER_KEYS.filter((k) => layerStates[k]),
    toggles: VLM_LAYER_KEYS.filter((k) => document.getElementById(k + 'Toggle')?.classList.contains('active')),
    values: ['modDepth', 'modRate', 'delayTime', 'bpmInput'].map((id) => document.getElementById(id).value),
    decay: automEnvelopes.decay,
    reverbMix: automEnvelopes.reverbMix,
    enabled: Object.keys(automEnabled).filter((k) => automEnabled[k]),
    order: processOrder.join() === DEFAULT_PROCESS_ORDER.join(),
    remapper: _posMapEnabled,
    stacks: [_guStack.length, _guRedo.length],
    dirty: _projDirty,
    renders: window.__renders,
    attractorDrives: _automActive('volume'),
    undo: globalUndo(),
  }));
  assert.deepEqual(r, {
    on: [], toggles: [], values: ['20', '2', '0.375', '120.000'],
    decay: [{ x: 0, y: 0.5, curve: 0 }, { x: 1, y: 0.5 }],
    reverbMix: [{ x: 0, y: 1, curve: 0 }, { x: 1, y: 1 }],
    enabled: [], order: true, remapper: false, stacks: [0, 0], dirty: true, renders: 0, attractorDrives: true,
    undo: false,
  });
  assert.equal(await page.evaluate(keptState), kept);
  await settled(page);
  assert.deepEqual(await stacks(page), [0, 0]);
  // Nor does a render follow later: the remapper's reset leaves nothing waiting.
  await page.waitForFunction(() => _posmapUpdateTimer === 0);
  assert.equal(await page.evaluate(() => window.__renders), 0);
  assert.deepEqual(page.errors, []);
});
