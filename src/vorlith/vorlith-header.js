// The view's header links: the artist's banner and the maker's logo, opened in the default browser.
// The addresses are settings, kept here.

var VORLITH_ARTIST_URL = 'https://velmora.app/artists/kelvane';
var VORLITH_MAKER_URL = 'https://velmora.app/';

// Inside the host the shell service opens the address (and checks it); a browser opens a new page
// that cannot reach back into this one.
function _vorlithOpenLink(address) {
  if (isHost) {
    Promise.resolve(window.vlmHost.shell.open(address)).catch((err) => console.warn('Could not open link:', err));
    return;
  }
  window.open(address, '_blank', 'noopener');
}

function _vorlithInstallHeader() {
  for (const [id, address] of [['vorlithArtistLink', VORLITH_ARTIST_URL], ['vorlithMakerLink', VORLITH_MAKER_URL]]) {
    const link = document.getElementById(id);
    if (!link) continue;
    link.href = address;
    link.addEventListener('click', (e) => {
      e.preventDefault();
      _vorlithOpenLink(address);
    });
  }
}

document.addEventListener('DOMContentLoaded', _vorlithInstallHeader);
