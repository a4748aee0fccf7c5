// The output peak meter and the Vorlith view's gain dials in Chromium, with real Web Audio playing
// tones made in the page and real pointer, wheel and click events. Every wait is on a page
// condition; the meter's hold is measured from times the page records itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };
const MINUS_6_DB = 10 ** (-6 / 20);
const MINUS_12_DB = 10 ** (-12 / 20);

async function meterPage({ vorlith = false, dpr = 1 } = {}) {
  const page = await openPage(env.session, '/', { vorlith, context: { deviceScaleFactor: dpr } });
  if (vorlith) {
    await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, WAIT);
  }
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    window._pm = {
      // A tone at the context's rate whose samples reach its peak exactly (48 samples a cycle):
      // a sine, or a square when `square`; `silentRight` leaves a second channel empty.
      tone({ seconds = 4, peak, channels = 2, square = false, silentRight = false }) {
        const sr = audioContext.sampleRate;
        const length = Math.round(seconds * sr);
        const b = new AudioBuffer({ length, numberOfChannels: channels, sampleRate: sr });
        for (let c = 0; c < channels; c++) {
          if (c === 1 && silentRight) continue;
          const d = b.getChannelData(c);
          for (let i = 0; i < length; i++) {
            const s = Math.sin((2 * Math.PI * i) / 48);
            d[i] = square ? (i % 48 < 24 ? peak : -peak) : peak * s;
          }
        }
        return b;
      },
      async play(opts) {
        originalBuffer = _pm.tone(opts);
        await playOriginal();
      },
      // RGBA of a canvas at a point given in CSS pixels.
      pixel(id, x, y) {
        const c = document.getElementById(id);
        const r = c.width / c.clientWidth;
        return Array.from(c.getContext('2d').getImageData(Math.floor(x * r), Math.floor(y * r), 1, 1).data);
      },
      // The two clip lamps of a meter canvas whose bars start `top` CSS px down: bars of
      // min(14, floor((width - 6) / 2)) px, 6 px apart, centred; the lamps 2 px above the bars.
      lamps(id, top) {
        const w = document.getElementById(id).clientWidth;
        const barW = Math.min(14, Math.floor((w - 6) / 2));
        const x0 = (w - (2 * barW + 6)) / 2;
        return [_pm.pixel(id, x0 + barW / 2, top - 4), _pm.pixel(id, x0 + barW + 6 + barW / 2, top - 4)];
      },
      red: ([r, g, b, a]) => r > 200 && g < 80 && b < 80 && a > 200,
      lit: (p) => p[1] > 150 && p[3] > 200,
      // How many pixels of a band of rows (CSS y0..y1) carry any paint.
      inked(id, y0, y1) {
        const c = document.getElementById(id);
        const r = c.width / c.clientWidth;
        const d = c.getContext('2d').getImageData(0, Math.floor(y0 * r), c.width, Math.ceil((y1 - y0) * r)).data;
        let n = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
        return n;
      },
      // One column of a canvas (CSS x), top to bottom, as RGBA rows at backing-store resolution.
      column(id, x) {
        const c = document.getElementById(id);
        const r = c.width / c.clientWidth;
        return Array.from(c.getContext('2d').getImageData(Math.floor(x * r), 0, 1, c.height).data);
      },
    };
  });
  return page;
}

// The macro row is shown by the view's layout once a render exists: tests that play a source only
// give the view a quiet render too.
async function showMacroRow(page) {
  await page.evaluate(() => {
    if (!processedBuffer) {
      processedBuffer = _pm.tone({ seconds: 1, peak: 0.01 });
      lastProcessedBuffer = processedBuffer;
    }
  });
  await page.waitForFunction(() => !document.getElementById('vorlithMacroRow').hidden
    && document.getElementById('pmeterCanvas').clientWidth > 0, null, WAIT);
}

// Records every text of pmeterVal with the performance time it appeared at.
async function recordReadout(page) {
  await page.evaluate(() => {
    const val = document.getElementById('pmeterVal');
    window._pmLog = [{ text: val.textContent, t: performance.now() }];
    new MutationObserver(() => _pmLog.push({ text: val.textContent, t: performance.now() }))
      .observe(val, { childList: true, characterData: true, subtree: true });
  });
}

const isRed = ([r, g, b, a]) => r > 200 && g < 80 && b < 80 && a > 200;

