// The recognizers of the logon automation: each inspects the foreground window of the logon
// desktop and its children and, when it knows the dialog, performs its step (dismiss a message,
// ask for Ctrl+Alt+Del, cancel a shut-down, fill in a logon dialog). Recognizers are made for one
// use. Credentials are typed into controls and never logged; every path clears the password
// controls it filled.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "screenshare/host/ZTLogonWindows.h"

// What a window is tested against: a class (null: any), a style rule and a set of control ids
// (empty: any).
struct CWindowTemplate {
  const char16_t* className = nullptr;
  uint32_t styleMask = 0;
  uint32_t styleValue = 0;
  std::vector<int32_t> ids;
  bool matches(IZTLogonWindows& windows, IZTLogonWindows::Window window) const;
};

class CDlgRecognizer {
 public:
  using Window = IZTLogonWindows::Window;

  explicit CDlgRecognizer(IZTLogonWindows& windows) : windows_(windows) {}
  virtual ~CDlgRecognizer() = default;
  // False without walking when the logon desktop does not take input.
  bool match();
  ZTResult runProceed(const ZTString& domain, const ZTString& user, const ZTString& password);

 protected:
  virtual void reset() { dialog_ = 0; }
  // The walk: by default the first dialog ("#32770") from the foreground window down.
  virtual bool matchTree(Window foreground);
  virtual bool matchDialog(Window dialog, const std::vector<Window>& children) = 0;
  virtual ZTResult proceed(const ZTString& domain, const ZTString& user, const ZTString& password) = 0;
  // The dialog's child with control id `id`, 0 when none.
  Window child(int32_t id);

  IZTLogonWindows& windows_;
  Window dialog_ = 0;
};

class MessageDlgRecognizer : public CDlgRecognizer {
 public:
  using CDlgRecognizer::CDlgRecognizer;

 protected:
  bool matchDialog(Window dialog, const std::vector<Window>& children) override;
  ZTResult proceed(const ZTString&, const ZTString&, const ZTString&) override;
  // Ctrl+Alt+Del screens are message boxes without a button.
  virtual bool wantsButton() const { return true; }
  int32_t button_ = 0;
};

class CtrlAltDelDlgRecognizer : public MessageDlgRecognizer {
 public:
  using MessageDlgRecognizer::MessageDlgRecognizer;

 protected:
  bool wantsButton() const override { return false; }
  ZTResult proceed(const ZTString&, const ZTString&, const ZTString&) override;
};

// A dialog whose children all match its templates; a logon dialog also needs its three fields.
class CTemplateDlgRecognizer : public CDlgRecognizer {
 public:
  struct Fields {
    int32_t domain = 0, user = 0, password = 0;
  };
  CTemplateDlgRecognizer(IZTLogonWindows& windows, std::vector<CWindowTemplate> templates, Fields fields)
      : CDlgRecognizer(windows), templates_(std::move(templates)), fields_(fields) {}

 protected:
  bool matchDialog(Window dialog, const std::vector<Window>& children) override;
  // Fills the fields and confirms; `disableAll` also disables domain and user while filling.
  ZTResult fill(const ZTString& domain, const ZTString& user, const ZTString& password, bool disableAll);

  std::vector<CWindowTemplate> templates_;
  Fields fields_;
};

class WinShutdownDlgRecognizer : public CTemplateDlgRecognizer {
 public:
  explicit WinShutdownDlgRecognizer(IZTLogonWindows& windows);

 protected:
  ZTResult proceed(const ZTString&, const ZTString&, const ZTString&) override;
};

class WinLogonDlgRecognizer : public CTemplateDlgRecognizer {
 public:
  explicit WinLogonDlgRecognizer(IZTLogonWindows& windows);

 protected:
  ZTResult proceed(const ZTString& d, const ZTString& u, const ZTString& p) override { return fill(d, u, p, true); }
};

class ScriptLogicLoginDlgRecognizer : public CTemplateDlgRecognizer {
 public:
  explicit ScriptLogicLoginDlgRecognizer(IZTLogonWindows& windows);

 protected:
  ZTResult proceed(const ZTString& d, const ZTString& u, const ZTString& p) override { return fill(d, u, p, false); }
};

// A dialog with OK, one user edit, one password edit and at most one domain box (or, with
// `passwordOnly`, OK and one password edit); other children do not matter.
class GenericLogonDlgRecognizer : public CDlgRecognizer {
 public:
  explicit GenericLogonDlgRecognizer(IZTLogonWindows& windows, bool passwordOnly = false)
      : CDlgRecognizer(windows), passwordOnly_(passwordOnly) {}

 protected:
  bool matchDialog(Window dialog, const std::vector<Window>& children) override;
  ZTResult proceed(const ZTString& domain, const ZTString& user, const ZTString& password) override;

  bool passwordOnly_;
  Window user_ = 0, password_ = 0, domain_ = 0;
};

class DefaultPasswordDlgRecognizer : public GenericLogonDlgRecognizer {
 public:
  explicit DefaultPasswordDlgRecognizer(IZTLogonWindows& windows) : GenericLogonDlgRecognizer(windows, true) {}
};

// The Fast User Switching logon: a password edit inside the logon screen's own widgets.
class FUSDlgRecognizer : public CDlgRecognizer {
 public:
  using CDlgRecognizer::CDlgRecognizer;

 protected:
  bool matchTree(Window foreground) override;
  bool matchDialog(Window, const std::vector<Window>&) override { return false; }
  ZTResult proceed(const ZTString&, const ZTString&, const ZTString& password) override;
  Window password_ = 0;
};

class WelcomeScreenRecognizer : public CDlgRecognizer {
 public:
  using CDlgRecognizer::CDlgRecognizer;

 protected:
  bool matchTree(Window foreground) override;
  bool matchDialog(Window, const std::vector<Window>&) override { return false; }
  ZTResult proceed(const ZTString&, const ZTString&, const ZTString&) override { return ZTError::eNoError; }
};

// The logon automation over the recognizers.
class ZTLogonDesktop {
 public:
  explicit ZTLogonDesktop(IZTLogonWindows& windows) : windows_(windows) {}
  ZTResult injectPassword(const ZTString& domain, const ZTString& user, const ZTString& password);
  ZTResult isLogonDialogShown();
  ZTResult isWelcomeScreenShown();

 private:
  IZTLogonWindows& windows_;
};
