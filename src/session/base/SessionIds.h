// The small values every part of the multicast session layer names things with: channel ids,
// entity types, the session layer's own channel numbers and the result codes of joins and leaves.
//
// Session ids are signed 64-bit, participant ids signed 32-bit (0: not yet known). A channel is
// named by its author's participant id and its number within that author.
#pragma once

#include <compare>
#include <cstdint>

#include "runtime/core/ZTResultCodes.h"

namespace comm::types {

struct ChannelUUId {
  int32_t author = 0;
  int32_t channel = 0;
  // Ordered by author, then number.
  friend auto operator<=>(const ChannelUUId&, const ChannelUUId&) = default;
  // The 64-bit form notification targets and hash keys use: author in the high 32 bits, the
  // number zero-extended in the low ones (a negative number must not spill into the author).
  uint64_t key() const { return (static_cast<uint64_t>(static_cast<uint32_t>(author)) << 32) | static_cast<uint32_t>(channel); }
};

}  // namespace comm::types

namespace comm::session::mcast {

namespace EntityType {
inline constexpr int32_t eInvalid = 0;
inline constexpr int32_t eMcs = 1;
inline constexpr int32_t eMgw = 2;
inline constexpr int32_t eRdl = 3;
inline constexpr int32_t eBroker = 4;
inline constexpr int32_t eEp = 5;
inline constexpr int32_t eVgw = 6;
inline constexpr int32_t eVcb = 7;
inline constexpr int32_t eFds = 8;
inline constexpr int32_t eMrs = 9;
}  // namespace EntityType

// Replicated-state kinds k of the state channels 900 + k, 920 + k and 940 + k.
namespace StateKind {
inline constexpr int32_t eCommands = 0;
inline constexpr int32_t eSessions = 1;
inline constexpr int32_t eServers = 2;
inline constexpr int32_t eParticipants = 3;
inline constexpr int32_t eGroups = 4;
inline constexpr int32_t eChannels = 5;
}  // namespace StateKind

namespace WellKnownChannel {
inline constexpr int32_t eServerFromServer = 900;  // + state kind
inline constexpr int32_t eFromServer = 920;        // + state kind: what an endpoint reads
inline constexpr int32_t eFromParty = 940;         // + state kind: what a server reads of a party
inline constexpr int32_t eOwnGroups = 944;         // the endpoint's own group changes
inline constexpr int32_t eHeartbeat = 995;
inline constexpr int32_t eStrobe = 996;
}  // namespace WellKnownChannel

inline constexpr int32_t kSharedChannelAuthor = 2000000000;
// Numbers from here up are sensing channels, never blocked by the block-all-but operations.
inline constexpr int32_t kFirstSensingNumber = 2000000000;

// Join and leave states; any code above 2000 is a failure with that code.
namespace JoinState {
inline constexpr int32_t eNotStarted = 1000;
inline constexpr int32_t eCompleted = 1001;
inline constexpr int32_t eInProgress = 1005;
}  // namespace JoinState

// Name of an entity type for log lines; "invalid" outside 0 to 9.
const char16_t* entityTypeName(int32_t entityType);

// 900 to 910, 920 to 925, 995 and 996.
bool isInfrastructureChannel(int32_t number);
// 921, 922, 995, 996 and 2,000,000,000 up; 902 as well when the local entity type is 9.
bool isSensingChannel(int32_t localEntityType, int32_t number);
// Infrastructure channels, 940 to 950, 999 and 2,000,000,000 up: the only ones that may be set up
// by number without being advertised.
bool isSystemChannel(int32_t number);
// 6009, 6011, 6016 and 6018: a connection failing with one of them ends the membership.
bool isSessionEndCode(ZTResultCode code);

}  // namespace comm::session::mcast