test('a sine at -6 dBFS reads "-6.0", holds 1.5 s after the stop, then falls gradually to the floor', async () => {
  const page = await meterPage({ vorlith: true });
  await showMacroRow(page);
  await recordReadout(page);
  await page.evaluate((peak) => _pm.play({ seconds: 6, peak }), MINUS_6_DB);
  await page.waitForFunction(() => document.getElementById('pmeterVal').textContent === '-6.0', null, WAIT);
  // A good few frames at the steady level, then the stop.
  await page.evaluate(() => { window._pmMark = _pmeterVersion; });
  await page.waitForFunction(() => _pmeterVersion > _pmMark + 20, null, WAIT);
  const stopAt = await page.evaluate(() => { stopPlayback(); return performance.now(); });
  await page.waitForFunction(() => document.getElementById('pmeterVal').textContent === '−∞', null, WAIT);

  const r = await page.evaluate((t0) => ({
    before: _pmLog.filter((e) => e.t < t0).map((e) => e.text),
    after: _pmLog.filter((e) => e.t >= t0),
    idleTick: _pmeterTick(),
    clip: document.getElementById('pmeterVal').classList.contains('pmeter-clip'),
  }), stopAt);
  assert.equal(r.before.at(-1), '-6.0', JSON.stringify(r.before));
  assert.ok(!r.before.some((t) => t.startsWith('+') || t.startsWith('-0')), 'no reading above -6 dB: ' + r.before);
  const held = r.after[0].t - stopAt;
  assert.ok(held >= 1400, 'the peak left -6.0 after only ' + held + ' ms');
  assert.ok(held < 3000, 'the peak stayed ' + held + ' ms');
  const values = r.after.slice(0, -1).map((e) => Number(e.text));
  assert.equal(r.after.at(-1).text, '−∞');
  for (let i = 1; i < values.length; i++) assert.ok(values[i] < values[i - 1], 'falling: ' + values);
  // A fall, not a drop to the level bar (which is near -42 dB by then).
  assert.ok(values.some((v) => v < -6.5 && v > -20), 'intermediate readings: ' + values);
  assert.ok(r.after.at(-1).t - r.after[0].t > 1000, 'the fall took ' + (r.after.at(-1).t - r.after[0].t) + ' ms');
  assert.equal(r.idleTick, false, 'a tick at rest does nothing');
  // At rest the view's loop keeps calling the meter: thirty frames later nothing has changed.
  const still = await page.evaluate(() => new Promise((resolve) => {
    const v = _pmeterVersion;
    const text = document.getElementById('pmeterVal').textContent;
    let n = 0;
    const step = () => (++n < 30 ? requestAnimationFrame(step) : resolve([_pmeterVersion - v, _pmeterPlaces.vorlith.drawn === v,
      document.getElementById('pmeterVal').textContent === text]));
    requestAnimationFrame(step);
  }));
  assert.deepEqual(still, [0, true, true]);
  assert.equal(r.clip, false);
  assert.deepEqual(page.errors, []);
});

test('a full-scale square latches the clip mark in both places until a holder is clicked', async () => {
  const page = await meterPage({ vorlith: true, dpr: 2 });
  await showMacroRow(page);
  await page.evaluate(() => _pm.play({ seconds: 4, peak: 1, square: true }));
  await page.waitForFunction(() => document.getElementById('pmeterVal').classList.contains('pmeter-clip'), null, WAIT);
  await page.evaluate(() => stopPlayback());
  await page.waitForFunction(() => document.getElementById('pmeterVal').textContent === '−∞', null, WAIT);

  const view = await page.evaluate(() => {
    const c = document.getElementById('pmeterCanvas');
    return { w: c.width, h: c.height, clip: document.getElementById('pmeterVal').classList.contains('pmeter-clip'),
      lamps: _pm.lamps('pmeterCanvas', 6) };
  });
  assert.deepEqual([view.w, view.h], [52, 120], 'backing store at twice the CSS size');
  assert.equal(view.clip, true, 'latched after the stop');
  assert.ok(view.lamps.every(isRed), JSON.stringify(view.lamps));

  // The editor shows the same latch once the view has closed.
  await page.evaluate(() => _closeVorlith());
  await page.waitForFunction(() => !document.body.classList.contains('vorlith-panels-lifted'), null, WAIT);
  await page.waitForFunction(() => _pm.lamps('pkMeterCanvas', 18).every(_pm.red), null, WAIT);

  await page.click('#pkMeterVis');
  const after = await page.evaluate(() => ({ lamps: _pm.lamps('pkMeterCanvas', 18),
    view: document.getElementById('pmeterVal').classList.contains('pmeter-clip'), latches: _pmeterChannels.map((c) => c.clip) }));
  assert.ok(after.lamps.every((p) => !isRed(p) && p[3] < 80), JSON.stringify(after.lamps));
  assert.equal(after.view, false);
  assert.deepEqual(after.latches, [false, false]);

  // And the view's holder clears it too.
  await page.evaluate(() => _openVorlith());
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, WAIT);
  await showMacroRow(page);
  await page.evaluate(() => _pm.play({ seconds: 2, peak: 1, square: true }));
  await page.waitForFunction(() => document.getElementById('pmeterVal').classList.contains('pmeter-clip'), null, WAIT);
  await page.evaluate(() => stopPlayback());
  await page.click('#pmeterWrap');
  await page.waitForFunction(() => !document.getElementById('pmeterVal').classList.contains('pmeter-clip'), null, WAIT);
  const lamps = await page.evaluate(() => _pm.lamps('pmeterCanvas', 6));
  assert.ok(lamps.every((p) => !isRed(p)), JSON.stringify(lamps));
  assert.deepEqual(page.errors, []);
});

