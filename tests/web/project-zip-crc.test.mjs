// The pieces of the project writer that are plain maths, in node: the worker's CRC-32 and the page's
// combination of chunk CRCs give zlib's CRC of the whole; the worker's chunks, joined, are one raw
// DEFLATE stream that zlib inflates back to the input (seams inside matches, dictionary across them).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import zlib from 'node:zlib';
import { seededRandom } from '../fixtures/seeded.mjs';

const load = (context, file) => vm.runInContext(readFileSync(file, 'utf8'), context, { filename: String(file) });

const writer = vm.createContext({});
load(writer, new URL('../../src/project/project-zip-write.js', import.meta.url));
const worker = vm.createContext({ self: {} });
// The worker's importScripts, resolved as the page serves them (libs/ holds fflate's UMD build).
const served = { '../libs/fflate.min.js': '../../node_modules/fflate/umd/index.js', 'vlm-crc32.js': '../../src/js/vlm-crc32.js' };
worker.importScripts = (...names) => { for (const name of names) load(worker, new URL(served[name], import.meta.url)); };
worker.self = worker;
load(worker, new URL('../../src/js/vlm-deflate-worker.js', import.meta.url));

function bytes(kind, n, seed) {
  const random = seededRandom(seed);
  const out = new Uint8Array(n);
  for (let i = 0; i < n; i++) {
    if (kind === 'noise') out[i] = random.int(0, 255);
    else if (kind === 'repeats') out[i] = 'the same words again '.charCodeAt(i % 21);
    else out[i] = 0;
  }
  return out;
}

test('chunk CRCs combine to the CRC of the whole', () => {
  const data = bytes('noise', 300007, 3);
  const cases = [[0, 0], [0, 1], [1, 1], [5, 300007], [150000, 300007], [300006, 300007], [0, 300007]];
  for (const [cut, end] of cases) {
    const a = data.subarray(0, cut);
    const b = data.subarray(cut, end);
    assert.equal(worker.crc32(a), zlib.crc32(a), `crc of ${cut} bytes`);
    assert.equal(writer._vlmCrc32Combine(worker.crc32(a), worker.crc32(b), b.length), zlib.crc32(data.subarray(0, end)),
      `split at ${cut} of ${end}`);
  }
});

test('chunks deflated apart join into one stream that inflates to the input', () => {
  for (const kind of ['noise', 'repeats', 'zeros']) {
    for (const chunk of [1000, 32768, 65537, 200000]) {
      const data = bytes(kind, 250000, 9);
      const pieces = [];
      for (let at = 0; at < data.length; at += chunk) {
        const end = Math.min(data.length, at + chunk);
        const dict = at > 0 ? data.subarray(Math.max(0, at - 32768), at) : null;
        pieces.push(...worker.deflateChunk(data.subarray(at, end), dict, end === data.length, 3));
      }
      const joined = Buffer.concat(pieces);
      assert.ok(Buffer.from(zlib.inflateRawSync(joined)).equals(Buffer.from(data)), `${kind} in chunks of ${chunk}`);
      if (kind !== 'noise' && chunk >= 32768) assert.ok(joined.length < data.length / 10, `${kind} compresses across seams`);
    }
  }
});
