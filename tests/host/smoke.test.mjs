// Smoke run of the real host under Xvfb: the page comes from the embedded table under the program's
// origin, the DSP core instantiates under the policy, and a screenshot is saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { useHost, buildDir } from './harness.mjs';

const env = useHost();

test('the page is served from the embedded table under the program origin', async () => {
  assert.equal(await env.host.eval('location.href'), 'vlm://app/index.html');
  const served = await env.host.served();
  const byKey = new Map(served.map((s) => [s.key, s]));
  for (const key of ['/index.html', '/apple-future-theme.css', '/js/vlm-core.js', '/libs/jszip.min.js', '/wasm/vlm-dsp.wasm']) {
    assert.ok(byKey.has(key), `served ${key}`);
    const onDisk = fs.statSync(path.join(buildDir(), 'web', key)).size;
    assert.equal(byKey.get(key).bytes, onDisk, `${key} has the web root's size`);
  }
  // The page's own copy of the index is the web root's, byte for byte.
  const text = await env.host.eval("fetch('/index.html').then((r) => r.text())");
  assert.equal(text, fs.readFileSync(path.join(buildDir(), 'web', 'index.html'), 'utf8'));
  // Content types by extension.
  const types = await env.host.eval(`Promise.all(['/wasm/vlm-dsp.wasm', '/index.html', '/help-video', '/nope.json']
    .map((p) => fetch(p).then((r) => r.headers.get('Content-Type'))))`);
  assert.deepEqual(types, ['application/wasm', 'text/html; charset=utf-8', 'text/html; charset=utf-8', 'text/html; charset=utf-8']);
});

test('the DSP core instantiated and the policy is in force', async () => {
  assert.equal(await env.host.eval('vlmCoreLoadError === null'), true);
  assert.equal(await env.host.eval("typeof vlmCore.exports.malloc === 'function'"), true);
  const policy = fs.readFileSync(path.join(buildDir(), 'policy.txt'), 'utf8').trim();
  assert.equal(await env.host.eval("fetch('/index.html').then((r) => r.headers.get('Content-Security-Policy'))"), policy);
  // A script from outside the origin is blocked by the policy; an inline handler runs.
  const blocked = await env.host.eval(`new Promise((resolve) => {
    const s = document.createElement('script');
    s.src = 'https://example.invalid/x.js';
    s.onerror = () => resolve('blocked');
    s.onload = () => resolve('loaded');
    document.head.appendChild(s);
  })`);
  assert.equal(blocked, 'blocked');
  const inline = await env.host.eval(`(() => {
    const b = document.createElement('button');
    b.setAttribute('onclick', 'window.__inlineRan = true');
    document.body.appendChild(b); b.click(); b.remove();
    return window.__inlineRan === true;
  })()`);
  assert.equal(inline, true);
});

test('the audio context runs without a user gesture', async () => {
  const state = await env.host.waitFor(`(async () => {
    const ctx = new AudioContext();
    if (ctx.state !== 'running') { try { await ctx.resume(); } catch (e) {} }
    const s = ctx.state; await ctx.close(); return s === 'running' ? s : false;
  })()`, { timeout: 30000, interval: 250 });
  assert.equal(state, 'running');
});

test('screenshot of the main window', async () => {
  const file = path.join(buildDir(), 'screenshot-host-smoke.png');
  await env.host.screenshot(file);
  assert.ok(fs.statSync(file).size > 10000, 'the screenshot has content');
});

test('the texts of the editor and the preferences card are readable in the real web view', async () => {
  const axeFile = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
  // The checker's source is one function call; wrapped in a function it becomes one expression.
  assert.equal(await env.host.eval(`(() => {\n${fs.readFileSync(axeFile, 'utf8')}\n; return typeof axe; })()`), 'object');
  const check = (selector) => env.host.eval(`(async () => {
    const r = await axe.run({ include: [${JSON.stringify(selector)}] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return {
      checked: r.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      violations: r.violations.flatMap((rule) => rule.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary)),
    };
  })()`);
  // The first launch's welcome (750 ms after start-up) must have come first: opening later, it would
  // cover the editor checked below.
  await env.host.waitFor("document.getElementById('prefsOverlay').classList.contains('open')");
  await env.host.eval('(() => { _openPrefs(false); return true; })()');
  const prefs = await check('#prefsBox');
  assert.deepEqual(prefs.violations, []);
  assert.ok(prefs.checked > 20, `axe checked ${prefs.checked} texts`);
  await env.host.eval('(() => { _closePrefs(); return true; })()');
  const editor = await check('#appRoot');
  assert.deepEqual(editor.violations, []);
  assert.ok(editor.checked > 50, `axe checked ${editor.checked} texts`);
});
