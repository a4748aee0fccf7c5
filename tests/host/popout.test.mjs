// Pop-out windows in the real host on a 1280 × 800 screen: the "⧉ Pop Out" buttons pressed with the
// real pointer open one window per view at the size that fits the screen, centred and titled, with
// only the panel under the title bar; pressing again focuses it; closing it (from the page or as a
// title bar's close button does) brings the inline panel back; the title bar moves the window; keys
// pressed in a pop-out reach the main window only outside its inputs; no page can forge the host's
// window-destroyed event.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { useHost, waitUntil, buildDir, run, fitMainWindowAfterWelcome } from './harness.mjs';

const env = useHost({ screen: { width: 1280, height: 800 }, afterBoot: fitMainWindowAfterWelcome });


const VIEWS = [
  { view: 'automation', button: 'automPopoutBtn', panel: 'automPanel', label: 'Parameter Automation', size: [1280, 720] },
  { view: 'posmap', button: 'posmapPopoutBtn', panel: 'posmapPanel', label: 'Playback Position Remapper', size: [1000, 720] },
  { view: 'effects', button: 'effectsPopoutBtn', panel: 'effectsSectionPanel', label: 'Effect Modules', size: [1200, 720] },
];

const xenv = () => ({ ...process.env, DISPLAY: env.x.display });
const xdo = (args) => run('xdotool', args, { env: xenv() });

async function xidOf(label) {
  const xid = (await env.host.info()).xids[label];
  if (!xid) throw new Error('no X window for ' + label);
  return String(xid);
}

async function geometry(label) {
  const out = (await xdo(['getwindowgeometry', '--shell', await xidOf(label)])).stdout;
  const n = (k) => Number(new RegExp(k + '=(-?\\d+)').exec(out)[1]);
  return { x: n('X'), y: n('Y'), width: n('WIDTH'), height: n('HEIGHT') };
}

// A point of an element of a window's page in that window's X pixels (the web view lies below
// the native menu bar), after checking that nothing covers it.
async function pointIn(label, selector, at = null) {
  const box = await env.host.eval(`(() => {
    const el = document.querySelector(${JSON.stringify(selector)});
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    const at = ${JSON.stringify(at)};
    const x = r.left + (at ? at.x : r.width / 2);
    const y = r.top + (at ? at.y : r.height / 2);
    return { x, y, inner: innerHeight, hit: el.contains(document.elementFromPoint(x, y)) };
  })()`, label);
  if (!box.hit) throw new Error(`${selector} is covered in ${label}`);
  const g = await geometry(label);
  return { xid: await xidOf(label), x: Math.round(box.x), y: Math.round(box.y + g.height - box.inner) };
}

// A real click: the window is raised first, as the pop-outs may lie over it (there is no window manager).
async function clickIn(label, selector) {
  const p = await pointIn(label, selector);
  await xdo(['windowraise', p.xid]);
  await xdo(['windowfocus', '--sync', p.xid]);
  await xdo(['mousemove', '--window', p.xid, String(p.x), String(p.y), 'click', '1']);
}

async function focusWindow(label) {
  const xid = await xidOf(label);
  await xdo(['windowraise', xid]);
  await xdo(['windowfocus', '--sync', xid]);
}

async function keysIn(label, keys) {
  await focusWindow(label);
  await xdo(['key', '--clearmodifiers', ...keys]);
}

async function popOut(v) {
  const { host } = env;
  await clickIn('main', '#' + v.button);
  const label = 'vlm-' + v.view;
  await waitUntil(async () => (await host.windows()).includes(label), { what: `window ${label}` });
  await host.waitForBoot({ window: label });
  return label;
}

async function inlineState(v) {
  return env.host.eval(`(() => ({
    open: Object.keys(_openPanelWindows).sort(),
    hidden: document.getElementById(${JSON.stringify(v.panel)}).getClientRects().length === 0,
    active: document.getElementById(${JSON.stringify(v.button)}).classList.contains('popout-active'),
  }))()`);
}

