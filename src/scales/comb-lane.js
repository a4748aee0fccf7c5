// The comb filter's base-frequency lane in chromatic mode: its note lists in three tunings, snapping
// to a scale, the visible octave window, and the controls of the comb panel's "Automation Envelope"
// block. The lane's level y maps to 20 × 100^y Hz.

var _combFreqChromatic = false;  // chromatic mode: the editor shows the note grid and nodes snap to notes
var _combFreqTuning = '440';     // "440", "432" (equal temperament with that A4) or "just432"
var _combFreqRoot = 0;           // root pitch class, 0 = C .. 11 = B
var _combFreqScale = null;       // key of _COMB_SCALES, or null for every note
var _combFreqOctMin = 0;         // lowest octave shown (0..8)
var _combFreqOctMax = 6;         // highest octave shown (min..9); the window ends at C of the next one
var _combFreqViewBotY = 0;       // lane level at the bottom of the editor's view
var _combFreqViewTopY = 1;       // lane level at the top of the editor's view
var _combFreqMidiLegato = false; // MIDI export merges repeated pitches into one note
var _combFreqNoteCache = null;   // { tuning, root, scale, list } of the last note list built

var COMB_FREQ_MIN_HZ = 20;       // the lane's range in Hz
var COMB_FREQ_MAX_HZ = 2000;
var COMB_FREQ_TUNINGS = ['440', '432', 'just432'];

// ---- Pure helpers -----------------------------------------------------------------------------

function _combFreqYToHz(y) {
  return COMB_FREQ_MIN_HZ * Math.pow(100, y);
}

function _combFreqHzToY(hz) {
  return Math.log(hz / COMB_FREQ_MIN_HZ) / Math.log(100);
}

// A4 of a tuning's equal temperament (the just table sits on A4 = 432 too).
function _combFreqA4(tuning) {
  return tuning === '432' || tuning === 'just432' ? 432 : 440;
}

// Hz of the note of octave oct and pitch class cls in a tuning (C4 = MIDI 60).
function _combFreqNoteHz(tuning, oct, cls) {
  if (tuning === 'just432') return _JUST432_BASE[cls] * Math.pow(2, oct - 4);
  const midi = (oct + 1) * 12 + cls;
  return _combFreqA4(tuning) * Math.pow(2, (midi - 69) / 12);
}

// True when pitch class cls belongs to the scale over root (every class without a scale).
function _laneScaleHas(scaleKey, root, cls) {
  const scale = scaleKey ? _COMB_SCALES[scaleKey] : null;
  if (!scale) return true;
  return scale.semis.includes((((cls - root) % 12) + 12) % 12);
}

// The notes of octaves 0..9 in the lane's range whose class is in the scale, sorted by frequency:
// { freq, y, name, semi, oct, isRoot }. The list is shared between calls with the same choices.
function _combFreqNoteList(tuning) {
  const t = COMB_FREQ_TUNINGS.includes(tuning) ? tuning : '440';
  const c = _combFreqNoteCache;
  if (c && c.tuning === t && c.root === _combFreqRoot && c.scale === _combFreqScale) return c.list;
  const list = [];
  for (let oct = 0; oct <= 9; oct++) {
    for (let semi = 0; semi < 12; semi++) {
      if (!_laneScaleHas(_combFreqScale, _combFreqRoot, semi)) continue;
      const freq = _combFreqNoteHz(t, oct, semi);
      if (freq < COMB_FREQ_MIN_HZ || freq > COMB_FREQ_MAX_HZ) continue;
      list.push(Object.freeze({ freq, y: _combFreqHzToY(freq), name: _SIGGEN_NOTES[semi] + oct, semi, oct,
        isRoot: semi === _combFreqRoot }));
    }
  }
  list.sort((a, b) => a.freq - b.freq);
  Object.freeze(list);
  _combFreqNoteCache = { tuning: t, root: _combFreqRoot, scale: _combFreqScale, list };
  return list;
}

