// Effect-panel framework: the one refresh of every value label and panel drawing, module power,
// the page's single tempo, the render-length setters of the Timing & Sync column, the note-value
// setters and the reverse delay's filter pole state. Effects read their controls when the render
// runs; this file only keeps controls, labels and power states consistent.

var _delayFilterPoles = 2;          // reverse delay filter slope: 1, 2 or 4 poles
var _vlmValueDisplayHooks = [];     // functions that rewrite a panel's value labels (vlmRegisterValueDisplays)
var vlmPanelSetups = [];            // functions that install a panel's listeners once at start-up
var _vlmRefreshHold = 0;            // depth of vlmHoldRefreshes calls in progress
var _vlmRefreshMissed = false;      // a refresh was asked for while they were held
var VLM_BPM_MIN = 60;               // tempo range, bpm
var VLM_BPM_MAX = 300;
var VLM_BPM_PRESETS = [90, 96, 101.25, 108, 112.5, 120, 126, 135, 144, 150, 162, 168.75, 180, 192];
var VLM_SHIMMER_TOAST = '⚠ Shimmer is slow. Auto Process may lag with this module on';

// Note values in beats (one beat = 60 / bpm seconds).
var VLM_NOTE_BEATS = {
  '1/1': 4, '1/2': 2, '1/4': 1, '1/8': 0.5, '1/16': 0.25, '1/32': 0.125, '1/64': 0.0625, '1/128': 0.03125,
  '1/4T': 2 / 3, '1/8T': 1 / 3, '1/16T': 1 / 6, '1/4D': 1.5, '1/8D': 0.75, '1/16D': 0.375,
  '2/1': 8, '3/1': 12, '4/1': 16, '6/1': 24, '8/1': 32, '12/1': 48, '16/1': 64,
};

// Controls whose input events refresh the displays (a missing element is skipped).
var VLM_REFRESH_CONTROL_IDS = ['tailLength', 'silenceTail', 'decay', 'reverseBuild', 'buildShape', 'density',
  'preDelay', 'diffusion', 'reverbMod', 'highDamp', 'lowDamp', 'reverbMix', 'irLength', 'irAttack', 'irDecay',
  'irHiShelf', 'irLoShelf', 'siggenFreq', 'delayTime', 'feedback', 'pingPong', 'delayMix', 'delayHpf', 'delayHpfRes',
  'delayLpf', 'delayLpfRes', 'grainSize', 'grainDensity', 'grainRandom', 'grainReverse', 'grainPitchScatter',
  'grainPanSpread', 'grainSpray', 'granularMix', 'pitchShift', 'timeStretch', 'pitchMix', 'pitchGrainSize',
  'pitchOverlap', 'combFreq', 'combResonance', 'combFeedback', 'combMix', 'shimmerPitch', 'shimmerDecay',
  'shimmerDensity', 'shimmerFeedback', 'shimmerTilt', 'shimmerMix', 'hpf', 'lpf', 'filterSweep', 'distortion',
  'distortionTone', 'distortionGain', 'distortionMix', 'distortionDownsample', 'ultraFlangeDelay', 'ultraShiftDelay',
  'ultraShiftHz', 'ultraDispersion', 'ultraDispFreq', 'ultraResonance', 'ultraFeedback', 'ultraMix', 'hyperLfoRate',
  'hyperLfoAmtA', 'hyperLfoAmtB', 'hyperLfoPhase', 'hyperPathASpread', 'hyperPathBSpread', 'hyperCrossFb',
  'stereoWidth', 'spatialMove', 'modDepth', 'modRate', 'chorusRate', 'chorusDepth', 'chorusVoices', 'chorusWidth',
  'chorusPreDelay', 'chorusFeedback', 'chorusTone', 'chorusMix', 'ringFreq', 'ringLfoRate', 'ringLfoDepth', 'ringMix',
  'ringStereo', 'vowelPos', 'vowelFormantShift', 'vowelResonance', 'vowelFeedback', 'vowelStereoSpread', 'vowelMix',
  'masterVolume', 'originalMix'];

// ---- Pure helpers -----------------------------------------------------------------------------

