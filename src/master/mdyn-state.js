// Master Dynamics: one compressor, optionally followed by a brick-wall limiter, at the end of the
// result's playback path, driven by one Amount and one of four character types. Playback builds a
// live chain from masterDynState at each start; the offline bake (master-bake.js) builds the same
// chain on an offline context.

var MDYN_LIMITER_MIN = -12;       // dBFS, lowest limiter ceiling
var MDYN_LIMITER_MAX = 0;         // dBFS, highest
var MDYN_RAMP_S = 0.040;          // s, a parameter change on a running chain is ramped over this
var MDYN_FADE_S = 0.030;          // s, length of the crossfade between two paths
var MDYN_WARM_S = 0.050;          // s, a new chain runs unheard this long first: its look-ahead line starts empty
var MDYN_TEARDOWN_PAD_S = 0.050;  // s, the outgoing path is disconnected this long after its fade ends
var _mdynDryGain = null;          // { gain, from }: unity gain left on the dry path by a crossfade to off, and
                                  // the node it hangs from; reused as the outgoing end when switching on again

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

function _mdynIsType(type) {
  return typeof type === 'string' && _vlmHasOwn(_MDYN_TYPES, type);
}

// The key of a type; an unknown type counts as glue.
function _mdynTypeKey(type) {
  return _mdynIsType(type) ? type : 'glue';
}

function _mdynType(type) {
  return _MDYN_TYPES[_mdynTypeKey(type)];
}

// Compressor settings for a type and an amount (0..100 %): the threshold falls from -6 to -36 dB
// and the ratio rises from 1 to the type's maximum as the amount goes up.
function _mdynGetParams(type, amount) {
  const t = _mdynType(type);
  const a = _vlmClamp(Number.isFinite(amount) ? amount : 0, 0, 100) / 100;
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
  for (const node of [chain.comp, chain.limiter, chain.fadeGain]) if (node) _mdynTryDisconnect(node);
}

// ---- changes during playback --------------------------------------------------------------------

// A fade of gain node g to b: held at its present value through `warm`, then a linear ramp over FADE.
function _mdynFade(g, b, now, warm) {
  const a = g.gain.value;
  g.gain.cancelScheduledValues(now);
  g.gain.setValueAtTime(a, now);
  g.gain.setValueAtTime(a, now + warm);
  g.gain.linearRampToValueAtTime(b, now + warm + MDYN_FADE_S);
}

function _mdynRampParam(param, value, now) {
  param.cancelScheduledValues(now);
  param.setValueAtTime(param.value, now);
  param.linearRampToValueAtTime(value, now + MDYN_RAMP_S);
}

// New settings on a chain that stays: threshold and ratio ramped, the times and the knee at once.
function _mdynRampChain(ctx, chain) {
  const now = ctx.currentTime;
  const p = _mdynGetParams(masterDynState.type, masterDynState.amount);
  try {
    _mdynRampParam(chain.comp.threshold, p.threshold, now);
    _mdynRampParam(chain.comp.ratio, p.ratio, now);
    chain.comp.attack.value = p.attack;
    chain.comp.release.value = p.release;
    chain.comp.knee.value = p.knee;
    if (chain.limiter) _mdynRampParam(chain.limiter.threshold, masterDynState.limiterThresh, now);
  } catch (err) {
    /* a stale chain until the next playback start */
  }
}

function _mdynTryDisconnect(node, dest) {
  try {
    if (dest === undefined) node.disconnect();
    else node.disconnect(dest);
  } catch (err) {
    /* not connected there */
  }
}

// When the remembered dry gain hangs from `node`, disconnects and forgets it (the node is about to go).
function _mdynForgetDryGainFor(node) {
  const dry = _mdynDryGain;
  if (!dry || !node || dry.from !== node) return;
  _mdynDryGain = null;
  _mdynTryDisconnect(node, dry.gain);
  _mdynTryDisconnect(dry.gain);
}

// Applies masterDynState to a running graph feed -> [chain] -> analyser on ctx. Returns the chain the
// graph now runs through (or null) and, after a crossfade, the gain that fades the old path out
// (`outgoing`) and the teardown of that path with the delay in seconds after which it is silent.
function _mdynRewire(ctx, feed, analyser, chain) {
  const want = _mdynIsActive();
  const limiterChange = !!chain && !!chain.limiter !== !!masterDynState.limiterEnabled;
  if (chain && want && !limiterChange) {
    _mdynRampChain(ctx, chain);
    return { chain, outgoing: null, teardown: null, delay: 0 };
  }
  if (!chain && !want) return { chain: null, outgoing: null, teardown: null, delay: 0 };

  const now = ctx.currentTime;
  const warm = want ? MDYN_WARM_S : 0;
  // The outgoing path and its end, the gain that fades it out.
  let outEnd;
  let outInput;
  if (chain) {
    _mdynTryDisconnect(feed, analyser);
    if (!chain.fadeGain) {
      chain.fadeGain = ctx.createGain();
      chain.output.connect(chain.fadeGain);
      chain.fadeGain.connect(analyser);
      _mdynTryDisconnect(chain.output, analyser);
    }
    outEnd = chain.fadeGain;
    outInput = chain.input;
  } else {
    if (_mdynDryGain && _mdynDryGain.from === feed) {
      outEnd = _mdynDryGain.gain;
    } else {
      outEnd = ctx.createGain();
      feed.connect(outEnd);
      outEnd.connect(analyser);
      _mdynTryDisconnect(feed, analyser);
    }
    outInput = outEnd;
  }
  _mdynFade(outEnd, 0, now, warm);

  // The incoming path, faded in from silence.
  const inGain = ctx.createGain();
  inGain.gain.value = 0;
  inGain.connect(analyser);
  let next = null;
  if (want) {
    next = mdynBuildLiveChain(ctx);
    next.fadeGain = inGain;
    next.output.connect(inGain);
    feed.connect(next.input);
    if (_mdynDryGain && _mdynDryGain.from === feed) _mdynDryGain = null;
  } else {
    feed.connect(inGain);
    _mdynDryGain = { gain: inGain, from: feed };
  }
  _mdynFade(inGain, 1, now, warm);

  const outChain = chain;
  const teardown = () => {
    _mdynTryDisconnect(feed, outInput);
    if (outChain) _mdynDisconnect(outChain);
    else _mdynTryDisconnect(outEnd);
  };
  return { chain: next, outgoing: outEnd, teardown, delay: warm + MDYN_FADE_S + MDYN_TEARDOWN_PAD_S };
}

