/*
 * Carries calls from the page's script to the host's commands and services and sends back one
 * answer for each. A message arrives in on_message, and receive checks which window and page it
 * came from. It is then queued until mark_setup_done runs, or handled at once, where its kind
 * selects the command or the service table. Answers go through reply_once, which lets them come
 * later than the call. The queue and the setup flag belong to the main thread; task commands
 * answer on a worker, so their results are posted back to it first.
 */
#include "platform/bridge.h"

#include <memory>

#include "lib/text.h"
#include "platform/guard.h"
#include "platform/host_app.h"
#include "platform/main_loop.h"
#include "script_bridge.h"

namespace vlm::host {
namespace {

// Compact output. Bytes that are not valid UTF-8 become the replacement character, where the
// default handler would throw and lose the whole answer.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Answers one message exactly once, on the main thread; the reply handle is released with the answer.
ServiceReply reply_once(WebKitScriptMessageReply* handle) {
  struct State {
    WebKitScriptMessageReply* handle;
    bool sent = false;
  };
  // The state is shared by all copies of the returned function, so an answer through one copy
  // silences the others. The extra reference keeps the handle valid after WebKit's signal has
  // returned.
  auto state = std::make_shared<State>(State{webkit_script_message_reply_ref(handle)});
  return [state](Result<Json> result) {
    if (state->sent) return;
    state->sent = true;
    if (result.ok()) {
      std::string json = dump(result.value());
      // One context for building reply values, kept for the program's life (main thread only).
      static JSCContext* ctx = jsc_context_new();
      JSCValue* v = jsc_value_new_string(ctx, json.c_str());
      webkit_script_message_reply_return_value(state->handle, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(state->handle, result.error().c_str());
    }
    webkit_script_message_reply_unref(state->handle);
  };
}

}  // namespace

void Bridge::attach(HostWindow& w) {
  const AppContext& c = app_.context();
  Json about = {{"version", c.version}, {"website", c.website}, {"updateStorage", c.update_storage}};
  // The label and program facts are written as JSON, which quotes them for use as script literals:
  // a label a"b becomes "a\"b".
  std::string prelude = "window.__vlmHostLabel = " + dump(Json(w.label)) + ";" +
                        "window.__vlmHostApp = " + dump(about) + ";";
  WebKitUserScript* label_script = webkit_user_script_new(prelude.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  WebKitUserScript* page_half = webkit_user_script_new(kScript_bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // Scripts run in the order they are added, so the globals set by the prelude exist when the page
  // half starts. Both run before the page's own scripts.
  webkit_user_content_manager_add_script(w.content, label_script);
  webkit_user_content_manager_add_script(w.content, page_half);
  webkit_user_script_unref(label_script);
  webkit_user_script_unref(page_half);
  // The name registered here must match the detail after "::" in the signal below, or no message
  // arrives.
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content, "vlm", nullptr);
  g_signal_connect(w.content, "script-message-with-reply-received::vlm", G_CALLBACK(on_message), this);
}

void Bridge::detach(HostWindow& w) {
  // Matches on the data pointer, so it removes the handlers that attach connected with this bridge
  // on this window's content manager.
  if (w.content) g_signal_handlers_disconnect_by_data(w.content, this);
}

gboolean Bridge::on_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  // A message that fails before it has a reply of its own is refused, so the page's promise settles.
  guarded("script message", [&] { static_cast<Bridge*>(data)->receive(content, value, reply); },
          [&](const std::string& why) { reply_once(reply)(Error{why}); });
  // Tells WebKit that the message is taken care of, so it waits for the reply even if that comes
  // later.
  return TRUE;
}

void Bridge::receive(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply) {
  HostWindow* w = app_.find_by_content(content);
  const char* page = w ? webkit_web_view_get_uri(w->view) : nullptr;
  // Messages from any document but our own page are refused.
  if (!w || !page || !starts_with(page, app_.context().origin + "/")) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return;
  }
  gchar* text_c = jsc_value_to_json(value, 0);
  // A value with no JSON form, such as undefined, becomes "null", which handle() refuses as
  // malformed.
  std::string text = text_c ? text_c : "null";
  g_free(text_c);
  if (!setup_done_) {
    // The content manager and the reply are referenced because both must outlive this signal. The
    // window itself is not stored, since it may close before setup ends.
    pending_.push_back({static_cast<WebKitUserContentManager*>(g_object_ref(content)), text,
                        webkit_script_message_reply_ref(reply)});
    return;
  }
  handle(w, text, reply);
}

void Bridge::mark_setup_done() {
  // Set before the queue is drained, so from here on receive() no longer adds to it.
  setup_done_ = true;
  while (!pending_.empty()) {
    Pending m = std::move(pending_.front());
    pending_.pop_front();
    // The window is looked up again because it may have closed while the message waited. Then the
    // call is refused and not run.
    if (HostWindow* w = app_.find_by_content(m.content)) {
      handle(w, m.text, m.reply);
    } else {
      webkit_script_message_reply_return_error_message(m.reply, "window closed");
    }
    // Drops only the queue's reference; handle() took its own through reply_once, so a late answer
    // still works.
    webkit_script_message_reply_unref(m.reply);
    g_object_unref(m.content);
  }
}

Json Bridge::queued() const {
  Json out = Json::array();
  for (const Pending& m : pending_) {
    HostWindow* w = app_.find_by_content(m.content);
    // Parsing without exceptions yields a discarded value for bad text. That is not an object, so
    // kind and name are listed as null.
    Json msg = Json::parse(m.text, nullptr, false);
    auto field = [&](const char* key) {
      return msg.is_object() && msg.contains(key) && msg[key].is_string() ? msg[key] : Json(nullptr);
    };
    out.push_back({{"window", w ? Json(w->label) : Json(nullptr)}, {"kind", field("kind")}, {"name", field("name")}});
  }
  return out;
}

void Bridge::handle(HostWindow* w, const std::string& text, WebKitScriptMessageReply* handle) {
  // Replies may come later (dialogs, tasks), always on the main thread.
  ServiceReply reply = reply_once(handle);
  // Should a call throw after it has already answered, the error reply is ignored by reply_once.
  guarded(
      "host call",
      [&] {
        Json msg = Json::parse(text, nullptr, false);
        if (!msg.is_object() || !msg.contains("kind") || !msg["kind"].is_string() || !msg.contains("name") ||
            !msg["name"].is_string()) {
          return reply(Error{"malformed host call"});
        }
        std::string kind = msg["kind"];
        std::string name = msg["name"];
        Json args = msg.contains("args") ? msg["args"] : Json::object();
        if (kind == "invoke") {
          CommandContext ctx;
          ctx.window_label = w->label;
          HostApp* app = &app_;
          ctx.quit = [app](int code) { app->quit(code); };
          // Commands that are not tasks are dispatched with the plain reply, which must be called
          // on the main thread.
          if (!commands_.is_task(name)) {
            commands_.dispatch(name, args, ctx, reply);
            return;
          }
          // Task commands answer on their worker thread; the answer hops to the main loop.
          commands_.dispatch(name, args, ctx, [reply](Result<Json> r) {
            // The result sits behind a shared pointer so that the posted function can be copied
            // while the result itself is moved just once.
            auto result = std::make_shared<Result<Json>>(std::move(r));
            run_on_main("command reply", [reply, result] { reply(std::move(*result)); });
          });
          return;
        }
        if (kind == "service") {
          ServiceContext ctx{&app_, w, w->label};
          return services_.dispatch(name, args, ctx, reply);
        }
        reply(Error{"malformed host call"});
      },
      [&](const std::string& why) { reply(Error{why}); });
}

}  // namespace vlm::host
