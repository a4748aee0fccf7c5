// The files of a sampler kit, built byte for byte without the page: the slice WAV (coded in the
// core), the SoundFont 2 instrument that maps the slots chromatically, the MIDI file that plays
// them in order and the Decent Sampler preset. A slot is {L, R, sr, numSamples}; slot i sits on
// key min(127, start + i).
//
// Kit note names count C3 as 60 and write sharps as "#" (what samplers show); the lanes name
// notes their own way (_vlmNoteName).

var _KIT_NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
var _KIT_LETTER_SEMIS = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
var _KIT_ACCIDENTALS = { '#': 1, '♯': 1, '##': 2, b: -1, '♭': -1, bb: -2 };
var _KIT_SF2_GUARD = 46;      // zero samples after each channel of a slot in the SoundFont
var _KIT_MIDI_PPQ = 480;      // ticks per quarter note
var _KIT_EMPTY_TICKS = 1920;  // an empty slot still lasts a bar of 4/4

// ---- note names -------------------------------------------------------------------------------

function _midiNoteName(note) {
  const n = Math.floor(Number(note));
  if (!Number.isFinite(n)) return '';
  return _KIT_NOTE_NAMES[((n % 12) + 12) % 12] + (Math.floor(n / 12) - 2);
}

// A note number from "60", "60.7" (the integer part), "F#4", "Bb2", "C-2" ...; NaN otherwise.
function _parseMidiNote(text) {
  const t = String(text === undefined || text === null ? '' : text).trim();
  const dot = t.indexOf('.');
  const whole = dot >= 0 ? t.slice(0, dot) : t;
  if (/^-?\d+$/.test(whole)) return parseInt(whole, 10);
  const m = /^([A-Ga-g])(##|#|♯|bb|b|♭)?(-?\d+)$/.exec(t);
  if (!m) return NaN;
  const semis = _KIT_LETTER_SEMIS[m[1].toUpperCase()];
  const acc = m[2] ? _KIT_ACCIDENTALS[m[2]] : 0;
  return (parseInt(m[3], 10) + 2) * 12 + semis + acc;
}

// Key of slot i for a start note s.
function _kitSlotNote(start, i) {
  return Math.min(127, start + i);
}

// The start note for n slots: an integer 0..127 (else 60), moved down so the last slot fits.
function _kitStartNote(start, n) {
  let s = Number(start);
  s = Number.isFinite(s) && s >= 0 && s <= 127 ? Math.floor(s) : 60;
  if (s + n - 1 > 127) s = Math.max(0, 128 - n);
  return s;
}

// ---- little byte writer -------------------------------------------------------------------------

function _kitWriter(size) {
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  const w = {
    bytes,
    at: 0,
    u8(v) { bytes[w.at++] = v & 0xFF; },
    u16(v) { view.setUint16(w.at, v & 0xFFFF, true); w.at += 2; },
    i16(v) { view.setInt16(w.at, v, true); w.at += 2; },
    u32(v) { view.setUint32(w.at, v >>> 0, true); w.at += 4; },
    id(text) { for (let k = 0; k < 4; k++) bytes[w.at++] = text.charCodeAt(k) & 0xFF; },
    // One byte per character (the low eight bits), cut or NUL-padded to `len` bytes.
    text(s, len) {
      for (let k = 0; k < len; k++) bytes[w.at++] = k < s.length ? s.charCodeAt(k) & 0xFF : 0;
    },
    chunk(id, size) { w.id(id); w.u32(size); },
  };
  return w;
}

function _kitFrames(slot) {
  const n = slot ? Number(slot.numSamples) : 0;
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

// ---- slice WAV ------------------------------------------------------------------------------------

// Stereo 24-bit WAV with the plain 44-byte header (no tempo chunk), coded in the core.
function _encodeWAV24(L, R, rate) {
  const ex = _vlmCoreExports();
  const n = L.length;
  const size = ex.vlm_wav_file_size(n, 24, NaN) >>> 0;
  if (!size) throw new Error('The slice is too long for a WAV file.');
  return vlmWithAllocations((take) => {
    const l = take(vlmPutF32(L));
    const r = R && R !== L ? take(vlmPutF32(R)) : l;
    const out = take(vlmAlloc(size));
    const written = ex.vlm_wav_encode(l, r, n, rate, 24, NaN, out) >>> 0;
    if (written !== size) throw new Error('WAV encoding failed.');
    return vlmU8(out, size).slice();
  });
}

// ---- SoundFont 2 ------------------------------------------------------------------------------

// n float samples as 2 n bytes of 16-bit words, written at `offset` of `dest` (coded in the core).
function _kitPutPcm16(dest, offset, samples, frames) {
  if (!frames) return;
  const ex = _vlmCoreExports();
  vlmWithAllocations((take) => {
    const src = take(vlmPutF32(samples.length === frames ? samples : samples.subarray(0, frames)));
    const out = take(vlmAlloc(2 * frames));
    if ((ex.vlm_pcm16_write(src, frames, out) >>> 0) !== 2 * frames) throw new Error('Sample coding failed.');
    dest.set(vlmU8(out, 2 * frames), offset);
  });
}

function _kitExportId() {
  return Math.floor(Math.random() * 65536).toString(16).padStart(4, '0');
}

// The instrument: slot i as a linked left/right sample pair on key m(i), panned hard left and
// right, looping in loop mode. `exportId` (four hex digits) tags the sample names; a new one is
// drawn when none is given.
function _buildSF2(slots, startNote, kitName, loopMode, exportId) {
  const n = slots.length;
  const name = String(kitName === undefined || kitName === null ? '' : kitName);
  const id = /^[0-9a-f]{4}$/.test(String(exportId)) ? String(exportId) : _kitExportId();
  const rate = n ? slots[0].sr : 44100;
  const frames = slots.map(_kitFrames);

  const inam = name.slice(0, 252);
  const inamSize = (inam.length + 1) % 2 ? inam.length + 2 : inam.length + 1;
  const infoSize = 4 + (8 + 4) + (8 + 8) + (8 + inamSize);
  let words = 0;
  for (const f of frames) words += 2 * (f + _KIT_SF2_GUARD);
  const smplSize = 2 * words;
  const sdtaSize = 4 + 8 + smplSize;
  const sizes = [
    ['phdr', 2 * 38], ['pbag', 2 * 4], ['pmod', 10], ['pgen', 2 * 4], ['inst', 2 * 22],
    ['ibag', (2 * n + 1) * 4], ['imod', 10], ['igen', (12 * n + 1) * 4], ['shdr', (2 * n + 1) * 46],
  ];
  const pdtaSize = 4 + sizes.reduce((sum, [, s]) => sum + 8 + s, 0);
  const riffSize = 4 + (8 + infoSize) + (8 + sdtaSize) + (8 + pdtaSize);
  const w = _kitWriter(8 + riffSize);

  w.chunk('RIFF', riffSize);
  w.id('sfbk');
  w.chunk('LIST', infoSize);
  w.id('INFO');
  w.chunk('ifil', 4);
  w.u16(2);
  w.u16(4);
  w.chunk('isng', 8);
  w.text('EMU8000', 8);
  w.chunk('INAM', inamSize);
  w.text(inam, inamSize);

  w.chunk('LIST', sdtaSize);
  w.id('sdta');
  w.chunk('smpl', smplSize);
  const starts = [];
  let word = 0;
  slots.forEach((slot, i) => {
    const f = frames[i];
    const left = word;
    _kitPutPcm16(w.bytes, w.at + 2 * left, slot.L, f);
    const right = left + f + _KIT_SF2_GUARD;
    _kitPutPcm16(w.bytes, w.at + 2 * right, slot.R || slot.L, f);
    starts.push([left, right]);
    word = right + f + _KIT_SF2_GUARD;
  });
  w.at += smplSize;

  w.chunk('LIST', pdtaSize);
  w.id('pdta');
  const presetName = name.slice(0, 19);
  w.chunk('phdr', 76);
  w.text(presetName, 20); w.u16(0); w.u16(0); w.u16(0); w.u32(0); w.u32(0); w.u32(0);
  w.text('EOP', 20); w.u16(255); w.u16(255); w.u16(1); w.u32(0); w.u32(0); w.u32(0);
  w.chunk('pbag', 8);
  w.u16(0); w.u16(0); w.u16(1); w.u16(0);
  w.chunk('pmod', 10);
  w.at += 10;
  w.chunk('pgen', 8);
  w.u16(41); w.u16(0); w.u16(0); w.u16(0);
  w.chunk('inst', 44);
  w.text(presetName, 20); w.u16(0);
  w.text('EOI', 20); w.u16(2 * n);
  w.chunk('ibag', (2 * n + 1) * 4);
  for (let z = 0; z <= 2 * n; z++) { w.u16(6 * z); w.u16(0); }
  w.chunk('imod', 10);
  w.at += 10;
  w.chunk('igen', (12 * n + 1) * 4);
  for (let i = 0; i < n; i++) {
    const m = _kitSlotNote(startNote, i);
    for (let side = 0; side < 2; side++) {
      w.u16(43); w.u8(m); w.u8(m);          // key range
      w.u16(44); w.u8(0); w.u8(127);        // velocity range
      w.u16(58); w.u16(m);                  // overriding root key
      w.u16(54); w.u16(loopMode ? 1 : 0);   // sample modes
      w.u16(17); w.i16(side ? 500 : -500);  // pan
      w.u16(53); w.u16(2 * i + side);       // sample id
    }
  }
  w.u32(0);
  w.chunk('shdr', (2 * n + 1) * 46);
  for (let i = 0; i < n; i++) {
    const m = _kitSlotNote(startNote, i);
    for (let side = 0; side < 2; side++) {
      const start = starts[i][side];
      const end = start + frames[i];
      w.text('sl' + (i + 1) + '_' + id + (side ? 'R' : 'L'), 20);
      w.u32(start); w.u32(end); w.u32(start); w.u32(end); w.u32(rate);
      w.u8(m); w.u8(0);
      w.u16(2 * i + (side ? 0 : 1));        // the other channel's header
      w.u16(side ? 2 : 4);                  // right / left sample
    }
  }
  w.text('EOS', 20);
  w.at += 26;
  if (w.at !== w.bytes.length) throw new Error('SoundFont size mismatch');
  return w.bytes;
}

// ---- Standard MIDI File ---------------------------------------------------------------------------

// The tempo of the kit's MIDI file: the bpm control's value, 120 when it is not a usable tempo.
function _kitTempo(bpm) {
  const t = Number(bpm);
  return Number.isFinite(t) && t > 0 ? t : 120;
}

// One track at 480 ticks per quarter: tempo, the kit's name, then every slot's note in turn for
// as long as the slot lasts at the tempo.
function _buildMIDI(slots, startNote, kitName, bpm) {
  const tempo = _kitTempo(bpm);
  const name = String(kitName === undefined || kitName === null ? '' : kitName).slice(0, 20);
  const usPerQuarter = Math.max(1, Math.min(0xFFFFFF, Math.round(60000000 / tempo)));
  const ev = [];
  slots.forEach((slot, i) => {
    const m = _kitSlotNote(startNote, i);
    const f = _kitFrames(slot);
    const ticks = f && slot.sr > 0 ? Math.round(f / slot.sr * tempo / 60 * _KIT_MIDI_PPQ) : _KIT_EMPTY_TICKS;
    ev.push(0x00, 0x90, m, 100, ..._midiVLQ(Math.min(MIDI_VLQ_MAX, ticks)), 0x80, m, 0x00);
  });
  return _midiFormat0File(usPerQuarter, name, ev, _KIT_MIDI_PPQ);
}

// ---- Decent Sampler preset ----------------------------------------------------------------------

function _kitXmlAttr(value) {
  return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
}

// The preset text: one group per slot, each holding the slot's WAV on its own key.
function _buildDecentSampler(fileNames, startNote, kitName, loopMode) {
  const pad = (level) => '  '.repeat(level);
  const name = String(kitName === undefined || kitName === null ? '' : kitName);
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<DecentSampler pluginVersion="1">',
    pad(1) + '<ui>',
    pad(2) + '<tab name="' + _kitXmlAttr(name) + '">',
    pad(3) + '<keyboard/>',
    pad(2) + '</tab>',
    pad(1) + '</ui>',
    pad(1) + '<groups>',
  ];
  const loop = loopMode ? 'loopEnabled="true" loopStart="0" loopEnd="-1"' : 'loopEnabled="false"';
  fileNames.forEach((file, i) => {
    const m = _kitSlotNote(startNote, i);
    lines.push(pad(2) + '<group>');
    lines.push(pad(3) + '<sample path="' + _kitXmlAttr(file) + '" rootNote="' + m + '" loNote="' + m +
      '" hiNote="' + m + '" loVel="0" hiVel="127" ' + loop + '/>');
    lines.push(pad(2) + '</group>');
  });
  lines.push(pad(1) + '</groups>');
  lines.push('</DecentSampler>');
  return lines.join('\n');
}
