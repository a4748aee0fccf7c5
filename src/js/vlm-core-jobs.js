// Long core calls of the render run on a worker (js/vlm-core-worker.js), so the page keeps drawing
// while a kernel works through a long wire. A call names the export and describes its arguments:
// numbers as they are, and each offset the export reads through as a region of core memory
// (vlmJobIn, vlmJobInOut, vlmJobTable). The worker gets copies of those regions, and what the
// export writes is copied back to the same offsets here. Without workers (or when the worker cannot
// start) the export runs here on the offsets themselves: the same code on the same numbers.

var vlmCoreUseWorker = true;            // false: every call runs on the page (tests compare both)
var VLM_CORE_WORKER_URL = 'js/vlm-core-worker.js';
var VLM_CORE_WORKER_KEEP_BYTES = 512 * 1048576; // a worker whose memory grew past this is let go after its call

var _vlmCoreWorker = null;              // { worker, slot, ready: Promise<boolean>, started, pending: Map, memoryBytes } or null
var _vlmCoreHelpers = [];               // more workers like it (slots 1, 2), for calls that run beside one on the first
var VLM_CORE_WORKER_SLOTS = 3;
var _vlmCoreWorkerFailed = false;       // the worker could not start: calls stay on the page
var _vlmCoreCallSeq = 0;

// A region of `bytes` at `ptr` that the export reads.
function vlmJobIn(ptr, bytes) { return { job: 'in', ptr, bytes }; }
// A region that the export reads and writes (the wire's channels).
function vlmJobInOut(ptr, bytes) { return { job: 'inout', ptr, bytes }; }
// A region that the export only writes: nothing is copied to the worker for it.
function vlmJobOut(ptr, bytes) { return { job: 'out', ptr, bytes }; }
// An int32 table of `count` entries at `ptr`; entry i is the offset of a region of sizes[i] bytes
// that the export reads, or a plain number where sizes[i] is 0 (and any entry that is 0). With
// `out` the export also writes the regions (a kernel that converts its lanes in place for a later
// call).
function vlmJobTable(ptr, count, sizes, out = false) { return { job: 'table', ptr, count, sizes, out }; }
// A lane table of `count` entries, each the offset of n float32 values or 0.
function vlmJobLaneTable(ptr, count, n, out = false) {
  return vlmJobTable(ptr, count, new Array(count).fill(n * 4), out);
}
// The wire's two channels (read and written in place) and its length, as the kernels take them.
function vlmJobPair(pair) { return [vlmJobInOut(pair.L, pair.n * 4), vlmJobInOut(pair.R, pair.n * 4), pair.n]; }

// The worker of slot 0 (the first) or of a helper slot, and setting it.
function _vlmCoreWorkerIn(slot) { return slot ? _vlmCoreHelpers[slot] || null : _vlmCoreWorker; }
function _vlmCoreWorkerPut(slot, w) {
  if (slot) _vlmCoreHelpers[slot] = w;
  else _vlmCoreWorker = w;
}

function _vlmCoreWorkerAvailable() {
  return vlmCoreUseWorker && !_vlmCoreWorkerFailed && typeof Worker === 'function' && !!(vlmCore && vlmCore.module);
}

// Stops the worker of the slot; its calls still out are rejected with reason.
function _vlmCoreWorkerStop(reason, slot = 0) {
  const w = _vlmCoreWorkerIn(slot);
  if (!w) return;
  _vlmCoreWorkerPut(slot, null);
  w.worker.terminate();
  for (const { reject } of w.pending.values()) reject(new Error(reason));
  w.pending.clear();
}

function _vlmCoreWorkerFailedToStart(w, detail) {
  _vlmCoreWorkerFailed = true;
  console.warn('DSP worker could not start, the render runs on the page:', detail);
  if (_vlmCoreWorkerIn(w.slot) === w) _vlmCoreWorkerStop('the DSP worker could not start', w.slot);
}

// The worker of the slot, started on first use.
function _vlmCoreWorkerGet(slot = 0) {
  if (_vlmCoreWorkerIn(slot)) return _vlmCoreWorkerIn(slot);
  let worker;
  try {
    worker = new Worker(VLM_CORE_WORKER_URL);
  } catch (err) {
    _vlmCoreWorkerFailed = true;
    console.warn('DSP worker unavailable, the render runs on the page:', err);
    return null;
  }
  // memoryBytes: the size of the worker's core memory at its last reply.
  const w = { worker, slot, pending: new Map(), ready: null, started: false, memoryBytes: 0 };
  w.ready = new Promise((resolve) => {
    worker.onmessage = (event) => {
      const msg = event.data;
      if ('ready' in msg) {
        if (!msg.ready) _vlmCoreWorkerFailedToStart(w, msg.error);
        resolve(!!msg.ready);
        return;
      }
      const call = w.pending.get(msg.call);
      if (!call) return;
      w.pending.delete(msg.call);
      if (!msg.error) {
        call.resolve(msg);
        return;
      }
      call.reject(msg.oomBytes ? new VLMOutOfMemory(msg.oomBytes) : new Error(msg.error));
      // A failed call may leave the worker's heap in any state: the next call gets a fresh worker.
      if (_vlmCoreWorkerIn(slot) === w) _vlmCoreWorkerStop('the DSP worker was reset after a failed call', slot);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      if (!w.started) _vlmCoreWorkerFailedToStart(w, event.message);
      else if (_vlmCoreWorkerIn(slot) === w) _vlmCoreWorkerStop('the DSP worker stopped: ' + (event.message || 'error'), slot);
      resolve(false);
    };
  }).then((ok) => { w.started = ok; return ok; });
  worker.postMessage({ module: vlmCore.module });
  _vlmCoreWorkerPut(slot, w);
  return w;
}

