// FTListPanel: the transfer list of the file-transfer window. It holds the rows (FTItemList),
// shows a vertical scroll bar at its right edge while the rows are higher than the panel, and
// paints the empty-list text while there are none.
//
// The scroll bar is a position from 0 to the number of rows with a page of as many rows as fit;
// like a system scroll bar it keeps the position at most maximum - page + 1, and a new position
// p makes row p × rows / maximum the first one shown. UI thread only.
#pragma once

#include <cstdint>

#include "customerui/transfer/FTItemList.h"
#include "uilib/panel/Panel.h"

// The scroll bar's numbers, apart from its window.
struct FTScrollState {
  int32_t maximum = 0;
  int32_t page = 0;
  int32_t position = 0;
  // The highest position the page allows.
  int32_t limit() const { return page > 0 ? maximum - page + 1 : maximum; }
  // Applies a WM_VSCROLL code (SB_LINEUP 0 ... SB_BOTTOM 7) with the track position of SB_THUMBTRACK.
  void scroll(int32_t code, int32_t track);
};

class FTScrollBar : public uilib::BaseWindow {
 public:
  bool createBar(uilib::ModuleInstance module, pal::WindowHandle parent, const pal::Rect& rect);
  FTScrollState& state() { return state_; }
  void paint(const pal::PaintInfo& info) override;
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;

 private:
  pal::Rect thumb() const;
  FTScrollState state_;
  int32_t dragOffset_ = -1;
};

class FTListPanel : public uilib::Panel {
 public:
  static constexpr int32_t kPanelId = 37700;
  static constexpr int32_t kScrollBarWidth = 16;

  FTListPanel();
  ~FTListPanel() override;

  bool create(uilib::ModuleInstance module, pal::WindowHandle parent, const pal::Rect& bounds);
  void setBounds(const pal::Rect& bounds) override;
  void layout();
  // The row from message 40969; its window is made in the panel. False when it could not be.
  bool addRowWindow(FTTransferItem* row);
  void clear();
  void reloadTexts();
  void repaint();
  // WM_VSCROLL from the scroll bar.
  void onScroll(int32_t code, int32_t track);

  FTItemList& list() { return list_; }
  FTScrollBar& scrollBar() { return bar_; }
  bool isScrollBarShown() const;

  void paint(const pal::PaintInfo& info) override;
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;

 private:
  pal::FontHandle font_ = 0;
  ZTString emptyText_;
  FTItemList list_;
  FTScrollBar bar_;
  int32_t lastPosition_ = 0;
};
