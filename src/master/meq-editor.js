// Master EQ band strip and band editor: one tab per band, and the Freq, Gain and Q dials of the
// selected band with drag, wheel, double-click and arrow keys, its on/off button, and (full screen)
// the MOD chips and modulation rings whose outer zone drags the routes' amounts.

var MEQ_DIAL_FS = 80;              // CSS px, dial size in full-screen mode
var MEQ_DIAL = 26;                 // CSS px, dial size in the compact panel
var MEQ_RING_ZONE = 0.72;          // of the dial radius: a press farther out drags the route amounts
var MEQ_RING_PX = 0.8;             // % of route amount per px of upward drag
var MEQ_DIAL_START = 0.75 * Math.PI; // rad, where the dial's arc begins (lower left)
var MEQ_DIAL_SWEEP = 1.5 * Math.PI;  // rad, its extent
var _meqDialDrag = null;           // { band, target, y0, v0 } or { band, target, y0, rings: [{route, start}] }

// The dials: range, scale, drag per px up, wheel step, double-click value.
var _MEQ_DIALS = Object.freeze({
  freq: { label: 'Freq', min: MEQ_FREQ_MIN, max: MEQ_FREQ_MAX, log: true, perPx: 1 / 80, wheel: 1 / 12 },
  gain: { label: 'Gain', min: -MEQ_VIEW_DB, max: MEQ_VIEW_DB, log: false, perPx: 0.25, wheel: 0.5 },
  q: { label: 'Q', min: MEQ_DRAG_Q_MIN, max: MEQ_DRAG_Q_MAX, log: true, perPx: 1 / 60, wheel: 1 / 8 },
});

// ---- pure maths ---------------------------------------------------------------------------------

// A dial's value moved by `steps` (px of upward drag, or wheel notches when `wheel`).
function _meqDialStep(target, v, steps, wheel) {
  const d = _MEQ_DIALS[target];
  const per = wheel ? d.wheel : d.perPx;
  const next = d.log ? v * Math.pow(2, steps * per) : v + steps * per;
  return _vlmClamp(next, d.min, d.max);
}

// 0..1 position of a value on its dial.
function _meqDialFrac(target, v) {
  const d = _MEQ_DIALS[target];
  const f = d.log ? Math.log(v / d.min) / Math.log(d.max / d.min) : (v - d.min) / (d.max - d.min);
  return _vlmClamp(f, 0, 1);
}

// The amount a ring drag gives a route.
function _meqRingAmount(start, y0, y) {
  return _vlmClamp(start + (y0 - y) * MEQ_RING_PX, -MEQ_ROUTE_AMOUNT, MEQ_ROUTE_AMOUNT);
}

function _meqDialText(band, target) {
  if (target === 'freq') return meqFmtFreq(band.freq) + ' Hz';
  if (target === 'gain') return meqFmtGain(band.gain);
  return meqFmtQ(band.q);
}

// Which dials a band has: cut bands no gain, shelves no Q.
function _meqBandHas(band, target) {
  if (target === 'gain') return !band.isCut;
  if (target === 'q') return band.type !== 'lowshelf' && band.type !== 'highshelf';
  return true;
}

// Routes on a band's target whose LFO is on.
function _meqActiveRoutes(bandIdx, target) {
  return meqState.modRoutes.filter((r) => r.bandIdx === bandIdx && r.target === target &&
    meqState.lfos[r.lfoId] && meqState.lfos[r.lfoId].enabled);
}

// ---- band strip ---------------------------------------------------------------------------------

function meqBuildStrip() {
  const strip = document.getElementById('meqBandStrip');
  if (!strip) return;
  strip.replaceChildren();
  meqState.bands.forEach((band, i) => {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.className = 'meq-tab';
    tab.id = 'meqTab' + i;
    tab.setAttribute('role', 'tab');
    tab.title = band.label;
    const name = document.createElement('span');
    name.className = 'meq-tab-name';
    name.textContent = band.short;
    const val = document.createElement('span');
    val.className = 'meq-tab-val';
    tab.append(name, val);
    tab.addEventListener('click', () => meqSelectBand(i));
    strip.appendChild(tab);
    meqUpdateTabVal(i);
  });
}

