// The services manager: a process adds a service under the 16-byte id of its remotable
// interface, and any process asks for the service of an id. Services cross processes as adapters
// and proxies made by RpcFactory under that id, so the manager never needs to know their
// interfaces. A plain interface: no ids, no dead-peer reports.
#pragma once

#include <memory>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"

// {49A551AD-5E31-F71F-BBC7-AF3CC975DB5E}
inline constexpr pal::GUID kServicesManagerInterfaceId = {0x49A551AD, 0x5E31, 0xF71F, {0xBB, 0xC7, 0xAF, 0x3C, 0xC9, 0x75, 0xDB, 0x5E}};

class IServicesManager : public IRemotable {
 public:
  virtual ZTResult addService(const pal::GUID& interfaceId, const std::shared_ptr<IRemotable>& service) = 0;
  // The service kept under the id (empty when there is none).
  virtual ZTResult queryService(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& service) = 0;
};
