// The automation editor's operations in Chromium: the Envelope row's buttons on real lanes, the
// editor's own undo history and keys, step painting, the tail-length remap along every way the tail
// can be set, the resets, and the shape library through a real download and the file input.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { usePage, openPage, closeVorlithAtStart } from './lib/page.mjs';

const env = usePage();
let dir;
before(() => { dir = mkdtempSync(join(tmpdir(), 'vlm-autom-ops-')); });
after(() => { if (dir) rmSync(dir, { recursive: true, force: true }); });

const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

// The automation panel opened and the operations wired (start-up wires them once the canvas is
// built; installing is idempotent), the library loaded.
async function prepare(page) {
  await page.evaluate(() => {
    const panel = document.getElementById('automPanel');
    if (panel.classList.contains('panel-collapsed')) togglePanelCollapse(panel);
  });
  await page.waitForFunction(() => {
    const panel = document.getElementById('automPanel');
    return !panel.classList.contains('panel-collapsed') && !panel.classList.contains('panel-body-animating');
  });
  await page.evaluate(() => {
    _automInstallOps();
    _automRenderShapeLibrary();
  });
  await page.waitForFunction(() => _vlmStorageLoaded === true);
}

async function opsPage() {
  const page = await openPage(env.session, '/');
  await prepare(page);
  return page;
}

function modalWith(page, message) {
  return page.waitForFunction((m) => {
    const o = document.getElementById('adModal-overlay');
    return o.classList.contains('active') && document.getElementById('adModal-message').textContent === m;
  }, message);
}

// Presses a dialog button; with nothing queued behind it the dialog then closes.
async function clickModal(page, label) {
  await page.locator('#adModal-buttons button', { hasText: new RegExp('^' + label + '$') }).click();
}

async function pressModal(page, label) {
  await clickModal(page, label);
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
}

async function setLane(page, key, pts) {
  await page.evaluate(([k, p]) => { activeAutomParam = k; automEnvelopes[k] = p; }, [key, pts]);
}

const lane = (page, key) => page.evaluate((k) => automEnvelopes[k], key);

test('the Envelope buttons reset, reverse, invert, double and halve the active lane; ×2 keeps the first pass\'s end level', async () => {
  const page = await opsPage();
  const cases = [
    { name: '×2 of a ramp reaches 1 before the second pass', btn: '#automDoubleBtn',
      pts: [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }],
      want: [{ x: 0, y: 0, curve: 0 }, { x: 0.5, y: 1 }, { x: 0.5, y: 0, curve: 0 }, { x: 1, y: 1 }], at05: 1 },
    { name: '×2 of the flat default gives three points', btn: '#automDoubleBtn',
      pts: [{ x: 0, y: 0.5, curve: 0 }, { x: 1, y: 0.5 }],
      want: [{ x: 0, y: 0.5, curve: 0 }, { x: 0.5, y: 0.5, curve: 0 }, { x: 1, y: 0.5 }] },
    { name: '÷2 of a ramp ends at its middle level', btn: '#automHalveBtn',
      pts: [{ x: 0, y: 0 }, { x: 1, y: 1 }], want: [{ x: 0, y: 0 }, { x: 1, y: 0.5, curve: 0 }] },
    { name: '÷2 keeps a point at 0.5 as the end and adds nothing', btn: '#automHalveBtn',
      pts: [{ x: 0, y: 0.2 }, { x: 0.5, y: 0.9, curve: 0.3 }, { x: 1, y: 0.1 }],
      want: [{ x: 0, y: 0.2 }, { x: 1, y: 0.9, curve: 0.3 }] },
    { name: 'reverse keeps a bow mirrored', btn: '#automRevBtn',
      pts: [{ x: 0, y: 0, curve: 0.5 }, { x: 1, y: 1 }],
      want: [{ x: 0, y: 1, curve: 0.5, bias: 0.5 }, { x: 1, y: 0, curve: 0.5 }] },
    { name: 'reverse of a point without tension keeps the 1.0 bow', btn: '#automRevBtn',
      pts: [{ x: 0, y: 0.2 }, { x: 1, y: 0.8 }],
      want: [{ x: 0, y: 0.8, curve: 1, bias: 0.5 }, { x: 1, y: 0.2 }] },
    { name: 'invert turns a missing tension into -1.0 and negates slopes', btn: '#automInvBtn',
      pts: [{ x: 0, y: 0.2, slOut: 2 }, { x: 1, y: 0.8, curve: 0 }],
      want: [{ x: 0, y: 0.8, slOut: -2, curve: -1 }, { x: 1, y: 0.19999999999999996, curve: 0 }] },
    { name: 'reverse of a Hermite point with slOut 2 gives slIn -2 at its mirror place', btn: '#automRevBtn',
      pts: [{ x: 0.25, y: 0.2, slOut: 2 }, { x: 1, y: 0.8 }],
      want: [{ x: 0, y: 0.8, curve: 1, bias: 0.5 }, { x: 0.75, y: 0.2, slIn: -2 }] },
    { name: 'Reset gives the flat default', btn: '#automResetBtn',
      pts: [{ x: 0, y: 0.9 }, { x: 0.3, y: 0.1 }, { x: 1, y: 0.4 }], want: 'flat' },
  ];
  for (const c of cases) {
    await setLane(page, 'volume', c.pts);
    await page.click(c.btn);
    const got = await lane(page, 'volume');
    if (c.want === 'flat') {
      const dy = await page.evaluate(() => AUTOM_PARAMS.volume.defaultY);
      assert.deepEqual(got, [{ x: 0, y: dy, curve: 0 }, { x: 1, y: dy }], c.name);
    } else {
      assert.deepEqual(got, c.want, c.name);
    }
    if (c.at05 !== undefined) assert.equal(await page.evaluate(() => getAutomEnvValue('volume', 0.5)), c.at05, c.name);
  }
  assert.deepEqual(page.errors, []);
});

