// The sampler kit's files byte for byte, built by the page's own builders in Chromium with the real
// core: note names and start notes, the SoundFont's chunks and records, the MIDI file's events and
// the Decent Sampler preset's text (checked by xmllint too).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

async function filesPage() {
  const page = await openPage(env.session, '/');
  await page.evaluate(async () => { if (!vlmCore) await vlmCoreLoad(); });
  return page;
}

// ---- a small RIFF reader for the SoundFont --------------------------------------------------------

function id4(b, at) { return String.fromCharCode(b[at], b[at + 1], b[at + 2], b[at + 3]); }
function u16(b, at) { return b[at] | (b[at + 1] << 8); }
function i16(b, at) { const v = u16(b, at); return v >= 0x8000 ? v - 0x10000 : v; }
function u32(b, at) { return (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) + b[at + 3] * 0x1000000; }
function cstr(b, at, len) {
  let s = '';
  for (let k = 0; k < len && b[at + k]; k++) s += String.fromCharCode(b[at + k]);
  return s;
}

// Chunks of a RIFF body between `from` and `to`: {id, size, at (data offset)}; LISTs by their type.
function chunks(b, from, to) {
  const out = {};
  let at = from;
  while (at + 8 <= to) {
    const id = id4(b, at);
    const size = u32(b, at + 4);
    const key = id === 'LIST' ? 'LIST:' + id4(b, at + 8) : id;
    out[key] = { id, size, at: at + 8 };
    at += 8 + size + (size & 1);
  }
  assert.equal(at, to, 'chunks fill their container exactly');
  return out;
}

function readSF2(bytes) {
  const b = Uint8Array.from(bytes);
  assert.equal(id4(b, 0), 'RIFF');
  assert.equal(u32(b, 4), b.length - 8);
  assert.equal(id4(b, 8), 'sfbk');
  const top = chunks(b, 12, b.length);
  assert.deepEqual(Object.keys(top), ['LIST:INFO', 'LIST:sdta', 'LIST:pdta']);
  const list = (key) => {
    const c = top[key];
    return { size: c.size, sub: chunks(b, c.at + 4, c.at + c.size), keys: Object.keys(chunks(b, c.at + 4, c.at + c.size)) };
  };
  return { b, info: list('LIST:INFO'), sdta: list('LIST:sdta'), pdta: list('LIST:pdta') };
}

test('note names and numbers, start notes and slot keys', async () => {
  const page = await filesPage();
  const parse = ['F#4', 'Bb2', 'C-2', '60', '60.7', 'H3', ' c3 ', 'C#3', 'Db3', 'E♭3', 'F♯3', 'G##3', 'Abb3', 'B-1',
    '', 'C', '3C', 'C3x', '1e2', '-5', '.5', 'G8', 'C♯-2'];
  const r = await page.evaluate((parse) => ({
    parsed: parse.map((t) => { const v = _parseMidiNote(t); return Number.isNaN(v) ? 'NaN' : v; }),
    names: [0, 59, 60, 61, 62, 63, 78, 127].map(_midiNoteName),
    starts: [[127, 8], [_parseMidiNote('H3'), 4], [200, 1], [-1, 4], [60, 200], [0, 200], [125, 3], [126, 3], [65.9, 4]]
      .map(([s, n]) => _kitStartNote(s, n)),
    keys200: Array.from({ length: 200 }, (_, i) => _kitSlotNote(_kitStartNote(60, 200), i)),
  }), parse);
  assert.deepEqual(r.parsed, [78, 58, 0, 60, 60, 'NaN', 60, 61, 61, 63, 66, 69, 67, 23,
    'NaN', 'NaN', 'NaN', 'NaN', 'NaN', -5, 'NaN', 127, 1]);
  assert.deepEqual(r.names, ['C-2', 'B2', 'C3', 'C#3', 'D3', 'D#3', 'F#4', 'G8']);
  // G8 with 8 slots moves down so the last slot sits on 127; 200 slots start at 0.
  assert.deepEqual(r.starts, [120, 60, 60, 60, 0, 0, 125, 125, 65]);
  assert.equal(r.keys200[0], 0);
  assert.equal(r.keys200[127], 127);
  assert.deepEqual([...new Set(r.keys200.slice(127))], [127], 'slots past the 128th sit on 127');
  assert.deepEqual(page.errors, []);
});

