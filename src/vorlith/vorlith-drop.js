// Getting a sound into the view: the drop zone (click to import), "↺ CHANGE", and drops anywhere on
// the view. Drops go through the page's own drop route, but never open the editor's Timing & Sync
// card: the view asks for the tempo in its own step.

var VORLITH_DROP_SYNC_MS = 500;    // the sync looks again this long after a drop
var VORLITH_CHANGE_SYNC_MS = 800;  // ... and this long after CHANGE

// The native open dialog inside the host, the page's file input in a browser.
function _vorlithImport() {
  _openTimingCardAfterLoad = false;
  _importOnSectionClick();
}

function _vorlithChangeSample() {
  _bpmStepConfirmed = false;
  const process = document.getElementById('vorlithProcessBtn');
  if (process) process.classList.remove('processed');
  _vorlithImport();
  setTimeout(_syncAudioState, VORLITH_CHANGE_SYNC_MS);
}

function _vorlithDropAudio(file) {
  _openTimingCardAfterLoad = false;
  return ensureAudioContextRunning().finally(() => handleFileUpload(file));
}

function _vorlithMarkDragOver(on) {
  _vorlithSetClass(document.getElementById('vorlithDropZone'), 'drag-over', on);
}

// File drags over the view stay with the view; the editor's drop overlay underneath is not shown.
function _vorlithOnDragOver(e) {
  if (!_importIsFileDrag(e)) return;
  e.preventDefault();
  e.stopPropagation();
  if (e.type === 'dragover') e.dataTransfer.dropEffect = 'copy';
  _vorlithMarkDragOver(true);
}

function _vorlithOnDragLeave(e) {
  if (!_importIsFileDrag(e)) return;
  e.stopPropagation();
  const overlay = document.getElementById('vorlithOverlay');
  if (!e.relatedTarget || !overlay.contains(e.relatedTarget)) _vorlithMarkDragOver(false);
}

function _vorlithOnDrop(e) {
  if (!_importIsFileDrag(e)) return;
  e.preventDefault();
  e.stopPropagation();
  _vorlithMarkDragOver(false);
  const file = e.dataTransfer.files && e.dataTransfer.files[0];
  if (!file) return;
  _routeDroppedFile(file, null, _vorlithDropAudio).catch((err) => console.error('Drop failed:', err));
  setTimeout(_syncAudioState, VORLITH_DROP_SYNC_MS);
}

function _vorlithInstallDrop() {
  const zone = document.getElementById('vorlithDropZone');
  if (zone) {
    zone.addEventListener('click', _vorlithImport);
    zone.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        _vorlithImport();
      }
    });
  }
  const change = document.getElementById('vorlithChangeSampleBtn');
  if (change) change.addEventListener('click', _vorlithChangeSample);
  const overlay = document.getElementById('vorlithOverlay');
  if (overlay) {
    overlay.addEventListener('dragenter', _vorlithOnDragOver);
    overlay.addEventListener('dragover', _vorlithOnDragOver);
    overlay.addEventListener('dragleave', _vorlithOnDragLeave);
    overlay.addEventListener('drop', _vorlithOnDrop);
  }
}

document.addEventListener('DOMContentLoaded', _vorlithInstallDrop);
