// The Vorlith in the real host (WebKitGTK under Xvfb, WebGL on Mesa): the view's master frame
// interval while a 60 s stereo 48 kHz render plays, at 1440 × 900 CSS px, median and 90th
// percentile over 10 s; then the same with the artwork's square hidden, which shows what the seven
// layers cost there. Goal: a median of 33 ms or less with the artwork.
import { startXvfb, tempHome, startHost, closeWelcome, sleep } from '../../tests/host/harness.mjs';
import { setViewRender } from './lib/page-bench.mjs';

const WINDOW_MS = 10000;
const GOAL_MS = 33;

async function measure(host, { artwork }) {
  await host.eval(`(() => {
    window._cymaticsSetVisMode('vorlith-lite');
    document.getElementById('plScene').style.visibility = ${artwork ? "''" : "'hidden'"};
    initAudioContext();
    (${setViewRender})(${JSON.stringify({ seconds: 60, tones: [[0.4, 110, 55], [0.15, 2400]], countFrames: true })});
    playProcessed();
    return true;
  })()`);
  await host.waitFor("_vorlithPlaying() && Number(document.getElementById('plVorlith').style.opacity) > 0.99", { timeout: 30000 });
  await host.eval('(() => { window.__frames = []; return true; })()');
  await sleep(WINDOW_MS);
  return JSON.parse(await host.eval(`(() => {
    stopPlayback();
    const f = window.__frames;
    const g = f.slice(1).map((t, i) => t - f[i]).sort((a, b) => a - b);
    return JSON.stringify({ frames: f.length, median: g[Math.floor(g.length / 2)], p90: g[Math.min(g.length - 1, Math.floor(g.length * 0.9))],
      waves: !!_plWave.gl });
  })()`));
}

const x = await startXvfb({ width: 1440, height: 960 });
const home = tempHome();
let host;
try {
  host = await startHost({ display: x.display, home, webgl: true });
  await host.waitForBoot({ vorlith: true });
  await closeWelcome(host);
  await host.waitFor("document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')");
  const withArt = await measure(host, { artwork: true });
  const without = await measure(host, { artwork: false });
  console.log(`The Vorlith in the real host, 60 s stereo 48 kHz render playing (${WINDOW_MS / 1000} s each, waves ${withArt.waves ? 'on WebGL' : 'left out'})`);
  for (const [label, r] of [['with the artwork', withArt], ['artwork hidden  ', without]]) {
    console.log(`${label}: frame interval median ${r.median.toFixed(1)} ms (goal <= ${GOAL_MS}), p90 ${r.p90.toFixed(1)} ms, ${r.frames} frames`);
  }
} finally {
  if (host) await host.stop();
  home.cleanup();
  await x.stop();
}
