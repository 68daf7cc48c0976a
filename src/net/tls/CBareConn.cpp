// One memory-to-memory TLS connection: received bytes go into OpenSSL's input buffer, what OpenSSL
// writes for the peer is collected from its output buffer after every call.
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdio>
#include <vector>

#include "net/tls/CBareConnInternal.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv::tls {

namespace {

// Two full records' worth, used when the caller's block has no room to decrypt into directly.
constexpr uint32_t kReadChunk = 32768;
// The most plaintext one TLS record carries.
constexpr uint32_t kRecordBytes = 16384;
constexpr int kCommonNameBytes = 1000;

ZTString widen(const std::string& text) {
  ZTString out;
  out.fromUTF8(text.c_str(), static_cast<int32_t>(text.size()));
  return out;
}

std::string narrow(const char16_t* text) {
  std::string out;
  // Units outside ASCII become '?', one for each UTF-16 unit; a null text gives an empty string.
  for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

}  // namespace

void clearOpensslErrors() { ERR_clear_error(); }

ZTResult slsError(ZTResultCode code, const char* file, int line, const char16_t* text) {
  char location[512];
  std::snprintf(location, sizeof(location), "%s:%d", file, line);
  std::string message = narrow(kSlsTag) + " " + location;
  if (text) message += " : " + narrow(text);
  const char* errFile = nullptr;
  const char* data = nullptr;
  int errLine = 0;
  int flags = 0;
  // Each call removes the oldest queued error and returns 0 once the queue is empty. Emptying it
  // matters beyond the message: SSL_get_error() looks at the same per-thread queue, so a leftover
  // entry could make a later, harmless result look like a failure.
  while (unsigned long err = ERR_get_error_all(&errFile, &errLine, nullptr, &data, &flags)) {
    char reason[1000];
    ERR_error_string_n(err, reason, sizeof(reason));
    char entry[2200];
    // The data pointer is printable text only when ERR_TXT_STRING is set.
    if ((flags & ERR_TXT_STRING) && data && *data)
      std::snprintf(entry, sizeof(entry), "OpenSSL error code %lx in %s line %d : Error data <%s> : Message <%s>", err,
                    errFile ? errFile : "?", errLine, data, reason);
    else
      std::snprintf(entry, sizeof(entry), "OpenSSL error code %lx in %s line %d : %s", err, errFile ? errFile : "?",
                    errLine, reason);
    message += "\n\t";
    message += entry;
  }
  // The message is passed as an argument, not as the format, since certificate names and OpenSSL
  // texts may contain percent signs.
  return ZTResult(code, u"%s", widen(message).c_str());
}

CBareConn::Impl::~Impl() {
  if (ssl) SSL_free(ssl);  // frees both buffers too
}

CBareConn::CBareConn(std::shared_ptr<CBareConnMgr> mgr, std::unique_ptr<Impl> impl, int32_t mode,
                     const ZTMemBlock& context)
    : mgr_(std::move(mgr)), impl_(std::move(impl)), mode_(mode), context_(context) {}

CBareConn::~CBareConn() { release(); }

void CBareConn::release() {
  // Frees the SSL object while mgr_ still holds the manager whose Impl it points to. The other
  // methods test impl_ or the state, so calls after a release are refused, and a second release
  // does nothing.
  impl_.reset();
  state_ = eReleased;
}

ZTResult CBareConn::feed(ZTMemReader& in) {
  uint32_t n = in.remaining();
  if (n == 0) return ZTError::eNoError;
  // A memory buffer grows as needed, so a short write means that memory ran out.
  if (BIO_write(impl_->in, in.getReadPointer(), static_cast<int>(n)) != static_cast<int>(n))
    return SLS_ERROR(ZTError::eNoMemory);
  // The whole input counts as taken once it is copied, even if OpenSSL has not parsed it yet; the
  // caller must not hand the same bytes in again.
  return in.skip(n);
}

// Read out rather than reset: a reset zeroes the whole buffer every time.
ZTResult CBareConn::drain(ZTMemWriter& out) {
  const size_t pending = BIO_ctrl_pending(impl_->out);
  if (pending == 0) return ZTError::eNoError;
  if (pending > UINT32_MAX) return SLS_ERROR(ZTError::eNoMemory);
  // BIO_read() below writes straight to the write pointer, so the room has to exist first;
  // advance() then makes the bytes part of the output.
  ZTResult result = out.reserve(static_cast<uint32_t>(pending));
  if (result.isError()) return result;
  const int got = BIO_read(impl_->out, out.getWritePointer(), static_cast<int>(pending));
  if (got != static_cast<int>(pending)) return SLS_ERROR(ZTError::eUnexpected);
  return out.advance(static_cast<uint32_t>(got));
}

void CBareConn::settle(const ZTResult& result) {
  // Success and eIncomplete leave the state alone. eEnd closes the connection, and any other error
  // makes it eFailed, which ends all further traffic.
  if (!result.isError() || result.getCode() == ZTError::eIncomplete) return;
  state_ = result.getCode() == ZTError::eEnd ? eClosed : eFailed;
}

ZTResult CBareConn::handshake(ZTMemReader& in, ZTMemWriter& out) {
  if (state_ != eHandshake || !impl_) return SLS_ERROR(ZTError::ePreconditionFailed);
  ZTResult result = feed(in);
  if (result.isError()) return result;
  int r = SSL_do_handshake(impl_->ssl);
  if (r == 1) {
    result = verifyPeer();
    if (!result.isError()) state_ = eDataTransfer;
  } else {
    int err = SSL_get_error(impl_->ssl, r);
    // Peeked, not removed, so that SLS_ERROR below can still list the entry in its message.
    unsigned long oldest = ERR_peek_error();
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      result = ZTError::eIncomplete;
    } else if (err == SSL_ERROR_ZERO_RETURN) {
      result = SLS_ERROR(ZTError::eEnd);
    } else if (ERR_GET_LIB(oldest) == ERR_LIB_SSL && ERR_GET_REASON(oldest) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
      long verify = SSL_get_verify_result(impl_->ssl);
      result = SLS_ERROR(ZTSecurityError::eBadCertificate, widen(X509_verify_cert_error_string(verify)).c_str());
    } else {
      result = SLS_ERROR(ZTError::eSomeError);
    }
  }
  ZTResult sent = drain(out);  // an alert on failure
  // The handshake's own error wins over a failure to collect the output.
  if (!result.isError() && sent.isError()) result = sent;
  settle(result);
  return result;
}

