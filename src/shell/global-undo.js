// Global undo and redo over whole settings snapshots. An edit takes a snapshot when it starts (a
// press or a key on a control, or a canvas editor's drag) and is committed 800 ms after its last
// input, change or click, so a slider drag or a burst of clicks becomes one step. Restoring blocks
// capture (`_guBlocked`, kept with the snapshot code) so the events it fires make no steps.

var _GU_MAX = 50;            // steps kept on each stack
var _GU_COMMIT_MS = 800;     // quiet time after the last change of an edit before it becomes a step
var _guStack = [];           // undo snapshots, oldest first
var _guRedo = [];            // redo snapshots, oldest first
var _guPre = null;           // the settings before the edit in progress, as snapshot JSON text, or null
var _guTimer = 0;            // the pending commit, or 0

// Where a press, key or click never starts or ends a step: the menus, the shortcuts overlay, the
// dialogs, the help video player and the project toast.
var _GU_OUTSIDE = '#projectMenuBar, #kbHelp-overlay, #helpVideoOverlay, #adModal-overlay, #projSaveToast';
// Canvases with their own drag handling: a click there ends no step.
var _GU_OWN_CANVASES = '#automCanvas, #posMapCanvas';
var _GU_NOT_CONTROLS = ['file', 'button', 'submit', 'reset', 'image', 'hidden'];
// Keys that move the focus or are only held with others: they edit nothing.
var _GU_QUIET_KEYS = ['Tab', 'Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'Escape'];

function _guSnapshot() {
  return _projCollectSettings();
}

// The current settings as JSON text, read without copying them. Edits are compared as text, and
// only the rare capture that becomes a step is turned back into a snapshot, which keeps a capture
// plus its commit well inside one frame even with every automation lane drawn in detail.
function _guSnapshotText() {
  return JSON.stringify(_projCollectSettings({ copies: false }));
}

function _guCapture() {
  if (_guBlocked || _guPre !== null) return;
  _guPre = _guSnapshotText();
}

function _guScheduleCommit() {
  if (_guBlocked) return;
  clearTimeout(_guTimer);
  _guTimer = setTimeout(_GU_OWN.commit, _GU_COMMIT_MS);
}

function _guPush(stack, snap) {
  stack.push(snap);
  if (stack.length > _GU_MAX) stack.splice(0, stack.length - _GU_MAX);
}

function _guCommit() {
  clearTimeout(_guTimer);
  _guTimer = 0;
  if (_guPre !== null) {
    // An edit that ends where it began leaves no step.
    if (_guSnapshotText() !== _guPre) {
      _guPush(_guStack, JSON.parse(_guPre));
      _guRedo.length = 0;
      _projSetDirty(true);
    }
    _guPre = null;
  }
  _guUpdateMenu();
}

// Moves one step from `from` to `to`. A restore that fails puts everything back as it was: the
// entry stays where it was, the other stack is untouched and the settings are re-applied from the
// snapshot taken just before.
function _guStep(from, to, label) {
  _GU_OWN.commit();
  if (!from.length) return false;
  const entry = from.pop();
  const current = _guSnapshot();
  let ok = true;
  _guBlocked = true;
  try {
    _projApplySettings(entry);
  } catch (err) {
    ok = false;
    console.error('[VLM] ' + label + ' failed:', err);
    from.push(entry);
    try {
      _projApplySettings(current);
    } catch (again) {
      console.error('[VLM] ' + label + ': the settings before it could not be put back:', again);
    }
  } finally {
    _guBlocked = false;
  }
  if (ok) {
    _guPush(to, current);
    _projSetDirty(true);
  }
  _guUpdateMenu();
  _projShowToast(ok ? label : label + ' failed');
  return ok;
}

function globalUndo() {
  return _guStep(_guStack, _guRedo, 'Undo');
}

function globalRedo() {
  return _guStep(_guRedo, _guStack, 'Redo');
}

function _guUpdateMenu() {
  const undo = document.getElementById('editMenuUndo');
  if (undo) undo.classList.toggle('proj-menu-opt-dim', _guStack.length === 0);
  const redo = document.getElementById('editMenuRedo');
  if (redo) redo.classList.toggle('proj-menu-opt-dim', _guRedo.length === 0);
}

function _guClearHistory() {
  _guStack.length = 0;
  _guRedo.length = 0;
  _guPre = null;
  clearTimeout(_guTimer);
  _guTimer = 0;
  _guUpdateMenu();
}

// ---- Event wiring ------------------------------------------------------------------------------

// The history's own calls go to these, not to the page-wide names, which a test may replace to
// watch what an editor asks for.
var _GU_OWN = Object.freeze({ capture: _guCapture, schedule: _guScheduleCommit, commit: _guCommit });

function _guOutside(target) {
  return !(target instanceof Element) || !!target.closest(_GU_OUTSIDE);
}

// A control whose press or key starts an edit: a value input, a select, a text area, a toggle
// switch or a button; a label counts as the control it is for.
function _guIsControl(target) {
  if (target.closest('.toggle-switch, button')) return true;
  const label = target.closest('label');
  const el = label && label.control ? label.control : target;
  const tag = el.tagName;
  if (tag === 'SELECT' || tag === 'TEXTAREA') return true;
  return tag === 'INPUT' && !_GU_NOT_CONTROLS.includes(el.type);
}

function _guIsUndoKey(e) {
  return (e.ctrlKey || e.metaKey) && !e.altKey && String(e.key).toLowerCase() === 'z';
}

function _guOnPress(e) {
  if (_guBlocked || _guOutside(e.target) || !_guIsControl(e.target)) return;
  _GU_OWN.capture();
}

function _guOnKey(e) {
  if (_guBlocked || _GU_QUIET_KEYS.includes(e.key) || _guIsUndoKey(e)) return;
  if (_guOutside(e.target) || !_guIsControl(e.target)) return;
  _GU_OWN.capture();
}

function _guOnEdit() {
  if (!_guBlocked) _GU_OWN.schedule();
}

function _guOnClick(e) {
  if (_guBlocked || _guOutside(e.target) || e.target.closest(_GU_OWN_CANVASES)) return;
  if (e.target.closest('.toggle-switch, button')) _GU_OWN.schedule();
}

// ---- Keys --------------------------------------------------------------------------------------

// A focused text field keeps its own undo.
function _guTextFieldFocused() {
  const el = document.activeElement;
  if (!el) return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && ['text', 'search', 'number', 'email', 'url', 'tel', 'password'].includes(el.type);
}

// The history the undo keys act on: the automation editor's own while its panel is open and it
// holds a step in that direction, else the global one.
function _undoKeysTarget(redo) {
  if (_automOpsPanelOpen() && (redo ? _automRedoStack : _automUndoStack).length > 0) return redo ? automRedo : automUndo;
  return redo ? globalRedo : globalUndo;
}

// Ctrl/Cmd+Z undoes, with Shift redoes; true when the key was taken.
function _guHandleKeydown(e) {
  if (!_guIsUndoKey(e) || adDialogOpen() || _guTextFieldFocused()) return false;
  e.preventDefault();
  _undoKeysTarget(e.shiftKey)();
  return true;
}

// Main window only: a pop-out window's edits reach the main window's settings, and its keys are
// forwarded there.
function _guInstall() {
  if (_vlmIsChildWindow()) return;
  document.addEventListener('pointerdown', _guOnPress, true);
  document.addEventListener('keydown', _guOnKey, true);
  document.addEventListener('input', _guOnEdit, true);
  document.addEventListener('change', _guOnEdit, true);
  document.addEventListener('click', _guOnClick, true);
  window.addEventListener('keydown', (e) => { if (!e.defaultPrevented) _guHandleKeydown(e); });
  _guUpdateMenu();
}

document.addEventListener('DOMContentLoaded', _guInstall);
