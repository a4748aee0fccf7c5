// Audio context: the page's one live context, recreated when the system closes it (a closed context
// invalidates every buffer made in it), resumed at every chance, and kept awake by an inaudible tone.
// The channel snapshots are plain memory and outlive any context, so the source and the result are
// rebuilt from them in a new context.

var audioContext = null;          // the current AudioContext (device rate), null until first made
var originalBuffer = null;        // decoded source, AudioBuffer in audioContext
var lastOriginalBuffer = null;    // the source as last loaded (same buffer after a load)
var processedBuffer = null;       // the result with the output fades, stereo at the source's rate
var lastProcessedBuffer = null;   // the result as last drawn and played
var _origChannelData = null;      // source snapshot: one Float32Array per channel
var _procChannelData = null;      // result snapshot without output fades: one Float32Array per channel
var _storedSampleRate = null;     // source sample rate in Hz; set once a source has ever been loaded
var _audioKeepaliveOsc = null;    // keep-alive oscillator (sine, 20 Hz), at most one
var _audioKeepaliveGain = null;   // its gain node (0.00001) into the output
var _audioKeepaliveArmed = false; // true after the first click or key press: running restarts the tone
var _audioResumeTimer = null;     // the periodic recovery check
var _AUDIO_KEEPALIVE_HZ = 20;         // below hearing, yet keeps the output device open
var _AUDIO_KEEPALIVE_GAIN = 0.00001;  // never zero: a silent graph lets the device sleep
var _AUDIO_RECHECK_MS = 8000;         // period of the closed/suspended check
var _AUDIO_RESUME_RETRY_MS = 80;      // pause before the second resume attempt
var _AUDIO_RESUME_WAIT_MS = 1500;     // longest wait for one resume: without a gesture it may never settle

// Creates the context when there is none or it is closed, and rebuilds the buffers in it.
function initAudioContext() {
  if (audioContext && audioContext.state !== 'closed') return;
  const ctx = new AudioContext();
  audioContext = ctx;
  ctx.addEventListener('statechange', () => _audioOnStateChange(ctx));
  if (_storedSampleRate) _audioRebuildBuffers();
}

function _audioOnStateChange(ctx) {
  if (ctx !== audioContext) return;
  if (ctx.state === 'suspended') {
    ctx.resume().catch(() => {});
  } else if (ctx.state === 'running' && _audioKeepaliveArmed) {
    _startAudioKeepalive();
  }
}

// A new AudioBuffer in the current context holding copies of the given channels.
function _audioBufferFromChannels(channels, sampleRate) {
  if (!channels || !channels.length || !channels[0].length) return null;
  const buffer = audioContext.createBuffer(channels.length, channels[0].length, sampleRate);
  for (let c = 0; c < channels.length; c++) buffer.copyToChannel(channels[c], c);
  return buffer;
}

function _audioRebuildBuffers() {
  const sr = _storedSampleRate;
  const hadSameLast = lastProcessedBuffer !== null && lastProcessedBuffer === processedBuffer;
  if (_origChannelData) {
    originalBuffer = _audioBufferFromChannels(_origChannelData, sr);
    lastOriginalBuffer = originalBuffer;
  }
  if (_procChannelData) {
    // The result keeps the rate it was rendered at, which a source loaded since may not share.
    processedBuffer = _audioBufferFromChannels(_procChannelData, processedBuffer ? processedBuffer.sampleRate : sr);
    // The snapshot is fade-free, so the fades go on exactly once.
    if (processedBuffer) _reapplyOutputFades(processedBuffer);
    if (hadSameLast) lastProcessedBuffer = processedBuffer;
  }
  buildLoopedBuffer();
}

// Copies of every channel of a buffer (null for no buffer).
function _snapshotBuffer(buffer) {
  if (!buffer) return null;
  const out = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) out.push(new Float32Array(buffer.getChannelData(c)));
  return out;
}

