// Playback indicators of the automation: a ghost dot under every automated control (effect panels
// and parameter panel mirrors), the header drawings at the live values, the playhead on the
// automation canvas, and the feed of pop-out windows (progress, stop, a compact waveform).

var AUTOM_WF_SNAPSHOT_COLS = 8192; // columns of the waveform snapshot sent to pop-outs
var AUTOM_GHOST_STEPS = 2000;      // ghost positions are quantised to 1/2000 of the track
var AUTOM_GHOST_PREFIXES = ['automGhost-', 'automPanelGhost-']; // ghost id prefixes: effect panel, parameter panel
var _automLastProgress = 0;        // the last playback progress passed in, 0..1
var _automGhostsActive = false;    // true from the first ghost update until stop
var _automGhostKeys = null;        // non-alias keys in registry order, computed once
var _automGhostCache = {};         // key -> ghost entry (_automGhostEntry), created lazily
var _automGhostsInited = false;    // the effect-panel ghosts have been inserted
var _automSnapshotSent = undefined; // the buffer the last snapshot was sent for (undefined: none sent)
var _automSigMarks = {};           // signature group -> marked this frame
var _automSigSavedEls = [];        // controls moved for this frame's drawings
var _automSigSavedValues = [];     // and their own values
// Reverb lanes whose names do not say their module (the IR lanes start with "ir").
var _AUTOM_SIG_REVERB_KEYS = ['decay', 'reverseBuild', 'buildShape', 'density', 'preDelay', 'diffusion', 'reverbMod',
  'highDamp', 'lowDamp', 'reverbMix'];

// ---- Ghost elements and their cache -----------------------------------------------------------

function _automGhostKeyList() {
  if (!_automGhostKeys) _automGhostKeys = _AUTOM_PARAM_LIST.slice();
  return _automGhostKeys;
}

// One ghost of a key: shown 1 shown, 0 hidden, -1 unknown; pos the last written position in 1/2000,
// -1 unknown; looked false until the element is looked up (again after the ghosts are inserted, or
// the panel rebuilt).
function _automGhostSlot(prefix) {
  return { prefix, el: null, dot: null, shown: -1, pos: -1, looked: false };
}

function _automGhostEntry(key) {
  let c = _automGhostCache[key];
  if (!c) {
    c = { slots: AUTOM_GHOST_PREFIXES.map(_automGhostSlot), group: _automSigGroupOf(key) };
    _automGhostCache[key] = c;
  }
  for (let i = 0; i < c.slots.length; i++) {
    const s = c.slots[i];
    if (s.looked) continue;
    s.looked = true;
    s.el = document.getElementById(s.prefix + key);
    s.dot = s.el ? s.el.firstElementChild : null;
    s.shown = -1;
    s.pos = -1;
  }
  return c;
}

// Forgets what a key's ghosts show, so the next pass writes everything again.
function _automGhostForget(c) {
  for (const s of c.slots) {
    s.shown = -1;
    s.pos = -1;
  }
}

// The ghosts of one kind (index into AUTOM_GHOST_PREFIXES) are to be looked up again.
function _automGhostRelook(kind) {
  for (const key in _automGhostCache) _automGhostCache[key].slots[kind].looked = false;
}

// Other code wrote ghost styles directly (stop, a settings restore): the next pass writes all again.
function _automForgetGhostStyles() {
  for (const key in _automGhostCache) _automGhostForget(_automGhostCache[key]);
}

function _automMakeGhost(id) {
  const wrap = document.createElement('div');
  wrap.id = id;
  wrap.className = 'autom-ghost-wrap';
  wrap.style.display = 'none';
  const dot = document.createElement('div');
  dot.className = 'autom-ghost-dot';
  wrap.appendChild(dot);
  return wrap;
}

// Once at start-up: a ghost after every lane's control, and the window events.
function _initAutomGhosts() {
  if (_automGhostsInited) return;
  _automGhostsInited = true;
  for (const key of _automGhostKeyList()) {
    const ctrl = document.getElementById(_ghostSliderId(key));
    if (!ctrl || document.getElementById('automGhost-' + key)) continue;
    ctrl.insertAdjacentElement('afterend', _automMakeGhost('automGhost-' + key));
  }
  _automGhostRelook(0);
  _automListenWindowEvents();
}

