// Checks a library entry against the page: every control value inside its range and on its step,
// every choice one the control offers, the chain order complete, lanes only for parameters the
// automation registry knows, remapper, slicer, master and macro values the page takes as they are.
// Returns the problems found (empty when the entry is good).
import { BASE, FACTS, ARTIST, LEGACY_KEYS, LIBRARY_BPM } from './preset.mjs';

const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// True when v is min + k × step for a whole k (within float noise of the step's decimals).
export function onStep(v, min, step) {
  if (step === 'any') return true;
  const s = Number(step);
  const k = (v - min) / s;
  return Math.abs(k - Math.round(k)) < 1e-6;
}

function checkControl(key, v, control, bad) {
  switch (control.kind) {
    case 'range': {
      const n = Number(v);
      if (typeof v !== 'string' || v.trim() === '' || !Number.isFinite(n)) return bad(key + ' is not a number string');
      if (n < control.min || n > control.max) return bad(`${key} ${v} outside ${control.min}..${control.max}`);
      if (!onStep(n, control.min, control.step)) return bad(`${key} ${v} off its step ${control.step}`);
      return undefined;
    }
    case 'cutoff': {
      const n = Number(v);
      if (typeof v !== 'string' || !(n >= control.min && n <= control.max)) return bad(`${key} ${v} outside ${control.min}..${control.max} Hz`);
      return undefined;
    }
    case 'select':
      if (!control.options.includes(v)) return bad(`${key} ${JSON.stringify(v)} is no option of the select`);
      return undefined;
    case 'checkbox':
    case 'toggle':
      if (typeof v !== 'boolean') return bad(key + ' is not a boolean');
      return undefined;
    default:
      if (control.choices && !control.choices.includes(v)) return bad(`${key} ${JSON.stringify(v)} is no choice of ${key}`);
      return undefined;
  }
}

function checkPoints(where, list, bad) {
  if (!Array.isArray(list) || list.length < 2) return bad(where + ': fewer than two points');
  let lastX = -1;
  list.forEach((p, i) => {
    if (!isRecord(p) || !finite(p.x) || !finite(p.y)) return bad(`${where}[${i}] is no point`);
    if (p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) bad(`${where}[${i}] outside 0..1`);
    if (p.x < lastX) bad(`${where}[${i}] out of x order`);
    if (own(p, 'curve') && !(finite(p.curve) && p.curve >= -1 && p.curve <= 1)) bad(`${where}[${i}] curve outside -1..1`);
    lastX = p.x;
    return undefined;
  });
  if (list[0].x !== 0 || list[list.length - 1].x !== 1) bad(where + ': does not span 0..1');
  return undefined;
}

function checkAutomation(rec, bad) {
  const ir = rec.reverbAlgo === 'ir';
  for (const [key, list] of Object.entries(rec.automEnvelopes)) {
    const p = FACTS.autom[key];
    if (!p) { bad('lane of unknown parameter ' + key); continue; }
    if (p.alias || p.noAutomation) bad('lane of ' + key + ', which takes no lane of its own');
    if (p.irOnly && !ir) bad('lane of ' + key + ' without the impulse-response engine');
    checkPoints('lane ' + key, list, bad);
  }
  for (const [key, on] of Object.entries(rec.automEnabled)) {
    if (typeof on !== 'boolean' || !own(rec.automEnvelopes, key)) bad('lane switch ' + key + ' without its lane');
  }
  for (const name of ['automAttrNodes', 'automCurveSubModes']) {
    if (!isRecord(rec[name])) bad(name + ' is not an object');
  }
}

