// IpcProviderBase: the marshaller set-up every inter-process provider of a process shares
// (IpcProviderCA in the comm process, CIpcProviderPlugin in the plug-in processes). Once
// component objects are initialised, the provider's start calls setupMarshalers: it registers the
// marshalling of every announced interface for the calling thread and that of the provider's own
// further interfaces.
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
  // answered, leaving those after it unregistered. Once it succeeded, a later call does nothing.
  ZTResult setupMarshalers();

 private:
  std::vector<pal::GUID> interfaces_;
  std::vector<uint32_t> cookies_;
  bool setUp_ = false;
};

// The interfaces of the plug-in bootstrap, which both providers serve or call.
std::vector<pal::GUID> pluginBootstrapInterfaces();