function _vlmClampBpm(v) {
  return Math.min(VLM_BPM_MAX, Math.max(VLM_BPM_MIN, v));
}

function _delayLpfToHz(v) {
  return Math.round(100 * Math.pow(200, v / 1000));
}

function _vlmTailLabel(seconds, bpm) {
  if (seconds === 0) return 'None';
  return seconds.toFixed(3) + ' s (' + (seconds / (60 / bpm)).toFixed(2) + ' beats)';
}

function _vlmSilenceLabel(seconds, bpm) {
  return seconds.toFixed(3) + ' s (' + (seconds / (60 / bpm)).toFixed(1) + ' beats)';
}

// ---- Controls ---------------------------------------------------------------------------------

function _vlmFxEl(id) { return document.getElementById(id); }

// The control's number, or the fallback when it is missing or unreadable.
function vlmControlValue(id, fallback) {
  const el = _vlmFxEl(id);
  if (!el) return fallback;
  const v = parseFloat(el.value);
  return Number.isFinite(v) ? v : fallback;
}

function vlmSetText(id, text) {
  const el = _vlmFxEl(id);
  if (el) el.textContent = text;
}

// An element of the given class and text (as text, never markup: names come from files and users).
function vlmMakeEl(tag, cls, text) {
  const el = document.createElement(tag);
  if (cls) el.className = cls;
  if (text !== undefined) el.textContent = text;
  return el;
}

// A button of the given class, its text (as text, never markup), tooltip and click handler.
function vlmMakeButton(cls, text, title, onClick) {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = cls;
  btn.textContent = text;
  if (title) btn.title = title;
  if (onClick) btn.addEventListener('click', onClick);
  return btn;
}

// A frequency for a value label: one decimal in kHz from 1000 Hz up, else whole hertz ("80 Hz", "8.0 kHz").
function vlmHzLabel(hz) {
  return hz >= 1000 ? (hz / 1000).toFixed(1) + ' kHz' : Math.round(hz) + ' Hz';
}

// A whole-number value label with its sign shown when positive ("+12 st", "-7 st", "0 st").
function vlmSignedLabel(v, unit) {
  const n = Math.round(v);
  return (n > 0 ? '+' : '') + n + unit;
}

// Writes "<value>%" into the value label of each control that is on the page.
function vlmSetPercentLabels(ids) {
  for (const id of ids) {
    if (_vlmFxEl(id)) vlmSetText(id + 'Value', vlmControlValue(id, 0) + '%');
  }
}

function _vlmWriteControl(id, value) {
  const el = _vlmFxEl(id);
  if (el) el.value = String(value);
}

// The page's tempo as held by the `bpm` slider (120 when unreadable).
function vlmCurrentBpm() {
  const v = vlmControlValue('bpm', 120);
  return v > 0 ? v : 120;
}

// Registers fn to be called by every refresh, for a panel's own value labels and drawings.
function vlmRegisterValueDisplays(fn) {
  if (typeof fn === 'function' && !_vlmValueDisplayHooks.includes(fn)) _vlmValueDisplayHooks.push(fn);
}

// Runs fn with the value displays and signature drawings held back, then refreshes them once. A
// whole-settings apply writes every control, and each write would otherwise redraw everything.
function vlmHoldRefreshes(fn) {
  _vlmRefreshHold++;
  try {
    return fn();
  } finally {
    _vlmRefreshHold--;
    if (_vlmRefreshHold === 0 && _vlmRefreshMissed) {
      _vlmRefreshMissed = false;
      updateAllValueDisplays();
    }
  }
}

