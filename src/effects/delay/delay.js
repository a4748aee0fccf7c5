// The reverse-delay layer: the "Reverse Delay" panel's value labels and note buttons, and the render
// stage. The taps, their routing, the echo filters and the mix run in the DSP core on the wire in
// place; the filter slope lives in the framework's _delayFilterPoles.

// The render arrays the stage reads (the record and lane table follow the declaration).
var VLM_DELAY_LANES = ['delayFeedback', 'delayPingPong', 'delayHpf', 'delayHpfRes', 'delayLpf', 'delayLpfRes',
  'delayMix'];

// ---- Panel ------------------------------------------------------------------------------------

function _delayTimeLabel(seconds, bpm) {
  return seconds.toFixed(3) + ' s (' + (seconds / (60 / bpm)).toFixed(2) + ' beats)';
}

function _delayValueDisplays() {
  if (!document.getElementById('delayControls')) return;
  const num = (id, fb) => vlmControlValue(id, fb);
  vlmSetText('delayTimeValue', _delayTimeLabel(num('delayTime', 0.25), vlmCurrentBpm()));
  vlmSetPercentLabels(['feedback', 'pingPong', 'delayHpfRes', 'delayLpfRes', 'delayMix']);
  vlmSetText('delayHpfValue', vlmHzLabel(num('delayHpf', 20)));
  vlmSetText('delayLpfValue', vlmHzLabel(_delayLpfToHz(num('delayLpf', 1000))));
}

function _delayInstallPanel() {
  for (const btn of document.querySelectorAll('[data-delay-note]')) {
    btn.addEventListener('click', () => setDelayByNote(btn.dataset.delayNote));
  }
}

vlmRegisterValueDisplays(_delayValueDisplays);
vlmPanelSetups.push(_delayInstallPanel);

// ---- Render stage -----------------------------------------------------------------------------

function _delayChecked(id) {
  const el = document.getElementById(id);
  return !!(el && el.checked);
}

// The filter slope the core takes: 1, 2 or 4 poles (anything else runs as 2).
function _delayPoles() {
  const p = Number(_delayFilterPoles);
  return p === 1 || p === 4 ? p : 2;
}

// The layer's stage. The pairs are wire objects { L, R, n } (the render passes its wire as both);
// clipSamples is the source clip's length at the start of the wire, the whole wire when absent.
// tailSamples is not used.
async function applyReverseDelay(input, output, sampleRate, tailSamples, clipSamples) {
  vlmStageOutput(input, output);
  const n = output.n;
  const clip = Number.isFinite(clipSamples) ? Math.max(0, Math.min(n, Math.floor(clipSamples))) : n;
  await vlmWithAllocationsAsync(async (take) => {
    const { job, lanes } = vlmEffectCoreArgs('delay', take, { sampleRate }, VLM_DELAY_LANES);
    const [l, r] = vlmJobPair(output);
    const st = await vlmCoreRun('vlm_delay_process', [l, r, n, clip, ...job,
      _delayChecked('reversedTaps') ? 1 : 0, _delayChecked('pingPongLRC') ? 1 : 0, _delayPoles()]);
    // Scratch: one channel's wet signal, the clip's left channel, the automated feedback's gain track.
    if (st !== 0) throw new VLMOutOfMemory((n + clip + (lanes.delayFeedback ? n : 0)) * 4);
  });
}

// ---- Signature --------------------------------------------------------------------------------

var VLM_DELAY_SIG_MAX_TAPS = 14;   // taps drawn at most
var VLM_DELAY_SIG_SPAN = 2;        // seconds the canvas spans, right to left
var VLM_DELAY_SIG_RGB = [255, 136, 0];
var VLM_DELAY_SIG_PING_RGB = [255, 195, 65]; // the odd taps while ping-pong is heard (above 20 %)

// The echoes as bars that arrive at the right edge: tap i sits i delay times to the left, the first
// two at the mix, every later one the previous times the feedback.
function _drawDelaySig() {
  const sig = vlmSigCanvas('delaySig');
  if (!sig) return;
  const { ctx, W, H, cy } = sig;
  const time = vlmControlValue('delayTime', 0.25);
  const feedback = vlmControlValue('feedback', 40) / 100;
  const pingPong = vlmControlValue('pingPong', 0) / 100;
  const mix = vlmControlValue('delayMix', 50) / 100;
  const width = Math.max(3, Math.min(14, (time / VLM_DELAY_SIG_SPAN) * W * 0.2));
  let amp = mix;
  for (let i = 0; i < VLM_DELAY_SIG_MAX_TAPS && amp > 0.018 && i * time <= VLM_DELAY_SIG_SPAN; i++) {
    const x = Math.round(W - ((i * time) / VLM_DELAY_SIG_SPAN) * W);
    const h = Math.round(amp * 0.78 * H);
    const rgb = pingPong > 0.2 && i % 2 === 1 ? VLM_DELAY_SIG_PING_RGB : VLM_DELAY_SIG_RGB;
    const edge = vlmSigRgba(rgb, 0.45 * amp);
    ctx.fillStyle = vlmSigGradient(ctx, 0, cy - h / 2, 0, cy + h / 2,
      [[0, edge], [0.5, vlmSigRgba(rgb, Math.min(0.88, 0.8 * amp))], [1, edge]]);
    ctx.fillRect(x - width / 2, cy - h / 2, width, h);
    if (i >= 1) amp *= feedback;
  }
}