test('undo holds 60 steps, redo walks back, and the buttons follow their stacks', async () => {
  const page = await opsPage();
  await page.evaluate(() => {
    activeAutomParam = 'volume';
    automEnvelopes.volume = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 0 }];
    for (let i = 1; i <= 61; i++) {
      _automPushUndo();
      automEnvelopes.volume = [{ x: 0, y: i / 100, curve: 0 }, { x: 1, y: 0 }];
    }
  });
  assert.equal(await page.evaluate(() => _automUndoStack.length), 60);
  assert.equal(await page.isDisabled('#automRedoBtn'), true);
  for (let i = 0; i < 60; i++) await page.click('#automUndoBtn');
  assert.equal(await page.isDisabled('#automUndoBtn'), true);
  // The state before the first edit is gone: the oldest reachable one is after it.
  assert.equal((await lane(page, 'volume'))[0].y, 0.01);
  await page.click('#automUndoBtn', { force: true });
  assert.equal((await lane(page, 'volume'))[0].y, 0.01);
  await page.click('#automRedoBtn');
  assert.equal((await lane(page, 'volume'))[0].y, 0.02);
  // A new edit empties the redo stack.
  await page.click('#automInvBtn');
  assert.equal(await page.isDisabled('#automRedoBtn'), true);
  assert.equal(await page.evaluate(() => _editDirty), true);
});

test('undoing a lane\'s first attractor node and mode switch takes them away; redo brings them back', async () => {
  const page = await opsPage();
  const state = () => page.evaluate(() => ({ nodes: automAttrNodes.hpf || [], mode: _automCurveSubModes.hpf || 'standard',
    other: automAttrNodes.volume }));
  await page.evaluate(() => {
    activeAutomParam = 'hpf';
    automAttrNodes.volume = [{ x: 0.3, y: 0.3, sigma: 0.1, strength: 1 }];
    _automPushUndo();
    _automCurveSubModes.hpf = 'attractor';
    automAttrNodes.hpf = [{ x: 0.5, y: 0.8, sigma: 0.08, strength: 1 }];
  });
  await page.click('#automUndoBtn');
  assert.deepEqual(await state(), { nodes: [], mode: 'standard', other: [{ x: 0.3, y: 0.3, sigma: 0.1, strength: 1 }] });
  await page.click('#automRedoBtn');
  assert.deepEqual(await state(), { nodes: [{ x: 0.5, y: 0.8, sigma: 0.08, strength: 1 }], mode: 'attractor',
    other: [{ x: 0.3, y: 0.3, sigma: 0.1, strength: 1 }] });
});

test('the editor keys: undo only while the panel is open and its history holds a step, never in a text field', async () => {
  const page = await opsPage();
  await page.evaluate(() => {
    window.__global = 0;
    window.globalUndo = () => { window.__global++; return true; };
    activeAutomParam = 'volume';
    automEnvelopes.volume = [{ x: 0, y: 0.1, curve: 0 }, { x: 1, y: 0.1 }];
  });
  const y0 = async () => (await lane(page, 'volume'))[0].y;
  const global = () => page.evaluate(() => window.__global);
  // Empty history: the global undo takes the key.
  await page.keyboard.press('Control+z');
  assert.equal(await global(), 1);
  await page.click('#automInvBtn');
  assert.equal(await y0(), 0.9);
  // In a text field the key belongs to the field.
  await page.evaluate(() => { document.getElementById('shapePresetsBody').hidden = false; });
  await page.focus('#automShapeName');
  await page.keyboard.press('Control+z');
  assert.equal(await y0(), 0.9);
  assert.equal(await global(), 1);
  await page.evaluate(() => document.activeElement.blur());
  // Panel folded away: the global history.
  await page.evaluate(() => document.getElementById('automPanel').classList.add('panel-collapsed'));
  await page.keyboard.press('Control+z');
  assert.equal(await global(), 2);
  assert.equal(await y0(), 0.9);
  await page.evaluate(() => document.getElementById('automPanel').classList.remove('panel-collapsed'));
  await page.keyboard.press('Control+z');
  assert.equal(await y0(), 0.1);
  assert.equal(await global(), 2);
  await page.keyboard.press('Control+Shift+z');
  assert.equal(await y0(), 0.9);
});

