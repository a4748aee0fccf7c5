// Page-side fixtures for render tests: a source buffer set directly as originalBuffer, controls
// written by id (created hidden when the panel that owns them is not on the page yet).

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
