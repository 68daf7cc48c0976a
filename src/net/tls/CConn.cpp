/*
 * Runs the TLS handshake through the bare connection, then settles a protocol version inside the
 * encrypted channel before application data may pass. handshake() is called again with each batch
 * of received bytes and moves state_ forward. Both halves of the exchange read decrypted bytes
 * from buffer_, and what lies behind the two exchanged bytes stays there for drain() and
 * process(). Data calls are refused outside eDataTransfer.
 */
#include "net/tls/CConn.h"

#include <new>

namespace comm::dodiv::tls {

namespace {
constexpr uint8_t kAccepted[2] = {'O', 'K'};
constexpr uint8_t kRefused[2] = {'B', 'A'};

bool startsWith(const std::vector<uint8_t>& buffer, const uint8_t (&two)[2]) {
  return buffer.size() >= 2 && buffer[0] == two[0] && buffer[1] == two[1];
}
}  // namespace

// side_ is read through bare_, not the moved-from parameter; this works because bare_ is declared
// before side_ and so is initialised first.
CConn::CConn(std::shared_ptr<CBareConn> bare) : bare_(std::move(bare)), side_(bare_->getMode()) {}

ZTResult CConn::create(std::shared_ptr<CBareConn> bare, std::shared_ptr<CConn>& out) {
  out.reset();
  if (!bare || (bare->getMode() != ConnMode::eServer && bare->getMode() != ConnMode::eClient))
    return ZTError::ePreconditionFailed;
  out.reset(new (std::nothrow) CConn(std::move(bare)));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

// eIncomplete leaves state_ alone, so the caller can repeat the call with more input; the result
// itself passes through unchanged.
ZTResult CConn::settle(ZTResult result) {
  if (result.getCode() == ZTError::eEnd)
    state_ = eClosed;
  else if (result.isError() && result.getCode() != ZTError::eIncomplete)
    state_ = eFailed;
  return result;
}

ZTResult CConn::protectBytes(const uint8_t* data, uint32_t count, ZTMemWriter& out) {
  ZTMemBlock block(data, count);
  ZTMemReader reader(&block);
  return bare_->protect(reader, out);
}

ZTResult CConn::handshake(ZTMemReader& in, ZTMemWriter& out) {
  if (state_ == eNew) state_ = eTlsHandshake;
  if (state_ == eTlsHandshake) {
    ZTResult result = bare_->handshake(in, out);
    if (result.isError()) return settle(result);
    if (side_ == ConnMode::eClient) {
      const uint8_t version[2] = {0, static_cast<uint8_t>(kConnVersion)};
      result = protectBytes(version, 2, out);
      if (result.isError()) return settle(result);
    }
    state_ = eVersionExchange;
    // No return here: the peer's answer may have come with its last handshake record.
  }
  if (state_ != eVersionExchange) return ZTError::ePreconditionFailed;
  // Plaintext gathers across calls: if only one byte of the version has come, the size is 1,
  // eIncomplete goes back and the next call appends the rest.
  ZTResult result = processAppending(*bare_, in, buffer_);
  if (result.isError()) return settle(result);
  if (buffer_.size() < 2) return ZTError::eIncomplete;
  return settle(side_ == ConnMode::eServer ? exchangeAsServer(out) : exchangeAsClient());
}

ZTResult CConn::exchangeAsServer(ZTMemWriter& out) {
  // Bytes 00 02 give 2. A legacy peer that opens with 'G' 'E' (47 45 hex) gives 18245, and both
  // bytes stay in buffer_ as data.
  uint16_t version = static_cast<uint16_t>((buffer_[0] << 8) | buffer_[1]);
  if (version > kConnVersion) {
    legacy_ = true;  // its first bytes are data
    state_ = eDataTransfer;
    return ZTError::eNoError;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + 2);
  version_ = version;
  // Values above 2 have left already, so 0 is the only one refused here. The refusal is in `out`
  // when the error returns, so the caller must send `out` on failure too.
  bool accepted = version == 1 || version == 2;
  ZTResult result = protectBytes(accepted ? kAccepted : kRefused, 2, out);
  if (result.isError()) return result;
  if (!accepted) return ZTResult(ZTError::eBadProtocol, u"refused protocol version %d", static_cast<int32_t>(version));
  state_ = eDataTransfer;
  return ZTError::eNoError;
}

ZTResult CConn::exchangeAsClient() {
  if (startsWith(buffer_, kRefused)) return ZTResult(ZTError::eBadProtocol, u"the server refused version 2");
  if (!startsWith(buffer_, kAccepted))
    return ZTResult(ZTError::eUnexpected, u"## SLS : Unexpected server response <%c%c>.",
                    static_cast<char16_t>(buffer_[0]), static_cast<char16_t>(buffer_[1]));
  buffer_.erase(buffer_.begin(), buffer_.begin() + 2);
  state_ = eDataTransfer;
  return ZTError::eNoError;
}

ZTResult CConn::drain(ZTMemWriter& plain) {
  if (buffer_.empty()) return ZTError::eNoError;
  ZTResult result = plain.writeBytes(buffer_.data(), static_cast<uint32_t>(buffer_.size()));
  // A failed write keeps the bytes for another attempt.
  if (!result.isError()) buffer_.clear();
  return result;
}

ZTResult CConn::protect(ZTMemReader& plain, ZTMemWriter& out) {
  if (state_ != eDataTransfer) return ZTError::ePreconditionFailed;
  return settle(bare_->protect(plain, out));
}

ZTResult CConn::process(ZTMemReader& in, ZTMemWriter& plain) {
  if (state_ != eDataTransfer) return ZTError::ePreconditionFailed;
  // Buffered bytes arrived before anything in `in`, so they go out first to keep the stream in
  // order.
  ZTResult result = drain(plain);
  if (result.isError()) return result;
  return settle(bare_->process(in, plain));
}

ZTResult CConn::close(ZTMemWriter& out) {
  if (!bare_) return ZTError::ePreconditionFailed;
  ZTResult result = bare_->close(out);
  state_ = result.isError() ? eFailed : eClosed;
  return result;
}

ZTResult CConn::isPeerVerified(bool& verified) const {
  if (state_ != eDataTransfer) return ZTError::ePreconditionFailed;
  return bare_->isPeerVerified(verified);
}

ZTResult CConn::version(int32_t& version) const {
  if (state_ != eDataTransfer) return ZTError::ePreconditionFailed;
  version = legacy_ ? kLegacyVersion : version_;
  return ZTError::eNoError;
}

void CConn::release() {
  // With eReleased set, the state checks turn calls away before they reach the null bare_; close()
  // tests the pointer itself.
  bare_.reset();
  state_ = eReleased;
}

}  // namespace comm::dodiv::tls