test('Ctrl+C on volume and Ctrl+V on hpf copy the levels unchanged; the buttons show their confirmation', async () => {
  const page = await opsPage();
  assert.equal(await page.isDisabled('#automPasteBtn'), true);
  const pts = [{ x: 0, y: 0.95, curve: 0.2 }, { x: 0.4, y: 0.05 }, { x: 1, y: 0.6 }];
  await setLane(page, 'volume', pts);
  await page.keyboard.press('Control+c');
  assert.equal(await page.textContent('#automCopyBtn'), '✓ Copied');
  assert.equal(await page.isDisabled('#automPasteBtn'), false);
  await page.evaluate(() => { activeAutomParam = 'hpf'; });
  await page.keyboard.press('Control+v');
  assert.deepEqual(await lane(page, 'hpf'), pts);
  assert.equal(await page.textContent('#automPasteBtn'), '✓ Pasted');
  await page.waitForFunction(() => document.getElementById('automCopyBtn').textContent === '⎘ Copy'
    && document.getElementById('automPasteBtn').textContent === '⎘ Paste');
  // In a text field the keys and Backspace belong to the field.
  await page.evaluate(() => {
    document.getElementById('shapePresetsBody').hidden = false;
    activeAutomParam = 'volume';
    _automSelectedNodes.add(1);
  });
  await page.focus('#automShapeName');
  await page.keyboard.press('Control+v');
  await page.keyboard.press('Backspace');
  assert.deepEqual(await lane(page, 'volume'), pts);
  assert.equal(await page.evaluate(() => _automSelectedNodes.size), 1);
  await page.evaluate(() => { document.activeElement.blur(); _automSelectedNodes.clear(); activeAutomParam = 'hpf'; });
  // The paste is one undo step; editing the copy does not reach the clipboard.
  await page.evaluate(() => { automEnvelopes.hpf[0].y = 0; });
  await page.click('#automUndoBtn');
  assert.notDeepEqual(await lane(page, 'hpf'), pts);
  await page.click('#automPasteBtn');
  assert.deepEqual(await lane(page, 'hpf'), pts);
});

test('Escape clears the point selection, then the attractor selection; Delete keeps at least two points', async () => {
  const page = await opsPage();
  await setLane(page, 'volume', [{ x: 0, y: 0 }, { x: 0.3, y: 0.3 }, { x: 0.6, y: 0.6 }, { x: 1, y: 1 }]);
  const sel = () => page.evaluate(() => [[..._automSelectedNodes], [..._automAttrSelectedNodes]]);
  await page.evaluate(() => { _automSelectedNodes.add(1); _automAttrSelectedNodes.add(0); });
  await page.keyboard.press('Escape');
  assert.deepEqual(await sel(), [[], [0]]);
  await page.keyboard.press('Escape');
  assert.deepEqual(await sel(), [[], []]);
  await page.evaluate(() => { _automSelectedNodes.add(1); _automSelectedNodes.add(2); });
  await page.keyboard.press('Delete');
  assert.deepEqual(await lane(page, 'volume'), [{ x: 0, y: 0 }, { x: 1, y: 1 }]);
  assert.equal(await page.evaluate(() => _automUndoStack.length), 1);
  await page.evaluate(() => { _automSelectedNodes.add(0); });
  await page.keyboard.press('Backspace');
  assert.deepEqual(await lane(page, 'volume'), [{ x: 0, y: 0 }, { x: 1, y: 1 }]);
  assert.deepEqual(await sel(), [[], []]);
  assert.equal(await page.evaluate(() => _automUndoStack.length), 1);
  await page.keyboard.press('Control+z');
  assert.equal((await lane(page, 'volume')).length, 4);
});

