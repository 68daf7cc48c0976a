/*
 * Shows a small layered popup with a title, three lines of text, a close button and a scaled
 * diagram of the monitors in displays_. init() must succeed first: it loads the texts and creates
 * the hidden window, its fonts and the button. show() then shapes and reveals the window, and the
 * button's command leads to hide(). The diagram's geometry comes from static functions that need
 * no window, and paintDiagram() only shifts and draws their boxes.
 */
#include "customerui/viewer/MultiMonInfoWindow.h"

#include <algorithm>

#include "customerui/transfer/ChildClipping.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

constexpr int32_t kCloseId = 1;
constexpr uint32_t kNoActivateToolWindow = 0x08000000u | 0x00000080u;  // WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW

// Needs at least one display, because it starts from front(). diagramScale() tests for an empty
// list first, and diagramBoxes() gets here only with a positive scale.
pal::Rect bounding(const std::vector<pal::Rect>& displays) {
  pal::Rect box = displays.front();
  for (const pal::Rect& d : displays)
    box = pal::Rect{std::min(box.left, d.left), std::min(box.top, d.top), std::max(box.right, d.right),
                    std::max(box.bottom, d.bottom)};
  return box;
}

}  // namespace

double MultiMonInfoWindow::diagramScale(const std::vector<pal::Rect>& displays) {
  if (displays.empty()) return 0.0;
  const pal::Rect box = bounding(displays);
  if (box.width() <= 0 || box.height() <= 0) return 0.0;
  // The smaller ratio wins, so the whole arrangement fits both ways. Two 1920x1080 monitors side
  // by side span 3840x1080: 533 / 3840 is 0.139 and 71 / 1080 is 0.066, so 0.066 is used. A result
  // of 0.0 means there is nothing to draw.
  return std::min(533.0 / box.width(), 71.0 / box.height());
}

