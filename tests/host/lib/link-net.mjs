// Private networks and independent peers for the tempo-link tests.
//
// The link library multicasts, so nothing that switches it on may ever run on this machine's own
// interfaces. Each namespace here is a new network namespace (with a mount namespace whose only
// change is a private /dev/shm) held by one sleeping process; every
// command run "in" it goes through nsenter into exactly that namespace, and refuses to run once the
// holder is gone (its pid could be reused by a process on the machine's own network).
//
//   import { canUseNamespaces, makeNamespace, vethPair, startJack, startLinkHut, startProbe } from './lib/link-net.mjs';
//   const ns = await makeNamespace();               // { pid, exec(cmd, args, opts), run(...), nsenterArgs(cmd, args),
//                                                   //   stop() }; loopback up
//   const jack = await startJack(ns);               // its own dummy JACK server: { name, stop() }
//   const hut = await startLinkHut(ns, jack.name);  // LinkHut under a pseudo-terminal
//   const peer = await startPeer(ns);               // both, LinkHut's Link on: { jack, hut, stop() }
//   await hut.press('a');                           // "a" Link on/off, "s" sync, " " start/stop, "w"/"e" tempo
//                                                   // (one key, then waits for its effect on the status)
//   await hut.waitStatus((s) => s.enabled && s.peers === 1);
//   const probe = await startProbe(ns);             // $VLM_BUILD/vlm_link_probe
//   await probe.call('link_enable', { bpm: 120 });  // the reply's value; rejects on {"ok":false}
//   await probe.waitEvent((e) => e.payload.playing === false);
//   await probe.stop(); await hut.stop(); await jack.stop(); await ns.stop();
//   const [a, b] = [await makeNamespace(), await makeNamespace()];
//   await vethPair(a, b, '10.231.0.1/24', '10.231.0.2/24');  // joined by a veth pair, both ends up
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { buildDir, waitUntil } from '../harness.mjs';

let serial = 0;
const uniqueName = (what) => `vlm-${what}-${process.pid}-${++serial}-${Math.random().toString(36).slice(2, 8)}`;

// Why namespaces cannot be made here (not root, no unshare), or null when they can.
export function namespaceUnavailable() {
  try {
    execFileSync('unshare', ['-n', 'true'], { stdio: 'ignore', timeout: 10000 });
    return null;
  } catch (err) {
    return `cannot create a network namespace (unshare -n true failed: ${err.message.split('\n')[0]}); ` +
      'these tests need root';
  }
}

function netnsOf(pid) {
  return fs.readlinkSync(`/proc/${pid}/ns/net`);
}

function alive(child) {
  return child.exitCode === null && child.signalCode === null;
}

// Ends a process group we started (detached children lead their own group), then the leader.
function killGroup(child, signal) {
  if (!alive(child)) return;
  try { process.kill(-child.pid, signal); } catch { try { child.kill(signal); } catch { /* gone */ } }
}

async function stopChild(child, { graceMs = 3000 } = {}) {
  if (!alive(child)) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  killGroup(child, 'SIGTERM');
  const t = setTimeout(() => killGroup(child, 'SIGKILL'), graceMs);
  await exited;
  clearTimeout(t);
}

// Every namespace made in this process, so a crashing or interrupted test still takes its
// processes down. Each one is also started with a parent-death signal, for a node killed outright.
const liveNamespaces = new Set();
function killAll() {
  for (const ns of liveNamespaces) {
    for (const c of ns.children) killGroup(c, 'SIGKILL');
    killGroup(ns.holder, 'SIGKILL');
  }
}
process.once('exit', killAll);
for (const [sig, n] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
  process.once(sig, () => { killAll(); process.exit(128 + n); });
}
const PDEATH = ['--pdeathsig', 'KILL'];

