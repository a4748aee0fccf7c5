// The MIDI panel's stream list: one block for the notes, one for pitch bend and one per controller,
// each with its destination lists (power toggles, depths, voices, transpositions), and the curve
// preview of a note-capable destination with its lines in the log.

var _midiOpenLists = {};           // destination list id → shown (kept while the list is rebuilt)
var _midiPreviewKey = '';          // destination the curve preview shows ('' = the first assigned)
var MIDI_SPARK_HEIGHT = 36;        // CSS px
var MIDI_SPARK_COLOR = '#5e9eff';
var MIDI_PREVIEW_LINES = 24;       // lines of a curve preview in the log
var _midiPreviewLogged = '';       // the last preview written to the log (the same one is not written twice)

function _midiVoicesOfParsed() {
  const p = _midiParsed;
  if (!p) return [];
  if (!p.voices) p.voices = _midiVoices(p.notes);
  return p.voices;
}

// The parameters a destination list may offer: automatable, aliases excluded.
function _midiAutomatableKeys() {
  return _AUTOM_PARAM_LIST.filter((key) => !AUTOM_PARAMS[key].noAutomation && !AUTOM_PARAMS[key].alias);
}

function _midiModuleName(key) {
  const module = AUTOM_PARAMS[key].module;
  if (_vlmHasOwn(MIDI_MODULE_NAMES, module)) return MIDI_MODULE_NAMES[module];
  const m = _vlmOwn(AUTOM_MODULES, module);
  return m ? m.title : module;
}

// What a note-capable parameter does with a note, for its label's title.
function _midiMappingText(key) {
  const tuning = _midiTuningLabel();
  if (key === 'pitch') return 'Note offset from root (C4) → semitones (' + tuning + '), clamped to the Pitch Shift lane\'s range';
  if (MIDI_NOTE_CAPABLE[key] === 'hz') return 'Note pitch → Hz directly (' + tuning + '), using the same curve as this parameter\'s automation lane';
  return 'Note offset from root (C4) → semitones (' + tuning + '), using the same curve as this parameter\'s automation lane';
}

// ---- sparklines -------------------------------------------------------------------------------

function _midiSparkCanvas(id) {
  const canvas = document.createElement('canvas');
  canvas.className = 'midi-spark';
  if (id) canvas.id = id;
  canvas.style.height = MIDI_SPARK_HEIGHT + 'px';
  return canvas;
}

// Draws points {t, y (0..1)} over 0..tMax as a line, sharp at the display's pixel ratio.
function _midiDrawSparkline(canvas, pts, tMax) {
  const dpr = window.devicePixelRatio || 1;
  const cssW = canvas.clientWidth || 320;
  canvas.width = Math.max(1, Math.round(cssW * dpr));
  canvas.height = Math.round(MIDI_SPARK_HEIGHT * dpr);
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, cssW, MIDI_SPARK_HEIGHT);
  if (!pts.length) return;
  const span = tMax > 0 ? tMax : 1;
  const pad = 2;
  const h = MIDI_SPARK_HEIGHT - 2 * pad;
  ctx.strokeStyle = MIDI_SPARK_COLOR;
  ctx.lineWidth = 1.5;
  ctx.lineJoin = 'round';
  ctx.beginPath();
  pts.forEach((q, i) => {
    const x = Math.min(cssW, Math.max(0, (q.t / span) * cssW));
    const y = pad + (1 - _midiClamp01(q.y)) * h;
    if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
  });
  if (pts.length === 1) ctx.lineTo(cssW, pad + (1 - _midiClamp01(pts[0].y)) * h);
  ctx.stroke();
}

// ---- destination lists ------------------------------------------------------------------------

