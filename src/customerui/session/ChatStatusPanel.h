// ChatStatusPanel: the status bar under the chat of the main window. Its window region has square
// upper and rounded lower corners; it paints two gradient bands and, when one is set, an icon
// 4 pixels in from the right and bottom edges.
#pragma once

#include "pal/gui/PalGuiRegion.h"
#include "uilib/panel/Panel.h"

class ChatStatusPanel : public uilib::Panel {
 public:
  ChatStatusPanel() = default;
  ~ChatStatusPanel() override;

  // The region of a panel of w by h pixels (its rectangle widened and heightened by one): the
  // rectangle without its lowest 14 pixels joined with a rounded rectangle with 13 by 13 corners.
  static pal::RegionHandle makeRegion(int32_t width, int32_t height);

  void setIcon(pal::BitmapHandle icon) { icon_ = icon; }
  void setBounds(const pal::Rect& bounds) override;
  void paint(const pal::PaintInfo& info) override;
  // Paints the panel's w by h face into `dc` (no target: nothing).
  void paintFace(pal::DcHandle dc, int32_t width, int32_t height) const;

 private:
  void updateRegion();
  pal::BitmapHandle icon_ = 0;
};
