// The window form of the installer's dialogs, and the choice between it and the console form.
#include <memory>
#include <mutex>

#include "pal/gui/PalGuiDisplay.h"
#include "processes/installer/IInstallerUi.h"
#include "processes/installer/ProgressDialog.h"
#include "uilib/dialog/CMessageDialog.h"

namespace {

constexpr int32_t kInstallTemplate = 417;
constexpr int32_t kProductIcon = 103;

// IProgressDialog over a ProgressDialog; the wait dialog owns the notifier of its cancel event.
class WindowProgress final : public IProgressDialog {
 public:
  WindowProgress(int32_t templateId, pal::Handle cancelEvent) {
    if (templateId == kInstallTemplate) {
      dialog_ = std::make_unique<ProgressDialog>(templateId, 1102, 1103, 1104, kProductIcon, 0, nullptr, 0);
      return;
    }
    if (cancelEvent) notifier_ = std::make_unique<CancelNotifier>(cancelEvent);
    dialog_ = std::make_unique<ProgressDialog>(templateId, 0, 0, 0, kProductIcon, 0, notifier_.get(), 0);
  }
  ~WindowProgress() override { dialog_->stop(); }
  bool start() override { return dialog_->start(); }
  void close() override { dialog_->stop(); }
  void setHeading(const ZTString& text) override { dialog_->setHeading(text); }
  void setText(const ZTString& text) override { dialog_->setText(text); }
  void setProgress(double fraction) override { dialog_->setProgress(fraction); }
  int32_t position() const override { return dialog_->position(); }
  void disableCancel() override { dialog_->disableCancel(); }

 private:
  std::unique_ptr<CancelNotifier> notifier_;  // outlives the dialog (declared first)
  std::unique_ptr<ProgressDialog> dialog_;
};

// The message dialogs' icon types: the error dialog 4, "installation finished" 2, others 0.
int32_t iconTypeOf(int32_t dialogId) { return dialogId == 10004 ? 4 : dialogId == 303 ? 2 : 0; }

class WindowInstallerUi final : public IInstallerUi {
 public:
  std::unique_ptr<IProgressDialog> makeProgress(int32_t templateId, pal::Handle cancelEvent) override {
    return std::make_unique<WindowProgress>(templateId, cancelEvent);
  }
  int32_t showMessage(int32_t dialogId, const ZTString& caption, const ZTString& text) override {
    const int32_t answer = uilib::CMessageDialog::show(0, dialogId, caption, text, 1, true, iconTypeOf(dialogId));
    // 0: the dialog could not be made (no such template); the question still needs an answer.
    return answer != 0 ? answer : console_->showMessage(dialogId, caption, text);
  }

 private:
  std::shared_ptr<IInstallerUi> console_ = consoleInstallerUi();
};

// Chooses at the first dialog, so a silent run never opens the display.
class DisplayChoosingUi final : public IInstallerUi {
 public:
  std::unique_ptr<IProgressDialog> makeProgress(int32_t templateId, pal::Handle cancelEvent) override {
    return chosen().makeProgress(templateId, cancelEvent);
  }
  int32_t showMessage(int32_t dialogId, const ZTString& caption, const ZTString& text) override {
    return chosen().showMessage(dialogId, caption, text);
  }

 private:
  IInstallerUi& chosen() {
    std::call_once(once_, [this] {
      const bool display = pal::currentDisplay() == pal::DisplayKind::X11 || pal::selectDisplay(pal::DisplayKind::X11);
      ui_ = display ? windowInstallerUi() : consoleInstallerUi();
    });
    return *ui_;
  }
  std::once_flag once_;
  std::shared_ptr<IInstallerUi> ui_;
};

}  // namespace

std::shared_ptr<IInstallerUi> windowInstallerUi() { return std::make_shared<WindowInstallerUi>(); }
std::shared_ptr<IInstallerUi> displayInstallerUi() { return std::make_shared<DisplayChoosingUi>(); }
