// Master Dynamics: one compressor, optionally followed by a brick-wall limiter, at the end of the
// result's playback path, driven by one Amount and one of four character types. Playback builds a
// live chain from masterDynState at each start; the offline bake (master-bake.js) builds the same
// chain on an offline context.

var MDYN_LIMITER_MIN = -12;       // dBFS, lowest limiter ceiling
var MDYN_LIMITER_MAX = 0;         // dBFS, highest

// Character types: attack and release in s, the ratio reached at Amount 100 %, the knee in dB.
var _MDYN_TYPES = Object.freeze({
  glue: Object.freeze({ label: '⊕ Glue', tip: 'Slow attack, smooth release. Classic bus glue',
    desc: 'Slow attack · smooth release · mild ratio. Bus glue and cohesion',
    attack: 0.030, release: 0.200, maxRatio: 4.0, knee: 8.0 }),
  punch: Object.freeze({ label: '◈ Punch', tip: 'Fast attack, quick release. Adds impact and drive',
    desc: 'Fast attack · quick release · punchy ratio. Impact and drive',
    attack: 0.005, release: 0.060, maxRatio: 6.0, knee: 4.0 }),
  warmth: Object.freeze({ label: '◉ Warmth', tip: 'Soft knee, slow release. Vintage optical feel',
    desc: 'Soft knee · slow release · gentle ratio. Vintage optical feel',
    attack: 0.050, release: 0.300, maxRatio: 2.5, knee: 12.0 }),
  smashed: Object.freeze({ label: '⬛ Smash', tip: 'Superfast attack and release, brutal ratio. Total destruction',
    desc: 'Superfast attack · superfast release · brutal ratio. Total destruction',
    attack: 0.001, release: 0.015, maxRatio: 20.0, knee: 0.0 }),
});

// The brick-wall limiter after the compressor; its threshold is the ceiling.
var _MDYN_LIMITER = Object.freeze({ ratio: 20, attack: 0.001, release: 0.050, knee: 0 });

var masterDynState = {
  type: 'glue',                // a key of _MDYN_TYPES
  amount: 0,                   // 0..100 %, 0 switches the whole stage off
  limiterThresh: -0.5,         // dBFS, the limiter's ceiling (-12..0)
  limiterEnabled: true,        // the limiter follows the compressor
  bypassed: false,             // the whole stage off whatever the amount
  open: false,                 // the panel is showing
};

function _mdynType(type) {
  return Object.prototype.hasOwnProperty.call(_MDYN_TYPES, type) ? _MDYN_TYPES[type] : _MDYN_TYPES.glue;
}

// Compressor settings for a type and an amount (0..100 %): the threshold falls from -6 to -36 dB
// and the ratio rises from 1 to the type's maximum as the amount goes up.
function _mdynGetParams(type, amount) {
  const t = _mdynType(type);
  const a = Math.min(100, Math.max(0, Number.isFinite(amount) ? amount : 0)) / 100;
  return { threshold: -6 - 30 * a, ratio: 1 + a * (t.maxRatio - 1), attack: t.attack, release: t.release, knee: t.knee };
}

// The stage is heard: not bypassed and some amount. At amount 0 the limiter is off too.
function _mdynIsActive() {
  return !masterDynState.bypassed && masterDynState.amount > 0;
}

function _mdynSetCompressor(node, p) {
  node.threshold.value = p.threshold;
  node.ratio.value = p.ratio;
  node.attack.value = p.attack;
  node.release.value = p.release;
  node.knee.value = p.knee;
}

// A chain {comp, limiter|null, input, output} on ctx (live or offline), or null when the stage is off.
function mdynBuildLiveChain(ctx) {
  if (!ctx || !_mdynIsActive()) return null;
  const comp = ctx.createDynamicsCompressor();
  _mdynSetCompressor(comp, _mdynGetParams(masterDynState.type, masterDynState.amount));
  let limiter = null;
  if (masterDynState.limiterEnabled) {
    limiter = ctx.createDynamicsCompressor();
    _mdynSetCompressor(limiter, Object.assign({ threshold: masterDynState.limiterThresh }, _MDYN_LIMITER));
    comp.connect(limiter);
  }
  return { comp, limiter, input: comp, output: limiter || comp };
}

// Disconnects a chain's nodes, ignoring nodes already disconnected.
function _mdynDisconnect(chain) {
  if (!chain) return;
  for (const node of [chain.comp, chain.limiter, chain.fadeGain]) {
    if (!node) continue;
    try { node.disconnect(); } catch (err) { /* already disconnected */ }
  }
}

// ---- stored form (carried until the stage's state is wired in) ------------------------------------

var _MDYN_STORED_DEFAULTS = Object.freeze({
  type: 'glue', amount: 0, limiterThresh: -0.5, limiterEnabled: true, bypassed: false,
});
var _mdynCarried = Object.assign({}, _MDYN_STORED_DEFAULTS); // stored masterDyn fields as last applied

function _mdynStoredForm() {
  return Object.assign({}, _mdynCarried);
}

// Each field of rec whose type matches replaces the current one; fromDefaults starts from the defaults.
function _mdynApplyStored(rec, fromDefaults) {
  const next = Object.assign({}, fromDefaults ? _MDYN_STORED_DEFAULTS : _mdynCarried);
  if (_vlmIsRecord(rec)) {
    for (const key of Object.keys(_MDYN_STORED_DEFAULTS)) {
      if (!Object.prototype.hasOwnProperty.call(rec, key)) continue;
      const v = rec[key];
      const want = typeof _MDYN_STORED_DEFAULTS[key];
      if (typeof v !== want || (want === 'number' && !_vlmFinite(v))) continue;
      next[key] = v;
    }
  }
  _mdynCarried = next;
}