// The value the export gets for one argument here on the page.
function _vlmJobOffset(a) {
  return a !== null && typeof a === 'object' ? a.ptr : a;
}

// Transfer buffers come back from the worker and serve the next call of the same size, so a render
// fills fresh memory once rather than at every stage (first-touch page faults and the collector
// cost more than the copies). The render takes some as its result arrays and lets the rest go.
var _vlmJobPool = new Map();          // byteLength -> [ArrayBuffer]
var VLM_JOB_POOL_MIN_BYTES = 65536;   // smaller buffers are not worth keeping

// A kept buffer of exactly `bytes`, or null.
function _vlmJobTakeKept(bytes) {
  const kept = _vlmJobPool.get(bytes);
  return kept && kept.length ? kept.pop() : null;
}

function _vlmJobKeep(buffer) {
  if (!buffer || buffer.byteLength < VLM_JOB_POOL_MIN_BYTES) return;
  if (!_vlmJobPool.has(buffer.byteLength)) _vlmJobPool.set(buffer.byteLength, []);
  _vlmJobPool.get(buffer.byteLength).push(buffer);
}

// A copy of count floats of core memory at ptr, in a kept transfer buffer when one has that size.
function vlmGetF32Kept(ptr, count) {
  const kept = _vlmJobTakeKept(count * 4);
  if (!kept) return vlmGetF32(ptr, count);
  const out = new Float32Array(kept);
  out.set(vlmF32(ptr, count));
  return out;
}

// The end of a render, whether it completed or failed: the kept transfer buffers go, and core memory
// that grew past VLM_CORE_KEEP_BYTES is given back. The worker is let go (the next call starts a
// fresh one from the compiled module), and the page's instance is replaced unless the page still
// holds a block of it.
async function vlmCoreRenderEnded() {
  _vlmJobPool.clear();
  for (let slot = 0; slot < VLM_CORE_WORKER_SLOTS; slot++) {
    const w = _vlmCoreWorkerIn(slot);
    if (w && w.pending.size === 0 && w.memoryBytes > VLM_CORE_KEEP_BYTES) _vlmCoreWorkerStop('the DSP worker was let go', slot);
  }
  try {
    await vlmCoreRenewIfGrown();
  } catch (err) {
    // The grown instance still works; its memory waits for the next render's end.
    console.warn('The DSP core could not be renewed, its memory stays in use:', err);
  }
}

// The message form of the arguments, the buffers to transfer (with the offset and size each copies,
// and whether the export writes it).
function _vlmJobMessage(args) {
  const transfer = [];
  const regions = [];
  const copy = (ptr, bytes, out, fill = true) => {
    const b = _vlmJobTakeKept(bytes) || new ArrayBuffer(bytes);
    if (fill) new Uint8Array(b).set(vlmU8(ptr, bytes));
    transfer.push(b);
    regions.push({ ptr, bytes, out });
    return b;
  };
  const wire = args.map((a) => {
    if (a === null || typeof a !== 'object') return { num: a };
    if (!a.ptr) return { num: 0 };
    if (a.job === 'table') {
      const entries = vlmI32(a.ptr, a.count);
      const table = copy(a.ptr, a.count * 4, false);
      const listed = [];
      for (let i = 0; i < a.count; i++) {
        if (!(a.sizes[i] > 0) || !entries[i]) continue;
        listed.push({ at: i, bytes: copy(entries[i], a.sizes[i], a.out), out: a.out });
      }
      return { table, regions: listed };
    }
    const out = a.job === 'inout' || a.job === 'out';
    const blank = a.job === 'out';
    return { bytes: copy(a.ptr, a.bytes, out, !blank), out, blank };
  });
  return { wire, transfer, regions };
}

// Runs the core's export `fn` with args (numbers and job regions); resolves to what it returns.
// `worker` (1 or 2) sends the call to a helper worker, so that it runs at the same time as calls on
// the first and the other helper.
async function vlmCoreRun(fn, args, { worker = 0 } = {}) {
  const slot = worker >= 1 && worker < VLM_CORE_WORKER_SLOTS ? Math.trunc(worker) : 0;
  const w = _vlmCoreWorkerAvailable() ? _vlmCoreWorkerGet(slot) : null;
  if (!w || !(await w.ready) || _vlmCoreWorkerIn(slot) !== w) return vlmCore.exports[fn](...args.map(_vlmJobOffset));
  const { wire, transfer, regions } = _vlmJobMessage(args);
  const id = ++_vlmCoreCallSeq;
  const reply = await new Promise((resolve, reject) => {
    w.pending.set(id, { resolve, reject });
    w.worker.postMessage({ call: id, fn, args: wire }, transfer);
  });
  w.memoryBytes = reply.memoryBytes;
  regions.forEach((r, k) => {
    const b = reply.buffers[k];
    if (r.out) vlmU8(r.ptr, r.bytes).set(new Uint8Array(b));
    _vlmJobKeep(b);
  });
  if (reply.memoryBytes > VLM_CORE_WORKER_KEEP_BYTES && _vlmCoreWorkerIn(slot) === w && w.pending.size === 0) {
    _vlmCoreWorkerStop('the DSP worker was let go', slot);
  }
  return reply.result;
}
