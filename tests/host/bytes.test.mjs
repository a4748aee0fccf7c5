// File bytes through the real host's binary channel: a 300 MB round trip, binary-exact content,
// refusals outside the scope, and a write killed halfway that leaves the old file whole.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost, waitUntil } from './harness.mjs';

let x;

before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

// A page-side pattern both sides can compute: byte i = (i * 7 + (i >>> 11)) & 255.
const PATTERN_JS = `(n) => { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = (i * 7 + (i >>> 11)) & 255; return b; }`;

function patternDigest(n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (i * 7 + (i >>> 11)) & 255;
  return crypto.createHash('sha256').update(b).digest('hex');
}

test('a 300 MB file is written and read back exactly through the bridge', { timeout: 240000 }, async () => {
  const home = tempHome();
  const host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    const size = 300 * 1024 * 1024;
    const file = path.join(home.home, 'big.bin');
    const result = await host.eval(`(async () => {
      const make = ${PATTERN_JS};
      const bytes = make(${size});
      await vlmHost.fs.writeFile(${JSON.stringify(file)}, bytes);
      const back = await vlmHost.fs.readFile(${JSON.stringify(file)});
      let same = back.byteLength === bytes.byteLength;
      for (let i = 0; same && i < back.byteLength; i += 4093) same = back[i] === bytes[i];
      same = same && back[back.byteLength - 1] === bytes[bytes.byteLength - 1];
      return { same, length: back.byteLength, isU8: back instanceof Uint8Array };
    })()`);
    assert.deepEqual(result, { same: true, length: size, isU8: true });
    assert.equal(fs.statSync(file).size, size);
    const digest = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
    assert.equal(digest, patternDigest(size), 'the bytes on disk are the page\'s bytes');
    // No temporary file is left next to it.
    assert.deepEqual(fs.readdirSync(home.home).filter((n) => n.includes('.vlm-')), []);
  } finally {
    await host.stop();
    home.cleanup();
  }
});

test('binary content of every byte value, empty files, Blob and ArrayBuffer sources', { timeout: 120000 }, async () => {
  const home = tempHome();
  const host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    const dir = home.appData;
    const r = await host.eval(`(async () => {
      const dir = ${JSON.stringify(dir)};
      const all = new Uint8Array(256 * 3); for (let i = 0; i < all.length; i++) all[i] = i & 255;
      await vlmHost.fs.writeFile(dir + '/all.bin', all);
      await vlmHost.fs.writeFile(dir + '/empty.bin', new Uint8Array(0));
      await vlmHost.fs.writeFile(dir + '/blob.bin', new Blob([new Uint8Array([1, 2, 3])]));
      await vlmHost.fs.writeFile(dir + '/ab.bin', new Uint8Array([9, 8, 7, 6]).buffer);
      await vlmHost.fs.writeFile(dir + '/view.bin', new Uint8Array([0, 1, 2, 3, 4, 5]).subarray(2, 4));
      const back = await vlmHost.fs.readFile(dir + '/all.bin');
      const empty = await vlmHost.fs.readFile(dir + '/empty.bin');
      return { allSame: back.length === all.length && back.every((v, i) => v === all[i]), empty: empty.length };
    })()`);
    assert.deepEqual(r, { allSame: true, empty: 0 });
    assert.deepEqual([...fs.readFileSync(path.join(dir, 'blob.bin'))], [1, 2, 3]);
    assert.deepEqual([...fs.readFileSync(path.join(dir, 'ab.bin'))], [9, 8, 7, 6]);
    assert.deepEqual([...fs.readFileSync(path.join(dir, 'view.bin'))], [2, 3]);
    assert.equal(fs.statSync(path.join(dir, 'empty.bin')).size, 0);
    const all = fs.readFileSync(path.join(dir, 'all.bin'));
    assert.ok(all.every((v, i) => v === (i & 255)));
  } finally {
    await host.stop();
    home.cleanup();
  }
});

