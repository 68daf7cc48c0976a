/*
 * Drives one TLS connection from handshake to close, with separate client and server paths. A
 * client's handshake works on conn_ directly; a server's goes through adapter_, which init gave
 * the same connection and which also yields the peer's header fields. Closing resets conn_, which
 * the public calls test before they use it, while peer_ keeps what the header said.
 */
#include "comm/io/crypto/CryptoHandle.h"

namespace comm::io::crypto {

namespace {
ZTResult successAsNoError(ZTResult result) { return result.isError() ? result : ZTResult(ZTError::eNoError); }
}  // namespace

CryptoHandle::CryptoHandle(bool client, std::shared_ptr<CConn> conn) : client_(client), conn_(std::move(conn)) {}

// In a destructor the virtual call resolves to this class's own close, so an override in a derived
// class does not run.
CryptoHandle::~CryptoHandle() { close(); }

int32_t CryptoHandle::state() const {
  if (!conn_) return HandleState::eNotStarted;
  // A server's connection is in data transfer while the header is still awaited or was refused.
  if (!client_ && conn_->state() == CConn::eDataTransfer) {
    switch (adapter_.state()) {
      case CBackCompatAdapter::eHeader:
      case CBackCompatAdapter::eToken:
        return HandleState::eHandshake;
      case CBackCompatAdapter::eDataTransfer:
        return HandleState::eDataTransfer;
      default:
        return HandleState::eNotStarted;
    }
  }
  // Clients come here in any state, servers only outside data transfer.
  switch (conn_->state()) {
    case CConn::eTlsHandshake:
    case CConn::eVersionExchange:
      return HandleState::eHandshake;
    case CConn::eDataTransfer:
      return HandleState::eDataTransfer;
    case CConn::eClosed:
      return HandleState::eClosed;
    default:
      return HandleState::eNotStarted;
  }
}

bool CryptoHandle::isPeerVerified() const {
  bool verified = false;
  return conn_ && !conn_->isPeerVerified(verified).isError() && verified;
}

ZTResult CryptoHandle::init() {
  if (!conn_) return ZTError::eNullPointer;
  return successAsNoError(adapter_.init(conn_));
}

ZTResult CryptoHandle::handshake(ZTMemReader& in, ZTMemWriter& out, ZTMemWriter& appData) {
  if (!conn_) return ZTError::ePreconditionFailed;
  if (!client_) return serverStep(in, out, appData);
  ZTResult result = conn_->handshake(in, out);
  if (result.isError()) return result;
  // eIncomplete counts as an error, so plaintext is drained only once the handshake is complete.
  return conn_->drain(appData);
}

ZTResult CryptoHandle::serverStep(ZTMemReader& in, ZTMemWriter& out, ZTMemWriter& appData) {
  ZTResult result = adapter_.handshake(in, out);
  if (result.isError()) return result;
  readPeerRecord();
  return adapter_.drain(appData);
}

void CryptoHandle::readPeerRecord() {
  bool present = false;
  // Without a header peer_ keeps its zeros, and CryptoHandler::shutdown relies on version 0 to
  // mean that.
  if (adapter_.isHeaderPresent(present).isError() || !present) return;
  uint16_t version = 0;
  uint64_t identifier = 0;
  int32_t role = 0;
  adapter_.commProtoVersion(version);
  adapter_.identifier(identifier);
  adapter_.role(role);
  adapter_.roleToken(peer_.token);
  peer_.version = version;
  peer_.values[0] = role;
  // An identifier of 0x00000001FFFFFFFF is stored as 1 and -1; the halves are signed, so cast them
  // to uint32_t before joining them again.
  peer_.values[1] = static_cast<int32_t>(identifier >> 32);
  peer_.values[2] = static_cast<int32_t>(identifier & 0xFFFFFFFFu);
}

ZTResult CryptoHandle::encrypt(ZTMemReader& in, ZTMemWriter& out) {
  if (!conn_) return ZTError::ePreconditionFailed;
  if (in.remaining() == 0) return ZTError::eNoError;
  ZTResult result = conn_->protect(in, out);
  // CryptoHandler::pull ends the connection on an error from here, so eIncomplete must not reach
  // it as one.
  return result.getCode() == ZTError::eIncomplete ? ZTResult(ZTError::eNoError) : result;
}

ZTResult CryptoHandle::decrypt(ZTMemReader& in, ZTMemWriter& out) {
  if (!conn_) return ZTError::ePreconditionFailed;
  if (in.remaining() == 0) return ZTError::eNoError;
  ZTResult result = conn_->process(in, out);
  // Input may stop inside a record, which is no failure; eEnd passes unchanged, because
  // decryptBlock tells the peer's close by it.
  return result.getCode() == ZTError::eIncomplete ? ZTResult(ZTError::eNoError) : result;
}

ZTResult CryptoHandle::shutdown(ZTMemWriter& out) {
  if (!conn_) return ZTError::eNoError;
  ZTResult result = conn_->close(out);
  // Has to follow the writing of the close message, since it resets conn_; it runs even when that
  // writing failed.
  close();
  return successAsNoError(result);
}

void CryptoHandle::close() {
  if (!conn_) return;
  // The adapter works on conn_, so it lets go first, while the connection still exists.
  adapter_.release();
  conn_->release();
  conn_.reset();
}

}  // namespace comm::io::crypto
