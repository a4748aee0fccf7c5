// The transport drawer fixed at the bottom of the window: the tab bar and body (drawer-tabs.js),
// the Transport pane's mini spectrum and scope, the position counter and play lights, the layouts
// for narrow windows, the shortcut tooltips, the page's bottom padding that keeps the end of the
// page clear of the drawer, and the Master Controls pane's groups. Also the edited marks on the
// Process and Re-process buttons, and the signal generator tab's mirror of Timing & Sync.

var _tdIsOpen = true;             // the drawer shows (class td-open on #transportDrawer)
var _tdPlayState = null;          // the play state last shown: 'original', 'processed' or null
var _tdCounterText = '';          // the counter text last shown, so an unchanged frame writes nothing
var _tdMeterFrames = 0;           // frames of the mini-meter loop since start-up
var _tdMeterData = null;          // {time, freq}: byte arrays reused by the mini meters, sized by the analyser
var _tdCanvasTimer = 0;           // pending re-measure of the mini meters' canvases
var _tdPadTimer = 0;              // pending bottom-padding update after a layout class changed
var _editDirty = false;           // settings changed since the last render
var _reprocessDirty = false;      // settings changed while the result is a re-process stack
var _TD_COMPACT_PX = 700;         // drawer narrower than this: td-compact ...
var _TD_ICON_PX = 480;            // ... and narrower than this: td-icon-only
var _TD_MC_FULL_PX = 1550;        // Master Controls pane narrower than this: mc-compact ...
var _TD_MC_COMPACT_PX = 1100;     // ... than this: mc-icon-only ...
var _TD_MC_ICON_PX = 820;         // ... than this: mc-dial-hide
var _TD_MC_SPAN_PX = 1100;        // the pane widths over which the spacing grows from tight to full
var _TD_LAYOUT_SETTLE_MS = 60;    // after a size change, the canvases and the padding follow this much later
var _TD_PAD_EXTRA_PX = 8;         // clear space kept between the page's end and the drawer
var _TD_IDLE_EVERY = 20;          // idle meters repaint every 20th frame (about 3 per second)
var _TD_BPM_BEATS = 4;            // the counter's bars are 4/4
var _SG2_VALUES = ['bpm', 'tailLength', 'silenceTail', 'bpmInput'];           // mirrored values
var _SG2_TEXTS = ['bpmValue', 'tailLengthValue', 'silenceTailValue'];          // mirrored readouts
var _SG2_BPM_MIN = 60;
var _SG2_BPM_MAX = 300;

// The labels split at their first space, so that the narrow layouts can show the icon alone.
var _TD_SPLIT_LABELS = ['playProcessedBtn', 'processBtn', 'reprocessBtn', 'exportBtn', 'exportBtn44', 'exportBtn96',
  'normaliseBtn'];

// Shortcut tooltips: selector, text (two spaces before the key, as the shortcut list shows them).
var _TD_TIPS = [
  ['#playOriginalBtn', 'Play Original  [O]'],
  ['#playProcessedBtn', 'Play Processed  [Space]'],
  ['#abCompareBtn', 'A/B Compare  [A]'],
  ['#loopPlaybackBtn', 'Toggle Loop  [L]'],
  ['#processBtn', 'Process Audio  [P]'],
  ['#reprocessBtn', 'Re-process  [R]'],
  ['#undoReprocessBtn', 'Undo re-process  [Z]'],
  ['#redoReprocessBtn', 'Redo re-process  [Ctrl+Y]'],
  ['#reverseBtn', 'Reverse  [V]'],
  ['#exportBtn', 'Export 48kHz  [E]'],
  ['#exportBtn44', 'Export 44.1kHz  [Shift+E]'],
  ['#exportBtn96', 'Export 96kHz'],
  ['#normaliseBtn', 'Normalise to −1 dBFS'],
  ['#normaliseBtnDrw', 'Normalise to −1 dBFS'],
];

// ---- Pure helpers -------------------------------------------------------------------------------

