// Native drops of outside files. The page never receives a File from a desktop drop, so the host
// takes them: it accepts the drag, asks for the "text/uri-list", and hands the paths to the page as
// "vlm://file-drop" events (enter, over, leave, drop). Dropped paths join the file-system scope.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <string>
#include <vector>

namespace vlm::host {

class HostApp;
struct HostWindow;

class FileDrops {
 public:
  explicit FileDrops(HostApp& app) : app_(app) {}
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;

  // Takes drops on the window's view; its handlers run before WebKit's.
  void attach(HostWindow& window);
  // A closed window's drag state goes.
  void forget(HostWindow* window) { states_.erase(window); }

 private:
  // Drag state of one window's native drop.
  struct State {
    GdkDragContext* context = nullptr;
    bool requested = false;   // the file list has been asked for
    bool have_paths = false;  // and has arrived
    bool entered = false;
    bool dropping = false;
    bool leave_pending = false;
    guint drop_time = 0;
    gint x = 0, y = 0;  // the pointer's last position over the view
    std::vector<std::string> paths;
    gint64 last_over = 0;
  };

  static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data);
  static void on_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer data);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data);
  static void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
                      guint info, guint time, gpointer data);

  gboolean motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time);
  void leave(GtkWidget* widget, GdkDragContext* context);
  void leave_settled(const std::string& label);
  gboolean drop(GtkWidget* widget, GdkDragContext* context, guint time);
  void data_received(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* selection, guint time);
  void complete(HostWindow* window, GdkDragContext* context, guint time);

  HostApp& app_;
  std::map<HostWindow*, State> states_;
};

}  // namespace vlm::host
