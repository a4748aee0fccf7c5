// The host half of the script bridge (the page half is bridge.js, injected at document start).
// The page posts {kind, name, args} to the reply-capable message handler "vlm": "invoke" runs one of
// the program's commands (CommandTable), "service" one of the layer's host services (ServiceTable).
// The answer is the JSON text of the result, or an error message that rejects the page's promise.
// Messages that arrive before setup has finished wait in order; messages from any document but the
// program's own page are refused.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/command_table.h"
#include "platform/service_table.h"

namespace vlm::host {

using Json = nlohmann::json;

class HostApp;
struct HostWindow;

class Bridge {
 public:
  Bridge(HostApp& app, CommandTable commands, ServiceTable services)
      : app_(app), commands_(std::move(commands)), services_(std::move(services)) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Injects the page half and the window's label, and takes the window's messages.
  void attach(HostWindow& window);
  // Before the window's content manager goes.
  void detach(HostWindow& window);

  // Setup has finished: messages queued until now are handled.
  void mark_setup_done();
  // The messages waiting for setup, oldest first: {window, kind, name} each (for the test channel).
  Json queued() const;

 private:
  struct Pending {
    WebKitUserContentManager* content;
    std::string text;
    WebKitScriptMessageReply* reply;
  };

  static gboolean on_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
  void receive(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply);
  void handle(HostWindow* window, const std::string& text, WebKitScriptMessageReply* reply);

  HostApp& app_;
  CommandTable commands_;
  ServiceTable services_;
  bool setup_done_ = false;
  std::deque<Pending> pending_;
};

}  // namespace vlm::host
