// The updater's pieces on real files: settings, version order, the manifest, minisign signatures
// made by the minisign program, release archives made by python3's tarfile, and downloads from a
// small HTTP server on 127.0.0.1.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app_config.h"
#include "temp_dir.h"
#include "update/minisign_verify.h"
#include "update/release_manifest.h"
#include "update/update_download.h"
#include "update/update_install.h"
#include "update/update_settings.h"
#include "update/version_order.h"

namespace vlm::host {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::string base64(const std::string& bytes) {
  // The encoded length macro counts the closing NUL that sodium writes, so the buffer starts one
  // character too long. For the five bytes of "hello" it is 9, and the resize below leaves the 8
  // characters "aGVsbG8=".
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Runs argv without a shell; true when it exits with 0.
bool run(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    // execvp wants mutable pointers, hence the cast. The strings stay owned by argv, which lives
    // in the child until exec replaces the process.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Standard input and output go to /dev/null, so a tool cannot wait for typing or mix its
    // output into the test log. Standard error is left open, which keeps a tool's own complaint
    // visible. If exec fails, the child leaves with 127 through _exit, so it never returns into
    // the test code and the parent sees a failure.
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code, so WIFEXITED is tested first and such an end
  // counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST(UpdateSettings, AddressesAllowed) {
  struct Case {
    const char* address;
    bool loopback_allowed;
    bool expected;
  };
  const Case cases[] = {
      {"https://updates.velmora-cdn.net/latest.json", false, true},
      {"https://updates.velmora-cdn.net", true, true},
      {"https://", false, false},
      {"https:///latest.json", false, false},
      {"http://updates.velmora-cdn.net/latest.json", true, false},
      {"http://127.0.0.1:8080", true, true},
      {"http://127.0.0.1:8080/latest.json", true, true},
      {"http://127.0.0.1:8080", false, false},
      {"http://127.0.0.1", true, false},
      {"http://127.0.0.1/latest.json", true, false},
      {"http://127.0.0.1:", true, false},
      {"http://127.0.0.1:123456/", true, false},
      {"http://127.0.0.1.evil.com:80", true, false},
      {"http://127.0.0.1:80.evil.com/", true, false},
      {"http://127.0.0.1:80@evil.com/", true, false},
      {"http://localhost:8080/latest.json", true, false},
      {"http://[::1]:8080/", true, false},
      {"https://updates.velmora-cdn.net/a\nb", false, false},
      {"https://updates.velmora-cdn.net/a b", false, false},
      {"http://127.0.0.1:8080/\x01", true, false},
      {"https://updates.velmora-cdn.net/\x7f", false, false},
      {"file:///etc/passwd", true, false},
      {"ftp://127.0.0.1:21/", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_address_allowed(c.address, c.loopback_allowed), c.expected)
        << c.address << " loopback allowed " << c.loopback_allowed;
  }
}

// The resolver gets its environment as a function, so these tests feed it maps and leave the real
// environment of the process alone.
TEST(UpdateSettings, TestOverridesOnlyUnderTheControlChannel) {
  const std::map<std::string, std::string> overrides = {
      {"VLM_TEST_UPDATE_ENDPOINT", "http://127.0.0.1:4000/latest.json"},
      {"VLM_TEST_UPDATE_PUBKEY", "a2V5"},
      {"VLM_TEST_UPDATE_STORAGE", "http://127.0.0.1:4000/storage//"},
  };
  auto env_of = [](std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  };

  // VLM_TEST_CONTROL is absent here, so the three overrides must have no effect and plain http to
  // loopback must stay off.
  auto plain = resolve_update_settings(env_of(overrides));
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain.value().endpoint, config::kUpdateEndpoint);
  EXPECT_EQ(plain.value().pubkey, config::kUpdatePubkey);
  EXPECT_EQ(plain.value().storage, config::kUpdateStorage);
  EXPECT_FALSE(plain.value().allow_loopback_http);

  auto with_control = overrides;
  // The same overrides plus the control variable: now each one replaces its configured value, and
  // loopback http is switched on with them.
  with_control["VLM_TEST_CONTROL"] = "1";
  auto test = resolve_update_settings(env_of(with_control));
  ASSERT_TRUE(test.ok()) << test.error();
  EXPECT_EQ(test.value().endpoint, "http://127.0.0.1:4000/latest.json");
  EXPECT_EQ(test.value().pubkey, "a2V5");
  // The override ends in "/storage//", and both trailing slashes are removed.
  EXPECT_EQ(test.value().storage, "http://127.0.0.1:4000/storage");
  EXPECT_TRUE(test.value().allow_loopback_http);

  // Empty overrides keep the configured values.
  auto empty = resolve_update_settings(env_of({{"VLM_TEST_CONTROL", "1"}, {"VLM_TEST_UPDATE_ENDPOINT", ""}}));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty.value().endpoint, config::kUpdateEndpoint);

