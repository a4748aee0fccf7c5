// The signal generator, the sampler kit and the MIDI import panel in the real host under Xvfb,
// reached as a user does: File ▸ Signal Generator opens the card, a square wave is generated and
// becomes the source, Process renders it, the drawer's Sampler button opens the Sampler Export
// dialog and Enter saves the kit through the native dialog (read back by unzip, xmllint,
// sndfile-info and fluidsynth); then a MIDI file dropped on the window opens the panel, its notes
// are assigned to the comb frequency and applied, which switches the comb lane to chromatic mode.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startXvfb, tempHome, startHost, clickElement, clickMenuEntry, closeWelcome, buildDir, run, waitUntil } from './harness.mjs';

const PYTHON = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

let x;
before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

function tool(cmd, args) {
  const res = spawnSync(cmd, args, { encoding: 'utf8' });
  assert.equal(res.status, 0, `${cmd} ${args.join(' ')}:\n${res.stdout}\n${res.stderr}`);
  return res.stdout + res.stderr;
}

// True once the drawer's height and panes have stopped moving (no finite animation or transition
// still running in it), so that a button found in it stays where it was found.
const DRAWER_SETTLED = `window._drawerSettled = () => document.getElementById('transportDrawer')
  .getAnimations({ subtree: true }).every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity)`;

