// Effect parameter records across the C interface: the page's record builder and the real core
// (headless Chromium, the built page), and the declared defaults against the markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { usePage, openPage } from './lib/page.mjs';
import { readRecords } from '../../dsp/tools/effect-records.mjs';

const env = usePage();
const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// Where each control (or context value) and each render array must land in the core, written from
// the kernels' code rather than taken from the declaration, so that a wrong pairing in the
// declaration fails as surely as a swap in a generated reader or in the page's builder.
const KERNEL_FIELDS = {
  reverb: {
    params: {
      sampleRate: 'sr', tempo: 'bpm', decay: 'decay', density: 'density', diffusion: 'diffusion', reverbMod: 'mod',
      highDamp: 'high_damp', lowDamp: 'low_damp', reverseBuild: 'reverse_build', buildShape: 'build_shape',
      preDelay: 'pre_delay_ms', reverbMix: 'mix', irLength: 'ir_length', irAttack: 'ir_attack', irDecay: 'ir_decay',
      irHiShelf: 'ir_hi_db', irLoShelf: 'ir_lo_db',
    },
    lanes: {
      decay: 'decay', density: 'density', diffusion: 'diffusion', reverbMod: 'mod', highDamp: 'high_damp',
      lowDamp: 'low_damp', reverseBuild: 'reverse_build', buildShape: 'build_shape', preDelay: 'pre_delay',
      reverbMix: 'mix', irLength: 'ir_length', irAttack: 'ir_attack', irDecay: 'ir_decay', irHiShelf: 'ir_hi',
      irLoShelf: 'ir_lo',
    },
  },
  granular: {
    params: {
      sampleRate: 'sr', grainSize: 'size_ms', grainDensity: 'density', grainRandom: 'random', grainReverse: 'reverse',
      grainPitchScatter: 'pitch_scatter', grainPanSpread: 'pan_spread', grainSpray: 'spray', granularMix: 'mix',
    },
    lanes: {
      grainSize: 'size_ms', grainDensity: 'density', grainRandom: 'random', grainReverse: 'reverse',
      grainPitchScatter: 'pitch_scatter', grainPanSpread: 'pan_spread', grainSpray: 'spray', granularMix: 'mix',
    },
  },
  comb: {
    params: {
      sampleRate: 'sr', combFreq: 'freq', combResonance: 'resonance', combFeedback: 'feedback', combMix: 'mix',
    },
    lanes: { combFreq: 'freq', combResonance: 'resonance', combFeedback: 'feedback', combMix: 'mix' },
  },
  pitch: {
    params: {
      sampleRate: 'sr', pitchShift: 'shift', timeStretch: 'stretch', pitchGrainSize: 'grain_ms', pitchOverlap: 'overlap',
      pitchMix: 'mix',
    },
    lanes: { pitchMix: 'mix' },
  },
  delay: {
    params: {
      sampleRate: 'sr', delayTime: 'time', feedback: 'feedback', pingPong: 'ping_pong', delayHpf: 'hpf',
      delayHpfRes: 'hpf_res', delayLpf: 'lpf', delayLpfRes: 'lpf_res', delayMix: 'mix',
    },
    lanes: {
      delayFeedback: 'feedback', delayPingPong: 'ping_pong', delayHpf: 'hpf', delayHpfRes: 'hpf_res', delayLpf: 'lpf',
      delayLpfRes: 'lpf_res', delayMix: 'mix',
    },
  },
  shimmer: {
    params: {
      sampleRate: 'sr', shimmerPitch: 'ratio', shimmerDecay: 'decay', shimmerDensity: 'density',
      shimmerFeedback: 'feedback', shimmerTilt: 'tilt', shimmerMix: 'mix',
    },
    lanes: {
      shimmerPitch: 'ratio', shimmerDecay: 'decay', shimmerDensity: 'density', shimmerFeedback: 'feedback',
      shimmerTilt: 'tilt', shimmerMix: 'mix',
    },
  },
  ringmod: {
    params: {
      sampleRate: 'sr', ringFreq: 'freq', ringLfoRate: 'lfo_rate', ringLfoDepth: 'lfo_depth', ringStereo: 'stereo',
      ringMix: 'mix',
    },
    lanes: { ringFreq: 'freq', ringLfoRate: 'lfo_rate', ringStereo: 'stereo', ringMix: 'mix' },
  },
  spatial: {
    params: {
      sampleRate: 'sr', stereoWidth: 'width', spatialMove: 'move', panRateHz: 'pan_rate',
      spatialMovePhase: 'pan_phase', modDepth: 'depth', modRateHz: 'mod_rate',
    },
    lanes: { width: 'width', spatialMove: 'move', modDepth: 'depth', modRate: 'mod_rate' },
  },
  chorus: {
    params: {
      sampleRate: 'sr', chorusRate: 'rate', chorusDepth: 'depth', chorusVoices: 'voices', chorusWidth: 'width',
      chorusPreDelay: 'pre_delay_ms', chorusFeedback: 'feedback', chorusTone: 'tone', chorusMix: 'mix',
    },
    lanes: {
      chorusRate: 'rate', chorusDepth: 'depth', chorusFeedback: 'feedback', chorusTone: 'tone', chorusWidth: 'width',
      chorusMix: 'mix',
    },
  },
  distortion: {
    params: {
      distortion: 'drive', distortionTone: 'tone', distortionDownsample: 'hold', distortionGain: 'gain',
      distortionWetLevel: 'wet', distortionMix: 'mix',
    },
    lanes: { distDrive: 'drive', distTone: 'tone', distRate: 'hold', distGainLin: 'gain', distortionMix: 'mix' },
  },
  filters: {
    params: {
      sampleRate: 'sr', hpfHz: 'hpf', hpfResonance: 'hpf_res', lpfHz: 'lpf', lpfResonance: 'lpf_res',
      filterStereoSpread: 'spread', filterSweep: 'sweep', sweepOscHz: 'osc_hz',
    },
    lanes: {
      hpf: 'hpf', hpfResonance: 'hpf_res', lpf: 'lpf', lpfResonance: 'lpf_res', filterStereoSpread: 'spread',
      filterSweep: 'sweep',
    },
  },
  hypercomb: {
    params: {
      sampleRate: 'sr', ultraFlangeDelay: 'flange_ms', ultraShiftDelay: 'shift_delay_ms', ultraShiftHz: 'shift_hz',
      ultraDispersion: 'dispersion', ultraDispFreq: 'disp_freq', ultraResonance: 'resonance',
      ultraFeedback: 'feedback', lfoRateHz: 'lfo_rate', hyperLfoAmtA: 'depth_a', hyperLfoAmtB: 'depth_b',
      hyperLfoPhase: 'lfo_phase', hyperPathASpread: 'spread_a', hyperPathBSpread: 'spread_b', hyperCrossFb: 'cross_fb',
      ultraMix: 'mix',
    },
    lanes: {
      ultraFlangeDelay: 'flange_ms', ultraShiftDelay: 'shift_delay_ms', ultraShiftHz: 'shift_hz',
      ultraDispersion: 'dispersion', ultraDispFreq: 'disp_freq', ultraResonance: 'resonance', ultraFeedback: 'feedback',
      hyperLfoRate: 'lfo_rate', hyperLfoAmtA: 'depth_a', hyperLfoAmtB: 'depth_b', hyperLfoPhase: 'lfo_phase',
      hyperPathASpread: 'spread_a', hyperPathBSpread: 'spread_b', hyperCrossFb: 'cross_fb', ultraMix: 'mix',
    },
  },
  vowelfilter: {
    params: {
      sampleRate: 'sr', vowelPos: 'pos', vowelFormantShift: 'shift', vowelCentreFreq: 'spread',
      vowelResonance: 'resonance', vowelFeedback: 'feedback', vowelStereoSpread: 'stereo', vowelMix: 'mix',
    },
    lanes: {
      vowelPos: 'pos', vowelFormantShift: 'shift', vowelCentreFreq: 'spread', vowelResonance: 'resonance',
      vowelFeedback: 'feedback', vowelStereoSpread: 'stereo', vowelMix: 'mix',
    },
  },
  bodeshift: {
    params: {
      sampleRate: 'sr', bodeFreq: 'shift', delayMs: 'delay_ms', bodeFeedback: 'feedback', bodeSmear: 'smear',
      bodeCross: 'cross', bodeHpf: 'hpf', bodeLpf: 'lpf', lfoRateHz: 'lfo_rate', bodeLfoDepth: 'lfo_depth', bodeMix: 'mix',
    },
    lanes: {
      bodeFreq: 'shift', bodeDelay: 'delay_ms', bodeFeedback: 'feedback', bodeSmear: 'smear', bodeCross: 'cross',
      bodeHpf: 'hpf', bodeLpf: 'lpf', bodeLfoRate: 'lfo_rate', bodeLfoDepth: 'lfo_depth', bodeMix: 'mix',
    },
  },
  spectralfreeze: {
    params: {
      sampleRate: 'sr', sfBand1Freeze: 'band1', sfBand2Freeze: 'band2', sfBand3Freeze: 'band3', sfBand4Freeze: 'band4',
      sfLfoRate: 'lfo_rate', sfLfoDepth: 'lfo_depth', sfPhaseDrift: 'drift', sfBleedRate: 'bleed',
      sfTransThresh: 'threshold', sfFeedback: 'feedback', sfFeedbackShift: 'shift', sfMix: 'mix',
    },
    lanes: {
      sfBand1Freeze: 'band1', sfBand2Freeze: 'band2', sfBand3Freeze: 'band3', sfBand4Freeze: 'band4',
      sfLfoRate: 'lfo_rate', sfLfoDepth: 'lfo_depth', sfPhaseDrift: 'drift', sfBleedRate: 'bleed',
      sfTransThresh: 'threshold', sfFeedback: 'feedback', sfFeedbackShift: 'shift', sfMix: 'mix',
    },
  },
};