  for (const char* name : {"VLM_TEST_UPDATE_ENDPOINT", "VLM_TEST_UPDATE_STORAGE"}) {
    for (const char* bad : {"http://updates.example.com/latest.json", "file:///tmp/latest.json",
                            "http://127.0.0.1.evil.com:80/"}) {
      auto r = resolve_update_settings(env_of({{"VLM_TEST_CONTROL", "1"}, {name, bad}}));
      EXPECT_FALSE(r.ok()) << name << "=" << bad;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Version order

TEST(VersionOrder, Table) {
  struct Case {
    const char* a;
    const char* b;
    // Holds -1, 0 or 1 for a before, equal to or after b, and nullopt when either text is not a
    // plain dotted number.
    std::optional<int> expected;
  };
  // Parts compare as numbers, not as text: 10.15.7 comes before 10.15.10 because 7 is less than
  // 10. Missing parts count as zero, so 13 equals 13.0.0, and leading zeros change nothing. The
  // twenty-digit part is more than a 64-bit integer can hold, and the pair must still be ordered
  // by its second part, 1 against 0. Empty parts, letters, signs and spaces give nullopt.
  const Case cases[] = {
      {"12.7.4", "13.0", -1},        {"13", "13.0.0", 0},
      {"10.15.7", "10.15.10", -1},   {"14.0", "13.6", 1},
      {"1.2.0", "1.1.0", 1},         {"1.1.0", "1.1.0", 0},
      {"1.0.9", "1.1", -1},          {"1.10", "1.9", 1},
      {"01.002", "1.2", 0},          {"99999999999999999999.1", "99999999999999999999.0", 1},
      {"", "1.0", std::nullopt},     {"1.x", "1.0", std::nullopt},
      {"v1.2", "1.2", std::nullopt}, {"1..2", "1.2", std::nullopt},
      {"1.2.", "1.2", std::nullopt}, {"1.2", "-1", std::nullopt},
      {"1.2", "1.2 ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the two sides must flip the sign, so each ordered row also checks the opposite
    // direction. Rows without an order have no sign to flip and are skipped.
    if (c.expected) EXPECT_EQ(compare_versions(c.b, c.a), -*c.expected) << c.b << " vs " << c.a;
  }
}

// ---------------------------------------------------------------------------------------------
// Manifest

TEST(ReleaseManifest, PlatformKeyNamesThisMachine) {
  const std::string key = platform_key();
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(key.rfind("linux-", 0), 0u) << key;
  // "linux-" is six characters, so a longer key means that something follows the dash.
  EXPECT_GT(key.size(), 6u);
}

TEST(ReleaseManifest, Parse) {
  // Two platforms are listed so that the test shows the requested entry being picked. The
  // minimum_macos key has no counterpart among the checked fields and must not make parsing fail.
  const std::string good = R"({"version":"1.2.0","notes":"Faster.","pub_date":"2026-12-01T00:00:00Z",
    "minimum_macos":"13.0",
    "platforms":{"linux-x86_64":{"url":"https://downloads.velmora-cdn.net/v.tar.gz","signature":"c2ln"},
                 "linux-aarch64":{"url":"https://downloads.velmora-cdn.net/a.tar.gz","signature":"YQ=="}}})";
  auto m = parse_manifest(good, "linux-x86_64");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m.value().version, "1.2.0");
  EXPECT_EQ(m.value().notes, "Faster.");
  EXPECT_EQ(m.value().pub_date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(m.value().url, "https://downloads.velmora-cdn.net/v.tar.gz");
  EXPECT_EQ(m.value().signature, "c2ln");
  // The original text is kept byte for byte, with its line breaks and spacing, not written out
  // again from the parsed values.
  EXPECT_EQ(m.value().raw_json, good);

  // Notes and date are optional and come back empty. The url "u" is accepted as well, so parsing a
  // manifest does not check addresses; a caller has to do that before using one.
  auto bare =
      parse_manifest(R"({"version":"1.2.0","platforms":{"linux-x":{"url":"u","signature":"s"}}})", "linux-x");
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(bare.value().notes, "");
  EXPECT_EQ(bare.value().pub_date, "");

  struct Bad {
    const char* text;
    const char* says;
  };
  // A value of the wrong type is reported like a missing one: the number 120 gives "no version", a
  // list gives "no url" and null gives "no signature". The linux-y row has a complete entry, but
  // for another platform, and must not be used in place of linux-x.
  const Bad bad[] = {
      {"not json", "not JSON"},
      {"[1,2]", "not a JSON object"},
      {R"({"platforms":{"linux-x":{"url":"u","signature":"s"}}})", "no version"},
      {R"({"version":120,"platforms":{"linux-x":{"url":"u","signature":"s"}}})", "no version"},
      {R"({"version":"1.2.0"})", "no platforms"},
      {R"({"version":"1.2.0","platforms":{"linux-y":{"url":"u","signature":"s"}}})", "no entry for linux-x"},
      {R"({"version":"1.2.0","platforms":{"linux-x":{"signature":"s"}}})", "no url"},
      {R"({"version":"1.2.0","platforms":{"linux-x":{"url":["u"],"signature":"s"}}})", "no url"},
      {R"({"version":"1.2.0","platforms":{"linux-x":{"url":"u","signature":null}}})", "no signature"},
  };
  for (const auto& b : bad) {
    auto r = parse_manifest(b.text, "linux-x");
    // This has to be an ASSERT, since the next line reads the error, which is there only after a
    // failure.
    ASSERT_FALSE(r.ok()) << b.text;
    EXPECT_NE(r.error().find(b.says), std::string::npos) << b.text << " → " << r.error();
  }
}

// ---------------------------------------------------------------------------------------------
// Signatures: keys and signatures made by the minisign program.

class Signatures : public ::testing::Test {
 protected:
  // Runs once before the tests of the suite and makes two key pairs, a and b, with the minisign
  // program, which must be on the PATH. The -W option makes keys without a password, as nobody is
  // there to type one.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    for (const char* k : {"a", "b"}) {
      ASSERT_TRUE(run({"minisign", "-G", "-W", "-f", "-p", *dir_ / (std::string(k) + ".pub"), "-s",
                       *dir_ / (std::string(k) + ".key")}))
          << "minisign -G";
    }
    // The content is the same on every run. The shifted term changes every 128 bytes, so the
    // pattern does not simply repeat every 256 bytes as i * 131 alone would.
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 7));
    write_text(*dir_ / "release.tar.gz", content);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // The signature setting for `file` signed by key `k` with the trusted comment `comment`.
  static std::string sign(const std::string& k, const std::string& comment, bool legacy = false) {
    // Each call writes to the same out.minisig, so the file holds the text of the latest signature
    // only. MalformedSettings relies on this when it reads the file right after signing.
    const std::string sig = *dir_ / "out.minisig";
    std::vector<std::string> argv = {
        "minisign", "-S", "-s",   *dir_ / (k + ".key"), "-m", *dir_ / "release.tar.gz", "-x",
        sig,        "-t", comment};
    // With -l minisign signs the file content itself instead of its hash. The parsed signature
    // then has prehashed unset, and verification has to take the other path.
    if (legacy) argv.push_back("-l");
    EXPECT_TRUE(run(argv)) << "minisign -S";
    // The setting is the base64 of the whole signature file, comment lines included, although two
    // of its lines are base64 already.
    return base64(read_text(sig));
  }
  // Encodes the public key file the way the setting holds it and parses it. ASSERT cannot be used
  // in a function that returns a value, so a parse failure is recorded by EXPECT and a default key
  // is returned to let the test go on.
  static MinisignKey key(const std::string& k) {
    auto r = parse_public_key_setting(base64(read_text(*dir_ / (k + ".pub"))));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : MinisignKey{};
  }

  // Static because the suite's setup runs before any fixture object exists and the tests share one
  // folder. It is owned here, from SetUpTestSuite to TearDownTestSuite.
  static TempDir* dir_;
};
TempDir* Signatures::dir_ = nullptr;