function checkSlicer(rec, bad) {
  const n = rec.slicerDivision;
  if (!FACTS.slicerDivisions.includes(n)) return bad('slicerDivision ' + n + ' is no division');
  const slots = (name) => Array.isArray(rec[name]) && rec[name].length === n;
  for (const name of ['slicerMap', 'slicerMultipliers', 'slicerMultMode', 'slicerReverse']) {
    if (!slots(name)) bad(name + ' does not hold ' + n + ' slots');
  }
  if (slots('slicerMap') && !rec.slicerMap.every((v) => Number.isInteger(v) && v >= 0 && v < n)) bad('slicerMap slot out of range');
  if (slots('slicerMultipliers') && slots('slicerMultMode')) {
    rec.slicerMultipliers.forEach((m, i) => {
      const cycle = FACTS.multCycles[rec.slicerMultMode[i]];
      if (!cycle) bad('slicerMultMode[' + i + '] unknown');
      else if (m !== 1 && !cycle.includes(m)) bad(`slicerMultipliers[${i}] ${m} not in the ${rec.slicerMultMode[i]} cycle`);
    });
  }
  if (slots('slicerReverse') && !rec.slicerReverse.every((v) => typeof v === 'boolean')) bad('slicerReverse holds no booleans');
  for (const [stateName, range] of Object.entries(FACTS.slicerLists)) {
    const name = stateName.slice(1);
    if (!slots(name)) { bad(name + ' does not hold ' + n + ' slots'); continue; }
    if (!rec[name].every((v) => finite(v) && v >= range.min && v <= range.max)) bad(name + ' outside ' + range.min + '..' + range.max);
  }
  for (const fx of ['Hpf', 'Lpf', 'Rate', 'Width']) {
    if (typeof rec['slicer' + fx + 'Bypass'] !== 'boolean') bad('slicer' + fx + 'Bypass is not a boolean');
  }
  return undefined;
}

function checkRemapper(rec, bad) {
  for (const key of ['posMapEnabled', 'origBypassRemapper', 'posMapAfterBuild']) {
    if (typeof rec[key] !== 'boolean') bad(key + ' is not a boolean');
  }
  if (!['slicer', 'curve'].includes(rec.posMapMode)) bad('posMapMode ' + rec.posMapMode);
  if (!['standard', 'attractor'].includes(rec.pmCurveSubMode)) bad('pmCurveSubMode ' + rec.pmCurveSubMode);
  checkPoints('posMapNodes', rec.posMapNodes, bad);
  if (!Array.isArray(rec.pmAttrNodes)) bad('pmAttrNodes is not a list');
  if (!(finite(rec.posMapZoom) && rec.posMapZoom >= 1 && rec.posMapZoom <= 16)) bad('posMapZoom outside 1..16');
  if (!(finite(rec.posMapScrollX) && rec.posMapScrollX >= 0 && rec.posMapScrollX <= 1 - 1 / rec.posMapZoom)) bad('posMapScrollX');
  checkSlicer(rec, bad);
}

function checkMaster(rec, bad) {
  const eq = rec.masterEQ;
  if (!isRecord(eq) || !Array.isArray(eq.bands) || eq.bands.length !== FACTS.meqBands) return bad('masterEQ bands');
  eq.bands.forEach((b, i) => {
    if (!(finite(b.freq) && b.freq >= 20 && b.freq <= 20000)) bad('masterEQ band ' + i + ' freq');
    if (!(finite(b.gain) && b.gain >= -20 && b.gain <= 20)) bad('masterEQ band ' + i + ' gain');
    if (!(finite(b.q) && b.q >= 0.1 && b.q <= 18)) bad('masterEQ band ' + i + ' q');
    if (typeof b.enabled !== 'boolean') bad('masterEQ band ' + i + ' enabled');
  });
  eq.lfos.forEach((l, i) => {
    if (!FACTS.meqShapes.includes(l.shape) || !FACTS.meqDivisions.includes(l.division)) bad('masterEQ lfo ' + i);
    if (!(finite(l.rateHz) && l.rateHz > 0) || !(finite(l.depth) && l.depth >= 0 && l.depth <= 100)) bad('masterEQ lfo ' + i);
  });
  for (const r of eq.modRoutes) {
    if (!(r.lfoId >= 0 && r.lfoId < eq.lfos.length) || !(r.bandIdx >= 0 && r.bandIdx < eq.bands.length) ||
      !['freq', 'gain', 'q'].includes(r.target) || !(finite(r.amount) && Math.abs(r.amount) <= 100)) bad('masterEQ route');
  }
  const dyn = rec.masterDyn;
  if (!isRecord(dyn) || !FACTS.mdynTypes.includes(dyn.type) || !(dyn.amount >= 0 && dyn.amount <= 100) ||
    !(dyn.limiterThresh >= -12 && dyn.limiterThresh <= 0) || typeof dyn.limiterEnabled !== 'boolean' ||
    typeof dyn.bypassed !== 'boolean') bad('masterDyn');
  return undefined;
}

