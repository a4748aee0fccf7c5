// Start-up: init() runs its steps in order, each guarded on its own so that one failing step never
// stops the ones after it. Subsystems define the functions these steps call.

var vlmBooted = false;      // true once init() and the core load have finished (tests wait for it)
var vlmCoreLoadError = null; // the core's load failure, shown to the user and kept for diagnostics
var VLM_VORLITH_OPEN_DELAY_MS = 400;  // the Vorlith view opens this long after the library has loaded

function _vlmIsChildWindow() {
  return document.documentElement.classList.contains('vlm-child-window');
}

function _vlmInitStep(label, fn) {
  try {
    fn();
  } catch (err) {
    console.error(label + ':', err);
  }
}

// Registered by later scripts for the part of start-up that runs after init() (the main script's tail).
var vlmAfterInit = [];

function init() {
  const main = !_vlmIsChildWindow();
  _vlmInitStep('legacyEnvelopes', () => {
    window.combEnvelope = [{ x: 0, y: 0.5 }, { x: 0.5, y: 1 }, { x: 1, y: 0.2 }];
    window.pitchEnvelope = [{ x: 0, y: 0.5 }, { x: 0.5, y: 0.5 }, { x: 1, y: 0.5 }];
    window.timeStretchEnvelope = [{ x: 0, y: 0.5 }, { x: 0.5, y: 0.5 }, { x: 1, y: 0.5 }];
  });
  try { initAudioContext(); } catch (e) { /* created again at the first gesture */ }
  _vlmInitStep('setupEventListeners', () => setupEventListeners());
  _vlmInitStep('setupEffectPanelListeners', () => setupEffectPanelListeners());
  _vlmInitStep('setupModuleListDragAndDrop', () => setupModuleListDragAndDrop());
  _vlmInitStep('updateAllValueDisplays', () => updateAllValueDisplays());
  _vlmInitStep('_vlmInitStorage', () => {
    const started = _vlmInitStorage();
    if (started && typeof started.then === 'function') {
      started.then(_vlmAfterStorage).catch((err) => console.error('_vlmInitStorage:', err));
    }
  });
  _vlmInitStep('drawPanelSignatures', () => _vlmDrawPanelSignatures());
  _vlmInitStep('syncPanelOrder', () => { syncPanelOrder(); syncProcessDotStates(); });
  _vlmInitStep('initAutomation failed', () => initAutomation());
  _vlmInitStep('initPosMap', () => {
    initPosMap();
    drawPosMapCanvas();
  });
  _vlmInitStep('initWaveformSeeking', () => initWaveformSeeking());
  _vlmInitStep('initTopDrawer', () => initTopDrawer());
  _vlmInitStep('initSliderTooltips', () => initSliderTooltips());
  _vlmInitStep('initSliderDirectEntry', () => initSliderDirectEntry());
  _vlmInitStep('initParamTooltips', () => initParamTooltips());
  if (main) _vlmInitStep('collapsePanels', () => collapsePanelsAtStart());
  _vlmInitStep('resizeCanvases', () => {
    for (const id of ['waveformOriginal', 'waveformProcessed']) {
      const canvas = document.getElementById(id);
      if (canvas) resizeCanvasToDisplaySize(canvas, canvas.getContext('2d'));
    }
  });
  _vlmInitStep('waveformDisplay', () => _wfInitDisplay());
  _vlmInitStep('importClick', () => setupWaveformImportClick());
  if (main) _vlmInitStep('quitGuard', () => installQuitGuard());
  _vlmInitStep('recovery', () => _recoveryInstall());
  if (main) _vlmInitStep('reloadGuard', () => installReloadGuard());
  _vlmInitStep('audioKeepAlive', () => installAudioResume());
  _vlmInitStep('keyboardShortcuts', () => installKeyboardShortcuts());
  _vlmInitStep('panelCollapse', () => initPanelCollapse());
  _vlmInitStep('fileHint', () => _vlmShowFileHint());
  _vlmInitStep('panelPresets', () => _panelPresetRenderAll());
}

// A plain browser that opened the page from a file may refuse to read audio: say so where the
// supported formats are listed.
function _vlmShowFileHint() {
  if (isHost || location.protocol !== 'file:') return;
  const line = document.getElementById('uploadFormats');
  if (!line) return;
  const hint = document.createElement('span');
  hint.className = 'upload-formats-hint';
  hint.textContent = ' · Opened from a file: for reliable loading, serve this folder from a local web server and open the page from there.';
  line.appendChild(hint);
}

// In the main window with the preference vorlithDefault set, the Vorlith view opens as a click on
// its button opens it, once the library has loaded.
function _vlmOpenVorlithAtStart() {
  if (_vlmIsChildWindow() || typeof _VLMPrefs === 'undefined' || !_VLMPrefs.get('vorlithDefault')) return;
  setTimeout(() => {
    const toggle = document.getElementById('vorlithModeToggle');
    if (toggle) toggle.click();
  }, VLM_VORLITH_OPEN_DELAY_MS);
}

// Once the library storage has loaded: the one-time preset migration, the preset browser, the
// built-in library, then the Vorlith view when it opens at start-up.
function _vlmAfterStorage() {
  _vlmInitStep('_migratePresetCurves', () => _migratePresetCurves());
  _vlmInitStep('loadCustomPresetsList failed', () => loadCustomPresetsList());
  _vlmInitStep('_fetchBuiltinPresets', () => {
    _fetchBuiltinPresets().catch((err) => console.error('_fetchBuiltinPresets:', err));
  });
  _vlmInitStep('vorlithDefault', () => _vlmOpenVorlithAtStart());
}

async function _vlmBoot() {
  init();
  for (const fn of vlmAfterInit) _vlmInitStep('afterInit', fn);
  try {
    await vlmCoreLoad();
  } catch (err) {
    vlmCoreLoadError = err;
    console.error('DSP core:', err);
  }
  vlmBooted = true;
  performance.mark('vlm-booted');
  document.dispatchEvent(new Event('vlm-booted'));
}

_vlmBoot();
