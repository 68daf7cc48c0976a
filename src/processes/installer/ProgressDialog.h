// The window form of the installer's progress: a dialog controller on a UI thread of its own, so
// that it keeps painting and answering while the installer works on its main thread. Template 417
// has a heading, a second line and a bar (0 to 1000); template 307 is the wait while the running
// product stops, with only a Cancel button that tells a CancelNotifier.
//
// Threads: the main thread calls start, the setters and stop; texts, the position and window
// calls from it are made under the dialog's lock, and the position reaches the bar by posted
// messages. stop waits for the UI thread to end before the object may be deleted.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>

#include "pal/gui/PalGuiTypes.h"
#include "pal/wait/PalHandle.h"
#include "runtime/core/ZTString.h"
#include "uilib/dialog/CDialog.h"

// Sets an event the caller owns when the user cancels.
class CancelNotifier {
 public:
  explicit CancelNotifier(pal::Handle event) : event_(event) {}
  virtual ~CancelNotifier() = default;
  virtual bool canCancel() { return true; }
  virtual void cancel();

 private:
  pal::Handle event_;
};

class ProgressDialog : public uilib::CDialog {
 public:
  static constexpr uint32_t kCloseMessage = 1066;  // WM_USER + 42: ends the dialog from any thread
  static constexpr uint64_t kShowTimer = 42;
  static constexpr int32_t kRange = 1000;

  // Control ids and the icon id are 0 for none; `notifier` is not owned.
  ProgressDialog(int32_t templateId, int32_t headingId, int32_t textId, int32_t barId, int32_t iconId,
                 uint32_t closeGraceMs, CancelNotifier* notifier, uint32_t showDelayMs);
  ~ProgressDialog() override;

  // True when the UI thread runs with its window; waits until the thread has made it.
  virtual bool start();
  // Ends the dialog and waits for its thread; before the window exists the dialog closes as soon
  // as it is made.
  virtual void stop();
  virtual bool onButton(int32_t id);
  virtual bool onCancel();

  void setHeading(const ZTString& text);
  void setText(const ZTString& text);
  // The fraction times 1000, truncated; an unchanged position is not posted again.
  void setProgress(double fraction);
  int32_t position() const;
  // Forgets the notifier and disables the Cancel button.
  void disableCancel();
  pal::WindowHandle window() const;

  void finish() override;
  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;
  bool onTimer(uint64_t timerId) override;
  bool onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result) override;

 private:
  void run();
  void showNow();
  void initializeTexts(pal::WindowHandle dialog);

  CancelNotifier* notifier_;
  int32_t headingId_;
  int32_t textId_;
  int32_t barId_;
  int32_t iconId_;
  pal::WindowHandle progressControl_ = 0;
  int32_t position_ = 0;
  uint32_t closeGraceMs_;
  ZTString heading_;
  ZTString text_;
  uint32_t showDelayMs_;
  uint64_t timerId_ = 0;
  std::thread thread_;
  pal::Handle started_;
  pal::Handle closeEvent_;
  bool windowMade_ = false;
  mutable std::recursive_mutex lock_;
  pal::FontHandle headingFont_ = 0;
};
