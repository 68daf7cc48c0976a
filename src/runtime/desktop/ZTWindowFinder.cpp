#include "runtime/desktop/ZTWindowFinder.h"

#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTThread.h"

namespace {

constexpr int32_t kTextUnits = 256;
constexpr int32_t kJoinMs = 10000;

}  // namespace

class ZTWindowFinder::SearchThread : public ZTThread {
 public:
  explicit SearchThread(ZTWindowFinder& finder) : ZTThread(u"WindowFinder", ZTComMode::eMultiThreaded), finder_(finder) {}

  ZTResult run() override {
    for (pal::WindowHandle w : pal::topLevelWindows()) {
      if (w == finder_.excluded_) continue;
      char16_t text[kTextUnits];
      if (pal::getWindowText(w, text, kTextUnits) == 0) text[0] = 0;
      if (finder_.title_.empty() || ZTString(text).find(finder_.title_) >= 0) {
        finder_.found_ = w;
        break;
      }
    }
    return ZTError::eNoError;
  }

 private:
  ZTWindowFinder& finder_;
};

pal::WindowHandle ZTWindowFinder::findWindow(const ZTString& title, pal::WindowHandle excludedWindow) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"ZTWindowFinder::findWindow() <START> sTitle [%s]", title.c_str());
  title_ = title;
  excluded_ = excludedWindow;
  found_ = 0;
  {
    SearchThread search(*this);
    search.start();
    search.joinElseTerminate(kJoinMs, false, kZTThreadExitJoinTimedOut);
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"ZTWindowFinder::findWindow() <END> hWnd [0x%x]",
        static_cast<uint32_t>(found_));
  return found_;
}
