/*
 * Checks a downloaded update archive against a minisign public key and signature. The two parse
 * functions turn Base64 settings into fixed-size records: the outer Base64 gives a small text
 * file, whose lines hold Base64 of their own. verify_file takes both records and stops at the
 * first failed step: key id, archive signature, signature over the trusted comment, then the
 * version named in that comment. Each of these three functions first makes sure libsodium has
 * started, and failures come back as Error text.
 */
#include "update/minisign_verify.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "lib/text.h"

namespace vlm::host {
namespace {

// sodium_init returns 0 on the first start, 1 if already started and -1 on failure, hence the >=
// 0. The result is kept, so a failed start is not retried.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;  // thread-safe once, by the static's initialisation
  return ready;
}

std::optional<std::vector<unsigned char>> base64_decode(const std::string& text) {
  // Upper bound for the decoded size; the extra 3 covers a length that is not a multiple of 4. 56
  // characters reserve 45 bytes, and resize then trims to the real length, such as 42.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  // With a null end pointer libsodium fails unless the whole text is consumed, so trailing junk is
  // refused; the listed whitespace is skipped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Lines without their end ("\n" or "\r\n"); a final line ending is optional.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // Empty lines in the middle are kept, so the callers' fixed line indexes stay right. Empty
    // text gives no lines.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

constexpr const char* kUntrusted = "untrusted comment:";
constexpr const char* kTrusted = "trusted comment: ";

// Looks for a whole field between spaces or tabs: "version:1.2" is found in "timestamp:5
// version:1.2" but not in "version:1.2.0". An empty version would match a bare "version:", so
// verify_file rejects it beforehand.
bool has_version_field(const std::string& comment, const std::string& version) {
  const std::string want = "version:" + version;
  size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    size_t j = i;
    while (j < comment.size() && comment[j] != ' ' && comment[j] != '\t') ++j;
    if (j > i && comment.compare(i, j - i, want) == 0 && j - i == want.size()) return true;
    i = j;
  }
  return false;
}

// BLAKE2b-512 of the file, read in blocks.
Result<std::array<unsigned char, crypto_generichash_BYTES_MAX>> hash_file(int fd) {
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so repeating it loses nothing.
      if (errno == EINTR) continue;
      return Error{std::string("update archive unreadable: ") + std::strerror(errno)};
    }
    if (n == 0) break;
    crypto_generichash_update(&st, buf.data(), static_cast<size_t>(n));
  }
  std::array<unsigned char, crypto_generichash_BYTES_MAX> out{};
  crypto_generichash_final(&st, out.data(), out.size());
  return out;
}

// Owns a descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<MinisignKey> parse_public_key_setting(const std::string& setting) {
  if (!sodium_ready()) return Error{"crypto library failed to start"};
  auto file = base64_decode(setting);
  if (!file) return Error{"update key setting is not Base64"};
  auto lines = split_lines(std::string(file->begin(), file->end()));
  if (lines.size() < 2 || !starts_with(lines[0], kUntrusted))
    return Error{"update key is not a minisign public key"};
  auto raw = base64_decode(lines[1]);
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the Ed25519 key. The copies below rely
  // on this exact size.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return Error{"update key is not a minisign Ed25519 public key"};
  }
  MinisignKey key{};
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_signature_setting(const std::string& base64_text) {
  if (!sodium_ready()) return Error{"crypto library failed to start"};
  auto file = base64_decode(base64_text);
  if (!file) return Error{"update signature is not Base64"};
  auto lines = split_lines(std::string(file->begin(), file->end()));
  if (lines.size() < 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) {
    return Error{"update signature is not a minisign signature"};
  }
  auto raw = base64_decode(lines[1]);
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. "ED" signs the
  // BLAKE2b-512 digest of the archive, "Ed" its raw bytes.
  if (!raw || raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'D' && (*raw)[1] != 'd')) {
    return Error{"update signature has an unknown algorithm or size"};
  }
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return Error{"update signature's global signature is malformed"};
  MinisignSignature sig{};
  sig.prehashed = (*raw)[1] == 'D';
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // The text must stay byte for byte as signed, without the prefix and its trailing space, or the
  // global signature will not match.
  sig.trusted_comment = lines[2].substr(std::strlen(kTrusted));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<void> verify_file(const std::string& path, const MinisignKey& key, const MinisignSignature& sig,
                         const std::string& expected_version) {
  if (!sodium_ready()) return Error{"crypto library failed to start"};
  // The id only tells which key was used, giving a clearer message before the archive is read; the
  // signature checks still decide.
  if (sig.key_id != key.key_id) return Error{"update signed with another key"};

  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error{std::string("update archive unreadable: ") + std::strerror(errno)};
  if (sig.prehashed) {
    auto digest = hash_file(fd.get());
    if (!digest.ok()) return Error{digest.error()};
    if (crypto_sign_verify_detached(sig.signature.data(), digest.value().data(), digest.value().size(),
                                    key.key.data()) != 0) {
      return Error{"update archive signature does not match"};
    }
  } else {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
      return Error{std::string("update archive unreadable: ") + std::strerror(errno)};
    const size_t size = static_cast<size_t>(st.st_size);
    const unsigned char* data = reinterpret_cast<const unsigned char*>("");
    void* map = MAP_FAILED;
    // mmap refuses a zero length, so an empty file is checked as zero bytes, and map stays
    // MAP_FAILED to show there is nothing to unmap.
    if (size > 0) {
      map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
      if (map == MAP_FAILED) return Error{std::string("update archive unreadable: ") + std::strerror(errno)};
      data = static_cast<const unsigned char*>(map);
    }
    const int bad = crypto_sign_verify_detached(sig.signature.data(), data, size, key.key.data());
    // Unmapped before the result is examined, so both outcomes release the mapping.
    if (map != MAP_FAILED) ::munmap(map, size);
    if (bad != 0) return Error{"update archive signature does not match"};
  }

  // The global signature covers the 64 signature bytes followed by the comment, so a 30-byte
  // comment makes a 94-byte message. This ties the comment to this one signature: a comment taken
  // from another release fails here.
  std::vector<unsigned char> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return Error{"update signature's trusted comment was altered"};
  }
  // The manifest itself is unsigned: only the signed comment ties the archive to the offered version.
  if (expected_version.empty() || !has_version_field(sig.trusted_comment, expected_version)) {
    return Error{"update signature is not for version " + expected_version};
  }
  return {};
}

}  // namespace vlm::host
