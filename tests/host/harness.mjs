// Real-host test harness: runs the real $VLM_BUILD/velmora under its own Xvfb, with its own HOME
// and XDG folders, and talks to it over the host's test-only control socket (VLM_TEST_CONTROL).
//
//   import { startXvfb, tempHome, startHost } from '../host/harness.mjs';
//   const x = await startXvfb();                      // { display, stop() }
//   const home = tempHome();                          // { home, dataHome, appData, root, cleanup() }
//   const host = await startHost({ display: x.display, home });
//   await host.waitForBoot();                         // page loaded, window.vlmBooted true, Vorlith view closed
//   const v = await host.eval('1 + 1');               // an expression; promises are awaited; JSON result
//   await host.eval('(async () => { ...; return x; })()', 'vlm-effects'); // another window by label
//   await host.dialogAnswers(['/tmp/a.wav', null]);   // the next native dialogs take these answers
//   await host.dialogLog();                           // what the dialogs were asked (alerts, confirms too)
//   await host.holdWrites('.vlm'); await host.heldWrites(); // writes to paths ending so stop after their
//                                                     // first part: [{path, temp, written}] held so far
//   await host.refuseWrites('.vlm');                  // writes to paths ending so fail after their first part
//   host.shellLog();                                  // addresses the shell service would have opened
//   await host.waitFor('window.someFlag === true');   // polls an expression until truthy
//   await host.screenshot('/tmp/shot.png');           // whole screen (import -window root)
//   await host.key('ctrl+q');                         // real keys to a window (xdotool, XTEST)
//   await host.key(['a', 'F10', 'Escape']);           // several, pressed one after another
//   await host.windows(); await host.info();          // open labels; pid, appData, X window ids by label
//   await host.openWindow('scratch', '/?view=effects'); // a window of any label (page opens are checked)
//   await host.menu(); await host.activateMenu('vlm-support');  // the menu bar as shown; select an item
//   await host.served(); await host.navigations();    // embedded files served; navigation decisions
//   await host.queued(); await host.releaseSetup();   // with env VLM_TEST_HOLD_SETUP=1: page messages
//                                                     // waiting for setup; let setup run
//   await host.reattach();                            // after vlmHost.process.relaunch(): the new process
//   await host.stop(); home.cleanup(); await x.stop();
// Window close requests and native file drops: $VLM_BUILD/vlm_xtool close|drop|hover <xid> [files]
// (see windows.test.mjs); never xdotool into a dialog.
//
// Native dialogs are never shown under the harness: they take queued answers (or cancel when none is
// queued). Never type into a dialog or race the UI: wait on conditions with waitFor.
// Options of startHost: env (extra variables), args, dialogAnswers (initial queue), exe (binary), webgl
// (true: the windows get WebGL, so the editor draws its animated background).
//
// A test file that shares one booted host between its tests registers the set-up and tear-down once:
//   const env = useHost({ prepare: (home) => { ...files in home before the start... } });
//   (also screen: { width, height } for the Xvfb screen, afterBoot: async (env) => { ... } once booted)
//   test('...', async () => { await env.host.eval('...'); });
import { before, after } from 'node:test';
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

export function buildDir() {
  return path.resolve(repo, process.env.VLM_BUILD || 'build');
}

export function hostBinary() {
  return path.join(buildDir(), 'velmora');
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `check` (sync or async) until it returns a truthy value; returns that value.
export async function waitUntil(check, { timeout = 30000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError = null;
  for (;;) {
    try {
      const v = await check();
      if (v) return v;
    } catch (err) {
      lastError = err;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}` + (lastError ? `: ${lastError.message}` : ''));
    }
    await sleep(interval);
  }
}

export function run(cmd, args, opts = {}) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, timeout: 60000, ...opts }, (err, stdout, stderr) => {
      if (err) {
        err.stdout = stdout;
        err.stderr = stderr;
        reject(err);
      } else {
        resolve({ stdout, stderr });
      }
    });
  });
}

// A private X server; the display number is chosen by Xvfb itself (-displayfd), so parallel test
// files never collide.
export async function startXvfb({ width = 1600, height = 1000 } = {}) {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const display = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start: ' + stderr)), 30000);
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve(':' + out.trim());
      }
    });
    proc.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited (${code}): ${stderr}`));
    });
  });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  return {
    display,
    proc,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
    },
  };
}

