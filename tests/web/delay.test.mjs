// The Reverse Delay panel and the delay layer, through the stage on small wires and through real
// renders (headless Chromium, the built page and core).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'delayPanel');
  await page.evaluate(() => {
    // Runs applyReverseDelay on a wire of n frames in core memory filled by fill(i) -> [l, r];
    // returns both channels. clip undefined leaves the clip argument out.
    window._dl = {
      async run(n, fill, clip) {
        const l = new Float32Array(n), r = new Float32Array(n);
        for (let i = 0; i < n; i++) [l[i], r[i]] = fill(i);
        const [outL, outR] = await _rt.stage(applyReverseDelay, l, r, 44100, ...(clip === undefined ? [] : [clip]));
        return { l: outL, r: outR };
      },
      set(values) {
        for (const [id, v] of Object.entries(values)) {
          const el = document.getElementById(id);
          if (el.type === 'checkbox') el.checked = !!v; else el.value = String(v);
        }
      },
      nonzero(a) {
        const out = [];
        for (let i = 0; i < a.length; i++) if (a[i] !== 0) out.push(i);
        return out;
      },
    };
  });
  return page;
}

test('panel: controls in order with their labels, ranges, defaults, help lines, value labels and buttons', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const box = document.getElementById('delayControls');
    const inputs = [...box.querySelectorAll('input[type="range"], input[type="checkbox"]')].map((el) => {
      const row = el.closest('.fx-row');
      const label = row.querySelector('label');
      const value = label.querySelector('.fx-value');
      return {
        id: el.id, type: el.type, min: el.min, max: el.max, step: el.step,
        value: el.type === 'checkbox' ? el.checked : el.value,
        label: [...label.childNodes].filter((c) => c.nodeType === 3).map((c) => c.textContent).join('').trim(),
        shown: value ? value.textContent : null,
        help: row.querySelector('.fx-help') ? row.querySelector('.fx-help').textContent : null,
      };
    });
    const poles = [...box.querySelectorAll('.delay-poles-btn[data-poles]')].map((b) =>
      [b.textContent, b.dataset.poles, b.title, b.classList.contains('active')]);
    const notes = [...box.querySelectorAll('[data-delay-note]')].map((b) => [b.textContent, b.dataset.delayNote]);
    const presets = [...box.querySelectorAll('.panel-preset-bar .panel-preset-btn')].map((b) => b.textContent);
    // The slope buttons sit between the LPF resonance and the mix.
    const order = [...box.querySelectorAll('#delayLpfRes, .delay-poles-btn, #delayMix')].map((e) => e.id || 'pole');
    return {
      inputs, poles, notes, presets, order,
      bar: box.firstElementChild.classList.contains('panel-preset-bar'),
      name: document.getElementById('delayPanelPresetName').placeholder,
      polesLabel: box.querySelector('.fx-label').textContent,
      layer: document.querySelector('#delayPanel .fx-layer-label').textContent,
    };
  });
  const H = {
    feedback: 'Above 95%: very long trails. 99% = near-infinite repeats',
    pingPong: '0% = Mono, 50% = Stereo, 100% = Full Ping-Pong',
    lrc: 'Routes echoes Left → Right → Centre in a rotating 3-step pattern. Overrides Ping-Pong amount',
    rev: 'Each echo plays its segment backwards. Classic reverse-swell delay effect',
    hpf: 'High-pass filter on delay output. Rolls off low frequencies below the cutoff',
    lpf: 'Low-pass filter on delay output. Rolls off high frequencies above the cutoff (log scale: 100 Hz – 20 kHz)',
  };
  const range = (id, label, min, max, step, value, shown, help = null) =>
    ({ id, type: 'range', min, max, step, value, label, shown, help });
  const check = (id, label, help) => ({ id, type: 'checkbox', min: '', max: '', step: '', value: false, label,
    shown: null, help });
  assert.deepEqual(r.inputs, [
    range('delayTime', 'Delay Time', '0.01', '2', 'any', '0.25', '0.250 s (0.50 beats)'),
    range('feedback', 'Feedback', '0', '99', '1', '40', '40%', H.feedback),
    range('pingPong', 'Ping-Pong', '0', '100', '1', '0', '0%', H.pingPong),
    check('pingPongLRC', 'L / R / C Taps', H.lrc),
    check('reversedTaps', 'Reversed Taps', H.rev),
    range('delayHpf', 'HPF Cutoff', '20', '2000', '1', '20', '20 Hz', H.hpf),
    range('delayHpfRes', 'HPF Resonance', '0', '100', '1', '0', '0%'),
    range('delayLpf', 'LPF Cutoff', '0', '1000', '1', '1000', '20.0 kHz', H.lpf),
    range('delayLpfRes', 'LPF Resonance', '0', '100', '1', '0', '0%'),
    range('delayMix', 'Wet/Dry Mix', '0', '100', '1', '50', '50%'),
  ]);
  assert.deepEqual(r.poles, [['1 pole', '1', '6 dB/oct: gentle roll-off', false],
    ['2 poles', '2', '12 dB/oct: standard roll-off', true], ['4 poles', '4', '24 dB/oct: steep roll-off', false]]);
  assert.deepEqual(r.notes, [['1/1', '1/1'], ['1/2', '1/2'], ['1/4', '1/4'], ['1/8', '1/8'], ['1/16', '1/16'],
    ['1/32', '1/32'], ['1/4T', '1/4T'], ['1/8T', '1/8T'], ['1/16T', '1/16T'], ['1/4.', '1/4D'], ['1/8.', '1/8D'],
    ['1/16.', '1/16D']]);
  assert.deepEqual(r.presets, ['Ping Pong', 'Slapback', 'Long Echo', 'Cascade']);
  assert.deepEqual(r.order, ['delayLpfRes', 'pole', 'pole', 'pole', 'delayMix']);
  assert.equal(r.bar, true);
  assert.equal(r.name, 'Save preset...');
  assert.equal(r.polesLabel, 'Filter Poles (roll-off steepness)');
  assert.equal(r.layer, 'Reverse Delay Layer');
  assert.deepEqual(page.errors, []);
});

