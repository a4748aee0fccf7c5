// config/app.json is the one source of the host's fixed settings: the generator that turns it into
// the host's configuration header is run here on configurations of the test's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildDir, run } from './harness.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const appJson = JSON.parse(fs.readFileSync(path.join(repo, 'config', 'app.json'), 'utf8'));

// Generates from `config` into a temporary folder: { ok, header, stderr }.
async function generate(config) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-config-'));
  try {
    const json = path.join(dir, 'app.json');
    fs.writeFileSync(json, JSON.stringify(config));
    const args = [`-DVLM_APP_CONFIG=${json}`, `-DVLM_GEN_DIR=${path.join(dir, 'gen')}`, `-DVLM_BUILD_ROOT=${dir}`,
      '-P', path.join(repo, 'cmake', 'AppConfig.cmake')];
    try {
      await run('cmake', args, { cwd: dir });
    } catch (err) {
      return { ok: false, header: '', stderr: err.stderr || '' };
    }
    return { ok: true, header: fs.readFileSync(path.join(dir, 'gen', 'app_config.h'), 'utf8'), stderr: '' };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const leadingDotLine = (header) => header.split('\n').find((l) => l.includes('kRequireLiteralLeadingDot'));

test('the fs leading-dot setting reaches the host from config/app.json', async () => {
  for (const value of [true, false]) {
    const got = await generate({ ...appJson, fs: { ...appJson.fs, requireLiteralLeadingDot: value } });
    assert.ok(got.ok, got.stderr);
    assert.equal(leadingDotLine(got.header), `inline constexpr bool kRequireLiteralLeadingDot = ${value};`);
  }
  // The header the host was built with carries what config/app.json says.
  const built = fs.readFileSync(path.join(buildDir(), 'cmake', 'gen', 'app_config.h'), 'utf8');
  assert.equal(leadingDotLine(built),
    `inline constexpr bool kRequireLiteralLeadingDot = ${appJson.fs.requireLiteralLeadingDot};`);
});

test('a leading-dot setting that is missing or not a boolean stops the build, naming the key', async () => {
  for (const fsSetting of [{}, { requireLiteralLeadingDot: 'false' }, { requireLiteralLeadingDot: 0 }]) {
    const got = await generate({ ...appJson, fs: fsSetting });
    assert.equal(got.ok, false, JSON.stringify(fsSetting));
    assert.match(got.stderr, /fs\.requireLiteralLeadingDot must be true\s+or\s+false/);
  }
});
