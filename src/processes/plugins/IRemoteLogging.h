// The remote-logging interface: how much of the log the gateway logging sends on. The comm
// process finds it on the "RemoteLogging" plug-in or among its services and sets the level its
// command line asks for.
#pragma once

#include <cstdint>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"

// {52FE3FB7-D2B6-6205-1706-852F8073299C}
inline constexpr pal::GUID kRemoteLoggingInterfaceId = {0x52FE3FB7, 0xD2B6, 0x6205, {0x17, 0x06, 0x85, 0x2F, 0x80, 0x73, 0x29, 0x9C}};

// Levels of setRemoteLogLevel.
namespace RemoteLogLevel {
inline constexpr int32_t eOff = 0;
inline constexpr int32_t eTerse = 1;
inline constexpr int32_t eNormal = 2;
inline constexpr int32_t eFull = 3;
}  // namespace RemoteLogLevel

class IRemoteLogging : public IRemotable {
 public:
  virtual ZTResult setRemoteLogLevel(int32_t level) = 0;
};
