// Loader and heap API of the DSP core (WebAssembly). Every sample loop of the render runs in the
// core; the page keeps byte offsets into its memory across calls and re-creates typed-array views
// after any allocation, because growing the memory detaches the old views.

var vlmCore = null;          // { exports, memory, module } once the core has been instantiated
var vlmCoreReady = null;     // promise of vlmCore, started by vlmCoreLoad()
var vlmCoreUrl = 'wasm/vlm-dsp.wasm'; // same-origin path of the core
// Core memory never shrinks, so an instance (the page's or the worker's) whose memory grew past this
// (bytes) is replaced by a fresh one from the same compiled module when a render ends. About what a
// minute of stereo at 48 kHz needs; a fresh instance takes milliseconds.
var VLM_CORE_KEEP_BYTES = 64 * 1048576;
var _vlmCoreReplaced = null; // WeakRef to the page instance last replaced for its size, until the next render

// The core's imports. It is pure computation and never calls them, but stdio pulls them in.
function _vlmCoreImports() {
  return { wasi_snapshot_preview1: {
    fd_write: () => 52, fd_close: () => 52, fd_seek: () => 52, fd_fdstat_get: () => 52,
    proc_exit: (code) => { throw new Error('DSP core exited with ' + code); },
    environ_get: () => 0, environ_sizes_get: () => 0, args_get: () => 0, args_sizes_get: () => 0,
    clock_time_get: () => 0,
  } };
}

// An instance of the compiled core, initialised and ready: { exports, memory, module }.
async function vlmCoreInstantiate(module) {
  const instance = await WebAssembly.instantiate(module, _vlmCoreImports());
  instance.exports._initialize();
  return { exports: instance.exports, memory: instance.exports.memory, module };
}

function vlmCoreLoad() {
  if (vlmCoreReady) return vlmCoreReady;
  vlmCoreReady = (async function () {
    const response = await fetch(vlmCoreUrl);
    if (!response.ok) throw new Error('DSP core not found (' + response.status + ')');
    // Compiled once: the render's worker instantiates the same module.
    const module = await WebAssembly.compile(await response.arrayBuffer());
    vlmCore = await vlmCoreInstantiate(module);
    return vlmCore;
  })();
  return vlmCoreReady;
}

// Replaces the page's instance by a fresh one when its memory has grown past VLM_CORE_KEEP_BYTES
// and the page holds no block of it (a kept offset would point into the fresh instance). The old
// instance's memory goes with it.
async function vlmCoreRenewIfGrown() {
  const core = vlmCore;
  const idle = () => vlmCore === core && core.exports.vlm_heap_blocks() === 0;
  if (!core || core.memory.buffer.byteLength <= VLM_CORE_KEEP_BYTES || !idle()) return;
  const fresh = await vlmCoreInstantiate(core.module);
  if (!idle()) return;
  _vlmCoreUse(fresh);
  _vlmCoreReplaced = new WeakRef(core);
}

// Before a render: the instance replaced at the end of the last one serves again if the engine has
// not collected it yet. Its memory is still taken either way, and the render then never grows a
// second instance beside it.
function vlmCoreReuseReplaced() {
  // The remapper's resident copy of the cache the render is about to replace would hold blocks
  // through it, and a grown instance could then never be let go.
  if (typeof _posmapResidentDrop === 'function') _posmapResidentDrop();
  const replaced = _vlmCoreReplaced ? _vlmCoreReplaced.deref() : null;
  _vlmCoreReplaced = null;
  if (replaced && vlmCore && vlmCore.exports.vlm_heap_blocks() === 0) _vlmCoreUse(replaced);
}

function _vlmCoreUse(core) {
  vlmCore = core;
  vlmCoreReady = Promise.resolve(core);
}

function _vlmCoreExports() {
  if (!vlmCore) throw new Error('The DSP core is not loaded yet.');
  return vlmCore.exports;
}

// Raised when the core cannot get memory; the render reports it and keeps the previous result.
class VLMOutOfMemory extends Error {
  constructor(bytes) {
    super('Not enough memory for this render (' + Math.round(bytes / 1048576) + ' MB requested).');
    this.name = 'VLMOutOfMemory';
    this.bytes = bytes;
  }
}

// Allocates bytes in core memory and returns the offset; throws VLMOutOfMemory on failure.
function vlmAlloc(bytes) {
  const ptr = _vlmCoreExports().vlm_alloc(Math.max(1, bytes) >>> 0);
  if (!ptr) throw new VLMOutOfMemory(bytes);
  return ptr;
}
function vlmAllocF32(count) { return vlmAlloc(count * 4); }
function vlmAllocF64(count) { return vlmAlloc(count * 8); }
function vlmFree(ptr) { if (ptr) _vlmCoreExports().vlm_free(ptr); }

// Fresh views: call again after anything that may allocate.
function vlmF32(ptr, count) { return new Float32Array(vlmCore.memory.buffer, ptr, count); }
function vlmF64(ptr, count) { return new Float64Array(vlmCore.memory.buffer, ptr, count); }
function vlmI32(ptr, count) { return new Int32Array(vlmCore.memory.buffer, ptr, count); }
function vlmU8(ptr, count) { return new Uint8Array(vlmCore.memory.buffer, ptr, count); }

// Copies a float array into new core memory and returns its offset.
function vlmPutF32(values) {
  const ptr = vlmAllocF32(values.length);
  vlmF32(ptr, values.length).set(values);
  return ptr;
}
// Copies numbers into new core memory as doubles (parameter records) and returns the offset.
function vlmPutF64(values) {
  const ptr = vlmAllocF64(values.length);
  vlmF64(ptr, values.length).set(values);
  return ptr;
}
function vlmPutBytes(bytes) {
  const ptr = vlmAlloc(bytes.length);
  vlmU8(ptr, bytes.length).set(bytes);
  return ptr;
}
// Copies core memory out into a new Float32Array (slice is one block copy; the constructor copies
// element by element).
function vlmGetF32(ptr, count) { return vlmF32(ptr, count).slice(); }

// Runs fn with temporary allocations that are freed afterwards, whatever fn does.
function vlmWithAllocations(fn) {
  const owned = [];
  const take = (ptr) => { owned.push(ptr); return ptr; };
  try {
    return fn(take);
  } finally {
    for (const p of owned) vlmFree(p);
  }
}

// vlmWithAllocations for an async fn: the allocations are freed when its promise settles.
async function vlmWithAllocationsAsync(fn) {
  const owned = [];
  const take = (ptr) => { owned.push(ptr); return ptr; };
  try {
    return await fn(take);
  } finally {
    for (const p of owned) vlmFree(p);
  }
}
