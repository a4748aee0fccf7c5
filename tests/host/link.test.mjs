// The tempo link in the real host, as a user meets it: the host runs inside a private network
// namespace beside a LinkHut peer (its own JACK server), the Link button and the play buttons are
// clicked with the real pointer, and the peer is driven by its own keys. Nothing here touches the
// machine's own interfaces.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, tempHome, startHost, hostBinary, clickElement, closeWelcome } from './harness.mjs';
import { namespaceUnavailable, makeNamespace, startPeer } from './lib/link-net.mjs';

const unavailable = namespaceUnavailable();

let x;
let ns;
let peer;
let hut;
let home;
let host;

// A source and a render made in the live context, so the play buttons have something to play.
const LOAD_SOUND = `(async () => {
  await ensureAudioContextRunning();
  const sr = audioContext.sampleRate;
  const make = (seconds) => {
    const b = audioContext.createBuffer(2, Math.round(seconds * sr), sr);
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < d.length; i++) d[i] = 0.3 * Math.sin(2 * Math.PI * 220 * i / sr);
    }
    return b;
  };
  originalBuffer = make(2);
  processedBuffer = make(2);
  lastProcessedBuffer = processedBuffer;
  drawOriginalWaveform(originalBuffer);
  drawProcessedWaveform(processedBuffer);
  for (const id of ['waveformOriginalEmpty', 'waveformProcessedEmpty']) document.getElementById(id).hidden = true;
  for (const id of ['playOriginalBtn', 'playProcessedBtn', 'playFromBeginningBtn']) document.getElementById(id).disabled = false;
  return audioContext.state;
})()`;

const RING = `(() => {
  const rings = [...document.querySelectorAll('.link-phase')];
  return rings.map((r) => ({
    on: r.classList.contains('on'),
    playing: r.classList.contains('playing'),
    peers: r.querySelector('.link-phase-peers').textContent,
    offset: Number(r.querySelector('.link-phase-arc').style.strokeDashoffset || r.querySelector('.link-phase-arc').getAttribute('stroke-dashoffset')),
  }));
})()`;

before(async () => {
  if (unavailable) return;
  x = await startXvfb();
  ns = await makeNamespace();
  peer = await startPeer(ns);
  hut = peer.hut;
  await hut.setSync(true);
  home = tempHome();
  host = await startHost({ display: x.display, home, exe: 'nsenter', args: ns.nsenterArgs(hostBinary()) });
  await host.waitForBoot();
  await closeWelcome(host);
  await host.eval(LOAD_SOUND);
});

after(async () => {
  if (host && host.running) await host.stop();
  if (peer) await peer.stop();
  if (ns) await ns.stop();
  if (home) home.cleanup();
  if (x) await x.stop();
});

test('the Link button joins the peer: it lights, the ring shows one peer and turns, the peer takes our tempo', { skip: unavailable || false }, async () => {
  await host.eval("(document.getElementById('bpm').value = '128', updateAllValueDisplays(), true)");
  await clickElement(host, '#linkToggleBtn');
  await host.waitFor("document.getElementById('linkToggleBtn').classList.contains('td-btn-active')");
  assert.equal(await host.eval("document.getElementById('linkToggleBtn').title"), 'Ableton Link: ON. Click to disable');
  assert.equal(await host.eval('_loopPlayback'), true, 'Link on switches loop playback on');
  await host.waitFor("document.querySelector('#linkPhase .link-phase-peers').textContent === '1 peer'", { timeout: 20000 });
  await hut.waitStatus((s) => s.peers === 1 && Math.abs(s.tempo - 128) < 0.01, { what: 'LinkHut to see us at 128 bpm' });
  // The arc moves: two readings at different moments of the bar differ.
  const first = (await host.eval(RING))[0].offset;
  await host.waitFor(`Math.abs(${RING}[0].offset - ${first}) > 0.05`);
  for (const r of await host.eval(RING)) {
    assert.equal(r.on, true);
    assert.ok(r.offset >= 0 && r.offset <= 1, `dash offset ${r.offset}`);
  }
});

test('our play button starts the peer on the bar, and our stop stops it', { skip: unavailable || false }, async () => {
  await host.waitFor('_linkActive === true');
  await clickElement(host, '#playProcessedBtn');
  await host.waitFor('!!_playback && _playback.side === "processed"', { timeout: 10000 });
  await hut.waitStatus((s) => s.playing, { what: 'LinkHut to play after our start' });
  await host.waitFor(`${RING}.every((r) => r.playing)`);
  await clickElement(host, '#stopBtn');
  await host.waitFor('!_playback');
  await hut.waitStatus((s) => !s.playing, { what: 'LinkHut to stop after our stop' });
});

test("the peer's start and stop start and stop our playback, and its stop is not sent back", { skip: unavailable || false }, async () => {
  await host.eval(`(window.__linkEvents = [], vlmHost.event.listen('link-transport-changed', (e) => window.__linkEvents.push(e.payload)), true)`);
  await hut.press(' ');
  await host.waitFor('!!_playback', { timeout: 10000 });
  const started = await host.eval('window.__linkEvents[0]');
  assert.equal(started.playing, true);
  assert.ok(started.msUntilBar >= 0 && started.msUntilBar <= 60000 * 4 / 128 + 1, `msUntilBar ${started.msUntilBar}`);
  await hut.press(' ');
  await host.waitFor('!_playback', { timeout: 10000 });
  assert.deepEqual(await host.eval('window.__linkEvents.at(-1)'), { playing: false, msUntilBar: 0 });
  // The stop that followed the peer was not sent back: the peer stays stopped and no start appears.
  const s = await hut.freshStatus();
  assert.equal(s.playing, false);
  assert.equal(await host.eval('window.__linkEvents.length'), 2);
});

test('the Vorlith view carries the same ring and Link button', { skip: unavailable || false }, async () => {
  await host.eval('(_openVorlith(), true)');
  await host.waitFor("document.getElementById('vorlithLinkBtn').classList.contains('link-active')", { timeout: 10000 });
  await host.waitFor(`(() => { const r = ${RING}; return r.length === 2 && r.every((v) => v.on && v.peers === '1 peer'); })()`);
  await host.waitFor("getComputedStyle(document.getElementById('vorlithOverlay')).opacity === '1'");
  await host.screenshot('/tmp/vlm-link-vorlith.png');
  await host.eval('(_closeVorlith(), true)');
});

test('Link off hides and empties the rings; quitting with Link on ends cleanly', { skip: unavailable || false }, async () => {
  await clickElement(host, '#linkToggleBtn');
  await host.waitFor(`${RING}.every((r) => !r.on && !r.playing && r.offset === 1)`);
  await hut.waitStatus((s) => s.peers === 0, { what: 'LinkHut to lose us' });
  await clickElement(host, '#linkToggleBtn');
  await hut.waitStatus((s) => s.peers === 1, { what: 'LinkHut to see us again' });
  await host.waitFor(`${RING}[0].peers === '1 peer' && !document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')`);
  await host.screenshot('/tmp/vlm-link-transport.png');
  await host.eval('(window._projDirty = false, true)');
  await host.key('ctrl+q');
  const end = await host.exited;
  assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null }, host.stderr());
  assert.doesNotMatch(host.stderr(), /terminate called|Aborted|Segmentation/);
});
