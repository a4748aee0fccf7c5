// Reads and checks the effect parameter declarations ("records" in src/autom/registry.json) for both
// generators: gen-autom-registry.mjs (the core's structs and readers) and scripts/gen-web.d/autom-registry
// (the page's record builder data). How to declare an effect's parameters: see gen-autom-registry.mjs.

// Conversion name -> the core's ParamConvert value (vlm/core/param_convert.h).
export const CONVERSIONS = { identity: 'kIdentity', percent: 'kPercent', delayLpfHz: 'kDelayLpfHz',
  semitoneRatio: 'kSemitoneRatio', dbGain: 'kDbGain', degreesToCycles: 'kDegreesToCycles',
  bleedPerHop: 'kBleedPerHop' };
const IDENT = /^[a-z][a-z0-9_]*$/;
// A context value names a member of the context object the page's stage passes to its record
// builder: the render's sampleRate and tempo, or a value the stage resolves itself (an exact cutoff,
// a rate chosen by a sync button).
const CONTEXT_NAME = /^[a-z][A-Za-z0-9]*$/;

function fail(module, i, message) {
  throw new Error(`records.${module}[${i}]: ${message}`);
}

function finite(module, i, v, what) {
  if (typeof v !== 'number' || !Number.isFinite(v)) fail(module, i, `${what} must be a finite number`);
  return v;
}

// Returns [{ module, fields: [{ field, control | context, default, convert, unit, lane }] }] in
// declared order, lane = { key, field, convert } or null. Throws on anything the readers could not
// represent faithfully.
export function readRecords(data) {
  const arrays = new Map((data.arrays || []).map((a) => [a.key, a]));
  return Object.entries(data.records || {}).map(([module, list]) => {
    if (!IDENT.test(module)) throw new Error(`records.${module}: the module key must be a lower-case identifier`);
    if (!Array.isArray(list) || list.length === 0) throw new Error(`records.${module}: expected a list of fields`);
    const fieldNames = new Set();
    const laneNames = new Set();
    const laneKeys = new Set();
    const controls = new Set();
    const contexts = new Set();
    const fields = list.map((d, i) => {
      if (!d || typeof d.field !== 'string' || !IDENT.test(d.field)) fail(module, i, 'field must be a C++ identifier');
      if (fieldNames.has(d.field)) fail(module, i, `field ${d.field} declared twice`);
      fieldNames.add(d.field);
      const out = { field: d.field, default: finite(module, i, d.default, 'default'), unit: String(d.unit || '') };
      if ((d.control === undefined) === (d.context === undefined)) fail(module, i, 'give exactly one of control, context');
      if (d.context !== undefined) {
        if (typeof d.context !== 'string' || !CONTEXT_NAME.test(d.context)) fail(module, i, `bad context name ${d.context}`);
        if (contexts.has(d.context)) fail(module, i, `context ${d.context} read twice`);
        contexts.add(d.context);
        // The value arrives in the kernel's unit, so there is nothing to convert; a lane of it (a
        // render array in that unit) must say so itself.
        if (d.convert !== undefined || (d.lane !== undefined && !(d.lane && d.lane.convert !== undefined))) {
          fail(module, i, 'a context value has no convert and no lane unless that lane states its convert');
        }
        out.context = d.context;
        out.convert = 'identity';
      } else {
        if (typeof d.control !== 'string' || !d.control) fail(module, i, 'control must be an element id');
        if (controls.has(d.control)) fail(module, i, `control ${d.control} read twice`);
        controls.add(d.control);
        if (!CONVERSIONS[d.convert]) fail(module, i, `unknown convert ${d.convert}`);
        out.control = d.control;
        out.convert = d.convert;
      }
      out.lane = null;
      if (d.lane !== undefined) {
        const l = d.lane;
        const a = l && arrays.get(l.key);
        if (!a) fail(module, i, `lane key ${l && l.key} is not a render array`);
        if (laneKeys.has(l.key)) fail(module, i, `lane ${l.key} used twice`);
        laneKeys.add(l.key);
        const laneField = l.field === undefined ? d.field : l.field;
        if (!IDENT.test(laneField) || laneNames.has(laneField)) fail(module, i, `bad or repeated lane field ${laneField}`);
        laneNames.add(laneField);
        // A render array of map kind "control" holds the control's own values, so the field's
        // conversion applies; any other array has its own unit, which the declaration must state.
        let convert = l.convert;
        if (convert === undefined) {
          if (a.map.kind !== 'control') fail(module, i, `render array ${l.key} is not in control units: give lane.convert`);
          convert = d.convert;
        } else if (!CONVERSIONS[convert]) {
          fail(module, i, `unknown lane convert ${convert}`);
        } else if (out.control && a.map.kind === 'control' && convert !== d.convert) {
          fail(module, i, `render array ${l.key} holds control values: its lane converts as the field does`);
        }
        out.lane = { key: l.key, field: laneField, convert };
      }
      return out;
    });
    return { module, fields };
  });
}
