// The built WebAssembly core for the benchmarks under node: instantiated with stub system calls (the
// core never makes them), plus the allocation helper the benchmarks share.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const webDir = path.join(repoRoot, process.env.VLM_BUILD || 'build', 'web');

const stub = () => 52;
const wasi = { fd_write: stub, fd_close: stub, fd_seek: stub, fd_fdstat_get: stub, proc_exit: () => { throw new Error('exit'); },
  environ_get: () => 0, environ_sizes_get: () => 0, args_get: () => 0, args_sizes_get: () => 0, clock_time_get: () => 0 };

export async function loadCore() {
  const { instance } = await WebAssembly.instantiate(fs.readFileSync(path.join(webDir, 'wasm', 'vlm-dsp.wasm')),
    { wasi_snapshot_preview1: wasi });
  const ex = instance.exports;
  ex._initialize();
  const mem = () => ex.memory.buffer;
  const alloc = (bytes) => { const p = ex.vlm_alloc(bytes); if (!p) throw new Error('out of memory'); return p; };
  return { ex, mem, alloc };
}

// A seeded generator of uniform values in 0..1 (the same sequence on every run).
export function seededRandom(seed) {
  let state = seed >>> 0;
  return () => { state = (state * 1103515245 + 12345) >>> 0; return state / 4294967296; };
}

// Runs fn once to warm up, then `runs` times, and prints the mean time and the rate over `samples`.
export function timeRuns(label, runs, samples, fn) {
  fn();
  const t0 = performance.now();
  for (let i = 0; i < runs; i++) fn();
  const ms = (performance.now() - t0) / runs;
  console.log(`${label}: ${ms.toFixed(1)} ms per run, ${(samples / (ms / 1000) / 1e6).toFixed(1)} M samples/s`);
}
