// Auditions the whole library in the real editor: applies every preset over our own test sounds
// (the signal generator's saw, noise and sine, and a two-tone chord with seeded noise), renders,
// and prints peak and RMS per sound; flags a preset that comes out silent, clipping, not finite, or
// so hot that Safe Mode had to take more than 24 dB off it.
// Run by hand after `scripts/assemble-web`: node scripts/presets/audition.mjs [name filter]
import { openEditor } from './page-session.mjs';

const filter = process.argv[2] ? process.argv[2].toLowerCase() : '';
const editor = await openEditor();
try {
  const rows = await editor.page.evaluate(async (nameFilter) => {
    await vlmCoreLoad();
    _autoProcessEnabled = false;
    const get = async (url) => (await fetch(url)).json();
    const core = (await get('vlm-presets.json')).presets.map((p) => Object.assign({ _packId: 'core' }, p));
    const pack = (await get('packs/kelvane/manifest.json')).presets.map((p) => Object.assign({ _packId: 'kelvane' }, p));
    window._builtinPresets = core.concat(pack);
    // Two seconds at 120 bpm of each: a decaying saw, a bell-shaped noise burst, a swelling sine,
    // and a chord of two sines with a little seeded noise.
    const chord = (() => {
      const sr = 48000;
      const b = new AudioBuffer({ length: 2 * sr, numberOfChannels: 2, sampleRate: sr });
      let seed = 4242;
      for (let c = 0; c < 2; c++) {
        const d = b.getChannelData(c);
        for (let i = 0; i < d.length; i++) {
          seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
          const env = Math.min(1, i / 2400) * Math.exp(-i / sr);
          d[i] = env * (0.35 * Math.sin(2 * Math.PI * 220 * i / sr) + 0.25 * Math.sin(2 * Math.PI * 330 * i / sr + c) +
            0.04 * ((seed / 4294967296) * 2 - 1));
        }
      }
      return b;
    })();
    const sounds = {
      saw: _siggenRender('saw', 'decay', 220, 4, 120, 48000),
      noise: _siggenRender('noise', 'bell', 440, 4, 120, 48000),
      sine: _siggenRender('sine', 'swell', 440, 4, 120, 48000),
      chord,
    };
    const out = [];
    for (const p of _builtinPresets) {
      if (nameFilter && !p._name.toLowerCase().includes(nameFilter)) continue;
      const row = { name: p._name, pack: p._packId, folder: p._folder, results: {} };
      for (const [label, buffer] of Object.entries(sounds)) {
        originalBuffer = buffer;
        await loadCustomPreset(p._name);
        const ok = await processAudio();
        let peak = 0;
        let sum = 0;
        let n = 0;
        let finite = true;
        for (const ch of _procChannelData || []) {
          for (let i = 0; i < ch.length; i++) {
            const v = ch[i];
            if (!Number.isFinite(v)) { finite = false; continue; }
            const a = Math.abs(v);
            if (a > peak) peak = a;
            sum += v * v;
            n++;
          }
        }
        row.results[label] = { ok, peak, rms: Math.sqrt(sum / Math.max(1, n)), finite, safeGain: _lastSafeGain };
      }
      out.push(row);
    }
    return out;
  }, filter);
  const db = (v) => (v > 0 ? (20 * Math.log10(v)).toFixed(1) : '-inf').padStart(6);
  let flagged = 0;
  for (const row of rows) {
    const notes = [];
    for (const [label, r] of Object.entries(row.results)) {
      if (!r.ok) notes.push(label + ' failed to render');
      else if (!r.finite) notes.push(label + ' not finite');
      else if (r.peak < 1e-3 || r.rms < 1e-4) notes.push(label + ' silent');
      else if (r.peak > 1) notes.push(label + ' clips');
      else if (r.safeGain < 0.0625) notes.push(label + ' needed ' + db(r.safeGain).trim() + ' dB from Safe Mode');
    }
    if (notes.length) flagged++;
    const cells = Object.entries(row.results).map(([label, r]) => `${label} ${db(r.peak)}/${db(r.rms)}`).join('  ');
    console.log(`${row.name.padEnd(28)} ${row.pack.padEnd(8)} ${cells}${notes.length ? '  <-- ' + notes.join(', ') : ''}`);
  }
  console.log(`${rows.length} presets auditioned (peak/RMS dBFS), ${flagged} flagged`);
  process.exitCode = flagged ? 1 : 0;
} finally {
  await editor.close();
}
