// The render's kernels on a worker, so that the page keeps drawing while they run. The worker holds
// an instance of the page's compiled core with memory of its own; each call arrives with the bytes
// of every region it reads, runs one export, and sends back the regions the export writes.
//
// Message in: { call: id, fn, args } where each argument is
//   { num: value }                       a plain number,
//   { bytes: ArrayBuffer, out }          a region: copied into core memory and replaced by its offset;
//                                        sent back when `out` is set,
//   { table: ArrayBuffer, regions: [{ at, bytes, out }] }
//                                        an int32 table copied in, entry `at` of each region replaced
//                                        by that region's offset (a lane table, a pitch envelope
//                                        table); regions with `out` are sent back.
// The regions sent back come in the order they were listed.
// Message out: { call: id, result, outs: [ArrayBuffer], memoryBytes } or { call: id, error, oomBytes }.
importScripts('vlm-core.js');

let ready = null;

function put(bytes, owned) {
  const ptr = vlmCore.exports.vlm_alloc(Math.max(1, bytes.byteLength));
  if (!ptr) throw new VLMOutOfMemory(bytes.byteLength);
  owned.push(ptr);
  vlmU8(ptr, bytes.byteLength).set(new Uint8Array(bytes));
  return ptr;
}

function runCall({ fn, args }) {
  const owned = [];
  const outs = [];
  try {
    const values = args.map((a) => {
      if ('num' in a) return a.num;
      if (a.table) {
        const ptr = put(a.table, owned);
        for (const r of a.regions) {
          const at = put(r.bytes, owned);
          vlmI32(ptr + 4 * r.at, 1)[0] = at;
          if (r.out) outs.push({ ptr: at, bytes: r.bytes.byteLength });
        }
        return ptr;
      }
      const ptr = put(a.bytes, owned);
      if (a.out) outs.push({ ptr, bytes: a.bytes.byteLength });
      return ptr;
    });
    const exported = vlmCore.exports[fn];
    if (typeof exported !== 'function') throw new Error('the DSP core has no function ' + fn);
    const result = exported(...values);
    return { result, outs: outs.map((o) => vlmU8(o.ptr, o.bytes).slice().buffer) };
  } finally {
    for (const p of owned) vlmCore.exports.vlm_free(p);
  }
}

self.onmessage = async (event) => {
  const msg = event.data;
  if (msg.module) {
    ready = vlmCoreInstantiate(msg.module).then((core) => { vlmCore = core; });
    try {
      await ready;
      self.postMessage({ ready: true });
    } catch (err) {
      self.postMessage({ ready: false, error: String(err && err.message || err) });
    }
    return;
  }
  await ready;
  try {
    const { result, outs } = runCall(msg);
    self.postMessage({ call: msg.call, result, outs, memoryBytes: vlmCore.memory.buffer.byteLength }, outs);
  } catch (err) {
    const oomBytes = err instanceof VLMOutOfMemory ? err.bytes : 0;
    self.postMessage({ call: msg.call, error: String(err && err.message || err), oomBytes });
  }
};
