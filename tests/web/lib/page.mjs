// Page-test helpers: headless Chromium (Debian's, found on PATH) driven by playwright-core against
// build/web served on 127.0.0.1 with the host's policy header.
import { chromium } from 'playwright-core';
import { before, after, afterEach } from 'node:test';
import { startStaticServer } from '../../../scripts/lib/static-server.mjs';
import { chromiumPath } from '../../../scripts/lib/chromium-path.mjs';

// WebGL is off unless a test asks for it: the editor's animated background would otherwise keep
// SwiftShader busy on every core for as long as a page is open, and the page without WebGL is a
// configuration it must support anyway.
export async function startSession({ webgl = false } = {}) {
  const server = await startStaticServer();
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
      ...(webgl ? [] : ['--disable-3d-apis'])],
    timeout: 120000,
  });
  const contexts = new Set();
  return {
    baseUrl: server.baseUrl,
    browser,
    contexts,
    // Pages of a finished test would otherwise keep their audio and animation running beside the next one.
    async closePages() {
      const open = [...contexts];
      contexts.clear();
      await Promise.all(open.map((c) => c.close().catch(() => {})));
    },
    async close() { await browser.close(); await server.close(); },
  };
}

// Opens a page and waits until start-up has finished. `errors` collects uncaught page errors and
// console errors, so a test can assert that nothing went wrong. `context` holds options of the
// browser context (viewport, deviceScaleFactor, reducedMotion...). The Vorlith view opens at
// start-up; tests of the editor have it closed first, `vorlith: true` leaves it open. `beforeLoad`
// (page) runs before the page is loaded, for init scripts that must precede the page's own.
export async function openPage(session, pathAndQuery = '/', { waitForBoot = true, vorlith = false, context: contextOptions = {}, beforeLoad = null } = {}) {
  const context = await session.browser.newContext(contextOptions);
  if (session.contexts) {
    session.contexts.add(context);
    context.on('close', () => session.contexts.delete(context));
  }
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  page.on('console', (msg) => { if (msg.type() === 'error') page.errors.push(msg.text()); });
  if (beforeLoad) await beforeLoad(page);
  await page.goto(session.baseUrl + pathAndQuery, { timeout: 60000 });
  if (waitForBoot) await page.waitForFunction(() => window.vlmBooted === true, null, { timeout: 60000 });
  if (waitForBoot && !vorlith) await closeVorlithAtStart(page);
  return page;
}

// Waits for the start-up opening of the Vorlith view (when the page opens it) and closes it, as
// its exit button does, until its fade has finished.
export async function closeVorlithAtStart(page) {
  await page.waitForFunction(() => _vlmIsChildWindow() || !_VLMPrefs.get('vorlithDefault')
    || document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, { timeout: 60000 });
  await page.evaluate(() => { if (_vorlithOpen) _closeVorlith(); });
  await page.waitForFunction(() => !document.body.classList.contains('vorlith-panels-lifted'), null, { timeout: 10000 });
}

// One browser and server for a test file: call at module level, use `env.session` inside tests.
export function usePage(options) {
  const env = { session: null };
  before(async () => { env.session = await startSession(options); });
  afterEach(async () => { if (env.session) await env.session.closePages(); });
  after(async () => { if (env.session) await env.session.close(); });
  return env;
}
