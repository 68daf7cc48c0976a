// The drop process of the X11 test: shows a window that accepts files on the X display named in
// argv[1], drags a URI list onto it from an XDND source of its own (another connection, as
// another program would be) and exits 0 when the window got the local files, whole and decoded,
// at the client point. 2: no display, 20: the window is not XDND-aware through a proxy naming
// itself, 21: the drop was not accepted and finished, 22: the paths are wrong, 23: the point is
// wrong, 24: a window that does not accept files took a drop.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiDrop.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "pal/text/PalText.h"

namespace pal {
namespace {

using Clock = std::chrono::steady_clock;

// An XDND source (version 5) on a connection of its own, offering text/uri-list.
class XdndSource {
 public:
  struct Outcome {
    bool aware = false, accepted = false, finished = false, finishedAccepted = false;
  };

  explicit XdndSource(const char* display) : d_(XOpenDisplay(display)) {
    if (!d_) return;
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSync(d_, False);
  }
  ~XdndSource() {
    if (d_) XCloseDisplay(d_);
  }

  // Drags `uris` to the root point (x, y) over the X window `target` and drops there.
  Outcome dragAndDrop(::Window target, int x, int y, const std::string& uris) {
    Outcome out;
    if (!d_) return out;
    const std::vector<long> aware = property(target, "XdndAware", XA_ATOM);
    const std::vector<long> proxy = property(target, "XdndProxy", XA_WINDOW);
    if (aware.size() != 1 || aware[0] < 5 || proxy.size() != 1) return out;
    const ::Window to = static_cast<::Window>(proxy[0]);
    if (property(to, "XdndProxy", XA_WINDOW) != proxy) return out;
    out.aware = true;
    XSetSelectionOwner(d_, atom("XdndSelection"), window_, CurrentTime);
    send(to, target, "XdndEnter", {static_cast<long>(window_), 5L << 24, static_cast<long>(atom("text/uri-list")), 0, 0});
    send(to, target, "XdndPosition",
         {static_cast<long>(window_), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
          static_cast<long>(atom("XdndActionCopy"))});
    const auto deadline = Clock::now() + std::chrono::seconds(30);  // generous: loaded CI machines
    XEvent e;
    bool statusSeen = false;
    while (!statusSeen && next(e, deadline))
      if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
        statusSeen = true;
        out.accepted = e.xclient.data.l[1] & 1;
      }
    if (!statusSeen) return out;
    send(to, target, "XdndDrop", {static_cast<long>(window_), 0, CurrentTime, 0, 0});
    while (!out.finished && next(e, deadline)) {
      if (e.type == SelectionRequest) serve(e.xselectionrequest, uris);
      if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
        out.finished = true;
        out.finishedAccepted = e.xclient.data.l[1] & 1;
      }
    }
    return out;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }

  std::vector<long> property(::Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(d_, w, atom(name), 0, 16, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
      items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return items;
  }

  void send(::Window to, ::Window target, const char* type, std::vector<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    for (size_t i = 0; i < 5; ++i) e.xclient.data.l[i] = data[i];
    XSendEvent(d_, to, False, NoEventMask, &e);
    XFlush(d_);
  }

  void serve(const XSelectionRequestEvent& r, const std::string& uris) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    if (r.target == atom("text/uri-list")) {
      XChangeProperty(d_, r.requestor, r.property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
      reply.xselection.property = r.property;
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
    XFlush(d_);
  }

  bool next(XEvent& e, Clock::time_point deadline) {
    while (!XPending(d_)) {
      if (Clock::now() > deadline) return false;
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      poll(&fd, 1, 50);
    }
    XNextEvent(d_, &e);
    return true;
  }

  Display* d_;
  ::Window window_ = 0;
};

struct Dropped {
  std::vector<std::u16string> paths;
  Point point{};
  int count = 0;
};
Dropped dropped;

int64_t dropProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == win32::WM_DROPFILES_) {
    ++dropped.count;
    dragQueryFiles(wParam, dropped.paths);
    dragQueryPoint(wParam, dropped.point);
  }
  return defWindowProc(window, message, wParam, lParam);
}

