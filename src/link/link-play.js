// Tempo link: switching Link on and off, and the play wrappers that start local playback on the
// next bar of the shared timeline. Every play action of the page goes through playProcessedOrLink
// or playOriginalOrLink.

// The transport's Link button lights; the Vorlith view's takes its light from its own poll.
function _linkSetButton(on) {
  const title = on ? 'Ableton Link: ON. Click to disable' : 'Ableton Link: OFF. Click to enable';
  const btn = _vlmEl('linkToggleBtn');
  if (btn) {
    btn.classList.toggle('td-btn-active', on);
    btn.title = title;
  }
  const view = _vlmEl('vorlithLinkBtn');
  if (view) view.title = title;
}

function _linkSetWaiting(on) {
  const btn = _vlmEl('playProcessedBtn');
  if (btn) btn.classList.toggle('td-btn-waiting', on);
}

// The Link buttons (transport and Vorlith view). Switching on also turns loop playback on, so a
// phrase keeps going round with the peers; switching off leaves the loop as it is.
function toggleLink() {
  _linkActive = !_linkActive;
  if (_linkActive) {
    _linkShowRing();
    vlmInvoke('link_enable', { bpm: vlmCurrentBpm() }).catch((err) => console.warn('link_enable:', err));
    _linkSetButton(true);
    if (!_loopPlayback) toggleLoopPlayback();
  } else {
    _linkHideRing();
    _linkCancelPlay();
    vlmInvoke('link_disable').catch((err) => console.warn('link_disable:', err));
    _linkSetButton(false);
  }
}

function playProcessedOrLink() {
  return _playWithLink(playProcessed);
}

function playOriginalOrLink() {
  return _playWithLink(playOriginal);
}

// With Link off, plays at once. With Link on, asks the host for a start and waits for the bar.
async function _playWithLink(play) {
  _linkLastPlay = play;
  if (!_linkActive) return play();
  const ask = ++_linkPlayAsk;
  _linkPlayAsking = true;
  let ms = 0;
  try {
    ms = await vlmInvoke('link_set_playing', { playing: true });
  } catch (err) {
    // Without the host's time to the bar the start does not wait: the user asked to hear it.
    console.warn('link_set_playing:', err);
  } finally {
    if (ask === _linkPlayAsk) _linkPlayAsking = false;
  }
  // A stop, a peer's stop or Link switched off while the reply was on its way drops the start.
  if (ask !== _linkPlayAsk) return undefined;
  return _linkSchedulePlay(ms);
}

// Starts local playback ms from now, a little early; at once when that is under 10 ms. A null or
// unusable ms counts as 0. A second start while one waits is dropped.
function _linkSchedulePlay(ms) {
  if (_linkPlayTimer) return undefined;
  const wait = typeof ms === 'number' && Number.isFinite(ms) ? ms : 0;
  const delay = Math.max(0, wait - _LINK_EARLY_MS);
  if (delay < _LINK_EARLY_MS) return _linkPlayLocal();
  _linkSetWaiting(true);
  _linkPlayTimer = setTimeout(() => {
    _linkPlayTimer = null;
    _linkSetWaiting(false);
    _linkPlayLocal();
  }, delay);
  return undefined;
}

// The source when that was asked for last or nothing is rendered yet, else the render.
function _linkPlayLocal() {
  const play = _linkLastPlay === playOriginal || !processedBuffer ? playOriginal : playProcessed;
  return Promise.resolve(play()).catch((err) => console.error('Link start:', err));
}

// Drops a waiting start (and a start request whose reply has not come yet).
function _linkCancelPlay() {
  _linkPlayAsk++;
  _linkPlayAsking = false;
  if (_linkPlayTimer) clearTimeout(_linkPlayTimer);
  _linkPlayTimer = null;
  _linkSetWaiting(false);
}

// True while a start waits for the bar or for the host's reply.
function _linkStartWaiting() {
  return !!_linkPlayTimer || _linkPlayAsking;
}

// Where a playback that started at context time anchorPlayStart (output latency included) would be
// now, in seconds into a buffer of dur seconds; null when Link is off or it would be too near the
// end (the caller then resumes at its own point).
function _linkResumeOffset(anchorPlayStart, dur) {
  const ctx = audioContext;
  if (!_linkActive || typeof anchorPlayStart !== 'number' || !Number.isFinite(anchorPlayStart) || !ctx || !(dur > 0)) {
    return null;
  }
  const latency = Number.isFinite(ctx.outputLatency) && ctx.outputLatency > 0 ? ctx.outputLatency : 0;
  const pos = ctx.currentTime + latency - anchorPlayStart;
  if (_loopPlayback) return ((pos % dur) + dur) % dur;
  return pos < dur - _LINK_END_GUARD_S ? Math.max(0, pos) : null;
}
