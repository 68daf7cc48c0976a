#include "uilib/menu/MenuString.h"

#include <algorithm>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"

namespace uilib {
namespace {

// Selects the font into a context for a scope.
class Selected {
 public:
  Selected(pal::DcHandle dc, pal::FontHandle font) : dc_(dc), previous_(pal::selectObject(dc, font)) {}
  ~Selected() {
    if (previous_) pal::selectObject(dc_, previous_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  pal::DcHandle dc_;
  pal::GdiObject previous_;
};

}  // namespace

int32_t MenuString::emphasisedWeight(int32_t weight) {
  if (weight < 100) return 600;
  if (weight < 400) return 400;
  if (weight < 600) return 600;
  if (weight < 700) return 700;
  return 800;
}

int32_t MenuString::checkWidth() const {
  return checkWidth_ ? checkWidth_ : pal::getSystemMetrics(pal::win32::SM_CXMENUCHECK_);
}

void MenuString::deleteFonts() {
  if (normal_) pal::deleteObject(normal_);
  if (emphasised_) pal::deleteObject(emphasised_);
  normal_ = emphasised_ = 0;
}

ZTResult MenuString::createFonts() {
  deleteFonts();
  pal::NonClientMetrics metrics;
  pal::LogFont font;
  if (pal::getNonClientMetrics(500, metrics))
    font = metrics.menuFont;
  else
    pal::getFontInfo(pal::getStockObject(pal::win32::DEFAULT_GUI_FONT_), font);
  normal_ = pal::createFontIndirect(font);
  if (!normal_) return ztResultFromWin32(u"CreateFontIndirect", static_cast<int32_t>(pal::lastError()));
  font.weight = emphasisedWeight(font.weight);
  emphasised_ = pal::createFontIndirect(font);
  if (!emphasised_) return ztResultFromWin32(u"CreateFontIndirect", static_cast<int32_t>(pal::lastError()));
  return ZTResult();
}

ZTResult MenuString::measure(const ZTString& text, bool emphasised, int32_t& width, int32_t& height) {
  ZTResult result = createFonts();
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  const pal::DcHandle dc = pal::createCompatibleDC(0);
  {
    Selected font(dc, emphasised ? emphasised_ : normal_);
    pal::Size extent;
    pal::getTextExtentPoint(dc, text.c_str(), -1, extent);
    pal::TextMetrics tm;
    width = checkWidth() + extent.cx;
    height = pal::getTextMetrics(dc, tm) ? tm.height + 4 : extent.cy;
  }
  pal::deleteDC(dc);
  return result;
}

ZTResult MenuString::draw(const pal::DrawItemStruct* item, const ZTString& text, bool emphasised) {
  if (!item) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  if (!normal_) {
    ZTResult result = createFonts();
    if (result.isError()) return ztResultAt(result, ZT_HERE);
  }
  const pal::DcHandle dc = item->dc;
  const pal::Rect& r = item->itemRect;
  const bool selected = (item->itemState & pal::win32::ODS_SELECTED_) != 0;
  const bool grayed = (item->itemState & pal::win32::ODS_GRAYED_) != 0;
  const pal::Color oldText = pal::getTextColor(dc), oldBack = pal::getBkColor(dc);
  if (selected) {
    pal::setTextColor(dc, pal::getSysColor(pal::win32::COLOR_HIGHLIGHTTEXT_));
    pal::setBkColor(dc, pal::getSysColor(pal::win32::COLOR_HIGHLIGHT_));
  }
  if (grayed) pal::setTextColor(dc, pal::getSysColor(pal::win32::COLOR_GRAYTEXT_));
  const int32_t area = std::max(r.height(), checkWidth());
  {
    Selected font(dc, emphasised ? emphasised_ : normal_);
    pal::TextMetrics tm;
    pal::getTextMetrics(dc, tm);
    pal::fillOpaque(dc, r);  // ExtTextOut's ETO_OPAQUE over the whole item
    pal::textOut(dc, r.left + area, r.top + (r.height() - tm.height - 1) / 2, text.c_str(), -1);
  }
  const uint32_t state = pal::getMenuState(item->item, item->itemId, pal::win32::MF_BYCOMMAND_);
  if (state != 0xFFFFFFFFu && (state & pal::win32::MFS_CHECKED_)) {
    const int32_t cx = pal::getSystemMetrics(pal::win32::SM_CXMENUCHECK_);
    const int32_t cy = pal::getSystemMetrics(pal::win32::SM_CYMENUCHECK_);
    const pal::BitmapHandle check = pal::loadOemBitmap(pal::win32::OBM_CHECK_);
    pal::drawState(dc, 0, check, r.left + (area - cx) / 2, r.top + (r.height() - cy) / 2, cx, cy,
                   pal::win32::DST_BITMAP_ | (grayed ? pal::win32::DSS_DISABLED_ : pal::win32::DSS_NORMAL_));
    pal::deleteObject(check);
  }
  if (selected || grayed) {
    pal::setTextColor(dc, oldText);
    pal::setBkColor(dc, oldBack);
  }
  return ZTResult();
}

}  // namespace uilib
