/*
 * Recognises an audio container by its first bytes and reads the declared channels and sample rate
 * from its headers, without decoding audio. audio_sniff wraps the caller's head and tail windows
 * in FileBytes and hands over to one parser per container. The parsers read through at(), where
 * null can mean that the bytes exist but lie in neither window. In that case they return what they
 * have so far; a fault is reported only when the bytes at hand or the file size prove it. For WAV
 * the report can also carry a repair for a cut-off data chunk or trailing junk.
 */
#include "vlm/io/audio_sniff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vlm::dsp {
namespace {

constexpr std::uint64_t kChunkHeaderBytes = 8;
constexpr std::uint64_t kWavFmtBytes = 16;
constexpr std::uint64_t kAiffCommBytes = 18;
constexpr std::uint64_t kAiffSsndHeaderBytes = 8;  // offset, block size
constexpr std::uint64_t kCafChunkHeaderBytes = 12;
constexpr std::uint64_t kCafDescBytes = 32;
constexpr std::uint64_t kCafEditCountBytes = 4;
constexpr std::uint64_t kFlacStreamInfoBytes = 34;
constexpr std::uint64_t kOggPageHeaderBytes = 27;
constexpr std::uint64_t kVorbisIdBytes = 30;
constexpr std::uint64_t kOpusHeadBytes = 19;
constexpr std::uint64_t kId3HeaderBytes = 10;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened to unsigned before the shift; as a promoted int, p[3] << 24 would overflow
// from 0x80 upwards.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
std::uint64_t be64(const std::uint8_t* p) {
  return (static_cast<std::uint64_t>(be32(p)) << 32) | be32(p + 4);
}
double be_f64(const std::uint8_t* p) {
  const std::uint64_t bits = be64(p);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// The 80-bit IEEE extended float of an AIFF COMM chunk: sign, 15-bit exponent, 64-bit mantissa with
// its integer bit. Infinities and NaN come back as NaN, which every range check refuses.
double be_ext80(const std::uint8_t* p) {
  const int exponent = ((p[0] & 0x7F) << 8) | p[1];
  const std::uint64_t mantissa = be64(p + 2);
  if (exponent == 0x7FFF) return std::nan("");
  // The mantissa counts as an integer with 63 fraction bits. For 44100 the exponent field is 16398
  // and the mantissa 44100 * 2^48, so the scale is 2^(15 - 63) and the result is 44100.
  const double magnitude = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return (p[0] & 0x80) ? -magnitude : magnitude;
}

bool id_is(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The two windows read as one file: at() answers only ranges that one window holds whole.
class FileBytes {
 public:
  // A window longer than the file it belongs to is read only as far as the file goes.
  explicit FileBytes(const SniffView& v)
      : head_(v.head),
        head_size_(v.head == nullptr ? 0 : std::min<std::uint64_t>(v.head_size, v.file_size)),
        tail_(v.tail),
        tail_size_(v.tail == nullptr ? 0 : std::min<std::uint64_t>(v.tail_size, v.file_size)),
        size_(v.file_size) {}

  std::uint64_t size() const { return size_; }

  // Null means that the range leaves the file, or that no single window covers it. With a
  // 1000-byte file and two 100-byte windows, 10 bytes at 95 give null, while 8 bytes at 900 come
  // from the start of the tail.
  const std::uint8_t* at(std::uint64_t offset, std::uint64_t n) const {
    // The offset is tested first so that the subtraction cannot wrap, and n is never added to it,
    // since sizes read from a file may be huge.
    if (offset > size_ || n > size_ - offset) return nullptr;
    if (head_size_ > 0 && offset <= head_size_ && n <= head_size_ - offset) return head_ + offset;
    const std::uint64_t tail_start = size_ - tail_size_;
    // Testing the start is enough: the tail window runs to the end of the file, and the range is
    // already known to end inside it.
    if (tail_size_ > 0 && offset >= tail_start) return tail_ + (offset - tail_start);
    return nullptr;
  }

 private:
  const std::uint8_t* head_ = nullptr;
  std::uint64_t head_size_ = 0;
  const std::uint8_t* tail_ = nullptr;
  std::uint64_t tail_size_ = 0;
  std::uint64_t size_ = 0;
};

bool channels_ok(std::uint32_t channels) { return channels >= 1 && channels <= kSniffMaxChannels; }
bool rate_ok(double rate) { return rate >= kSniffMinRate && rate <= kSniffMaxRate; }

// Channels and rate as declared; channels are checked first, as audio_sniff.h lists the faults.
SniffReport with_format_fields(SniffReport r, std::uint32_t channels, double rate, bool check_rate = true) {
  // The declared values are stored even when they are refused, so a report with a fault still
  // shows them.
  r.channels = channels;
  r.sample_rate = rate;
  if (!channels_ok(channels))
    r.fault = SniffFault::kChannels;
  else if (check_rate && !rate_ok(rate))
    r.fault = SniffFault::kSampleRate;
  return r;
}

SniffReport fault(SniffReport r, SniffFault f) {
  r.fault = f;
  return r;
}

SniffReport sniff_wav(const FileBytes& f, SniffReport r) {
  r.format = SniffFormat::kWav;
  const std::uint64_t size = f.size();
  bool fmt_seen = false, data_seen = false;
  bool complete = false;       // the walk reached the end of the file
  bool data_past_end = false;  // the data chunk claims more bytes than the file holds
  bool junk_after_data = false;
  std::uint16_t channels = 0, block_align = 0;
  std::uint32_t rate = 0;
  std::uint64_t data_header = 0, data_available = 0;
  // The caller has already read these 12 bytes, so size - offset cannot wrap; the advance check
  // below keeps that true for later rounds.
  std::uint64_t offset = 12;
  for (;;) {
    const std::uint64_t left = size - offset;
    if (left < kChunkHeaderBytes) {
      complete = true;
      // One to seven bytes left over cannot hold a chunk header; after the samples they count as
      // junk.
      junk_after_data = data_seen && left > 0;
      break;
    }
    const std::uint8_t* header = f.at(offset, kChunkHeaderBytes);
    // The next header lies between the windows. complete stays false, so chunks not yet found are
    // not reported as missing.
    if (header == nullptr) break;
    const std::uint64_t chunk = le32(header + 4);
    const std::uint64_t body = offset + kChunkHeaderBytes;
    const bool past_end = chunk > size - body;
    if (id_is(header, "fmt ")) {
      if (past_end || chunk < kWavFmtBytes) return fault(r, SniffFault::kDamaged);
      const std::uint8_t* fmt = f.at(body, kWavFmtBytes);
      if (fmt == nullptr) break;
      fmt_seen = true;
      r.wav_format_tag = le16(fmt);
      channels = le16(fmt + 2);
      rate = le32(fmt + 4);
      block_align = le16(fmt + 12);
      r.wav_bits = le16(fmt + 14);
    } else if (id_is(header, "data")) {
      data_seen = true;
      data_header = offset;
      data_past_end = past_end;
      // A data chunk that overruns the file is accepted with the bytes that are there, as in a
      // recording that was cut off.
      data_available = past_end ? size - body : chunk;
      junk_after_data = false;
      if (past_end) {
        complete = true;
        break;
      }
    } else if (past_end) {
      // Before the samples this is a broken header; after them it is junk the repair drops.
      if (!data_seen) return fault(r, SniffFault::kDamaged);
      complete = true;
      junk_after_data = true;
      break;
    }
    // An odd-sized last chunk may lack its pad byte.
    const std::uint64_t advance = chunk + (chunk & 1);
    if (advance > size - body) {
      complete = true;
      break;
    }
    offset = body + advance;
  }

  // A missing fmt chunk is damage only if the walk saw the whole file; otherwise it may lie in the
  // unread part.
  if (!fmt_seen) return complete ? fault(r, SniffFault::kDamaged) : r;
  r = with_format_fields(r, channels, rate);
  if (r.fault != SniffFault::kNone) return r;
  if (!data_seen) return complete ? fault(r, SniffFault::kNoAudio) : r;
  if (data_available == 0) return fault(r, SniffFault::kNoAudio);
  if (data_past_end || junk_after_data) {
    const std::uint64_t block = block_align > 0 ? block_align : 1;
    // Rounds down to whole sample frames: 1003 bytes with a block of 4 keep 1000. A declared block
    // of 0 counts as 1 to avoid dividing by zero. If not even one frame is left, no repair is
    // offered.
    const std::uint64_t whole = data_available - data_available % block;
    if (whole > 0) {
      r.wav_repair.needed = true;
      // With the data header at 36 and 1000 whole bytes, the file is kept up to 1044 and the size
      // field to rewrite is at 40.
      r.wav_repair.keep_bytes = data_header + kChunkHeaderBytes + whole;
      r.wav_repair.data_size_at = data_header + 4;
      // The cast loses nothing, because whole never exceeds the 32-bit size the chunk declared.
      r.wav_repair.data_size = static_cast<std::uint32_t>(whole);
    }
  }
  return r;
}

SniffReport sniff_aiff(const FileBytes& f, SniffReport r) {
  r.format = SniffFormat::kAiff;
  const std::uint64_t size = f.size();
  bool comm_seen = false, ssnd_seen = false, complete = false;
  std::uint32_t channels = 0;
  double rate = 0.0;
  std::uint64_t sample_bytes = 0;
  std::uint64_t offset = 12;
  for (;;) {
    if (size - offset < kChunkHeaderBytes) {
      complete = true;
      break;
    }
    const std::uint8_t* header = f.at(offset, kChunkHeaderBytes);
    if (header == nullptr) break;
    const std::uint64_t chunk = be32(header + 4);
    const std::uint64_t body = offset + kChunkHeaderBytes;
    const bool past_end = chunk > size - body;
    if (id_is(header, "COMM")) {
      if (past_end || chunk < kAiffCommBytes) return fault(r, SniffFault::kDamaged);
      const std::uint8_t* comm = f.at(body, kAiffCommBytes);
      if (comm == nullptr) break;
      comm_seen = true;
      channels = be16(comm);
      // The rate follows two bytes of channels, four of frame count and two of sample size.
      rate = be_ext80(comm + 8);
    } else if (id_is(header, "SSND")) {
      // Unlike COMM, a sound chunk may overrun the file, but its own 8-byte header must be there
      // in full.
      if (chunk < kAiffSsndHeaderBytes || size - body < kAiffSsndHeaderBytes)
        return fault(r, SniffFault::kDamaged);
      const std::uint8_t* ssnd = f.at(body, kAiffSsndHeaderBytes);
      if (ssnd == nullptr) break;
      // The offset skips bytes inside the chunk before the first sample frame.
      const std::uint64_t skip = be32(ssnd);
      if (skip > chunk - kAiffSsndHeaderBytes) return fault(r, SniffFault::kDamaged);
      ssnd_seen = true;
      // A chunk of 1008 bytes with no skip holds 1000 sample bytes; if the file ends 508 bytes
      // into it, 500 remain.
      const std::uint64_t present = (past_end ? size - body : chunk) - kAiffSsndHeaderBytes;
      sample_bytes = present > skip ? present - skip : 0;
      if (past_end) {
        complete = true;
        break;
      }
    } else if (past_end) {
      // COMM may come after SSND, so an overrunning chunk is ignored only once both have been
      // found.
      if (!comm_seen || !ssnd_seen) return fault(r, SniffFault::kDamaged);
      complete = true;
      break;
    }
    const std::uint64_t advance = chunk + (chunk & 1);
    if (advance > size - body) {
      complete = true;
      break;
    }
    offset = body + advance;
  }

  if (!comm_seen) return complete ? fault(r, SniffFault::kDamaged) : r;
  r = with_format_fields(r, channels, rate);
  if (r.fault != SniffFault::kNone) return r;
  // Once SSND is found, its byte count decides. Without it, only a walk that reached the end
  // proves there is no audio.
  if (ssnd_seen ? sample_bytes == 0 : complete) return fault(r, SniffFault::kNoAudio);
  return r;
}

SniffReport sniff_caf(const FileBytes& f, SniffReport r) {
  r.format = SniffFormat::kCaf;
  const std::uint64_t size = f.size();
  std::uint64_t offset = 8;
  const std::uint8_t* desc_header = f.at(offset, kCafChunkHeaderBytes);
  // The description must come first; a file without one is left to the decoder.
  if (desc_header == nullptr || !id_is(desc_header, "desc")) return r;
  const std::uint64_t desc_size = be64(desc_header + 4);
  const std::uint64_t desc_body = offset + kCafChunkHeaderBytes;
  // The header was read in full, so desc_body is within the file and the subtraction cannot wrap.
  // The same holds for body in the loop below.
  if (desc_size < kCafDescBytes || desc_size > size - desc_body) return fault(r, SniffFault::kDamaged);
  const std::uint8_t* desc = f.at(desc_body, kCafDescBytes);
  if (desc == nullptr) return r;
  const double rate = be_f64(desc);
  // The channel count follows the 8-byte rate and four 32-bit fields: format, flags, bytes per
  // packet and frames per packet.
  const std::uint32_t channels = be32(desc + 24);

  bool data_seen = false, complete = false;
  std::uint64_t audio_bytes = 0;
  offset = desc_body + desc_size;
  for (;;) {
    if (size - offset < kCafChunkHeaderBytes) {
      complete = true;
      break;
    }
    const std::uint8_t* header = f.at(offset, kCafChunkHeaderBytes);
    if (header == nullptr) break;
    const std::uint64_t chunk = be64(header + 4);
    const std::uint64_t body = offset + kCafChunkHeaderBytes;
    // A data chunk of size -1 runs to the end of the file.
    const bool to_end = chunk == ~std::uint64_t{0} && id_is(header, "data");
    const bool past_end = !to_end && chunk > size - body;
    if (id_is(header, "data")) {
      data_seen = true;
      const std::uint64_t present = (to_end || past_end) ? size - body : chunk;
      // The chunk starts with a 4-byte edit count, which is not audio; a chunk holding nothing
      // more counts as empty.
      audio_bytes = present > kCafEditCountBytes ? present - kCafEditCountBytes : 0;
      if (to_end || past_end) {
        complete = true;
        break;
      }
    } else if (past_end) {
      if (!data_seen) return fault(r, SniffFault::kDamaged);
      complete = true;
      break;
    }
    // CAF chunks have no pad byte. chunk is at most size - body here, so the sum stays within the
    // file even though sizes are 64-bit.
    offset = body + chunk;
  }

  r = with_format_fields(r, channels, rate);
  if (r.fault != SniffFault::kNone) return r;
  if (data_seen ? audio_bytes == 0 : complete) return fault(r, SniffFault::kNoAudio);
  return r;
}

// marker is the position of the fLaC signature: 0, or the first byte after a leading ID3 tag.
SniffReport sniff_flac(const FileBytes& f, std::uint64_t marker, SniffReport r) {
  r.format = SniffFormat::kFlac;
  const std::uint64_t block = marker + 4;
  const std::uint8_t* header = f.at(block, 4);
  // A block header that runs past the end of the file is damage; one that merely lies outside the
  // windows leaves the question open.
  if (header == nullptr) return block + 4 > f.size() ? fault(r, SniffFault::kDamaged) : r;
  // STREAMINFO must be the first block; a stream that starts otherwise is left to the decoder.
  if ((header[0] & 0x7F) != 0) return r;
  const std::uint64_t length = (static_cast<std::uint64_t>(header[1]) << 16) | (header[2] << 8) | header[3];
  const std::uint64_t body = block + 4;
  if (length < kFlacStreamInfoBytes || length > f.size() - body) return fault(r, SniffFault::kDamaged);
  const std::uint8_t* info = f.at(body, kFlacStreamInfoBytes);
  if (info == nullptr) return r;
  // The rate takes 20 bits: two bytes and the upper half of a third. 44100 is 0x0AC44, stored as
  // 0x0A, 0xC4 and a byte starting with 4.
  const std::uint32_t rate = (static_cast<std::uint32_t>(info[10]) << 12) | (info[11] << 4) | (info[12] >> 4);
  // Three bits hold the channel count minus one, so a stored 1 means stereo.
  const std::uint32_t channels = ((info[12] >> 1) & 0x07) + 1;
  return with_format_fields(r, channels, rate);
}

// The identification header is the first packet of the first page: Vorbis and Opus keep it alone
// there, in less than 255 bytes.
SniffReport sniff_ogg(const FileBytes& f, SniffReport r) {
  // Needs no null check, because audio_sniff calls this only after the same read has succeeded.
  const std::uint8_t* page = f.at(0, kOggPageHeaderBytes);
  const std::uint64_t segments = page[26];
  const std::uint8_t* lacing = f.at(kOggPageHeaderBytes, segments);
  if (lacing == nullptr || segments == 0) return r;
  const std::uint64_t packet_at = kOggPageHeaderBytes + segments;
  // The first lacing value is the whole packet size as long as it is below 255.
  const std::uint64_t packet_size = lacing[0];
  // Eight bytes are enough to tell the two signatures apart. A shorter packet is read only to its
  // own length, and the size tests below guard the comparisons.
  const std::uint8_t* packet = f.at(packet_at, std::min<std::uint64_t>(packet_size, 8));
  const bool vorbis =
      packet != nullptr && packet_size >= 7 && packet[0] == 1 && std::memcmp(packet + 1, "vorbis", 6) == 0;
  const bool opus = packet != nullptr && packet_size >= 8 && std::memcmp(packet, "OpusHead", 8) == 0;
  if (!vorbis && !opus) return r;
  r.format = vorbis ? SniffFormat::kOggVorbis : SniffFormat::kOggOpus;
  const std::uint64_t needed = vorbis ? kVorbisIdBytes : kOpusHeadBytes;
  if (packet_size < needed) return fault(r, SniffFault::kDamaged);
  packet = f.at(packet_at, needed);
  if (packet == nullptr) return packet_at + needed > f.size() ? fault(r, SniffFault::kDamaged) : r;
  // Channels follow the type byte, the six letters and a 4-byte version, which puts them at byte
  // 11.
  if (vorbis) return with_format_fields(r, packet[11], le32(packet + 12));
  // The rate in an Opus header only describes the original input, as decoding does not depend on
  // it, so it is reported but not range-checked.
  return with_format_fields(r, packet[9], le32(packet + 12), /*check_rate=*/false);
}

}  // namespace

SniffReport audio_sniff(const SniffView& view) {
  const FileBytes f(view);
  SniffReport r;
  // Twelve bytes cover the longest signature test, RIFF or FORM with its type at byte 8. A shorter
  // file gets the default report.
  const std::uint8_t* start = f.at(0, 12);
  if (start == nullptr) return r;
  if (id_is(start, "RIFF") && id_is(start + 8, "WAVE")) return sniff_wav(f, r);
  if (id_is(start, "FORM") && (id_is(start + 8, "AIFF") || id_is(start + 8, "AIFC"))) return sniff_aiff(f, r);
  if (id_is(start, "caff")) return sniff_caf(f, r);
  if (id_is(start, "fLaC")) return sniff_flac(f, 0, r);
  if (id_is(start, "OggS") && f.at(0, kOggPageHeaderBytes) != nullptr) return sniff_ogg(f, r);
  if (std::memcmp(start, "ID3", 3) == 0) {
    // ID3v2: a 10-byte header, a syncsafe size, and a 10-byte footer when flag 0x10 is set.
    const std::uint64_t tag = (static_cast<std::uint64_t>(start[6] & 0x7F) << 21) |
                              ((start[7] & 0x7F) << 14) | ((start[8] & 0x7F) << 7) | (start[9] & 0x7F);
    // Each size byte carries 7 bits, so 00 00 02 01 means 2 * 128 + 1 = 257 and the audio starts
    // at 267 without a footer. Only FLAC is looked for there; other tagged files get the default
    // report.
    const std::uint64_t marker = kId3HeaderBytes + tag + ((start[5] & 0x10) ? kId3HeaderBytes : 0);
    const std::uint8_t* p = f.at(marker, 4);
    if (p != nullptr && id_is(p, "fLaC")) return sniff_flac(f, marker, r);
  }
  return r;
}

}  // namespace vlm::dsp
