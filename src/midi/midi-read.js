// Standard MIDI File readers and the variable-length encoder. Two readers share one set of
// primitives: the import panel's reader (_midiParseAutomation: notes, pitch bend and controllers)
// and the lanes' narrower reader (_midiParseFile: notes only). Both read a file whose contents come
// from anywhere, so every read is bounded by the track's end, a number never runs past four bytes
// and the read position only moves forward: a crafted file ends in odd events or a clear error,
// never a read past the file, a NaN or a hang.

var MIDI_DEFAULT_TEMPO = 500000; // µs per quarter note when a file sets none (120 bpm)
var MIDI_VLQ_MAX = 0x0fffffff;   // the largest number four 7-bit groups hold

// ---- primitives -------------------------------------------------------------------------------

// The file's bytes as a Uint8Array (an ArrayBuffer, a typed array or a plain array of numbers).
function _midiBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (Array.isArray(bytes)) return Uint8Array.from(bytes);
  throw new Error('Not a standard MIDI file (no data).');
}

// Reads a variable-length number at cur.pos, at most four bytes and never past cur.end; moves
// cur.pos past it. Returns the number, or -1 when the number is longer than four bytes or the
// track ends inside it (the caller then stops reading the track).
function _midiReadVarLen(b, cur) {
  let value = 0;
  for (let i = 0; i < 4; i++) {
    if (cur.pos >= cur.end) return -1;
    const c = b[cur.pos++];
    value = value * 128 + (c & 0x7f);
    if (c < 0x80) return value;
  }
  return -1;
}

// Big-endian unsigned 32-bit number (never negative, whatever the top bit).
function _midiU32(b, p) {
  return b[p] * 0x1000000 + ((b[p + 1] << 16) | (b[p + 2] << 8) | b[p + 3]);
}

// The header: the 8 bytes of "MThd" and its length are skipped, then the format, the declared track
// count and the division (ticks per quarter note). A division of 0 would make every time infinite.
function _midiReadHeader(b) {
  if (b.length < 14) throw new Error('Not a standard MIDI file (the header is cut short).');
  const division = (b[12] << 8) | b[13];
  if (division === 0) throw new Error('Invalid MIDI file: the time division is 0 ticks per quarter note.');
  return { format: (b[8] << 8) | b[9], trackCount: (b[10] << 8) | b[11], division, start: 14 };
}

// Scans forward from pos to the next "MTrk" chunk. Returns {start, end} of its data, the end
// clamped to the file so a truncated or overstated length cannot run past it; null when no track
// is left (fewer than 5 bytes remain or no signature is found).
function _midiFindTrack(b, pos) {
  const n = b.length;
  for (let p = pos; n - p >= 5; p++) {
    if (b[p] === 0x4d && b[p + 1] === 0x54 && b[p + 2] === 0x72 && b[p + 3] === 0x6b) {
      const start = Math.min(n, p + 8);
      const len = p + 8 <= n ? _midiU32(b, p + 4) : 0;
      return { start, end: Math.min(n, start + len) };
    }
  }
  return null;
}

