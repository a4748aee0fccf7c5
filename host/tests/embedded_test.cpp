// The embedded web files: path resolution, the generated table against the web root, content types
// and the security policy text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app_config.h"
#include "platform/embedded.h"

namespace vlm::host {
namespace {

// A request path and the table key it has to resolve to.
struct Case {
  const char* request;
  const char* key;
};

// Holds no state; it exists so that each Case in the list below becomes a test of its own.
class ResolveTest : public ::testing::TestWithParam<Case> {};

// A small table standing in for the web root.
const std::set<std::string> kKeys = {"/index.html", "/help-video.html", "/js/vlm-core.js", "/packs/index.json",
                                     "/packs/kelvane/manifest.json", "/ir/vlm_ir_1.wav", "/docs/index.html",
                                     "/a b.txt", "/100%.txt"};

TEST_P(ResolveTest, FindsTheKey) {
  const Case& c = GetParam();
  // The resolver sees the table only through this predicate, so the path rules can be tested on a
  // small set without the generated files.
  auto has = [](const std::string& k) { return kKeys.count(k) != 0; };
  EXPECT_EQ(resolve_request_path(c.request, has), c.key) << "request " << c.request;
}

// Paths that match nothing end at "/index.html", including those with ".." segments, since a
// request only selects a key. The tests are named by position because test names may not contain
// slashes or percent signs: case0 is "/" and case7 is "/help-video".
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveTest,
    ::testing::Values(
        Case{"/", "/index.html"}, Case{"", "/index.html"},                  // the root
        Case{"/index.html", "/index.html"},
        Case{"/js/vlm-core.js", "/js/vlm-core.js"}, Case{"js/vlm-core.js", "/js/vlm-core.js"},  // with and without "/"
        Case{"/JS/vlm-core.js", "/index.html"}, Case{"/Index.html", "/index.html"},           // case differs: the page
        Case{"/help-video", "/help-video.html"}, Case{"/help-video/", "/help-video.html"},    // step 4
        Case{"/docs", "/docs/index.html"}, Case{"/docs/", "/docs/index.html"},                // step 5
        Case{"/a%20b.txt", "/a b.txt"}, Case{"/100%25.txt", "/100%.txt"},                     // percent-decoding
        Case{"/js%2Fvlm-core.js", "/js/vlm-core.js"},  // an encoded "/" only ever names a table key
        Case{"/nope.json", "/index.html"},             // unknown: the page
        Case{"/../../etc/passwd", "/index.html"}, Case{"/%2e%2e/%2e%2e/etc/hostname", "/index.html"},
        Case{"/packs/../index.html", "/index.html"}, Case{"/js/vlm-core.js%00", "/index.html"},
        Case{"/bad%zzescape", "/index.html"}, Case{"/packs/kelvane/manifest.json", "/packs/kelvane/manifest.json"}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

// In "%41b%2Fc", %41 becomes A and %2F becomes a slash. An escape with too few digits or a non-hex
// digit stays as it was written, and decoding does not fail.
TEST(PercentDecode, KeepsMalformedEscapes) {
  EXPECT_EQ(percent_decode("%41b%2Fc"), "Ab/c");
  EXPECT_EQ(percent_decode("50%"), "50%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%g1"), "%g1");
}

// The extension is matched without regard to case, as X.PNG shows. Only a dot in the last path
// segment counts: "/a.dir/file" has no extension and gets the same generic type as "/LICENSE".
TEST(ContentType, ByExtension) {
  EXPECT_STREQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_STREQ(content_type_for("/wasm/vlm-dsp.wasm"), "application/wasm");
  EXPECT_STREQ(content_type_for("/ir/vlm_ir_1.wav"), "audio/wav");
  EXPECT_STREQ(content_type_for("/IMAGES/X.PNG"), "image/png");
  EXPECT_STREQ(content_type_for("/apple-future-theme.css"), "text/css; charset=utf-8");
  EXPECT_STREQ(content_type_for("/packs/index.json"), "application/json");
  EXPECT_STREQ(content_type_for("/js/vlm-core.js"), "text/javascript; charset=utf-8");
  EXPECT_STREQ(content_type_for("/packs/kelvane/cover.jpg"), "image/jpeg");
  EXPECT_STREQ(content_type_for("/LICENSE"), "application/octet-stream");
  EXPECT_STREQ(content_type_for("/a.dir/file"), "application/octet-stream");
  EXPECT_TRUE(is_html_key("/help-video.html"));
  EXPECT_FALSE(is_html_key("/vlm-presets.json"));
}

TEST(SecurityPolicy, DirectiveByDirective) {
  const std::string policy = config::kSecurityPolicy;
  std::vector<std::string> directives;
  size_t start = 0;
  // Splits the policy at semicolons and strips leading spaces from each piece. A semicolon at the
  // very end would add no empty entry, because start then equals the size and the loop stops.
  while (start < policy.size()) {
    size_t end = policy.find(';', start);
    std::string d = policy.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!d.empty() && d.front() == ' ') d.erase(d.begin());
    directives.push_back(d);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const std::vector<std::string> expected = {
      "default-src 'self'",
      "script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'",
      "style-src 'self' 'unsafe-inline' https://fonts.velmora-cdn.net",
      "font-src 'self' data: https://fontfiles.velmora-cdn.net",
      "img-src 'self' data: blob:",
      "media-src 'self' blob: https://downloads.velmora-cdn.net",
      "connect-src 'self'",
      "object-src 'none'",
      "frame-src 'none'",
      "base-uri 'self'",
  };
  // The whole lists are compared, so a missing, added, changed or reordered directive fails the
  // test.
  EXPECT_EQ(directives, expected);
  // Evaluation of script text stays forbidden; no nonces or hashes are added.
  EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);
  // Browsers ignore 'unsafe-inline' in a source list that also holds a nonce or a hash, so adding
  // one would stop the inline scripts or styles that the policy allows.
  EXPECT_EQ(policy.find("nonce-"), std::string::npos);
  EXPECT_EQ(policy.find("sha256-"), std::string::npos);
}

#ifdef VLM_HAVE_EMBEDDED_TABLE
}  // namespace
}  // namespace vlm::host
// Declared at global scope, which is why the namespaces are closed and reopened around it; inside
// them the name would refer to a different object.
extern const vlm::host::EmbeddedTable kVlmEmbeddedWeb;
namespace vlm::host {
namespace {

// Reads in binary mode and through stream buffer iterators, so no whitespace is skipped. A file
// that cannot be opened gives an empty vector.
std::vector<uint8_t> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of the web root is in the table under its key and comes back byte for byte; nothing
// else is in the table.
TEST(EmbeddedTable, RoundTripOfEveryFile) {
  namespace fs = std::filesystem;
  const fs::path root = VLM_TEST_WEB_ROOT;
  // Stops here if the folder is absent, as the directory iterator below would throw.
  ASSERT_TRUE(fs::is_directory(root)) << root;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Builds the key from the path below the root with forward slashes: js/vlm-core.js becomes
    // "/js/vlm-core.js".
    std::string key = "/" + fs::relative(entry.path(), root).generic_string();
    const EmbeddedFile* f = embedded_find(kVlmEmbeddedWeb, key);
    // An assertion that ends the test, because the entry is dereferenced next.
    ASSERT_NE(f, nullptr) << key;
    auto bytes = embedded_decode(kVlmEmbeddedWeb, *f);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_TRUE(bytes.value() == read_all(entry.path())) << key;
    // The stored form may be at most 64 bytes larger than the file: a 10-byte file may take up to
    // 74.
    EXPECT_LE(f->size, f->raw_size + 64) << key;
  }
  // Each file was found above, so equal counts mean that the table has no further entries.
  EXPECT_EQ(files, kVlmEmbeddedWeb.count);
  // The loop above would also pass for an incomplete web root, so a few files are required by
  // name.
  for (const char* key : {"/index.html", "/apple-future-theme.css", "/js/vlm-storage.js", "/libs/jszip.min.js",
                          "/libs/three.min.js", "/wasm/vlm-dsp.wasm"}) {
    EXPECT_NE(embedded_find(kVlmEmbeddedWeb, key), nullptr) << key;
  }
}

TEST(EmbeddedTable, LookupIsExact) {
  // Lookup does no normalising: a missing leading slash, another case or a trailing slash finds
  // nothing. Such leniency belongs to resolve_request_path.
  EXPECT_EQ(embedded_find(kVlmEmbeddedWeb, "index.html"), nullptr);
  EXPECT_EQ(embedded_find(kVlmEmbeddedWeb, "/INDEX.HTML"), nullptr);
  EXPECT_EQ(embedded_find(kVlmEmbeddedWeb, "/index.html/"), nullptr);
  EXPECT_EQ(embedded_find(kVlmEmbeddedWeb, ""), nullptr);
  // The same kind of predicate as in the path tests, now backed by the generated table; a request
  // with a query string still gets the page.
  auto has = [](const std::string& k) { return embedded_find(kVlmEmbeddedWeb, k) != nullptr; };
  EXPECT_EQ(resolve_request_path("/?view=effects", has), "/index.html");
}
#endif

}  // namespace
}  // namespace vlm::host
