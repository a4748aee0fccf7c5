// The page's modal dialog service: adAlert, adConfirm, adChoice, adPrompt. One dialog on screen at
// a time; calls made meanwhile wait in a first-in-first-out queue, so every promise settles, in
// call order. Escape or a click on the backdrop answers false (null for a prompt). Every text is
// shown as plain text, never as markup.

var _adResolver = null;   // resolves the promise of the dialog on screen; null while idle
var _adIsPrompt = false;  // whether the dialog on screen is a prompt
var _adQueue = [];        // waiting requests: { resolve, request }, oldest first
var _adPressOnBackdrop = false; // the last pointer press started on the backdrop itself
var _adFocusTimer = 0;    // pending initial-focus timer of the dialog on screen

// Builds the overlay once: overlay > box > image, icon, title, message, input, buttons.
function _adEnsureDom() {
  let overlay = document.getElementById('adModal-overlay');
  if (overlay) return overlay;
  overlay = document.createElement('div');
  overlay.id = 'adModal-overlay';
  const box = document.createElement('div');
  box.id = 'adModal-box';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', 'adModal-title');
  box.setAttribute('aria-describedby', 'adModal-message');
  const image = document.createElement('img');
  image.id = 'adModal-image';
  image.alt = '';
  image.hidden = true;
  const icon = document.createElement('div');
  icon.id = 'adModal-icon';
  const title = document.createElement('div');
  title.id = 'adModal-title';
  const message = document.createElement('div');
  message.id = 'adModal-message';
  const input = document.createElement('input');
  input.id = 'adModal-input';
  input.type = 'text';
  input.autocomplete = 'off';
  input.spellcheck = false;
  input.hidden = true;
  const buttons = document.createElement('div');
  buttons.id = 'adModal-buttons';
  box.append(image, icon, title, message, input, buttons);
  overlay.appendChild(box);
  document.body.appendChild(overlay);

  overlay.addEventListener('pointerdown', (e) => { _adPressOnBackdrop = e.target === overlay; });
  overlay.addEventListener('click', (e) => {
    // Only a press and release both on the backdrop cancel (a drag out of the input does not).
    if (e.target === overlay && _adPressOnBackdrop) _adCancel();
    _adPressOnBackdrop = false;
  });
  // Capture phase, so the page's own Escape handlers do not also act on a key meant for the dialog.
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !overlay.classList.contains('active') || !_adResolver) return;
    e.preventDefault();
    e.stopPropagation();
    _adCancel();
  }, true);
  return overlay;
}

function _adInputKeydown(e) {
  if (e.key !== 'Enter' || e.isComposing) return;
  e.preventDefault();
  const primary = document.querySelector('#adModal-buttons .btn-primary');
  if (primary) primary.click();
}

function _adClose() {
  const overlay = _adEnsureDom();
  overlay.classList.remove('active');
  const input = document.getElementById('adModal-input');
  input.hidden = true;
  input.removeEventListener('keydown', _adInputKeydown);
  clearTimeout(_adFocusTimer);
}

// Settles the dialog on screen and moves on to the next queued one.
function _adFinish(result) {
  const resolve = _adResolver;
  _adResolver = null;
  _adIsPrompt = false;
  _adClose();
  if (resolve) resolve(result);
  setTimeout(_adShowNext, 0);
}

function _adCancel() {
  if (!_adResolver) return;
  _adFinish(_adIsPrompt ? null : false);
}

function _adShowNext() {
  if (_adResolver || _adQueue.length === 0) return;
  const next = _adQueue.shift();
  _adShow(next.resolve, next.request);
}

