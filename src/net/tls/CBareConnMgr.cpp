// The connection manager: one OpenSSL context with its protocol floor, peer verification, trusted
// roots, session cache and (for a server) identity.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include "net/tls/CBareConnInternal.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv::tls {

namespace {

// Lets this file log with variable arguments, as ztLogV() takes a va_list.
void logLevel(int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ztLogV(level, nullptr, nullptr, format, args);
  va_end(args);
}

constexpr const char* kBeginCertificate = "-----BEGIN CERTIFICATE-----";
constexpr const char* kEndCertificate = "-----END CERTIFICATE-----";
constexpr long kSessionTimeoutSeconds = 3600;

ZTString widen(const std::string& text) {
  ZTString out;
  out.fromUTF8(text.c_str(), static_cast<int32_t>(text.size()));
  return out;
}

void logPeerCertificate(X509* cert) {
  logLevel(ZTLogLevel::eInfo, u"-------------------- Begin Peer Certificate ----------------------");
  if (!cert) {
    logLevel(ZTLogLevel::eInfo, u"******** NULL Certificate ********");
  } else {
    char subject[1024] = {0};
    char issuer[1024] = {0};
    // OpenSSL cuts the name to fit the buffer and ends it with a zero, so a long subject is logged
    // shortened.
    X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof(subject));
    X509_NAME_oneline(X509_get_issuer_name(cert), issuer, sizeof(issuer));
    std::string text = std::string("Subject Name:<") + subject + ">\nIssuer Name:<" + issuer + ">\n";
    if (BIO* mem = BIO_new(BIO_s_mem())) {
      PEM_write_bio_X509(mem, cert);
      char* data = nullptr;
      // The pointer leads into the memory BIO's own storage, so the text is copied before
      // BIO_free().
      long size = BIO_get_mem_data(mem, &data);
      if (size > 0) text.append(data, static_cast<size_t>(size));
      BIO_free(mem);
    }
    logLevel(ZTLogLevel::eInfo, u"%s", widen(text).c_str());
  }
  logLevel(ZTLogLevel::eInfo, u"-------------------- End Peer Certificate ------------------------");
}

// Takes the place of OpenSSL's built-in chain check for every connection of the context, so
// X509_verify_cert() has to be called here or no chain would be checked. Its result is passed on
// unchanged: 0 or less fails the handshake, which CBareConn::handshake() reports as
// eBadCertificate. The logging does not affect the outcome.
int verifyCertificate(X509_STORE_CTX* store, void*) {
  int ok = X509_verify_cert(store);
  if (ok <= 0) {
    logLevel(ZTLogLevel::eError, u"Certificate verification failed.  Logging peer certificate....");
    logPeerCertificate(X509_STORE_CTX_get0_cert(store));
  }
  return ok;
}