TEST_F(Signatures, VerifyTable) {
  const std::string file = *dir_ / "release.tar.gz";
  const std::string original = read_text(file);
  // Combines the key id of a with the key bytes of b. The id in the signature then matches, so a
  // refusal must come from checking the signature itself and not from comparing ids.
  MinisignKey same_id_other_key = key("a");
  same_id_other_key.key = key("b").key;

  struct Case {
    const char* name;
    std::string signature;  // setting
    MinisignKey key;
    bool tamper_file;
    std::string trusted_override;  // replaces the parsed trusted comment when set
    const char* expected_version;
    bool ok;
  };
  const std::string good = sign("a", "timestamp:1766620800 file:release.tar.gz version:1.2.0 prehashed");
  const std::string legacy = sign("a", "version:1.2.0", /*legacy=*/true);
  const Case cases[] = {
      {"good", good, key("a"), false, "", "1.2.0", true},
      {"tampered byte", good, key("a"), true, "", "1.2.0", false},
      {"other key", good, key("b"), false, "", "1.2.0", false},
      {"same key id, other key", good, same_id_other_key, false, "", "1.2.0", false},
      {"no version field", sign("a", "timestamp:1766620800 file:release.tar.gz"), key("a"), false, "",
       "1.2.0", false},
      {"older version field", sign("a", "version:1.1.0"), key("a"), false, "", "1.2.0", false},
      {"version as a prefix", sign("a", "version:1.2.0.1"), key("a"), false, "", "1.2.0", false},
      {"version inside a token", sign("a", "myversion:1.2.0"), key("a"), false, "", "1.2.0", false},
      {"tab-separated version field", sign("a", "a:1\tversion:1.2.0"), key("a"), false, "", "1.2.0", true},
      {"empty expected version", sign("a", "version: x"), key("a"), false, "", "", false},
      {"altered trusted comment", sign("a", "version:1.1.0"), key("a"), false, "version:1.2.0", "1.2.0",
       false},
      {"legacy good", legacy, key("a"), false, "", "1.2.0", true},
      {"legacy tampered byte", legacy, key("a"), true, "", "1.2.0", false},
      {"legacy other key", legacy, key("b"), false, "", "1.2.0", false},
  };
  for (const auto& c : cases) {
    auto sig = parse_signature_setting(c.signature);
    ASSERT_TRUE(sig.ok()) << c.name << ": " << sig.error();
    MinisignSignature s = sig.value();
    // The comment is replaced after signing: the signed text says 1.1.0 and the replacement 1.2.0.
    // The version field then fits, so only the global signature, which covers the trusted comment,
    // can expose the change.
    if (!c.trusted_override.empty()) s.trusted_comment = c.trusted_override;
    if (c.tamper_file) {
      std::string changed = original;
      // Flips the lowest bit of the byte at offset 100000 of 200000. The size stays the same, so
      // only the content can give the change away.
      changed[changed.size() / 2] ^= 0x01;
      write_text(file, changed);
    }
    auto r = verify_file(file, c.key, s, c.expected_version);
    EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << r.error();
    // Restored after every row, changed or not, because later rows verify the same file and would
    // otherwise fail for the wrong reason.
    write_text(file, original);
  }
  EXPECT_TRUE(parse_signature_setting(good).value().prehashed);
  EXPECT_FALSE(parse_signature_setting(legacy).value().prehashed);
  EXPECT_EQ(parse_signature_setting(good).value().trusted_comment,
            "timestamp:1766620800 file:release.tar.gz version:1.2.0 prehashed");
}

