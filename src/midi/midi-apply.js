// From a parsed MIDI file to automation lanes: the note-capable parameters and their value ↔ level
// mappings, the curves built from notes and pitch bend, and the apply that writes the lanes.

var MIDI_ROOT_NOTE = 60;                // C4: note offsets of the semitone parameters count from it
var MIDI_JUST432_BASE = _JUST432_BASE;  // octave 4 from C in 432 Hz just intonation, Hz
var MIDI_CURVE_STEP = 0.01;             // seconds between the samples of a bent curve
var MIDI_FLAT_EPS = 0.0005;             // level difference under which a sample adds nothing

// The parameters notes can play, and whether their values are Hz or semitones.
var MIDI_NOTE_CAPABLE = Object.freeze({
  pitch: 'semitone', combFreq: 'hz', ultraShiftHz: 'hz', ultraDispFreq: 'hz',
  shimmerPitch: 'semitone', vowelFormantShift: 'semitone',
});

// Module names for the destination lists, in list order.
var MIDI_MODULE_NAMES = Object.freeze({
  master: 'Master', reverb: 'Core Reverb', delay: 'Reverse Delay', granular: 'Granular', pitch: 'Pitch Shift',
  comb: 'Comb Filter', shimmer: 'Shimmer', distortion: 'Distortion', hypercomb: 'HyperComb',
  chorus: 'Chorus / Ensemble', ringmod: 'Ring Modulator', vowelfilter: 'Vowel Formant Filter',
  bodeshift: 'Bode Frequency Shifter', spectralfreeze: 'Spectral Freeze', filters: 'Filters', spatial: 'Spatial',
});

// ---- values and levels ------------------------------------------------------------------------

function _midiClamp01(v) {
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
}

// A note's frequency in a tuning: "just432" from the just table by octave, otherwise equal
// temperament on A4 = 440 or 432 Hz.
function _midiNoteToHz(note, tuning) {
  const t = tuning === undefined ? (typeof _midiTuning !== 'undefined' ? _midiTuning : '440') : tuning;
  if (t === 'just432') {
    const cls = ((note % 12) + 12) % 12;
    const octave = Math.floor(note / 12) - 1;
    return MIDI_JUST432_BASE[cls] * Math.pow(2, octave - 4);
  }
  const a4 = t === '432' ? 432 : 440;
  return a4 * Math.pow(2, (note - 69) / 12);
}

// A note-capable parameter's value (Hz or semitones) as a lane level, and back: the pitch lane by
// its live range and centre, the others by their display scales.
function _midiValueToY(key, value) {
  if (key === 'pitch') return _pitchStToY(value);
  const scale = _AUTOM_DISPLAY[key];
  return scale ? _midiClamp01(scale.toY(value)) : 0.5;
}

function _midiYToValue(key, y) {
  if (key === 'pitch') return _pitchYToSt(y);
  const scale = _AUTOM_DISPLAY[key];
  return scale ? scale.toDisplay(y) : y;
}

// A note's value on a destination: Hz for the Hz parameters, semitones from C4 for the others.
function _midiNoteValue(key, note, tuning) {
  return MIDI_NOTE_CAPABLE[key] === 'hz' ? _midiNoteToHz(note, tuning) : note - MIDI_ROOT_NOTE;
}

// A raw bend (−8192..8191) as a deflection over the wheel's half span: the top of the wheel reads
// 8191/8192, a hair under a full bend up, as every MIDI wheel does.
function _midiBendNorm(raw) {
  return raw / 8192;
}

// The raw bend at time t: linear between events, the first value before them, the last after, 0
// without events. Events are in time order.
function _midiBendAt(bend, t) {
  const n = bend.length;
  if (!n) return 0;
  if (t <= bend[0].time) return bend[0].value;
  if (t >= bend[n - 1].time) return bend[n - 1].value;
  let lo = 0;
  let hi = n - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (bend[mid].time <= t) lo = mid; else hi = mid;
  }
  const a = bend[lo];
  const b = bend[hi];
  return b.time > a.time ? a.value + (b.value - a.value) * (t - a.time) / (b.time - a.time) : b.value;
}

// ---- voices -----------------------------------------------------------------------------------

// Each note's voice: its index by pitch among the notes sounding at its start (start ≤ its start <
// end, itself always counted). Returns an array parallel to notes.
function _midiVoices(notes) {
  const order = notes.map((n, i) => i).sort((a, b) => notes[a].startTime - notes[b].startTime);
  const voices = new Array(notes.length).fill(0);
  let sounding = [];
  for (let g = 0; g < order.length;) {
    const start = notes[order[g]].startTime;
    let h = g;
    while (h < order.length && notes[order[h]].startTime === start) h++;
    sounding = sounding.filter((i) => notes[i].endTime > start);
    const group = order.slice(g, h);
    const all = sounding.concat(group.filter((i) => notes[i].endTime > start));
    for (const i of group) {
      const set = all.includes(i) ? all : all.concat([i]);
      const sorted = set.slice().sort((a, b) => notes[a].note - notes[b].note || a - b);
      voices[i] = sorted.indexOf(i);
    }
    sounding = all;
    g = h;
  }
  return voices;
}