test('value labels follow the controls, the note buttons and the tempo; slope buttons and power', async () => {
  const page = await freshPage();
  const input = (id, v) => page.evaluate(([id, v]) => {
    const el = document.getElementById(id);
    el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return document.getElementById(id + 'Value').textContent;
  }, [id, v]);
  assert.equal(await input('delayLpf', 500), '1.4 kHz');
  assert.equal(await input('delayLpf', 0), '100 Hz');
  assert.equal(await input('delayLpf', 999), '19.9 kHz');
  assert.equal(await input('delayHpf', 999), '999 Hz');
  assert.equal(await input('delayHpf', 1000), '1.0 kHz');
  assert.equal(await input('feedback', 99), '99%');
  assert.equal(await input('pingPong', 50), '50%');
  assert.equal(await input('delayHpfRes', 7), '7%');
  assert.equal(await input('delayLpfRes', 100), '100%');
  assert.equal(await input('delayMix', 0), '0%');
  assert.equal(await input('delayTime', 1.5), '1.500 s (3.00 beats)');
  const text = () => page.evaluate(() => document.getElementById('delayTimeValue').textContent);
  await page.click('[data-delay-note="1/8"]');
  assert.equal(await text(), '0.250 s (0.50 beats)');
  await page.click('[data-delay-note="1/4D"]');
  assert.equal(await text(), '0.750 s (1.50 beats)');
  await page.click('[data-delay-note="1/16T"]');
  assert.equal(await text(), '0.083 s (0.17 beats)');
  await page.evaluate(() => setBPM(60));
  assert.equal(await text(), '0.083 s (0.08 beats)');
  await page.click('[data-delay-note="1/1"]');   // 4 s, held to 2 s
  assert.equal(await text(), '2.000 s (2.00 beats)');
  await page.click('#delayPanel .delay-poles-btn[data-poles="4"]');
  const poles = await page.evaluate(() => ({ poles: _delayFilterPoles,
    lit: [...document.querySelectorAll('#delayPanel .delay-poles-btn.active')].map((b) => b.dataset.poles) }));
  assert.deepEqual(poles, { poles: 4, lit: ['4'] });
  await page.click('#delayToggle');
  const power = await page.evaluate(() => ({ on: layerStates.delay,
    module: document.getElementById('automPower-delay').classList.contains('active'),
    controls: document.getElementById('delayControls').classList.contains('active'),
    panel: document.getElementById('delayPanel').classList.contains('panel-inactive') }));
  assert.deepEqual(power, { on: true, module: true, controls: true, panel: false });
  assert.deepEqual(page.errors, []);
});