TEST_F(Signatures, MissingFileIsAnError) {
  // The signature and key are good here, so the absent file is the only cause of the failure.
  auto sig = parse_signature_setting(sign("a", "version:1.2.0"));
  ASSERT_TRUE(sig.ok());
  EXPECT_FALSE(verify_file(*dir_ / "absent.tar.gz", key("a"), sig.value(), "1.2.0").ok());
}

TEST_F(Signatures, MalformedSettings) {
  const std::string pub = read_text(*dir_ / "a.pub");
  // Its own signature: each test runs in a process of its own, so nothing another test signed is there.
  const std::string sig = sign("a", "version:1.2.0");
  // Reads the plain text behind sig, which the line above has just written. Another call to sign
  // in between would replace it.
  const std::string sig_text = read_text(*dir_ / "out.minisig");
  // A public key file is a comment line followed by the key line. This takes the second, with its
  // line end, so that the cases below can rebuild the file with one part damaged.
  const std::string key_line = pub.substr(pub.find('\n') + 1);

  // The configured key is a well-formed public key.
  EXPECT_TRUE(parse_public_key_setting(config::kUpdatePubkey).ok());

  // Each entry spoils one layer: the outer base64, the two-line form, the length of the key, or
  // its algorithm. Swapping the first three characters of the key line touches the two algorithm
  // bytes at its front and keeps the length right, so a length check alone would accept it.
  const std::string bad_keys[] = {
      "",
      "!!! not base64 !!!",
      base64("hello"),
      base64(key_line),                                                  // no comment line
      base64("untrusted comment: k\n" + key_line.substr(0, 20) + "\n"),  // cut key
      base64("untrusted comment: k\nRUQ" + key_line.substr(3)),          // not "Ed"
      base64(sig_text),                                                  // a signature, not a key
  };
  for (const auto& k : bad_keys) EXPECT_FALSE(parse_public_key_setting(k).ok()) << k;

  // Splits the signature file into lines without their line ends. The loop stops once start
  // reaches the end, so the final line end adds no empty fifth line. Without a final line end, the
  // last piece runs to the end of the text.
  auto lines = [&sig_text] {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < sig_text.size()) {
      size_t end = sig_text.find('\n', start);
      out.push_back(sig_text.substr(start, end - start));
      start = end == std::string::npos ? sig_text.size() : end + 1;
    }
    return out;
  }();
  // The order is untrusted comment, signature, trusted comment, global signature. The code below
  // indexes all four, so a different count must stop the test here.
  ASSERT_EQ(lines.size(), 4u);
  // Most entries keep three good lines and damage or drop the fourth, so that each line is shown
  // to be needed. The cuts to 40 characters leave 30 decoded bytes, too few for a 64-byte Ed25519
  // signature.
  const std::string bad_sigs[] = {
      "",
      "%%%",
      base64(pub),
      base64(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"),                   // no global signature
      base64(lines[0] + "\n" + lines[1] + "\n" + "comment: x\n" + lines[3] + "\n"),  // not a trusted comment
      base64(lines[0] + "\n" + lines[1].substr(0, 40) + "\n" + lines[2] + "\n" + lines[3] + "\n"),
      base64(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3].substr(0, 40) + "\n"),
      base64(lines[0] + "\nRWx" + lines[1].substr(3) + "\n" + lines[2] + "\n" + lines[3] +
             "\n"),  // unknown algorithm
  };
  for (const auto& s : bad_sigs) EXPECT_FALSE(parse_signature_setting(s).ok()) << s;
  // The undamaged signature parses, which shows that the refusals above come from the damage and
  // not from the way the setting is built.
  EXPECT_TRUE(parse_signature_setting(sig).ok());
  // Windows line ends read the same.
  std::string crlf;
  for (const auto& l : lines) crlf += l + "\r\n";
  auto parsed = parse_signature_setting(base64(crlf));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // The expected text has no carriage return. One left at the end would become part of the trusted
  // comment, and the global signature, made over the comment without it, would no longer match.
  EXPECT_EQ(parsed.value().trusted_comment, lines[2].substr(std::string("trusted comment: ").size()));
}

// ---------------------------------------------------------------------------------------------
// Install: archives made by python3's tarfile.

// Each entry: "f:<name>:<octal mode>:<content>", "d:<name>", "l:<name>:<target>" (symlink),
// "h:<name>:<target>" (hard link), "p:<name>" (FIFO), "c:<name>" (character device).
constexpr const char* kMakeArchive = R"PY(
import io, sys, tarfile
out, compression, *entries = sys.argv[1:]
with tarfile.open(out, 'w:gz' if compression == 'gz' else 'w') as tar:
    for entry in entries:
        kind, name, *rest = entry.split(':', 3)
        info = tarfile.TarInfo(name)
        data = None
        if kind == 'f':
            info.mode = int(rest[0], 8)
            data = rest[1].encode()
            info.size = len(data)
        elif kind == 'd':
            info.type = tarfile.DIRTYPE; info.mode = 0o755
        elif kind == 'l':
            info.type = tarfile.SYMTYPE; info.linkname = rest[0]
        elif kind == 'h':
            info.type = tarfile.LNKTYPE; info.linkname = rest[0]
        elif kind == 'p':
            info.type = tarfile.FIFOTYPE
        elif kind == 'c':
            info.type = tarfile.CHRTYPE; info.devmajor = 1; info.devminor = 3
        tar.addfile(info, io.BytesIO(data) if data is not None else None)
)PY";

