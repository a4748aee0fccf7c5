// WAV export in Chromium: the real page resamples, bakes and encodes (in the core), the browser
// downloads the file, and sox / sndfile-info read it back as independent checkers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
let dir;
before(() => { dir = mkdtempSync(join(tmpdir(), 'vlm-wav-export-')); });
after(() => { if (dir) rmSync(dir, { recursive: true, force: true }); });

// A page with helpers: a result buffer from a sample function, the tempo and the bit depth.
async function exportPage() {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    window._xt = {
      result({ seconds = 0.5, sr = 48000, channels = 2, sample } = {}) {
        const length = Math.round(seconds * sr);
        const b = new AudioBuffer({ length, numberOfChannels: channels, sampleRate: sr });
        const f = sample || ((i, c) => 0.5 * Math.sin((2 * Math.PI * 1000 * i) / sr + c));
        for (let c = 0; c < channels; c++) {
          const d = b.getChannelData(c);
          for (let i = 0; i < length; i++) d[i] = f(i, c);
        }
        processedBuffer = b;
        lastProcessedBuffer = b;
        return b;
      },
      // The tempo control's value; '' empties it (a range control cannot be empty, so it becomes text).
      tempo(value) {
        let el = document.getElementById('bpm');
        if (!el) {
          el = document.createElement('input');
          el.id = 'bpm';
          el.hidden = true;
          document.body.appendChild(el);
        }
        if (value === '') el.type = 'text';
        el.value = String(value);
      },
      depth(bits) { _VLMPrefs.set('exportBitDepth', bits); },
    };
  });
  return page;
}

// Runs fn in the page (it starts an export) and saves the download; returns { path, name, bytes }.
async function download(page, fn, arg) {
  const [dl] = await Promise.all([
    page.waitForEvent('download', { timeout: 60000 }),
    page.evaluate(fn, arg),
  ]);
  const name = dl.suggestedFilename();
  const path = join(dir, `${Date.now()}-${Math.random().toString(36).slice(2)}-${name}`);
  await dl.saveAs(path);
  return { path, name, bytes: readFileSync(path) };
}

function soxInfo(path) {
  const q = (flag) => execFileSync('sox', ['--i', flag, path], { encoding: 'utf8' }).trim();
  return { rate: Number(q('-r')), channels: Number(q('-c')), bits: Number(q('-b')), samples: Number(q('-s')), encoding: q('-e') };
}

test('every rate and depth pair reads back in sox with its rate, channels, depth and length', async () => {
  const page = await exportPage();
  await page.evaluate(() => { _xt.result({ seconds: 0.5, sr: 48000 }); _xt.tempo(''); });
  const cases = [];
  for (const rate of [44100, 48000, 96000]) for (const bits of [16, 24, 32]) cases.push({ rate, bits });
  for (const { rate, bits } of cases) {
    const file = await download(page, async ([r, b]) => { _xt.depth(b); await exportWAV(r); }, [rate, bits]);
    const info = soxInfo(file.path);
    const label = `${rate} Hz / ${bits}`;
    assert.equal(info.rate, rate, label);
    assert.equal(info.channels, 2, label);
    assert.equal(info.bits, bits, label);
    assert.equal(info.samples, Math.round(24000 * rate / 48000), label);
    assert.match(info.encoding, bits === 32 ? /Floating Point/ : /Signed Integer/, label);
    const rateLabel = { 44100: '44k1', 48000: '48k', 96000: '96k' }[rate];
    assert.equal(file.name, `VLM_reverse_${rateLabel}_${bits === 32 ? '32bitf' : bits + 'bit'}.wav`);
  }
  assert.deepEqual(page.errors, []);
});

test('a 2 s 24-bit 48 kHz export at 120 bpm has the 24-byte acid chunk: 4 beats, 120.0', async () => {
  const page = await exportPage();
  await page.evaluate(() => { _xt.result({ seconds: 2, sr: 48000 }); _xt.tempo(120); _xt.depth(24); });
  const file = await download(page, () => exportWAV(48000));
  const b = file.bytes;
  const frames = 96000;
  const data = frames * 6;
  assert.equal(b.length, 76 + data);
  const expected = Buffer.alloc(76);
  expected.write('RIFF', 0); expected.writeUInt32LE(76 - 8 + data, 4); expected.write('WAVE', 8);
  expected.write('fmt ', 12); expected.writeUInt32LE(16, 16); expected.writeUInt16LE(1, 20); expected.writeUInt16LE(2, 22);
  expected.writeUInt32LE(48000, 24); expected.writeUInt32LE(48000 * 6, 28); expected.writeUInt16LE(6, 32); expected.writeUInt16LE(24, 34);
  expected.write('acid', 36); expected.writeUInt32LE(24, 40); expected.writeUInt32LE(1, 44); expected.writeUInt16LE(60, 48);
  expected.writeUInt16LE(0x8000, 50); expected.writeFloatLE(0, 52); expected.writeUInt32LE(4, 56);
  expected.writeUInt16LE(4, 60); expected.writeUInt16LE(4, 62); expected.writeFloatLE(120, 64);
  expected.write('data', 68); expected.writeUInt32LE(data, 72);
  assert.deepEqual(b.subarray(0, 76), expected);

  const info = execFileSync('sndfile-info', [file.path], { encoding: 'utf8' });
  assert.match(info, /acid : 24/);
  assert.match(info, /Beats\s*:\s*4\b/);
  assert.match(info, /Tempo\s*:\s*120\.0/);
  assert.match(info, /Meter\s*:\s*4\/4/);
  assert.doesNotMatch(info, /\*\*\*|[Ee]rror/);
  assert.equal(soxInfo(file.path).samples, frames);
  assert.deepEqual(page.errors, []);
});

