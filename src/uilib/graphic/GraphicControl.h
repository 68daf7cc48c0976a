// GraphicControl: the base of the toolkit's window-less elements, which paint themselves into a
// rectangle of an owner window; and the per-pixel-alpha drawing the toolkit shares.
//
// An element keeps its owner, bounds, visibility and a state value, and invalidates the owner's
// rectangle when they change (unless redraw is suspended). Each instance binds the image
// library's AlphaBlend for itself; the class-level drawing operations use the binding of one
// process-wide GraphicControlUtil, built on first use and destroyed at exit. Without the image
// library (or on a system older than NT 5) every alpha operation answers false and draws nothing.
//
// UI thread only, like the owner window. Bitmaps handed to the drawing operations stay the
// caller's; bitmaps they answer are the caller's to delete.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"
#include "pal/modules/PalModules.h"
#include "pal/text/PalResources.h"

namespace uilib {

class GraphicControl {
 public:
  using AlphaBlendFunction = decltype(&pal::alphaBlend);

  GraphicControl();
  virtual ~GraphicControl();
  GraphicControl(const GraphicControl&) = delete;
  GraphicControl& operator=(const GraphicControl&) = delete;

  virtual void paint(pal::DcHandle dc, const pal::Rect& area) = 0;
  // Elements that need an auxiliary window make it here; the answer is what create answers.
  virtual bool internalCreate() { return true; }
  virtual void setVisible(bool visible);

  // Stores the owner (and the resource module its pictures come from), then internalCreate.
  bool create(pal::WindowHandle owner);
  bool isCreated() const { return created_; }
  bool isVisible() const { return visible_; }
  void setBounds(int32_t left, int32_t top, int32_t right, int32_t bottom);
  pal::Rect getBounds() const { return bounds_; }
  void setState(int32_t state);
  int32_t getState() const { return state_; }
  // While suspended, changes of bounds, visibility and state do not invalidate the owner.
  void setRedrawSuspended(bool suspended) { redrawSuspended_ = suspended; }
  bool isRedrawSuspended() const { return redrawSuspended_; }
  pal::WindowHandle getOwner() const { return owner_; }
  const pal::ResourceModule* getOwnerInstance() const { return ownerInstance_; }
  // This instance's AlphaBlend; null without the image library.
  AlphaBlendFunction getAlphaBlendFunction() const { return alphaBlend_; }

  // A 32-bit bottom-up DIB section of that size; 0 (logged) on failure.
  static pal::BitmapHandle create32bppDIB(int32_t height, int32_t width, pal::DcHandle dc);
  // A 32-bit bitmap resource with its colours premultiplied by its alpha; 0 on failure.
  static pal::BitmapHandle loadPremultipliedBitmap(const pal::ResourceModule* module, uint16_t id, int32_t width,
                                                   int32_t height);
  // Blends a premultiplied 32-bit bitmap at its own size; the two sizes given are not used.
  static bool drawAlphaBitmap(pal::DcHandle dc, int32_t x, int32_t y, int32_t unusedWidth, int32_t unusedHeight,
                              pal::BitmapHandle bitmap, uint8_t alpha);
  static bool drawAlphaBitmap(pal::DcHandle dc, int32_t x, int32_t y, pal::BitmapHandle bitmap, uint8_t alpha) {
    return drawAlphaBitmap(dc, x, y, 0, 0, bitmap, alpha);
  }
  // A fading mirror image of the bitmap, stretched to the rectangle.
  static bool drawAlphaReflection(pal::DcHandle dc, int32_t x, int32_t y, int32_t width, int32_t height,
                                  pal::BitmapHandle bitmap, uint8_t alpha);
  static bool fillTranslucentRect(pal::DcHandle dc, int32_t x, int32_t y, int32_t width, int32_t height,
                                  pal::Color color, uint8_t alpha);
  // AlphaBlend through the process-wide binding.
  static bool alphaBlend(pal::DcHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, pal::DcHandle src,
                         int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight, pal::BlendFunction blend);

  // Fades a mirrored 32-bit image (stored rows, row 0 the lowest as displayed) into the alpha of
  // a reflection: rows below h + 1 - h/2 transparent, the others alpha = low byte of
  // trunc(255 * r / (h/2)), colours premultiplied by it; pixels of value 0 stay 0.
  static void fadeReflection(uint32_t* bits, int32_t width, int32_t height);

 protected:
  // Invalidates the bounds on the owner and updates it, unless redraw is suspended.
  void redraw(bool erase);

 private:
  AlphaBlendFunction alphaBlend_ = nullptr;
  pal::WindowHandle owner_ = 0;
  const pal::ResourceModule* ownerInstance_ = nullptr;
  bool created_ = false;
  bool visible_ = false;
  pal::Rect bounds_;
  int32_t state_ = 0;
  pal::ModuleHandle library_;
  bool redrawSuspended_ = false;
};

// The concrete element that paints nothing; one process-wide instance carries the binding the
// class-level drawing operations use.
class GraphicControlUtil final : public GraphicControl {
 public:
  void paint(pal::DcHandle, const pal::Rect&) override {}
  static const GraphicControlUtil& instance();
};

}  // namespace uilib
