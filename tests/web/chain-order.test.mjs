// The effect chain order in headless Chromium: the module list at start, reordering with real
// pointer input (threshold, target rules, Escape), the render and the panel columns following the
// list, stored orders from presets and projects, the render's own guard, power and module reset.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { dialogShown, clickDialogButton } from './lib/dialogs.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// A page with recorders: window.__auto counts auto-process requests; window.__stages lists the
// chain stages each render runs (every stage replaced by a recorder that leaves the wire alone);
// __render() renders a short sine with every module on.
async function chainPage() {
  const page = await openPage(env.session, '/');
  await page.setViewportSize({ width: 1400, height: 1000 });
  await installRenderFixtures(page);
  await page.evaluate(() => {
    window.__auto = 0;
    window._triggerAutoProcess = () => { window.__auto += 1; };
    window.__stages = [];
    for (const [key, stage] of Object.entries(VLM_RENDER_STAGES)) window[stage.fn] = () => { __stages.push(key); };
    window.__render = async () => {
      __stages = [];
      originalBuffer = _rt.sine({ seconds: 0.05, sr: 8000 });
      for (const key of VLM_LAYER_KEYS) layerStates[key] = true;
      const ok = await processAudio();
      for (const key of VLM_LAYER_KEYS) layerStates[key] = false;
      return { ok, stages: __stages.slice() };
    };
    document.getElementById('automPanel').scrollIntoView({ block: 'start' });
  });
  return page;
}

// What the page shows: the list's rows, the chain, the panels per column, the drag leftovers.
function pageState(page) {
  return page.evaluate(() => ({
    rows: [...document.querySelectorAll('#automModuleList > .autom-module-row')].map((r) => r.dataset.process || '*' + r.dataset.automModule),
    order: processOrder.slice(),
    cols: [0, 1, 2].map((i) => [...document.getElementById('effectsCol' + i).children].map((p) => p.id)),
    auto: window.__auto,
    leftovers: document.querySelectorAll('.autom-dragging, .autom-drag-over, .autom-drag-label').length,
  }));
}

