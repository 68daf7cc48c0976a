// The dialogs with which the customer sets up and keeps unattended support from the launcher:
// registering the computer (with an access code, or with a company where no code is used),
// changing the access code, a representative's request to install it (optionally with the
// customer's Windows account), the replacement of the stored Windows password and who the
// representative is. All run on the launcher UI thread over the tray window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "customerui/launcher/LauncherDialogs.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/wait/WaitDialog.h"

namespace UICustomerLauncher {

// A rejected entry is told with a tip on its control: (dialog, control, title, text). The
// toolkit's edit tip by default (and again after an empty one is set); tests record them.
using EditTipShower =
    std::function<void(pal::WindowHandle dialog, pal::WindowHandle control, const ZTString& title, const ZTString& text)>;
void setEditTipShower(EditTipShower shower);
void showEditTip(pal::WindowHandle dialog, int32_t controlId, uint32_t titleId, const ZTString& text);

// The nickname as the launcher takes it: blanks, tabs and line breaks trimmed at both ends.
ZTString trimmedNickname(const ZTString& text);

// The shared part of the two access-code dialogs: the code and its confirmation checked while
// typed and on OK, the red frame while the code is not valid, and the main UI's callback run
// under a wait box that the main UI closes once the launcher answered.
class CBaseAccessCodeDialog : public ForegroundDialog {
 public:
  static constexpr int32_t kCode = 16005;
  static constexpr int32_t kConfirmation = 16007;
  static constexpr int32_t kHint = 16004;
  static constexpr int32_t kMaxCodeChars = 255;
  using Callback = std::function<void(CBaseAccessCodeDialog& dialog)>;

  CBaseAccessCodeDialog(int32_t templateId, Callback callback);
  ~CBaseAccessCodeDialog() override;

  // At least 6 characters with an ASCII letter and an ASCII digit.
  static bool isValidAccessCode(const ZTString& text);
  const ZTString& accessCode() const { return code_; }
  bool codeValid() const { return valid_; }
  void closeWaitBox();
  bool waiting() const { return wait_ != nullptr; }
  // The confirmation box lost the focus.
  void onConfirmationLeft();

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;

 protected:
  virtual void onOK();
  virtual void onEditChange(int32_t id);
  virtual ZTString waitTitle() const = 0;
  virtual ZTString waitText() const = 0;
  // The final check on OK adds the empty-field steps.
  bool validate(bool final);
  bool checkCodes(bool final);
  // An automation agent's code in both boxes, OK pressed once the dialog is up.
  void takeAutomatedCode(const ZTString& code);
  void runUnderWaitBox();
  void subclassCodeBox();

  ZTString code_{true};
  bool valid_ = false;
  bool validating_ = false;
  Callback callback_;
  std::unique_ptr<uilib::WaitDialog> wait_;
};

class CRegisterDialog : public CBaseAccessCodeDialog {
 public:
  static constexpr int32_t kTemplate = 16001;
  static constexpr int32_t kNickname = 16003;
  static constexpr int32_t kMaxNickname = 32;
  explicit CRegisterDialog(Callback callback) : CBaseAccessCodeDialog(kTemplate, std::move(callback)) {}
  void setNickname(const ZTString& name) { nickname_ = name; }
  const ZTString& nickname() const { return nickname_; }

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;
  bool onDrawItem(int32_t id, const pal::DrawItemStruct* item) override;

 protected:
  void onOK() override;
  void onEditChange(int32_t id) override;
  ZTString waitTitle() const override { return resourceText(16036); }
  ZTString waitText() const override { return resourceText(16048); }

 private:
  ZTString nickname_;
};

// Checks the nickname box (trimmed, 1 to 32 characters); shows the tip and focuses it if not.
bool checkNickname(ForegroundDialog& dialog, pal::WindowHandle box, ZTString& nickname, bool final);

class CRegisterNoAccessCodeDialog : public ForegroundDialog {
 public:
  static constexpr int32_t kTemplate = 17109;
  static constexpr int32_t kNickname = 16003;
  static constexpr int32_t kCompanies = 1155;
  static constexpr int32_t kCompanyTip = 1159;
  using Callback = std::function<void(CRegisterNoAccessCodeDialog& dialog)>;

