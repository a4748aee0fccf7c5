// The spatial stage that runs after the chain: the "Spatial & Modulation" panel and the stage.
// It is not a layer (no power, no place in the chain) and runs on every render: width, auto-pan and
// modulation in the DSP core, on the wire in place.

var VLM_SPATIAL_LANES = ['width', 'spatialMove', 'modDepth', 'modRate']; // render arrays the stage reads
var VLM_SPATIAL_WAVES = ['sine', 'triangle', 'sawUp', 'sawDown', 'square', 'randHold']; // auto-pan waves, as the core numbers them

// ---- Panel ------------------------------------------------------------------------------------

// A synced choice's rate at the page's tempo, or the free slider's (fallback when unreadable).
function _spatialRateHz(syncId, sliderId, fallback) {
  const synced = vlmSyncRateHz(vlmChoice(syncId, 'free'));
  return synced === null ? vlmControlValue(sliderId, fallback) : synced;
}

function updateSpatialMoveDisplay() {
  vlmWriteRateLabels({ choice: vlmChoice('spatialMoveSync', 'free'), freeHz: vlmControlValue('spatialMoveRate', 0.5),
    valueId: 'spatialMoveRateValue', displayId: 'spatialMoveRateDisplay', buttonClass: 'spatial-sync-btn',
    syncedValue: null });
  vlmSetText('spatialMovePhaseValue', vlmControlValue('spatialMovePhase', 0) + '°');
}

function updateModRateDisplay() {
  vlmWriteRateLabels({ choice: vlmChoice('modRateSync', 'free'), freeHz: vlmControlValue('modRate', 1),
    valueId: 'modRateValue', displayId: 'modRateDisplay', buttonClass: 'mod-sync-btn' });
}

function setSpatialWave(wave) {
  vlmSetButtonGroup('spatialMoveWave', 'spatial-wave-btn', 'wave', wave);
}

function setSpatialSync(sync) {
  vlmSetButtonGroup('spatialMoveSync', 'spatial-sync-btn', 'sync', sync);
  vlmShowRow('spatialMoveRateRow', String(sync) === 'free');
  updateSpatialMoveDisplay();
}

function setModRateSync(sync) {
  vlmSetButtonGroup('modRateSync', 'mod-sync-btn', 'sync', sync);
  vlmShowRow('modRateSliderRow', String(sync) === 'free');
  updateModRateDisplay();
}

function _spatialValueDisplays() {
  if (!document.getElementById('stereoWidth')) return;
  vlmSetPercentLabels(['stereoWidth', 'spatialMove', 'modDepth']);
  updateSpatialMoveDisplay();
  updateModRateDisplay();
}

function _spatialInstallPanel() {
  vlmWireButtonGroup('spatial-wave-btn', 'wave', setSpatialWave);
  vlmWireButtonGroup('spatial-sync-btn', 'sync', setSpatialSync);
  vlmWireButtonGroup('mod-sync-btn', 'sync', setModRateSync);
  // The refresh does not listen to these two; their labels follow them here.
  for (const id of ['spatialMoveRate', 'spatialMovePhase']) {
    const el = document.getElementById(id);
    if (el) el.addEventListener('input', updateSpatialMoveDisplay);
  }
}

vlmRegisterValueDisplays(_spatialValueDisplays);
vlmPanelSetups.push(_spatialInstallPanel);

// ---- Render stage -----------------------------------------------------------------------------

// In place on the render's output pair, after the chain. At its neutral settings (width 100 %,
// movement and depth 0, none of them automated) it leaves the wire as it is without a core call.
async function applySpatialEffects(wire, sampleRate) {
  if (wire.n < 1) return;
  const context = {
    sampleRate,
    panRateHz: Math.max(0.001, _spatialRateHz('spatialMoveSync', 'spatialMoveRate', 0.5)),
    modRateHz: _spatialRateHz('modRateSync', 'modRate', 1),
  };
  const wave = vlmChoiceCode(VLM_SPATIAL_WAVES, 'spatialMoveWave');
  await vlmWithAllocationsAsync(async (take) => {
    const { job, lanes } = vlmEffectCoreArgs('spatial', take, context, VLM_SPATIAL_LANES);
    const neutral = vlmControlValue('stereoWidth', 100) === 100 && !lanes.width
      && !(vlmControlValue('spatialMove', 0) > 0) && !lanes.spatialMove
      && !(vlmControlValue('modDepth', 0) > 0) && !lanes.modDepth;
    if (!neutral) await vlmCoreRun('vlm_spatial_process', [...vlmJobPair(wire), ...job, wave, vlmRenderSeed >>> 0]);
  });
}