// Walks every declared track. Notes are paired (one open note per pitch, channels merged; notes
// still open at a track's end close at its last tick); a controller event calls onCC(tick, number,
// value) and a pitch bend onBend(tick, value) when given. otherSkip is how many data bytes a status
// without a known length takes (the two readers differ there). Returns {notes (ticks), tempo}.
function _midiWalkTracks(b, header, otherSkip, onCC, onBend) {
  const notes = [];
  let tempo = MIDI_DEFAULT_TEMPO;
  const cur = { pos: header.start, end: 0 };
  const open = new Float64Array(128);
  for (let t = 0; t < header.trackCount; t++) {
    const track = _midiFindTrack(b, cur.pos);
    if (!track) break;
    cur.pos = track.start;
    cur.end = track.end;
    const end = track.end;
    open.fill(-1);
    let tick = 0;
    let status = 0;
    for (;;) {
      const delta = _midiReadVarLen(b, cur);
      if (delta < 0) break;
      tick += delta;
      if (cur.pos >= end) break;
      if (b[cur.pos] >= 0x80) status = b[cur.pos++];
      const hi = status & 0xf0;
      if (status === 0xff) {
        if (cur.pos >= end) break;
        const type = b[cur.pos++];
        const len = _midiReadVarLen(b, cur);
        if (len < 0) break;
        if (type === 0x51 && len === 3 && cur.pos + 3 <= end) {
          tempo = (b[cur.pos] << 16) | (b[cur.pos + 1] << 8) | b[cur.pos + 2];
        }
        cur.pos = Math.min(end, cur.pos + len);
      } else if (status === 0xf0 || status === 0xf7) {
        const len = _midiReadVarLen(b, cur);
        if (len < 0) break;
        cur.pos = Math.min(end, cur.pos + len);
      } else if (hi === 0x80 || hi === 0x90) {
        if (cur.pos + 2 > end) break;
        const note = b[cur.pos] & 0x7f;
        const vel = b[cur.pos + 1] & 0x7f;
        cur.pos += 2;
        if (hi === 0x90 && vel > 0) {
          open[note] = tick;
        } else if (open[note] >= 0) {
          notes.push({ startTick: open[note], endTick: tick, note });
          open[note] = -1;
        }
      } else if (hi === 0xb0 || hi === 0xe0) {
        if (cur.pos + 2 > end) break;
        const d1 = b[cur.pos] & 0x7f;
        const d2 = b[cur.pos + 1] & 0x7f;
        cur.pos += 2;
        if (hi === 0xb0) { if (onCC) onCC(tick, d1, d2); }
        else if (onBend) onBend(tick, d2 * 128 + d1 - 8192);
      } else if (hi === 0xa0) {
        cur.pos = Math.min(end, cur.pos + 2);
      } else if (hi === 0xc0 || hi === 0xd0) {
        cur.pos = Math.min(end, cur.pos + 1);
      } else {
        cur.pos = Math.min(end, cur.pos + otherSkip);
      }
    }
    for (let note = 0; note < 128; note++) {
      if (open[note] >= 0) notes.push({ startTick: open[note], endTick: tick, note });
    }
    cur.pos = end;
  }
  return { notes, tempo };
}

// Variable-length quantity of a whole number of ticks: 7-bit groups, most significant first, every
// group but the last with the high bit set. A fraction is dropped; what four groups cannot hold is
// refused, since no reader can read it back.
function _midiVLQ(value) {
  const v = Math.floor(Number(value));
  if (!(v >= 0 && v <= MIDI_VLQ_MAX)) throw new RangeError('MIDI variable-length value out of range: ' + value);
  const out = [v & 0x7f];
  let rest = Math.floor(v / 128);
  while (rest > 0) {
    out.unshift((rest & 0x7f) | 0x80);
    rest = Math.floor(rest / 128);
  }
  return out;
}

// A format-0 Standard MIDI File of one track: the tempo (µs per quarter note) and the track name
// (one byte per character, its low eight bits) at delta 0, then `events` (delta times included)
// and the end of track; `ppq` ticks per quarter note.
function _midiFormat0File(usPerQuarter, trackName, events, ppq) {
  const name = String(trackName);
  const track = [0x00, 0xff, 0x51, 0x03, (usPerQuarter >> 16) & 0xff, (usPerQuarter >> 8) & 0xff, usPerQuarter & 0xff,
    0x00, 0xff, 0x03, ..._midiVLQ(name.length)];
  for (let k = 0; k < name.length; k++) track.push(name.charCodeAt(k) & 0xff);
  const len = track.length + events.length + 4;
  const out = new Uint8Array(22 + len);
  out.set([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, (ppq >> 8) & 0xff, ppq & 0xff,
    0x4d, 0x54, 0x72, 0x6b, (len >>> 24) & 0xff, (len >> 16) & 0xff, (len >> 8) & 0xff, len & 0xff]);
  out.set(track, 22);
  out.set(events, 22 + track.length);
  out.set([0x00, 0xff, 0x2f, 0x00], 22 + track.length + events.length);
  return out;
}

