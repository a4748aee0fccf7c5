// Remapper presets and the kit row in real Chromium: the built-in table, saving (names, "Updated",
// the No Name dialog), the load menu driven by real clicks and keys, delete, export through the
// save-to-file routine, import (refused files, skipped entries, names as text, prototype-free list)
// and the loop button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { usePage } from './lib/page.mjs';
import { pageWithProbes } from './lib/remap-probes.mjs';
import { expandPanel } from './lib/panels.mjs';
import { dialogShown } from './lib/dialogs.mjs';

const env = usePage();

const BUILTIN_NAMES = ['Deck Start', 'Lots of Repeats and Reverses - 8 Slices', 'Pushing Squares', 'Random Vinyl',
  'Repeats and Reverses + Filters - 16 Slices', 'Slice-n-Dice 1', 'Slice-n-Dice 2', 'Slice-n-Dice 3'];

async function open() {
  const page = await pageWithProbes(env.session);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  await expandPanel(page, 'posmapPanel');
  return page;
}

// Waits for the dialog, reads it, answers it with Enter on its focused button and waits until it is gone.
async function answerDialog(page) {
  const shown = await dialogShown(page);
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest('#adModal-buttons'));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
  return shown;
}

function menuNames(page) {
  return page.evaluate(() => [...document.querySelectorAll('#posmapPresetMenu .pm-preset-pick')].map((b) => b.textContent));
}

async function openMenu(page) {
  await page.click('#posmapPresetLoadBtn');
  await page.waitForFunction(() => !document.getElementById('posmapPresetMenu').hidden);
}

async function pickFromMenu(page, name) {
  await openMenu(page);
  await page.locator('#posmapPresetMenu .pm-preset-pick', { hasText: name }).first().click();
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);
}

function stored(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('vlm_posmapPresets') || 'null'));
}

async function importFile(page, name, text, { byKey = false } = {}) {
  const chooser = page.waitForEvent('filechooser');
  if (byKey) {
    await page.focus('#posmapPresetImportBtn');
    await page.keyboard.press('Enter');
  } else {
    await page.click('#posmapPresetImportBtn');
  }
  await (await chooser).setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
  return answerDialog(page);
}

test('the rows under the canvas: field, buttons, hidden file input, kit row and the loop button', async () => {
  const page = await open();
  const r = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const field = el('posmapPresetNameInput');
    const panel = el('posmapPanel');
    const canvas = el('posMapCanvasWrap');
    const after = (id) => !!(canvas.compareDocumentPosition(el(id)) & Node.DOCUMENT_POSITION_FOLLOWING);
    return {
      inPanel: panel.contains(el('posmapPresetRow')) && panel.contains(el('slicerKitRow')),
      below: after('posmapPresetRow') && after('slicerKitRow'),
      placeholder: field.placeholder, maxLength: field.maxLength,
      buttons: ['posmapPresetSaveBtn', 'posmapPresetLoadBtn', 'posmapPresetExportBtn', 'posmapPresetImportBtn']
        .map((id) => el(id).textContent),
      file: [el('posmapPresetFileInput').type, el('posmapPresetFileInput').accept, el('posmapPresetFileInput').hidden],
      kit: [el('slicerExportKitBtn').textContent, el('slicerExportKitBtn').disabled, el('slicerExportKitBtn').title],
      hint: el('slicerKitRow').querySelector('.pm-hint').textContent,
      loop: [el('slicerLoopToggleBtn').textContent, el('slicerLoopToggleBtn').title,
        el('slicerLoopToggleBtn').classList.contains('active')],
    };
  });
  assert.equal(r.inPanel, true);
  assert.equal(r.below, true);
  assert.equal(r.placeholder, 'Preset name…');
  assert.equal(r.maxLength, 48);
  assert.deepEqual(r.buttons, ['💾 Save Preset', 'Load ▾', '⬇ Export Presets', '⬆ Import Presets']);
  assert.deepEqual(r.file, ['file', '.json', true]);
  assert.equal(r.kit[0], '⬇ Export Kit');
  assert.equal(r.kit[1], false);
  assert.equal(r.kit[2], 'Export every slice as a sampler kit: SF2, MIDI, Decent Sampler and WAVs');
  assert.equal(r.hint, 'SF2 · MIDI · Decent Sampler · WAVs. Enter C3 or 60 to set root note');
  assert.deepEqual(r.loop, ['▣ One-Shot', 'One-Shot mode: samples play once then stop. Click to switch to loop', false]);

  // The loop button by mouse, then by keyboard.
  const loop = () => page.evaluate(() => {
    const b = document.getElementById('slicerLoopToggleBtn');
    return [_slicerLoopEnabled, b.textContent, b.title, b.classList.contains('active')];
  });
  await page.click('#slicerLoopToggleBtn');
  assert.deepEqual(await loop(), [true, '⟲ Loop',
    'Loop mode: samples loop continuously in sampler. Click to switch to one-shot', true]);
  await page.focus('#slicerLoopToggleBtn');
  await page.keyboard.press('Space');
  assert.deepEqual(await loop(), [false, '▣ One-Shot',
    'One-Shot mode: samples play once then stop. Click to switch to loop', false]);
  assert.deepEqual(page.errors, []);
});

