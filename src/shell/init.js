// Start-up: init() runs its steps in order, each guarded on its own so that one failing step never
// stops the ones after it. Subsystems define the functions these steps call; a step whose
// function is still to come (shell/later.js) is skipped.

var vlmBooted = false;      // true once init() and the core load have finished (tests wait for it)
var vlmCoreLoadError = null; // the core's load failure, shown to the user and kept for diagnostics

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
  try { vlmCallIfDefined('initAudioContext'); } catch (e) { /* created again at the first gesture */ }
  _vlmInitStep('setupEventListeners', () => vlmCallIfDefined('setupEventListeners'));
  _vlmInitStep('setupEffectPanelListeners', () => vlmCallIfDefined('setupEffectPanelListeners'));
  _vlmInitStep('setupModuleListDragAndDrop', () => setupModuleListDragAndDrop());
  _vlmInitStep('updateAllValueDisplays', () => vlmCallIfDefined('updateAllValueDisplays'));
  _vlmInitStep('_vlmInitStorage', () => {
    const started = vlmCallIfDefined('_vlmInitStorage');
    if (started && typeof started.then === 'function') {
      started.then(_vlmAfterStorage).catch((err) => console.error('_vlmInitStorage:', err));
    }
  });
  _vlmInitStep('drawPanelSignatures', () => _vlmDrawPanelSignatures());
  _vlmInitStep('syncPanelOrder', () => { syncPanelOrder(); syncProcessDotStates(); });
  _vlmInitStep('initEditors', () => {
    vlmCallIfDefined('initAutomation');
    vlmCallIfDefined('initWaveformSeeking');
  });
  _vlmInitStep('resizeCanvases', () => {
    for (const id of ['waveformOriginal', 'waveformProcessed']) {
      const canvas = document.getElementById(id);
      if (canvas) vlmCallIfDefined('resizeCanvasToDisplaySize', canvas, canvas.getContext('2d'));
    }
  });
  _vlmInitStep('importClick', () => vlmCallIfDefined('setupWaveformImportClick'));
  if (main) _vlmInitStep('quitGuard', () => vlmCallIfDefined('installQuitGuard'));
  _vlmInitStep('recovery', () => _recoveryInstall());
  _vlmInitStep('reloadGuard', () => vlmCallIfDefined('installReloadGuard'));
  _vlmInitStep('audioKeepAlive', () => vlmCallIfDefined('installAudioResume'));
}

// Once the library storage has loaded: the one-time preset migration, the preset browser, then
// the built-in library.
function _vlmAfterStorage() {
  _vlmInitStep('_migratePresetCurves', () => vlmCallIfDefined('_migratePresetCurves'));
  _vlmInitStep('loadCustomPresetsList failed', () => vlmCallIfDefined('loadCustomPresetsList'));
  _vlmInitStep('_fetchBuiltinPresets', () => {
    const loading = vlmCallIfDefined('_fetchBuiltinPresets');
    if (loading && typeof loading.then === 'function') loading.catch((err) => console.error('_fetchBuiltinPresets:', err));
  });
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
  document.dispatchEvent(new Event('vlm-booted'));
}

_vlmBoot();
