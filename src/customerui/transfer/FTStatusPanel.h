// FTStatusPanel: the 25-pixel bar at the bottom of the file-transfer window: the status bar's
// face of the session window (square top, rounded bottom corners, two gradient bands) with the
// size grip in its bottom-right corner and two buttons, cancel all (37671) and clear finished
// rows (37674), each enabled while its query answers true. The buttons' commands go to the
// file-transfer window. UI thread only.
#pragma once

#include <functional>

#include "customerui/session/ChatStatusPanel.h"
#include "uilib/button/TextButton.h"

class FTStatusPanel : public ChatStatusPanel {
 public:
  static constexpr int32_t kPanelId = 37687;
  static constexpr int32_t kCancelAll = 37671;
  static constexpr int32_t kClear = 37674;
  static constexpr int32_t kHeight = 25;
  using Query = std::function<bool()>;

  FTStatusPanel();
  ~FTStatusPanel() override;

  using Panel::create;
  bool create(uilib::ModuleInstance module, pal::WindowHandle parent, const pal::Rect& bounds);
  void setBounds(const pal::Rect& bounds) override;
  void setEnableQueries(Query hasUnfinished, Query hasFinished);
  pal::Size getGripSize() const { return grip_; }
  void reloadTexts();
  void repaint();
  // Enables the buttons as the queries answer (a missing query enables).
  void updateButtons();
  pal::WindowHandle button(int32_t id) const;

  void paint(const pal::PaintInfo& info) override;

 private:
  pal::BitmapHandle gripImage_ = 0;
  pal::Size grip_{12, 12};
  pal::FontHandle font_ = 0;
  uilib::TextButton cancelAll_;
  uilib::TextButton clear_;
  Query hasUnfinished_;
  Query hasFinished_;
};
