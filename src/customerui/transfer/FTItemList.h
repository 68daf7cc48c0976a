// FTItemList: the rows of the file-transfer window in the order they were made, the first of
// them shown at the top of the list's area, and the operations the file-transfer controls drive
// them with. It owns the rows: a row leaves the list by removal, clearing or the list's end.
//
// A row is made from a prepare payload and handed to the window in message 40969 (wParam the
// controls, lParam the row); the window's handler gives it back through createRowWindow, which
// keeps it only when its window could be made. Events for an unknown (cookie, direction) are
// ignored. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "customerui/transfer/FTTransferItem.h"

class FTItemList {
 public:
  static constexpr uint32_t kNewRow = 40969;
  using CancelCallback = std::function<void(int32_t sendCookie)>;

  FTItemList() = default;
  ~FTItemList();
  FTItemList(const FTItemList&) = delete;
  FTItemList& operator=(const FTItemList&) = delete;

  // Sends kNewRow with the row to `window`; without a window the row is dropped.
  void addRow(const ZTContainer& init, pal::WindowHandle window, void* controls);
  // Takes the row; false (the row deleted) when its window cannot be made.
  bool createRowWindow(FTTransferItem* row, uilib::ModuleInstance module, pal::WindowHandle parent);
  void updateRow(const ZTContainer& status);
  void updateRow(const ZTContainer& status, uint32_t nowTick);
  void rowDone(const ZTContainer& identity) { finishRow(identity, FTTransferItem::eOutcomeDone); }
  void rowCanceled(const ZTContainer& identity) { finishRow(identity, FTTransferItem::eOutcomeCancelled); }
  void rowFailed(const ZTContainer& error);
  bool isFinished(int32_t sendCookie, bool incoming) const;
  // A finished row is removed; an unfinished one gets the callback with its cookie and turns
  // cancelled.
  void cancelOrRemove(const CancelCallback& cancel, int32_t sendCookie, bool incoming);
  // Every unfinished row gets its direction's callback and turns cancelled; unless `confirmed`,
  // `confirm` is asked first (once, before the first such row) and a no stops it all.
  void cancelAll(const CancelCallback& cancelSend, const CancelCallback& cancelReceive, bool confirmed,
                 const std::function<bool()>& confirm);
  void removeFinished();
  void clear();
  void layout(const pal::Rect& area);
  // The first visible row := percent × rows / 100, when that row exists.
  void setScrollPercent(int32_t percent);
  int32_t totalHeight() const;
  int32_t rowHeight() const;
  bool hasUnfinished() const;
  bool hasFinished() const;
  void reloadTexts();
  void setCustomStyle(bool custom) { customStyle_ = custom; }
  bool isCustomStyle() const { return customStyle_; }
  void repaintAll();
  void updateAll();

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  FTTransferItem* row(size_t index) const { return index < rows_.size() ? rows_[index].get() : nullptr; }
  FTTransferItem* find(int32_t sendCookie, bool incoming) const;
  size_t firstVisible() const { return first_; }
  const pal::Rect& area() const { return area_; }

 private:
  void finishRow(const ZTContainer& identity, int32_t outcome);
  void erase(size_t index);

  std::vector<std::unique_ptr<FTTransferItem>> rows_;
  size_t first_ = 0;
  pal::Rect area_;
  bool customStyle_ = false;
};
