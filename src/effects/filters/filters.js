// The filters layer: the "Filtering & Color" panel, the cutoff conversions and the render stage.
// The cutoff sliders move in logarithmic units (0..1000 for 20 Hz..20 kHz); everything else reads
// and writes the cutoffs in Hz through _filtHz and _setFiltHz, which keep an exact Hz value (from a
// preset, a project or a reset) in the slider's data-hz for as long as the slider sits where it put it.

var VLM_FILTERS_LANES = ['hpf', 'lpf', 'hpfResonance', 'lpfResonance', 'filterStereoSpread', 'filterSweep']; // render arrays the stage reads
var _FILT_MISSING_HZ = { hpf: 20, lpf: 20000 };          // cutoff of a filter whose slider is not on the page, Hz
var _FILT_SWEEP_TARGETS = ['both', 'hpf', 'lpf'];       // sweep targets, in the core's numbering
var _FILT_SWEEP_SHAPES = ['log', 'lin', 'quad', 'cubic', 'scurve']; // sweep shapes, in the core's numbering (quad otherwise)

// ---- Cutoff conversions -----------------------------------------------------------------------

// Slider units (0..1000) to whole Hz: 20 x 1000^(v / 1000).
function _filtUnitsToHz(v) {
  return Math.round(20 * Math.pow(1000, v / 1000));
}

// Hz to the nearest slider unit, 0..1000.
function _filtHzToUnits(hz) {
  const units = Math.round((1000 * Math.log(Math.max(20, hz) / 20)) / Math.log(1000));
  return Math.min(1000, Math.max(0, units));
}

function _filtExactHz(text) {
  const hz = Number(text);
  return Number.isFinite(hz) && hz > 0 ? hz : null;
}

// The cutoff of "hpf" or "lpf" in Hz: the exact value kept beside the slider while the slider still
// sits on its unit, otherwise the slider's own value; the filter's open end when the control is
// missing or holds no number.
function _filtHz(id) {
  const el = document.getElementById(id);
  if (!el) return _FILT_MISSING_HZ[id];
  const units = parseFloat(el.value);
  if (!Number.isFinite(units)) return _FILT_MISSING_HZ[id];
  const exact = _filtExactHz(el.dataset.hz);
  if (exact !== null && _filtHzToUnits(exact) === Math.round(units)) return exact;
  return _filtUnitsToHz(units);
}

// Sets a cutoff in Hz: kept exactly, the slider moved to the unit it maps to. Anything but a
// positive number is ignored.
function _setFiltHz(id, hz) {
  const el = document.getElementById(id);
  if (!el || typeof hz !== 'number' || _filtExactHz(hz) === null) return;
  el.dataset.hz = String(hz);
  el.value = String(_filtHzToUnits(hz));
}

// ---- Panel ------------------------------------------------------------------------------------

function _filtCutoffLabels() {
  vlmSetText('hpfValue', Math.round(_filtHz('hpf')) + ' Hz');
  const lpf = _filtHz('lpf');
  vlmSetText('lpfValue', vlmHzLabel(lpf));
}

function updateFilterDisplay() {
  vlmSetPercentLabels(['hpfResonance', 'lpfResonance']);
  _drawFiltersSig();
}

// The sweep oscillator's rate in its two labels: "Off" / "–", the free rate, or the synced button's
// text with the rate at the current tempo.
function updateSweepDisplay() {
  vlmWriteRateLabels({ choice: vlmChoice('sweepOscSync', 'off'), freeHz: vlmControlValue('sweepOscRate', 0.5),
    valueId: 'sweepOscRateValue', displayId: 'sweepOscDisplay', buttonClass: 'sweep-osc-btn', attr: 'osc',
    syncedValue: 'label', off: ['–', 'Off'] });
}

function setSweepDirection(value) {
  vlmSetButtonGroup('sweepDirection', 'sweep-dir-btn', 'dir', value);
}

function setSweepTarget(value) {
  vlmSetButtonGroup('sweepTarget', 'sweep-tgt-btn', 'tgt', value);
}

function setSweepShape(value) {
  vlmSetButtonGroup('sweepShape', 'sweep-shp-btn', 'shp', value);
}

// The rate row stays visible for synced choices too (it shows the synced rate); only Off hides it.
function setSweepOscSync(value) {
  vlmSetButtonGroup('sweepOscSync', 'sweep-osc-btn', 'osc', value);
  vlmShowRow('sweepOscRateRow', String(value) !== 'off');
  updateSweepDisplay();
}

function _filtersValueDisplays() {
  if (!document.getElementById('hpf')) return;
  _filtCutoffLabels();
  vlmSetPercentLabels(['hpfResonance', 'lpfResonance', 'filterStereoSpread', 'filterSweep']);
  updateSweepDisplay();
}

