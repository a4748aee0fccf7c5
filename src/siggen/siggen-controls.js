// The signal generator's controls: wave, frequency (slider, number field and the note picker with
// its tunings), length in beats, envelope and sample rate, and the pane's Timing & Sync mirror.
// None of this is stored in presets or projects.

var _siggenWave = 'sine';        // "sine", "triangle", "square", "saw" or "noise"
var _siggenBeats = 4;            // length in beats at the current tempo (4 = one bar)
var _siggenEnv = 'flat';         // amplitude envelope: "flat", "decay", "swell" or "bell"
var _siggenSampleRate = 48000;   // rate of the generated buffer, Hz
var _siggenNoteSemi = null;      // the picked note (0 = C … 11 = B), or null before any pick
var _SIGGEN_WAVES = ['sine', 'triangle', 'square', 'saw', 'noise'];
var _SIGGEN_ENVS = ['flat', 'decay', 'swell', 'bell'];
var _SIGGEN_BEAT_CHOICES = [1, 2, 4, 8, 16, 32, 64, 128];
var _SIGGEN_RATES = [44100, 48000, 96000];
var _SIGGEN_TUNINGS = { '440': '440 Hz', '432': '432 Hz', just432: 'Just 432' }; // value → display name
var _SIGGEN_FREQ_MIN = 20;       // Hz, the slider's range and the audible range of the note marks
var _SIGGEN_FREQ_MAX = 20000;
var _SIGGEN_OCTAVE_MAX = 8;
var _SIGGEN_DISPLAY_OPACITY = 0.7;       // the note display for a playable note ...
var _SIGGEN_DISPLAY_DIM_OPACITY = 0.38;  // ... and for one out of range

function _siggenEl(id) { return document.getElementById(id); }

// Lights the buttons of one group whose data attribute equals value (compared as strings).
function _siggenLight(selector, attr, value) {
  for (const btn of document.querySelectorAll(selector)) {
    btn.classList.toggle('active', btn.getAttribute(attr) === String(value));
  }
}

// ---- pure helpers -------------------------------------------------------------------------------

// The frequency of a note: semi 0..11 in an octave (C4 = MIDI 60), in tuning "440", "432" or "just432".
function _siggenNoteFreq(semi, octave, tuning) {
  if (String(tuning) === 'just432') return _JUST432_BASE[semi] * Math.pow(2, octave - 4);
  const a4 = String(tuning) === '432' ? 432 : 440;
  const midi = (octave + 1) * 12 + semi;
  return a4 * Math.pow(2, (midi - 69) / 12);
}

function _siggenInRange(freq) {
  return freq >= _SIGGEN_FREQ_MIN && freq <= _SIGGEN_FREQ_MAX;
}

function _siggenClampFreq(v) {
  return Math.min(_SIGGEN_FREQ_MAX, Math.max(_SIGGEN_FREQ_MIN, v));
}

// The note display's text for a note at a frequency, in range or not.
function _siggenNoteText(semi, octave, tuning, freq) {
  const name = _vlmNoteName((octave + 1) * 12 + semi);
  if (!_siggenInRange(freq)) return name + '  out of range (' + freq.toFixed(1) + ' Hz)';
  return name + '  ·  ' + freq.toFixed(2) + ' Hz  (' + (_SIGGEN_TUNINGS[String(tuning)] || '440 Hz') + ')';
}

function _siggenOctave() {
  const el = _siggenEl('siggenOctave');
  const v = el ? parseInt(el.value, 10) : NaN;
  return Number.isInteger(v) && v >= 0 && v <= _SIGGEN_OCTAVE_MAX ? v : 4;
}

function _siggenTuning() {
  const el = _siggenEl('siggenTuning');
  const v = el ? el.value : '440';
  return Object.prototype.hasOwnProperty.call(_SIGGEN_TUNINGS, v) ? v : '440';
}

// ---- setters ------------------------------------------------------------------------------------

