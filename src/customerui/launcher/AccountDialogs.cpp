/*
 * Runs two dialogs that can send the user to a web page: one for a failed or aborted connection,
 * one for an account message built from a container of named strings. Both fall back on the
 * website address in the preferences, and resource strings replace missing message parts. The
 * connection dialog opens its page while it stays up; the account dialog's page opens only after
 * its modal run ends.
 */
#include "customerui/launcher/AccountDialogs.h"

#include "customerui/launcher/LauncherDialogs.h"
#include "launcher/storage/Preferences.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTLog.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/itemlink/ZTDialogItemLink.h"

namespace UICustomerLauncher {

namespace w = pal::win32;

namespace {

// A failed read is only logged, and the caller gets whatever the string then holds, so callers
// must cope with an empty address.
ZTString websiteUrl() {
  ZTString url;
  const ZTResult r = Preferences::getWebsiteUrl(url);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  return url;
}

// An absent key and an empty value are treated alike, since only the resulting string is tested.
ZTString memberOr(const ZTContainer& info, const char16_t* key, uint32_t fallbackId) {
  ZTString value;
  info.getString(key, value);
  return value.empty() ? resourceText(fallbackId) : value;
}

// The account message with its button labelled as the message says.
class AccountMessageDialog : public uilib::CMessageDialogEx {
 public:
  // The button has no window yet during construction, so the label is kept until onInitialize.
  explicit AccountMessageDialog(ZTString label) : CMessageDialogEx(AccountMessage::kTemplate, true, 4), label_(label) {}
  bool onInitialize() override {
    CMessageDialogEx::onInitialize();
    pal::setWindowText(pal::getDlgItem(getHandle(), AccountMessage::kButton), label_.c_str());
    return true;
  }

 private:
  ZTString label_;
};

}  // namespace

// With aborted true the result is the website address, text 219, then "?rdl=aborted&auto=0".
ZTString ConnectionErrorDialog::helpAddress(bool aborted) {
  ZTString url = websiteUrl();
  url.append(resourceText(219));
  url.append(u"?rdl=");
  url.append(aborted ? u"aborted" : u"failed");
  url.append(u"&auto=0");
  return url;
}

bool ConnectionErrorDialog::onInitialize() {
  const pal::WindowHandle text = pal::getDlgItem(getHandle(), kText);
  char16_t format[512] = {};
  pal::getWindowText(text, format, 512);
  ZTString filled;
  filled.format(format, resourceText(193).c_str());
  pal::setWindowText(text, filled.c_str());
  const ZTResult link = uilib::createDialogItemLink(getHandle(), kLink, getHandle());
  // Without the link the dialog still opens, and retry and cancel keep working.
  if (link.isError()) ztLogResultAt(ZTLogLevel::eWarning, link, ZT_HERE);
  return true;
}

bool ConnectionErrorDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code != w::BN_CLICKED_) return CDialog::onCommand(code, id, control);
  switch (id) {
    case kLink:
      // Does not close the dialog, so the user can still choose retry or exit afterwards.
      openPage(helpAddress(aborted_));
      return true;
    case kRetry:
      closeWithResult(kRetryResult);
      return true;
    case w::IDCANCEL_:
      // Cancel is translated to the dialog's own result, so the caller compares against
      // kRetryResult and kExitResult.
      closeWithResult(kExitResult);
      return true;
    default:
      return CDialog::onCommand(code, id, control);
  }
}

AccountMessage accountMessageOf(const ZTContainer& info) {
  AccountMessage message;
  const ZTString header = memberOr(info, u"MessageHeader", 38180);
  const ZTString body = memberOr(info, u"Message", 38181);
  // Text 38182 must take the header first and the body second.
  message.text.format(resourceText(38182).c_str(), header.c_str(), body.c_str());
  message.buttonLabel = memberOr(info, u"ButtonLabel", 38179);
  info.getString(u"Url", message.url);
  if (message.url.empty()) message.url = websiteUrl();
  return message;
}

void showAccountMessage(pal::WindowHandle owner, const ZTContainer& info, const ModalRunner& run) {
  const AccountMessage message = accountMessageOf(info);
  AccountMessageDialog dialog(message.buttonLabel);
  dialog.setMessage(message.text);
  // The dialog lives on this stack frame, so run must not return before it has closed. Any result
  // other than the button's opens no page.
  if (run(dialog, owner) == AccountMessage::kButton) openPage(message.url);
}

}  // namespace UICustomerLauncher