test('"Pushing Squares" from the load menu sets the whole arrangement and keeps After Build', async () => {
  const page = await open();
  await page.evaluate(() => {
    _posMapAfterBuild = false;
    _slicerLastEditedSlot = 3;
    __calls = [];
  });
  await pickFromMenu(page, 'Pushing Squares');
  const r = await page.evaluate(() => ({
    map: _slicerMap.slice(),
    reversed: _slicerReverse.flatMap((v, i) => (v ? [i] : [])),
    mult: _slicerMultipliers.slice(),
    hpf7: _slicerHpfStart[7],
    bypass: [_slicerHpfBypass, _slicerLpfBypass, _slicerRateBypass, _slicerWidthBypass],
    after: _posMapAfterBuild, on: _posMapEnabled, mode: _posMapMode, last: _slicerLastEditedSlot,
    field: document.getElementById('posmapPresetNameInput').value,
    selects: [document.getElementById('slicerDivisionSelect').value, _slicerDivision],
    toggle: document.getElementById('posMapToggle').classList.contains('active'),
    fxBtn: document.getElementById('slicerFxPower-width').classList.contains('active'),
    loopBtn: document.getElementById('slicerLoopToggleBtn').textContent,
    calls: __calls.slice(),
  }));
  assert.deepEqual(r.map, [0, 8, 2, 3, 5, 5, 6, 7, 8, 9, 10, 11, 10, 2, 8, 15]);
  assert.deepEqual(r.reversed, [1, 3, 5, 13]);
  assert.deepEqual(r.mult, [1, 8, 4, 4, 1, 32, 4, 8, 1, 4, 1, 16, 4, 1, 4, 8]);
  assert.equal(r.hpf7, 7361);
  assert.deepEqual(r.bypass, [false, false, false, false]);
  assert.equal(r.after, false, 'After Build unchanged');
  assert.deepEqual([r.on, r.mode, r.last, r.field], [true, 'slicer', -1, 'Pushing Squares']);
  assert.deepEqual(r.selects, ['16', 16]);
  assert.deepEqual([r.toggle, r.fxBtn, r.loopBtn], [true, true, '▣ One-Shot']);
  assert.ok(r.calls.includes('drawPosMapCanvas') && r.calls.includes('_schedulePosmapUpdate'), r.calls.join());

  // Saving under its name replaces the built-in for the user; Enter in the field saves.
  await page.focus('#posmapPresetNameInput');
  await page.keyboard.press('Enter');
  const saved = await answerDialog(page);
  assert.deepEqual([saved.icon, saved.title, saved.message], ['💾', 'Remapper Preset Saved', 'Updated "Pushing Squares".']);
  const store = await stored(page);
  assert.deepEqual(Object.keys(store), ['Pushing Squares']);
  assert.match(store['Pushing Squares']._savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(store['Pushing Squares'].posMapAfterBuild, false);
  assert.equal(await page.inputValue('#posmapPresetNameInput'), '');

  // Deleting the user's version brings the built-in back, listed once.
  await openMenu(page);
  await page.locator('.pm-preset-item', { hasText: 'Pushing Squares' }).locator('.pm-preset-del').click();
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);
  assert.deepEqual(await stored(page), {});
  const back = await page.evaluate(() => _posmapLoadPresets()['Pushing Squares'] === BUILTIN_POSMAP_PRESETS['Pushing Squares']);
  assert.equal(back, true);
  await openMenu(page);
  assert.deepEqual(await menuNames(page), BUILTIN_NAMES);
  assert.deepEqual(page.errors, []);
});

