// The launcher's messages that lead to a web page: the connection error (retry, exit, or the
// help page for a failed or aborted connection) and the message about the customer's account
// (its button opens the account's page).
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"
#include "uilib/dialog/CDialog.h"

namespace UICustomerLauncher {

class ConnectionErrorDialog : public uilib::CDialog {
 public:
  static constexpr int32_t kTemplate = 235;
  static constexpr int32_t kText = 2009;
  static constexpr int32_t kLink = 3052;
  static constexpr int32_t kRetry = 1115;
  static constexpr int32_t kRetryResult = 0;
  static constexpr int32_t kExitResult = 1;

  explicit ConnectionErrorDialog(bool aborted) : CDialog(kTemplate, true, 0), aborted_(aborted) {}
  // The help page: the web site, text 219, then the kind of failure.
  static ZTString helpAddress(bool aborted);

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;

 private:
  bool aborted_;
};

struct AccountMessage {
  static constexpr int32_t kTemplate = 13215;
  static constexpr int32_t kButton = 38178;
  ZTString text;
  ZTString buttonLabel;
  ZTString url;
};
// The message of `info` ("MessageHeader", "Message", "ButtonLabel", "Url"), empty members
// replaced by the launcher's own texts and web site.
AccountMessage accountMessageOf(const ZTContainer& info);

// Runs a dialog modally over a window and answers its result.
using ModalRunner = std::function<int32_t(uilib::CDialog& dialog, pal::WindowHandle owner)>;
// Shows the account message over `owner`; its button opens the page.
void showAccountMessage(pal::WindowHandle owner, const ZTContainer& info, const ModalRunner& run);

}  // namespace UICustomerLauncher
