// The page's files compiled into the program: one Brotli stream per file, keyed by its path below the
// web root with a leading "/". The table is generated at build time (host/tools/embed_web.cpp), sorted
// by key, and never changes at run time. Nothing here touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace vlm::host {

struct EmbeddedFile {
  const char* key;    // "/index.html"
  uint64_t offset;    // into the table's blob
  uint64_t size;      // compressed bytes
  uint64_t raw_size;  // bytes after decompression
};

struct EmbeddedTable {
  const EmbeddedFile* files;  // sorted by key
  size_t count;
  const unsigned char* blob;
};

// Exact, case-sensitive lookup; nullptr when the key is not in the table.
const EmbeddedFile* embedded_find(const EmbeddedTable& table, std::string_view key);

// The file's bytes, decompressed afresh (the host keeps no decompressed copy).
Result<std::vector<uint8_t>> embedded_decode(const EmbeddedTable& table, const EmbeddedFile& file);

// The key a request path is served from: drop one trailing "/", decode percent-escapes, the root
// becomes "/index.html"; then the path itself, the path + ".html", the path + "/index.html", and
// finally "/index.html". `has_key` answers whether a key is in the table.
std::string resolve_request_path(std::string_view path, const std::function<bool(const std::string&)>& has_key);

// "%41b%2Fc" -> "Ab/c". A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The content type by the key's extension (case-insensitive); application/octet-stream otherwise.
const char* content_type_for(std::string_view key);

bool is_html_key(std::string_view key);

}  // namespace vlm::host
