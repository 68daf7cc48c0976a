// The X11 desktop backend: XShmGetImage (XGetImage when shared memory is missing or refused) on
// the root window, masks from the default visual, the palette from the default colormap, monitors
// from RandR then Xinerama, the cursor from XFixes, change hints from XDamage and, as the one
// other desktop X has, the screen saver's state from MIT-SCREEN-SAVER.
#include "pal/desktop/PalDisplayX11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <list>
#include <map>
#include <mutex>

// X.h names a constant CursorShape; the layer's record of that name is meant here.
#undef CursorShape

namespace pal::desktop {
namespace {

// Xlib reports protocol errors through one process-wide handler: a capture that fails (a screen
// shrinking under it, a refused segment) must answer false, not end the process. The handler is
// installed once; errors of the backend's own connections are counted on them, others go to the
// handler that was there before. Requests with replies report their errors before they return,
// so a capture needs no extra round trip to learn of one.
std::mutex gConnectionsLock;
std::map<::Display*, std::atomic<int32_t>*> gConnections;
XErrorHandler gPreviousHandler = nullptr;

int countingHandler(::Display* d, XErrorEvent* e) {
  {
    std::lock_guard<std::mutex> hold(gConnectionsLock);
    auto it = gConnections.find(d);
    if (it != gConnections.end()) {
      ++*it->second;
      return 0;
    }
  }
  return gPreviousHandler ? gPreviousHandler(d, e) : 0;
}

void watchErrors(::Display* d, std::atomic<int32_t>* counter) {
  static std::once_flag installed;
  std::call_once(installed, [] { gPreviousHandler = XSetErrorHandler(countingHandler); });
  std::lock_guard<std::mutex> hold(gConnectionsLock);
  if (counter) {
    gConnections[d] = counter;
  } else {
    gConnections.erase(d);
  }
}

struct ShmImage {
  XImage* image = nullptr;
  XShmSegmentInfo info{};
};

class X11Display : public Display {
 public:
  explicit X11Display(::Display* d) : d_(d), root_(DefaultRootWindow(d)) {
    int major = 0, minor = 0;
    Bool pixmaps = False;
    shm_ = XShmQueryVersion(d_, &major, &minor, &pixmaps) == True;
    int event = 0, error = 0;
    fixes_ = XFixesQueryExtension(d_, &event, &error) == True;
    if (XDamageQueryExtension(d_, &damageEvent_, &error)) {
      damage_ = XDamageCreate(d_, root_, XDamageReportRawRectangles);
    }
    randr_ = XRRQueryExtension(d_, &event, &error) == True;
    saver_ = XScreenSaverQueryExtension(d_, &saverEvent_, &error) == True;
    if (saver_) {
      // Its state comes as events from now on; one query for where it stands.
      XScreenSaverSelectInput(d_, root_, ScreenSaverNotifyMask);
      XScreenSaverInfo* info = XScreenSaverAllocInfo();
      if (info && XScreenSaverQueryInfo(d_, root_, info) != 0) saverState_ = info->state == ScreenSaverOn;
      if (info) XFree(info);
    }
    watchErrors(d_, &errors_);
    saverSelected_ = saverOn();
  }
  ~X11Display() override {
    for (auto& s : shmCache_) release(s);
    if (damage_) XDamageDestroy(d_, damage_);
    XSync(d_, False);
    watchErrors(d_, nullptr);
    XCloseDisplay(d_);
  }

  Rect screenRect() override {
    std::lock_guard<std::mutex> hold(lock_);
    const int s = DefaultScreen(d_);
    return {0, 0, DisplayWidth(d_, s), DisplayHeight(d_, s)};
  }

  PixelFormat format() override {
    std::lock_guard<std::mutex> hold(lock_);
    PixelFormat f;
    const int s = DefaultScreen(d_);
    Visual* v = DefaultVisual(d_, s);
    f.depth = DefaultDepth(d_, s);
    f.bitsPerPixel = bitsPerPixelOf(f.depth);
    f.redMask = static_cast<uint32_t>(v->red_mask);
    f.greenMask = static_cast<uint32_t>(v->green_mask);
    f.blueMask = static_cast<uint32_t>(v->blue_mask);
    if (v->c_class == PseudoColor || v->c_class == GrayScale || v->c_class == StaticColor || v->c_class == StaticGray) {
      f.hasPalette = true;
      f.redMask = f.greenMask = f.blueMask = 0;
      readPalette(f, s);
    }
    return f;
  }

