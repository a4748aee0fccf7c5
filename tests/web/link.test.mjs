// Tempo link in the page, in Chromium. There is no host here: a scripted stand-in for vlmInvoke
// records every command and answers as each case needs, and the peer events are handed to the
// page's own handler. Buttons are pressed with the real mouse; every wait is on a condition.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// A page with the host stand-in installed: window._lt.calls lists [command, args]; _lt.replies maps a
// command to its reply (a value, or a function of the args). Every setTimeout delay is recorded, and
// every time the waiting mark appears on the processed play button is counted.
async function linkPage({ source = 0, result = 0, ...opts } = {}) {
  const page = await openPage(env.session, '/', opts);
  await page.evaluate(async ([src, res]) => {
    await ensureAudioContextRunning();
    window._lt = {
      calls: [],
      replies: { link_status: { enabled: true, phase: 0, tempo: 120, playing: false, peers: 0 } },
      delays: [],
      marks: 0,
      sent(command) { return _lt.calls.filter((c) => c[0] === command).map((c) => c[1]); },
      buffer(seconds) {
        const sr = 48000;
        const b = new AudioBuffer({ length: Math.round(seconds * sr), numberOfChannels: 2, sampleRate: sr });
        for (let c = 0; c < 2; c++) {
          const d = b.getChannelData(c);
          for (let i = 0; i < d.length; i++) d[i] = 0.5 * Math.sin((2 * Math.PI * 110 * i) / sr);
        }
        return b;
      },
    };
    window.vlmInvoke = (command, args) => {
      _lt.calls.push([command, args === undefined ? null : args]);
      const r = _lt.replies[command];
      return Promise.resolve(typeof r === 'function' ? r(args) : (r === undefined ? null : r));
    };
    const realTimeout = window.setTimeout;
    window.setTimeout = (fn, ms, ...rest) => { _lt.delays.push(ms); return realTimeout(fn, ms, ...rest); };
    const play = document.getElementById('playProcessedBtn');
    let marked = false;
    new MutationObserver(() => {
      const now = play.classList.contains('td-btn-waiting');
      if (now && !marked) _lt.marks += 1;
      marked = now;
    }).observe(play, { attributes: true, attributeFilter: ['class'] });
    if (src) {
      originalBuffer = _lt.buffer(src);
      drawOriginalWaveform(originalBuffer);
      for (const id of ['playOriginalBtn', 'playFromBeginningBtn']) document.getElementById(id).disabled = false;
    }
    if (res) {
      processedBuffer = _lt.buffer(res);
      lastProcessedBuffer = processedBuffer;
      drawProcessedWaveform(processedBuffer);
      for (const id of ['playProcessedBtn', 'abCompareBtn']) document.getElementById(id).disabled = false;
    }
  }, [source, result]);
  return page;
}

async function linkOn(page) {
  await page.click('#linkToggleBtn');
  await page.waitForFunction(() => _linkActive && _lt.sent('link_enable').length === 1, null, WAIT);
}

// What both rings show: classes, arc offsets and peers texts, transport ring first.
function rings(page) {
  return page.evaluate(() => [...document.querySelectorAll('.link-phase')].map((r) => ({
    on: r.classList.contains('on'),
    playing: r.classList.contains('playing'),
    offset: r.querySelector('.link-phase-arc').style.strokeDashoffset,
    peers: r.querySelector('.link-phase-peers').textContent,
  })));
}

// ---- switching on and off --------------------------------------------------------------------------

for (const c of [
  { name: 'the tempo control\'s number', tempo: '97.5', bpm: 97.5, loopBefore: false },
  { name: '120 when the tempo control is empty', tempo: '', bpm: 120, loopBefore: false },
  { name: '120 when the tempo control is missing', tempo: null, bpm: 120, loopBefore: true },
]) {
  test(`Link switches on at ${c.name}, turns loop playback on, and off leaves the loop`, async () => {
    const page = await linkPage();
    await page.evaluate(([tempo, loop]) => {
      const el = document.getElementById('bpm');
      if (tempo === null) el.remove();
      else {
        el.type = 'text';   // a range input cannot hold an empty value
        el.value = tempo;
      }
      if (_loopPlayback !== loop) toggleLoopPlayback();
    }, [c.tempo, c.loopBefore]);
    const button = () => page.evaluate(() => {
      const b = document.getElementById('linkToggleBtn');
      return { active: b.classList.contains('td-btn-active'), title: b.title, loop: _loopPlayback, link: _linkActive };
    });
    await linkOn(page);
    assert.deepEqual(await page.evaluate(() => _lt.sent('link_enable')), [{ bpm: c.bpm }]);
    assert.deepEqual(await button(), { active: true, title: 'Ableton Link: ON. Click to disable', loop: true, link: true });
    await page.click('#linkToggleBtn');
    await page.waitForFunction(() => _lt.sent('link_disable').length === 1, null, WAIT);
    assert.deepEqual(await button(), { active: false, title: 'Ableton Link: OFF. Click to enable', loop: true, link: false });
    assert.deepEqual(page.errors, []);
  });
}

