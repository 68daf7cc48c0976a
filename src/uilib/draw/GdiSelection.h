// GdiSelection: a pen, brush or font made and selected into a context for a scope. release (or
// the destructor) selects the previous object back and deletes the one made; a selection that
// made nothing (a stock object, or a font that already had the asked weight) deletes nothing.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"

namespace uilib {

class GdiSelection {
 public:
  static constexpr pal::Color kNone = 0xFFFFFFFFu;  // -1: the stock null pen or brush

  // A solid pen of width 1, or the null pen for kNone.
  static GdiSelection pen(pal::DcHandle dc, pal::Color color);
  static GdiSelection pen(pal::DcHandle dc, int32_t style, int32_t width, pal::Color color);
  // A solid brush, or the null brush for kNone.
  static GdiSelection brush(pal::DcHandle dc, pal::Color color);
  // The context's font at weight 700 (bold) or 400; nothing when it has that weight already.
  static GdiSelection boldFont(pal::DcHandle dc, bool bold);

  GdiSelection(GdiSelection&& other) noexcept;
  GdiSelection& operator=(GdiSelection&&) = delete;
  GdiSelection(const GdiSelection&) = delete;
  GdiSelection& operator=(const GdiSelection&) = delete;
  ~GdiSelection() { release(); }

  // Replaces the selected pen by a solid pen of width 1 in that colour.
  void changePenColor(pal::Color color);
  void release();
  // The object made, 0 when nothing was.
  pal::GdiObject created() const { return created_; }

 private:
  GdiSelection(pal::DcHandle dc, pal::GdiObject made, pal::GdiObject selectInstead);

  pal::GdiObject created_ = 0;
  pal::DcHandle dc_ = 0;
  pal::GdiObject previous_ = 0;
};

}  // namespace uilib