test('without a tempo the header is the plain 44 bytes and the data chunk starts at byte 36', async () => {
  const page = await exportPage();
  await page.evaluate(() => { _xt.result({ seconds: 0.1, sr: 48000 }); _xt.tempo(''); _xt.depth(16); });
  const file = await download(page, () => exportWAV(48000));
  assert.equal(file.bytes.length, 44 + 4800 * 4);
  assert.equal(file.bytes.toString('latin1', 36, 40), 'data');
  assert.equal(file.bytes.readUInt32LE(40), 4800 * 4);
  const info = execFileSync('sndfile-info', [file.path], { encoding: 'utf8' });
  assert.doesNotMatch(info, /acid/);
});

test('a 0.1 s export at 60 bpm still counts one beat', async () => {
  const page = await exportPage();
  await page.evaluate(() => { _xt.result({ seconds: 0.1, sr: 48000 }); _xt.tempo(60); _xt.depth(32); });
  const file = await download(page, () => exportWAV(48000));
  assert.equal(file.bytes.readUInt32LE(56), 1);
  assert.match(execFileSync('sndfile-info', [file.path], { encoding: 'utf8' }), /Beats\s*:\s*1\b/);
});

test('sample coding: 16-bit and 24-bit clamp and round down, 32-bit float keeps 1.5', async () => {
  const page = await exportPage();
  const values = [-1, 1, 0.5, 1.5, -2, 0];
  await page.evaluate((v) => { _xt.result({ seconds: v.length / 48000, sr: 48000, sample: (i) => v[i] }); _xt.tempo(''); }, values);
  const f16 = await download(page, async () => { _xt.depth(16); await exportWAV(48000); });
  const s16 = values.map((_, i) => f16.bytes.readInt16LE(44 + 4 * i));
  assert.deepEqual(s16, [-32768, 32767, 16383, 32767, -32768, 0]);
  assert.equal(f16.bytes.readUInt16LE(44), 0x8000);
  assert.equal(f16.bytes.readUInt16LE(48), 0x7fff);

  const f24 = await download(page, async () => { _xt.depth(24); await exportWAV(48000); });
  assert.deepEqual([...f24.bytes.subarray(44, 47)], [0x00, 0x00, 0x80]);
  assert.deepEqual([...f24.bytes.subarray(50, 53)], [0xff, 0xff, 0x7f]);
  assert.equal(f24.bytes.readIntLE(56, 3), 4194303);

  const f32 = await download(page, async () => { _xt.depth(32); await exportWAV(48000); });
  const s32 = values.map((_, i) => f32.bytes.readFloatLE(44 + 8 * i));
  assert.deepEqual(s32, [-1, 1, 0.5, 1.5, -2, 0]);
  assert.equal(soxInfo(f32.path).encoding, 'Floating Point PCM');
});

test('a mono result is written on both sides; more than two channels give their first two', async () => {
  const page = await exportPage();
  await page.evaluate(() => { _xt.tempo(''); _xt.depth(32); _xt.result({ seconds: 4 / 48000, channels: 1, sample: (i) => 0.1 * (i + 1) }); });
  const mono = await download(page, () => exportWAV(48000));
  for (let i = 0; i < 4; i++) {
    assert.equal(mono.bytes.readFloatLE(44 + 8 * i), mono.bytes.readFloatLE(48 + 8 * i));
    assert.ok(Math.abs(mono.bytes.readFloatLE(44 + 8 * i) - 0.1 * (i + 1)) < 1e-6);
  }
  await page.evaluate(() => _xt.result({ seconds: 2 / 48000, channels: 3, sample: (i, c) => c / 4 }));
  const multi = await download(page, () => exportWAV(48000));
  assert.equal(multi.bytes.length, 44 + 2 * 8);
  assert.deepEqual([0, 1, 2, 3].map((k) => multi.bytes.readFloatLE(44 + 4 * k)), [0, 0.25, 0, 0.25]);
});