  bool monitors(std::vector<Rect>& out, int32_t& primary) override {
    std::lock_guard<std::mutex> hold(lock_);
    out.clear();
    primary = 0;
    if (randr_) {
      int n = 0;
      XRRMonitorInfo* m = XRRGetMonitors(d_, root_, True, &n);
      for (int i = 0; m && i < n; ++i) {
        out.push_back({m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height});
        if (m[i].primary) primary = i;
      }
      if (m) XRRFreeMonitors(m);
    }
    if (out.empty() && XineramaIsActive(d_)) {
      int n = 0;
      XineramaScreenInfo* s = XineramaQueryScreens(d_, &n);
      for (int i = 0; s && i < n; ++i) {
        out.push_back({s[i].x_org, s[i].y_org, s[i].x_org + s[i].width, s[i].y_org + s[i].height});
      }
      if (s) XFree(s);
    }
    if (out.empty()) {
      const int s = DefaultScreen(d_);
      out.push_back({0, 0, DisplayWidth(d_, s), DisplayHeight(d_, s)});
    }
    return true;
  }

  bool capture(const Rect& r, uint8_t* pixels, int32_t stride) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (r.width() <= 0 || r.height() <= 0 || !pixels) return false;
    XImage* image = nullptr;
    bool fromShm = false;
    if (shm_) {
      ShmImage* s = shmImage(r.width(), r.height());
      const int32_t before = errors_;
      if (s && XShmGetImage(d_, root_, s->image, r.left, r.top, AllPlanes) && errors_ == before) {
        image = s->image;
        fromShm = true;
      }
    }
    if (!image) {
      const int32_t before = errors_;
      image = XGetImage(d_, root_, r.left, r.top, static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()),
                        AllPlanes, ZPixmap);
      if (errors_ != before && image) {
        XDestroyImage(image);
        image = nullptr;
      }
    }
    if (!image) return false;
    const size_t rowBytes = static_cast<size_t>(r.width()) * (image->bits_per_pixel / 8);
    for (int32_t y = 0; y < r.height(); ++y) {
      std::memcpy(pixels + static_cast<size_t>(y) * stride, image->data + static_cast<size_t>(y) * image->bytes_per_line,
                  rowBytes);
    }
    if (!fromShm) XDestroyImage(image);
    return true;
  }

  bool cursorPosition(int32_t& x, int32_t& y) override {
    std::lock_guard<std::mutex> hold(lock_);
    Window rootReturn, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d_, root_, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    x = rx;
    y = ry;
    return true;
  }

  bool cursor(CursorShape& out) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!fixes_) return false;
    XFixesCursorImage* c = XFixesGetCursorImage(d_);
    if (!c) return false;
    out.width = c->width;
    out.height = c->height;
    out.hotX = c->xhot;
    out.hotY = c->yhot;
    out.serial = c->cursor_serial;
    out.argb.resize(static_cast<size_t>(c->width) * c->height);
    // Xlib hands the pixels as unsigned longs, one 32-bit ARGB value each.
    for (size_t i = 0; i < out.argb.size(); ++i) out.argb[i] = static_cast<uint32_t>(c->pixels[i]);
    XFree(c);
    return true;
  }

  bool inputDesktopSelected() override { return saverOn() == saverSelected_; }
  void selectInputDesktop() override { saverSelected_ = saverOn(); }

  bool reportsDamage() override { return damage_ != 0; }

  void takeDamage(std::vector<Rect>& out) override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    out.swap(damaged_);
    damaged_.clear();
  }

 private:
  // Whether the screen saver takes input now; false without the extension. Read from its notify
  // events, so that the watcher's every round costs no round trip to the server.
  bool saverOn() {
    if (!saver_) return false;
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    return saverState_;
  }

  // Takes every queued event: damage areas are kept for takeDamage, the screen saver's notices
  // set its state. Called with the lock held.
  void drainEvents() {
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
      if (damage_ && e.type == damageEvent_ + XDamageNotify) {
        const auto* n = reinterpret_cast<XDamageNotifyEvent*>(&e);
        // Hints only: a flood of them is as good as one covering the screen.
        if (damaged_.size() < kMaxDamage)
          damaged_.push_back({n->area.x, n->area.y, n->area.x + n->area.width, n->area.y + n->area.height});
      } else if (saver_ && e.type == saverEvent_ + ScreenSaverNotify) {
        saverState_ = reinterpret_cast<XScreenSaverNotifyEvent*>(&e)->state == ScreenSaverOn;
      }
    }
  }

  int32_t bitsPerPixelOf(int depth) {
    int n = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(d_, &n);
    int32_t bits = depth;
    for (int i = 0; formats && i < n; ++i) {
      if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    }
    if (formats) XFree(formats);
    return bits;
  }

  void readPalette(PixelFormat& f, int screen) {
    const int entries = std::min(256, DisplayCells(d_, screen));
    f.paletteSize = entries;
    XColor colors[256];
    for (int i = 0; i < entries; ++i) colors[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(d_, DefaultColormap(d_, screen), colors, entries);
    for (int i = 0; i < entries; ++i) {
      f.palette[static_cast<size_t>(i)] = (uint32_t{static_cast<uint32_t>(colors[i].red >> 8)} << 16) |
                                          (uint32_t{static_cast<uint32_t>(colors[i].green >> 8)} << 8) |
                                          static_cast<uint32_t>(colors[i].blue >> 8);
    }
  }

  // One segment per size (rows, columns and rectangles alternate), the oldest dropped first.
  ShmImage* shmImage(int32_t w, int32_t h) {
    for (auto it = shmCache_.begin(); it != shmCache_.end(); ++it) {
      if (it->image->width == w && it->image->height == h) {
        shmCache_.splice(shmCache_.begin(), shmCache_, it);
        return &shmCache_.front();
      }
    }
    const int s = DefaultScreen(d_);
    ShmImage img;
    img.image = XShmCreateImage(d_, DefaultVisual(d_, s), static_cast<unsigned>(DefaultDepth(d_, s)), ZPixmap, nullptr,
                                &img.info, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!img.image) return nullptr;
    img.info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img.image->bytes_per_line) * h, IPC_CREAT | 0600);
    if (img.info.shmid < 0) {
      XDestroyImage(img.image);
      return nullptr;
    }
    img.info.shmaddr = img.image->data = static_cast<char*>(shmat(img.info.shmid, nullptr, 0));
    img.info.readOnly = False;
    const int32_t before = errors_;
    // The attach has no reply: the round trip tells whether the server refused it.
    const bool attached = img.info.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d_, &img.info) &&
                          XSync(d_, False) && errors_ == before;
    // Marked for removal at once: it goes with the last detach, also when this process dies.
    shmctl(img.info.shmid, IPC_RMID, nullptr);
    if (!attached) {
      if (img.info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(img.info.shmaddr);
      img.image->data = nullptr;
      XDestroyImage(img.image);
      shm_ = false;
      return nullptr;
    }
    shmCache_.push_front(img);
    if (shmCache_.size() > 4) {
      release(shmCache_.back());
      shmCache_.pop_back();
    }
    return &shmCache_.front();
  }

  void release(ShmImage& s) {
    XShmDetach(d_, &s.info);
    XSync(d_, False);
    shmdt(s.info.shmaddr);
    s.image->data = nullptr;
    XDestroyImage(s.image);
  }

  std::mutex lock_;
  ::Display* d_;
  Window root_;
  bool shm_ = false;
  bool fixes_ = false;
  bool randr_ = false;
  bool saver_ = false;
  int saverEvent_ = 0;
  bool saverState_ = false;
  static constexpr size_t kMaxDamage = 4096;
  std::vector<Rect> damaged_;
  // The screen saver's state when the desktop was last selected; the local mouse monitor selects
  // from its own thread.
  std::atomic<bool> saverSelected_{false};
  int damageEvent_ = 0;
  Damage damage_ = 0;
  std::list<ShmImage> shmCache_;
  std::atomic<int32_t> errors_{0};
};

