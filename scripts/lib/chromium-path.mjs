// The Chromium the page tests and the preset scripts drive: $VLM_CHROMIUM, else the first found on PATH.
import { execFileSync } from 'node:child_process';

export function chromiumPath() {
  if (process.env.VLM_CHROMIUM) return process.env.VLM_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error('No chromium on PATH (set VLM_CHROMIUM)');
}