function updateAllValueDisplays() {
  if (_vlmRefreshHold) {
    _vlmRefreshMissed = true;
    return;
  }
  const bpm = vlmCurrentBpm();
  vlmSetText('bpmValue', bpm.toFixed(3));
  if (_linkActive) {
    vlmInvoke('link_set_tempo', { bpm }).catch((err) => console.warn('link_set_tempo:', err));
  }
  const sgSlider = _vlmFxEl('siggenFreq');
  const sgField = _vlmFxEl('siggenFreqNum');
  if (sgSlider && sgField && document.activeElement !== sgField) {
    const f = parseFloat(sgSlider.value);
    if (Number.isFinite(f)) sgField.value = f.toFixed(2);
  }
  vlmSetText('tailLengthValue', _vlmTailLabel(vlmControlValue('tailLength', 0), bpm));
  vlmSetText('silenceTailValue', _vlmSilenceLabel(vlmControlValue('silenceTail', 0), bpm));
  for (const hook of _vlmValueDisplayHooks) {
    try { hook(); } catch (err) { console.error('value display:', err); }
  }
  vlmSetText('masterVolumeValue', vlmControlValue('masterVolume', 100) + '%');
  vlmSetText('originalMixValue', vlmControlValue('originalMix', 0) + '%');
  _vlmDrawPanelSignatures();
  try { _syncAllAutomPanelSliders(); } catch (err) { /* the editor catches up at its next draw */ }
}

// ---- Effect parameter records -----------------------------------------------------------------

// The declaration of an effect's record (autom/registry-data.js, from src/autom/registry.json).
function _vlmEffectRecordDecl(module) {
  const rec = typeof _VLM_EFFECT_RECORDS !== 'undefined' ? _VLM_EFFECT_RECORDS[module] : undefined;
  if (!rec) throw new Error('no parameter record declared for ' + module);
  return rec;
}

// The parameter record of an effect's core call, in declared order: each control's value in its own
// units (the declared default when the control is missing or unreadable), and the call's context
// values ({ sampleRate, tempo }) where declared. The core converts them to its kernels' units.
function vlmEffectRecord(module, context) {
  return _vlmEffectRecordDecl(module).fields.map((f) => {
    if (!f.context) return vlmControlValue(f.control, f.default);
    const v = context ? context[f.context] : undefined;
    if (typeof v !== 'number') throw new Error(module + ' record: context value ' + f.context + ' missing');
    return v;
  });
}

// The lane table of an effect's core call, in declared order: offsets (render array key -> offset, as
// vlmStageLanesForCore gives them), 0 where a lane is not automated.
function vlmEffectLaneTable(module, offsets) {
  return _vlmEffectRecordDecl(module).lanes.map((key) => offsets[key] || 0);
}

// A stage works in place on its output pair: a different input pair is copied over first (the
// render passes one wire twice).
function vlmStageOutput(input, output) {
  if (input === output || (input.L === output.L && input.R === output.R)) return;
  vlmF32(output.L, output.n).set(vlmF32(input.L, output.n));
  vlmF32(output.R, output.n).set(vlmF32(input.R, output.n));
}

// The parameter record and the lane table of an effect's core call, put into core memory through
// take (the caller frees them), the lane offsets, and `job`: the record and the table as the two
// arguments of a vlmCoreRun call. laneKeys are the render arrays the call may read, arrays of its
// own that the core converts in place; outside a render (a stage called on its own) nothing is
// automated.
function vlmEffectCoreArgs(module, take, context, laneKeys) {
  const lanes = vlmWire && laneKeys ? vlmStageLanesForCore(laneKeys) : {};
  const record = vlmEffectRecord(module, context);
  const params = take(vlmPutF64(record));
  const offsets = vlmEffectLaneTable(module, lanes);
  const table = take(vlmAlloc(Math.max(1, offsets.length) * 4));
  vlmI32(table, offsets.length).set(offsets);
  const n = vlmWire ? vlmWire.n : 0;
  const job = [vlmJobIn(params, record.length * 8), vlmJobLaneTable(table, offsets.length, n)];
  return { params, table, lanes, job };
}

// Each effect panel's signature drawing, by the panel's data-panel key, in drawing order.
var VLM_PANEL_SIGNATURES = {
  reverb: () => _drawReverbSig(),
  delay: () => _drawDelaySig(),
  granular: () => _drawGranularSig(),
  comb: () => _drawCombSig(),
  pitch: () => _drawPitchSig(),
  shimmer: () => _drawShimmerSig(),
  hypercomb: () => _drawHyperCombSig(),
  chorus: () => _drawChorusSig(),
  ringmod: () => _drawRingSig(),
  vowelfilter: () => _drawVowelSig(),
  filters: () => _drawFiltersSig(),
  bodeshift: () => _drawBodeSig(),
  distortion: () => _drawDistortSig(),
  spectralfreeze: () => _drawSFSig(),
};

