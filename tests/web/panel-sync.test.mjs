// Window synchronisation in Chromium: the pop-out playhead's step, the progress message, the
// automation waveform snapshot, the remapper signal's signature, and the settings sync of one page
// driven through a scripted event bus (real key presses on real sliders, a real dialog).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { curvePage, screenAt, drag, near } from './lib/posmap.mjs';
import { slicerPage } from './lib/slicer-page.mjs';

const env = usePage();

// The page with its panels open, the event bus replaced by a recorder whose listeners the test
// calls, and the console lines of the sync collected.
async function busPage({ child }) {
  const page = await openPage(env.session, '/');
  page.syncLines = [];
  page.on('console', (m) => { if (m.text().startsWith('[VLM sync]')) page.syncLines.push(m.text()); });
  await page.evaluate((asChild) => {
    for (const p of document.querySelectorAll('.panel-collapsed')) p.classList.remove('panel-collapsed');
    window.__sent = [];
    window.__handlers = {};
    window.__bus = {
      emit: (name, payload) => { window.__sent.push([name, JSON.parse(JSON.stringify(payload))]); return Promise.resolve(); },
      listen: (name, fn) => { window.__handlers[name] = fn; return Promise.resolve(() => {}); },
    };
    window.__deliver = (name, payload) => window.__handlers[name]({ event: name, payload });
    window.__sentOn = (name) => window.__sent.filter((s) => s[0] === name).map((s) => s[1]);
    if (asChild) document.documentElement.classList.add('vlm-child-window', 'vlm-child-effects');
    else window._openPanelWindows = { effects: {}, posmap: {} };
    _initPanelStateSync(window.__bus);
  }, child);
  return page;
}

// One real key press on a slider: its input and change events come from the browser.
async function nudge(page, id) {
  await page.focus('#' + id);
  await page.keyboard.press('ArrowRight');
}

const value = (page, id) => page.evaluate((i) => document.getElementById(i).value, id);

test('pop-out playhead: soft correction, a far target snaps, the loop seam is crossed on the circle', async () => {
  const page = await openPage(env.session, '/');
  const cases = [
    { what: 'soft', args: [0.5, 0.52, 1000, 1000, 16.7, 0, false], want: 0.50093 },
    { what: 'snap', args: [0.5, 0.6, 1000, 1000, 16.7, 0, false], want: 0.6 },
    { what: 'seam', args: [0.99, 0.005, 1000, 1000, 16.7, 0.0005, true], want: 0.99866 },
    { what: 'none shown yet', args: [-1, 0.02, 1000, 1000, 16.7, 0, false], want: 0.02 * (1 - Math.exp(-16.7 / 350)) },
    { what: 'end clamped', args: [0.999, 1, 1000, 1100, 16.7, 0.0005, false], want: 1 },
  ];
  for (const c of cases) {
    const got = await page.evaluate((a) => _childPosmapStep(...a), c.args);
    assert.ok(Math.abs(got - c.want) < 5e-6, `${c.what}: ${got} vs ${c.want}`);
  }
  assert.deepEqual(page.errors, []);
});

test('progress message: the position in a looping render wraps, a finished one stays at the end', async () => {
  const page = await openPage(env.session, '/');
  const cases = [
    { args: [5.3, 2, true], frac: 0.65, rate: 0.0005, loop: true },
    { args: [5.3, 2, false], frac: 1, rate: 0.0005, loop: false },
    { args: [0.5, 2, false], frac: 0.25, rate: 0.0005, loop: false },
    { args: [1, 0, false], frac: 1, rate: 0, loop: false },
  ];
  for (const c of cases) {
    const got = await page.evaluate((a) => _posmapProgressPayload(...a), c.args);
    assert.ok(Math.abs(got.frac - c.frac) < 1e-9, `${c.args}: frac ${got.frac}`);
    assert.ok(Math.abs(got.fracPerMs - c.rate) < 1e-12, `${c.args}: rate ${got.fracPerMs}`);
    assert.equal(got.loop, c.loop);
  }
});

test('automation snapshot of a three-sample stereo buffer: each column from its first sample, the louder channel', async () => {
  const page = await openPage(env.session, '/');
  const got = await page.evaluate(() => {
    const b = new AudioBuffer({ length: 3, numberOfChannels: 2, sampleRate: 44100 });
    b.copyToChannel(new Float32Array([0.6, -1, 0.25]), 0);
    b.copyToChannel(new Float32Array([-0.6, 0.75, -0.3]), 1);
    const s = _automWaveformSnapshot(b);
    return { cols: s.cols, n: s.peaks.length, at: [0, 2730, 5461, 8191].map((i) => [s.peaks[2 * i], s.peaks[2 * i + 1]]) };
  });
  assert.equal(got.cols, 8192);
  assert.equal(got.n, 2 * 8192);
  assert.deepEqual(got.at, [[19660, 19660], [-32767, 19660], [-32767, -9830], [-9830, -9830]]);
});

