// The floating cards in headless Chromium with real pointer and key input: the parameter card
// lifts the live effect panel (title, colour, power row) and puts it back where it was, folded and
// marked as it should be, also after the chain order changed meanwhile; the Presets & Batch card
// fills the tags; the Timing & Sync and Signal Generator cards carry their panes; a slider drag
// released outside a card keeps it open; Escape and the backdrop close.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

async function cardPage() {
  const page = await openPage(env.session, '/');
  await page.setViewportSize({ width: 1440, height: 900 });
  return page;
}

const isOpen = (page, id) => page.evaluate((i) => document.getElementById(i).classList.contains('open'), id);

async function clickItem(page, menu, label) {
  await page.locator(`#projMenuTitle-${menu}`).click();
  await page.locator(`#projMenuList-${menu} .proj-menu-opt`, { hasText: label }).first().click();
}

// Where an element sits: its parent's id and the id (or text) of the element after it.
function placeOf(page, id) {
  return page.evaluate((i) => {
    const el = document.getElementById(i);
    let next = el.nextSibling;
    while (next && next.nodeType === Node.TEXT_NODE && next.textContent.trim() === '') next = next.nextSibling;
    return { parent: el.parentElement.id, next: next ? next.id || next.textContent.trim() : null };
  }, id);
}

// The effect panels of each column, in order.
const columns = (page) => page.evaluate(() => [0, 1, 2].map((i) => [...document.getElementById('effectsCol' + i).children].map((p) => p.id)));

test('the reverb card shows the live panel with its title, colour and power, and puts it back as it was', async () => {
  const page = await cardPage();
  const before = await columns(page);
  await page.evaluate(() => {
    document.getElementById('decay').value = '7.5';
    document.getElementById('decay').dispatchEvent(new Event('input', { bubbles: true }));
  });
  await clickItem(page, 'effects', 'Core Reverb');
  const shown = await page.evaluate(() => ({
    open: document.getElementById('paramCardOverlay').classList.contains('open'),
    body: document.body.classList.contains('param-card-open'),
    title: document.getElementById('paramCardTitle').textContent,
    colour: getComputedStyle(document.getElementById('paramCardTitle')).color,
    power: document.getElementById('paramCardPowerLabel').textContent,
    powerShown: document.getElementById('paramCardPowerRow').checkVisibility(),
    switchOn: document.getElementById('paramCardPowerSwitch').getAttribute('aria-checked'),
    lifted: document.getElementById('paramCardContent').firstElementChild.id,
    decay: [document.getElementById('decay').value, document.getElementById('decayValue').textContent],
    close: document.getElementById('paramCardClose').title,
  }));
  assert.deepEqual(shown, { open: true, body: true, title: 'Core Reverb', colour: 'rgb(255, 68, 34)', power: 'Core Reverb Active',
    powerShown: true, switchOn: 'false', lifted: 'reverbPanel', decay: ['7.5', '7.5 s'], close: 'Close (Esc)' });
  // The lifted panel's listeners still work, and the card's power row switches the module.
  await page.evaluate(() => {
    document.getElementById('decay').value = '2';
    document.getElementById('decay').dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal(await page.evaluate(() => document.getElementById('decayValue').textContent), '2.0 s');
  await page.locator('#paramCardPowerLabel').click();
  assert.deepEqual(await page.evaluate(() => [layerStates.reverb, document.getElementById('paramCardPowerSwitch').getAttribute('aria-checked'),
    document.getElementById('reverbToggle').classList.contains('active')]), [true, 'true', true]);
  await page.locator('#paramCardClose').click();
  assert.equal(await isOpen(page, 'paramCardOverlay'), false);
  assert.deepEqual(await columns(page), before);
  assert.deepEqual(await page.evaluate(() => document.getElementById('reverbPanel').classList.contains('panel-inactive')), false);
  assert.equal(await page.evaluate(() => document.body.classList.contains('param-card-open')), false);
  assert.deepEqual(page.errors, []);
});

// [module, collapsed before, on before, switch in the card] → the panel's classes after closing.
const PUT_BACK = [
  ['delay', true, false, true, { collapsed: true, inactive: false }],
  ['comb', false, true, true, { collapsed: false, inactive: true }],
  ['chorus', true, true, false, { collapsed: true, inactive: false }],
  ['spatial', true, null, false, { collapsed: true, inactive: false }],
  ['spatial', false, null, false, { collapsed: false, inactive: true }],
];

test('closing puts the panel back folded again if it was, inactive if its module is off (a module without power as it was)', async () => {
  const page = await cardPage();
  for (const [key, collapsed, on, toggle, expected] of PUT_BACK) {
    await page.evaluate(([k, c, o]) => {
      const panel = document.querySelector(`.control-panel[data-process="${k}"]`);
      if (o !== null && !!layerStates[k] !== o) toggleLayer(k);
      // The module without power: marked inactive when it was not collapsed, to see the mark kept.
      if (o === null) panel.classList.toggle('panel-inactive', !c);
      panel.classList.toggle('panel-collapsed', c);
    }, [key, collapsed, on]);
    const place = await placeOf(page, key + 'Panel');
    await page.evaluate((k) => openParamCard(k), key);
    const inCard = await page.evaluate((k) => {
      const panel = document.getElementById(k + 'Panel');
      return { collapsed: panel.classList.contains('panel-collapsed'), inactive: panel.classList.contains('panel-inactive'),
        powerRow: !document.getElementById('paramCardPowerRow').hidden };
    }, key);
    assert.deepEqual(inCard, { collapsed: false, inactive: false, powerRow: key !== 'spatial' }, key);
    if (toggle) await page.locator('#paramCardPowerSwitch').click();
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'paramCardOverlay'), false, key);
    const after = await page.evaluate((k) => {
      const panel = document.getElementById(k + 'Panel');
      return { collapsed: panel.classList.contains('panel-collapsed'), inactive: panel.classList.contains('panel-inactive') };
    }, key);
    assert.deepEqual(after, expected, JSON.stringify([key, collapsed, on, toggle]));
    assert.deepEqual(await placeOf(page, key + 'Panel'), place, key);
  }
  assert.deepEqual(page.errors, []);
});