// One signature drawing; a failing drawing is reported and leaves the others alone.
function _vlmDrawSignature(draw) {
  try { draw(); } catch (err) { console.error('panel signature:', err); }
}

// Every effect panel's signature drawing.
function _vlmDrawPanelSignatures() {
  for (const draw of Object.values(VLM_PANEL_SIGNATURES)) _vlmDrawSignature(draw);
}

// The signature of the effect panel holding el, after one of its controls moved (drawn again when
// the control's input also ran the full refresh: one small drawing).
function _vlmRedrawSignatureOf(el) {
  if (_vlmRefreshHold) {
    _vlmRefreshMissed = true;
    return;
  }
  const panel = el && typeof el.closest === 'function' ? el.closest('.effect-panel[data-panel]') : null;
  const key = panel ? panel.dataset.panel : '';
  const draw = Object.prototype.hasOwnProperty.call(VLM_PANEL_SIGNATURES, key) ? VLM_PANEL_SIGNATURES[key] : null;
  if (draw) _vlmDrawSignature(draw);
}

// ---- Tempo ------------------------------------------------------------------------------------

function setBPM(value) {
  const v = Number(value);
  if (!Number.isFinite(v)) return;
  const bpm = _vlmClampBpm(v);
  _vlmWriteControl('bpm', bpm);
  _vlmWriteControl('bpmInput', bpm.toFixed(3));
  updateAllValueDisplays();
}

function incrementBPM(delta) {
  const bpm = _vlmClampBpm(vlmCurrentBpm() + Number(delta || 0));
  _vlmWriteControl('bpm', bpm);
  _vlmWriteControl('bpmInput', bpm.toFixed(3));
  updateAllValueDisplays();
}

// The number typed in the tempo field (60 when not a number or 0), clamped.
function _vlmBpmFromField(field) {
  const typed = parseFloat(field.value);
  return _vlmClampBpm(Number.isFinite(typed) && typed !== 0 ? typed : VLM_BPM_MIN);
}

// ---- Render-length and note-value setters -----------------------------------------------------

function _vlmNoteSeconds(noteValue, fallbackSeconds, known) {
  const beats = VLM_NOTE_BEATS[noteValue];
  if (beats === undefined || (known && !known.includes(noteValue))) return fallbackSeconds;
  return beats * 60 / vlmCurrentBpm();
}

var _VLM_TAIL_NOTES = ['1/1', '1/2', '1/4', '1/8', '1/16', '1/32', '1/4T', '1/8T', '1/16T', '1/4D', '1/8D', '1/16D',
  '2/1', '3/1', '4/1', '6/1', '8/1', '12/1', '16/1'];

function setTailByNote(noteValue) {
  let seconds = 0;
  if (String(noteValue) !== '0') {
    seconds = Math.min(32, Math.max(0.1, _vlmNoteSeconds(noteValue, 1, _VLM_TAIL_NOTES)));
  }
  _vlmWriteControl('tailLength', seconds);
  updateAllValueDisplays();
}

var _VLM_SILENCE_BEATS = { '0': 0, '1/4': 1, '1/2': 2, '1/1': 4, '2/1': 8, '4/1': 16 };

function setSilenceTailByNote(noteValue) {
  const beats = _VLM_SILENCE_BEATS[String(noteValue)] || 0;
  const seconds = Math.min(8, Math.max(0, beats * 60 / vlmCurrentBpm()));
  _vlmWriteControl('silenceTail', seconds);
  updateAllValueDisplays();
}