test('a distinct value in every field of every record arrives in its own field, in the kernel\'s units', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const ex = vlmCore.exports;
    const cstr = (ptr) => {
      const bytes = vlmU8(ptr, 256);
      return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
    };
    const convert = { identity: (v) => v, percent: (v) => v / 100,
      delayLpfHz: (v) => Math.round(100 * Math.pow(200, v / 1000)), semitoneRatio: (v) => Math.pow(2, v / 12),
      dbGain: (v) => Math.pow(10, v / 20), degreesToCycles: (v) => v / 360,
      bleedPerHop: (v) => v / 100 * 0.08 };
    const core = [];
    for (let i = 0; ex.vlm_record_module(i); i++) core.push(cstr(ex.vlm_record_module(i)));
    const modules = {};
    core.forEach((module, index) => {
      const decl = _VLM_EFFECT_RECORDS[module];
      // The render's two context values, and a distinct value for each one a stage resolves itself.
      const context = { sampleRate: 43210, tempo: 133.5 };
      decl.fields.forEach((f, k) => {
        if (f.context && !(f.context in context)) context[f.context] = 5000.25 + 17 * k;
      });
      const used = new Set(Object.values(context));
      const expected = {};  // control id or context name -> the value the kernel must read
      for (const [name, v] of Object.entries(context)) {
        if (decl.fields.some((f) => f.context === name)) expected[name] = v;
      }
      for (const f of decl.fields) {
        if (f.context) {
          expected[f.context] = context[f.context];
          continue;
        }
        const el = document.getElementById(f.control);
        const min = parseFloat(el.min), max = parseFloat(el.max), step = parseFloat(el.step) || 1;
        for (let k = 1; min + k * step <= max; k++) {
          el.value = String(min + k * step);
          const sent = parseFloat(el.value);
          const kernel = convert[f.convert](sent);
          if (sent === f.default || used.has(kernel)) continue;
          used.add(kernel);
          expected[f.control] = kernel;
          break;
        }
      }
      const n = 8;
      const offsets = {};
      const laneExpected = {};  // render array key -> the kernel's value of its lane
      const owned = [];
      try {
        decl.fields.filter((f) => f.lane).forEach((f, j) => {
          const sent = 7 + 2 * j;
          const ptr = vlmAllocF32(n);
          owned.push(ptr);
          vlmF32(ptr, n).fill(sent);
          offsets[f.lane.key] = ptr;
          laneExpected[f.lane.key] = Math.fround(convert[f.lane.convert](sent));
        });
        const rec = vlmPutF64(vlmEffectRecord(module, context));
        owned.push(rec);
        const laneTable = vlmEffectLaneTable(module, offsets);
        const table = vlmAlloc(laneTable.length * 4 || 4);
        owned.push(table);
        vlmI32(table, laneTable.length).set(laneTable);
        const cap = 128;
        const out = vlmAlloc(cap * 16);
        owned.push(out);
        const count = ex.vlm_record_probe(index, rec, table, n, out, cap);
        const fields = {};
        const lanes = {};
        for (let k = 0; k < Math.min(count, cap); k++) {
          const name = cstr(new Uint32Array(vlmCore.memory.buffer, out + 16 * k, 1)[0]);
          const value = vlmF64(out + 16 * k + 8, 1)[0];
          if (name.startsWith('lane.')) {
            const a = vlmF32(value, n);
            lanes[name.slice(5)] = { offset: value, first: a[0], last: a[n - 1] };
          } else {
            fields[name] = value;
          }
        }
        modules[module] = { count, expected, offsets, laneExpected, fields, lanes };
      } finally {
        for (const p of owned) vlmFree(p);
      }
    });
    return { core, declared: Object.keys(_VLM_EFFECT_RECORDS), modules };
  });
  assert.deepEqual(r.core, r.declared, 'the core probes the declared records in declared order');
  assert.ok(r.core.length > 0);
  for (const module of r.core) {
    const m = r.modules[module];
    const want = KERNEL_FIELDS[module];
    assert.ok(want, `${module}: add the fields its controls must reach to KERNEL_FIELDS`);
    assert.equal(new Set(Object.values(m.expected)).size, Object.keys(m.expected).length, `${module}: values not distinct`);
    assert.deepEqual(Object.keys(m.expected).sort(), Object.keys(want.params).sort(), `${module}: record sources`);
    assert.deepEqual(Object.keys(m.fields).sort(), Object.values(want.params).sort(), `${module}: parsed fields`);
    for (const [source, field] of Object.entries(want.params)) {
      assert.equal(m.fields[field], m.expected[source], `${module}: ${source} -> ${field}`);
    }
    assert.deepEqual(Object.keys(m.lanes).sort(), Object.values(want.lanes).sort(), `${module}: parsed lanes`);
    assert.deepEqual(Object.keys(m.offsets).sort(), Object.keys(want.lanes).sort(), `${module}: lane keys`);
    for (const [key, field] of Object.entries(want.lanes)) {
      const lane = m.lanes[field];
      assert.equal(lane.offset, m.offsets[key], `${module}: lane ${key} -> ${field}`);
      assert.equal(lane.first, m.laneExpected[key], `${module}: lane ${key} converted`);
      assert.equal(lane.last, m.laneExpected[key], `${module}: lane ${key} converted to its end`);
    }
    assert.equal(m.count, Object.keys(want.params).length + Object.keys(want.lanes).length);
  }
  assert.deepEqual(page.errors, []);
});

