// The MIDI import panel in Chromium with real clicks: a file loaded through the chooser, streams
// assigned to destinations, the apply into the automation lanes (fit, order, bend), Cancel, the
// tunings, errors, and the window itself (toggle, drag, close, tooltips).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { mido } from './lib/midi-fixtures.mjs';

const env = usePage();

// A3 (220 Hz) for half a second, then A4 (440 Hz) for half a second, at 120 bpm.
const twoNotes = mido(`t = MidiTrack(); mid.tracks.append(t)
t.append(Message('note_on', note=57, velocity=90, time=0))
t.append(Message('note_off', note=57, velocity=0, time=480))
t.append(Message('note_on', note=69, velocity=90, time=0))
t.append(Message('note_off', note=69, velocity=0, time=480))`);

// Two notes and CC 74 rising over the same second.
const notesAndCC = mido(`t = MidiTrack(); mid.tracks.append(t)
t.append(Message('note_on', note=60, velocity=90, time=0))
t.append(Message('control_change', control=74, value=0, time=0))
t.append(Message('control_change', control=74, value=127, time=480))
t.append(Message('note_off', note=60, velocity=0, time=0))
t.append(Message('note_on', note=72, velocity=90, time=0))
t.append(Message('control_change', control=74, value=64, time=480))
t.append(Message('note_off', note=72, velocity=0, time=0))`);

// Bend only: centre, then full up at 0.5 s, held to 1 s.
const bendOnly = mido(`t = MidiTrack(); mid.tracks.append(t)
t.append(Message('pitchwheel', pitch=0, time=0))
t.append(Message('pitchwheel', pitch=8191, time=480))
t.append(Message('pitchwheel', pitch=8191, time=480))`);

// A held C major chord: three voices.
const chord = mido(`t = MidiTrack(); mid.tracks.append(t)
for n in (60, 64, 67): t.append(Message('note_on', note=n, velocity=80, time=0))
t.append(Message('note_off', note=60, velocity=0, time=960))
t.append(Message('note_off', note=64, velocity=0, time=0))
t.append(Message('note_off', note=67, velocity=0, time=0))`);

async function panelPage() {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => midiImportTogglePanel());
  await page.waitForFunction(() => !document.getElementById('midiPanel').hidden);
  return page;
}

const logText = (page) => page.evaluate(() => document.getElementById('midiLog').textContent);

// Loads bytes through the panel's own file chooser (a click on the drop zone).
async function loadThroughChooser(page, name, bytes) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#midiDropZone')]);
  await chooser.setFiles({ name, mimeType: 'audio/midi', buffer: Buffer.from(bytes) });
  await page.waitForFunction((n) => document.getElementById('midiFileName').textContent === n &&
    /^(Parsed OK|Error)/.test(document.getElementById('midiLog').textContent), name);
}

// Opens a destination list and switches one of its rows on with the power toggle.
async function assign(page, listId, key) {
  const open = await page.evaluate((id) => document.getElementById(id).open, listId);
  if (!open) await page.click('#' + listId + ' > summary');
  await page.click('#midiPow-' + listId + '-' + key);
  await page.waitForFunction(([id, k]) => document.getElementById('midiPow-' + id + '-' + k).classList.contains('active'), [listId, key]);
}

async function apply(page) {
  await page.click('#midiApplyBtn');
  await page.waitForFunction(() => /--- Applied \d+ destination\(s\) to automation lanes ---/.test(document.getElementById('midiLog').textContent));
}

const lane = (page, key) => page.evaluate((k) => automEnvelopes[k].map((p) => ({ ...p })), key);
const yOfHz = (hz) => Math.log(hz / 20) / Math.log(100);
const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

