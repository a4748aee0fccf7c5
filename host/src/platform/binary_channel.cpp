/*
 * Moves file bytes between page and disk as WebKit scheme requests. A read streams straight from
 * the opened descriptor, while a decode runs on a worker thread and posts its answer back to the
 * main loop. A write is a chain of requests joined by a transfer id: begin checks permission and
 * path and opens the writer, parts are appended in strict order through PartReader, and commit or
 * abort takes the transfer out of the shared map. Later requests must come from the window that
 * began the write. The map and its busy flags are used on the main loop only, so they have no
 * lock.
 */
#include "platform/binary_channel.h"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "lib/sound_decode.h"
#include "platform/capability.h"
#include "platform/guard.h"
#include "platform/host_app.h"
#include "platform/main_loop.h"

namespace vlm::host {
namespace {

// Upper bound of one read from a request body. A 4 MB part therefore takes at least four reads,
// plus the empty one that marks its end.
constexpr gsize kReadChunk = 1024 * 1024;

// Gives the reason phrase for the status line. Codes without a case of their own, such as the 500
// used below, read "Error".
const char* status_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    default: return "Error";
  }
}

// Builds a fresh header set, so the content type has to be given here as well as on the response.
// "no-store" keeps the web view from answering a later read with a cached copy of a file that has
// changed since. The response takes ownership of the headers, which is why they are not released
// here.
void set_headers(WebKitURISchemeResponse* response, const char* content_type, goffset length) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "Content-Type", content_type);
  soup_message_headers_set_content_length(headers, length);
  webkit_uri_scheme_response_set_http_headers(response, headers);
}

// The query of the request's address as a map (percent-decoded).
std::map<std::string, std::string> query_of(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  // The query stays percent-encoded until it has been split at "&". With "path=a%26b" the split
  // sees one parameter and decodes it to "a&b"; decoding first would cut the path in two. An
  // address that cannot be parsed gives an empty map, so callers see missing parameters.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (!uri) return out;
  const char* query = g_uri_get_query(uri);
  if (query) {
    GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (params) {
      GHashTableIter it;
      gpointer k, v;
      g_hash_table_iter_init(&it, params);
      while (g_hash_table_iter_next(&it, &k, &v)) out[static_cast<char*>(k)] = static_cast<char*>(v);
      g_hash_table_unref(params);
    }
  }
  g_uri_unref(uri);
  return out;
}

