// The callback guard in the real host: an exception thrown inside a callback that GLib or WebKit
// runs (the test channel's own request, an idle source, the answer of a call into the page) becomes
// an error reply or one logged line, and the program goes on answering.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, tempHome, startHost, waitUntil } from './harness.mjs';

let x;
let home;
let host;

before(async () => {
  x = await startXvfb();
  home = tempHome();
  host = await startHost({ display: x.display, home });
  await host.waitForBoot();
}, { timeout: 180000 });

after(async () => {
  if (host) await host.stop();
  if (home) home.cleanup();
  if (x) await x.stop();
}, { timeout: 60000 });

test('exceptions in guarded callbacks leave the program running', async () => {
  await assert.rejects(host.control('throw', { message: 'boom in request' }), /^Error: test control failed: boom in request$/);
  assert.equal(await host.control('throw', { in: 'idle', message: 'boom in idle' }), null);
  assert.equal(await host.control('throw', { in: 'page', message: 'boom in page' }), null);
  await waitUntil(() => host.stderr().includes('test idle failed: boom in idle\n')
    && host.stderr().includes('page call failed: boom in page\n'), { what: 'the logged lines' });
  assert.equal(host.running, true);
  assert.equal(await host.eval('1 + 1'), 2);
  assert.equal(await host.eval('vlmHost.path.appDataDir()'), home.appData);
  assert.deepEqual(await host.windows(), ['main']);
});
