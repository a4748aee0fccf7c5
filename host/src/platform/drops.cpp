/*
 * Turns GTK's drag signals on a web view into page events, with one State per window as the memory
 * between signals. The first motion of a drag asks for the file list, which arrives later in
 * data_received(); that emits "enter" or, if the drop has already happened, finishes it. A leave
 * is only marked and then settled on idle, since a drop may follow it. The state is tied to one
 * drag context, and complete() or a settled leave clears it for the next drag.
 */
#include "platform/drops.h"

#include <nlohmann/json.hpp>

#include "platform/guard.h"
#include "platform/host_app.h"
#include "platform/main_loop.h"

namespace vlm::host {
namespace {

constexpr const char* kFileDropEvent = "vlm://file-drop";
constexpr gint64 kOverInterval = 100000;  // µs between two "over" events

bool offers_uri_list(GdkDragContext* context) {
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
    bool match = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (match) return true;
  }
  return false;
}

// GTK gives no source widget when the drag began in another program, so drags started inside the
// page are left to WebKit.
bool external_file_drag(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr && offers_uri_list(context);
}

// URIs with no local path, such as a web address, are skipped without an error, so the result can
// be shorter than the list or empty.
std::vector<std::string> paths_from_selection(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return out;
  for (gchar** u = uris; *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path) {
      out.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return out;
}

// Only sends the request: the answer comes back through "drag-data-received".
void request_uri_list(GtkWidget* widget, GdkDragContext* context, guint time) {
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

}  // namespace

// The handlers get this object as a raw pointer, so it must outlive the connections made here.
void FileDrops::attach(HostWindow& w) {
  g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_data), this);
}

gboolean FileDrops::on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  return guarded("drag motion", FALSE, [&] { return static_cast<FileDrops*>(data)->motion(widget, context, x, y, time); });
}

void FileDrops::on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  guarded("drag leave", [&] { static_cast<FileDrops*>(data)->leave(widget, context); });
}

gboolean FileDrops::on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  return guarded("drop", FALSE, [&] { return static_cast<FileDrops*>(data)->drop(widget, context, time); });
}

void FileDrops::on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                        guint time, gpointer data) {
  guarded("drop data", [&] { static_cast<FileDrops*>(data)->data_received(widget, context, selection, time); });
}

gboolean FileDrops::motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time) {
  if (!external_file_drag(context)) return FALSE;
  HostWindow* win = app_.find_by_view(WEBKIT_WEB_VIEW(widget));
  if (!win) return FALSE;
  State& st = states_[win];
  // A motion after a leave shows the pointer is back, so the idle callback must find nothing to
  // settle.
  st.leave_pending = false;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // A new context means a new drag: old paths and flags go, and the position is kept for the
  // "enter" event, which has to wait for the list.
  if (st.context != context) {
    st = State{};
    st.context = context;
    st.requested = true;
    st.x = x;
    st.y = y;
    request_uri_list(widget, context, time);
    return TRUE;
  }
  st.x = x;
  st.y = y;
  if (st.entered) {
    gint64 now = g_get_monotonic_time();
    // At most one "over" per 100 ms: a motion 40 ms after the last event sends nothing, but its
    // position is still stored.
    if (now - st.last_over > kOverInterval) {
      st.last_over = now;
      Json paths = st.paths;
      app_.emit_to(win, kFileDropEvent, {{"type", "over"}, {"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
    }
  }
  return TRUE;
}

void FileDrops::leave(GtkWidget* widget, GdkDragContext* context) {
  HostWindow* win = app_.find_by_view(WEBKIT_WEB_VIEW(widget));
  if (!win || states_[win].context != context) return;
  // GTK sends a leave just before a drop; only a leave with no drop after it counts.
  states_[win].leave_pending = true;
  // The label is captured, not the pointer, because the window may be closed before the idle
  // callback runs.
  run_on_idle("drag leave", [this, label = win->label] { leave_settled(label); });
}

void FileDrops::leave_settled(const std::string& label) {
  HostWindow* win = app_.find_by_label(label);
  if (!win) return;
  State& st = states_[win];
  // A drop in between has cleared leave_pending. A drag that left before its list came never sent
  // "enter", so the page gets no "leave" for it either.
  if (st.leave_pending && !st.dropping) {
    if (st.entered) app_.emit_to(win, kFileDropEvent, {{"type", "leave"}, {"paths", Json::array()}});
    st = State{};
  }
}

gboolean FileDrops::drop(GtkWidget* widget, GdkDragContext* context, guint time) {
  if (!external_file_drag(context)) return FALSE;
  HostWindow* win = app_.find_by_view(WEBKIT_WEB_VIEW(widget));
  if (!win) return FALSE;
  State& st = states_[win];
  if (st.context != context) st = State{};
  st.context = context;
  st.dropping = true;
  st.drop_time = time;
  st.leave_pending = false;
  // With the list here the drop ends now. If it was requested but has not arrived, nothing more is
  // done: data_received() sees `dropping` and completes it.
  if (st.have_paths) {
    complete(win, context, time);
  } else if (!st.requested) {
    st.requested = true;
    request_uri_list(widget, context, time);
  }
  return TRUE;
}

void FileDrops::data_received(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* selection, guint time) {
  HostWindow* win = app_.find_by_view(WEBKIT_WEB_VIEW(widget));
  if (!win) return;
  auto it = states_.find(win);
  // Data for a drag not tracked here goes on to the view's other handlers.
  if (it == states_.end() || it->second.context != context) return;
  // Keeps WebKit's own handler from also processing this list.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  State& st = it->second;
  st.paths = paths_from_selection(selection);
  st.have_paths = true;
  // The drop is finished with its own timestamp; the data's time only stands in when that is 0.
  if (st.dropping) return complete(win, context, st.drop_time ? st.drop_time : time);
  if (!st.entered) {
    st.entered = true;
    Json paths = st.paths;
    app_.emit_to(win, kFileDropEvent, {{"type", "enter"}, {"paths", paths}, {"position", {{"x", st.x}, {"y", st.y}}}});
  }
}

void FileDrops::complete(HostWindow* win, GdkDragContext* context, guint time) {
  State& st = states_[win];
  Json paths = st.paths;
  // A quick drop can come before the entering drag's file list did.
  if (!st.entered) app_.emit_to(win, kFileDropEvent, {{"type", "enter"}, {"paths", paths}});
  // Dropped paths join the file-system scope until the program ends.
  for (const auto& p : st.paths) app_.scope().grant(p);
  // An empty list is reported to the source as a failed drop. The FALSE tells it not to delete
  // anything, as this is a copy.
  gtk_drag_finish(context, !st.paths.empty(), FALSE, time);
  // Sent after the grants, so the page can use the paths as soon as it hears of them.
  app_.emit_to(win, kFileDropEvent, {{"type", "drop"}, {"paths", paths}});
  st = State{};
}

}  // namespace vlm::host
