// Offline bakes of the master stages: what leaves the program as audio carries the Master EQ and
// the Master Dynamics that are otherwise only heard live. Both bakes are deterministic: the EQ's
// modulation always starts from LFO phase 0, and the dynamics result is shifted back by the
// compressors' look-ahead so it lines up sample for sample with its input.

var MEQ_BAKE_STEPS_PER_SEC = 200;    // modulation curve points per second, enough for LFOs up to 20 Hz
var MDYN_PROBE_SECONDS = 0.1;        // length of the look-ahead probe render
var MDYN_PROBE_LEVEL = 0.01;         // probe impulse, far below any threshold so no gain reduction interferes
var _mdynLatencyCache = {};          // chain delay in frames, by sample rate + "|" + limiter state

// A route modulates when its LFO exists and is on and its band exists and is on (the export's
// "EQ live" rule and the bake read the same test).
function _meqRouteActive(route, bands, lfos) {
  if (!route || !Array.isArray(bands) || !Array.isArray(lfos)) return false;
  const band = Number.isInteger(route.bandIdx) ? bands[route.bandIdx] : undefined;
  const lfo = lfos.find((l) => l && l.id === route.lfoId);
  return !!(band && band.enabled && lfo && lfo.enabled);
}

// The EQ changes the sound, so what leaves the program needs it baked in: not bypassed, and some band
// audibly applying or some route modulating.
function _meqNeedsBake() {
  if (meqState.bypassed) return false;
  return meqState.bands.some(_meqBandApplying) ||
    meqState.modRoutes.some((r) => _meqRouteActive(r, meqState.bands, meqState.lfos));
}

// The band parameter each route target drives.
var _MEQ_BAKE_PARAMS = Object.freeze({ freq: 'frequency', gain: 'gain', q: 'Q' });

// The modulation curves of a bake: one per modulated band and target, each a Float32Array of
// max(2, ceil(duration x 200)) points, step k at time k x duration / points. Every group runs its
// own LFOs from phase 0, so the result never depends on where the live LFOs stand. Pure: the
// tempo comes in as bpm.
function _meqBakeCurves(bands, lfos, routes, duration, bpm) {
  const groups = new Map(); // "band|target" -> {bandIdx, target, routes: [{route, lfo}]}
  for (const route of Array.isArray(routes) ? routes : []) {
    if (!_meqRouteActive(route, bands, lfos)) continue;
    if (!_vlmHasOwn(_MEQ_BAKE_PARAMS, route.target)) continue;
    const key = route.bandIdx + '|' + route.target;
    if (!groups.has(key)) groups.set(key, { bandIdx: route.bandIdx, target: route.target, routes: [] });
    groups.get(key).routes.push({ route, lfo: lfos.find((l) => l && l.id === route.lfoId) });
  }
  const steps = Math.max(2, Math.ceil(duration * MEQ_BAKE_STEPS_PER_SEC));
  const dt = duration / steps;
  const out = [];
  for (const g of groups.values()) {
    const band = bands[g.bandIdx];
    // One phase per LFO: two routes of one LFO in a group (a duplicate) must not run it twice as fast.
    const phases = new Map(g.routes.map(({ lfo }) => [lfo, 0]));
    const rates = new Map([...phases.keys()].map((lfo) => [lfo, _meqLFORate(lfo, bpm) * dt]));
    const curve = new Float32Array(steps);
    for (let k = 0; k < steps; k++) {
      let offset = 0;
      for (const { route, lfo } of g.routes) {
        offset += _meqRouteOffset(band, g.target, meqLFOVal(lfo.shape, phases.get(lfo)), lfo.depth, route.amount);
      }
      curve[k] = _meqModulatedValue(band, g.target, offset);
      for (const [lfo, p] of phases) phases.set(lfo, (((p + rates.get(lfo)) % 1) + 1) % 1);
    }
    out.push({ bandIdx: g.bandIdx, target: g.target, curve });
  }
  return out;
}

// A new buffer with the Master EQ rendered in: seven biquads in band order with their static
// settings (disabled bands neutral), the modulated parameters following their curves.
async function _meqBakeOffline(buffer) {
  const ctx = new OfflineAudioContext(buffer.numberOfChannels, buffer.length, buffer.sampleRate);
  const src = ctx.createBufferSource();
  src.buffer = buffer;
  const { input, output, nodes } = _meqBuildNodes(ctx, false);
  src.connect(input);
  output.connect(ctx.destination);
  const duration = buffer.length / buffer.sampleRate;
  for (const { bandIdx, target, curve } of _meqBakeCurves(meqState.bands, meqState.lfos, meqState.modRoutes, duration, meqGetBPM())) {
    nodes[bandIdx][_MEQ_BAKE_PARAMS[target]].setValueCurveAtTime(curve, 0, duration);
  }
  src.start(0);
  return ctx.startRendering();
}

function _mdynLatencyKey(rate) {
  return rate + '|' + (masterDynState.limiterEnabled ? 'true' : 'false');
}

// The delay in frames of the dynamics chain at a rate: a single quiet impulse through a fresh
// chain, the first index of the largest output sample. Cached per rate and limiter state (type
// and amount do not change it); 0, uncached, while the stage is off.
async function _mdynChainLatency(rate) {
  const key = _mdynLatencyKey(rate);
  if (_vlmHasOwn(_mdynLatencyCache, key)) return _mdynLatencyCache[key];
  const ctx = new OfflineAudioContext(1, Math.max(1, Math.round(rate * MDYN_PROBE_SECONDS)), rate);
  const chain = mdynBuildLiveChain(ctx);
  if (!chain) return 0;
  const probe = ctx.createBuffer(1, ctx.length, rate);
  probe.getChannelData(0)[0] = MDYN_PROBE_LEVEL;
  const src = ctx.createBufferSource();
  src.buffer = probe;
  src.connect(chain.input);
  chain.output.connect(ctx.destination);
  src.start(0);
  const out = (await ctx.startRendering()).getChannelData(0);
  let at = 0;
  for (let i = 1; i < out.length; i++) if (Math.abs(out[i]) > Math.abs(out[at])) at = i;
  _mdynLatencyCache[key] = at;
  return at;
}

// A buffer with the Master Dynamics rendered in, of the input's length and aligned with it; the
// input itself while the stage is off.
async function _dynBakeOffline(buffer) {
  if (!_mdynIsActive()) return buffer;
  const rate = buffer.sampleRate;
  const len = buffer.length;
  let key;
  let lat;
  // The delay must be the one of the chain built below: measure again if the limiter was
  // switched while the probe rendered.
  do {
    key = _mdynLatencyKey(rate);
    lat = await _mdynChainLatency(rate);
  } while (key !== _mdynLatencyKey(rate));
  const ctx = new OfflineAudioContext(buffer.numberOfChannels, len + lat, rate);
  const chain = mdynBuildLiveChain(ctx);
  if (!chain) return buffer; // switched off while the probe rendered
  const src = ctx.createBufferSource();
  src.buffer = buffer;
  src.connect(chain.input);
  chain.output.connect(ctx.destination);
  src.start(0);
  const rendered = await ctx.startRendering();
  if (lat === 0) return rendered;
  const out = new AudioBuffer({ numberOfChannels: buffer.numberOfChannels, length: len, sampleRate: rate });
  for (let c = 0; c < buffer.numberOfChannels; c++) out.copyToChannel(rendered.getChannelData(c).subarray(lat, lat + len), c);
  return out;
}
