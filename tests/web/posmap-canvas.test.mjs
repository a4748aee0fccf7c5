// The remapper canvas frame in Chromium: start-up sizing and its fallback, the backing store at the
// device pixel ratio, the overlay, the grid controls, the seek strip in both modes with Slice After
// Build (real presses), the BUILD progress and the playhead during a real playback, and the redraw
// at a stop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { curvePage, screenAt, near } from './lib/posmap.mjs';
import { expandPanel } from './lib/panels.mjs';

const env = usePage();

// A 3 s render at 48 kHz: 2 s of source after a 1 s tail built before it.
async function withRender(page) {
  await page.evaluate(() => {
    const sr = 48000;
    const b = new AudioBuffer({ length: 3 * sr, numberOfChannels: 2, sampleRate: sr });
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < d.length; i++) d[i] = 0.5 * Math.sin(i / 40) * (i / d.length);
    }
    processedBuffer = b;
    _prePosmapSourceStart = sr;
    _posMapAfterBuild = true;
  });
}

test('the canvas is sized at start-up (800 × 340 while collapsed)', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => ({
    w: _pmCssW, h: _pmCssH, pad: _pmGeom().PAD,
    overlay: !!document.getElementById('posMapCanvasOverlay'),
    events: getComputedStyle(document.getElementById('posMapCanvasOverlay')).pointerEvents,
  }));
  assert.deepEqual(r, { w: 800, h: 340, pad: 27.2, overlay: true, events: 'none' });
  assert.deepEqual(page.errors, []);
});

test('the backing stores follow the device pixel ratio and a resize of the wrap', async () => {
  const page = await openPage(env.session, '/', { context: { deviceScaleFactor: 2 } });
  await expandPanel(page, 'posmapPanel');
  await page.evaluate(() => { document.getElementById('posMapCanvasWrap').style.width = '600px'; });
  await page.waitForFunction(() => _pmCssW === 600);
  const r = await page.evaluate(() => ({
    c: [posMapCanvas.width, posMapCanvas.height],
    o: [posMapCanvasOverlay.width, posMapCanvasOverlay.height],
  }));
  assert.deepEqual(r, { c: [1200, 680], o: [1200, 680] });
});

test('drawing asks once per frame; slicer mode draws the slicer canvas instead', async () => {
  const page = await curvePage(env.session);
  const r = await page.evaluate(async () => {
    let curve = 0;
    const real = window._pmDrawStandard;
    window._pmDrawStandard = (...a) => { curve++; return real(...a); };
    let slicer = 0;
    window._drawSlicerCanvas = () => { slicer++; };
    const twoFrames = () => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
    // The panel's opening may still resize the canvas (and so draw it): wait for two quiet frames.
    for (let tries = 0; tries < 100; tries++) {
      curve = 0;
      await twoFrames();
      if (curve === 0) break;
    }
    for (let i = 0; i < 5; i++) drawPosMapCanvas();
    await twoFrames();
    const once = curve;
    setPosMapMode('slicer');
    await new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
    return { once, slicer, after: curve };
  });
  assert.deepEqual(r, { once: 1, slicer: 1, after: 1 });
});

test('the grid controls flip their flags and buttons, and the selects feed the grids', async () => {
  const page = await curvePage(env.session);
  for (const [id, flag] of [['posMapGridBtn', '_pmGridOn'], ['posMapSnapBtn', '_pmSnapOn'],
    ['posMapYGridBtn', '_pmYGridOn'], ['posMapYSnapBtn', '_pmYSnapOn']]) {
    await page.click('#' + id);
    assert.deepEqual(await page.evaluate(([i, f]) => [window[f], document.getElementById(i).classList.contains('active')], [id, flag]),
      [true, true], id);
  }
  await page.selectOption('#posMapDivision', '1');
  assert.equal(await page.evaluate(() => _pmGridPositions().length), 5, 'bars: 4 bars of 2 s over 8 s');
  await page.selectOption('#posMapYDivision', '8');
  assert.equal(await page.evaluate(() => _pmSnapY(0.3)), 0.25);
  await page.click('#posMapDrawRampDn');
  assert.deepEqual(await page.evaluate(() => [_pmDrawShape, posMapDrawRampDn.classList.contains('active'), posMapDrawFlat.classList.contains('active')]),
    ['ramp_down', true, false]);
  // The shape group belongs to the standard style only.
  await page.click('#pmStyleAttractor');
  assert.equal(await page.isVisible('#pmDrawShapeGroup'), false);
});

