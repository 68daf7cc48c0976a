// ZTCursorCaptureWin32: polled by the screen watcher every round; answers a cursor record only
// when the cursor moved, changed shape, or left or re-entered the capture rectangle. The shape is
// read (and its block built) only when the display's cursor serial changes.
#pragma once

#include <memory>

#include "capture/cursor/ZTCursorShapeInfo.h"
#include "uilib/stats/ZTElapsedTimeAvg.h"

namespace pal::desktop {
struct CursorShape;
}

class ZTCursorCaptureWin32 {
 public:
  ZTCursorCaptureWin32();
  virtual ~ZTCursorCaptureWin32() = default;
  virtual void setCaptureRect(const ZTRect& rect) { rect_ = rect; }
  virtual void setCaptureCursorShape(bool) {}
  // `out` empty when nothing changed; eNoMemory when no record can be made.
  virtual ZTResult capture(std::shared_ptr<ZTCursorInfoWin32>& out);

  // The depth-32 shape block of an ARGB cursor: AND bits set where fully transparent, colour
  // rows un-premultiplied, the screen's masks. Cursors of 256 pixels or more are refused.
  static ZTResult buildShape(const pal::desktop::CursorShape& shape, std::shared_ptr<ZTMemBlock>& out);

 private:
  ZTRect rect_;
  bool inside_ = true;
  ZTPoint last_;
  uint64_t lastSerial_ = 0;
  uilib::ZTElapsedTimeAvg timing_;
};