test('file names: the typed name is cleaned, an empty field falls back to the source name', async () => {
  const page = await exportPage();
  const names = await page.evaluate(() => {
    const field = document.getElementById('exportFilenameInput');
    const cases = [
      ['My Take!.WAV', '', 44100, 24],
      ['', 'drums.loop.aif', 48000, 32],
      ['', '', 96000, 16],
      ['  two  words .wav.wav', '', 48000, 16],
      ['../../etc/passwd', '', 48000, 24],
      ['Ünïcødé ✓', '', 44100, 16],
    ];
    return cases.map(([typed, source, rate, bits]) => {
      field.value = typed;
      uploadedFileName = source;
      return _exportFileName(rate, bits);
    });
  });
  assert.deepEqual(names, [
    'My_Take_44k1_24bit.wav',
    'drums.loop_reverse_48k_32bitf.wav',
    'VLM_reverse_96k_16bit.wav',
    '_two_words_.wav_48k_16bit.wav',
    '....etcpasswd_48k_24bit.wav',
    'ncd__44k1_16bit.wav',
  ]);
});

test('the file-name dialog: Enter exports under the typed name, Escape and Cancel close it', async () => {
  const page = await exportPage();
  await page.evaluate(() => {
    _xt.result({ seconds: 0.1 });
    _xt.tempo('');
    _xt.depth(24);
    document.getElementById('exportFilenameInput').value = 'start name';
  });
  await page.evaluate(() => _tdExportWithDialog(44100));
  assert.equal(await page.textContent('.td-export-title'), '▽ Export: 44.1 kHz / 24-bit');
  assert.equal(await page.inputValue('#tdExportNameInput'), 'start name');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tdExportNameInput');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.td-export-overlay'));

  await page.evaluate(() => _tdExportWithDialog(96000));
  await page.click('.td-export-btn:not(.td-export-primary)');
  await page.waitForFunction(() => !document.querySelector('.td-export-overlay'));

  await page.evaluate(() => _tdExportWithDialog(44100));
  await page.fill('#tdExportNameInput', 'My Take!.WAV');
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.press('#tdExportNameInput', 'Enter')]);
  assert.equal(dl.suggestedFilename(), 'My_Take_44k1_24bit.wav');
  assert.equal(await page.inputValue('#exportFilenameInput'), 'My Take!.WAV');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.td-export-overlay').length), 0);
  assert.deepEqual(page.errors, []);
});

test('the export buttons open the dialog at their rates; without a result the "No Audio" notice shows', async () => {
  const page = await exportPage();
  await page.evaluate(() => { processedBuffer = null; });
  const result = await page.evaluate(async () => {
    const pending = exportWAV(48000);
    const msg = document.getElementById('adModal-message').textContent;
    const title = document.getElementById('adModal-title').textContent;
    document.querySelector('#adModal-buttons button').click();
    return { msg, title, value: await pending };
  });
  assert.equal(result.msg, 'Please process audio first.');
  assert.equal(result.title, 'No Audio');
  assert.equal(result.value, null);

  await page.evaluate(() => {
    _xt.result({ seconds: 0.1 });
    for (const id of ['exportBtn', 'exportBtn44', 'exportBtn96']) document.getElementById(id).disabled = false;
  });
  // The buttons live in the drawer's Master Controls tab.
  await page.click('#tdTabBar [data-tab="master"]');
  await page.waitForFunction(() => !_tdTabAnimating && !_tdTabSwitchTimer && document.getAnimations().length === 0);
  for (const [id, title] of [['exportBtn', '48 kHz'], ['exportBtn44', '44.1 kHz'], ['exportBtn96', '96 kHz']]) {
    await page.click('#' + id);
    assert.match(await page.textContent('.td-export-title'), new RegExp(title.replace('.', '\\.') + ' / 24-bit'));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.td-export-overlay'));
  }
});

test('output gain and the gain envelope are baked into the file; at 0 dB without envelope nothing changes', async () => {
  const page = await exportPage();
  await page.evaluate(() => { _xt.tempo(''); _xt.depth(32); _xt.result({ seconds: 0.25, sample: () => 0.25 }); });
  const same = await page.evaluate(() => _bakeOutGainAndEnv(processedBuffer) === processedBuffer);
  assert.equal(same, true);

  await page.evaluate(() => { window.outputGainDb = 20 * Math.log10(2); });
  const doubled = await download(page, () => exportWAV(48000));
  const n = 12000;
  for (const i of [0, 1, 5000, n - 1]) assert.ok(Math.abs(doubled.bytes.readFloatLE(44 + 8 * i) - 0.5) < 1e-5, 'sample ' + i);

  // Envelope as a ramp 0..1 over the buffer, with the gain back at 0 dB.
  await page.evaluate(() => {
    window.outputGainDb = 0;
    window.masterGainEnvEnabled = true;
    window.masterGainEnvPoints = [{ x: 0, y: 0 }, { x: 1, y: 1 }];
    window.getMasterGainValue = (t) => t;
  });
  const ramp = await download(page, () => exportWAV(48000));
  for (const i of [0, 3000, 6000, n - 1]) {
    const expect = 0.25 * (i / (n - 1));
    assert.ok(Math.abs(ramp.bytes.readFloatLE(44 + 8 * i) - expect) < 1e-5, `sample ${i}: ${ramp.bytes.readFloatLE(44 + 8 * i)} vs ${expect}`);
    assert.ok(Math.abs(ramp.bytes.readFloatLE(48 + 8 * i) - expect) < 1e-5);
  }
  // The source result itself is untouched.
  assert.equal(await page.evaluate(() => processedBuffer.getChannelData(0)[100]), 0.25);
});

