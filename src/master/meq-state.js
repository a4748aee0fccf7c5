// Master EQ: seven biquad bands on the result's playback path (after the output gain and its
// envelope, before the Master Dynamics), four LFOs that modulate band frequency, gain or Q, and
// the stored form that presets and projects carry. This file holds the state and its maths; the
// live chain and the LFO clock are in meq-live.js, the state changes and the stored form in
// meq-store.js. Playback builds its chain from meqState; the offline bake (master-bake.js)
// renders the same bands into exports.

var MEQ_FREQ_MIN = 20;            // Hz, lowest frequency a band node takes
var MEQ_FREQ_MAX = 20000;         // Hz, highest
var MEQ_GAIN_LIMIT = 40;          // dB either way at the node
var MEQ_Q_MIN = 0.001;            // smallest Q at the node
var MEQ_DEFAULT_BPM = 120;        // tempo when the bpm control is unreadable
var MEQ_AUDIBLE_GAIN = 0.05;       // dB: a shelf or peak band with less gain than this does nothing audible

// The seven bands in chain order.
var _MEQ_DEFAULTS = Object.freeze([
  { type: 'highpass', freq: 80, gain: 0, q: 0.707, enabled: false, label: 'Lo Cut', short: 'LC', isCut: true },
  { type: 'lowshelf', freq: 180, gain: 0, q: 1.0, enabled: true, label: 'Low Shelf', short: 'LF', isCut: false },
  { type: 'peaking', freq: 500, gain: 0, q: 1.0, enabled: true, label: 'Mid 1', short: 'M1', isCut: false },
  { type: 'peaking', freq: 2500, gain: 0, q: 1.0, enabled: true, label: 'Mid 2', short: 'M2', isCut: false },
  { type: 'peaking', freq: 6000, gain: 0, q: 1.0, enabled: true, label: 'Presence', short: 'PR', isCut: false },
  { type: 'highshelf', freq: 3300, gain: 0, q: 1.0, enabled: true, label: 'Hi Shelf', short: 'HF', isCut: false },
  { type: 'lowpass', freq: 18000, gain: 0, q: 0.707, enabled: false, label: 'Hi Cut', short: 'HC', isCut: true },
].map((b) => Object.freeze(b)));

var _MEQ_LFO_DEFAULTS = Object.freeze([
  { id: 0, color: '#78c8ff', shape: 'sine', rateHz: 0.5, tempoSync: false, division: '1/4', depth: 50, enabled: false },
  { id: 1, color: '#b080ff', shape: 'triangle', rateHz: 1.0, tempoSync: false, division: '1/8', depth: 50, enabled: false },
  { id: 2, color: '#ffb340', shape: 'sawtooth', rateHz: 0.25, tempoSync: false, division: '1/2', depth: 50, enabled: false },
  { id: 3, color: '#60d080', shape: 'square', rateHz: 2.0, tempoSync: false, division: '1/16', depth: 50, enabled: false },
].map((l) => Object.freeze(l)));

// Beats per LFO cycle, by division.
var _MEQ_DIVS = Object.freeze({ '4b': 16, '2b': 8, '1b': 4, '1/2': 2, '1/4': 1, '1/8': 0.5, '1/16': 0.25 });

var meqState = {
  open: false,                 // the panel is showing
  fullscreen: false,           // the panel fills the window
  bypassed: false,             // every band neutral, no modulation
  selectedBand: -1,            // band shown in the editor, -1 for none
  bands: _MEQ_DEFAULTS.map((b) => Object.assign({}, b)),
  lfoSectionOpen: false,       // the LFO section of the panel is unfolded
  lfos: _MEQ_LFO_DEFAULTS.map((l) => Object.assign({}, l)),
  modRoutes: [],               // {lfoId, bandIdx, target 'freq'|'gain'|'q', amount -100..100 %}
};

var _MEQ_SHAPES = Object.freeze(['sine', 'triangle', 'sawtooth', 'rsaw', 'square']);
var _MEQ_ROUTE_TARGETS = Object.freeze(['freq', 'gain', 'q']);

// Runtime of the LFO clock (meq-live.js), never stored.
var _meqLfoPhases = _MEQ_LFO_DEFAULTS.map(() => 0); // phase of each LFO by id, 0..1

// ---- pure maths ---------------------------------------------------------------------------------

// The bpm control's tempo, 120 when it cannot be read.
function meqGetBPM() {
  const el = typeof document !== 'undefined' ? document.getElementById('bpm') : null;
  const bpm = el ? parseFloat(el.value) : NaN;
  return Number.isFinite(bpm) && bpm > 0 ? bpm : MEQ_DEFAULT_BPM;
}

// An LFO's value at phase p (0..1), -1..+1.
function meqLFOVal(shape, p) {
  switch (shape) {
    case 'triangle': return 1 - 4 * Math.abs((((p + 0.25) % 1) + 1) % 1 - 0.5);
    case 'sawtooth': return 2 * p - 1;
    case 'rsaw': return 1 - 2 * p;
    case 'square': return p < 0.5 ? 1 : -1;
    default: return Math.sin(2 * Math.PI * p);
  }
}