// The centre of a row's drag icon or of the row itself, in viewport pixels.
function rowPoint(page, key, part = '.autom-drag-handle') {
  return page.evaluate(([k, sel]) => {
    const row = document.querySelector(`#automModuleList > [data-process="${k}"]`);
    const r = (sel ? row.querySelector(sel) : row).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, [key, part]);
}

test('at start: Master, the fourteen modules in the default chain, Spatial; panels in three columns', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const list = document.getElementById('automModuleList');
    const rows = [...list.children].map((row) => ({
      key: row.dataset.process || null,
      module: row.dataset.automModule,
      texts: [...row.children].map((c) => c.textContent),
      power: row.querySelector('[id^="automPower-"]') ? row.querySelector('[id^="automPower-"]').id : null,
      color: row.style.getPropertyValue('--mod-color'),
    }));
    const grid = document.getElementById('effectsGrid');
    return {
      title: document.querySelector('#automPanel > h2 > .autom-panel-title').textContent,
      rows,
      order: processOrder.slice(),
      same: processOrder !== DEFAULT_PROCESS_ORDER && processOrder.join() === DEFAULT_PROCESS_ORDER.join(),
      gridClasses: [...grid.classList],
      cols: [...grid.querySelectorAll(':scope > .effects-col')].map((c) => [c.id, [...c.children].map((p) => p.id)]),
      nextToRender: document.getElementById('transportDrawer').nextElementSibling.id,
      beforeGrid: [grid.previousElementSibling.id, grid.previousElementSibling.previousElementSibling.id],
    };
  });
  assert.equal(r.title, 'Parameter Automation');
  assert.deepEqual([r.nextToRender, r.beforeGrid], ['automPanel', ['effectsSectionPanel', 'automPanel']]);
  assert.equal(r.same, true, 'processOrder starts as a copy of the default');
  assert.deepEqual(r.rows.map((x) => x.key), [null, ...r.order, null]);
  assert.deepEqual(r.rows.map((x) => x.texts[x.key ? 1 : 0]), ['Master', 'Core Reverb', 'Rev Delay', 'Granular',
    'Pitch Shift', 'Comb Filter', 'Shimmer', 'Distortion', 'HyperComb', 'Chorus', 'Ring Mod', 'Vowel Filter',
    'Bode Shift', 'Filters', 'Spectral', 'Spatial']);
  assert.ok(r.order.indexOf('filters') < r.order.indexOf('spectralfreeze'), 'filters before spectral freeze');
  assert.deepEqual(r.rows[0].texts, ['Master', '↺']);
  assert.deepEqual(r.rows[15].texts, ['Spatial', 'ⓘ', '↺']);
  assert.deepEqual(r.rows[13].texts, ['⋮⋮', 'Filters', 'ⓘ', '⏻', '↺']);
  assert.deepEqual(r.rows.slice(1, 15).map((x) => x.power), r.order.map((k) => 'automPower-' + k));
  assert.deepEqual([r.rows[0].power, r.rows[15].power], [null, null]);
  assert.equal(r.rows[13].color, '#BF5AF2');
  assert.ok(r.gridClasses.includes('effects-columns'));
  // Chain stage k sits in column k mod 3; the remapper panel is pinned after the fourteen, (14 + 0) mod 3 = 2,
  // and the Spatial panel after it, (14 + 1) mod 3 = 0.
  assert.deepEqual(r.cols, [
    ['effectsCol0', ['reverbPanel', 'pitchPanel', 'distortionPanel', 'ringmodPanel', 'filtersPanel', 'spatialPanel']],
    ['effectsCol1', ['delayPanel', 'combPanel', 'hypercombPanel', 'vowelfilterPanel', 'spectralfreezePanel']],
    ['effectsCol2', ['granularPanel', 'shimmerPanel', 'chorusPanel', 'bodeshiftPanel', 'posmapPanel']]]);
  assert.deepEqual(page.errors, []);
});

test('dragging "Filters" above "Core Reverb" with the mouse reorders the list, the chain, the render and the columns', async () => {
  const page = await chainPage();
  const before = await pageState(page);
  assert.deepEqual(before.cols[0], ['reverbPanel', 'pitchPanel', 'distortionPanel', 'ringmodPanel', 'filtersPanel',
    'spatialPanel'], 'filters is stage 12, the last chain panel of column 0');
  assert.equal((await page.evaluate(() => __render())).stages[0], 'reverb');

  const from = await rowPoint(page, 'filters');
  const to = await rowPoint(page, 'reverb', null);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x, from.y - 20, { steps: 4 });
  const during = await page.evaluate(() => {
    const label = document.querySelector('.autom-drag-label');
    const cs = getComputedStyle(label);
    return { text: label.textContent, color: cs.color, border: cs.borderTopColor, pointer: cs.pointerEvents,
      position: cs.position, left: parseFloat(label.style.left), top: parseFloat(label.style.top),
      dragging: document.querySelector('.autom-dragging').dataset.process };
  });
  assert.deepEqual({ ...during, left: undefined, top: undefined }, { text: 'Filters', color: 'rgb(191, 90, 242)',
    border: 'rgb(191, 90, 242)', pointer: 'none', position: 'fixed', left: undefined, top: undefined, dragging: 'filters' });
  assert.deepEqual([during.left, during.top], [from.x + 12, from.y - 20 - 10]);
  await page.mouse.move(to.x, to.y - 4, { steps: 8 });
  assert.equal(await page.evaluate(() => document.querySelector('.autom-drag-over').dataset.process), 'reverb');
  await page.mouse.up();

  const after = await pageState(page);
  const moved = ['filters', ...before.order.filter((k) => k !== 'filters')];
  assert.deepEqual(after.order, moved);
  assert.deepEqual(after.rows, ['*master', ...moved, '*spatial']);
  assert.equal(after.auto, 1, 'the drop asks auto-process once');
  assert.equal(after.leftovers, 0);
  assert.deepEqual(after.cols[0], ['filtersPanel', 'granularPanel', 'shimmerPanel', 'chorusPanel', 'bodeshiftPanel',
    'spatialPanel'], 'the filters panel leads the first column');
  assert.deepEqual(after.cols[1], ['reverbPanel', 'pitchPanel', 'distortionPanel', 'ringmodPanel',
    'spectralfreezePanel']);
  const render = await page.evaluate(() => __render());
  assert.equal(render.ok, true);
  assert.deepEqual(render.stages, moved, 'the next render runs the new order, filters first');
  assert.deepEqual(page.errors, []);
});