test('each Pop Out button opens its window at the size that fits the screen, centred, titled, showing its panel only',
  { timeout: 300000 }, async () => {
    const { host } = env;
    for (const v of VIEWS) {
      const label = await popOut(v);
      assert.deepEqual(await inlineState(v), { open: [v.view], hidden: true, active: true }, v.view);
      const g = await geometry(label);
      assert.deepEqual([g.width, g.height], v.size, v.view);
      assert.deepEqual([g.x, g.y], [(1280 - v.size[0]) / 2, (800 - v.size[1]) / 2], v.view);
      assert.equal((await xdo(['getwindowname', await xidOf(label)])).stdout.trim(), 'VLM: ' + v.label);
      const hints = (await run('xprop', ['-id', await xidOf(label), 'WM_NORMAL_HINTS'], { env: xenv() })).stdout;
      assert.match(hints, /minimum size: 520 by 400/);
      const page = await host.eval(`(() => {
        const shown = (id) => { const el = document.getElementById(id); return !!el && el.getClientRects().length > 0; };
        const bar = document.body.firstElementChild;
        return { bar: bar.className, text: bar.textContent, top: bar.getBoundingClientRect().top,
          panels: ['automPanel', 'posmapPanel', 'effectsSectionPanel', 'transportDrawer', 'projectMenuBar', 'sourceColumn',
            'exportColumn'].filter(shown),
          collapsed: document.getElementById(${JSON.stringify(v.panel)}).classList.contains('panel-collapsed') };
      })()`, label);
      const want = { automation: ['automPanel'], posmap: ['posmapPanel'], effects: ['effectsSectionPanel'] }[v.view];
      assert.deepEqual(page, { bar: 'child-window-titlebar', text: v.label, top: 0, panels: want, collapsed: false }, v.view);
      await xdo(['windowraise', await xidOf(label)]);
      await run('import', ['-display', env.x.display, '-window', await xidOf(label), `/tmp/popout-host-${v.view}.png`]);
      // Closed from the page; the inline panel returns.
      await host.eval('(() => { vlmHost.window.current().close(); return true; })()', label);
      await waitUntil(async () => !(await host.windows()).includes(label), { what: `${label} to close` });
      await host.waitFor(`!(${JSON.stringify(v.view)} in _openPanelWindows)`);
      assert.deepEqual(await inlineState(v), { open: [], hidden: false, active: false }, v.view);
    }
    assert.deepEqual(await host.windows(), ['main']);
  });

test('pressing again focuses the open window; a close as from the title bar brings the panel back, the canvas resized',
  { timeout: 180000 }, async () => {
    const { host } = env;
    const v = VIEWS[0];
    const label = await popOut(v);
    await host.eval('vlmHost.window.onFocus(() => { window.__focused = (window.__focused || 0) + 1; }).then(() => true)', label);
    await host.eval('vlmHost.window.onFocus(() => { window.__focused = (window.__focused || 0) + 1; }).then(() => true)');
    await focusWindow(label);
    await host.waitFor('window.__focused >= 1', { window: label });
    await focusWindow('main');
    await host.waitFor('window.__focused >= 1');
    const before = await host.eval('window.__focused || 0', label);
    // The button hides with its panel; the press reaches it through its own click handler.
    await host.eval(`(() => { document.getElementById(${JSON.stringify(v.button)}).click(); return true; })()`);
    await host.waitFor(`(window.__focused || 0) > ${before}`, { window: label });
    assert.deepEqual((await host.windows()).sort(), ['main', label]);
    assert.deepEqual((await inlineState(v)).open, [v.view]);

    // A forged window-destroyed event is refused and changes nothing.
    assert.match(await host.eval(`vlmHost.event.emit('vlm://window-destroyed', { label: ${JSON.stringify(label)} })
      .then(() => 'sent', (e) => e.message)`, label), /invalid argument/);
    assert.deepEqual(await inlineState(v), { open: [v.view], hidden: true, active: true });

    await run(path.join(buildDir(), 'vlm_xtool'), ['close', await xidOf(label)], { env: xenv() });
    await waitUntil(async () => !(await host.windows()).includes(label), { what: `${label} to close` });
    await host.waitFor(`!('automation' in _openPanelWindows)`);
    assert.deepEqual(await inlineState(v), { open: [], hidden: false, active: false });
    // Two frames later the inline canvas has the size of its wrap at this window's pixel ratio.
    await host.waitFor(`(() => {
      const wrap = document.getElementById('automCanvasWrap');
      const c = document.getElementById('automCanvas');
      return wrap.clientWidth > 0 && c.width === Math.round(wrap.clientWidth * devicePixelRatio);
    })()`);
  });

