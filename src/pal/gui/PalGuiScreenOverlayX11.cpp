// The X11 screen overlay: one connection of its own, a thread that reads the grabs' events and
// repaints the tool windows on exposure, and a lock around every Xlib call. On a TrueColor screen
// colours go through the visual's masks; on any other (an 8-bit palette screen) each colour is a
// read-only cell of the default colormap, or the nearest cell when the colormap is full.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "pal/gui/PalGuiScreenOverlay.h"

namespace pal {
namespace {

// A TrueColor pixel from 0x00RRGGBB through the visual's masks.
unsigned long pixelOf(const Visual* visual, uint32_t rgb) {
  auto place = [](uint32_t value8, unsigned long mask) {
    // Without this return a zero mask would keep the shift loop from ending.
    if (!mask) return 0ul;
    int shift = 0;
    while (!((mask >> shift) & 1ul)) ++shift;
    int bits = 0;
    while ((mask >> (shift + bits)) & 1ul) ++bits;
    // Keeps the top bits of the 8-bit value, or widens it for deeper channels. For mask 0xF800,
    // shift is 11 and bits 5, so 0xFF becomes 31 and the result is 0xF800.
    const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value8) << (bits - 8) : value8 >> (8 - bits);
    return (scaled << shift) & mask;
  };
  return place((rgb >> 16) & 0xFF, visual->red_mask) | place((rgb >> 8) & 0xFF, visual->green_mask) |
         place(rgb & 0xFF, visual->blue_mask);
}

// Callers' threads and the overlay's own thread share the connection, the tool windows and the
// caches. Public methods take lock_ and then use the private helpers, which expect it held; run
// holds it while draining events and drops it before calling the sink. That is what lets a sink
// call back into these methods without blocking on itself.
class X11ScreenOverlay final : public ScreenOverlay {
 public:
  X11ScreenOverlay(::Display* d, std::function<void(const OverlayEvent&)> sink) : d_(d), sink_(std::move(sink)) {
    root_ = DefaultRootWindow(d_);
    visual_ = DefaultVisual(d_, DefaultScreen(d_));
    colormap_ = DefaultColormap(d_, DefaultScreen(d_));
    gc_ = XCreateGC(d_, root_, 0, nullptr);
    XSetSubwindowMode(d_, gc_, IncludeInferiors);
    // 0 when the keyboard has no Escape key, and grabEscape then answers false.
    escape_ = XKeysymToKeycode(d_, XK_Escape);
    // Without a pipe both ends stay -1; poll ignores a negative descriptor, and run then notices
    // stop_ at its 200 ms timeout.
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    // Started last, because run uses the connection and the pipe set up above.
    thread_ = std::thread([this] { run(); });
  }

  ~X11ScreenOverlay() override {
    // stop_ is set before the byte is written, so the woken loop sees it. Joining comes before
    // freeing anything, since run still uses the connection. The last reference must not be
    // dropped inside the sink, which runs on that thread: a thread cannot join itself.
    stop_ = true;
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_)
      if (fd >= 0) close(fd);
    XFreeGC(d_, gc_);
    for (auto& [id, w] : windows_) XDestroyWindow(d_, w.x);
    for (auto& [name, c] : cursors_) XFreeCursor(d_, c);
    XCloseDisplay(d_);
  }

  Rect screenRect() override {
    std::lock_guard hold(lock_);
    return Rect{0, 0, DisplayWidth(d_, DefaultScreen(d_)), DisplayHeight(d_, DefaultScreen(d_))};
  }

  int32_t bitsPerPixel() override {
    std::lock_guard hold(lock_);
    // Depth and storage differ: a screen of depth 24 commonly keeps 32 bits per pixel, and the
    // format list tells. The depth itself is the answer when no format matches.
    const int depth = DefaultDepth(d_, DefaultScreen(d_));
    int count = 0;
    int32_t bpp = depth;
    XPixmapFormatValues* formats = XListPixmapFormats(d_, &count);
    for (int i = 0; formats && i < count; ++i)
      if (formats[i].depth == depth) bpp = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    return bpp;
  }

