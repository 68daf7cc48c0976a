// WaitDialog: a modal waiting dialog for work that runs on the UI thread. The dialog is shown and
// painted first, then runs the work from inside its own message handling; while the work runs
// the thread handles no messages. Something must end the dialog (closeWithResult or
// closeAndWait, from the work or from another thread): the work's own result is only logged.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "uilib/dialog/CDialog.h"

namespace uilib {

class IWaitWork {
 public:
  virtual ~IWaitWork() = default;
  virtual ZTResult run() = 0;
};

class WaitDialog : public CDialog {
 public:
  static constexpr int32_t kTemplate = 13026;
  static constexpr int32_t kMessageControl = 2105;
  static constexpr uint32_t kStartMessage = 0x9003;

  WaitDialog() : CDialog(kTemplate, true, 0) {}
  ~WaitDialog() override;

  // Answers a result whose code is the dialog's result.
  ZTResult run(pal::WindowHandle owner, std::shared_ptr<IWaitWork> work, const ZTString& title, const ZTString& message,
               int32_t creationFlag);

  bool onInitialize() override;
  bool onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result) override;

 private:
  ZTString message_;
  ZTString title_;
  std::shared_ptr<IWaitWork> work_;
};

}  // namespace uilib
