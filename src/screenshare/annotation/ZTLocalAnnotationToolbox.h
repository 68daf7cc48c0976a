// The local user's annotator: while a tool is selected the pointer is grabbed, so that every
// move and click goes to the mouse hook below and to no window, and Escape is grabbed so that
// it can end annotating without reaching the desktop (X can keep no other single key from it).
// The pointer shows the tool's cursor meanwhile.
//
// On X the grab does what the tool windows (the window over the annotation area, the small
// window under the pointer) do elsewhere: catch the pointer and show the tool's shape. Neither is
// made: without a compositing manager a window over the screen would hide, or on moving erase,
// what is drawn beneath it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/sync/ZTMutex.h"
#include "screenshare/annotation/ZTAnnotationTools.h"

// The engine's side of the local annotator.
class IZTLocalAnnotatorListener {
 public:
  virtual ~IZTLocalAnnotatorListener() = default;
  virtual void notifyListeners() = 0;
};

class ZTLocalAnnotationToolboxWin32;

// The hook procedure over the grabbed pointer's events. Strokes that leave the annotation
// rectangle end there and go on as new strokes when the pointer comes back with the button held.
class ZTMouseAnnotationHook {
 public:
  ZTMouseAnnotationHook() = default;
  // True when the event was taken (swallowed).
  bool handle(const pal::OverlayEvent& event);
  void setTakeMouseClicks(bool on);
  bool takesMouseClicks();
  void setAnnotationRect(const ZTRect& rect);
  void setListener(ZTLocalAnnotationToolboxWin32* listener);
  void resetDrawing();
  bool drawing();
  bool resumePending();

 private:
  void endStroke_(bool resume);

  bool takeClicks_ = false;
  bool drawing_ = false;
  bool resume_ = false;
  ZTRect rect_;
  ZTLocalAnnotationToolboxWin32* listener_ = nullptr;
  ZTMutex mutex_{u"ZTMouseAnnotationHook"};
};

class ZTLocalAnnotationToolboxWin32 : public ZTBaseAnnotationTools {
 public:
  // The annotation configuration record: six resource ids.
  struct Configuration {
    uint32_t penCursor = 0, stampCursor = 0, highlighterCursor = 0;
    uint32_t spotlightLowCursor = 0, spotlightHighCursor = 0, highlighterBitmap = 0;
  };

  explicit ZTLocalAnnotationToolboxWin32(ZTScreenOverlayPtr screen);
  ~ZTLocalAnnotationToolboxWin32() override;

  ZTResult init(const Configuration& config, bool preserveInputFocus);
  void setOwnerWindow(uint64_t window) { targetWindow_ = window; }
  // An empty rectangle means the whole screen.
  void setCaptureRect(const ZTRect& rect);
  void setDisplayBPP(int32_t bits);
  ZTResult setCurrentTool(int32_t tool);
  int32_t getCurrentTool() const { return toolNumber_; }
  ZTResult setToolOption(int32_t) { return ZTError::eNoError; }
  void notifyRightClick(ZTPoint point);
  void setListener(IZTLocalAnnotatorListener* listener) { listener_ = listener; }
  // Escape presses and releases while a tool is selected (the key is grabbed meanwhile).
  void setEscapeHandler(std::function<void(bool release)> handler) { escape_ = std::move(handler); }

  ZTResult setup(int32_t participant, uint32_t color, const ZTString& name) override;
  ZTResult reset() override;

  // What the overlay reads while the grabs hold.
  void handleOverlayEvent(const pal::OverlayEvent& event);

  ZTMouseAnnotationHook& hook() { return hook_; }
  const ZTRect& annotationRect() const { return rect_; }
  // The cursor the grabbed pointer shows ("" when no tool is selected).
  const std::string& cursor() const { return cursor_; }

 private:
  void applyGrab_();

  std::shared_ptr<ZTPenBrushWin32> pen_;
  std::shared_ptr<ZTHighlighterBrushWin32> highlighter_;
  ZTMouseAnnotationHook hook_;
  std::shared_ptr<ZTSpotlightBrush> spotlight_;
  IZTLocalAnnotatorListener* listener_ = nullptr;
  uint64_t targetWindow_ = 0;
  ZTRect rect_;
  Configuration config_;
  std::string cursor_;
  bool grabbed_ = false;
  std::function<void(bool)> escape_;
};