test('drops: from above lands after the target, off the rows the nearest row within 60 px, beyond it nothing', async () => {
  // [dragged key, target key, horizontal offset from the list's right edge or null for the row itself, expected]
  const cases = [
    ['reverb', 'granular', null, ['delay', 'granular', 'reverb', 'pitch']],
    ['pitch', 'delay', null, ['reverb', 'pitch', 'delay', 'granular']],
    ['reverb', 'granular', 40, ['delay', 'granular', 'reverb', 'pitch']],
    ['reverb', 'granular', 100, ['reverb', 'delay', 'granular', 'pitch']],
  ];
  for (const [key, target, beside, want] of cases) {
    const page = await chainPage();
    const from = await rowPoint(page, key);
    const to = await rowPoint(page, target, null);
    const right = await page.evaluate(() => document.getElementById('automModuleList').getBoundingClientRect().right);
    const x = beside === null ? to.x : right + beside;
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(x, to.y, { steps: 10 });
    await page.mouse.up();
    const s = await pageState(page);
    assert.deepEqual(s.order.slice(0, 4), want, `${key} onto ${target} at ${beside}`);
    assert.deepEqual(s.rows.slice(1, 15), s.order);
    const moved = want.join() !== 'reverb,delay,granular,pitch';
    assert.equal(s.auto, moved ? 1 : 0, 'only a real move asks auto-process');
    assert.equal(s.leftovers, 0);
    await page.close();
  }
});

test('a press and release that moves less than 4 px, Escape during a drag, and a press on a row button move nothing', async () => {
  const page = await chainPage();
  const before = await pageState(page);
  const from = await rowPoint(page, 'filters');
  const to = await rowPoint(page, 'reverb', null);

  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 30, from.y - 3, { steps: 3 });
  const armed = await page.evaluate(() => document.querySelectorAll('.autom-dragging, .autom-drag-label').length);
  await page.mouse.up();
  assert.equal(armed, 0, 'nothing moves before 4 px of vertical travel');
  assert.deepEqual(await pageState(page), before);

  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  assert.equal(await page.evaluate(() => document.querySelectorAll('.autom-drag-label').length), 1);
  await page.keyboard.press('Escape');
  assert.equal((await pageState(page)).leftovers, 0, 'Escape clears the drag at once');
  await page.mouse.up();
  assert.deepEqual(await pageState(page), before);

  // A press on the module button is a click, never a drag.
  const btn = await rowPoint(page, 'filters', '.autom-module-btn');
  await page.mouse.move(btn.x, btn.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await page.mouse.up();
  assert.deepEqual(await pageState(page), before);
  assert.deepEqual(page.errors, []);
});