// The counter's parts for t seconds at a tempo: "m:ss.mmm", and bar and beat in 4/4 (null without
// a tempo).
function _tdCounterParts(seconds, bpm) {
  const t = Math.max(0, Number(seconds) || 0);
  const ms = Math.floor(t * 1000);
  const time = Math.floor(ms / 60000) + ':' + String(Math.floor(ms / 1000) % 60).padStart(2, '0') + '.' +
    String(ms % 1000).padStart(3, '0');
  if (!(bpm > 0)) return { time, bar: null, beat: null };
  const beats = t * bpm / 60;
  return { time, bar: Math.floor(beats / _TD_BPM_BEATS) + 1, beat: Math.floor(beats % _TD_BPM_BEATS) + 1 };
}

// The drawer's layout class for its width, '' when wide enough.
function _tdLayoutClass(w) {
  if (w < _TD_ICON_PX) return 'td-icon-only';
  if (w < _TD_COMPACT_PX) return 'td-compact';
  return '';
}

// The Master Controls pane's layout for its width: its class ('' when wide enough) and spacing in px.
function _tdMasterLayout(w) {
  let cls = '';
  if (w < _TD_MC_ICON_PX) cls = 'mc-dial-hide';
  else if (w < _TD_MC_COMPACT_PX) cls = 'mc-icon-only';
  else if (w < _TD_MC_FULL_PX) cls = 'mc-compact';
  const t = Math.min(1, Math.max(0, (w - _TD_MC_COMPACT_PX) / _TD_MC_SPAN_PX));
  return { cls, gap: Math.round(2 + 7 * t), padH: Math.round(3 + 5 * t), padV: Math.round(3 + 3 * t) };
}

// ---- Edited marks -------------------------------------------------------------------------------

function _tdShowDirty() {
  const process = document.getElementById('processBtn');
  if (process) process.classList.toggle('btn-dirty', _editDirty && _hasProcessed);
  const reprocess = document.getElementById('reprocessBtn');
  if (reprocess) reprocess.classList.toggle('btn-dirty', _reprocessDirty);
}

// The settings changed since the last render; a re-process stack is marked too.
function _markDirty() {
  _editDirty = true;
  if (hasReprocessed) _reprocessDirty = true;
  _tdShowDirty();
}

// A render completed: what it rendered is what is set.
function _clearEditDirty() {
  _editDirty = false;
  _reprocessDirty = false;
  _tdShowDirty();
}

// A change inside an effect panel marks the settings edited; the export file name is no setting.
function _tdOnPanelChange(e) {
  const target = e.target;
  if (!target || typeof target.closest !== 'function' || !target.closest('.control-panel')) return;
  if (target.id === 'exportFilenameInput') return;
  _markDirty();
}

// ---- Position counter and play lights ----------------------------------------------------------

function _tdUpdateTime(seconds) {
  const { time, bar, beat } = _tdCounterParts(seconds, vlmCurrentBpm());
  const text = bar === null ? time : time + ' ' + bar + '.' + beat;
  if (text === _tdCounterText) return;
  _tdCounterText = text;
  for (const id of ['playPosDisplay', 'tdCounterDisplay']) {
    const el = document.getElementById(id);
    if (!el) continue;
    if (bar === null) {
      el.textContent = time;
      continue;
    }
    const dim = document.createElement('span');
    dim.className = 'pos-dim';
    dim.textContent = '.';
    el.replaceChildren(time + ' ' + bar, dim, String(beat));
  }
}

function _tdSetPlayState(state) {
  const next = state === 'original' || state === 'processed' ? state : null;
  if (next === _tdPlayState) return;
  _tdPlayState = next;
  const set = (id, cls, on) => {
    const el = document.getElementById(id);
    if (el) el.classList.toggle(cls, on);
  };
  set('playOriginalBtn', 'td-btn-playing', next === 'original');
  set('playProcessedBtn', 'td-btn-playing', next === 'processed');
  set('playPosDisplay', 'pos-playing', next !== null);
  set('tdCounterDisplay', 'pos-playing', next !== null);
  _vorlithShowPlaying(next !== null);
}

// ---- Opening, padding and layouts ---------------------------------------------------------------

function _tdDrawer() { return document.getElementById('transportDrawer'); }

// The page ends the drawer's height (when open) plus a margin above the window's bottom, so that
// nothing on the page stays hidden under it; scrolling an element into view keeps clear of it too.
function _tdUpdateBodyPadding() {
  const drawer = _tdDrawer();
  const covered = drawer && _tdIsOpen ? drawer.offsetHeight : 0;
  document.documentElement.style.setProperty('--td-height', covered + 'px');
  document.body.style.paddingBottom = (covered + _TD_PAD_EXTRA_PX) + 'px';
}