export async function makeNamespace() {
  // A mount namespace too, with a /dev/shm of its own: JACK keeps its registry, semaphores and
  // sockets there, and servers of parallel tests sharing the machine's one race each other.
  const holder = spawn('setpriv', [...PDEATH, 'unshare', '-n', '-m', '--propagation', 'private', 'sh', '-c',
    'mount -t tmpfs -o mode=1777 vlm-shm /dev/shm && ip link set lo up && echo ready && exec sleep infinity'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let err = '';
  holder.stderr.setEncoding('utf8');
  holder.stderr.on('data', (d) => { err += d; });
  await new Promise((resolve, reject) => {
    let out = '';
    holder.stdout.setEncoding('utf8');
    holder.stdout.on('data', (d) => {
      out += d;
      if (out.includes('ready\n')) resolve();
    });
    holder.once('exit', (code) => reject(new Error(`namespace holder exited (${code}): ${err}`)));
    holder.once('error', reject);
  });
  const own = netnsOf(process.pid);
  const netns = netnsOf(holder.pid);
  if (netns === own) {
    killGroup(holder, 'SIGKILL');
    throw new Error('unshare -n gave no new network namespace');
  }
  const ns = {
    pid: holder.pid,
    netns,
    holder,
    children: new Set(),
    // nsenter's arguments that run cmd inside the namespace, for a caller that spawns it itself
    // (the host harness); checked like exec.
    nsenterArgs(cmd, args = []) {
      if (!alive(holder)) throw new Error('namespace is gone: refusing to run ' + cmd);
      if (netnsOf(holder.pid) !== netns) throw new Error('namespace holder changed: refusing to run ' + cmd);
      return ['-t', String(holder.pid), '-n', '-m', '--', cmd, ...args];
    },
    // Spawns cmd inside the namespace (nsenter execs it, so the child's pid is the command's).
    exec(cmd, args = [], opts = {}) {
      const child = spawn('setpriv', [...PDEATH, 'nsenter', ...ns.nsenterArgs(cmd, args)], {
        stdio: ['pipe', 'pipe', 'pipe'],
        detached: true,
        ...opts,
      });
      ns.children.add(child);
      child.once('exit', () => ns.children.delete(child));
      return child;
    },
    // Runs a short command inside the namespace to its end; rejects on a non-zero exit.
    run(cmd, args = [], opts = {}) {
      return new Promise((resolve, reject) => {
        const child = ns.exec(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
        let out = '';
        let errText = '';
        child.stdout.setEncoding('utf8');
        child.stderr.setEncoding('utf8');
        child.stdout.on('data', (d) => { out += d; });
        child.stderr.on('data', (d) => { errText += d; });
        child.once('error', reject);
        child.once('exit', (code) => {
          if (code === 0) resolve(out);
          else reject(new Error(`${cmd} ${args.join(' ')} exited ${code}: ${errText}`));
        });
      });
    },
    async stop() {
      await Promise.all([...ns.children].map((c) => stopChild(c)));
      await stopChild(holder, { graceMs: 1000 });
      liveNamespaces.delete(ns);
    },
  };
  liveNamespaces.add(ns);
  return ns;
}

// Joins two namespaces by a veth pair made from inside A, its far end moved straight into B, so
// neither end ever exists on the machine's own interfaces.
export async function vethPair(nsA, nsB, addrA, addrB) {
  await nsA.run('ip', ['link', 'add', 'vlmva', 'type', 'veth', 'peer', 'name', 'vlmvb', 'netns', String(nsB.pid)]);
  await nsA.run('ip', ['addr', 'add', addrA, 'dev', 'vlmva']);
  await nsA.run('ip', ['link', 'set', 'vlmva', 'up']);
  await nsB.run('ip', ['addr', 'add', addrB, 'dev', 'vlmvb']);
  await nsB.run('ip', ['link', 'set', 'vlmvb', 'up']);
  // Both ends report the carrier once the pair is up on both sides.
  const up = async (ns, dev) => /state UP/.test(await ns.run('ip', ['link', 'show', dev]));
  await waitUntil(async () => (await up(nsA, 'vlmva')) && (await up(nsB, 'vlmvb')),
    { timeout: 10000, what: 'the veth pair to come up' });
}

// JACK clients must never start a server of their own or reach one running elsewhere.
function jackEnv(name) {
  return { ...process.env, JACK_NO_START_SERVER: '1', JACK_DEFAULT_SERVER: name };
}

// A JACK server of our own (dummy backend, no realtime) inside the namespace, under a unique name.
export async function startJack(ns) {
  const name = uniqueName('jack');
  const proc = ns.exec('jackd', ['-n', name, '--no-realtime', '-d', 'dummy', '-r', '48000', '-p', '256'], {
    env: jackEnv(name), stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  proc.stdout.setEncoding('utf8');
  proc.stderr.setEncoding('utf8');
  proc.stdout.on('data', (d) => { log += d; });
  proc.stderr.on('data', (d) => { log += d; });
  try {
    await ns.run('jack_wait', ['-s', name, '-w', '-t', '20'], { env: jackEnv(name) });
  } catch (err) {
    await stopChild(proc);
    throw new Error(`jackd did not come up: ${err.message}\n${log}`);
  }
  if (!alive(proc)) throw new Error('jackd exited: ' + log);
  return { name, proc, log: () => log, stop: () => stopChild(proc) };
}

// The redrawn status line of LinkHut, e.g.
//   "yes     | 1         | 4       | yes [playing]   | 121.00  | 3.02    | XXXO   "
// (enabled | num peers | quantum | start stop sync [transport] | tempo | beats | metro).
const STATUS_RE = /^(yes|no)\s*\|\s*(\d+)\s*\|\s*(\d+)\s*\|\s*(yes|no)\s*\[(playing|stopped)\]\s*\|\s*(-?[\d.]+)\s*\|\s*(-?[\d.]+)/;
// eslint-disable-next-line no-control-regex
const ESCAPES_RE = /\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>]/g;

export function parseLinkHutStatus(line) {
  const m = STATUS_RE.exec(line.replace(ESCAPES_RE, '').trim());
  if (!m) return null;
  return {
    enabled: m[1] === 'yes',
    peers: Number(m[2]),
    quantum: Number(m[3]),
    sync: m[4] === 'yes',
    playing: m[5] === 'playing',
    tempo: Number(m[6]),
    beats: Number(m[7]),
  };
}

// Milliseconds from `at` (performance.now()) to LinkHut's next bar, from a status it drew: its beats
// run on the shared timeline whether or not it plays.
export function hutMsUntilBar(status, at = performance.now()) {
  const beatMs = 60000 / status.tempo;
  const bar = status.quantum * beatMs;
  const pos = (status.beats * beatMs + (at - status.at)) % bar;
  return bar - ((pos + bar) % bar);
}

// Distance between two times to a bar, on the circle of one bar (so 1995 and 5 are 10 apart).
export function barDistance(a, b, barMs) {
  const d = Math.abs(a - b) % barMs;
  return Math.min(d, barMs - d);
}

// LinkHut inside the namespace on a pseudo-terminal (it reads single keys from its terminal and
// redraws its status line with carriage returns).
export async function startLinkHut(ns, jackName, { timeout = 20000 } = {}) {
  const proc = ns.exec('script', ['-qfec', 'LinkHut', '/dev/null'], {
    env: { ...jackEnv(jackName), TERM: 'dumb' },
  });
  proc.stdout.setEncoding('utf8');
  proc.stderr.setEncoding('utf8');
  let raw = '';
  let pending = '';
  let status = null;
  let seq = 0;
  const waiters = new Set();
  const settle = () => {
    for (const w of waiters) {
      if (status && w.pred(status)) { waiters.delete(w); clearTimeout(w.timer); w.resolve(status); }
    }
  };
  const onData = (d) => {
    if (raw.length < 200000) raw += d;
    pending += d;
    const parts = pending.split(/[\r\n]/);
    pending = parts.pop();
    for (const p of parts) {
      const s = parseLinkHutStatus(p);
      if (s) { status = { ...s, at: performance.now() }; seq += 1; }
    }
    settle();
  };
  proc.stdout.on('data', onData);
  proc.stderr.on('data', (d) => { if (raw.length < 200000) raw += d; });
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => {
    for (const w of waiters) { clearTimeout(w.timer); w.reject(new Error(`LinkHut exited (${code ?? signal}):\n${tail()}`)); }
    waiters.clear();
    resolve({ code, signal });
  }));
  const tail = () => raw.replace(ESCAPES_RE, '').slice(-600);

  const hut = {
    proc,
    exited,
    get status() { return status; },
    get updates() { return seq; },
    output: tail,
    // Resolves with the first status (the current one included) that satisfies pred.
    waitStatus(pred, { timeout: ms = 10000, what = 'a LinkHut status' } = {}) {
      if (status && pred(status)) return Promise.resolve(status);
      if (!alive(proc)) return Promise.reject(new Error('LinkHut is not running:\n' + tail()));
      return new Promise((resolve, reject) => {
        const w = { pred, resolve, reject, timer: null };
        w.timer = setTimeout(() => {
          waiters.delete(w);
          reject(new Error(`timed out waiting for ${what}; last status ${JSON.stringify(status)}`));
        }, ms);
        waiters.add(w);
      });
    },
    // A status drawn after this call (so it reflects every key sent before).
    async freshStatus(pred = () => true, opts = {}) {
      const from = seq;
      return hut.waitStatus((s) => seq > from + 1 && pred(s), opts);
    },
    // Writes raw input. LinkHut takes one key per read of its terminal, so keys that arrive
    // together are lost: use press() for anything that must take effect.
    async key(k) {
      if (!alive(proc)) throw new Error('LinkHut is not running');
      await new Promise((resolve, reject) => proc.stdin.write(k, (e) => (e ? reject(e) : resolve())));
    },
    // Presses one key and waits for its effect on the status line: by default the change the key
    // makes ("a" enabled, "s" sync, " " playing flipped; "e"/"w" tempo one up/down), or `pred`.
    async press(k, pred = null, opts = {}) {
      const before = await hut.waitStatus(() => true);
      const effects = {
        a: (s) => s.enabled !== before.enabled,
        s: (s) => s.sync !== before.sync,
        ' ': (s) => s.playing !== before.playing,
        e: (s) => Math.abs(s.tempo - (before.tempo + 1)) < 0.005,
        w: (s) => Math.abs(s.tempo - (before.tempo - 1)) < 0.005,
      };
      const effect = pred || effects[k];
      if (!effect) throw new Error('press: no known effect for key ' + JSON.stringify(k));
      await hut.key(k);
      return hut.waitStatus(effect, { what: `the effect of LinkHut key ${JSON.stringify(k)}`, ...opts });
    },
    // Sets LinkHut's own switches to the wanted state by its keys.
    async setEnabled(on) {
      if ((await hut.waitStatus(() => true)).enabled !== on) await hut.press('a');
      return hut.status;
    },
    async setSync(on) {
      if ((await hut.waitStatus(() => true)).sync !== on) await hut.press('s');
      return hut.status;
    },
    async stop() {
      if (alive(proc)) {
        proc.stdin.write('q');
        const t = setTimeout(() => killGroup(proc, 'SIGTERM'), 3000);
        const t2 = setTimeout(() => killGroup(proc, 'SIGKILL'), 6000);
        await exited;
        clearTimeout(t);
        clearTimeout(t2);
      }
    },
  };
  try {
    await hut.waitStatus(() => true, { timeout, what: 'LinkHut to draw its status line' });
  } catch (err) {
    await hut.stop();
    throw err;
  }
  return hut;
}

// The usual peer: a JACK server of its own and LinkHut on it with Link switched on.
export async function startPeer(ns) {
  const jack = await startJack(ns);
  try {
    const hut = await startLinkHut(ns, jack.name);
    await hut.setEnabled(true);
    return { jack, hut, async stop() { await hut.stop(); await jack.stop(); } };
  } catch (err) {
    await jack.stop();
    throw err;
  }
}

export function probeBinary() {
  return path.join(buildDir(), 'vlm_link_probe');
}

// Our side of the link as the host runs it, through the test-only probe's JSON lines.
export async function startProbe(ns, { exe = probeBinary() } = {}) {
  if (!fs.existsSync(exe)) throw new Error(`no link probe at ${exe} (build it first)`);
  const proc = ns.exec(exe, [], { env: { ...process.env } });
  proc.stderr.setEncoding('utf8');
  let stderr = '';
  proc.stderr.on('data', (d) => { if (stderr.length < 100000) stderr += d; });
  const pending = new Map();
  const events = [];
  const eventWaiters = new Set();
  let nextId = 1;
  const rl = readline.createInterface({ input: proc.stdout });
  rl.on('line', (line) => {
    let msg;
    try { msg = JSON.parse(line); } catch { return; }
    if (msg.event) {
      events.push({ ...msg, at: performance.now() });
      for (const w of eventWaiters) {
        const hit = events.slice(w.from).find(w.pred);
        if (hit) { eventWaiters.delete(w); clearTimeout(w.timer); w.resolve(hit); }
      }
      return;
    }
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    clearTimeout(p.timer);
    if (msg.ok) p.resolve(msg.value === undefined ? null : msg.value);
    else p.reject(new Error(`${p.cmd}: ${msg.error}`));
  });
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => {
    for (const p of pending.values()) { clearTimeout(p.timer); p.reject(new Error(`probe exited (${code ?? signal}): ${stderr}`)); }
    pending.clear();
    for (const w of eventWaiters) { clearTimeout(w.timer); w.reject(new Error(`probe exited (${code ?? signal}): ${stderr}`)); }
    eventWaiters.clear();
    resolve({ code, signal });
  }));
  const probe = {
    proc,
    exited,
    events,
    stderr: () => stderr,
    call(cmd, args = {}, { timeout = 10000 } = {}) {
      if (!alive(proc)) return Promise.reject(new Error('probe is not running: ' + stderr));
      const id = nextId++;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          pending.delete(id);
          reject(new Error(`${cmd} got no reply in ${timeout} ms`));
        }, timeout);
        pending.set(id, { cmd, resolve, reject, timer });
        proc.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
      });
    },
    // The first event from index `from` on (default: any so far) that satisfies pred.
    waitEvent(pred = () => true, { from = 0, timeout = 10000, what = 'a probe event' } = {}) {
      const hit = events.slice(from).find(pred);
      if (hit) return Promise.resolve(hit);
      if (!alive(proc)) return Promise.reject(new Error('probe is not running: ' + stderr));
      return new Promise((resolve, reject) => {
        const w = { pred, from, resolve, reject, timer: null };
        w.timer = setTimeout(() => {
          eventWaiters.delete(w);
          reject(new Error(`timed out waiting for ${what}; events ${JSON.stringify(events.slice(from))}`));
        }, timeout);
        eventWaiters.add(w);
      });
    },
    // Closes its input (it switches Link off and exits 0); resolves with the exit.
    async stop({ timeout = 5000 } = {}) {
      if (!alive(proc)) return exited;
      proc.stdin.end();
      const t = setTimeout(() => killGroup(proc, 'SIGKILL'), timeout);
      const res = await exited;
      clearTimeout(t);
      return res;
    },
  };
  return probe;
}