function setSiggenWave(wave) {
  if (!_SIGGEN_WAVES.includes(wave)) return;
  _siggenWave = wave;
  _siggenLight('.siggen-wave-btn', 'data-wave', wave);
  // Noise has no pitch: the frequency row is dimmed (still usable for the next tone).
  const row = _siggenEl('siggenFreqRow');
  if (row) row.classList.toggle('siggen-freq-disabled', wave === 'noise');
}

function setSiggenLength(beats) {
  const b = Number(beats);
  if (!_SIGGEN_BEAT_CHOICES.includes(b)) return;
  _siggenBeats = b;
  _siggenLight('.siggen-length-btn', 'data-beats', b);
}

function setSiggenEnv(env) {
  if (!_SIGGEN_ENVS.includes(env)) return;
  _siggenEnv = env;
  _siggenLight('.siggen-env-btn', 'data-env', env);
}

function setSiggenSampleRate(rate) {
  const r = Number(rate);
  if (!_SIGGEN_RATES.includes(r)) return;
  _siggenSampleRate = r;
  _siggenLight('#topPane-siggen [data-sr]', 'data-sr', r);
}

function setSiggenTuning(tuning) {
  const t = String(tuning);
  if (!Object.prototype.hasOwnProperty.call(_SIGGEN_TUNINGS, t)) return;
  const el = _siggenEl('siggenTuning');
  if (el) el.value = t;
  _siggenLight('.siggen-tuning-btn', 'data-tuning', t);
  _siggenUpdateNoteRangeState();
  if (_siggenNoteSemi !== null) setSiggenNoteByIndex(_siggenNoteSemi);
}

function setSiggenOctave(octave) {
  const o = Number(octave);
  if (!Number.isInteger(o) || o < 0 || o > _SIGGEN_OCTAVE_MAX) return;
  const el = _siggenEl('siggenOctave');
  if (el) el.value = String(o);
  _siggenLight('.siggen-octave-btn', 'data-octave', o);
  _siggenUpdateNoteRangeState();
  if (_siggenNoteSemi !== null) setSiggenNoteByIndex(_siggenNoteSemi);
}

// Applies a note of the picker: within range the frequency controls take it; the button is lit
// and the display names the note either way.
function setSiggenNoteByIndex(semi) {
  const s = Number(semi);
  if (!Number.isInteger(s) || s < 0 || s > 11) return;
  _siggenNoteSemi = s;
  const octave = _siggenOctave();
  const tuning = _siggenTuning();
  const freq = _siggenNoteFreq(s, octave, tuning);
  const inRange = _siggenInRange(freq);
  if (inRange) {
    const slider = _siggenEl('siggenFreq');
    const field = _siggenEl('siggenFreqNum');
    if (slider) slider.value = String(Math.round(freq * 100) / 100);
    if (field) field.value = freq.toFixed(2);
  }
  _siggenLight('.siggen-note-btn', 'data-semi', s);
  const display = _siggenEl('siggenNoteDisplay');
  if (display) {
    display.textContent = _siggenNoteText(s, octave, tuning, freq);
    display.style.opacity = String(inRange ? _SIGGEN_DISPLAY_OPACITY : _SIGGEN_DISPLAY_DIM_OPACITY);
    display.classList.toggle('out-of-range', !inRange);
  }
  if (inRange) updateAllValueDisplays();
}

// Marks the notes that fall outside 20 Hz–20 kHz at the current octave and tuning.
function _siggenUpdateNoteRangeState() {
  const octave = _siggenOctave();
  const tuning = _siggenTuning();
  for (const btn of document.querySelectorAll('.siggen-note-btn')) {
    const semi = Number(btn.dataset.semi);
    if (!Number.isInteger(semi) || semi < 0 || semi > 11) continue;
    btn.classList.toggle('out-of-range', !_siggenInRange(_siggenNoteFreq(semi, octave, tuning)));
  }
}

// The Timing & Sync mirror's reverse-build and silence rows.
function _sgcActivateBuild(value) {
  _siggenLight('#topPane-siggen [data-build]', 'data-build', value);
}

function _sgcActivateSilence(value) {
  _siggenLight('#topPane-siggen [data-silence]', 'data-silence', value);
}

// ---- the frequency field ------------------------------------------------------------------------

