// CustomZoomDialog: the viewer's modal dialog for a custom zoom between 50 and 400 percent,
// picked with a slider or typed into a number field (applied one second after the last key).
// Every change reaches the viewer at once.
//
// Threads: the UI thread that runs the dialog.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTString.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/trackbar/TrackbarControl.h"

namespace uilib {

// What the dialog uses of the viewer.
class ICustomZoomViewer {
 public:
  virtual ~ICustomZoomViewer() = default;
  virtual double zoomFactor() = 0;
  virtual void setZoom(int32_t mode, int32_t percent) = 0;
};

class CustomZoomDialog : public CDialog {
 public:
  static constexpr int32_t kTemplate = 13202;
  static constexpr uint32_t kCaptionString = 38111;
  static constexpr int32_t kCaptionControl = 2009;
  static constexpr int32_t kSliderControl = 38110;
  static constexpr int32_t kEditControl = 38109;
  static constexpr uint64_t kTypingTimer = 121;
  static constexpr uint32_t kTypingDelayMs = 1000;
  static constexpr int32_t kMinimum = 50;
  static constexpr int32_t kMaximum = 400;
  static constexpr int32_t kStep = 25;
  static constexpr int32_t kZoomMode = 3;
  static constexpr uint32_t ES_NUMBER_ = 0x2000;

  explicit CustomZoomDialog(std::shared_ptr<ICustomZoomViewer> viewer);
  ~CustomZoomDialog() override;

  // Builds, runs and destroys the dialog; answers the id of the button that closed it.
  static int32_t runCustomZoomDialog(pal::WindowHandle parent, std::shared_ptr<ICustomZoomViewer> viewer,
                                     int32_t ownerData);

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;
  bool onTimer(uint64_t timerId) override;
  bool onDrawItem(int32_t id, const pal::DrawItemStruct* item) override;
  bool onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result) override;

  // Clamps `percent` into the range and gives it to the field, the slider (at a limit) and the
  // viewer.
  void applyPercent(int32_t percent);
  // The typed percentage: false for an empty text or any character that is not a digit.
  static bool parseTyped(const ZTString& text, int32_t& percent);

 private:
  void applyTyped();
  void setField(int32_t percent);

  ZTString caption_;
  TrackbarControl slider_;
  std::shared_ptr<ICustomZoomViewer> viewer_;
  bool updating_ = false;
  pal::WindowHandle edit_ = 0;
};

}  // namespace uilib
