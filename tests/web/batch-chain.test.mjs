// The batch chain in Chromium with real renders and real pointer input: a chain's result against
// the same renders made by hand, skipped presets, dragging preset rows and slots, the settings
// after a run, no automatic render after it, the snapshot kept out of the store, and a failing step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 60000, polling: 20 };

// No render is under way and none is waiting.
const settled = () => !_processAudioRunning && _posmapUpdateTimer === 0 && _autoProcessTimer === 0;

// A page with a 0.5 s source, the Presets & Batch card open, a fixed render seed (so two renders of
// one setting agree sample for sample), renders counted (processAudio and the remapper's quick
// re-apply, each calling through), and three user presets: A (reverb and delay), B (distortion)
// and C (filters), each with a tail so every step lengthens the result.
async function chainPage() {
  const page = await openPage(env.session, '/');
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  const rate = await contextRate(page);
  await importAndWait(page, 'Chain probe.wav', wavBytes({ rate, frames: Math.round(rate * 0.5) }));
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    _vlmFreshSeed = () => 2024;
    window.__renders = 0;
    const render = window.processAudio;
    window.processAudio = (...args) => { window.__renders += 1; return render(...args); };
    window.__quick = 0;
    const quick = window._quickApplyPosmap;
    window._quickApplyPosmap = (...args) => { window.__quick += 1; return quick(...args); };
    const base = _collectPresetSettings();
    const only = (keys) => Object.fromEntries(VLM_LAYER_KEYS.map((k) => [k, keys.includes(k)]));
    const make = (layers, values) => Object.assign(_vlmJsonCopy(base), values,
      { layerStates: only(layers), posMapEnabled: false, tailLength: '0.25', silenceTail: '0' });
    _VLMCache.presets.A = make(['reverb', 'delay'], { decay: '1.5', reverbMix: '60', delayMix: '45', feedback: '40' });
    _VLMCache.presets.B = make(['distortion'], { distortion: '60' });
    _VLMCache.presets.C = make(['filters'], { filterSweep: '0' });
    _openPresetsCard();
  });
  // Nothing the load started is still rendering or waiting to render.
  await page.waitForFunction(settled, null, WAIT);
  await page.locator('#batchDropZone').scrollIntoViewIfNeeded();
  return page;
}

// Runs the chain of the given names and waits for the run to end; gives the status and the
// processed audio without its fades.
async function runChain(page, names) {
  return page.evaluate(async (list) => {
    clearBatchChain();
    for (const name of list) addToBatchChain(name);
    await runBatchChain();
    const status = document.getElementById('batchStatus');
    return { status: status.textContent, ok: status.classList.contains('ok'), err: status.classList.contains('err'),
      runEnabled: !document.getElementById('batchRunBtn').disabled,
      channels: _procChannelData ? _procChannelData.map((d) => Array.from(d)) : null };
  }, names);
}

function sameSamples(a, b, what) {
  assert.equal(a.length, b.length, what + ': channels');
  for (let c = 0; c < a.length; c++) {
    assert.equal(a[c].length, b[c].length, `${what}: length of channel ${c}`);
    let worst = 0;
    for (let i = 0; i < a[c].length; i++) worst = Math.max(worst, Math.abs(a[c][i] - b[c][i]));
    assert.ok(worst <= 1e-6, `${what}: channel ${c} differs by ${worst}`);
  }
}

// Page-side: the centre of an element on screen.
const centreOf = (page, selector) => page.evaluate((sel) => {
  const r = document.querySelector(sel).getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}, selector);

