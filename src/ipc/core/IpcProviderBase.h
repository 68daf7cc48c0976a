// The base of a process's IPC provider: once component objects are initialised, it registers the
// marshalling of every announced interface and of the provider's own further interfaces.
#pragma once

#include <cstdint>
#include <vector>

#include "pal/base/PalTypes.h"
#include "runtime/core/ZTResult.h"

class IpcProviderBase {
 public:
  explicit IpcProviderBase(std::vector<pal::GUID> ownInterfaces = {});
  // Revokes what the set-up registered for its own interfaces.
  virtual ~IpcProviderBase();
  IpcProviderBase(const IpcProviderBase&) = delete;
  IpcProviderBase& operator=(const IpcProviderBase&) = delete;

  // A failure of the announced interfaces is logged and the set-up goes on; the first own
  // interface that fails is logged as "Failed to setup marshaller for interface {...}" and
  // answered, leaving those after it unregistered.
  ZTResult setupMarshalers();

 private:
  std::vector<pal::GUID> interfaces_;
  std::vector<uint32_t> cookies_;
};
