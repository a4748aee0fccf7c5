// Master Dynamics in the real host under Xvfb: WebKitGTK's compressor nodes through the live
// rewire during playback, the panel's texts checked for contrast in the real web view, and a
// screenshot of the window with the panel open (saved in the build folder, for a person to look at).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { useHost, buildDir } from './harness.mjs';

const env = useHost();

test('a result plays through the dynamics, a switch during playback leaves the new chain in place', async () => {
  const { host } = env;
  await host.eval(`(async () => {
    await ensureAudioContextRunning();
    const sr = audioContext.sampleRate;
    const b = audioContext.createBuffer(2, Math.round(20 * sr), sr);
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < d.length; i++) d[i] = 0.6 * Math.sin(2 * Math.PI * 220 * i / sr) * (0.6 + 0.4 * Math.sin(2 * Math.PI * 2 * i / sr));
    }
    processedBuffer = b;
    lastProcessedBuffer = b;
    drawProcessedWaveform(b);
    document.getElementById('waveformProcessedEmpty').hidden = true;
    Object.assign(masterDynState, { type: 'smashed', amount: 70, limiterEnabled: true });
    mdynUpdateUI();
    mdynUpdateBtn();
    window._hd = { gone: new WeakSet() };
    const inner = AudioNode.prototype.disconnect;
    AudioNode.prototype.disconnect = function (...args) { if (!args.length) _hd.gone.add(this); return inner.apply(this, args); };
    await playProcessed();
    _hd.first = _currentDynChain;
    return true;
  })()`);
  await host.waitFor('_mdynGrHold.peak > 0.05 && _mdynLevelHold.peak > 0.3');
  await host.eval('(() => { mdynToggleLimiter(); _hd.second = _currentDynChain; return true; })()');
  await host.waitFor('_hd.gone.has(_hd.first.comp)');
  const r = await host.eval(`({ same: _currentDynChain === _hd.second, limiter: _currentDynChain.limiter,
    fresh: _hd.second !== _hd.first, kept: !_hd.gone.has(_hd.second.comp) })`);
  assert.deepEqual(r, { same: true, limiter: null, fresh: true, kept: true });
});

test('the open panel is readable in the real web view, and a screenshot shows it', async () => {
  const { host } = env;
  // A fresh home opens the preferences for the first launch (750 ms after start-up); they would cover
  // the panel, so they are closed once they are open.
  await host.waitFor("document.getElementById('prefsOverlay').classList.contains('open')");
  await host.eval('(() => { _closePrefs(); mdynOpen(); return true; })()');
  const axeFile = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
  await host.eval(`(() => {\n${fs.readFileSync(axeFile, 'utf8')}\n; return typeof axe; })()`);
  const r = await host.eval(`(async () => {
    const r = await axe.run({ include: ['#masterDynPanel'] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return {
      checked: r.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      violations: r.violations.flatMap((rule) => rule.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary)),
    };
  })()`);
  assert.deepEqual(r.violations, []);
  assert.ok(r.checked >= 14, `axe checked ${r.checked} texts`);
  // Both meters have drawn with the panel open.
  await host.waitFor(`(() => {
    const c = document.getElementById('mdynPanelMeterCanvas');
    return c.width > 0 && _mdynMeterLastTick > 0 && currentSource !== null;
  })()`);
  const file = path.join(buildDir(), 'screenshot-master-dyn.png');
  await host.screenshot(file);
  assert.ok(fs.statSync(file).size > 10000, 'the screenshot has content');
  await host.eval('(() => { stopPlayback(); mdynClose(); return true; })()');
});