// After each parameter panel rebuild: a ghost after every mirror, placed at once while playing.
function _initAutomPanelGhosts() {
  _automGhostRelook(1);
  for (const mirror of document.querySelectorAll('#automParamPanel .autom-pp-slider')) {
    const key = mirror.id.slice(AUTOM_MIRROR_PREFIX.length);
    const id = 'automPanelGhost-' + key;
    const old = document.getElementById(id);
    if (old) old.remove();
    mirror.insertAdjacentElement('afterend', _automMakeGhost(id));
  }
  if (_automGhostsActive) {
    _updateAutomGhosts(_automLastProgress);
  } else {
    for (const mirror of document.querySelectorAll('#automParamPanel .autom-pp-slider')) {
      _automPlaceStoppedGhost(mirror.id.slice(AUTOM_MIRROR_PREFIX.length), 'automPanelGhost-');
    }
  }
}

// ---- Per-frame pass ---------------------------------------------------------------------------

function _automGhostWrite(c, q) {
  for (let i = 0; i < c.slots.length; i++) {
    const s = c.slots[i];
    if (!s.el) continue;
    if (s.shown !== 1) { s.el.style.display = ''; s.shown = 1; }
    if (s.pos !== q) { s.dot.style.left = (q / 20) + '%'; s.pos = q; }
  }
}

function _automGhostHide(c) {
  for (let i = 0; i < c.slots.length; i++) {
    const s = c.slots[i];
    if (s.el && s.shown !== 0) { s.el.style.display = 'none'; s.shown = 0; }
  }
}

// One frame at playback progress 0..1: nothing allocated per key, styles written only on change.
function _updateAutomGhosts(progress) {
  _automLastProgress = progress;
  _automGhostsActive = true;
  _playEmit('vlm:autom-progress', progress);
  const keys = _automGhostKeyList();
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const c = _automGhostEntry(key);
    if (!c.slots[0].el && !c.slots[1].el) continue;
    if (automEnabled[key]) {
      const y = getAutomEnvValue(key, progress);
      _automGhostWrite(c, Math.round(_automYToSliderFrac(key, y) * AUTOM_GHOST_STEPS));
      if (key === 'vowelPos') {
        try { drawVowelFormantCurve(y * 4); } catch (err) { console.error('vowel curve:', err); }
      }
    } else {
      _automGhostHide(c);
    }
  }
}

// A stopped ghost: shown at the last progress when its lane is enabled (so panels keep their
// height), else hidden.
function _automPlaceStoppedGhost(key, prefix) {
  const wrap = document.getElementById(prefix + key);
  if (!wrap) return;
  if (!automEnabled[key]) {
    wrap.style.display = 'none';
    return;
  }
  wrap.style.display = '';
  const y = getAutomEnvValue(key, _automLastProgress);
  if (wrap.firstElementChild) wrap.firstElementChild.style.left = (_automYToSliderFrac(key, y) * 100) + '%';
}

function _hideAutomGhosts() {
  _automGhostsActive = false;
  _automForgetGhostStyles();
  _playEmit('vlm:autom-stop', null);
  for (const key of _automGhostKeyList()) {
    for (const prefix of AUTOM_GHOST_PREFIXES) _automPlaceStoppedGhost(key, prefix);
  }
  _automGuardedDraw(() => drawVowelFormantCurve());
  _vlmDrawPanelSignatures();
  _automGuardedDraw(() => _sfDrawBandDisplay());
}

// One lane's ghosts after its automation was switched on or off.
function _refreshGhostForParam(key) {
  const target = _automResolveAlias(key);
  const c = _automGhostCache[target];
  if (c) _automGhostForget(c);
  for (const prefix of AUTOM_GHOST_PREFIXES) _automPlaceStoppedGhost(target, prefix);
}

// ---- Live header drawings ---------------------------------------------------------------------

