// The editor's chrome in the real host (WebKitGTK under Xvfb): the animated background draws with
// WebGL at the window's size, a description tooltip follows the real pointer onto a label, the
// panels start collapsed, and a pop-out window has no background and keeps its panels open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { useHost, waitUntil, run } from './harness.mjs';

const env = useHost({ webgl: true });

// Moves the real pointer (XTEST) to a point given in the page's CSS pixels.
async function pointAt(host, x, y) {
  const { xids } = await host.info();
  const xdo = (args) => run('xdotool', args, { env: { ...process.env, DISPLAY: env.x.display } });
  // Where the page sees a known window point tells where the web view sits in the window.
  await host.eval(`(() => { window.__seen = null; window.addEventListener('mousemove', (e) => { window.__seen = [e.clientX, e.clientY]; }); return true; })()`);
  await xdo(['mousemove', '--window', String(xids.main), '300', '300']);
  const seen = await waitUntil(() => host.eval('window.__seen'), { what: 'the pointer in the page' });
  await xdo(['mousemove', '--window', String(xids.main), String(Math.round(x + 300 - seen[0])), String(Math.round(y + 300 - seen[1]))]);
}

test('the background draws with WebGL at the window size; a tooltip follows the real pointer; panels start collapsed', { timeout: 120000 }, async () => {
  const { host } = env;
  // The first launch shows the welcome card over the page: close it first.
  await host.waitFor(`document.getElementById('prefsOverlay').classList.contains('open')`);
  await host.eval('(() => { _closePrefs(); return true; })()');
  await host.eval(`(() => {
    window.__draws = 0;
    const draw = window.vlmBgRender;
    window.vlmBgRender = (t) => { window.__draws++; draw(t); };
    return true;
  })()`);
  await host.waitFor('window.__draws > 2');
  const bg = await host.eval(`({ gl: _cbGl !== null, size: [_cbCanvas.width, _cbCanvas.height], view: [innerWidth, innerHeight],
    collapsed: document.querySelectorAll('.panel-collapsed').length })`);
  assert.equal(bg.gl, true);
  assert.deepEqual(bg.size, bg.view);
  assert.equal(bg.collapsed, 16);

  const label = await host.eval(`(() => { const r = document.querySelector('label[for="masterVolume"]').getBoundingClientRect();
    return [r.left + 6, r.top + r.height / 2]; })()`);
  await pointAt(host, label[0], label[1]);
  await host.waitFor(`document.getElementById('paramTooltip').classList.contains('visible')`);
  const tip = await host.eval(`(() => ({ title: document.querySelector('#paramTooltip .pt-title').textContent,
    left: parseFloat(document.getElementById('paramTooltip').style.left) }))()`);
  assert.equal(tip.title, 'Master Volume');
  assert.ok(Math.abs(tip.left - (label[0] + 18)) <= 1, JSON.stringify({ tip, label }));
  await host.waitFor(`document.getElementById('paramTooltip').getAnimations().length === 0`);
  await host.screenshot(path.join(env.home.root, 'tooltip.png'));
  if (process.env.VLM_SHOTS) await host.screenshot(path.join(process.env.VLM_SHOTS, 'host-tooltip.png'));
});

test('a pop-out window has no background and keeps its panels open', { timeout: 120000 }, async () => {
  const { host } = env;
  await host.eval(`vlmHost.window.open({ label: 'vlm-effects', url: '/?view=effects', title: 'Effects', width: 700, height: 500 })`);
  await waitUntil(async () => (await host.windows()).includes('vlm-effects'), { what: 'the pop-out window' });
  await host.waitForBoot({ window: 'vlm-effects' });
  const r = await host.eval(`({ gl: _cbCanvas === null && _cbGl === null,
    shown: getComputedStyle(document.getElementById('colorBendsCanvas')).display,
    collapsed: document.querySelectorAll('.panel-collapsed').length,
    body: document.body.classList.contains('vlm-child-effects') })`, 'vlm-effects');
  assert.deepEqual(r, { gl: true, shown: 'none', collapsed: 0, body: true });
});
