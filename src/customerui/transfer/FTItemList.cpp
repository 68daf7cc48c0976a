/*
 * Keeps the transfer rows in a vector of owning pointers and routes transfer events to the row
 * with the same cookie and direction. A new row makes a round trip: addRow() gives it up to the
 * window's message handler, and createRowWindow() takes it back, appends it and lays the list out.
 * Status, done and cancelled events change a row only until it has finished, while a failure still
 * gets through afterwards. Scrolling works in whole rows: first_ is the index of the top row, and
 * layout() hides the rows before it. After a removal the remaining rows stay where they are until
 * the next layout().
 */
#include "customerui/transfer/FTItemList.h"

#include <algorithm>

#include "pal/clock/PalClock.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "transfer/records/FileTransferNotification.h"
#include "uilib/window/WindowHelpers.h"

namespace ftn = FileTransferNotification;

FTItemList::~FTItemList() { clear(); }

void FTItemList::addRow(const ZTContainer& init, pal::WindowHandle window, void* controls) {
  auto row = std::make_unique<FTTransferItem>(init, pal::tickCount());
  // Returning here deletes the row, because the unique_ptr still holds it; release() happens only
  // as the message is sent.
  if (!window || !pal::isWindow(window)) return;
  // The window's handler owns the row from here on.
  pal::sendMessage(window, kNewRow, reinterpret_cast<uint64_t>(controls), reinterpret_cast<int64_t>(row.release()));
}

bool FTItemList::createRowWindow(FTTransferItem* made, uilib::ModuleInstance module, pal::WindowHandle parent) {
  // Ownership is taken before anything can fail, so a row whose window cannot be made is deleted
  // on the way out.
  std::unique_ptr<FTTransferItem> row(made);
  if (!row || !row->createWindow(module, parent, pal::Rect{area_.left, area_.top, area_.right, area_.top + 1}))
    return false;
  // The row's onCreate() leaves its cancel button hidden, so it is shown here.
  pal::showWindow(pal::getDlgItem(row->getHwnd(), FTTransferItem::kCancelButton), pal::win32::SW_SHOW_);
  rows_.push_back(std::move(row));
  layout(area_);
  return true;
}

FTTransferItem* FTItemList::find(int32_t sendCookie, bool incoming) const {
  for (const auto& row : rows_)
    if (row->sendCookie() == sendCookie && row->isIncoming() == incoming) return row.get();
  return nullptr;
}

void FTItemList::updateRow(const ZTContainer& status) { updateRow(status, pal::tickCount()); }

void FTItemList::updateRow(const ZTContainer& status, uint32_t nowTick) {
  FTTransferItem* row = find(ftn::getSendCookie(status), ftn::isReceiving(status));
  // update() sets the state without looking at the old one, so a late status would turn a finished
  // row back into a running one.
  if (row && !row->isFinished()) row->update(status, nowTick);
}

void FTItemList::finishRow(const ZTContainer& identity, int32_t outcome) {
  FTTransferItem* row = find(ftn::getSendCookie(identity), ftn::isReceiving(identity));
  if (row && !row->isFinished()) row->finish(outcome);
}

void FTItemList::rowFailed(const ZTContainer& error) {
  // Also after done or cancelled: the outcome the transfer reports last is the one shown.
  if (FTTransferItem* row = find(ftn::getSendCookie(error), ftn::isReceiving(error))) row->fail(error);
}

bool FTItemList::isFinished(int32_t sendCookie, bool incoming) const {
  const FTTransferItem* row = find(sendCookie, incoming);
  return row && row->isFinished();
}

void FTItemList::erase(size_t index) {
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  // With four rows and first_ at 3, erasing one leaves three rows and first_ becomes 2, the last
  // of them.
  if (first_ >= rows_.size()) first_ = rows_.empty() ? 0 : rows_.size() - 1;
}