function _tdPadNextFrame() {
  requestAnimationFrame(_tdUpdateBodyPadding);
}

function _tdToggle() {
  const drawer = _tdDrawer();
  if (!drawer) return;
  _tdIsOpen = !_tdIsOpen;
  drawer.classList.toggle('td-open', _tdIsOpen);
  drawer.inert = !_tdIsOpen;
  _tdPadNextFrame();
}

function _tdLayout() {
  const drawer = _tdDrawer();
  if (!drawer || !drawer.clientWidth) return;
  const cls = _tdLayoutClass(drawer.clientWidth);
  let changed = false;
  for (const c of ['td-compact', 'td-icon-only']) {
    if (drawer.classList.contains(c) !== (c === cls)) {
      drawer.classList.toggle(c, c === cls);
      changed = true;
    }
  }
  if (changed) {
    clearTimeout(_tdPadTimer);
    _tdPadTimer = setTimeout(_tdUpdateBodyPadding, _TD_LAYOUT_SETTLE_MS);
  }
}

// Measured whenever the pane shows or changes size; a hidden pane keeps its last layout.
function _tdLayoutMasterPane() {
  const pane = document.getElementById('topPane-master');
  if (!pane) return;
  const w = pane.getBoundingClientRect().width;
  if (!w) return;
  const { cls, gap, padH, padV } = _tdMasterLayout(w);
  for (const c of ['mc-compact', 'mc-icon-only', 'mc-dial-hide']) pane.classList.toggle(c, c === cls);
  pane.style.setProperty('--mc-gap', gap + 'px');
  pane.style.setProperty('--mc-pad-h', padH + 'px');
  pane.style.setProperty('--mc-pad-v', padV + 'px');
}

// ---- Labels and tooltips --------------------------------------------------------------------------

// Sets an element's label as an icon and, in a span td-lbl, the words after its first space.
function _tdSplitLabel(el, text = el.textContent) {
  const at = text.indexOf(' ');
  if (at < 0) {
    el.textContent = text;
    return;
  }
  const words = document.createElement('span');
  words.className = 'td-lbl';
  words.textContent = text.slice(at + 1);
  el.replaceChildren(text.slice(0, at + 1), words);
}

// The shortcut tooltip replaces a plain title, which would show a second tooltip; the title stays
// the button's accessible name.
function _tdSetTip(el, tip) {
  el.dataset.tip = tip;
  if (el.title) {
    if (!el.hasAttribute('aria-label')) el.setAttribute('aria-label', el.title);
    el.removeAttribute('title');
  }
}

function _tdApplyTips() {
  for (const [selector, tip] of _TD_TIPS) {
    for (const el of document.querySelectorAll(selector)) _tdSetTip(el, tip);
  }
  const drawer = _tdDrawer();
  if (!drawer) return;
  for (const stop of drawer.querySelectorAll('#stopBtn, .td-stop-btn')) _tdSetTip(stop, 'Stop Playback  [.]');
  const safe = [...drawer.querySelectorAll('label')].find((l) => /Safe Mode/.test(l.textContent));
  if (safe) _tdSetTip(safe, 'Limit export peak to −1 dBFS');
}

// ---- Mini meters --------------------------------------------------------------------------------

// Each canvas's backing store follows its displayed size at the display's density.
function _tdFitMiniCanvases() {
  const dpr = window.devicePixelRatio || 1;
  for (const id of ['tdMiniSpectrum', 'tdMiniScope']) {
    const canvas = document.getElementById(id);
    if (!canvas || !canvas.clientWidth) continue;
    const w = Math.max(1, Math.floor(canvas.clientWidth * dpr));
    const h = Math.max(1, Math.floor(canvas.clientHeight * dpr));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      _tdDrawIdle(canvas);
    }
  }
}

function _tdFitMiniCanvasesSoon() {
  clearTimeout(_tdCanvasTimer);
  _tdCanvasTimer = setTimeout(_tdFitMiniCanvases, _TD_LAYOUT_SETTLE_MS);
}

