// The callback guard in the real host: an exception thrown inside a callback that GLib or WebKit
// runs (the test channel's own request, an idle source, the answer of a call into the page) becomes
// an error reply or one logged line, and the program goes on answering.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHost, waitUntil } from './harness.mjs';

const env = useHost();

test('exceptions in guarded callbacks leave the program running', async () => {
  await assert.rejects(env.host.control('throw', { message: 'boom in request' }), /^Error: test control failed: boom in request$/);
  assert.equal(await env.host.control('throw', { in: 'idle', message: 'boom in idle' }), null);
  assert.equal(await env.host.control('throw', { in: 'page', message: 'boom in page' }), null);
  await waitUntil(() => env.host.stderr().includes('test idle failed: boom in idle\n')
    && env.host.stderr().includes('page call failed: boom in page\n'), { what: 'the logged lines' });
  assert.equal(env.host.running, true);
  assert.equal(await env.host.eval('1 + 1'), 2);
  assert.equal(await env.host.eval('vlmHost.path.appDataDir()'), env.home.appData);
  assert.deepEqual(await env.host.windows(), ['main']);
});
