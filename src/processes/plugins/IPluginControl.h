// How a plug-in's life is steered (IPluginControl) and watched (IPluginStatusChangeListener).
// Controls and their listeners usually live in different processes; a listener is known across
// processes by its ids, so that it is found again at unregistration.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/containers/ZTContainer.h"

// {306D52DD-2E76-9371-03B0-F7B99B9CBF34}
inline constexpr pal::GUID kPluginControlInterfaceId = {0x306D52DD, 0x2E76, 0x9371, {0x03, 0xB0, 0xF7, 0xB9, 0x9B, 0x9C, 0xBF, 0x34}};

// Plug-in status values; other values pass through unchanged.
namespace PluginStatus {
inline constexpr int32_t ePS_Stopped = 0;
inline constexpr int32_t ePS_Started = 1;
inline constexpr int32_t ePS_Failed = 2;
}  // namespace PluginStatus

class IPluginStatusChangeListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult statusChangeEvent(int32_t status) = 0;
};

class IPluginControl : public IRemotable {
 public:
  virtual ZTResult start(const ZTContainer& parameters) = 0;
  virtual ZTResult stop(const ZTContainer& parameters) = 0;
  virtual ZTResult canStop(bool& canStop) = 0;
  virtual ZTResult getStatus(int32_t& status) = 0;
  virtual ZTResult setStatus(int32_t status) = 0;
  // 2009 for a listener registered already, 2021 for none.
  virtual ZTResult registerStatusChangeListener(const std::shared_ptr<IPluginStatusChangeListener>& listener) = 0;
  virtual ZTResult unregisterStatusChangeListener(const std::shared_ptr<IPluginStatusChangeListener>& listener) = 0;
};