// A collapsible list of destinations grouped by module. def: { id, label, source, keys,
// isOn(key), depth (default or null when the list has none), getDepth(key), setOn(key, on),
// setDepth(key, d), badge(key) → text or '', extra(key, row) }.
function _midiDestList(def) {
  const box = document.createElement('details');
  box.className = 'midi-dests';
  box.id = def.id;
  box.open = !!_midiOpenLists[def.id];
  box.addEventListener('toggle', () => { _midiOpenLists[def.id] = box.open; });
  const assigned = def.keys.filter((k) => def.isOn(k)).length;
  const summary = vlmMakeEl('summary', 'midi-dests-summary',
    (assigned ? assigned + (assigned === 1 ? ' destination' : ' destinations') + ' assigned. ' : '') + 'Show / Hide ' + def.label);
  box.appendChild(summary);

  const groups = new Map();
  for (const module of Object.keys(MIDI_MODULE_NAMES)) groups.set(module, []);
  for (const key of def.keys) {
    const module = AUTOM_PARAMS[key].module;
    if (!groups.has(module)) groups.set(module, []);
    groups.get(module).push(key);
  }
  for (const keys of groups.values()) {
    if (!keys.length) continue;
    const group = vlmMakeEl('div', 'midi-group');
    const head = vlmMakeEl('div', 'midi-group-head');
    head.appendChild(vlmMakeEl('span', 'midi-group-name', _midiModuleName(keys[0])));
    const on = keys.filter((k) => def.isOn(k)).length;
    head.appendChild(vlmMakeEl('span', 'midi-group-count', on ? on + ' assigned' : ''));
    group.appendChild(head);
    for (const key of keys) group.appendChild(_midiDestRow(def, key));
    box.appendChild(group);
  }
  return box;
}

function _midiDestRow(def, key) {
  const entry = AUTOM_PARAMS[key];
  const on = def.isOn(key);
  const row = vlmMakeEl('div', 'midi-dest-row' + (on ? ' on' : ''));
  row.dataset.key = key;
  const power = vlmMakeButton('midi-power' + (on ? ' active' : ''), '⏻', 'Assign ' + def.source + ' to ' + entry.label, () => {
    def.setOn(key, !def.isOn(key));
    _midiRenderStreams();
  });
  power.id = 'midiPow-' + def.id + '-' + key;
  power.setAttribute('aria-pressed', on ? 'true' : 'false');
  row.appendChild(power);
  const label = vlmMakeEl('span', 'midi-dest-label', entry.label);
  if (_vlmHasOwn(MIDI_NOTE_CAPABLE, key)) label.title = _midiMappingText(key);
  row.appendChild(label);
  if (def.badge) {
    // A slot of its own, so the fields after it line up whether a row has a badge or not.
    const slot = vlmMakeEl('span', 'midi-badge-slot');
    const badge = def.badge(key);
    if (badge) slot.appendChild(vlmMakeEl('span', 'midi-badge', '+ ' + badge));
    row.appendChild(slot);
  }
  if (def.depth != null) {
    const slider = document.createElement('input');
    slider.type = 'range';
    slider.min = '0';
    slider.max = '100';
    slider.step = '1';
    slider.className = 'midi-depth';
    slider.id = 'midiDepth-' + def.id + '-' + key;
    const depth = on ? def.getDepth(key) : def.depth;
    slider.value = String(Math.round(depth * 100));
    slider.disabled = !on;
    const pct = vlmMakeEl('span', 'midi-depth-value', Math.round(depth * 100) + '%');
    slider.addEventListener('input', () => {
      pct.textContent = slider.value + '%';
      def.setDepth(key, Number(slider.value) / 100);
    });
    slider.addEventListener('change', () => _midiUpdatePreview(true));
    row.append(slider, pct);
  }
  if (def.extra) def.extra(key, row);
  return row;
}