// Accepts a value only when the whole text is a decimal number that fits: "12x" stops at the x,
// and a number too large sets errno. A leading minus is refused separately because strtoull would
// turn "-1" into 18446744073709551615. On failure `out` keeps its old value.
bool parse_u64(const std::map<std::string, std::string>& q, const char* key, uint64_t& out) {
  auto it = q.find(key);
  if (it == q.end() || it->second.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(it->second.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || it->second[0] == '-') return false;
  out = v;
  return true;
}

// Capability and scope for one file operation of this window: the path the operation acts on
// (see FsScope::checked), or the refusal text.
Result<std::string> check_fs(HostApp& app, HostWindow* window, const char* permission,
                             const std::string& path) {
  // The capability is tested before the path, so a window without the permission learns nothing
  // about whether the path lies in the scope.
  if (!capability_allows(window->label, permission)) {
    return Error{std::string(permission) + " not allowed for window `" + window->label + "`"};
  }
  return app.scope().checked(path);
}

// A refusal by the scope's guard answers like one by its check.
int refusal_status(const std::string& error) { return error.rfind("path not allowed: ", 0) == 0 ? 403 : 400; }

}  // namespace

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text, const char* content_type) {
  // g_bytes_new copies the text, so the caller's string may go as soon as this returns. References
  // the caller holds on the request are not touched; whoever took one still has to drop it.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), status_reason(status));
  webkit_uri_scheme_response_set_content_type(response, content_type);
  set_headers(response, content_type, static_cast<goffset>(text.size()));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Routes by action and method. Numbers are parsed here, so the write methods below receive valid
// ones, and a request that fails here leaves its transfer as it was.
void BinaryChannel::handle(HostWindow* window, WebKitURISchemeRequest* request, const std::string& action) {
  const char* method_c = webkit_uri_scheme_request_get_http_method(request);
  std::string method = method_c ? method_c : "GET";
  auto q = query_of(request);
  auto path = q.count("path") ? q["path"] : std::string();
  if (action == "read" && method == "GET") return read(window, request, path);
  if (action == "decode" && method == "GET") return decode(window, request, path);
  if (method != "POST") return finish_text(request, 400, "unknown request");
  uint64_t id = 0, size = 0, offset = 0;
  if (action == "write/begin") {
    // A missing size means a write of unknown length, while a size that is present but unreadable
    // is an error. The two must not be confused, since an unsized write skips the limit check on
    // its parts.
    const bool sized = q.count("size") > 0;
    if (sized && !parse_u64(q, "size", size)) return finish_text(request, 400, "write: bad size");
    return write_begin(window, request, path, sized, size);
  }
  if (!parse_u64(q, "id", id)) return finish_text(request, 400, "write: missing transfer id");
  if (action == "write/part") {
    if (!parse_u64(q, "offset", offset) || !parse_u64(q, "size", size)) {
      return finish_text(request, 400, "write: missing offset or size");
    }
    return write_part(window, request, id, offset, size);
  }
  if (action == "write/commit") {
    if (!parse_u64(q, "size", size)) return finish_text(request, 400, "write: missing size");
    return write_end(window, request, id, true, size);
  }
  if (action == "write/abort") return write_end(window, request, id, false, 0);
  finish_text(request, 400, "unknown request");
}

void BinaryChannel::read(HostWindow* window, WebKitURISchemeRequest* request, const std::string& asked) {
  auto checked = check_fs(app_, window, perm::kFsReadFile, asked);
  if (!checked.ok()) return finish_text(request, 403, checked.error());
  auto opened = open_for_reading(checked.value(), app_.scope().guard());
  if (!opened.ok()) return finish_text(request, refusal_status(opened.error()), opened.error());
  struct stat st {};
  // The size is taken from the open descriptor, not from the path, so the announced length belongs
  // to the very file being streamed even if the path is replaced meanwhile.
  if (::fstat(opened.value().get(), &st) != 0) {
    return finish_text(request, 400, "cannot read " + checked.value() + ": " + std::strerror(errno));
  }
  // release() gives up the descriptor and TRUE makes the stream close it, so it has one owner
  // throughout. The response keeps its own reference to the stream, so the unrefs below drop only
  // ours.
  GInputStream* stream = g_unix_input_stream_new(opened.value().release(), TRUE);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(st.st_size));
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  set_headers(response, "application/octet-stream", static_cast<goffset>(st.st_size));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

namespace {
void finish_decode(WebKitURISchemeRequest* request, Result<std::vector<uint8_t>> result) {
  if (!result.ok()) return finish_text(request, 400, result.error());
  // The vector moves to the heap and the GBytes points into it, which spares a second copy of the
  // audio. The free function deletes the vector once the last reference to the bytes is gone,
  // which may be long after this returns.
  auto* bytes_vec = new std::vector<uint8_t>(std::move(result).value());
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_vec->data(), bytes_vec->size(), [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
      bytes_vec);
  gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, "audio/wav");
  set_headers(response, "audio/wav", size);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}
}  // namespace

void BinaryChannel::decode(HostWindow* window, WebKitURISchemeRequest* request, const std::string& asked) {
  auto checked = check_fs(app_, window, perm::kFsReadFile, asked);
  if (!checked.ok()) return finish_text(request, 403, checked.error());
  // Opened here, where the scope is checked; the worker decodes what was opened.
  auto opened = open_for_reading(checked.value(), app_.scope().guard());
  if (!opened.ok()) return finish_text(request, refusal_status(opened.error()), opened.error());
  const std::string path = checked.value();
  // Keeps the request alive while the worker runs. The matching unref is in the main-loop reply,
  // after either answer.
  g_object_ref(request);
  // The closure holds only the request, the path and the opened file, neither the channel nor the
  // window, so a decode may outlast both.
  std::thread([request, path, file = std::move(opened).value()] {
    // A worker's exception would end the program as surely as one in a GLib callback.
    auto result = std::make_shared<Result<std::vector<uint8_t>>>(Error{""});
    guarded("decode", [&] { *result = decode_to_float_wav(file.get(), path); },
            [&](const std::string& why) { *result = Error{"cannot decode " + path + ": " + why}; });
    // WebKit requests may be answered only on the main thread, so the worker just hands the result
    // over.
    run_on_main("decode reply", [request, result] {
      guarded("decode reply", [&] { finish_decode(request, std::move(*result)); },
              [&](const std::string& why) { finish_text(request, 500, why); });
      g_object_unref(request);
    });
  }).detach();
}

