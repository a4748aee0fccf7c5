/*
 * Decides by name alone whether a path is audio, and turns path bytes into valid UTF-8 text. Both
 * jobs rest on one decoder that measures the sequence at a given index: the extension test rejects
 * on its first 0, while the replacement function substitutes and carries on. Nothing here touches
 * the file system.
 */
#include "watch/audio_file.h"

#include <array>
#include <cstdint>

namespace vlm::host {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
size_t utf8_sequence_length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t len;
  uint32_t cp;
  // C0 and C1 could only start overlong forms, so two-byte sequences need no check further down.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to text[i + len - 1].
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool valid_utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t len = utf8_sequence_length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace

bool is_audio_file(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A leading dot starts a hidden name, not an extension (".wav" alone has none).
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  if (ext.empty() || !valid_utf8(ext)) return false;
  // Folds ASCII letters only, independent of locale: "take.1.WAV" gives "wav".
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const std::array<const char*, 8> kAudio = {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a", "caf"};
  for (const char* a : kAudio)
    if (ext == a) return true;
  return false;
}

std::string utf8_or_replacement(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = utf8_sequence_length(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Advances one byte only, so a valid character right after a bad byte survives; a cut-off E2
      // 82 at the end becomes two replacements.
      ++i;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace vlm::host
