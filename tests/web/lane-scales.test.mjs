// The comb and pitch lanes' chromatic mode in the page (headless Chromium): note lists in the three
// tunings, scale snapping, the comb lane's octave window, the pitch lane's allowed semitones, and
// the panels' controls driven with real clicks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';

const env = usePage();

async function panelsPage() {
  const page = await openPage(env.session, '/');
  await expandPanel(page, 'combPanel');
  await expandPanel(page, 'pitchPanel');
  return page;
}

const hidden = (page, id) => page.evaluate((i) => document.getElementById(i).hidden, id);

test('comb note lists: range, first and last note in each tuning, names and roots', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => ['440', '432', 'just432'].map((t) => {
    const l = _combFreqNoteList(t);
    const sorted = l.every((n, i) => i === 0 || n.freq > l[i - 1].freq);
    const yOk = l.every((n) => Math.abs(n.y - _combFreqHzToY(n.freq)) < 1e-12 && n.y >= 0 && n.y <= 1);
    return { t, n: l.length, first: [l[0].name, l[0].freq], last: [l.at(-1).name, +l.at(-1).freq.toFixed(1)],
      sorted, yOk, roots: l.filter((n) => n.isRoot).map((n) => n.name).join(' '), a4: l.find((n) => n.name === 'A4').freq };
  }));
  const at = Object.fromEntries(r.map((x) => [x.t, x]));
  // 440: E0 (20.6 Hz) .. B6 (1975.5 Hz), 80 notes; D♯0 (19.4 Hz) and C7 (2093 Hz) lie outside.
  assert.equal(at['440'].first[0], 'E0');
  assert.equal(+at['440'].first[1].toFixed(1), 20.6);
  assert.deepEqual([at['440'].last, at['440'].n, at['440'].a4], [['B6', 1975.5], 80, 440]);
  // just432: E0 is exactly 20 Hz (320 / 16) and is included, at level 0.
  assert.deepEqual(at.just432.first, ['E0', 20]);
  assert.equal(at.just432.a4, 432);
  assert.deepEqual([at['432'].first[0], at['432'].last[0], at['432'].a4], ['E0', 'B6', 432]);
  for (const x of r) {
    assert.ok(x.sorted && x.yOk, x.t);
    assert.equal(x.roots, 'C1 C2 C3 C4 C5 C6', x.t);
  }
  const y0 = await page.evaluate(() => _combFreqNoteList('just432')[0].y);
  assert.equal(y0, 0);
  assert.deepEqual(page.errors, []);
});

test('comb snapping: ionian on D moves 300 Hz to D4; a scale keeps only its classes; an empty scale keeps y', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    setCombFreqRoot(2);
    setCombFreqScale('ionian');
    const s = _combFreqSnapY(_combFreqHzToY(300));
    const list = _combFreqNoteList('440');
    const classes = [...new Set(list.map((n) => n.semi))].sort((a, b) => a - b);
    const d4 = list.find((n) => n.name === 'D4');
    const e4 = list.find((n) => n.name === 'E4');
    const y300 = _combFreqHzToY(300);
    return { s, hz: _combFreqYToHz(s.y), classes, nearer: Math.abs(d4.y - y300) < Math.abs(e4.y - y300),
      roots: list.filter((n) => n.isRoot).map((n) => n.name) };
  });
  assert.equal(r.s.name, 'D4');
  assert.equal(+r.hz.toFixed(1), 293.7);
  assert.ok(r.nearer, 'D4 is nearer than E4 in log frequency');
  assert.deepEqual(r.classes, [1, 2, 4, 6, 7, 9, 11]); // D E F♯ G A B C♯
  assert.deepEqual(r.roots, ['D1', 'D2', 'D3', 'D4', 'D5', 'D6']);
  // Values a caller may send: the y-to-Hz pair inverts, an unknown key leaves the scale.
  const back = await page.evaluate(() => {
    setCombFreqScale('noSuchScale');
    return [_combFreqScale, _combFreqHzToY(_combFreqYToHz(0.37)), _combFreqYToHz(1)];
  });
  assert.equal(back[0], 'ionian');
  assert.ok(Math.abs(back[1] - 0.37) < 1e-12);
  assert.ok(Math.abs(back[2] - 2000) < 1e-9);
  assert.deepEqual(page.errors, []);
});

