// Master EQ state changes (bypass, reset, factory presets), the buttons' glow, and the stored form
// `masterEQ` of presets, projects and undo steps. A stored form comes from a file: every value is
// checked before it reaches meqState, because meqState goes straight into audio parameters.

// What a stored band may hold: anything the band dials or a macro can set by hand (the gain dial
// stops at 18 dB, a macro knob at 20 dB), so that a record the program wrote reloads unchanged.
var MEQ_STORED_GAIN = 20;        // dB either way
var MEQ_STORED_Q_MIN = 0.1;      // Q range
var MEQ_STORED_Q_MAX = 18;
var MEQ_LFO_RATE_MIN = 0.01;     // Hz, slowest free-running LFO
var MEQ_LFO_RATE_MAX = 20;       // Hz, fastest
var MEQ_ROUTE_AMOUNT = 100;      // % either way a route modulates

// Each starts from the default bands and changes only the bands listed (by index).
var _MEQ_FACTORY_PRESETS = Object.freeze([
  { label: 'Low Cut 200', desc: 'Highpass at 200 Hz: removes rumble & proximity buildup',
    bands: { 0: { enabled: true, freq: 200, q: 0.707 } } },
  { label: 'Low Cut 400', desc: 'Highpass at 400 Hz: cuts boomy lows for clarity',
    bands: { 0: { enabled: true, freq: 400, q: 0.707 } } },
  { label: 'Top & Tail', desc: 'Cut below 300 Hz and above 7.5 kHz: telephone / lofi focus',
    bands: { 0: { enabled: true, freq: 300, q: 0.707 }, 6: { enabled: true, freq: 7500, q: 0.707 } } },
  { label: 'High Cut 10k', desc: 'Lowpass at 10 kHz: gently tames harshness',
    bands: { 6: { enabled: true, freq: 10000, q: 0.707 } } },
  { label: 'High Cut 7k', desc: 'Lowpass at 7 kHz: darker, more vintage tone',
    bands: { 6: { enabled: true, freq: 7000, q: 0.707 } } },
  { label: 'Reduce Mud', desc: '250 Hz \u22123 dB: clears up boxy low-mid buildup',
    bands: { 2: { enabled: true, freq: 250, gain: -3, q: 1.2 } } },
  { label: 'Reduce Honk', desc: '380 Hz \u22125 dB: removes nasal midrange honk',
    bands: { 2: { enabled: true, freq: 380, gain: -5, q: 1.2 } } },
].map((p) => Object.freeze(p)));

function _meqDefaultBands() {
  return _MEQ_DEFAULTS.map((b) => Object.assign({}, b));
}

// ---- buttons and panel --------------------------------------------------------------------------

// The EQ buttons glow while the EQ is open or audibly applying, and show a bypass.
function meqSyncBtn() {
  const applying = meqState.bands.some(_meqBandApplying);
  const active = !meqState.bypassed && (meqState.open || applying);
  for (const id of ['masterEQBtn', 'masterFxEqBtn']) {
    const btn = document.getElementById(id);
    if (!btn) continue;
    btn.classList.toggle('meq-active', active);
    btn.classList.toggle('meq-bypassed', meqState.bypassed);
  }
}

function _meqSyncBypassBtn() {
  const btn = document.getElementById('meqBypassBtn');
  if (!btn) return;
  btn.textContent = meqState.bypassed ? '\u26a0 Bypassed' : 'Bypass';
  btn.classList.toggle('meq-bypass-on', meqState.bypassed);
}

// Rebuilds what an open panel shows of the state.
function _meqRefreshPanel() {
  if (!meqState.open) return;
  meqBuildStrip();
  meqRefreshEditor();
}

// ---- state changes ------------------------------------------------------------------------------

function meqToggleBypass() {
  meqState.bypassed = !meqState.bypassed;
  _meqSyncBypassBtn();
  meqSyncBtn();
  _meqRefreshPanel();
}

// Bands back to their defaults, no selection, no routes; the bypass and the LFOs stay.
function meqReset() {
  meqState.bands = _meqDefaultBands();
  meqState.selectedBand = -1;
  meqState.modRoutes = [];
  meqSyncBtn();
  _meqRefreshPanel();
}

// Default bands with the preset's changes; routes and LFOs stay. An unknown index does nothing.
function meqApplyFactoryPreset(i) {
  const preset = Number.isInteger(i) ? _MEQ_FACTORY_PRESETS[i] : undefined;
  if (!preset) return;
  const bands = _meqDefaultBands();
  for (const [idx, change] of Object.entries(preset.bands)) Object.assign(bands[idx], change);
  meqState.bands = bands;
  meqState.selectedBand = -1;
  meqClosePresetMenu();
  meqSyncBtn();
  _meqRefreshPanel();
}