  explicit CRegisterNoAccessCodeDialog(Callback callback);
  ~CRegisterNoAccessCodeDialog() override;
  void setNickname(const ZTString& name) { nickname_ = name; }
  void setCompanies(const std::vector<ZTContainer>& companies) { companies_ = companies; }
  const ZTString& nickname() const { return nickname_; }
  // The chosen company's container; empty when none matched.
  const ZTContainer& currentCompany() const { return current_; }
  // The list's entries and the selected one (tests and the drawing read them).
  const std::vector<ZTString>& entries() const { return entries_; }
  int32_t selection() const { return selection_; }
  void select(int32_t index);
  void closeWaitBox();
  bool waiting() const { return wait_ != nullptr; }

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;
  bool onDrawItem(int32_t id, const pal::DrawItemStruct* item) override;

 private:
  void onOK();
  void chooseFromMenu();

  ZTString nickname_;
  ZTContainer current_;
  std::vector<ZTContainer> companies_;
  std::vector<ZTString> entries_;
  int32_t selection_ = -1;
  Callback callback_;
  std::unique_ptr<uilib::WaitDialog> wait_;
};

class ChangeAccessCodeDialog : public CBaseAccessCodeDialog {
 public:
  static constexpr int32_t kTemplate = 16051;
  static constexpr int32_t kHiddenButton = 16052;
  explicit ChangeAccessCodeDialog(Callback callback) : CBaseAccessCodeDialog(kTemplate, std::move(callback)) {}
  // The launcher refused the new code: the tip on the code box.
  void showCodeRejected();

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;

 protected:
  ZTString waitTitle() const override { return resourceText(16060); }
  ZTString waitText() const override { return resourceText(16059); }
};

// Domain and user from "DOMAIN\user" (no backslash: the whole text is the user), at most 64
// characters, trimmed.
void splitAccount(const ZTString& text, ZTString& domain, ZTString& user);

// The install request of a representative: result 6 allows (with the account when its box is
// checked), 2 refuses, 3 when the request was withdrawn.
class CSetupUSCredDialog : public uilib::CMessageDialogEx {
 public:
  static constexpr int32_t kTemplate = 13214;
  static constexpr int32_t kAccount = 2002;
  static constexpr int32_t kPassword = 2001;
  static constexpr int32_t kUseAccount = 36792;
  static constexpr int32_t kAccountLabel = 36793;
  static constexpr int32_t kPasswordLabel = 36794;

  explicit CSetupUSCredDialog(const ZTString& account);
  // An automation agent's answer in place of the customer's, without the window: 6 takes the
  // account and `password`, anything else cancels; answers the dialog's result.
  int32_t answerFor(int32_t answer, const ZTString& password);
  bool useAccount() const { return useAccount_; }
  void setUseAccount(bool on);
  const ZTString& domain() const { return domain_; }
  const ZTString& user() const { return user_; }
  const ZTString& password() const { return password_; }

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;
  bool onDrawItem(int32_t id, const pal::DrawItemStruct* item) override;

 private:
  void take(const ZTString& account, const ZTString& password);

  ZTString account_;
  bool useAccount_ = true;
  ZTString domain_{true};
  ZTString user_{true};
  ZTString password_{true};
};

// The stored Windows password is to be replaced: result 6 with the account and password.
class UpdateStoredPasswordDialog : public uilib::CMessageDialogEx {
 public:
  static constexpr int32_t kTemplate = 13221;
  static constexpr int32_t kAccount = 13222;
  static constexpr int32_t kPassword = 13223;

  explicit UpdateStoredPasswordDialog(const ZTString& account);
  const ZTString& domain() const { return domain_; }
  const ZTString& user() const { return user_; }
  const ZTString& password() const { return password_; }

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;

 private:
  ZTString account_;
  ZTString domain_{true};
  ZTString user_{true};
  ZTString password_{true};
};

class RepresentativeInfoDialog : public uilib::CDialog {
 public:
  static constexpr int32_t kTemplate = 13205;
  static constexpr int32_t kName = 3016;
  static constexpr int32_t kEmail = 1002;
  static constexpr int32_t kText = 2002;

  RepresentativeInfoDialog(const ZTString& name, const ZTString& email)
      : CDialog(kTemplate, true, 0), name_(name), email_(email) {}
  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;

 private:
  ZTString name_;
  ZTString email_;
};

}  // namespace UICustomerLauncher
