// Start-up: init() runs its steps in order, each guarded on its own so that one failing step never
// stops the ones after it. Subsystems define the functions these steps call; a step whose
// subsystem is absent is skipped.

var vlmBooted = false;      // true once init() and the core load have finished (tests wait for it)
var vlmCoreLoadError = null; // the core's load failure, shown to the user and kept for diagnostics

function _vlmIsChildWindow() {
  return document.documentElement.classList.contains('vlm-child-window');
}

// Calls a page-wide function by name when it exists; returns its result.
function vlmCallIfDefined(name, ...args) {
  const fn = window[name];
  return typeof fn === 'function' ? fn(...args) : undefined;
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
  _vlmInitStep('setupModuleListDragAndDrop', () => vlmCallIfDefined('setupModuleListDragAndDrop'));
  _vlmInitStep('updateAllValueDisplays', () => vlmCallIfDefined('updateAllValueDisplays'));
  _vlmInitStep('_vlmInitStorage', () => {
    const started = vlmCallIfDefined('_vlmInitStorage');
    if (started && typeof started.then === 'function') {
      started.then(() => vlmCallIfDefined('_vlmAfterStorageLoaded')).catch((err) => console.error('_vlmInitStorage:', err));
    }
  });
  _vlmInitStep('drawPanelSignatures', () => vlmCallIfDefined('drawAllPanelSignatures'));
  _vlmInitStep('syncPanelOrder', () => { vlmCallIfDefined('syncPanelOrder'); vlmCallIfDefined('syncProcessDotStates'); });
  _vlmInitStep('initEditors', () => {
    vlmCallIfDefined('initAutomation');
    vlmCallIfDefined('initWaveformSeeking');
    vlmCallIfDefined('initExportNameField');
  });
  _vlmInitStep('resizeCanvases', () => vlmCallIfDefined('resizeWaveformCanvases'));
  _vlmInitStep('importClick', () => vlmCallIfDefined('setupWaveformImportClick'));
  if (main) _vlmInitStep('quitGuard', () => vlmCallIfDefined('installQuitGuard'));
  _vlmInitStep('reloadGuard', () => vlmCallIfDefined('installReloadGuard'));
  _vlmInitStep('audioKeepAlive', () => vlmCallIfDefined('installAudioResume'));
  _vlmInitStep('shortcuts', () => vlmCallIfDefined('installKeyboardShortcuts'));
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