test('comb octave window: bounds from C(min) to C(max + 1), clamps, label; nodes are left alone', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    automEnvelopes.combFreq = [{ x: 0, y: 0.123, curve: 0 }, { x: 1, y: 0.9 }];
    const cases = [[2, 4], [0, 6], [-3, 20], [9, 2], [5, 5]].map(([a, b]) => {
      setCombFreqOctRange(a, b);
      return [_combFreqOctMin, _combFreqOctMax, +_combFreqViewBotY.toFixed(6), +_combFreqViewTopY.toFixed(6),
        document.getElementById('combFreqOctLabel').textContent];
    });
    return { cases, ys: automEnvelopes.combFreq.map((p) => p.y) };
  });
  assert.deepEqual(r.cases, [
    [2, 4, 0.257295, 0.70884, 'C2 – C5'],
    [0, 6, 0, 1, 'C0 – C7'],
    [0, 9, 0, 1, 'C0 – C10'],
    [8, 8, 1.160385, 1, 'C8 – C9'], // above the lane's 2 kHz: the editor shows the lane whole
    [5, 5, 0.70884, 0.859355, 'C5 – C6'],
  ]);
  assert.deepEqual(r.ys, [0.123, 0.9]);
  assert.deepEqual(page.errors, []);
});

test('pitch lane: allowed semitones per range, centre and scale; names from the root; snapping', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    const sts = (range, centre, scale) => {
      pitchEnvRange = range;
      _pitchViewCenterSt = centre;
      setPitchScale(scale);
      return _pitchAllowedSts();
    };
    const out = {
      minorPent12: sts(12, 0, 'minorPentatonic'),
      major6c5: sts(6, 5, 'ionian'),
      all6: sts(6, 0, '').length,
      all24: sts(24, 0, '').length,
    };
    pitchEnvRange = 12;
    _pitchViewCenterSt = 0;
    setPitchScale('minorPentatonic');
    setPitchRoot(2);
    out.names = [0, -14, 12, 1].map((st) => _pitchStToNoteName(st));
    // +1.4 st lies nearer 0 than 3; -6 lies between -7 and -5 (equal: the first, -7, wins).
    out.snaps = [1.4, -6, 11.6, 30].map((st) => _pitchSnapY(_pitchStToY(st)));
    return out;
  });
  assert.deepEqual(r.minorPent12, [-12, -9, -7, -5, -2, 0, 3, 5, 7, 10, 12]);
  // Centre 5, range 6: -1..11 in the major scale, negative offsets wrapped (-1 is 11).
  assert.deepEqual(r.major6c5, [-1, 0, 2, 4, 5, 7, 9, 11]);
  assert.deepEqual([r.all6, r.all24], [13, 49]);
  assert.deepEqual(r.names, ['D4', 'C3', 'D5', 'D♯4']);
  assert.deepEqual(r.snaps.map((s) => [s.st, s.name]), [[0, 'D4'], [-7, 'G3'], [12, 'D5'], [12, 'D5']]);
  assert.ok(Math.abs(r.snaps[1].y - (0.5 - 7 / 24)) < 1e-12);
  assert.deepEqual(page.errors, []);
});

