// A headless Chromium page of the built editor (build/web, served on 127.0.0.1), for the preset
// scripts that need the real page: capturing its facts and auditioning the library.
import { chromium } from 'playwright-core';
import { startStaticServer } from '../lib/static-server.mjs';
import { chromiumPath } from '../lib/chromium-path.mjs';

// Opens the editor once start-up and the storage load have finished; close() ends both.
export async function openEditor() {
  const server = await startStaticServer();
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-3d-apis',
      '--autoplay-policy=no-user-gesture-required'],
  });
  const page = await browser.newPage();
  page.on('pageerror', (err) => console.error('page error:', String(err)));
  await page.goto(server.baseUrl + '/', { timeout: 60000 });
  await page.waitForFunction(() => window.vlmBooted === true && _vlmStorageLoaded === true, null, { timeout: 60000 });
  return {
    page,
    async close() { await browser.close(); await server.close(); },
  };
}
