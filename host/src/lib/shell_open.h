// Opening outside addresses in the user's default program (browser, mail client, phone app).
// Only "mailto:", "tel:", "http://" and "https://" addresses whose first character after the
// scheme (after the "//" for web addresses) is a letter, digit or underscore are opened; control
// characters anywhere refuse the address. Launching goes through GIO, never through a shell.
// When VLM_TEST_SHELL_LOG names a file, the address is appended to it as one line instead.
#pragma once

#include <string>

#include "lib/result.h"

namespace vlm::host {

bool shell_address_allowed(const std::string& address);
Result<void> shell_open(const std::string& address);

}  // namespace vlm::host
