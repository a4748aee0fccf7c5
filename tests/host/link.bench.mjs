// The tempo link, inside a network namespace of its own with a LinkHut peer (its own JACK server):
// - one transport pass (vlm_link_probe's bench_pass on the running instance), without and with the
//   tempo push; goal under 0.2 ms, so the 10 ms period holds;
// - from link_set_tempo to the new tempo on LinkHut's status line (which it redraws about every
//   10 ms, included); goal under 50 ms. Measured for changes apart (20 LinkHut redraws, about
//   200 ms, after the last showed) and in quick succession (10 redraws, about 100 ms): the library
//   holds back an update to its peers that follows another closely, for up to about 50 ms. The
//   same to a second probe's 10 ms snapshot, for reference;
// - the link_status round trip from the page of the real host (WebKitGTK under Xvfb, the host inside
//   the namespace) with Link on and one peer; goal a median under 1 ms.
// Without the rights to make a namespace it says why and ends (exit 0).
import {
  namespaceUnavailable, makeNamespace, startPeer, startProbe, probeBinary,
} from './lib/link-net.mjs';
import { startXvfb, tempHome, startHost, hostBinary, waitUntil } from './harness.mjs';
import fs from 'node:fs';

const PASSES = 5000;
const TEMPO_CHANGES = 30;
const ROUND_TRIPS = 2000;
const BATCH = 40;
const PASS_GOAL_MS = 0.2;
const TEMPO_GOAL_MS = 50;
const STATUS_GOAL_MS = 1;

const sorted = (a) => [...a].sort((x, y) => x - y);
const q = (a, p) => sorted(a)[Math.min(a.length - 1, Math.floor(p * a.length))];
const f3 = (ms) => ms.toFixed(3);
const us = (ms) => (ms * 1000).toFixed(1);

const why = namespaceUnavailable()
  || (!fs.existsSync(probeBinary()) ? `no ${probeBinary()} (build first)` : null)
  || (!fs.existsSync(hostBinary()) ? `no ${hostBinary()} (build first)` : null);
if (why) {
  console.log('Tempo link benchmark skipped: ' + why);
  process.exit(0);
}

