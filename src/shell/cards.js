// Floating cards: the parameter card (one effect panel), Signal Generator, Presets & Batch and
// Timing & Sync. A card never copies what it shows: it moves the live element into its content and
// puts it back where it was on closing, so every control keeps its state, listeners and id. A click
// on the dimmed backdrop closes a card, except when it ends a slider drag begun inside a card.

var _cardSliderDragging = false;  // a range control inside a card is held, and until 80 ms after its release
var _cardSliderTimer = 0;         // clears _cardSliderDragging after the release
var _cardLifted = {};             // overlay id -> { el, parent, next }: what the card shows and where it came from
var _paramCardKey = null;         // module key of the panel the parameter card shows, or null
var _paramCardWasCollapsed = false; // that panel carried panel-collapsed before it was lifted
var _paramCardWasInactive = false;  // ... and panel-inactive
var _CARD_SLIDER_RELEASE_MS = 80; // the release's click must not count as a click on the backdrop
var _CARD_DEFAULT_COLOR = [136, 68, 255];

// Parameter card title and colour (r, g, b) by module key.
var PARAM_CARD_MODULES = Object.freeze({
  reverb: ['Core Reverb', [255, 68, 34]], delay: ['Reverse Delay', [255, 136, 0]], granular: ['Granular', [255, 170, 0]],
  pitch: ['Pitch & Time', [255, 221, 0]], comb: ['Comb Filter', [102, 255, 0]], shimmer: ['Shimmer', [68, 255, 68]],
  distortion: ['Distortion', [0, 221, 136]], hypercomb: ['HyperComb', [68, 255, 238]], chorus: ['Chorus', [51, 221, 255]],
  ringmod: ['Ring Mod', [68, 153, 255]], vowelfilter: ['Vowel Filter', [119, 102, 255]], bodeshift: ['Bode Shift', [170, 68, 255]],
  filters: ['Filters', [136, 136, 136]], spectralfreeze: ['Spectral Freeze', [136, 68, 255]],
  spatial: ['Spatial & Modulation', [255, 68, 170]],
});

// The Presets & Batch card's tag for each module that is on.
var _moduleTagLabels = Object.freeze({
  reverb: 'Reverb', delay: 'Delay', granular: 'Granular', pitch: 'Pitch', comb: 'Comb', shimmer: 'Shimmer',
  distortion: 'Distortion', hypercomb: 'Hyper-Comb', chorus: 'Chorus', ringmod: 'Ring Mod', vowelfilter: 'Vowel Filter',
  bodeshift: 'Bode Shift', filters: 'Filters', spectralfreeze: 'Spectral Freeze',
});

// ---- common -------------------------------------------------------------------------------------

function _cardEl(id) { return document.getElementById(id); }

function _cardIsOpen(overlayId) {
  const overlay = _cardEl(overlayId);
  return !!(overlay && overlay.classList.contains('open'));
}

function _cardShow(overlayId, bodyClass, shown) {
  const overlay = _cardEl(overlayId);
  if (overlay) overlay.classList.toggle('open', shown);
  document.body.classList.toggle(bodyClass, shown);
}

// Moves el into the card's content, remembering its place.
function _cardLift(overlayId, el, content) {
  _cardLifted[overlayId] = { el, parent: el.parentNode, next: el.nextSibling };
  content.appendChild(el);
}

// Puts the lifted element back before its remembered sibling. When that sibling has moved away
// meanwhile (the effect panels are laid out again whenever the chain order changes), the element
// goes to the end of its remembered parent, and an effect panel then takes its place in the chain
// order again. Returns the element, or null when nothing was lifted.
function _cardPutBack(overlayId) {
  const lifted = _cardLifted[overlayId];
  if (!lifted) return null;
  delete _cardLifted[overlayId];
  const { el, parent, next } = lifted;
  if (next && next.parentNode === parent) parent.insertBefore(el, next);
  else parent.appendChild(el);
  const grid = document.getElementById('effectsGrid');
  if (grid && grid.contains(el)) syncPanelOrder();
  return el;
}