test('stored orders: presets complete an older order, projects take only a full one; neither runs a module twice', async () => {
  const page = await chainPage();
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  const keys = await page.evaluate(() => VLM_LAYER_KEYS.slice());
  const rev = keys.slice().reverse();
  const older = keys.filter((k) => !['vowelfilter', 'bodeshift', 'filters', 'spectralfreeze'].includes(k));
  const olderDone = [...older.slice(0, older.length), 'vowelfilter', 'bodeshift', 'filters', 'spectralfreeze'];
  // [stored order, after a preset (null: refused), after a project (null: refused)]
  const cases = [
    [rev, rev, rev],
    [older, olderDone, null],
    [[...keys.slice(0, 13), 'reverb'], null, null],
    [[...keys, 'reverb'], null, null],
    [[...keys.slice(0, 13), 'spatial'], null, null],
    [[...keys.slice(0, 13), '__proto__'], null, null],
    [keys.slice(0, 13), [...keys.slice(0, 13), 'spectralfreeze'], null],
    [{ 0: 'reverb', length: 14 }, null, null],
    ['reverb', null, null],
  ];
  const got = await page.evaluate(async (list) => {
    const start = VLM_LAYER_KEYS.slice(3).concat(VLM_LAYER_KEYS.slice(0, 3));
    const rows = () => [...document.querySelectorAll('#automModuleList > [data-process]')].map((r) => r.dataset.process);
    const out = [];
    for (const [stored] of list) {
      const one = {};
      for (const via of ['preset', 'project']) {
        processOrder.splice(0, processOrder.length, ...start);
        applyProcessOrderToDOM();
        if (via === 'preset') {
          _VLMCache.presets.Probe = { processOrder: stored };
          await loadCustomPreset('Probe');
        } else {
          _projApplySettings({ processOrder: stored }, { whole: false });
        }
        one[via] = { order: processOrder.slice(), unchanged: processOrder.join() === start.join(),
          rowsFollow: rows().join() === processOrder.join() };
      }
      out.push(one);
    }
    return out;
  }, cases);
  got.forEach((r, i) => {
    for (const [via, want] of [['preset', cases[i][1]], ['project', cases[i][2]]]) {
      if (want) assert.deepEqual(r[via].order, want, `case ${i} via ${via}`);
      else assert.equal(r[via].unchanged, true, `case ${i} via ${via} is refused`);
      assert.equal(r[via].rowsFollow, true, `case ${i} via ${via}: the list follows the chain`);
      assert.equal(new Set(r[via].order).size, 14);
    }
  });

  // Something pushed into or cut out of the live order: the render runs each module once and
  // repairs the order where everybody sees it.
  const guard = await page.evaluate(async () => {
    resetProcessOrder();
    processOrder.push('reverb');
    const twice = await __render();
    const afterTwice = processOrder.slice();
    processOrder.splice(processOrder.indexOf('filters'), 1);
    const cut = await __render();
    return { twice: twice.stages, afterTwice, cut: cut.stages, afterCut: processOrder.slice(),
      rows: [...document.querySelectorAll('#automModuleList > [data-process]')].map((r) => r.dataset.process) };
  });
  assert.deepEqual(guard.twice, keys);
  assert.deepEqual(guard.afterTwice, keys);
  assert.deepEqual(guard.cut, [...keys.filter((k) => k !== 'filters'), 'filters']);
  assert.deepEqual(guard.afterCut, guard.cut);
  assert.deepEqual(guard.rows, guard.cut);
  assert.deepEqual(page.errors, []);
});

test('a reorder while a render awaits its stages changes the next render, not the running one', async () => {
  const page = await chainPage();
  const r = await page.evaluate(async () => {
    const keys = VLM_LAYER_KEYS.slice();
    let release;
    let entered;
    const gate = new Promise((res) => { release = res; });
    const inStage = new Promise((res) => { entered = res; });
    applyReverseReverb = async () => { __stages.push('reverb'); entered(); await gate; };
    const running = __render();
    await inStage;
    processOrder.splice(0, processOrder.length, ...keys.slice().reverse());
    release();
    const first = await running;
    return { first: first.stages, keys };
  });
  assert.deepEqual(r.first, r.keys);
});