std::vector<MultiMonInfoWindow::Box> MultiMonInfoWindow::diagramBoxes(const std::vector<pal::Rect>& displays) {
  std::vector<Box> boxes;
  const double scale = diagramScale(displays);
  if (scale <= 0.0) return boxes;
  const pal::Rect box = bounding(displays);
  // The resolution is written only when all displays end at the same bottom and there are fewer
  // than five. Bottoms of 1080 and 1080 qualify; 1080 and 1200 do not, nor do five monitors in a
  // row.
  const bool sameBottom = std::all_of(displays.begin(), displays.end(),
                                      [&](const pal::Rect& d) { return d.bottom == displays.front().bottom; });
  const double offsetX = (kDiagramWidth - box.width() * scale) / 2.0;
  const double offsetY = (kDiagramHeight - box.height() * scale) / 2.0;
  for (const pal::Rect& d : displays) {
    // Subtracting the bounding box's origin handles monitors at negative coordinates: one starting
    // at -1920 as the leftmost lands at the diagram's left offset.
    pal::Rect r{static_cast<int32_t>(offsetX + (d.left - box.left) * scale),
                static_cast<int32_t>(offsetY + (d.top - box.top) * scale),
                static_cast<int32_t>(offsetX + (d.right - box.left) * scale),
                static_cast<int32_t>(offsetY + (d.bottom - box.top) * scale)};
    // Touching monitors get the same rounded edge from the same formula, so taking 4 pixels off
    // each leaves a gap of exactly 8.
    r = pal::Rect{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
    boxes.push_back(Box{r, sameBottom && displays.size() < 5});
  }
  return boxes;
}

MultiMonInfoWindow::MultiMonInfoWindow() = default;

MultiMonInfoWindow::~MultiMonInfoWindow() {
  // The window may already be gone, for instance destroyed along with its owner, hence the
  // isWindow() test. The fonts go after it, and zero handles are skipped because init() can stop
  // halfway.
  if (getHwnd() && pal::isWindow(getHwnd())) pal::destroyWindow(getHwnd());
  for (pal::FontHandle f : {normal_, bold_, small_})
    if (f) pal::deleteObject(f);
}

bool MultiMonInfoWindow::init(uilib::ModuleInstance module, pal::WindowHandle parent, int32_t x, int32_t y,
                              uint8_t opacity) {
  // Runs before the window exists, which reloadTexts() allows for by testing both handles.
  reloadTexts();
  uilib::WindowCreateParams params;
  params.module = module;
  params.parent = parent;
  params.exStyle = kNoActivateToolWindow;
  params.style = WS_POPUP_ | WS_CLIPSIBLINGS_;
  params.x = x;
  params.y = y;
  params.width = uilib::scaleX(kWidth);
  params.height = uilib::scaleY(kHeight);
  params.maxTrackSize = pal::Size{params.width, params.height};
  params.className = kClassName;
  params.background = pal::rgb(153, 153, 153);
  params.layered = true;
  params.alpha = opacity;
  params.showCommand = SW_HIDE_;
  if (!create(params)) {
    ztLogResultAt(ZTLogLevel::eWarning, ztResultFromWin32(u"MultiMonInfoWindow::init()", 0), ZT_HERE);
    return false;
  }
  normal_ = uilib::createUIFont(11, 400);
  bold_ = uilib::createUIFont(11, 700);
  small_ = uilib::createUIFont(10, 400);
  // A failure from here on leaves the window and any fonts already made in place; the destructor
  // releases them.
  if (!normal_ || !bold_ || !small_) return false;
  // The button is 65 by 25 pixels, ending 27 from the window's right edge and 16 from its bottom.
  const pal::Rect closeRect{params.width - 92, params.height - 41, params.width - 92 + 65, params.height - 41 + 25};
  if (!close_.create(this, getHwnd(), closeRect, kCloseId, 36980, 0, uilib::GraphicButtonControl::kNormal, true))
    return false;
  initialised_ = true;
  return true;
}

void MultiMonInfoWindow::reloadTexts() {
  title_.fromRes(36844, u"");
  // The three lines use the consecutive resource ids 36845, 36846 and 36847, so their order in
  // lines_ is the order of the ids.
  for (int i = 0; i < 3; ++i) lines_[i].fromRes(36845 + static_cast<uint32_t>(i), u"");
  if (close_.getHwnd()) close_.refreshTexts();
  if (getHwnd()) pal::invalidateRect(getHwnd(), nullptr, false);
}

void MultiMonInfoWindow::show() {
  const pal::WindowHandle w = getHwnd();
  if (!w || !pal::isWindow(w)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - multi-info window handle not valid.", u"MultiMonInfoWindow::show()");
    return;
  }
  pal::Rect r;
  pal::getWindowRect(w, r);
  // The rectangle stops 14 pixels short of the bottom. Joined with the rounded shape it squares
  // the top corners and leaves the bottom ones round: at a height of 300 it covers 0 to 287, and
  // the lower curves lie beneath that.
  const pal::RegionHandle region = pal::createRectRgn(0, 0, r.width() + 1, std::max(0, r.height() + 1 - 14));
  const pal::RegionHandle round = pal::createRoundRectRgn(0, 0, r.width() + 1, r.height() + 1, 13, 13);
  pal::combineRgn(region, region, round, pal::win32::RGN_OR_);
  pal::deleteObject(round);
  if (!pal::setWindowRgn(w, region, true)) pal::deleteObject(region);
  // Shown without activation, so the window the user is working in keeps the focus; the redraw
  // that follows paints the popup and its children at once.
  pal::showWindow(w, SW_SHOWNA_);
  uilib::redrawWindow(w, RDW_INVALIDATE_ | RDW_UPDATENOW_ | RDW_ALLCHILDREN_);
  shown_ = true;
}

void MultiMonInfoWindow::hide() {
  if (getHwnd()) pal::showWindow(getHwnd(), SW_HIDE_);
}

void MultiMonInfoWindow::onCommand(uint64_t wParam, int64_t) {
  // The low word of a command's wParam is the control id; the high word carries the notification
  // code and is masked off.
  if ((wParam & 0xFFFF) == kCloseId) hide();
}

void MultiMonInfoWindow::onDrawItem(uint64_t wParam, int64_t lParam) {
  // Only the close button is owner-drawn here; other notices are not ours.
  const auto* item = reinterpret_cast<const pal::DrawItemStruct*>(lParam);
  if (item && static_cast<int32_t>(wParam) == kCloseId && item->item == close_.getHwnd()) close_.draw(*item);
}

void MultiMonInfoWindow::paintDiagram(pal::DcHandle dc, int32_t x, int32_t y) {
  // boxes[i] belongs to displays_[i], as diagramBoxes() keeps the order and skips none. The number
  // and the resolution below rely on that.
  const std::vector<Box> boxes = diagramBoxes(displays_);
  for (size_t i = 0; i < boxes.size(); ++i) {
    pal::Rect r{boxes[i].rect.left + x, boxes[i].rect.top + y, boxes[i].rect.right + x, boxes[i].rect.bottom + y};
    // Three nested fills make a grey line, a nearly white line and the dark face, each one pixel
    // further in.
    uiFillSolidRect(dc, &r, pal::rgb(202, 203, 203));
    pal::Rect inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    uiFillSolidRect(dc, &inner, pal::rgb(254, 254, 254));
    pal::Rect fill{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    uiFillSolidRect(dc, &fill, pal::rgb(100, 100, 100));
    pal::LogFont font;
    // The digit fills the box, less 16 pixels when the resolution needs room at the bottom: a box
    // 63 high gets a font height of 47. The floor of 1 matters because 0 would make GDI pick a
    // default size.
    font.height = std::max(1, r.height() - (boxes[i].withResolution ? 16 : 0));
    font.faceName = u"Verdana";
    const pal::FontHandle number = pal::createFontIndirect(font);
    const pal::GdiObject old = pal::selectObject(dc, number);
    pal::setTextColor(dc, pal::rgb(255, 255, 255));
    ZTString text;
    text.format(u"%d", static_cast<int32_t>(i + 1));
    pal::Rect t = r;
    pal::drawText(dc, text.c_str(), text.length(), t, DT_CENTER_ | DT_TOP_ | DT_SINGLELINE_);
    // This font is made for one box and deleted after the old one is back in the DC; small_ below
    // belongs to the window and is only selected.
    pal::selectObject(dc, old);
    pal::deleteObject(number);
    if (boxes[i].withResolution) {
      const pal::GdiObject o = pal::selectObject(dc, small_);
      ZTString size;
      size.format(u"%d x %d", displays_[i].width(), displays_[i].height());
      pal::Rect b = r;
      pal::drawText(dc, size.c_str(), size.length(), b, DT_CENTER_ | DT_BOTTOM_ | DT_SINGLELINE_);
      pal::selectObject(dc, o);
    }
  }
}

void MultiMonInfoWindow::paint(const pal::PaintInfo& info) {
  customerui::excludeShownChildren(info.dc, getHwnd());
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  uilib::MemoryDC buffer(info.dc, c);
  const pal::DcHandle dc = buffer.dc();
  uiFillSolidRect(dc, &c, pal::rgb(128, 128, 128));
  const pal::Rect inside{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
  uiFillSolidRect(dc, &inside, pal::rgb(0, 0, 0));
  // This mode stays set on the buffer's DC, so paintDiagram() also draws its text without a
  // background block.
  pal::setBkMode(dc, TRANSPARENT_);
  pal::setTextColor(dc, pal::rgb(255, 255, 255));
  const auto text = [&](const ZTString& t, pal::FontHandle f, pal::Rect r) {
    const pal::GdiObject old = pal::selectObject(dc, f);
    pal::drawText(dc, t.c_str(), t.length(), r, DT_WORDBREAK_ | DT_WORD_ELLIPSIS_ | DT_NOPREFIX_);
    pal::selectObject(dc, old);
  };
  text(title_, bold_, pal::Rect{14, 16, c.right, 116});
  text(lines_[0], bold_, pal::Rect{12, 143, c.right, 243});
  text(lines_[1], small_, pal::Rect{27, 166, c.right, 266});
  text(lines_[2], small_, pal::Rect{27, 179, c.right, 279});
  paintDiagram(dc, 20, 52);
}
