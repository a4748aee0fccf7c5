// Tempo link: a peer started or stopped the shared transport. Our playback follows it; the stop
// this causes is not sent back to the peers.

function _linkOnPeerTransport(event) {
  if (!_linkActive) return;
  const payload = event ? event.payload : null;
  _linkFromNet = true;
  try {
    if (payload && payload.playing === true) {
      _linkSchedulePlay(payload.msUntilBar);
    } else {
      _linkCancelPlay();
      stopPlayback();
    }
  } finally {
    _linkFromNet = false;
  }
}

// Every window with the host bridge follows the peers; the Link buttons switch Link on and off.
function _linkInstall() {
  const btn = _vlmEl('linkToggleBtn');
  if (btn) btn.addEventListener('click', () => toggleLink());
  if (!isHost || !window.vlmHost.event) return;
  Promise.resolve(window.vlmHost.event.listen('link-transport-changed', _linkOnPeerTransport))
    .catch((err) => console.error('link-transport-changed:', err));
}

document.addEventListener('DOMContentLoaded', _linkInstall);
