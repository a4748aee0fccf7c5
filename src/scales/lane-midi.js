// MIDI in and out of the comb-frequency and pitch-shift lanes: a file's melody becomes a staircase
// of nodes, and a lane's envelope leaves as one note per segment between its nodes.

var LANE_MIDI_PPQ = 480;                 // ticks per quarter note of exported files
var LANE_MIDI_MIN_TICKS = Math.max(1, Math.round(LANE_MIDI_PPQ * 0.05)); // shorter notes are dropped (24)
var LANE_MIDI_VELOCITY = 100;            // note-on velocity of exported notes
var LANE_MIDI_STEP_LEAD = 0.0005;        // x before a new note where the previous note's level ends
var LANE_MIDI_STEP_MIN_X = 0.002;        // a note this near the start gets no lead-in point

// What differs between the two lanes.
var LANE_MIDI_LANES = {
  combFreq: { errorLabel: 'MIDI import error:', trackName: 'Comb Freq Automation', fileName: 'comb-freq-envelope.mid',
    input: 'combFreqMidiFile', importBtn: 'combFreqMidiImportBtn', exportBtn: 'combFreqMidiExportBtn' },
  pitch: { errorLabel: 'Pitch MIDI import error:', trackName: 'Pitch Shift Automation', fileName: 'pitch-shift-envelope.mid',
    input: 'pitchMidiFile', importBtn: 'pitchMidiImportBtn', exportBtn: 'pitchMidiExportBtn' },
};

// ---- Pure helpers -----------------------------------------------------------------------------

// Of notes starting together (start times equal to four decimals) the highest, sorted by start.
function _laneMidiMelody(notes) {
  const top = new Map();
  for (const n of notes) {
    const key = n.startTime.toFixed(4);
    const had = top.get(key);
    if (!had || n.note > had.note) top.set(key, n);
  }
  return [...top.values()].sort((a, b) => a.startTime - b.startTime);
}

// The staircase of nodes for notes already turned into { t (s), y }: the first note starts the lane,
// each later one steps up or down at its start, and the last holds to the end.
function _laneMidiStaircase(steps, x0, totalTime) {
  const pts = [];
  const toX = (t) => Math.min(1, Math.max(0, x0 + (1 - x0) * t / totalTime));
  steps.forEach((s, i) => {
    if (i === 0) {
      pts.push({ x: 0, y: s.y, curve: 0 });
      return;
    }
    const x = toX(s.t);
    if (x > LANE_MIDI_STEP_MIN_X) pts.push({ x: Math.max(0, x - LANE_MIDI_STEP_LEAD), y: steps[i - 1].y, curve: 0 });
    pts.push({ x, y: s.y, curve: 0 });
  });
  if (steps.length) pts.push({ x: 1, y: steps[steps.length - 1].y, curve: 0 });
  return pts;
}

// A lane level at a MIDI note.
function _laneMidiNoteToY(key, note) {
  if (key === 'combFreq') {
    const hz = _combFreqNoteHz(_combFreqTuning, Math.floor(note / 12) - 1, note % 12);
    return _combFreqHzToY(Math.min(COMB_FREQ_MAX_HZ, Math.max(COMB_FREQ_MIN_HZ, hz)));
  }
  return _pitchStToY(note - (60 + _pitchRoot));
}

// The MIDI note of a lane level, 0..127.
function _laneMidiYToNote(key, y) {
  let note;
  if (key === 'combFreq') {
    const hz = Math.min(COMB_FREQ_MAX_HZ, Math.max(COMB_FREQ_MIN_HZ, _combFreqYToHz(y)));
    note = Math.round(69 + 12 * Math.log2(hz / _combFreqA4(_combFreqTuning)));
  } else {
    note = 60 + _pitchRoot + Math.round(_pitchYToSt(y));
  }
  return Math.min(127, Math.max(0, note));
}

// Notes { start, end, note } in ticks for nodes sorted by x over a timeline of totalTicks: one per
// segment, too short ones dropped, and with legato a repeat that starts where its twin ends joins it.
function _laneMidiNotes(key, pts, totalTicks, legato) {
  const notes = [];
  for (let i = 0; i + 1 < pts.length; i++) {
    const start = Math.round(pts[i].x * totalTicks);
    const end = Math.round(pts[i + 1].x * totalTicks);
    if (end <= start || end - start < LANE_MIDI_MIN_TICKS) continue;
    const note = _laneMidiYToNote(key, pts[i].y);
    const prev = notes[notes.length - 1];
    if (legato && prev && prev.note === note && prev.end === start) prev.end = end;
    else notes.push({ start, end, note });
  }
  return notes;
}