// The listed note nearest to y (first of equal distances), or null for an empty list. The list is
// sorted by frequency, so by level too: a binary search finds the two neighbours.
function _combFreqNearest(list, y) {
  const n = list.length;
  if (!n) return null;
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].y < y) lo = mid + 1;
    else hi = mid;
  }
  if (lo === 0) return list[0];
  if (lo === n) return list[n - 1];
  return y - list[lo - 1].y <= list[lo].y - y ? list[lo - 1] : list[lo];
}

// { y, name } of the note nearest to y in lane level; y itself with no name when no note is listed.
function _combFreqSnapY(y) {
  const n = _combFreqNearest(_combFreqNoteList(_combFreqTuning), y);
  return n ? { y: n.y, name: n.name } : { y, name: '' };
}

// The frequency of C in octave o (equal temperament, A4 = 440), which bounds the octave window.
function _combFreqOctaveC(o) {
  return 440 * Math.pow(2, (12 * o - 57) / 12);
}

// ---- Operations -------------------------------------------------------------------------------

// Every node of the lane moved to its nearest note, in place.
function _combFreqSnapAll() {
  const pts = typeof automEnvelopes !== 'undefined' ? automEnvelopes.combFreq : null;
  if (!Array.isArray(pts)) return;
  const list = _combFreqNoteList(_combFreqTuning);
  if (!list.length) return;
  for (const p of pts) {
    if (p && typeof p.y === 'number') p.y = _combFreqNearest(list, p.y).y;
  }
}

function _combFreqRedraw() {
  if (typeof drawAutomCanvas === 'function') drawAutomCanvas();
}

function toggleCombFreqChromatic() {
  _combFreqChromatic = !_combFreqChromatic;
  _laneScaleLight('combFreqChromaticBtn', _combFreqChromatic);
  for (const id of ['combFreqTuningRow', 'combFreqOctRow']) {
    const row = document.getElementById(id);
    if (row) row.hidden = !_combFreqChromatic;
  }
  if (_combFreqChromatic) {
    _syncCombFreqBtnState();
    _combFreqSnapAll();
  }
  _combFreqRedraw();
}

function setCombFreqTuning(t) {
  if (!COMB_FREQ_TUNINGS.includes(t)) return;
  _combFreqTuning = t;
  _syncCombFreqBtnState();
  if (_combFreqChromatic) _combFreqSnapAll();
  _combFreqRedraw();
}

function setCombFreqRoot(semi) {
  const s = Number(semi);
  if (!Number.isInteger(s) || s < 0 || s > 11) return;
  _combFreqRoot = s;
  _syncCombFreqBtnState();
  if (_combFreqChromatic) _combFreqSnapAll();
  _combFreqRedraw();
}

// key: a scale key, or "" / null for every note. An unknown key is refused and the select shows
// the scale in use.
function setCombFreqScale(key) {
  if (key === '' || key === null || key === undefined) _combFreqScale = null;
  else if (_vlmHasOwn(_COMB_SCALES, key)) _combFreqScale = key;
  _laneScaleSelectShow('combFreqScaleSelect', _combFreqScale);
  if (_combFreqChromatic) _combFreqSnapAll();
  _combFreqRedraw();
}

// The visible octaves: min 0..8, max min..9; the view runs from C(min) to C(max + 1). Nodes stay.
function setCombFreqOctRange(min, max) {
  const lo = Math.min(8, Math.max(0, Math.round(Number(min)) || 0));
  const hiRaw = Math.round(Number(max));
  const hi = Math.min(9, Math.max(lo, Number.isFinite(hiRaw) ? hiRaw : lo));
  _combFreqOctMin = lo;
  _combFreqOctMax = hi;
  _combFreqViewBotY = Math.max(0, _combFreqHzToY(_combFreqOctaveC(lo)));
  _combFreqViewTopY = Math.min(1, _combFreqHzToY(_combFreqOctaveC(hi + 1)));
  const label = document.getElementById('combFreqOctLabel');
  if (label) label.textContent = 'C' + lo + ' – C' + (hi + 1);
  _combFreqRedraw();
}

function _syncCombFreqBtnState() {
  for (const b of document.querySelectorAll('[data-comb-tuning]')) {
    b.classList.toggle('active', b.dataset.combTuning === _combFreqTuning);
  }
  _laneScaleLightRoot('combFreqRootBtns', _combFreqRoot);
}

