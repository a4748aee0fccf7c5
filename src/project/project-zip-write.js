// The ZIP writer of project files: every entry DEFLATE-compressed on a pool of workers
// (js/vlm-deflate-worker.js), written in pieces to a sink as soon as they are ready, so a save never
// holds the archive, nor an extra copy of an entry, in one piece.
//
// An entry is split into chunks of a few MB; the workers compress chunks of the same entry at once
// and the pieces are joined in order into one DEFLATE stream per entry (each chunk but the last ends
// on a byte boundary). Each chunk's CRC-32 comes from its worker and the page combines them. The local
// headers use the data-descriptor form (flag bit 3: CRC and sizes follow the data and sit in the
// central directory), so a header never waits for its entry to be compressed.
//
// Only chunks that may be written soon are copied out of the page's buffers (a few per worker), so
// memory stays bounded by the pool, not by the entries.

var _VLM_ZIP_CHUNK_BYTES = 2 * 1024 * 1024;
var _VLM_ZIP_DICT_BYTES = 32768;            // DEFLATE's window: the dictionary each chunk gets
// More workers than this gain little time and cost memory: each worker's heap keeps some tens of MB
// of what fflate allocated until its next collection.
var _VLM_ZIP_MAX_WORKERS = 8;
var _VLM_ZIP_WORKER_BYTES = 16 * 1024 * 1024; // bytes a worker compresses before a fresh one takes over
var _VLM_ZIP_AHEAD_PER_WORKER = 2;          // chunks copied out per worker before the writer catches up
var _VLM_ZIP_LIMIT = 0xFFFFFFFF;            // sizes and offsets without ZIP64
var _VLM_DEFLATE_WORKER_URL = 'js/vlm-deflate-worker.js';
var _vlmZipTestFault = null;                // tests: { seq, fault } makes that chunk's worker fail

// A failure of the archive's building (not of its writing): a worker that failed or died, memory
// that could not be had.
class VLMZipBuildError extends Error {
  constructor(message) {
    super(message);
    this.name = 'VLMZipBuildError';
  }
}

// ---- CRC-32 combination ------------------------------------------------------------------------
// crc(A ‖ B) from crc(A), crc(B) and B's length: A's CRC advanced over len(B) zero bytes by the
// square-and-multiply of the CRC's GF(2) shift operator, then xor crc(B).

function _vlmGf2Times(mat, vec) {
  let sum = 0;
  for (let i = 0; vec !== 0; i++, vec >>>= 1) if (vec & 1) sum ^= mat[i];
  return sum >>> 0;
}

function _vlmGf2Square(square, mat) {
  for (let n = 0; n < 32; n++) square[n] = _vlmGf2Times(mat, mat[n]);
}

function _vlmCrc32Combine(crc1, crc2, len2) {
  if (len2 <= 0) return crc1 >>> 0;
  const even = new Uint32Array(32);
  const odd = new Uint32Array(32);
  odd[0] = 0xEDB88320;            // the operator for one zero bit
  for (let n = 1, row = 1; n < 32; n++, row <<= 1) odd[n] = row >>> 0;
  _vlmGf2Square(even, odd);       // two zero bits
  _vlmGf2Square(odd, even);       // four
  let len = len2;
  do {
    _vlmGf2Square(even, odd);     // one zero byte, then 4, 16, ...
    if (len % 2) crc1 = _vlmGf2Times(even, crc1);
    len = Math.floor(len / 2);
    if (len === 0) break;
    _vlmGf2Square(odd, even);
    if (len % 2) crc1 = _vlmGf2Times(odd, crc1);
    len = Math.floor(len / 2);
  } while (len !== 0);
  return (crc1 ^ crc2) >>> 0;
}

// ---- records -----------------------------------------------------------------------------------

