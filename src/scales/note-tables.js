// Note names, the 432 Hz just-intonation table and the scales shared by the comb and pitch lanes,
// the MIDI import panel and the signal generator.

// Sharps only; C4 is MIDI note 60 (octave = floor(midi / 12) - 1).
var _SIGGEN_NOTES = Object.freeze(['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B']);

// Octave 4 from C in just intonation over C4 = 256 Hz (A4 = 432 Hz): the ratios 1/1, 21/20, 9/8,
// 6/5, 5/4, 27/20, 45/32, 3/2, 8/5, 27/16, 9/5 and 15/8.
var _JUST432_BASE = Object.freeze([256, 268.8, 288, 307.2, 320, 345.6, 360, 384, 409.6, 432, 460.8, 480]);

// Semitone sets from the root, by key, with their labels and the groups of the scale selects.
var _COMB_SCALE_GROUPS = Object.freeze([
  ['─── Diatonic Modes', [
    ['ionian', 'Major (Ionian)', [0, 2, 4, 5, 7, 9, 11]],
    ['dorian', 'Dorian', [0, 2, 3, 5, 7, 9, 10]],
    ['phrygian', 'Phrygian', [0, 1, 3, 5, 7, 8, 10]],
    ['lydian', 'Lydian', [0, 2, 4, 6, 7, 9, 11]],
    ['mixolydian', 'Mixolydian', [0, 2, 4, 5, 7, 9, 10]],
    ['aeolian', 'Natural Minor (Aeolian)', [0, 2, 3, 5, 7, 8, 10]],
    ['locrian', 'Locrian', [0, 1, 3, 5, 6, 8, 10]],
  ]],
  ['─── Harmonic / Melodic', [
    ['harmonicMinor', 'Harmonic Minor', [0, 2, 3, 5, 7, 8, 11]],
    ['melodicMinor', 'Melodic Minor', [0, 2, 3, 5, 7, 9, 11]],
  ]],
  ['─── Pentatonic & Blues', [
    ['majorPentatonic', 'Major Pentatonic', [0, 2, 4, 7, 9]],
    ['minorPentatonic', 'Minor Pentatonic', [0, 3, 5, 7, 10]],
    ['blues', 'Blues', [0, 3, 5, 6, 7, 10]],
    ['majorBlues', 'Major Blues', [0, 2, 3, 4, 7, 9]],
  ]],
  ['─── Jazz & Modern', [
    ['bebopMajor', 'Bebop Major', [0, 2, 4, 5, 7, 8, 9, 11]],
    ['bebopDominant', 'Bebop Dominant', [0, 2, 4, 5, 7, 9, 10, 11]],
    ['alteredScale', 'Altered Scale', [0, 1, 3, 4, 6, 8, 10]],
    ['lydianDominant', 'Lydian Dominant', [0, 2, 4, 6, 7, 9, 10]],
    ['wholeTone', 'Whole Tone', [0, 2, 4, 6, 8, 10]],
    ['diminished', 'Diminished (H-W)', [0, 1, 3, 4, 6, 7, 9, 10]],
    ['augmented', 'Augmented', [0, 3, 4, 7, 8, 11]],
  ]],
  ['─── World & Exotic', [
    ['phrygianDominant', 'Phrygian Dominant', [0, 1, 4, 5, 7, 8, 10]],
    ['doubleHarmonic', 'Double Harmonic', [0, 1, 4, 5, 7, 8, 11]],
    ['arabicMaqam', 'Arabic Maqam', [0, 1, 4, 5, 7, 8, 11]],
    ['spanish', 'Spanish', [0, 1, 4, 5, 7, 8, 10]],
    ['persian', 'Persian', [0, 1, 4, 5, 6, 8, 11]],
    ['enigmatic', 'Enigmatic', [0, 1, 4, 6, 8, 10, 11]],
    ['hungarianMinor', 'Hungarian Minor', [0, 2, 3, 6, 7, 8, 11]],
    ['neapolitanMinor', 'Neapolitan Minor', [0, 1, 3, 5, 7, 8, 11]],
    ['neapolitanMajor', 'Neapolitan Major', [0, 1, 3, 5, 7, 9, 11]],
    ['gypsy', 'Gypsy', [0, 2, 3, 6, 7, 8, 11]],
    ['ukrainian', 'Ukrainian Dorian', [0, 2, 3, 6, 7, 9, 10]],
    ['prometheus', 'Prometheus', [0, 2, 4, 6, 9, 10]],
  ]],
  ['─── East Asian', [
    ['hirajoshi', 'Hirajoshi', [0, 2, 3, 7, 8]],
    ['inSen', 'In Sen', [0, 1, 5, 7, 10]],
    ['iwato', 'Iwato', [0, 1, 5, 6, 10]],
  ]],
  ['─── Special', [
    ['chromatic', 'Chromatic (all 12)', [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]],
  ]],
]);

// key → { label, semis } for the 36 scales.
var _COMB_SCALES = Object.freeze(Object.fromEntries(_COMB_SCALE_GROUPS.flatMap(([, scales]) =>
  scales.map(([key, label, semis]) => [key, Object.freeze({ label, semis: Object.freeze(semis) })]))));

// The name of a MIDI note with C4 = 60 and sharps ("C♯4"); the sampler kit's own names (C3 = 60)
// are written by _midiNoteName.
function _vlmNoteName(midi) {
  const m = Math.round(Number(midi));
  if (!Number.isFinite(m)) return '';
  return _SIGGEN_NOTES[((m % 12) + 12) % 12] + (Math.floor(m / 12) - 1);
}
