/*
 * Checks which addresses may be opened: a table run through shell_address_allowed alone, then
 * shell_open with VLM_TEST_SHELL_LOG naming a file in a TempDir, then the error text of a refusal.
 * The log test sets the variable before its first call and clears it after the last, because the
 * environment belongs to the whole process and would carry over into later tests.
 */
#include "lib/shell_open.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "temp_dir.h"

namespace vlm::host {
namespace {

using testing::read_text;
using testing::TempDir;

TEST(ShellOpen, AddressTable) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org", true},
      {"http://example.org/support.html#midi", true},
      {"mailto:a@b", true},
      {"tel:0123456", true},
      {"https://_x.example", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://.x", false},
      {"https://", false},
      {"https:example.org", false},
      {"http:/example.org", false},
      {"mailto:", false},
      {"mailto:-x", false},
      {"tel:+123", false},
      {"HTTPS://example.org", false},
      {"ftp://example.org", false},
      {" https://example.org", false},
      {"https://example.org\nfile:///etc/passwd", false},
      {"vlm://app/index.html", false},
      {"", false},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed address tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(shell_address_allowed(c.address), c.allowed) << c.address;
}

// With the test log set nothing is launched; accepted addresses land in the log, one per line,
// refused ones never do.
TEST(ShellOpen, RecordsInsteadOfLaunchingUnderTest) {
  TempDir tmp;
  const std::string log = tmp / "shell.log";
  ::setenv("VLM_TEST_SHELL_LOG", log.c_str(), 1);
  EXPECT_TRUE(shell_open("https://example.org").ok());
  EXPECT_FALSE(shell_open("file:///etc/passwd").ok());
  EXPECT_FALSE(shell_open("javascript:alert(1)").ok());
  EXPECT_FALSE(shell_open("https://.x").ok());
  EXPECT_TRUE(shell_open("mailto:a@b").ok());
  ::unsetenv("VLM_TEST_SHELL_LOG");
  // One exact comparison covers both the order of the accepted addresses and the absence of the
  // three refused ones.
  EXPECT_EQ(read_text(log), "https://example.org\nmailto:a@b\n");
}

TEST(ShellOpen, RefusalIsAPlainErrorNamingTheAddress) {
  auto r = shell_open("file:///etc/passwd");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("file:///etc/passwd"), std::string::npos);
}

}  // namespace
}  // namespace vlm::host
