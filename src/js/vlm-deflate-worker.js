// DEFLATE for the project writer, off the page's thread. Each message is one chunk of one entry;
// several workers compress the chunks of an entry at once and the page joins their output in order.
// A chunk that is not its entry's last ends with an empty stored block (a sync flush), so it stops
// on a byte boundary and the next chunk's output follows it as the same DEFLATE stream. Each chunk
// starts from the 32 KB before it as dictionary, so matches may reach back across the seam.
//
// Message in:  { seq, input: ArrayBuffer, dictLength, length, output: ArrayBuffer, last, level, fault }
//   input holds dictLength bytes of dictionary, then the chunk's length bytes; the output is written
//   into `output` (a larger array is made only if it would not fit).
// Message out: { seq, input, output, written, writtenLength, crc, length }: both buffers sent back for
//   the page to use again, the compressed bytes at the start of `written` (which is `output` unless
//   they did not fit), or { seq, error, name }.
// `fault` is for tests: 'alloc' makes the chunk's allocation fail for real, 'throw' lets an error
// escape the handler (the page sees the worker fail).
importScripts('../libs/fflate.min.js', 'vlm-crc32.js');

var PUSH_BYTES = 65536; // fflate's own buffer holds this much without growing to the chunk's size

// The chunk's DEFLATE output as a list of pieces.
function deflateChunk(data, dict, last, level) {
  var parts = [];
  var d = new fflate.Deflate(dict ? { level: level, dictionary: dict } : { level: level }, function (out) {
    if (out.length) parts.push(out);
  });
  for (var at = 0; at < data.length || at === 0; at += PUSH_BYTES) {
    var end = Math.min(data.length, at + PUSH_BYTES);
    d.push(data.subarray(at, end), last && end === data.length);
    if (end === data.length) break;
  }
  if (last) return parts;
  d.flush();
  // The stream keeps its last bits unwritten (value above bit 3, count in the low 3 bits) until more
  // data follows. Close them with an empty non-final stored block: 3 header bits, padding to the byte,
  // then LEN 0 and NLEN 0xFFFF.
  var pending = d.s.r || 0;
  var bits = (pending & 7) + 3;
  var tail = new Uint8Array(Math.ceil(bits / 8) + 4);
  tail[0] = pending >> 3 & ((1 << (pending & 7)) - 1);
  var at2 = tail.length - 4;
  tail[at2 + 2] = 0xff;
  tail[at2 + 3] = 0xff;
  parts.push(tail);
  return parts;
}

// Copies the pieces into `output` when they fit, else into a new array; resolves the array used.
function gather(parts, output) {
  var total = 0;
  for (var i = 0; i < parts.length; i++) total += parts[i].length;
  var out = total <= output.byteLength ? new Uint8Array(output) : new Uint8Array(total);
  var at = 0;
  for (var j = 0; j < parts.length; j++) {
    out.set(parts[j], at);
    at += parts[j].length;
  }
  return { buffer: out.buffer, length: total };
}

self.onmessage = function (ev) {
  var m = ev.data;
  if (m.fault === 'throw') throw new Error('the compression worker was told to fail');
  try {
    if (m.fault === 'alloc') new Uint8Array(Number.MAX_SAFE_INTEGER);
    var dict = m.dictLength ? new Uint8Array(m.input, 0, m.dictLength) : null;
    var data = new Uint8Array(m.input, m.dictLength, m.length);
    var out = gather(deflateChunk(data, dict, m.last, m.level), m.output);
    var reply = { seq: m.seq, input: m.input, output: m.output, written: out.buffer, writtenLength: out.length,
      crc: crc32(data), length: m.length };
    self.postMessage(reply, out.buffer === m.output ? [m.input, m.output] : [m.input, m.output, out.buffer]);
  } catch (err) {
    self.postMessage({ seq: m.seq, error: String(err && err.message || err), name: err && err.name || 'Error' });
  }
};
