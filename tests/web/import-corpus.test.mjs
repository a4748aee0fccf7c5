// The import corpus in Chromium, one table per parser: every file ends in a loaded sound or a Load
// Error with its reason, within a watchdog; a refused file leaves the previous sound, its render
// and the project name as they were; no loaded sample is non-finite or beyond ±32; the busy
// indicator is off after each; nothing else reaches the page's error log.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { usePage, openPage } from './lib/page.mjs';
import { recordNotices, startImport, importAndWait, contextRate, unexpectedErrors } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';
import { importCorpus } from '../fixtures/audio-corpus.mjs';
import { corpusCaseCheck, installCorpusProbes } from '../fixtures/import-corpus-checks.mjs';

const env = usePage();
// Chromium's decoders: no AIFF and no CAF.
const DECODES = new Set(['wav', 'flac', 'vorbis', 'opus']);
// Longer than the page's decode time limit (60 s), which ends any decode that hangs.
const WATCHDOG_MS = 90000;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-corpus-'));
let corpus = null;
let corpusRate = 0;

after(() => fs.rmSync(dir, { recursive: true, force: true }));

for (const format of ['wav', 'aiff', 'flac', 'vorbis', 'opus', 'caf']) {
  test(`the ${format} corpus: each file loads or ends in its Load Error, and a refusal changes nothing`, async () => {
    const page = await openPage(env.session, '/');
    await recordNotices(page);
    // Files at the page's own rate keep their frame counts through the decode.
    const rate = await contextRate(page);
    if (!corpus) [corpus, corpusRate] = [importCorpus(dir, { rate, seed: 31 }), rate];
    assert.equal(rate, corpusRate);
    await importAndWait(page, 'keep.wav', wavBytes({ rate: corpusRate, frames: 4800 }));
    await installCorpusProbes((fn) => page.evaluate(fn));
    for (const c of corpus[format]) {
      const before = await page.evaluate((label) => window.__corpusBefore(label), c.label);
      await startImport(page, c.name, c.bytes);
      try {
        await page.waitForFunction(([name, alerts]) => window.__corpusSettled(name, alerts), [c.name, before.alerts],
          { timeout: WATCHDOG_MS, polling: 50 });
      } catch {
        assert.fail(`${c.label}: neither a result nor a message within ${WATCHDOG_MS} ms`);
      }
      const after = await page.evaluate(([name, alerts]) => window.__corpusAfter(name, alerts), [c.name, before.alerts]);
      corpusCaseCheck(c, before, after, { decodes: DECODES.has(format), rate: corpusRate });
    }
    assert.deepEqual(unexpectedErrors(page), []);
  });
}