// A real drag with the mouse from one point to another, in steps.
async function drag(page, from, to, { steps = 8 } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

test('a chain of A twice equals two renders of A by hand, the second over the first\'s fade-free copy', async () => {
  const page = await chainPage();
  // Each step as the column shows it when its render starts: status, bar, the active slot.
  await page.evaluate(() => {
    window.__steps = [];
    const render = window.processAudio;
    window.processAudio = (...args) => {
      window.__steps.push([document.getElementById('batchStatus').textContent,
        document.getElementById('batchProgressBar').style.width,
        [...document.querySelectorAll('.batch-slot.active')].map((e) => e.id).join()]);
      return render(...args);
    };
  });
  const chained = await runChain(page, ['A', 'A']);
  assert.deepEqual([chained.status, chained.ok, chained.runEnabled], ['✓ 2 steps complete', true, true]);
  assert.deepEqual(await page.evaluate(() => window.__steps), [['Step 1 / 2: A', '0%', 'batchSlot_0'],
    ['Step 2 / 2: A', '50%', 'batchSlot_1']]);
  const byHand = await page.evaluate(async () => {
    const copy = () => _procChannelData.map((d) => Array.from(d));
    await loadCustomPreset('A');
    // Whatever the apply left waiting would render over these by-hand renders.
    clearTimeout(_posmapUpdateTimer);
    _posmapUpdateTimer = 0;
    if (await processAudio(originalBuffer) !== true) return null;
    const once = copy();
    if (await processAudio(_fadeFreeProcessed()) !== true) return null;
    return { once, twice: copy() };
  });
  assert.ok(byHand, 'the renders by hand ran');
  sameSamples(chained.channels, byHand.twice, 'chain A, A against A over A');
  assert.ok(chained.channels[0].length > byHand.once[0].length, 'the second step rendered over the first one');
  assert.deepEqual(page.errors, []);
});

test('a chain of presets that no longer exist completes with 0 steps and leaves the result alone', async () => {
  const page = await chainPage();
  await page.evaluate(async () => {
    await processAudio();
    window.__buffer = processedBuffer;
    window.__logs = [];
    const log = console.log;
    console.log = (...args) => { window.__logs.push(args.join(' ')); return log.apply(console, args); };
  });
  const before = await page.evaluate(() => ({ renders: window.__renders,
    first: Array.from(_procChannelData[0].slice(0, 64)) }));
  const r = await page.evaluate(async () => {
    const chain = ['Gone One', 'Gone Two'];
    clearBatchChain();
    for (const name of chain) addToBatchChain(name);
    await runBatchChain();
    return { status: document.getElementById('batchStatus').textContent, renders: window.__renders,
      same: processedBuffer === window.__buffer, logs: window.__logs,
      first: Array.from(_procChannelData[0].slice(0, 64)) };
  });
  assert.equal(r.status, '✓ 0 steps complete');
  assert.equal(r.renders, before.renders, 'nothing rendered');
  assert.equal(r.same, true, 'the processed audio is the one from before');
  assert.deepEqual(r.first, before.first);
  assert.deepEqual(r.logs, ['Batch chain: preset Gone One not found — skipping.',
    'Batch chain: preset Gone Two not found — skipping.']);
  // One step is counted in the singular.
  assert.equal((await runChain(page, ['Gone', 'B'])).status, '✓ 1 step complete');
  assert.deepEqual(page.errors, []);
});

test('dragging slots reorders the chain: each lands just before the slot it is dropped on', async () => {
  const page = await chainPage();
  // [dragged slot, slot dropped on (or the zone's empty corner), chain afterwards]
  const cases = [
    [0, 2, ['B', 'A', 'C']],
    [2, 0, ['C', 'A', 'B']],
    [1, 2, ['A', 'B', 'C']],
    [2, 1, ['A', 'C', 'B']],
    [0, 'zone', ['A', 'B', 'C']],
  ];
  for (const [from, onto, want] of cases) {
    await page.evaluate(() => { clearBatchChain(); ['A', 'B', 'C'].forEach(addToBatchChain); });
    const a = await centreOf(page, `#batchSlot_${from} .batch-slot-name`);
    const b = onto === 'zone'
      ? await page.evaluate(() => {
        const r = document.getElementById('batchDropZone').getBoundingClientRect();
        return { x: r.right - 4, y: r.bottom - 4 };
      })
      : await centreOf(page, '#batchSlot_' + onto);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(b.x, b.y, { steps: 8 });
    const during = await page.evaluate(([f, t]) => {
      const label = document.querySelector('.batch-drag-label');
      const r = label.getBoundingClientRect();
      return { text: label.textContent, cx: r.left + r.width / 2, cy: r.top + r.height / 2,
        events: getComputedStyle(label).pointerEvents, dragging: document.getElementById('batchSlot_' + f).classList
          .contains('dragging'),
        over: t === 'zone' ? document.getElementById('batchDropZone').classList.contains('drag-over')
          : document.getElementById('batchSlot_' + t).classList.contains('slot-drag-over') };
    }, [from, onto]);
    await page.mouse.up();
    assert.equal(during.text, ['A', 'B', 'C'][from]);
    assert.ok(Math.abs(during.cx - b.x) <= 1 && Math.abs(during.cy - b.y) <= 1, 'the label is centred on the pointer');
    assert.deepEqual([during.events, during.dragging, during.over], ['none', true, true], `case ${from} → ${onto}`);
    const after = await page.evaluate(() => ({ chain: _batchChain.slice(),
      shown: [...document.querySelectorAll('#batchSlots .batch-slot-name')].map((e) => e.textContent),
      left: document.querySelectorAll('.batch-drag-label, .dragging, .slot-drag-over, .drag-over').length }));
    assert.deepEqual(after, { chain: want, shown: want, left: 0 }, `case ${from} → ${onto}`);
  }
  // The remove button never starts a drag; its click removes that slot.
  await page.evaluate(() => { clearBatchChain(); ['A', 'B', 'C'].forEach(addToBatchChain); });
  const x = await centreOf(page, '#batchSlot_1 .batch-slot-remove');
  await drag(page, x, { x: x.x + 20, y: x.y }, { steps: 4 });
  assert.deepEqual(await page.evaluate(() => [_batchChain.slice(), document.querySelectorAll('.batch-drag-label').length]),
    [['A', 'B', 'C'], 0]);
  await page.mouse.click(x.x, x.y);
  assert.deepEqual(await page.evaluate(() => [_batchChain.slice(),
    document.getElementById('batchSlots').textContent]), [['A', 'C'], 'A×→C×']);
  assert.deepEqual(page.errors, []);
});

test('a preset row dragged 5 px or more joins the chain where it is dropped; a click under 5 px applies it', async () => {
  const page = await chainPage();
  // A row as the browser lists it: a name button that applies its preset on click and drags to
  // the chain (a library row with the blue label).
  await page.evaluate(() => {
    window._builtinPresets = [Object.assign(_vlmJsonCopy(_VLMCache.presets.B), { _name: 'Lib Crunch', masterVolume: '31' })];
    const row = document.createElement('button');
    row.type = 'button';
    row.id = 'probeRow';
    row.className = 'custom-preset-load';
    row.textContent = 'Lib Crunch';
    window.__applied = 0;
    row.addEventListener('click', () => { window.__applied += 1; loadCustomPreset('Lib Crunch'); });
    _batchPointerDrag(row, { preset: 'Lib Crunch' }, 'library');
    document.getElementById('customPresetsList').before(row);
    document.getElementById('masterVolume').value = '90';
  });
  // Positions are taken afresh for each case: an applied preset shows the "Last" strip, which
  // moves the rows below it.
  const where = async () => {
    await page.locator('#probeRow').scrollIntoViewIfNeeded();
    const zone = await page.evaluate(() => {
      const r = document.getElementById('batchDropZone').getBoundingClientRect();
      return { x: r.left + 12, y: r.bottom - 8 };
    });
    return { row: await centreOf(page, '#probeRow'), zone, slot1: await centreOf(page, '#batchSlot_1') };
  };
  // [what the pointer does, chain afterwards, row clicks that went through]
  const cases = [
    ['moves 4 px', async ({ row }) => drag(page, row, { x: row.x + 2, y: row.y + 2 }, { steps: 2 }), ['A', 'C'], 1],
    ['moves 5 px and back', async ({ row }) => {
      await page.mouse.move(row.x, row.y);
      await page.mouse.down();
      await page.mouse.move(row.x + 3, row.y + 2);
      const label = await page.evaluate(() => document.querySelector('.batch-drag-label').className);
      assert.equal(label, 'batch-drag-label batch-drag-label-library');
      await page.mouse.move(row.x, row.y);
      await page.mouse.up();
    }, ['A', 'C'], 0],
    ['drops on the zone', async ({ row, zone }) => drag(page, row, zone), ['A', 'C', 'Lib Crunch'], 0],
    ['drops on slot 1', async ({ row, slot1 }) => drag(page, row, slot1), ['A', 'Lib Crunch', 'C'], 0],
  ];
  for (const [what, act, chain, clicks] of cases) {
    await page.evaluate(() => {
      clearBatchChain();
      addToBatchChain('A');
      addToBatchChain('C');
      window.__applied = 0;
    });
    const at = await where();
    await act(at);
    if (clicks) await page.waitForFunction(() => document.getElementById('masterVolume').value === '31');
    const r = await page.evaluate(() => ({ chain: _batchChain.slice(), clicks: window.__applied,
      label: document.querySelectorAll('.batch-drag-label').length }));
    assert.deepEqual(r, { chain, clicks, label: 0 }, what);
    // A later plain click goes through again: the swallowed click was only the drag's own.
    if (!clicks) {
      await page.mouse.click(at.row.x, at.row.y);
      await page.waitForFunction(() => window.__applied === 1);
    }
    // The applied preset's own first render (the remapper asks for one) shows the render overlay:
    // the next press must find the row, not the overlay.
    await page.waitForFunction(settled, null, WAIT);
    await page.evaluate(() => { document.getElementById('masterVolume').value = '90'; });
  }
  assert.deepEqual(page.errors, []);
});

test('the settings come back after a run; with Auto Process on, the chain\'s result stays', async () => {
  const page = await chainPage();
  const before = await page.evaluate(() => {
    document.getElementById('decay').value = '7.7';
    layerStates.granular = true;
    setPosMapMode('curve');
    _posMapEnabled = true;
    _posMapNodes = [{ x: 0, y: 0.2, curve: 0 }, { x: 0.5, y: 0.9, curve: 0 }, { x: 1, y: 0.4 }];
    // The mode change asked for a first render of its own; this test counts only the chain's.
    clearTimeout(_posmapUpdateTimer);
    _posmapUpdateTimer = 0;
    toggleAutoProcess();
    // The save form and "Last" strip as the user left them.
    localStorage.setItem('_lastLoadedPreset', 'Mine');
    _updateLastLoadedStrip('Mine');
    document.getElementById('presetName').value = 'Mine';
    document.getElementById('presetFolder').value = 'Drafts';
    return { decay: '7.7', granular: true, enabled: true, mode: 'curve', nodes: _vlmJsonCopy(_posMapNodes) };
  });
  const formView = () => page.evaluate(() => [localStorage.getItem('_lastLoadedPreset'),
    document.getElementById('presetLastLoadedName').textContent, document.getElementById('presetName').value,
    document.getElementById('presetFolder').value]);
  const r = await runChain(page, ['A']);
  assert.equal(r.status, '✓ 1 step complete');
  const rendered = await page.evaluate(() => ({ renders: window.__renders, quick: window.__quick,
    pending: [_autoProcessTimer, _posmapUpdateTimer], buffer: Array.from(_procChannelData[0].slice(0, 256)) }));
  assert.deepEqual([rendered.renders, rendered.quick, rendered.pending], [1, 0, [0, 0]]);
  const settings = await page.evaluate(() => ({ decay: document.getElementById('decay').value,
    granular: layerStates.granular, enabled: _posMapEnabled, mode: _posMapMode, nodes: _vlmJsonCopy(_posMapNodes) }));
  assert.deepEqual(settings, before);
  // The step's name is not the restored sound's: the strip and the form are as before the run.
  assert.deepEqual(await formView(), ['Mine', 'Mine', 'Mine', 'Drafts']);
  // The strip hides 2 s after the run, well past the 80 ms of the automatic render and the 150 ms of
  // the remapper's re-apply: by then neither has rendered, and the result is the chain's.
  await page.waitForFunction(() => document.getElementById('batchProgress').hidden, null, WAIT);
  const later = await page.evaluate(() => ({ renders: window.__renders, quick: window.__quick,
    buffer: Array.from(_procChannelData[0].slice(0, 256)) }));
  assert.deepEqual(later, { renders: 1, quick: 0, buffer: rendered.buffer });
  assert.deepEqual(page.errors, []);
});

test('renders an edit left waiting are dropped when a run starts: the chain\'s render is the only one', async () => {
  const page = await chainPage();
  const r = await page.evaluate(async () => {
    toggleAutoProcess();
    setPosMapMode('curve'); // with no result yet this asks for a first render 150 ms later
    _vlmArmAutoProcess();   // and an edit asks for the automatic one 80 ms later
    const waiting = [_posmapUpdateTimer !== 0, _autoProcessTimer !== 0];
    clearBatchChain();
    addToBatchChain('A');
    await runBatchChain();
    return { waiting, status: document.getElementById('batchStatus').textContent };
  });
  assert.deepEqual(r, { waiting: [true, true], status: '✓ 1 step complete' });
  await page.waitForFunction(() => document.getElementById('batchProgress').hidden, null, WAIT);
  assert.deepEqual(await page.evaluate(() => [window.__renders, window.__quick]), [1, 0]);
  assert.deepEqual(page.errors, []);
});

test('a user preset named "__batchChainSnap__" survives a run and the store is never written', async () => {
  const page = await chainPage();
  const r = await page.evaluate(async () => {
    const mine = { masterVolume: '12', decay: '4.4' };
    _VLMCache.presets.__batchChainSnap__ = _vlmJsonCopy(mine);
    await _vlmSave('presets', _VLMCache.presets);
    const stored = localStorage.getItem('reverseReverbPresets');
    window.__writes = [];
    const save = window._vlmSave;
    window._vlmSave = (key, ...rest) => { window.__writes.push(key); return save(key, ...rest); };
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, ...rest) { window.__writes.push(key); return setItem.call(this, key, ...rest); };
    clearBatchChain();
    addToBatchChain('A');
    await runBatchChain();
    Storage.prototype.setItem = setItem;
    return { status: document.getElementById('batchStatus').textContent, mine,
      kept: _VLMCache.presets.__batchChainSnap__, same: localStorage.getItem('reverseReverbPresets') === stored,
      presetWrites: window.__writes.filter((k) => k === 'presets' || k === 'reverseReverbPresets') };
  });
  assert.equal(r.status, '✓ 1 step complete');
  assert.deepEqual(r.kept, r.mine);
  assert.deepEqual([r.same, r.presetWrites], [true, []]);
  assert.deepEqual(page.errors, []);
});