// The effect panel whose header drawing a lane moves (a key of VLM_PANEL_SIGNATURES), or null.
function _automSigGroupOf(key) {
  const starts = (p) => key.startsWith(p);
  if (starts('grain') || key === 'granularMix') return 'granular';
  if (starts('comb')) return 'comb';
  if (starts('shimmer')) return 'shimmer';
  if (starts('distortion')) return 'distortion';
  if (starts('chorus')) return 'chorus';
  if (starts('ring')) return 'ringmod';
  if (starts('vowel')) return 'vowelfilter';
  if (starts('bode')) return 'bodeshift';
  if (starts('ultra') || starts('hyper')) return 'hypercomb';
  if (starts('sf')) return 'spectralfreeze';
  if (starts('delay') || key === 'feedback' || key === 'pingPong') return 'delay';
  if (key === 'pitch' || key === 'timeStretch' || starts('pitch')) return 'pitch';
  if (['hpf', 'lpf', 'hpfResonance', 'lpfResonance'].includes(key) || starts('filter')) return 'filters';
  if (_AUTOM_SIG_REVERB_KEYS.includes(key) || starts('ir')) return 'reverb';
  return null;
}

function _automGuardedDraw(fn) {
  try { fn(); } catch (err) { console.error('automation drawing:', err); }
}

// The control value a lane's level y stands for.
function _automLiveControlValue(key, y, el) {
  const d = _AUTOM_DISPLAY[key];
  if (d && d.toSlider) return d.toSlider(y);
  if (d) return d.toDisplay(y);
  const min = _automControlBound(el, 'min', 0);
  const max = _automControlBound(el, 'max', 100);
  return min + y * (max - min);
}

// One frame of header drawings at the live values: each enabled lane's control is moved for the
// drawings only and set back after them.
function _updateSigGraphicsLive(progress) {
  const keys = _automGhostKeyList();
  let any = false;
  for (let i = 0; i < keys.length && !any; i++) any = !!automEnabled[keys[i]];
  if (!any) return;
  for (const g in _automSigMarks) _automSigMarks[g] = false;
  let saved = 0;
  try {
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      if (!automEnabled[key]) continue;
      const c = _automGhostEntry(key);
      if (c.group) _automSigMarks[c.group] = true;
      const el = document.getElementById(_ghostSliderId(key));
      if (!el) continue;
      _automSigSavedEls[saved] = el;
      _automSigSavedValues[saved] = el.value;
      saved++;
      el.value = String(_automLiveControlValue(key, getAutomEnvValue(key, progress), el));
    }
    for (const group in VLM_PANEL_SIGNATURES) {
      if (!_automSigMarks[group]) continue;
      _vlmDrawSignature(VLM_PANEL_SIGNATURES[group]);
      if (group === 'spectralfreeze') _automGuardedDraw(() => _sfDrawBandDisplay());
    }
  } finally {
    for (let i = 0; i < saved; i++) {
      _automSigSavedEls[i].value = _automSigSavedValues[i];
      _automSigSavedEls[i] = null;
    }
  }
}

// ---- Canvas playhead --------------------------------------------------------------------------

// Progress of the audio clock over the timeline, or null when nothing plays.
function _automClockProgress(D) {
  const p = typeof _playback !== 'undefined' ? _playback : null;
  if (!p || p.startTime === null || p.startTime === undefined || typeof audioContext === 'undefined' || !audioContext) {
    return null;
  }
  const elapsed = audioContext.currentTime - p.startTime;
  if (p.source && p.source.loop && p.side === 'processed') return (((elapsed % D) + D) % D) / D;
  return Math.min(1, Math.max(0, elapsed / D));
}

// One frame of the playhead on the overlay; returns the line's x in CSS px, or null when none is drawn.
function _drawAutomPlayhead(progress) {
  const overlay = document.getElementById('automOverlay');
  if (!overlay) return null;
  const ctx = overlay.getContext('2d');
  if (!ctx) return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, overlay.width, overlay.height);
  const D = _automTimelineSeconds();
  if (!(D > 0)) return null;
  let p = typeof progress === 'number' && Number.isFinite(progress) ? progress : _automClockProgress(D);
  if (p === null) return null;
  const elapsed = p * D;
  const g = _automGeom();
  const x = _automXToPx(_loopSyncT(p), g);
  if (x < -2 || x > g.W + 2) return null;
  ctx.setTransform(overlay.width / g.W, 0, 0, overlay.height / g.H, 0, 0);
  const glow = ctx.createLinearGradient(x - 14, 0, x + 14, 0);
  glow.addColorStop(0, 'rgba(255,255,255,0)');
  glow.addColorStop(0.5, 'rgba(255,255,255,0.07)');
  glow.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.fillStyle = glow;
  ctx.fillRect(x - 14, 0, 28, g.H);
  _playStrokeMarker(overlay, x, 'rgba(255,255,255,0.88)', 1.5, 'rgba(255,255,255,0.88)', 8);
  const text = elapsed.toFixed(2) + 's';
  ctx.font = 'bold 9px sans-serif';
  const tw = ctx.measureText(text).width + 8;
  const left = x + 5 + tw > g.W ? x - 5 - tw : x + 5;
  ctx.fillStyle = 'rgba(10,8,20,0.78)';
  ctx.beginPath();
  if (typeof ctx.roundRect === 'function') ctx.roundRect(left, 3, tw, 13, 6);
  else ctx.rect(left, 3, tw, 13);
  ctx.fill();
  ctx.fillStyle = 'rgba(255,255,255,0.92)';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, left + 4, 9.5);
  ctx.beginPath();
  ctx.moveTo(x - 2.5, 0);
  ctx.lineTo(x + 2.5, 0);
  ctx.lineTo(x, 5);
  ctx.closePath();
  ctx.fill();
  return x;
}