function setSilenceTailToBar() {
  const src = typeof originalBuffer !== 'undefined' ? originalBuffer : null;
  if (!src) {
    const msg = 'Please load an audio file first.';
    if (typeof adAlert === 'function') adAlert(msg, { icon: '⚠', title: 'No File Loaded' });
    else alert(msg);
    return;
  }
  const bar = 4 * 60 / vlmCurrentBpm();
  const loops = typeof audioLoopCount === 'number' && audioLoopCount > 1 ? audioLoopCount : 1;
  const total = src.duration * loops + vlmControlValue('tailLength', 0);
  // A total on a bar line up to rounding noise counts as on it (no extra bar of silence).
  const bars = Math.ceil(total / bar - 1e-9);
  const silence = Math.min(8, Math.max(0, bars * bar - total));
  _vlmWriteControl('silenceTail', silence);
  updateAllValueDisplays();
}

var _VLM_DELAY_NOTES = ['1/1', '1/2', '1/4', '1/8', '1/16', '1/32', '1/4T', '1/8T', '1/16T', '1/4D', '1/8D', '1/16D'];

function setDelayByNote(noteValue) {
  _vlmWriteControl('delayTime', Math.min(2, Math.max(0.01, _vlmNoteSeconds(noteValue, 0.25, _VLM_DELAY_NOTES))));
  updateAllValueDisplays();
}

function setGrainByNote(noteValue) {
  const known = ['1/4', '1/8', '1/16', '1/32', '1/64', '1/128'];
  const ms = _vlmNoteSeconds(noteValue, 0.05, known) * 1000;
  _vlmWriteControl('grainSize', Math.min(500, Math.max(5, ms)));
  updateAllValueDisplays();
}

function setCombFreqByNote(noteValue) {
  const seconds = _vlmNoteSeconds(noteValue, 0.25, ['1/4', '1/8', '1/16', '1/32']);
  _vlmWriteControl('combFreq', Math.round(Math.min(2000, Math.max(20, 1 / seconds))));
  updateAllValueDisplays();
}

// ---- Module power -----------------------------------------------------------------------------