test('a mono source fills both bars alike; a stereo source with a silent right leaves the right bar empty', async () => {
  const page = await meterPage({ vorlith: true });
  await showMacroRow(page);
  const cases = [
    { name: 'mono', opts: { channels: 1 }, same: true },
    { name: 'left only', opts: { channels: 2, silentRight: true }, same: false },
  ];
  for (const c of cases) {
    await page.evaluate((o) => _pm.play({ seconds: 4, ...o }), { peak: MINUS_12_DB, ...c.opts });
    await page.waitForFunction(() => document.getElementById('pmeterVal').textContent === '-12.0', null, WAIT);
    await page.evaluate(() => { window._pmMark = _pmeterVersion; });
    await page.waitForFunction(() => _pmeterVersion > _pmMark + 5, null, WAIT);
    const r = await page.evaluate(() => ({
      levels: _pmeterChannels.map((ch) => ch.level),
      left: _pm.column('pmeterCanvas', 5),
      right: _pm.column('pmeterCanvas', 21),
      lowLeft: _pm.pixel('pmeterCanvas', 5, 57),
      lowRight: _pm.pixel('pmeterCanvas', 21, 57),
    }));
    assert.ok(Math.abs(r.levels[0] - -12) < 0.1, c.name + ': ' + r.levels);
    assert.ok(r.lowLeft[1] > 200 && r.lowLeft[3] > 200, c.name + ' left bar lit: ' + r.lowLeft);
    if (c.same) {
      assert.equal(r.levels[0], r.levels[1], c.name);
      assert.deepEqual(r.left, r.right, c.name + ': the two bars differ');
    } else {
      assert.equal(r.levels[1], -48, c.name);
      assert.ok(r.lowRight[3] < 80, c.name + ' right bar empty: ' + r.lowRight);
    }
    await page.evaluate(() => stopPlayback());
    await page.waitForFunction(() => _pmeterIdle, null, WAIT);
  }
  assert.deepEqual(page.errors, []);
});

test('the editor\'s meter draws while the view is closed, with its bar at the level and back to rest after', async () => {
  const page = await meterPage();
  const geom = await page.evaluate(() => {
    const c = document.getElementById('pkMeterCanvas');
    const w = c.clientWidth, h = c.clientHeight;
    const barW = Math.min(14, Math.floor((w - 6) / 2));
    const x = (w - (2 * barW + 6)) / 2 + barW / 2;
    const top = 18, bottom = h - 12;
    return { w, h, x, bottom, y6: bottom - (42 / 48) * (bottom - top) };
  });
  assert.ok(geom.w > 20 && geom.h > 40, JSON.stringify(geom));
  await page.evaluate((peak) => _pm.play({ seconds: 6, peak }), MINUS_6_DB);
  await page.waitForFunction((g) => _pm.lit(_pm.pixel('pkMeterCanvas', g.x, g.y6 + 2)), geom, WAIT);
  const r = await page.evaluate((g) => ({
    above: _pm.pixel('pkMeterCanvas', g.x, g.y6 - 3),
    low: _pm.pixel('pkMeterCanvas', g.x, g.bottom - 2),
    readout: _pm.inked('pkMeterCanvas', g.bottom + 1, g.h),
  }), geom);
  assert.ok(r.above[3] < 100, 'above -6 dB the bar is empty: ' + r.above);
  assert.ok(r.low[1] > 200 && r.low[3] > 200, 'the bar\'s foot is green: ' + r.low);
  assert.ok(r.readout > 20, 'the readout is drawn under the bars: ' + r.readout);
  await page.evaluate(() => stopPlayback());
  await page.waitForFunction(() => _pmeterIdle, null, WAIT);
  await page.waitForFunction((g) => !_pm.lit(_pm.pixel('pkMeterCanvas', g.x, g.bottom - 2)), geom, WAIT);
  assert.deepEqual(page.errors, []);
});