  bool drawLine(Point from, Point to, int32_t width, uint32_t rgb, OverlayRop rop) override {
    std::lock_guard hold(lock_);
    XSetForeground(d_, gc_, pixel(rgb));
    // gc_ is shared with stampImage, which leaves it on GXcopy, so the function is set again for
    // each line.
    XSetFunction(d_, gc_, rop == OverlayRop::And ? GXand : rop == OverlayRop::Or ? GXor : GXcopy);
    XSetLineAttributes(d_, gc_, static_cast<unsigned>(width <= 1 ? 0 : width), LineSolid, CapRound, JoinRound);
    XDrawLine(d_, root_, gc_, from.x, from.y, to.x, to.y);
    XSync(d_, False);
    return true;
  }

  bool stampImage(const OverlayImage& image, const std::vector<Point>& at) override {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
      return false;
    std::lock_guard hold(lock_);
    const auto w = static_cast<unsigned>(image.width), h = static_cast<unsigned>(image.height);
    XImage* picture = ximage(image.pixels, image.width, image.height);
    if (!picture) return false;
    // The image goes to the server once; each stamp is then only a copy within the server.
    const Pixmap colours = XCreatePixmap(d_, root_, w, h, static_cast<unsigned>(DefaultDepth(d_, DefaultScreen(d_))));
    GC colourGc = XCreateGC(d_, colours, 0, nullptr);
    XPutImage(d_, colours, colourGc, picture, 0, 0, 0, 0, w, h);
    // Frees the pixel memory along with the image, which is why ximage takes it from malloc.
    XDestroyImage(picture);
    // The mask: 1 where the image is not black, so the clip keeps the screen under black.
    const Pixmap mask = XCreatePixmap(d_, root_, w, h, 1);
    GC maskGc = XCreateGC(d_, mask, 0, nullptr);
    XSetForeground(d_, maskGc, 0);
    XFillRectangle(d_, mask, maskGc, 0, 0, w, h);
    std::vector<XPoint> shown;
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x)
        if (image.pixels[static_cast<size_t>(y) * w + static_cast<size_t>(x)] & 0xFFFFFF)
          shown.push_back(XPoint{static_cast<short>(x), static_cast<short>(y)});
    XSetForeground(d_, maskGc, 1);
    if (!shown.empty()) XDrawPoints(d_, mask, maskGc, shown.data(), static_cast<int>(shown.size()), CoordModeOrigin);
    XSetFunction(d_, gc_, GXcopy);
    // Without this the server would send a NoExpose or GraphicsExpose event for each copy.
    XSetGraphicsExposures(d_, gc_, False);
    XSetClipMask(d_, gc_, mask);
    for (const Point& p : at) {
      // The mask's origin moves with the stamp; otherwise it would clip at the screen's corner.
      XSetClipOrigin(d_, gc_, p.x, p.y);
      XCopyArea(d_, colours, root_, gc_, 0, 0, w, h, p.x, p.y);
    }
    // gc_ is used again by drawLine, which would be clipped by a leftover mask.
    XSetClipMask(d_, gc_, None);
    XSetClipOrigin(d_, gc_, 0, 0);
    XFreeGC(d_, maskGc);
    XFreeGC(d_, colourGc);
    XFreePixmap(d_, mask);
    XFreePixmap(d_, colours);
    XSync(d_, False);
    return true;
  }

  void repaintScreen() override {
    std::lock_guard hold(lock_);
    // A window over the whole screen that paints nothing, mapped and taken away: every window it
    // covered is exposed and paints again, and the server repaints the desktop's background.
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixmap = None;
    const Window cover = XCreateWindow(d_, root_, 0, 0, static_cast<unsigned>(DisplayWidth(d_, DefaultScreen(d_))),
                                       static_cast<unsigned>(DisplayHeight(d_, DefaultScreen(d_))), 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap, &a);
    XMapRaised(d_, cover);
    XDestroyWindow(d_, cover);
    XSync(d_, False);
  }

  ToolWindow createToolWindow(const Rect& rect) override {
    std::lock_guard hold(lock_);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixmap = None;
    // X refuses a window with a zero side, so each is at least 1.
    const Window x = XCreateWindow(d_, root_, rect.left, rect.top, static_cast<unsigned>(std::max(1, rect.width())),
                                   static_cast<unsigned>(std::max(1, rect.height())), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixmap, &a);
    if (!x) return 0;
    // No input region: clicks and moves reach whatever lies below.
    XShapeCombineRectangles(d_, x, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XSelectInput(d_, x, ExposureMask);
    // Handles come from a counter of the overlay's own that starts at 1, leaving 0 to mean
    // failure.
    const ToolWindow id = ++next_;
    windows_[id] = Tool{x, rect, {}, false};
    XSync(d_, False);
    return id;
  }

  void destroyToolWindow(ToolWindow window) override {
    std::lock_guard hold(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    XDestroyWindow(d_, it->second.x);
    XSync(d_, False);
    windows_.erase(it);
  }

  void shapeToolWindow(ToolWindow window, const std::vector<Point>& polygon) override {
    std::lock_guard hold(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end() || polygon.empty()) return;
    std::vector<XPoint> points;
    for (const Point& p : polygon) points.push_back(XPoint{static_cast<short>(p.x), static_cast<short>(p.y)});
    Region region = XPolygonRegion(points.data(), static_cast<int>(points.size()), WindingRule);
    // Only the bounding shape changes; the empty input shape set at creation stays.
    XShapeCombineRegion(d_, it->second.x, ShapeBounding, 0, 0, region, ShapeSet);
    XDestroyRegion(region);
    XSync(d_, False);
  }

  void paintToolWindow(ToolWindow window, const std::vector<uint32_t>& pixels) override {
    std::lock_guard hold(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    // The server need not keep a window's contents, so this copy is what an Expose event paints
    // from. It is stored while the window is hidden as well.
    it->second.pixels = pixels;
    put(it->second);
  }

  void showToolWindow(ToolWindow window, bool visible) override {
    std::lock_guard hold(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    if (visible) {
      XMapRaised(d_, it->second.x);
    } else {
      XUnmapWindow(d_, it->second.x);
    }
    it->second.visible = visible;
    XSync(d_, False);
    // Drawing to an unmapped window has no effect, so pixels painted while hidden go up after
    // mapping.
    if (visible) put(it->second);
  }

  void moveToolWindow(ToolWindow window, int32_t x, int32_t y) override {
    std::lock_guard hold(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    const int32_t w = it->second.rect.width(), h = it->second.rect.height();
    it->second.rect = Rect{x, y, x + w, y + h};
    XMoveWindow(d_, it->second.x, x, y);
    // Raised on each move while shown, because other windows may have come above it since.
    if (it->second.visible) XRaiseWindow(d_, it->second.x);
    XSync(d_, False);
  }

  bool toolWindowVisible(ToolWindow window) override {
    std::lock_guard hold(lock_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.visible;
  }

  Rect toolWindowRect(ToolWindow window) override {
    std::lock_guard hold(lock_);
    auto it = windows_.find(window);
    return it == windows_.end() ? Rect{} : it->second.rect;
  }

  uint64_t nativeWindow(ToolWindow window) override {
    std::lock_guard hold(lock_);
    auto it = windows_.find(window);
    return it == windows_.end() ? 0 : it->second.x;
  }

  bool grabPointer(bool on, const std::string& cursor) override {
    std::lock_guard hold(lock_);
    if (!on) {
      XUngrabPointer(d_, CurrentTime);
      XSync(d_, False);
      return true;
    }
    const unsigned mask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
    // With owner events False all reports are relative to the root. Grabbing again while this
    // client already holds the pointer replaces the grab and its cursor.
    const int r = XGrabPointer(d_, root_, False, mask, GrabModeAsync, GrabModeAsync, None, cursorOf(cursor), CurrentTime);
    XSync(d_, False);
    return r == GrabSuccess;
  }

  bool grabEscape(bool on) override {
    std::lock_guard hold(lock_);
    if (!escape_) return false;
    if (on) {
      XSelectInput(d_, root_, KeyPressMask | KeyReleaseMask);
      // AnyModifier covers the key with Shift, Caps Lock or Num Lock held too.
      XGrabKey(d_, escape_, AnyModifier, root_, True, GrabModeAsync, GrabModeAsync);
    } else {
      XUngrabKey(d_, escape_, AnyModifier, root_);
    }
    XSync(d_, False);
    return true;
  }

 private:
  // visible is what showToolWindow last asked for, not a query to the server; rect is in screen
  // coordinates.
  struct Tool {
    Window x = 0;
    Rect rect;
    std::vector<uint32_t> pixels;
    bool visible = false;
  };

  // Made once for each name and kept until the destructor frees it. A name that cannot be loaded
  // falls back to the pencil of the cursor font.
  Cursor cursorOf(const std::string& name) {
    if (name.empty()) return None;
    auto it = cursors_.find(name);
    if (it != cursors_.end()) return it->second;
    Cursor made = XcursorLibraryLoadCursor(d_, name.c_str());
    if (!made) made = XCreateFontCursor(d_, XC_pencil);
    cursors_[name] = made;
    return made;
  }

  // Under the lock: the screen's pixel for 0x00RRGGBB.
  unsigned long pixel(uint32_t rgb) {
    if (visual_->c_class == TrueColor) return pixelOf(visual_, rgb);
    auto it = cells_.find(rgb);
    if (it != cells_.end()) return it->second;
    XColor c{};
    // X channels have 16 bits; 257 spreads the range exactly, 0xFF to 0xFFFF and 0x80 to 0x8080.
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    c.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    const unsigned long made = XAllocColor(d_, colormap_, &c) ? c.pixel : nearestCell(c);
    // Also remembers a nearest match, so the colormap is asked once for each colour.
    cells_[rgb] = made;
    return made;
  }

  // Under the lock: the cell of the (full) colormap closest to `want`.
  unsigned long nearestCell(const XColor& want) {
    std::vector<XColor> cells(static_cast<size_t>(std::min(256, visual_->map_entries)));
    // XQueryColors looks up the cell named in each entry's pixel, so the indices go in first.
    for (size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
    if (cells.empty()) return BlackPixel(d_, DefaultScreen(d_));
    XQueryColors(d_, colormap_, cells.data(), static_cast<int>(cells.size()));
    auto distance = [&](const XColor& c) {
      // Doubles, because a squared difference of 16-bit channels reaches about 4.3e9 and overflows
      // a 32-bit int.
      const double r = c.red - want.red, g = c.green - want.green, b = c.blue - want.blue;
      return r * r + g * g + b * b;
    };
    return std::min_element(cells.begin(), cells.end(), [&](const XColor& a, const XColor& b) {
             return distance(a) < distance(b);
           })->pixel;
  }

  // Under the lock: w × h pixels as an image of the screen's format; null when none can be made.
  XImage* ximage(const std::vector<uint32_t>& pixels, int32_t w, int32_t h) {
    XImage* image = XCreateImage(d_, visual_, static_cast<unsigned>(DefaultDepth(d_, DefaultScreen(d_))), ZPixmap, 0,
                                 nullptr, static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    if (!image) return nullptr;
    // Allocated after XCreateImage because a bytes_per_line of 0 lets Xlib work out the row size,
    // padded to 32 bits.
    image->data = static_cast<char*>(malloc(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(h)));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        XPutPixel(image, x, y, pixel(pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]));
    return image;
  }

  // Under the lock.
  void put(const Tool& t) {
    const int32_t w = t.rect.width(), h = t.rect.height();
    // Nothing painted yet, or pixels of another size, leaves the window alone; this also keeps
    // ximage within the vector.
    if (t.pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h) || w <= 0) return;
    XImage* image = ximage(t.pixels, w, h);
    if (!image) return;
    // A context of its own, because gc_ carries the drawing operation and subwindow mode meant for
    // the root.
    GC gc = XCreateGC(d_, t.x, 0, nullptr);
    XPutImage(d_, t.x, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(d_, gc);
    XDestroyImage(image);
    XSync(d_, False);
  }

  // Under the lock: what the sink hears of one event, if anything.
  bool translate(const XEvent& e, OverlayEvent& out) {
    switch (e.type) {
      case MotionNotify:
        // Root coordinates are screen coordinates here, whichever window the event names.
        out = {OverlayEvent::Move, e.xmotion.x_root, e.xmotion.y_root, (e.xmotion.state & ShiftMask) != 0};
        return true;
      case ButtonPress:
      case ButtonRelease: {
        const bool press = e.type == ButtonPress;
        if (e.xbutton.button == Button1) {
          out = {press ? OverlayEvent::LeftDown : OverlayEvent::LeftUp, e.xbutton.x_root, e.xbutton.y_root,
                 (e.xbutton.state & ShiftMask) != 0};
          return true;
        }
        // A right release and the other buttons, the wheel included, go unreported.
        if (e.xbutton.button == Button3 && press) {
          out = {OverlayEvent::RightDown, e.xbutton.x_root, e.xbutton.y_root, (e.xbutton.state & ShiftMask) != 0};
          return true;
        }
        return false;
      }
      case KeyPress:
      case KeyRelease:
        if (e.xkey.keycode != escape_) return false;
        out = {e.type == KeyPress ? OverlayEvent::EscapeDown : OverlayEvent::EscapeUp, 0, 0, false};
        return true;
      case Expose:
        // Exposes come in series and count tells how many follow; painting the whole image once at
        // the last is enough. run already holds the lock put needs.
        for (auto& [id, t] : windows_)
          if (t.x == e.xexpose.window && e.xexpose.count == 0) put(t);
        return false;
      default:
        return false;
    }
  }

  void run() {
    pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (!stop_) {
      std::vector<OverlayEvent> heard;
      {
        std::lock_guard hold(lock_);
        while (XPending(d_) > 0) {
          XEvent e;
          XNextEvent(d_, &e);
          OverlayEvent o;
          if (translate(e, o)) heard.push_back(o);
        }
      }
      // Outside the lock: the sink may draw or change the grabs.
      for (const OverlayEvent& o : heard)
        if (sink_) sink_(o);
      // The sink's own Xlib calls may have read new events into Xlib's queue, where poll on the
      // socket cannot see them, so the queue is checked again before waiting.
      if (!heard.empty()) continue;
      // Other threads' calls can move events into that queue too; the 200 ms limit bounds how long
      // they wait there.
      poll(fds, 2, 200);
    }
  }

  // Not recursive: a public method must not call another one while holding it.
  std::mutex lock_;
  ::Display* d_;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  Colormap colormap_ = 0;
  std::map<uint32_t, unsigned long> cells_;
  GC gc_ = nullptr;
  KeyCode escape_ = 0;
  std::function<void(const OverlayEvent&)> sink_;
  std::map<ToolWindow, Tool> windows_;
  std::map<std::string, Cursor> cursors_;
  ToolWindow next_ = 0;
  int wake_[2] = {-1, -1};
  // Atomic because run reads it without the lock.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::shared_ptr<ScreenOverlay> openX11ScreenOverlay(const std::string& display,
                                                    std::function<void(const OverlayEvent&)> sink) {
  // Has to come before the other Xlib calls, since the connection is used from several threads.
  XInitThreads();
  ::Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!d) return nullptr;
  int event = 0, error = 0;
  if (!XShapeQueryExtension(d, &event, &error)) {
    XCloseDisplay(d);
    return nullptr;
  }
  // From here the overlay owns the connection and closes it in its destructor; the failure path
  // above closes it by itself.
  return std::make_shared<X11ScreenOverlay>(d, std::move(sink));
}

}  // namespace pal