function meqUpdateTabVal(i) {
  const tab = document.getElementById('meqTab' + i);
  const band = meqState.bands[i];
  if (!tab || !band) return;
  tab.querySelector('.meq-tab-val').textContent = meqBandDisplay(band);
  tab.classList.toggle('meq-tab-dim', band.isCut && !band.enabled);
  tab.classList.toggle('meq-tab-sel', meqState.selectedBand === i);
  tab.setAttribute('aria-selected', String(meqState.selectedBand === i));
}

function meqSelectBand(i) {
  meqState.selectedBand = Number.isInteger(i) && meqState.bands[i] ? i : -1;
  meqState.bands.forEach((_, k) => meqUpdateTabVal(k));
  meqRefreshEditor();
}

// ---- editor -------------------------------------------------------------------------------------

function _meqDialSize() {
  return meqState.fullscreen ? MEQ_DIAL_FS : MEQ_DIAL;
}

// One dial slot: title, canvas, value text, and (full screen) its MOD chip.
function _meqMakeDial(bandIdx, target) {
  const band = meqState.bands[bandIdx];
  const slot = document.createElement('div');
  slot.className = 'meq-dial';
  const title = document.createElement('span');
  title.className = 'meq-dial-title';
  title.textContent = _MEQ_DIALS[target].label;
  const canvas = document.createElement('canvas');
  canvas.className = 'meq-dial-canvas';
  canvas.dataset.target = target;
  const size = _meqDialSize();
  canvas.style.width = size + 'px';
  canvas.style.height = size + 'px';
  const val = document.createElement('span');
  val.className = 'meq-dial-val';
  val.dataset.target = target;
  slot.append(title, canvas, val);
  if (!band) {
    slot.classList.add('meq-dial-off');
    val.textContent = '\u2013';
    return slot;
  }
  canvas.tabIndex = 0;
  canvas.setAttribute('role', 'slider');
  canvas.setAttribute('aria-label', band.label + ' ' + _MEQ_DIALS[target].label);
  canvas.dataset.macroId = 'meq:band:' + bandIdx + ':' + target;
  _meqInstallDial(canvas, bandIdx, target);
  if (meqState.fullscreen) {
    const chip = document.createElement('button');
    chip.type = 'button';
    chip.className = 'meq-mod-chip';
    chip.dataset.target = target;
    chip.addEventListener('click', () => meqShowModPopover(chip, bandIdx, target));
    slot.appendChild(chip);
  }
  return slot;
}

function meqRefreshEditor() {
  const ed = document.getElementById('meqEditor');
  if (!ed) return;
  _meqDialDrag = null;
  ed.classList.toggle('meq-editor-fs', meqState.fullscreen);
  ed.replaceChildren();
  const i = meqState.selectedBand;
  const band = meqState.bands[i];
  const name = document.createElement('span');
  name.className = 'meq-editor-name';
  name.textContent = band ? band.label : 'No band selected';
  ed.appendChild(name);
  const dials = document.createElement('div');
  dials.className = 'meq-dials';
  for (const target of ['freq', 'gain', 'q']) {
    if (band && !_meqBandHas(band, target)) {
      if (target === 'q') {
        const empty = document.createElement('div');
        empty.className = 'meq-dial meq-dial-empty';
        dials.appendChild(empty);
      }
      continue;
    }
    dials.appendChild(_meqMakeDial(band ? i : -1, target));
  }
  ed.appendChild(dials);
  if (band) {
    const onBtn = document.createElement('button');
    onBtn.type = 'button';
    onBtn.id = 'meqBandOnBtn';
    onBtn.className = 'meq-on-btn';
    onBtn.addEventListener('click', () => {
      band.enabled = !band.enabled;
      meqUpdateTabVal(i);
      meqUpdateEditorVals();
      meqSyncBtn();
    });
    ed.appendChild(onBtn);
  }
  meqUpdateEditorVals();
  meqBuildLFOSection();
}