test('chromatic mode by click: rows shown only in it, the lane snapped on entry and on tuning, root and scale change', async () => {
  const page = await panelsPage();
  await page.evaluate(() => {
    // 349 Hz is F4 (349.2) among all notes; 1000 Hz is B5 (987.8).
    automEnvelopes.combFreq = [{ x: 0, y: _combFreqHzToY(349), curve: 0 }, { x: 1, y: _combFreqHzToY(1000) }];
    pitchEnvRange = 12;
    automEnvelopes.pitch = [{ x: 0, y: _pitchStToY(1.4), curve: 0 }, { x: 0.5, y: _pitchStToY(-4.6) }, { x: 1, y: _pitchStToY(6.2) }];
  });
  const combNotes = () => page.evaluate(() => automEnvelopes.combFreq.map((p) => _combFreqSnapY(p.y).name +
    (Math.abs(_combFreqSnapY(p.y).y - p.y) < 1e-12 ? '' : '?')));
  const pitchSts = () => page.evaluate(() => automEnvelopes.pitch.map((p) => +_pitchYToSt(p.y).toFixed(6)));

  assert.deepEqual([await hidden(page, 'combFreqTuningRow'), await hidden(page, 'combFreqOctRow')], [true, true]);
  await page.click('#combFreqChromaticBtn');
  assert.deepEqual([await hidden(page, 'combFreqTuningRow'), await hidden(page, 'combFreqOctRow')], [false, false]);
  assert.deepEqual(await combNotes(), ['F4', 'B5']);
  // C major pentatonic (C D E G A): F4 goes to E4 (one semitone) rather than G4 (two); B5 to C6.
  await page.selectOption('#combFreqScaleSelect', 'majorPentatonic');
  assert.deepEqual(await combNotes(), ['E4', 'C6']);
  // Root F (F G A C D): E4 to F4, C6 stays.
  await page.click('#combFreqRootBtns [data-semi="5"]');
  assert.deepEqual(await combNotes(), ['F4', 'C6']);
  assert.equal(await page.evaluate(() => _combFreqRoot), 5);
  // Just tuning moves every node onto the just table: F4 is 345.6 Hz.
  await page.click('[data-comb-tuning="just432"]');
  const hz = await page.evaluate(() => automEnvelopes.combFreq.map((p) => +_combFreqYToHz(p.y).toFixed(4)));
  assert.deepEqual(hz, [345.6, 1024]);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-comb-tuning]')]
    .map((b) => b.classList.contains('active'))), [false, false, true]);
  // Leaving chromatic mode hides the rows and leaves the nodes; a change meanwhile does not snap.
  await page.click('#combFreqChromaticBtn');
  assert.deepEqual([await hidden(page, 'combFreqTuningRow'), await hidden(page, 'combFreqOctRow')], [true, true]);
  await page.evaluate(() => { automEnvelopes.combFreq[0].y = _combFreqHzToY(300); setCombFreqRoot(0); setCombFreqScale('ionian'); });
  assert.equal(await page.evaluate(() => +_combFreqYToHz(automEnvelopes.combFreq[0].y).toFixed(6)), 300);

  assert.equal(await hidden(page, 'pitchChromaticRow'), true);
  await page.click('#pitchChromaticBtn');
  assert.equal(await hidden(page, 'pitchChromaticRow'), false);
  assert.deepEqual(await pitchSts(), [1, -5, 6]);
  assert.equal(await page.evaluate(() => _pitchChromatic), true);
  await page.selectOption('#pitchScaleSelect', 'minorPentatonic');
  assert.deepEqual(await pitchSts(), [0, -5, 5]);
  // The root names the notes; the allowed offsets stay, so the nodes do.
  await page.click('#pitchRootBtns [data-semi="4"]');
  assert.deepEqual(await pitchSts(), [0, -5, 5]);
  assert.equal(await page.textContent('#automPitchCenterDisplay'), 'E4');
  await page.click('#pitchChromaticBtn');
  assert.equal(await hidden(page, 'pitchChromaticRow'), true);
  assert.deepEqual(page.errors, []);
});

