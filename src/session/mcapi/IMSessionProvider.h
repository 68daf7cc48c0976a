// IMSessionProvider: the comm process's factory of multicast sessions, served as "MSessionProvider".
#pragma once

#include <cstdint>
#include <memory>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/containers/ZTContainer.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/MParticipantInfo.h"

namespace comm::mcapi {

// {913FCAB6-A1EE-4CB2-8ED9-C135198809B5}
inline constexpr pal::GUID kMSessionProviderInterfaceId = {0x913FCAB6, 0xA1EE, 0x4CB2, {0x8E, 0xD9, 0xC1, 0x35, 0x19, 0x88, 0x09, 0xB5}};

class IMSessionProvider : public IIdentifiedRemotable {
 public:
  // A new session for the id (2021 unless above 0) with the caller's participant description;
  // the comm parameters are only read at join. Nothing is handed out on a failure.
  virtual ZTResult createSession(int64_t sessionId, const MParticipantInfo& participant, const ZTContainer& commParams,
                                 std::shared_ptr<IMSession>& session) = 0;
};

}  // namespace comm::mcapi