// A temporary home with XDG folders inside it; appData is the folder the host will create.
export function tempHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-host-'));
  const home = path.join(root, 'home');
  const dataHome = path.join(home, '.local', 'share');
  fs.mkdirSync(dataHome, { recursive: true });
  fs.mkdirSync(path.join(home, '.cache'), { recursive: true });
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  const runtime = path.join(root, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  return {
    root,
    home,
    dataHome,
    runtime,
    appData: path.join(dataHome, 'com.orvanta.velmora'),
    cleanup() { fs.rmSync(root, { recursive: true, force: true }); },
  };
}

class ControlConnection {
  constructor(socketPath) {
    this.socketPath = socketPath;
    this.nextId = 1;
    this.pending = new Map();
    this.buffer = '';
    this.socket = null;
  }

  async connect(timeout = 30000, isAlive = () => true) {
    await waitUntil(() => {
      if (!isAlive()) throw new Error('host exited');
      return fs.existsSync(this.socketPath);
    }, { timeout, what: 'the control socket' });
    await waitUntil(() => new Promise((resolve) => {
      const s = net.createConnection(this.socketPath);
      // An attempt that neither connects nor fails is given up, so the deadline always applies.
      const timer = setTimeout(() => { s.destroy(); resolve(false); }, 3000);
      s.once('connect', () => { clearTimeout(timer); this.attach(s); resolve(true); });
      s.once('error', () => { clearTimeout(timer); resolve(false); });
    }), { timeout, what: 'a control connection' });
  }

  attach(socket) {
    this.socket = socket;
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      this.buffer += chunk;
      let nl;
      while ((nl = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, nl);
        this.buffer = this.buffer.slice(nl + 1);
        let msg;
        try { msg = JSON.parse(line); } catch { continue; }
        const p = this.pending.get(msg.id);
        if (!p) continue;
        this.pending.delete(msg.id);
        if (msg.ok) p.resolve(msg.result);
        else p.reject(new Error(msg.error));
      }
    });
    const failAll = () => {
      for (const p of this.pending.values()) p.reject(new Error('control connection closed'));
      this.pending.clear();
      this.socket = null;
    };
    socket.on('close', failAll);
    socket.on('error', failAll);
  }

  // Every request has a deadline, so a page promise that never settles fails the test instead of hanging it.
  request(op, fields = {}, timeout = 120000) {
    if (!this.socket) return Promise.reject(new Error('control connection closed'));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`control request ${op} timed out after ${timeout} ms`));
      }, timeout);
      this.pending.set(id, {
        resolve: (v) => { clearTimeout(timer); resolve(v); },
        reject: (e) => { clearTimeout(timer); reject(e); },
      });
      this.socket.write(JSON.stringify({ ...fields, id, op }) + '\n');
    });
  }

  close() {
    if (this.socket) this.socket.destroy();
  }
}

// True while the process exists and is not a zombie.
function processAlive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch {
    return false;
  }
}

// Every process below `pid` (WebKit's web and network processes), from the parent links in /proc.
function descendants(pid) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8'); } catch { continue; }
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(name));
  }
  const out = [];
  const walk = (p) => { for (const c of children.get(p) || []) { out.push(c); walk(c); } };
  walk(pid);
  return out;
}

