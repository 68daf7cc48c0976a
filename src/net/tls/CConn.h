// CConn: the version exchange that follows the TLS handshake on a CBareConn. The client sends its
// protocol version (16 bits, big-endian, always 2); the server answers "OK" for versions 1 and 2
// and "BA" for any other. A first 16-bit value above 2 comes from a legacy peer, which sends no
// version: the server then takes the bytes as data and answers nothing.
//
// Plaintext that arrives behind the exchange stays in the connection's buffer: process() hands it
// over first, drain() takes it on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/tls/CBareConn.h"

namespace comm::dodiv::tls {

inline constexpr uint16_t kConnVersion = 2;
// The version query's answer for a legacy peer.
inline constexpr int32_t kLegacyVersion = 3;

// Runs the connection's process over the received bytes and appends the plaintext to `buffer`
// (on failure too: what came before a close message still counts).
template <class Connection>
ZTResult processAppending(Connection& conn, ZTMemReader& in, std::vector<uint8_t>& buffer) {
  ZTMemBlock block;
  ZTMemWriter writer(&block);
  ZTResult result = conn.process(in, writer);
  buffer.insert(buffer.end(), block.data(), block.data() + block.size());
  return result;
}

class CConn {
 public:
  enum State : int32_t {
    eNew = 0,
    eTlsHandshake = 1,
    eVersionExchange = 2,
    eDataTransfer = 3,
    eClosed = 4,
    eFailed = 5,
    eReleased = 6
  };

  // Only server or client bare connections are taken (2021 otherwise).
  static ZTResult create(std::shared_ptr<CBareConn> bare, std::shared_ptr<CConn>& out);

  // 2013 (eIncomplete) until the TLS handshake and the version exchange are done, then 2000.
  // 2025 (eBadProtocol) for a refused version.
  ZTResult handshake(ZTMemReader& in, ZTMemWriter& out);
  ZTResult protect(ZTMemReader& plain, ZTMemWriter& out);
  ZTResult process(ZTMemReader& in, ZTMemWriter& plain);
  ZTResult close(ZTMemWriter& out);
  ZTResult isPeerVerified(bool& verified) const;
  // 1 or 2 as exchanged, 3 for a legacy peer; 2021 before data transfer.
  ZTResult version(int32_t& version) const;
  // Writes the buffered plaintext and empties the buffer.
  ZTResult drain(ZTMemWriter& plain);
  int32_t getMode() const { return side_; }
  int32_t state() const { return state_; }
  void release();

 private:
  explicit CConn(std::shared_ptr<CBareConn> bare);
  ZTResult exchangeAsServer(ZTMemWriter& out);
  ZTResult exchangeAsClient();
  ZTResult protectBytes(const uint8_t* data, uint32_t count, ZTMemWriter& out);
  ZTResult settle(ZTResult result);

  std::shared_ptr<CBareConn> bare_;
  std::vector<uint8_t> buffer_;
  int32_t state_ = eNew;
  int32_t side_;
  uint16_t version_ = kConnVersion;
  bool legacy_ = false;
};

}  // namespace comm::dodiv::tls
