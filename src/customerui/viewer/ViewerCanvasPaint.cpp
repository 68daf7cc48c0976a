// The viewer canvas's painting: the remote screen through the viewer, else the state screen with
// its picture, texts and spinner, and the state screen's thumbnail placeholder.
#include "customerui/viewer/ViewerCanvas.h"

#include <algorithm>
#include <memory>

#include "customerui/session/CScreenSharingUI.h"
#include "customerui/session/CSessionUI.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "screenshare/viewer/IView.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"

namespace {
using namespace pal::win32;
}  // namespace

// The viewer paints by itself only while it has a view, the window is visible and the session is
// not in state 23. Any other case falls through to the state screen, composed in a memory DC over
// the whole client area.
void ViewerCanvas::paint(const pal::PaintInfo& info) {
  if (viewsRemoteScreen() && view_ && pal::isWindowVisible(getHwnd()) && sessionState() != 23) {
    view_->paintDirtyAreas();
    return;
  }
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  uilib::MemoryDC buffer(info.dc, c);
  paintStateScreen(buffer.dc(), c);
}

void ViewerCanvas::paintStateScreen(pal::DcHandle dc, const pal::Rect& c) {
  uilib::gradientFill(dc, c, pal::rgb(0, 0, 0), pal::rgb(44, 44, 44), false);
  const int32_t key = stateKey();
  const StateImage* picture = nullptr;
  // There is no break, so of several images with the same key the last one wins; without a match
  // picture stays null and the text takes the full block.
  for (const StateImage& image : images_)
    if (image.key == key) picture = &image;
  const ZTString first = stateText(1), second = stateText(2);
  pal::Size a{0, 0}, b{0, 0};
  // This first selection returns the font the DC came with, which the last line puts back. Each
  // text must be measured with its own font selected.
  pal::GdiObject old = pal::selectObject(dc, large_);
  pal::getTextExtentPoint(dc, first.c_str(), first.length(), a);
  pal::selectObject(dc, medium_);
  pal::getTextExtentPoint(dc, second.c_str(), second.length(), b);
  const pal::Size frame = spinnerControl_.getFrameSize();
  const int32_t spinnerWidth = spinner_ ? 20 + frame.cx : 0;
  const int32_t textWidth = std::max(a.cx + spinnerWidth, b.cx);
  // Picture, gap and text are centred as one block. With a client 800 wide, a picture of 100,
  // lines of 200 and 150 and a spinner of 30, the text needs max(250, 150) = 250 and the block
  // 370, so x starts at 215 and the text at 335.
  const int32_t blockWidth = (picture ? picture->width + 20 : 0) + textWidth;
  int32_t x = c.left + (c.width() - blockWidth) / 2;
  const int32_t middle = c.top + c.height() / 2 - 20;
  if (picture) {
    const pal::DcHandle source = pal::createCompatibleDC(dc);
    const pal::GdiObject was = pal::selectObject(source, picture->bitmap);
    pal::bitBlt(dc, x, middle - picture->height / 2, picture->width, picture->height, source, 0, 0, SRCCOPY_);
    // The bitmap belongs to images_, so it is taken out of the temporary DC before that DC is
    // deleted.
    pal::selectObject(source, was);
    pal::deleteDC(source);
    x += picture->width + 20;
  }
  pal::setBkMode(dc, TRANSPARENT_);
  pal::setTextColor(dc, pal::rgb(255, 255, 255));
  // The two lines are stacked around middle: with middle at 280 and heights of 30 and 20 the first
  // starts at 255 and the second at 285.
  const int32_t top = middle - (a.cy + b.cy) / 2;
  pal::selectObject(dc, large_);
  pal::Rect line1{x, top, c.right, top + a.cy};
  pal::drawText(dc, first.c_str(), first.length(), line1, DT_SINGLELINE_ | DT_END_ELLIPSIS_ | DT_NOPREFIX_);
  // The spinner 20 pixels after the first line, its bottom on the line's bottom.
  const int32_t spinnerLeft = std::min(x + a.cx + 20, std::max(c.right - frame.cx, c.left));
  const int32_t spinnerTop = std::max(top + a.cy - frame.cy, c.top);
  // The bounds are set whether or not the spinner shows, with redraw suspended because this
  // already runs inside a paint.
  spinnerControl_.setRedrawSuspended(true);
  spinnerControl_.setBounds(spinnerLeft, spinnerTop, spinnerLeft + frame.cx, spinnerTop + frame.cy);
  spinnerControl_.setRedrawSuspended(false);
  if (spinner_) spinnerControl_.paint(dc, spinnerControl_.getBounds());
  pal::selectObject(dc, medium_);
  pal::Rect line2{x, top + a.cy, c.right, top + a.cy + b.cy};
  pal::drawText(dc, second.c_str(), second.length(), line2, DT_SINGLELINE_ | DT_END_ELLIPSIS_ | DT_NOPREFIX_);
  pal::selectObject(dc, old);
}

