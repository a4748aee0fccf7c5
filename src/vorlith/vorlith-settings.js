// The Vorlith view's appearance settings: the panel opened by the view's ⚙ button. Its controls
// write window._vorlithSettings (the drawn layers read it each frame), switch the cymatics sphere
// and choose the visualiser style, which is the one setting kept as a preference.

var VORLITH_VIS_MODES = Object.freeze(['chladni', 'geodesic', 'vorlith-lite']);
var VORLITH_VIS_MODE_DEFAULT = 'vorlith-lite'; // the style when none (or an unknown one) is stored
var VORLITH_DOF_UNMOVED = 20;                  // the particles' depth-of-field range before DEPTH is first moved
var VORLITH_DOF_BASE = 8;                      // depth-of-field range at DEPTH 0
var VORLITH_DOF_SPAN = 30;                     // added over DEPTH 0..100

// The sliders: id → the setting it writes and how.
var _VORLITH_SETTINGS_SLIDERS = Object.freeze({
  psetSpeed: (v) => { window._vorlithSettings.speed = v / 100; },
  psetGlow: (v) => { window._vorlithSettings.glow = v / 100; },
  psetDepth: (v) => { window._vorlithSettings.dofRange = VORLITH_DOF_BASE + (v / 100) * VORLITH_DOF_SPAN; },
  psetAudioReact: (v) => { window._vorlithSettings.reactivity = v / 100; },
});

// The switches: id → what switching does.
var _VORLITH_SETTINGS_TOGGLES = Object.freeze({
  psetSpectrumToggle: (on) => { window._vorlithSettings.spectrum = on; },
  psetSpecOnlyToggle: (on) => { window._vorlithSettings.spectrumOnly = on; },
  psetParticleToggle: (on) => {
    window._vorlithSettings.particles = on;
    _vorlithParticlesSwitched(on);
  },
  psetWavesToggle: (on) => { window._vorlithSettings.waves = on; },
  psetCymaticsToggle: (on) => {
    window._cymaticsEnabled = on;
    _vorlithShowSettingsRows();
  },
});

function _vorlithSettingsOpen() {
  const panel = _vlmEl('vorlithSettingsPanel');
  return !!panel && !panel.hidden;
}

function _vorlithShowSettings(open) {
  const panel = _vlmEl('vorlithSettingsPanel');
  if (!panel) return;
  panel.hidden = !open;
  const btn = _vlmEl('vorlithSettingsBtn');
  if (btn) {
    btn.classList.toggle('pset-open', open);
    btn.setAttribute('aria-expanded', open ? 'true' : 'false');
  }
}

// The ⚙ button: opens the panel, or closes it when it is open.
function _vorlithToggleSettings() {
  _vorlithShowSettings(!_vorlithSettingsOpen());
}

function _vorlithSettingsSwitchOn(btn) {
  return btn.dataset.on === 'true';
}

function _vorlithSettingsShowSwitch(btn, on) {
  btn.dataset.on = on ? 'true' : 'false';
  btn.setAttribute('aria-pressed', on ? 'true' : 'false');
  btn.textContent = on ? 'ON' : 'OFF';
  btn.classList.toggle('pset-on', on);
}

function _vorlithSettingsStyle() {
  const sel = _vlmEl('psetVisMode');
  return sel && VORLITH_VIS_MODES.includes(sel.value) ? sel.value : VORLITH_VIS_MODE_DEFAULT;
}

// The rows that belong to one style, and the sphere's canvas. The sphere's own style switch shows
// its canvas for the two sphere styles; while CYMATICS SPHERE is off a class of this panel keeps it
// hidden whatever that switch does.
function _vorlithShowSettingsRows() {
  const style = _vorlithSettingsStyle();
  const sphereOn = window._cymaticsEnabled !== false;
  const hzRow = _vlmEl('psetCymaticsHzRow');
  if (hzRow) hzRow.hidden = !(sphereOn && style === 'chladni');
  const onlyRow = _vlmEl('psetSpecOnlyRow');
  if (onlyRow) onlyRow.hidden = style !== 'vorlith-lite';
  const sphere = _vlmEl('vorlithCymaticsCanvas');
  if (sphere) sphere.classList.toggle('pset-sphere-off', !sphereOn);
}

// Switches the style; `store` keeps it as the preference (a value equal to the stored one is not
// written again, so applying the stored style at start writes nothing).
function _vorlithApplyVisMode(style, store) {
  if (store && _VLMPrefs.get('visMode') !== style) _VLMPrefs.set('visMode', style);
  _cymaticsSetVisMode(style);
  _vorlithShowSettingsRows();
  _vorlithParticlesShow();
}

function _vorlithVisModeChanged(e) {
  const sel = e.currentTarget;
  if (!VORLITH_VIS_MODES.includes(sel.value)) sel.value = VORLITH_VIS_MODE_DEFAULT;
  _vorlithApplyVisMode(sel.value, true);
}

// At start the stored style is selected and applied through the select's own change. An unknown
// stored value (written by something else) is left in storage; the default style is applied.
function _vorlithRestoreVisMode() {
  const sel = _vlmEl('psetVisMode');
  if (!sel) return;
  const stored = _VLMPrefs.get('visMode');
  if (VORLITH_VIS_MODES.includes(stored)) {
    sel.value = stored;
    sel.dispatchEvent(new Event('change', { bubbles: true }));
  } else {
    sel.value = VORLITH_VIS_MODE_DEFAULT;
    _vorlithApplyVisMode(VORLITH_VIS_MODE_DEFAULT, false);
  }
}

function _vorlithInstallSettings() {
  for (const [id, write] of Object.entries(_VORLITH_SETTINGS_SLIDERS)) {
    const slider = _vlmEl(id);
    if (!slider) continue;
    slider.addEventListener('input', () => {
      const v = Number(slider.value);
      _vlmEl(id + 'Val').textContent = String(v);
      write(v);
    });
  }
  for (const [id, apply] of Object.entries(_VORLITH_SETTINGS_TOGGLES)) {
    const btn = _vlmEl(id);
    if (!btn) continue;
    btn.addEventListener('click', () => {
      const on = !_vorlithSettingsSwitchOn(btn);
      _vorlithSettingsShowSwitch(btn, on);
      apply(on);
    });
  }
  const hz = _vlmEl('psetCymaticsHz');
  if (hz) hz.addEventListener('change', () => _cymaticsSetHz(Number(hz.value)));
  const style = _vlmEl('psetVisMode');
  if (style) style.addEventListener('change', _vorlithVisModeChanged);
  const close = _vlmEl('psetClose');
  if (close) close.addEventListener('click', () => _vorlithShowSettings(false));
  const gear = _vlmEl('vorlithSettingsBtn');
  if (gear) gear.setAttribute('aria-controls', 'vorlithSettingsPanel');
  _vorlithShowSettings(false);
  _vorlithRestoreVisMode();
}

document.addEventListener('DOMContentLoaded', _vorlithInstallSettings);
