// WireFront: what the comm process's own connections put in front of a connect exchange (rpc or session),
// peeled off as the first bytes show it: the network layer's TLS (a TLS record first), the JEDI
// pings inside it ("JEDI request=..." and an empty line, each answered "JEDI response=1
// HTTP/1.0"), then the io stack's TLS with its version exchange. A client that starts with the
// exchange itself (the tests' plain socket providers) passes straight through. Without a TLS
// identity a connection that starts with TLS is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/tls/CBareConn.h"
#include "net/tls/CConn.h"

namespace standin {

// The server side TLS manager of a stand-in from PEM files (`who` names it in the messages); no
// files: true with no manager.
bool serverTls(const std::string& certFile, const std::string& keyFile, const char* who,
               std::shared_ptr<comm::dodiv::tls::CBareConnMgr>& out);

class WireFront {
 public:
  static constexpr size_t kMaxPingBytes = 4096;

  explicit WireFront(std::shared_ptr<comm::dodiv::tls::CBareConnMgr> tls) : tls_(std::move(tls)) {}
  // Bytes from the socket: the exchange's plaintext goes to `plain`, what must be sent to `wire`.
  // false: close the connection (after sending `wire`).
  bool receive(const uint8_t* data, uint32_t size, std::vector<uint8_t>& plain, std::vector<uint8_t>& wire);
  // The exchange's plaintext to the socket's bytes.
  bool send(const uint8_t* data, size_t size, std::vector<uint8_t>& wire);

 private:
  enum class Stage { eOuter, ePings, eInner, eData };

  bool outerLayer(const uint8_t* data, uint32_t size, std::vector<uint8_t>& plain, std::vector<uint8_t>& wire);
  bool innerLayers(const uint8_t* data, size_t size, std::vector<uint8_t>& plain, std::vector<uint8_t>& wire);
  bool pings(std::vector<uint8_t>& wire);
  bool sendOuter(const uint8_t* data, size_t size, std::vector<uint8_t>& wire);

  std::shared_ptr<comm::dodiv::tls::CBareConnMgr> tls_;
  Stage stage_ = Stage::eOuter;
  std::shared_ptr<comm::dodiv::tls::CBareConn> outer_;
  std::shared_ptr<comm::dodiv::tls::CConn> inner_;
  std::vector<uint8_t> head_;  // what the pings and the inner layer's start wait on
};

}  // namespace standin