function _vlmDosTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((Math.max(1980, date.getFullYear()) - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return { time, day };
}

function _vlmLocalHeader(name, stamp) {
  const out = new Uint8Array(30 + name.length);
  const v = new DataView(out.buffer);
  v.setUint32(0, 0x04034b50, true);
  v.setUint16(4, 20, true);           // version needed: DEFLATE
  v.setUint16(6, 0x0008, true);       // CRC and sizes in the data descriptor
  v.setUint16(8, 8, true);            // DEFLATE
  v.setUint16(10, stamp.time, true);
  v.setUint16(12, stamp.day, true);
  v.setUint16(26, name.length, true); // CRC, sizes and extra field stay 0
  out.set(name, 30);
  return out;
}

function _vlmDataDescriptor(crc, packed, size) {
  const out = new Uint8Array(16);
  const v = new DataView(out.buffer);
  v.setUint32(0, 0x08074b50, true);
  v.setUint32(4, crc, true);
  v.setUint32(8, packed, true);
  v.setUint32(12, size, true);
  return out;
}

function _vlmCentralDirectory(records, stamp, at) {
  const size = records.reduce((sum, r) => sum + 46 + r.name.length, 0);
  const out = new Uint8Array(size + 22);
  const v = new DataView(out.buffer);
  let p = 0;
  for (const r of records) {
    v.setUint32(p, 0x02014b50, true);
    v.setUint16(p + 4, 20, true);     // made by: MS-DOS attributes, version 2.0
    v.setUint16(p + 6, 20, true);
    v.setUint16(p + 8, 0x0008, true);
    v.setUint16(p + 10, 8, true);
    v.setUint16(p + 12, stamp.time, true);
    v.setUint16(p + 14, stamp.day, true);
    v.setUint32(p + 16, r.crc, true);
    v.setUint32(p + 20, r.packed, true);
    v.setUint32(p + 24, r.size, true);
    v.setUint16(p + 28, r.name.length, true);
    v.setUint32(p + 42, r.offset, true);
    out.set(r.name, p + 46);
    p += 46 + r.name.length;
  }
  v.setUint32(p, 0x06054b50, true);
  v.setUint16(p + 8, records.length, true);
  v.setUint16(p + 10, records.length, true);
  v.setUint32(p + 12, size, true);
  v.setUint32(p + 16, at, true);
  return out;
}

// ---- chunks ------------------------------------------------------------------------------------

// Copies bytes [start, end) of an entry given as a list of byte arrays into `out` (from its start).
function _vlmCopyRange(parts, start, end, out) {
  let base = 0;
  for (const part of parts) {
    const from = Math.max(start, base);
    const to = Math.min(end, base + part.length);
    if (from < to) out.set(part.subarray(from - base, to - base), from - start);
    base += part.length;
    if (base >= end) break;
  }
}

function _vlmZipPlan(entries) {
  const jobs = [];
  entries.forEach((entry, index) => {
    const size = entry.parts.reduce((sum, p) => sum + p.length, 0);
    if (size > _VLM_ZIP_LIMIT) throw new VLMZipBuildError(entry.name + ' is larger than 4 GB');
    entry.size = size;
    let start = 0;
    do {
      const end = Math.min(size, start + _VLM_ZIP_CHUNK_BYTES);
      jobs.push({ seq: jobs.length, entry: index, start, end, first: start === 0, last: end === size });
      start = end;
    } while (start < size);
  });
  return jobs;
}

function _vlmZipPoolSize(jobCount) {
  const cores = Math.max(1, (navigator.hardwareConcurrency || 2) - 1);
  return Math.max(1, Math.min(_VLM_ZIP_MAX_WORKERS, cores, jobCount));
}

// Writes a ZIP of `entries` ({name, parts: [Uint8Array]}, in order) to `sink` (write(bytes) may
// return a promise; the next piece waits for it, and the bytes given are used again once it has
// settled: a sink that keeps them copies them). onProgress(done, total) after each piece, in
// uncompressed bytes. Resolves the archive's size. Nothing is written after a failure.
async function _vlmZipWrite(entries, sink, onProgress, level) {
  const jobs = _vlmZipPlan(entries);
  const total = entries.reduce((sum, e) => sum + e.size, 0);
  const stamp = _vlmDosTime(new Date());
  const encoder = new TextEncoder();
  const names = entries.map((e) => encoder.encode(e.name));
  const fault = _vlmZipTestFault;

  const done = new Map();       // seq -> the worker's reply, until written in order
  let failure = null;
  let wake = null;
  const signal = () => {
    if (!wake) return;
    const w = wake;
    wake = null;
    w();
  };
  const fail = (err) => {
    if (!failure) failure = err;
    signal();
  };

  // A worker is replaced once it has compressed a few tens of MB: what fflate allocates is garbage
  // that a busy worker's heap keeps until it collects, and several such heaps add up. A fresh worker
  // starts within milliseconds while the others go on.
  const workers = new Set();
  const idle = [];
  const spawn = () => {
    const worker = new Worker(_VLM_DEFLATE_WORKER_URL);
    let bytesDone = 0;
    worker.onmessage = (ev) => {
      const m = ev.data;
      if (m.error !== undefined) {
        fail(new VLMZipBuildError((m.name === 'RangeError' ? 'out of memory (' + m.error + ')' : m.error)));
        return;
      }
      done.set(m.seq, m);
      bytesDone += m.length;
      if (bytesDone >= _VLM_ZIP_WORKER_BYTES) {
        worker.terminate();
        workers.delete(worker);
        if (!failure) spawn();
      } else {
        idle.push(worker);
      }
      signal();
    };
    worker.onerror = (ev) => {
      if (ev && ev.preventDefault) ev.preventDefault();
      fail(new VLMZipBuildError('a compression worker stopped' + (ev && ev.message ? ': ' + ev.message : '')));
    };
    worker.onmessageerror = () => fail(new VLMZipBuildError('a compression worker sent no data'));
    workers.add(worker);
    idle.push(worker);
  };
  const poolSize = _vlmZipPoolSize(jobs.length);
  for (let i = 0; i < poolSize; i++) spawn();

  // The chunks in flight use a fixed set of buffers that travel to the workers and back: the
  // dictionary and the chunk in one, the compressed bytes in the other. Compressed DEFLATE is at
  // most a few bytes per block longer than its input.
  const ahead = poolSize * _VLM_ZIP_AHEAD_PER_WORKER;
  const chunkMax = Math.min(_VLM_ZIP_CHUNK_BYTES, Math.max(...entries.map((e) => e.size), 1));
  const slots = [];
  const takeSlot = () => slots.pop() || {
    input: new ArrayBuffer(_VLM_ZIP_DICT_BYTES + chunkMax),
    output: new ArrayBuffer(chunkMax + Math.ceil(chunkMax / 512) + 1024),
  };
  let slotsOut = 0;
  const dispatch = (worker, job) => {
    const parts = entries[job.entry].parts;
    const slot = takeSlot();
    slotsOut++;
    const dictStart = job.first ? job.start : Math.max(0, job.start - _VLM_ZIP_DICT_BYTES);
    _vlmCopyRange(parts, dictStart, job.end, new Uint8Array(slot.input));
    worker.postMessage({
      seq: job.seq, input: slot.input, dictLength: job.start - dictStart, length: job.end - job.start,
      output: slot.output, last: job.last, level, fault: fault && fault.seq === job.seq ? fault.fault : null,
    }, [slot.input, slot.output]);
  };

  let offset = 0;
  let written = 0;              // uncompressed bytes written
  const write = async (bytes) => {
    await sink.write(bytes);
    offset += bytes.length;
  };
  const records = [];
  let record = null;
  try {
    let next = 0;               // the next job to hand to a worker
    let seq = 0;                // the next job to write
    while (seq < jobs.length) {
      if (failure) throw failure;
      while (idle.length && next < jobs.length && slotsOut < ahead) {
        try {
          dispatch(idle.pop(), jobs[next++]);
        } catch (err) {
          throw err instanceof RangeError ? new VLMZipBuildError('out of memory (' + err.message + ')') : err;
        }
      }
      const reply = done.get(seq);
      if (!reply) {
        await new Promise((resolve) => { wake = resolve; });
        continue;
      }
      done.delete(seq);
      const job = jobs[seq];
      if (job.first) {
        record = { name: names[job.entry], offset, crc: 0, packed: 0, size: 0 };
        if (offset > _VLM_ZIP_LIMIT) throw new VLMZipBuildError('the project is larger than 4 GB');
        await write(_vlmLocalHeader(record.name, stamp));
      }
      await write(new Uint8Array(reply.written, 0, reply.writtenLength));
      record.packed += reply.writtenLength;
      slots.push({ input: reply.input, output: reply.output });
      slotsOut--;
      record.crc = job.first ? reply.crc : _vlmCrc32Combine(record.crc, reply.crc, reply.length);
      record.size += reply.length;
      if (job.last) {
        if (record.packed > _VLM_ZIP_LIMIT) throw new VLMZipBuildError(entries[job.entry].name + ' is larger than 4 GB');
        await write(_vlmDataDescriptor(record.crc, record.packed, record.size));
        records.push(record);
      }
      written += reply.length;
      seq++;
      if (onProgress) onProgress(written, total);
    }
  } finally {
    for (const w of workers) w.terminate();
  }
  if (offset > _VLM_ZIP_LIMIT) throw new VLMZipBuildError('the project is larger than 4 GB');
  await write(_vlmCentralDirectory(records, stamp, offset));
  return offset;
}