// Writes the described entries in the given order; a Python error makes it return false. Names go
// into the archive exactly as given, including "../x" and absolute paths, which the refusal tests
// depend on. An entry is split at no more than three colons, so file content may contain colons
// but a name may not.
bool make_archive(const std::string& out, const std::vector<std::string>& entries, bool gzip = true) {
  std::vector<std::string> argv = {"python3", "-c", kMakeArchive, out, gzip ? "gz" : "plain"};
  argv.insert(argv.end(), entries.begin(), entries.end());
  return run(argv);
}

// Every path under `root` with its type, mode and content: two equal snapshots mean nothing changed.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  // A stack of folders still to read, as paths relative to root. It starts with the empty path, so
  // root's contents are listed but root itself is not.
  std::vector<std::string> todo = {""};
  while (!todo.empty()) {
    std::string rel = todo.back();
    todo.pop_back();
    DIR* d = ::opendir((root + rel).c_str());
    if (d == nullptr) continue;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = rel + "/" + name;
      // lstat describes a symbolic link itself. A link to a folder is therefore recorded but not
      // entered, and the walk cannot leave root or go round in circles.
      struct stat st {};
      ::lstat((root + child).c_str(), &st);
      // st_mode holds both the file type and the permission bits, so a changed right or a file
      // turned into a folder shows up. Times and owners are not compared.
      std::string desc = std::to_string(st.st_mode);
      if (S_ISDIR(st.st_mode)) todo.push_back(child);
      // Only regular files are read. Opening a FIFO for reading would block until somebody wrote
      // to it.
      if (S_ISREG(st.st_mode)) desc += ":" + read_text(root + child);
      out[child] = desc;
    }
    ::closedir(d);
  }
  return out;
}

class Install : public ::testing::Test {
 protected:
  // Sets up an old installation with a program and one extra file that the new archive does not
  // contain. That file tells a replaced folder from one that was merely written over.
  void SetUp() override {
    app_ = *root_ / "Velmora";
    ::mkdir(app_.c_str(), 0755);
    write_text(app_ + "/velmora", "old program");
    ::chmod((app_ + "/velmora").c_str(), 0755);
    write_text(app_ + "/old-only.txt", "old");
  }
  std::string archive() const { return *work_ / "release.tar.gz"; }

  // Kept apart from the archive so that a temporary or backup folder left beside the installation
  // appears in the snapshot of root_.
  std::unique_ptr<TempDir> root_ = std::make_unique<TempDir>();  // holds the installation alone
  std::unique_ptr<TempDir> work_ = std::make_unique<TempDir>();  // the downloaded archive
  std::string app_;
};

