/*
 * Shows file choosers, page alerts and confirms, notices and two-button questions through GTK, or
 * plays them without any window in test mode. On the real path the call returns once the dialog is
 * showing, and a response handler later delivers the result, with a small heap job carrying what
 * it needs. In test mode, dialogs that need an answer take the next one from a shared queue, and
 * each dialog played is added to a log. File results reach the caller through its done callback,
 * while a page's confirm is answered on the WebKit dialog itself.
 */
#include "platform/dialogs.h"

#include <cstdlib>
#include <memory>

#include "platform/capability.h"
#include "platform/guard.h"

namespace vlm::host {
namespace {

// A missing key, a value of another type and options that are not an object all give "", so
// callers need only one test for emptiness.
std::string str_opt(const Json& o, const char* key) {
  if (!o.is_object()) return "";
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

// Only a JSON true counts: 1 or "true" reads as false.
bool bool_opt(const Json& o, const char* key) {
  if (!o.is_object()) return false;
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// Filters: [{name, extensions: ["wav", "flac"]}]; each extension matches in either letter case.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  // The contains test has to come before the [] access, because indexing a const Json with a
  // missing key is undefined behaviour.
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return;
  for (const auto& f : options["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = str_opt(f, "name");
    gtk_file_filter_set_name(filter, name.empty() ? "Files" : name.c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& ext : f["extensions"]) {
        if (!ext.is_string()) continue;
        std::string e = ext.get<std::string>();
        // Handled apart because the general rule below would turn it into "*.*", which misses
        // names without a dot.
        if (e == "*") {
          gtk_file_filter_add_pattern(filter, "*");
          continue;
        }
        // Extensions come without the dot: "wav" adds "*.wav" and "*.WAV". The ASCII functions
        // ignore the locale, and both return new strings that must be freed here.
        gchar* lo = g_ascii_strdown(e.c_str(), -1);
        gchar* up = g_ascii_strup(e.c_str(), -1);
        std::string p1 = std::string("*.") + lo;
        std::string p2 = std::string("*.") + up;
        gtk_file_filter_add_pattern(filter, p1.c_str());
        gtk_file_filter_add_pattern(filter, p2.c_str());
        g_free(lo);
        g_free(up);
      }
    }
    // The chooser takes over the filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// An existing absolute folder is simply opened. For another absolute path, "/music/a.wav" opens
// /music if that folder exists and, when saving, suggests "a.wav". A relative path serves only as
// the suggested name when saving and is ignored when opening.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return;
  if (g_path_is_absolute(path.c_str())) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
      return;
    }
    gchar* dir = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
    if (saving) gtk_file_chooser_set_current_name(chooser, base);
    g_free(dir);
    g_free(base);
    return;
  }
  if (saving) gtk_file_chooser_set_current_name(chooser, path.c_str());
}

// Lives from run_chooser until the response handler, which deletes it and drops the reference held
// in native.
struct ChooserJob {
  GtkFileChooserNative* native = nullptr;
  bool multiple = false;
  std::function<void(Result<Json>)> done;
};

// Takes ownership of the job, so it must run only once per chooser. The flag answered is set
// before done is called: if done itself fails, the failure is only logged, and done is not called
// a second time with an error.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserJob> job(static_cast<ChooserJob*>(data));
  bool answered = false;
  guarded(
      "file chooser",
      [&] {
        // Null is the answer for a cancelled or closed chooser, which is not an error.
        Json answer = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
          Json paths = Json::array();
          for (GSList* l = files; l; l = l->next) {
            // The list and its strings belong to the caller, so each name is copied into the JSON
            // and then freed.
            paths.push_back(static_cast<const char*>(l->data));
            g_free(l->data);
          }
          g_slist_free(files);
          // With multiple set, even a single file comes back as an array; otherwise the answer is
          // a plain string.
          if (!paths.empty()) answer = job->multiple ? paths : paths[0];
        }
        answered = true;
        job->done(answer);
      },
      [&](const std::string& why) {
        if (answered) return log_callback_failure("file chooser", why);
        job->done(Error{why});
      });
  // Stands outside the guarded block so that the chooser is released after a failure too.
  g_object_unref(job->native);
}