test('the built-in table: every preset, its shape and a sample of its values', async () => {
  const page = await open();
  const r = await page.evaluate(() => {
    const out = {};
    for (const name of Object.keys(BUILTIN_POSMAP_PRESETS)) {
      const p = BUILTIN_POSMAP_PRESETS[name];
      const n = p.slicerMap.length;
      const lengths = Object.keys(p).filter((k) => Array.isArray(p[k]) && k.startsWith('slicer')).every((k) => p[k].length === n);
      out[name] = { p: JSON.parse(JSON.stringify(p)), lengths, frozen: Object.isFrozen(p) && Object.isFrozen(p.slicerMap) };
    }
    return out;
  });
  assert.deepEqual(Object.keys(r), ['Lots of Repeats and Reverses - 8 Slices', 'Repeats and Reverses + Filters - 16 Slices',
    'Pushing Squares', 'Slice-n-Dice 1', 'Slice-n-Dice 2', 'Deck Start', 'Random Vinyl', 'Slice-n-Dice 3']);
  for (const [name, { p, lengths, frozen }] of Object.entries(r)) {
    assert.equal(lengths && frozen, true, name);
    assert.deepEqual([p.posMapEnabled, p.origBypassRemapper, p.pmCurveSubMode, p.pmAttrNodes, p.posMapZoom, p.posMapScrollX,
      p.slicerLoopEnabled, 'posMapAfterBuild' in p, typeof p._savedAt], [true, false, 'standard', [], 1, 0, false, false, 'string'], name);
    assert.equal(p.slicerDivision, p.slicerMap.length, name);
  }
  // [preset, key, slot, value]
  const cases = [
    ['Lots of Repeats and Reverses - 8 Slices', 'slicerMultipliers', 4, 2],
    ['Lots of Repeats and Reverses - 8 Slices', 'slicerMultMode', 4, 'dotted'],
    ['Lots of Repeats and Reverses - 8 Slices', 'slicerReverse', 7, true],
    ['Lots of Repeats and Reverses - 8 Slices', 'slicerHpfBypass', null, true],
    ['Repeats and Reverses + Filters - 16 Slices', 'slicerMultMode', 9, 'dotted'],
    ['Repeats and Reverses + Filters - 16 Slices', 'slicerHpfEnd', 15, 20000],
    ['Repeats and Reverses + Filters - 16 Slices', 'slicerLpfQ', 7, 2.947],
    ['Repeats and Reverses + Filters - 16 Slices', 'slicerLpfQ', 8, 0.707],
    ['Repeats and Reverses + Filters - 16 Slices', 'slicerLpfCurve', 15, -0.292],
    ['Repeats and Reverses + Filters - 16 Slices', 'slicerWidthEnd', 15, 1.825],
    ['Pushing Squares', 'slicerWidthStart', 13, 0.642],
    ['Slice-n-Dice 1', 'slicerMap', 0, 7],
    ['Slice-n-Dice 1', 'slicerRateEnd', 13, 4],
    ['Slice-n-Dice 1', 'slicerRateStart', 13, 1],
    ['Slice-n-Dice 2', 'slicerLpfEnd', 5, 12042],
    ['Deck Start', 'posMapMode', null, 'curve'],
    ['Deck Start', 'slicerHpfEnd', 13, 5513],
    ['Random Vinyl', 'slicerMultipliers', 15, 32],
    ['Slice-n-Dice 3', 'posMapMode', null, 'slicer'],
    ['Slice-n-Dice 3', 'slicerWidthEnd', 5, 0.2],
    ['Slice-n-Dice 3', 'slicerMap', 15, 0],
  ];
  for (const [name, key, slot, value] of cases) {
    const v = slot === null ? r[name].p[key] : r[name].p[key][slot];
    assert.deepEqual(v, value, name + ' ' + key + '[' + slot + ']');
  }
  assert.deepEqual(r['Slice-n-Dice 2'].p.slicerReverse.flatMap((v, i) => (v ? [i] : [])), [4, 7, 12]);
  assert.deepEqual(r['Deck Start'].p.posMapNodes, [{ x: 0, y: 0, curve: -0.29, bias: 0.504 }, { x: 1, y: 1 }]);
  assert.deepEqual(r['Pushing Squares'].p.posMapNodes, [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }]);
  for (const name of ['Random Vinyl', 'Slice-n-Dice 3']) {
    const nodes = r[name].p.posMapNodes;
    assert.deepEqual(nodes.map((n) => [n.x, n.y, n.curve]), [[0, 0, -0.527], [0.125, 0.204, -0.566], [0.25, 0.041, -0.435],
      [0.5, 0.5, -0.667], [0.6875, 0.152, -0.276], [0.9375, 0.378, -0.589], [1, 1, undefined]]);
    assert.ok(nodes.slice(0, -1).every((n) => n.bias >= 0.46 && n.bias <= 0.52), name);
  }
  // Slots and values the Part leaves at the defaults stay there (the 16-slot list of Slice-n-Dice 2 and its copies agree).
  for (const name of ['Deck Start', 'Random Vinyl']) {
    for (const key of Object.keys(r[name].p).filter((k) => k.startsWith('slicer'))) {
      assert.deepEqual(r[name].p[key], r['Slice-n-Dice 2'].p[key], name + ' ' + key);
    }
  }
  assert.deepEqual(page.errors, []);
});

