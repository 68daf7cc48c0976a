// CBackCompatAdapter: reads, on the server side, the back-compat header that a version-1 peer
// sends as its first plaintext after the version exchange:
//   offset 0  CommProtoVersion  16 bits, 0 to 16
//   offset 2  identifier        64 bits, the peer's own value
//   offset 10 roleId            one letter: 'P' 1, 'A' 2, 'S' 3, 'I' 4
//   offset 11 RoleToken length  8 bits, at most 64
//   offset 12 RoleToken         that many bytes
// (big-endian). Peers of version 2 and legacy peers send no header. Plaintext behind the header
// is kept for drain().
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/tls/CConn.h"

namespace comm::dodiv::tls {

inline constexpr uint16_t kMaxCommProtoVersion = 16;
inline constexpr uint8_t kMaxRoleTokenLength = 64;
inline constexpr uint32_t kBackCompatHeaderSize = 12;

class CBackCompatAdapter {
 public:
  enum State : int32_t {
    eNew = 0,
    eHandshake = 1,
    eHeader = 2,
    eToken = 3,
    eDataTransfer = 4,
    eFailed = 5,
    eReleased = 6
  };

  // 2021 unless new and given a connection with a side.
  ZTResult init(std::shared_ptr<CConn> conn);
  // 2013 (eIncomplete) asks for more bytes; 2000 means data transfer.
  ZTResult handshake(ZTMemReader& in, ZTMemWriter& out);
  // The header's fields: 2021 when no header was read or before data transfer.
  ZTResult isHeaderPresent(bool& present) const;
  ZTResult commProtoVersion(uint16_t& version) const;
  ZTResult identifier(uint64_t& identifier) const;
  ZTResult role(int32_t& role) const;
  ZTResult roleToken(ZTMemBlock& token) const;
  // Writes the plaintext that followed the header and token.
  ZTResult drain(ZTMemWriter& plain);
  int32_t state() const { return state_; }
  void release();

 private:
  ZTResult parseHeader();
  ZTResult readToken();
  ZTResult fail(ZTResult result);
  ZTResult headerQuery() const;

  std::shared_ptr<CConn> conn_;
  int32_t state_ = eNew;
  std::vector<uint8_t> buffer_;
  bool headerPresent_ = false;
  uint16_t version_ = 0;
  uint64_t identifier_ = 0;
  int32_t role_ = 0;
  uint8_t tokenLength_ = 0;
  std::vector<uint8_t> token_;
};

}  // namespace comm::dodiv::tls
