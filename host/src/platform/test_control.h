// Test-only control channel, present only when VLM_TEST_CONTROL names a Unix socket path: a test
// connects and sends one JSON object per line, the host answers one line {"id", "ok", "result"|"error"}.
//   {"op":"eval","window":"main","js":"<expression>"}  the expression's JSON value (promises awaited)
//   {"op":"openWindow","label":L,"url":U}              opens a window with any label
//   {"op":"windows"}                                   labels of the open windows
//   {"op":"info"}                                      pid, app-data folder, X window ids
//   {"op":"menu"}  {"op":"activateMenu","item":ID}     the menu bar as shown; select an item
//   {"op":"dialogAnswers","answers":[...]}  {"op":"dialogLog"}   answers for the next native dialogs
//   {"op":"holdWrites","suffix":S}  {"op":"heldWrites"}  writes to paths ending in S stop after their
//                                                      first part; the held ones: {path, temp, written}
//   {"op":"refuseWrites","suffix":S}                   writes to paths ending in S fail after their first part
//   {"op":"served"}                                    requests served from the embedded table
//   {"op":"navigations"}                               navigation decisions (allowed, blocked, external)
//   {"op":"throw","in":"request"|"idle"|"page","message":M}  throws M inside a guarded callback
//   {"op":"releaseSetup"}                              runs the setup step held by VLM_TEST_HOLD_SETUP=1
//   {"op":"queued"}                                    page messages waiting for setup: {window, kind, name}
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace vlm::host {

class HostApp;

class TestControl {
 public:
  // nullptr unless VLM_TEST_CONTROL is set.
  static TestControl* create_from_env(HostApp& app);
  ~TestControl();

  // With VLM_TEST_HOLD_SETUP=1: keeps `step` until releaseSetup and returns true. Otherwise false.
  bool hold_setup(const std::function<void()>& step);

  // With VLM_TEST_NO_WEBGL=1: windows are made without WebGL, so their pages draw no animated
  // background; under a software renderer it keeps several cores busy for each open window.
  bool webgl_off() const { return webgl_off_; }

 private:
  TestControl(HostApp& app, std::string path) : app_(app), path_(std::move(path)) {}
  bool listen();
  static gboolean on_incoming(GSocketService* service, GSocketConnection* connection, GObject* source, gpointer data);

  HostApp& app_;
  std::string path_;
  GSocketService* service_ = nullptr;
  bool hold_setup_ = false;
  bool webgl_off_ = false;
  std::function<void()> held_setup_;
  friend struct ControlClient;
};

}  // namespace vlm::host