test('a second module\'s card puts the first panel back first; the spatial card has no power row and its own colour', async () => {
  const page = await cardPage();
  const before = await columns(page);
  await clickItem(page, 'effects', 'Distortion');
  // The card covers the menu bar: the second card comes from elsewhere (a module's ⓘ button).
  await page.evaluate(() => openParamCard('spatial'));
  const r = await page.evaluate(() => ({
    content: [...document.getElementById('paramCardContent').children].map((c) => c.id),
    distortionBack: !!document.getElementById('distortionPanel').closest('#effectsGrid'),
    title: document.getElementById('paramCardTitle').textContent,
    colour: getComputedStyle(document.getElementById('paramCardTitle')).color,
    powerShown: document.getElementById('paramCardPowerRow').checkVisibility(),
  }));
  assert.deepEqual(r, { content: ['spatialPanel'], distortionBack: true, title: 'Spatial & Modulation', colour: 'rgb(255, 68, 170)', powerShown: false });
  await page.mouse.click(20, 450);
  assert.equal(await isOpen(page, 'paramCardOverlay'), false);
  assert.deepEqual(await columns(page), before);
  assert.deepEqual(page.errors, []);
});

test('a panel whose place moved while its card was open goes back to its place in the chain order', async () => {
  const page = await cardPage();
  await page.evaluate(() => openParamCard('reverb'));
  // The chain order changes underneath (an undo, a pop-out's settings, an opened project).
  await page.evaluate(() => {
    processOrder.reverse();
    applyProcessOrderToDOM();
  });
  await page.locator('#paramCardClose').click();
  const r = await page.evaluate(() => ({
    open: document.getElementById('paramCardOverlay').classList.contains('open'),
    inGrid: !!document.getElementById('reverbPanel').closest('#effectsGrid'),
    cardEmpty: document.getElementById('paramCardContent').childElementCount === 0,
  }));
  assert.deepEqual(r, { open: false, inGrid: true, cardEmpty: true });
  const placed = await columns(page);
  await page.evaluate(() => syncPanelOrder());
  assert.deepEqual(placed, await columns(page), 'the panels are in chain order, the reverb panel with them');
  const order = await page.evaluate(() => processOrder.slice());
  assert.equal(placed[order.indexOf('reverb') % 3][Math.floor(order.indexOf('reverb') / 3)], 'reverbPanel');
  assert.deepEqual(page.errors, []);
});