function _tdCaption(ctx, canvas, text, alpha) {
  const dpr = window.devicePixelRatio || 1;
  ctx.shadowBlur = 0;
  ctx.fillStyle = 'rgba(255,255,255,' + alpha + ')';
  ctx.font = '600 ' + Math.round(8 * dpr) + 'px sans-serif';
  ctx.textBaseline = 'top';
  ctx.fillText(text, 4 * dpr, 3 * dpr);
}

function _tdDrawIdle(canvas) {
  const ctx = canvas.getContext('2d');
  const w = canvas.width;
  const h = canvas.height;
  ctx.clearRect(0, 0, w, h);
  ctx.shadowBlur = 0;
  ctx.lineWidth = 1;
  ctx.beginPath();
  if (canvas.id === 'tdMiniSpectrum') {
    ctx.strokeStyle = 'rgba(136,68,255,0.35)';
    ctx.moveTo(0, h - 0.5);
    ctx.lineTo(w, h - 0.5);
  } else {
    ctx.strokeStyle = 'rgba(0,204,255,0.2)';
    ctx.moveTo(0, h / 2);
    ctx.lineTo(w, h / 2);
  }
  ctx.stroke();
  _tdCaption(ctx, canvas, canvas.id === 'tdMiniSpectrum' ? 'SPECTRUM' : 'SCOPE', 0.2);
}

function _tdMeterArrays(analyser) {
  if (!_tdMeterData || _tdMeterData.time.length !== analyser.fftSize) {
    _tdMeterData = { time: new Uint8Array(analyser.fftSize), freq: new Uint8Array(analyser.frequencyBinCount) };
  }
  return _tdMeterData;
}

// The spectrum as the panel draws it, with the meter's own outline and caption.
function _tdDrawSpectrum(canvas, analyser) {
  const ctx = canvas.getContext('2d');
  const data = _tdMeterArrays(analyser).freq;
  analyser.getByteFrequencyData(data);
  _wfPaintSpectrum(ctx, canvas.width, canvas.height, data, analyser.fftSize, _wfSampleRateNow(),
    { colour: 'rgba(0,204,255,0.7)', width: 1.5, glow: 8 });
  _tdCaption(ctx, canvas, 'SPECTRUM', 0.28);
}