test('a failing step shows the error status and a red bar, then restores the settings', async () => {
  const page = await chainPage();
  const r = await page.evaluate(async () => {
    // A library preset nested deeper than any record may be cannot be applied.
    let deep = [];
    for (let i = 0; i < _PRESET_MAX_DEPTH + 2; i++) deep = [deep];
    window._builtinPresets = [{ _name: 'Too Deep', masterVolume: '5', _fx: deep }];
    document.getElementById('masterVolume').value = '66';
    window.__errors = [];
    const error = console.error;
    console.error = (...args) => { window.__errors.push(String(args[0])); return error.apply(console, args); };
    clearBatchChain();
    ['A', 'Too Deep', 'B'].forEach(addToBatchChain);
    await runBatchChain();
    const bar = document.getElementById('batchProgressBar');
    const status = document.getElementById('batchStatus');
    return { status: status.textContent, cls: status.className, bar: [bar.style.width, bar.style.backgroundColor],
      shown: !document.getElementById('batchProgress').hidden, volume: document.getElementById('masterVolume').value,
      run: document.getElementById('batchRunBtn').disabled, active: document.querySelectorAll('.batch-slot.active').length,
      renders: window.__renders, errors: window.__errors };
  });
  assert.deepEqual(r, { status: '⚠ Chain failed. See console for details', cls: 'batch-status err',
    bar: ['100%', 'rgba(255, 100, 68, 0.75)'], shown: true, volume: '66', run: false, active: 0, renders: 1,
    errors: ['Batch chain processing error:'] });
  await page.waitForFunction(() => document.getElementById('batchProgress').hidden, null, WAIT);
  assert.equal(await page.evaluate(() => document.getElementById('batchProgressBar').style.backgroundColor), '');
  assert.equal(page.errors.length, 1);
  assert.match(page.errors[0], /^Batch chain processing error:/);
});

test('running an empty chain or without a source asks for what is missing', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(async () => {
    const shown = [];
    window.adAlert = (message, opts) => { shown.push([message, opts.title, opts.icon]); return Promise.resolve(true); };
    clearBatchChain();
    await runBatchChain();
    addToBatchChain('Anything');
    await runBatchChain();
    return { shown, renders: _hasProcessed, run: document.getElementById('batchRunBtn').disabled };
  });
  assert.deepEqual(r, { shown: [['Add at least one preset to the chain first.', 'Empty Chain', '⚠'],
    ['Please load an audio file first.', 'No File Loaded', '⚠']], renders: false, run: false });
});