const ns = await makeNamespace();
const parts = [];
try {
  const peer = await startPeer(ns);
  parts.push(peer);
  const { hut } = peer;

  // The probe: our commands and transport thread as the host runs them.
  const probe = await startProbe(ns);
  parts.push(probe);
  await probe.call('link_enable', { bpm: 120 });
  await hut.waitStatus((s) => s.peers === 1 && s.tempo === 120, { what: 'LinkHut to see the probe' });

  // Tempo changes one after another, `redraws` LinkHut redraws apart; ms until `seen(bpm)` resolves.
  const tempoChanges = async (base, redraws, seen) => {
    const ms = [];
    for (let k = 0; k < TEMPO_CHANGES; k++) {
      const bpm = base + (k % 2 ? 10 : 0) + k;
      const from = hut.updates;
      await hut.waitStatus(() => hut.updates >= from + redraws);
      const t0 = performance.now();
      await probe.call('link_set_tempo', { bpm });
      ms.push((await seen(bpm)) - t0);
    }
    return ms;
  };
  const atHut = async (bpm) => (await hut.waitStatus((s) => s.tempo === bpm, { what: `LinkHut at ${bpm}` })).at;
  const hutApart = await tempoChanges(100, 20, atHut);
  const hutQuick = await tempoChanges(60, 10, atHut);

  const other = await startProbe(ns);
  parts.push(other);
  await other.call('link_enable', { bpm: 120 });
  const statusOf = (p, pred, what) => waitUntil(async () => pred(await p.call('link_status')),
    { timeout: 10000, interval: 1, what });
  await statusOf(other, (s) => s.peers === 2, 'the second probe to see both peers');
  // The second probe pushes its own tempo for its first 200 passes: push ours until it follows.
  await waitUntil(async () => {
    await probe.call('link_set_tempo', { bpm: 139 });
    const from = hut.updates;
    await hut.waitStatus(() => hut.updates >= from + 5);
    return Math.abs((await other.call('link_status')).tempo - 139) < 0.005;
  }, { timeout: 20000, interval: 1, what: 'the second probe to follow' });
  const atOther = async (bpm) => {
    await statusOf(other, (s) => Math.abs(s.tempo - bpm) < 0.005, `the second probe at ${bpm}`);
    return performance.now();
  };
  const otherApart = await tempoChanges(140, 20, atOther);
  await other.stop();
  const plain = await probe.call('bench_pass', { n: PASSES }, { timeout: 60000 });
  const pushed = await probe.call('bench_pass', { n: PASSES, push: true }, { timeout: 60000 });

  await probe.call('link_disable');
  await hut.waitStatus((s) => s.peers === 0, { what: 'LinkHut to see the probe leave' });
  await probe.stop();

  // The real host inside the same namespace; the X socket and the control socket are files.
  const x = await startXvfb();
  parts.push(x);
  const home = tempHome();
  parts.push({ stop: async () => home.cleanup() });
  const host = await startHost({ display: x.display, home, exe: 'nsenter', args: ns.nsenterArgs(hostBinary()) });
  parts.push(host);
  await host.waitForBoot();
  const hostNet = fs.readlinkSync(`/proc/${(await host.info()).pid}/ns/net`);
  if (hostNet !== ns.netns) throw new Error('the host is not inside the namespace: not switching Link on');
  await host.eval("vlmInvoke('link_enable', { bpm: 120 })");
  await hut.waitStatus((s) => s.peers === 1, { timeout: 20000, what: 'LinkHut to see the host' });
  await host.waitFor("vlmInvoke('link_status').then((s) => s.enabled && s.peers === 1)");
  // The web view's clock ticks in whole milliseconds, so the trips are timed in batches.
  const trips = JSON.parse(await host.eval(`(async () => {
    const t = [];
    for (let b = 0; b < ${ROUND_TRIPS / BATCH}; b++) {
      const a = performance.now();
      for (let i = 0; i < ${BATCH}; i++) await vlmInvoke('link_status');
      t.push((performance.now() - a) / ${BATCH});
    }
    return JSON.stringify(t);
  })()`));
  await host.eval("vlmInvoke('link_disable')");
  await hut.waitStatus((s) => s.peers === 0, { what: 'LinkHut to see the host leave' });

  const W = 40;
  console.log('Tempo link in a private namespace beside a LinkHut peer');
  for (const [label, r] of [[`transport pass (${PASSES})`, plain], [`transport pass with tempo push (${PASSES})`, pushed]]) {
    console.log(`${label.padEnd(W)} median ${us(r.median_ms)} µs, p95 ${us(r.p95_ms)} µs (goal < ${PASS_GOAL_MS} ms)`);
  }
  const line = (label, ms, tail) => console.log(`${label.padEnd(W)} median ${f3(q(ms, 0.5))} ms, max ` +
    `${f3(Math.max(...ms))} ms${tail}`);
  line(`link_set_tempo to LinkHut, apart (${TEMPO_CHANGES})`, hutApart, ` (goal < ${TEMPO_GOAL_MS} ms; LinkHut's redraw included)`);
  line(`link_set_tempo to LinkHut, quick (${TEMPO_CHANGES})`, hutQuick, ' (the library holds back close updates)');
  line(`  reference: to a second probe, apart`, otherApart, ' (its 10 ms snapshot included)');
  console.log(`${'link_status round trip from the page'.padEnd(W)} median ${f3(q(trips, 0.5))} ms, p95 ${f3(q(trips, 0.95))} ms ` +
    `(${ROUND_TRIPS} in batches of ${BATCH}; goal: median < ${STATUS_GOAL_MS} ms)`);
} finally {
  for (const p of parts.reverse()) await p.stop();
  await ns.stop();
}
