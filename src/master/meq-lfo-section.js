// Master EQ modulation UI (full screen): the four LFO modules with their wave previews, shapes,
// sync, rate and depth and route chips, and the routing popover a dial's MOD chip opens.

var MEQ_POPOVER_W = 176;           // px, the routing popover's width
var MEQ_WAVE_W = 100;              // CSS px, an LFO's wave preview
var MEQ_WAVE_H = 28;
var MEQ_RATE_DRAG_PX = 80;         // px of upward drag that double an LFO's rate
var MEQ_NEW_ROUTE_AMOUNT = 50;     // % a new route starts with
var _MEQ_CHIP_BANDS = Object.freeze(['HP', 'L.Shelf', 'Peak 1', 'Peak 2', 'Peak 3', 'H.Shelf', 'LP']);
var _MEQ_POP_BANDS = Object.freeze(['HP', 'Low Shelf', 'Peak 1', 'Peak 2', 'Peak 3', 'High Shelf', 'LP']);
var _MEQ_SHAPE_BTNS = Object.freeze([
  ['sine', '\u223f', 'Sine'], ['triangle', '\u25b3', 'Triangle'], ['sawtooth', '\u22bf', 'Sawtooth'],
  ['rsaw', '\u22bf\u0332', 'Rev. Saw'], ['square', '\u25a1', 'Square'],
]);
var _MEQ_DIV_BTNS = Object.freeze(['4b', '2b', '1b', '1/2', '1/4', '1/8', '1/16']);
var _meqPopoverFor = null;         // { bandIdx, target, chip } the routing popover is open for
var _meqRateDrag = null;           // { lfo, y0, rate0 } while a rate readout is dragged

function _meqCap(s) {
  return s.charAt(0).toUpperCase() + s.slice(1);
}

function _meqRateText(hz) {
  return (hz < 10 ? hz.toFixed(2) : hz.toFixed(1)) + ' Hz';
}

function _meqRouteChipText(route) {
  return _MEQ_CHIP_BANDS[route.bandIdx] + ' ' + _meqCap(route.target) + ' ' + Math.round(route.amount) + '%';
}

// The route of an LFO on a band's target, or undefined.
function _meqFindRoute(lfoId, bandIdx, target) {
  return meqState.modRoutes.find((r) => r.lfoId === lfoId && r.bandIdx === bandIdx && r.target === target);
}

// ---- the section --------------------------------------------------------------------------------

// After an LFO setting changes: the section, the editor's chips and the buttons follow.
function _meqLfoChanged() {
  meqBuildLFOSection();
  meqUpdateEditorVals();
}