test('a 2-slot SoundFont: chunk sizes, records, sample starts, links, pans and the 16-bit coding', async () => {
  const page = await filesPage();
  const f = 300; // frames of slot 1; slot 2 has 200
  const r = await page.evaluate((f) => {
    const slot = (n, l, rr) => ({ L: Float32Array.from({ length: n }, (_, i) => l(i)), R: Float32Array.from({ length: n }, (_, i) => rr(i)), sr: 44100, numSamples: n });
    const slots = [slot(f, () => 0.5, () => -1), slot(200, (i) => (i === 0 ? 1 : -0.5), () => 2)];
    return {
      sf2: Array.from(_buildSF2(slots, 60, 'Drum & Bass kit', false, '0a3f')),
      loop: Array.from(_buildSF2(slots, 126, 'ab', true, '0a3f')),
      wav: Array.from(_encodeWAV24(Float32Array.of(0.5, -1, 1), Float32Array.of(-0.5, 0, 2), 48000)),
      ids: [_kitExportId(), _kitExportId(), _kitExportId()],
    };
  }, f);
  const { b, info, sdta, pdta } = readSF2(r.sf2);
  assert.equal(pdta.size, 582);
  assert.deepEqual(info.keys, ['ifil', 'isng', 'INAM']);
  assert.deepEqual([u16(b, info.sub.ifil.at), u16(b, info.sub.ifil.at + 2)], [2, 4]);
  assert.equal(info.sub.isng.size, 8);
  assert.equal(cstr(b, info.sub.isng.at, 8), 'EMU8000');
  // "Drum & Bass kit" is 15 characters: one NUL makes 16, even.
  assert.equal(info.sub.INAM.size, 16);
  assert.equal(cstr(b, info.sub.INAM.at, 16), 'Drum & Bass kit');
  assert.deepEqual(pdta.keys, ['phdr', 'pbag', 'pmod', 'pgen', 'inst', 'ibag', 'imod', 'igen', 'shdr']);
  const sizes = Object.fromEntries(pdta.keys.map((k) => [k, pdta.sub[k].size]));
  assert.deepEqual(sizes, { phdr: 76, pbag: 8, pmod: 10, pgen: 8, inst: 44, ibag: 20, imod: 10, igen: 100, shdr: 230 });
  assert.equal(sizes.ibag / 4, 5);
  assert.equal(sizes.igen / 4, 25);
  assert.equal(sizes.shdr / 46, 5);

  const phdr = pdta.sub.phdr.at;
  assert.equal(cstr(b, phdr, 20), 'Drum & Bass kit');
  assert.deepEqual([cstr(b, phdr + 38, 20), u16(b, phdr + 58), u16(b, phdr + 60), u16(b, phdr + 62)], ['EOP', 255, 255, 1]);
  const inst = pdta.sub.inst.at;
  assert.deepEqual([cstr(b, inst + 22, 20), u16(b, inst + 42)], ['EOI', 4]);
  const ibag = pdta.sub.ibag.at;
  assert.deepEqual([0, 1, 2, 3, 4].map((z) => u16(b, ibag + 4 * z)), [0, 6, 12, 18, 24]);
  assert.deepEqual([u16(b, pdta.sub.pgen.at), u16(b, pdta.sub.pgen.at + 2)], [41, 0]);

  // Generators: [operator, amount] per record, two zones per slot.
  const gens = (sf) => {
    const { b: bb, pdta: p } = readSF2(sf);
    const at = p.sub.igen.at;
    return Array.from({ length: p.sub.igen.size / 4 }, (_, k) => {
      const op = u16(bb, at + 4 * k);
      const lo = bb[at + 4 * k + 2];
      const hi = bb[at + 4 * k + 3];
      return op === 43 || op === 44 ? [op, lo, hi] : op === 17 ? [op, i16(bb, at + 4 * k + 2)] : [op, u16(bb, at + 4 * k + 2)];
    });
  };
  const zone = (m, mode, pan, sample) => [[43, m, m], [44, 0, 127], [58, m], [54, mode], [17, pan], [53, sample]];
  assert.deepEqual(gens(r.sf2), [...zone(60, 0, -500, 0), ...zone(60, 0, 500, 1), ...zone(61, 0, -500, 2),
    ...zone(61, 0, 500, 3), [0, 0]]);
  assert.deepEqual(gens(r.loop), [...zone(126, 1, -500, 0), ...zone(126, 1, 500, 1), ...zone(127, 1, -500, 2),
    ...zone(127, 1, 500, 3), [0, 0]]);

  // Sample headers: name, start, end, loop start, loop end, rate, pitch, correction, link, type.
  const shdr = pdta.sub.shdr.at;
  const head = (k) => {
    const at = shdr + 46 * k;
    return [cstr(b, at, 20), u32(b, at + 20), u32(b, at + 24), u32(b, at + 28), u32(b, at + 32), u32(b, at + 36),
      b[at + 40], b[at + 41], u16(b, at + 42), u16(b, at + 44)];
  };
  assert.deepEqual(head(0), ['sl1_0a3fL', 0, f, 0, f, 44100, 60, 0, 1, 4]);
  assert.deepEqual(head(1), ['sl1_0a3fR', f + 46, 2 * f + 46, f + 46, 2 * f + 46, 44100, 60, 0, 0, 2]);
  assert.deepEqual(head(2), ['sl2_0a3fL', 2 * f + 92, 2 * f + 92 + 200, 2 * f + 92, 2 * f + 92 + 200, 44100, 61, 0, 3, 4]);
  assert.deepEqual(head(3).slice(0, 3), ['sl2_0a3fR', 2 * f + 92 + 246, 2 * f + 92 + 446]);
  assert.deepEqual(head(3).slice(8), [2, 2]);
  assert.equal(head(4)[0], 'EOS');
  assert.ok(b.slice(shdr + 46 * 4 + 20, shdr + 46 * 5).every((v) => v === 0));

  // The sample words: 0.5 -> 16384, -1 -> -32768, 1 -> 32767, over-range clamped, zero guards.
  const smpl = sdta.sub.smpl;
  assert.equal(smpl.size, 2 * (2 * (f + 46) + 2 * (200 + 46)));
  const word = (k) => i16(b, smpl.at + 2 * k);
  assert.deepEqual([word(0), word(f - 1), word(f), word(f + 45), word(f + 46), word(2 * f + 46), word(2 * f + 91)],
    [16384, 16384, 0, 0, -32768, 0, 0]);
  assert.deepEqual([word(2 * f + 92), word(2 * f + 93), word(2 * f + 92 + 246)], [32767, -16384, 32767]);
  // The same 0.5 in the slice WAV takes the floor of 0.5 x 8388607: 4194303.
  const wav = Uint8Array.from(r.wav);
  assert.equal(wav.length, 44 + 3 * 6);
  assert.deepEqual([id4(wav, 0), u32(wav, 4), id4(wav, 8), id4(wav, 12), u32(wav, 16), u16(wav, 20), u16(wav, 22),
    u32(wav, 24), u32(wav, 28), u16(wav, 32), u16(wav, 34), id4(wav, 36), u32(wav, 40)],
  ['RIFF', 36 + 18, 'WAVE', 'fmt ', 16, 1, 2, 48000, 288000, 6, 24, 'data', 18]);
  const s24 = (k) => { const v = wav[44 + 3 * k] | (wav[45 + 3 * k] << 8) | (wav[46 + 3 * k] << 16); return v >= 0x800000 ? v - 0x1000000 : v; };
  assert.deepEqual([0, 1, 2, 3, 4, 5].map(s24), [4194303, -4194304, -8388608, 0, 8388607, 8388607]);
  // The short name "ab" plus a NUL is odd: one more NUL.
  const short = readSF2(r.loop);
  assert.equal(short.info.sub.INAM.size, 4);
  for (const idText of r.ids) assert.match(idText, /^[0-9a-f]{4}$/);
  assert.deepEqual(page.errors, []);
});

