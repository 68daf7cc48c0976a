// The new nickname of this computer for unattended support. OK sends it to the main UI under a
// wait box; the launcher's answer ends the dialog (renamed), switches it to the duplicate mode
// (another computer of the account has the name: the customer may replace that one) or tells why
// the name was refused and keeps it open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "customerui/launcher/LauncherDialogs.h"
#include "runtime/containers/ZTContainer.h"
#include "uilib/edit/EditControl.h"
#include "uilib/wait/WaitDialog.h"

namespace UICustomerLauncher {

class RenameComputerDialog : public ForegroundDialog {
 public:
  static constexpr int32_t kTemplate = 33008;
  static constexpr int32_t kName = 38167;
  static constexpr int32_t kLabel = 2002;
  static constexpr int32_t kNotice = 2009;
  static constexpr int32_t kReplace = 38168;
  static constexpr int32_t kIcon = 1214;
  static constexpr int32_t kMaxName = 32;
  static constexpr int32_t kNameTaken = 2029;
  // The main UI's rename listener: the payload with "Nickname" and, in duplicate mode,
  // "ReplaceNickname".
  using Callback = std::function<void(const ZTContainer& payload)>;
  // A refused rename: the message over the dialog.
  using MessageShower = std::function<void(pal::WindowHandle owner, const ZTString& text)>;

  explicit RenameComputerDialog(Callback callback);
  ~RenameComputerDialog() override;
  void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }
  void setPayload(const ZTContainer& payload);
  // The launcher's answer to the name sent.
  void computerRenamed(const ZTContainer& result);
  bool duplicateMode() const { return duplicate_; }
  bool replaceChecked() const { return replace_; }
  bool waiting() const { return wait_ != nullptr; }

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;
  bool onDrawItem(int32_t id, const pal::DrawItemStruct* item) override;

 private:
  void layout();
  // The trimmed name when it passes (with `tip`, a failing one shows its tip); OK follows.
  bool evaluate(bool tip, ZTString& name);
  void resetForEntry();
  void onOK();

  ZTString notice_;
  ZTContainer payload_;
  bool duplicate_ = false;
  bool changed_ = false;
  bool replace_ = false;
  uilib::EditControl nameEdit_;  // the name box with the toolkit's context menu
  Callback callback_;
  MessageShower showMessage_;
  std::unique_ptr<uilib::WaitDialog> wait_;
};

}  // namespace UICustomerLauncher