// ---- parameter card -------------------------------------------------------------------------------

function _paramCardTitleOf(key) {
  const m = _vlmOwn(PARAM_CARD_MODULES, key);
  return m ? m[0] : String(key);
}

function _paramCardHasPower(key) {
  return VLM_LAYER_KEYS.includes(key);
}

function _syncParamCardPower(layer) {
  if (_paramCardKey === null || (layer !== undefined && layer !== _paramCardKey)) return;
  const sw = _cardEl('paramCardPowerSwitch');
  if (!sw) return;
  const on = !!layerStates[_paramCardKey];
  sw.classList.toggle('on', on);
  sw.setAttribute('aria-checked', on ? 'true' : 'false');
}

// Shows the whole panel: a collapsed or animating panel has its body hidden or sized inline.
function _paramCardUnfold(panel) {
  panel.classList.remove('panel-collapsed', 'panel-inactive', 'panel-body-animating');
  for (const body of panel.querySelectorAll(':scope > .panel-body')) {
    body.hidden = false;
    for (const prop of ['height', 'opacity', 'overflow', 'display']) body.style.removeProperty(prop);
  }
}

function openParamCard(key) {
  const overlay = _cardEl('paramCardOverlay');
  const content = _cardEl('paramCardContent');
  if (!overlay || !content) return false;
  if (_paramCardKey !== null) _paramCardPutBack();
  const panel = [...document.querySelectorAll('.control-panel[data-process]')].find((p) => p.dataset.process === key);
  if (!panel) return false;
  _paramCardWasCollapsed = panel.classList.contains('panel-collapsed');
  _paramCardWasInactive = panel.classList.contains('panel-inactive');
  content.replaceChildren();
  _cardLift('paramCardOverlay', panel, content);
  _paramCardUnfold(panel);
  _paramCardKey = key;

  const title = _paramCardTitleOf(key);
  _cardEl('paramCardTitle').textContent = title;
  _cardEl('paramCardPowerLabel').textContent = title + ' Active';
  _cardEl('paramCardPowerRow').hidden = !_paramCardHasPower(key);
  const m = _vlmOwn(PARAM_CARD_MODULES, key);
  overlay.style.setProperty('--card-color', 'rgb(' + (m ? m[1] : _CARD_DEFAULT_COLOR).join(', ') + ')');
  _syncParamCardPower();
  _syncCombFreqBtnState();
  _syncPitchBtnState();
  _cardShow('paramCardOverlay', 'param-card-open', true);
  return true;
}

// The panel goes back folded as it was, and marked inactive when its module is off now (a module
// without power keeps the mark it had).
function _paramCardPutBack() {
  const key = _paramCardKey;
  _paramCardKey = null;
  const panel = _cardPutBack('paramCardOverlay');
  if (!panel) return;
  if (_paramCardWasCollapsed) panel.classList.add('panel-collapsed');
  const inactive = _paramCardHasPower(key) ? !layerStates[key] : _paramCardWasInactive;
  panel.classList.toggle('panel-inactive', inactive);
}

function closeParamCard() {
  _paramCardPutBack();
  _cardShow('paramCardOverlay', 'param-card-open', false);
}

function toggleParamCardPower() {
  if (_paramCardKey !== null && _paramCardHasPower(_paramCardKey)) toggleLayer(_paramCardKey);
}

// ---- the pane cards -------------------------------------------------------------------------------

// Opens a card on a pane of the page; false when the pane does not exist.
function _cardOpenPane(overlayId, contentId, paneId, bodyClass) {
  const pane = _cardEl(paneId);
  const content = _cardEl(contentId);
  if (!pane || !content) return false;
  if (!_cardLifted[overlayId]) _cardLift(overlayId, pane, content);
  _cardShow(overlayId, bodyClass, true);
  return true;
}

function _cardClosePane(overlayId, bodyClass) {
  _cardPutBack(overlayId);
  _cardShow(overlayId, bodyClass, false);
}

function _openSigGenCard() {
  return _cardOpenPane('siggenCardOverlay', 'siggenCardContent', 'topPane-siggen', 'siggen-card-open');
}

