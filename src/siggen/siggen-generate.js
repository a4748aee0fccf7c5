// Generates the test signal in the core and installs it as the source, where a loaded file goes.

var _SIGGEN_WAVE_CODES = { sine: 0, triangle: 1, square: 2, saw: 3, noise: 4 };  // the core's numbers
var _SIGGEN_ENV_CODES = { flat: 0, decay: 1, swell: 2, bell: 3 };
var _SIGGEN_DEFAULT_FREQ = 440;

function _siggenCapitalised(word) {
  return word.charAt(0).toUpperCase() + word.slice(1);
}

// "1 beat", "2 beats", "1 bar", "2 bars" … for the length in beats.
function _siggenLengthText(beats) {
  if (beats === 4) return '1 bar';
  if (beats >= 8) return beats / 4 + ' bars';
  return beats + (beats === 1 ? ' beat' : ' beats');
}

// The source's label: "Sine · 440 Hz · 1 bar @ 120 BPM", the envelope after the wave unless flat.
function _siggenLabel(wave, env, freq, beats, bpm) {
  let label = _siggenCapitalised(wave);
  if (env !== 'flat') label += ' · ' + _siggenCapitalised(env);
  return label + ' · ' + freq + ' Hz · ' + _siggenLengthText(beats) + ' @ ' + bpm + ' BPM';
}

// A fresh seed for each run, so that two noise buffers differ.
function _siggenSeed() {
  const c = typeof crypto !== 'undefined' && crypto.getRandomValues ? crypto : null;
  if (c) return c.getRandomValues(new Uint32Array(1))[0];
  return Math.floor(Math.random() * 4294967296) >>> 0;
}

// The stereo buffer at rate R, its samples from the core one channel at a time; the pitched waves
// are the same on both channels and are made once.
function _siggenRender(wave, env, freq, beats, bpm, rate) {
  const core = _vlmCoreExports();
  const code = _SIGGEN_WAVE_CODES[wave];
  const length = core.vlm_siggen_length(code, freq, beats, bpm, rate);
  if (!(length > 0)) throw new Error('No signal can be made with these settings.');
  const buffer = new AudioBuffer({ numberOfChannels: 2, length, sampleRate: rate });
  const seed = _siggenSeed();
  vlmWithAllocations((take) => {
    const ptr = take(vlmAllocF32(length));
    const channels = wave === 'noise' ? 2 : 1;
    for (let c = 0; c < channels; c++) {
      if (!core.vlm_siggen_fill(ptr, length, code, _SIGGEN_ENV_CODES[env], freq, rate, seed, c)) {
        throw new Error('No signal can be made with these settings.');
      }
      const samples = vlmF32(ptr, length);
      buffer.copyToChannel(samples, c);
      if (channels === 1) buffer.copyToChannel(samples, 1);
    }
  });
  return buffer;
}

// Installs a generated buffer as the source, as a file load does, with its label.
function _siggenInstallSource(buffer, label, exportName) {
  _importTakeSource(exportName, buffer);
  hasReprocessed = false;
  _undoProcChannelData = null;
  _redoProcChannelData = null;
  for (const id of ['undoReprocessBtn', 'redoReprocessBtn']) {
    const btn = document.getElementById(id);
    if (btn) btn.disabled = true;
  }
  _importShowSource(label, buffer.sampleRate + ' Hz');
  _importFinishSource();
}

async function generateSignal() {
  await ensureAudioContextRunning();
  const typedBpm = _vlmControlNumber('sg2-bpmInput', NaN);
  if (Number.isFinite(typedBpm)) setBPM(typedBpm);
  await vlmCoreLoad();

  const rate = _siggenSampleRate;
  const bpm = _vlmTempoBpm();
  const freqRead = _vlmControlNumber('siggenFreq', NaN);
  const freq = freqRead > 0 ? freqRead : _SIGGEN_DEFAULT_FREQ;
  const wave = _siggenWave;
  const env = _siggenEnv;
  const beats = _siggenBeats;

  const buffer = _siggenRender(wave, env, freq, beats, bpm, rate);
  const label = _siggenLabel(wave, env, freq, beats, bpm);
  _siggenInstallSource(buffer, label, _siggenCapitalised(wave) + '_' + Math.round(freq) + 'Hz.wav');
  if (_cardIsOpen('siggenCardOverlay')) _closeSigGenCard();
  return buffer;
}
