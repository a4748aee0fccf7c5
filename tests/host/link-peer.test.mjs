// The host's tempo link against an independent peer: LinkHut (with a JACK server of its own), driven
// by its keys and read from its status line, beside vlm_link_probe, which runs the host's link
// commands and transport thread. Every test makes its own network namespace (loopback only, or two
// joined by a veth pair): nothing here ever switches Link on on the machine's own interfaces.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  namespaceUnavailable, makeNamespace, vethPair, startPeer, startProbe, hutMsUntilBar, barDistance,
} from './lib/link-net.mjs';
import { waitUntil } from './harness.mjs';

const unavailable = namespaceUnavailable();
if (unavailable) console.log('# skipping the tempo-link peer tests: ' + unavailable);

// How far a time to the bar may lie from the one LinkHut's own beats give: the two read the same
// clock, but LinkHut's line is drawn every few ms with beats to 0.01.
const BAR_TOLERANCE_MS = 50;
const barMs = (bpm) => 4 * 60000 / bpm;
// The library keeps a tempo as a beat's length in microseconds, so a tempo read back after a peer's
// change can differ in the sixth digit (150.99999748 for 151); LinkHut shows two decimals.
const sameTempo = (a, b) => Math.abs(a - b) < 0.005;

// One namespace with its own JACK server, LinkHut (Link on, start/stop sync as asked) and our probe;
// everything is taken down in every path.
async function withPeers({ sync = false, hutTempo = null } = {}, body) {
  const ns = await makeNamespace();
  const parts = [];
  try {
    const peer = await startPeer(ns);
    parts.push(peer);
    const { hut } = peer;
    await hut.setSync(sync);
    while (hutTempo !== null && hut.status.tempo !== hutTempo) await hut.press(hut.status.tempo < hutTempo ? 'e' : 'w');
    const probe = await startProbe(ns);
    parts.push(probe);
    await body({ ns, hut, probe });
    assert.deepEqual(await probe.stop(), { code: 0, signal: null }, 'the probe switches Link off and exits 0 at end of input');
  } finally {
    for (const p of parts.reverse()) await p.stop();
    await ns.stop();
  }
}

// Polls link_status until pred holds; returns that status.
function waitLinkStatus(probe, pred, what) {
  return waitUntil(async () => {
    const s = await probe.call('link_status');
    return pred(s) ? s : null;
  }, { timeout: 10000, interval: 20, what });
}

// Our side and LinkHut at the same bar position, from a status of each taken back to back.
async function assertSameBar(probe, hut) {
  const st = await probe.call('link_status');
  const at = performance.now();
  const ours = (4 - st.phase) / st.tempo * 60000;
  const theirs = hutMsUntilBar(await hut.freshStatus(), at);
  assert.ok(barDistance(ours, theirs, barMs(st.tempo)) < BAR_TOLERANCE_MS,
    `phase ${st.phase} at ${st.tempo} bpm gives ${ours} ms to the bar, LinkHut ${theirs} ms`);
}