function toggleCombFreqMidiLegato() {
  _combFreqMidiLegato = !_combFreqMidiLegato;
  _laneScaleLight('combFreqLegatoBtn', _combFreqMidiLegato);
}

// ---- Controls shared by both lanes ------------------------------------------------------------

function _laneScaleLight(id, on) {
  const el = document.getElementById(id);
  if (!el) return;
  el.classList.toggle('active', !!on);
  el.setAttribute('aria-pressed', on ? 'true' : 'false');
}

function _laneScaleLightRoot(containerId, root) {
  const box = document.getElementById(containerId);
  if (!box) return;
  for (const b of box.querySelectorAll('[data-semi]')) b.classList.toggle('active', Number(b.dataset.semi) === root);
}

function _laneScaleSelectShow(id, key) {
  const sel = document.getElementById(id);
  if (sel && sel.value !== (key || '')) sel.value = key || '';
}

// "All notes (full chromatic)" and the scales in their groups.
function _laneScaleFillSelect(id) {
  const sel = document.getElementById(id);
  if (!sel || sel.options.length) return;
  const all = document.createElement('option');
  all.value = '';
  all.textContent = 'All notes (full chromatic)';
  sel.appendChild(all);
  for (const [group, scales] of _COMB_SCALE_GROUPS) {
    const og = document.createElement('optgroup');
    og.label = group;
    for (const [key, label] of scales) {
      const o = document.createElement('option');
      o.value = key;
      o.textContent = label;
      og.appendChild(o);
    }
    sel.appendChild(og);
  }
}

// Twelve root buttons C … B (data-semi 0..11).
function _laneScaleFillRoots(id) {
  const box = document.getElementById(id);
  if (!box || box.childElementCount) return;
  _SIGGEN_NOTES.forEach((name, semi) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'lane-scale-btn lane-scale-root';
    b.dataset.semi = String(semi);
    b.textContent = name;
    box.appendChild(b);
  });
}

// A user's change of a lane setting is an unsaved change of the project (restores are not).
function _laneScaleEdited() {
  if (typeof _projMarkDirty === 'function') _projMarkDirty();
}

function _laneScaleOnClick(id, fn) {
  const el = document.getElementById(id);
  if (el) el.addEventListener('click', fn);
}

function _combFreqInstallControls() {
  _laneScaleOnClick('combFreqChromaticBtn', () => { toggleCombFreqChromatic(); _laneScaleEdited(); });
  _laneScaleOnClick('combFreqLegatoBtn', () => toggleCombFreqMidiLegato());
  for (const b of document.querySelectorAll('[data-comb-tuning]')) {
    b.addEventListener('click', () => setCombFreqTuning(b.dataset.combTuning));
  }
  const roots = document.getElementById('combFreqRootBtns');
  if (roots) {
    roots.addEventListener('click', (e) => {
      const b = e.target.closest('[data-semi]');
      if (b) { setCombFreqRoot(Number(b.dataset.semi)); _laneScaleEdited(); }
    });
  }
  const sel = document.getElementById('combFreqScaleSelect');
  if (sel) sel.addEventListener('change', () => setCombFreqScale(sel.value));
  for (const b of document.querySelectorAll('[data-comb-oct]')) {
    b.addEventListener('click', () => {
      const [end, step] = b.dataset.combOct.split(' ');
      const d = Number(step);
      if (end === 'bot') setCombFreqOctRange(_combFreqOctMin + d, _combFreqOctMax);
      else setCombFreqOctRange(_combFreqOctMin, _combFreqOctMax + d);
    });
  }
}

// The select's options and the root buttons (lit from the state) exist from the start, so a project
// or preset restored at start-up finds them.
if (typeof document !== 'undefined') {
  _laneScaleFillSelect('combFreqScaleSelect');
  _laneScaleFillRoots('combFreqRootBtns');
  _syncCombFreqBtnState();
  if (typeof vlmPanelSetups !== 'undefined') vlmPanelSetups.push(_combFreqInstallControls);
}