test('stage: a stereo impulse gives five echoes at 40 %, on both channels, nothing at the sixth', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    _dl.set({ delayTime: 0.1, feedback: 40, pingPong: 0, delayHpf: 20, delayLpf: 1000, delayMix: 100 });
    const clip100 = await _dl.run(44100, (i) => (i === 0 ? [1, 1] : [0, 0]), 100);
    const whole = await _dl.run(44100, (i) => (i === 0 || i === 500 ? [1, 1] : [0, 0]));  // no clip: the whole wire
    const at = [4410, 8820, 13230, 17640, 22050];
    return {
      l: _dl.nonzero(clip100.l), r: _dl.nonzero(clip100.r),
      vl: at.map((i) => clip100.l[i]), vr: at.map((i) => clip100.r[i]), sixth: clip100.l[26460],
      whole: _dl.nonzero(whole.l).slice(0, 4),
    };
  });
  const at = [4410, 8820, 13230, 17640, 22050];
  const want = [0.282843, 0.113137, 0.045255, 0.018102, 0.007241];
  assert.deepEqual(r.l, at);
  assert.deepEqual(r.r, at);
  for (let k = 0; k < 5; k++) {
    assert.ok(Math.abs(r.vl[k] - want[k]) < 1e-6, `left ${k}: ${r.vl[k]}`);
    assert.ok(Math.abs(r.vr[k] - want[k]) < 1e-6, `right ${k}: ${r.vr[k]}`);
  }
  assert.equal(r.sixth, 0);
  assert.deepEqual(r.whole, [4410, 4910, 8820, 9320]);
  assert.deepEqual(page.errors, []);
});

test('stage: the check boxes and the slope reach the core', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const imp = (i) => (i === 0 ? [1, 0.5] : [0, 0]);
    _dl.set({ delayTime: 0.1, feedback: 99, pingPong: 0, delayHpf: 20, delayLpf: 1000, delayMix: 100 });
    _dl.set({ pingPongLRC: true });
    const lrc = await _dl.run(30000, imp, 1);
    _dl.set({ pingPongLRC: false, reversedTaps: true, feedback: 50, pingPong: 100 });
    const rev = await _dl.run(4500, (i) => (i < 80 ? [i + 1, 0] : [0, 0]), 80);
    _dl.set({ reversedTaps: false, delayLpf: 300 });
    const slopes = {};
    for (const p of [1, 2, 4]) {
      setDelayFilterPoles(p);
      slopes[p] = (await _dl.run(9000, (i) => (i < 2000 ? [Math.sin(i * 0.9), 0] : [0, 0]), 2000)).l;
    }
    // Inside the first echo, away from the burst's edges.
    const energy = (a) => a.slice(4910, 6000).reduce((s, v) => s + v * v, 0);
    return {
      lrc: [1, 2, 3, 4, 5, 6].map((k) => [lrc.l[k * 4410], lrc.r[k * 4410]]),
      rev: [0, 5, 40, 79].map((q) => rev.l[4410 + q]),
      slopes: [energy(slopes[1]), energy(slopes[2]), energy(slopes[4])],
    };
  });
  // L/R/C: left, right, centre from the left input, left, right, centre from the right input.
  const shape = [[1, 0], [0, 0.5], [0.707, 0.707], [1, 0], [0, 0.5], [0.3535, 0.3535]];
  r.lrc.forEach(([l, rr], k) => {
    const g = Math.pow(0.99, k + 1);
    assert.ok(Math.abs(l - shape[k][0] * g) < 1e-6 && Math.abs(rr - shape[k][1] * g) < 1e-6, `echo ${k + 1}: ${l} ${rr}`);
  });
  // Reversed: sample q of the echo is clip sample 79 - q, faded over 10 samples at both edges.
  assert.equal(r.rev[0], 0);
  assert.ok(Math.abs(r.rev[1] - 0.5 * 75 * 0.5) < 1e-4, String(r.rev[1]));
  assert.ok(Math.abs(r.rev[2] - 0.5 * 40) < 1e-4, String(r.rev[2]));
  assert.equal(r.rev[3], 0);
  // A 6.3 kHz tone through a 490 Hz low-pass: each doubling of the slope takes away more.
  assert.ok(r.slopes[0] > 10 * r.slopes[1] && r.slopes[1] > 10 * r.slopes[2], JSON.stringify(r.slopes));
  assert.deepEqual(page.errors, []);
});