TEST_F(Install, ReplacesTheFolder) {
  // Names with and without a leading "./" must land in the same folder, and an entry for the top
  // folder itself must be accepted.
  ASSERT_TRUE(make_archive(archive(), {"d:./", "f:./velmora:755:new program", "d:./lib",
                                       "f:./lib/data.txt:644:data", "f:notes.txt:600:notes"}));
  // The trailing slash is deliberate input: the path must mean the same folder with or without it.
  auto r = install_archive(archive(), app_ + "/");
  ASSERT_TRUE(r.ok()) << r.error();

  // The snapshot starts at the parent of the installation, so the exact list below proves two
  // things: old-only.txt is gone, and nothing else was left next to the folder.
  auto after = snapshot(root_->path());
  std::vector<std::string> names;
  for (const auto& [name, _] : after) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"/Velmora", "/Velmora/lib", "/Velmora/lib/data.txt",
                                             "/Velmora/notes.txt", "/Velmora/velmora"}));
  EXPECT_EQ(read_text(app_ + "/velmora"), "new program");
  EXPECT_EQ(read_text(app_ + "/lib/data.txt"), "data");
  struct stat st {};
  ASSERT_EQ(::stat((app_ + "/velmora").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must be those stored in
  // the archive: 755 here and 600 for the notes.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((app_ + "/notes.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(app_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // the folder keeps the installation's rights
}

TEST_F(Install, RefusedArchivesLeaveEverythingAsItWas) {
  // The target for the entries that try to write outside the installation. It lies in the work
  // folder and must not exist after any case.
  const std::string outside = *work_ / "outside";
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    bool gzip;
    const char* says;  // part of the error, so that each archive fails for its own reason
  };
  // Most rows also carry a valid executable velmora, so the bad entry is the only reason to refuse
  // them. In the row with a file behind a symlink, lib points to the work folder, and following it
  // would create the file outside there. The "not gzip" row is a valid tar without compression.
  const std::vector<Case> cases = {
      {"parent entry", {"f:velmora:755:new", "f:../x:644:escaped"}, true, "leaving its folder"},
      {"parent inside a path",
       {"f:velmora:755:new", "d:lib", "f:lib/../../x:644:escaped"},
       true,
       "leaving its folder"},
      {"absolute entry", {"f:velmora:755:new", "f:" + outside + ":644:escaped"}, true, "absolute"},
      {"symlink", {"f:velmora:755:new", "l:lib:" + work_->path()}, true, "symbolic link"},
      {"symlink then a file through it",
       {"l:lib:" + work_->path(), "f:lib/outside:644:escaped", "f:velmora:755:new"},
       true,
       "symbolic link"},
      {"hard link", {"f:velmora:755:new", "h:copy:velmora"}, true, "hard link"},
      {"hard link outside", {"f:velmora:755:new", "h:copy:" + outside}, true, "hard link"},
      {"fifo", {"f:velmora:755:new", "p:pipe"}, true, "special file"},
      {"device", {"f:velmora:755:new", "c:null"}, true, "special file"},
      {"no velmora", {"f:other:755:new"}, true, "no program"},
      {"velmora is a folder", {"d:velmora", "f:velmora/x:755:new"}, true, "no program"},
      {"velmora not executable", {"f:velmora:644:new"}, true, "not executable"},
      {"not gzip", {"f:velmora:755:new"}, false, "not a gzip tar"},
  };
  // Taken once, since no case may change the installation: every row is compared with the same
  // first state.
  const auto before_root = snapshot(root_->path());
  for (const auto& c : cases) {
    ASSERT_TRUE(make_archive(archive(), c.entries, c.gzip)) << c.name;
    // Taken anew for each row because make_archive has just replaced the archive. The comparison
    // after the call shows that a refused archive is neither removed nor altered and that nothing
    // was unpacked beside it.
    const auto before_work = snapshot(work_->path());
    auto r = install_archive(archive(), app_);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().find(c.says), std::string::npos) << c.name << ": " << r.error();
    EXPECT_EQ(snapshot(root_->path()), before_root) << c.name << ": " << r.error();
    EXPECT_EQ(snapshot(work_->path()), before_work) << c.name;
    EXPECT_NE(::access(outside.c_str(), F_OK), 0) << c.name;
  }
  // These inputs fail before there is any entry to judge: a file that is no archive at all, then a
  // path where no file exists. The installation must be unchanged after both.
  write_text(archive(), "plain text, not an archive");
  EXPECT_FALSE(install_archive(archive(), app_).ok());
  EXPECT_FALSE(install_archive(*work_ / "absent.tar.gz", app_).ok());
  EXPECT_EQ(snapshot(root_->path()), before_root);
  EXPECT_FALSE(install_archive(archive(), *root_ / "NoSuchFolder").ok());
}

// ---------------------------------------------------------------------------------------------
// Downloads from a loopback server.

// One request per connection. Routes answer by path; every request is counted by path.
class LoopbackServer {
 public:
  using Handler = std::function<void(int fd)>;

