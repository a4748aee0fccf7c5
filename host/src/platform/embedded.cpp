/*
 * Finds and unpacks the page's compiled-in files. A request path is turned into a key, the key is
 * found by binary search, the entry's Brotli stream is unpacked into a new buffer, and the key's
 * extension gives the content type. The functions keep no state between calls, and
 * resolve_request_path() knows the table only through its callback.
 */
#include "platform/embedded.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vlm::host {

const EmbeddedFile* embedded_find(const EmbeddedTable& table, std::string_view key) {
  const EmbeddedFile* begin = table.files;
  const EmbeddedFile* end = table.files + table.count;
  const EmbeddedFile* it =
      std::lower_bound(begin, end, key, [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  // lower_bound gives the first key not less than the wanted one, so equality must still be
  // tested: "/b" looked up among "/a" and "/c" lands on "/c".
  if (it != end && std::string_view(it->key) == key) return it;
  return nullptr;
}

Result<std::vector<uint8_t>> embedded_decode(const EmbeddedTable& table, const EmbeddedFile& file) {
  std::vector<uint8_t> out(static_cast<size_t>(file.raw_size));
  size_t out_size = out.size();
  // An empty file still has a (tiny) stream; the decoder wants a non-null output pointer.
  uint8_t dummy = 0;
  BrotliDecoderResult r = BrotliDecoderDecompress(static_cast<size_t>(file.size), table.blob + file.offset,
                                                  &out_size, out.empty() ? &dummy : out.data());
  // A stream that unpacks to fewer bytes than raw_size is refused too; otherwise the result would
  // end in zero bytes.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != out.size()) {
    return Error{std::string("embedded file does not decompress: ") + file.key};
  }
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%4" the index 0 + 2 is not below the size 2, so
    // the "%" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Skips the digits, and the loop's own step passes the "%". Decoded text is not read
        // again, so "%2541" becomes "%41", not "A".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string resolve_request_path(std::string_view path, const std::function<bool(const std::string&)>& has_key) {
  std::string_view p = path;
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string decoded = percent_decode(p);
  // "/docs/" arrives here as "/docs" and is tried as "/docs", "/docs.html" and "/docs/index.html".
  // The root has become empty and turns into "/" again.
  std::string key = (!decoded.empty() && decoded.front() == '/') ? decoded : "/" + decoded;
  if (key == "/") key = "/index.html";
  if (has_key(key)) return key;
  if (has_key(key + ".html")) return key + ".html";
  if (has_key(key + "/index.html")) return key + "/index.html";
  // Not checked with has_key, so the caller must cope with a table that lacks it.
  return "/index.html";
}

const char* content_type_for(std::string_view key) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"}, {"json", "application/json"},
      {"wasm", "application/wasm"}, {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"}, {"ogg", "audio/ogg"},
      {"flac", "audio/flac"}, {"mid", "audio/midi"},
      {"mp4", "video/mp4"}, {"webm", "video/webm"},
      {"png", "image/png"}, {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"svg", "image/svg+xml"}, {"webp", "image/webp"},
      {"ico", "image/x-icon"}, {"woff", "font/woff"},
      {"woff2", "font/woff2"}, {"ttf", "font/ttf"},
      {"otf", "font/otf"}, {"txt", "text/plain; charset=utf-8"},
      {"xml", "application/xml"}, {"pdf", "application/pdf"},
  };
  size_t slash = key.rfind('/');
  size_t dot = key.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(key.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& t : kTypes) {
    if (ext == t.ext) return t.type;
  }
  return "application/octet-stream";
}

// Compares just the nine characters of "text/html", so the charset part does not matter.
bool is_html_key(std::string_view key) { return std::strncmp(content_type_for(key), "text/html", 9) == 0; }

}  // namespace vlm::host