// "Lowest", "2nd" … "8th", then "9th" and on; the top index of the file's polyphony is "Highest".
function _midiVoiceName(index, polyphony) {
  if (index === polyphony - 1 && index > 0) return 'Highest';
  const names = ['Lowest', '2nd', '3rd', '4th', '5th', '6th', '7th', '8th'];
  return index < names.length ? names[index] : (index + 1) + 'th';
}

// ---- curves -----------------------------------------------------------------------------------

// Drops every point whose level is within MIDI_FLAT_EPS of the last kept point and of the next
// point; the first and last points stay.
function _midiCollapseFlat(points) {
  if (points.length <= 2) return points.slice();
  const out = [points[0]];
  for (let i = 1; i < points.length - 1; i++) {
    const y = points[i].y;
    if (Math.abs(y - out[out.length - 1].y) <= MIDI_FLAT_EPS && Math.abs(y - points[i + 1].y) <= MIDI_FLAT_EPS) continue;
    out.push(points[i]);
  }
  out.push(points[points.length - 1]);
  return out;
}

// The curve of a note-capable destination as points {t (s), y}. opts: notes (already filtered and
// transposed: {startTime, endTime, note}), bend (events in time order), bendDepth (0..1, or null
// when bend does not drive this destination), bendRange (semitones at full deflection), tuning.
// Notes alone give a staircase; notes with bend are sampled every 10 ms; bend alone moves around
// the lane's middle.
function _midiBuildCurve(key, opts) {
  const notes = (opts.notes || []).slice().sort((a, b) => a.startTime - b.startTime);
  const bend = opts.bend || [];
  const depth = opts.bendDepth;
  const tuning = opts.tuning;
  const hz = MIDI_NOTE_CAPABLE[key] === 'hz';
  if (notes.length && depth == null) {
    const pts = [];
    for (const n of notes) {
      const y = _midiValueToY(key, _midiNoteValue(key, n.note, tuning));
      if (pts.length) {
        const prev = pts[pts.length - 1].y;
        if (y !== prev && n.startTime > 0.002) pts.push({ t: n.startTime - 0.0005, y: prev });
      }
      pts.push({ t: n.startTime, y });
      pts.push({ t: n.endTime, y });
    }
    return pts;
  }
  if (notes.length) {
    const range = opts.bendRange;
    const pts = [];
    for (const n of notes) {
      const base = _midiNoteValue(key, n.note, tuning);
      const steps = Math.ceil((n.endTime - n.startTime) / MIDI_CURVE_STEP - 1e-9);
      for (let k = 0; k < steps; k++) {
        const t = n.startTime + k * MIDI_CURVE_STEP;
        const offset = _midiBendNorm(_midiBendAt(bend, t)) * range * depth;
        const value = hz ? base * Math.pow(2, offset / 12) : base + offset;
        pts.push({ t, y: _midiValueToY(key, value) });
      }
    }
    pts.sort((a, b) => a.t - b.t);
    return _midiCollapseFlat(pts);
  }
  if (bend.length && depth != null) {
    const last = bend[bend.length - 1].time;
    const steps = Math.floor(last / MIDI_CURVE_STEP + 1e-9);
    const pts = [];
    for (let k = 0; k <= steps; k++) {
      const t = k * MIDI_CURVE_STEP;
      pts.push({ t, y: _midiClamp01(0.5 + _midiBendNorm(_midiBendAt(bend, t)) * depth * 0.5) });
    }
    return _midiCollapseFlat(pts);
  }
  return [];
}

// A controller lane's points: around the middle by depth.
function _midiCCCurve(events, depth) {
  return events.map((e) => ({ t: e.time, y: _midiClamp01(0.5 + (e.value / 127 - 0.5) * depth) }));
}

// Bend on a parameter that is not note-capable: around the middle by depth.
function _midiGenericBendCurve(bend, depth) {
  return bend.map((e) => ({ t: e.time, y: _midiClamp01(0.5 + _midiBendNorm(e.value) * depth * 0.5) }));
}

// ---- lane placement ---------------------------------------------------------------------------

