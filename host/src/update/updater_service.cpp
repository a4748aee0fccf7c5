#include "update/updater_service.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "platform/guard.h"
#include "platform/host_app.h"
#include "platform/main_loop.h"
#include "update/minisign_verify.h"
#include "update/release_manifest.h"
#include "update/update_download.h"
#include "update/update_install.h"
#include "update/version_order.h"

namespace vlm::host {
namespace {

constexpr size_t kManifestCap = 1024 * 1024;
// Progress blocks are merged so a fast download sends at most one event per this interval.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// Main thread only, except the fixed fields, which workers copy before they start.
struct UpdaterState {
  UpdateSettings settings;
  std::string version;  // the installed version (the running one until an update is installed)
  std::string install_dir;
  std::optional<ReleaseManifest> offered;  // what the last check answered
  bool installing = false;
};

// Events of one downloadAndInstall call, to the calling window (while it is open). The worker only
// adds to the byte count; the main loop sends the merged count at most every kProgressInterval (also
// while the transfer stalls) and everything else in order, counting what it sent so the page can
// tell when it has them all.
class ProgressSender : public std::enable_shared_from_this<ProgressSender> {
 public:
  ProgressSender(HostApp* app, std::string label) : app_(app), label_(std::move(label)) {}

  // Worker thread.
  void started(std::optional<uint64_t> length) {
    Json data = Json::object();
    if (length) data["contentLength"] = *length;
    auto self = shared_from_this();
    run_on_main("updater progress", [self, data = std::move(data)] {
      self->send("Started", data);
      self->start_timer();
    });
  }
  void chunk(uint64_t bytes) { pending_ += bytes; }
  void finished() {
    auto self = shared_from_this();
    run_on_main("updater progress", [self] {
      self->drain();
      self->send("Finished", Json::object());
    });
  }

  // Main thread: the last bytes go out, the timer ends; the number of events sent.
  int stop() {
    drain();
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
    return sent_;
  }

 private:
  void send(const char* event, const Json& data) {
    ++sent_;
    if (HostWindow* w = app_->find_by_label(label_)) {
      app_->emit_to(w, kUpdaterProgressEvent, Json{{"event", event}, {"data", data}});
    }
  }

  void drain() {
    uint64_t bytes = pending_.exchange(0);
    if (bytes > 0) send("Progress", Json{{"chunkLength", bytes}});
  }

  void start_timer() {
    if (timer_ != 0) return;
    auto* keep = new std::shared_ptr<ProgressSender>(shared_from_this());
    timer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kProgressInterval.count()),
        [](gpointer data) -> gboolean {
          guarded("updater progress",
                  [data] { (*static_cast<std::shared_ptr<ProgressSender>*>(data))->drain(); });
          return G_SOURCE_CONTINUE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<ProgressSender>*>(data); });
  }

  HostApp* app_;
  std::string label_;
  std::atomic<uint64_t> pending_{0};
  int sent_ = 0;     // main thread
  guint timer_ = 0;  // main thread
};

// A private folder for the download (mkdtemp: mode 0700), removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    GError* err = nullptr;
    gchar* made = g_dir_make_tmp("velmora-update-XXXXXX", &err);
    if (made) path_ = made;
    g_free(made);
    if (err) g_error_free(err);
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The offered release, or none when the manifest's version is not strictly above the running one.
Result<std::optional<ReleaseManifest>> check_now(const UpdateSettings& settings, const std::string& running) {
  auto text = fetch_text(settings.endpoint, settings.allow_loopback_http, kManifestCap);
  if (!text.ok()) return Error{"update check failed: " + text.error()};
  auto manifest = parse_manifest(text.value(), platform_key());
  if (!manifest.ok()) return Error{"update manifest: " + manifest.error()};
  // An equal, older or unreadable version is no update (a downgrade is never offered).
  auto order = compare_versions(manifest.value().version, running);
  if (!order || *order <= 0) return std::optional<ReleaseManifest>();
  return std::optional<ReleaseManifest>(manifest.value());
}

Json describe_offer(const ReleaseManifest& m, const std::string& running) {
  return Json{{"version", m.version},
              {"currentVersion", running},
              {"rawJson", m.raw_json},
              {"notes", m.notes},
              {"pubDate", m.pub_date}};
}

