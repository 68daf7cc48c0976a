// The listeners of a multicast session. IMListener is the bare listener that every listener
// extends; IMSessionListener hears a session's participant, channel, session, connection and
// error events, IMGroupListener a group's membership changes. Listeners usually live in the
// plug-in processes and are identified across processes, so that a registration is found again
// at unregistration. The session calls them only from each listener's own delivery thread and
// ignores their results.
#pragma once

#include <cstdint>
#include <vector>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"

namespace comm::mcapi {

// {5E91F3C3-00AB-4E4F-A24A-1BCB3717C2C3}
inline constexpr pal::GUID kMListenerInterfaceId = {0x5E91F3C3, 0x00AB, 0x4E4F, {0xA2, 0x4A, 0x1B, 0xCB, 0x37, 0x17, 0xC2, 0xC3}};
// {AA98D2E2-699A-47DC-808D-46DAE24ABB73}
inline constexpr pal::GUID kMGroupListenerInterfaceId = {0xAA98D2E2, 0x699A, 0x47DC, {0x80, 0x8D, 0x46, 0xDA, 0xE2, 0x4A, 0xBB, 0x73}};
// {FF9C9D4D-192B-4485-83E7-01712EE0CFC0}
inline constexpr pal::GUID kMSessionListenerInterfaceId = {0xFF9C9D4D, 0x192B, 0x4485, {0x83, 0xE7, 0x01, 0x71, 0x2E, 0xE0, 0xCF, 0xC0}};

// The bare listener: the remotable base alone (isProxy, isAlive; its ids serve the listener
// kinds that extend it).
class IMListener : public IIdentifiedRemotable {};

class IMSessionListener : public IMListener {
 public:
  // Parallel lists, one entry per participant whose state changed: its id, 1 when its phase is 3
  // (else 0), 1 when it is active (else 0), the session time in ms the change was seen at.
  virtual ZTResult participantStatusEvent(const std::vector<int32_t>& participantIds, const std::vector<int32_t>& phases,
                                          const std::vector<int32_t>& actives, const std::vector<int64_t>& times) = 0;
  // Parallel lists, one entry per channel: author, channel number, mode.
  virtual ZTResult channelStatusEvent(const std::vector<int32_t>& authors, const std::vector<int32_t>& channelNumbers,
                                      const std::vector<int32_t>& modes) = 0;
  // Status 0 (the session's phase below 3), 1 (at 3) or 2 (above).
  virtual ZTResult sessionStatusEvent(int32_t status, int64_t time) = 0;
  // Code 0: the session's top mark grew to `value`; 1: the session has ended; 2: a maintenance
  // close in `value` seconds.
  virtual ZTResult sessionEvent(int32_t code, int32_t value, int64_t time) = 0;
  virtual ZTResult lowMemoryEvent(int32_t value1, int32_t value2) = 0;
  // The first fatal error of the session.
  virtual ZTResult fatalErrorEvent(const ZTResult& error) = 0;
  // 1 good, 0 bad.
  virtual ZTResult connectionStatusEvent(int32_t status) = 0;
  // Code 2: a packet or epoch of `participantId` failed its protection check.
  virtual ZTResult endpointSecEvent(int32_t code, int32_t participantId) = 0;
  // A "GenMsg-" command: its name without that prefix and its body.
  virtual ZTResult genericMessageEvent(const ZTString& name, const ZTContainer& parameters) = 0;
};

class IMGroupListener : public IMListener {
 public:
  virtual ZTResult setMembersEvent(int32_t groupId, int32_t version) = 0;
};

}  // namespace comm::mcapi
