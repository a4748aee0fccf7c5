// CRC-32 (the ZIP polynomial, reflected) for the project workers, eight bytes a step.

var CRC32_TABLES = (function () {
  var t = new Int32Array(256 * 8);
  for (var n = 0; n < 256; n++) {
    var c = n;
    for (var k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  for (var i = 256; i < 256 * 8; i++) t[i] = t[t[i - 256] & 0xff] ^ (t[i - 256] >>> 8);
  return t;
})();

// CRC-32 of `b` continued from `crc` (pre- and post-inverted by the caller).
function crc32Update(crc, b) {
  var t = CRC32_TABLES;
  var i = 0;
  var n = b.length;
  for (; i + 8 <= n; i += 8) {
    var lo = crc ^ (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24));
    crc = t[1792 + (lo & 0xff)] ^ t[1536 + ((lo >>> 8) & 0xff)] ^ t[1280 + ((lo >>> 16) & 0xff)] ^ t[1024 + (lo >>> 24)] ^
      t[768 + b[i + 4]] ^ t[512 + b[i + 5]] ^ t[256 + b[i + 6]] ^ t[b[i + 7]];
  }
  for (; i < n; i++) crc = t[(crc ^ b[i]) & 0xff] ^ (crc >>> 8);
  return crc;
}

// CRC-32 of `b` alone.
function crc32(b) {
  return (crc32Update(-1, b) ^ -1) >>> 0;
}
