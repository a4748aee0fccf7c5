/*
 * Checks an address against a short list of schemes, then either appends it to a log file or hands
 * it to the desktop's default handler. The check comes before both, so a logged address holds no
 * line break and takes exactly one line.
 */
#include "lib/shell_open.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/text.h"

namespace vlm::host {
namespace {

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool shell_address_allowed(const std::string& address) {
  for (char c : address) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters without this cast.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  for (const char* scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (!starts_with(address, scheme)) continue;
    size_t after = std::strlen(scheme);
    return address.size() > after && word_char(address[after]);
  }
  return false;
}

Result<void> shell_open(const std::string& address) {
  if (!shell_address_allowed(address)) return Error{"refused to open the address \"" + address + "\""};
  if (const char* log = std::getenv("VLM_TEST_SHELL_LOG"); log != nullptr && *log != '\0') {
    int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return Error{std::string("failed to record the address: ") + std::strerror(errno)};
    std::string line = address + "\n";
    ssize_t n = ::write(fd, line.data(), line.size());  // one write, so lines never interleave
    ::close(fd);
    if (n != static_cast<ssize_t>(line.size())) return Error{"failed to record the address"};
    return {};
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    // Copied before g_clear_error frees the message.
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Error{"failed to open \"" + address + "\": " + text};
  }
  return {};
}

}  // namespace vlm::host