test('the Vorlith view\'s LINK button switches the same Link and lights with the transport\'s', async () => {
  const page = await linkPage({ vorlith: true });
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, WAIT);
  await page.click('#vorlithLinkBtn');
  await page.waitForFunction(() => document.getElementById('vorlithLinkBtn').classList.contains('link-active'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => [_linkActive, document.getElementById('linkToggleBtn').classList.contains('td-btn-active'),
    document.getElementById('vorlithLinkBtn').title]), [true, true, 'Ableton Link: ON. Click to disable']);
  await page.click('#vorlithLinkBtn');
  await page.waitForFunction(() => !document.getElementById('vorlithLinkBtn').classList.contains('link-active'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => _lt.calls.map((c) => c[0]).filter((n) => n !== 'link_status')),
    ['link_enable', 'link_disable']);
  assert.deepEqual(page.errors, []);
});

// ---- starting on the bar ---------------------------------------------------------------------------

for (const reply of [15, 0, null]) {
  test(`a start whose reply is ${reply} plays at once, without the waiting mark`, async () => {
    const page = await linkPage({ source: 2, result: 2 });
    await linkOn(page);
    await page.evaluate((r) => { _lt.replies.link_set_playing = r; }, reply);
    await page.click('#playProcessedBtn');
    await page.waitForFunction(() => !!_playback && _playback.side === 'processed', null, WAIT);
    assert.deepEqual(await page.evaluate(() => ({ sent: _lt.sent('link_set_playing'), marks: _lt.marks, timer: _linkPlayTimer })),
      { sent: [{ playing: true }], marks: 0, timer: null });
    assert.deepEqual(page.errors, []);
  });
}

test('a start whose reply is 500 waits 490 ms with the waiting mark, then plays what was asked for', async () => {
  const page = await linkPage({ source: 2, result: 2 });
  await linkOn(page);
  await page.evaluate(() => { _lt.replies.link_set_playing = 500; _lt.delays.length = 0; });
  await page.click('#playOriginalBtn');
  await page.waitForFunction(() => document.getElementById('playProcessedBtn').classList.contains('td-btn-waiting'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => ({ playing: !!_playback, timer: !!_linkPlayTimer, has490: _lt.delays.includes(490) })),
    { playing: false, timer: true, has490: true });
  // A second request while one waits is dropped: still one timer.
  await page.click('#playProcessedBtn');
  await page.waitForFunction(() => _lt.sent('link_set_playing').length === 2, null, WAIT);
  await page.waitForFunction(() => !!_playback, null, WAIT);
  assert.deepEqual(await page.evaluate(() => ({ side: _playback.side, waiting: document.getElementById('playProcessedBtn')
    .classList.contains('td-btn-waiting'), timer: _linkPlayTimer, marks: _lt.marks, timers: _lt.delays.filter((d) => d === 490).length })),
  { side: 'processed', waiting: false, timer: null, marks: 1, timers: 1 });
  assert.deepEqual(page.errors, []);
});

test('with Link off a play plays at once and asks the host nothing', async () => {
  const page = await linkPage({ source: 2, result: 2 });
  await page.click('#playOriginalBtn');
  await page.waitForFunction(() => !!_playback && _playback.side === 'original', null, WAIT);
  assert.deepEqual(await page.evaluate(() => _lt.calls), []);
});

// ---- stops -------------------------------------------------------------------------------------------

