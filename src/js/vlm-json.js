// Bounded JSON: text from files and stores is parsed only when its nesting stays within a depth
// that every later walk over it (copies, saves, applies) can follow without running out of stack.
// A value nested deeper than that is refused as damaged: no real preset, library or project comes
// near it. Loaded in the page head, before vlm-storage.js.
var VLM_JSON_MAX_DEPTH = 64; // deepest nesting of arrays and objects a stored value may hold

// Thrown for text or a value nested deeper than the limit.
class VLMJsonTooDeep extends Error {
  constructor(depth) {
    super('The data is nested too deeply (more than ' + depth + ' levels).');
    this.name = 'VLMJsonTooDeep';
  }
}

// The deepest nesting of brackets in JSON text, counted outside strings, without parsing it;
// stops counting as soon as `limit` is passed.
function vlmJsonTextDepth(text, limit) {
  const s = String(text);
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (inString) {
      if (c === 92) i++;            // backslash: skip the escaped character
      else if (c === 34) inString = false;
    } else if (c === 34) {
      inString = true;
    } else if (c === 91 || c === 123) {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest > limit) return deepest;
      }
    } else if (c === 93 || c === 125) {
      depth--;
    }
  }
  return deepest;
}

// JSON.parse with the nesting limit; throws VLMJsonTooDeep, or the parser's own SyntaxError.
function vlmJsonParse(text, maxDepth) {
  const limit = maxDepth || VLM_JSON_MAX_DEPTH;
  if (vlmJsonTextDepth(text, limit) > limit) throw new VLMJsonTooDeep(limit);
  return JSON.parse(text);
}

// Whether a value already in memory nests no deeper than the limit (walked without recursion; a
// cycle counts as too deep).
function vlmJsonDepthWithin(value, maxDepth) {
  const limit = maxDepth || VLM_JSON_MAX_DEPTH;
  const stack = [[value, 0]];
  while (stack.length > 0) {
    const [v, depth] = stack.pop();
    if (v === null || typeof v !== 'object') continue;
    if (depth + 1 > limit) return false;
    for (const key of Object.keys(v)) stack.push([v[key], depth + 1]);
  }
  return true;
}
