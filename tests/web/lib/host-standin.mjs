// A scripted stand-in for the native host's bridge (window.vlmHost), installed before any page
// script runs, so the page starts in host mode inside plain Chromium. It answers what start-up asks
// (app data folder, storage files, window and focus listeners) and records what the page sends.
//
// In the page, window.__host holds:
//   calls            [command, args] of every vlmHost.invoke
//   replies          command -> reply: a value, or a function of the args (throw to refuse)
//   dialogs          the options of every dialog.open
//   dialogAnswers    answers for the next dialog.open calls, in order (null = cancelled); none left: null
//   files            path -> Uint8Array, what fs.readFile returns (other paths are refused)
//   folders          path -> listing, what fs.readDir returns (other paths are refused)
//   reads            paths read through fs.readFile
//   listed           paths listed through fs.readDir
//   fire(name, payload)  delivers an event as the host would: to every listener of that name
//   listening(name)  how many listeners of that name are registered
//   windows          the options of every window.open (a reply 'window.open' that throws refuses it)
//   focused          labels of the windows brought forward through a window.open handle
//   opened           addresses handed to shell.open
//   fullscreen       this window's full-screen state (window.current().setFullscreen / isFullscreen)
//   updates          answers for the next updater.check calls, in order: an offer ({version,
//                    currentVersion, rawJson}), null, or {fail: text} (rejects); none left: null
//   checks           how many updater.check calls there were
//   install          the download under way: {onEvent, resolve, reject}, for the test to play the
//                    host's progress events and its outcome; null before any
//   relaunches       how many process.relaunch calls there were
// `config` seeds files (base64), folders, replies and updates (plain values only) on every load of the page.
export function installHostStandIn(page, config = {}) {
  return page.addInitScript((cfg) => {
    const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const refuse = (what) => Promise.reject(new Error(what));
    const listeners = new Map();
    const texts = new Map();
    const h = {
      calls: [],
      replies: Object.assign({}, cfg.replies || {}),
      dialogs: [],
      dialogAnswers: [],
      files: new Map(Object.entries(cfg.files || {}).map(([p, b]) => [p, fromBase64(b)])),
      folders: new Map(Object.entries(cfg.folders || {})),
      reads: [],
      listed: [],
      windows: [],
      focused: [],
      opened: [],
      fullscreen: false,
      fire(name, payload) {
        for (const fn of [...(listeners.get(name) || [])]) fn({ event: name, payload });
      },
      listening(name) { return (listeners.get(name) || new Set()).size; },
      updates: (cfg.updates || []).slice(),
      checks: 0,
      install: null,
      relaunches: 0,
    };
    window.__host = h;
    const listen = (name, fn) => {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(fn);
      return Promise.resolve(() => {
        const set = listeners.get(name);
        if (set) set.delete(fn);
        return Promise.resolve();
      });
    };
    const win = {
      label: 'main',
      onCloseRequested: () => Promise.resolve(() => {}),
      close: () => Promise.resolve(null),
      setFocus: () => Promise.resolve(null),
      setFullscreen: (on) => { h.fullscreen = !!on; return Promise.resolve(null); },
      isFullscreen: () => Promise.resolve(h.fullscreen),
      currentMonitor: () => Promise.resolve(null),
    };
    window.vlmHost = {
      invoke(command, args) {
        h.calls.push([command, args === undefined ? null : args]);
        const r = h.replies[command];
        try {
          return Promise.resolve(typeof r === 'function' ? r(args) : (r === undefined ? null : r));
        } catch (err) {
          return Promise.reject(err);
        }
      },
      event: {
        listen,
        emit: (name, payload) => { h.fire(String(name), payload === undefined ? null : payload); return Promise.resolve(null); },
      },
      fs: {
        readFile(path) {
          h.reads.push(path);
          return h.files.has(path) ? Promise.resolve(h.files.get(path).slice()) : refuse('No such file: ' + path);
        },
        writeFile: (path, bytes) => { h.files.set(path, new Uint8Array(bytes)); return Promise.resolve(null); },
        readTextFile: (path) => (texts.has(path) ? Promise.resolve(texts.get(path)) : refuse('No such file: ' + path)),
        writeTextFile: (path, text) => { texts.set(path, String(text)); return Promise.resolve(null); },
        exists: (path) => Promise.resolve(texts.has(path) || h.files.has(path) || h.folders.has(path)),
        readDir(path) {
          h.listed.push(path);
          return h.folders.has(path) ? Promise.resolve(h.folders.get(path)) : refuse('Path is outside the allowed scope: ' + path);
        },
        rename: (from, to) => { if (texts.has(from)) { texts.set(to, texts.get(from)); texts.delete(from); } return Promise.resolve(null); },
        remove: (path) => { texts.delete(path); h.files.delete(path); return Promise.resolve(null); },
        mkdir: () => Promise.resolve(null),
        stat: (path) => (h.files.has(path) ? Promise.resolve({ size: h.files.get(path).byteLength }) : refuse('No such file: ' + path)),
      },
      path: {
        appDataDir: () => Promise.resolve('/standin/appdata'),
        join: (...parts) => Promise.resolve(parts.map(String).join('/')),
      },
      dialog: {
        open(options) {
          h.dialogs.push(options || {});
          return Promise.resolve(h.dialogAnswers.length ? h.dialogAnswers.shift() : null);
        },
        save: () => Promise.resolve(null),
      },
      window: {
        current: () => win,
        open(options) {
          h.windows.push(options || {});
          const r = h.replies['window.open'];
          try { if (typeof r === 'function') r(options); } catch (err) { return Promise.reject(err); }
          const label = String((options || {}).label || '');
          return Promise.resolve({ label, setFocus: () => { h.focused.push(label); return Promise.resolve(null); } });
        },
        onDestroyed: (fn) => listen('vlm://window-destroyed', (e) => fn(e.payload && e.payload.label)),
        onFocus: (fn) => listen('vlm://window-focus', () => fn()),
        onFileDrop: (fn) => listen('vlm://file-drop', (e) => fn(e.payload)),
      },
      shell: { open: (address) => { h.opened.push(String(address)); return Promise.resolve(null); } },
      process: { relaunch: () => { h.relaunches++; return Promise.resolve(null); } },
      updater: {
        check() {
          h.checks++;
          const next = h.updates.length ? h.updates.shift() : null;
          if (next && next.fail) return refuse(next.fail);
          if (!next) return Promise.resolve(null);
          return Promise.resolve({
            ...next,
            downloadAndInstall: (onEvent) => new Promise((resolve, reject) => { h.install = { onEvent, resolve, reject }; }),
          });
        },
      },
      sound: { decodeToWav: (path) => refuse('No decoder for ' + path) },
    };
  }, config);
}