  LoopbackServer() {
    // Close-on-exec keeps the listening socket out of the programs that tests start.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    // The port is left at 0, so the kernel picks a free one, and getsockname reads it back below.
    // Tests running side by side therefore do not compete for a fixed port.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket is listening and the port is known, because serve uses the
    // socket at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // The order matters: set the flag, wait for the thread, and only then close the socket it
    // polls. A handler still running holds up the join, so long handlers need a way to be stopped.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  // routes_ has no lock, and the server thread reads it for each request. Add routes before the
  // first request is sent.
  void route(const std::string& path, Handler h) { routes_[path] = std::move(h); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }
  // Takes the lock because the server thread counts at the same time. A path never requested gives
  // 0, which the lookup inserts, so the method cannot be const.
  int hits(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return hits_[path];
  }
  // Counts accepted connections, including those that send no request, so 0 means that no client
  // got as far as connecting.
  int connections() const { return connections_; }

  // send may take only part of the data, so it repeats from where it stopped. MSG_NOSIGNAL turns a
  // connection closed by the client into an error return; otherwise SIGPIPE would end the test
  // program. False tells a handler to stop sending.
  static bool send_all(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  // Runs on the server's own thread and handles one client at a time, handler included. The next
  // client waits until the current one is closed.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Waits at most 20 ms at a time, so that stop_ is looked at regularly even when no client
      // comes.
      if (::poll(&p, 1, 20) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++connections_;
      std::string request;
      char buf[4096];
      // Reads up to the blank line that ends the request headers; the text may arrive in several
      // pieces. A client that closes early ends the loop with what has come so far.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      const size_t sp1 = request.find(' ');
      const size_t sp2 = request.find(' ', sp1 + 1);
      // The path lies between the first two spaces. In "GET /len HTTP/1.1" these are at 3 and 8,
      // so 4 characters are taken from position 4: "/len". A request without a space gives an
      // empty path.
      const std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
      {
        // The lock covers only the counter and is released before the handler runs, so hits() does
        // not wait for a slow answer.
        std::lock_guard<std::mutex> lock(mutex_);
        ++hits_[path];
      }
      auto it = routes_.find(path);
      if (it != routes_.end()) {
        it->second(client);
      } else {
        send_all(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
      }
      ::shutdown(client, SHUT_WR);
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::map<std::string, Handler> routes_;
  std::map<std::string, int> hits_;
  std::mutex mutex_;
  std::thread thread_;
};

std::string body_of(size_t n) {
  std::string s(n, '\0');
  // Steps of 7 through 26 letters visit all of them before repeating: a, h, o, v, c and so on.
  // Neighbours always differ, so lost or shifted bytes show when bodies are compared.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

void answer_with_length(int fd, const std::string& body) {
  LoopbackServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body);
}

// Sends the body in pieces with no total length, so a client cannot know the size in advance. An
// empty piece is never sent, because a zero size means the end.
void answer_chunked(int fd, const std::string& body, size_t piece) {
  if (!LoopbackServer::send_all(fd,
                                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
    return;
  for (size_t i = 0; i < body.size(); i += piece) {
    const std::string part = body.substr(i, piece);
    char size[32];
    // Chunk sizes are written in hexadecimal: a piece of 10000 bytes is announced as "2710".
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    if (!LoopbackServer::send_all(fd, size + part + "\r\n")) return;
  }
  // The chunk of size zero ends the body. Without it a client must treat the answer as cut off.
  LoopbackServer::send_all(fd, "0\r\n\r\n");
}

// The answer has a short body of its own, "moved", which must not turn up in the file or text the
// client finally gets.
void answer_redirect(int fd, const std::string& location) {
  LoopbackServer::send_all(fd, "HTTP/1.1 302 Found\r\nLocation: " + location +
                                   "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
}

class Download : public ::testing::Test {
 protected:
  // The server thread is already running by now, but no test has sent a request yet, so adding
  // routes is still allowed.
  void SetUp() override {
    server_.route("/len", [this](int fd) { answer_with_length(fd, body_); });
    server_.route("/chunked", [this](int fd) { answer_chunked(fd, body_, 10000); });
    server_.route("/empty", [](int fd) { answer_with_length(fd, ""); });
    server_.route("/to-len", [](int fd) { answer_redirect(fd, "/len"); });
    server_.route("/to-localhost", [this](int fd) {
      answer_redirect(fd, "http://localhost:" + std::to_string(server_.port()) + "/len");
    });
    server_.route("/to-plain-http",
                  [](int fd) { answer_redirect(fd, "http://downloads.velmora-cdn.net/len"); });
    server_.route("/to-file", [](int fd) { answer_redirect(fd, "file:///etc/hostname"); });
    server_.route("/loop", [](int fd) { answer_redirect(fd, "/loop"); });
    server_.route("/server-error", [](int fd) {
      LoopbackServer::send_all(fd, "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops");
    });
    server_.route("/endless", [this](int fd) {
      if (!LoopbackServer::send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
      // A chunk of 0x10000, that is 65536, bytes with its size line in hexadecimal. It is sent
      // again and again, and the end chunk never follows.
      const std::string piece = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
      // A limit for the case that the client neither cancels nor closes: the handler gives up
      // after 20 seconds.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!stop_endless_ && std::chrono::steady_clock::now() < until) {
        if (!LoopbackServer::send_all(fd, piece)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  // Lets the endless handler return before the server's destructor joins its thread.
  void TearDown() override { stop_endless_ = true; }

  // Members are destroyed in reverse order, so server_ goes first and joins its thread while the
  // body and the stop flag still exist. The handlers use both through this, so keep these two
  // declared before server_.
  const std::string body_ = body_of(300000);
  std::atomic<bool> stop_endless_{false};
  LoopbackServer server_;
  TempDir dir_;
};

TEST_F(Download, ToFile) {
  struct Case {
    const char* path;
    std::optional<uint64_t> length;
    size_t size;
  };
  const Case cases[] = {
      {"/len", 300000, 300000},
      {"/chunked", std::nullopt, 300000},
      {"/to-len", 300000, 300000},  // a redirect to loopback, allowed in tests
      {"/empty", 0, 0},
  };
  for (const auto& c : cases) {
    const std::string dest = dir_ / "release.tar.gz";
    std::vector<std::string> order;
    // Starts with a value no case expects, so both a real length and nullopt prove that the
    // started callback set it.
    std::optional<uint64_t> length = 12345;
    uint64_t sum = 0;
    DownloadEvents ev;
    ev.started = [&](std::optional<uint64_t> l) {
      order.push_back("started");
      length = l;
    };
    ev.chunk = [&](uint64_t n) {
      // A run of chunk events is noted once, because their number depends on how the data arrives.
      // A second started event, or a chunk before started, would still change the list.
      if (order.empty() || order.back() != "chunk") order.push_back("chunk");
      sum += n;
    };
    auto r = download_to_file(server_.url(c.path), dest, true, ev);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    // An empty body reports started but no chunk. For the redirect, started must come once, with
    // the length of the final answer and not the 5 bytes of the redirect's body.
    std::vector<std::string> expected_order = {"started"};
    if (c.size > 0) expected_order.push_back("chunk");
    EXPECT_EQ(order, expected_order) << c.path;
    EXPECT_EQ(length, c.length) << c.path;
    EXPECT_EQ(sum, c.size) << c.path;
    EXPECT_EQ(read_text(dest), body_.substr(0, c.size)) << c.path;
  }
}

TEST_F(Download, FailuresAreErrorsAndLeaveNoFile) {
  struct Case {
    std::string url;
    bool loopback_allowed;
  };
  const Case cases[] = {
      {server_.url("/missing"), true},
      {server_.url("/server-error"), true},
      {server_.url("/to-plain-http"), true},
      {server_.url("/to-file"), true},
      {server_.url("/loop"), true},
      {"https://127.0.0.1:1/release.tar.gz", true},  // nothing listens there
  };
  for (const auto& c : cases) {
    const std::string dest = dir_ / "release.tar.gz";
    // A file from an earlier attempt is already there. After the failure it must be gone too, so
    // nobody can take it for the new release.
    write_text(dest, "stale");
    bool started = false;
    DownloadEvents ev;
    ev.started = [&](std::optional<uint64_t>) { started = true; };
    auto r = download_to_file(c.url, dest, c.loopback_allowed, ev);
    EXPECT_FALSE(r.ok()) << c.url;
    // The started event belongs to a real download only; an error status or a refused redirect
    // must not trigger it.
    EXPECT_FALSE(started) << c.url;
    EXPECT_NE(::access(dest.c_str(), F_OK), 0) << c.url;
    // The cap of 1 << 20, or 1048576 bytes, is far above these answers, so the failure cannot come
    // from the size.
    EXPECT_FALSE(fetch_text(c.url, c.loopback_allowed, 1 << 20).ok()) << c.url;
  }
  EXPECT_EQ(server_.hits("/loop"), 2 * 5);  // five hops each, then given up
}

TEST_F(Download, RefusedAddressesMakeNoConnection) {
  // Uses the port of the running server, so that an address which got past the check could reach
  // something.
  const std::string localhost = "http://localhost:" + std::to_string(server_.port()) + "/len";
  struct Case {
    std::string url;
    bool loopback_allowed;
  };
  const Case cases[] = {
      {localhost, true},
      {server_.url("/len"), false},  // loopback http outside tests
      {"http://[::1]:" + std::to_string(server_.port()) + "/len", true},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(download_to_file(c.url, dir_ / "x", c.loopback_allowed, {}).ok()) << c.url;
    EXPECT_FALSE(fetch_text(c.url, c.loopback_allowed, 1 << 20).ok()) << c.url;
  }
  // Must come before the request below, which does connect. Zero shows that the addresses were
  // refused before any connection was made, not after a failed attempt.
  EXPECT_EQ(server_.connections(), 0);
  // A redirect to the same server by another name is refused before it is followed.
  EXPECT_FALSE(download_to_file(server_.url("/to-localhost"), dir_ / "x", true, {}).ok());
  // The first address is allowed and requested once. Its redirect names localhost, so /len is
  // never asked for: the address rule applies to each hop and not just to the first.
  EXPECT_EQ(server_.hits("/to-localhost"), 1);
  EXPECT_EQ(server_.hits("/len"), 0);
}

TEST_F(Download, FetchTextAndItsCap) {
  for (const char* path : {"/len", "/chunked", "/to-len"}) {
    // The cap is inclusive: a body of 300000 bytes passes with a cap of 300000 and fails with
    // 299999. The chunked route announces no length, so there the cap has to be applied while the
    // data arrives.
    auto r = fetch_text(server_.url(path), true, 300000);
    ASSERT_TRUE(r.ok()) << path << ": " << r.error();
    EXPECT_EQ(r.value(), body_) << path;
    auto capped = fetch_text(server_.url(path), true, 299999);
    EXPECT_FALSE(capped.ok()) << path;
  }
}

// An https server with a certificate nobody vouches for: the check must refuse it.
TEST(DownloadTls, UntrustedCertificateIsRefused) {
  TempDir dir;
  ASSERT_TRUE(
      run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
           "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir / "key.pem", "-out", dir / "cert.pem"}));
  // Binds to port 0 and prints the port that the kernel chose, flushed at once because the parent
  // is waiting to read it.
  const char* script = R"PY(
import http.server, ssl, sys
srv = http.server.HTTPServer(('127.0.0.1', 0), http.server.SimpleHTTPRequestHandler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string cert = dir / "cert.pem";
  const std::string key = dir / "key.pem";
  // The child becomes the https server. Its standard output is the pipe, and its working folder is
  // the one whose files it serves.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::chdir(dir.path().c_str());
    ::execlp("python3", "python3", "-c", script, cert.c_str(), key.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // Reading the port also serves as the wait for the server, which prints it only after it is
  // listening. The parent has closed its own writing end, so if the child dies early the read ends
  // and the port stays empty, instead of blocking for good.
  std::string port;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') port += c;
  ::close(out[0]);
  ASSERT_FALSE(port.empty());
  // The requested file exists, so without the certificate check the fetch would succeed.
  write_text(dir / "latest.json", "{}");
  auto r = fetch_text("https://127.0.0.1:" + port + "/latest.json", false, 1 << 20);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // Checked only after the server has been ended and reaped, so a failing check here leaves no
  // process behind.
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
}

TEST_F(Download, CancelStopsTheTransfer) {
  std::atomic<bool> cancel{false};
  uint64_t sum = 0;
  DownloadEvents ev;
  // Sets the flag from inside the transfer, once more than 200000 bytes have come in. That is
  // after data was written, so the test covers a partly finished download.
  ev.chunk = [&](uint64_t n) {
    sum += n;
    if (sum > 200000) cancel = true;
  };
  const std::string dest = dir_ / "release.tar.gz";
  auto r = download_to_file(server_.url("/endless"), dest, true, ev, &cancel);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("cancelled"), std::string::npos) << r.error();
  // The part already received must be removed, as after any other failure.
  EXPECT_NE(::access(dest.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace vlm::host