// Transposition and voice of a Notes destination.
function _midiNotesExtra(key, row) {
  const shift = document.createElement('input');
  shift.type = 'number';
  shift.step = '1';
  shift.className = 'midi-transpose';
  shift.id = 'midiTranspose-' + key;
  shift.title = 'Transpose this destination\'s notes by semitones before mapping';
  shift.value = String(_vlmHasOwn(_midiNoteTranspose, key) ? _midiNoteTranspose[key] : 0);
  shift.addEventListener('change', () => {
    const v = Math.round(parseFloat(shift.value));
    _midiNoteTranspose[key] = Number.isFinite(v) ? Math.max(-96, Math.min(96, v)) : 0;
    shift.value = String(_midiNoteTranspose[key]);
    _midiUpdatePreview(true);
  });
  row.appendChild(shift);
  const poly = _midiParsed ? _midiParsed.maxPolyphony : 0;
  if (poly > 1) {
    const voice = document.createElement('select');
    voice.className = 'midi-voice';
    voice.id = 'midiVoice-' + key;
    voice.title = 'Which note of a held chord feeds this destination';
    const all = document.createElement('option');
    all.value = '';
    all.textContent = 'All';
    voice.appendChild(all);
    for (let v = 0; v < poly; v++) {
      const o = document.createElement('option');
      o.value = String(v);
      o.textContent = _midiVoiceName(v, poly);
      voice.appendChild(o);
    }
    voice.value = _vlmHasOwn(_midiNoteVoice, key) ? String(_midiNoteVoice[key]) : '';
    voice.addEventListener('change', () => {
      if (voice.value === '') delete _midiNoteVoice[key];
      else _midiNoteVoice[key] = Number(voice.value);
      _midiRenderStreams();
    });
    row.appendChild(voice);
  }
}

// ---- the stream list --------------------------------------------------------------------------

function _midiStreamHead(tag, parts) {
  const head = vlmMakeEl('div', 'midi-stream-head');
  head.appendChild(vlmMakeEl('span', 'midi-tag', tag));
  for (const p of parts) head.appendChild(typeof p === 'string' ? vlmMakeEl('span', 'midi-stream-info', p) : p);
  return head;
}

function _midiNotesBlock(p) {
  const block = vlmMakeEl('div', 'midi-stream');
  block.dataset.stream = 'notes';
  let low = 127;
  let high = 0;
  for (const n of p.notes) { if (n.note < low) low = n.note; if (n.note > high) high = n.note; }
  block.appendChild(_midiStreamHead('NOTES', [
    p.notes.length + ' notes, range ' + _vlmNoteName(low) + '–' + _vlmNoteName(high),
    _midiInfoIcon('Notes play the pitched parameters: each note holds its value on the lane while it sounds. Pick a voice to split chords across destinations.'),
  ]));
  block.appendChild(_midiDestList({
    id: 'midiListNotes', label: 'Note Destinations', source: 'Notes', keys: Object.keys(MIDI_NOTE_CAPABLE), depth: null,
    isOn: (k) => _vlmHasOwn(_midiNoteAssign, k),
    setOn: (k, on) => {
      if (on) _midiNoteAssign[k] = 1;
      else { delete _midiNoteAssign[k]; delete _midiNoteVoice[k]; delete _midiNoteTranspose[k]; }
    },
    badge: (k) => (_vlmHasOwn(_midiBendNoteAssign, k) ? 'Bend' : ''),
    extra: _midiNotesExtra,
  }));
  return block;
}

