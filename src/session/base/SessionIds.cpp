/*
 * Classifies channel numbers and result codes, and names entity types, by fixed ranges and lists
 * without any mutable state. The system channel test builds on the infrastructure one, so a number
 * added there becomes a system channel too.
 */
#include "session/base/SessionIds.h"

#include "comm/mcapi/ZTMulticastError.h"
#include "session/base/NameTable.h"

namespace comm::session::mcast {

const char16_t* entityTypeName(int32_t entityType) {
  // The position in the list is the entity type's value, so the order must follow EntityType;
  // NameTable counts up to the closing nullptr.
  static const char16_t* const kNames[] = {u"invalid", u"mcs", u"mgw", u"rdl", u"broker", u"ep",
                                           u"vgw",     u"vcb", u"fds", u"mrs", nullptr};
  static const NameTable kTable(kNames, u"invalid");
  return kTable[entityType];
}

bool isInfrastructureChannel(int32_t number) {
  return (number >= 900 && number <= 910) || (number >= 920 && number <= 925) ||
         number == WellKnownChannel::eHeartbeat || number == WellKnownChannel::eStrobe;
}

bool isSensingChannel(int32_t localEntityType, int32_t number) {
  switch (number) {
    // 921 and 922 are eFromServer plus the kinds eSessions and eServers.
    case 921:
    case 922:
    case WellKnownChannel::eHeartbeat:
    case WellKnownChannel::eStrobe:
      return true;
    case 902:
      return localEntityType == EntityType::eMrs;
    default:
      return number >= kFirstSensingNumber;
  }
}

bool isSystemChannel(int32_t number) {
  return isInfrastructureChannel(number) || (number >= 940 && number <= 950) || number == 999 ||
         number >= kFirstSensingNumber;
}

bool isSessionEndCode(ZTResultCode code) {
  return code == ZTMulticastError::eParticipantIsGone || code == ZTMulticastError::eSessionIsFull ||
         code == ZTMulticastError::eParticipantIsDismissed || code == ZTMulticastError::eSessionHasEnded;
}

}  // namespace comm::session::mcast