int passPhrase(char* buffer, int size, int, void* userData) {
  if (!buffer || !userData || size <= 0) return 0;
  const char* text = static_cast<const char*>(userData);
  // Leaves a byte for the closing zero: a 10-character phrase in a buffer of 8 is cut to 7. The
  // returned length does not count the zero.
  int n = static_cast<int>(std::min(std::strlen(text), static_cast<size_t>(size - 1)));
  std::memcpy(buffer, text, static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

// Keeps the newest session of each peer for the next connection to it.
int storeSession(SSL* ssl, SSL_SESSION* session) {
  auto* conn = static_cast<CBareConn::Impl*>(SSL_get_ex_data(ssl, connectionIndex()));
  // Returning 0 leaves the session's reference with OpenSSL. Without a peer name there is no key
  // under which a later connection could find the session.
  if (!conn || !conn->mgr || conn->peerName.empty()) return 0;
  std::lock_guard<std::mutex> hold(conn->mgr->sessionsLock);
  // A new peer gets a null slot here; for a known one the old session's reference is given back
  // before the slot is overwritten, or it would leak.
  SSL_SESSION*& slot = conn->mgr->sessions[conn->peerName];
  if (slot) SSL_SESSION_free(slot);
  slot = session;
  return 1;  // the reference is ours now
}

ZTResult installCertificate(SSL_CTX* ctx, const char* pem, size_t length) {
  // The BIO reads the caller's text in place without copying it, so the text has to live until the
  // BIO is freed.
  BIO* bio = BIO_new_mem_buf(pem, static_cast<int>(length));
  if (!bio) return SLS_ERROR(ZTError::eNoMemory);
  X509* cert = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) return SLS_ERROR(ZTError::eBadFormat);
  ZTResult result = ZTError::eNoError;
  // X509_cmp_current_time() answers below 0 for a time that has passed, above 0 for one still to
  // come and 0 for one it cannot read. A usable certificate therefore has started below 0 and
  // ending above 0.
  int started = X509_cmp_current_time(X509_get0_notBefore(cert));
  int ending = X509_cmp_current_time(X509_get0_notAfter(cert));
  if (started == 0 || ending == 0)
    result = SLS_ERROR(ZTError::eBadFormat);
  else if (started > 0 || ending < 0)
    result = SLS_ERROR(ZTSecurityError::eCertificateExpired, u"trusted certificate outside its validity period");
  else if (X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), cert) != 1)
    result = SLS_ERROR(ZTError::eNoMemory);
  // The store takes its own reference when it accepts the certificate, so ours is given back on
  // every path.
  X509_free(cert);
  return result;
}

// Every certificate block of the text goes into the context's store; the first that fails ends
// the installation.
ZTResult installTrusted(SSL_CTX* ctx, const std::string& pem) {
  uint32_t installed = 0;
  size_t at = 0;
  while (true) {
    size_t begin = pem.find(kBeginCertificate, at);
    if (begin == std::string::npos) break;
    // Searched from the begin marker on, so text between blocks is skipped. A begin marker without
    // an end stops the scan; the blocks before it stay installed and counted.
    size_t end = pem.find(kEndCertificate, begin);
    if (end == std::string::npos) break;
    end += std::strlen(kEndCertificate);
    ZTResult result = installCertificate(ctx, pem.data() + begin, end - begin);
    if (result.isError()) return result;
    ++installed;
    at = end;
  }
  // With no roots every peer would be refused later, during its handshake; failing here shows the
  // mistake when the manager is made.
  if (installed == 0) return SLS_ERROR(ZTError::eNotFound, u"no trusted certificate");
  logLevel(ZTLogLevel::eInfo, u"%s - Successfully installed %u trusted certificate(s).", kSlsTag, installed);
  return ZTError::eNoError;
}

// The identity text: an optional pass-phrase line, then the certificate and its private key.
ZTResult installIdentity(SSL_CTX* ctx, const std::string& identity) {
  std::string pass;
  std::string pem = identity;
  // Text that starts with a PEM marker has no pass-phrase line. Otherwise the first line, without
  // its line ending (LF or CR LF), is the phrase and the rest is the PEM. With no line break at
  // all the PEM part is empty, and the identity is reported as unreadable.
  if (pem.rfind("-----BEGIN", 0) != 0) {
    size_t line = pem.find('\n');
    pass = pem.substr(0, line);
    if (!pass.empty() && pass.back() == '\r') pass.pop_back();
    pem = line == std::string::npos ? std::string() : pem.substr(line + 1);
  }
  // Two readers over the same text: each PEM call skips blocks of other types, so the certificate
  // and the key may come in either order.
  BIO* certBio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  BIO* keyBio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
  // OpenSSL calls passPhrase() only if the key is encrypted; pass stays alive for the whole call.
  EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, passPhrase, pass.data()) : nullptr;
  BIO_free(certBio);
  BIO_free(keyBio);
  ZTResult result = ZTError::eNoError;
  if (!cert || !key)
    result = SLS_ERROR(ZTError::eBadFormat, u"unreadable identity");
  else if (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1 ||
           SSL_CTX_check_private_key(ctx) != 1)
    result = SLS_ERROR(ZTError::eBadParameter, u"identity refused");
  // The context keeps its own references, and both free functions accept null, so this serves the
  // failed paths too.
  X509_free(cert);
  EVP_PKEY_free(key);
  return result;
}