test('a press and drag on the title bar moves the window', { timeout: 180000 }, async () => {
  const { host } = env;
  const v = VIEWS[1];
  const label = await popOut(v);
  const start = await geometry(label);
  // Resolves once the host has taken over the move.
  await host.eval(`(() => {
    const win = vlmHost.window.current();
    const drag = win.startDragging;
    window.__dragging = false;
    win.startDragging = () => drag().then((r) => { window.__dragging = true; return r; });
    return true;
  })()`, label);
  const p = await pointIn(label, '.child-window-titlebar', { x: 300, y: 12 });
  await xdo(['windowraise', p.xid]);
  await xdo(['mousemove', '--window', p.xid, String(p.x), String(p.y), 'mousedown', '1']);
  await host.waitFor('window.__dragging === true', { window: label });
  for (let i = 1; i <= 6; i++) await xdo(['mousemove', '--window', p.xid, String(p.x - 20 * i), String(p.y + 5 * i)]);
  await xdo(['mouseup', '1']);
  const moved = await waitUntil(async () => {
    const g = await geometry(label);
    return g.x !== start.x ? g : null;
  }, { what: 'the window to move' });
  assert.ok(moved.x < start.x, JSON.stringify({ start, moved }));
  assert.deepEqual([moved.width, moved.height], [start.width, start.height]);
  await host.eval('(() => { vlmHost.window.current().close(); return true; })()', label);
  await waitUntil(async () => !(await host.windows()).includes(label), { what: `${label} to close` });
});

test('keys typed into a pop-out input stay there; Space outside inputs reaches the main window as a forwarded key',
  { timeout: 180000 }, async () => {
    const { host } = env;
    const v = VIEWS[1];
    const label = await popOut(v);
    await host.eval(`(() => {
      window.__keys = [];
      document.addEventListener('keydown', (e) => window.__keys.push({ key: e.key, code: e.code, forwarded: e.vlmForwarded === true }), true);
      return true;
    })()`);
    await host.eval(`(() => { const i = document.getElementById('posmapPresetNameInput'); i.value = ''; i.focus(); return true; })()`, label);
    await keysIn(label, ['a', 'b', 'space']);
    await host.waitFor(`document.getElementById('posmapPresetNameInput').value === 'ab '`, { window: label });
    await host.eval('(() => { document.activeElement.blur(); return true; })()', label);
    await keysIn(label, ['space']);
    const keys = await host.waitFor('window.__keys.length > 0 && window.__keys');
    assert.deepEqual(keys, [{ key: ' ', code: 'Space', forwarded: true }]);
    // A forwarded key without a key name is dropped.
    await host.eval(`vlmHost.event.emit('vlm:key', { key: '', code: 'KeyX' }).then(() => vlmHost.event.emit('vlm:key', { key: 'x', code: 'KeyX' })).then(() => true)`, label);
    await host.waitFor('window.__keys.length > 1');
    assert.deepEqual((await host.eval('window.__keys')).map((k) => k.key), [' ', 'x']);
    await host.eval('(() => { vlmHost.window.current().close(); return true; })()', label);
    await waitUntil(async () => !(await host.windows()).includes(label), { what: `${label} to close` });
  });

test('a window the host cannot create is logged and the inline panel returns', { timeout: 180000 }, async () => {
  const { host } = env;
  const v = VIEWS[1];
  // A window already holding the label (made through the test channel) makes the host refuse the new one.
  await host.openWindow('vlm-posmap', '/?view=posmap');
  await waitUntil(async () => (await host.windows()).includes('vlm-posmap'), { what: 'the blocking window' });
  await host.waitForBoot({ window: 'vlm-posmap' });
  await host.eval(`(() => {
    window.__logged = [];
    const error = console.error;
    console.error = (...args) => { window.__logged.push(args.map((a) => (a && a.message) || String(a)).join(' ')); error(...args); };
    return true;
  })()`);
  await clickIn('main', '#' + v.button);
  const logged = await host.waitFor('window.__logged.length > 0 && window.__logged');
  assert.deepEqual(logged, ['Pop-out window error: a window labelled `vlm-posmap` already exists']);
  assert.deepEqual(await inlineState(v), { open: [], hidden: false, active: false });
  await host.eval('(() => { vlmHost.window.current().close(); return true; })()', 'vlm-posmap');
  await waitUntil(async () => !(await host.windows()).includes('vlm-posmap'), { what: 'the blocking window to close' });
});