test('step painting: each cell owns its entry and exit points; the last cell moves the point at x 1', async () => {
  const page = await opsPage();
  // 120 bpm, 1/4, no source: 8 s, cells of 1/16.
  const paint = (pts, shape, slew, strokes) => page.evaluate(([p, s, w, list]) => {
    activeAutomParam = 'volume';
    automEnvelopes.volume = p;
    automDivision = 4;
    automTriplet = false;
    _automDrawShape = s;
    _automStepSlew = w;
    for (const [x, v] of list) _automPaintStepCell(x, v);
    return automEnvelopes.volume.map((q) => [q.x, q.y]);
  }, [pts, shape, slew, strokes]);
  const flat = [{ x: 0, y: 0.5, curve: 0 }, { x: 1, y: 0.5 }];
  const cases = [
    { name: 'cells 2 and 3 flat', shape: 'flat', slew: 0, strokes: [[0.13, 0.7], [0.2, 0.7]],
      want: [[0, 0.5], [0.125, 0.7], [0.18745, 0.7], [0.1875, 0.7], [0.24995, 0.7], [1, 0.5]] },
    { name: 'last cell flat', shape: 'flat', slew: 0, strokes: [[0.99, 0.3]], want: [[0, 0.5], [0.9375, 0.3], [1, 0.3]] },
    { name: 'first cell ramp up takes the start point', shape: 'ramp_up', slew: 0, strokes: [[0.01, 0.8]],
      want: [[0, 0], [0.06245, 0.8], [1, 0.5]] },
    { name: 'ramp down with half-cell slew', shape: 'ramp_down', slew: 0.5, strokes: [[0.3, 0.6]],
      want: [[0, 0.5], [0.25, 0.6], [0.28125, 0], [1, 0.5]] },
    { name: 'repainting a cell replaces its own points only', shape: 'flat', slew: 0,
      strokes: [[0.13, 0.7], [0.2, 0.7], [0.15, 0.2]],
      want: [[0, 0.5], [0.125, 0.2], [0.18745, 0.2], [0.1875, 0.7], [0.24995, 0.7], [1, 0.5]] },
  ];
  for (const c of cases) {
    const got = await paint(flat, c.shape, c.slew, c.strokes);
    assert.equal(got.length, c.want.length, c.name + ': ' + JSON.stringify(got));
    got.forEach(([x, y], i) => {
      assert.ok(near(x, c.want[i][0], 1e-9) && near(y, c.want[i][1], 1e-12), c.name + ' point ' + i + ': ' + JSON.stringify(got));
    });
  }
});

test('randomise: steps hold each level up to 0.00005 before the next time; the grid and Y snap shape the result', async () => {
  const page = await opsPage();
  const title = await page.getAttribute('#automRandomiseBtn', 'title');
  assert.equal(title, 'Generate random envelope\n• X positions: grid divisions if X grid is on, otherwise 8 random points'
    + '\n• Y values: snapped to Y grid if Y snap is on, otherwise fully random');
  await page.click('[data-rand-shape="steps"]');
  for (let run = 0; run < 20; run++) {
    await page.click('#automRandomiseBtn');
    const pts = await lane(page, 'volume');
    assert.ok(pts.length <= 15 && pts.length >= 3, JSON.stringify(pts));
    assert.equal(pts[0].x, 0);
    assert.equal(pts[pts.length - 1].x, 1);
    for (let i = 0; i + 2 < pts.length; i += 2) {
      assert.equal(pts[i + 1].y, pts[i].y);
      assert.ok(near(pts[i + 1].x, pts[i + 2].x - 0.00005, 1e-12));
      // Times closer than 0.02 were dropped; only the end at 1 may follow closer.
      if (pts[i + 2].x < 1) assert.ok(pts[i + 2].x - pts[i].x > 0.02);
    }
  }
  await page.evaluate(() => { automGridOn = true; automYSnapOn = true; automYGridDivs = 12; automDivision = 4; });
  await page.click('[data-rand-shape="curves"]');
  await page.click('#automRandomiseBtn');
  const pts = await lane(page, 'volume');
  const grid = await page.evaluate(() => _automGridPositions());
  assert.deepEqual(pts.map((p) => p.x), grid);
  for (const p of pts) {
    assert.equal(p.curve, 0.55);
    assert.ok(near(p.y * 12, Math.round(p.y * 12), 1e-9), String(p.y));
  }
});