test('remapper signal: the signature, sent once per change, again after a state request; a pop-out rebuilds it', async () => {
  const page = await openPage(env.session, '/');
  const got = await page.evaluate(() => {
    const sig = _posmapWaveSignature(20000, 1.23456, [0.123456, 0.5, -0.25]);
    window.__sent = [];
    window.vlmHost = { event: { emit: (n, p) => { window.__sent.push([n, p]); return Promise.resolve(); }, listen: () => Promise.resolve() } };
    isHost = true;
    window._openPanelWindows = { posmap: {} };
    const b = new AudioBuffer({ length: 20000, numberOfChannels: 2, sampleRate: 44100 });
    const ch = new Float32Array(20000);
    for (let i = 0; i < ch.length; i++) ch[i] = i / 20000;
    b.copyToChannel(ch, 0);
    originalBuffer = b;
    _broadcastPosmapWave();
    _broadcastPosmapWave();
    const once = window.__sent.length;
    _posmapWaveResend();
    const wave = window.__sent[0][1];
    return { sig, once, twice: window.__sent.length, n: wave.data.length, d5: wave.data[5], dur: wave.duration };
  });
  assert.equal(got.sig, '20000:1.235:0.1235:0.5000');
  assert.equal(got.once, 1);
  assert.equal(got.twice, 2);
  assert.equal(got.n, 8192);
  assert.ok(Math.abs(got.d5 - Math.floor(5 * 20000 / 8192) / 20000) < 1e-6);
  assert.ok(Math.abs(got.dur - 20000 / 44100) < 1e-9);
  const child = await page.evaluate(() => {
    _posmapApplyWave({ data: [0.5, -0.5, 'x', 0.25], duration: 3 });
    return { len: processedBuffer.length, sr: processedBuffer.sampleRate, ch: Array.from(processedBuffer.getChannelData(0)),
      same: originalBuffer === processedBuffer, pre: Array.from(_prePosmapL) };
  });
  assert.deepEqual(child, { len: 4, sr: 44100, ch: [0.5, -0.5, 0, 0.25], same: true, pre: [0.5, -0.5, 0, 0.25] });
  assert.deepEqual(page.errors, []);
});

test('pop-out settings: an edit goes out once as a delta, an inbound one applies without echo, the own delta back does nothing', async () => {
  const page = await busPage({ child: true });
  assert.deepEqual(await page.evaluate(() => window.__sent), [['vlm:request-state', {}]]);
  await nudge(page, 'delayMix');
  await page.waitForFunction(() => __sentOn('vlm:state-child').length === 1);
  const out = await page.evaluate(() => __sentOn('vlm:state-child')[0]);
  assert.deepEqual(Object.keys(out), ['domInputs']);
  assert.deepEqual(Object.keys(out.domInputs), ['delayMix']);
  assert.equal(out.domInputs.delayMix.value, await value(page, 'delayMix'));
  assert.ok(page.syncLines.includes('[VLM sync] emitting delta: domInputs | inputs: delayMix'), page.syncLines.join('\n'));

  const applied = await page.evaluate((own) => {
    __deliver('vlm:state-main', own); // the main window's relay of this window's own edit
    const echo = _panelSync.emitTimer;
    __deliver('vlm:state-main', { domInputs: { tailLength: { value: '7' } } });
    return { echo, after: _panelSync.emitTimer, tail: document.getElementById('tailLength').value,
      base: _panelSync.baseline.domInputs.tailLength.value };
  }, out);
  assert.deepEqual(applied, { echo: 0, after: 0, tail: '7', base: '7' });
  assert.deepEqual(page.syncLines.filter((l) => l.startsWith('[VLM sync] applying')), ['[VLM sync] applying delta: domInputs | inputs: tailLength']);
  assert.equal(await page.evaluate(() => __sentOn('vlm:state-child').length), 1);
  assert.deepEqual(page.errors, []);
});

