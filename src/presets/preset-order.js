// The preset library as the lists see it: the merged library presets, the registered packs, and
// the two orders the lists sort names by.

var _builtinPresets = [];                      // library entries of every pack, each with its _packId
var _installedPacks = Object.create(null);     // pack id -> {packId, packName, packVersion, description, coverArtSrc, artists}
var _installedPackIds = [];                    // the same ids in registration order (object keys reorder number-like ids)

var _presetCollator = new Intl.Collator(); // the locale's own comparison, as localeCompare
var _presetLooseCollator = new Intl.Collator(undefined, { sensitivity: 'base' }); // ignores case and accents

// Plain character order (code units), the order of the user's own names and folders.
function _presetCodeUnitCompare(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Natural order: runs of digits compare as numbers, other runs by the locale (or by the collator
// given), the first difference deciding ("Slice 2" before "Slice 10").
function _presetNaturalCompare(a, b, collator = _presetCollator) {
  const runs = (s) => String(s).match(/\d+|\D+/g) || [];
  const ra = runs(a);
  const rb = runs(b);
  const n = Math.min(ra.length, rb.length);
  for (let i = 0; i < n; i++) {
    const x = ra[i];
    const y = rb[i];
    const xd = /^\d/.test(x);
    const yd = /^\d/.test(y);
    let d;
    if (xd && yd) {
      const nx = Number(x);
      const ny = Number(y);
      d = nx < ny ? -1 : nx > ny ? 1 : 0;
    } else {
      d = collator.compare(x, y);
    }
    if (d !== 0) return d;
  }
  return ra.length - rb.length;
}

// A library entry's pack, "core" when it names none.
function _presetPackOf(entry) {
  const id = _vlmOwn(entry, '_packId');
  return typeof id === 'string' && id !== '' ? id : 'core';
}

// Library entries that no user preset hides, in library order; only those of one pack when a pack
// id other than "all" is given.
function _presetVisibleLibrary(packFilter) {
  const out = [];
  for (const entry of _builtinPresets) {
    if (!_vlmIsRecord(entry)) continue;
    const name = _vlmOwn(entry, '_name');
    if (typeof name !== 'string' || _vlmHasOwn(_VLMCache.presets, name)) continue;
    if (packFilter && packFilter !== 'all' && _presetPackOf(entry) !== packFilter) continue;
    out.push(entry);
  }
  return out;
}