test('resampling goes through the platform resampler: a 1 kHz tone stays 1 kHz at 44.1 kHz', async () => {
  const page = await exportPage();
  await page.evaluate(() => { _xt.tempo(''); _xt.depth(32); _xt.result({ seconds: 1, sample: (i) => 0.5 * Math.sin((2 * Math.PI * 1000 * i) / 48000) }); });
  const file = await download(page, () => exportWAV(44100));
  const frames = (file.bytes.length - 44) / 8;
  assert.equal(frames, 44100);
  let crossings = 0;
  let prev = file.bytes.readFloatLE(44 + 8 * 100);
  for (let i = 101; i < frames - 100; i++) {
    const v = file.bytes.readFloatLE(44 + 8 * i);
    if (prev < 0 && v >= 0) crossings++;
    prev = v;
  }
  // About 1000 upward crossings a second, minus the 200 frames skipped at the ends.
  assert.ok(Math.abs(crossings - 995) <= 3, 'crossings ' + crossings);
});

test('the EQ and Dynamics bake hooks run when live, in order, with the busy labels; a failing bake is skipped', async () => {
  const page = await exportPage();
  await page.evaluate(() => { _xt.tempo(''); _xt.depth(32); _xt.result({ seconds: 0.05, sample: () => 0.5 }); });
  // The EQ at defaults with a route from a disabled LFO: not live.
  await page.evaluate(() => {
    window.meqState = { bypassed: false, bands: [{ enabled: false, isCut: true, gain: 0 }, { enabled: true, isCut: false, gain: 0.05 }],
      lfos: [{ id: 0, enabled: false }], modRoutes: [{ lfoId: 0, bandIdx: 1, target: 'gain', amount: 50 }] };
    window._bakeLog = [];
    window._meqBakeOffline = async (b) => { _bakeLog.push('eq:' + document.getElementById('exportBtn').textContent); return b; };
  });
  await download(page, () => exportWAV(48000));
  assert.deepEqual(await page.evaluate(() => _bakeLog), []);

  await page.evaluate(() => {
    meqState.bands[1].gain = 3;
    window._mdynIsActive = () => true;
    const scaled = (b, k) => {
      const out = new AudioBuffer({ length: b.length, numberOfChannels: b.numberOfChannels, sampleRate: b.sampleRate });
      for (let c = 0; c < b.numberOfChannels; c++) out.copyToChannel(b.getChannelData(c).map((v) => v * k), c);
      return out;
    };
    window._meqBakeOffline = async (b) => { _bakeLog.push('eq:' + document.getElementById('exportBtn44').textContent); return scaled(b, 0.5); };
    window._dynBakeOffline = async (b) => {
      _bakeLog.push('dyn:' + document.getElementById('exportBtn96').textContent + ':' + document.getElementById('exportBtn96').disabled);
      return scaled(b, 0.5);
    };
  });
  const baked = await download(page, () => exportWAV(48000));
  assert.deepEqual(await page.evaluate(() => _bakeLog), ['eq:⏳ Baking EQ…', 'dyn:⏳ Baking Dyn…:true']);
  assert.ok(Math.abs(baked.bytes.readFloatLE(44) - 0.125) < 1e-6);
  assert.deepEqual(await page.evaluate(() => ['exportBtn', 'exportBtn44', 'exportBtn96'].map((id) => document.getElementById(id).textContent)),
    ['▽ 48kHz', '▽ 44.1kHz', '▽ 96kHz']);

  await page.evaluate(() => { window._meqBakeOffline = async () => { throw new Error('offline render refused'); }; });
  const skipped = await download(page, () => exportWAV(48000));
  assert.ok(Math.abs(skipped.bytes.readFloatLE(44) - 0.25) < 1e-6, 'the dynamics still ran, the EQ was skipped');
  assert.ok(page.errors.some((e) => e.includes('[MEQ export] Offline render failed:')), page.errors.join('\n'));
});