function _meqBuildLfoModule(lfo) {
  const mod = document.createElement('div');
  mod.className = 'meq-lfo';
  mod.style.setProperty('--lfo-color', lfo.color);
  const head = document.createElement('div');
  head.className = 'meq-lfo-head';
  const name = document.createElement('span');
  name.className = 'meq-lfo-name';
  name.textContent = 'LFO ' + (lfo.id + 1);
  const onBtn = vlmMakeButton('meq-lfo-on' + (lfo.enabled ? ' on' : ''), lfo.enabled ? 'On' : 'Off', null, () => {
    lfo.enabled = !lfo.enabled;
    _meqLfoChanged();
  });
  onBtn.setAttribute('aria-pressed', String(lfo.enabled));
  head.append(name, onBtn);
  const wave = document.createElement('canvas');
  wave.className = 'meq-lfo-wave';
  wave.dataset.lfo = String(lfo.id);
  wave.style.width = MEQ_WAVE_W + 'px';
  wave.style.height = MEQ_WAVE_H + 'px';
  const shapes = document.createElement('div');
  shapes.className = 'meq-lfo-shapes';
  for (const [shape, glyph, title] of _MEQ_SHAPE_BTNS) {
    const b = vlmMakeButton('meq-lfo-shape' + (lfo.shape === shape ? ' on' : ''), glyph, title, () => {
      lfo.shape = shape;
      _meqLfoChanged();
    });
    b.setAttribute('aria-label', title);
    b.setAttribute('aria-pressed', String(lfo.shape === shape));
    shapes.appendChild(b);
  }
  const rateRow = document.createElement('div');
  rateRow.className = 'meq-lfo-rate-row';
  const sync = vlmMakeButton('meq-lfo-sync' + (lfo.tempoSync ? ' on' : ''), 'SYNC', null, () => {
    lfo.tempoSync = !lfo.tempoSync;
    _meqLfoChanged();
  });
  sync.setAttribute('aria-pressed', String(lfo.tempoSync));
  rateRow.appendChild(sync);
  if (lfo.tempoSync) {
    const divs = document.createElement('div');
    divs.className = 'meq-lfo-divs';
    for (const div of _MEQ_DIV_BTNS) {
      divs.appendChild(vlmMakeButton('meq-lfo-div' + (lfo.division === div ? ' on' : ''), div, null, () => {
        lfo.division = div;
        _meqLfoChanged();
      }));
    }
    rateRow.appendChild(divs);
  } else {
    const rate = document.createElement('span');
    rate.className = 'meq-lfo-rate';
    rate.tabIndex = 0;
    rate.setAttribute('role', 'slider');
    rate.setAttribute('aria-label', 'LFO ' + (lfo.id + 1) + ' rate');
    rate.textContent = _meqRateText(lfo.rateHz);
    rate.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      _meqRateDrag = { lfo, el: rate, y0: e.clientY, rate0: lfo.rateHz };
    });
    rate.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
      e.preventDefault();
      lfo.rateHz = _meqRateFrom(lfo.rateHz, e.key === 'ArrowUp' ? 8 : -8);
      rate.textContent = _meqRateText(lfo.rateHz);
    });
    rateRow.appendChild(rate);
  }
  const depthRow = document.createElement('label');
  depthRow.className = 'meq-lfo-depth';
  const depthName = document.createElement('span');
  depthName.textContent = 'Depth';
  const slider = document.createElement('input');
  slider.type = 'range';
  slider.min = '0';
  slider.max = '100';
  slider.step = '1';
  slider.value = String(lfo.depth);
  slider.dataset.macroId = 'meq:lfo:' + lfo.id + ':depth';
  const depthVal = document.createElement('span');
  depthVal.className = 'meq-lfo-depth-val';
  depthVal.textContent = Math.round(lfo.depth) + '%';
  slider.addEventListener('input', () => {
    lfo.depth = _vlmClamp(parseFloat(slider.value) || 0, 0, 100);
    depthVal.textContent = Math.round(lfo.depth) + '%';
  });
  depthRow.append(depthName, slider, depthVal);
  const chips = document.createElement('div');
  chips.className = 'meq-lfo-routes';
  const routes = meqState.modRoutes.filter((r) => r.lfoId === lfo.id);
  if (!routes.length) {
    const none = document.createElement('span');
    none.className = 'meq-lfo-none';
    none.textContent = 'no routes. Click MOD';
    chips.appendChild(none);
  }
  for (const route of routes) {
    const chip = vlmMakeButton('meq-route-chip', _meqRouteChipText(route), 'Remove this route', () => {
      meqState.modRoutes = meqState.modRoutes.filter((r) => r !== route);
      meqHideModPopover();
      _meqLfoChanged();
    });
    chip._meqRoute = route;
    chips.appendChild(chip);
  }
  mod.append(head, wave, shapes, rateRow, depthRow, chips);
  return mod;
}

function meqBuildLFOSection() {
  const sec = document.getElementById('meqLFOSection');
  if (!sec) return;
  sec.replaceChildren();
  sec.hidden = !meqState.fullscreen;
  if (!meqState.fullscreen) return;
  const head = vlmMakeButton('meq-lfo-toggle', (meqState.lfoSectionOpen ? '\u25be ' : '\u25b8 ') + 'Modulation LFOs', null, () => {
    meqState.lfoSectionOpen = !meqState.lfoSectionOpen;
    meqBuildLFOSection();
  });
  head.setAttribute('aria-expanded', String(meqState.lfoSectionOpen));
  sec.appendChild(head);
  if (!meqState.lfoSectionOpen) return;
  const grid = document.createElement('div');
  grid.className = 'meq-lfo-grid';
  for (const lfo of meqState.lfos) grid.appendChild(_meqBuildLfoModule(lfo));
  sec.appendChild(grid);
  meqUpdateLFOWaves();
}

// The route chips' amounts during a ring drag, without rebuilding the section.
function _meqUpdateRouteChips() {
  for (const chip of document.querySelectorAll('#meqLFOSection .meq-route-chip')) {
    if (chip._meqRoute) chip.textContent = _meqRouteChipText(chip._meqRoute);
  }
}

function _meqRateFrom(rate0, dy) {
  return _vlmClamp(rate0 * Math.pow(2, dy / MEQ_RATE_DRAG_PX), MEQ_LFO_RATE_MIN, MEQ_LFO_RATE_MAX);
}

window.addEventListener('mousemove', (e) => {
  if (!_meqRateDrag) return;
  const d = _meqRateDrag;
  d.lfo.rateHz = _meqRateFrom(d.rate0, d.y0 - e.clientY);
  d.el.textContent = _meqRateText(d.lfo.rateHz);
});
window.addEventListener('mouseup', () => { _meqRateDrag = null; });