// The sliders outside the framework's refresh list write their own labels.
function _filtersInstallPanel() {
  const onInput = (id, fn) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener('input', fn);
  };
  onInput('hpfResonance', updateFilterDisplay);
  onInput('lpfResonance', updateFilterDisplay);
  onInput('filterStereoSpread', () => vlmSetPercentLabels(['filterStereoSpread']));
  onInput('sweepOscRate', updateSweepDisplay);
  vlmWireButtonGroup('sweep-dir-btn', 'dir', setSweepDirection);
  vlmWireButtonGroup('sweep-tgt-btn', 'tgt', setSweepTarget);
  vlmWireButtonGroup('sweep-shp-btn', 'shp', setSweepShape);
  vlmWireButtonGroup('sweep-osc-btn', 'osc', setSweepOscSync);
}

vlmRegisterValueDisplays(_filtersValueDisplays);
vlmPanelSetups.push(_filtersInstallPanel);

// ---- Render stage -----------------------------------------------------------------------------

// The oscillator's rate in Hz, 0 without one: Free reads the Rate slider, a beat count follows the
// tempo.
function _filtOscRateHz() {
  const choice = vlmChoice('sweepOscSync', 'off');
  if (choice === 'free') return vlmControlValue('sweepOscRate', 0.5);
  return vlmSyncRateHz(choice) || 0;
}

// The layer's stage, in place on the wire and fully wet.
async function applyFilters(wire, sampleRate) {
  const context = { sampleRate, hpfHz: _filtHz('hpf'), lpfHz: _filtHz('lpf'), sweepOscHz: _filtOscRateHz() };
  const direction = vlmChoice('sweepDirection', 'in') === 'out' ? 1 : 0;
  const target = vlmChoiceCode(_FILT_SWEEP_TARGETS, 'sweepTarget');
  const shape = vlmChoiceCode(_FILT_SWEEP_SHAPES, 'sweepShape', 'quad');
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('filters', take, context, VLM_FILTERS_LANES);
    await vlmCoreRun('vlm_filters_process', [...vlmJobPair(wire), ...job, direction, target, shape]);
  });
}

// ---- Signature --------------------------------------------------------------------------------

var VLM_FILTERS_SIG_FILL = [160, 160, 160];
var VLM_FILTERS_SIG_LINE = 'rgba(195,195,195,0.72)';
var VLM_FILTERS_SIG_TICK = 'rgba(195,195,195,0.45)';

// The pass band on a log axis from 20 Hz to 20 kHz: both filters' slopes, each resonance a bump at
// its cutoff, the band shaded between the cutoffs and dashed ticks at the cutoffs inside the range.
function _drawFiltersSig() {
  const sig = vlmSigCanvas('filtersSig');
  if (!sig) return;
  const { ctx, W, H } = sig;
  const hpf = _filtHz('hpf');
  const lpf = _filtHz('lpf');
  const hpfRes = vlmControlValue('hpfResonance', 0) / 100;
  const lpfRes = vlmControlValue('lpfResonance', 0) / 100;
  const bump = (f, fc) => 0.55 * Math.exp(-0.5 * Math.pow((Math.log10(f) - Math.log10(fc)) / 0.12, 2));
  const band = vlmSigColumns(W, (t, x) => {
    const f = vlmSigLogFreq(x, 20, 20000, W);
    const gain = 1 / Math.sqrt(1 + Math.pow(hpf / f, 4)) / Math.sqrt(1 + Math.pow(f / lpf, 4)) +
      hpfRes * bump(f, hpf) + lpfRes * bump(f, lpf);
    return H - Math.min(1.5, Math.max(0, gain)) * 0.78 * H;
  });
  const hpfX = vlmSigLogX(hpf, 20, 20000, W);
  const lpfX = vlmSigLogX(lpf, 20, 20000, W);
  const stop = (x) => Math.min(1, Math.max(0, x / W));
  const clear = vlmSigRgba(VLM_FILTERS_SIG_FILL, 0);
  vlmSigFillToBottom(ctx, band, H, vlmSigGradient(ctx, 0, 0, W, 0, [[stop(hpfX - 0.05 * W), clear],
    [stop((hpfX + lpfX) / 2), vlmSigRgba(VLM_FILTERS_SIG_FILL, 0.38)], [stop(lpfX + 0.05 * W), clear]]));
  vlmSigStroke(ctx, band, 1.5, VLM_FILTERS_SIG_LINE);
  ctx.setLineDash([2, 3]);
  if (hpf > 22) vlmSigStroke(ctx, [[hpfX, 0], [hpfX, H]], 1, VLM_FILTERS_SIG_TICK);
  if (lpf < 19000) vlmSigStroke(ctx, [[lpfX, 0], [lpfX, H]], 1, VLM_FILTERS_SIG_TICK);
  ctx.setLineDash([]);
}