test('pressing stop while a start waits drops it and tells the peers, though no audio played', async () => {
  const page = await linkPage({ source: 2, result: 2 });
  await linkOn(page);
  await page.evaluate(() => { _lt.replies.link_set_playing = (a) => (a.playing ? 500 : 0); });
  await page.click('#playProcessedBtn');
  await page.waitForFunction(() => !!_linkPlayTimer, null, WAIT);
  await page.click('#stopBtn');
  assert.deepEqual(await page.evaluate(() => ({ sent: _lt.sent('link_set_playing'), timer: _linkPlayTimer, playing: !!_playback,
    waiting: document.getElementById('playProcessedBtn').classList.contains('td-btn-waiting') })),
  { sent: [{ playing: true }, { playing: false }], timer: null, playing: false, waiting: false });
  // Stopping again with nothing playing or waiting says nothing more.
  await page.click('#stopBtn');
  assert.equal(await page.evaluate(() => _lt.sent('link_set_playing').length), 2);
  assert.deepEqual(page.errors, []);
});

test('a stop pressed while the host has not yet answered a start drops the start when the answer comes', async () => {
  const page = await linkPage({ source: 2, result: 2 });
  await linkOn(page);
  await page.evaluate(() => {
    _lt.replies.link_set_playing = (a) => (a.playing ? new Promise((resolve) => { _lt.answer = resolve; }) : 0);
  });
  await page.click('#playProcessedBtn');
  await page.waitForFunction(() => typeof _lt.answer === 'function', null, WAIT);
  await page.click('#stopBtn');
  await page.evaluate(async () => { _lt.answer(0); await _audioDelay(0); });
  await page.waitForFunction(() => !_linkPlayAsking, null, WAIT);
  assert.deepEqual(await page.evaluate(() => ({ sent: _lt.sent('link_set_playing'), playing: !!_playback, timer: _linkPlayTimer })),
    { sent: [{ playing: true }, { playing: false }], playing: false, timer: null });
  assert.deepEqual(page.errors, []);
});

// ---- peers -------------------------------------------------------------------------------------------

test('a peer stop while a start waits drops the start and sends nothing back', async () => {
  const page = await linkPage({ source: 2, result: 2 });
  await linkOn(page);
  await page.evaluate(() => { _lt.replies.link_set_playing = 500; });
  await page.click('#playProcessedBtn');
  await page.waitForFunction(() => !!_linkPlayTimer, null, WAIT);
  await page.evaluate(() => _linkOnPeerTransport({ payload: { playing: false, msUntilBar: 0 } }));
  assert.deepEqual(await page.evaluate(() => ({ sent: _lt.sent('link_set_playing'), timer: _linkPlayTimer, fromNet: _linkFromNet,
    waiting: document.getElementById('playProcessedBtn').classList.contains('td-btn-waiting') })),
  { sent: [{ playing: true }], timer: null, fromNet: false, waiting: false });
  assert.deepEqual(page.errors, []);
});

test('a peer stop stops our playback and sends nothing back', async () => {
  const page = await linkPage({ source: 2, result: 2 });
  await linkOn(page);
  await page.evaluate(() => { _lt.replies.link_set_playing = 0; });
  await page.click('#playProcessedBtn');
  await page.waitForFunction(() => !!_playback, null, WAIT);
  await page.evaluate(() => _linkOnPeerTransport({ payload: { playing: false, msUntilBar: 0 } }));
  assert.deepEqual(await page.evaluate(() => ({ playing: !!_playback, sent: _lt.sent('link_set_playing') })),
    { playing: false, sent: [{ playing: true }] });
});

for (const c of [
  { ms: 300, timer: 290, marks: 1 },
  { ms: null, timer: null, marks: 0 },
]) {
  test(`a peer start with msUntilBar ${c.ms} starts the render ${c.timer ? 'after ' + c.timer + ' ms' : 'at once'}`, async () => {
    const page = await linkPage({ source: 2, result: 2 });
    await linkOn(page);
    await page.evaluate((ms) => { _lt.delays.length = 0; _linkOnPeerTransport({ payload: { playing: true, msUntilBar: ms } }); }, c.ms);
    await page.waitForFunction(() => !!_playback, null, WAIT);
    assert.deepEqual(await page.evaluate((t) => ({ side: _playback.side, marks: _lt.marks, timed: t === null || _lt.delays.includes(t),
      sent: _lt.sent('link_set_playing') }), c.timer), { side: 'processed', marks: c.marks, timed: true, sent: [] });
    assert.deepEqual(page.errors, []);
  });
}