void BinaryChannel::write_begin(HostWindow* window, WebKitURISchemeRequest* request, const std::string& asked,
                                bool sized, uint64_t size) {
  auto checked = check_fs(app_, window, perm::kFsWriteFile, asked);
  if (!checked.ok()) return finish_text(request, 403, checked.error());
  const std::string& path = checked.value();
  auto t = std::make_unique<Transfer>();
  t->label = window->label;
  t->path = path;
  t->size = size;
  t->sized = sized;
  // The transfer enters the map only after its writer has opened. A failed open uses up no id and
  // leaves nothing to clean up.
  if (auto opened = t->writer.open(path, app_.scope().guard()); !opened.ok()) {
    return finish_text(request, refusal_status(opened.error()), opened.error());
  }
  uint64_t id = next_id_++;
  transfers_[id] = std::move(t);
  finish_text(request, 200, "{\"id\":" + std::to_string(id) + "}", "application/json");
}

// Reads one part's body from WebKit's stream in 1 MB steps on the main loop and appends it.
struct PartReader {
  BinaryChannel* channel;
  // The reader keeps the id, not a Transfer pointer, and looks it up at each step, so a transfer
  // that has left the map is noticed instead of used.
  uint64_t id;
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  // Size announced for this part alone, not for the whole file.
  uint64_t expected;
  uint64_t received = 0;
  std::string error;

  // Only one read is outstanding at a time; on_read calls this again after the chunk has been
  // appended, so chunks stay in order and memory use stays near one chunk.
  static void start(PartReader* r) {
    g_input_stream_read_bytes_async(r->stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr, on_read, r);
  }

  static void on_read(GObject* source, GAsyncResult* res, gpointer data) {
    auto* r = static_cast<PartReader*>(data);
    // An exception in take() counts as the end of the part: the fallback is false and the error
    // text is set, so finish() below drops the transfer.
    bool more = guarded("write part", false, [&] { return r->take(G_INPUT_STREAM(source), res); },
                        [&](const std::string& why) { r->error = "write: " + why; });
    if (more) return start(r);
    guarded("write part", [&] { r->finish(r->transfer()); });
  }

  BinaryChannel::Transfer* transfer() {
    auto it = channel->transfers_.find(id);
    return it == channel->transfers_.end() ? nullptr : it->second.get();
  }

  // Appends the next chunk; false when the part has ended (read to the end, or an error was set).
  bool take(GInputStream* source, GAsyncResult* res) {
    GError* err = nullptr;
    // Returns null on failure, but an empty block at the end of the body; the two are handled
    // separately below.
    GBytes* bytes = g_input_stream_read_bytes_finish(source, res, &err);
    BinaryChannel::Transfer* t = transfer();
    if (!bytes) {
      error = std::string("write: reading the request failed: ") + (err ? err->message : "unknown");
      if (err) g_error_free(err);
      return false;
    }
    gsize n = 0;
    const void* p = g_bytes_get_data(bytes, &n);
    if (n == 0) {
      g_bytes_unref(bytes);
      if (received != expected) {
        error = "write: part of " + std::to_string(received) + " bytes, expected " + std::to_string(expected);
      }
      return false;
    }
    if (!t) {
      g_bytes_unref(bytes);
      error = "write: transfer was dropped";
      return false;
    }
    // Counted before appending, so a chunk that exceeds the announced size never reaches the
    // writer. With 10 bytes expected and 8 received, a chunk of 4 makes 12 and ends the part.
    received += n;
    if (received > expected) {
      g_bytes_unref(bytes);
      error = "write: part larger than announced";
      return false;
    }
    // `p` points into `bytes`, so the block is released only after the append.
    auto appended = t->writer.append(static_cast<const uint8_t*>(p), n);
    g_bytes_unref(bytes);
    if (!appended.ok()) {
      error = appended.error();
      return false;
    }
    return true;
  }

  // Runs once per reader, as its last step. Busy is cleared first so that the next part or the
  // commit can follow the answer. After the erase `t` dangles and is not used again.
  void finish(BinaryChannel::Transfer* t) {
    if (t) t->busy = false;
    if (!error.empty()) {
      // A broken part ends the transfer: the target keeps its old content.
      if (t) {
        t->writer.abort();
        channel->transfers_.erase(id);
      }
      finish_text(request, 400, error);
    } else if (channel->hold_part(id, request)) {
      request = nullptr;  // kept, unanswered, by the test hook
    } else {
      finish_text(request, 200, "{}", "application/json");
    }
    // Drops the references to the body and the request that write_part handed over. A held request
    // keeps its reference until the channel's destructor.
    g_object_unref(stream);
    if (request) g_object_unref(request);
    delete this;
  }
};