test('pop-out settings: an open dialog holds inbound state until it closes; a local edit meanwhile drops it', async () => {
  const page = await busPage({ child: true });
  await page.evaluate(() => {
    adAlert('Hold on');
    __deliver('vlm:state-main', { domInputs: { tailLength: { value: '5' } } });
    __deliver('vlm:state-main', { domInputs: { silenceTail: { value: '2' } } });
  });
  assert.deepEqual(await page.evaluate(() => [document.getElementById('tailLength').value, !!_panelSync.pending]), ['0', true]);
  await page.click('#adModal-buttons button');
  await page.waitForFunction(() => document.getElementById('tailLength').value === '5');
  assert.equal(await value(page, 'silenceTail'), '2');

  await page.evaluate(() => {
    adAlert('Hold on again');
    __deliver('vlm:state-main', { domInputs: { tailLength: { value: '9' } } });
  });
  // The dialog takes the focus a moment after it opens; the user's key goes to the slider after that.
  await page.waitForFunction(() => !!document.activeElement && !!document.activeElement.closest('#adModal-buttons'));
  await nudge(page, 'delayMix');
  await page.waitForFunction(() => __sentOn('vlm:state-child').length === 1);
  assert.deepEqual(await page.evaluate(() => [_panelSync.pending, _panelSync.retryTimer]), [null, 0]);
  await page.click('#adModal-buttons button');
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
  assert.equal(await value(page, 'tailLength'), '5');
  assert.deepEqual(page.errors, []);
});

test('a full snapshot arriving while a local edit waits keeps the edit, which then goes out', async () => {
  const page = await busPage({ child: true });
  const before = await value(page, 'delayMix');
  // The main window's answer to another pop-out's state request, sent while this edit still waits.
  await page.evaluate(() => {
    const full = _projCollectSettings();
    full.domInputs.tailLength = { value: '3' };
    document.addEventListener('input', () => setTimeout(() => {
      window.__pendingAtDelivery = !!_panelSync.emitTimer;
      __deliver('vlm:state-main', full);
    }, 0), { capture: true, once: true });
  });
  await nudge(page, 'delayMix');
  await page.waitForFunction(() => __sentOn('vlm:state-child').length === 1);
  const got = await page.evaluate(() => ({ pending: window.__pendingAtDelivery, out: __sentOn('vlm:state-child')[0],
    mix: document.getElementById('delayMix').value, tail: document.getElementById('tailLength').value }));
  assert.equal(got.pending, true);
  assert.notEqual(got.mix, before);
  assert.equal(got.tail, '3');
  assert.deepEqual(got.out, { domInputs: { delayMix: { value: got.mix } } });
  assert.deepEqual(page.errors, []);
});

test('main window: a pop-out delta applies, marks the project, is relayed with two open, re-applies the remap', async () => {
  const page = await busPage({ child: false });
  const got = await page.evaluate(() => {
    let reapplied = 0;
    const schedule = window._schedulePosmapUpdate;
    window._schedulePosmapUpdate = () => { reapplied++; };
    _projSetDirty(false);
    __deliver('vlm:state-child', { domInputs: { tailLength: { value: '4' } } });
    const first = { tail: document.getElementById('tailLength').value, dirty: _projDirty, reapplied, relayed: __sentOn('vlm:state-main') };
    __deliver('vlm:state-child', { _posMapEnabled: !_posMapEnabled });
    const second = { reapplied, relays: __sentOn('vlm:state-main').length };
    delete _openPanelWindows.posmap;
    __deliver('vlm:state-child', { domInputs: { tailLength: { value: '6' } } });
    const third = __sentOn('vlm:state-main').length;
    __deliver('vlm:request-state', {});
    const answer = __sentOn('vlm:state-main').at(-1);
    window._schedulePosmapUpdate = schedule;
    return { first, second, third, answerKeys: Object.keys(answer).length, answerTail: answer.domInputs.tailLength.value,
      emitAfter: _panelSync.emitTimer };
  });
  assert.deepEqual(got.first, { tail: '4', dirty: true, reapplied: 0, relayed: [{ domInputs: { tailLength: { value: '4' } } }] });
  assert.ok(got.second.reapplied > 0, 'a remapper key re-applies the remap');
  assert.equal(got.second.relays, 2);
  assert.equal(got.third, 2);
  assert.ok(got.answerKeys > 10);
  assert.equal(got.answerTail, '6');
  assert.equal(got.emitAfter, 0);
  assert.deepEqual(page.errors, []);
});