test('saving: No Name returns to the field, markup characters are dropped, a new name says Saved', async () => {
  const page = await open();
  await page.fill('#posmapPresetNameInput', '   ');
  await page.click('#posmapPresetSaveBtn');
  const none = await answerDialog(page);
  assert.deepEqual([none.icon, none.title, none.message], ['⚠', 'No Name', 'Enter a name for the preset first.']);
  await page.waitForFunction(() => document.activeElement === document.getElementById('posmapPresetNameInput'));
  assert.deepEqual(await stored(page), null);

  await page.keyboard.type(' <My "Groove"> ');
  await page.keyboard.press('Enter');
  const saved = await answerDialog(page);
  assert.deepEqual([saved.icon, saved.title, saved.message], ['💾', 'Remapper Preset Saved', 'Saved "My Groove".']);
  const store = await stored(page);
  assert.deepEqual(Object.keys(store), ['My Groove']);
  const rec = store['My Groove'];
  assert.deepEqual([rec.posMapMode, rec.slicerDivision, rec.slicerLoopEnabled, rec.slicerMap.length, rec.posMapAfterBuild],
    ['slicer', 8, false, 8, true]);
  assert.equal(Object.keys(rec).length, 34, Object.keys(rec).join());

  // The field takes at most 48 characters from the keyboard.
  await page.fill('#posmapPresetNameInput', '');
  await page.focus('#posmapPresetNameInput');
  await page.keyboard.type('x'.repeat(60));
  assert.equal((await page.inputValue('#posmapPresetNameInput')).length, 48);
  assert.deepEqual(page.errors, []);
});

test('the load menu: sorted names, arrow keys and Enter, Escape, the next click anywhere closes it', async () => {
  const page = await open();
  await page.evaluate(() => {
    _VLMCache.posmapPresets = { alpha: { posMapMode: 'curve', posMapEnabled: true }, Zed: { slicerDivision: 4 } };
  });
  await openMenu(page);
  assert.deepEqual(await menuNames(page), [...BUILTIN_NAMES, 'alpha', 'Zed'].sort((a, b) => a.localeCompare(b)));
  // A click elsewhere on the page closes it and does nothing else.
  await page.click('#posMapInfoText');
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);
  assert.equal(await page.evaluate(() => _posmapLoadMenuOpen), false);
  // A second click on Load closes what the first opened.
  await openMenu(page);
  await page.click('#posmapPresetLoadBtn');
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);
  // Escape closes it wherever the focus is.
  await openMenu(page);
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);

  // Keyboard: Enter opens, ArrowDown walks, Enter picks; focus comes back to the Load button.
  await page.focus('#posmapPresetLoadBtn');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('posmapPresetMenu').hidden);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const focused = await page.evaluate(() => document.activeElement.textContent);
  assert.equal(focused, (await menuNames(page))[1]);
  await page.keyboard.press('Home');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'alpha');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);
  const r = await page.evaluate(() => ({ mode: _posMapMode, on: _posMapEnabled, field: document.getElementById('posmapPresetNameInput').value,
    focus: document.activeElement.id, curveShown: !document.getElementById('posMapCurveControls').hidden }));
  assert.deepEqual(r, { mode: 'curve', on: true, field: 'alpha', focus: 'posmapPresetLoadBtn', curveShown: true });

  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => !document.getElementById('posmapPresetMenu').hidden);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'alpha');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'posmapPresetLoadBtn');

  // The ✕ of a row by keyboard: End, Tab, Enter.
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => !document.getElementById('posmapPresetMenu').hidden);
  await page.keyboard.press('End');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Delete preset Zed');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);
  assert.deepEqual(Object.keys(await stored(page)), ['alpha']);

  // Deleting a built-in from the menu leaves it listed.
  await openMenu(page);
  await page.locator('.pm-preset-item', { hasText: 'Slice-n-Dice 1' }).locator('.pm-preset-del').click();
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);
  await openMenu(page);
  assert.ok((await menuNames(page)).includes('Slice-n-Dice 1'));
  assert.deepEqual(Object.keys(await stored(page)), ['alpha']);
  assert.deepEqual(page.errors, []);
});

