// Opening and closing the Vorlith view, its toggle in the menu bar, and the view's master frame
// loop. The editor's container is skipped for rendering while the view is open; the panels that
// must open above the view live directly in the body for that reason.

var _vorlithFrameId = 0;          // the master frame loop's pending frame, 0 when none
var _vorlithCloseToken = 0;       // which close a finishing transition or timer belongs to
var _VORLITH_CLOSE_SLACK_MS = 80; // a close finishes this long after the fade when no transition ends it

// Moved to the body when the page starts, so that hiding the editor's container never hides them.
var VORLITH_BODY_ELEMENTS = Object.freeze(['vorlithOverlay', 'masterDynBackdrop', 'masterDynPanel',
  'masterEQBackdrop', 'masterEQPanel', 'meqModPopover', 'meqPresetMenu', 'prefsOverlay',
  'vorlithMacroAssign', 'vorlithPackDropdownMenu']);

function _vorlithMoveToBody() {
  for (const id of VORLITH_BODY_ELEMENTS) {
    const el = document.getElementById(id);
    if (el && el.parentElement !== document.body) document.body.appendChild(el);
  }
}

function _vorlithShowToggle(open) {
  const toggle = document.getElementById('vorlithModeToggle');
  if (toggle) toggle.classList.toggle('vorlith-active', open);
  const label = document.getElementById('vorlithToggleLabel');
  if (label) label.textContent = open ? 'Advanced Mode' : 'Vorlith Mode';
}

// The floating Master Dynamics panel keeps its meter running over the view.
function _vorlithDynPanelOpen() {
  return typeof masterDynState !== 'undefined' && !!masterDynState.open;
}

function _openVorlith() {
  const overlay = document.getElementById('vorlithOverlay');
  if (!overlay || _vorlithOpen) return;
  _vorlithOpen = true;
  _vorlithCloseToken++;
  document.body.classList.add('vorlith-panels-lifted', 'vorlith-container-hidden');
  overlay.classList.add('vorlith-animating');
  requestAnimationFrame(() => {
    if (_vorlithOpen) overlay.classList.add('vorlith-visible');
  });
  _vorlithShowToggle(true);
  _vorlithRebuildChips();
  _refreshPresetList();
  _syncAudioState();
  _initGL();
  _vorlithPaintBackground();
  _vorlithStartFrames();
  _cymaticsStart();
  _vorlithAuroraStart();
  if (!_vorlithDynPanelOpen()) _mdynStopMeter();
}

function _closeVorlith() {
  const overlay = document.getElementById('vorlithOverlay');
  if (!overlay || !_vorlithOpen) return;
  _vorlithOpen = false;
  overlay.classList.remove('vorlith-visible');
  document.body.classList.remove('vorlith-container-hidden');
  _vorlithShowToggle(false);
  _vorlithFinishCloseAfterFade(overlay);
  const tip = document.getElementById('sliderTooltip');
  if (tip) tip.classList.remove('visible');
  _vorlithStopFrames();
  _cymaticsStop();
  _vorlithAuroraStop();
  _mdynStartMeter();
  _vorlithClearPanels();
  for (const id of ['vorlithWaveToolRow', 'vorlithMacroRow']) {
    const row = document.getElementById(id);
    if (row) row.hidden = true;
  }
}

// The close ends when the view's opacity transition ends, or after the fade time when none
// arrives (reduced motion, a close before the fade began). Either does nothing once the view has
// been opened again.
function _vorlithFinishCloseAfterFade(overlay) {
  const token = ++_vorlithCloseToken;
  const finish = () => {
    overlay.removeEventListener('transitionend', onEnd);
    clearTimeout(timer);
    if (_vorlithOpen || token !== _vorlithCloseToken) return;
    overlay.classList.remove('vorlith-animating');
    document.body.classList.remove('vorlith-panels-lifted');
  };
  const onEnd = (e) => {
    if (e.target === overlay && e.propertyName === 'opacity') finish();
  };
  overlay.addEventListener('transitionend', onEnd);
  const timer = setTimeout(finish, VORLITH_FADE_MS + _VORLITH_CLOSE_SLACK_MS);
}

function _vorlithToggle() {
  if (_vorlithOpen) _closeVorlith();
  else _openVorlith();
}

// ---- the master frame loop (its frame is in vorlith-frame.js) -------------------------------------

function _vorlithStartFrames() {
  _vorlithStopFrames();
  _vorlithFrameState.prevMs = 0;
  if (!document.hidden) _vorlithFrameId = requestAnimationFrame(_vorlithFrame);
}

function _vorlithStopFrames() {
  if (_vorlithFrameId) cancelAnimationFrame(_vorlithFrameId);
  _vorlithFrameId = 0;
}

function _vorlithInstallShell() {
  _vorlithMoveToBody();
  const toggle = document.getElementById('vorlithModeToggle');
  if (toggle) toggle.addEventListener('click', _vorlithToggle);
  const exit = document.getElementById('vorlithExitBtn');
  if (exit) exit.addEventListener('click', _closeVorlith);
  document.addEventListener('visibilitychange', () => {
    if (_vorlithOpen && !document.hidden && !_vorlithFrameId) _vorlithStartFrames();
  });
}

document.addEventListener('DOMContentLoaded', _vorlithInstallShell);
