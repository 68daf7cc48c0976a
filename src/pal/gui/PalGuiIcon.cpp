// Icons as copies of their pixels and mask, drawn pixel by pixel into the context's bitmap, and
// the focus rectangle.
#include "pal/gui/PalGuiIcon.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiSystem.h"

namespace pal {
namespace {

// Keeps icons as pixel arrays in a process-wide table of handles and composes them pixel by pixel
// onto the bitmap behind a context. Icons come from bitmaps, from PNG files or from shapes
// computed here, and end up in addIcon; users get them back through findIcon as shared pointers.
// The table's mutex covers only the lookups, while drawing into a bitmap runs under the separate
// object lock. Colours and mask are arrays of the same size, indexed by y * width + x from the top
// row.
struct Icon {
  bool icon = true;
  bool shared = false;
  bool alpha = false;  // drawn by its per-pixel alpha
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> colors;  // top-down 0xAARRGGBB, straight alpha
  std::vector<uint8_t> opaque;   // 1 where the mask is black
};

struct Icons {
  std::mutex lock;
  std::map<IconHandle, std::shared_ptr<const Icon>> all;
  // Maps module path, id and requested cx and cy to a handle in `all`; a size of 0 is a key of its
  // own.
  std::map<std::tuple<std::string, uint32_t, int32_t, int32_t>, IconHandle> shared;
  IconHandle next = 0x30000;
};

Icons& icons() {
  static auto* i = new Icons;
  return *i;
}

IconHandle addIcon(Icon icon) {
  Icons& i = icons();
  std::lock_guard lock(i.lock);
  const IconHandle h = i.next++;
  i.all[h] = std::make_shared<const Icon>(std::move(icon));
  return h;
}

// The returned pointer keeps the icon alive after the lock is released, so a destroyIcon on
// another thread cannot take the pixels away in the middle of a draw.
std::shared_ptr<const Icon> findIcon(IconHandle handle) {
  Icons& i = icons();
  std::lock_guard lock(i.lock);
  auto it = i.all.find(handle);
  if (it != i.all.end()) return it->second;
  setLastError(win32::ERROR_INVALID_ICON_HANDLE_);
  return nullptr;
}

// Per-pixel alpha only when some pixel is partly transparent: alpha bytes of only 0 and 255 are
// what drawing into a fresh bitmap leaves, and say no more than a mask.
bool hasAlpha(const std::vector<uint32_t>& colors) {
  return std::any_of(colors.begin(), colors.end(), [](uint32_t p) { return (p >> 24) != 0 && (p >> 24) != 255; });
}

// The bitmap's pixels, top-down, as 32-bit values (a monochrome one as black and white).
bool readBitmap(BitmapHandle bitmap, int32_t& width, int32_t& height, std::vector<uint32_t>& out) {
  BitmapInfo info;
  if (!getBitmapInfo(bitmap, info)) return false;
  width = info.width;
  height = info.height;
  out.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  DibHeader header;
  header.width = width;
  // A negative height asks for top-down rows, the order in which Icon stores them.
  header.height = -height;
  // Anything short of the full number of rows counts as failure, so callers do not see a partly
  // filled array.
  return getDIBits(0, bitmap, 0, static_cast<uint32_t>(height), out.data(), header) == height;
}

// The nearest of n source positions for position i of m.
int32_t nearest(int32_t i, int32_t m, int32_t n) {
  // Takes the source pixel under the centre of destination pixel i, that is (i + 0.5) * n / m in
  // whole numbers. Shrinking 4 to 2 picks source 1 and 3; stretching 2 to 4 picks 0, 0, 1, 1. For
  // i below m the result stays below n, and the 64-bit product cannot overflow.
  return static_cast<int32_t>((static_cast<int64_t>(i) * 2 + 1) * n / (static_cast<int64_t>(m) * 2));
}

// Puts straight-alpha s over d, one channel at a time; the 127 rounds the division by 255 to the
// nearest value. With alpha 128, a source channel of 200 over 100 gives (25600 + 12700 + 127) /
// 255 = 150. The alpha byte is combined the same way, so an opaque destination stays at 255.
uint32_t blendOver(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (((s >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * (255 - a) + 127) / 255;
    out |= c << shift;
  }
  const uint32_t da = d >> 24;
  return out | ((a + (da * (255 - a) + 127) / 255) << 24);
}

// One destination pixel from source pixel (colour c, opaque o).
uint32_t iconPixel(const Icon& icon, uint32_t c, bool o, uint32_t d, uint32_t flags) {
  const bool mask = flags & win32::DI_MASK_, image = flags & win32::DI_IMAGE_;
  if (icon.alpha && mask && image) return blendOver(c, d);
  // DI_IMAGE_ alone replaces the destination without looking at the mask. Without per-pixel alpha
  // the alpha byte may be 0 in a visible pixel, so it is forced to 255.
  if (!mask) return icon.alpha ? c : c | 0xFF000000u;
  if (o) d = 0xFF000000u;  // the black of the mask, opaque as all drawing here
  // Under an opaque mask pixel d is black by now, so the XOR yields the colour itself: 0x00123456
  // becomes 0xFF123456. Elsewhere a black colour pixel leaves d as it was. Only the low 24 bits of
  // c take part, which keeps d's alpha byte.
  return image ? d ^ (c & 0x00FFFFFFu) : d;
}

IconHandle fromPixels(std::vector<uint32_t> pixels, int32_t width, int32_t height) {
  Icon icon;
  icon.width = width;
  icon.height = height;
  icon.opaque.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    // The mask comes from the alpha: a faint pixel of alpha 1 already counts as opaque, and only
    // alpha 0 lets the background through.
    icon.opaque[i] = (pixels[i] >> 24) != 0;
    if (!icon.opaque[i]) pixels[i] = 0;  // black where transparent, so the XOR leaves it alone
  }
  icon.alpha = hasAlpha(pixels);
  icon.colors = std::move(pixels);
  return addIcon(std::move(icon));
}

// The pixels stretched to cx × cy by the nearest source pixel.
std::vector<uint32_t> resized(const std::vector<uint32_t>& pixels, int32_t w, int32_t h, int32_t cx, int32_t cy) {
  std::vector<uint32_t> out(static_cast<size_t>(cx) * static_cast<size_t>(cy));
  for (int32_t y = 0; y < cy; ++y)
    for (int32_t x = 0; x < cx; ++x)
      out[static_cast<size_t>(y * cx + x)] = pixels[static_cast<size_t>(nearest(y, cy, h) * w + nearest(x, cx, w))];
  return out;
}

}  // namespace

IconHandle createIconIndirect(const IconInfo& info) {
  Icon icon;
  icon.icon = info.icon;
  // Whatever made the bitmap unreadable, the caller gets ERROR_INVALID_PARAMETER_, which replaces
  // an error set further down.
  if (!info.color || !readBitmap(info.color, icon.width, icon.height, icon.colors)) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  icon.opaque.assign(icon.colors.size(), 1);
  if (info.mask) {
    int32_t mw = 0, mh = 0;
    std::vector<uint32_t> mask;
    // A larger mask is accepted and its top left part used, which is why the loop below steps
    // through it by its own width mw.
    if (!readBitmap(info.mask, mw, mh, mask) || mw < icon.width || mh < icon.height) {
      setLastError(win32::ERROR_INVALID_PARAMETER_);
      return 0;
    }
    for (int32_t y = 0; y < icon.height; ++y)
      for (int32_t x = 0; x < icon.width; ++x)
        icon.opaque[static_cast<size_t>(y * icon.width + x)] = (mask[static_cast<size_t>(y * mw + x)] & 0xFFFFFF) == 0;
  }
  icon.alpha = hasAlpha(icon.colors);
  return addIcon(std::move(icon));
}

bool getIconInfo(IconHandle handle, IconInfo& out) {
  const auto icon = findIcon(handle);
  if (!icon) return false;
  DibHeader header;
  header.width = icon->width;
  header.height = -icon->height;
  void* bits = nullptr;
  const BitmapHandle color = createDIBSection(0, header, &bits);
  if (!color) return false;
  // One straight copy is enough because the negative height above gives the section the same
  // top-down row order as the icon.
  std::copy(icon->colors.begin(), icon->colors.end(), static_cast<uint32_t*>(bits));
  // Monochrome rows are padded to whole 16-bit words: 16 pixels take 2 bytes, 17 take 4.
  const int32_t rowBytes = (icon->width + 15) / 16 * 2;
  std::vector<uint8_t> mask(static_cast<size_t>(rowBytes * icon->height), 0);
  // The mask starts out black (0) and a bit is set where the background shows. The leftmost pixel
  // is the highest bit: x = 10 is bit 0x20 of byte 1.
  for (int32_t y = 0; y < icon->height; ++y)
    for (int32_t x = 0; x < icon->width; ++x)
      if (!icon->opaque[static_cast<size_t>(y * icon->width + x)])
        mask[static_cast<size_t>(y * rowBytes + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
  out.icon = icon->icon;
  out.hotspotX = static_cast<uint32_t>(icon->width / 2);
  out.hotspotY = static_cast<uint32_t>(icon->height / 2);
  out.color = color;
  out.mask = createBitmap(icon->width, icon->height, 1, 1, mask.data());
  return true;
}

bool getIconSize(IconHandle handle, Size& out) {
  const auto icon = findIcon(handle);
  if (icon) out = Size{icon->width, icon->height};
  return icon != nullptr;
}

bool destroyIcon(IconHandle handle) {
  Icons& i = icons();
  std::lock_guard lock(i.lock);
  auto it = i.all.find(handle);
  if (it == i.all.end()) {
    setLastError(win32::ERROR_INVALID_ICON_HANDLE_);
    return false;
  }
  // Erasing drops only the table's reference; a caller that already holds the icon from findIcon
  // can finish with it.
  if (!it->second->shared) i.all.erase(it);
  return true;
}

IconHandle loadIconResource(const ResourceModule* module, uint32_t id, int32_t cx, int32_t cy, uint32_t flags) {
  if (!module || module->path().empty()) {
    setLastError(win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
    return 0;
  }
  // Defaults are filled in before the key is built, so asking for the default size and asking for
  // the same numbers outright find the same shared icon.
  if (flags & win32::LR_DEFAULTSIZE_) {
    if (cx == 0) cx = getSystemMetrics(win32::SM_CXICON_);
    if (cy == 0) cy = getSystemMetrics(win32::SM_CYICON_);
  }
  const auto key = std::make_tuple(module->path(), id, cx, cy);
  if (flags & win32::LR_SHARED_) {
    Icons& i = icons();
    std::lock_guard lock(i.lock);
    // A remembered handle is used only while its icon is still in the table.
    if (auto it = i.shared.find(key); it != i.shared.end() && i.all.count(it->second)) return it->second;
  }
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  uint32_t error = 0;
  const std::string path = gui::resourceImagePath(*module, ".icons/", id);
  // Cuts the four characters of ".png" and puts the size before them: "ui.icons/101.png" for 32 by
  // 32 becomes "ui.icons/101-32x32.png".
  const std::string sizedPath =
      path.substr(0, path.size() - 4) + "-" + std::to_string(cx) + "x" + std::to_string(cy) + ".png";
  // The sized file is tried only when both dimensions are given. If it is missing or unreadable
  // the plain file is read instead, and the error reported is then that of the plain file.
  if (!(cx && cy && gui::readPng(sizedPath, pixels, width, height, error)) &&
      !gui::readPng(path, pixels, width, height, error)) {
    setLastError(error);
    return 0;
  }
  // A dimension of 0 keeps the file's own: cx 48 and cy 0 turn a 32 by 32 file into 48 by 32. A
  // sized file whose real size differs from its name is stretched here too.
  if ((cx && cx != width) || (cy && cy != height)) {
    pixels = resized(pixels, width, height, cx ? cx : width, cy ? cy : height);
    width = cx ? cx : width;
    height = cy ? cy : height;
  }
  const IconHandle handle = fromPixels(std::move(pixels), width, height);
  // The lock was let go while the file was read, and addIcon takes the same non-recursive mutex,
  // so it can only be taken again at this point.
  if (flags & win32::LR_SHARED_) {
    Icons& i = icons();
    std::lock_guard lock(i.lock);
    std::const_pointer_cast<Icon>(i.all.at(handle))->shared = true;
    i.shared[key] = handle;
  }
  return handle;
}

namespace {

// The system's icons, SM_CXICON_ square. The application's: a white window with a blue title
// strip and a dark outline; the others a disc of their colour with a white bar.
IconHandle makeSystemIcon(int32_t id) {
  const int32_t n = getSystemMetrics(win32::SM_CXICON_);
  // Pixels left at 0 become the transparent part of the mask below.
  std::vector<uint32_t> pixels(static_cast<size_t>(n * n), 0);
  uint32_t disc = 0;
  switch (id) {
    case win32::IDI_HAND_: disc = 0xFFD02020u; break;
    case win32::IDI_QUESTION_:
    case win32::IDI_ASTERISK_: disc = 0xFF2050C0u; break;
    case win32::IDI_EXCLAMATION_: disc = 0xFFE0B000u; break;
    // The application icon leaves disc at 0, which selects the window drawing in the loop.
    default: break;
  }
  const int32_t r = n / 2 - 1;
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      uint32_t& p = pixels[static_cast<size_t>(y * n + x)];
      if (!disc) {
        // For n = 32 the window covers rows 2 to 29 and columns 1 to 30; with its outline on the
        // border, the title strip fills rows 3 to 7.
        if (y < 2 || y >= n - 2 || x < 1 || x >= n - 1) continue;
        const bool edge = y == 2 || y == n - 3 || x == 1 || x == n - 2;
        p = edge ? 0xFF404040u : y < 2 + n / 5 ? 0xFF2050C0u : 0xFFFFFFFFu;
        continue;
      }
      // Distances from the centre are doubled so that they stay whole when n is even and the
      // centre lies between two pixels; the radius is therefore compared as 4 * r * r. For n = 32
      // the bar test gives columns 14 to 17 and rows 8 to 23.
      const int32_t dx = 2 * x + 1 - n;
      const int32_t dy = 2 * y + 1 - n;
      if (dx * dx + dy * dy > 4 * r * r) continue;
      const bool bar = std::abs(dx) <= n / 8 && std::abs(dy) <= n / 2;
      p = bar ? 0xFFFFFFFFu : disc;
    }
  Icon icon;
  // Marked shared before it enters the table, so destroyIcon cannot remove it and the handle kept
  // by loadSystemIcon stays valid.
  icon.shared = true;
  icon.width = icon.height = n;
  icon.opaque.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) icon.opaque[i] = pixels[i] != 0;
  icon.colors = std::move(pixels);  // alpha all 0 or 255: the mask applies
  return addIcon(std::move(icon));
}

}  // namespace

IconHandle loadSystemIcon(int32_t id) {
  // This check also bounds the array index below: the five ids are consecutive, so 32514 uses
  // made[2].
  if (id < win32::IDI_APPLICATION_ || id > win32::IDI_ASTERISK_) {
    setLastError(win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
    return 0;
  }
  static std::mutex lock;
  static IconHandle made[5] = {};
  // Held while the icon is made, so two threads asking at once for the same id get one icon.
  std::lock_guard guard(lock);
  IconHandle& icon = made[id - win32::IDI_APPLICATION_];
  if (!icon) icon = makeSystemIcon(id);
  return icon;
}

bool drawIconEx(DcHandle dc, int32_t x, int32_t y, IconHandle handle, int32_t cx, int32_t cy, uint32_t step,
                GdiObject brush, uint32_t flags) {
  (void)step;
  const auto icon = findIcon(handle);
  if (!icon) return false;
  if (cx == 0) cx = (flags & win32::DI_DEFAULTSIZE_) ? getSystemMetrics(win32::SM_CXICON_) : icon->width;
  if (cy == 0) cy = (flags & win32::DI_DEFAULTSIZE_) ? getSystemMetrics(win32::SM_CYICON_) : icon->height;
  // Without DI_MASK_ or DI_IMAGE_ there is nothing to draw, which is an error rather than an empty
  // success.
  if (cx < 0 || cy < 0 || !(flags & win32::DI_NORMAL_)) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  // The fill has to come first, because iconPixel combines the icon with whatever the destination
  // pixel holds by then.
  if (brush && !fillRect(dc, Rect{x, y, x + cx, y + cy}, brush)) return false;
  // Held to the end of the loops, since the target refers directly to the bitmap's pixels.
  std::lock_guard lock(gui::objectLock());
  gui::Target t;
  if (!gui::resolveTarget(dc, t)) return false;
  gui::BitmapData& b = *t.bitmap;
  for (int32_t row = 0; row < cy; ++row) {
    // Adding the origin turns context coordinates into bitmap coordinates, which the bounds check,
    // the clip region and b.at use.
    const int32_t by = y + row + t.origin.y;
    if (by < 0 || by >= b.height) continue;
    const int32_t sy = nearest(row, cy, icon->height);
    for (int32_t col = 0; col < cx; ++col) {
      const int32_t bx = x + col + t.origin.x;
      if (bx < 0 || bx >= b.width || !cairo_region_contains_point(t.clip, bx, by)) continue;
      const size_t s = static_cast<size_t>(sy * icon->width + nearest(col, cx, icon->width));
      uint32_t& d = b.at(bx, by);
      d = iconPixel(*icon, icon->colors[s], icon->opaque[s] != 0, d, flags);
      // A monochrome bitmap may hold only black or white, so a blended or XOR-ed result that is
      // not pure white becomes black.
      if (b.mono) d = (d & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  return true;
}

bool drawFocusRect(DcHandle dc, const Rect& rect) {
  if (rect.empty()) return true;
  std::lock_guard lock(gui::objectLock());
  gui::Target t;
  if (!gui::resolveTarget(dc, t)) return false;
  gui::BitmapData& b = *t.bitmap;
  const auto invert = [&](int32_t lx, int32_t ly) {
    const int32_t bx = lx + t.origin.x, by = ly + t.origin.y;
    // The parity is taken in bitmap coordinates, so the dots fall on the same grid wherever the
    // rectangle starts.
    if (((bx + by) & 1) || bx < 0 || by < 0 || bx >= b.width || by >= b.height) return;
    if (!cairo_region_contains_point(t.clip, bx, by)) return;
    // XOR with the colour bits alone is its own inverse; it leaves alpha unchanged and turns black
    // into white, so monochrome bitmaps stay valid.
    b.at(bx, by) ^= 0x00FFFFFFu;
  };
  // Each outline pixel once, so that a second call undoes the first exactly.
  for (int32_t px = rect.left; px < rect.right; ++px) {
    invert(px, rect.top);
    // In a rectangle one pixel high the bottom row is the top row, and a second inversion would
    // erase the dots just made.
    if (rect.bottom - 1 > rect.top) invert(px, rect.bottom - 1);
  }
  // The corners belong to the loop above, so the sides start one row below the top and stop one
  // row short of the bottom.
  for (int32_t py = rect.top + 1; py < rect.bottom - 1; ++py) {
    invert(rect.left, py);
    if (rect.right - 1 > rect.left) invert(rect.right - 1, py);
  }
  return true;
}

}  // namespace pal