// Shared by open and save. It returns as soon as the chooser is showing; done is called later from
// on_chooser_response.
void run_chooser(GtkWindow* parent, GtkFileChooserAction action, const Json& options, bool saving,
                 std::function<void(Result<Json>)> done) {
  std::string title = str_opt(options, "title");
  if (title.empty()) title = saving ? "Save" : (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Choose Folder" : "Open");
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title.c_str(), parent, action, saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  // A save has one target, so "multiple" is ignored there.
  bool multiple = !saving && bool_opt(options, "multiple");
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  apply_default_path(chooser, str_opt(options, "defaultPath"), saving);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  auto* job = new ChooserJob{native, multiple, std::move(done)};
  g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

struct ConfirmJob {
  WebKitScriptDialog* dialog;
};

// Only the Yes button confirms; closing the box gives another response code and counts as no. The
// answer has to be set before the close, which ends WebKit's wait and lets the page's confirm()
// return. The unref matches the ref taken in script_dialog.
void on_confirm_response(GtkDialog* box, gint response, gpointer data) {
  std::unique_ptr<ConfirmJob> job(static_cast<ConfirmJob*>(data));
  guarded("confirm dialog", [&] {
    webkit_script_dialog_confirm_set_confirmed(job->dialog, response == GTK_RESPONSE_YES);
    webkit_script_dialog_close(job->dialog);
  });
  webkit_script_dialog_unref(job->dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

// Owned by the response handler's closure: freed when the dialog goes, answered or not.
struct QuestionJob {
  std::function<void(bool)> done;
  static void free(gpointer data, GClosure*) { delete static_cast<QuestionJob*>(data); }
};

// Anything but the accept button, closing the box included, answers false. Destroying the box also
// drops the signal closure and frees the job, so job must not be used after that call.
void on_question_response(GtkDialog* box, gint response, gpointer data) {
  auto* job = static_cast<QuestionJob*>(data);
  guarded("question dialog", [&] {
    auto done = std::move(job->done);
    if (done) done(response == GTK_RESPONSE_ACCEPT);
  });
  gtk_widget_destroy(GTK_WIDGET(box));
}

}  // namespace

// Either variable, when not empty, turns test mode on. Text that does not parse gives a discarded
// value instead of an exception: test mode is still on, but the queue stays empty.
Dialogs::Dialogs() {
  const char* answers = std::getenv("VLM_TEST_DIALOG_ANSWERS");
  if (answers && *answers) {
    test_mode_ = true;
    Json parsed = Json::parse(answers, nullptr, false);
    if (parsed.is_array()) push_answers(parsed);
  }
  if (const char* control = std::getenv("VLM_TEST_CONTROL"); control && *control) test_mode_ = true;
}

void Dialogs::push_answers(const Json& answers) {
  if (!answers.is_array()) return;
  for (const auto& a : answers) answers_.push_back(a);
}

// Leaves answer untouched when the queue is empty, so the caller's initial value, null for files
// and false for yes/no, becomes the result.
bool Dialogs::take_answer(Json& answer) {
  if (answers_.empty()) return false;
  answer = answers_.front();
  answers_.pop_front();
  return true;
}

// details must be a JSON object, since the kind is added to it by key.
void Dialogs::record(const std::string& kind, Json details) {
  details["kind"] = kind;
  log_.push_back(std::move(details));
}

void Dialogs::open(GtkWindow* parent, const Json& options, std::function<void(Result<Json>)> done) {
  bool directory = bool_opt(options, "directory");
  if (test_mode_) {
    Json answer = nullptr;
    bool had = take_answer(answer);
    // Logs the answer as queued, before it is reshaped below. "answered" tells a queued null from
    // an empty queue.
    record(directory ? "open-folder" : "open", {{"options", options}, {"answer", answer}, {"answered", had}});
    bool multiple = bool_opt(options, "multiple");
    // Gives a test answer the shape of a real one: with multiple, "/a.wav" becomes ["/a.wav"];
    // without it, ["/a", "/b"] becomes "/a" and [] becomes null. Here done runs before open
    // returns, unlike with a real chooser.
    if (answer.is_string() && multiple) answer = Json::array({answer});
    if (answer.is_array() && !multiple) answer = answer.empty() ? Json(nullptr) : answer[0];
    done(answer);
    return;
  }
  run_chooser(parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, options,
              false, std::move(done));
}

void Dialogs::save(GtkWindow* parent, const Json& options, std::function<void(Result<Json>)> done) {
  if (test_mode_) {
    Json answer = nullptr;
    bool had = take_answer(answer);
    record("save", {{"options", options}, {"answer", answer}, {"answered", had}});
    if (answer.is_array()) answer = answer.empty() ? Json(nullptr) : answer[0];
    done(answer);
    return;
  }
  run_chooser(parent, GTK_FILE_CHOOSER_ACTION_SAVE, options, true, std::move(done));
}

// TRUE tells WebKit that the dialog is handled here; FALSE leaves it to WebKit's default. Other
// dialog types have no permission string, so they skip the check and reach the final return.
gboolean Dialogs::script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog,
                                const std::function<bool(const char*)>& allowed) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const char* message = webkit_script_dialog_get_message(dialog);
  std::string text = message ? message : "";
  // Refused: nothing is shown or recorded, the alert returns at once and the confirm answers no.
  const char* permission = type == WEBKIT_SCRIPT_DIALOG_ALERT     ? perm::kDialogMessage
                           : type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? perm::kDialogConfirm
                                                                  : nullptr;
  if (permission && !allowed(permission)) {
    g_printerr("page dialog refused: %s not allowed\n", permission);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    return TRUE;
  }
  if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
    if (test_mode_) {
      record("alert", {{"message", text}});
      return TRUE;
    }
    // Shown, not waited for: the page's alert() returns at once. The text is plain, never markup.
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(box);
    return TRUE;
  }
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    if (test_mode_) {
      Json answer = false;
      bool had = take_answer(answer);
      // A queued answer that is not a boolean is used up all the same and counts as no.
      bool yes = answer.is_boolean() && answer.get<bool>();
      record("confirm", {{"message", text}, {"answer", yes}, {"answered", had}});
      webkit_script_dialog_confirm_set_confirmed(dialog, yes);
      return TRUE;
    }
    GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", text.c_str());
    // The extra reference keeps the WebKit dialog alive after this function returns, so that it
    // can be answered later.
    auto* job = new ConfirmJob{webkit_script_dialog_ref(dialog)};
    g_signal_connect(box, "response", G_CALLBACK(on_confirm_response), job);
    gtk_widget_show_all(box);
    return TRUE;
  }
  // Prompts and the leave-page question keep WebKit's own dialogs.
  return FALSE;
}

// For the program's own messages: no permission is checked, and in test mode no answer is taken
// from the queue.
void Dialogs::notice(GtkWindow* parent, const std::string& text) {
  if (test_mode_) {
    record("notice", {{"message", text}});
    return;
  }
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(box);
}

void Dialogs::ask(GtkWindow* parent, const std::string& text, const std::string& accept,
                  const std::string& decline, std::function<void(bool)> done) {
  if (test_mode_) {
    Json answer = false;
    bool had = take_answer(answer);
    bool yes = answer.is_boolean() && answer.get<bool>();
    // The buttons are logged in the order they are added to the real box, decline first.
    record("question",
           {{"message", text}, {"buttons", {decline, accept}}, {"answer", yes}, {"answered", had}});
    done(yes);
    return;
  }
  GtkWidget* box = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(box), decline.c_str(), GTK_RESPONSE_REJECT, accept.c_str(),
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Enter picks the declining button, so accepting takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_REJECT);
  g_signal_connect_data(box, "response", G_CALLBACK(on_question_response), new QuestionJob{std::move(done)},
                        QuestionJob::free, static_cast<GConnectFlags>(0));
  gtk_widget_show_all(box);
}

}  // namespace vlm::host
