// CryptoHandle: one connection's TLS as the crypto handler sees it: a CConn with, on the server
// side, the back-compat header reader in front of it. Shared by the factory's caller and the
// handler; used on the session's scheduling thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "net/tls/CBackCompatAdapter.h"
#include "net/tls/CConn.h"

namespace comm::io::crypto {

// The network layer's TLS stream library, which this handler wraps for the comm core.
using dodiv::tls::CBackCompatAdapter;
using dodiv::tls::CBareConn;
using dodiv::tls::CBareConnMgr;
using dodiv::tls::CConn;
using dodiv::tls::TlsSettings;
namespace ConnMode = dodiv::tls::ConnMode;

// What a version-1 peer's back-compat header said: its CommProtoVersion, then its role and the
// high and low halves of its identifier, and its role token. All zero and empty otherwise.
struct PeerRecord {
  int32_t version = 0;
  int32_t values[3] = {0, 0, 0};
  ZTMemBlock token;
};

namespace HandleState {
inline constexpr int32_t eHandshake = 0;
inline constexpr int32_t eDataTransfer = 1;
inline constexpr int32_t eClosed = 2;
inline constexpr int32_t eNotStarted = 3;
}  // namespace HandleState

class CryptoHandle {
 public:
  CryptoHandle(bool client, std::shared_ptr<CConn> conn);
  // One of HandleState; eNotStarted once the handshake failed.
  virtual int32_t state() const;
  virtual bool isPeerVerified() const;
  virtual const PeerRecord& peerRecord() const { return peer_; }
  // Closes.
  virtual ~CryptoHandle();
  // 2002 without a connection; else the adapter's answer, 2000 when it took the connection.
  virtual ZTResult init();
  // One step: what must be sent goes to `out`, plaintext that arrived with the last handshake
  // records to `appData`. 2013 while the handshake goes on, 2021 without a connection.
  virtual ZTResult handshake(ZTMemReader& in, ZTMemWriter& out, ZTMemWriter& appData);
  // Plaintext in, records out (2000 for no input; 2021 without a connection).
  virtual ZTResult encrypt(ZTMemReader& in, ZTMemWriter& out);
  // Records in, plaintext out; 2014 (eEnd) when the peer's close message came.
  virtual ZTResult decrypt(ZTMemReader& in, ZTMemWriter& out);
  // Writes the TLS close message and closes.
  virtual ZTResult shutdown(ZTMemWriter& out);
  virtual void close();
  virtual bool isValid() const { return conn_ != nullptr; }

 private:
  ZTResult serverStep(ZTMemReader& in, ZTMemWriter& out, ZTMemWriter& appData);
  void readPeerRecord();

  bool client_;
  std::shared_ptr<CConn> conn_;
  CBackCompatAdapter adapter_;
  PeerRecord peer_;
};

}  // namespace comm::io::crypto