function _adShow(resolve, request) {
  const overlay = _adEnsureDom();
  _adResolver = resolve;
  _adIsPrompt = !!request.input;

  const image = document.getElementById('adModal-image');
  if (request.image) {
    image.src = request.image;
    image.hidden = false;
  } else {
    image.removeAttribute('src');
    image.hidden = true;
  }
  document.getElementById('adModal-icon').textContent = request.icon;
  document.getElementById('adModal-title').textContent = request.title;
  document.getElementById('adModal-message').textContent = request.message;

  const input = document.getElementById('adModal-input');
  input.removeEventListener('keydown', _adInputKeydown);
  if (request.input) {
    input.value = request.input.value;
    input.placeholder = request.input.placeholder;
    input.hidden = false;
    input.addEventListener('keydown', _adInputKeydown);
  } else {
    input.value = '';
    input.placeholder = '';
    input.hidden = true;
  }

  const row = document.getElementById('adModal-buttons');
  row.replaceChildren();
  for (const buttonDef of request.buttons) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = buttonDef.primary ? 'btn-primary' : 'btn-secondary';
    button.textContent = String(buttonDef.label);
    button.addEventListener('click', () => {
      if (_adResolver !== resolve) return; // a stale click after this dialog closed
      if (request.input) {
        const text = input.value.trim();
        _adFinish(buttonDef.value === false || text === '' ? null : text);
      } else {
        _adFinish(buttonDef.value);
      }
    });
    row.appendChild(button);
  }

  overlay.classList.add('active');
  clearTimeout(_adFocusTimer);
  _adFocusTimer = setTimeout(() => {
    if (_adResolver !== resolve) return;
    if (request.input) {
      input.focus();
      input.select();
    } else {
      const primary = row.querySelector('.btn-primary');
      if (primary) primary.focus();
    }
  }, 30);
}

// Shows the request now when idle, else queues it. Resolves with the dialog's answer.
function _adOpen(request) {
  return new Promise((resolve) => {
    if (_adResolver) {
      _adQueue.push({ resolve, request });
      return;
    }
    _adShow(resolve, request);
  });
}

// True while a dialog is on screen: the page's shortcuts leave its keys to it.
function adDialogOpen() {
  return !!_adResolver;
}

function _adText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// An option, or the default when it is missing or the empty string.
function _adOpt(options, key, fallback) {
  const v = options ? options[key] : undefined;
  return v === undefined || v === null || v === '' ? fallback : v;
}

function adAlert(message, options) {
  return _adOpen({
    icon: String(_adOpt(options, 'icon', '⚠')),
    title: String(_adOpt(options, 'title', 'Notice')),
    message: _adText(message),
    buttons: [{ label: _adOpt(options, 'okLabel', 'OK'), primary: true, value: true }],
  });
}

function adConfirm(message, options) {
  return _adOpen({
    icon: String(_adOpt(options, 'icon', '⚠')),
    title: String(_adOpt(options, 'title', 'Confirm')),
    message: _adText(message),
    image: _adOpt(options, 'image', null),
    buttons: [
      { label: _adOpt(options, 'cancelLabel', 'Cancel'), primary: false, value: false },
      { label: _adOpt(options, 'confirmLabel', 'Continue'), primary: true, value: true },
    ],
  });
}

function adChoice(message, options) {
  const buttons = (options && Array.isArray(options.buttons) ? options.buttons : []).map((b) => ({
    label: _adText(b && b.label),
    primary: !!(b && b.primary),
    value: b ? b.value : undefined,
  }));
  return _adOpen({
    icon: String(_adOpt(options, 'icon', '⚠')),
    title: String(_adOpt(options, 'title', 'Confirm')),
    message: _adText(message),
    buttons,
  });
}

function adPrompt(message, options) {
  return _adOpen({
    icon: String(_adOpt(options, 'icon', '✏')),
    title: String(_adOpt(options, 'title', 'Enter Value')),
    message: _adText(message),
    input: {
      value: _adText(_adOpt(options, 'defaultValue', '')),
      placeholder: _adText(_adOpt(options, 'placeholder', '')),
    },
    buttons: [
      { label: _adOpt(options, 'cancelLabel', 'Cancel'), primary: false, value: false },
      { label: _adOpt(options, 'confirmLabel', 'Rename'), primary: true, value: true },
    ],
  });
}

window.adAlert = adAlert;
window.adConfirm = adConfirm;
window.adChoice = adChoice;
window.adPrompt = adPrompt;
_adEnsureDom();