// Starts the real host. `home` is a tempHome() result (or a home folder path).
export async function startHost({ display, home, env = {}, args = [], dialogAnswers, exe, connect = true, webgl = false } = {}) {
  if (!display) throw new Error('startHost: display required');
  const h = typeof home === 'string' ? { home, dataHome: path.join(home, '.local', 'share'), root: home } : home;
  if (!h) throw new Error('startHost: home required');
  const controlDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-ctl-'));
  const socketPath = path.join(controlDir, 'control.sock');
  const shellLogPath = path.join(controlDir, 'shell.log');
  const runtime = h.runtime || controlDir;
  const childEnv = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: display,
    HOME: h.home,
    XDG_DATA_HOME: h.dataHome,
    XDG_CACHE_HOME: path.join(h.home, '.cache'),
    XDG_CONFIG_HOME: path.join(h.home, '.config'),
    XDG_RUNTIME_DIR: runtime,
    // No session bus, no accessibility bus, no desktop settings daemon: nothing outside the test.
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    GSETTINGS_BACKEND: 'memory',
    GDK_BACKEND: 'x11',
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    LIBGL_ALWAYS_SOFTWARE: '1',
    // Four rendering threads for llvmpipe. The editor's animated background renders on the web
    // process's main thread in WebKitGTK: with one thread a frame holds it about 130 ms and the page
    // stalls, with every core (Mesa's default) each open window keeps about five cores busy.
    LP_NUM_THREADS: '4',
    VLM_TEST_CONTROL: socketPath,
    // WebGL is off unless a test asks for it, as in the page tests: every window's background would
    // otherwise keep llvmpipe busy on several cores for as long as it is open.
    ...(webgl ? {} : { VLM_TEST_NO_WEBGL: '1' }),
    VLM_TEST_SHELL_LOG: shellLogPath,
    ...(dialogAnswers ? { VLM_TEST_DIALOG_ANSWERS: JSON.stringify(dialogAnswers) } : {}),
    ...env,
  };
  for (const [k, v] of Object.entries(childEnv)) if (v === undefined || v === null) delete childEnv[k];
  const proc = spawn(exe || hostBinary(), args, { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderrText = '';
  let stdoutText = '';
  proc.stderr.setEncoding('utf8');
  proc.stdout.setEncoding('utf8');
  proc.stderr.on('data', (d) => { stderrText += d; });
  proc.stdout.on('data', (d) => { stdoutText += d; });
  const exited = new Promise((resolve) => {
    proc.on('exit', (code, signal) => resolve({ code, signal }));
    proc.on('error', (err) => resolve({ code: null, signal: null, error: err }));
  });
  let done = false;
  exited.then(() => { done = true; });
  let control = new ControlConnection(socketPath);
  let relaunchedPid = null; // a host started by process.relaunch (not our child)
  // WebKit's helper processes outlive the host by a moment and still write into its data folder;
  // stop() waits for them, so a test's cleanup never races their last writes.
  const helpers = new Set();
  const noteHelpers = () => {
    const pid = relaunchedPid || (done ? null : proc.pid);
    if (pid) for (const p of descendants(pid)) helpers.add(p);
  };

  const host = {
    proc,
    env: childEnv,
    socketPath,
    shellLogPath,
    exited,
    get running() { return relaunchedPid ? processAlive(relaunchedPid) : !done; },
    stderr: () => stderrText,
    stdout: () => stdoutText,
    control: (op, fields) => control.request(op, fields),
    async eval(js, windowLabel = 'main', { timeout = 120000 } = {}) {
      return control.request('eval', { window: windowLabel, js: String(js) }, timeout);
    },
    async waitFor(js, { window: windowLabel = 'main', timeout = 30000, interval = 50 } = {}) {
      return waitUntil(async () => {
        if (!host.running) throw new Error('host exited:\n' + stderrText);
        return host.eval(js, windowLabel, { timeout });
      }, { timeout, interval, what: js });
    },
    // The main window opens the Vorlith view at start-up; tests of the editor have it closed first
    // (`vorlith: true` leaves it open).
    async waitForBoot({ window: windowLabel = 'main', timeout = 60000, vorlith = false } = {}) {
      await host.waitFor('window.vlmBooted === true', { window: windowLabel, timeout, interval: 100 });
      noteHelpers();
      if (vorlith || windowLabel !== 'main') return;
      await host.waitFor(`_vlmIsChildWindow() || !_VLMPrefs.get('vorlithDefault')
        || document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')`, { timeout, interval: 100 });
      await host.eval('(() => { if (_vorlithOpen) _closeVorlith(); return true; })()');
      await host.waitFor("!document.body.classList.contains('vorlith-panels-lifted')", { timeout: 10000, interval: 50 });
    },
    openWindow: (label, url) => control.request('openWindow', { label, url }),
    windows: () => control.request('windows'),
    info: () => control.request('info'),
    menu: () => control.request('menu'),
    activateMenu: (item) => control.request('activateMenu', { item }),
    dialogAnswers: (answers) => control.request('dialogAnswers', { answers }),
    dialogLog: () => control.request('dialogLog'),
    holdWrites: (suffix) => control.request('holdWrites', { suffix }),
    heldWrites: () => control.request('heldWrites'),
    refuseWrites: (suffix) => control.request('refuseWrites', { suffix }),
    served: () => control.request('served'),
    navigations: () => control.request('navigations'),
    queued: () => control.request('queued'),
    releaseSetup: () => control.request('releaseSetup'),
    shellLog() {
      try {
        return fs.readFileSync(shellLogPath, 'utf8').split('\n').filter((l) => l.length > 0);
      } catch {
        return [];
      }
    },
    async screenshot(file) {
      await run('import', ['-display', display, '-window', 'root', file]);
      return file;
    },
    // Sends keys with the XTEST extension after focusing the window (xdotool; never into a dialog).
    // `keys` is one xdotool key name or a list of them, pressed in order.
    async key(keys, windowLabel = 'main') {
      const info = await host.info();
      const xid = info.xids[windowLabel];
      if (!xid) throw new Error('no X window for ' + windowLabel);
      await run('xdotool', ['windowfocus', '--sync', String(xid)], { env: { ...process.env, DISPLAY: display } });
      await run('xdotool', ['key', '--clearmodifiers', ...[].concat(keys)], { env: { ...process.env, DISPLAY: display } });
    },
    // After process.relaunch: waits for the old process to end and connects to the new one.
    async reattach({ timeout = 60000 } = {}) {
      await exited;
      control.close();
      control = new ControlConnection(socketPath);
      await control.connect(timeout);
      relaunchedPid = (await control.request('info')).pid;
      return relaunchedPid;
    },
    async stop() {
      control.close();
      noteHelpers();
      if (relaunchedPid) {
        try { process.kill(relaunchedPid, 'SIGTERM'); } catch { /* already gone */ }
        await waitUntil(() => !processAlive(relaunchedPid), { timeout: 15000, what: 'the relaunched host to end' })
          .catch(() => { try { process.kill(relaunchedPid, 'SIGKILL'); } catch { /* gone */ } });
        relaunchedPid = null;
      }
      if (!done) {
        proc.kill('SIGTERM');
        await Promise.race([exited, sleep(10000)]);
        if (!done) proc.kill('SIGKILL');
        await exited;
      }
      const left = [...helpers];
      await waitUntil(() => left.every((p) => !processAlive(p)), { timeout: 15000, what: 'WebKit helper processes to end' })
        .catch(() => { for (const p of left) { try { process.kill(p, 'SIGKILL'); } catch { /* gone */ } } });
      fs.rmSync(controlDir, { recursive: true, force: true });
    },
  };
  if (connect) {
    try {
      await control.connect(60000, () => !done);
    } catch (err) {
      await host.stop();
      throw new Error(`${err.message}\nhost stderr:\n${stderrText}`);
    }
  }
  return host;
}

// One Xvfb, one temporary home and one booted host for the whole file; prepare(home) runs before
// the host starts. The returned record's members are set once the hook has run.
export function useHost({ prepare, webgl = false, vorlith = false, screen, afterBoot } = {}) {
  const env = { x: null, home: null, host: null };
  before(async () => {
    env.x = await startXvfb(screen);
    env.home = tempHome();
    if (prepare) await prepare(env.home);
    env.host = await startHost({ display: env.x.display, home: env.home, webgl });
    await env.host.waitForBoot({ vorlith });
    if (afterBoot) await afterBoot(env);
  }, { timeout: 180000 });
  after(async () => {
    if (env.host) await env.host.stop();
    if (env.home) env.home.cleanup();
    if (env.x) await env.x.stop();
  }, { timeout: 60000 });
  return env;
}

// Where a point of an element lies in the main window, in X pixels, after scrolling the element to
// the middle of the view: its centre, or `at` ({ x, y } in CSS px from its top left corner). Fails
// when something else covers that point. The web view fills the window below the native menu bar,
// so the page's origin is that far down the window.
async function windowPointOf(host, selector, at) {
  const env = { ...process.env, DISPLAY: host.env.DISPLAY };
  const xid = String((await host.info()).xids.main);
  const box = await host.eval(`(() => {
    const el = document.querySelector(${JSON.stringify(selector)});
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    const at = ${JSON.stringify(at)};
    const x = r.left + (at ? at.x : r.width / 2);
    const y = r.top + (at ? at.y : r.height / 2);
    return { x, y, inner: window.innerHeight, hit: el.contains(document.elementFromPoint(x, y)) };
  })()`);
  if (!box.hit) throw new Error(`${selector} is covered at the point clicked`);
  const geometry = await run('xdotool', ['getwindowgeometry', '--shell', xid], { env });
  const height = Number(/HEIGHT=(\d+)/.exec(geometry.stdout)[1]);
  const top = height - box.inner;
  return { env, xid, x: Math.round(box.x), y: Math.round(box.y + top) };
}

// Clicks an element with the real pointer (xdotool): at its centre or at `at`; `clicks` 2
// double-clicks.
export async function clickElement(host, selector, { at = null, clicks = 1 } = {}) {
  const p = await windowPointOf(host, selector, at);
  // Raised first: a pop-out window may lie over the point.
  await run('xdotool', ['windowraise', p.xid], { env: p.env });
  await run('xdotool', ['windowfocus', '--sync', p.xid], { env: p.env });
  await run('xdotool', ['mousemove', '--window', p.xid, String(p.x), String(p.y),
    'click', '--repeat', String(clicks), '--delay', '80', '1'], { env: p.env });
}

// Turns the real wheel over an element's centre: `notches` up (negative: down), one X button
// press each.
export async function wheelElement(host, selector, notches) {
  const p = await windowPointOf(host, selector, null);
  await run('xdotool', ['windowfocus', '--sync', p.xid], { env: p.env });
  await run('xdotool', ['mousemove', '--window', p.xid, String(p.x), String(p.y),
    'click', '--repeat', String(Math.abs(notches)), '--delay', '60', notches > 0 ? '4' : '5'], { env: p.env });
}

// Drags with the real pointer from `from` to `to` (CSS px from the element's top left corner) in
// `steps` moves, the left button held throughout.
export async function dragElement(host, selector, from, to, { steps = 8 } = {}) {
  const p = await windowPointOf(host, selector, from);
  const xdo = (args) => run('xdotool', args, { env: p.env });
  await xdo(['windowfocus', '--sync', p.xid]);
  await xdo(['mousemove', '--window', p.xid, String(p.x), String(p.y), 'mousedown', '1']);
  for (let i = 1; i <= steps; i++) {
    const x = p.x + Math.round((to.x - from.x) * i / steps);
    const y = p.y + Math.round((to.y - from.y) * i / steps);
    await xdo(['mousemove', '--window', p.xid, String(x), String(y)]);
  }
  await xdo(['mouseup', '1']);
}

// Marks the menu entry with this label so that the real pointer can be sent to it.
export async function clickMenuEntry(host, menuKey, label) {
  await clickElement(host, '#projMenuTitle-' + menuKey);
  await host.waitFor(`!document.getElementById('projMenuList-${menuKey}').hidden`);
  const found = await host.eval(`(() => {
    // An entry marked by an earlier call would be found first.
    document.querySelectorAll('[data-test-entry]').forEach((el) => { delete el.dataset.testEntry; });
    const opt = [...document.querySelectorAll('#projMenuList-${menuKey} .proj-menu-opt')]
      .find((b) => b.querySelector('.proj-menu-opt-label').textContent === ${JSON.stringify(label)});
    if (!opt) return false;
    opt.dataset.testEntry = '1';
    return true;
  })()`);
  if (!found) throw new Error('no menu entry ' + label);
  await clickElement(host, `#projMenuList-${menuKey} [data-test-entry="1"]`);
}

// A first launch opens the welcome form over the page: closed by its button, as a user does.
// A useHost afterBoot step for a 1280 × 800 screen: the first-launch welcome card is put away and the
// main window (which opens larger than this screen) is fitted to it, so the pointer reaches its buttons.
export async function fitMainWindowAfterWelcome({ host, x }) {
  await host.waitFor(`document.getElementById('prefsOverlay').classList.contains('open')`);
  await host.eval('(() => { _closePrefs(); return true; })()');
  const xid = String((await host.info()).xids.main);
  await run('xdotool', ['windowsize', xid, '1280', '800'], { env: { ...process.env, DISPLAY: x.display } });
  await host.waitFor('innerWidth === 1280');
}

export async function closeWelcome(host) {
  const welcome = "document.getElementById('prefsOverlay').classList.contains('open')";
  await host.waitFor(welcome);
  await clickElement(host, '#prefsClose');
  await host.waitFor('!' + welcome);
}