test('each declared default is the control\'s default in the markup', async () => {
  const page = await openPage(env.session, '/');
  const markup = fs.readFileSync(path.join(root, 'src', 'index.html'), 'utf8');
  const r = await page.evaluate((html) => {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    const out = [];
    for (const [module, decl] of Object.entries(_VLM_EFFECT_RECORDS)) {
      for (const f of decl.fields) {
        if (f.context) continue;
        const el = doc.getElementById(f.control);
        out.push({ module, control: f.control, declared: f.default, markup: el ? parseFloat(el.value) : null });
      }
    }
    return out;
  }, markup);
  assert.ok(r.length > 0);
  for (const c of r) assert.equal(c.declared, c.markup, `${c.module}: ${c.control}`);
});

test('declarations the readers could not carry faithfully stop the build', () => {
  const registry = JSON.parse(fs.readFileSync(path.join(root, 'src', 'autom', 'registry.json'), 'utf8'));
  const withRecord = (fields) => ({ arrays: registry.arrays, records: { probe: fields } });
  const ok = { field: 'high_damp', control: 'highDamp', default: 30, convert: 'percent', lane: { key: 'highDamp' } };
  const cutoff = { field: 'cut', context: 'cutHz', default: 20, lane: { key: 'hpf', convert: 'identity' } };
  const [read] = readRecords(withRecord([{ field: 'sr', context: 'sampleRate', default: 44100 }, ok, cutoff]));
  assert.deepEqual(read.fields[1].lane, { key: 'highDamp', field: 'high_damp', convert: 'percent' });
  assert.deepEqual(read.fields[2].lane, { key: 'hpf', field: 'cut', convert: 'identity' });
  const cases = [
    [{ ...ok, lane: { key: 'reverbMix' } }, /not in control units/],
    [{ ...ok, lane: { key: 'highDamp', convert: 'identity' } }, /converts as the field does/],
    [{ ...ok, lane: { key: 'noSuchArray' } }, /not a render array/],
    [{ ...ok, convert: 'perMille' }, /unknown convert/],
    [{ ...ok, context: 'tempo' }, /exactly one of control, context/],
    [{ field: 'bpm', context: 'tempo', default: 120, lane: { key: 'highDamp' } }, /no convert and no lane/],
    [{ ...ok, default: '30' }, /default must be a finite number/],
    [{ ...ok, field: 'High-Damp' }, /C\+\+ identifier/],
    [{ ...cutoff, lane: { key: 'hpf' } }, /no convert and no lane unless that lane states its convert/],
    [{ ...cutoff, context: 'cut-hz' }, /bad context name/],
  ];
  for (const [bad, message] of cases) {
    assert.throws(() => readRecords(withRecord([bad])), message, JSON.stringify(bad));
  }
  assert.throws(() => readRecords(withRecord([ok, { ...ok, control: 'lowDamp', lane: undefined }])), /declared twice/);
  assert.throws(() => readRecords(withRecord([ok, { ...ok, field: 'low_damp', lane: undefined }])), /read twice/);
  assert.throws(() => readRecords(withRecord([cutoff, { ...cutoff, field: 'cut2', lane: undefined }])), /context cutHz read twice/);
});
