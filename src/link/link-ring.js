// Tempo link: the bar ring. Every ring (class link-phase: the transport's and the Vorlith view's)
// fills clockwise once per bar of the shared timeline and reads the number of peers. The phase is
// carried forward from the last status by the page clock; a status is asked for every 500 ms.

function _linkRings() {
  return document.querySelectorAll('.link-phase');
}

function _linkSetArcs(offset) {
  for (const arc of document.querySelectorAll('.link-phase .link-phase-arc')) {
    if (arc.style.strokeDashoffset !== offset) arc.style.strokeDashoffset = offset;
  }
}

function _linkShowRing() {
  for (const ring of _linkRings()) ring.classList.add('on');
  _linkPhaseAnchor = null;
  _linkPhaseLastPoll = 0;
  for (const text of document.querySelectorAll('.link-phase .link-phase-peers')) text.textContent = '';
  if (!_linkPhaseRAF) _linkPhaseRAF = requestAnimationFrame(_linkPhaseFrame);
}

function _linkHideRing() {
  for (const ring of _linkRings()) ring.classList.remove('on', 'playing');
  if (_linkPhaseRAF) cancelAnimationFrame(_linkPhaseRAF);
  _linkPhaseRAF = null;
  _linkSetArcs('1');
}

// Bar phase in beats [0, 4) at page time now (ms), carried on from the anchor at its tempo.
function _linkPhaseAt(anchor, now) {
  const beats = anchor.phase + (now - anchor.t) / 60000 * anchor.tempo;
  return ((beats % _LINK_BEATS_PER_BAR) + _LINK_BEATS_PER_BAR) % _LINK_BEATS_PER_BAR;
}

// One frame of the ring at page time now (ms, the frame's timestamp).
function _linkDrawPhase(now) {
  if (now - _linkPhaseLastPoll >= _LINK_PHASE_POLL_MS) _linkRequestStatus(now);
  const anchor = _linkPhaseAnchor;
  if (!anchor) return;
  _linkSetArcs(String(1 - _linkPhaseAt(anchor, now) / _LINK_BEATS_PER_BAR));
}

function _linkPhaseFrame(now) {
  _linkPhaseRAF = null;
  if (!_linkActive) return;
  _linkDrawPhase(now);
  _linkPhaseRAF = requestAnimationFrame(_linkPhaseFrame);
}

function _linkPeersText(peers) {
  const n = typeof peers === 'number' && Number.isFinite(peers) ? peers : 0;
  return n === 1 ? '1 peer' : n + ' peers';
}

// Asks the host for the phase, tempo, transport state and peers (not waited for by the frame).
async function _linkRequestStatus(now) {
  if (_linkPhasePolling) return;
  _linkPhasePolling = true;
  _linkPhaseLastPoll = now;
  try {
    const status = await vlmInvoke('link_status');
    // A reply that arrives after Link was switched off belongs to the old session.
    if (!_linkActive || !status || status.enabled !== true) return;
    _linkPhaseAnchor = { phase: Number(status.phase) || 0, tempo: Number(status.tempo) || 0, t: performance.now() };
    for (const ring of _linkRings()) ring.classList.toggle('playing', status.playing === true);
    const text = _linkPeersText(status.peers);
    for (const peers of document.querySelectorAll('.link-phase .link-phase-peers')) {
      if (peers.textContent !== text) peers.textContent = text;
    }
  } catch (err) {
    // A failed request leaves the ring as it was; the next poll asks again.
    console.debug('link_status:', err);
  } finally {
    _linkPhasePolling = false;
  }
}