// In forward time the echoes come before the sound; a lane holding 0 (mix, or feedback) renders
// exactly what the static value 0 gives.
test('through processAudio: echoes land before the sound, and the lanes reach the core', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const src = new AudioBuffer({ length: 22050, numberOfChannels: 2, sampleRate: 44100 });
    for (let c = 0; c < 2; c++) {
      const d = src.getChannelData(c);
      for (let i = 0; i < 441; i++) d[i] = 0.8 * Math.sin(i * 0.2);   // a burst at the start of the clip
    }
    originalBuffer = src;
    _rt.control('tailLength', 0.5);
    const render = async () => { await processAudio(); return _procChannelData[0].slice(); };
    const plain = await render();
    toggleLayer('delay');
    _dl.set({ delayTime: 0.1, feedback: 40, delayMix: 50 });
    const wet = await render();
    _rt.flatLane('delayMix', 0);
    const mixLane = await render();
    automEnabled.delayMix = false;
    _dl.set({ feedback: 0 });
    const noFeedback = await render();
    _dl.set({ feedback: 40 });
    _rt.flatLane('feedback', 0);
    const feedbackLane = await render();
    // The burst starts at forward sample 22050 (after the 0.5 s tail); the first echo 0.1 s before it.
    let before = 0;
    for (let i = 22050 - 4410 - 100; i < 22050 - 4410 + 541; i++) before += wet[i] * wet[i];
    let plainBefore = 0;
    for (let i = 0; i < 22050; i++) plainBefore += plain[i] * plain[i];
    return { before, plainBefore, length: wet.length, mixLane: _rt.maxAbsDiff(plain, mixLane),
      feedbackLane: _rt.maxAbsDiff(noFeedback, feedbackLane), wetDiff: _rt.maxAbsDiff(plain, wet) };
  });
  assert.equal(r.length, 44100);
  assert.equal(r.plainBefore, 0);
  assert.ok(r.before > 1, String(r.before));
  assert.ok(r.wetDiff > 0.01, String(r.wetDiff));
  assert.equal(r.mixLane, 0);
  assert.equal(r.feedbackLane, 0);
  assert.deepEqual(page.errors, []);
});

test('every control at its minimum and at its maximum renders a finite result on noise and on an impulse', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const defaults = { delayTime: 0.25, feedback: 40, pingPong: 0, pingPongLRC: false, reversedTaps: false, delayHpf: 20,
      delayHpfRes: 0, delayLpf: 1000, delayLpfRes: 0, delayMix: 50 };
    const cases = [];
    for (const id of Object.keys(defaults)) {
      const el = document.getElementById(id);
      const ends = el.type === 'checkbox' ? [false, true] : [parseFloat(el.min), parseFloat(el.max)];
      for (const v of ends) cases.push({ id, v });
    }
    cases.push({ id: 'poles', v: 1 }, { id: 'poles', v: 4 });
    let seed = 7;
    const rand = () => { seed = (seed * 1103515245 + 12345) >>> 0; return seed / 2147483648 - 1; };
    const noise = Array.from({ length: 30000 }, () => [rand(), rand()]);
    const signals = { noise: (i) => noise[i], impulse: (i) => (i === 0 ? [1, 1] : [0, 0]) };
    const out = [];
    for (const c of cases) {
      for (const [name, fill] of Object.entries(signals)) {
        _dl.set(defaults);
        setDelayFilterPoles(2);
        if (c.id === 'poles') setDelayFilterPoles(c.v); else _dl.set({ [c.id]: c.v });
        const res = await _dl.run(30000, fill, 20000);
        let finite = true, peak = 0;
        for (const a of [res.l, res.r]) {
          for (let i = 0; i < a.length; i++) {
            finite = finite && Number.isFinite(a[i]);
            peak = Math.max(peak, Math.abs(a[i]));
          }
        }
        out.push({ c: `${c.id}=${c.v} ${name}`, finite, peak });
      }
    }
    return out;
  });
  assert.equal(r.length, 44);
  for (const x of r) {
    assert.equal(x.finite, true, x.c);
    // No feedback loop: at most 24 taps, each below unity gain, through resonant filters of Q up to ~10.
    assert.ok(x.peak < 100, `${x.c}: peak ${x.peak}`);
  }
  assert.deepEqual(page.errors, []);
});

test('a 10-minute stereo 48 kHz wire renders through the stage without running out of memory', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const n = 10 * 60 * 48000;
    _dl.set({ delayTime: 0.25, feedback: 60, delayHpf: 200, delayMix: 50 });
    const L = vlmAllocF32(n), R = vlmAllocF32(n);
    try {
      vlmF32(L, n)[0] = 1;
      vlmF32(R, n)[0] = 1;
      const wire = { L, R, n };
      await applyReverseDelay(wire, wire, 48000, 0, n);
      const l = vlmF32(L, n);
      return { ok: true, echo: l[12000] !== 0 || l[12001] !== 0, finite: Number.isFinite(l[n - 1]) };
    } catch (err) {
      return { ok: false, error: String(err) };
    } finally {
      vlmFree(L);
      vlmFree(R);
    }
  });
  assert.deepEqual(r, { ok: true, echo: true, finite: true });
  assert.deepEqual(page.errors, []);
});