// A format-0 Standard MIDI File of the notes: tempo, track name, the notes on channel 1, end of track.
function _laneMidiFileBytes(notes, tempo, trackName) {
  const events = [];
  for (const n of notes) {
    events.push({ tick: n.start, off: false, bytes: [0x90, n.note, LANE_MIDI_VELOCITY] });
    events.push({ tick: n.end, off: true, bytes: [0x80, n.note, 0] });
  }
  events.sort((a, b) => a.tick - b.tick || (a.off === b.off ? 0 : a.off ? -1 : 1));
  const body = [];
  let tick = 0;
  for (const e of events) {
    body.push(..._midiVLQ(e.tick - tick), ...e.bytes);
    tick = e.tick;
  }
  return _midiFormat0File(tempo, trackName, body, LANE_MIDI_PPQ);
}

// ---- Import -----------------------------------------------------------------------------------

async function _laneMidiImport(key, file) {
  const lane = LANE_MIDI_LANES[key];
  let parsed;
  try {
    parsed = _midiParseFile(new Uint8Array(await file.arrayBuffer()));
  } catch (err) {
    console.error(lane.errorLabel, err);
    window.alert('Could not parse this MIDI file. Please try a standard .mid file.');
    return false;
  }
  if (!parsed.notes.length) {
    window.alert('No notes found in this MIDI file.');
    return false;
  }
  const melody = _laneMidiMelody(parsed.notes);
  if (key === 'combFreq' ? !_combFreqChromatic : !_pitchChromatic) {
    if (key === 'combFreq') toggleCombFreqChromatic();
    else togglePitchChromatic();
  }
  const fit = _midiFitPlacement();
  if (fit.noAudio) adAlert(fit.text, { icon: 'ℹ', title: 'MIDI Import' });
  const steps = melody.map((n) => ({ t: n.startTime, y: _laneMidiNoteToY(key, n.note) }));
  if (!Array.isArray(automEnvelopes[key])) automEnvelopes[key] = [];
  const env = automEnvelopes[key];
  env.length = 0;
  env.push(..._laneMidiStaircase(steps, fit.x0, parsed.totalTime));
  if (key === 'combFreq' ? _combFreqScale : _pitchScale) {
    if (key === 'combFreq') _combFreqSnapAll();
    else _pitchSnapAll();
  }
  if (typeof drawAutomCanvas === 'function') drawAutomCanvas();
  _laneScaleEdited();
  return true;
}

function _combFreqHandleMidiImport(file) {
  return _laneMidiImport('combFreq', file);
}

function _pitchHandleMidiImport(file) {
  return _laneMidiImport('pitch', file);
}

// ---- Export -----------------------------------------------------------------------------------

async function _laneMidiExport(key) {
  const lane = LANE_MIDI_LANES[key];
  const env = Array.isArray(automEnvelopes[key]) ? automEnvelopes[key] : [];
  const pts = env.filter((p) => p && Number.isFinite(p.x) && Number.isFinite(p.y)).slice().sort((a, b) => a.x - b.x);
  if (pts.length < 2) {
    window.alert('No envelope to export. Draw some nodes first.');
    return false;
  }
  const duration = getAutomTotalDuration();
  const bpm = _vlmTempoBpm();
  const tempo = Math.round(60000000 / bpm);
  const totalTicks = Math.round(duration / 60 * bpm * LANE_MIDI_PPQ);
  const legato = key === 'combFreq' ? _combFreqMidiLegato : _pitchMidiLegato;
  const bytes = _laneMidiFileBytes(_laneMidiNotes(key, pts, totalTicks, legato), tempo, lane.trackName);
  return _vlmSaveBlob(new Blob([bytes], { type: 'audio/midi' }), lane.fileName, 'MIDI', ['mid']);
}

function _combFreqExportMidi() {
  return _laneMidiExport('combFreq');
}

function _pitchExportMidi() {
  return _laneMidiExport('pitch');
}

// ---- Controls ---------------------------------------------------------------------------------

function _laneMidiInstallControls() {
  for (const [key, lane] of Object.entries(LANE_MIDI_LANES)) {
    const input = document.getElementById(lane.input);
    if (!input) continue;
    _laneScaleOnClick(lane.importBtn, () => input.click());
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      input.value = ''; // the same file can be chosen again
      if (file) _laneMidiImport(key, file).catch((err) => console.error(lane.errorLabel, err));
    });
    _laneScaleOnClick(lane.exportBtn, () => {
      _laneMidiExport(key).catch((err) => console.error('[VLM] lane MIDI export', err));
    });
  }
}

if (typeof vlmPanelSetups !== 'undefined') vlmPanelSetups.push(_laneMidiInstallControls);