function _midiBendBlock(p) {
  const block = vlmMakeEl('div', 'midi-stream');
  block.dataset.stream = 'bend';
  const range = document.createElement('input');
  range.type = 'number';
  range.min = '1';
  range.max = '48';
  range.step = '1';
  range.id = 'midiBendRange';
  range.className = 'midi-bend-range';
  range.title = 'Semitones of a full bend';
  range.value = String(_midiBendRangeSemis);
  range.addEventListener('change', () => {
    _midiBendRangeSemis = _midiReadBendRange(range.value);
    range.value = String(_midiBendRangeSemis);
    _midiUpdatePreview(true);
  });
  const rangeBox = vlmMakeEl('span', 'midi-bend-range-box', '±');
  rangeBox.append(range, document.createTextNode(' st'));
  const spark = _midiSparkCanvas('midiSparkBend');
  block.appendChild(_midiStreamHead('BEND', [rangeBox, p.bend.length + ' events']));
  block.appendChild(spark);
  block.appendChild(_midiDestList({
    id: 'midiListBendNote', label: 'Note Destinations', source: 'Bend', keys: Object.keys(MIDI_NOTE_CAPABLE), depth: 1,
    isOn: (k) => _vlmHasOwn(_midiBendNoteAssign, k),
    getDepth: (k) => _midiBendNoteAssign[k],
    setOn: (k, on) => { if (on) _midiBendNoteAssign[k] = 1; else delete _midiBendNoteAssign[k]; },
    setDepth: (k, d) => { if (_vlmHasOwn(_midiBendNoteAssign, k)) _midiBendNoteAssign[k] = d; },
    badge: (k) => (_vlmHasOwn(_midiNoteAssign, k) ? 'Notes' : ''),
  }));
  block.appendChild(vlmMakeEl('div', 'midi-note', 'Or map bend to any parameter (centered at 50%):'));
  block.appendChild(_midiDestList({
    id: 'midiListBendAny', label: 'All Parameters', source: 'Bend',
    keys: _midiAutomatableKeys().filter((k) => !_vlmHasOwn(MIDI_NOTE_CAPABLE, k)), depth: 0.5,
    isOn: (k) => _vlmHasOwn(_midiBendGenericAssign, k),
    getDepth: (k) => _midiBendGenericAssign[k],
    setOn: (k, on) => { if (on) _midiBendGenericAssign[k] = 0.5; else delete _midiBendGenericAssign[k]; },
    setDepth: (k, d) => { if (_vlmHasOwn(_midiBendGenericAssign, k)) _midiBendGenericAssign[k] = d; },
  }));
  return { block, draw: () => _midiDrawSparkline(spark, p.bendSorted.map((e) => ({ t: e.time, y: 0.5 + _midiBendNorm(e.value) * 0.5 })), p.totalTime) };
}

function _midiCCBlock(p, number) {
  const events = p.cc[number];
  const block = vlmMakeEl('div', 'midi-stream');
  block.dataset.stream = 'cc' + number;
  const parts = [events.length + ' events'];
  if (number === 1) parts.push('(Mod Wheel)');
  const spark = _midiSparkCanvas('midiSparkCC' + number);
  block.appendChild(_midiStreamHead('CC ' + number, parts));
  block.appendChild(spark);
  const lane = () => _midiCCAssign[number] || {};
  block.appendChild(_midiDestList({
    id: 'midiListCC' + number, label: 'All Parameters', source: 'CC ' + number, keys: _midiAutomatableKeys(), depth: 0.5,
    isOn: (k) => _vlmHasOwn(lane(), k),
    getDepth: (k) => lane()[k],
    setOn: (k, on) => {
      if (on) (_midiCCAssign[number] || (_midiCCAssign[number] = {}))[k] = 0.5;
      else if (_midiCCAssign[number]) {
        delete _midiCCAssign[number][k];
        if (!Object.keys(_midiCCAssign[number]).length) delete _midiCCAssign[number];
      }
    },
    setDepth: (k, d) => { if (_vlmHasOwn(lane(), k)) _midiCCAssign[number][k] = d; },
  }));
  const sorted = events.slice().sort((a, b) => a.time - b.time);
  return { block, draw: () => _midiDrawSparkline(spark, sorted.map((e) => ({ t: e.time, y: e.value / 127 })), p.totalTime) };
}

// Rebuilds the stream list from the parsed file and the assignments (empty without a file).
function _midiRenderStreams() {
  const list = _midiEl('midiStreamList');
  if (!list) return;
  const p = _midiParsed;
  if (!p) {
    list.replaceChildren();
    _midiUpdatePreview(false);
    return;
  }
  const blocks = [];
  const draws = [];
  if (p.notes.length) blocks.push(_midiNotesBlock(p));
  if (p.bend.length) { const b = _midiBendBlock(p); blocks.push(b.block); draws.push(b.draw); }
  for (const n of Object.keys(p.cc).map(Number).sort((a, b) => a - b)) {
    const b = _midiCCBlock(p, n);
    blocks.push(b.block);
    draws.push(b.draw);
  }
  list.replaceChildren(...blocks);
  for (const d of draws) d();
  _midiUpdatePreview(true);
}