// Patches the editor's value texts, dial faces, MOD chips and the on/off button.
function meqUpdateEditorVals() {
  const ed = document.getElementById('meqEditor');
  const band = meqState.bands[meqState.selectedBand];
  if (!ed || !band) return;
  for (const val of ed.querySelectorAll('.meq-dial-val')) {
    const t = val.dataset.target;
    val.textContent = _meqDialText(band, t);
    val.classList.toggle('meq-pos', t === 'gain' && band.gain > MEQ_AUDIBLE_GAIN);
    val.classList.toggle('meq-neg', t === 'gain' && band.gain < -MEQ_AUDIBLE_GAIN);
  }
  for (const chip of ed.querySelectorAll('.meq-mod-chip')) {
    const routes = _meqActiveRoutes(meqState.selectedBand, chip.dataset.target);
    chip.textContent = routes.length ? 'MOD \u25cf' : 'MOD';
    chip.style.color = routes.length ? meqState.lfos[routes[0].lfoId].color : '';
  }
  const onBtn = document.getElementById('meqBandOnBtn');
  if (onBtn) {
    onBtn.textContent = band.enabled ? '\u25cf On' : '\u25cb Off';
    onBtn.classList.toggle('meq-on', band.enabled);
    onBtn.setAttribute('aria-pressed', String(band.enabled));
  }
  for (const c of ed.querySelectorAll('.meq-dial-canvas')) {
    c.setAttribute('aria-valuetext', _meqDialText(band, c.dataset.target));
  }
  _meqDrawDials();
}

// ---- dial drawing -------------------------------------------------------------------------------

function _meqDrawDial(canvas, band, bandIdx) {
  const size = _meqDialSize();
  const ctx = _meqSizeCanvas(canvas, size, size);
  const c = size / 2;
  const target = canvas.dataset.target;
  ctx.clearRect(0, 0, size, size);
  const fs = meqState.fullscreen;
  const r = fs ? size * 0.3 : size * 0.42;
  ctx.lineCap = 'round';
  ctx.lineWidth = fs ? 5 : 3;
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.12)';
  ctx.beginPath();
  ctx.arc(c, c, r, MEQ_DIAL_START, MEQ_DIAL_START + MEQ_DIAL_SWEEP);
  ctx.stroke();
  if (!band) return;
  const v = band[target];
  const frac = _meqDialFrac(target, v);
  const end = MEQ_DIAL_START + MEQ_DIAL_SWEEP * frac;
  const from = target === 'gain' ? MEQ_DIAL_START + MEQ_DIAL_SWEEP / 2 : MEQ_DIAL_START;
  ctx.strokeStyle = !band.enabled ? '#6a7080' : target === 'gain' && v < -MEQ_AUDIBLE_GAIN ? '#ff6b6b' : '#78c8ff';
  ctx.beginPath();
  ctx.arc(c, c, r, Math.min(from, end), Math.max(from, end));
  ctx.stroke();
  ctx.fillStyle = '#232834';
  ctx.beginPath();
  ctx.arc(c, c, r - (fs ? 7 : 3), 0, 2 * Math.PI);
  ctx.fill();
  ctx.strokeStyle = '#e8eaee';
  ctx.lineWidth = fs ? 2.5 : 1.5;
  ctx.beginPath();
  ctx.moveTo(c + Math.cos(end) * r * 0.2, c + Math.sin(end) * r * 0.2);
  ctx.lineTo(c + Math.cos(end) * (r - (fs ? 7 : 2)), c + Math.sin(end) * (r - (fs ? 7 : 2)));
  ctx.stroke();
  if (fs) _meqDrawRings(ctx, c, r, bandIdx, target);
}

// The modulation ring outside a dial: each route's amount as an arc (dashed and marked "−" when
// negative) and a dot at the LFO's value × amount.
function _meqDrawRings(ctx, c, r, bandIdx, target) {
  const routes = meqState.modRoutes.filter((rt) => rt.bandIdx === bandIdx && rt.target === target);
  const mid = MEQ_DIAL_START + MEQ_DIAL_SWEEP / 2;
  routes.forEach((route, k) => {
    const lfo = meqState.lfos[route.lfoId];
    if (!lfo) return;
    const rr = r + 8 + k * 4;
    const a = route.amount / 100;
    const end = mid + a * MEQ_DIAL_SWEEP / 2;
    ctx.save();
    ctx.globalAlpha = lfo.enabled ? 1 : 0.35;
    ctx.strokeStyle = lfo.color;
    ctx.lineWidth = 2.5;
    if (a < 0) ctx.setLineDash([3, 3]);
    ctx.beginPath();
    ctx.arc(c, c, rr, Math.min(mid, end), Math.max(mid, end));
    ctx.stroke();
    ctx.setLineDash([]);
    if (a < 0) {
      ctx.fillStyle = lfo.color;
      ctx.font = 'bold 10px system-ui, sans-serif';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText('\u2212', c + Math.cos(end) * (rr + 7), c + Math.sin(end) * (rr + 7));
    }
    if (lfo.enabled) {
      const v = meqLFOVal(lfo.shape, _meqLfoPhases[lfo.id] || 0) * a;
      const da = mid + v * MEQ_DIAL_SWEEP / 2;
      ctx.fillStyle = '#ffffff';
      ctx.beginPath();
      ctx.arc(c + Math.cos(da) * rr, c + Math.sin(da) * rr, 2.5, 0, 2 * Math.PI);
      ctx.fill();
    }
    ctx.restore();
  });
}