test('the panels\' controls: labels, titles, the scale select, root buttons, octave arrows and legato', async () => {
  const page = await panelsPage();
  const r = await page.evaluate(() => {
    const opts = (id) => {
      const sel = document.getElementById(id);
      return { first: [sel.options[0].value, sel.options[0].textContent], count: sel.options.length,
        groups: [...sel.querySelectorAll('optgroup')].map((g) => [g.label, g.children.length]),
        keys: [...sel.options].slice(1).map((o) => o.value) };
    };
    const btn = (id) => { const b = document.getElementById(id); return [b.textContent, b.title]; };
    return {
      comb: opts('combFreqScaleSelect'), pitch: opts('pitchScaleSelect'),
      buttons: ['combFreqChromaticBtn', 'combFreqMidiImportBtn', 'combFreqMidiExportBtn', 'combFreqLegatoBtn',
        'pitchChromaticBtn', 'pitchMidiImportBtn', 'pitchMidiExportBtn', 'pitchLegatoBtn'].map(btn),
      files: ['combFreqMidiFile', 'pitchMidiFile'].map((id) => [document.getElementById(id).type, document.getElementById(id).accept]),
      roots: ['combFreqRootBtns', 'pitchRootBtns'].map((id) => [...document.getElementById(id).children]
        .map((b) => b.textContent + b.dataset.semi).join(' ')),
      tunings: [...document.querySelectorAll('[data-comb-tuning]')].map((b) => b.textContent),
      hint: document.querySelector('#pitchChromaticRow .lane-scale-hint').textContent,
      scaleKeys: Object.keys(_COMB_SCALES),
    };
  });
  for (const s of [r.comb, r.pitch]) {
    assert.deepEqual(s.first, ['', 'All notes (full chromatic)']);
    assert.equal(s.count, 37);
    assert.deepEqual(s.groups, [['─── Diatonic Modes', 7], ['─── Harmonic / Melodic', 2], ['─── Pentatonic & Blues', 4],
      ['─── Jazz & Modern', 7], ['─── World & Exotic', 12], ['─── East Asian', 3], ['─── Special', 1]]);
    assert.deepEqual(s.keys, r.scaleKeys);
  }
  const legato = 'On: merge repeated pitches into one long note. Off: new note-on at every node boundary.';
  assert.deepEqual(r.buttons, [
    ['♩ Chromatic Mode', ''], ['↓ Import MIDI', 'Import a MIDI file. Maps notes to comb frequency automation'],
    ['↑ Export MIDI', 'Export comb frequency envelope as a MIDI file'], ['⇔ Force Legato', legato],
    ['♩ Chromatic Mode', ''], ['↓ Import MIDI', 'Import a MIDI file. Maps notes to pitch shift automation'],
    ['↑ Export MIDI', 'Export pitch shift envelope as a MIDI file'], ['⇔ Force Legato', legato],
  ]);
  assert.deepEqual(r.files, [['file', '.mid,.midi'], ['file', '.mid,.midi']]);
  const names = 'C0 C♯1 D2 D♯3 E4 F5 F♯6 G7 G♯8 A9 A♯10 B11';
  assert.deepEqual(r.roots, [names, names]);
  assert.deepEqual(r.tunings, ['440 TET', '432 TET', 'Just']);
  assert.equal(r.hint, '(0 semitones)');

  await page.click('#combFreqChromaticBtn');
  const label = () => page.textContent('#combFreqOctLabel');
  assert.equal(await label(), 'C0 – C7');
  const arrow = (which) => page.click(`[data-comb-oct="${which}"]`);
  await arrow('bot 1');
  await arrow('bot 1');
  assert.equal(await label(), 'C2 – C7');
  await arrow('top -1');
  assert.equal(await label(), 'C2 – C6');
  await arrow('bot -1');
  await arrow('bot -1');
  await arrow('bot -1');
  assert.equal(await label(), 'C0 – C6', 'the bottom stops at octave 0');
  // The editor's view follows the window: its bottom is C(min), its top C(max + 1).
  const v = await page.evaluate(() => [_automYToV('combFreq', _combFreqViewBotY), _automYToV('combFreq', _combFreqViewTopY)]);
  assert.deepEqual(v, [0, 1]);

  const lit = (id) => page.evaluate((i) => document.getElementById(i).classList.contains('active'), id);
  await page.click('#combFreqLegatoBtn');
  await page.click('#pitchLegatoBtn');
  await page.click('#pitchLegatoBtn');
  assert.deepEqual(await page.evaluate(() => [_combFreqMidiLegato, _pitchMidiLegato]), [true, false]);
  assert.deepEqual([await lit('combFreqLegatoBtn'), await lit('pitchLegatoBtn')], [true, false]);
  assert.deepEqual(page.errors, []);
});

