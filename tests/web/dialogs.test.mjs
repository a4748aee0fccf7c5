// The modal dialog service in real Chromium: queue order, Escape and backdrop answers, plain-text
// rendering, prompt trimming and choice answers. Every step waits for the dialog it acts on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

async function open() {
  const page = await openPage(env.session, '/');
  await page.emulateMedia({ reducedMotion: 'reduce' });
  // Answers land here in the order the promises settle.
  await page.evaluate(() => { window._answers = []; });
  return page;
}

// Starts a dialog call in the page; its answer is pushed to _answers as [tag, value].
function call(page, tag, fn, ...args) {
  return page.evaluate(({ tag, fn, args }) => {
    window[fn](...args).then((v) => window._answers.push([tag, v === undefined ? '(undefined)' : v]));
  }, { tag, fn, args });
}

// Waits until the dialog on screen shows this message.
async function showing(page, message) {
  await page.waitForFunction((m) => {
    const o = document.getElementById('adModal-overlay');
    return o.classList.contains('active') && document.getElementById('adModal-message').textContent === m;
  }, message, { timeout: 20000 });
}

async function answers(page, count) {
  await page.waitForFunction((n) => window._answers.length >= n, count, { timeout: 20000 });
  return page.evaluate(() => window._answers.slice());
}

function button(page, label) {
  return page.locator('#adModal-buttons button', { hasText: new RegExp('^' + label + '$') });
}

async function dialogState(page) {
  return page.evaluate(() => ({
    active: document.getElementById('adModal-overlay').classList.contains('active'),
    icon: document.getElementById('adModal-icon').textContent,
    title: document.getElementById('adModal-title').textContent,
    message: document.getElementById('adModal-message').textContent,
    inputShown: !document.getElementById('adModal-input').hidden,
    buttons: [...document.querySelectorAll('#adModal-buttons button')].map((b) => [b.textContent, b.className]),
    imageShown: !document.getElementById('adModal-image').hidden,
    imageSrc: document.getElementById('adModal-image').getAttribute('src'),
  }));
}

test('calls show one at a time, first in first out, each settling on its own button', async () => {
  const page = await open();
  await call(page, 'first', 'adAlert', 'first');
  await call(page, 'second', 'adAlert', 'second');
  await call(page, 'third', 'adConfirm', 'third');
  await showing(page, 'first');
  assert.equal(await page.locator('#adModal-buttons button').count(), 1);
  await button(page, 'OK').click();
  await showing(page, 'second');
  // The second promise is still pending while its dialog is up.
  assert.deepEqual(await answers(page, 1), [['first', true]]);
  await button(page, 'OK').click();
  await showing(page, 'third');
  await button(page, 'Continue').click();
  assert.deepEqual(await answers(page, 3), [['first', true], ['second', true], ['third', true]]);
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
  assert.deepEqual(page.errors, []);
});

test('Escape and the backdrop answer false, or null for a prompt', async () => {
  const page = await open();
  const cases = [
    ['alert-esc', 'adAlert', [], 'escape', false],
    ['confirm-backdrop', 'adConfirm', [], 'backdrop', false],
    ['choice-esc', 'adChoice', [{ buttons: [{ label: 'A', value: 'a' }, { label: 'B', primary: true, value: 'b' }] }], 'escape', false],
    ['choice-backdrop', 'adChoice', [{ buttons: [{ label: 'A', value: 'a' }] }], 'backdrop', false],
    ['prompt-esc', 'adPrompt', [{ defaultValue: 'kept?' }], 'escape', null],
    ['prompt-backdrop', 'adPrompt', [{ defaultValue: 'kept?' }], 'backdrop', null],
  ];
  for (const [tag, fn, opts, how] of cases) await call(page, tag, fn, tag, ...opts);
  for (const [tag, , , how] of cases) {
    await showing(page, tag);
    if (how === 'escape') await page.keyboard.press('Escape');
    else await page.mouse.click(4, 4); // the overlay covers the window; the card is centred
  }
  assert.deepEqual(await answers(page, cases.length), cases.map(([tag, , , , expected]) => [tag, expected]));
  // A click inside the card is not a backdrop click.
  await call(page, 'inside', 'adAlert', 'inside');
  await showing(page, 'inside');
  await page.locator('#adModal-title').click();
  assert.equal((await dialogState(page)).active, true);
  await page.keyboard.press('Escape');
  assert.deepEqual((await answers(page, cases.length + 1)).at(-1), ['inside', false]);
});

test('markup in any text is shown literally', async () => {
  const page = await open();
  await page.evaluate(() => { window._injected = false; });
  const evil = '<img src=x onerror="window._injected=true">';
  await call(page, 'm', 'adChoice', '<b>x</b>\nnext line', {
    title: '<i>title</i>', icon: evil, buttons: [{ label: '<u>go</u>', primary: true, value: 1 }],
  });
  await showing(page, '<b>x</b>\nnext line');
  const state = await dialogState(page);
  assert.equal(state.title, '<i>title</i>');
  assert.equal(state.icon, evil);
  assert.deepEqual(state.buttons, [['<u>go</u>', 'btn-primary']]);
  const elements = await page.evaluate(() => document.querySelectorAll('#adModal-box b, #adModal-box i, #adModal-box u, #adModal-icon img').length);
  assert.equal(elements, 0);
  // The line break shows as a break: two lines are taller than one.
  const heights = await page.evaluate(() => {
    const m = document.getElementById('adModal-message');
    const two = m.getBoundingClientRect().height;
    m.textContent = 'one line';
    const one = m.getBoundingClientRect().height;
    m.textContent = '<b>x</b>\nnext line';
    return { one, two };
  });
  assert.ok(heights.two > heights.one * 1.5, JSON.stringify(heights));
  await button(page, '<u>go</u>').click();
  assert.deepEqual(await answers(page, 1), [['m', 1]]);
  assert.equal(await page.evaluate(() => window._injected), false);
});