// Puts a point at 0.5 on two lanes and an attractor node on one, then sets the tail by path; the
// slider then moves it to 3 s. Returns the lanes' x after the path and after the slider move.
async function tailRun(page, path) {
  return page.evaluate(async (which) => {
    automEnvelopes.volume = [{ x: 0, y: 0, curve: 0 }, { x: 0.5, y: 1 }, { x: 1, y: 0 }];
    automEnvelopes.hpf = [{ x: 0.5, y: 0.3 }];
    automAttrNodes.hpf = [{ x: 0.5, y: 0.5, sigma: 0.1, strength: 1 }];
    const slider = document.getElementById('tailLength');
    if (which === 'note') setTailByNote('1/1');
    if (which === 'card') {
      const btn = [...document.querySelectorAll('#itcTailButtons button')].find((b) => b.textContent === '1 bar');
      btn.click();
    }
    if (which === 'project') _projApplySettings({ domInputs: { tailLength: { value: '2' } } }, { whole: false });
    if (which === 'rescale') {
      window._vorlithPresetLoad = true;
      slider.value = '4';
      updateAllValueDisplays();
      await _presetTempoCheck({ bpm: 60 }, 120);
      window._vorlithPresetLoad = false;
    }
    if (which === 'preset') {
      const rec = _collectPresetSettings();
      rec.tailLength = 2;
      _VLMCache.presets.TailTwo = rec;
      await loadCustomPreset('TailTwo');
      automEnvelopes.volume = [{ x: 0, y: 0, curve: 0 }, { x: 0.5, y: 1 }, { x: 1, y: 0 }];
      automEnvelopes.hpf = [{ x: 0.5, y: 0.3 }];
    }
    const after = { tail: parseFloat(slider.value), x: automEnvelopes.volume[1].x };
    slider.value = '3';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    return { after, volume: automEnvelopes.volume.map((p) => p.x), hpf: automEnvelopes.hpf[0].x, node: automAttrNodes.hpf[0].x,
      undo: _automUndoStack.length };
  }, path);
}

test('a tail set without the slider moves no points but is what the next slider move measures from', async () => {
  for (const path of ['note', 'card', 'project', 'rescale', 'preset']) {
    const page = await opsPage();
    const r = await tailRun(page, path);
    assert.deepEqual(r.after, { tail: 2, x: 0.5 }, path);
    // No source: 8 s. 5 s of 10 s becomes 6 s of 11 s.
    assert.ok(near(r.volume[1], 6 / 11, 1e-12), path + ': ' + r.volume[1]);
    assert.ok(near(r.hpf, 6 / 11, 1e-12), path);
    assert.deepEqual([r.volume[0], r.volume[2]], [1 / 11, 1], path);
    assert.equal(r.node, 0.5, path);
    assert.equal(r.undo, 0, path);
    assert.deepEqual(page.errors, [], path);
    await page.context().close();
  }
});

test('the tail slider remaps over the looped source: 2 s to 4 s moves 0.5 of a 4 s source played twice to 7/12', async () => {
  const page = await opsPage();
  const r = await page.evaluate(() => {
    originalBuffer = new AudioBuffer({ length: 4 * 8000, numberOfChannels: 1, sampleRate: 8000 });
    audioLoopCount = 2;
    const slider = document.getElementById('tailLength');
    const move = (v) => { slider.value = String(v); slider.dispatchEvent(new Event('input', { bubbles: true })); };
    move(2);
    automEnvelopes.volume = [{ x: 0, y: 0, curve: 0 }, { x: 0.5, y: 1 }, { x: 1, y: 0 }];
    move(4);
    const first = automEnvelopes.volume[1].x;
    move(4.00005); // below the remap's threshold: nothing moves
    return { first, second: automEnvelopes.volume[1].x };
  });
  assert.ok(near(r.first, 7 / 12, 1e-12), String(r.first));
  assert.equal(r.second, r.first);
});

test('Full Reset asks, then flattens and disables every lane, clears nodes, modes and the global history', async () => {
  const page = await opsPage();
  const seed = () => page.evaluate(() => {
    automEnvelopes.hpf = [{ x: 0, y: 0.9 }, { x: 1, y: 0.1 }];
    automEnabled.hpf = true;
    automAttrNodes.volume = [{ x: 0.5, y: 0.5, sigma: 0.1, strength: 1 }];
    _automCurveSubModes.volume = 'attractor';
    _posMapEnabled = true;
    _guStack.push('step');
    _projSetDirty(false);
  });
  const state = () => page.evaluate(() => ({ hpf: automEnvelopes.hpf, enabled: Object.values(automEnabled).some(Boolean),
    nodes: Object.keys(automAttrNodes).length, modes: Object.keys(_automCurveSubModes).length, posmap: _posMapEnabled,
    history: _guStack.length, dirty: _projDirty, hint: document.getElementById('automStatus').textContent }));
  await seed();
  const message = 'This will flatten every envelope across all modules and disable all automation.\n\nThis cannot be undone.';
  await page.click('#automFullResetBtn');
  await modalWith(page, message);
  assert.equal(await page.textContent('#adModal-title'), 'Full Reset: Are You Sure?');
  await pressModal(page, 'Cancel');
  assert.equal((await state()).nodes, 1);
  await page.click('#automFullResetBtn');
  await modalWith(page, message);
  await pressModal(page, 'Reset Everything');
  await page.waitForFunction(() => _guStack.length === 0);
  const dy = await page.evaluate(() => AUTOM_PARAMS.hpf.defaultY);
  assert.deepEqual(await state(), { hpf: [{ x: 0, y: dy, curve: 0 }, { x: 1, y: dy }], enabled: false, nodes: 0, modes: 0,
    posmap: false, history: 0, dirty: true, hint: await page.evaluate(() => AUTOM_HINT_STANDARD) });
});

