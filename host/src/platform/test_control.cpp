/*
 * Serves a control channel for tests on a Unix socket: each line received is parsed as one JSON
 * request, and each answer is one JSON line carrying the request's id. TestControl holds the
 * listener and the setup step that may be held back, while each connection gets a ControlClient
 * that lives by its reference count. read_next and on_line alternate to take in requests, and
 * handle runs the named op against the HostApp. An eval is answered only when the page replies, so
 * answers can come out of order and have to be matched by id.
 */
#include "platform/test_control.h"

#include <gdk/gdkx.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/binary_channel.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/host_app.h"
#include "platform/main_loop.h"

namespace vlm::host {

// Begins with one reference for its creator; each pending read and each eval waiting for the page
// adds another, so their callbacks find the object alive. The count is a plain int and relies on
// all of them running on one thread.
struct ControlClient {
  HostApp* app;
  GSocketConnection* connection;
  GDataInputStream* in;
  // Borrowed from the connection, so unref releases only the input stream and the connection.
  GOutputStream* out;
  int refs = 1;
  bool closed = false;

  void ref() { ++refs; }
  void unref() {
    if (--refs > 0) return;
    g_object_unref(in);
    g_object_unref(connection);
    delete this;
  }

  void send(const Json& message) {
    if (closed) return;
    // Without indentation the dump escapes newlines inside strings, which keeps a message on one
    // line. Invalid UTF-8 is replaced instead of raising an exception.
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    GError* err = nullptr;
    // Blocks until the whole line is written. A failure only marks the client closed, so later
    // sends are dropped; the pending read still gives back its own reference when it ends.
    if (!g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, &err)) {
      closed = true;
      if (err) g_error_free(err);
    }
  }

  // An exception thrown inside one of the guarded callbacks: this request's own ("request"), an idle
  // source ("idle") or the answer of a call into the main page ("page").
  void throw_in(const std::string& where, const std::string& message, const Json& id) {
    if (where == "idle") {
      // The exception is thrown in a later turn of the main loop, so the reply below goes out
      // first.
      run_on_idle("test idle", [message] { throw std::runtime_error(message); });
      return reply(id, Json(nullptr));
    }
    if (where == "page") {
      HostWindow* w = app->find_by_label("main");
      if (!w) return reply(id, Error{"no window main"});
      app->call_page(w, "return 1;", Json::object(), [message](Result<std::string>) { throw std::runtime_error(message); });
      return reply(id, Json(nullptr));
    }
    // Any other place ends up here, and the guard in on_line turns the exception into this
    // request's error reply.
    throw std::runtime_error(message);
  }

  void reply(const Json& id, Result<Json> result) {
    Json m = {{"id", id}, {"ok", result.ok()}};
    if (result.ok()) {
      m["result"] = result.value();
    } else {
      m["error"] = result.error();
    }
    send(m);
  }

  void read_next() {
    ref();
    g_data_input_stream_read_line_async(in, G_PRIORITY_DEFAULT, nullptr, on_line, this);
  }

