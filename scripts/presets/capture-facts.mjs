// Captures what the library generator checks presets against, from a fresh editor page: the
// neutral full record (base-record.json) and the page facts (page-facts.json): every record key's
// control with its range, step or choices, the automation parameters, the module keys.
// Run by hand after `make build` whenever controls change: node scripts/presets/capture-facts.mjs
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openEditor } from './page-session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const editor = await openEditor();
try {
  const facts = await editor.page.evaluate(() => {
    const controls = {};
    for (const row of PRESET_KEYS) {
      const el = document.getElementById(row.key);
      const control = { group: row.group, read: row.read };
      const choices = presetKeyChoices(row.key);
      if (choices) control.choices = choices;
      if (row.num) control.num = true;
      if (row.toggle) control.kind = 'toggle';
      else if (row.read === 'positive') Object.assign(control, { kind: 'cutoff', min: 20, max: 20000 });
      else if (el && el.tagName === 'SELECT') {
        Object.assign(control, { kind: 'select', options: [...el.options].map((o) => o.value) });
      } else if (el && el.tagName === 'INPUT' && el.type === 'range') {
        Object.assign(control, { kind: 'range', min: Number(el.min), max: Number(el.max), step: el.step });
      } else if (el && el.tagName === 'INPUT' && el.type === 'checkbox') control.kind = 'checkbox';
      else if (el && el.tagName === 'INPUT' && el.type === 'hidden') control.kind = 'hidden';
      else control.kind = 'other';
      controls[row.key] = control;
    }
    const autom = {};
    for (const key of Object.keys(automEnvelopes)) {
      const p = AUTOM_PARAMS[key] || {};
      autom[key] = { module: p.module || null, defaultY: p.defaultY === undefined ? 0 : p.defaultY };
      if (p.alias) autom[key].alias = p.alias;
      if (p.noAutomation) autom[key].noAutomation = true;
      if (p.irOnly) autom[key].irOnly = true;
    }
    return {
      base: _collectPresetSettings(),
      facts: { layerKeys: VLM_LAYER_KEYS.slice(), controls, autom, slicerLists: _SLICER_FX_LISTS,
        slicerDivisions: SLICER_DIVISIONS.slice(), multCycles: _MULT_CYCLES, meqBands: _meqStoredForm().bands.length,
        meqShapes: _MEQ_SHAPES.slice(), meqDivisions: Object.keys(_MEQ_DIVS), mdynTypes: Object.keys(_MDYN_TYPES),
        macroCount: _MACRO_COUNT },
    };
  });
  writeFileSync(path.join(here, 'base-record.json'), JSON.stringify(facts.base, null, 2) + '\n');
  writeFileSync(path.join(here, 'page-facts.json'), JSON.stringify(facts.facts, null, 2) + '\n');
  console.log('captured', Object.keys(facts.base).length, 'record keys,', Object.keys(facts.facts.autom).length,
    'automation parameters');
} finally {
  await editor.close();
}
