// Building library entries from recipes: a recipe names the modules it switches on with their
// settings, the lanes it draws and the remapper and master settings it wants; everything
// else comes from the neutral base record, so every entry is a full record of this page.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const BASE = JSON.parse(readFileSync(path.join(here, '..', 'base-record.json'), 'utf8'));
export const FACTS = JSON.parse(readFileSync(path.join(here, '..', 'page-facts.json'), 'utf8'));

// Library presets are made at this tempo; the delay keeps its length in beats at any other.
export const LIBRARY_BPM = 120;
export const ARTIST = 'Kelvane';

// Keys the pack's older presets were made without: they load with the apply's defaults.
export const LEGACY_KEYS = ['masterEQ', 'masterDyn', 'macros'].concat(
  Object.keys(BASE).filter((k) => FACTS.controls[k] && FACTS.controls[k].read === 'remap'));

const copy = (v) => JSON.parse(JSON.stringify(v));

// A control value in the record's stored form: the number as a string without float noise.
export function stored(v) {
  if (typeof v === 'string' || typeof v === 'boolean') return v;
  return String(Number(Number(v).toFixed(6)));
}

// A lane from [x, y, curve] triples; the last point carries no curve, as the editor writes it.
export function lane(points) {
  return points.map(([x, y, curve = 0], i) => (i === points.length - 1 ? { x, y } : { x, y, curve }));
}

// The per-slot list of n slots at a slicer effect's default, with {slot: value} changes.
export function slotList(name, n, changes = {}) {
  const list = new Array(n).fill(FACTS.slicerLists['_' + name].def);
  for (const [slot, v] of Object.entries(changes)) list[Number(slot)] = v;
  return list;
}

// Slicer settings of n slots: map (source slot per output slot), reps ("2", "3t" triplet, "2d"
// dotted), rev (reversed slots), fx {listName: {slot: value}} with the effects of `fxOn` switched on.
export function slicer({ n = 8, map, reps, rev = [], fx = {}, fxOn = [] }) {
  const m = map || Array.from({ length: n }, (_, i) => i);
  const r = reps || new Array(n).fill(1);
  const out = {
    posMapEnabled: true, posMapMode: 'slicer', slicerDivision: n, slicerMap: m.slice(),
    slicerMultipliers: r.map((x) => parseInt(x, 10)),
    slicerMultMode: r.map((x) => (String(x).endsWith('t') ? 'triplet' : String(x).endsWith('d') ? 'dotted' : 'normal')),
    slicerReverse: Array.from({ length: n }, (_, i) => rev.includes(i)),
  };
  for (const fxKey of ['Hpf', 'Lpf', 'Rate', 'Width']) out['slicer' + fxKey + 'Bypass'] = !fxOn.includes(fxKey.toLowerCase());
  for (const name of Object.keys(FACTS.slicerLists).map((k) => k.slice(1))) out[name] = slotList(name, n, fx[name]);
  return out;
}

// A remapper curve (curve mode) from [x, y, curve] triples.
export function retime(points, extra = {}) {
  return Object.assign({ posMapEnabled: true, posMapMode: 'curve', posMapNodes: points.map(([x, y, curve]) =>
    (curve === undefined ? { x, y } : { x, y, curve })) }, extra);
}

// Master EQ from band changes {index: {freq, gain, q, enabled}}, LFO changes and routes.
export function masterEQ({ bands = {}, lfos = {}, routes = [] } = {}) {
  const eq = copy(BASE.masterEQ);
  for (const [i, change] of Object.entries(bands)) Object.assign(eq.bands[Number(i)], change);
  for (const [i, change] of Object.entries(lfos)) Object.assign(eq.lfos[Number(i)], change);
  eq.modRoutes = routes.map(([lfoId, bandIdx, target, amount]) => ({ lfoId, bandIdx, target, amount }));
  return eq;
}

// The four knobs every library preset carries: three EQ bands and the dynamics amount, all live on
// playback, so turning them never asks for a render.
const eqGainKnob = (label, band) => ({ label, mappings: [{ paramId: 'meq:band:' + band + ':gain', min: -20, max: 20, curve: 0, default: 0 }] });
export const LIBRARY_KNOBS = Object.freeze([eqGainKnob('Low', 1), eqGainKnob('MID', 2), eqGainKnob('High', 5),
  { label: 'comp', mappings: [{ paramId: 'mdyn:amount', min: 0, max: 100, curve: 0.7, default: 0 }] }]);

// One library entry: the descriptive keys first, then every key of the record in the base's order.
// r: { name, tags, desc, on: {module: {control: value}}, set: {control: value}, beats, lanes:
// {param: points}, off: [lane keys drawn but switched off], order, remap, eq, dyn, legacy }.
export function entry(folder, r) {
  const rec = copy(BASE);
  rec.bpm = String(LIBRARY_BPM);
  for (const [module, values] of Object.entries(r.on || {})) {
    if (!FACTS.layerKeys.includes(module)) throw new Error(r.name + ': unknown module ' + module);
    rec.layerStates[module] = true;
    for (const [key, v] of Object.entries(values)) setKey(rec, r.name, key, v);
  }
  for (const [key, v] of Object.entries(r.set || {})) setKey(rec, r.name, key, v);
  if (r.beats !== undefined) rec.delayTime = stored(r.beats * 60 / LIBRARY_BPM);
  rec.delayTimeBeats = Number(rec.delayTime) / (60 / LIBRARY_BPM); // as the page writes it
  if (r.order) rec.processOrder = r.order.slice();
  rec.automEnvelopes = {};
  rec.automEnabled = {};
  for (const [key, points] of Object.entries(r.lanes || {})) {
    rec.automEnvelopes[key] = lane(points);
    rec.automEnabled[key] = !(r.off || []).includes(key);
  }
  Object.assign(rec, copy(r.remap || {}));
  if (r.eq) rec.masterEQ = masterEQ(r.eq);
  if (r.dyn) rec.masterDyn = Object.assign(copy(BASE.masterDyn), r.dyn);
  rec.macros = copy(LIBRARY_KNOBS);
  if (r.legacy) for (const key of LEGACY_KEYS) delete rec[key];
  const head = { _name: r.name, _folder: folder, _artist: ARTIST, _tags: r.tags.slice(), _description: r.desc };
  return Object.assign(head, rec);
}

function setKey(rec, name, key, v) {
  if (!Object.prototype.hasOwnProperty.call(BASE, key)) throw new Error(name + ': unknown key ' + key);
  const control = FACTS.controls[key];
  rec[key] = control && control.num ? Number(v) : stored(v);
}