void BinaryChannel::write_part(HostWindow* window, WebKitURISchemeRequest* request, uint64_t id, uint64_t offset,
                               uint64_t size) {
  auto it = transfers_.find(id);
  // An id that belongs to another window gets the same answer as an unknown one, so a window can
  // neither use nor detect foreign transfers.
  if (it == transfers_.end() || it->second->label != window->label) {
    return finish_text(request, 404, "write: unknown transfer");
  }
  Transfer& t = *it->second;
  // Tested before the offset, because an overlapping request must be turned away without harming
  // the part still arriving. The failures below drop the whole transfer instead.
  if (t.busy) return finish_text(request, 409, "write: parts must be sent one after the other");
  // Each part must begin exactly where the last one ended: after a first part of 4194304 bytes,
  // only offset 4194304 is accepted. A sized write also may not pass its total.
  if (offset != t.writer.bytes_written() || (t.sized && offset + size > t.size)) {
    t.writer.abort();
    transfers_.erase(it);
    return finish_text(request, 400, "write: part out of order");
  }
  // The count is compared before it is raised, so the first part sees 0 and passes, and the second
  // sees 1 and can be refused.
  if (t.parts++ > 0 && ends_with(t.path, refuse_suffix_)) {
    t.writer.abort();
    transfers_.erase(it);
    return finish_text(request, 500, "write: refused by the test channel");
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    if (size == 0) return finish_text(request, 200, "{}", "application/json");
    t.writer.abort();
    transfers_.erase(it);
    return finish_text(request, 400, "write: part without a body");
  }
  // From here until PartReader::finish the transfer is locked against further parts, commit, abort
  // and forget_window.
  t.busy = true;
  auto* r = new PartReader{this, id, static_cast<WebKitURISchemeRequest*>(g_object_ref(request)), body, size, 0, {}};
  PartReader::start(r);
}

void BinaryChannel::write_end(HostWindow* window, WebKitURISchemeRequest* request, uint64_t id, bool commit,
                              uint64_t size) {
  auto it = transfers_.find(id);
  if (it == transfers_.end() || it->second->label != window->label) {
    return finish_text(request, 404, "write: unknown transfer");
  }
  // Taken out of the map up front, so every ending below, good or bad, also destroys the transfer.
  // Only the busy case puts it back under the same id.
  std::unique_ptr<Transfer> t = std::move(it->second);
  transfers_.erase(it);
  if (t->busy) {
    // The part reader still holds it; put it back and refuse.
    transfers_[id] = std::move(t);
    return finish_text(request, 409, "write: a part is still arriving");
  }
  if (!commit) {
    t->writer.abort();
    return finish_text(request, 200, "{}", "application/json");
  }
  // A sized write must match the total given at the start. For an unsized one `expected` is the
  // commit's own size, so only the count of bytes written can fail the test below.
  const uint64_t expected = t->sized ? t->size : size;
  if (size != expected || t->writer.bytes_written() != expected) {
    t->writer.abort();
    return finish_text(request, 400, "write: incomplete (" + std::to_string(t->writer.bytes_written()) + " of " +
                                         std::to_string(expected) + " bytes)");
  }
  auto committed = t->writer.commit();
  if (!committed.ok()) return finish_text(request, 400, committed.error());
  finish_text(request, 200, "{}", "application/json");
}

bool BinaryChannel::ends_with(const std::string& path, const std::string& suffix) {
  // The length test must precede the subtraction, which would wrap around for a path shorter than
  // the suffix.
  return !suffix.empty() && path.size() >= suffix.size() &&
         path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// On true, the reader's reference to the request passes to held_, and the caller must neither
// answer nor release it.
bool BinaryChannel::hold_part(uint64_t id, WebKitURISchemeRequest* request) {
  auto it = transfers_.find(id);
  if (it == transfers_.end() || !ends_with(it->second->path, hold_suffix_)) return false;
  held_.emplace_back(id, request);
  return true;
}

std::vector<BinaryChannel::HeldWrite> BinaryChannel::held_writes() const {
  std::vector<HeldWrite> out;
  for (const auto& [id, request] : held_) {
    auto it = transfers_.find(id);
    // A held part can outlive its transfer, for example after its window was forgotten; such
    // entries are left out.
    if (it == transfers_.end()) continue;
    const Transfer& t = *it->second;
    out.push_back(HeldWrite{t.path, t.writer.temp_path(), t.writer.bytes_written()});
  }
  return out;
}

// Answers the held requests at last and drops the references they kept.
BinaryChannel::~BinaryChannel() {
  for (auto& [id, request] : held_) {
    finish_text(request, 500, "write: held by the test channel");
    g_object_unref(request);
  }
}

void BinaryChannel::forget_window(const std::string& label) {
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    // A busy transfer is passed over because a PartReader is still working on it. erase() returns
    // the next entry, so the iterator is advanced by hand only when an entry stays.
    if (it->second->label == label && !it->second->busy) {
      it->second->writer.abort();
      it = transfers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vlm::host
