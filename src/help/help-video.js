// Help: the welcome-tour player (a card over the editor that can shrink to a corner, fill the
// window, go to Picture-in-Picture, open in the browser or move into a window of its own), the
// first-launch tour over the preferences card, and the links to the product website. The video is
// streamed from the update storage, never shipped with the program.

var _INTRO_VIDEO_URL = vlmAppInfo.updateStorage ? vlmAppInfo.updateStorage + '/help/welcome-tour.mp4' : '';
// The player's videos; one without an address is left out, so the counter and arrows count real ones.
var _HELP_VIDEOS = [
  { title: 'Welcome Tour', desc: 'Preferences, Vorlith Mode, a quick look at Advanced Mode and presets.', url: _INTRO_VIDEO_URL },
].filter((v) => !!v.url);

var _helpVideoIdx = 0;             // index in _HELP_VIDEOS of the video in the player
var _helpScrubbing = false;        // a scrub drag is under way: playback does not move the bar
var _helpScrubStart = 0;           // the bar's value when the drag began (a release without a move)
var _helpVolBeforeMute = 1;        // the volume before muting (0..1), restored by unmuting
var _helpPipActive = false;        // the video plays in a Picture-in-Picture window
var _helpOnClose = null;           // one-shot callback run when the player closes
var _helpVideoWindow = null;       // handle of the video window while it exists, else null
var _helpVideoWindowOpening = false; // a video window is being created
var _helpWatchingWindows = false;  // the window-destroyed listener is registered
var _helpEventsAttached = false;   // the player's events are attached (once)
var _helpMiniDrag = null;          // { id, dx, dy } while the mini card is dragged by its header
var _helpBackdropPress = false;    // the last press started on the backdrop itself
var _HELP_SKIP_S = 10;             // seconds moved by the skip buttons and keys
var _HELP_WINDOW_LABEL = 'vlm-help-video';

// ---- pure helpers -------------------------------------------------------------------------------

// m:ss; "0:00" for a time that is not a finite, non-negative number.
function _helpFmtTime(seconds) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '0:00';
  const whole = Math.floor(seconds);
  const s = whole % 60;
  return Math.floor(whole / 60) + ':' + (s < 10 ? '0' : '') + s;
}

function _helpVolumeIcon(volume) {
  if (!(volume > 0)) return '🔇';
  return volume < 0.5 ? '🔉' : '🔈';
}

// The address of the video window's page for a video at a time (whole seconds).
function _helpVideoWindowUrl(src, seconds, title) {
  const t = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return '/help-video.html?src=' + encodeURIComponent(src) + '&t=' + t + '&title=' + encodeURIComponent('VLM: ' + title);
}

// ---- links --------------------------------------------------------------------------------------

function _vlmOpenWeb(path) {
  return _vlmOpenExternal(vlmAppInfo.website + '/' + String(path || '').replace(/^\/+/, ''));
}