function _closeSigGenCard() {
  _cardClosePane('siggenCardOverlay', 'siggen-card-open');
}

// The labels of the modules that are on, in module order, then "Pos Remapper" when it is on.
function _presetsCardTags() {
  const tags = VLM_LAYER_KEYS.filter((key) => layerStates[key]).map((key) => _moduleTagLabels[key]);
  if (typeof _posMapEnabled !== 'undefined' && _posMapEnabled) tags.push('Pos Remapper');
  return tags.join(', ');
}

function _openPresetsCard() {
  if (!_cardOpenPane('presetsCardOverlay', 'presetsCardContent', 'topPane-presets-batch', 'presets-card-open')) return false;
  loadCustomPresetsList();
  const tags = _cardEl('presetTags');
  if (tags && tags.value.trim() === '') tags.value = _presetsCardTags();
  return true;
}

function _closePresetsCard() {
  _cardClosePane('presetsCardOverlay', 'presets-card-open');
}

// The generator card goes first, so that its pane is back in place.
function _openTimingCard() {
  if (_cardIsOpen('siggenCardOverlay')) _closeSigGenCard();
  return _cardOpenPane('timingCardOverlay', 'timingCardContent', 'timingSyncCol', 'timing-card-open');
}

function _closeTimingCard() {
  _cardClosePane('timingCardOverlay', 'timing-card-open');
}

// ---- set-up -------------------------------------------------------------------------------------

// Each card: its overlay, its close button, its close function, and whether its Escape is the
// page's shortcut handler's (which clears a selection first); the parameter card closes itself.
var _CARD_CLOSERS = [
  ['paramCardOverlay', 'paramCardClose', closeParamCard, false],
  ['presetsCardOverlay', 'presetsCardClose', _closePresetsCard, true],
  ['siggenCardOverlay', 'siggenCardClose', _closeSigGenCard, true],
  ['timingCardOverlay', 'timingCardClose', _closeTimingCard, true],
];

function _cardOnPointerDown(e) {
  const target = e.target;
  if (!(target instanceof HTMLInputElement) || target.type !== 'range') return;
  if (!target.closest('.card-content, .itc-content')) return;
  clearTimeout(_cardSliderTimer);
  _cardSliderDragging = true;
}

function _cardOnPointerUp() {
  if (!_cardSliderDragging) return;
  clearTimeout(_cardSliderTimer);
  _cardSliderTimer = setTimeout(() => { _cardSliderDragging = false; }, _CARD_SLIDER_RELEASE_MS);
}

// Escape closes the parameter card; an open pane card before it in the list leaves the key to the
// shortcut handler. A dialog or the preferences above a card are closed first.
function _cardOnKeydown(e) {
  if (e.key !== 'Escape' || document.querySelector('#adModal-overlay.active, #prefsOverlay.open')) return;
  for (const [overlayId, , close, byShortcuts] of _CARD_CLOSERS) {
    if (!_cardIsOpen(overlayId)) continue;
    if (byShortcuts) return;
    e.preventDefault();
    e.stopPropagation();
    close();
    return;
  }
}

function _cardInstall() {
  for (const [overlayId, closeId, close] of _CARD_CLOSERS) {
    const overlay = _cardEl(overlayId);
    if (!overlay) continue;
    overlay.addEventListener('click', (e) => {
      if (e.target === overlay && !_cardSliderDragging) close();
    });
    const btn = _cardEl(closeId);
    if (btn) btn.addEventListener('click', close);
  }
  const powerRow = _cardEl('paramCardPowerRow');
  if (powerRow) powerRow.addEventListener('click', toggleParamCardPower);
  document.addEventListener('pointerdown', _cardOnPointerDown, true);
  window.addEventListener('pointerup', _cardOnPointerUp, true);
  window.addEventListener('pointercancel', _cardOnPointerUp, true);
  window.addEventListener('keydown', _cardOnKeydown, true);
}

document.addEventListener('DOMContentLoaded', _cardInstall);