test('applying: missing bypass keys turn every slot effect on; a division without arrays keeps the old length', async () => {
  const page = await open();
  const r = await page.evaluate(() => {
    _slicerHpfBypass = _slicerLpfBypass = _slicerRateBypass = _slicerWidthBypass = true;
    _slicerLoopEnabled = true;
    _posMapAfterBuild = true;
    const bare = _posmapPresetApply({ posMapEnabled: true, slicerDivision: 16 });
    const a = { bare, bypass: [_slicerHpfBypass, _slicerLpfBypass, _slicerRateBypass, _slicerWidthBypass],
      n: _slicerMap.length, lists: _slicerHpfStart.length, division: _slicerDivision,
      select: document.getElementById('slicerDivisionSelect').value, loop: _slicerLoopEnabled,
      loopBtn: document.getElementById('slicerLoopToggleBtn').textContent, after: _posMapAfterBuild,
      fxBtns: ['hpf', 'lpf', 'rate', 'width'].map((fx) => document.getElementById('slicerFxPower-' + fx).classList.contains('active')) };
    const loop = _posmapPresetApply({ slicerLoopEnabled: true, posMapAfterBuild: false, slicerMap: [3, 2, 1, 0] });
    const b = { loop, loopBtn: document.getElementById('slicerLoopToggleBtn').textContent, after: _posMapAfterBuild,
      n: _slicerMap.length, select: document.getElementById('slicerDivisionSelect').value };
    const refused = [null, [], 'x', 7].map((v) => _posmapPresetApply(v));
    // An undo step or a project that changes the loop mode shows it on the button.
    _posmapApplySnapshot({ _slicerLoopEnabled: false });
    const snapBtn = document.getElementById('slicerLoopToggleBtn').textContent;
    return { a, b, refused, n: _slicerMap.length, snapBtn };
  });
  assert.deepEqual(r.a, { bare: true, bypass: [false, false, false, false], n: 8, lists: 8, division: 8, select: '8',
    loop: false, loopBtn: '▣ One-Shot', after: true, fxBtns: [true, true, true, true] });
  assert.deepEqual(r.b, { loop: true, loopBtn: '⟲ Loop', after: false, n: 4, select: '4' });
  assert.deepEqual(r.refused, [false, false, false, false]);
  assert.equal(r.n, 4);
  assert.equal(r.snapBtn, '▣ One-Shot');
  assert.deepEqual(page.errors, []);
});