ZTResult configure(SSL_CTX* ctx, int32_t type, const TlsSettings& settings) {
  // TLS 1.2 at the least, with the library's default ciphers: the older protocols and the single
  // CBC cipher suite of the first deployments are no longer safe.
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return SLS_ERROR(ZTError::eUnexpected);
  SSL_CTX_set_options(ctx, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS);
  // This is why CBareConn::protect() has to loop: SSL_write() may return after part of the data.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);
  // A server with this flag alone asks for a client certificate but accepts a client that sends
  // none; verifyPeer() follows the same rule. A client always checks the server.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, verifyCertificate, nullptr);
  if (settings.sessionCache) {
    // OpenSSL takes at most SSL_MAX_SID_CTX_LENGTH (32) bytes, so a context of 40 is cut to its
    // first 32. An empty one is refused while session caching is on.
    uint32_t n = std::min<uint32_t>(settings.sessionIdContext.size(), SSL_MAX_SID_CTX_LENGTH);
    if (n == 0 || SSL_CTX_set_session_id_context(ctx, settings.sessionIdContext.data(), n) != 1)
      return SLS_ERROR(ZTError::eBadParameter, u"session-id context refused");
    SSL_CTX_set_timeout(ctx, kSessionTimeoutSeconds);
    if (type == ConnMode::eClient) {
      // Client sessions are kept in the manager's map by peer name, not in OpenSSL's own cache;
      // storeSession() receives each new one.
      SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
      SSL_CTX_sess_set_new_cb(ctx, storeSession);
    }
  } else {
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // Tickets let a client resume without any server-side cache, so turning the cache off is not
    // enough to stop resumption.
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  }
  ZTResult result = installTrusted(ctx, settings.trustedPem);
  // Only a server needs an identity; trusted roots are installed for both types.
  if (!result.isError() && type == ConnMode::eServer) result = installIdentity(ctx, settings.identityPem);
  return result;
}

}  // namespace

