// The launcher's information dialog that the tray menu opens: the logo, the product and its
// build, whether it starts at logon, the connection state and the gateway addresses. Modeless;
// any button closes it.
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"
#include "uilib/dialog/CDialog.h"

namespace UICustomerLauncher {

class CAboutDialog : public uilib::CDialog {
 public:
  static constexpr int32_t kTemplate = 201;
  static constexpr int32_t kLogo = 2002;
  static constexpr int32_t kDetails = 2003;
  static constexpr int32_t kHeading = 1219;
  static constexpr uint32_t kLogoBitmap = 211;

  CAboutDialog(const ZTString& statusText, const ZTString& gateways, const ZTString& stateText)
      : CDialog(kTemplate, true, 0), status_(statusText), gateways_(gateways), state_(stateText) {}
  // The lines of the details control, as the dialog shows them.
  static ZTString detailsText(const ZTString& status, bool runAtLogon, const ZTString& state, const ZTString& gateways);

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;
  bool onDrawItem(int32_t id, const pal::DrawItemStruct* item) override;

 private:
  ZTString status_;
  ZTString gateways_;
  ZTString state_;
};

}  // namespace UICustomerLauncher
