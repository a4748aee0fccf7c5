// One slicer slot rendered for export: the slot alone from the cached wet render, at the level the
// result plays at (Match Level, wet gain, Safe Mode, output gain) and through the Master Dynamics
// when they are on. The names the slice files and kits are saved under.

// The level factor of slice exports. The gain envelope follows the timeline, not rearranged slots,
// so it stays out; so does the Master EQ.
function _sliceExportGain() {
  const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 1);
  const match = _matchLevelEnabled ? num(_lastRmsGain) : 1;
  return match * num(_wetGainLinear) * num(_lastSafeGain) * Math.pow(10, _exportOutputGainDb() / 20);
}

// Slot k as {L, R, sr, numSamples}, or null without a cache or for a slot out of range. `kitIndex`
// (a number) marks a slot rendered for a kit, which only changes what a failed bake logs.
async function _renderSliceBuffer(slot, kitIndex) {
  const out = _posmapRenderSlot(slot);
  if (!out) return null;
  const gain = _sliceExportGain();
  if (gain !== 1) {
    const n = out.numSamples;
    const ex = _vlmCoreExports();
    vlmWithAllocations((take) => {
      const L = take(vlmPutF32(out.L));
      const R = take(vlmPutF32(out.R));
      ex.vlm_render_scale(L, R, n, gain);
      out.L = vlmGetF32(L, n);
      out.R = vlmGetF32(R, n);
    });
  }
  if (_mdynIsActive()) {
    try {
      const buffer = new AudioBuffer({ numberOfChannels: 2, length: Math.max(1, out.numSamples), sampleRate: out.sr });
      buffer.copyToChannel(out.L, 0);
      buffer.copyToChannel(out.R, 1);
      const baked = await _dynBakeOffline(buffer);
      if (baked && baked !== buffer) {
        out.L = baked.getChannelData(0).slice(0, out.numSamples);
        out.R = baked.getChannelData(baked.numberOfChannels > 1 ? 1 : 0).slice(0, out.numSamples);
      }
    } catch (err) {
      if (typeof kitIndex === 'number') console.error('[Dynamics slicer export] slice', kitIndex, err);
      else console.error('[Dynamics slice export]', err);
    }
  }
  return out;
}

// A base that names files and the kit's folder: no path separators and no leading dots, so an
// archive entry can never climb out of the folder it is unpacked in.
function _kitSafeBase(text) {
  return String(text || '').replace(/[\\/]/g, '').replace(/^\.+/, '');
}

// The base of slice and kit file names: the export name field (cleaned as the WAV export cleans
// it), else the source file's name without its extension, else "slice" or "kit"; a kit whose base
// comes out empty is "slicer_kit".
function _sliceExportBase(forKit) {
  const field = document.getElementById('exportFilenameInput');
  let base = _exportCleanBase(field ? field.value : '');
  if (!base) base = _exportSourceBase() || (forKit ? 'kit' : 'slice');
  return _kitSafeBase(base) || (forKit ? 'slicer_kit' : 'slice');
}