class X11Painter : public X11TestPainter {
 public:
  explicit X11Painter(::Display* d) : d_(d) {}
  ~X11Painter() override { XCloseDisplay(d_); }

  bool fillRect(const Rect& r, uint32_t pixel) override {
    const Window root = DefaultRootWindow(d_);
    GC gc = XCreateGC(d_, root, 0, nullptr);
    XSetForeground(d_, gc, pixel);
    XSetSubwindowMode(d_, gc, IncludeInferiors);
    XFillRectangle(d_, root, gc, r.left, r.top, static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
    XFreeGC(d_, gc);
    XSync(d_, False);
    return true;
  }

  int32_t allocColor(uint32_t rgb) override {
    XColor c{};
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    c.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(d_, DefaultColormap(d_, DefaultScreen(d_)), &c)) return -1;
    return static_cast<int32_t>(c.pixel);
  }

  bool defineTestCursor() override {
    const Window root = DefaultRootWindow(d_);
    static const unsigned char bits[32] = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80,
                                           0x00, 0x80, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00,
                                           0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00};
    Pixmap source = XCreateBitmapFromData(d_, root, reinterpret_cast<const char*>(bits), 16, 16);
    XColor fg{}, bg{};
    fg.red = fg.green = fg.blue = 0xFFFF;
    Cursor cursor = XCreatePixmapCursor(d_, source, source, &fg, &bg, 7, 7);
    XDefineCursor(d_, root, cursor);
    XFreeCursor(d_, cursor);
    XFreePixmap(d_, source);
    XSync(d_, False);
    return true;
  }

  bool movePointer(int32_t x, int32_t y) override {
    XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, x, y);
    XSync(d_, False);
    return true;
  }

  bool setScreenSaver(bool on) override {
    XForceScreenSaver(d_, on ? ScreenSaverActive : ScreenSaverReset);
    XSync(d_, False);
    return true;
  }

 private:
  ::Display* d_;
};

}  // namespace

std::shared_ptr<Display> openX11Display(const char* name) {
  ::Display* d = XOpenDisplay(name);
  if (!d) return nullptr;
  return std::make_shared<X11Display>(d);
}

std::unique_ptr<X11TestPainter> X11TestPainter::open(const char* name) {
  ::Display* d = XOpenDisplay(name);
  if (!d) return nullptr;
  return std::make_unique<X11Painter>(d);
}

}  // namespace pal::desktop