// Brings a running result playback in line with masterDynState: ramps on the running chain, or a
// crossfade to the new path. Nothing to do without a playback of the result.
function _mdynRewireIfPlaying() {
  const ctx = audioContext;
  if (!ctx || !currentSource || !analyserNode) return;
  const meq = _currentMEQChain;
  const feed = meq && meq.output ? meq.output : currentGainEnvNode;
  if (!feed) return;
  let r;
  try {
    r = _mdynRewire(ctx, feed, analyserNode, _currentDynChain);
  } catch (err) {
    console.warn('[Dynamics] rewire failed:', err);
    return;
  }
  // The playback holds the chain it now runs through at once, so that a second change during the
  // crossfade, a slot switch or the end of playback finds it; the teardown touches only the old path.
  if (r.chain !== _currentDynChain) _playUpdate({ dynChain: r.chain });
  if (r.teardown) setTimeout(r.teardown, r.delay * 1000);
}

// ---- settings -----------------------------------------------------------------------------------

function _mdynRefresh() {
  mdynUpdateUI();
  mdynUpdateBtn();
}

// Unknown types are ignored.
function mdynSetType(type) {
  if (!_mdynIsType(type)) return;
  masterDynState.type = type;
  _mdynRewireIfPlaying();
  _mdynRefresh();
}

// The amount in %, clamped to 0..100 (the Amount knob).
function _mdynSetAmount(amount) {
  if (!_vlmFinite(amount)) return;
  const v = _vlmClamp(amount, 0, 100);
  if (v === masterDynState.amount) return;
  masterDynState.amount = v;
  _mdynRewireIfPlaying();
  _mdynRefresh();
}

// The limiter's ceiling in dB, clamped to -12..0.
function mdynSetLimiterThresh(db) {
  const v = _vlmStoredNumber(db);
  if (!Number.isFinite(v)) return;
  masterDynState.limiterThresh = _vlmClamp(v, MDYN_LIMITER_MIN, MDYN_LIMITER_MAX);
  _mdynRewireIfPlaying();
  _mdynRefresh();
}

function mdynToggleLimiter() {
  masterDynState.limiterEnabled = !masterDynState.limiterEnabled;
  _mdynRewireIfPlaying();
  _mdynRefresh();
}

function mdynToggleBypass() {
  masterDynState.bypassed = !masterDynState.bypassed;
  _mdynRewireIfPlaying();
  _mdynRefresh();
}

// ---- stored form ----------------------------------------------------------------------------------

var _MDYN_STORED_DEFAULTS = Object.freeze({
  type: 'glue', amount: 0, limiterThresh: -0.5, limiterEnabled: true, bypassed: false,
});

// The stored `masterDyn` of presets, projects and undo steps.
function _mdynStoredForm() {
  const s = masterDynState;
  return { type: s.type, amount: s.amount, limiterThresh: s.limiterThresh, limiterEnabled: s.limiterEnabled,
    bypassed: s.bypassed };
}

// A stored form onto masterDynState: the defaults first when fromDefaults, then each field of rec
// that holds a usable value (a known type, finite numbers clamped into range, true booleans); any
// other value keeps the current one. A running playback keeps its chain until it next builds one.
function _mdynApplyStored(rec, fromDefaults) {
  const s = masterDynState;
  if (fromDefaults) Object.assign(s, _MDYN_STORED_DEFAULTS);
  if (_vlmIsRecord(rec)) {
    const type = _vlmOwn(rec, 'type');
    if (_mdynIsType(type)) s.type = type;
    const amount = _vlmOwn(rec, 'amount');
    if (_vlmFinite(amount)) s.amount = _vlmClamp(amount, 0, 100);
    const thresh = _vlmOwn(rec, 'limiterThresh');
    if (_vlmFinite(thresh)) s.limiterThresh = _vlmClamp(thresh, MDYN_LIMITER_MIN, MDYN_LIMITER_MAX);
    for (const key of ['limiterEnabled', 'bypassed']) {
      const v = _vlmOwn(rec, key);
      if (typeof v === 'boolean') s[key] = v;
    }
  }
  _mdynRefresh();
}
