// Calls into later work: every name the page calls through vlmCallIfDefined (or asks about through
// vlmStillToCome) is either defined once the page has loaded or on the one list of functions still
// to come, and a name leaves that list when its function lands. The sources are scanned for the calls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
const srcDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'src');

function sourceFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(full));
    else if (/\.(js|html)$/.test(entry.name)) out.push(full);
  }
  return out;
}

// Every call in the sources, as { file, name } where name is its string literal, or null when the
// call names its function some other way (which the test refuses: the scan could not check it).
function scanCalls() {
  const calls = [];
  for (const file of sourceFiles(srcDir)) {
    const text = fs.readFileSync(file, 'utf8');
    for (const m of text.matchAll(/(?<!function )\b(?:vlmCallIfDefined|vlmStillToCome)\s*\(\s*(?:'([^'\\]+)'|"([^"\\]+)")?/g)) {
      calls.push({ file: path.relative(srcDir, file), name: m[1] || m[2] || null });
    }
  }
  return calls;
}

// The names the loaded page defines, of those asked, and its list of functions still to come.
async function pageNames(query, names) {
  const page = await openPage(env.session, query);
  const r = await page.evaluate((asked) => ({
    defined: asked.filter((n) => typeof window[n] === 'function'),
    toCome: [...vlmFunctionsToCome],
  }), names);
  return { page, ...r };
}

test('every call names a function that is defined or still to come; every name still to come is undefined and called', async () => {
  const calls = scanCalls();
  assert.ok(calls.length > 50, 'the scan found ' + calls.length + ' calls');
  assert.deepEqual(calls.filter((c) => c.name === null), [], 'calls that do not name their function with a literal');
  const called = [...new Set(calls.map((c) => c.name))];
  for (const query of ['/', '/?view=effects']) {
    const { page, defined, toCome } = await pageNames(query, called);
    assert.deepEqual(toCome.filter((n, i) => toCome.indexOf(n) !== i), [], 'names listed twice');
    const toComeDefined = await page.evaluate((names) => names.filter((n) => n in window), toCome);
    assert.deepEqual(toComeDefined, [], query + ': defined, so no longer to come');
    const unknown = calls.filter((c) => !defined.includes(c.name) && !toCome.includes(c.name));
    assert.deepEqual(unknown, [], query + ': calls of names neither defined nor to come');
    assert.deepEqual(toCome.filter((n) => !called.includes(n)), [], 'listed names no call uses');
    assert.deepEqual(page.errors, []);
  }
});

test('a call by a name neither defined nor to come throws and names it; the others run or are skipped', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const thrown = (fn) => {
      try {
        fn();
      } catch (err) {
        return err.message;
      }
      return null;
    };
    window.__probe = (a, b) => a + b;
    // A name of work still to come (the list may be empty when nothing is).
    const name = '__laterProbe';
    _vlmToCome.add(name);
    const before = vlmStillToCome(name);
    window[name] = () => 'arrived';
    const after = [vlmStillToCome(name), vlmCallIfDefined(name)];
    delete window[name];
    return {
      misspelt: thrown(() => vlmCallIfDefined('drawAutomationCanvas')),
      askedMisspelt: thrown(() => vlmStillToCome('drawAutomationCanvas')),
      toCome: vlmCallIfDefined(name, 1),
      defined: vlmCallIfDefined('__probe', 2, 3),
      stillToCome: [before, ...after, vlmStillToCome('__probe')],
    };
  });
  assert.match(r.misspelt, /"drawAutomationCanvas"/);
  assert.match(r.askedMisspelt, /"drawAutomationCanvas"/);
  assert.equal(r.toCome, undefined);
  assert.equal(r.defined, 5);
  // Still to come until the function exists, then not; a defined function never is.
  assert.deepEqual(r.stillToCome, [true, false, 'arrived', false]);
});