test('replaying feeds the meter from the new analyser only', async () => {
  const page = await meterPage({ vorlith: true });
  await showMacroRow(page);
  await page.evaluate((peak) => _pm.play({ seconds: 6, peak }), MINUS_6_DB);
  await page.waitForFunction(() => _pmeterTap && _pmeterTap.from === analyserNode, null, WAIT);
  await page.evaluate(async () => {
    window._pmOld = analyserNode;
    await playOriginal();
  });
  await page.waitForFunction(() => analyserNode && analyserNode !== _pmOld && _pmeterTap.from === analyserNode, null, WAIT);
  // The old analyser gets a loud tone of its own: nothing of it may reach the meter.
  await page.evaluate(() => {
    const osc = new OscillatorNode(audioContext, { frequency: 440 });
    const g = new GainNode(audioContext, { gain: 1.5 });
    osc.connect(g).connect(_pmOld);
    osc.start();
    window._pmOsc = osc;
    window._pmMark = _pmeterVersion;
  });
  await page.waitForFunction(() => _pmeterVersion > _pmMark + 30, null, WAIT);
  const r = await page.evaluate(() => {
    _pmOsc.stop();
    return { inputs: [..._pmeterTap.inputs].map((n) => n === analyserNode), text: document.getElementById('pmeterVal').textContent,
      clip: _pmeterChannels.map((c) => c.clip) };
  });
  assert.deepEqual(r.inputs, [true], 'one input, the current analyser');
  assert.equal(r.text, '-6.0');
  assert.deepEqual(r.clip, [false, false]);
  assert.deepEqual(page.errors, []);
});

// ---- the view's gain dials --------------------------------------------------------------------------

async function centreOf(page, id) {
  const b = await page.locator('#' + id).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

// The view with a quiet source and render, so its layout shows and places both dials.
async function dialPage() {
  const page = await meterPage({ vorlith: true });
  await page.evaluate(() => {
    originalBuffer = _pm.tone({ seconds: 1, peak: 0.01 });
    processedBuffer = _pm.tone({ seconds: 1, peak: 0.01 });
    lastProcessedBuffer = processedBuffer;
  });
  await page.waitForFunction(() => ['vorlithInGainWrap', 'vorlithOutGainWrap'].every((id) => !document.getElementById(id).hidden)
    && document.getElementById('vorlithInGainCanvas').clientWidth === 48, null, WAIT);
  await page.evaluate(() => {
    window._pmWheels = 0;
    window.addEventListener('wheel', () => { _pmWheels++; }, { capture: true });
  });
  return page;
}

const dialState = (page) => page.evaluate(() => ({
  view: document.getElementById('vorlithInGainVal').textContent,
  editor: document.getElementById('inputGainDialVal').textContent,
  db: inputGainDb,
}));

test('IN GAIN: wheel to the top of the range, double-click, drags rounded to half decibels', async () => {
  const page = await dialPage();
  const c = await centreOf(page, 'vorlithInGainCanvas');
  await page.evaluate(() => setInputGainDb(35.5));
  await page.mouse.move(c.x, c.y);
  for (const wheels of [1, 2]) {
    await page.mouse.wheel(0, -100);
    await page.waitForFunction((n) => _pmWheels >= n, wheels, WAIT);
    assert.deepEqual(await dialState(page), { view: '+36.0 dB', editor: '+36.0 dB', db: 36 }, 'after wheel ' + wheels);
  }
  await page.mouse.dblclick(c.x, c.y);
  await page.waitForFunction(() => inputGainDb === 0, null, WAIT);
  assert.deepEqual(await dialState(page), { view: '0.0 dB', editor: '0.0 dB', db: 0 });

  const drags = [
    { dy: -10, view: '+4.0 dB', db: 4 },
    { dy: -3, view: '+1.0 dB', db: 1 },    // 1.2 dB held as 1.0
    { dy: 8, view: '-3.0 dB', db: -3 },    // 3.2 dB down held as 3.0
  ];
  for (const d of drags) {
    await page.evaluate(() => setInputGainDb(0));
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y + d.dy / 2);
    await page.mouse.move(c.x, c.y + d.dy);
    await page.mouse.up();
    await page.waitForFunction((db) => inputGainDb === db, d.db, WAIT);
    assert.deepEqual(await dialState(page), { view: d.view, editor: d.view, db: d.db }, 'drag ' + d.dy);
  }
  assert.deepEqual(page.errors, []);
});