test('a module reset also clears that module\'s attractor nodes and curve modes, and no other module\'s', async () => {
  const page = await opsPage();
  const r = await page.evaluate(async () => {
    const other = _AUTOM_PARAM_LIST.find((k) => AUTOM_PARAMS[k].module !== AUTOM_PARAMS.hpf.module);
    for (const k of ['hpf', other]) {
      automAttrNodes[k] = [{ x: 0.5, y: 0.5, sigma: 0.1, strength: 1 }];
      _automCurveSubModes[k] = 'attractor';
    }
    const done = resetModuleEnvelopes(AUTOM_PARAMS.hpf.module);
    await new Promise((resolve) => {
      const wait = () => (document.getElementById('adModal-overlay').classList.contains('active') ? resolve() : requestAnimationFrame(wait));
      wait();
    });
    [...document.querySelectorAll('#adModal-buttons button')].find((b) => b.textContent === 'Reset Module').click();
    await done;
    return { hpf: [automAttrNodes.hpf, _automCurveSubModes.hpf], other: [automAttrNodes[other].length, _automCurveSubModes[other]] };
  });
  assert.deepEqual(r, { hpf: [undefined, undefined], other: [1, 'attractor'] });
});

test('built-in shapes and attractor presets apply to the active lane as one undo step each', async () => {
  const page = await opsPage();
  const names = await page.$$eval('#automBuiltinShapes .autom-shape-builtin-btn', (bs) => bs.map((b) => [b.textContent, b.title]));
  assert.equal(names.length, 18);
  const sorted = names.map((n) => n[0]).sort((a, b) => a.localeCompare(b));
  assert.deepEqual(names.map((n) => n[0]), sorted);
  assert.ok(names.every(([n, t]) => t === 'Apply "' + n + '"'));
  const shapes = await page.evaluate(() => Object.fromEntries(Object.entries(BUILTIN_ENV_SHAPES).map(([k, v]) => [k, v])));
  for (const [name, pts] of Object.entries(shapes)) {
    assert.equal(pts[0].x, 0, name);
    assert.equal(pts[pts.length - 1].x, 1, name);
    for (let i = 1; i < pts.length; i++) assert.ok(pts[i].x > pts[i - 1].x, name + ' is in x order at ' + i);
    assert.ok(pts.every((p) => p.y >= 0 && p.y <= 1), name);
  }
  assert.equal(shapes['32 Random Steps'].length, 65);
  assert.equal(shapes['64 Random Steps'].length, 257);
  assert.deepEqual(shapes['32 Random Steps'].filter((_, i) => i % 2 === 0).slice(0, 4).map((p) => p.y), [0.45198, 0.21768, 0.53030, 0.51425]);
  assert.deepEqual(shapes['64 Random Steps'].filter((_, i) => i % 2 === 0).slice(0, 4).map((p) => p.y), [0.76344, 0.72484, 0.72393, 0.43370]);
  assert.equal(shapes['64 Random Steps'][255].x, 0.99998);
  assert.ok(near(shapes['8 Ramps Up'][2].x - shapes['8 Ramps Up'][1].x, 0.00005, 1e-9));

  await page.click('#shapePresetsHeader');
  assert.equal(await page.evaluate(() => localStorage.getItem('vlm_shapePresetsOpen')), '1');
  await page.evaluate(() => { activeAutomParam = 'hpf'; });
  await page.click('#automBuiltinShapes button:text-is("Bell Up")');
  assert.deepEqual(await lane(page, 'hpf'), shapes['Bell Up']);
  await page.evaluate(() => { automEnvelopes.hpf[1].y = 0; }); // the lane holds a copy
  assert.equal((await page.evaluate(() => BUILTIN_ENV_SHAPES['Bell Up'][1].y)), 1);

  await page.evaluate(() => { document.getElementById('automAttrPresetsGroup').hidden = false; });
  const tip = await page.getAttribute('[data-attr-preset="stutter"]', 'title');
  assert.equal(tip, 'Four tight nodes create stutter-like jumps');
  await page.click('[data-attr-preset="stutter"]');
  assert.deepEqual(await page.evaluate(() => automAttrNodes.hpf.map((n) => [n.x, n.y, n.sigma, n.strength])),
    [[0.15, 0.9, 0.03, 1.2], [0.38, 0.1, 0.03, 1.2], [0.62, 0.9, 0.03, 1.2], [0.85, 0.1, 0.03, 1.2]]);
  await page.click('#automUndoBtn');
  assert.equal(await page.evaluate(() => automAttrNodes.hpf), undefined);
  // The row's open state survives a reload.
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true);
  await closeVorlithAtStart(page);
  await prepare(page);
  assert.equal(await page.isHidden('#shapePresetsBody'), false);
});