test('a file chosen in the panel is listed, assigned and applied to the comb lane as a staircase', async () => {
  const page = await panelPage();
  await loadThroughChooser(page, 'two <b>notes</b>.mid', twoNotes);
  assert.equal(await page.textContent('#midiFileName'), 'two <b>notes</b>.mid');
  assert.match(await logText(page), /^Parsed OK: 2 notes, 0 bend events, 0 CC lane\(s\) \[none\], duration 1\.00s\n/);
  assert.match(await page.textContent('#midiStreamList'), /NOTES2 notes, range A3–A4/);
  assert.equal(await page.isVisible('#midiActions'), true);
  assert.equal(await page.isVisible('#midiPreview'), false);

  await assign(page, 'midiListNotes', 'combFreq');
  assert.equal(await page.textContent('#midiListNotes > summary'), '1 destination assigned. Show / Hide Note Destinations');
  assert.equal(await page.isVisible('#midiPreview'), true);
  assert.equal(await page.evaluate(() => document.querySelector('#midiPreviewSelect option').textContent), 'Comb Filter: Comb Freq (Notes)');
  const log = await logText(page);
  assert.match(log, /Curve preview: Comb Filter \/ Comb Freq \(Hz\):\n {2}t=0\.000s {2}→ {2}220\.00Hz\n/);
  assert.match(log, / {2}t=1\.000s {2}→ {2}440\.00Hz\n$/);

  await page.evaluate(() => { if (layerStates.comb) toggleLayer('comb'); automEnabled.combFreq = false; _projSetDirty(false); });
  await apply(page);
  const pts = await lane(page, 'combFreq');
  const want = [[0, yOfHz(220)], [0.4995, yOfHz(220)], [0.5, yOfHz(220)], [0.5, yOfHz(440)], [1, yOfHz(440)]];
  assert.equal(pts.length, want.length);
  want.forEach(([x, y], i) => {
    assert.ok(near(pts[i].x, x) && near(pts[i].y, y, 1e-12), JSON.stringify(pts[i]) + ' vs ' + [x, y]);
    assert.equal(pts[i].curve, 0);
  });
  const after = await page.evaluate(() => ({
    enabled: automEnabled.combFreq, comb: !!layerStates.comb, dirty: _projDirty,
    btn: document.getElementById('automBtn_combFreq').classList.contains('param-on'),
    enable: document.getElementById('automEnableBtn').classList.contains('active'),
  }));
  assert.deepEqual(after, { enabled: true, comb: true, dirty: true, btn: true, enable: true });
  assert.match(await logText(page), /MIDI fitted to the entire render\.\n--- Applied 1 destination\(s\) to automation lanes ---\n$/);
  assert.deepEqual(page.errors, []);
});

test('fit to the imported audio: 2 s of build before a 6 s source puts the file at 25 %–100 %', async () => {
  const page = await panelPage();
  await loadThroughChooser(page, 'notes.mid', twoNotes);
  await assign(page, 'midiListNotes', 'ultraDispFreq');
  const cases = [
    { name: 'audio, 6 s source, 2 s build', fit: '#midiFitAudio', source: 6, tail: 2, silence: 0,
      x0: 0.25, text: 'MIDI fitted to the imported audio (lane 25.0%–100%).' },
    { name: 'audio, 6 s source, 1 s build, 1 s silence', fit: '#midiFitAudio', source: 6, tail: 1, silence: 1,
      x0: 0.25, text: 'MIDI fitted to the imported audio (lane 25.0%–100%).' },
    { name: 'audio with 1.5 s of build on 3 s', fit: '#midiFitAudio', source: 3, tail: 1.5, silence: 0,
      x0: 1 / 3, text: 'MIDI fitted to the imported audio (lane 33.3%–100%).' },
    { name: 'audio without a source', fit: '#midiFitAudio', source: 0, tail: 2, silence: 0,
      x0: 0, text: 'No audio loaded, so the MIDI was fitted to the entire render.' },
    { name: 'entire render with a source', fit: '#midiFitRender', source: 6, tail: 2, silence: 0,
      x0: 0, text: 'MIDI fitted to the entire render.' },
  ];
  for (const c of cases) {
    await page.evaluate(({ source, tail, silence }) => {
      originalBuffer = source ? new AudioBuffer({ length: source * 48000, numberOfChannels: 1, sampleRate: 48000 }) : null;
      _vlmWriteControl('tailLength', tail);
      _vlmWriteControl('silenceTail', silence);
    }, c);
    await page.click(c.fit);
    const fit = c.fit === '#midiFitAudio' ? 'audio' : 'render';
    assert.deepEqual(await page.evaluate(() => ({
      pref: _VLMPrefs.get('midiFit'), select: document.getElementById('prefMidiFit').value,
      lit: [...document.querySelectorAll('#midiPanel .midi-fit-btn.active')].map((b) => b.dataset.fit),
    })), { pref: fit, select: fit, lit: [fit] }, c.name);
    await page.evaluate(() => { document.getElementById('midiLog').textContent = ''; });
    await apply(page);
    assert.ok((await logText(page)).startsWith(c.text + '\n'), c.name);
    const pts = await lane(page, 'ultraDispFreq');
    assert.ok(near(pts[0].x, c.x0, 1e-12), c.name + ': ' + pts[0].x);
    assert.ok(near(pts[pts.length - 1].x, 1), c.name);
    // The change of note at 0.5 s of the file's 1 s lands halfway through the fitted span.
    assert.ok(near(pts[3].x, c.x0 + (1 - c.x0) * 0.5, 1e-12), c.name);
  }
  assert.deepEqual(page.errors, []);
});

