// DialogFrameFactory: the process-wide dialog-window factory that makes every dialog a
// DialogFrame. Making it registers the dialog-frame class for the module.
#pragma once

#include "uilib/dialog/CDialog.h"
#include "uilib/dialog/DialogFrame.h"

namespace uilib {

class DialogFrameFactory : public IDialogFactory {
 public:
  explicit DialogFrameFactory(ModuleInstance module) { (void)DialogFrame::registerDialogClass(module); }
  std::shared_ptr<IDialogWindow> create(IMessageDispatcher* controller, int32_t templateId,
                                        int32_t creationFlag) override {
    return std::make_shared<DialogFrame>(controller, templateId, creationFlag != 0);
  }
};

}  // namespace uilib
