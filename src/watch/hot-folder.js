// The watched folder, shown as the "Studio Pro Bridge": each new audio file written into a folder the
// user chose loads itself as the new source. Inside the host the native watcher reports finished
// files; in a plain browser a poll over the browser's folder access takes the newest audio file.
// All state is private; five operations are published on the window.
(function () {
  let _watching = false;        // a watch is running
  let _folderPath = null;       // the watched folder (host mode only)
  let _unlistenFn = null;       // removes the listener of "folder-watch-new-file"
  let _lastHotFile = null;      // {path, t}: the last reported path and its arrival (ms since the epoch)
  let _starting = false;        // a pick or start is under way; a second press waits for it
  const AUDIO_EXTENSIONS = ['wav', 'aif', 'aiff', 'flac', 'mp3', 'ogg', 'm4a', 'caf']; // browser mode's audio test
  const POLL_INTERVAL_MS = 1500; // browser mode's poll interval, ms
  const SAME_PATH_MS = 1500;     // a path reported again within this many ms is the same export
  const PICK_DELAY_MS = 150;     // lets the web view hand the focus to the native panel first
  let _dirHandle = null;        // browser mode: the folder handle
  let _pollTimer = null;        // browser mode: the poll interval
  let _lastModified = 0;        // browser mode: newest file time loaded so far, ms since the epoch
  let _polling = false;         // browser mode: a poll is running (a slow listing never overlaps the next)

  const BUTTON_IDS = ['watchFolderBtn', 'watchFolderBtnMstr'];
  const IDLE_TEXT = '📡 Watch Hot Folder';
  const WATCHING_TEXT = '⬛ Stop Watching';

  function inHost() {
    return !!isHost;
  }

  // state: idle, watching, loading, loaded or error. The message is set as text, never as markup.
  function setStatus(state, msg) {
    const line = document.getElementById('watchStatus');
    if (line) {
      line.textContent = msg || '';
      line.className = 'watch-status watch-status-' + state;
    }
    const active = state === 'watching' || state === 'loading' || state === 'loaded';
    for (const id of BUTTON_IDS) {
      const btn = document.getElementById(id);
      if (!btn) continue;
      btn.textContent = active ? WATCHING_TEXT : IDLE_TEXT;
      btn.classList.toggle('watching', active);
    }
  }

  // Local time of day as HH:MM:SS.
  function clockText(ms) {
    const d = new Date(ms);
    const two = (n) => String(n).padStart(2, '0');
    return two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
  }

  function errorText(err) {
    return err && err.message !== undefined ? String(err.message) : String(err);
  }

  function syncLabels() {
    _prefsSyncFolderLabels();
  }

  // Hands a file to the import as an automatic load (no tempo guess from its name).
  function handOver(file) {
    window._hotFolderAutoLoad = true;
    handleFileUpload(file);
  }

  // ---- Host mode ------------------------------------------------------------------------------------

  async function pickHostFolder() {
    await new Promise((resolve) => setTimeout(resolve, PICK_DELAY_MS));
    let path;
    try {
      path = await window.vlmHost.dialog.open({ directory: true, multiple: false, title: 'Select Hot Folder to Watch' });
    } catch (err) {
      if (vlmIsCancel(err)) return null;
      throw err;
    }
    if (Array.isArray(path)) path = path[0];
    return typeof path === 'string' && path !== '' ? path : null;
  }

  async function onNewFile(event) {
    const path = event && typeof event === 'object' ? event.payload : event;
    if (typeof path !== 'string' || path === '') return;
    const now = Date.now();
    if (_lastHotFile && _lastHotFile.path === path && now - _lastHotFile.t < SAME_PATH_MS) return;
    _lastHotFile = { path, t: now };
    const name = path.slice(path.lastIndexOf('/') + 1);
    setStatus('loading', '⟳ ' + name + ' detected. Loading…');
    try {
      await ensureAudioContextRunning();
      const bytes = await window.vlmHost.fs.readFile(path);
      handOver(new File([bytes], name));
      setStatus('loaded', '✓ ' + name + ' loaded at ' + clockText(Date.now()));
    } catch (err) {
      console.warn('Hot folder load error:', err);
      setStatus('error', '✗ Load failed: ' + errorText(err));
    }
  }

  function dropListener() {
    const unlisten = _unlistenFn;
    _unlistenFn = null;
    if (typeof unlisten === 'function') {
      Promise.resolve().then(unlisten).catch((err) => console.warn('Hot folder listener removal:', err));
    }
  }

  // Resolves true when the watch runs. Without a path the user is asked first.
  async function startHostWatch(path) {
    if (!path) {
      path = await pickHostFolder();
      if (!path) return false;
    }
    _folderPath = path;
    setStatus('watching', '📡 Watching for new audio files…');
    try {
      // Listening starts before the host watches, so no report can slip past.
      _unlistenFn = await window.vlmHost.event.listen('folder-watch-new-file', onNewFile);
      await vlmInvoke('start_folder_watch', { path });
    } catch (err) {
      setStatus('error', '✗ Could not start watcher: ' + errorText(err));
      dropListener();
      _folderPath = null;
      _watching = false;
      // A folder that has gone is not tried again at every launch.
      _VLMPrefs.set('hotFolder', '');
      return false;
    }
    _watching = true;
    _VLMPrefs.set('hotFolder', path);
    return true;
  }

  async function stopHostWatch(forget = true) {
    try {
      await vlmInvoke('stop_folder_watch');
    } catch (err) {
      // Nothing is left to stop.
    }
    dropListener();
    _folderPath = null;
    _watching = false;
    if (forget) _VLMPrefs.set('hotFolder', '');
    setStatus('idle', '');
  }

  // ---- Browser mode ---------------------------------------------------------------------------------

  function isAudioName(name) {
    const dot = name.lastIndexOf('.');
    return dot >= 0 && AUDIO_EXTENSIONS.includes(name.slice(dot + 1).toLowerCase());
  }

  async function startBrowserWatch() {
    if (typeof window.showDirectoryPicker !== 'function') {
      adAlert('Your browser does not support the File System Access API.\n\n'
        + 'Please open this tool in Google Chrome or Microsoft Edge to use the Studio Pro Bridge.',
      { icon: '⚠', title: 'Browser Not Supported' });
      return;
    }
    let handle;
    try {
      handle = await window.showDirectoryPicker({ id: 'fa-hot-folder', mode: 'read' });
    } catch (err) {
      if (err && err.name === 'AbortError') return;
      console.warn('Hot folder open error:', err);
      setStatus('error', '✗ Could not open folder');
      return;
    }
    _dirHandle = handle;
    _lastModified = 0;
    _watching = true;
    setStatus('watching', '📡 Watching for new audio files…');
    _pollTimer = setInterval(pollFolder, POLL_INTERVAL_MS);
    await pollFolder();
  }

  async function pollFolder() {
    const handle = _dirHandle;
    if (!handle || _polling) return;
    _polling = true;
    let newest = null;
    try {
      for await (const entry of handle.values()) {
        if (entry.kind !== 'file' || !isAudioName(entry.name)) continue;
        const file = await entry.getFile();
        if (!newest || file.lastModified > newest.lastModified) newest = file;
      }
    } catch (err) {
      _polling = false;
      if (handle !== _dirHandle) return;
      console.warn('Hot folder poll error:', err);
      stopBrowserWatch();
      setStatus('error', '✗ Folder access lost. Click to reconnect');
      return;
    }
    _polling = false;
    // A stop (or another folder) while the listing ran: its result is no longer wanted.
    if (handle !== _dirHandle || !newest || newest.lastModified <= _lastModified) return;
    _lastModified = newest.lastModified;
    setStatus('loading', '⟳ New file detected. Loading…');
    try {
      await ensureAudioContextRunning();
      handOver(newest);
      setStatus('loaded', '✓ ' + newest.name + ' loaded at ' + clockText(newest.lastModified));
    } catch (err) {
      console.warn('Hot folder load error:', err);
      setStatus('error', '✗ Load failed: ' + errorText(err));
    }
  }

  function stopBrowserWatch() {
    clearInterval(_pollTimer);
    _pollTimer = null;
    _dirHandle = null;
    _lastModified = 0;
    _watching = false;
    setStatus('idle', '');
  }

  // ---- Published operations -------------------------------------------------------------------------

  // One pick or start at a time: a second press while the dialog is open does nothing.
  async function once(fn) {
    if (_starting) return;
    _starting = true;
    try {
      await fn();
    } catch (err) {
      console.error('Hot folder:', err);
    } finally {
      _starting = false;
    }
  }

  async function toggleHotFolderWatch() {
    if (inHost()) {
      if (_watching) await stopHostWatch(true);
      else await once(() => startHostWatch());
    } else if (_watching || _dirHandle) {
      stopBrowserWatch();
    } else {
      await once(startBrowserWatch);
    }
    syncLabels();
  }

  async function changeHotFolder() {
    if (inHost()) {
      await once(async () => {
        const path = await pickHostFolder();
        if (!path) return;
        if (_watching) await stopHostWatch(false);
        await startHostWatch(path);
      });
    } else {
      if (_watching || _dirHandle) stopBrowserWatch();
      await once(startBrowserWatch);
    }
    syncLabels();
  }

  async function stopHotFolderWatch() {
    if (_watching) {
      if (inHost()) await stopHostWatch(true);
      else stopBrowserWatch();
    }
    syncLabels();
  }

  // The folder of the last session is watched again when it can still be listed; one that cannot
  // (gone, or outside what the host lets this launch read) is forgotten.
  async function resumeAtStart() {
    // A pop-out window (marked by the head script; this runs before init's helpers exist) leaves it to the main window.
    if (!inHost() || document.documentElement.classList.contains('vlm-child-window')) return;
    const path = _VLMPrefs.get('hotFolder');
    if (typeof path !== 'string' || path === '' || _watching) return;
    try {
      await window.vlmHost.fs.readDir(path);
    } catch (err) {
      _VLMPrefs.set('hotFolder', '');
      return;
    }
    if (_watching || _starting) return;
    await once(() => startHostWatch(path));
    syncLabels();
  }

  window.toggleHotFolderWatch = toggleHotFolderWatch;
  window.changeHotFolder = changeHotFolder;
  window.stopHotFolderWatch = stopHotFolderWatch;
  window.getHotFolderPath = () => _folderPath;
  window.isHotFolderWatching = () => _watching;

  const button = document.getElementById('watchFolderBtn');
  if (button) button.addEventListener('click', () => toggleHotFolderWatch());
  resumeAtStart().catch((err) => console.error('Hot folder resume:', err));
})();