function _meqDrawDials() {
  const ed = document.getElementById('meqEditor');
  if (!ed) return;
  const i = meqState.selectedBand;
  for (const c of ed.querySelectorAll('.meq-dial-canvas')) _meqDrawDial(c, meqState.bands[i], i);
}

// ---- dial gestures ------------------------------------------------------------------------------

// Sets a band's dial value and refreshes what shows it; the loop carries it to the audio.
function _meqSetBandValue(bandIdx, target, v) {
  const band = meqState.bands[bandIdx];
  if (!band) return;
  const d = _MEQ_DIALS[target];
  band[target] = _vlmClamp(v, d.min, d.max);
  meqUpdateTabVal(bandIdx);
  meqUpdateEditorVals();
  meqSyncBtn();
}

function _meqInstallDial(canvas, bandIdx, target) {
  canvas.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    canvas.focus();
    const band = meqState.bands[bandIdx];
    const rect = canvas.getBoundingClientRect();
    const dist = Math.hypot(e.clientX - rect.left - rect.width / 2, e.clientY - rect.top - rect.height / 2);
    const routes = meqState.fullscreen ? _meqActiveRoutes(bandIdx, target) : [];
    if (routes.length && dist > MEQ_RING_ZONE * rect.width / 2) {
      _meqDialDrag = { band: bandIdx, target, y0: e.clientY, rings: routes.map((route) => ({ route, start: route.amount })) };
    } else {
      _meqDialDrag = { band: bandIdx, target, y0: e.clientY, v0: band[target] };
    }
  });
  canvas.addEventListener('wheel', (e) => {
    if (e.deltaY === 0) return;
    e.preventDefault();
    const band = meqState.bands[bandIdx];
    _meqSetBandValue(bandIdx, target, _meqDialStep(target, band[target], e.deltaY < 0 ? 1 : -1, true));
  }, { passive: false });
  canvas.addEventListener('dblclick', () => {
    _meqSetBandValue(bandIdx, target, target === 'gain' ? 0 : _MEQ_DEFAULTS[bandIdx][target]);
  });
  canvas.addEventListener('keydown', (e) => {
    const band = meqState.bands[bandIdx];
    const up = e.key === 'ArrowUp' || e.key === 'ArrowRight';
    const down = e.key === 'ArrowDown' || e.key === 'ArrowLeft';
    if (up || down) {
      e.preventDefault();
      _meqSetBandValue(bandIdx, target, _meqDialStep(target, band[target], up ? 1 : -1, true));
    } else if (e.key === 'Home' || e.key === 'Delete') {
      e.preventDefault();
      _meqSetBandValue(bandIdx, target, target === 'gain' ? 0 : _MEQ_DEFAULTS[bandIdx][target]);
    }
  });
}

function _meqDialMove(e) {
  const d = _meqDialDrag;
  if (!d) return;
  if (d.rings) {
    for (const ring of d.rings) ring.route.amount = _meqRingAmount(ring.start, d.y0, e.clientY);
    _meqUpdateRouteChips();
    _meqDrawDials();
    return;
  }
  _meqSetBandValue(d.band, d.target, _meqDialStep(d.target, d.v0, d.y0 - e.clientY, false));
}

function _meqDialUp() {
  const d = _meqDialDrag;
  if (!d) return;
  _meqDialDrag = null;
  if (d.rings) meqBuildLFOSection();
}

window.addEventListener('mousemove', _meqDialMove);
window.addEventListener('mouseup', _meqDialUp);
