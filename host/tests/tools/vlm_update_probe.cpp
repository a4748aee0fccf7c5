// Test-only driver of the updater's pieces, for the update benchmark. Keys and signatures are given
// as minisign's files; the probe turns them into the settings' Base64 form itself.
//
//   vlm_update_probe verify FILE KEY.pub FILE.minisig VERSION
//       the signature check alone:                 verify SECONDS
//   vlm_update_probe update URL KEY.pub FILE.minisig VERSION INSTALL_DIR WORK_DIR
//       download into WORK_DIR, verify, install:   download SECONDS BYTES / verify SECONDS / install SECONDS
// Exit status 0 on success; the error on stderr otherwise.
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "update/minisign_verify.h"
#include "update/update_download.h"
#include "update/update_install.h"

namespace {

using namespace vlm::host;
using Clock = std::chrono::steady_clock;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  return 1;
}

int verify(const std::string& file, const std::string& pub, const std::string& sig_file,
           const std::string& version) {
  auto key = parse_public_key_setting(base64(read_file(pub)));
  if (!key.ok()) return fail(key.error());
  auto sig = parse_signature_setting(base64(read_file(sig_file)));
  if (!sig.ok()) return fail(sig.error());
  const auto t = Clock::now();
  auto r = verify_file(file, key.value(), sig.value(), version);
  const double s = seconds_since(t);
  if (!r.ok()) return fail(r.error());
  std::printf("verify %.6f\n", s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return fail("libsodium failed to start");
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "verify" && argc == 6) return verify(argv[2], argv[3], argv[4], argv[5]);
  if (mode == "update" && argc == 8) {
    const std::string dest = std::string(argv[7]) + "/release.tar.gz";
    uint64_t bytes = 0;
    DownloadEvents ev;
    ev.chunk = [&bytes](uint64_t n) { bytes += n; };
    auto t = Clock::now();
    auto got = download_to_file(argv[2], dest, /*allow_loopback_http=*/true, ev);
    if (!got.ok()) return fail(got.error());
    std::printf("download %.6f %llu\n", seconds_since(t), static_cast<unsigned long long>(bytes));
    std::fflush(stdout);
    if (int rc = verify(dest, argv[3], argv[4], argv[5]); rc != 0) return rc;
    t = Clock::now();
    auto installed = install_archive(dest, argv[6]);
    if (!installed.ok()) return fail(installed.error());
    std::printf("install %.6f\n", seconds_since(t));
    return 0;
  }
  return fail(
      "usage: vlm_update_probe verify FILE KEY.pub FILE.minisig VERSION | update URL KEY.pub FILE.minisig "
      "VERSION INSTALL_DIR WORK_DIR");
}
