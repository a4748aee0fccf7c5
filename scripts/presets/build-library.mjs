// Writes the preset library from its recipes: the core library (src/vlm-presets.json) and the
// Kelvane pack's manifest (src/packs/kelvane/manifest.json). Every entry is checked against the
// page's controls first; any problem stops the script before a file is written.
// Run by hand: node scripts/presets/build-library.mjs   (--check: compare with the files only)
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { entry } from './lib/preset.mjs';
import { validateEntry } from './lib/validate.mjs';
import { CORE } from './recipes/core.mjs';
import { PACK } from './recipes/pack.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const CORE_FILE = path.join(repo, 'src/vlm-presets.json');
const PACK_DIR = path.join(repo, 'src/packs');

// Fixed, so that the files only change when a recipe does.
const EXPORTED_AT = '2026-12-01T00:00:00.000Z';

export const CORE_FOLDERS = ['Basic', 'Reverse Reverb and Delay', 'Rise and Fall', 'Sound Design', 'Sequenced', 'Retime',
  'Modulation', 'Filters', 'Melodic'];
export const PACK_FOLDERS = ['Cinematic', 'Distort', 'Modulation', 'Reverse Reverb and Delay', 'Rise and Fall', 'Sequenced',
  'Sound Design'];

function build(recipes, folders) {
  const out = [];
  for (const [folder, list] of Object.entries(recipes)) for (const r of list) out.push(entry(folder, r));
  const problems = [];
  for (const e of out) for (const p of validateEntry(e, folders)) problems.push(e._name + ': ' + p);
  return { entries: out, problems };
}

const core = build(CORE, CORE_FOLDERS);
const pack = build(PACK, PACK_FOLDERS);
const problems = core.problems.concat(pack.problems);
const seen = new Map();
for (const e of core.entries.concat(pack.entries)) {
  if (seen.has(e._name)) problems.push('name used twice: ' + e._name);
  seen.set(e._name, true);
}
if (core.entries.length !== 127) problems.push('core library holds ' + core.entries.length + ' presets, not 127');
if (pack.entries.length !== 79) problems.push('the pack holds ' + pack.entries.length + ' presets, not 79');
if (problems.length) {
  console.error(problems.join('\n'));
  console.error(problems.length + ' problem(s): nothing written');
  process.exit(1);
}

const library = { _format: 'Velmora-Library-v1', exportedAt: EXPORTED_AT, count: core.entries.length, presets: core.entries };
const manifest = {
  schemaVersion: 1,
  packId: 'kelvane',
  packName: 'Kelvane Gate Vol. 1',
  packVersion: '1.0.0',
  description: 'Cinematic swells, reversed echoes, gated slices and grit, designed by Kelvane.',
  coverArt: 'cover.jpg',
  artists: [{ name: 'Kelvane', avatar: 'artists/kelvane.jpg' }],
  presets: pack.entries,
};
const files = [
  [CORE_FILE, library],
  [path.join(PACK_DIR, 'index.json'), ['kelvane']],
  [path.join(PACK_DIR, 'kelvane/manifest.json'), manifest],
];
const check = process.argv.includes('--check');
let stale = 0;
for (const [file, value] of files) {
  const text = JSON.stringify(value, null, 2) + '\n';
  if (check) {
    let now = '';
    try { now = readFileSync(file, 'utf8'); } catch { /* missing counts as stale */ }
    if (now !== text) { console.error('out of date: ' + path.relative(repo, file)); stale++; }
  } else {
    writeFileSync(file, text);
  }
}
if (stale) process.exit(1);
const legacy = pack.entries.filter((e) => !('masterEQ' in e)).length;
console.log(`${check ? 'checked' : 'wrote'} ${core.entries.length} core presets and ${pack.entries.length} pack presets ` +
  `(${legacy} of them older presets without the later keys)`);