// The chain and the peer name were checked by OpenSSL during the handshake; here the result is
// confirmed and, outside test mode, the common-name suffix.
ZTResult CBareConn::verifyPeer() {
  if (SSL_get_verify_result(impl_->ssl) != X509_V_OK) return SLS_ERROR(ZTSecurityError::eBadCertificate);
  // This call adds a reference, so every path below has to reach X509_free().
  X509* cert = SSL_get1_peer_certificate(impl_->ssl);
  if (!cert) {
    if (mode_ == ConnMode::eClient)
      return SLS_ERROR(ZTSecurityError::eBadCertificate, u"Server did not present a certificate.");
    return ZTError::eNoError;  // a server accepts clients without one
  }
  ZTResult result = ZTError::eNoError;
  char name[kCommonNameBytes + 1] = {0};
  X509_NAME* subject = X509_get_subject_name(cert);
  // Gives the length of the common name, or a negative number when the subject has none.
  int length = subject ? X509_NAME_get_text_by_NID(subject, NID_commonName, name, sizeof(name)) : -1;
  const std::string& suffix = impl_->mgr->commonNameSuffix;
  if (!subject) {
    result = SLS_ERROR(ZTSecurityError::eBadCertificate);
  } else if (length > kCommonNameBytes) {
    result = SLS_ERROR(ZTError::eUnexpected);
  } else if (length < 0) {
    result = SLS_ERROR(ZTSecurityError::eBadCertificate, u"the certificate has no common name");
  } else if (!suffix.empty()) {
    std::string cn(name, static_cast<size_t>(length));
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // suffix. With suffix "-srv" and name "alpha-srv" the comparison starts at 9 - 4 = 5 and
    // matches; "srv" is refused by its size. In test mode create() leaves the suffix empty and
    // this branch is not reached.
    if (cn.size() < suffix.size() || cn.compare(cn.size() - suffix.size(), suffix.size(), suffix) != 0)
      result =
          SLS_ERROR(ZTSecurityError::eBadCertificate, widen("Invalid certificate common name <" + cn + ">.").c_str());
  }
  X509_free(cert);
  clearOpensslErrors();
  // Set only when a certificate was present and passed. A server whose client sent none still
  // completes the handshake, with this flag false.
  if (!result.isError()) peerVerified_ = true;
  return result;
}

ZTResult CBareConn::protect(ZTMemReader& plain, ZTMemWriter& out) {
  uint32_t consumed = 0;
  ZTResult result = protect(plain.getReadPointer(), plain.remaining(), consumed, out);
  // The reader moves by what was encrypted even on an error, so it stays in step with the records
  // written to the output.
  plain.skip(consumed);
  return result;
}

ZTResult CBareConn::protect(const void* data, uint32_t length, uint32_t& consumed, ZTMemWriter& out) {
  consumed = 0;
  if (state_ != eDataTransfer || !impl_) return SLS_ERROR(ZTError::ePreconditionFailed);
  ZTResult result = ZTError::eNoError;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The context allows partial writes, so one SSL_write() may take just a single record: 40000
  // bytes go out as 16384, 16384 and 7232. A length of 0 skips the loop and sends nothing.
  while (consumed < length) {
    int r = SSL_write(impl_->ssl, bytes + consumed, static_cast<int>(length - consumed));
    if (r < 1) {
      // SSL_get_error() is evaluated as an argument, before slsError() empties the queue it
      // depends on.
      result = SLS_ERROR(SSL_get_error(impl_->ssl, r) == SSL_ERROR_ZERO_RETURN ? ZTError::eEnd : ZTError::eUnexpected);
      break;
    }
    consumed += static_cast<uint32_t>(r);
  }
  // Runs after a failed write too: records already made for the consumed plaintext must still
  // reach the peer, or its record sequence would have a gap.
  ZTResult sent = drain(out);
  if (!result.isError() && sent.isError()) result = sent;
  settle(result);
  return result;
}

