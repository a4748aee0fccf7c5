// The view's header links: the artist's banner and the maker's logo, opened in the default browser.
// Both are pages of the product website.

var VORLITH_ARTIST_URL = vlmAppInfo.website + '/artists/kelvane';
var VORLITH_MAKER_URL = vlmAppInfo.website + '/';

function _vorlithInstallHeader() {
  for (const [id, address] of [['vorlithArtistLink', VORLITH_ARTIST_URL], ['vorlithMakerLink', VORLITH_MAKER_URL]]) {
    const link = document.getElementById(id);
    if (!link) continue;
    link.href = address;
    link.addEventListener('click', (e) => {
      e.preventDefault();
      _vlmOpenExternal(address);
    });
  }
}

document.addEventListener('DOMContentLoaded', _vorlithInstallHeader);