test('a project restores both lanes\' chromatic mode, root and scale through their controls', async () => {
  const page = await panelsPage();
  const r = await page.evaluate(() => {
    automEnvelopes.combFreq = [{ x: 0, y: _combFreqHzToY(320), curve: 0 }, { x: 1, y: 0.5 }];
    _projApplySettings({ _combFreqChromatic: true, _combFreqRoot: 7, _combFreqScale: 'dorian',
      _pitchChromatic: true, _pitchRoot: 9, _pitchScale: 'blues' }, { whole: false });
    const lit = (id) => document.getElementById(id).classList.contains('active');
    const litRoot = (id) => [...document.getElementById(id).querySelectorAll('.active')].map((b) => b.dataset.semi);
    return {
      comb: [_combFreqChromatic, _combFreqRoot, _combFreqScale, lit('combFreqChromaticBtn'), litRoot('combFreqRootBtns'),
        document.getElementById('combFreqScaleSelect').value, document.getElementById('combFreqTuningRow').hidden],
      pitch: [_pitchChromatic, _pitchRoot, _pitchScale, lit('pitchChromaticBtn'), litRoot('pitchRootBtns'),
        document.getElementById('pitchScaleSelect').value, document.getElementById('pitchChromaticRow').hidden],
      // G dorian (G A B♭ C D E F): 320 Hz (between D♯4 and E4) goes to E4, not D4.
      snapped: _combFreqSnapY(automEnvelopes.combFreq[0].y).name,
      collected: (({ _combFreqChromatic: a, _combFreqRoot: b, _combFreqScale: c, _pitchScale: d }) => [a, b, c, d])(_projCollectSettings()),
    };
  });
  assert.deepEqual(r.comb, [true, 7, 'dorian', true, ['7'], 'dorian', false]);
  assert.deepEqual(r.pitch, [true, 9, 'blues', true, ['9'], 'blues', false]);
  assert.equal(r.snapped, 'E4');
  assert.deepEqual(r.collected, [true, 7, 'dorian', 'blues']);
  assert.deepEqual(page.errors, []);
});

test('the parameter card relights the tuning and root buttons from the lanes\' state', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    // A project load writes the state without the setters; the card shows it when it opens.
    _combFreqTuning = '432';
    _combFreqRoot = 4;
    _pitchRoot = 11;
    const lit = (sel) => [...document.querySelectorAll(sel)].filter((b) => b.classList.contains('active'))
      .map((b) => b.dataset.combTuning || b.dataset.semi);
    const before = [lit('[data-comb-tuning]'), lit('#combFreqRootBtns [data-semi]'), lit('#pitchRootBtns [data-semi]')];
    openParamCard('comb');
    const after = [lit('[data-comb-tuning]'), lit('#combFreqRootBtns [data-semi]'), lit('#pitchRootBtns [data-semi]')];
    closeParamCard();
    return { before, after };
  });
  assert.deepEqual(r.before, [['440'], ['0'], ['0']]);
  assert.deepEqual(r.after, [['432'], ['4'], ['11']]);
  assert.deepEqual(page.errors, []);
});