describe('tempo link against LinkHut', { skip: unavailable || false, timeout: 120000 }, () => {
  test('the first enable sets the shared tempo and joins the peer; a second enable changes nothing; off leaves the session', async () => {
    await withPeers({ hutTempo: 117 }, async ({ hut, probe }) => {
      assert.deepEqual(await probe.call('link_status'), { enabled: false });
      assert.equal(await probe.call('link_get_ms_until_bar'), 2000);

      assert.equal(await probe.call('link_enable', { bpm: 120 }), null);
      await hut.waitStatus((s) => s.peers === 1 && s.tempo === 120, { what: 'LinkHut at 120 with one peer' });
      const on = await waitLinkStatus(probe, (s) => s.peers === 1, 'our side to count one peer');
      assert.equal(on.enabled, true);
      assert.ok(sameTempo(on.tempo, 120), 'our tempo ' + on.tempo);
      assert.equal(on.playing, false);

      // A second enable while on ignores its argument: no 90 ever reaches the peer.
      assert.equal(await probe.call('link_enable', { bpm: 90 }), null);
      const from = hut.updates;
      await hut.waitStatus(() => hut.updates >= from + 10, { what: 'ten more LinkHut redraws' });
      assert.equal(hut.status.tempo, 120);
      assert.ok(sameTempo((await probe.call('link_status')).tempo, 120));
      await assertSameBar(probe, hut);

      assert.equal(await probe.call('link_disable'), null);
      await hut.waitStatus((s) => s.peers === 0, { what: 'LinkHut to see our side leave' });
      assert.deepEqual(await probe.call('link_status'), { enabled: false });
      assert.equal(hut.status.tempo, 120, 'the session keeps its tempo when we leave');
    });
  });

  test('a tempo set during the re-assert countdown holds; afterwards the peer leads until the next start pushes ours again', async () => {
    await withPeers({ sync: false }, async ({ hut, probe }) => {
      await probe.call('link_enable', { bpm: 120 });
      await hut.waitStatus((s) => s.peers === 1);
      assert.equal(await probe.call('link_set_tempo', { bpm: 150 }), null);
      await hut.waitStatus((s) => s.tempo === 150, { what: 'LinkHut to show the pushed 150' });

      // While the countdown runs, a tempo change at LinkHut is pushed back to 150 within a pass;
      // once it has ended, the change stays and our side follows it. Each round is one key press,
      // then ten LinkHut redraws (several of our passes) to see which of the two happened.
      let reverted = 0;
      let taken = null;
      for (let round = 0; round < 100 && taken === null; round++) {
        const before = hut.status.tempo;
        let raised = false;
        const from = hut.updates;
        await hut.key('e');
        await hut.waitStatus((st) => {
          if (sameTempo(st.tempo, before + 1)) raised = true;
          return hut.updates >= from + 10;
        }, { what: 'ten LinkHut redraws after a key' });
        const ours = (await probe.call('link_status')).tempo;
        if (sameTempo(hut.status.tempo, before + 1) && sameTempo(ours, before + 1)) taken = before + 1;
        else if (raised && sameTempo(hut.status.tempo, 150) && sameTempo(ours, 150)) reverted += 1;
      }
      assert.ok(reverted >= 1, 'a change at the peer during the countdown was pushed back to 150');
      assert.equal(taken, 151, "after the countdown LinkHut's tempo is taken over");

      // A start request while a tempo is requested pushes it again for a new countdown.
      const reply = await probe.call('link_set_playing', { playing: true });
      assert.ok(reply >= 0 && reply <= barMs(150) + 1, `start reply ${reply}`);
      await hut.waitStatus((s) => s.tempo === 150, { what: 'LinkHut back at our 150' });
      await waitLinkStatus(probe, (s) => sameTempo(s.tempo, 150), 'our side at 150');
    });
  });

  test("start and stop with LinkHut's sync on: ours reach the peer without echo, the peer's reach us once each", async () => {
    await withPeers({ sync: true }, async ({ hut, probe }) => {
      await probe.call('link_enable', { bpm: 120 });
      await hut.waitStatus((s) => s.peers === 1 && s.tempo === 120);
      const base = probe.events.length;

      const ours = await probe.call('link_set_playing', { playing: true });
      assert.ok(typeof ours === 'number' && ours >= 0 && ours <= 2000, `our start replied ${ours}`);
      await hut.waitStatus((s) => s.playing, { what: 'LinkHut playing after our start' });
      assert.equal(await probe.call('link_set_playing', { playing: false }), 0);
      await hut.waitStatus((s) => !s.playing, { what: 'LinkHut stopped after our stop' });

      // The peer starts.
      await hut.press(' ');
      const started = await probe.waitEvent((e) => e.payload.playing === true, { from: base });
      assert.equal(started.event, 'link-transport-changed');
      assert.ok(started.payload.msUntilBar >= 0 && started.payload.msUntilBar <= 2000, JSON.stringify(started.payload));

      // A start while the session already plays: the thread answers at its next pass with a time to
      // the bar (0 would mean the wait ran out), and there is no event for it.
      const again = await probe.call('link_set_playing', { playing: true });
      assert.ok(again > 0 && again <= 2000, `start while playing replied ${again}`);
      assert.ok(barDistance(again, hutMsUntilBar(hut.status), 2000) < BAR_TOLERANCE_MS,
        `start while playing replied ${again}, LinkHut's bar is ${hutMsUntilBar(hut.status)} ms away`);

      // The peer stops, then starts again.
      await hut.press(' ');
      await probe.waitEvent((e) => e.payload.playing === false, { from: base });
      await hut.press(' ');
      await probe.waitEvent((e) => e.payload.playing === true && e !== started, { from: base });

      // Events come from one thread in order: our own start and stop would sit before the first,
      // a repeated stop before the last.
      const seen = probe.events.slice(base).map((e) => e.payload);
      assert.equal(seen.length, 3, JSON.stringify(seen));
      assert.deepEqual(seen[1], { playing: false, msUntilBar: 0 });
      assert.equal(seen[0].playing, true);
      assert.equal(seen[2].playing, true);
      assert.ok(seen[2].msUntilBar >= 0 && seen[2].msUntilBar <= 2000, JSON.stringify(seen[2]));
      assert.ok(hut.status.playing, 'nothing we sent stopped the peer again');
    });
  });

  // The bar grid runs whether or not anyone plays, and a start does not move it: each start's reply
  // is the time to LinkHut's own next bar.
  for (const bpm of [120, 90, 140]) {
    test(`a start's reply is the time to the peer's next bar at ${bpm} bpm`, async () => {
      await withPeers({ sync: true }, async ({ hut, probe }) => {
        await probe.call('link_enable', { bpm });
        await hut.waitStatus((s) => s.peers === 1 && s.tempo === bpm);
        for (let k = 0; k < 4; k++) {
          await hut.freshStatus();
          const reply = await probe.call('link_set_playing', { playing: true });
          const theirs = hutMsUntilBar(hut.status);
          assert.ok(reply >= 0 && reply <= barMs(bpm), `reply ${reply} at ${bpm} bpm`);
          assert.ok(barDistance(reply, theirs, barMs(bpm)) < BAR_TOLERANCE_MS, `reply ${reply}, LinkHut's bar ${theirs} ms away`);
          await hut.waitStatus((s) => s.playing);
          assert.equal(await probe.call('link_set_playing', { playing: false }), 0);
          await hut.waitStatus((s) => !s.playing);
        }
        // Two starts close together both get a time: reading the reply slot does not empty it.
        const [a, b] = await Promise.all([
          probe.call('link_set_playing', { playing: true }), probe.call('link_set_playing', { playing: true })]);
        for (const r of [a, b]) assert.ok(r > 0 && r <= barMs(bpm), `two starts replied ${a} and ${b}`);
        assert.deepEqual(probe.events, [], 'our own starts and stops send no event');
      });
    });
  }

  test('across a veth pair between two namespaces the probe and LinkHut find each other and share tempo and bar', async () => {
    const a = await makeNamespace();
    const b = await makeNamespace();
    const parts = [];
    try {
      await vethPair(a, b, '10.231.0.1/24', '10.231.0.2/24');
      const peer = await startPeer(b);
      parts.push(peer);
      const { hut } = peer;
      const probe = await startProbe(a);
      parts.push(probe);
      await probe.call('link_enable', { bpm: 133 });
      await hut.waitStatus((s) => s.peers === 1 && s.tempo === 133, { what: 'LinkHut across the pair at 133 with one peer' });
      await waitLinkStatus(probe, (s) => s.peers === 1 && sameTempo(s.tempo, 133), 'our side to count the peer across the pair');
      await assertSameBar(probe, hut);
      await probe.call('link_disable');
      await hut.waitStatus((s) => s.peers === 0, { what: 'LinkHut to see our side leave' });
    } finally {
      for (const p of parts.reverse()) await p.stop();
      await a.stop();
      await b.stop();
    }
  });
});