test('a generated tone rendered and saved as a sampler kit, then a dropped MIDI file drives the comb lane', { timeout: 420000 }, async () => {
  const home = tempHome();
  const host = await startHost({ display: x.display, home });
  const shots = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-midi-kit-shots-'));
  try {
    await host.waitForBoot();
    await closeWelcome(host);
    await host.eval(DRAWER_SETTLED);

    // The generator card from the File menu: a square wave of one bar at 120 BPM and 48 kHz.
    await clickMenuEntry(host, 'file', 'Signal Generator');
    await host.waitFor("document.getElementById('siggenCardOverlay').classList.contains('open')");
    await clickElement(host, '#siggenCardOverlay .siggen-wave-btn[data-wave="square"]');
    await host.waitFor("_siggenWave === 'square'");
    await host.screenshot(path.join(shots, 'generator-card.png'));
    await clickElement(host, '#siggenGenerateBtn');
    await host.waitFor("originalBuffer && originalBuffer.length === 96000"
      + " && !document.getElementById('siggenCardOverlay').classList.contains('open')");
    assert.equal(await host.eval("document.getElementById('fileName').textContent"), 'Square · 440 Hz · 1 bar @ 120 BPM');

    await clickElement(host, '#processBtn');
    await host.waitFor('processedBuffer && processedBuffer.length > 0 && _prePosmapL !== null', { timeout: 120000 });
    const arrangement = await host.eval('JSON.stringify([_slicerMap, _slicerMultipliers, _slicerLoopEnabled])');

    // The drawer's Sampler button opens the dialog; Enter in its name field saves the kit.
    await clickElement(host, '#tdTabBar .td-tab[data-tab="master"]');
    await host.waitFor("document.getElementById('topPane-master').classList.contains('active') && _drawerSettled()");
    await clickElement(host, '#mstrSamplerExportBtn');
    await host.waitFor("document.getElementById('samplerExportOverlay') && document.activeElement.id === 'samplerExportName'");
    const slots = Number(await host.eval("document.getElementById('samplerExportSlots').value"));
    assert.ok([4, 8, 16, 32].includes(slots), String(slots));
    await host.screenshot(path.join(shots, 'sampler-export.png'));
    const base = await host.eval('_sliceExportBase(true)');
    assert.match(base, /^Square_440Hz/);
    const zipPath = path.join(home.root, base + '_kit.zip');
    await host.dialogAnswers([zipPath]);
    await host.key('Return');
    await host.waitFor("!document.getElementById('samplerExportOverlay')");
    await host.waitFor(`JSON.stringify([_slicerMap, _slicerMultipliers, _slicerLoopEnabled]) === ${JSON.stringify(arrangement)}`);
    // The archive is written in one go once the save dialog has answered.
    await waitUntil(() => fs.existsSync(zipPath) && spawnSync('unzip', ['-tq', zipPath]).status === 0,
      { timeout: 60000, what: 'the kit archive' });

    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-host-kit-'));
    try {
      tool('unzip', ['-q', zipPath, '-d', out]);
      const folder = path.join(out, base);
      const names = fs.readdirSync(folder).sort();
      const wavs = names.filter((n) => n.endsWith('.wav'));
      assert.equal(wavs.length, slots, names.join(', '));
      for (const ext of ['.sf2', '.mid', '.dspreset']) assert.ok(names.includes(base + ext), names.join(', '));
      tool('xmllint', ['--noout', path.join(folder, base + '.dspreset')]);
      const info = tool('sndfile-info', [path.join(folder, `${base}_slice_1_of_${slots}.wav`)]);
      assert.match(info, /Channels\s*:\s*2/);
      assert.match(info, /Sample Rate\s*:\s*48000/);
      assert.match(info, /Bit Width\s*:\s*24/);
      const rendered = path.join(out, 'kit.wav');
      tool('fluidsynth', ['-ni', '-R', '0', '-C', '0', '-F', rendered, path.join(folder, base + '.sf2'), path.join(folder, base + '.mid')]);
      const stat = spawnSync('sox', [rendered, '-n', 'stat'], { encoding: 'utf8' });
      const rms = Number(/RMS\s+amplitude:\s+([0-9.eE+-]+)/.exec(stat.stderr)[1]);
      assert.ok(rms > 0.001, 'the kit plays through its SoundFont: RMS ' + rms);
    } finally {
      fs.rmSync(out, { recursive: true, force: true });
    }

    // A MIDI file dropped on the window opens the import panel and loads it.
    const mid = path.join(home.root, 'Two notes.mid');
    tool(PYTHON, ['-c', `
from mido import MidiFile, MidiTrack, Message
mid = MidiFile(ticks_per_beat=480)
t = MidiTrack(); mid.tracks.append(t)
t.append(Message('note_on', note=57, velocity=90, time=0))
t.append(Message('note_off', note=57, velocity=0, time=480))
t.append(Message('note_on', note=69, velocity=90, time=0))
t.append(Message('note_off', note=69, velocity=0, time=480))
mid.save(${JSON.stringify(mid)})
`]);
    const xid = String((await host.info()).xids.main);
    await run(path.join(buildDir(), 'vlm_xtool'), ['drop', xid, mid], { env: { ...process.env, DISPLAY: x.display } });
    await host.waitFor("!document.getElementById('midiPanel').hidden"
      + " && /^Parsed OK: 2 notes, 0 bend events, 0 CC lane\\(s\\) \\[none\\], duration 1\\.00s/.test(document.getElementById('midiLog').textContent)");
    assert.equal(await host.eval("document.getElementById('midiFileName').textContent"), 'Two notes.mid');

    if (!(await host.eval("document.getElementById('midiListNotes').open"))) await clickElement(host, '#midiListNotes > summary');
    await clickElement(host, '#midiPow-midiListNotes-combFreq');
    await host.waitFor("document.getElementById('midiPow-midiListNotes-combFreq').classList.contains('active')");
    await host.screenshot(path.join(shots, 'midi-panel.png'));
    await clickElement(host, '#midiApplyBtn');
    await host.waitFor("/--- Applied 1 destination\\(s\\) to automation lanes ---/.test(document.getElementById('midiLog').textContent)");
    const lane = await host.eval(`(() => ({
      hz: automEnvelopes.combFreq.map((p) => Math.round(_combFreqYToHz(p.y) * 10) / 10),
      on: !!automEnabled.combFreq, comb: !!layerStates.comb, chromatic: _combFreqChromatic,
      rows: getComputedStyle(document.getElementById('combFreqTuningRow')).display !== 'none',
    }))()`);
    assert.deepEqual(lane.hz, [220, 220, 220, 440, 440]);
    assert.ok(lane.on && lane.comb && lane.chromatic && lane.rows, JSON.stringify(lane));
    await clickElement(host, '#midiCloseBtn');
    await host.waitFor("document.getElementById('midiPanel').hidden");
  } finally {
    await host.stop();
    home.cleanup();
  }
});
