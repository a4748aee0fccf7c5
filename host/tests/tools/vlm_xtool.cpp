// Test-only X11 helper for the host tests, speaking the X protocols a desktop would, with no timing
// guesses: every step waits for the target's answer.
//
//   vlm_xtool close <xid>                      asks the window to close (WM_DELETE_WINDOW), as a title bar would
//   vlm_xtool drop <xid> <file>...             drags the files onto the window's centre and drops them (XDND 5)
//   vlm_xtool hover <xid> <file>...            drags them over the window, then leaves without dropping
//
// Exit status 0 when the target answered as expected, 1 otherwise (message on stderr).
// VLM_XTOOL_DEBUG=1 prints the protocol events received.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

Display* dpy = nullptr;
bool served_list = false;  // the target has fetched the file list at least once

Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "vlm_xtool: %s\n", message.c_str());
  std::exit(1);
}

std::string file_uri(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void send_client(Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = dpy;
  ev.xclient.window = target;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(dpy, target, False, NoEventMask, &ev);
  XFlush(dpy);
}

// Waits for the next event (up to the deadline); a selection request for the file list is answered
// before the event is returned.
bool next_event(XEvent& ev, const std::string& uri_list, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    while (XPending(dpy)) {
      XNextEvent(dpy, &ev);
      if (ev.type == SelectionRequest) {
        XSelectionRequestEvent& req = ev.xselectionrequest;
        if (std::getenv("VLM_XTOOL_DEBUG")) {
          char* t = XGetAtomName(dpy, req.target);
          std::fprintf(stderr, "selection request %s prop %lu\n", t, req.property);
          XFree(t);
        }
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = dpy;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        reply.xselection.property = None;
        if (req.target == atom("text/uri-list") && req.property != None) {
          XChangeProperty(dpy, req.requestor, req.property, req.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
          reply.xselection.property = req.property;
          served_list = true;
        }
        XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
        XFlush(dpy);
      }
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
  }
}

int do_close(Window target) {
  send_client(target, atom("WM_PROTOCOLS"), static_cast<long>(atom("WM_DELETE_WINDOW")), CurrentTime, 0, 0, 0);
  XSync(dpy, False);
  return 0;
}

int do_drag(Window target, const std::vector<std::string>& files, bool drop) {
  std::string uri_list;
  for (const auto& f : files) uri_list += file_uri(f) + "\r\n";

  // XDND goes to the toplevel that advertises it.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, target, atom("XdndAware"), 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success || !data || count == 0) {
    die("target does not accept drops (no XdndAware)");
  }
  long version = std::min<long>(5, *reinterpret_cast<long*>(data));
  XFree(data);

  Window source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(dpy, source, PropertyChangeMask);
  XSetSelectionOwner(dpy, atom("XdndSelection"), source, CurrentTime);
  if (XGetSelectionOwner(dpy, atom("XdndSelection")) != source) die("cannot own the drag selection");

  XWindowAttributes attrs{};
  XGetWindowAttributes(dpy, target, &attrs);
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), attrs.width / 2, attrs.height / 2, &rx, &ry, &child);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  send_client(target, atom("XdndEnter"), static_cast<long>(source), version << 24,
              static_cast<long>(atom("text/uri-list")), 0, 0);
  send_client(target, atom("XdndPosition"), static_cast<long>(source), 0, (static_cast<long>(rx) << 16) | ry,
              CurrentTime, static_cast<long>(atom("XdndActionCopy")));

  bool accepted = false;
  XEvent ev{};
  while (!accepted) {
    if (!next_event(ev, uri_list, deadline)) die("no XdndStatus from the target");
    if (std::getenv("VLM_XTOOL_DEBUG")) std::fprintf(stderr, "event %d\n", ev.type);
    if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus")) {
      if (std::getenv("VLM_XTOOL_DEBUG")) std::fprintf(stderr, "status %ld\n", ev.xclient.data.l[1]);
      if (ev.xclient.data.l[1] & 1) {
        accepted = true;
      } else {
        // Not yet: ask again at the same point (the target may still be fetching the file list).
        send_client(target, atom("XdndPosition"), static_cast<long>(source), 0, (static_cast<long>(rx) << 16) | ry,
                    CurrentTime, static_cast<long>(atom("XdndActionCopy")));
      }
    }
  }

  if (!drop) {
    // Leave only once the target has looked at what is being dragged, as a user's hover would allow.
    while (!served_list) {
      if (!next_event(ev, uri_list, deadline)) die("the target never asked for the file list");
    }
    send_client(target, atom("XdndLeave"), static_cast<long>(source), 0, 0, 0, 0);
    XSync(dpy, False);
    return 0;
  }
  send_client(target, atom("XdndDrop"), static_cast<long>(source), 0, CurrentTime, 0, 0);
  for (;;) {
    if (!next_event(ev, uri_list, deadline)) die("no XdndFinished from the target");
    if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
      bool ok = version < 5 || (ev.xclient.data.l[1] & 1);
      if (!ok) die("the target refused the drop");
      return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vlm_xtool close <xid> | drop <xid> <file>... | hover <xid> <file>...\n");
    return 2;
  }
  dpy = XOpenDisplay(nullptr);
  if (!dpy) die("cannot open the display");
  std::string cmd = argv[1];
  Window target = static_cast<Window>(std::strtoull(argv[2], nullptr, 0));
  std::vector<std::string> files(argv + 3, argv + argc);
  if (cmd == "close") return do_close(target);
  if ((cmd == "drop" || cmd == "hover") && !files.empty()) return do_drag(target, files, cmd == "drop");
  die("unknown command " + cmd);
}