// Cycles per second of a tempo-synced LFO: (bpm / 60) / beats of its division (1 beat when unknown).
function meqLFOSyncedRate(lfo, bpm) {
  const beats = _vlmHasOwn(_MEQ_DIVS, lfo.division) ? _MEQ_DIVS[lfo.division] : 1;
  const tempo = Number.isFinite(bpm) && bpm > 0 ? bpm : meqGetBPM();
  return tempo / 60 / beats;
}

// The rate an LFO runs at now: synced to the tempo, or its own rate.
function _meqLFORate(lfo, bpm) {
  return lfo.tempoSync ? meqLFOSyncedRate(lfo, bpm) : lfo.rateHz;
}

// The offset one route adds to its band's target at LFO value v (live and offline use the same
// formula): up to +-5 octaves of frequency, +-18 dB of gain or +-6 of Q at full scale.
function _meqRouteOffset(band, target, v, depth, amount) {
  const s = (depth / 100) * (amount / 100);
  if (target === 'freq') return band.freq * (Math.pow(2, 5 * v * s) - 1);
  if (target === 'gain') return 18 * v * s;
  return 6 * v * s;
}

// Moves each enabled LFO's phase on by its rate times dt seconds, modulo 1.
function meqAdvanceLFOs(dt) {
  if (!(dt > 0)) return;
  const bpm = meqGetBPM();
  meqState.lfos.forEach((lfo, i) => {
    if (!lfo.enabled) return;
    const p = (_meqLfoPhases[i] || 0) + _meqLFORate(lfo, bpm) * dt;
    _meqLfoPhases[i] = ((p % 1) + 1) % 1;
  });
}

// The modulation at the current phases: {bandIndex: {freq, gain, q}} summed over the routes whose
// LFO is on; empty when bypassed. The node clamps the sums.
function meqComputeLFOOffsets() {
  const out = {};
  if (meqState.bypassed) return out;
  for (const route of meqState.modRoutes) {
    const lfo = meqState.lfos[route.lfoId];
    const band = meqState.bands[route.bandIdx];
    if (!lfo || !lfo.enabled || !band) continue;
    const v = meqLFOVal(lfo.shape, _meqLfoPhases[route.lfoId] || 0);
    const off = out[route.bandIdx] || (out[route.bandIdx] = { freq: 0, gain: 0, q: 0 });
    off[route.target] += _meqRouteOffset(band, route.target, v, lfo.depth, route.amount);
  }
  return out;
}

// A band audibly applies: on, and a cut band or a shelf or peak with some gain.
function _meqBandApplying(band) {
  return band.enabled && (band.isCut || Math.abs(band.gain) > MEQ_AUDIBLE_GAIN);
}

// The value a band's target takes with a modulation offset, clamped to what the node can take
// (live and offline alike).
function _meqModulatedValue(band, target, offset) {
  if (target === 'freq') return _vlmClamp(band.freq + offset, MEQ_FREQ_MIN, MEQ_FREQ_MAX);
  if (target === 'gain') return _vlmClamp(band.gain + offset, -MEQ_GAIN_LIMIT, MEQ_GAIN_LIMIT);
  return Math.max(MEQ_Q_MIN, band.q + offset);
}

// ---- audio --------------------------------------------------------------------------------------

// Sets a biquad node from a band: neutral when bypassed or off, else the band's values plus the
// modulation offsets, clamped to what the node can take. Values are set directly, without ramps.
function meqApplyBandToNode(band, node, bypassed, offset) {
  node.type = band.type;
  if (bypassed || !band.enabled) {
    if (band.type === 'highpass') {
      node.frequency.value = MEQ_FREQ_MIN;
      node.Q.value = 0.707;
    } else if (band.type === 'lowpass') {
      node.frequency.value = MEQ_FREQ_MAX;
      node.Q.value = 0.707;
    } else {
      node.frequency.value = band.freq;
      node.Q.value = band.q;
    }
    node.gain.value = 0;
    return;
  }
  const off = offset || {};
  node.frequency.value = _meqModulatedValue(band, 'freq', off.freq || 0);
  node.gain.value = _meqModulatedValue(band, 'gain', off.gain || 0);
  node.Q.value = _meqModulatedValue(band, 'q', off.q || 0);
}

// Seven biquad nodes in series on ctx (live or offline), one per band in band order, each set from
// its band with the given bypass and no modulation.
function _meqBuildNodes(ctx, bypassed) {
  const nodes = meqState.bands.map((band) => {
    const node = ctx.createBiquadFilter();
    meqApplyBandToNode(band, node, bypassed);
    return node;
  });
  for (let i = 1; i < nodes.length; i++) nodes[i - 1].connect(nodes[i]);
  return { input: nodes[0], output: nodes[nodes.length - 1], nodes };
}
