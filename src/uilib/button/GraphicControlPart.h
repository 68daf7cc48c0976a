// The instance part of a window-less graphic element that the graphic button stands on: the
// owner window, the bounds, visibility, the state value and the redraw suspension, and the
// invalidation of the owner when they change.
//
// A local piece: GraphicControl carries only its class-level drawing operations so far. Once it
// carries its instance part, the button derives from it directly and this file goes.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiTypes.h"
#include "uilib/graphic/GraphicControl.h"

namespace uilib {

class GraphicControlPart : public GraphicControl {
 public:
  GraphicControlPart() = default;
  virtual ~GraphicControlPart() = default;
  GraphicControlPart(const GraphicControlPart&) = delete;
  GraphicControlPart& operator=(const GraphicControlPart&) = delete;

  // Draws the element; the owner calls it while painting.
  virtual void paint(pal::DcHandle dc, const pal::Rect& rect) = 0;
  // Elements that need an auxiliary window make it here.
  virtual bool internalCreate() { return true; }
  virtual void setVisible(bool visible);

  bool create(pal::WindowHandle owner);
  bool isVisible() const { return visible_; }
  void setBounds(int32_t left, int32_t top, int32_t right, int32_t bottom);
  pal::Rect getBounds() const { return bounds_; }
  void setState(int32_t state);
  int32_t getState() const { return state_; }
  pal::WindowHandle getOwner() const { return owner_; }
  bool isCreated() const { return created_; }
  // While suspended, changes do not invalidate the owner.
  void setRedrawSuspended(bool suspended) { redrawSuspended_ = suspended; }
  bool isRedrawSuspended() const { return redrawSuspended_; }

 protected:
  // Unless redraw is suspended: the bounds in the owner are invalidated and, without erasing,
  // painted at once.
  void invalidate(bool erase);

 private:
  pal::WindowHandle owner_ = 0;
  bool created_ = false;
  bool visible_ = false;
  pal::Rect bounds_;
  int32_t state_ = 0;
  bool redrawSuspended_ = false;
};

}  // namespace uilib