test('resetProcessOrder restores the default chain in the list, the panels and the render', async () => {
  const page = await chainPage();
  const r = await page.evaluate(async () => {
    const cols = () => [0, 1, 2].map((i) => [...document.getElementById('effectsCol' + i).children].map((p) => p.id));
    processOrder.reverse();
    applyProcessOrderToDOM();
    const reversed = cols();
    resetProcessOrder();
    return { reversed, cols: cols(), order: processOrder.slice(), render: (await __render()).stages,
      rows: [...document.querySelectorAll('#automModuleList > [data-process]')].map((x) => x.dataset.process),
      spatialLast: document.getElementById('automModuleList').lastElementChild.dataset.automModule };
  });
  // Reversed, filters is stage 1, ring mod 4, distortion 7, pitch 10 and the reverb 13: all in column 1, in that order.
  assert.deepEqual(r.reversed, [['spectralfreezePanel', 'vowelfilterPanel', 'hypercombPanel', 'combPanel', 'delayPanel',
    'spatialPanel'],
    ['filtersPanel', 'ringmodPanel', 'distortionPanel', 'pitchPanel', 'reverbPanel'],
    ['bodeshiftPanel', 'chorusPanel', 'shimmerPanel', 'granularPanel', 'posmapPanel']]);
  assert.deepEqual(r.cols, [['reverbPanel', 'pitchPanel', 'distortionPanel', 'ringmodPanel', 'filtersPanel', 'spatialPanel'],
    ['delayPanel', 'combPanel', 'hypercombPanel', 'vowelfilterPanel', 'spectralfreezePanel'],
    ['granularPanel', 'shimmerPanel', 'chorusPanel', 'bodeshiftPanel', 'posmapPanel']]);
  assert.deepEqual(r.order, r.render);
  assert.deepEqual(r.rows, r.order);
  assert.equal(r.spatialLast, 'spatial');
  assert.deepEqual(r.order, ['reverb', 'delay', 'granular', 'pitch', 'comb', 'shimmer', 'distortion', 'hypercomb',
    'chorus', 'ringmod', 'vowelfilter', 'bodeshift', 'filters', 'spectralfreeze']);
});

test('pinned panels keep their places however often the panels are laid out', async () => {
  const page = await chainPage();
  const r = await page.evaluate(() => {
    const where = () => ['posmapPanel', 'spatialPanel'].map((id) => document.getElementById(id).parentElement.id);
    syncPanelOrder();
    const first = where();
    syncPanelOrder();
    syncPanelOrder();
    return { first, again: where() };
  });
  // The remapper was laid out first: (14 + 0) mod 3 = 2; the Spatial panel after it: (14 + 1) mod 3 = 0.
  assert.deepEqual(r.first, ['effectsCol2', 'effectsCol0']);
  assert.deepEqual(r.again, r.first);
});

test('the power button switches its module and asks auto-process; the other buttons call their editors', async () => {
  const page = await chainPage();
  const r = await page.evaluate(() => {
    const calls = [];
    window.selectAutomModule = (m) => calls.push('select ' + m);
    window.openParamCard = (m) => calls.push('card ' + m);
    const row = document.querySelector('#automModuleList > [data-process="reverb"]');
    row.querySelector('.autom-power-btn').click();
    const on = { state: layerStates.reverb, power: row.querySelector('.autom-power-btn').classList.contains('active'),
      toggle: document.getElementById('reverbToggle').classList.contains('active'), auto: __auto };
    row.querySelector('.autom-module-btn').click();
    row.querySelector('.autom-info-btn').click();
    const spatial = document.querySelector('#automModuleList > [data-autom-module="spatial"]');
    spatial.querySelector('.autom-module-btn').click();
    spatial.querySelector('.autom-info-btn').click();
    document.getElementById('reverbToggle').click();
    return { on, calls, off: row.querySelector('.autom-power-btn').classList.contains('active') };
  });
  assert.deepEqual(r.on, { state: true, power: true, toggle: true, auto: 1 });
  assert.equal(r.off, false, 'the panel switch turns the row button off again');
  assert.deepEqual(r.calls, ['select reverb', 'card reverb', 'select spatial', 'card spatial']);
  assert.deepEqual(page.errors, []);
});