// Saves the active lane under a name through the row's field and button.
async function saveShape(page, name, pts) {
  await setLane(page, 'volume', pts);
  await page.fill('#automShapeName', name);
  await page.click('#automShapeSaveBtn');
  await page.waitForFunction((n) => [...document.querySelectorAll('#automUserShapes .autom-shape-chip-name')].some((b) => b.textContent === n), name);
}

const chipNames = (page) => page.$$eval('#automUserShapes .autom-shape-chip-name', (bs) => bs.map((b) => b.textContent));

test('two shapes exported as a download, deleted, imported from that file: both back, and after a reload', async () => {
  const page = await opsPage();
  await page.click('#shapePresetsHeader');
  const a = [{ x: 0, y: 0.25, curve: 0.4, bias: 0.3 }, { x: 0.6, y: 0.75, slOut: 1.5 }, { x: 1, y: 0.5 }];
  const b = [{ x: 0, y: 1, curve: 0 }, { x: 1, y: 0 }];
  await saveShape(page, 'Lift', a);
  await saveShape(page, 'Drop', b);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#automShapeExportBtn')]);
  const today = new Date().toISOString().slice(0, 10);
  assert.equal(download.suggestedFilename(), 'VLM-EnvShapes-' + today + '.json');
  const file = join(dir, download.suggestedFilename());
  await download.saveAs(file);
  const text = readFileSync(file, 'utf8');
  const data = JSON.parse(text);
  assert.deepEqual(Object.keys(data), ['_format', 'exportedAt', 'count', 'shapes']);
  assert.equal(text, JSON.stringify(data, null, 2));
  assert.equal(data._format, 'VLM-EnvShapes-v1');
  assert.ok(Math.abs(Date.parse(data.exportedAt) - Date.now()) < 3600e3 && data.exportedAt.endsWith('Z'));
  assert.equal(data.count, 2);
  assert.deepEqual(data.shapes, { Lift: a, Drop: b });

  for (const name of ['Lift', 'Drop']) {
    await page.click(`#automUserShapes .autom-shape-user-chip:has(.autom-shape-chip-name:text-is("${name}")) .autom-shape-chip-del`);
  }
  await page.waitForFunction(() => document.querySelectorAll('#automUserShapes .autom-shape-user-chip').length === 0);
  await page.setInputFiles('#automShapeImportInput', file);
  await modalWith(page, 'Imported 2 shape(s) successfully.\n\nLibrary now contains 2 shape(s).');
  assert.equal(await page.textContent('#adModal-title'), 'Import Complete');
  await pressModal(page, 'OK');
  assert.deepEqual(await chipNames(page), ['Lift', 'Drop']);

  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true);
  await closeVorlithAtStart(page);
  await prepare(page);
  await page.waitForFunction(() => document.querySelectorAll('#automUserShapes .autom-shape-user-chip').length === 2);
  assert.deepEqual(await chipNames(page), ['Lift', 'Drop']);
  await page.evaluate(() => { activeAutomParam = 'hpf'; });
  await page.click('#automUserShapes .autom-shape-chip-name:text-is("Lift")');
  assert.deepEqual(await lane(page, 'hpf'), a);
  // The same file chosen again is read again (the picker is reset before it opens).
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#automShapeImportBtn')]);
  await chooser.setFiles(file);
  await modalWith(page, '2 shape(s) already exist with the same name:\n\n  • Lift\n  • Drop\n\nOverwrite them?');
  await clickModal(page, 'Overwrite');
  await modalWith(page, 'Imported 2 shape(s) successfully.\n\nLibrary now contains 2 shape(s).');
  await pressModal(page, 'OK');
  assert.deepEqual(page.errors, []);
});