test('import: refused files, skipped entries, names as text, a prototype-free list; the input is cleared', async () => {
  const page = await open();
  const rec = { posMapMode: 'slicer', slicerMap: [1, 0, 3, 2] };
  const file = (presets, type = 'vlm_posmapPresets') => JSON.stringify({ _type: type, _version: 7, presets });
  const failed = 'This isn’t a Remapper presets file. Use one made with ⬇ Export Presets.';
  const cases = [
    ['wrong type', file({ A: rec }, 'vlm_presets'), ['⚠', 'Import Failed', failed]],
    ['not JSON', '{"_type": "vlm_posmapPresets", ', ['⚠', 'Import Failed', failed]],
    ['presets a list', file([rec]), ['⚠', 'Import Failed', failed]],
    ['presets null', file(null), ['⚠', 'Import Failed', failed]],
    ['one object, one string', file({ A: rec, B: 's' }), ['⬆', 'Remapper Presets Imported', 'Imported 1 Remapper preset.']],
    ['null and a list skipped', file({ N: null, L: [1], C: rec, D: rec }), ['⬆', 'Remapper Presets Imported', 'Imported 2 Remapper presets.']],
  ];
  for (const [i, [label, text, expected]] of cases.entries()) {
    const shown = await importFile(page, 'in.json', text, { byKey: i % 2 === 1 });
    assert.deepEqual([shown.icon, shown.title, shown.message], expected, label);
    assert.equal(await page.inputValue('#posmapPresetFileInput'), '', label + ': input cleared');
  }
  assert.deepEqual(Object.keys(await stored(page)).sort(), ['A', 'C', 'D']);

  // Names that are markup or that name Object's own members are names like any other.
  const odd = '{"_type": "vlm_posmapPresets", "presets": {"__proto__": {"slicerMap": [0, 0]}, "constructor": {"posMapEnabled": true},'
    + ' "<img src=x onerror=\\"window.__hit = 1\\">": {"slicerDivision": 4}}}';
  const shown = await importFile(page, 'in.json', odd);
  assert.equal(shown.message, 'Imported 3 Remapper presets.');
  await openMenu(page);
  const names = await menuNames(page);
  assert.ok(names.includes('__proto__') && names.includes('constructor') && names.includes('<img src=x onerror="window.__hit = 1">'), names.join('|'));
  const r = await page.evaluate(() => ({
    imgs: document.querySelectorAll('#posmapPresetMenu img').length,
    hit: window.__hit,
    polluted: ({}).slicerMap !== undefined,
    storeProto: Object.getPrototypeOf(_VLMCache.posmapPresets),
    mergedProto: Object.getPrototypeOf(_posmapLoadPresets()),
    own: Object.keys(_VLMCache.posmapPresets).sort(),
  }));
  assert.deepEqual(r, { imgs: 0, hit: undefined, polluted: false, storeProto: null, mergedProto: null,
    own: ['<img src=x onerror="window.__hit = 1">', 'A', 'C', 'D', '__proto__', 'constructor'] });
  await page.locator('.pm-preset-pick', { hasText: '__proto__' }).click();
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);
  assert.deepEqual(await page.evaluate(() => [_slicerMap.slice(), document.getElementById('posmapPresetNameInput').value]),
    [[0, 0], '__proto__']);
  // It is deleted like any other, and "constructor" stays.
  await openMenu(page);
  await page.locator('.pm-preset-item', { hasText: '__proto__' }).locator('.pm-preset-del').click();
  await page.waitForFunction(() => document.getElementById('posmapPresetMenu').hidden);
  const left = Object.keys(await stored(page)).sort();
  assert.deepEqual(left, ['<img src=x onerror="window.__hit = 1">', 'A', 'C', 'D', 'constructor']);
  assert.deepEqual(page.errors, []);
});

test('export: nothing saved says so; otherwise the user presets only, two-space JSON, through the save-to-file routine', async () => {
  const page = await open();
  await page.click('#posmapPresetExportBtn');
  const none = await answerDialog(page);
  assert.deepEqual([none.icon, none.title, none.message],
    ['⚠', 'Nothing to Export', 'No remapper presets saved yet. Save at least one preset first.']);

  await pickFromMenu(page, 'Slice-n-Dice 2');
  await page.fill('#posmapPresetNameInput', 'Mine');
  await page.click('#posmapPresetSaveBtn');
  await answerDialog(page);
  await page.evaluate(() => {
    // The routine's own arguments, then its usual browser download.
    window.__saved = [];
    const real = _vlmSaveBlob;
    _vlmSaveBlob = (blob, ...rest) => { window.__saved.push(rest); return real(blob, ...rest); };
  });
  const download = page.waitForEvent('download');
  await page.click('#posmapPresetExportBtn');
  const file = await download;
  const text = readFileSync(await file.path(), 'utf8');
  const data = JSON.parse(text);
  assert.equal(file.suggestedFilename(), 'remapper-presets.json');
  assert.deepEqual(await page.evaluate(() => window.__saved), [['remapper-presets.json', 'JSON', ['json']]]);
  assert.equal(text, JSON.stringify(data, null, 2));
  assert.deepEqual([data._type, data._version, Object.keys(data.presets)], ['vlm_posmapPresets', 1, ['Mine']]);
  assert.deepEqual(data.presets.Mine.slicerMap, [0, 4, 9, 3, 9, 5, 6, 7, 8, 3, 10, 11, 12, 7, 14, 15]);

  // The exported file imports back as it was.
  await page.evaluate(() => { _VLMCache.posmapPresets = {}; });
  const shown = await importFile(page, 'remapper-presets.json', text);
  assert.equal(shown.message, 'Imported 1 Remapper preset.');
  assert.deepEqual((await stored(page)).Mine, data.presets.Mine);
  assert.deepEqual(page.errors, []);
});