test('IN GAIN asks for a render once it rests, OUT GAIN does not; OUT acts on outputGainDb', async () => {
  const page = await dialPage();
  await page.evaluate((peak) => {
    originalBuffer = _pm.tone({ seconds: 1, peak });
    document.getElementById('vorlithAutoProcess').checked = true;
  }, MINUS_6_DB);
  const out = await centreOf(page, 'vorlithOutGainCanvas');
  await page.mouse.move(out.x, out.y);
  await page.mouse.wheel(0, 100);
  await page.waitForFunction(() => _pmWheels >= 1, null, WAIT);
  const r1 = await page.evaluate(() => ({ text: document.getElementById('vorlithOutGainVal').textContent, db: outputGainDb,
    editor: document.getElementById('outputGainDialVal').textContent, timer: _vorlithRenderTimer }));
  assert.deepEqual(r1, { text: '-0.5 dB', db: -0.5, editor: '-0.5 dB', timer: 0 });

  const inn = await centreOf(page, 'vorlithInGainCanvas');
  await page.mouse.move(inn.x, inn.y);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => _pmWheels >= 2, null, WAIT);
  assert.notEqual(await page.evaluate(() => _vorlithRenderTimer), 0, 'a render is on its way');
  await page.evaluate(() => { clearTimeout(_vorlithRenderTimer); _vorlithRenderTimer = 0; });
  assert.deepEqual(page.errors, []);
});

test('the view\'s dials follow the editor\'s dial and paint their side\'s colours', async () => {
  const page = await dialPage();
  // A real drag on the editor's input dial, with the view closed.
  await page.evaluate(() => _closeVorlith());
  await page.waitForFunction(() => !document.body.classList.contains('vorlith-panels-lifted'), null, WAIT);
  const before = await page.evaluate(() => document.getElementById('vorlithInGainCanvas').toDataURL());
  const e = await centreOf(page, 'inputGainDial');
  await page.mouse.move(e.x, e.y);
  await page.mouse.down();
  await page.mouse.move(e.x, e.y - 5);
  await page.mouse.up();
  await page.waitForFunction(() => inputGainDb === 2, null, WAIT);
  const r = await page.evaluate(() => ({ text: document.getElementById('vorlithInGainVal').textContent,
    url: document.getElementById('vorlithInGainCanvas').toDataURL() }));
  assert.equal(r.text, '+2.0 dB');
  assert.notEqual(r.url, before, 'the view\'s dial was repainted');

  await page.evaluate(() => _openVorlith());
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, WAIT);
  // The arc's middle between 12 o'clock and the value: ±18 dB sits a quarter of the sweep from the top.
  const cases = [
    { set: 'setInputGainDb', canvas: 'vorlithInGainCanvas', db: 18, rgb: [0x00, 0xd4, 0xff] },
    { set: 'setInputGainDb', canvas: 'vorlithInGainCanvas', db: -18, rgb: [0xff, 0x60, 0x60] },
    { set: 'setOutputGainDb', canvas: 'vorlithOutGainCanvas', db: 18, rgb: [0x8a, 0x50, 0xff] },
    { set: 'setOutputGainDb', canvas: 'vorlithOutGainCanvas', db: -18, rgb: [0xff, 0x60, 0x60] },
  ];
  for (const c of cases) {
    const px = await page.evaluate(({ set, canvas, db }) => {
      window[set](db);
      const mid = 1.5 * Math.PI + (db > 0 ? 1 : -1) * 0.1875 * Math.PI;
      const r = 24 - 3;
      return _pm.pixel(canvas, 24 + Math.cos(mid) * r, 24 + Math.sin(mid) * r);
    }, c);
    for (let k = 0; k < 3; k++) assert.ok(Math.abs(px[k] - c.rgb[k]) < 40, JSON.stringify({ c, px }));
  }
  assert.deepEqual(page.errors, []);
});