test('remapper pop-out: the seek strip sends seek, scrub and the release, moves its own marker and plays nothing', async () => {
  const page = await curvePage(env.session);
  await page.evaluate(() => {
    document.documentElement.classList.add('vlm-child-window', 'vlm-child-posmap');
    window.__sent = [];
    window.vlmHost = { event: { emit: (n, p) => { window.__sent.push([n, p]); return Promise.resolve(); }, listen: () => Promise.resolve() } };
    isHost = true;
    _posmapApplyWave({ data: Array.from({ length: 8192 }, (_, i) => Math.sin(i / 30) * 0.5), duration: 4 });
  });
  await drag(page, await screenAt(page, 200, 7), await screenAt(page, 400, 7), { steps: 4 });
  const got = await page.evaluate(() => ({ sent: __sent.filter((s) => s[0] === 'vlm:posmap-action').map((s) => s[1]),
    offset: _procSeekOffset, duration: processedBuffer.duration, playing: _playback !== null }));
  const types = got.sent.map((a) => a.type);
  assert.equal(types[0], 'seek');
  assert.equal(types.at(-1), 'seek');
  assert.ok(types.slice(1, -1).length >= 1 && types.slice(1, -1).every((t) => t === 'seekScrub'), types.join());
  near(got.sent[0].frac, 0.25, 1e-3, 'press');
  near(got.sent.at(-1).frac, 0.5, 1e-3, 'release');
  near(got.offset, 0.5 * got.duration, 1e-4, 'own marker');
  assert.equal(got.playing, false);
  assert.deepEqual(page.errors, []);
});

test('main window: remapper actions seek as its own strip does, name the edited slot, and ignore what is malformed', async () => {
  const page = await curvePage(env.session);
  await page.evaluate(() => {
    const sr = 48000;
    processedBuffer = new AudioBuffer({ length: 3 * sr, numberOfChannels: 2, sampleRate: sr });
    _prePosmapSourceStart = sr;
    _posMapAfterBuild = true;
  });
  const cases = [
    { a: { type: 'seek', frac: 0.25 }, offset: 1.5, slot: -1 },
    { a: { type: 'seekScrub', frac: 2 }, offset: 3, slot: -1 },
    { a: { type: 'seekScrub', frac: 'x' }, offset: 1, slot: -1 },
    { a: { type: 'sliceEdit', slot: 3 }, offset: 1, slot: 3 },
    { a: { type: 'sliceEdit', slot: 'a' }, offset: 1, slot: 3 },
    { a: { type: 'jump', frac: 0.9 }, offset: 1, slot: 3 },
    { a: null, offset: 1, slot: 3 },
  ];
  for (const c of cases) {
    const got = await page.evaluate((a) => {
      _posmapApplyAction(a);
      return { offset: _procSeekOffset, slot: _slicerLastEditedSlot, playing: _playback !== null };
    }, c.a);
    near(got.offset, c.offset, 1e-4, JSON.stringify(c.a));
    assert.equal(got.slot, c.slot, JSON.stringify(c.a));
    assert.equal(got.playing, false);
  }
  assert.deepEqual(page.errors, []);
});

test('remapper pop-out in slicer mode: every key edit names its slot to the main window at once, before the settings', async () => {
  const page = await slicerPage(env, { n: 8 });
  await page.evaluate(() => {
    document.documentElement.classList.add('vlm-child-window', 'vlm-child-posmap');
    window.__sent = [];
    window.vlmHost = { event: { emit: (n, p) => { window.__sent.push([n, p]); return Promise.resolve(); }, listen: () => Promise.resolve() } };
    isHost = true;
    _initPanelStateSync(window.vlmHost.event);
  });
  await page.focus('#posMapCanvas');
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowUp', 'ArrowLeft', 'ArrowUp']) await page.keyboard.press(key);
  await page.waitForFunction(() => __sent.some((s) => s[0] === 'vlm:state-child'));
  const got = await page.evaluate(() => ({
    names: __sent.map((s) => s[0]).filter((n) => n !== 'vlm:request-state'),
    slots: __sent.filter((s) => s[0] === 'vlm:posmap-action').map((s) => s[1]),
    reapplies: window.__reapplies, map: [..._slicerMap] }));
  assert.deepEqual(got.slots, [{ type: 'sliceEdit', slot: 2 }, { type: 'sliceEdit', slot: 1 }]);
  assert.deepEqual(got.names.slice(0, 2), ['vlm:posmap-action', 'vlm:posmap-action']);
  assert.equal(got.names[2], 'vlm:state-child');
  assert.equal(got.reapplies, 0, 'a pop-out never renders');
  assert.deepEqual(page.errors, []);
});