int connectionIndex() {
  // Registered once, on first use, and guarded by the language's rules for local statics.
  // createConnection() and storeSession() must use the same index to find the same pointer.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

CBareConnMgr::Impl::~Impl() {
  // Gives back the one reference the map holds for each peer's newest session.
  for (auto& entry : sessions) SSL_SESSION_free(entry.second);
  SSL_CTX_free(ctx);
}

CBareConnMgr::CBareConnMgr(int32_t type, std::unique_ptr<Impl> impl) : type_(type), impl_(std::move(impl)) {}

CBareConnMgr::~CBareConnMgr() = default;

bool CBareConnMgr::isTestMode() const { return impl_->testMode; }

ZTResult CBareConnMgr::create(int32_t type, const TlsSettings& settings, std::shared_ptr<CBareConnMgr>& out) {
  out.reset();
  // A server type without an identity fails the test below just like an unknown type.
  bool server = type == ConnMode::eServer && !settings.identityPem.empty();
  if (type != ConnMode::eClient && !server) return SLS_ERROR(ZTError::eBadParameter, u"unsupported manager type");
  if (OPENSSL_init_ssl(0, nullptr) != 1) return SLS_ERROR(ZTError::eUnexpected, u"Instance initialization failed.");
  auto impl = std::unique_ptr<Impl>(new (std::nothrow) Impl);
  if (!impl) return ZTError::eNoMemory;
  impl->ctx = SSL_CTX_new(TLS_method());
  if (!impl->ctx) return SLS_ERROR(ZTError::eSomeError);
  ZTResult result = configure(impl->ctx, type, settings);
  // impl goes out of scope here, and its destructor frees the half-configured context.
  if (result.isError()) return result;
  impl->testMode = settings.testMode;
  impl->sessionCache = settings.sessionCache;
  // Emptying the suffix is what turns the common-name check off in test mode; verifyPeer() looks
  // at nothing else for it.
  impl->commonNameSuffix = settings.testMode ? std::string() : settings.commonNameSuffix;
  if (settings.testMode)
    logLevel(ZTLogLevel::eWarning, u"%s %s", kSlsTag,
             u"ZiriDur TEST MODE: Certificate common name checking turned off...");
  out.reset(new (std::nothrow) CBareConnMgr(type, std::move(impl)));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult CBareConnMgr::createConnection(const ZTMemBlock& context, const std::string& peerName,
                                        std::shared_ptr<CBareConn>& out) {
  out.reset();
  auto impl = std::unique_ptr<CBareConn::Impl>(new (std::nothrow) CBareConn::Impl);
  if (!impl) return ZTError::eNoMemory;
  impl->ssl = SSL_new(impl_->ctx);
  if (!impl->ssl) return SLS_ERROR(ZTError::eNoMemory);
  impl->in = BIO_new(BIO_s_mem());
  impl->out = BIO_new(BIO_s_mem());
  if (!impl->in || !impl->out) {
    // Until SSL_set_bio() below, the SSL object does not own these buffers, so they are freed by
    // hand; BIO_free() accepts the null one. Afterwards SSL_free() takes care of both.
    BIO_free(impl->in);
    BIO_free(impl->out);
    return SLS_ERROR(ZTError::eUnexpected);
  }
  BIO_set_mem_eof_return(impl->in, -1);  // no bytes yet is "call again", not the end
  SSL_set_bio(impl->ssl, impl->in, impl->out);
  impl->peerName = peerName;
  impl->mgr = impl_.get();
  // Points at the Impl itself, which stays at the same heap address when its unique_ptr is moved
  // into the connection.
  SSL_set_ex_data(impl->ssl, connectionIndex(), impl.get());
  if (type_ == ConnMode::eServer) {
    SSL_set_accept_state(impl->ssl);
  } else {
    SSL_set_connect_state(impl->ssl);
    // A host name must be named by the certificate. An address is not matched: a server is
    // reached at any address of its definition and is known by its trusted chain and its
    // common name's suffix.
    ASN1_OCTET_STRING* ip = peerName.empty() ? nullptr : a2i_IPADDRESS(peerName.c_str());
    if (!peerName.empty() && !ip) {
      // The first call makes the certificate check include the name; the second sends the name to
      // the server so that it can choose a matching certificate.
      const bool named = SSL_set1_host(impl->ssl, peerName.c_str()) == 1 &&
                         SSL_set_tlsext_host_name(impl->ssl, peerName.c_str()) == 1;
      // A host name fails the address parse above and may leave an error queued, which must not
      // show up in the first handshake step.
      clearOpensslErrors();
      if (!named) return SLS_ERROR(ZTError::eBadParameter, u"unusable peer name");
    }
    ASN1_OCTET_STRING_free(ip);
    clearOpensslErrors();
    // Held until SSL_set_session() has taken its own reference; otherwise storeSession() on
    // another thread could free the session between the lookup and its use.
    std::lock_guard<std::mutex> hold(impl_->sessionsLock);
    auto session = impl_->sessions.find(peerName);
    if (impl_->sessionCache && !peerName.empty() && session != impl_->sessions.end())
      SSL_set_session(impl->ssl, session->second);
  }
  // The manager outlives its connections: each holds it.
  std::shared_ptr<CBareConnMgr> self = weak_from_this().lock();
  out.reset(new (std::nothrow) CBareConn(std::move(self), std::move(impl), type_, context));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

}  // namespace comm::dodiv::tls
