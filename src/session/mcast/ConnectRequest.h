// The connect exchange that opens every connection to a session server, for both session kinds:
// the join signature "JOIN", the multicast connect request and response (kinds 1 join, 2 connect,
// 3 resume; version 15) and the rpc binary request and response (kinds 1 first connect and 2
// reconnect; version 14). Integers are big-endian; each request and response starts with a u16
// length counted from that field to its end.
#pragma once

#include <cstdint>

#include "comm/mcapi/MCSDefinition.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

namespace comm::session::handler {

// Appends the four signature bytes.
ZTResult writeJoinSignature(ZTMemWriter& writer);
// 1001 and the position moved past it; 1000 on a difference; 1005 when what is there agrees but
// is shorter than four bytes.
ZTResultCode readJoinSignature(ZTMemReader& reader);
// 1005 until the u16 length and that many bytes from it are present; the reader does not move.
ZTResultCode frameComplete(const ZTMemReader& reader, uint32_t& frameSize);

}  // namespace comm::session::handler

namespace comm::session::mcast {

namespace ConnectKind {
inline constexpr int32_t eJoin = 1;
inline constexpr int32_t eConnect = 2;
inline constexpr int32_t eResume = 3;
}  // namespace ConnectKind

struct ConnectProperties {
  static constexpr uint16_t kVersion = 15;
  static constexpr int32_t kRoleWithoutCredential = 4;
  int32_t kind = ConnectKind::eJoin;
  uint16_t version = kVersion;
  int64_t sessionId = 0;
  int32_t serverId = 0;
  MCSDefinition server;  // where to connect; never sent
  int32_t participantId = 0;
  int32_t endpointKind = 5;
  int32_t channelAuthor = 0;
  int32_t channelNumber = 0;
  int32_t role = 0;
  ZTMemBlock credential;
  ZTMemBlock sessionToken;
  ZTMemBlock nonce;
  uint8_t flags = 0;  // bit 0 built by a neighbour, bit 1 an IP switch
  uint8_t connectionOption = 0;  // for the io-stack factory; never sent
  uint8_t spare = 0;

  bool wantsSignature() const { return version >= 12; }
};

struct ConnectResponse {
  int32_t kind = ConnectKind::eJoin;
  uint16_t version = ConnectProperties::kVersion;
  int32_t result = 2000;
  int32_t serverId = 0;
  int64_t serverValue = 0;
  int32_t channelValue = 0;
  int32_t spareValue = 0;
  ZTMemBlock serverToken;
  int32_t assignedParticipantId = 0;
  ZTMemBlock sessionToken;

  // The reset values with the request's kind and version.
  static ConnectResponse seededFrom(const ConnectProperties& request);
};

// 2026 for a kind outside 1 to 3; a write failure stops it.
ZTResult writeConnectRequest(const ConnectProperties& request, ZTMemWriter& writer);
// Reads one response (the layout follows the request's version): 2022 when the length field
// announces more bytes than are there, 2025 for a marker other than 1, 2026 for a bad kind, the
// reader's failure for a field that runs past the frame.
ZTResult readConnectResponse(const ConnectProperties& request, ZTMemReader& reader, ConnectResponse& response);

}  // namespace comm::session::mcast

namespace comm::session::rpc {

struct ConnectProperties {
  static constexpr uint16_t kVersion = 14;
  int32_t kind = 1;
  uint16_t version = kVersion;
  int64_t sessionId = 0;
  int32_t serverId = 0;
  mcast::MCSDefinition server;
  int32_t endpointKind = 5;
  ZTString serverConnection;  // as the server returned it for kind 1; sent back with kind 2
  ZTMemBlock serverToken;
  uint8_t connectionOption = 1;

  bool wantsSignature() const { return (kind == 1 || kind == 2) && version >= 14; }
};

struct ConnectResponse {
  int32_t kind = 1;
  uint16_t version = ConnectProperties::kVersion;
  int32_t result = 2000;
  ZTString serverConnection;
  ZTMemBlock serverToken;

  static ConnectResponse seededFrom(const ConnectProperties& request);
};

// Nothing (2000) below version 11; 2021 for kind 0, 2026 for any kind but 1 and 2 (the relay
// kinds 3 and 4 are not built here).
ZTResult writeConnectRequest(const ConnectProperties& request, ZTMemWriter& writer);
ZTResult readConnectResponse(const ConnectProperties& request, ZTMemReader& reader, ConnectResponse& response);

}  // namespace comm::session::rpc
