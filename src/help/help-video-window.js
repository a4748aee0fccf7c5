// The help video's own window (help-video.html?src=…&t=…&title=…): the video with its native
// controls, starting where the in-app player was, and a full-screen button that shows while the
// pointer moves. Full screen goes through the host's window service, so it fills the display the
// window is on; in a plain browser the page's own full-screen request stands in.

var _hvwIdleTimer = 0;      // hides the button once the pointer has rested
var _HVW_IDLE_MS = 2500;    // how long the button stays after the last pointer movement

function _hvwEl(id) { return document.getElementById(id); }

function _hvwHostWindow() {
  return window.vlmHost && window.vlmHost.window ? window.vlmHost.window.current() : null;
}

function _hvwIsFullscreen() {
  const win = _hvwHostWindow();
  return win ? win.isFullscreen().then((on) => on === true) : Promise.resolve(!!document.fullscreenElement);
}

function _hvwSetFullscreen(on) {
  const win = _hvwHostWindow();
  if (win) return win.setFullscreen(on);
  if (on) return document.documentElement.requestFullscreen();
  return document.fullscreenElement ? document.exitFullscreen() : Promise.resolve();
}

// The button says what it will do.
function _hvwShowState() {
  return _hvwIsFullscreen().then((on) => {
    _hvwEl('hvwFullBtn').textContent = on ? '⤡ Exit full screen' : '⤢ Full screen';
  }, (err) => console.error('Full screen state unknown:', err));
}

function _hvwToggleFullscreen() {
  _hvwIsFullscreen().then((on) => _hvwSetFullscreen(!on)).then(_hvwShowState)
    .catch((err) => console.error('Full screen failed:', err));
}

function _hvwPointerMoved() {
  document.body.classList.remove('hvw-idle');
  clearTimeout(_hvwIdleTimer);
  _hvwIdleTimer = setTimeout(() => document.body.classList.add('hvw-idle'), _HVW_IDLE_MS);
}

function _hvwTogglePlay() {
  const video = _hvwEl('hvwVideo');
  if (video.paused || video.ended) {
    const started = video.play();
    if (started) started.catch((err) => console.error('Help video could not play:', err));
  } else {
    video.pause();
  }
}

function _hvwKeydown(e) {
  if (e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
  const video = _hvwEl('hvwVideo');
  if (e.key === 'f' || e.key === 'F') {
    _hvwToggleFullscreen();
  } else if (e.key === 'Escape') {
    _hvwSetFullscreen(false).then(_hvwShowState).catch((err) => console.error('Full screen failed:', err));
  } else if (e.key === ' ' && e.target !== video) {
    // Also on the focused button: Space plays and pauses here, Enter presses the button.
    _hvwTogglePlay();
  } else {
    return;
  }
  e.preventDefault();
}

function _hvwStart() {
  const query = new URLSearchParams(window.location.search);
  const title = query.get('title');
  if (title) document.title = title;
  const start = Number(query.get('t'));
  const video = _hvwEl('hvwVideo');
  if (Number.isFinite(start) && start > 0) {
    video.addEventListener('loadedmetadata', () => { video.currentTime = start; }, { once: true });
  }
  const src = query.get('src');
  if (src) video.src = src;

  _hvwEl('hvwFullBtn').addEventListener('click', _hvwToggleFullscreen);
  document.addEventListener('keydown', _hvwKeydown);
  document.addEventListener('pointermove', _hvwPointerMoved);
  // Also when the title bar's own button or the window manager changes full screen.
  window.addEventListener('resize', _hvwShowState);
  document.addEventListener('fullscreenchange', _hvwShowState);
  _hvwPointerMoved();
  _hvwShowState();
}

_hvwStart();