// ---- Pop-out feed -----------------------------------------------------------------------------

// The waveform snapshot of a buffer: per column the minimum and maximum of the louder channel.
// Scanned afresh, not through the waveform's peak cache: that holds one column count per buffer,
// and taking it over would make the waveform view scan the buffer again.
function _automWaveformSnapshot(buffer) {
  const cols = AUTOM_WF_SNAPSHOT_COLS;
  const src = _wfScanPeaks(buffer, cols, 'mix');
  const peaks = new Array(2 * cols);
  for (let i = 0; i < 2 * cols; i++) peaks[i] = Math.round(src[i] * 32767);
  return { peaks, cols, bufDur: buffer.duration, totalDur: _automTimelineSeconds() };
}

// Sends the snapshot when the buffer changed since the last one sent, or when forced.
function _automEmitWaveformSnapshot(buffer, force) {
  if (_automInPopOut() || typeof isHost === 'undefined' || !isHost) return;
  const b = buffer || null;
  if (!force && b === _automSnapshotSent) return;
  _automSnapshotSent = b;
  _playEmit('vlm:autom-waveform', b ? _automWaveformSnapshot(b) : null);
}

// A snapshot as received, or null when it is not one.
function _automCheckSnapshot(s) {
  if (!s || typeof s !== 'object') return null;
  const cols = s.cols;
  if (!Number.isInteger(cols) || cols <= 0 || !Array.isArray(s.peaks) || s.peaks.length !== 2 * cols) return null;
  if (!(Number.isFinite(s.bufDur) && s.bufDur >= 0) || !(Number.isFinite(s.totalDur) && s.totalDur > 0)) return null;
  return { peaks: s.peaks, cols, bufDur: s.bufDur, totalDur: s.totalDur };
}

function _automPopoutClearOverlay() {
  const overlay = document.getElementById('automOverlay');
  const ctx = overlay ? overlay.getContext('2d') : null;
  if (!ctx) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, overlay.width, overlay.height);
}

// Main window: answers snapshot requests. Pop-out: follows the main window's playback and
// waveform, then asks once for a snapshot.
function _automListenWindowEvents() {
  if (typeof isHost === 'undefined' || !isHost || !window.vlmHost || !window.vlmHost.event) return;
  const ev = window.vlmHost.event;
  const fail = (err) => console.error('automation window events:', err);
  if (!_automInPopOut()) {
    Promise.resolve(ev.listen('vlm:autom-waveform-request', () => {
      _automEmitWaveformSnapshot(_automBackdropBuffer() || null, true);
    })).catch(fail);
    return;
  }
  Promise.all([
    ev.listen('vlm:autom-progress', (e) => {
      const p = e ? e.payload : null;
      if (typeof p !== 'number' || !Number.isFinite(p)) return;
      _updateAutomGhosts(p);
      _drawAutomPlayhead(p);
    }),
    ev.listen('vlm:autom-stop', () => {
      _hideAutomGhosts();
      _automPopoutClearOverlay();
    }),
    ev.listen('vlm:autom-waveform', (e) => {
      _automChildWaveform = _automCheckSnapshot(e ? e.payload : null);
      drawAutomCanvas();
    }),
  ]).then(() => ev.emit('vlm:autom-waveform-request', null)).catch(fail);
}
