// The CLIPBOARD selection over Xlib and XFixes, on a thread of its own (see PalClipboard.h).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "pal/desktop/PalClipboard.h"
#include "pal/text/PalText.h"

namespace pal::desktop {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAnswerTime = std::chrono::seconds(2);

// Other clients' windows come and go while we answer them (a requestor that quit, a property too
// large for it): Xlib's own handler would end the process on such an error. Errors of the
// clipboard connections are dropped; those of other connections go to the handler before ours.
std::mutex gClipboardConnectionsLock;
std::set<::Display*> gClipboardConnections;
XErrorHandler gHandlerBefore = nullptr;

int clipboardErrorHandler(::Display* d, XErrorEvent* e) {
  {
    std::lock_guard<std::mutex> hold(gClipboardConnectionsLock);
    if (gClipboardConnections.count(d) != 0) return 0;
  }
  return gHandlerBefore ? gHandlerBefore(d, e) : 0;
}

void tolerateErrors(::Display* d, bool on) {
  static std::once_flag installed;
  std::call_once(installed, [] { gHandlerBefore = XSetErrorHandler(clipboardErrorHandler); });
  std::lock_guard<std::mutex> hold(gClipboardConnectionsLock);
  if (on) {
    gClipboardConnections.insert(d);
  } else {
    gClipboardConnections.erase(d);
  }
}

std::string latin1ToUtf8(const std::string& bytes) {
  std::u16string units;
  for (unsigned char c : bytes) units.push_back(c);
  return pal::utf16ToUtf8(units);
}

std::string utf8ToLatin1(const std::string& utf8) {
  std::string out;
  for (char16_t c : pal::utf8ToUtf16(utf8)) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

class X11Clipboard : public Clipboard {
 public:
  X11Clipboard(::Display* d, int fixesEvent, ChangeSink sink) : d_(d), fixesEvent_(fixesEvent), sink_(std::move(sink)) {
    clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
    utf8_ = XInternAtom(d_, "UTF8_STRING", False);
    targets_ = XInternAtom(d_, "TARGETS", False);
    text_ = XInternAtom(d_, "TEXT", False);
    plain_ = XInternAtom(d_, "text/plain;charset=utf-8", False);
    incr_ = XInternAtom(d_, "INCR", False);
    property_ = XInternAtom(d_, "TVQ_CLIPBOARD", False);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(d_, DefaultRootWindow(d_), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                            &attributes);
    XFixesSelectSelectionInput(d_, window_, clipboard_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(d_, False);
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }

  ~X11Clipboard() override {
    stop_ = true;
    poke();
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_) {
      if (fd >= 0) close(fd);
    }
    XDestroyWindow(d_, window_);
    XSync(d_, False);
    tolerateErrors(d_, false);
    XCloseDisplay(d_);
  }

  bool getText(std::u16string& text) override {
    text.clear();
    std::string utf8;
    bool answered = false;
    onThread([&] { answered = readText(utf8); });
    text = pal::utf8ToUtf16(utf8);
    return answered;
  }

  bool setText(const std::u16string& text) override {
    const std::string utf8 = pal::utf16ToUtf8(text);
    bool taken = false;
    onThread([&] {
      owned_ = utf8;
      XSetSelectionOwner(d_, clipboard_, window_, CurrentTime);
      taken = XGetSelectionOwner(d_, clipboard_) == window_;
    });
    return taken;
  }

  bool clear() override {
    onThread([&] {
      owned_.clear();
      XSetSelectionOwner(d_, clipboard_, None, CurrentTime);
      XFlush(d_);
    });
    return true;
  }

  Owner owner() override {
    Owner answer = Owner::eNone;
    onThread([&] {
      const Window holder = XGetSelectionOwner(d_, clipboard_);
      answer = holder == None ? Owner::eNone : holder == window_ ? Owner::eOwn : Owner::eOther;
    });
    return answer;
  }

 private:
  // Runs `job` on the clipboard thread and waits for it.
  void onThread(const std::function<void()>& job) {
    if (std::this_thread::get_id() == thread_.get_id()) return job();
    std::promise<void> done;
    {
      std::lock_guard<std::mutex> hold(lock_);
      jobs_.push_back([&] {
        job();
        done.set_value();
      });
    }
    poke();
    done.get_future().wait();
  }

  void poke() {
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  }

  void run() {
    while (!stop_) {
      runJobs();
      while (XPending(d_) > 0) {
        XEvent event;
        XNextEvent(d_, &event);
        handle(event);
      }
      pollOnce(-1);
    }
    runJobs();
  }

  void runJobs() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> hold(lock_);
      now.swap(jobs_);
    }
    for (auto& job : now) job();
    XFlush(d_);
  }

