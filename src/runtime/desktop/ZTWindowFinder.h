// ZTWindowFinder: finds a top-level window whose text contains a title, for one search at a time.
// The search runs on a thread of its own that is joined for at most 10 s, so a window that does
// not answer cannot hang the caller.
#pragma once

#include "pal/window/PalWindow.h"
#include "runtime/core/ZTString.h"

class ZTWindowFinder {
 public:
  // The first window (creation order) other than `excludedWindow` whose text holds `title`
  // (case-sensitive; an empty title matches any window); 0 when none does.
  pal::WindowHandle findWindow(const ZTString& title, pal::WindowHandle excludedWindow);

 private:
  class SearchThread;

  ZTString title_;
  pal::WindowHandle found_ = 0;
  pal::WindowHandle excluded_ = 0;
};
