// Page-side fixtures for render tests: a source buffer set directly as originalBuffer, controls
// written by id (created hidden when the panel that owns them is not on the page yet); and the
// test-side checks that go with them.

import assert from 'node:assert/strict';

// What _rt.lanesAgainstControls must show: the lanes render what the controls render (within
// `tolerance`), the layer is heard, another lane level changes the result and the mix lane at 0
// takes the layer out exactly.
export function assertLanesAgainstControls(r, tolerance) {
  assert.ok(r.lanesVsControls < tolerance, String(r.lanesVsControls));
  assert.ok(r.layerVsPlain > 0.01, String(r.layerVsPlain));
  assert.ok(r.otherLane > 0.01, String(r.otherLane));
  assert.equal(r.mixedOut, 0);
}

// Installs window._rt helpers in the page.
export async function installRenderFixtures(page) {
  await page.evaluate(() => {
    window._rt = {
      control(id, value) {
        let el = document.getElementById(id);
        if (!el) {
          el = document.createElement('input');
          el.type = 'range';
          el.id = id;
          el.hidden = true;
          el.min = '-1000000';
          el.max = '1000000';
          el.step = 'any';
          document.body.appendChild(el);
        }
        el.value = String(value);
      },
      // A stereo (or mono) sine of whole cycles, so its mean is ~0.
      sine({ seconds = 1, sr = 48000, freq = 100, peak = 0.8, channels = 2 } = {}) {
        const length = Math.round(seconds * sr);
        const b = new AudioBuffer({ length, numberOfChannels: channels, sampleRate: sr });
        for (let c = 0; c < channels; c++) {
          const d = b.getChannelData(c);
          for (let i = 0; i < length; i++) d[i] = peak * Math.sin((2 * Math.PI * freq * i) / sr + c * 0.5);
        }
        return b;
      },
      // A long stereo source with content across the spectrum: two sines and a little seeded noise
      // per channel.
      tonesAndNoise({ seconds, sr, seed = 12345 }) {
        const length = seconds * sr;
        const b = new AudioBuffer({ length, numberOfChannels: 2, sampleRate: sr });
        for (let c = 0; c < 2; c++) {
          const d = b.getChannelData(c);
          const f1 = 2 * Math.PI * (110 + 55 * c) / sr, f2 = 2 * Math.PI * 1760 / sr;
          for (let i = 0; i < length; i++) {
            seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
            d[i] = 0.4 * Math.sin(f1 * i) + 0.2 * Math.sin(f2 * i) + 0.05 * ((seed / 4294967296) * 2 - 1);
          }
        }
        return b;
      },
      reset() {
        _rt.control('tailLength', 0);
        _rt.control('silenceTail', 0);
        _rt.control('masterVolume', 100);
        _rt.control('originalMix', 0);
        _matchLevelEnabled = true;
        _wetGainLinear = 1;
        document.getElementById('safeModeCheck').checked = true;
        hasReprocessed = false;
      },
      // Runs `run(wire)` on a stereo wire of its own in core memory holding left and right; returns the
      // two result channels.
      async onWire(left, right, sr, run) {
        const n = left.length;
        const w = { L: vlmPutF32(left), R: 0, n, sr };
        try {
          w.R = vlmPutF32(right);
          await run(w);
          return [vlmGetF32(w.L, n), vlmGetF32(w.R, n)];
        } finally {
          vlmFree(w.L);
          vlmFree(w.R);
        }
      },
      // Runs an effect stage outside a render with the arguments the render passes after the pair
      // (sampleRate, tailSamples 0, then extra).
      stage(fn, left, right, sr, ...extra) {
        return _rt.onWire(left, right, sr, (w) => fn(w, w, sr, 0, ...extra));
      },
      // The same for a stage that takes the wire and the sample rate; the channels as plain arrays.
      async wireStage(fn, left, right, sr) {
        return (await _rt.onWire(left, right, sr, (w) => fn(w, sr))).map((channel) => Array.from(channel));
      },
      // Moves a control as a user would (its input listeners run) and returns its value label.
      slide(id, value) {
        const el = document.getElementById(id);
        el.value = String(value);
        el.dispatchEvent(new Event('input', { bubbles: true }));
        return document.getElementById(id + 'Value').textContent;
      },
      // Seeded uniform noise in [-peak, peak).
      noise(n, seed, peak = 0.5) {
        let s = seed >>> 0;
        const a = new Float32Array(n);
        for (let i = 0; i < n; i++) {
          s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
          a[i] = (s / 4294967296 * 2 - 1) * peak;
        }
        return a;
      },
      impulse(n) {
        const a = new Float32Array(n);
        a[0] = 1;
        return a;
      },
      // Turns a lane on at the flat level y (0..1) over the whole output.
      flatLane(key, y) {
        automEnabled[key] = true;
        automEnvelopes[key] = [{ x: 0, y, curve: 0 }, { x: 1, y }];
      },
      // Lanes against controls, through real renders of a sine (both channels compared): the layer
      // off; on with the static `controls`; with the flat `lanes` (key -> y) standing for the same
      // values while the controls hold `contrary`; with one lane moved (`other`: [key, y]); and with
      // the lanes of `mixOff` (key -> y) that take the layer out. `onControls` and `onLanes` run just
      // before the controls and the contrary values are set (button choices). Returns how far each
      // render is from the one it is compared with.
      async lanesAgainstControls({ layer, sr = 44100, controls, lanes, contrary, other, mixOff,
        onControls = () => {}, onLanes = () => {} }) {
        originalBuffer = _rt.sine({ seconds: 0.4, sr, freq: 330 });
        _rt.control('tailLength', 0.2);
        const set = (values) => { for (const [id, v] of Object.entries(values)) _rt.control(id, v); };
        const flat = (values) => { for (const [key, y] of Object.entries(values)) _rt.flatLane(key, y); };
        const render = async () => { await processAudio(); return [..._procChannelData[0], ..._procChannelData[1]]; };
        const plain = await render();
        toggleLayer(layer);
        onControls();
        set(controls);
        const withControls = await render();
        flat(lanes);
        onLanes();
        set(contrary);
        const withLanes = await render();
        _rt.flatLane(other[0], other[1]);
        const otherLane = await render();
        flat(mixOff);
        const mixedOut = await render();
        return {
          lanesVsControls: _rt.maxAbsDiff(withControls, withLanes),
          layerVsPlain: _rt.maxAbsDiff(withControls, plain),
          otherLane: _rt.maxAbsDiff(otherLane, withLanes),
          mixedOut: _rt.maxAbsDiff(mixedOut, plain),
        };
      },
      // Every lane of `keys` flat at 0 and then at 1, each through real renders of half a second of
      // stereo 48 kHz noise and of an impulse at `impulseAt`: whether each result is finite and heard.
      async flatLaneRenders(keys, { impulseAt = 0 } = {}) {
        const noise = _rt.sine({ seconds: 0.5, sr: 48000 });
        noise.getChannelData(0).set(_rt.noise(24000, 5, 1));
        noise.getChannelData(1).set(_rt.noise(24000, 6, 1));
        const impulse = _rt.sine({ seconds: 0.5, sr: 48000, peak: 0 });
        impulse.getChannelData(0)[impulseAt] = 1;
        impulse.getChannelData(1)[impulseAt] = 1;
        const out = [];
        for (const y of [0, 1]) {
          for (const key of keys) _rt.flatLane(key, y);
          for (const [name, buffer] of Object.entries({ noise, impulse })) {
            originalBuffer = buffer;
            await processAudio();
            out.push({ y, name, finite: _procChannelData.every((ch) => ch.every(Number.isFinite)),
              heard: _rt.peak(_procChannelData[0]) > 0 });
          }
        }
        return out;
      },
      // An LFO's sync choice against the rate the core runs, through `run()` (one channel out): still
      // (depth 0), Off at full depth, Free at 2 Hz, the 1/4 beat at 120 bpm, and 1/4 at 150 bpm.
      // Returns how far each is from the one it should equal or differ from.
      async lfoSyncRuns(run, { setSync, depthId, rateId }) {
        const still = await run();
        _rt.control(depthId, 100);
        setSync('off');
        const off = await run();
        setSync('free');
        _rt.control(rateId, 2);
        const free = await run();
        setSync('1');
        const synced = await run();
        setBPM(150);
        const faster = await run();
        return {
          offIsStill: _rt.maxAbsDiff(off, still), syncedIsFree: _rt.maxAbsDiff(synced, free),
          freeMoves: _rt.maxAbsDiff(free, off), tempoMatters: _rt.maxAbsDiff(faster, synced),
        };
      },
      maxAbsDiff(a, b, offset = 0) {
        let m = 0;
        for (let i = 0; i < a.length; i++) m = Math.max(m, Math.abs(a[i] - b[offset + i]));
        return m;
      },
      peak(arr) {
        let m = 0;
        for (let i = 0; i < arr.length; i++) m = Math.max(m, Math.abs(arr[i]));
        return m;
      },
    };
    _rt.reset();
  });
}