// Each wave preview over one cycle from the LFO's current phase.
function meqUpdateLFOWaves() {
  if (!meqState.fullscreen || !meqState.lfoSectionOpen) return;
  for (const canvas of document.querySelectorAll('#meqLFOSection .meq-lfo-wave')) {
    const lfo = meqState.lfos[+canvas.dataset.lfo];
    if (!lfo) continue;
    const ctx = _meqSizeCanvas(canvas, MEQ_WAVE_W, MEQ_WAVE_H);
    ctx.fillStyle = '#0d1016';
    ctx.fillRect(0, 0, MEQ_WAVE_W, MEQ_WAVE_H);
    const p0 = _meqLfoPhases[lfo.id] || 0;
    ctx.beginPath();
    for (let x = 0; x <= MEQ_WAVE_W; x++) {
      const v = meqLFOVal(lfo.shape, (p0 + x / MEQ_WAVE_W) % 1);
      const y = MEQ_WAVE_H / 2 - v * (MEQ_WAVE_H / 2 - 3);
      if (x === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.strokeStyle = lfo.color;
    ctx.globalAlpha = lfo.enabled ? 1 : 0.4;
    ctx.lineWidth = 1.5;
    ctx.stroke();
    ctx.globalAlpha = 1;
  }
}

// The dials' modulation rings follow the LFOs (full screen only).
function meqUpdateModRings() {
  if (!meqState.fullscreen || meqState.selectedBand < 0) return;
  if (meqState.modRoutes.some((r) => r.bandIdx === meqState.selectedBand)) _meqDrawDials();
}

// ---- routing popover ----------------------------------------------------------------------------

function meqShowModPopover(chip, bandIdx, target) {
  const pop = document.getElementById('meqModPopover');
  if (!pop) return;
  if (_meqPopoverFor && _meqPopoverFor.chip === chip) {
    meqHideModPopover();
    return;
  }
  _meqPopoverFor = { chip, bandIdx, target };
  pop.replaceChildren();
  const title = document.createElement('div');
  title.className = 'meq-pop-title';
  title.textContent = _MEQ_POP_BANDS[bandIdx] + ': ' + _meqCap(target);
  pop.appendChild(title);
  for (const lfo of meqState.lfos) {
    const route = _meqFindRoute(lfo.id, bandIdx, target);
    const row = document.createElement('button');
    row.type = 'button';
    row.className = 'meq-pop-row' + (route ? ' routed' : '');
    row.style.setProperty('--lfo-color', lfo.color);
    const label = document.createElement('span');
    label.textContent = 'LFO ' + (lfo.id + 1) + (lfo.enabled ? '' : ' (off)');
    row.appendChild(label);
    if (route) {
      const amt = document.createElement('span');
      amt.className = 'meq-pop-amt';
      amt.textContent = Math.round(route.amount) + '%';
      row.appendChild(amt);
    }
    row.addEventListener('click', () => _meqToggleRoute(lfo, bandIdx, target));
    pop.appendChild(row);
  }
  pop.hidden = false;
  pop.style.width = MEQ_POPOVER_W + 'px';
  const r = chip.getBoundingClientRect();
  const pos = _meqClampBox(r.left + r.width / 2 - MEQ_POPOVER_W / 2, r.bottom + 4, MEQ_POPOVER_W, pop.offsetHeight,
    window.innerWidth, window.innerHeight, MEQ_PANEL_MARGIN);
  pop.style.left = pos.left + 'px';
  pop.style.top = pos.top + 'px';
  const first = pop.querySelector('button');
  if (first) first.focus();
}

// Removes the LFO's route on the band's target, or adds one (switching the LFO on).
function _meqToggleRoute(lfo, bandIdx, target) {
  const route = _meqFindRoute(lfo.id, bandIdx, target);
  if (route) {
    meqState.modRoutes = meqState.modRoutes.filter((r) => r !== route);
  } else {
    meqState.modRoutes.push({ lfoId: lfo.id, bandIdx, target, amount: MEQ_NEW_ROUTE_AMOUNT });
    lfo.enabled = true;
  }
  meqHideModPopover();
  meqRefreshEditor();
}

function meqHideModPopover() {
  const pop = document.getElementById('meqModPopover');
  _meqPopoverFor = null;
  if (pop) pop.hidden = true;
}

// A press outside the popover (other than on its own chip, whose click toggles it) closes it.
document.addEventListener('mousedown', (e) => {
  if (!_meqPopoverFor) return;
  const pop = document.getElementById('meqModPopover');
  if (pop.contains(e.target) || _meqPopoverFor.chip.contains(e.target)) return;
  meqHideModPopover();
}, true);

document.addEventListener('DOMContentLoaded', () => {
  const pop = document.getElementById('meqModPopover');
  if (!pop) return;
  pop.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    const chip = _meqPopoverFor && _meqPopoverFor.chip;
    meqHideModPopover();
    if (chip) chip.focus();
  });
});
