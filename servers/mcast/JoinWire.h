// The stand-in's side of the connect exchange, read and written byte by byte as a session server
// sees it: "JOIN", then the request frame (big-endian, its u16 length first, marker 1, version,
// kind, session, server, participant, endpoint kind, role, a zero byte and the credential, flags,
// for a join or connect the endpoint's link channel and the session token, the nonce, an empty
// extension). It shares no code with the endpoint's own writer and reader, so that each checks the
// other. Responses go out in the layout of version 12 and later, after "JOIN".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin {

constexpr uint8_t kJoinKind = 1;
constexpr uint8_t kConnectKind = 2;
constexpr uint8_t kResumeKind = 3;

struct JoinRequest {
  uint16_t version = 0;
  uint8_t kind = 0;
  int64_t sessionId = 0;
  int32_t serverId = 0;
  int32_t participantId = 0;
  uint8_t endpointKind = 0;
  uint8_t role = 0;
  std::vector<uint8_t> credential;
  uint8_t flags = 0;
  // A join or connect names the endpoint's link channel; a resume keeps the one it had.
  int32_t channelAuthor = 0;
  int32_t channelNumber = 0;
  std::vector<uint8_t> sessionToken;
  std::vector<uint8_t> nonce;
};

struct JoinAnswer {
  uint16_t version = 15;
  uint8_t kind = 0;
  int32_t result = 2000;
  int32_t serverId = 0;
  // Join and connect only:
  int64_t serverTime = 0;
  int32_t linkNumber = 0;
  int32_t spare = 0;
  int32_t assignedParticipant = 0;
  std::vector<uint8_t> sessionToken;
  // Every kind:
  std::vector<uint8_t> serverToken;
};

// Reads the signature and one request from the front of `data`; `used` is how many bytes they
// took. 1005 until all of it is there; 2025 for another signature or marker; 6001 below version
// 12; 2026 for a kind outside 1 to 3; 2022 for fields that do not fill the frame exactly (the
// credential has no length: it is what lies between the role and a tail that reads to the end),
// for a nonce that is not 16 bytes, a non-empty extension, flags other than bits 0 and 1, or a
// resume that names no participant.
int32_t readJoinRequest(const uint8_t* data, size_t size, JoinRequest& out, size_t& used);

// "JOIN" and the response to `request`.
std::vector<uint8_t> writeJoinAnswer(const JoinAnswer& answer);

}  // namespace standin