test('a press in the strip seeks within the region after the build, in either mode; a drag follows', async () => {
  const page = await curvePage(env.session);
  await withRender(page);
  for (const mode of ['curve', 'slicer']) {
    await page.evaluate((m) => setPosMapMode(m), mode);
    await page.mouse.click(...(await screenAt(page, 200, 7)));
    near(await page.evaluate(() => _procSeekOffset), 1.5, 1e-4, mode + ' 25 %');
    await page.mouse.click(...(await screenAt(page, 0, 7)));
    near(await page.evaluate(() => _procSeekOffset), 1.0, 1e-4, mode + ' left end: where the source starts');
  }
  await page.evaluate(() => setPosMapMode('curve'));
  const a = await screenAt(page, 400, 6);
  await page.mouse.move(...a);
  await page.mouse.down();
  near(await page.evaluate(() => _procSeekOffset), 2.0, 1e-4, 'press');
  await page.mouse.move(...(await screenAt(page, 600, 200)), { steps: 3 });
  near(await page.evaluate(() => _procSeekOffset), 2.5, 1e-4, 'drag below the strip still seeks');
  await page.mouse.up();
  const s = await page.evaluate(() => ({ nodes: _posMapNodes.length, drag: _pmDragActive, undo: _guStack.length }));
  assert.deepEqual(s, { nodes: 2, drag: false, undo: 0 }, 'the strip never edits the curve');
  const r = await page.evaluate(() => {
    const e = { clientX: 0, clientY: posMapCanvas.getBoundingClientRect().top + 20, button: 0, preventDefault() {} };
    return _pmSeekStripPress(e, posMapCanvas);
  });
  assert.equal(r, false, 'below the strip');
  await page.evaluate(() => { _posMapAfterBuild = false; });
  await page.mouse.click(...(await screenAt(page, 200, 7)));
  near(await page.evaluate(() => _procSeekOffset), 0.75, 1e-4, 'whole render');
});

test('during playback the strip shows the build\'s progress, then the playhead; a stop clears it', async () => {
  const page = await curvePage(env.session);
  await withRender(page);
  await page.evaluate(() => {
    window.__overlay = 0;
    const draw = window._drawPosmapOverlay;
    window._drawPosmapOverlay = (...a) => { window.__overlay++; return draw(...a); };
    _procSeekOffset = 0;
    return playProcessed();
  });
  await page.waitForFunction(() => !!_playback && window.__overlay > 3);
  const build = await page.evaluate(() => _pmPlayheadState());
  assert.ok(build && build.build >= 0 && build.build < 1 && build.frac === undefined, JSON.stringify(build));
  await page.evaluate(() => { _procSeekOffset = 2; return playProcessed(); });
  await page.waitForFunction(() => { const s = _pmPlayheadState(); return s && s.frac > 0.5; });
  // The playhead line stands where the region is being read: a bright column in the overlay.
  const lit = await page.evaluate(() => {
    const s = _pmPlayheadState();
    const ctx = posMapCanvasOverlay.getContext('2d');
    const x = Math.round(s.frac * posMapCanvasOverlay.width);
    const row = ctx.getImageData(0, 200, posMapCanvasOverlay.width, 1).data;
    let best = -1;
    for (let i = 0; i < posMapCanvasOverlay.width; i++) if (row[4 * i + 3] > 100) best = i;
    return { x, best };
  });
  assert.ok(lit.best >= 0 && Math.abs(lit.best - lit.x) < 30, JSON.stringify(lit));
  await page.evaluate(() => { window.__overlay = 0; stopPlayback(); });
  const after = await page.evaluate(() => {
    const row = posMapCanvasOverlay.getContext('2d').getImageData(0, 200, posMapCanvasOverlay.width, 1).data;
    let lit = 0;
    for (let i = 3; i < row.length; i += 4) if (row[i] > 0) lit++;
    return { calls: window.__overlay, lit, state: _pmPlayheadState() };
  });
  assert.deepEqual(after, { calls: 1, lit: 0, state: null });
  assert.deepEqual(page.errors, []);
});

test('a folded panel\'s strip is not painted during playback; opening the panel paints it where playback stands', async () => {
  const page = await curvePage(env.session);
  await withRender(page);
  // The strip's green fill up to the playhead, in device pixels of the overlay's top row band.
  const filled = () => page.evaluate(() => {
    const c = posMapCanvasOverlay;
    const row = c.getContext('2d').getImageData(0, Math.round(7 * c.height / _pmCssH), c.width, 1).data;
    let green = 0;
    for (let i = 0; i < row.length; i += 4) if (row[i + 1] > 120 && row[i] < 120) green++;
    return green;
  });
  await page.click('#posmapPanel > :first-child');
  await page.waitForFunction(() => document.getElementById('posmapPanel').classList.contains('panel-collapsed'));
  await page.evaluate(() => {
    const c = posMapCanvasOverlay;
    c.getContext('2d').clearRect(0, 0, c.width, c.height);
    _procSeekOffset = 2.5;
    return playProcessed();
  });
  await page.waitForFunction(() => { const s = _pmPlayheadState(); return s && s.frac > 0.6; });
  assert.equal(await filled(), 0);
  await expandPanel(page, 'posmapPanel');
  assert.ok(await filled() > 0);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('the full view\'s overlay gets the strip while the full view is open', async () => {
  const page = await curvePage(env.session);
  await withRender(page);
  const lit = () => page.evaluate(() => {
    const c = document.getElementById('slicerFsCanvasOverlay');
    _drawPosmapOverlay();
    return c.width > 0 ? c.getContext('2d').getImageData(Math.floor(c.width / 2), 3, 1, 1).data[3] : 0;
  });
  assert.equal(await lit(), 0);
  await page.evaluate(() => { _posMapMode = 'slicer'; _syncPosMapModeUI(); });
  await page.click('#slicerFsBtn');
  await page.waitForFunction(() => !document.getElementById('slicerFsOverlay').classList.contains('slicer-fs-hidden')
    && document.getElementById('slicerFsCanvasOverlay').width > 0);
  assert.ok(await lit() > 0);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('slicerFsOverlay').classList.contains('slicer-fs-hidden'));
  assert.deepEqual(page.errors, []);
});
