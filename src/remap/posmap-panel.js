// The "Playback Position Remapper" panel: builds its button rows from the shape, layout, slice-order
// and slot-effect tables, and wires every control once at start-up.

// A button with its label and title as text.
function _pmMakeButton(id, label, title, className) {
  const btn = document.createElement('button');
  btn.type = 'button';
  if (id) btn.id = id;
  btn.className = className || 'pm-btn';
  btn.textContent = label;
  if (title) btn.title = title;
  return btn;
}

function _pmFillButtons(containerId, table, onClick) {
  const box = _vlmEl(containerId);
  if (!box || box.childElementCount > 0) return;
  for (const [name, entry] of Object.entries(table)) {
    const btn = _pmMakeButton(null, entry.label, entry.title);
    btn.dataset.name = name;
    btn.addEventListener('click', () => onClick(name));
    box.appendChild(btn);
  }
}

// One select button and one power switch per slot effect.
function _pmFillSlicerFxButtons() {
  const box = _vlmEl('slicerFxButtons');
  if (!box || box.childElementCount > 0) return;
  for (const fx of SLICER_FX_KEYS) {
    const item = document.createElement('span');
    item.className = 'slicer-fx-item';
    const select = _pmMakeButton('slicerFxSelect-' + fx, SLICER_FX_NAMES[fx], null, 'pm-btn slicer-fx-select');
    select.addEventListener('click', () => selectSlicerFx(fx));
    const power = _pmMakeButton('slicerFxPower-' + fx, '', null, 'fx-layer-toggle slicer-fx-power');
    power.setAttribute('aria-pressed', 'false');
    power.setAttribute('aria-label', SLICER_FX_NAMES[fx] + ' on');
    power.addEventListener('click', () => toggleSlicerFxPower(fx));
    item.append(select, power);
    box.appendChild(item);
  }
}

function _posmapInstallPanel() {
  const click = (id, fn) => {
    const el = _vlmEl(id);
    if (el) el.addEventListener('click', fn);
  };
  click('posMapToggle', () => togglePosMap());
  click('origBypassRemapperBtn', () => toggleOrigBypassRemapper());
  click('posMapAfterBuildBtn', () => togglePosMapAfterBuild());
  click('posMapModeCurve', () => setPosMapMode('curve'));
  click('posMapModeSlicer', () => setPosMapMode('slicer'));
  click('pmStyleStandard', () => setPmCurveSubMode('standard'));
  click('pmStyleAttractor', () => setPmCurveSubMode('attractor'));
  click('posMapResetBtn', () => resetPosMap());
  click('slicerResetBtn', () => resetSlicer());
  click('slicerRandomiseBtn', () => randomiseSlicer());
  click('slicerRandTripletBtn', () => toggleSlicerRandTriplet());
  click('slicerRandFxBtn', () => toggleSlicerRandFx());
  click('slicerViewArrange', () => setSlicerView('arrange'));
  click('slicerViewEffects', () => setSlicerView('effects'));
  click('slicerFxResetBtn', () => resetSlicerFxEnvelope(_slicerFxSelected));
  const division = _vlmEl('slicerDivisionSelect');
  if (division) division.addEventListener('change', () => onSlicerDivisionChange());
  _pmFillButtons('pmAttrPresetButtons', PM_ATTR_PRESETS, applyAttrPreset);
  _pmFillButtons('pmShapeButtons', PM_SHAPES, applyPosMapShape);
  _pmFillButtons('slicerArrangeOnlyControls', SLICER_PRESETS, applySlicerPreset);
  _pmFillSlicerFxButtons();
  _updateSlicerFxBtns();
}

vlmPanelSetups.push(_posmapInstallPanel);
