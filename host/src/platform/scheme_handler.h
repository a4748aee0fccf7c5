// The program's own scheme ("vlm://app/…"), registered secure and CORS-enabled: embedded web files
// (brotli-compressed in the binary, the page's security policy on HTML), and below /ipc/ the binary
// channel, which only the program's own windows showing its own page may reach.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace vlm::host {

class HostApp;
class BinaryChannel;

class SchemeHandler {
 public:
  SchemeHandler(HostApp& app, BinaryChannel& binary) : app_(app), binary_(binary) {}
  SchemeHandler(const SchemeHandler&) = delete;
  SchemeHandler& operator=(const SchemeHandler&) = delete;

  void register_on(WebKitWebContext* web_context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer data);
  void handle(WebKitURISchemeRequest* request);
  void serve_embedded(WebKitURISchemeRequest* request, const std::string& path);

  HostApp& app_;
  BinaryChannel& binary_;
};

}  // namespace vlm::host