// The support page, optionally at an anchor ("faq" and "#faq" alike).
function _vlmOpenSupport(hash) {
  const anchor = typeof hash === 'string' ? hash.replace(/^#/, '') : '';
  return _vlmOpenWeb('support.html' + (anchor ? '#' + anchor : ''));
}

// ---- building -----------------------------------------------------------------------------------

function _helpButton(id, cls, text, title, onClick) {
  const btn = vlmMakeButton(cls, text, title, onClick);
  btn.type = 'button';
  if (id) btn.id = id;
  return btn;
}

function _helpRange(id, min, max, step, value, title) {
  const input = document.createElement('input');
  input.type = 'range';
  input.id = id;
  input.min = String(min);
  input.max = String(max);
  input.step = String(step);
  input.value = String(value);
  input.title = title;
  return input;
}

// Builds the overlay and its card once: header, video, scrub row, buttons, volume row.
function _helpEnsureDom() {
  let overlay = document.getElementById('helpVideoOverlay');
  if (overlay) return overlay;
  overlay = vlmMakeEl('div', 'help-video-overlay');
  overlay.id = 'helpVideoOverlay';
  const card = vlmMakeEl('div', 'help-video-card');
  card.id = 'helpVideoCard';
  card.setAttribute('role', 'dialog');
  card.setAttribute('aria-labelledby', 'helpVideoCardTitle');

  const header = vlmMakeEl('div', 'help-video-header');
  header.id = 'helpVideoHeader';
  const heading = vlmMakeEl('div', 'help-video-heading');
  heading.append(vlmMakeEl('span', 'help-video-label', 'User Manual'));
  const title = vlmMakeEl('span', 'help-video-title');
  title.id = 'helpVideoCardTitle';
  heading.appendChild(title);
  const counter = vlmMakeEl('span', 'help-video-counter');
  counter.id = 'helpVideoCounter';
  header.append(heading, counter,
    _helpButton('helpMiniBtn', 'help-video-hbtn', '⤡', 'Shrink to a corner so you can use the app while it plays', () => _helpSetMini(!_helpIsMini())),
    _helpButton('helpCloseBtn', 'help-video-hbtn help-video-close', '✕', 'Close', () => _closeHelpVideo()));

  const video = document.createElement('video');
  video.id = 'helpVideoEl';
  video.preload = 'metadata';
  video.playsInline = true;
  video.setAttribute('playsinline', '');
  const stage = vlmMakeEl('div', 'help-video-stage');
  stage.appendChild(video);

  const scrubRow = vlmMakeEl('div', 'help-video-scrub');
  const now = vlmMakeEl('span', 'help-video-time', '0:00');
  now.id = 'helpVideoTimeNow';
  const dur = vlmMakeEl('span', 'help-video-time', '0:00');
  dur.id = 'helpVideoTimeDur';
  scrubRow.append(now, _helpRange('helpScrubBar', 0, 100, 0.1, 0, 'Seek'), dur);

  const buttons = vlmMakeEl('div', 'help-video-buttons');
  buttons.append(
    _helpButton('helpBackBtn', 'help-video-btn', '↺ 10', 'Back 10 seconds', () => _helpSkip(-_HELP_SKIP_S)),
    _helpButton('helpPrevBtn', 'help-video-btn', '⏮', 'Previous video', () => _helpGo(-1)),
    _helpButton('helpPlayBtn', 'help-video-btn help-video-play', '▶', 'Play / Pause', () => _helpTogglePlay()),
    _helpButton('helpNextBtn', 'help-video-btn', '⏭', 'Next video', () => _helpGo(1)),
    _helpButton('helpFwdBtn', 'help-video-btn', '10 ↻', 'Forward 10 seconds', () => _helpSkip(_HELP_SKIP_S)));

  const volRow = vlmMakeEl('div', 'help-video-vol');
  volRow.append(
    _helpButton('helpVolIcon', 'help-video-hbtn', '🔈', 'Mute / Unmute', () => _helpToggleMute()),
    _helpRange('helpVolSlider', 0, 1, 0.02, 1, 'Volume'),
    _helpButton('helpPipBtn', 'help-video-sbtn', 'PiP', 'Picture in Picture: watch while you work', () => _helpTogglePip()),
    _helpButton('helpBrowserBtn', 'help-video-sbtn', 'Browser', 'Open video in browser. Watch alongside the app', () => _helpOpenInBrowser()),
    _helpButton('helpPopOutBtn', 'help-video-sbtn', 'Pop out', 'Open in its own window: drag it to any display and go full screen there', () => _helpPopOut()),
    _helpButton('helpFillBtn', 'help-video-sbtn', '⛶', 'Fill the window (Esc to shrink)', () => _helpToggleFill()));

  card.append(header, stage, scrubRow, buttons, volRow);
  overlay.appendChild(card);
  document.body.appendChild(overlay);
  return overlay;
}

// ---- the player ---------------------------------------------------------------------------------

function _helpVideo() { return document.getElementById('helpVideoEl'); }
function _helpIsMini() { return _helpEnsureDom().classList.contains('mini'); }

function _helpSetPlayIcon(playing) {
  document.getElementById('helpPlayBtn').textContent = playing ? '⏸' : '▶';
}

function _helpShowVolume(volume) {
  document.getElementById('helpVolSlider').value = String(volume);
  document.getElementById('helpVolIcon').textContent = _helpVolumeIcon(volume);
}

function _helpOpenOverlayShown() {
  const overlay = document.getElementById('helpVideoOverlay');
  return !!overlay && overlay.classList.contains('active');
}

// Opens video idx in the player (the menu closes first).
function _openHelpVideo(idx, e) {
  if (typeof _projCloseMenu === 'function') _projCloseMenu();
  const i = Math.trunc(Number(idx)) || 0;
  const entry = _HELP_VIDEOS[i];
  if (!entry) return;
  const overlay = _helpEnsureDom();
  _helpAttachEvents();
  _helpVideoIdx = i;
  _helpScrubbing = false;
  const video = _helpVideo();
  video.preload = 'metadata';
  video.src = entry.url;
  video.volume = 1;
  video.muted = false;
  document.getElementById('helpVideoCardTitle').textContent = entry.title;
  document.getElementById('helpVideoTimeNow').textContent = '0:00';
  document.getElementById('helpVideoTimeDur').textContent = '0:00';
  document.getElementById('helpScrubBar').value = '0';
  _helpSetPlayIcon(false);
  _helpShowVolume(1);
  document.getElementById('helpVideoCounter').textContent = (i + 1) + ' / ' + _HELP_VIDEOS.length;
  document.getElementById('helpPrevBtn').disabled = i <= 0;
  document.getElementById('helpNextBtn').disabled = i >= _HELP_VIDEOS.length - 1;
  overlay.classList.add('active');
}

function _closeHelpVideo() {
  const overlay = document.getElementById('helpVideoOverlay');
  if (!overlay) return;
  overlay.classList.remove('active', 'expanded');
  _helpSetMini(false);
  const done = _helpOnClose;
  _helpOnClose = null;
  if (done) done();
  // The Picture-in-Picture window keeps playing; it unloads when the user comes back from it.
  if (!_helpPipActive) _helpUnload();
}

function _helpUnload() {
  const video = _helpVideo();
  if (!video) return;
  video.pause();
  video.removeAttribute('src');
  video.load();
  _helpScrubbing = false;
}

function _helpGo(delta) {
  const i = _helpVideoIdx + delta;
  if (i >= 0 && i < _HELP_VIDEOS.length) _openHelpVideo(i);
}

function _helpTogglePlay() {
  const video = _helpVideo();
  if (!video.getAttribute('src')) return;
  if (video.paused || video.ended) {
    const started = video.play();
    if (started) started.catch((err) => { if (err && err.name !== 'AbortError') _helpSetPlayIcon(false); });
  } else {
    video.pause();
  }
}

function _helpSkip(seconds) {
  const video = _helpVideo();
  const duration = Number.isFinite(video.duration) ? video.duration : 0;
  video.currentTime = _vlmClamp(video.currentTime + seconds, 0, duration);
  _helpShowTime();
}

function _helpShowTime() {
  const video = _helpVideo();
  document.getElementById('helpVideoTimeNow').textContent = _helpFmtTime(video.currentTime);
  if (!_helpScrubbing && video.duration > 0 && Number.isFinite(video.duration)) {
    document.getElementById('helpScrubBar').value = String(video.currentTime / video.duration * 100);
  }
}

function _helpSetVolume(volume) {
  const video = _helpVideo();
  const v = _vlmFinite(volume) ? _vlmClamp(volume, 0, 1) : 1;
  video.volume = v;
  video.muted = v === 0;
  _helpShowVolume(v);
}

function _helpToggleMute() {
  const video = _helpVideo();
  if (video.muted || video.volume === 0) {
    const back = _helpVolBeforeMute > 0 ? _helpVolBeforeMute : 1;
    video.muted = false;
    video.volume = back;
    _helpShowVolume(back);
  } else {
    _helpVolBeforeMute = video.volume;
    video.muted = true;
    _helpShowVolume(0);
  }
}

function _helpToggleFill() {
  _helpEnsureDom().classList.toggle('expanded');
}

function _helpSetMini(on) {
  const overlay = _helpEnsureDom();
  const card = document.getElementById('helpVideoCard');
  const btn = document.getElementById('helpMiniBtn');
  overlay.classList.toggle('mini', on);
  _helpMiniDrag = null;
  if (on) {
    overlay.classList.remove('expanded');
    btn.textContent = '⤢';
    btn.title = 'Back to full size';
  } else {
    // Back to the docked place.
    card.style.left = '';
    card.style.top = '';
    card.style.right = '';
    card.style.bottom = '';
    btn.textContent = '⤡';
    btn.title = 'Shrink to a corner so you can use the app while it plays';
  }
}

// Places the mini card at (left, top), kept whole inside the window.
function _helpPlaceMini(left, top) {
  const card = document.getElementById('helpVideoCard');
  const w = card.offsetWidth;
  const h = card.offsetHeight;
  card.style.left = _vlmClamp(left, 0, Math.max(0, window.innerWidth - w)) + 'px';
  card.style.top = _vlmClamp(top, 0, Math.max(0, window.innerHeight - h)) + 'px';
  card.style.right = 'auto';
  card.style.bottom = 'auto';
}

function _helpHeaderDown(e) {
  if (!_helpIsMini() || e.button !== 0 || (e.target instanceof Element && e.target.closest('button'))) return;
  const card = document.getElementById('helpVideoCard');
  const r = card.getBoundingClientRect();
  _helpMiniDrag = { id: e.pointerId, dx: e.clientX - r.left, dy: e.clientY - r.top };
  e.currentTarget.setPointerCapture(e.pointerId);
  e.preventDefault();
}

function _helpHeaderMove(e) {
  if (!_helpMiniDrag || e.pointerId !== _helpMiniDrag.id) return;
  _helpPlaceMini(e.clientX - _helpMiniDrag.dx, e.clientY - _helpMiniDrag.dy);
}

function _helpHeaderUp(e) {
  if (_helpMiniDrag && e.pointerId === _helpMiniDrag.id) _helpMiniDrag = null;
}

function _helpTogglePip() {
  const video = _helpVideo();
  if (!document.pictureInPictureEnabled || typeof video.requestPictureInPicture !== 'function') {
    adAlert('Picture in Picture is not supported in this browser.');
    return;
  }
  if (document.pictureInPictureElement) {
    document.exitPictureInPicture().catch((err) => console.error('PiP exit failed:', err));
    return;
  }
  video.requestPictureInPicture().catch((err) => console.error('PiP request failed:', err));
}

function _helpPipEntered() {
  _helpPipActive = true;
  document.getElementById('helpPipBtn').classList.add('pip-active');
  _helpEnsureDom().classList.add('pip-away');
}

function _helpPipLeft() {
  _helpPipActive = false;
  document.getElementById('helpPipBtn').classList.remove('pip-active');
  _helpEnsureDom().classList.remove('pip-away');
  // Closed while away: nothing shows the video any more.
  if (!_helpOpenOverlayShown()) _helpUnload();
}

function _helpCurrentEntry() {
  return _HELP_VIDEOS[_helpVideoIdx] || null;
}

function _helpOpenInBrowser() {
  const entry = _helpCurrentEntry();
  if (entry) _vlmOpenExternal(entry.url);
}

function _helpWatchVideoWindow() {
  if (_helpWatchingWindows || !window.vlmHost.window.onDestroyed) return;
  _helpWatchingWindows = true;
  window.vlmHost.window.onDestroyed((label) => {
    if (label === _HELP_WINDOW_LABEL) _helpVideoWindow = null;
  }).catch((err) => {
    _helpWatchingWindows = false;
    console.error('Help video window error:', err);
  });
}

// Moves the video into a window of its own at the current time, then closes the in-app player.
function _helpPopOut() {
  const entry = _helpCurrentEntry();
  if (!entry) return;
  const video = _helpVideo();
  const title = 'VLM: ' + entry.title;
  const url = _helpVideoWindowUrl(entry.url, video.currentTime, entry.title);
  if (!isHost) {
    window.open(url, '_blank', 'noopener,noreferrer');
  } else if (_helpVideoWindow) {
    _helpVideoWindow.setFocus().catch((err) => console.error('Help video window error:', err));
  } else if (!_helpVideoWindowOpening) {
    _helpWatchVideoWindow();
    _helpVideoWindowOpening = true;
    window.vlmHost.window.open({
      label: _HELP_WINDOW_LABEL, url, title, width: 960, height: 540, minWidth: 480, minHeight: 270,
    }).then((handle) => {
      _helpVideoWindow = handle || null;
    }, (err) => {
      _helpVideoWindow = null;
      console.error('Help video window error:', err);
    }).finally(() => { _helpVideoWindowOpening = false; });
  }
  _closeHelpVideo();
}

// Attaches the player's events, once.
function _helpAttachEvents() {
  if (_helpEventsAttached) return;
  _helpEventsAttached = true;
  const overlay = _helpEnsureDom();
  const video = _helpVideo();
  const bar = document.getElementById('helpScrubBar');
  const header = document.getElementById('helpVideoHeader');

  video.addEventListener('loadedmetadata', () => {
    document.getElementById('helpVideoTimeDur').textContent = _helpFmtTime(video.duration);
  });
  video.addEventListener('timeupdate', () => { if (!_helpScrubbing) _helpShowTime(); });
  video.addEventListener('play', () => _helpSetPlayIcon(true));
  video.addEventListener('pause', () => _helpSetPlayIcon(false));
  video.addEventListener('ended', () => {
    _helpSetPlayIcon(false);
    bar.value = '0';
  });
  video.addEventListener('enterpictureinpicture', _helpPipEntered);
  video.addEventListener('leavepictureinpicture', _helpPipLeft);

  const startScrub = () => { _helpScrubbing = true; _helpScrubStart = bar.value; };
  bar.addEventListener('pointerdown', startScrub);
  bar.addEventListener('touchstart', startScrub, { passive: true });
  bar.addEventListener('input', () => {
    const duration = Number.isFinite(video.duration) ? video.duration : 0;
    document.getElementById('helpVideoTimeNow').textContent = _helpFmtTime(Number(bar.value) / 100 * duration);
    // Keyboard steps on the focused bar come without a press.
    if (!_helpScrubbing) video.currentTime = Number(bar.value) / 100 * duration;
  });
  bar.addEventListener('change', () => {
    const duration = Number.isFinite(video.duration) ? video.duration : 0;
    if (duration > 0) video.currentTime = Number(bar.value) / 100 * duration;
    _helpScrubbing = false;
  });
  // A press released without moving brings no change event; the drag still ends.
  const endScrub = () => { if (_helpScrubbing && bar.value === _helpScrubStart) _helpScrubbing = false; };
  bar.addEventListener('pointerup', endScrub);
  bar.addEventListener('pointercancel', () => { _helpScrubbing = false; });
  bar.addEventListener('touchend', endScrub);

  document.getElementById('helpVolSlider').addEventListener('input', (e) => _helpSetVolume(Number(e.target.value)));

  header.addEventListener('pointerdown', _helpHeaderDown);
  header.addEventListener('pointermove', _helpHeaderMove);
  header.addEventListener('pointerup', _helpHeaderUp);
  header.addEventListener('pointercancel', _helpHeaderUp);
  window.addEventListener('resize', () => {
    const card = document.getElementById('helpVideoCard');
    if (_helpIsMini() && card.style.left) _helpPlaceMini(card.offsetLeft, card.offsetTop);
  });

  overlay.addEventListener('pointerdown', (e) => { _helpBackdropPress = e.target === overlay; });
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay && _helpBackdropPress) _closeHelpVideo();
    _helpBackdropPress = false;
  });
}

