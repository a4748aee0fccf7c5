// Calls into work still to come. Subsystems that are not written yet are reached by name only,
// through vlmCallIfDefined and the one list below (vlmStillToCome asks whether one has arrived, so
// that a menu can dim what it would run). A name leaves the list in the change that defines its
// function; a call by any other missing name is a mistake (usually a misspelling) and throws, so
// tests see it.

// Page-wide functions that later work defines, by subsystem.
var vlmFunctionsToCome = Object.freeze([
  // (none at present)
]);

var _vlmToCome = new Set(vlmFunctionsToCome); // the same names, for lookups

// Calls a page-wide function by name and returns its result; a function still to come that does
// not exist yet is skipped.
function vlmCallIfDefined(name, ...args) {
  const fn = window[name];
  if (typeof fn === 'function') return fn(...args);
  if (_vlmToCome.has(name)) return undefined;
  throw new Error('vlmCallIfDefined: "' + name + '" is not defined and is not a function still to come');
}

// True while a function still to come does not exist yet; false once it does (or for any defined
// function). Any other name throws, as in vlmCallIfDefined.
function vlmStillToCome(name) {
  if (typeof window[name] === 'function') return false;
  if (_vlmToCome.has(name)) return true;
  throw new Error('vlmStillToCome: "' + name + '" is not defined and is not a function still to come');
}
