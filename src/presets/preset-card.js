// The preset information card: name, artist, description, tags and folder of a preset, the pack's
// cover and the artist's avatar, and "▶ Load Preset". Every text comes from a file or the user and
// is set as text; images are set as image sources, never spliced into markup or style text.

var _picCurrentName = null;   // the preset the card shows, or null while it is closed
var _picHideHandler = null;   // pending transition-end handler that hides the closed card, or null
var _picShowFrame = 0;        // pending animation frame that makes the opened card visible, or 0

function _picText(v) {
  return typeof v === 'string' ? v.trim() : '';
}

// Tags as a list of non-empty strings (a file may hold anything there).
function _picTags(v) {
  if (!Array.isArray(v)) return [];
  return v.filter((t) => typeof t === 'string' && t.trim() !== '').map((t) => t.trim());
}

// Puts an image into a holder, or empties it; returns whether an image is shown.
function _picSetImage(holder, src) {
  if (!holder) return false;
  if (typeof src !== 'string' || src === '') {
    holder.replaceChildren();
    return false;
  }
  const img = document.createElement('img');
  img.alt = '';
  img.src = src;
  holder.replaceChildren(img);
  return true;
}

// The pack's cover, and the avatar of the pack artist of the preset's artist name.
function _picImages(card, packId, artist) {
  const pack = typeof packId === 'string' ? _vlmOwn(_installedPacks, packId) : undefined;
  const cover = _vlmIsRecord(pack) ? _vlmOwn(pack, 'coverArtSrc') : '';
  let avatar = '';
  const artists = _vlmIsRecord(pack) ? _vlmOwn(pack, 'artists') : undefined;
  if (artist !== '' && Array.isArray(artists)) {
    const hit = artists.find((a) => _vlmIsRecord(a) && _vlmOwn(a, 'name') === artist
      && typeof _vlmOwn(a, 'avatarSrc') === 'string' && a.avatarSrc !== '');
    if (hit) avatar = hit.avatarSrc;
  }
  card.classList.toggle('pic-has-image', _picSetImage(_vlmEl('picBanner'), cover));
  card.classList.toggle('pic-has-avatar', _picSetImage(_vlmEl('picAvatar'), avatar));
}

function _picCancelHide(card) {
  if (_picHideHandler) {
    card.removeEventListener('transitionend', _picHideHandler);
    card.removeEventListener('transitioncancel', _picHideHandler);
    _picHideHandler = null;
  }
}

// Opens the card on a preset. metadata: { artist, description, tags, folder, packId } (the user
// metadata entry, or a library preset's descriptive keys and pack).
function _openPresetCard(name, metadata) {
  const card = _vlmEl('presetInfoCard');
  if (!card) return;
  const meta = _vlmIsRecord(metadata) ? metadata : {};
  const artist = _picText(_vlmOwn(meta, 'artist'));
  const description = _picText(_vlmOwn(meta, 'description'));
  const tags = _picTags(_vlmOwn(meta, 'tags'));
  const folder = _picText(_vlmOwn(meta, 'folder'));
  _picCurrentName = String(name);

  _vlmEl('picPresetName').textContent = _picCurrentName;
  const artistLine = _vlmEl('picArtistName');
  artistLine.textContent = artist ? 'by ' + artist : '';
  artistLine.hidden = !artist;
  const desc = _vlmEl('picDescription');
  desc.textContent = description || 'No description. Load the preset and add one in the save form.';
  desc.classList.toggle('pic-empty-desc', !description);
  const tagBox = _vlmEl('picTags');
  tagBox.replaceChildren(...tags.map((t) => vlmMakeEl('span', 'pic-tag', t)));
  tagBox.hidden = tags.length === 0;
  const folderLine = _vlmEl('picFolderLine');
  folderLine.textContent = folder ? '📁 ' + folder : '';
  folderLine.hidden = !folder;
  _picImages(card, _vlmOwn(meta, 'packId'), artist);

  _picCancelHide(card);
  card.hidden = false;
  cancelAnimationFrame(_picShowFrame);
  // Shown on the next frame, so that the opening runs its transition from the hidden state.
  _picShowFrame = requestAnimationFrame(() => {
    _picShowFrame = 0;
    if (_picCurrentName === null) return;
    card.classList.add('pic-visible');
    const apply = _vlmEl('picApplyBtn');
    if (apply) apply.focus();
  });
}

// Closes the card: it fades out and is hidden when its transition ends. A card closed before its
// opening was ever drawn, or without transitions (reduced motion), has none to wait for.
function _closePresetCard() {
  const card = _vlmEl('presetInfoCard');
  _picCurrentName = null;
  cancelAnimationFrame(_picShowFrame);
  _picShowFrame = 0;
  if (!card || card.hidden) return;
  _picCancelHide(card);
  card.classList.remove('pic-visible');
  const fading = card.getAnimations().some((a) => a.effect && a.effect.target === card);
  if (!fading) {
    card.hidden = true;
    return;
  }
  _picHideHandler = (e) => {
    if (e.target !== card) return;
    _picCancelHide(card);
    if (!card.classList.contains('pic-visible')) card.hidden = true;
  };
  card.addEventListener('transitionend', _picHideHandler);
  card.addEventListener('transitioncancel', _picHideHandler);
}

function _picApply() {
  const name = _picCurrentName;
  _closePresetCard();
  if (name !== null) Promise.resolve(loadCustomPreset(name)).catch((err) => console.error('[VLM] preset load:', err));
}

function _picInstall() {
  const card = _vlmEl('presetInfoCard');
  if (!card) return;
  _vlmEl('picApplyBtn').addEventListener('click', _picApply);
  _vlmEl('picCancelBtn').addEventListener('click', _closePresetCard);
  _vlmEl('picCloseBtn').addEventListener('click', _closePresetCard);
  // A click on the backdrop around the box closes the card, as it does for the other cards.
  card.addEventListener('click', (e) => { if (e.target === card) _closePresetCard(); });
  // Escape closes this card before the Presets & Batch card under it; a dialog above it goes first.
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented || _picCurrentName === null) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    _closePresetCard();
  }, true);
}

document.addEventListener('DOMContentLoaded', _picInstall);
