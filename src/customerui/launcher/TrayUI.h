// TrayUI: the launcher's window as the main UI drives it, with the flags that decide what the
// tray offers. The icon and its menu are drawn from these flags and the base's state.
#pragma once

#include <atomic>

#include "customerui/launcher/BaseUI.h"

namespace UICustomerLauncher {

class TrayUI : public BaseUI {
 public:
  std::atomic<bool> usEnabled{false};
  std::atomic<bool> usSetupOffered{false};
  std::atomic<bool> usByManagementProduct{false};
  std::atomic<bool> accessBlocked{false};
  std::atomic<bool> storedPasswordUpdatePending{false};

  // The launcher's start parameters (eInitParams); UI thread only.
  void setStartParameters(const ZTContainer& parameters) { startParameters_ = parameters; }
  const ZTContainer& startParameters() const { return startParameters_; }

 private:
  ZTContainer startParameters_;
};

}  // namespace UICustomerLauncher
