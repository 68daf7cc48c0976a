// The console form of the installer's dialogs: progress lines on standard error, messages as text,
// and the one question (the uninstall) asked on the terminal. Without a terminal the answer is No,
// so an unattended start never removes the product by accident.
#include <mutex>
#include <string>

#include "pal/process/PalConsole.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/IInstallerUi.h"
#include "runtime/core/ZTNarrowString.h"

namespace {

std::string utf8(const ZTString& text) { return ZTUTF8String(text).data(); }

class ConsoleProgressDialog final : public IProgressDialog {
 public:
  explicit ConsoleProgressDialog(pal::Handle cancelEvent) : cancelEvent_(cancelEvent) {}
  bool start() override { return true; }
  void close() override {}
  void setHeading(const ZTString& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!text.empty()) pal::writeStandardError(utf8(text) + "\n");
  }
  void setText(const ZTString& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string line = utf8(text);
    if (line.find_first_not_of(' ') != std::string::npos) pal::writeStandardError("  " + line + "\n");
  }
  void setProgress(double fraction) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t position = static_cast<int32_t>(fraction * 1000);
    if (position == position_) return;
    position_ = position;
    // Tenths of the bar, so a long wait does not flood the terminal.
    if (position / 100 == shownTenth_) return;
    shownTenth_ = position / 100;
    pal::writeStandardError("  [" + std::to_string(position / 10) + "%]\n");
  }
  int32_t position() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return position_;
  }
  void disableCancel() override { cancelEvent_ = pal::Handle(); }

 private:
  mutable std::mutex mutex_;
  pal::Handle cancelEvent_;
  int32_t position_ = 0;
  int32_t shownTenth_ = 0;
};

class ConsoleInstallerUi final : public IInstallerUi {
 public:
  std::unique_ptr<IProgressDialog> makeProgress(int32_t, pal::Handle cancelEvent) override {
    return std::make_unique<ConsoleProgressDialog>(cancelEvent);
  }
  int32_t showMessage(int32_t dialogId, const ZTString& caption, const ZTString& text) override {
    pal::writeStandardError(utf8(caption) + ": " + utf8(text) + "\n");
    // 304 is the uninstall question.
    if (dialogId != 304) return kDialogOk;
    if (!pal::standardInputIsTerminal()) return 7;
    pal::writeStandardError("[y/N] ");
    std::string answer;
    if (!pal::readStandardInputLine(answer)) return 7;
    return answer == "y" || answer == "Y" || answer == "yes" ? kDialogYes : 7;
  }
};

}  // namespace

std::shared_ptr<IInstallerUi> consoleInstallerUi() { return std::make_shared<ConsoleInstallerUi>(); }
