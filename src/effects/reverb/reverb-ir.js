// The convolution engine's impulse response: loaded once from the page's own origin, decoded at
// its own rate (44.1 kHz), kept unchanged; every render shapes a copy in the DSP core.

var _irBuffer = null;          // decoded impulse response (AudioBuffer), null until loaded
var _irLoadError = null;       // message of the last failed load, null after a success
var _irFailureReported = false; // a render has already shown the current load failure
var VLM_IR_URL = './ir/vlm_ir_1.wav';
var VLM_IR_NAME = 'vlm_ir_1.wav';

async function _loadIR() {
  vlmSetText('irLoadStatus', 'Loading IR…');
  try {
    const response = await fetch(VLM_IR_URL);
    if (!response.ok) throw new Error('HTTP ' + response.status);
    const bytes = await response.arrayBuffer();
    // An offline context decodes at the rate it is given, so the response keeps its own 44.1 kHz
    // whatever rate the page's audio context runs at; it needs no closing.
    const decoder = new OfflineAudioContext(2, 1, 44100);
    const buffer = await decoder.decodeAudioData(bytes);
    _irBuffer = buffer;
    _irLoadError = null;
    vlmSetText('irLoadStatus', 'IR loaded: ' + VLM_IR_NAME + ' (' + buffer.duration.toFixed(2) + 's, ' +
      buffer.sampleRate + ' Hz)');
  } catch (err) {
    console.error('IR load error:', err);
    _irLoadError = (err && err.message) || String(err);
    _irFailureReported = false;
    vlmSetText('irLoadStatus', 'IR load failed: ' + _irLoadError);
  }
  return _irBuffer;
}

// A render without a response passes the dry signal at (1 - mix). When that is because the load
// failed, the render says so once, so a silent result is never mistaken for a working reverb.
function _irReportMissing() {
  if (!_irLoadError || _irFailureReported) return;
  _irFailureReported = true;
  const text = 'IR load failed: ' + _irLoadError;
  vlmSetText('irLoadStatus', text);
  showToast(text + ' (rendered without the convolution reverb)');
}

async function applyReverseReverbIR(input, output, sampleRate) {
  vlmStageOutput(input, output);
  if (!_irBuffer) {
    _irReportMissing();
    vlmWithAllocations((take) => {
      vlmCore.exports.vlm_reverb_dry_only(output.L, output.R, output.n, take(vlmPutF64(vlmEffectRecord('reverb', _reverbContext(sampleRate)))));
    });
    return;
  }
  const left = _irBuffer.getChannelData(0);
  const right = _irBuffer.numberOfChannels > 1 ? _irBuffer.getChannelData(1) : null;
  const irL = vlmPutF32(left);
  let irR = 0;
  try {
    irR = right ? vlmPutF32(right) : 0;
    await _reverbRunCore(3, output, sampleRate, VLM_REVERB_IR_LANES,
      { l: irL, r: irR, len: _irBuffer.length, rate: _irBuffer.sampleRate });
  } finally {
    vlmFree(irL);
    vlmFree(irR);
  }
}
