// Reading a project archive: its central directory read here, and every entry inflated on a worker
// of its own, all at once, so a long sound opens in about the time of its largest entry and the
// page keeps drawing meanwhile. Sizes and CRC-32 come from the central directory, so archives whose
// entries carry their sizes after the data (general-purpose bit 3) read like any other.

var VLM_INFLATE_WORKER_URL = 'js/vlm-inflate-worker.js';
var _projNativeInflate = true;         // the workers use the browser's own inflater where it has one
var _PROJ_ZIP_END_BYTES = 22;          // end of central directory record, without its comment
var _PROJ_ZIP_CENTRAL_BYTES = 46;      // central directory header, without name, extra and comment
var _PROJ_ZIP_LOCAL_BYTES = 30;        // local file header, without name and extra

function _projZipU16(b, at) { return b[at] | (b[at + 1] << 8); }
function _projZipU32(b, at) { return (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) + b[at + 3] * 16777216; }

// The archive's entries by name: {name, method, flags, crc, size, packed, data (the compressed
// bytes, a view into `bytes`)}. Throws VLMProjectUnreadable for bytes that are no ZIP archive or
// whose directory points outside them.
function _projZipDirectory(bytes) {
  const len = bytes.length;
  let end = -1;
  for (let at = len - _PROJ_ZIP_END_BYTES; at >= 0 && at >= len - _PROJ_ZIP_END_BYTES - 65535; at--) {
    if (bytes[at] === 0x50 && bytes[at + 1] === 0x4b && bytes[at + 2] === 5 && bytes[at + 3] === 6 &&
      at + _PROJ_ZIP_END_BYTES + _projZipU16(bytes, at + 20) <= len) {
      end = at;
      break;
    }
  }
  if (end < 0) throw new VLMProjectUnreadable('not a ZIP archive (it has no central directory)');
  const count = _projZipU16(bytes, end + 10);
  const dirBytes = _projZipU32(bytes, end + 12);
  const dirAt = _projZipU32(bytes, end + 16);
  if (count === 0xffff || dirBytes === 0xffffffff || dirAt === 0xffffffff) {
    throw new VLMProjectUnreadable('a ZIP64 archive, which projects never are');
  }
  if (dirAt + dirBytes > end) throw new VLMProjectUnreadable('the central directory lies outside the archive');
  const dirEnd = dirAt + dirBytes;
  const names = new TextDecoder();
  const entries = new Map();
  let at = dirAt;
  for (let i = 0; i < count; i++) {
    if (at + _PROJ_ZIP_CENTRAL_BYTES > dirEnd || _projZipU32(bytes, at) !== 0x02014b50) {
      throw new VLMProjectUnreadable('the central directory is damaged');
    }
    const nameBytes = _projZipU16(bytes, at + 28);
    const next = at + _PROJ_ZIP_CENTRAL_BYTES + nameBytes + _projZipU16(bytes, at + 30) + _projZipU16(bytes, at + 32);
    if (next > dirEnd) throw new VLMProjectUnreadable('the central directory is damaged');
    const name = names.decode(bytes.subarray(at + _PROJ_ZIP_CENTRAL_BYTES, at + _PROJ_ZIP_CENTRAL_BYTES + nameBytes));
    const packed = _projZipU32(bytes, at + 20);
    const local = _projZipU32(bytes, at + 42);
    if (local + _PROJ_ZIP_LOCAL_BYTES > dirAt || _projZipU32(bytes, local) !== 0x04034b50) {
      throw new VLMProjectUnreadable(name + ': its local header is missing');
    }
    const dataAt = local + _PROJ_ZIP_LOCAL_BYTES + _projZipU16(bytes, local + 26) + _projZipU16(bytes, local + 28);
    if (dataAt + packed > dirAt) throw new VLMProjectUnreadable(name + ': its data runs past the archive');
    entries.set(name, {
      name,
      flags: _projZipU16(bytes, at + 8),
      method: _projZipU16(bytes, at + 10),
      crc: _projZipU32(bytes, at + 16),
      packed,
      size: _projZipU32(bytes, at + 24),
      data: bytes.subarray(dataAt, dataAt + packed),
    });
    at = next;
  }
  return entries;
}

// Inflates `entry` on a worker of its own. kind 'f32': resolves {head, channels: [ArrayBuffer]}
// after `checkHead(head)` (null, or why the header is refused) accepted the header; kind 'text':
// resolves {bytes: Uint8Array}. onProgress(bytes) counts inflated bytes. A fault of the whole
// archive rejects with VLMProjectUnreadable, a damaged entry with an Error.
function _projInflateEntry(entry, kind, checkHead, onProgress) {
  return new Promise((resolve, reject) => {
    if (entry.flags & 1) {
      reject(new Error('the entry is encrypted'));
      return;
    }
    let worker;
    try {
      worker = new Worker(VLM_INFLATE_WORKER_URL);
    } catch (err) {
      reject(new VLMProjectUnreadable('the archive reader could not start (' + _projErrorText(err) + ')'));
      return;
    }
    let head = null;
    const finish = (fn, value) => {
      worker.terminate();
      fn(value);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      finish(reject, new VLMProjectUnreadable('the archive reader stopped (' + (event.message || 'no reason given') + ')'));
    };
    worker.onmessage = (event) => {
      const msg = event.data;
      if (msg.type === 'progress') {
        onProgress(msg.bytes);
      } else if (msg.type === 'header') {
        head = msg.head;
        let problem;
        try {
          problem = checkHead(head);
        } catch (err) {
          problem = _projErrorText(err);
        }
        worker.postMessage({ type: 'header', problem });
      } else if (msg.type === 'done') {
        finish(resolve, kind === 'f32' ? { head, channels: msg.channels } : { bytes: new Uint8Array(msg.bytes) });
      } else if (msg.type === 'failed') {
        finish(reject, msg.fatal ? new VLMProjectUnreadable(entry.name + ': ' + msg.message) : new Error(msg.message));
      }
    };
    // Each worker gets its own copy of the compressed bytes: a view would send the whole archive.
    const packed = entry.data.slice().buffer;
    worker.postMessage({ type: 'read', kind, method: entry.method, crc: entry.crc, size: entry.size, packed,
      native: _projNativeInflate }, [packed]);
  });
}