// ---- the import panel's reader ----------------------------------------------------------------

// Parses a Standard MIDI File for the import panel: notes {startTick, endTick, note, startTime,
// endTime}, bend events {tick, value, time}, controller lanes keyed by number with events {tick,
// value, time}, totalTime in seconds (1 when nothing is timed) and the highest polyphony.
function _midiParseAutomation(bytes) {
  const b = _midiBytes(bytes);
  if (b.length < 4 || b[0] !== 0x4d || b[1] !== 0x54 || b[2] !== 0x68 || b[3] !== 0x64) {
    throw new Error('Not a standard MIDI file (missing MThd header).');
  }
  const header = _midiReadHeader(b);
  const bend = [];
  const cc = {};
  const walked = _midiWalkTracks(b, header, 2,
    (tick, number, value) => { (cc[number] || (cc[number] = [])).push({ tick, value, time: 0 }); },
    (tick, value) => { bend.push({ tick, value, time: 0 }); });
  const spt = walked.tempo / 1e6 / header.division;
  let latest = 0;
  const notes = walked.notes;
  for (const n of notes) {
    n.startTime = n.startTick * spt;
    n.endTime = n.endTick * spt;
    if (n.endTime > latest) latest = n.endTime;
  }
  for (const e of bend) { e.time = e.tick * spt; if (e.time > latest) latest = e.time; }
  for (const k in cc) {
    for (const e of cc[k]) { e.time = e.tick * spt; if (e.time > latest) latest = e.time; }
  }
  return {
    notes, bend, cc, totalTime: latest > 0 ? latest : 1, maxPolyphony: _midiMaxPolyphony(notes),
    format: header.format, division: header.division, tempo: walked.tempo,
  };
}

// The highest number of notes sounding at once: +1 at each start and −1 at each end, ends before
// starts at equal times.
function _midiMaxPolyphony(notes) {
  const ev = new Float64Array(notes.length * 2);
  for (let i = 0; i < notes.length; i++) {
    // Ticks are whole numbers: 2·tick orders by time, and the end (even) comes before the start (odd).
    ev[2 * i] = notes[i].startTick * 2 + 1;
    ev[2 * i + 1] = notes[i].endTick * 2;
  }
  ev.sort();
  let count = 0;
  let best = 0;
  for (let i = 0; i < ev.length; i++) {
    count += ev[i] % 2 === 1 ? 1 : -1;
    if (count > best) best = count;
  }
  return best;
}

// ---- the lanes' reader ------------------------------------------------------------------------

// Parses a Standard MIDI File for a lane import: notes {startTime, endTime, note} and totalTime
// (the latest note end, 1 when that is 0). The signature is not checked; a header too short to
// hold a division, or a division of 0, throws with a clear message.
function _midiParseFile(bytes) {
  const b = _midiBytes(bytes);
  const header = _midiReadHeader(b);
  const walked = _midiWalkTracks(b, header, 0, null, null);
  const spt = walked.tempo / 1e6 / header.division;
  let latest = 0;
  const notes = walked.notes.map((n) => {
    const endTime = n.endTick * spt;
    if (endTime > latest) latest = endTime;
    return { startTime: n.startTick * spt, endTime, note: n.note };
  });
  return { notes, totalTime: latest > 0 ? latest : 1 };
}

// The panel's one-line account of a parsed file.
function _midiParsedSummary(parsed) {
  const numbers = Object.keys(parsed.cc).map(Number).sort((a, b) => a - b);
  return 'Parsed OK: ' + parsed.notes.length + ' notes, ' + parsed.bend.length + ' bend events, ' +
    numbers.length + ' CC lane(s) [' + (numbers.length ? numbers.join(', ') : 'none') + '], duration ' +
    parsed.totalTime.toFixed(2) + 's';
}