test('the MIDI file: header, tempo, track name, note lengths and the end of track', async () => {
  const page = await filesPage();
  const r = await page.evaluate(() => {
    const slot = (n, sr) => ({ L: new Float32Array(n), R: new Float32Array(n), sr, numSamples: n });
    return {
      main: Array.from(_buildMIDI([slot(48000, 48000), slot(0, 48000)], 60, 'kit', 120)),
      noTempo: Array.from(_buildMIDI([slot(22050, 44100)], 127, 'A long name of the kit, cut', NaN)),
      slow: Array.from(_buildMIDI([slot(48000, 48000)], 10, '', 90)),
      // A tempo of 0 or below would make the quarter note endless: 120 instead. Below 3.58 BPM the
      // quarter no longer fits the tempo event's three bytes: it stays at the longest one.
      zero: Array.from(_buildMIDI([slot(48000, 48000)], 60, '', 0)),
      negative: Array.from(_buildMIDI([slot(48000, 48000)], 60, '', -90)),
      crawl: Array.from(_buildMIDI([slot(48000, 48000)], 60, '', 2)),
    };
  });
  assert.deepEqual(r.main, [
    0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
    0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 36,
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
    0x00, 0xFF, 0x03, 0x03, 0x6B, 0x69, 0x74,
    0x00, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0x00,   // 48000 frames at 48 kHz, 120 BPM: 960 ticks
    0x00, 0x90, 61, 100, 0x8F, 0x00, 0x80, 61, 0x00,   // an empty slot lasts 1920 ticks
    0x00, 0xFF, 0x2F, 0x00,
  ]);
  // Not a tempo: 120. The name keeps its first 20 characters. Half a second is 480 ticks (83 60).
  const t = r.noTempo;
  assert.deepEqual(t.slice(22, 29), [0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20]);
  assert.deepEqual(t.slice(29, 33), [0x00, 0xFF, 0x03, 20]);
  assert.equal(String.fromCharCode(...t.slice(33, 53)), 'A long name of the k');
  assert.deepEqual(t.slice(53), [0x00, 0x90, 127, 100, 0x83, 0x60, 0x80, 127, 0x00, 0x00, 0xFF, 0x2F, 0x00]);
  assert.equal((t[18] << 24 | t[19] << 16 | t[20] << 8 | t[21]), t.length - 22);
  // 90 BPM: 666667 µs a quarter (0A 2C 2B); one second is 720 ticks (85 50).
  assert.deepEqual(r.slow.slice(26, 29), [0x0A, 0x2C, 0x2B]);
  assert.deepEqual(r.slow.slice(33, 41), [0x00, 0x90, 10, 100, 0x85, 0x50, 0x80, 10]);
  for (const bytes of [r.zero, r.negative]) assert.deepEqual(bytes.slice(26, 29).concat(bytes.slice(37, 39)), [0x07, 0xA1, 0x20, 0x87, 0x40]);
  assert.deepEqual(r.crawl.slice(26, 29).concat(r.crawl.slice(37, 38)), [0xFF, 0xFF, 0xFF, 16]);
  assert.deepEqual(page.errors, []);
});