  static void on_line(GObject* source, GAsyncResult* res, gpointer data) {
    auto* self = static_cast<ControlClient*>(data);
    gsize len = 0;
    GError* err = nullptr;
    char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), res, &len, &err);
    // Null means the end of the stream or a read error. No new read is started, and the reference
    // taken for this one is given back, which may delete the client.
    if (!line) {
      if (err) g_error_free(err);
      self->closed = true;
      self->unref();
      return;
    }
    std::string text(line, len);
    g_free(line);
    // Parsing with exceptions off turns bad JSON into a discarded value; that is not an object, so
    // the id becomes null and handle refuses the request.
    Json req = Json::parse(text, nullptr, false);
    Json id = req.is_object() ? req.value("id", Json(nullptr)) : Json(nullptr);
    guarded("test control", [&] { self->handle(req, id); },
            [&](const std::string& why) { self->reply(id, Error{"test control failed: " + why}); });
    // The next read takes its reference before this one is given back; the other way round the
    // count could reach zero and delete the client in between.
    self->read_next();
    self->unref();
  }

  void handle(const Json& req, const Json& id) {
    if (!req.is_object()) return send({{"id", nullptr}, {"ok", false}, {"error", "not a JSON object"}});
    std::string op = req.value("op", "");
    if (op == "eval") {
      std::string label = req.value("window", "main");
      HostWindow* w = app->find_by_label(label);
      if (!w) return reply(id, Error{"no window " + label});
      std::string js = req.value("js", "null");
      // The js text must be an expression, and the async wrapper waits for it if it is a promise.
      // The newline before the closing brackets keeps a trailing comment, as in "1 + 1 // sum",
      // from swallowing them. JSON.stringify gives no text for undefined, hence the null.
      std::string body = "return (async () => (" + js +
                         "\n))().then((v) => JSON.stringify(v === undefined ? null : v));";
      ref();
      app->call_page(w, body, Json::object(), [this, id](Result<std::string> r) {
        if (!r.ok()) {
          reply(id, Error{r.error()});
        } else {
          Json v = Json::parse(r.value(), nullptr, false);
          // An answer that does not parse as JSON is sent back as a plain string.
          reply(id, v.is_discarded() ? Json(r.value()) : v);
        }
        unref();
      });
      return;
    }
    if (op == "openWindow") {
      // Any label, also one the capability does not name (the page's window.open refuses those).
      WindowOptions o;
      o.label = req.value("label", "");
      o.url = req.value("url", "index.html");
      o.title = o.label;
      auto made = app->open_window(o);
      if (!made.ok()) return reply(id, Error{made.error()});
      return reply(id, Json(nullptr));
    }
    if (op == "windows") {
      Json labels = Json::array();
      for (HostWindow* w : app->windows()) labels.push_back(w->label);
      return reply(id, labels);
    }
    if (op == "info") {
      Json windows = Json::object();
      for (HostWindow* w : app->windows()) {
        GdkWindow* gw = gtk_widget_get_window(w->window);
        // A window that is not realized has no GdkWindow, and a backend other than X11 has no XID;
        // both are reported as null.
        windows[w->label] = gw && GDK_IS_X11_WINDOW(gw) ? Json(static_cast<uint64_t>(gdk_x11_window_get_xid(gw)))
                                                        : Json(nullptr);
      }
      return reply(id, Json{{"pid", static_cast<int>(getpid())},
                            {"appData", app->context().app_data_dir},
                            {"home", app->context().home},
                            {"xids", windows}});
    }
    if (op == "menu") return reply(id, app->describe_menu());
    if (op == "activateMenu") {
      if (!app->activate_menu(req.value("item", ""))) return reply(id, Error{"no such menu item"});
      return reply(id, Json(nullptr));
    }
    if (op == "dialogAnswers") {
      app->dialogs().enable_test_mode();
      app->dialogs().push_answers(req.value("answers", Json::array()));
      return reply(id, Json(nullptr));
    }
    if (op == "dialogLog") return reply(id, app->dialogs().log());
    if (op == "holdWrites") {
      app->binary_channel().hold_writes(req.value("suffix", ""));
      return reply(id, Json(nullptr));
    }
    if (op == "refuseWrites") {
      app->binary_channel().refuse_writes(req.value("suffix", ""));
      return reply(id, Json(nullptr));
    }
    if (op == "heldWrites") {
      Json held = Json::array();
      for (const auto& w : app->binary_channel().held_writes()) {
        held.push_back({{"path", w.path}, {"temp", w.temp}, {"written", w.written}});
      }
      return reply(id, held);
    }
    if (op == "served") return reply(id, app->served_log());
    if (op == "navigations") return reply(id, app->navigation_log());
    if (op == "queued") return reply(id, app->queued_messages());
    if (op == "releaseSetup") {
      TestControl* control = app->test_control();
      if (!control || !control->held_setup_) return reply(id, Error{"setup is not held"});
      // The step is moved out and the member cleared before it runs, so a second release, even one
      // arriving during the step, is refused. The explicit null is needed because a moved-from
      // std::function has no specified state.
      auto step = std::move(control->held_setup_);
      control->held_setup_ = nullptr;
      step();
      return reply(id, Json(nullptr));
    }
    if (op == "throw") return throw_in(req.value("in", "request"), req.value("message", "test exception"), id);
    reply(id, Error{"unknown op " + op});
  }
};

TestControl* TestControl::create_from_env(HostApp& app) {
  const char* path = std::getenv("VLM_TEST_CONTROL");
  if (!path || !*path) return nullptr;
  auto* control = new TestControl(app, path);
  const char* hold = std::getenv("VLM_TEST_HOLD_SETUP");
  // Only the exact text "1" switches this on; "true" or "yes" leaves it off, as with the WebGL
  // switch below.
  control->hold_setup_ = hold && std::string(hold) == "1";
  const char* no_webgl = std::getenv("VLM_TEST_NO_WEBGL");
  control->webgl_off_ = no_webgl && std::string(no_webgl) == "1";
  if (!control->listen()) {
    delete control;
    return nullptr;
  }
  return control;
}

// Whatever is left at the path is removed first, because binding a Unix socket to an existing path
// fails.
bool TestControl::listen() {
  ::unlink(path_.c_str());
  service_ = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path_.c_str());
  GError* err = nullptr;
  gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                              G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &err);
  g_object_unref(address);
  if (!ok) {
    g_printerr("test control: cannot listen on %s: %s\n", path_.c_str(), err ? err->message : "?");
    if (err) g_error_free(err);
    return false;
  }
  g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
  g_socket_service_start(service_);
  return true;
}

gboolean TestControl::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  guarded("test control connection", [&] {
    auto* self = static_cast<TestControl*>(data);
    // The signal only lends the connection, so the client takes its own reference. Once read_next
    // has taken one for the pending read, the creator's is dropped and that read alone keeps the
    // client alive.
    auto* client = new ControlClient{&self->app_, G_SOCKET_CONNECTION(g_object_ref(connection)), nullptr, nullptr};
    client->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
    client->out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    client->read_next();
    client->unref();
  });
  return TRUE;
}

// True means the step was stored and will run on releaseSetup. The flag is cleared at once, so
// only the first call is held and later ones return false.
bool TestControl::hold_setup(const std::function<void()>& step) {
  if (!hold_setup_) return false;
  hold_setup_ = false;
  held_setup_ = step;
  return true;
}

TestControl::~TestControl() {
  if (service_) {
    g_socket_service_stop(service_);
    g_object_unref(service_);
    ::unlink(path_.c_str());
  }
}

}  // namespace vlm::host