// ---- stored form --------------------------------------------------------------------------------

function _meqStoredForm() {
  return {
    bands: _vlmJsonCopy(meqState.bands),
    bypassed: meqState.bypassed,
    lfos: _vlmJsonCopy(meqState.lfos),
    modRoutes: _vlmJsonCopy(meqState.modRoutes),
  };
}

// A stored number when it is one (clamped into lo..hi), else the current value.
function _meqStoredNum(rec, key, lo, hi, current) {
  const v = _vlmOwn(rec, key);
  return _vlmFinite(v) ? _vlmClamp(v, lo, hi) : current;
}

function _meqStoredBool(rec, key, current) {
  const v = _vlmOwn(rec, key);
  return typeof v === 'boolean' ? v : current;
}

function _meqApplyStoredBand(band, rec) {
  band.freq = _meqStoredNum(rec, 'freq', MEQ_FREQ_MIN, MEQ_FREQ_MAX, band.freq);
  band.gain = _meqStoredNum(rec, 'gain', -MEQ_STORED_GAIN, MEQ_STORED_GAIN, band.gain);
  band.q = _meqStoredNum(rec, 'q', MEQ_STORED_Q_MIN, MEQ_STORED_Q_MAX, band.q);
  band.enabled = _meqStoredBool(rec, 'enabled', band.enabled);
}

function _meqApplyStoredLfo(lfo, rec) {
  const shape = _vlmOwn(rec, 'shape');
  if (_MEQ_SHAPES.includes(shape)) lfo.shape = shape;
  const division = _vlmOwn(rec, 'division');
  if (typeof division === 'string' && _vlmHasOwn(_MEQ_DIVS, division)) lfo.division = division;
  lfo.rateHz = _meqStoredNum(rec, 'rateHz', MEQ_LFO_RATE_MIN, MEQ_LFO_RATE_MAX, lfo.rateHz);
  lfo.depth = _meqStoredNum(rec, 'depth', 0, 100, lfo.depth);
  lfo.tempoSync = _meqStoredBool(rec, 'tempoSync', lfo.tempoSync);
  lfo.enabled = _meqStoredBool(rec, 'enabled', lfo.enabled);
}

// The stored routes that name an existing LFO, band and target with a numeric amount, as fresh
// records, the first of each LFO x band x target only.
function _meqStoredRoutes(list) {
  const routes = [];
  const seen = new Set();
  for (const rec of list) {
    if (!_vlmIsRecord(rec)) continue;
    const lfoId = _vlmOwn(rec, 'lfoId');
    const bandIdx = _vlmOwn(rec, 'bandIdx');
    const target = _vlmOwn(rec, 'target');
    const amount = _vlmOwn(rec, 'amount');
    if (!Number.isInteger(lfoId) || lfoId < 0 || lfoId >= meqState.lfos.length) continue;
    if (!Number.isInteger(bandIdx) || bandIdx < 0 || bandIdx >= meqState.bands.length) continue;
    if (!_MEQ_ROUTE_TARGETS.includes(target) || !_vlmFinite(amount)) continue;
    const key = lfoId + ':' + bandIdx + ':' + target;
    if (seen.has(key)) continue;
    seen.add(key);
    routes.push({ lfoId, bandIdx, target, amount: _vlmClamp(amount, -MEQ_ROUTE_AMOUNT, MEQ_ROUTE_AMOUNT) });
  }
  return routes;
}

// Applies a stored form: per band its freq, gain, q and enabled, the bypass, per LFO its settings,
// and the routes when given as a list. Fields that are missing or unusable keep the current value;
// types, labels, ids and colours always come from the program. Then the buttons, an open panel and
// the live nodes follow, and the loop starts so that restored modulation runs at once.
function meqApplyFromData(data) {
  if (!_vlmIsRecord(data)) return;
  const bands = _vlmOwn(data, 'bands');
  if (Array.isArray(bands)) {
    meqState.bands.forEach((band, i) => {
      if (i < bands.length && _vlmIsRecord(bands[i])) _meqApplyStoredBand(band, bands[i]);
    });
  }
  meqState.bypassed = _meqStoredBool(data, 'bypassed', meqState.bypassed);
  const lfos = _vlmOwn(data, 'lfos');
  if (Array.isArray(lfos)) {
    meqState.lfos.forEach((lfo, i) => {
      if (i < lfos.length && _vlmIsRecord(lfos[i])) _meqApplyStoredLfo(lfo, lfos[i]);
    });
  }
  const routes = _vlmOwn(data, 'modRoutes');
  if (Array.isArray(routes)) meqState.modRoutes = _meqStoredRoutes(routes);
  _meqSyncBypassBtn();
  meqSyncBtn();
  _meqRefreshPanel();
  meqSyncLiveNodes();
  meqStartAnimLoop();
}
