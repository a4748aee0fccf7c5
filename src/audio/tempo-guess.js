// Tempo guess from a file name: a tagged "bpm" number, then an energy-centre word, then a plain
// number that is not a sample rate or bit depth. Pure functions; no DOM.

var _BPM_GUESS_MIN = 60;          // lowest tempo a tagged number may give, bpm
var _BPM_GUESS_MAX = 300;         // highest tempo a tagged number may give, bpm
var _BPM_GUESS_PLAIN_MAX = 200;   // plain numbers above this are more likely takes or counts than tempos
// Energy-centre words, first match wins: pairs before singles so "HeartThroat" is not read as "heart".
var _BPM_GUESS_CENTRES = [
  [['thirdeyecrown', 'crownthirdeye'], 162, 'Third Eye / Crown'],
  [['throatthirdeye', 'thirdeyethroat'], 144, 'Throat / Third Eye'],
  [['heartthroat', 'throatheart'], 126, 'Heart / Throat'],
  [['sacralsolarplexus', 'solarplexussacral'], 108, 'Sacral / Solar Plexus'],
  [['rootsacral', 'sacralroot'], 96, 'Root / Sacral'],
  [['crown'], 168.75, 'Crown'],
  [['thirdeye'], 150, 'Third Eye'],
  [['throat'], 135, 'Throat'],
  [['heart'], 120, 'Heart'],
  [['solarplexus'], 112.5, 'Solar Plexus'],
  [['sacral'], 101.25, 'Sacral'],
  [['root'], 90, 'Root'],
];

// The name without its last extension ("a.b.wav" -> "a.b").
function _bpmGuessStem(name) {
  const s = String(name || '');
  const dot = s.lastIndexOf('.');
  return dot > 0 ? s.slice(0, dot) : s;
}

// "120 bpm", "BPM_101.25", "bpm-90": the number before a bpm tag, else the number after one. The
// number is never part of a longer one, so "1200bpm" gives no tempo rather than 200.
function _bpmGuessTagged(stem) {
  const m = /(?<!\d)(?<!\d\.)(\d{2,3}(?:\.\d{1,3})?)\s*bpm/i.exec(stem) ||
    /bpm\s*[_-]?\s*(\d{2,3}(?:\.\d{1,3})?)(?!\.?\d)/i.exec(stem);
  if (!m) return null;
  const bpm = parseFloat(m[1]);
  return bpm >= _BPM_GUESS_MIN && bpm <= _BPM_GUESS_MAX ? { bpm, source: m[0] } : null;
}

function _bpmGuessCentre(stem) {
  const letters = stem.toLowerCase().replace(/[^a-z]/g, '');
  for (const [keys, bpm, label] of _BPM_GUESS_CENTRES) {
    if (keys.some((k) => letters.includes(k))) return { bpm, source: label };
  }
  return null;
}

// A free-standing number, skipping sample rates and bit depths ("44.1kHz", "48k", "24bit").
function _bpmGuessPlain(stem) {
  const re = /\d{2,3}(?:\.\d{1,3})?/g;
  let m;
  while ((m = re.exec(stem)) !== null) {
    const before = m.index > 0 ? stem[m.index - 1] : '';
    const after = stem.slice(m.index + m[0].length);
    if (/[\d.]/.test(before) || /^[\d.]/.test(after)) continue;
    if (/^\s*(?:khz|hz|bit|k(?![a-z]))/i.test(after)) continue;
    const bpm = parseFloat(m[0]);
    if (bpm >= _BPM_GUESS_MIN && bpm <= _BPM_GUESS_PLAIN_MAX) return { bpm, source: m[0] };
  }
  return null;
}

// {bpm, source} from a file name, or null.
function _guessBpmFromFileName(name) {
  const stem = _bpmGuessStem(name);
  return _bpmGuessTagged(stem) || _bpmGuessCentre(stem) || _bpmGuessPlain(stem);
}