test('peer events are ignored while Link is off', async () => {
  const page = await linkPage({ source: 2, result: 2 });
  await page.click('#playProcessedBtn');
  await page.waitForFunction(() => !!_playback, null, WAIT);
  await page.evaluate(() => _linkOnPeerTransport({ payload: { playing: false, msUntilBar: 0 } }));
  assert.equal(await page.evaluate(() => !!_playback), true);
  await page.evaluate(() => { stopPlayback(); _linkOnPeerTransport({ payload: { playing: true, msUntilBar: 0 } }); });
  assert.deepEqual(await page.evaluate(() => ({ playing: !!_playback, timer: _linkPlayTimer, calls: _lt.calls })),
    { playing: false, timer: null, calls: [] });
});

// ---- resuming ------------------------------------------------------------------------------------------

test('the resume point carries the playback on to now, wrapped when looping, refused near the end', async () => {
  const page = await linkPage();
  const r = await page.evaluate(() => {
    const real = audioContext;
    const out = [];
    try {
      audioContext = { currentTime: 10.3, outputLatency: 0.02 };
      for (const [link, loop, dur] of [[true, true, 3], [true, false, 8.35], [true, false, 9], [false, true, 3], [true, true, 0]]) {
        _linkActive = link;
        _loopPlayback = loop;
        out.push(_linkResumeOffset(2.0, dur));
      }
      out.push(_linkResumeOffset(undefined, 3));
      audioContext = null;
      out.push(_linkResumeOffset(2.0, 3));
    } finally {
      audioContext = real;
      _linkActive = false;
      _loopPlayback = false;
    }
    return out;
  });
  assert.ok(Math.abs(r[0] - 2.32) < 1e-9, 'looping: ' + r[0]);
  assert.equal(r[1], null);
  assert.ok(Math.abs(r[2] - 8.32) < 1e-9, 'not looping: ' + r[2]);
  assert.deepEqual(r.slice(3), [null, null, null, null]);
});

test('a re-render while looping with Link on resumes where the loop has got to, not where it stopped', async () => {
  const page = await openPage(env.session, '/');
  const rate = await contextRate(page);
  await importAndWait(page, 'Link loop.wav', wavBytes({ rate, frames: rate * 4 }));
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    window._lt = { calls: [] };
    window.vlmInvoke = (command, args) => {
      _lt.calls.push([command, args]);
      return Promise.resolve(command === 'link_status' ? { enabled: true, phase: 0, tempo: 120, playing: true, peers: 1 } : 0);
    };
  });
  assert.equal(await page.evaluate(() => processAudio()), true);
  await page.click('#linkToggleBtn');
  await page.click('#playProcessedBtn');
  await page.waitForFunction(() => _playSide === 'processed' && audioContext.currentTime - playStartTime > 0.3, null, WAIT);
  const r = await page.evaluate(async () => {
    // The render takes at least 0.6 s of audio clock, so the loop moves well on meanwhile.
    const render = window.processAudio;
    window.processAudio = async (...args) => {
      const t = audioContext.currentTime;
      await new Promise((resolve) => {
        const tick = () => (audioContext.currentTime - t >= 0.6 ? resolve() : requestAnimationFrame(tick));
        tick();
      });
      return render(...args);
    };
    const d = processedBuffer.duration;
    const anchor = playStartTime;
    const stoppedAt = _autoResumePoint();
    const play = window.playProcessed;
    let resumed = null;
    window.playProcessed = (...args) => {
      const lat = Number.isFinite(audioContext.outputLatency) ? audioContext.outputLatency : 0;
      resumed = { at: _procResumeOnce, expected: (((audioContext.currentTime + lat - anchor) % d) + d) % d };
      return play(...args);
    };
    await _autoProcessRun();
    return { d, stoppedAt, resumed, side: _playSide, looping: !!(currentSource && currentSource.loop) };
  });
  assert.deepEqual({ side: r.side, looping: r.looping }, { side: 'processed', looping: true });
  assert.ok(Math.abs(r.resumed.at - r.resumed.expected) < 0.02, `resumed at ${r.resumed.at}, expected ${r.resumed.expected}`);
  const apart = Math.abs(r.resumed.at - r.stoppedAt);
  assert.ok(Math.min(apart, r.d - apart) > 0.4, `resumed at ${r.resumed.at}, stopped at ${r.stoppedAt}`);
  assert.deepEqual(page.errors, []);
});