// ---- curve preview ----------------------------------------------------------------------------

function _midiBuildPreview() {
  const box = vlmMakeEl('div', 'midi-preview');
  box.id = 'midiPreview';
  box.hidden = true;
  const row = vlmMakeEl('div', 'midi-row');
  row.appendChild(vlmMakeEl('span', 'midi-row-label', 'Curve preview:'));
  const select = document.createElement('select');
  select.id = 'midiPreviewSelect';
  select.className = 'midi-preview-select';
  select.addEventListener('change', () => { _midiPreviewKey = select.value; _midiUpdatePreview(true); });
  row.appendChild(select);
  box.append(row, _midiSparkCanvas('midiPreviewSpark'));
  return box;
}

// The note-capable destinations assigned to Notes or Bend, in list order.
function _midiPreviewKeys() {
  return Object.keys(MIDI_NOTE_CAPABLE).filter((k) => _vlmHasOwn(_midiNoteAssign, k) || _vlmHasOwn(_midiBendNoteAssign, k));
}

function _midiPreviewTags(key) {
  const tags = [];
  if (_vlmHasOwn(_midiNoteAssign, key)) {
    tags.push(_vlmHasOwn(_midiNoteVoice, key)
      ? 'Notes: ' + _midiVoiceName(_midiNoteVoice[key], _midiParsed.maxPolyphony) : 'Notes');
  }
  if (_vlmHasOwn(_midiBendNoteAssign, key)) tags.push('Bend');
  return tags.join(' + ');
}

// The level of a curve at time t (linear between points, flat outside them).
function _midiCurveYAt(pts, t) {
  if (!pts.length) return 0.5;
  if (t <= pts[0].t) return pts[0].y;
  for (let i = 1; i < pts.length; i++) {
    if (t <= pts[i].t) {
      const a = pts[i - 1];
      const b = pts[i];
      return b.t > a.t ? a.y + (b.y - a.y) * (t - a.t) / (b.t - a.t) : b.y;
    }
  }
  return pts[pts.length - 1].y;
}

// Shows the preview of the chosen destination (hidden when none is assigned); with log set, its
// values go to the log too.
function _midiUpdatePreview(log) {
  const box = _midiEl('midiPreview');
  const select = _midiEl('midiPreviewSelect');
  if (!box || !select) return;
  const keys = _midiParsed ? _midiPreviewKeys() : [];
  box.hidden = !keys.length;
  if (!keys.length) { select.replaceChildren(); return; }
  if (!keys.includes(_midiPreviewKey)) _midiPreviewKey = keys[0];
  select.replaceChildren(...keys.map((k) => {
    const o = document.createElement('option');
    o.value = k;
    o.textContent = _midiModuleName(k) + ': ' + AUTOM_PARAMS[k].label + ' (' + _midiPreviewTags(k) + ')';
    return o;
  }));
  select.value = _midiPreviewKey;
  const key = _midiPreviewKey;
  const pts = _midiDestCurve(key);
  const tEnd = pts.length ? Math.max(pts[pts.length - 1].t, 0) : 0;
  _midiDrawSparkline(_midiEl('midiPreviewSpark'), pts, _midiParsed.totalTime);
  if (!log) return;
  const hz = MIDI_NOTE_CAPABLE[key] === 'hz';
  const lines = ['Curve preview: ' + _midiModuleName(key) + ' / ' + AUTOM_PARAMS[key].label + ' (' + (hz ? 'Hz' : 'semitones') + '):'];
  for (let i = 0; i < MIDI_PREVIEW_LINES; i++) {
    const t = tEnd * i / (MIDI_PREVIEW_LINES - 1);
    const value = _midiYToValue(key, _midiCurveYAt(pts, t));
    lines.push('  t=' + t.toFixed(3) + 's  →  ' + value.toFixed(2) + (hz ? 'Hz' : 'st'));
  }
  const text = lines.join('\n');
  if (text === _midiPreviewLogged) return;
  _midiPreviewLogged = text;
  _midiLog(text);
}
