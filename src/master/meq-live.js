// Master EQ on the live path: the chain playback builds, the LFO clock that runs during playback,
// and the per-frame loop that moves the modulation into the playing nodes. Parameters change by
// setting node values; the chain's seven nodes are built once per playback start.

var MEQ_IDLE_TICK_MS = 100;      // while nothing plays and the panel is closed: at most one tick this often
var _meqClockPlayback = null;    // playback record the LFO clock is running for, null while stopped
var _meqClockTime = null;        // audio-clock time (s) of the clock's last tick, null while stopped
var _meqAnimFrame = 0;           // pending animation frame of the loop, 0 when the loop is not running
var _meqLastFrameTick = null;    // frame timestamp (ms) of the loop's last tick, null before the first

// Seven biquad nodes in series on the page's audio context, set from the bands with the current
// bypass and no modulation; null without a context. All seven are always built, so later changes
// are parameter updates only.
function meqBuildChain() {
  if (typeof audioContext === 'undefined' || !audioContext) return null;
  return _meqBuildNodes(audioContext, meqState.bypassed);
}

// Every band with the current modulation into the playing chain, when there is one.
function meqSyncLiveNodes() {
  const chain = typeof _currentMEQChain !== 'undefined' ? _currentMEQChain : null;
  if (!chain || !Array.isArray(chain.nodes)) return;
  const offsets = meqComputeLFOOffsets();
  chain.nodes.forEach((node, i) => {
    const band = meqState.bands[i];
    if (band) meqApplyBandToNode(band, node, meqState.bypassed, offsets[i]);
  });
}

// The playback now running (its record, so that a source swapped inside one playback is not a new
// start), or null while nothing plays.
function _meqCurrentPlayback() {
  return _playback && _playback.source ? _playback : null;
}

// The clock part of a tick: a new playback starts every LFO at phase 0, later ticks advance them by
// the audio time since the last tick; the first tick after a playback puts them back to 0 and
// clears the clock.
function _meqClockTick() {
  const playback = _meqCurrentPlayback();
  if (!playback) {
    if (_meqClockPlayback !== null) _meqLfoPhases.fill(0);
    _meqClockPlayback = null;
    _meqClockTime = null;
    return;
  }
  const now = audioContext ? audioContext.currentTime : null;
  if (playback !== _meqClockPlayback) {
    _meqClockPlayback = playback;
    _meqLfoPhases.fill(0);
  } else if (_meqClockTime !== null && now !== null) {
    meqAdvanceLFOs(now - _meqClockTime);
  }
  _meqClockTime = now;
}

// The loop's tick: the LFO clock, the live nodes, then the drawings.
function meqDrawCurve() {
  _meqClockTick();
  meqSyncLiveNodes();
  meqDrawMiniCurve();
  if (meqState.open) meqDrawPanelCurve();
}

function _meqAnimFrameRun(timestamp) {
  _meqAnimFrame = requestAnimationFrame(_meqAnimFrameRun);
  const idle = !_meqCurrentPlayback() && !meqState.open;
  if (idle && _meqLastFrameTick !== null && timestamp - _meqLastFrameTick < MEQ_IDLE_TICK_MS) return;
  _meqLastFrameTick = timestamp;
  meqDrawCurve();
}

// (Re)starts the per-frame loop; once started it runs for the rest of the page's life.
function meqStartAnimLoop() {
  if (_meqAnimFrame) cancelAnimationFrame(_meqAnimFrame);
  _meqAnimFrame = requestAnimationFrame(_meqAnimFrameRun);
}
