/*
 * Runs the server side of a connection through its TLS handshake and then, for a version-1 peer,
 * through the 12-byte header and role token that open the plaintext. Calls go init(), then
 * handshake() until it stops answering eIncomplete, then the getters and drain(). All decrypted
 * bytes gather in buffer_; the header and token are cut from its front, and what is left waits for
 * drain(). state_ moves forward stage by stage, so a handshake() call resumes where the last one
 * ran short of bytes.
 */
#include "net/tls/CBackCompatAdapter.h"

namespace comm::dodiv::tls {

namespace {
// 0 stands for an unknown letter, which parseHeader() turns into an error.
int32_t roleOf(uint8_t letter) {
  switch (letter) {
    case 'P':
      return 1;
    case 'A':
      return 2;
    case 'S':
      return 3;
    case 'I':
      return 4;
    default:
      return 0;
  }
}
}  // namespace

ZTResult CBackCompatAdapter::init(std::shared_ptr<CConn> conn) {
  // A refused call changes nothing; an accepted one leaves eNew, so a second init() is refused.
  if (state_ != eNew || !conn || conn->getMode() == 0) return ZTError::ePreconditionFailed;
  conn_ = std::move(conn);
  state_ = eHandshake;
  return ZTError::eNoError;
}

ZTResult CBackCompatAdapter::fail(ZTResult result) {
  // eIncomplete and eEnd keep the current stage; every other error ends in eFailed, from which
  // handshake() refuses to go on.
  if (result.isError() && result.getCode() != ZTError::eIncomplete && result.getCode() != ZTError::eEnd)
    state_ = eFailed;
  return result;
}

// Each stage falls through to the next: what it waits for may already be buffered.
ZTResult CBackCompatAdapter::handshake(ZTMemReader& in, ZTMemWriter& out) {
  if (state_ == eHandshake) {
    ZTResult result = conn_->handshake(in, out);
    if (result.isError()) return fail(result);
    int32_t version = 0;
    result = conn_->version(version);
    // Done before the version is looked at, because input behind the last handshake message has to
    // reach buffer_ for every peer, with or without a header.
    if (!result.isError()) result = processAppending(*conn_, in, buffer_);
    if (result.isError()) return fail(result);
    if (version != 1) {
      state_ = eDataTransfer;
      return ZTError::eNoError;
    }
    headerPresent_ = true;
    state_ = eHeader;
  } else if (state_ == eHeader || state_ == eToken) {
    ZTResult result = processAppending(*conn_, in, buffer_);
    if (result.isError()) return fail(result);
  } else {
    return ZTError::ePreconditionFailed;
  }
  if (state_ == eHeader) {
    // The bytes stay in buffer_ and later calls append to them: 7 bytes answer eIncomplete, 5 more
    // complete the 12.
    if (buffer_.size() < kBackCompatHeaderSize) return ZTError::eIncomplete;
    ZTResult result = parseHeader();
    if (result.isError()) return fail(result);
    state_ = eToken;
  }
  return fail(readToken());
}

ZTResult CBackCompatAdapter::parseHeader() {
  const uint8_t* b = buffer_.data();
  // Big-endian: bytes 0x00 0x10 give 16, the highest version accepted.
  version_ = static_cast<uint16_t>((b[0] << 8) | b[1]);
  identifier_ = 0;
  for (int i = 2; i < 10; ++i) identifier_ = (identifier_ << 8) | b[i];
  role_ = roleOf(b[10]);
  tokenLength_ = b[11];
  ZTResult result = ZTError::eNoError;
  // A version or length error below replaces this one, so with several bad fields the version is
  // reported first, then the token length, then the role.
  if (role_ == 0)
    result = ZTResult(ZTError::eBadParameter, u"%s Invalid roleId encoding: %c", u"CBackCompatAdapter",
                      static_cast<char16_t>(b[10]));
  if (version_ > kMaxCommProtoVersion)
    result =
        ZTResult(ZTError::eBadProtocol, u"%s CommProtoVersion mismatch. Got %d, allowed range is [%d,%d]",
                 u"CBackCompatAdapter", static_cast<int32_t>(version_), 0, static_cast<int32_t>(kMaxCommProtoVersion));
  else if (tokenLength_ > kMaxRoleTokenLength)
    result = ZTResult(ZTError::eBadParameter, u"%s RoleToken too long %u bytes", u"CBackCompatAdapter",
                      static_cast<uint32_t>(tokenLength_));
  // Leaves the token at the front of buffer_, where readToken() expects it.
  if (!result.isError()) buffer_.erase(buffer_.begin(), buffer_.begin() + kBackCompatHeaderSize);
  return result;
}

ZTResult CBackCompatAdapter::readToken() {
  // A length of 0 passes at once and gives an empty token. With length 5 and 8 bytes buffered, 5
  // become the token and 3 stay for drain().
  if (buffer_.size() < tokenLength_) return ZTError::eIncomplete;
  token_.assign(buffer_.begin(), buffer_.begin() + tokenLength_);
  buffer_.erase(buffer_.begin(), buffer_.begin() + tokenLength_);
  state_ = eDataTransfer;
  return ZTError::eNoError;
}

ZTResult CBackCompatAdapter::headerQuery() const {
  return state_ == eDataTransfer && headerPresent_ ? ZTResult(ZTError::eNoError)
                                                   : ZTResult(ZTError::ePreconditionFailed);
}

ZTResult CBackCompatAdapter::isHeaderPresent(bool& present) const {
  if (state_ != eDataTransfer) return ZTError::ePreconditionFailed;
  present = headerPresent_;
  return ZTError::eNoError;
}

ZTResult CBackCompatAdapter::commProtoVersion(uint16_t& version) const {
  ZTResult result = headerQuery();
  // On an error the caller's variable keeps its old value; the other header getters do the same.
  if (!result.isError()) version = version_;
  return result;
}

ZTResult CBackCompatAdapter::identifier(uint64_t& identifier) const {
  ZTResult result = headerQuery();
  if (!result.isError()) identifier = identifier_;
  return result;
}

ZTResult CBackCompatAdapter::role(int32_t& role) const {
  ZTResult result = headerQuery();
  if (!result.isError()) role = role_;
  return result;
}

ZTResult CBackCompatAdapter::roleToken(ZTMemBlock& token) const {
  ZTResult result = headerQuery();
  if (!result.isError()) result = token.assign(token_.data(), static_cast<uint32_t>(token_.size()));
  return result;
}

ZTResult CBackCompatAdapter::drain(ZTMemWriter& plain) {
  if (state_ != eDataTransfer) return ZTError::ePreconditionFailed;
  ZTResult result = ZTError::eNoError;
  if (!buffer_.empty()) result = plain.writeBytes(buffer_.data(), static_cast<uint32_t>(buffer_.size()));
  // A failed write keeps the bytes for another drain(); after a good one, a repeated call writes
  // nothing until new plaintext is buffered.
  if (!result.isError()) buffer_.clear();
  return result;
}

void CBackCompatAdapter::release() {
  conn_.reset();
  state_ = eReleased;
}

}  // namespace comm::dodiv::tls