test('Presets & Batch fills empty tags with the modules that are on and the remapper, and keeps typed tags', async () => {
  const page = await cardPage();
  await page.evaluate(() => {
    for (const k of ['comb', 'reverb']) toggleLayer(k);
    _posMapEnabled = true;
  });
  const place = await placeOf(page, 'topPane-presets-batch');
  await clickItem(page, 'presets', 'Open Presets & Batch…');
  const r = await page.evaluate(() => ({
    body: document.body.classList.contains('presets-card-open'),
    inCard: document.getElementById('topPane-presets-batch').parentElement.id,
    tags: document.getElementById('presetTags').value,
    backdrop: getComputedStyle(document.getElementById('presetsCardOverlay')).backgroundColor,
  }));
  assert.deepEqual(r, { body: true, inCard: 'presetsCardContent', tags: 'Reverb, Comb, Pos Remapper', backdrop: 'rgba(0, 0, 0, 0.55)' });
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(page, 'presetsCardOverlay'), false);
  assert.deepEqual(await placeOf(page, 'topPane-presets-batch'), place);

  // Typed text stays, also with other modules on.
  await page.evaluate(() => { document.getElementById('presetTags').value = ''; });
  await page.locator('#presetTags').click();
  await page.keyboard.type('dark, riser');
  await page.evaluate(() => toggleLayer('shimmer'));
  await clickItem(page, 'presets', 'Open Presets & Batch…');
  assert.equal(await page.evaluate(() => document.getElementById('presetTags').value), 'dark, riser');
  assert.deepEqual(page.errors, []);
});

test('Timing & Sync carries the live pane and closes the generator card first; each card closes on Escape', async () => {
  const page = await cardPage();
  const timingPlace = await placeOf(page, 'timingSyncCol');
  const siggenPlace = await placeOf(page, 'topPane-siggen');
  await clickItem(page, 'file', 'Signal Generator');
  assert.equal(await page.evaluate(() => document.getElementById('topPane-siggen').parentElement.id), 'siggenCardContent');
  // The card covers the menu bar: Timing & Sync comes by its shortcut's function.
  await page.evaluate(() => _openTimingCard());
  const r = await page.evaluate(() => ({
    siggen: document.getElementById('siggenCardOverlay').classList.contains('open'),
    timing: document.getElementById('timingCardOverlay').classList.contains('open'),
    bodyClasses: ['siggen-card-open', 'timing-card-open'].filter((c) => document.body.classList.contains(c)),
    pane: document.getElementById('timingSyncCol').parentElement.id,
  }));
  assert.deepEqual(r, { siggen: false, timing: true, bodyClasses: ['timing-card-open'], pane: 'timingCardContent' });
  assert.deepEqual(await placeOf(page, 'topPane-siggen'), siggenPlace);
  // The pane's controls keep their listeners inside the card.
  await page.locator('#timingCardContent [data-bpm-preset="135"]').click();
  assert.equal(await page.evaluate(() => document.getElementById('bpmValue').textContent), '135.000');

  for (const [open, overlay] of [[() => _openTimingCard(), 'timingCardOverlay'], [() => _openSigGenCard(), 'siggenCardOverlay'],
    [() => _openPresetsCard(), 'presetsCardOverlay'], [() => openParamCard('filters'), 'paramCardOverlay']]) {
    await page.evaluate(open);
    assert.equal(await isOpen(page, overlay), true, overlay);
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, overlay), false, overlay + ' closes on Escape');
  }
  assert.deepEqual(await placeOf(page, 'timingSyncCol'), timingPlace);
  assert.deepEqual(page.errors, []);
});

test('a slider drag released outside the card keeps it open; a plain click on the backdrop closes it', async () => {
  const page = await cardPage();
  await page.evaluate(() => _openTimingCard());
  const slider = await page.locator('#timingCardContent #tailLength').boundingBox();
  const box = await page.locator('#timingCardOverlay .card-box').boundingBox();
  const outside = { x: box.x + box.width / 2, y: box.y + box.height + 40 };
  assert.ok(outside.y < 890, 'the backdrop shows below the card');
  await page.mouse.move(slider.x + 5, slider.y + slider.height / 2);
  await page.mouse.down();
  await page.mouse.move(slider.x + slider.width * 0.6, slider.y + slider.height / 2, { steps: 5 });
  await page.mouse.move(outside.x, outside.y, { steps: 5 });
  // An engine that sends the release's click to the backdrop under the pointer (Chromium keeps it
  // on the slider) must not close the card either.
  await page.evaluate(() => document.getElementById('timingCardOverlay').dispatchEvent(new MouseEvent('click', { bubbles: true })));
  assert.equal(await isOpen(page, 'timingCardOverlay'), true);
  await page.mouse.up();
  assert.equal(await isOpen(page, 'timingCardOverlay'), true);
  assert.ok(await page.evaluate(() => parseFloat(document.getElementById('tailLength').value) > 0), 'the drag moved the slider');
  await page.waitForFunction(() => window._cardSliderDragging === false);
  await page.mouse.click(outside.x, outside.y);
  assert.equal(await isOpen(page, 'timingCardOverlay'), false);
  assert.deepEqual(page.errors, []);
});
