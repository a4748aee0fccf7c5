// The pitch-shift lane in chromatic mode: the semitones a scale allows, their note names, snapping,
// and the controls of the pitch panel's "Automation Envelope" block. The lane's y <-> semitone
// mapping (_pitchYToSt, _pitchStToY over pitchEnvRange and _pitchViewCenterSt) lives with the pitch
// stage.

var _pitchChromatic = false;  // chromatic mode: the editor shows the note grid and nodes snap to the scale
var _pitchRoot = 0;           // pitch class heard at 0 semitones (MIDI 60 + root), 0..11
var _pitchScale = null;       // key of _COMB_SCALES, or null for every semitone
var _pitchMidiLegato = false; // MIDI export merges repeated pitches into one note
var _pitchViewBotY = 0;       // pitch lane level at the bottom of the editor's view
var _pitchViewTopY = 1;       // pitch lane level at the top of the editor's view
var _tsViewBotY = 0;          // time-stretch lane level at the bottom of the editor's view
var _tsViewTopY = 1;          // time-stretch lane level at the top of the editor's view

// ---- Pure helpers -----------------------------------------------------------------------------

// The note heard at st semitones ("C4" at 0 with root C).
function _pitchStToNoteName(st) {
  return _vlmNoteName(60 + _pitchRoot + st);
}

// Every whole semitone of the lane's range whose offset from the root is in the scale.
function _pitchAllowedSts() {
  const lo = Math.ceil(_pitchViewCenterSt - pitchEnvRange);
  const hi = Math.floor(_pitchViewCenterSt + pitchEnvRange);
  const scale = _pitchScale ? _COMB_SCALES[_pitchScale] : null;
  const out = [];
  for (let st = lo; st <= hi; st++) {
    if (!scale || scale.semis.includes(((st % 12) + 12) % 12)) out.push(st);
  }
  return out;
}

// The allowed semitone nearest to st (first of equal distances), or null when none is allowed.
function _pitchNearestSt(sts, st) {
  let best = null;
  let bestD = Infinity;
  for (const s of sts) {
    const d = Math.abs(s - st);
    if (d < bestD) { bestD = d; best = s; }
  }
  return best;
}

// { y, st, name } of the allowed semitone nearest to level y; with none allowed, y itself with the
// rounded semitone and no name.
function _pitchSnapY(y) {
  const st = _pitchYToSt(y);
  const s = _pitchNearestSt(_pitchAllowedSts(), st);
  if (s === null) return { y, st: Math.round(st), name: '' };
  return { y: _pitchStToY(s), st: s, name: _pitchStToNoteName(s) };
}

// ---- Operations -------------------------------------------------------------------------------

// Every node of the lane moved to its nearest allowed semitone, in place.
function _pitchSnapAll() {
  const pts = typeof automEnvelopes !== 'undefined' ? automEnvelopes.pitch : null;
  if (!Array.isArray(pts)) return;
  const sts = _pitchAllowedSts();
  if (!sts.length) return;
  for (const p of pts) {
    if (p && typeof p.y === 'number') p.y = _pitchStToY(_pitchNearestSt(sts, _pitchYToSt(p.y)));
  }
}

// The centre's label names notes in chromatic mode; the canvas shows the new grid.
function _pitchRedraw() {
  if (typeof _automViewChanged === 'function') _automViewChanged();
}

function togglePitchChromatic() {
  _pitchChromatic = !_pitchChromatic;
  _laneScaleLight('pitchChromaticBtn', _pitchChromatic);
  const row = document.getElementById('pitchChromaticRow');
  if (row) row.hidden = !_pitchChromatic;
  if (_pitchChromatic) {
    _syncPitchBtnState();
    _pitchSnapAll();
  }
  _pitchRedraw();
}

function setPitchRoot(semi) {
  const s = Number(semi);
  if (!Number.isInteger(s) || s < 0 || s > 11) return;
  _pitchRoot = s;
  _syncPitchBtnState();
  if (_pitchChromatic) _pitchSnapAll();
  _pitchRedraw();
}

// key: a scale key, or "" / null for every semitone. An unknown key is refused.
function setPitchScale(key) {
  if (key === '' || key === null || key === undefined) _pitchScale = null;
  else if (_vlmHasOwn(_COMB_SCALES, key)) _pitchScale = key;
  _laneScaleSelectShow('pitchScaleSelect', _pitchScale);
  if (_pitchChromatic) _pitchSnapAll();
  _pitchRedraw();
}

function _syncPitchBtnState() {
  _laneScaleLightRoot('pitchRootBtns', _pitchRoot);
}

function togglePitchMidiLegato() {
  _pitchMidiLegato = !_pitchMidiLegato;
  _laneScaleLight('pitchLegatoBtn', _pitchMidiLegato);
}

function _pitchInstallLaneControls() {
  _laneScaleOnClick('pitchChromaticBtn', () => { togglePitchChromatic(); _laneScaleEdited(); });
  _laneScaleOnClick('pitchLegatoBtn', () => togglePitchMidiLegato());
  const roots = document.getElementById('pitchRootBtns');
  if (roots) {
    roots.addEventListener('click', (e) => {
      const b = e.target.closest('[data-semi]');
      if (b) { setPitchRoot(Number(b.dataset.semi)); _laneScaleEdited(); }
    });
  }
  const sel = document.getElementById('pitchScaleSelect');
  if (sel) sel.addEventListener('change', () => setPitchScale(sel.value));
}

if (typeof document !== 'undefined') {
  _laneScaleFillSelect('pitchScaleSelect');
  _laneScaleFillRoots('pitchRootBtns');
  _syncPitchBtnState();
  if (typeof vlmPanelSetups !== 'undefined') vlmPanelSetups.push(_pitchInstallLaneControls);
}