test('a streamed write of unknown size lands whole; a wrong final size or an abort keeps the old file', { timeout: 120000 }, async () => {
  const home = tempHome();
  const host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    const file = path.join(home.appData, 'streamed.bin');
    fs.writeFileSync(file, 'old');
    const size = 21 * 1024 * 1024 + 5;
    const r = await host.eval(`(async () => {
      const make = ${PATTERN_JS};
      const bytes = make(${size});
      const file = ${JSON.stringify(file)};
      const outcome = async (run) => { try { await run(); return 'ok'; } catch (err) { return String(err.message); } };
      // Pieces from a few bytes to more than one part, as the project writer gives them.
      const sizes = [1, 30, 4096, 5 * 1024 * 1024, 3, 9 * 1024 * 1024 + 17, 65536];
      // The channel itself: begun without a size, a commit whose size is not what arrived is refused.
      const post = async (action, body) => {
        const res = await fetch('/ipc/' + action, { method: 'POST', body });
        return res.status + ' ' + await res.text();
      };
      const begun = JSON.parse((await post('write/begin?path=' + encodeURIComponent(file))).slice(4)).id;
      const part = await post('write/part?id=' + begun + '&offset=0&size=3', new Uint8Array([1, 2, 3]));
      const wrongSize = await post('write/commit?id=' + begun + '&size=5');
      const kept = new TextDecoder().decode(await vlmHost.fs.readFile(file));
      const half = await vlmHost.fs.openWriteStream(file);
      await half.write(bytes.subarray(0, 5 * 1024 * 1024));
      await half.abort();
      const aborted = new TextDecoder().decode(await vlmHost.fs.readFile(file));
      let at = 0;
      const out = await vlmHost.fs.openWriteStream(file);
      for (let i = 0; at < bytes.length; i++) {
        const n = Math.min(sizes[i % sizes.length], bytes.length - at);
        await out.write(bytes.subarray(at, at + n));
        at += n;
      }
      await out.commit();
      const afterCommit = await outcome(() => out.write(new Uint8Array(1)));
      return { part, wrongSize, kept, aborted, afterCommit };
    })()`);
    assert.deepEqual(r, { part: '200 {}', wrongSize: '400 write: incomplete (3 of 5 bytes)', kept: 'old', aborted: 'old',
      afterCommit: 'write: the file is already closed' });
    assert.equal(crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex'), patternDigest(size));
    assert.deepEqual(fs.readdirSync(home.appData).filter((n) => n.includes('streamed') && n !== 'streamed.bin'), []);
  } finally {
    await host.stop();
    home.cleanup();
  }
});

test('reads and writes outside the scope are refused with a plain text', { timeout: 120000 }, async () => {
  const home = tempHome();
  const host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    const hidden = path.join(home.home, '.secret');
    fs.writeFileSync(hidden, 'keep');
    const r = await host.eval(`(async () => {
      const out = {};
      for (const [name, fn] of [
        ['readEtc', () => vlmHost.fs.readFile('/etc/hostname')],
        ['readHidden', () => vlmHost.fs.readFile(${JSON.stringify(hidden)})],
        ['writeHidden', () => vlmHost.fs.writeFile(${JSON.stringify(hidden)}, new Uint8Array([1]))],
        ['writeTmp', () => vlmHost.fs.writeFile('/tmp/vlm-should-not-exist-' + Date.now(), new Uint8Array([1]))],
        ['decodeEtc', () => vlmHost.sound.decodeToWav('/etc/hostname')],
      ]) {
        try { await fn(); out[name] = 'allowed'; } catch (e) { out[name] = e instanceof Error ? e.message : 'not an Error'; }
      }
      return out;
    })()`);
    for (const [name, message] of Object.entries(r)) {
      assert.match(message, /^path not allowed: \//, name);
    }
    assert.equal(fs.readFileSync(hidden, 'utf8'), 'keep');
  } finally {
    await host.stop();
    home.cleanup();
  }
});

test('a write killed halfway leaves the previous file intact', { timeout: 180000 }, async () => {
  const home = tempHome();
  const host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    const file = path.join(home.appData, 'library.json');
    const old = JSON.stringify({ presets: ['keep me'] });
    await host.eval(`vlmHost.fs.writeTextFile(${JSON.stringify(file)}, ${JSON.stringify(old)})`);
    assert.equal(fs.readFileSync(file, 'utf8'), old);
    // Start a big write and do not wait for it.
    await host.eval(`(() => {
      const big = new Uint8Array(400 * 1024 * 1024).fill(120);
      window.__bigWrite = vlmHost.fs.writeFile(${JSON.stringify(file)}, big).then(() => 'done', (e) => e.message);
      return true;
    })()`);
    // Kill the host once the temporary file is well under way.
    const temp = await waitUntil(() => {
      const names = fs.readdirSync(home.appData).filter((n) => /^\.library\.json\.vlm-.*\.tmp$/.test(n));
      for (const n of names) {
        const p = path.join(home.appData, n);
        try { if (fs.statSync(p).size > 32 * 1024 * 1024) return p; } catch { /* renamed or gone */ }
      }
      return null;
    }, { timeout: 120000, interval: 20, what: 'a temporary file of more than 32 MB' });
    assert.ok(temp);
    host.proc.kill('SIGKILL');
    const end = await host.exited;
    assert.equal(end.signal, 'SIGKILL');
    assert.equal(fs.readFileSync(file, 'utf8'), old, 'the old content survives');
  } finally {
    await host.stop();
    home.cleanup();
  }
});
