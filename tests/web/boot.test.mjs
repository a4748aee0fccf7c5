import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

test('the page boots under the policy and the DSP core instantiates', async () => {
  const page = await openPage(env.session, '/');
  const state = await page.evaluate(() => ({
    title: document.title,
    coreError: vlmCoreLoadError ? String(vlmCoreLoadError) : null,
    abi: vlmCore && vlmCore.exports.vlm_abi_version(),
  }));
  assert.equal(state.title, 'Kelvane Velmora');
  assert.equal(state.coreError, null);
  assert.equal(state.abi, 1);
  assert.deepEqual(page.errors, []);
});

test('a script from outside the origin is blocked and eval stays forbidden', async () => {
  const page = await openPage(env.session, '/');
  // Runs as page code (an inline script element), because page.evaluate bypasses the policy.
  const result = await page.evaluate(() => new Promise((resolve) => {
    window._policyProbe = {};
    const s = document.createElement('script');
    s.textContent = "try { eval('1'); _policyProbe.eval = 'ran'; } catch (e) { _policyProbe.eval = 'blocked'; }";
    // Appended from a timer, so it runs outside the evaluation that would lift the eval check.
    setTimeout(() => {
      document.body.appendChild(s);
      const ext = document.createElement('script');
    ext.src = 'https://example.org/x.js';
    ext.onerror = () => resolve({ eval: _policyProbe.eval, external: 'blocked' });
      ext.onload = () => resolve({ eval: _policyProbe.eval, external: 'loaded' });
      document.body.appendChild(ext);
    }, 0);
  }));
  assert.deepEqual(result, { eval: 'blocked', external: 'blocked' });
});

test('a pop-out view parameter marks the root before any style applies', async () => {
  const page = await openPage(env.session, '/?view=effects');
  const classes = await page.evaluate(() => [...document.documentElement.classList]);
  assert.ok(classes.includes('vlm-child-window'));
  assert.ok(classes.includes('vlm-child-effects'));
});

test('every id in the page names one element', async () => {
  const page = await openPage(env.session, '/');
  const repeated = await page.evaluate(() => {
    const seen = new Map();
    for (const el of document.querySelectorAll('[id]')) seen.set(el.id, (seen.get(el.id) || 0) + 1);
    return [...seen].filter(([, n]) => n > 1).map(([id]) => id);
  });
  assert.deepEqual(repeated, []);
});
