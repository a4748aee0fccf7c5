/*
 * Answers requests for the program's own URI scheme. register_on gives WebKit this object as plain
 * callback data with no destroy notify, so it must stay alive as long as requests can arrive. Each
 * request enters at on_request, and handle passes it either to the binary channel or to
 * serve_embedded, which finds, decodes and streams a built-in file. Refusals and failures detected
 * here are answered through finish_text.
 */
#include "platform/scheme_handler.h"

#include <libsoup/soup.h>

#include <vector>

#include "lib/text.h"
#include "platform/binary_channel.h"
#include "platform/embedded.h"
#include "platform/guard.h"
#include "platform/host_app.h"

namespace vlm::host {

void SchemeHandler::register_on(WebKitWebContext* web_context) {
  const std::string& scheme = app_.context().scheme;
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void SchemeHandler::on_request(WebKitURISchemeRequest* request, gpointer data) {
  // The second callback answers with a 500, so a request whose handling throws is not left without
  // a reply.
  guarded("scheme request", [&] { static_cast<SchemeHandler*>(data)->handle(request); },
          [&](const std::string& why) { finish_text(request, 500, why); });
}

void SchemeHandler::handle(WebKitURISchemeRequest* request) {
  const char* path_c = webkit_uri_scheme_request_get_path(request);
  std::string path = path_c ? path_c : "/";
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (starts_with(path, "/ipc/")) {
    const std::string& origin = app_.context().origin;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    HostWindow* window = view ? app_.find_by_view(view) : nullptr;
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    // Only our own windows showing our own page reach the host's files.
    if (!window || !page || !starts_with(page, origin + "/") || !starts_with(uri, origin + "/")) {
      return finish_text(request, 403, "request refused");
    }
    // Drops the five characters of "/ipc/", so "/ipc/a/b" is passed on as "a/b".
    return binary_.handle(window, request, path.substr(5));
  }
  serve_embedded(request, path);
}

void SchemeHandler::serve_embedded(WebKitURISchemeRequest* request, const std::string& path) {
  const EmbeddedTable& table = *app_.context().embedded;
  std::string key = resolve_request_path(path, [&](const std::string& k) { return embedded_find(table, k) != nullptr; });
  const EmbeddedFile* file = embedded_find(table, key);
  if (!file) return finish_text(request, 404, "not found");
  auto bytes = embedded_decode(table, *file);
  if (!bytes.ok()) return finish_text(request, 500, bytes.error());
  // The bytes move to the heap because the stream may be read after this method has returned; the
  // GBytes deleter frees them when its last reference goes.
  auto* owned = new std::vector<uint8_t>(std::move(bytes).value());
  size_t size = owned->size();
  app_.record_served(path, key, size);
  GBytes* gbytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  // The stream holds its own reference to the bytes, so this one can go.
  g_bytes_unref(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, content_type_for(key));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
  soup_message_headers_replace(headers, "Content-Type", content_type_for(key));
  if (is_html_key(key)) {
    soup_message_headers_append(headers, "Content-Security-Policy", app_.context().security_policy.c_str());
  }
  // The response takes ownership of the headers, which is why they are not released here as the
  // response and the stream are.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace vlm::host