// Repaints just the spinner's area, and does nothing when no spinner is wanted or the remote
// screen is in view.
void ViewerCanvas::paintSpinner(pal::DcHandle dc, const pal::Rect& area) {
  if (!spinner_ || viewsRemoteScreen()) return;
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  uilib::MemoryDC buffer(dc, area);
  // The gradient spans the whole client area, not just the given one, so the colours behind the
  // spinner match those of paintStateScreen. Filling the small area alone would squeeze the full
  // gradient into it.
  uilib::gradientFill(buffer.dc(), c, pal::rgb(0, 0, 0), pal::rgb(44, 44, 44), false);
  spinnerControl_.paint(buffer.dc(), area);
  buffer.flush();
  // The placeholder is redrawn along with the window, so the thumbnail's spinner moves too.
  updatePlaceholder();
}

// Draws the placeholder off screen and hands it to thumbnails_ as a 32-bit image; on failure the
// previous thumbnail stays.
void ViewerCanvas::updatePlaceholder() {
  const pal::Rect r{0, 0, kPlaceholderWidth, kPlaceholderHeight};
  const pal::DcHandle screen = pal::getDC(0);
  const pal::DcHandle dc = pal::createCompatibleDC(screen);
  // The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap, and a
  // bitmap compatible with that would be monochrome too.
  const pal::BitmapHandle bitmap = pal::createCompatibleBitmap(screen, r.width(), r.height());
  pal::releaseDC(0, screen);
  // Either creation may have failed alone, so whichever succeeded is released.
  if (!dc || !bitmap) {
    if (dc) pal::deleteDC(dc);
    if (bitmap) pal::deleteObject(bitmap);
    return;
  }
  const pal::GdiObject was = pal::selectObject(dc, bitmap);
  uilib::gradientFill(dc, r, pal::rgb(0, 0, 0), pal::rgb(44, 44, 44), false);
  const pal::Size frame = spinnerControl_.getFrameSize();
  if (spinner_ && spinnerControl_.isRunning()) {
    spinnerControl_.paint(dc, pal::Rect{(r.width() - frame.cx) / 2, (r.height() - frame.cy) / 2, 0, 0});
  } else {
    // The customer viewer registers no small state pictures: the placeholder text stands alone.
    const ZTString text = stateText(0);
    pal::setBkMode(dc, TRANSPARENT_);
    pal::setTextColor(dc, pal::rgb(255, 255, 255));
    const pal::GdiObject font = pal::selectObject(dc, small_);
    pal::Rect t = r;
    pal::drawText(dc, text.c_str(), text.length(), t, DT_CENTER_ | DT_VCENTER_ | DT_SINGLELINE_ | DT_END_ELLIPSIS_ | DT_NOPREFIX_);
    pal::selectObject(dc, font);
  }
  // GetDIBits requires that the bitmap is not selected into a DC, so it is taken out before the
  // pixels are read.
  pal::selectObject(dc, was);
  auto image = std::make_shared<ZTImage>(r.width(), r.height(), 32);
  pal::DibHeader header;
  header.width = r.width();
  // A negative height asks for rows from top to bottom; a positive one would deliver the picture
  // upside down for a top-down image.
  header.height = -r.height();
  // The thumbnail is replaced only when the memory was allocated and every row was copied.
  if (!image->allocate().isError() &&
      pal::getDIBits(dc, bitmap, 0, static_cast<uint32_t>(r.height()), image->getBits(), header) == r.height())
    thumbnails_.setThumbnail(std::move(image));
  pal::deleteObject(bitmap);
  pal::deleteDC(dc);
}