// A number being typed moves the slider at once; leaving the field settles its text.
function _siggenFreqTyped(field, slider) {
  const v = parseFloat(field.value);
  if (Number.isFinite(v)) slider.value = String(_siggenClampFreq(v));
}

function _siggenFreqCommitted(field, slider) {
  const typed = parseFloat(field.value);
  const v = _siggenClampFreq(Number.isFinite(typed) ? typed : parseFloat(slider.value));
  slider.value = String(v);
  field.value = parseFloat(slider.value).toFixed(2);
  updateAllValueDisplays();
}

// ---- the mirror ---------------------------------------------------------------------------------

// Every refresh brings the mirror in line, except a tempo being typed into its own field.
function _siggenMirrorRefresh() {
  const field = _siggenEl('sg2-bpmInput');
  const typing = field && document.activeElement === field ? field.value : null;
  _sg2SyncFrom();
  if (typing !== null) field.value = typing;
}

function _siggenMirrorBpmCommitted(field) {
  const v = parseFloat(field.value);
  if (Number.isFinite(v) && v !== 0) _sg2SetBPM(v);
  else _sg2SyncFrom();
}

// ---- set-up -------------------------------------------------------------------------------------

function _siggenOnClicks(selector, fn) {
  for (const btn of document.querySelectorAll(selector)) btn.addEventListener('click', () => fn(btn));
}

function _siggenInstall() {
  const pane = _siggenEl('topPane-siggen');
  if (!pane) return;
  _siggenOnClicks('.siggen-wave-btn', (b) => setSiggenWave(b.dataset.wave));
  _siggenOnClicks('.siggen-tuning-btn', (b) => setSiggenTuning(b.dataset.tuning));
  _siggenOnClicks('.siggen-octave-btn', (b) => setSiggenOctave(Number(b.dataset.octave)));
  _siggenOnClicks('.siggen-note-btn', (b) => setSiggenNoteByIndex(Number(b.dataset.semi)));
  _siggenOnClicks('.siggen-length-btn', (b) => setSiggenLength(Number(b.dataset.beats)));
  _siggenOnClicks('.siggen-env-btn', (b) => setSiggenEnv(b.dataset.env));
  _siggenOnClicks('#topPane-siggen [data-sr]', (b) => setSiggenSampleRate(Number(b.dataset.sr)));
  _siggenOnClicks('#siggenGenerateBtn', () => {
    generateSignal().catch((err) => console.error('Signal generator:', err));
  });

  const slider = _siggenEl('siggenFreq');
  const field = _siggenEl('siggenFreqNum');
  if (slider && field) {
    field.value = parseFloat(slider.value).toFixed(2);
    slider.addEventListener('input', () => { field.value = parseFloat(slider.value).toFixed(2); });
    field.addEventListener('input', () => _siggenFreqTyped(field, slider));
    field.addEventListener('change', () => _siggenFreqCommitted(field, slider));
  }

  const bpm = _siggenEl('sg2-bpm');
  const bpmField = _siggenEl('sg2-bpmInput');
  if (bpm) bpm.addEventListener('input', () => _sg2SetBPM(bpm.value));
  if (bpmField) bpmField.addEventListener('change', () => _siggenMirrorBpmCommitted(bpmField));
  const tail = _siggenEl('sg2-tailLength');
  if (tail) tail.addEventListener('input', () => _sg2SetTail(tail.value));
  const silence = _siggenEl('sg2-silenceTail');
  if (silence) silence.addEventListener('input', () => _sg2SetSilence(silence.value));
  _siggenOnClicks('#topPane-siggen [data-build]', (b) => {
    setTailByNote(b.dataset.build);
    _sgcActivateBuild(b.dataset.build);
  });
  _siggenOnClicks('#topPane-siggen [data-silence]', (b) => {
    setSilenceTailByNote(b.dataset.silence);
    _sgcActivateSilence(b.dataset.silence);
  });
  vlmRegisterValueDisplays(_siggenMirrorRefresh);
  _siggenUpdateNoteRangeState();
}

vlmPanelSetups.push(_siggenInstall);