// The waveform from its first upward crossing of the centre in the first half, half the buffer wide.
function _tdDrawScope(canvas, analyser) {
  const ctx = canvas.getContext('2d');
  const w = canvas.width;
  const h = canvas.height;
  const data = _tdMeterArrays(analyser).time;
  analyser.getByteTimeDomainData(data);
  ctx.clearRect(0, 0, w, h);
  ctx.shadowBlur = 0;
  ctx.strokeStyle = 'rgba(0,204,255,0.07)';
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let i = 1; i <= 4; i++) {
    ctx.moveTo(Math.round((i * w) / 5) + 0.5, 0);
    ctx.lineTo(Math.round((i * w) / 5) + 0.5, h);
  }
  ctx.moveTo(0, Math.round(h / 2) + 0.5);
  ctx.lineTo(w, Math.round(h / 2) + 0.5);
  ctx.stroke();
  const half = data.length >> 1;
  let trigger = 0;
  for (let i = 1; i < half; i++) {
    if (data[i - 1] < 128 && data[i] >= 128) {
      trigger = i;
      break;
    }
  }
  ctx.beginPath();
  for (let i = 0; i < half; i++) {
    const x = (i / (half - 1)) * w;
    const y = ((2 - data[trigger + i] / 128) / 2) * h;
    if (i === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  ctx.strokeStyle = '#00ccff';
  ctx.lineWidth = 2;
  ctx.shadowColor = 'rgba(0,204,255,0.9)';
  ctx.shadowBlur = 14;
  ctx.stroke();
  _tdCaption(ctx, canvas, 'SCOPE', 0.28);
}

// One loop for the page's lifetime. Nothing is drawn while the page is hidden, behind the Vorlith
// view, or while the Transport pane is out of sight; idle meters repaint every 20th frame.
function _tdMeterTick() {
  requestAnimationFrame(_tdMeterTick);
  if (document.hidden || _vorlithShowing()) return;
  _tdMeterFrames++;
  const pane = document.getElementById('topPane-transport');
  if (!_tdIsOpen || !pane || !pane.classList.contains('active') || !_tdTabBodyOpen()) return;
  const spectrum = document.getElementById('tdMiniSpectrum');
  const scope = document.getElementById('tdMiniScope');
  if (!spectrum || !scope) return;
  const analyser = _playback && _playback.analyser;
  if (analyser) {
    _tdDrawSpectrum(spectrum, analyser);
    _tdDrawScope(scope, analyser);
  } else if (_tdMeterFrames % _TD_IDLE_EVERY === 0) {
    _tdDrawIdle(spectrum);
    _tdDrawIdle(scope);
  }
}

// ---- Master Controls pane -----------------------------------------------------------------------

// A button that runs `run`.
function _tdMasterButton(id, run) {
  const btn = document.getElementById(id);
  if (btn) btn.addEventListener('click', () => run());
}

function _tdInstallMaster() {
  _tdMasterButton('mstrSamplerExportBtn', () => _menuSamplerExport());
  _tdMasterButton('watchFolderBtnMstr', () => toggleHotFolderWatch());
  _tdMasterButton('mstrOpenTimingBtn', () => _openTimingCard());
  _tdMasterButton('mstrOpenPresetsBtn', () => _openPresetsCard());
  _tdMasterButton('masterFxEqBtn', () => meqTogglePanel());
  _tdMasterButton('masterFxDynBtn', () => mdynTogglePanel());
}

// ---- Signal generator mirror of Timing & Sync ---------------------------------------------------

function _sg2SyncFrom() {
  for (const id of _SG2_VALUES) {
    const from = document.getElementById(id);
    const to = document.getElementById('sg2-' + id);
    if (from && to) to.value = from.value;
  }
  for (const id of _SG2_TEXTS) {
    const from = document.getElementById(id);
    const to = document.getElementById('sg2-' + id);
    if (from && to) to.textContent = from.textContent;
  }
}

function _sg2SyncSoon() {
  setTimeout(_sg2SyncFrom, 0);
}

function _sg2SetBPM(v) {
  const bpm = Number(v);
  if (!Number.isFinite(bpm)) return;
  setBPM(Math.min(_SG2_BPM_MAX, Math.max(_SG2_BPM_MIN, bpm)));
  _sg2SyncSoon();
}

function _sg2SetSlider(id, v) {
  const slider = document.getElementById(id);
  if (!slider) return;
  slider.value = String(v);
  slider.dispatchEvent(new Event('input', { bubbles: true }));
  _sg2SyncSoon();
}

function _sg2SetTail(v) { _sg2SetSlider('tailLength', v); }

function _sg2SetSilence(v) { _sg2SetSlider('silenceTail', v); }

// ---- set-up -------------------------------------------------------------------------------------

function _tdInstall() {
  const drawer = _tdDrawer();
  document.addEventListener('change', _tdOnPanelChange);
  for (const id of _TD_SPLIT_LABELS) {
    const el = document.getElementById(id);
    if (el) _tdSplitLabel(el);
  }
  _tdApplyTips();
  _tdInstallMaster();
  if (!drawer) return;
  _tdIsOpen = drawer.classList.contains('td-open');
  drawer.inert = !_tdIsOpen;
  // The drawer's height follows its panes, the tab body's folding and the wrapping of its rows.
  new ResizeObserver(() => {
    _tdLayout();
    _tdUpdateBodyPadding();
  }).observe(drawer);
  const pane = document.getElementById('topPane-master');
  if (pane) new ResizeObserver(_tdLayoutMasterPane).observe(pane);
  const meters = new ResizeObserver(_tdFitMiniCanvasesSoon);
  for (const id of ['tdMiniSpectrum', 'tdMiniScope']) {
    const canvas = document.getElementById(id);
    if (canvas) meters.observe(canvas);
  }
  window.addEventListener('resize', () => {
    _tdFitMiniCanvasesSoon();
    _tdPadNextFrame();
  });
  _tdFitMiniCanvases();
  requestAnimationFrame(_tdMeterTick);
  // The remembered tab and open state once more, now that the pane's contents are complete.
  initTopDrawer();
  _tdPadNextFrame();
}

document.addEventListener('DOMContentLoaded', _tdInstall);