// The natural range of a knob's target: an editor range control, an EQ band's gain, or the
// dynamics amount; null for anything else.
function macroTargetRange(paramId) {
  const id = String(paramId);
  if (id.startsWith('param:')) {
    const control = FACTS.controls[id.slice(6)];
    return control && control.kind === 'range' ? control : null;
  }
  const band = /^meq:band:(\d+):gain$/.exec(id);
  if (band) return Number(band[1]) < 7 ? { min: -20, max: 20 } : null;
  return id === 'mdyn:amount' ? { min: 0, max: 100 } : null;
}

function checkMacros(rec, bad) {
  if (!Array.isArray(rec.macros) || rec.macros.length !== FACTS.macroCount) return bad('macros: not four knobs');
  rec.macros.forEach((knob, i) => {
    if (typeof knob.label !== 'string' || knob.label.trim() === '' || knob.label.length > 16) bad('macro ' + i + ' label');
    for (const m of knob.mappings) {
      const range = macroTargetRange(m.paramId);
      if (!range) { bad('macro ' + i + ' maps ' + m.paramId); continue; }
      for (const v of [m.min, m.max, m.default]) if (!(finite(v) && v >= range.min && v <= range.max)) bad('macro ' + i + ' range ' + m.paramId);
      if (!(m.curve >= -1 && m.curve <= 1)) bad('macro ' + i + ' curve');
    }
  });
  return undefined;
}

// The problems of one entry; folders is the list of folders its file allows.
export function validateEntry(e, folders) {
  const problems = [];
  const bad = (text) => { problems.push(text); };
  if (typeof e._name !== 'string' || e._name.trim() !== e._name || e._name === '') bad('name');
  if (!folders.includes(e._folder)) bad('folder ' + e._folder);
  if (e._artist !== ARTIST) bad('artist');
  if (!Array.isArray(e._tags) || e._tags.length === 0 || !e._tags.every((t) => typeof t === 'string' && t !== '')) bad('tags');
  if (typeof e._description !== 'string' || e._description === '' || /\n/.test(e._description)) bad('description');
  const legacy = !own(e, 'masterEQ');
  for (const key of Object.keys(BASE)) {
    const absentOk = legacy && LEGACY_KEYS.includes(key);
    if (own(e, key) === absentOk) bad(absentOk ? key + ' in an older preset' : 'missing ' + key);
  }
  for (const key of Object.keys(e)) if (!key.startsWith('_') && !own(BASE, key)) bad('unknown key ' + key);
  for (const [key, control] of Object.entries(FACTS.controls)) {
    if (own(e, key) && control.kind !== 'other') checkControl(key, e[key], control, bad);
    else if (own(e, key) && control.choices) checkControl(key, e[key], control, bad);
  }
  if (e.bpm !== String(LIBRARY_BPM)) bad('bpm');
  if (Math.abs(e.delayTimeBeats - Number(e.delayTime) / (60 / LIBRARY_BPM)) > 1e-9) bad('delayTimeBeats');
  const layers = e.layerStates;
  if (!isRecord(layers) || Object.keys(layers).sort().join() !== FACTS.layerKeys.slice().sort().join() ||
    !Object.values(layers).every((v) => typeof v === 'boolean')) bad('layerStates');
  const order = e.processOrder;
  if (!Array.isArray(order) || order.length !== FACTS.layerKeys.length || new Set(order).size !== order.length ||
    !order.every((k) => FACTS.layerKeys.includes(k))) bad('processOrder is not all fourteen modules once');
  checkAutomation(e, bad);
  if (!legacy) {
    checkRemapper(e, bad);
    checkMaster(e, bad);
    checkMacros(e, bad);
  }
  const spatial = Number(e.spatialMove) > 0 || Number(e.modDepth) > 0 || Number(e.stereoWidth) !== 100;
  const heard = Object.values(layers || {}).some((v) => v) || e.posMapEnabled === true || spatial;
  if (!heard) bad('switches nothing on');
  return problems;
}
