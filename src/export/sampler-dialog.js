// Sampler Export from the Export menu and the transport drawer: with the remapper slicing, the
// kit follows the user's arrangement; otherwise a small dialog asks for the name, slot count, root
// note and loop mode, and the kit is made of plain equal slices. The arrangement the user built is
// put back afterwards whatever happens.

var SAMPLER_EXPORT_SLOTS = [4, 8, 16, 32];

function _samplerCloseDialog() {
  for (const el of document.querySelectorAll('.sx-overlay')) el.remove();
}

// Every slicer value an equal-slice export changes.
function _samplerSaveArrangement() {
  const copy = (list) => (Array.isArray(list) ? list.slice() : list);
  return {
    division: _slicerDivision, map: copy(_slicerMap), mult: copy(_slicerMultipliers), modes: copy(_slicerMultMode),
    reverse: copy(_slicerReverse), loop: _slicerLoopEnabled,
    bypass: [_slicerHpfBypass, _slicerLpfBypass, _slicerRateBypass, _slicerWidthBypass],
  };
}

function _samplerRestoreArrangement(saved) {
  _slicerDivision = saved.division;
  _slicerMap = saved.map;
  _slicerMultipliers = saved.mult;
  _slicerMultMode = saved.modes;
  _slicerReverse = saved.reverse;
  _slicerLoopEnabled = saved.loop;
  [_slicerHpfBypass, _slicerLpfBypass, _slicerRateBypass, _slicerWidthBypass] = saved.bypass;
}

function _samplerEqualSlices(n, loop) {
  _slicerDivision = n;
  _slicerMap = Array.from({ length: n }, (_, i) => i);
  _slicerMultipliers = new Array(n).fill(1);
  _slicerMultMode = new Array(n).fill('normal');
  _slicerReverse = new Array(n).fill(false);
  _slicerLoopEnabled = !!loop;
  _slicerHpfBypass = _slicerLpfBypass = _slicerRateBypass = _slicerWidthBypass = true;
}

// Runs the kit export of equal slices; resolves what exportSlicerKit resolved (false when it threw).
async function _samplerExportEqual(n, start, loop) {
  const saved = _samplerSaveArrangement();
  try {
    _samplerEqualSlices(n, loop);
    return await exportSlicerKit(start);
  } catch (err) {
    console.error('[VLM] sampler export failed:', err);
    return false;
  } finally {
    _samplerRestoreArrangement(saved);
    if (typeof _syncSlicerLoopUI === 'function') _syncSlicerLoopUI();
  }
}

function _samplerShowDialog() {
  _samplerCloseDialog();
  const overlay = vlmMakeEl('div', 'sx-overlay');
  overlay.id = 'samplerExportOverlay';
  const box = vlmMakeEl('div', 'sx-box');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', 'samplerExportTitle');
  const title = vlmMakeEl('div', 'sx-title', '🎹 Sampler Export');
  title.id = 'samplerExportTitle';
  box.appendChild(title);

  const label = (text, forId) => {
    const el = vlmMakeEl('label', 'sx-label', text);
    el.htmlFor = forId;
    return el;
  };
  box.appendChild(label('Filename (leave blank to use source name)', 'samplerExportName'));
  const name = _exportDialogNameInput('sx-input', 'samplerExportName');
  box.appendChild(name);

  const row = vlmMakeEl('div', 'sx-row');
  const slotsCol = vlmMakeEl('div', 'sx-col');
  slotsCol.appendChild(label('Slices', 'samplerExportSlots'));
  const slots = vlmMakeEl('select', 'sx-input');
  slots.id = 'samplerExportSlots';
  for (const n of SAMPLER_EXPORT_SLOTS) {
    const opt = vlmMakeEl('option', '', n + ' slices');
    opt.value = String(n);
    slots.appendChild(opt);
  }
  if (SAMPLER_EXPORT_SLOTS.includes(_slicerDivision)) slots.value = String(_slicerDivision);
  slotsCol.appendChild(slots);
  const rootCol = vlmMakeEl('div', 'sx-col');
  rootCol.appendChild(label('Root Note', 'samplerExportRoot'));
  const root = vlmMakeEl('input', 'sx-input');
  root.id = 'samplerExportRoot';
  root.type = 'text';
  root.value = 'C3';
  root.placeholder = 'C3, F#4, or 60';
  root.spellcheck = false;
  rootCol.appendChild(root);
  row.appendChild(slotsCol);
  row.appendChild(rootCol);
  box.appendChild(row);

  const loopRow = vlmMakeEl('label', 'sx-check');
  const loop = vlmMakeEl('input');
  loop.id = 'samplerExportLoop';
  loop.type = 'checkbox';
  loop.checked = !!_slicerLoopEnabled;
  loopRow.appendChild(loop);
  loopRow.appendChild(document.createTextNode(' Loop mode '));
  loopRow.appendChild(vlmMakeEl('span', 'sx-hint', '(one-shot if unchecked)'));
  box.appendChild(loopRow);

  const buttons = _exportDialogButtons('sx', 'Export Kit 🎹', 'samplerExportGo', 'samplerExportCancel');
  box.appendChild(buttons.row);
  overlay.appendChild(box);
  const close = _exportDialogShow(overlay, { buttons, fields: [name, slots, root, loop], confirm: () => {
    const chosen = parseInt(slots.value, 10);
    const n = SAMPLER_EXPORT_SLOTS.includes(chosen) ? chosen : _slicerDivision;
    const rootText = root.value.trim() || 'C3';
    const parsed = _parseMidiNote(rootText);
    const start = Number.isFinite(parsed) && parsed >= 0 && parsed <= 127 ? parsed : 60;
    _exportDialogAdoptName(name.value);
    const wantLoop = loop.checked;
    close();
    _samplerExportEqual(n, start, wantLoop);
  } });
  return overlay;
}

function _menuSamplerExport(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  _projCloseMenu();
  if (!_kitHasCache()) {
    adAlert('Process audio first before exporting a sampler kit.', { title: 'No Audio', icon: '⚠' });
    return;
  }
  if (_posMapEnabled && _posMapMode === 'slicer') {
    exportSlicerKit();
    return;
  }
  _samplerShowDialog();
}