// Where the file starts on the lanes (x0) and the line saying so, from the preference midiFit: the
// whole render, or the imported audio after the silence and the build; noAudio when the imported
// audio was asked for and there is none.
function _midiFitPlacement() {
  const fit = _VLMPrefs.get('midiFit') === 'audio' ? 'audio' : 'render';
  if (fit !== 'audio') return { x0: 0, text: 'MIDI fitted to the entire render.' };
  const source = getEffectiveOriginalBuffer();
  if (!source) return { x0: 0, text: 'No audio loaded, so the MIDI was fitted to the entire render.', noAudio: true };
  const rate = source.sampleRate;
  const tail = Math.floor(Math.max(0, _vlmControlNumber('tailLength', 0)) * rate);
  const silence = Math.floor(Math.max(0, _vlmControlNumber('silenceTail', 0)) * rate);
  const total = source.length + tail + silence;
  const x0 = total > 0 ? (tail + silence) / total : 0;
  return { x0, text: 'MIDI fitted to the imported audio (lane ' + (x0 * 100).toFixed(1) + '%–100%).' };
}

// ---- apply ------------------------------------------------------------------------------------

// The notes of a Notes destination: its voice only when one is chosen, transposed.
function _midiDestNotes(key) {
  const p = _midiParsed;
  const voice = _vlmHasOwn(_midiNoteVoice, key) ? _midiNoteVoice[key] : null;
  const shift = _vlmHasOwn(_midiNoteTranspose, key) ? _midiNoteTranspose[key] : 0;
  const voices = voice == null ? null : _midiVoicesOfParsed();
  const out = [];
  p.notes.forEach((n, i) => {
    if (voices && voices[i] !== voice) return;
    out.push({ startTime: n.startTime, endTime: n.endTime, note: n.note + shift });
  });
  return out;
}

// The curve of an assigned note-capable destination (Notes, Bend or both), in seconds.
function _midiDestCurve(key) {
  const p = _midiParsed;
  const withNotes = _vlmHasOwn(_midiNoteAssign, key);
  const bendDepth = _vlmHasOwn(_midiBendNoteAssign, key) ? _midiBendNoteAssign[key] : null;
  return _midiBuildCurve(key, {
    notes: withNotes ? _midiDestNotes(key) : [], bend: p.bendSorted || p.bend, bendDepth,
    bendRange: _midiBendRangeSemis, tuning: _midiTuning,
  });
}

// Writes every assigned destination into the automation lanes: notes destinations first, then
// bend-only note destinations, then controllers by number, then bend on other parameters (a
// destination written twice keeps the last write); powers the modules concerned, puts the comb and
// pitch lanes in chromatic mode and refreshes the editor.
function _midiApplyToAutomationLanes() {
  const p = _midiParsed;
  if (!p) return 0;
  const place = _midiFitPlacement();
  _midiLog(place.text);
  const span = p.totalTime > 0 ? p.totalTime : 1;
  const written = new Set();
  const write = (key, pts) => {
    if (!pts.length || !_vlmHasOwn(AUTOM_PARAMS, key)) return;
    const sorted = pts.slice().sort((a, b) => a.t - b.t);
    automEnvelopes[key] = sorted.map((q) => ({ x: _midiClamp01(place.x0 + (1 - place.x0) * q.t / span), y: q.y, curve: 0 }));
    automEnabled[key] = true;
    written.add(key);
  };
  for (const key of Object.keys(_midiNoteAssign)) write(key, _midiDestCurve(key));
  for (const key of Object.keys(_midiBendNoteAssign)) {
    if (!_vlmHasOwn(_midiNoteAssign, key)) write(key, _midiDestCurve(key));
  }
  const ccNumbers = Object.keys(_midiCCAssign).map(Number).sort((a, b) => a - b);
  for (const n of ccNumbers) {
    const events = p.cc[n] || [];
    for (const [key, depth] of Object.entries(_midiCCAssign[n])) write(key, _midiCCCurve(events, depth));
  }
  for (const [key, depth] of Object.entries(_midiBendGenericAssign)) write(key, _midiGenericBendCurve(p.bendSorted || p.bend, depth));

  for (const key of written) {
    const module = AUTOM_PARAMS[key].module;
    if (_automEffectModule(module) && !layerStates[module]) toggleLayer(module);
  }
  if (written.has('combFreq')) {
    // The tuning first, so switching chromatic mode on snaps to the panel's tuning.
    setCombFreqTuning(_midiTuning);
    if (!_combFreqChromatic) toggleCombFreqChromatic();
  }
  if (written.has('pitch') && !_pitchChromatic) {
    togglePitchChromatic();
  }

  updateAutomVisibleParams();
  for (const key of written) {
    const btn = document.getElementById('automBtn_' + key);
    if (btn) btn.classList.add('param-on');
  }
  const enable = document.getElementById('automEnableBtn');
  if (enable && written.size) enable.classList.add('active');
  updateAutomParamPanel();
  for (const key of written) {
    try { _refreshGhostForParam(key); } catch (err) { console.error('automation ghost:', err); }
  }
  drawAutomCanvas();
  if (written.size) _projMarkDirty();
  _midiLog('--- Applied ' + written.size + ' destination(s) to automation lanes ---');
  return written.size;
}