// ---- the ring ------------------------------------------------------------------------------------------

test('the ring fills clockwise once per bar from the last status, the same on both rings', async () => {
  const page = await linkPage();
  await linkOn(page);
  const offsets = await page.evaluate(() => [[1.5, 120, 250], [3.9, 100, 300], [0, 120, 2000]].map(([phase, tempo, dt]) => {
    const t = performance.now();
    _linkPhaseAnchor = { phase, tempo, t };
    _linkPhaseLastPoll = t + dt;   // no status request in this frame
    _linkDrawPhase(t + dt);
    return [...document.querySelectorAll('.link-phase-arc')].map((a) => Number(a.style.strokeDashoffset));
  }));
  for (const [i, want] of [0.5, 0.9, 1].entries()) {
    assert.equal(offsets[i].length, 2);
    for (const got of offsets[i]) assert.ok(Math.abs(got - want) < 1e-6, `case ${i}: ${got}, want ${want}`);
  }
});

test('the ring follows the status: peers, playing; off hides and empties both rings', async () => {
  const page = await linkPage();
  await linkOn(page);
  const both = async () => {
    const r = await rings(page);
    assert.equal(r.length, 2);
    assert.deepEqual(r[1], r[0], 'the Vorlith ring shows what the transport ring shows');
    return r[0];
  };
  for (const c of [
    { status: { enabled: true, phase: 1, tempo: 120, playing: true, peers: 1 }, peers: '1 peer', playing: true },
    { status: { enabled: true, phase: 1, tempo: 120, playing: false, peers: 3 }, peers: '3 peers', playing: false },
    { status: { enabled: true, phase: 1, tempo: 120, playing: true }, peers: '0 peers', playing: true },
  ]) {
    await page.evaluate((s) => { _lt.replies.link_status = s; }, c.status);
    await page.waitForFunction((want) => [...document.querySelectorAll('.link-phase')].every((r) =>
      r.querySelector('.link-phase-peers').textContent === want.peers && r.classList.contains('playing') === want.playing), c, WAIT);
    const r = await both();
    assert.equal(r.on, true);
  }
  // A failed request leaves the ring as it was.
  await page.evaluate(() => { _lt.replies.link_status = () => Promise.reject(new Error('no host')); _lt.calls.length = 0; });
  await page.waitForFunction(() => _lt.sent('link_status').length >= 2, null, WAIT);
  assert.deepEqual({ peers: (await both()).peers, anchor: await page.evaluate(() => !!_linkPhaseAnchor) }, { peers: '0 peers', anchor: true });
  await page.click('#linkToggleBtn');
  assert.deepEqual(await both(), { on: false, playing: false, offset: '1', peers: '0 peers' });
  assert.equal(await page.evaluate(() => _linkPhaseRAF), null);
  // On again: the peers text starts empty until the first status arrives.
  await page.evaluate(() => { _lt.replies.link_status = new Promise(() => {}); });
  await page.click('#linkToggleBtn');
  assert.deepEqual(await both(), { on: true, playing: false, offset: '1', peers: '' });
  assert.deepEqual(page.errors, []);
});

test('the transport with Link on, the ring showing and a start waiting is readable', async () => {
  const page = await linkPage({ source: 2, result: 2 });
  await page.evaluate(axeSource);
  await page.evaluate(() => { document.getElementById('colorBendsCanvas').style.display = 'none'; });
  await page.evaluate(() => { _lt.replies.link_status = { enabled: true, phase: 2, tempo: 120, playing: true, peers: 3 }; });
  await linkOn(page);
  await page.waitForFunction(() => document.querySelector('#linkPhase .link-phase-peers').textContent === '3 peers', null, WAIT);
  await page.evaluate(() => { _lt.replies.link_set_playing = 60000; });
  await page.click('#playProcessedBtn');
  await page.waitForFunction(() => document.getElementById('playProcessedBtn').classList.contains('td-btn-waiting'), null, WAIT);
  const r = await page.evaluate(async () => {
    const res = await axe.run({ include: [['#transportControls']] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return {
      checked: res.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      violations: res.violations.flatMap((rule) => rule.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`)),
    };
  });
  assert.deepEqual(r.violations, []);
  assert.ok(r.checked > 5, `axe checked ${r.checked} texts`);
  assert.deepEqual(page.errors, []);
});