function _vlmSetPowerIndications(layer, on) {
  const toggle = _vlmFxEl(layer + 'Toggle');
  const controls = _vlmFxEl(layer + 'Controls');
  if (toggle) {
    toggle.classList.toggle('active', on);
    toggle.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  if (controls) controls.classList.toggle('active', on);
  const anchor = toggle || controls;
  const panel = anchor && anchor.closest('.effect-panel');
  if (panel) panel.classList.toggle('panel-inactive', !on);
  const power = _vlmFxEl('automPower-' + layer);
  if (power) power.classList.toggle('active', on);
}

function _vlmArmAutoProcess() {
  window._autoProcessDragActive = true;
  try { _triggerAutoProcess(); } catch (err) { console.error('auto process:', err); }
}

function toggleLayer(layer) {
  layerStates[layer] = !layerStates[layer];
  const on = !!layerStates[layer];
  _vlmSetPowerIndications(layer, on);
  try { _syncParamCardPower(layer); } catch (err) { console.error('param card:', err); }
  _markDirty();
  const autoOn = typeof _autoProcessEnabled !== 'undefined' && !!_autoProcessEnabled;
  if (layer === 'shimmer' && on && autoOn) {
    if (typeof window._projShowToast === 'function') window._projShowToast(VLM_SHIMMER_TOAST);
    else showToast(VLM_SHIMMER_TOAST);
  }
  _vlmArmAutoProcess();
}

// After layerStates changed wholesale (Full Reset, Flatten, preset and project loads): every effect
// panel open again, and all four power indications of every module from layerStates.
function syncLayerStatesToDOM() {
  for (const panel of document.querySelectorAll('.effect-panel.panel-collapsed')) panel.classList.remove('panel-collapsed');
  for (const layer of Object.keys(layerStates)) _vlmSetPowerIndications(layer, !!layerStates[layer]);
}

function syncProcessDotStates() {
  for (const layer of Object.keys(layerStates)) {
    const power = _vlmFxEl('automPower-' + layer);
    if (power) power.classList.toggle('active', !!layerStates[layer]);
  }
}

// ---- Button groups and synced rates ----------------------------------------------------------

// A button group keeps its choice as a string in a hidden input and lights the one button whose
// data-<attr> (dataset name) equals it.
function vlmSetButtonGroup(inputId, buttonClass, attr, value) {
  const choice = String(value);
  const input = _vlmFxEl(inputId);
  if (input) input.value = choice;
  for (const btn of document.querySelectorAll('.' + buttonClass)) {
    btn.classList.toggle('active', btn.dataset[attr] === choice);
  }
}

// A button group's or a select's choice as its element holds it; the fallback when the element is
// missing or empty.
function vlmChoice(id, fallback) {
  const el = _vlmFxEl(id);
  return el && el.value !== '' ? String(el.value) : fallback;
}

// A choice's number in the core's numbering, the order of `choices`; a choice the list does not hold
// counts as the fallback.
function vlmChoiceCode(choices, id, fallback = choices[0]) {
  const code = choices.indexOf(vlmChoice(id, fallback));
  return code >= 0 ? code : choices.indexOf(fallback);
}

// Clicking a button of the group calls setter with its data-<attr>, then arms auto-process.
function vlmWireButtonGroup(buttonClass, attr, setter) {
  for (const btn of document.querySelectorAll('.' + buttonClass)) {
    btn.addEventListener('click', () => {
      setter(btn.dataset[attr]);
      _vlmArmAutoProcess();
    });
  }
}

// Shows or hides a row of a panel (a free-rate slider row while a sync choice holds the rate).
function vlmShowRow(id, shown) {
  const row = _vlmFxEl(id);
  if (row) row.hidden = !shown;
}

// The tempo grid of the panels' sync choices: beats per cycle (as the hidden inputs hold them) and
// the button text. A grid may leave out the dotted eighth.
var VLM_SYNC_GRID = [['0.25', '1/16'], ['0.5', '1/8'], ['0.333', '1/8T'], ['0.75', '1/8.'], ['1', '1/4'],
  ['0.667', '1/4T'], ['1.5', '1/4.'], ['2', '1/2'], ['3', '1/2.'], ['4', '1 bar'], ['8', '2 bar'], ['16', '4 bar'],
  ['32', '8 bar'], ['64', '16 bar'], ['128', '32 bar'], ['256', '64 bar']];
var _VLM_SYNC_LEAD_TEXTS = { off: 'Off', free: 'Free' };

// Fills each sync grid of the panels, <div data-sync-grid="<button class>" data-sync-attr="<data-
// name>" data-sync-lead="off free">, with its buttons: the lead choices, then the tempo grid; the
// first (every grid's default) lit.
function _vlmFillSyncGrids() {
  for (const grid of document.querySelectorAll('[data-sync-grid]')) {
    if (grid.children.length) continue;
    const choices = grid.dataset.syncLead.split(' ').map((v) => [v, _VLM_SYNC_LEAD_TEXTS[v]]);
    const noDottedEighth = grid.hasAttribute('data-sync-no-dotted-eighth');
    choices.push(...VLM_SYNC_GRID.filter(([beats]) => !(noDottedEighth && beats === '0.75')));
    choices.forEach(([value, text], i) => {
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'fx-algo-btn ' + grid.dataset.syncGrid + (i === 0 ? ' active' : '');
      btn.dataset[grid.dataset.syncAttr] = value;
      btn.textContent = text;
      grid.appendChild(btn);
    });
  }
}

// The rate of a sync choice that is a beat count per cycle, at the page's tempo; null for the
// other choices ("free", "off").
function vlmSyncRateHz(choice) {
  const beats = parseFloat(choice);
  return beats > 0 ? vlmCurrentBpm() / 60 / beats : null;
}

// "<button text>: r.rrr Hz" for a synced rate, the text of the group's button for that choice.
function vlmSyncRateLabel(buttonClass, attr, choice, hz) {
  const btn = [...document.querySelectorAll('.' + buttonClass)].find((b) => b.dataset[attr] === String(choice));
  return (btn ? btn.textContent.trim() : String(choice)) + ': ' + hz.toFixed(3) + ' Hz';
}

// A rate's value label and header display for a sync choice: in Free the free rate with two
// decimals in both; for a beat count the display shows "<button>: r.rrr Hz" and the value label
// what `syncedValue` says ('rate': the rate with three decimals, 'label': the display's text,
// null: left as it is); any other choice (Off) writes the texts of `off`, [value, display].
function vlmWriteRateLabels({ choice, freeHz, valueId, displayId, buttonClass, attr = 'sync', syncedValue = 'rate',
  off = ['Off', 'Off'] }) {
  if (choice === 'free') {
    const text = freeHz.toFixed(2) + ' Hz';
    vlmSetText(valueId, text);
    vlmSetText(displayId, text);
    return;
  }
  const hz = vlmSyncRateHz(choice);
  if (hz === null) {
    vlmSetText(valueId, off[0]);
    vlmSetText(displayId, off[1]);
    return;
  }
  const label = vlmSyncRateLabel(buttonClass, attr, choice, hz);
  vlmSetText(displayId, label);
  if (syncedValue === 'rate') vlmSetText(valueId, hz.toFixed(3) + ' Hz');
  else if (syncedValue === 'label') vlmSetText(valueId, label);
}

// ---- Reverse delay filter slope ---------------------------------------------------------------

function setDelayFilterPoles(poles) {
  _delayFilterPoles = poles;
  for (const btn of document.querySelectorAll('.delay-poles-btn[data-poles]')) {
    btn.classList.toggle('active', Number(btn.dataset.poles) === Number(poles));
  }
}

// ---- Listeners --------------------------------------------------------------------------------

function _vlmInstallFrameworkListeners() {
  const slider = _vlmFxEl('bpm');
  const field = _vlmFxEl('bpmInput');
  if (slider) {
    slider.addEventListener('input', () => {
      if (field) field.value = vlmCurrentBpm().toFixed(3);
      updateAllValueDisplays();
    });
  }
  if (field) {
    field.addEventListener('input', () => {
      _vlmWriteControl('bpm', _vlmBpmFromField(field));
      updateAllValueDisplays();
    });
    field.addEventListener('change', () => {
      const bpm = _vlmBpmFromField(field);
      _vlmWriteControl('bpm', bpm);
      field.value = bpm.toFixed(3);
      updateAllValueDisplays();
    });
  }
  for (const id of VLM_REFRESH_CONTROL_IDS) {
    const el = _vlmFxEl(id);
    if (!el) continue;
    el.addEventListener('input', (e) => { if (!e._fromMacro) updateAllValueDisplays(); });
  }
  // Any control of an effect panel redraws that panel's signature: sliders and selects on input and
  // change, button groups on click (the button's own listener has run its setter by then).
  const grid = _vlmFxEl('effectsGrid');
  if (grid) {
    grid.addEventListener('input', (e) => _vlmRedrawSignatureOf(e.target));
    grid.addEventListener('change', (e) => _vlmRedrawSignatureOf(e.target));
    grid.addEventListener('click', (e) => {
      const btn = e.target && typeof e.target.closest === 'function' ? e.target.closest('button') : null;
      if (btn) _vlmRedrawSignatureOf(btn);
    });
  }
  const click = (selector, fn) => {
    for (const btn of document.querySelectorAll(selector)) btn.addEventListener('click', () => fn(btn));
  };
  click('#bpmUp', () => incrementBPM(1));
  click('#bpmDown', () => incrementBPM(-1));
  click('[data-bpm-preset]', (btn) => setBPM(parseFloat(btn.dataset.bpmPreset)));
  click('[data-tail-note]', (btn) => setTailByNote(btn.dataset.tailNote));
  click('[data-silence-note]', (btn) => setSilenceTailByNote(btn.dataset.silenceNote));
  click('#silenceToBarBtn', () => setSilenceTailToBar());
  click('.delay-poles-btn[data-poles]', (btn) => setDelayFilterPoles(Number(btn.dataset.poles)));
  click('[data-layer-toggle]', (btn) => toggleLayer(btn.dataset.layerToggle));
}

// Start-up (init): the framework's listeners, then every panel's own.
function setupEffectPanelListeners() {
  _vlmFillSyncGrids();
  _vlmInstallFrameworkListeners();
  for (const fn of vlmPanelSetups) {
    try { fn(); } catch (err) { console.error('panel setup:', err); }
  }
}