  // Waits for X input or a poke; true when X input is there.
  bool pollOnce(int timeoutMs) {
    pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, wake_[0] >= 0 ? 2 : 1, timeoutMs) <= 0) return false;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      (void)!read(wake_[0], drain, sizeof(drain));
    }
    return (fds[0].revents & POLLIN) != 0;
  }

  void handle(XEvent& event) {
    if (event.type == fixesEvent_ + XFixesSelectionNotify) {
      const auto& notice = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
      if (notice.selection == clipboard_ && sink_) sink_(notice.owner == window_);
    } else if (event.type == SelectionRequest) {
      answer(event.xselectionrequest);
    } else if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) {
      owned_.clear();
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Old clients name no property: the target is the property then.
    const Atom property = request.property == None ? request.target : request.property;
    reply.property = property;
    if (request.selection != clipboard_ || XGetSelectionOwner(d_, clipboard_) != window_) {
      reply.property = None;
    } else if (request.target == targets_) {
      const Atom offered[] = {targets_, utf8_, plain_, text_, XA_STRING};
      XChangeProperty(d_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 5);
    } else if (request.target == utf8_ || request.target == plain_ || request.target == text_) {
      XChangeProperty(d_, request.requestor, property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(owned_.data()), static_cast<int>(owned_.size()));
    } else if (request.target == XA_STRING) {
      const std::string latin1 = utf8ToLatin1(owned_);
      XChangeProperty(d_, request.requestor, property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    } else {
      reply.property = None;
    }
    XSendEvent(d_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d_);
  }

  bool readText(std::string& utf8) {
    const Window holder = XGetSelectionOwner(d_, clipboard_);
    if (holder == None) return true;
    if (holder == window_) {
      utf8 = owned_;
      return true;
    }
    std::string bytes;
    Atom type = None;
    if (!convert(utf8_, bytes, type)) return false;
    if (type == XA_STRING) {
      utf8 = latin1ToUtf8(bytes);
    } else if (type != None) {
      utf8 = bytes;
    } else {
      // No UTF-8 from this owner: Latin-1 is the one other text form every owner has.
      if (!convert(XA_STRING, bytes, type)) return false;
      utf8 = type == XA_STRING ? latin1ToUtf8(bytes) : bytes;
    }
    return true;
  }

  // Waits for the next event that `match` accepts, serving everything else meanwhile.
  template <class Match>
  bool awaitEvent(XEvent& event, Clock::time_point limit, Match match) {
    while (true) {
      while (XPending(d_) > 0) {
        XNextEvent(d_, &event);
        if (match(event)) return true;
        handle(event);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
      if (left <= 0 || stop_) return false;
      pollOnce(static_cast<int>(left));
    }
  }

  // The owner's answer for `target`; type None when it refused.
  bool convert(Atom target, std::string& bytes, Atom& type) {
    bytes.clear();
    type = None;
    XDeleteProperty(d_, window_, property_);
    XConvertSelection(d_, clipboard_, target, property_, window_, CurrentTime);
    XFlush(d_);
    XEvent event;
    const bool came = awaitEvent(event, Clock::now() + kAnswerTime, [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window_ && e.xselection.selection == clipboard_;
    });
    if (!came) return false;
    if (event.xselection.property == None) return true;
    if (!takeProperty(bytes, type)) return false;
    return type == incr_ ? readIncrements(bytes, type) : true;
  }

  // Reads and deletes our property whole.
  bool takeProperty(std::string& bytes, Atom& type) {
    bytes.clear();
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, window_, property_, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success)
      return false;
    if (data) {
      bytes.assign(reinterpret_cast<const char*>(data), count * static_cast<unsigned long>(format / 8));
      XFree(data);
    }
    XFlush(d_);
    return true;
  }

  // The owner sends a large text in chunks, each as a new value of our property, and ends with an
  // empty one.
  bool readIncrements(std::string& bytes, Atom& type) {
    bytes.clear();
    while (true) {
      XEvent event;
      const bool came = awaitEvent(event, Clock::now() + kAnswerTime, [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == property_ &&
               e.xproperty.state == PropertyNewValue;
      });
      if (!came) return false;
      std::string chunk;
      if (!takeProperty(chunk, type)) return false;
      if (chunk.empty()) return true;
      bytes += chunk;
    }
  }

  ::Display* d_;
  int fixesEvent_;
  ChangeSink sink_;
  Atom clipboard_ = None, utf8_ = None, targets_ = None, text_ = None, plain_ = None, incr_ = None, property_ = None;
  Window window_ = None;
  // The text while the selection is ours, in UTF-8; touched on the clipboard thread only.
  std::string owned_;
  std::mutex lock_;
  std::deque<std::function<void()>> jobs_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Clipboard> Clipboard::openX11(const char* display, ChangeSink sink) {
  ::Display* d = XOpenDisplay(display);
  if (!d) return nullptr;
  tolerateErrors(d, true);
  int event = 0, error = 0;
  if (!XFixesQueryExtension(d, &event, &error)) {
    tolerateErrors(d, false);
    XCloseDisplay(d);
    return nullptr;
  }
  int major = 0, minor = 0;
  XFixesQueryVersion(d, &major, &minor);
  return std::make_unique<X11Clipboard>(d, event, std::move(sink));
}

}  // namespace pal::desktop
