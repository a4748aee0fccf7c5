// Inflates one entry of a project archive off the page's thread, with the browser's own zlib
// (DecompressionStream) where it reads raw DEFLATE, else with fflate's streaming Inflate. The page sends the entry's
// compressed bytes with what the archive's directory says (method, CRC-32, size); the worker
// never inflates past that size, checks the CRC-32, and for raw audio entries hands the 12-byte
// header to the page to check before any sample gets its memory. Audio comes back as one
// ArrayBuffer per channel, transferred.
importScripts('../libs/fflate.min.js', 'vlm-crc32.js');

var PUSH_BYTES = 65536;            // compressed bytes per push: even a bomb's push inflates to ~64 MiB at most
var NATIVE_PUSH_BYTES = 16384;     // the same for the browser's inflater, whose output comes in small chunks anyway
var PROGRESS_BYTES = 4194304;      // inflated bytes between progress reports
var F32_HEADER_BYTES = 12;

function Failure(message, fatal) {
  this.message = message;
  this.fatal = fatal;
}

var headerReply = null; // resolves the page's answer about a raw audio header

self.onmessage = function (event) {
  var msg = event.data;
  if (msg.type === 'header') {
    var reply = headerReply;
    headerReply = null;
    if (reply) reply(msg.problem);
    return;
  }
  if (msg.type !== 'read') return;
  read(msg).then(function (done) {
    self.postMessage(done.message, done.transfer);
  }, function (err) {
    var failure = err instanceof Failure ? err : new Failure(String(err && err.message !== undefined ? err.message : err), false);
    self.postMessage({ type: 'failed', message: failure.message, fatal: failure.fatal });
  });
};

function nativeInflates() {
  try {
    new DecompressionStream('deflate-raw');
    return true;
  } catch (err) {
    return false;
  }
}

// Raw DEFLATE through the browser's inflater, fed in small pieces so that its output waits for
// take(), which may refuse it (the reading then stops).
async function inflateNative(src, take) {
  var stream = new DecompressionStream('deflate-raw');
  var writer = stream.writable.getWriter();
  var reader = stream.readable.getReader();
  (async function () {
    for (var p = 0; p < src.length; p += NATIVE_PUSH_BYTES) await writer.write(src.subarray(p, p + NATIVE_PUSH_BYTES));
    await writer.close();
  })().catch(function () { /* the reading below reports why */ });
  try {
    for (;;) {
      var step;
      try {
        step = await reader.read();
      } catch (err) {
        throw new Failure('the compressed data is damaged (' + (err && err.message || err) + ')', false);
      }
      if (step.done) return;
      var waiting = take(step.value);
      if (waiting) await waiting;
    }
  } catch (err) {
    reader.cancel().catch(function () {});
    throw err;
  }
}

async function read(job) {
  var size = job.size;
  var src = new Uint8Array(job.packed);
  var audio = job.kind === 'f32';
  var queue = [];
  var out = 0;
  var crc = -1;
  var reported = 0;
  var text = audio ? null : new Uint8Array(size);
  var head = audio ? new Uint8Array(F32_HEADER_BYTES) : null;
  var channels = null;   // ArrayBuffers, one per channel, once the header is accepted
  var channelBytes = 0;

  // Places inflated bytes; resolves a promise only when the header, now whole, waits for the page's check.
  function take(chunk) {
    if (out + chunk.length > size) throw new Failure('entry inflates past its ' + size + ' bytes', true);
    crc = crc32Update(crc, chunk);
    var at = 0;
    if (!audio) {
      text.set(chunk, out);
    } else {
      if (out < F32_HEADER_BYTES) {
        at = Math.min(F32_HEADER_BYTES - out, chunk.length);
        head.set(chunk.subarray(0, at), out);
        if (out + at === F32_HEADER_BYTES) {
          out += at;
          var rest = chunk.subarray(at);
          return new Promise(function (resolve) {
            headerReply = resolve;
            self.postMessage({ type: 'header', head: head.slice() });
          }).then(function (problem) {
            if (problem) throw new Failure(problem, false);
            var view = new DataView(head.buffer);
            var count = view.getUint32(4, true);
            channelBytes = 4 * view.getUint32(8, true);
            channels = [];
            for (var c = 0; c < count; c++) channels.push(new ArrayBuffer(channelBytes));
            place(rest);
          });
        }
        out += at;
        return null;
      }
      place(chunk);
      return null;
    }
    out += chunk.length;
    report();
    return null;
  }

  // Samples after the header, split among the channels.
  function place(chunk) {
    var pos = out - F32_HEADER_BYTES; // where chunk[0] goes among the samples
    for (var at = 0; at < chunk.length;) {
      var ch = Math.floor(pos / channelBytes);
      var within = pos - ch * channelBytes;
      var n = Math.min(chunk.length - at, channelBytes - within);
      new Uint8Array(channels[ch], within, n).set(chunk.subarray(at, at + n));
      at += n;
      pos += n;
    }
    out += chunk.length;
    report();
  }

  function report() {
    if (out - reported >= PROGRESS_BYTES) {
      self.postMessage({ type: 'progress', bytes: out - reported });
      reported = out;
    }
  }

  async function drain() {
    while (queue.length) {
      var waiting = take(queue.shift());
      if (waiting) await waiting;
    }
  }

  if (job.method === 0) {
    for (var s = 0; s < src.length; s += PUSH_BYTES * 16) queue.push(src.subarray(s, s + PUSH_BYTES * 16));
    await drain();
  } else if (job.method === 8 && job.native && nativeInflates()) {
    await inflateNative(src, take);
  } else if (job.method === 8) {
    var inflate = new fflate.Inflate(function (data) { if (data.length) queue.push(data); });
    for (var p = 0; p < src.length || p === 0; p += PUSH_BYTES) {
      var last = p + PUSH_BYTES >= src.length;
      try {
        inflate.push(src.subarray(p, p + PUSH_BYTES), last);
      } catch (err) {
        await drain();
        throw new Failure('the compressed data is damaged (' + (err && err.message || err) + ')', false);
      }
      await drain();
      if (last) break;
    }
  } else {
    throw new Failure('compression method ' + job.method + ' is not read', false);
  }

  if (out - reported > 0) self.postMessage({ type: 'progress', bytes: out - reported });
  if (audio && out < F32_HEADER_BYTES) throw new Failure('entry shorter than its header', false);
  if (out !== size) throw new Failure('the entry is shorter than the archive says (' + out + ' of ' + size + ' bytes)', false);
  crc = (crc ^ -1) >>> 0;
  if (crc !== job.crc) {
    throw new Failure('its CRC-32 is ' + crc.toString(16).padStart(8, '0') + ' where the archive states ' +
      job.crc.toString(16).padStart(8, '0'), false);
  }
  if (audio) return { message: { type: 'done', channels: channels }, transfer: channels };
  return { message: { type: 'done', bytes: text.buffer }, transfer: [text.buffer] };
}