// The player's keys, ahead of the program's shortcuts (capture phase on the window): only while the
// full-size player is shown, no dialog is open and no text field has focus.
function _helpKeydown(e) {
  const overlay = document.getElementById('helpVideoOverlay');
  if (!overlay || !overlay.classList.contains('active') || overlay.classList.contains('mini')
    || overlay.classList.contains('pip-away')) return;
  // A key an earlier handler took (a dialog's Escape) is not the player's.
  if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
  if (document.querySelector('#adModal-overlay.active')) return;
  const focused = document.activeElement;
  if (focused && (focused.tagName === 'INPUT' || focused.tagName === 'TEXTAREA' || focused.isContentEditable)) return;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (key === 'Escape') {
    if (overlay.classList.contains('expanded')) overlay.classList.remove('expanded');
    else _closeHelpVideo();
  } else if (key === ' ' || key === 'k') {
    _helpTogglePlay();
  } else if (key === 'ArrowLeft' || key === 'j') {
    _helpSkip(-_HELP_SKIP_S);
  } else if (key === 'ArrowRight' || key === 'l') {
    _helpSkip(_HELP_SKIP_S);
  } else {
    return;
  }
  e.preventDefault();
  e.stopImmediatePropagation();
}

window.addEventListener('keydown', _helpKeydown, true);

// ---- first launch ---------------------------------------------------------------------------------

// The tour in a corner over the preferences card in its first-launch form. A video that cannot be
// loaded or decoded closes the player (once); the card stays.
function _runFirstLaunchIntro() {
  if (_vlmIsChildWindow()) return;
  if (!_INTRO_VIDEO_URL || !_HELP_VIDEOS.length) {
    _openPrefs(true);
    return;
  }
  _openHelpVideo(0);
  _helpSetMini(true);
  _openPrefs(true);
  const video = _helpVideo();
  let failed = false;
  const onError = () => {
    if (failed) return;
    failed = true;
    _closeHelpVideo();
  };
  video.addEventListener('error', onError);
  _helpOnClose = () => video.removeEventListener('error', onError);
  const started = video.play();
  // A refused autoplay leaves the first frame with the play button showing.
  if (started) started.catch(() => { if (!failed) _helpSetPlayIcon(false); });
}