test('module reset asks first, then flattens and disables the module\'s lanes and its aliases, without a render', async () => {
  const page = await chainPage();
  await page.evaluate(() => {
    window.__renders = 0;
    const inner = processAudio;
    window.processAudio = (...a) => { __renders += 1; return inner(...a); };
    const bent = [{ x: 0, y: 0.1, curve: 0 }, { x: 0.5, y: 0.9, curve: 0 }, { x: 1, y: 0.2 }];
    for (const key of ['distortion', 'distortionTone', 'distDrive', 'feedback']) {
      automEnvelopes[key] = bent.map((p) => ({ ...p }));
      automEnabled[key] = true;
      const btn = document.createElement('button');
      btn.id = 'automBtn_' + key;
      btn.className = 'autom-param-btn param-on';
      document.body.appendChild(btn);
    }
    const enable = document.createElement('button');
    enable.id = 'automEnableBtn';
    enable.className = 'active';
    document.body.appendChild(enable);
    window.activeAutomParam = 'distDrive';
  });
  const snapshot = () => page.evaluate(() => Object.fromEntries(['distortion', 'distortionTone', 'distDrive', 'feedback']
    .map((k) => [k, { pts: automEnvelopes[k].length, y0: automEnvelopes[k][0].y, on: automEnabled[k],
      btn: document.getElementById('automBtn_' + k).classList.contains('param-on') }])));
  const before = await snapshot();
  const reset = () => page.evaluate(() => {
    window.__resetDone = null;
    document.querySelector('#automModuleList > [data-process="distortion"] .autom-reset-btn').click();
  });

  await reset();
  assert.deepEqual(await dialogShown(page), { title: 'Reset Module: Are You Sure?', icon: '↺',
    message: 'This will flatten all envelopes for the Distortion module and disable its automation.\n\nThis cannot be undone.',
    buttons: ['Cancel', 'Reset Module'] });
  await clickDialogButton(page, 'Cancel');
  assert.deepEqual(await snapshot(), before, 'Cancel leaves every lane as it was');

  await reset();
  await dialogShown(page);
  await clickDialogButton(page, 'Reset Module');
  await page.waitForFunction(() => automEnabled.distortion === false);
  const after = await snapshot();
  assert.deepEqual(after.distortion, { pts: 2, y0: 0, on: false, btn: false });
  assert.deepEqual(after.distortionTone, { pts: 2, y0: 1, on: false, btn: false });
  assert.deepEqual(after.distDrive, { ...before.distDrive, on: false, btn: false }, 'the alias is disabled, not rewritten');
  assert.deepEqual(after.feedback, before.feedback, 'another module keeps its lane');
  const rest = await page.evaluate(() => ({
    flat: automEnvelopes.distortionTone,
    enable: document.getElementById('automEnableBtn').classList.contains('active'),
    renders: __renders, auto: __auto,
  }));
  assert.deepEqual(rest.flat, [{ x: 0, y: 1, curve: 0 }, { x: 1, y: 1 }]);
  assert.deepEqual([rest.enable, rest.renders, rest.auto], [false, 0, 0]);

  // Master's reset names its first parameter; a module without parameters names its key.
  const names = await page.evaluate(() => [_chainResetName('master'), _chainResetName('chorus'), _chainResetName('nothing')]);
  assert.deepEqual(names, ['Volume', 'Chorus Rate', 'nothing']);
  assert.deepEqual(page.errors, []);
});

for (const scheme of ['light', 'dark']) {
  test(`the module list is readable, with modules on and off (system ${scheme})`, async () => {
    const page = await openPage(env.session, '/');
    await page.emulateMedia({ colorScheme: scheme });
    await page.evaluate(axeSource);
    const r = await page.evaluate(async () => {
      toggleModulePower('comb');
      toggleModulePower('filters');
      const res = await axe.run({ include: ['#automPanel'] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
      return {
        checked: res.passes.reduce((n, rule) => n + rule.nodes.length, 0),
        violations: res.violations.flatMap((rule) => rule.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`)),
      };
    });
    assert.deepEqual(r.violations, []);
    // axe skips texts of symbols only (⋮⋮, ⓘ, ⏻, ↺): the title, sixteen module buttons and the note remain.
    assert.ok(r.checked >= 18, `axe checked ${r.checked} texts`);
  });
}
