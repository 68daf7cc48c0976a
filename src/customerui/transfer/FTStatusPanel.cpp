/*
 * Adds a grip image and two text buttons to the status bar it inherits from. create() loads the
 * image and font, makes the buttons and then has reloadTexts() label them. Whether a button is
 * enabled is asked for, not pushed in: paint() runs both queries each time, so a change in the
 * rows shows once the panel is repainted or updateButtons() is called.
 */
#include "customerui/transfer/FTStatusPanel.h"

#include "customerui/transfer/ChildClipping.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/graphic/GraphicControl.h"
#include "uilib/window/WindowHelpers.h"

FTStatusPanel::FTStatusPanel() { panelClassName_ = u"QEL.PQT.FTStatusPanel"; }

FTStatusPanel::~FTStatusPanel() {
  if (gripImage_) pal::deleteObject(gripImage_);
  if (font_) pal::deleteObject(font_);
}

bool FTStatusPanel::create(uilib::ModuleInstance module, pal::WindowHandle parent, const pal::Rect& bounds) {
  if (!Panel::create(module, parent, kPanelId, bounds)) return false;
  gripImage_ = uilib::GraphicControl::loadPremultipliedBitmap(module, 12081, 0, 0);
  pal::BitmapInfo info;
  // grip_ keeps its default of 12 by 12 when the image or its size cannot be had.
  if (gripImage_ && pal::getBitmapInfo(gripImage_, info)) grip_ = pal::Size{info.width, info.height};
  setIcon(gripImage_);
  font_ = uilib::createUIFont(12, 400);
  // The buttons adjoin: cancel all covers x from 5 to 100 and clear from 100 to 280, both 22
  // pixels high.
  for (auto [button, id, x0, x1] : {std::tuple{&cancelAll_, kCancelAll, 5, 100}, std::tuple{&clear_, kClear, 100, 280}}) {
    if (!button->create(module, getHwnd(), id, pal::Rect{x0, 0, x1, 22})) return false;
    button->setFont(font_);
    pal::moveWindow(button->getHwnd(), x0, 0, x1 - x0, 22, false);
    pal::showWindow(button->getHwnd(), pal::win32::SW_SHOW_);
  }
  reloadTexts();
  return true;
}

void FTStatusPanel::setBounds(const pal::Rect& bounds) {
  pal::moveWindow(getHwnd(), bounds.left, bounds.top, bounds.width(), bounds.height(), true);
  ChatStatusPanel::setBounds(bounds);
  repaint();
}

// The queries are stored and run again at every paint, so whatever they refer to has to stay alive
// until they are replaced or the panel is gone.
void FTStatusPanel::setEnableQueries(Query hasUnfinished, Query hasFinished) {
  hasUnfinished_ = std::move(hasUnfinished);
  hasFinished_ = std::move(hasFinished);
  updateButtons();
}

pal::WindowHandle FTStatusPanel::button(int32_t id) const {
  return id == kCancelAll ? cancelAll_.getHwnd() : (id == kClear ? clear_.getHwnd() : 0);
}

void FTStatusPanel::updateButtons() {
  const bool unfinished = !hasUnfinished_ || hasUnfinished_();
  const bool finished = !hasFinished_ || hasFinished_();
  // The state is written only when it differs, because paint() comes through here each time and
  // enabling a window can itself cause a repaint.
  if (pal::isWindowEnabled(cancelAll_.getHwnd()) != unfinished) pal::enableWindow(cancelAll_.getHwnd(), unfinished);
  if (pal::isWindowEnabled(clear_.getHwnd()) != finished) pal::enableWindow(clear_.getHwnd(), finished);
}

void FTStatusPanel::reloadTexts() {
  ZTString text;
  text.fromRes(37672, u"");
  cancelAll_.setText(text);
  text.fromRes(37675, u"");
  clear_.setText(text);
  repaint();
}

void FTStatusPanel::repaint() { uilib::redrawWindow(getHwnd(), pal::win32::RDW_INVALIDATE_ | pal::win32::RDW_ALLCHILDREN_); }

void FTStatusPanel::paint(const pal::PaintInfo& info) {
  updateButtons();
  ChatStatusPanel::paint(info);
}