ZTResult CBareConn::process(ZTMemReader& in, ZTMemWriter& plain) {
  if (state_ != eDataTransfer || !impl_) return SLS_ERROR(ZTError::ePreconditionFailed);
  ZTResult result = feed(in);
  ZTMemBlock* block = plain.block().get();
  // One buffer for the connection's life: a read chunk made afresh (and zeroed) for every call
  // cost more than the copy.
  std::vector<uint8_t>& buffer = impl_->readChunk;
  // One SSL_read() returns at most one record's plaintext, so the loop goes on until OpenSSL asks
  // for more input. A failed feed() skips it, and a failed write to the output ends it.
  while (!result.isError()) {
    // Straight into the caller's block while it has a whole record's room behind the position
    // (a block kept from call to call, as the TLS link's, has it after its first calls); else
    // through the chunk, the block growing by what is appended.
    const uint64_t at = static_cast<uint64_t>(plain.base()) + plain.position();
    const bool direct = block && plain.remaining() >= kRecordBytes && block->size() >= at + kRecordBytes;
    if (!direct && buffer.empty()) buffer.resize(kReadChunk);
    // The subtraction cannot go below zero, since direct already requires 16384 bytes behind the
    // position. With a block of 50000, a position of 20000 and 40000 remaining, the room is 30000.
    const uint32_t room = direct ? std::min<uint32_t>(plain.remaining(), block->size() - static_cast<uint32_t>(at))
                                 : static_cast<uint32_t>(buffer.size());
    uint8_t* into = direct ? plain.getWritePointer() : buffer.data();
    int r = SSL_read(impl_->ssl, into, static_cast<int>(std::min<uint32_t>(room, INT32_MAX)));
    if (r > 0) {
      result = direct ? plain.advance(static_cast<uint32_t>(r)) : plain.writeBytes(into, static_cast<uint32_t>(r));
      continue;
    }
    int err = SSL_get_error(impl_->ssl, r);
    if (err == SSL_ERROR_WANT_READ) break;  // the input is used up (half a record stays buffered)
    result = SLS_ERROR(err == SSL_ERROR_ZERO_RETURN ? ZTError::eEnd : ZTError::eUnexpected);
  }
  settle(result);
  return result;
}

ZTResult CBareConn::close(ZTMemWriter& out) {
  // Closing twice is allowed and sends nothing the second time.
  if (state_ == eClosed) return ZTError::eNoError;
  if ((state_ != eHandshake && state_ != eDataTransfer) || !impl_)
    return SLS_ERROR(ZTError::eBadState,
                     u"Parameter check \"_connState == eHandshake || _connState == eDataTransfer || "
                     u"_connState == eClosed\" failed.");
  ZTResult result = ZTError::eNoError;
  // A handshake still running has no session to close: OpenSSL refuses, and nothing is sent.
  if (state_ == eDataTransfer && SSL_shutdown(impl_->ssl) < 0) result = SLS_ERROR(ZTError::eUnexpected);
  ZTResult sent = drain(out);
  if (!result.isError() && sent.isError()) result = sent;
  // Set even after an error, so the close message is not tried again.
  state_ = eClosed;
  return result;
}

bool CBareConn::isResumed() const { return impl_ && SSL_session_reused(impl_->ssl) == 1; }

ZTResult CBareConn::version(int32_t& version) const {
  if (state_ != eDataTransfer || !impl_) return SLS_ERROR(ZTError::ePreconditionFailed);
  static const struct {
    const char* name;
    int32_t number;
  } kVersions[] = {{"SSLv2", 20}, {"SSLv3", 30}, {"TLSv1", 31}, {"TLSv1.1", 32}, {"TLSv1.2", 33}, {"TLSv1.3", 34}};
  // OpenSSL's name is looked up in the table above; on a miss the caller's variable is left
  // unchanged.
  const std::string name = SSL_get_version(impl_->ssl);
  if (name == "unknown") return SLS_ERROR(ZTError::eNotFound);
  for (const auto& known : kVersions) {
    if (name == known.name) {
      version = known.number;
      return ZTError::eNoError;
    }
  }
  return SLS_ERROR(ZTError::eUnexpected, widen("unknown protocol " + name).c_str());
}

ZTResult CBareConn::isPeerVerified(bool& verified) const {
  // Before the handshake is done the flag is false for every peer, so the question is refused
  // instead of answered.
  if (state_ != eDataTransfer) return SLS_ERROR(ZTError::ePreconditionFailed);
  verified = peerVerified_;
  return ZTError::eNoError;
}

}  // namespace comm::dodiv::tls