test('CC 74 assigned after the notes on combFreq replaces the notes curve', async () => {
  const page = await panelPage();
  await loadThroughChooser(page, 'cc.mid', notesAndCC);
  assert.match(await logText(page), /^Parsed OK: 2 notes, 0 bend events, 1 CC lane\(s\) \[74\], duration 1\.00s/);
  await assign(page, 'midiListNotes', 'combFreq');
  await assign(page, 'midiListCC74', 'combFreq');
  // The CC list's depth slider, dragged to 100 % with the keyboard.
  await page.focus('#midiDepth-midiListCC74-combFreq');
  await page.keyboard.press('End');
  assert.equal(await page.textContent('#midiListCC74 .midi-dest-row[data-key="combFreq"] .midi-depth-value'), '100%');
  await apply(page);
  const pts = await lane(page, 'combFreq');
  // Applying to the comb frequency switches its lane to chromatic mode, which puts every node on
  // the nearest note.
  const expected = await page.evaluate((raw) => raw.map(([x, y]) => [x, _combFreqSnapY(y).y]),
    [[0, 0], [0.5, 1], [1, 0.5 + (64 / 127 - 0.5)]]);
  assert.ok(await page.evaluate(() => _combFreqChromatic));
  assert.deepEqual(pts.map((p) => [p.x, p.y]), expected);
  assert.match(await logText(page), /--- Applied 1 destination\(s\) to automation lanes ---/);
  assert.deepEqual(page.errors, []);
});

test('bend alone on combFreq at 100 % maps a full bend up to the top of the lane whatever the bend range', async () => {
  const page = await panelPage();
  await loadThroughChooser(page, 'bend.mid', bendOnly);
  assert.match(await logText(page), /^Parsed OK: 0 notes, 3 bend events, 0 CC lane\(s\) \[none\], duration 1\.00s/);
  for (const range of ['2', '24']) {
    await page.fill('#midiBendRange', range);
    await page.press('#midiBendRange', 'Enter');
    await page.waitForFunction((r) => _midiBendRangeSemis === Number(r), range);
    if (!(await page.evaluate(() => _vlmHasOwn(_midiBendNoteAssign, 'combFreq')))) await assign(page, 'midiListBendNote', 'combFreq');
    assert.equal(await page.textContent('#midiListBendNote .midi-dest-row[data-key="combFreq"] .midi-depth-value'), '100%');
    await apply(page);
    // The curve itself, then the lane, whose chromatic mode puts every node on the nearest note.
    const curve = await page.evaluate(() => _midiDestCurve('combFreq'));
    assert.equal(curve[0].y, 0.5);
    assert.ok(near(curve[curve.length - 1].y, 0.5 + 0.5 * 8191 / 8192, 1e-12), 'range ' + range);
    // The ramp between the events rises through the middle of the lane.
    assert.ok(curve.some((p) => p.y > 0.6 && p.y < 0.9));
    const pts = await lane(page, 'combFreq');
    const snapped = await page.evaluate((ys) => ys.map((y) => _combFreqSnapY(y).y), curve.map((p) => p.y));
    assert.deepEqual(pts.map((p) => p.y), snapped);
    assert.equal(pts[0].x, 0);
    assert.ok(near(pts[pts.length - 1].x, 1, 1e-9));
  }
  assert.deepEqual(page.errors, []);
});

test('a voice choice keeps one note of each chord; tunings relight and remap the preview', async () => {
  const page = await panelPage();
  await loadThroughChooser(page, 'chord.mid', chord);
  await assign(page, 'midiListNotes', 'combFreq');
  await page.selectOption('#midiVoice-combFreq', { label: 'Highest' });
  await page.waitForFunction(() => _midiNoteVoice.combFreq === 2);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#midiVoice-combFreq option')].map((o) => o.textContent)),
    ['All', 'Lowest', '2nd', 'Highest']);
  assert.equal(await page.evaluate(() => document.querySelector('#midiPreviewSelect option').textContent), 'Comb Filter: Comb Freq (Notes: Highest)');
  // G4 (note 67) in each tuning.
  const cases = [['#midiTuning-just432', 'just432', 384], ['#midiTuning-432', '432', 432 * 2 ** (-2 / 12)], ['#midiTuning-440', '440', 440 * 2 ** (-2 / 12)]];
  for (const [btn, key, hz] of cases) {
    await page.click(btn);
    const lit = await page.evaluate(() => [...document.querySelectorAll('#midiPanel .midi-tuning-btn.active')].map((b) => b.dataset.tuning));
    assert.deepEqual(lit, [key]);
    assert.ok((await logText(page)).endsWith('  t=1.000s  →  ' + hz.toFixed(2) + 'Hz\n'), key);
    assert.match(await page.getAttribute('#midiListNotes .midi-dest-row[data-key="combFreq"] .midi-dest-label', 'title'),
      new RegExp('\\(' + { just432: 'Just 432', 432: '432 TET', 440: '440 TET' }[key] + '\\)'));
  }
  await apply(page);
  const pts = await lane(page, 'combFreq');
  assert.deepEqual(pts.map((p) => p.y), [yOfHz(440 * 2 ** (-2 / 12)), yOfHz(440 * 2 ** (-2 / 12))]);
  assert.deepEqual(page.errors, []);
});

