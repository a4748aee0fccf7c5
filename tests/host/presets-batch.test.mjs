// The preset library, browser, batch chain and panel presets in the real host under Xvfb, reached
// as a user does: the embedded library loads at start-up; the Presets menu's folder flyout applies a
// library preset; a generated tone becomes the source; in the Presets & Batch card a library
// folder opens with a click and two of its presets are dragged into the chain with the real
// pointer, and the chain runs; a reverb factory button sets the reverb's controls, and a panel
// preset saved by name and Enter is kept on disk across a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startXvfb, tempHome, startHost, clickElement, clickMenuEntry, dragElement, closeWelcome } from './harness.mjs';

let x;
before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

// Marks the first element matching the selector whose text (or a descendant's, given by `part`)
// equals `text`, so the pointer can aim at it; returns the mark's selector.
async function markByText(host, selector, text, part = null) {
  const ok = await host.eval(`(() => {
    for (const el of document.querySelectorAll('[data-test-mark]')) delete el.dataset.testMark;
    const part = ${JSON.stringify(part)};
    const el = [...document.querySelectorAll(${JSON.stringify(selector)})]
      .find((e) => (part ? e.querySelector(part) : e)?.textContent === ${JSON.stringify(text)});
    if (!el) return false;
    el.dataset.testMark = '1';
    return true;
  })()`);
  assert.ok(ok, `${selector} "${text}"`);
  return '[data-test-mark="1"]';
}

// Drags an element onto another with the real pointer, from centre to centre.
async function dragOnto(host, fromSelector, toSelector) {
  const d = await host.eval(`(() => {
    const a = document.querySelector(${JSON.stringify(fromSelector)});
    a.scrollIntoView({ block: 'center' });
    const r = a.getBoundingClientRect();
    const t = document.querySelector(${JSON.stringify(toSelector)}).getBoundingClientRect();
    return { from: { x: r.width / 2, y: r.height / 2 },
      to: { x: t.left + t.width / 2 - r.left, y: t.top + t.height / 2 - r.top } };
  })()`);
  await dragElement(host, fromSelector, d.from, d.to, { steps: 12 });
}

test('library, menu, browser, batch chain and panel presets in the real window', { timeout: 480000 }, async () => {
  const home = tempHome();
  const shots = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-presets-shots-'));
  let host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    await closeWelcome(host);
    // The embedded library: the core library's 127 first, then the pack's 79.
    await host.waitFor('_builtinPresets.length === 206');
    const packs = await host.eval(`JSON.stringify([_installedPackIds, _builtinPresets[0]._packId, _builtinPresets[127]._packId,
      _installedPacks.kelvane.packName, _installedPacks.kelvane.coverArtSrc])`);
    assert.deepEqual(JSON.parse(packs), [['core', 'kelvane'], 'core', 'kelvane', 'Kelvane Gate Vol. 1', 'packs/kelvane/cover.jpg']);

    // Presets ▸ Basic ▸ a library preset: applied, and the menu closes.
    await clickElement(host, '#projMenuTitle-presets');
    await host.waitFor("!document.getElementById('projMenuList-presets').hidden");
    await clickElement(host, await markByText(host, '#presetsMenuFolderList .proj-menu-flyout-head', 'Basic', '.proj-menu-opt-label'));
    await host.waitFor("document.querySelector('[data-test-mark] + .proj-menu-submenu') && !document.querySelector('[data-test-mark] + .proj-menu-submenu').hidden");
    await host.screenshot(path.join(shots, 'presets-menu.png'));
    await clickElement(host, await markByText(host, '#presetsMenuFolderList .proj-menu-submenu .proj-menu-preset', 'Warm Tape Drive', '.proj-menu-opt-label'));
    await host.waitFor("localStorage.getItem('_lastLoadedPreset') === 'Warm Tape Drive' && document.getElementById('projMenuList-presets').hidden");
    assert.equal(await host.eval("document.getElementById('presetLastLoadedName').textContent"), 'Warm Tape Drive');

    // A source: a generated tone.
    await clickMenuEntry(host, 'file', 'Signal Generator');
    await host.waitFor("document.getElementById('siggenCardOverlay').classList.contains('open')");
    await clickElement(host, '#siggenGenerateBtn');
    await host.waitFor("originalBuffer && originalBuffer.length === 96000 && !document.getElementById('siggenCardOverlay').classList.contains('open')");

    // The Presets & Batch card: a library folder opens with a click; two presets dragged into the chain.
    await clickMenuEntry(host, 'presets', 'Open Presets & Batch…');
    await host.waitFor("document.getElementById('presetsCardOverlay').classList.contains('open')");
    await clickElement(host, await markByText(host, '#customPresetsList .preset-folder-builtin .preset-folder-header', 'Basic', '.preset-folder-name'));
    await host.waitFor("!document.querySelector('[data-test-mark]').closest('.preset-folder').classList.contains('collapsed')");
    for (const name of ['Soft Grain Haze', 'Octave Halo']) {
      await dragOnto(host, await markByText(host, '#customPresetsList .preset-item-builtin .custom-preset-load', name), '#batchDropZone');
      await host.waitFor(`_batchChain[_batchChain.length - 1] === ${JSON.stringify(name)}`);
    }
    assert.deepEqual(JSON.parse(await host.eval('JSON.stringify(_batchChain)')), ['Soft Grain Haze', 'Octave Halo']);
    // The drags applied nothing: the last loaded preset is still the menu's.
    assert.equal(await host.eval("localStorage.getItem('_lastLoadedPreset')"), 'Warm Tape Drive');
    const decayBefore = await host.eval("document.getElementById('decay').value");
    await clickElement(host, '#batchRunBtn');
    await host.waitFor("document.getElementById('batchStatus').textContent === '✓ 2 steps complete'", { timeout: 240000 });
    assert.equal(await host.eval("document.getElementById('batchStatus').classList.contains('ok')"), true);
    assert.equal(await host.eval('processedBuffer !== null && processedBuffer.length > 0'), true);
    // The settings from before the run are back.
    assert.equal(await host.eval("document.getElementById('decay').value"), decayBefore);
    await host.screenshot(path.join(shots, 'presets-card.png'));
    await host.key('Escape');
    await host.waitFor("!document.getElementById('presetsCardOverlay').classList.contains('open')");

    // The reverb panel's factory button, then a saved panel preset by name and Enter.
    await clickElement(host, await markByText(host, '.panel-preset-btn', 'Cathedral'));
    await host.waitFor("document.getElementById('decay').value === '8' && document.getElementById('preDelay').value === '60'");
    await clickElement(host, '#reverbPanelPresetName');
    await host.key(['M', 'i', 'n', 'e', 'Return']);
    await host.waitFor("document.querySelector('#reverbPanelPresetsList .panel-preset-custom-btn')?.textContent === 'Mine'");
    await host.screenshot(path.join(shots, 'reverb-panel.png'));
  } finally {
    await host.stop();
  }
  // The saved panel preset survives a restart.
  host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    await host.waitFor("document.querySelector('#reverbPanelPresetsList .panel-preset-custom-btn')?.textContent === 'Mine'");
    assert.equal(JSON.parse(await host.eval("localStorage.getItem('rrPanel_reverb')")).Mine.decay, '8');
  } finally {
    await host.stop();
  }
});