function _audioDelay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// One resume, ignoring failure and giving up waiting after a while (a resume refused for want of a
// user gesture may stay pending forever in a plain browser).
function _audioResumeOnce(ctx) {
  let resume;
  try {
    resume = ctx.resume().catch(() => {});
  } catch (err) {
    return Promise.resolve();
  }
  return Promise.race([resume, _audioDelay(_AUDIO_RESUME_WAIT_MS)]);
}

// Makes sure the context exists and has been resumed (twice at most); callers await it before
// playback or a decode.
async function ensureAudioContextRunning() {
  try {
    initAudioContext();
  } catch (err) {
    return;
  }
  const ctx = audioContext;
  if (!ctx || ctx.state === 'running') return;
  await _audioResumeOnce(ctx);
  if (ctx.state === 'running') return;
  await _audioDelay(_AUDIO_RESUME_RETRY_MS);
  if (ctx.state !== 'running' && ctx.state !== 'closed') await _audioResumeOnce(ctx);
}

function _stopAudioKeepalive() {
  const osc = _audioKeepaliveOsc;
  const gain = _audioKeepaliveGain;
  _audioKeepaliveOsc = null;
  _audioKeepaliveGain = null;
  if (osc) {
    try { osc.stop(); } catch (err) { /* never started or already stopped */ }
    osc.disconnect();
  }
  if (gain) gain.disconnect();
}

// Replaces the keep-alive pair and starts it.
function _startAudioKeepalive() {
  const ctx = audioContext;
  if (!ctx || ctx.state === 'closed') return;
  try {
    _stopAudioKeepalive();
    const osc = ctx.createOscillator();
    osc.type = 'sine';
    osc.frequency.value = _AUDIO_KEEPALIVE_HZ;
    const gain = ctx.createGain();
    gain.gain.value = _AUDIO_KEEPALIVE_GAIN;
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start();
    _audioKeepaliveOsc = osc;
    _audioKeepaliveGain = gain;
  } catch (err) {
    console.warn('AudioContext keepalive failed:', err);
  }
}
window._startAudioKeepalive = _startAudioKeepalive;

// Inside the gesture, synchronously: the web view accepts a resume only there.
function _audioGestureResume() {
  try {
    initAudioContext();
    if (audioContext.state !== 'running') audioContext.resume().catch(() => {});
  } catch (err) {
    /* no context yet; the next gesture tries again */
  }
}

function _audioKeepaliveFirstGesture() {
  window.removeEventListener('click', _audioKeepaliveFirstGesture, true);
  window.removeEventListener('keydown', _audioKeepaliveFirstGesture, true);
  _audioKeepaliveArmed = true;
  if (audioContext && audioContext.state === 'running') _startAudioKeepalive();
}

function _audioPeriodicCheck() {
  if (!audioContext) return;
  if (audioContext.state === 'closed') {
    try { initAudioContext(); } catch (err) { /* tried again at the next check */ }
  } else if (audioContext.state === 'suspended') {
    audioContext.resume().catch(() => {});
  }
}

function _audioHostFocus() {
  _hostWindowFocused = true;
  try {
    initAudioContext();
    if (audioContext.state !== 'running') audioContext.resume().catch(() => {});
  } catch (err) {
    /* the next gesture tries again */
  }
}

// Start-up step: every recovery path of the context and the keep-alive's first start.
function installAudioResume() {
  // Capture phase on the window: runs before any page handler that may play.
  window.addEventListener('click', _audioGestureResume, true);
  window.addEventListener('keydown', _audioGestureResume, true);
  window.addEventListener('click', _audioKeepaliveFirstGesture, true);
  window.addEventListener('keydown', _audioKeepaliveFirstGesture, true);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') ensureAudioContextRunning();
  });
  if (_audioResumeTimer === null) _audioResumeTimer = setInterval(_audioPeriodicCheck, _AUDIO_RECHECK_MS);
  if (isHost && window.vlmHost.window && typeof window.vlmHost.window.onFocus === 'function') {
    try {
      Promise.resolve(window.vlmHost.window.onFocus(_audioHostFocus)).catch((err) => console.warn('window focus listener:', err));
    } catch (err) {
      console.warn('window focus listener:', err);
    }
  }
}
