// CClipboardImpl: the platform part of the clipboard plug-in on X11, over pal's CLIPBOARD
// selection. Every owner-change notice (re)starts a one-second change timer, so that a burst of
// changes is processed once, a second after its last notice; processing reports the text to the
// listener unless the selection is empty, is this part's own write (its window owns it), or the
// previous processing was less than 250 ms before.
//
// The timer runs on "Clipboard UI Thread"; the notices come on pal's clipboard thread and only
// poke it. X sends no notice for the text present at start, so that text is never reported.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "clipboard/CClipboardData.h"
#include "clipboard/IClipboardImpl.h"
#include "pal/desktop/PalClipboard.h"

class CClipboardImpl : public IClipboardImpl {
 public:
  static constexpr uint32_t kChangeDelayMs = 1000;
  static constexpr uint32_t kMinReportGapMs = 250;

  // `display` as X names it; empty: $DISPLAY.
  explicit CClipboardImpl(std::string display = {});
  ~CClipboardImpl() override;
  CClipboardImpl(const CClipboardImpl&) = delete;
  CClipboardImpl& operator=(const CClipboardImpl&) = delete;

  // 2008 when the display cannot be opened or has no XFixes.
  ZTResult initialize(IClipboardImplListener* listener) override;
  ZTResult getClipboard(ZTContainer& textContainer) override;
  ZTResult setClipboard(const ZTContainer& textContainer) override;
  ZTResult clearClipboard() override;

  // Changes processed so far (reported or not): a test waits for it before it looks at reports.
  uint64_t processedChanges();

 private:
  void noticed();
  void run();
  void processChange();

  std::string display_;
  IClipboardImplListener* listener_ = nullptr;
  std::unique_ptr<pal::desktop::Clipboard> clipboard_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stop_ = false;
  uint64_t noticeSerial_ = 0;
  uint64_t processed_ = 0;
  // 0 until the first processing: the gap rule then lets the first report through.
  uint32_t lastProcessedTick_ = 0;
  bool processedOnce_ = false;
  std::thread thread_;
};

// The process-wide X11 factory's display, for a process that holds more than one (tests).
void setClipboardDisplay(const std::string& display);
