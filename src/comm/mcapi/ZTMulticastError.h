// The multicast session layer's result-code domain, 6000 to 6018, and its name provider.
#pragma once

#include "runtime/core/ZTResultCodes.h"

namespace ZTMulticastError {
inline constexpr ZTResultCode eSessionDoesNotExist = 6000;
inline constexpr ZTResultCode eBadVersion = 6001;
inline constexpr ZTResultCode eInternalError = 6002;
inline constexpr ZTResultCode eInvalidZTXMLStatement = 6003;
inline constexpr ZTResultCode eInvalidType = 6004;
inline constexpr ZTResultCode eNotFound = 6005;
inline constexpr ZTResultCode eNoAuthor = 6006;
inline constexpr ZTResultCode eNoSuchPacket = 6007;
inline constexpr ZTResultCode eNotActive = 6008;
inline constexpr ZTResultCode eParticipantIsGone = 6009;
inline constexpr ZTResultCode eReceive = 6010;
inline constexpr ZTResultCode eSessionIsFull = 6011;
inline constexpr ZTResultCode eSubscribe = 6012;
inline constexpr ZTResultCode eUnknownZTXMLTag = 6013;
inline constexpr ZTResultCode eWrongMode = 6014;
inline constexpr ZTResultCode eDroppedEpoch = 6015;
inline constexpr ZTResultCode eParticipantIsDismissed = 6016;
inline constexpr ZTResultCode eMCSIsDead = 6017;
inline constexpr ZTResultCode eSessionHasEnded = 6018;
}  // namespace ZTMulticastError

// The full name ("ZTMulticastError::eNotFound") of a code of the domain, null for any other code.
// Stateless; any thread may call it. Process start-up registers it with ztRegisterResultCodeNamer.
const char16_t* multicastErrorName(ZTResultCode code);