test('shape import failures say why and leave the library as it was; bad points never reach a lane', async () => {
  const page = await opsPage();
  await page.click('#shapePresetsHeader');
  await saveShape(page, 'Keep', [{ x: 0, y: 0.1, curve: 0 }, { x: 1, y: 0.9 }]);
  const stored = () => page.evaluate(() => JSON.stringify(_VLMCache.shapes));
  const before = await stored();
  const cases = [
    { name: 'empty list', body: '{"X": []}', msg: 'Shape "X" has invalid point data.' },
    { name: 'no usable point', body: '{"Y": [{"x": 0, "y": "high"}]}', msg: 'Shape "Y" has invalid point data.' },
    { name: 'first point without x', body: '{"_format": "VLM-EnvShapes-v1", "shapes": {"Z": [{"y": 1}, {"x": 1, "y": 0}]}}',
      msg: 'Shape "Z" has invalid point data.' },
    { name: 'a list at the top', body: '[[{"x": 0, "y": 0}]]', msg: 'Unrecognised file format.' },
  ];
  for (const c of cases) {
    const file = join(dir, 'bad-' + c.name.replace(/\W+/g, '-') + '.json');
    writeFileSync(file, c.body);
    await page.setInputFiles('#automShapeImportInput', file);
    await modalWith(page, 'Could not import shapes.\n\n' + c.msg);
    assert.equal(await page.textContent('#adModal-title'), 'Import Failed', c.name);
    await pressModal(page, 'OK');
    assert.equal(await stored(), before, c.name);
  }
  // A later point without a numeric level is dropped, as a project's lanes drop it.
  const partial = join(dir, 'partial.json');
  writeFileSync(partial, JSON.stringify({ Half: [{ x: 0, y: 0.2, curve: 0 }, { x: 0.5 }, { x: 1, y: 0.8, bias: 'x' }] }));
  await page.setInputFiles('#automShapeImportInput', partial);
  await modalWith(page, 'Imported 1 shape(s) successfully.\n\nLibrary now contains 2 shape(s).');
  await pressModal(page, 'OK');
  assert.deepEqual(await page.evaluate(() => _VLMCache.shapes.Half), [{ x: 0, y: 0.2, curve: 0 }, { x: 1, y: 0.8 }]);
  // A stored shape damaged elsewhere is checked the same way when applied.
  await page.evaluate(() => { _VLMCache.shapes.Broken = [{ x: 0, y: null }]; _automRenderUserShapes(); });
  await setLane(page, 'volume', [{ x: 0, y: 0.4, curve: 0 }, { x: 1, y: 0.4 }]);
  await page.click('#automUserShapes .autom-shape-chip-name:text-is("Broken")');
  await modalWith(page, 'Shape "Broken" has invalid point data.');
  await pressModal(page, 'OK');
  assert.deepEqual(await lane(page, 'volume'), [{ x: 0, y: 0.4, curve: 0 }, { x: 1, y: 0.4 }]);
  assert.equal(await page.evaluate(() => _automUndoStack.length), 0);
  assert.deepEqual(page.errors, []);
});

test('Skip Duplicates imports only the new name; names from a file stay text in chips, tooltips and the question', async () => {
  const page = await opsPage();
  await page.click('#shapePresetsHeader');
  const evil = '<img src=x onerror="window.__pwned=1">';
  await saveShape(page, 'One', [{ x: 0, y: 0 }, { x: 1, y: 1 }]);
  await page.evaluate((n) => { _VLMCache.shapes[n] = [{ x: 0, y: 0.5 }]; _automRenderUserShapes(); }, evil);
  const file = join(dir, 'dupes.json');
  const pts = [{ x: 0, y: 0.3 }, { x: 1, y: 0.6 }];
  writeFileSync(file, JSON.stringify({ _format: 'VLM-EnvShapes-v1', exportedAt: new Date().toISOString(), count: 3,
    shapes: { One: pts, [evil]: pts, Three: pts } }, null, 2));
  await page.setInputFiles('#automShapeImportInput', file);
  await modalWith(page, '2 shape(s) already exist with the same name:\n\n  • One\n  • ' + evil + '\n\nOverwrite them?');
  assert.equal(await page.$$eval('#adModal-message img', (l) => l.length), 0);
  await clickModal(page, 'Skip Duplicates');
  await modalWith(page, 'Imported 1 shape(s) successfully.\n\nLibrary now contains 3 shape(s).');
  await pressModal(page, 'OK');
  assert.deepEqual(await chipNames(page), ['One', evil, 'Three']);
  assert.deepEqual(await page.evaluate(() => _VLMCache.shapes.One), [{ x: 0, y: 0 }, { x: 1, y: 1 }]);
  assert.equal(await page.$$eval('#automUserShapes img', (l) => l.length), 0);
  assert.equal(await page.getAttribute(`#automUserShapes .autom-shape-chip-name >> nth=1`, 'title'),
    'Apply "' + evil + '" to current parameter');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  // Saving under an existing name replaces it without asking.
  await saveShape(page, 'One', pts);
  assert.deepEqual(await page.evaluate(() => _VLMCache.shapes.One), pts);
  assert.deepEqual(await chipNames(page), ['One', evil, 'Three']);
});

test('Export with no shapes says so; Save with an empty name focuses the field', async () => {
  const page = await opsPage();
  await page.click('#shapePresetsHeader');
  await page.click('#automShapeExportBtn');
  await modalWith(page, 'No saved shapes to export.\n\nSave at least one shape first.');
  assert.equal(await page.textContent('#adModal-title'), 'Nothing to Export');
  await pressModal(page, 'OK');
  await page.fill('#automShapeName', '   ');
  await page.click('#automShapeSaveBtn');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'automShapeName');
  assert.equal(await page.evaluate(() => Object.keys(_VLMCache.shapes).length), 0);
});
