// The render's kernels on a worker, so that the page keeps drawing while they run. The worker holds
// an instance of the page's compiled core with memory of its own; each call arrives with the bytes
// of every region it reads, runs one export, and sends the buffers back with what it wrote.
//
// Message in: { call: id, fn, args } where each argument is
//   { num: value }                       a plain number,
//   { bytes: ArrayBuffer, out, blank }   a region: copied into core memory (unless `blank`: the export
//                                        only writes it) and replaced by its offset; filled with what
//                                        the export wrote when `out` is set,
//   { table: ArrayBuffer, regions: [{ at, bytes, out }] }
//                                        an int32 table copied in, entry `at` of each region replaced
//                                        by that region's offset (a lane table, a pitch envelope
//                                        table), each region filled again when `out` is set.
// Message out: { call: id, result, buffers, memoryBytes }, every buffer that came in sent back in the
// order it was listed (so the page can use it again), or { call: id, error, oomBytes }.
importScripts('vlm-core.js');

let ready = null;

function put(bytes, owned, listed, out, blank = false) {
  const ptr = vlmCore.exports.vlm_alloc(Math.max(1, bytes.byteLength));
  if (!ptr) throw new VLMOutOfMemory(bytes.byteLength);
  owned.push(ptr);
  if (!blank) vlmU8(ptr, bytes.byteLength).set(new Uint8Array(bytes));
  listed.push({ ptr, buffer: bytes, out });
  return ptr;
}

function runCall({ fn, args }) {
  const owned = [];
  const listed = [];
  try {
    const values = args.map((a) => {
      if ('num' in a) return a.num;
      if (a.table) {
        const ptr = put(a.table, owned, listed, false);
        for (const r of a.regions) {
          const at = put(r.bytes, owned, listed, r.out);
          vlmI32(ptr + 4 * r.at, 1)[0] = at;
        }
        return ptr;
      }
      return put(a.bytes, owned, listed, a.out, !!a.blank);
    });
    const exported = vlmCore.exports[fn];
    if (typeof exported !== 'function') throw new Error('the DSP core has no function ' + fn);
    const result = exported(...values);
    for (const x of listed) if (x.out) new Uint8Array(x.buffer).set(vlmU8(x.ptr, x.buffer.byteLength));
    return { result, buffers: listed.map((x) => x.buffer) };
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
    const { result, buffers } = runCall(msg);
    self.postMessage({ call: msg.call, result, buffers, memoryBytes: vlmCore.memory.buffer.byteLength }, buffers);
  } catch (err) {
    const oomBytes = err instanceof VLMOutOfMemory ? err.bytes : 0;
    self.postMessage({ call: msg.call, error: String(err && err.message || err), oomBytes });
  }
};