void FTItemList::cancelOrRemove(const CancelCallback& cancel, int32_t sendCookie, bool incoming) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    FTTransferItem& row = *rows_[i];
    if (row.sendCookie() != sendCookie || row.isIncoming() != incoming) continue;
    if (row.isFinished()) {
      erase(i);
    } else {
      // The callback runs while `row` refers to an element of the list, so it must not remove that
      // row.
      if (cancel) cancel(sendCookie);
      row.finish(FTTransferItem::eOutcomeCancelled);
    }
    return;
  }
}

void FTItemList::cancelAll(const CancelCallback& cancelSend, const CancelCallback& cancelReceive, bool confirmed,
                           const std::function<bool()>& confirm) {
  // The loop holds iterators into rows_, so neither confirm nor the callbacks may add or remove
  // rows.
  for (const auto& row : rows_) {
    if (row->isFinished()) continue;
    if (!confirmed) {
      if (confirm && !confirm()) return;
      confirmed = true;
    }
    const CancelCallback& cancel = row->isIncoming() ? cancelReceive : cancelSend;
    if (cancel) cancel(row->sendCookie());
    row->finish(FTTransferItem::eOutcomeCancelled);
  }
}

void FTItemList::removeFinished() {
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [](const auto& row) { return row->isFinished(); }),
              rows_.end());
  // Goes back to the top, unlike erase(), which falls back to the last row.
  if (first_ >= rows_.size()) first_ = 0;
}

void FTItemList::clear() {
  rows_.clear();
  first_ = 0;
}

void FTItemList::layout(const pal::Rect& area) {
  area_ = area;
  int32_t shown = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const pal::WindowHandle w = rows_[i]->getHwnd();
    if (i < first_) {
      pal::showWindow(w, pal::win32::SW_HIDE_);
      continue;
    }
    // One pixel separates the rows: the first shown sits at area.top, the second kHeight + 1 below
    // it, the third twice that. Rows past the bottom are placed too, and the parent window clips
    // them.
    const int32_t y = area.top + shown * (FTTransferItem::kHeight + (shown > 0 ? 1 : 0));
    pal::moveWindow(w, area.left, y, area.width(), FTTransferItem::kHeight, true);
    if (!pal::isWindowVisible(w)) pal::showWindow(w, pal::win32::SW_SHOW_);
    rows_[i]->layout();
    ++shown;
  }
}

void FTItemList::setScrollPercent(int32_t percent) {
  // Rounded down: 50 percent of 7 rows gives row 3. At 100 percent the index equals the row count,
  // which is no row, so first_ stays as it was.
  const int64_t index = static_cast<int64_t>(percent) * static_cast<int64_t>(rows_.size()) / 100;
  if (index >= 0 && index < static_cast<int64_t>(rows_.size())) first_ = static_cast<size_t>(index);
  layout(area_);
}

int32_t FTItemList::totalHeight() const {
  int32_t total = 0;
  for (const auto& row : rows_) {
    pal::Rect r;
    // Rows hidden by scrolling count as well, so the total does not depend on the scroll position.
    // A row whose rectangle cannot be read counts with its nominal height.
    total += pal::getWindowRect(row->getHwnd(), r) ? r.height() : FTTransferItem::kHeight;
  }
  return total;
}

int32_t FTItemList::rowHeight() const {
  if (rows_.empty()) return 0;
  pal::Rect r;
  return pal::getWindowRect(rows_.front()->getHwnd(), r) ? r.height() : FTTransferItem::kHeight;
}

bool FTItemList::hasUnfinished() const {
  return std::any_of(rows_.begin(), rows_.end(), [](const auto& row) { return !row->isFinished(); });
}

bool FTItemList::hasFinished() const {
  return std::any_of(rows_.begin(), rows_.end(), [](const auto& row) { return row->isFinished(); });
}

void FTItemList::reloadTexts() {
  for (const auto& row : rows_) row->loadTexts();
}

void FTItemList::repaintAll() {
  for (const auto& row : rows_) uilib::redrawWindow(row->getHwnd(), pal::win32::RDW_INVALIDATE_ | pal::win32::RDW_ALLCHILDREN_);
}

void FTItemList::updateAll() {
  for (const auto& row : rows_) pal::updateWindow(row->getHwnd());
}
