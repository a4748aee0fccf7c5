// The host bridge, injected at document start into every window the host opens: window.vlmHost.
// Every call returns a promise; a refusal or failure rejects with an Error carrying the host's text.
// Commands and small values travel as JSON over the reply-capable script message handler "vlm";
// file bytes travel over the binary channel (requests to this origin's /ipc/ paths). The host reaches
// the page only through the two fixed functions defined at the end (event delivery, close request).
(function () {
  'use strict';
  if (window.vlmHost) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vlm;
  if (!handler) return;
  var label = String(window.__vlmHostLabel || '');
  var about = window.__vlmHostApp || {};

  var listeners = new Map();   // event name -> Set of handler functions
  var closeHandlers = [];      // onCloseRequested handlers of this window
  var PART_BYTES = 8 * 1024 * 1024; // size of one write request body (4–16 MB keeps peaks small)

  function fail(message) {
    return new Error(String(message));
  }

  function call(kind, name, args) {
    var msg = { kind: kind, name: String(name), args: args === undefined ? {} : args };
    var sent;
    try {
      sent = handler.postMessage(JSON.parse(JSON.stringify(msg)));
    } catch (err) {
      return Promise.reject(fail(err && err.message ? err.message : err));
    }
    return Promise.resolve(sent).then(
      function (text) { return text === undefined || text === '' ? null : JSON.parse(text); },
      function (err) { throw fail(err && err.message !== undefined ? err.message : err); });
  }

  function service(name, args) { return call('service', name, args || {}); }

  function ipcUrl(action, params) {
    var q = Object.keys(params).map(function (k) {
      return encodeURIComponent(k) + '=' + encodeURIComponent(String(params[k]));
    }).join('&');
    return '/ipc/' + action + (q ? '?' + q : '');
  }

  async function ipcError(response) {
    var text = '';
    try { text = await response.text(); } catch (e) { text = ''; }
    return fail(text || ('host request failed (' + response.status + ')'));
  }

  // Reads a streamed response into one preallocated buffer (arrayBuffer() on hundreds of MB stalls the page).
  async function readBody(response) {
    var length = Number(response.headers.get('Content-Length'));
    if (!response.body || !Number.isFinite(length) || length < 0) {
      return new Uint8Array(await response.arrayBuffer());
    }
    var out = new Uint8Array(length);
    var reader = response.body.getReader();
    var at = 0;
    for (;;) {
      var step = await reader.read();
      if (step.done) break;
      var chunk = step.value;
      if (at + chunk.byteLength > out.byteLength) {
        var bigger = new Uint8Array(Math.max(out.byteLength * 2, at + chunk.byteLength));
        bigger.set(out.subarray(0, at));
        out = bigger;
      }
      out.set(chunk, at);
      at += chunk.byteLength;
    }
    return at === out.byteLength ? out : out.slice(0, at);
  }

  async function fetchBytes(action, params) {
    var response = await fetch(ipcUrl(action, params), { method: 'GET', cache: 'no-store' });
    if (!response.ok) throw await ipcError(response);
    return readBody(response);
  }

  async function post(action, params, body) {
    var init = { method: 'POST', cache: 'no-store' };
    if (body) init.body = body;
    var response = await fetch(ipcUrl(action, params), init);
    if (!response.ok) throw await ipcError(response);
    return response.text();
  }

  // Every kind of byte source becomes a Uint8Array: a Blob body would crash the host's request reader.
  async function toBytes(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (typeof Blob !== 'undefined' && data instanceof Blob) return new Uint8Array(await data.arrayBuffer());
    if (typeof data === 'string') return new TextEncoder().encode(data);
    if (Array.isArray(data)) return Uint8Array.from(data);
    throw fail('writeFile: bytes must be a Uint8Array, ArrayBuffer or Blob');
  }

  async function writeBytes(path, data) {
    var bytes = await toBytes(data);
    var id = JSON.parse(await post('write/begin', { path: String(path), size: bytes.byteLength })).id;
    try {
      for (var at = 0; at < bytes.byteLength; at += PART_BYTES) {
        var part = bytes.subarray(at, Math.min(at + PART_BYTES, bytes.byteLength));
        await post('write/part', { id: id, offset: at, size: part.byteLength }, part);
      }
      await post('write/commit', { id: id, size: bytes.byteLength });
    } catch (err) {
      try { await post('write/abort', { id: id }); } catch (e) { /* the host drops it on its own */ }
      throw err;
    }
  }

  // A write streamed as its bytes are produced: write(bytes) queues them and sends a part once
  // PART_BYTES have gathered (the promise settles when that part has been taken, so a producer
  // waits for the host); commit() sends the rest and replaces the file; abort() keeps the old file.
  // The bytes given to write() are not kept after its promise settles.
  async function openWriteStream(path) {
    var id = JSON.parse(await post('write/begin', { path: String(path) })).id;
    var pending = [];
    var pendingBytes = 0;
    var sent = 0;
    var broken = null;
    var finished = false;

    async function sendPending() {
      if (pendingBytes === 0) return;
      var body;
      if (pending.length === 1) {
        body = pending[0];
      } else {
        body = new Uint8Array(pendingBytes);
        var at = 0;
        pending.forEach(function (p) { body.set(p, at); at += p.byteLength; });
      }
      pending = [];
      pendingBytes = 0;
      for (var from = 0; from < body.byteLength; from += PART_BYTES) {
        var part = body.subarray(from, Math.min(from + PART_BYTES, body.byteLength));
        await post('write/part', { id: id, offset: sent, size: part.byteLength }, part);
        sent += part.byteLength;
      }
    }

    async function guard(step) {
      if (broken) throw broken;
      if (finished) throw fail('write: the file is already closed');
      try {
        return await step();
      } catch (err) {
        broken = err;
        try { await post('write/abort', { id: id }); } catch (e) { /* the host drops it on its own */ }
        throw err;
      }
    }

    return {
      write: function (data) {
        return guard(async function () {
          var bytes = await toBytes(data);
          if (bytes.byteLength === 0) return;
          // Small pieces wait for more and are copied; a large one is sent before this call settles.
          pending.push(bytes.byteLength < PART_BYTES / 2 ? bytes.slice() : bytes);
          pendingBytes += bytes.byteLength;
          if (pendingBytes >= PART_BYTES / 2) await sendPending();
        });
      },
      commit: function () {
        return guard(async function () {
          await sendPending();
          await post('write/commit', { id: id, size: sent });
          finished = true;
        });
      },
      abort: async function () {
        if (finished || broken) return;
        finished = true;
        try { await post('write/abort', { id: id }); } catch (e) { /* the host drops it on its own */ }
      },
    };
  }

  function addListener(name, fn) {
    var set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    set.add(fn);
    return function () {
      var s = listeners.get(name);
      if (s) { s.delete(fn); if (s.size === 0) listeners.delete(name); }
    };
  }

  function listen(name, fn) {
    if (typeof fn !== 'function') return Promise.reject(fail('listen: handler must be a function'));
    name = String(name);
    return service('event.listen', { event: name }).then(function () {
      var remove = addListener(name, fn);
      return function () {
        remove();
        return service('event.unlisten', { event: name }).then(function () {}, function () {});
      };
    });
  }

  // Installs what the host's last check offered. onEvent({event, data}) gets "Started", "Progress"
  // and "Finished"; the promise settles after the last of them has been delivered (the host's answer
  // says how many it sent, and may arrive before them).
  function downloadAndInstall(onEvent) {
    return new Promise(function (resolve, reject) {
      var seen = 0;
      var outcome = null;
      function settle() {
        if (!outcome || seen < outcome.events) return;
        remove();
        if (outcome.error) reject(fail(outcome.error));
        else resolve();
      }
      var remove = addListener('vlm://updater-progress', function (message) {
        var p = message.payload || {};
        seen++;
        if (typeof onEvent === 'function') {
          try {
            onEvent({ event: String(p.event || ''), data: p.data && typeof p.data === 'object' ? p.data : {} });
          } catch (err) { console.error('update progress handler:', err); }
        }
        settle();
      });
      service('updater.downloadAndInstall').then(function (answer) {
        outcome = {
          events: answer && typeof answer.events === 'number' ? answer.events : 0,
          error: answer && answer.error ? String(answer.error) : '',
        };
        settle();
      }, function (err) {
        remove();
        reject(err);
      });
    });
  }

  var currentWindow = {
    label: label,
    onCloseRequested: function (fn) {
      if (typeof fn !== 'function') return Promise.reject(fail('onCloseRequested: handler must be a function'));
      closeHandlers.push(fn);
      return Promise.resolve(function () {
        var i = closeHandlers.indexOf(fn);
        if (i >= 0) closeHandlers.splice(i, 1);
      });
    },
    close: function () { return service('window.close'); },
    setFocus: function () { return service('window.setFocus'); },
    startDragging: function () { return service('window.startDragging'); },
    setFullscreen: function (on) { return service('window.setFullscreen', { on: !!on }); },
    isFullscreen: function () { return service('window.isFullscreen'); },
    currentMonitor: function () { return service('window.currentMonitor'); },
  };

  var host = {
    // The program's version, its website and its update storage, as the host runs with them.
    app: Object.freeze({
      version: String(about.version || ''),
      website: String(about.website || ''),
      updateStorage: String(about.updateStorage || ''),
    }),
    invoke: function (command, args) {
      return call('invoke', command, args === undefined || args === null ? {} : args);
    },
    event: {
      listen: listen,
      emit: function (name, payload) {
        return service('event.emit', { event: String(name), payload: payload === undefined ? null : payload });
      },
    },
    fs: {
      readFile: function (path) { return fetchBytes('read', { path: String(path) }); },
      writeFile: function (path, bytes) { return writeBytes(path, bytes); },
      // Resolves {write(bytes), commit(), abort()}: an atomic write whose size is known at its end.
      openWriteStream: function (path) { return openWriteStream(path); },
      readTextFile: function (path) { return service('fs.readTextFile', { path: String(path) }); },
      writeTextFile: function (path, text) {
        return service('fs.writeTextFile', { path: String(path), text: String(text) });
      },
      exists: function (path) { return service('fs.exists', { path: String(path) }); },
      readDir: function (path) { return service('fs.readDir', { path: String(path) }); },
      rename: function (from, to) { return service('fs.rename', { from: String(from), to: String(to) }); },
      remove: function (path) { return service('fs.remove', { path: String(path) }); },
      mkdir: function (path) { return service('fs.mkdir', { path: String(path) }); },
      stat: function (path) { return service('fs.stat', { path: String(path) }); },
    },
    path: {
      appDataDir: function () { return service('path.appDataDir'); },
      join: function () {
        return service('path.join', { parts: Array.prototype.map.call(arguments, String) });
      },
    },
    dialog: {
      open: function (options) { return service('dialog.open', options || {}); },
      save: function (options) { return service('dialog.save', options || {}); },
    },
    window: {
      current: function () { return currentWindow; },
      // Resolves a handle of the new window: its label and a setFocus that brings that window forward.
      open: function (options) {
        return service('window.open', options || {}).then(function (made) {
          var opened = String(made && made.label !== undefined ? made.label : '');
          return {
            label: opened,
            setFocus: function () { return service('window.setFocus', { label: opened }); },
          };
        });
      },
      // fn(label) whenever another window of the program has been destroyed.
      onDestroyed: function (fn) {
        return listen('vlm://window-destroyed', function (event) {
          fn(event.payload && typeof event.payload.label === 'string' ? event.payload.label : '');
        });
      },
      onFocus: function (fn) {
        return listen('vlm://window-focus', function () { fn(); });
      },
      onFileDrop: function (fn) {
        return listen('vlm://file-drop', function (event) { fn(event.payload); });
      },
    },
    shell: {
      open: function (address) { return service('shell.open', { address: String(address) }); },
    },
    process: {
      relaunch: function () { return service('process.relaunch'); },
    },
    updater: {
      // Resolves null, or the offered update with its own downloadAndInstall.
      check: function () {
        return service('updater.check').then(function (offer) {
          if (!offer || typeof offer !== 'object') return null;
          offer.downloadAndInstall = downloadAndInstall;
          return offer;
        });
      },
      downloadAndInstall: downloadAndInstall,
    },
    sound: {
      decodeToWav: function (path) { return fetchBytes('decode', { path: String(path) }); },
    },
  };

  function fixed(name, fn) {
    Object.defineProperty(window, name, { value: fn, writable: false, configurable: false, enumerable: false });
  }

  // Host -> page: one event, its payload as JSON text.
  fixed('__vlmHostDeliver', function (name, payloadJson) {
    var set = listeners.get(String(name));
    if (!set) return;
    var payload = null;
    try { payload = JSON.parse(payloadJson); } catch (e) { payload = null; }
    Array.from(set).forEach(function (fn) {
      try { fn({ event: String(name), payload: payload }); } catch (err) { console.error('event handler:', err); }
    });
  });

  // Host -> page: the window's close button. Resolves false when a handler prevented the close.
  fixed('__vlmHostCloseRequested', async function () {
    var prevented = false;
    var event = { preventDefault: function () { prevented = true; }, isPreventDefault: function () { return prevented; } };
    for (var fn of closeHandlers.slice()) {
      try { await fn(event); } catch (err) { console.error('close handler:', err); }
    }
    return !prevented;
  });

  fixed('vlmHost', host);
})();