test('the Decent Sampler preset: escaped names, keys, loop attributes, no final line feed', async () => {
  const page = await filesPage();
  const r = await page.evaluate(() => ({
    oneShot: _buildDecentSampler(['Drum & Bass_slice_1_of_2.wav', 'Drum & Bass_slice_2_of_2.wav'], 60, 'Drum & Bass', false),
    loop: _buildDecentSampler(['a"b<c>\'d.wav'], 127, '<x>', true),
  }));
  assert.equal(r.oneShot, [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<DecentSampler pluginVersion="1">',
    '  <ui>',
    '    <tab name="Drum &amp; Bass">',
    '      <keyboard/>',
    '    </tab>',
    '  </ui>',
    '  <groups>',
    '    <group>',
    '      <sample path="Drum &amp; Bass_slice_1_of_2.wav" rootNote="60" loNote="60" hiNote="60" loVel="0" hiVel="127" loopEnabled="false"/>',
    '    </group>',
    '    <group>',
    '      <sample path="Drum &amp; Bass_slice_2_of_2.wav" rootNote="61" loNote="61" hiNote="61" loVel="0" hiVel="127" loopEnabled="false"/>',
    '    </group>',
    '  </groups>',
    '</DecentSampler>',
  ].join('\n'));
  assert.ok(r.loop.includes('<tab name="&lt;x&gt;">'));
  assert.ok(r.loop.includes('<sample path="a&quot;b&lt;c&gt;&apos;d.wav" rootNote="127" loNote="127" hiNote="127" loVel="0" hiVel="127" loopEnabled="true" loopStart="0" loopEnd="-1"/>'));
  for (const text of [r.oneShot, r.loop]) {
    assert.ok(!text.endsWith('\n'));
    const lint = spawnSync('xmllint', ['--noout', '-'], { input: text, encoding: 'utf8' });
    assert.equal(lint.status, 0, lint.stderr);
  }
  const path = spawnSync('xmllint', ['--xpath', 'string(//sample/@path)', '-'], { input: r.loop, encoding: 'utf8' });
  assert.equal(path.stdout.trim(), 'a"b<c>\'d.wav');
  assert.deepEqual(page.errors, []);
});