template <class F>
bool pumpUntil(F done) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);  // generous: loaded CI machines
  while (!done()) {
    if (Clock::now() > deadline) return false;
    waitAnyOrMessage({}, 50);
    Message m;
    while (peekMessage(m)) dispatchMessage(m);
  }
  return true;
}

// The source's drag on its own thread while this one runs the window's messages. A drop is
// posted before the source hears that it finished: it is in the queue by then.
XdndSource::Outcome dragOnto(XdndSource& source, ::Window target, int x, int y, const std::string& uris) {
  std::atomic<bool> done{false};
  XdndSource::Outcome outcome;
  std::thread drag([&] {
    outcome = source.dragAndDrop(target, x, y, uris);
    done = true;
  });
  pumpUntil([&] { return done.load(); });
  drag.join();
  Message m;
  while (peekMessage(m)) dispatchMessage(m);
  return outcome;
}

int run(const char* display) {
  WindowClassInfo info;
  info.name = u"PalGuiX11Drop";
  info.procedure = &dropProc;
  registerClass(info);
  CreateWindowArgs args;
  args.className = u"PalGuiX11Drop";
  args.style = win32::WS_VISIBLE_;
  args.exStyle = win32::WS_EX_ACCEPTFILES_;
  args.x = 20;
  args.y = 30;
  args.width = 100;
  args.height = 80;
  const WindowHandle w = createWindowEx(args);
  updateWindow(w);

  char folderName[] = "/tmp/tvq-drop-XXXXXX";
  if (!mkdtemp(folderName)) return 1;
  const std::filesystem::path folder = folderName;
  // A path longer than the old 260-character limit, and a name that needs percent-encoding.
  const std::filesystem::path deep = folder / std::string(120, 'd') / std::string(120, 'e');
  std::filesystem::create_directories(deep);
  std::filesystem::create_directories(folder / "sub");
  std::ofstream(deep / "long.txt") << "x";
  std::ofstream(folder / "a b \xC3\xBC.txt") << "x";
  const std::string f = folder.string();
  const std::string uris = "# a comment\r\nfile://" + deep.string() + "/long.txt\r\nfile://localhost" + f +
                           "/a%20b%20%C3%BC.txt\r\nfile://" + f + "/sub\r\nfile://elsewhere.example" + f +
                           "/a%20b%20%C3%BC.txt\r\nhttp://example.com/x\r\nfile://" + f + "/missing.txt\r\n";

  XdndSource source(display);
  const ::Window target = static_cast<::Window>(displayWindowId(w));
  XdndSource::Outcome outcome = dragOnto(source, target, 60, 50, uris);
  int code = 0;
  if (!outcome.aware) code = 20;
  else if (!outcome.accepted || !outcome.finished || !outcome.finishedAccepted) code = 21;
  else if (dropped.count != 1 || dropped.paths != std::vector<std::u16string>{utf8ToUtf16((deep / "long.txt").string()),
                                                                               utf8ToUtf16(f + "/a b \xC3\xBC.txt")})
    code = 22;
  else if (dropped.point.x != 40 || dropped.point.y != 20)
    code = 23;
  if (code == 0) {
    // Files no more: the drag is refused and nothing arrives.
    dragAcceptFiles(w, false);
    outcome = dragOnto(source, target, 60, 50, uris);
    if (outcome.accepted || outcome.finishedAccepted || dropped.count != 1) code = 24;
  }
  if (code) {
    std::fprintf(stderr, "aware %d accepted %d finished %d/%d drops %d at %d,%d\n", outcome.aware, outcome.accepted,
                 outcome.finished, outcome.finishedAccepted, dropped.count, dropped.point.x, dropped.point.y);
    for (const std::u16string& p : dropped.paths) std::fprintf(stderr, "  %s\n", utf16ToUtf8(p).c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return code;
}

}  // namespace
}  // namespace pal

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  return pal::run(argv[1]);
}