test('a prompt answers its trimmed text; blank, Cancel and an empty default give null', async () => {
  const page = await open();
  const input = page.locator('#adModal-input');

  await call(page, 'enter', 'adPrompt', 'Rename it', { defaultValue: 'old name', placeholder: 'Name' });
  await showing(page, 'Rename it');
  // The default is selected in the focused input once the dialog has settled.
  await page.waitForFunction(() => {
    const i = document.getElementById('adModal-input');
    return document.activeElement === i && i.selectionStart === 0 && i.selectionEnd === i.value.length;
  }, null, { timeout: 20000 });
  assert.equal(await input.inputValue(), 'old name');
  assert.equal(await input.getAttribute('placeholder'), 'Name');
  assert.equal(await input.getAttribute('autocomplete'), 'off');
  assert.equal(await input.getAttribute('spellcheck'), 'false');
  await input.fill('   new name  ');
  await input.press('Enter'); // Enter is the primary button

  await call(page, 'spaces', 'adPrompt', 'Only spaces');
  await showing(page, 'Only spaces');
  await input.fill('     ');
  await button(page, 'Rename').click();

  await call(page, 'cancel', 'adPrompt', 'Cancel it', { defaultValue: 'typed' });
  await showing(page, 'Cancel it');
  await button(page, 'Cancel').click();

  await call(page, 'button', 'adPrompt', 'Click it', { confirmLabel: 'Save' });
  await showing(page, 'Click it');
  await input.fill('\tpreset A\n');
  await button(page, 'Save').click();

  assert.deepEqual(await answers(page, 4), [['enter', 'new name'], ['spaces', null], ['cancel', null], ['button', 'preset A']]);
  // The input is hidden again for the next non-prompt dialog.
  await call(page, 'after', 'adAlert', 'after');
  await showing(page, 'after');
  assert.equal((await dialogState(page)).inputShown, false);
  await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains('btn-primary'), null, { timeout: 20000 });
  await page.keyboard.press('Enter'); // the focused primary button takes Enter
  assert.deepEqual((await answers(page, 5)).at(-1), ['after', true]);
});

test('a choice answers the pressed button\'s value, buttons in the caller\'s order', async () => {
  const page = await open();
  const buttons = [
    { label: 'Keep', value: 'keep' },
    { label: 'Replace', primary: true, value: 'replace' },
    { label: 'Zero', value: 0 },
  ];
  for (const pick of ['Replace', 'Zero', 'Keep']) {
    await call(page, pick, 'adChoice', 'Pick ' + pick, { icon: '♩', title: 'Tempo Mismatch', buttons });
    await showing(page, 'Pick ' + pick);
    const state = await dialogState(page);
    assert.deepEqual(state.buttons, [['Keep', 'btn-secondary'], ['Replace', 'btn-primary'], ['Zero', 'btn-secondary']]);
    assert.equal(state.icon, '♩');
    assert.equal(state.title, 'Tempo Mismatch');
    await button(page, pick).click();
  }
  assert.deepEqual(await answers(page, 3), [['Replace', 'replace'], ['Zero', 0], ['Keep', 'keep']]);
});

test('icons, titles and labels default when missing or empty; a confirm image shows and is cleared', async () => {
  const page = await open();
  const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const cases = [
    ['adAlert', {}, '⚠', 'Notice', [['OK', 'btn-primary']]],
    ['adAlert', { icon: '', title: '', okLabel: '' }, '⚠', 'Notice', [['OK', 'btn-primary']]],
    ['adAlert', { icon: '✓', title: 'Done', okLabel: 'Great' }, '✓', 'Done', [['Great', 'btn-primary']]],
    ['adConfirm', {}, '⚠', 'Confirm', [['Cancel', 'btn-secondary'], ['Continue', 'btn-primary']]],
    ['adConfirm', { icon: '🗑', title: 'Delete', cancelLabel: 'Keep', confirmLabel: 'Delete', image: pixel }, '🗑', 'Delete', [['Keep', 'btn-secondary'], ['Delete', 'btn-primary']]],
    ['adChoice', { buttons: [{ label: 'Only' }] }, '⚠', 'Confirm', [['Only', 'btn-secondary']]],
    ['adPrompt', {}, '✏', 'Enter Value', [['Cancel', 'btn-secondary'], ['Rename', 'btn-primary']]],
  ];
  for (let i = 0; i < cases.length; i++) {
    const [fn, opts, icon, title, labels] = cases[i];
    const message = 'case ' + i;
    await call(page, message, fn, message, opts);
    await showing(page, message);
    const state = await dialogState(page);
    assert.deepEqual([state.icon, state.title, state.buttons], [icon, title, labels], message);
    assert.equal(state.inputShown, fn === 'adPrompt', message);
    if (opts.image) {
      assert.equal(state.imageShown, true);
      assert.equal(state.imageSrc, pixel);
    } else {
      assert.equal(state.imageShown, false, message);
      assert.equal(state.imageSrc, null, message);
    }
    await page.keyboard.press('Escape');
    await answers(page, i + 1);
  }
  assert.deepEqual(page.errors, []);
});
