// Collapsible panels: a click on a panel's header folds its content away or opens it again, with
// a short height and opacity animation. A panel is an effect or editor panel whose first element
// child is its header; the header and the power switch row stay visible while it is collapsed.
// One listener on the document covers panels built or rebuilt later.

var VLM_PANEL_SELECTOR = '.control-panel, .effect-panel'; // the collapsible panels
var VLM_PANEL_KEEP_SELECTOR = '.fx-layer-switch';          // direct children that stay visible when collapsed
var VLM_PANEL_EXPANDED_AT_START = Object.freeze(['Timing & Sync', 'Parameter Automation', 'Waveform Display']);
var VLM_PANEL_ANIM_FALLBACK_MS = 280; // the body's height transition when its style cannot be read, ms
var _pcInstalled = false;             // the document listener is in place

function _pcHeader(panel) {
  return panel.firstElementChild;
}

function _pcCollapsible(panel) {
  const header = _pcHeader(panel);
  return !!header && !header.hasAttribute('data-no-collapse');
}

// The panel's title: the header's first span with text, else the header's text.
function _pcTitle(panel) {
  const header = _pcHeader(panel);
  if (!header) return '';
  for (const span of header.querySelectorAll('span')) {
    const text = span.textContent.trim();
    if (text) return text;
  }
  return header.textContent.trim();
}

// The panel's body, wrapped on the first call around every direct child but the header and the
// power row; null when there is nothing to wrap.
function _pcBody(panel) {
  const existing = panel.querySelector(':scope > .panel-body');
  if (existing) return existing;
  const header = _pcHeader(panel);
  const wrapped = [...panel.children].filter((el) => el !== header && !el.matches(VLM_PANEL_KEEP_SELECTOR));
  if (wrapped.length === 0) return null;
  const body = document.createElement('div');
  body.className = 'panel-body';
  panel.insertBefore(body, wrapped[0]);
  for (const el of wrapped) body.appendChild(el);
  return body;
}

// The body's height transition in ms, from its computed style (0 when motion is turned off).
function _pcTransitionMs(body) {
  const style = getComputedStyle(body);
  const props = style.transitionProperty.split(',').map((s) => s.trim());
  const durations = style.transitionDuration.split(',').map((s) => s.trim());
  let i = props.indexOf('height');
  if (i < 0) i = props.indexOf('all');
  if (i < 0) return 0;
  const d = durations[i % durations.length];
  const ms = d.endsWith('ms') ? parseFloat(d) : parseFloat(d) * 1000;
  return Number.isFinite(ms) ? ms : VLM_PANEL_ANIM_FALLBACK_MS;
}

// Ends the animation at the body's height transitionend or once the transition's duration has
// passed, whichever comes first: a height that does not change (an empty body, reduced motion, a
// hidden panel) fires no transitionend, and a panel waiting only for it would stay locked.
function _pcFinishAnimation(panel, body, finish) {
  let done = false;
  let timer = null;
  const end = () => {
    if (done) return;
    done = true;
    body.removeEventListener('transitionend', onEnd);
    clearTimeout(timer);
    try {
      finish();
    } finally {
      body.style.height = '';
      body.style.opacity = '';
      panel.classList.remove('panel-body-animating');
    }
  };
  const onEnd = (e) => {
    if (e.target === body && e.propertyName === 'height') end();
  };
  body.addEventListener('transitionend', onEnd);
  timer = setTimeout(end, _pcTransitionMs(body));
}

// The drawings a collapsed panel cannot size, by panel: canvases drawn at their displayed size.
var VLM_PANEL_SIZED_DRAWINGS = Object.freeze({
  automPanel: () => {
    initAutomation();
    drawAutomCanvas();
  },
  posmapPanel: () => {
    initPosMap();
    drawPosMapCanvas();
    _drawPosmapOverlay();
  },
  vowelfilterPanel: () => drawVowelFormantCurve(),
});

// Draws a panel's display-sized canvases again on the next animation frame, once it shows.
function vlmRedrawPanelCanvases(panel) {
  if (!Object.prototype.hasOwnProperty.call(VLM_PANEL_SIZED_DRAWINGS, panel.id)) return;
  const draw = VLM_PANEL_SIZED_DRAWINGS[panel.id];
  requestAnimationFrame(() => {
    try {
      draw();
    } catch (err) {
      console.error('panel drawing:', err);
    }
  });
}

// Folds a panel away or opens it; a click while it animates is ignored.
function togglePanelCollapse(panel) {
  if (!panel || panel.classList.contains('panel-body-animating')) return;
  const body = _pcBody(panel);
  if (!body) {
    panel.classList.toggle('panel-collapsed');
    return;
  }
  panel.classList.add('panel-body-animating');
  if (panel.classList.contains('panel-collapsed')) {
    panel.classList.remove('panel-collapsed');
    body.style.height = '0px';
    body.style.opacity = '0';
    void body.offsetHeight;
    body.style.height = body.scrollHeight + 'px';
    body.style.opacity = '1';
    _pcFinishAnimation(panel, body, () => vlmRedrawPanelCanvases(panel));
  } else {
    body.style.height = body.scrollHeight + 'px';
    body.style.opacity = '1';
    void body.offsetHeight;
    body.style.height = '0px';
    body.style.opacity = '0';
    _pcFinishAnimation(panel, body, () => panel.classList.add('panel-collapsed'));
  }
}

// Collapses a panel at once, without animation.
function _pcCollapseNow(panel) {
  const body = _pcBody(panel);
  if (body) {
    body.style.height = '';
    body.style.opacity = '';
  }
  panel.classList.add('panel-collapsed');
}

// Start-up, main window: every collapsible panel starts collapsed but the three kept open.
function collapsePanelsAtStart() {
  for (const panel of document.querySelectorAll(VLM_PANEL_SELECTOR)) {
    if (panel.parentElement.closest(VLM_PANEL_SELECTOR)) continue;
    if (!_pcCollapsible(panel) || VLM_PANEL_EXPANDED_AT_START.includes(_pcTitle(panel))) continue;
    _pcCollapseNow(panel);
  }
}

// The panel whose header was clicked, unless the click pressed a control inside the header.
function _pcClickedPanel(target) {
  if (!target || typeof target.closest !== 'function') return null;
  const panel = target.closest(VLM_PANEL_SELECTOR);
  if (!panel || !_pcCollapsible(panel)) return null;
  const header = _pcHeader(panel);
  if (!header.contains(target)) return null;
  const control = target.closest('button, input, select, textarea, a[href]');
  if (control && header.contains(control)) return null;
  return panel;
}

function initPanelCollapse() {
  if (_pcInstalled) return;
  _pcInstalled = true;
  document.addEventListener('click', (e) => {
    const panel = _pcClickedPanel(e.target);
    if (panel) togglePanelCollapse(panel);
  });
}