test('Cancel empties the panel; a file that is not MIDI logs its error', async () => {
  const page = await panelPage();
  await loadThroughChooser(page, 'notes.mid', twoNotes);
  await assign(page, 'midiListNotes', 'pitch');
  await page.click('#midiCancelBtn');
  assert.deepEqual(await page.evaluate(() => ({
    parsed: _midiParsed, assigned: Object.keys(_midiNoteAssign).length, name: document.getElementById('midiFileName').textContent,
    list: document.getElementById('midiStreamList').childElementCount, log: document.getElementById('midiLog').textContent,
    empty: document.getElementById('midiEmptyNote').textContent,
  })), { parsed: null, assigned: 0, name: '', list: 0, log: '', empty: 'No file loaded yet.' });
  for (const sel of ['#midiActions', '#midiPreview']) assert.equal(await page.isVisible(sel), false, sel);
  assert.equal(await page.isVisible('#midiEmptyNote'), true);

  const riff = Buffer.concat([Buffer.from('RIFF'), Buffer.alloc(4), Buffer.from('WAVEfmt '), Buffer.alloc(20)]);
  await loadThroughChooser(page, 'sound.mid', riff);
  assert.equal(await logText(page), 'Error: Not a standard MIDI file (missing MThd header).\n');
  assert.equal(await page.textContent('#midiEmptyNote'), 'Could not parse this MIDI file.');
  assert.equal(await page.isVisible('#midiActions'), false);
  assert.equal(await page.evaluate(() => document.getElementById('midiStreamList').childElementCount), 0);
  // A good file afterwards loads as ever.
  await loadThroughChooser(page, 'notes.mid', twoNotes);
  assert.equal(await page.isVisible('#midiEmptyNote'), false);
  assert.deepEqual(page.errors, []);
});

test('the window: toggled, dragged by its header, closed by ✕; tooltips open on click and close elsewhere', async () => {
  const page = await panelPage();
  const box = async () => page.evaluate(() => { const r = document.getElementById('midiPanel').getBoundingClientRect(); return [r.left, r.top]; });
  assert.deepEqual(await box(), [24, 24]);
  const head = await page.locator('.midi-panel-header').boundingBox();
  await page.mouse.move(head.x + 100, head.y + 10);
  await page.mouse.down();
  await page.mouse.move(head.x + 180, head.y + 70, { steps: 5 });
  await page.mouse.up();
  assert.deepEqual(await box(), [104, 84]);

  await page.click('#midiPanel .midi-info');
  assert.equal(await page.isVisible('#midiPanel .midi-info-tip'), true);
  assert.equal(await page.textContent('#midiPanel .midi-info-tip'), 'Used for Note/Bend → Hz mapping.');
  await page.click('#midiPanel .midi-explain');
  assert.equal(await page.isVisible('#midiPanel .midi-info-tip'), false);

  await page.click('#midiCloseBtn');
  assert.equal(await page.isVisible('#midiPanel'), false);
  await page.evaluate(() => midiImportTogglePanel());
  assert.equal(await page.isVisible('#midiPanel'), true);
  await page.evaluate(() => midiImportTogglePanel());
  assert.equal(await page.isVisible('#midiPanel'), false);
  assert.deepEqual(page.errors, []);
});

// Dispatches dragenter on the editor, then drop on a target, carrying one file, as a drop from
// outside the window arrives.
async function dropFile(page, targetId, name, bytes) {
  await page.evaluate(([id, n, b64]) => {
    const bin = atob(b64);
    const u8 = Uint8Array.from(bin, (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([u8], n, { type: '' }));
    document.getElementById('editorMain').dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }));
    document.getElementById(id).dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, [targetId, name, Buffer.from(bytes).toString('base64')]);
}