Result<void> download_verify_install(const UpdateSettings& settings, const ReleaseManifest& m,
                                     const std::string& install_dir, ProgressSender& progress) {
  auto key = parse_public_key_setting(settings.pubkey);
  if (!key.ok()) return Error{"update key: " + key.error()};
  auto sig = parse_signature_setting(m.signature);
  if (!sig.ok()) return Error{"update signature: " + sig.error()};
  if (!update_address_allowed(m.url, settings.allow_loopback_http))
    return Error{"update address not allowed"};
  TempFolder temp;
  if (temp.path().empty()) return Error{"cannot make a folder for the download"};
  const std::string archive = temp.path() + "/update.tar.gz";
  DownloadEvents events;
  events.started = [&](std::optional<uint64_t> length) { progress.started(length); };
  events.chunk = [&](uint64_t bytes) { progress.chunk(bytes); };
  auto fetched = download_to_file(m.url, archive, settings.allow_loopback_http, events);
  if (!fetched.ok()) return Error{"download failed: " + fetched.error()};
  progress.finished();
  // Verified against the manifest's version: a signed older archive cannot pass as this one.
  auto verified = verify_file(archive, key.value(), sig.value(), m.version);
  if (!verified.ok()) return Error{"verification failed: " + verified.error()};
  auto installed = install_archive(archive, install_dir);
  if (!installed.ok()) return Error{"install failed: " + installed.error()};
  return {};
}

void updater_check(const std::shared_ptr<UpdaterState>& state, ServiceReply reply) {
  UpdateSettings settings = state->settings;
  std::string running = state->version;
  std::thread([state, settings, running, reply] {
    Result<std::optional<ReleaseManifest>> found = Error{"update check failed"};
    // Nothing thrown may leave the thread (that would end the program): it becomes the error.
    guarded(
        "updater check", [&] { found = check_now(settings, running); },
        [&](const std::string& why) { found = Error{"update check failed: " + why}; });
    run_on_main("updater check", [state, found = std::move(found), running, reply] {
      if (!found.ok()) {
        state->offered.reset();
        g_warning("%s", found.error().c_str());
        return reply(Error{found.error()});
      }
      state->offered = found.value();
      reply(state->offered ? describe_offer(*state->offered, running) : Json(nullptr));
    });
  }).detach();
}

void updater_download_and_install(const std::shared_ptr<UpdaterState>& state, ServiceContext& ctx,
                                  ServiceReply reply) {
  if (state->installing) return reply(Error{"an update is already being installed"});
  if (!state->offered) return reply(Error{"no update offered: check for updates first"});
  state->installing = true;
  auto progress = std::make_shared<ProgressSender>(ctx.app, ctx.window_label);
  std::thread([state, settings = state->settings, m = *state->offered, dir = state->install_dir, progress,
               reply] {
    Result<void> done = Error{"update failed"};
    guarded(
        "updater install", [&] { done = download_verify_install(settings, m, dir, *progress); },
        [&](const std::string& why) { done = Error{"update failed: " + why}; });
    run_on_main("updater install", [state, done = std::move(done), progress, version = m.version, reply] {
      state->installing = false;
      Json answer{{"events", progress->stop()}};
      if (done.ok()) {
        // What is on disk now: a later check offers only something newer than it.
        state->version = version;
        state->offered.reset();
      } else {
        g_warning("update: %s", done.error().c_str());
        answer["error"] = done.error();
      }
      reply(answer);
    });
  }).detach();
}

}  // namespace

void register_updater_services(ServiceTable& table, const UpdateSettings& settings,
                               const std::string& version, const std::string& install_dir) {
  auto state = std::make_shared<UpdaterState>();
  state->settings = settings;
  state->version = version;
  state->install_dir = install_dir;
  table.add_deferred(
      "updater.check", table.permission_of("updater.check"),
      [state](const ServiceArgs&, ServiceContext&, ServiceReply reply) { updater_check(state, reply); });
  table.add_deferred("updater.downloadAndInstall", table.permission_of("updater.downloadAndInstall"),
                     [state](const ServiceArgs&, ServiceContext& ctx, ServiceReply reply) {
                       updater_download_and_install(state, ctx, reply);
                     });
}

}  // namespace vlm::host
