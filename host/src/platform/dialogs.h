// Native dialogs: the file chooser (open file or folder, save), the page's plain alert and confirm,
// and the host's own notices and questions (for a window whose page cannot show one).
//
// Test-only: when VLM_TEST_DIALOG_ANSWERS (a JSON array) or the test channel supplies answers, no
// dialog is shown; each request takes the next answer in order (a path, an array of paths or null for
// a chooser, true or false for a confirm or a question) and is recorded. Alerts and notices are
// recorded and never wait. With test answers enabled and the queue empty, a request is answered as
// cancelled.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/result.h"

namespace vlm::host {

using Json = nlohmann::json;

class Dialogs {
 public:
  Dialogs();

  bool test_mode() const { return test_mode_; }
  void enable_test_mode() { test_mode_ = true; }
  void push_answers(const Json& answers);
  const Json& log() const { return log_; }

  // Resolves a path, an array of paths (multiple) or null when cancelled.
  void open(GtkWindow* parent, const Json& options, std::function<void(Result<Json>)> done);
  void save(GtkWindow* parent, const Json& options, std::function<void(Result<Json>)> done);

  // The page's alert (shown, never waited for) and confirm; returns TRUE for WebKit's script-dialog.
  // `allowed` says whether the calling window holds a permission (the dialog service's message for
  // an alert, its confirm for a confirm); without it the dialog is refused.
  gboolean script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog,
                         const std::function<bool(const char* permission)>& allowed);

  // The host's own notice: shown, never waited for. The text is plain, never markup.
  void notice(GtkWindow* parent, const std::string& text);
  // The host's own question with two buttons; `done` gets true for `accept`. Closing the dialog
  // any other way answers false.
  void ask(GtkWindow* parent, const std::string& text, const std::string& accept, const std::string& decline,
           std::function<void(bool)> done);

 private:
  bool take_answer(Json& answer);
  void record(const std::string& kind, Json details);

  bool test_mode_ = false;
  std::deque<Json> answers_;
  Json log_ = Json::array();
};

}  // namespace vlm::host
