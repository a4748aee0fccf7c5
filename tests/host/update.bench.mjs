// The updater on a 100 MB release archive (a gzip tar of random data, signed with the minisign
// program), served from 127.0.0.1, through the real pieces in vlm_update_probe:
// - download + verify + install, in MB/s of the archive;
// - the signature check alone against `minisign -Vm` on the same file; goal at least as fast.
// Figures only; nothing here fails on a figure.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { buildDir } from './harness.mjs';

const SIZE = 100 * 1024 * 1024;
const RUNS = 3;
const VERSION = '1.2.0';
const probe = path.join(buildDir(), 'vlm_update_probe');
const f2 = (x) => x.toFixed(2);
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

if (!fs.existsSync(probe)) {
  console.log(`Update benchmark skipped: no ${probe} (build first)`);
  process.exit(0);
}
if (spawnSync('minisign', ['-v']).error) {
  console.log('Update benchmark skipped: minisign not installed');
  process.exit(0);
}

// Runs a program without blocking the event loop (the loopback server answers meanwhile).
function run(cmd, args) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => resolve({ code, out, err }));
  });
}

function must(r, what) {
  if (r.status !== 0 && r.code !== 0) throw new Error(`${what} failed: ${r.stderr || r.err}`);
  return r;
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-update-bench-'));
let server;
try {
  const key = path.join(tmp, 'k');
  must(spawnSync('minisign', ['-G', '-W', '-f', '-p', `${key}.pub`, '-s', `${key}.key`], { encoding: 'utf8' }), 'minisign -G');

  const archive = path.join(tmp, 'release.tar.gz');
  must(spawnSync('python3', ['-c', `
import io, os, random, sys, tarfile
random.seed(7)
with tarfile.open(sys.argv[1], 'w:gz', compresslevel=1) as tar:
    exe = b'#!/bin/sh\\necho new\\n'
    info = tarfile.TarInfo('velmora'); info.mode = 0o755; info.size = len(exe)
    tar.addfile(info, io.BytesIO(exe))
    data = random.randbytes(int(sys.argv[2]))
    info = tarfile.TarInfo('lib/payload.bin'); info.mode = 0o644; info.size = len(data)
    tar.addfile(info, io.BytesIO(data))
`, archive, String(SIZE)], { encoding: 'utf8' }), 'making the archive');
  must(spawnSync('minisign', ['-S', '-s', `${key}.key`, '-m', archive, '-t', `version:${VERSION} bench`],
    { encoding: 'utf8' }), 'minisign -S');
  const sig = `${archive}.minisig`;
  const mb = fs.statSync(archive).size / (1024 * 1024);

  server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Length': fs.statSync(archive).size });
    fs.createReadStream(archive).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/release.tar.gz`;

  // 1. Download, verify and install, each run into a fresh installation folder.
  const totals = [];
  const parts = { download: [], verify: [], install: [] };
  for (let i = 0; i < RUNS; i++) {
    const app = path.join(tmp, `app-${i}`, 'Velmora');
    const work = path.join(tmp, `work-${i}`);
    fs.mkdirSync(app, { recursive: true });
    fs.mkdirSync(work);
    fs.writeFileSync(path.join(app, 'velmora'), 'old', { mode: 0o755 });
    const r = await run(probe, ['update', url, `${key}.pub`, sig, VERSION, app, work]);
    if (r.code !== 0) throw new Error(`the probe's update failed: ${r.err}`);
    const num = (name) => Number(new RegExp(`^${name} ([\\d.]+)`, 'm').exec(r.out)[1]);
    for (const k of Object.keys(parts)) parts[k].push(num(k));
    totals.push(num('download') + num('verify') + num('install'));
    fs.rmSync(path.join(tmp, `app-${i}`), { recursive: true, force: true });
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`download + verify + install of ${f2(mb)} MB (median of ${RUNS}): ${f2(mb / median(totals))} MB/s ` +
    `(download ${f2(median(parts.download))} s, verify ${f2(median(parts.verify))} s, ` +
    `install ${f2(median(parts.install))} s)`);

  // 2. Verification alone, ours against the minisign program (which also starts a process and
  //    reads its key and signature files).
  const ours = [];
  const theirs = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await run(probe, ['verify', archive, `${key}.pub`, sig, VERSION]);
    if (r.code !== 0) throw new Error(`the probe's verify failed: ${r.err}`);
    ours.push(Number(/^verify ([\d.]+)/m.exec(r.out)[1]));
    const t = process.hrtime.bigint();
    const m = await run('minisign', ['-Vm', archive, '-p', `${key}.pub`, '-q']);
    theirs.push(Number(process.hrtime.bigint() - t) / 1e9);
    if (m.code !== 0) throw new Error(`minisign -Vm failed: ${m.err}`);
  }
  console.log(`verify alone (median of ${RUNS}): ours ${f2(mb / median(ours))} MB/s (${f2(median(ours) * 1000)} ms), ` +
    `minisign -Vm ${f2(mb / median(theirs))} MB/s (${f2(median(theirs) * 1000)} ms) (goal: ours at least as fast)`);
} finally {
  if (server) server.close();
  fs.rmSync(tmp, { recursive: true, force: true });
}