test('a MIDI file dropped on the window opens the panel and loads; one dropped on its zone loads once', async () => {
  const page = await openPage(env.session, '/');
  assert.equal(await page.isVisible('#midiPanel'), false);
  await dropFile(page, 'editorMain', 'dropped.MID', twoNotes);
  await page.waitForFunction(() => !document.getElementById('midiPanel').hidden && /^Parsed OK: 2 notes/.test(document.getElementById('midiLog').textContent));
  assert.equal(await page.textContent('#midiFileName'), 'dropped.MID');

  const before = await page.evaluate(() => _midiLoadToken);
  await dropFile(page, 'midiDropZone', 'cc.mid', notesAndCC);
  await page.waitForFunction(() => document.getElementById('midiFileName').textContent === 'cc.mid' && /\[74\]/.test(document.getElementById('midiLog').textContent));
  assert.equal(await page.evaluate(() => _midiLoadToken), before + 1);
  assert.equal(await page.isVisible('#globalDropOverlay'), false);

  // The Preferences card's select relights the panel's fit buttons.
  await page.evaluate(() => _openPrefs(false));
  await page.selectOption('#prefMidiFit', 'audio');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#midiPanel .midi-fit-btn.active')].map((b) => b.id)), ['midiFitAudio']);
  assert.deepEqual(page.errors, []);
});

test('notes with bend on one destination, badges, transposition kept across files and dropped when switched off', async () => {
  const page = await panelPage();
  // A4 for half a second, bent fully up from the start.
  const bentNote = mido(`t = MidiTrack(); mid.tracks.append(t)
t.append(Message('pitchwheel', pitch=8191, time=0))
t.append(Message('note_on', note=69, velocity=90, time=0))
t.append(Message('note_off', note=69, velocity=0, time=480))`);
  await loadThroughChooser(page, 'bent.mid', bentNote);
  await assign(page, 'midiListNotes', 'combFreq');
  await assign(page, 'midiListBendNote', 'combFreq');
  const badges = await page.evaluate(() => ['midiListNotes', 'midiListBendNote'].map((id) =>
    document.querySelector('#' + id + ' .midi-dest-row[data-key="combFreq"] .midi-badge').textContent));
  assert.deepEqual(badges, ['+ Bend', '+ Notes']);
  assert.equal(await page.textContent('#midiListBendNote .midi-group-count:not(:empty)'), '1 assigned');
  assert.equal(await page.evaluate(() => document.querySelector('#midiPreviewSelect option').textContent), 'Comb Filter: Comb Freq (Notes + Bend)');

  // Full depth: two semitones up; half depth (the slider moved by keys): one semitone.
  for (const [keys, semis] of [[[], 2], [Array(50).fill('ArrowLeft'), 1]]) {
    await page.focus('#midiDepth-midiListBendNote-combFreq');
    for (const k of keys) await page.keyboard.press(k);
    await apply(page);
    const pts = await lane(page, 'combFreq');
    // A hair under the bend (the wheel tops out at 8191/8192), then on the note by the lane's
    // chromatic mode.
    const y = yOfHz(440 * 2 ** (semis / 12));
    assert.equal(pts.length, 2, 'the flat samples collapse to their ends');
    assert.ok(near(pts[0].x, 0) && near(pts[1].x, 0.49 / 0.5, 1e-9), JSON.stringify(pts));
    for (const p of pts) assert.ok(near(p.y, y, 1e-12), semis + ': ' + p.y + ' vs ' + y);
  }

  // A transposition of −12 halves the frequency; it stays for the next file, and switching the
  // destination off forgets it.
  await page.fill('#midiTranspose-combFreq', '-12');
  await page.press('#midiTranspose-combFreq', 'Enter');
  await page.waitForFunction(() => _midiNoteTranspose.combFreq === -12);
  await loadThroughChooser(page, 'two.mid', twoNotes);
  await assign(page, 'midiListNotes', 'combFreq');
  assert.equal(await page.inputValue('#midiTranspose-combFreq'), '-12');
  await apply(page);
  assert.deepEqual((await lane(page, 'combFreq')).map((p) => p.y), [yOfHz(110), yOfHz(110), yOfHz(110), yOfHz(220), yOfHz(220)]);
  await page.click('#midiPow-midiListNotes-combFreq');
  await page.waitForFunction(() => !_vlmHasOwn(_midiNoteAssign, 'combFreq'));
  assert.equal(await page.inputValue('#midiTranspose-combFreq'), '0');
  assert.deepEqual(page.errors, []);
});
