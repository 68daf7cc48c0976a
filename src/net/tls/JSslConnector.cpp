/*
 * Sets up TLS on an already connected client socket and supplies the service that makes such
 * stages. The installer loads the trusted roots, builds a client connection manager from them and
 * registers the factory, which wraps each new connection in a stage. begin() sends the first
 * handshake message, onSocketReady() feeds received bytes to step(), and complete() puts the
 * encrypting link on the socket. Output the socket cannot take waits in pending_, which also
 * decides whether the stage watches for writability. Each run is meant to end in one report,
 * success or failure, after which the stage does no more work.
 */
#include "net/tls/JSslConnector.h"

#include <new>

#include "net/core/DOdivContext.h"
#include "net/socket/JSocket.h"
#include "net/tls/CTrustedCerts.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv::tls {

// ---- the TLS link's codec ----

ZTResult JTlsCodec::protect(const void* data, uint32_t length, ZTMemWriter& out) {
  uint32_t consumed = 0;
  ZTResult result = conn_->protect(data, length, consumed, out);
  // The caller gets no count of consumed bytes, so a partly taken block has to be an error:
  // otherwise its tail would vanish from the stream unnoticed.
  if (!result.isError() && consumed < length) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"ZiriDur protect failed to consume all data");
    return ZTResult(ZTError::eUnexpected, u"ZiriDur protect failed to consume all data");
  }
  return result;
}

ZTResult JTlsCodec::process(ZTMemReader& received, ZTMemWriter& out) {
  ZTResult result = conn_->process(received, out);
  // Bytes left in the reader would likewise be missing from the decrypted stream, so they count as
  // a failure even when the connection reports none.
  if (!result.isError() && received.remaining() > 0) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"ZiriDur process failed to consume all data");
    return ZTResult(ZTError::eUnexpected, u"ZiriDur process failed to consume all data");
  }
  return result;
}

// ---- the stage ----

JSslConnectorStage::JSslConnectorStage(std::shared_ptr<CBareConn> conn)
    : JSocketStage(JStageBit::eTls), conn_(std::move(conn)), receive_(kReceiveBytes) {}

// The code is read before eSSLError replaces it, so the original number survives in the message
// text: an eIncomplete result ends up as "code=2013".
void JSslConnectorStage::fail(ZTResult result, const char16_t* format) {
  const int32_t code = result.getCode();
  result.appendMessage(format, code);
  result.setCode(ZTNetworkError::eSSLError);
  notifyFailed(result);
}

ZTResult JSslConnectorStage::send(const ZTMemBlock& block, uint32_t length) {
  if (length == 0) return ZTError::eNoError;
  // New output queues behind older unsent bytes, because TLS records must reach the server in the
  // order they were produced.
  pending_.insert(pending_.end(), block.data(), block.data() + length);
  return sendPending();
}

// Success does not mean that everything went out. With 300 bytes pending and a socket that takes
// 200 and then would block, 100 stay queued and eNoError is returned, so callers that need it all
// sent must check pending_.
ZTResult JSslConnectorStage::sendPending() {
  while (!pending_.empty()) {
    uint32_t written = 0;
    ZTResult result = socket_->write(pending_.data(), static_cast<uint32_t>(pending_.size()), written);
    // Tested before the general error check so that a full socket ends the loop without failing
    // the stage; a write of zero bytes ends it too, or the loop would spin.
    if (result.getCode() == JSocketResult::eWouldBlock || (!result.isError() && written == 0)) break;
    if (result.isError()) return result;
    pending_.erase(pending_.begin(), pending_.begin() + written);
  }
  return ZTError::eNoError;
}

// Reads always; writes too while a handshake message waits for room in the socket.
ZTResult JSslConnectorStage::watch() {
  return registerFor(JSocketEvent::eReadable | (pending_.empty() ? 0u : JSocketEvent::eWritable));
}

void JSslConnectorStage::begin() {
  if (!socket_ || !conn_) {
    notifyFailed(ZTResult(ZTNetworkError::eSSLError, u"SSL connector stage without socket or connection"));
    return;
  }
  ZTMemBlock empty;
  ZTMemReader in(&empty);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  // A client speaks first, so an empty input is enough to produce the opening message; eIncomplete
  // is the normal answer at this point.
  ZTResult result = conn_->handshake(in, writer);
  if (result.isError() && result.getCode() != ZTError::eIncomplete)
    return fail(result, u"Failed to construct initial SSL client hello message, code=%d");
  result = send(out, writer.position());
  if (result.isError()) return fail(result, u"Failed to send initial SSL client hello message, code=%d");
  // Comes after send(), since the events to watch depend on whether pending_ still holds bytes.
  result = watch();
  if (result.isError()) return fail(result, u"Failed to start monitoring socket during SSL handshake, code=%d");
}

void JSslConnectorStage::onSocketReady(JSocketMonitorEntry&, uint32_t readyFlags) {
  // A local reference: a report may release the stage's last owner.
  std::shared_ptr<JSocket> socket = socket_;
  // Remembers whether output was queued on entry; the end of the method compares it with the queue
  // as it is then.
  const bool waiting = !pending_.empty();
  if (waiting) {
    ZTResult sent = sendPending();
    if (sent.isError()) return fail(sent, u"Failed to send SSL handshake message, code=%d");
  }
  if (readyFlags & (JSocketEvent::eReadable | JSocketEvent::eException)) {
    // Bounded per event: a server that keeps the socket full (of records the handshake skips)
    // must not keep the scheduler from its timers, the attempt's deadline among them.
    for (uint32_t taken = 0; taken < kStepBytes;) {
      uint32_t got = 0;
      ZTResult read = socket->read(receive_.data(), kReceiveBytes, got);
      // Nothing to read for now: the stage leaves the loop and waits for the next event.
      if (read.getCode() == ZTError::eTimeout) break;
      if (read.isError()) return fail(read, u"Failed to read SSL response, code=%d");
      if (got == 0) break;
      taken += got;
      // False means the outcome has been reported and the stage may be gone, so no member may be
      // touched after it, the watch update below included.
      if (!step(receive_.data(), got)) return;
    }
  }
  // Registers again only when the need for writability changed: if output was waiting and pending_
  // is now empty, true != false holds and the stage goes back to reading only.
  if (waiting != !pending_.empty()) {
    ZTResult watched = watch();
    if (watched.isError()) return fail(watched, u"Failed to start monitoring socket during SSL handshake, code=%d");
  }
}

bool JSslConnectorStage::step(const uint8_t* data, uint32_t count) {
  ZTMemBlock received(data, count);
  ZTMemReader in(&received);
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  ZTResult result = conn_->handshake(in, writer);
  // The alert that a failed handshake produced goes to the server too.
  ZTResult sent = send(out, writer.position());
  // Checked before the send result, so the handshake's own error is the one reported even if
  // sending its alert failed as well. It keeps its original code, as it does not pass through
  // fail().
  if (result.isError() && result.getCode() != ZTError::eIncomplete) {
    notifyFailed(result);
    return false;
  }
  if (sent.isError()) {
    fail(sent, u"Failed to send SSL handshake message, code=%d");
    return false;
  }
  if (result.getCode() == ZTError::eIncomplete) {
    // The reader and its block live only for this step, so unread bytes could not be offered again
    // with the next batch.
    if (in.remaining() == 0) return true;
    ztLog(ZTLogLevel::eError, nullptr, nullptr,
          u"JSslConnectorStage: Unexpected data left unread after incomplete SSL handshake");
    ZTResult unread(ZTError::eUnexpected, u"Unexpected data left unread after incomplete SSL handshake");
    unread.setCode(ZTNetworkError::eSSLError);
    notifyFailed(unread);
    return false;
  }
  // Success ends the stage too, hence the false that stops the caller's read loop.
  complete();
  return false;
}

void JSslConnectorStage::complete() {
  // Records that came behind the server's last handshake message are decrypted now: they are
  // the link's first input, and the socket may bring nothing more to make the link read.
  ZTMemBlock none;
  ZTMemReader in(&none);
  ZTMemBlock early;
  ZTMemWriter writer(&early);
  // The empty reader adds nothing new; the call only brings out what the connection already holds
  // from the handshake input.
  ZTResult result = conn_->process(in, writer);
  // eEnd is let through, so plaintext that came ahead of a close message still reaches the link.
  if (result.isError() && result.getCode() != ZTError::eEnd)
    return fail(result, u"Failed to read data behind the SSL handshake, code=%d");
  auto link = std::shared_ptr<JSocketPacketFilter>(new (std::nothrow) JSocketPacketFilter(
      std::make_shared<JTlsCodec>(conn_), early.data(), writer.position()));
  if (!link) return fail(ZTError::eNoMemory, u"Failed to make the SSL link, code=%d");
  // A handshake message the socket could not take yet goes ahead of any data.
  if (!pending_.empty()) {
    ZTResult sent = sendPending();
    if (sent.isError() || !pending_.empty())
      return fail(sent.isError() ? sent : ZTResult(ZTError::eIncomplete), u"Failed to send SSL handshake message, code=%d");
  }
  // The link goes on before success is reported, so that whoever continues with the socket already
  // reads and writes through TLS.
  socket_->pushLink(std::move(link));
  notifySucceeded();
}

// ---- the factory and its installer ----

ZTResult JSslConnectorFactory::createConnector(const ZTMemBlock& serverId, const std::string& peerName,
                                               std::shared_ptr<JSslConnectorStage>& out) {
  out.reset();
  std::shared_ptr<CBareConn> conn;
  // A factory without a manager answers ePreconditionFailed instead of dereferencing null.
  ZTResult result = mgr_ ? mgr_->createConnection(serverId, peerName, conn) : ZTResult(ZTError::ePreconditionFailed);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  out.reset(new (std::nothrow) JSslConnectorStage(std::move(conn)));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

JSslServiceInstaller::JSslServiceInstaller() = default;

ZTResult JSslServiceInstaller::install(DOdivContext& context) {
  // Finding either service counts as success and leaves the context as it is, so a repeated
  // install does no harm to the first one.
  if (context.getService(ServiceId::eConfigBound) || context.getService(ServiceId::eSecureConnectorFactory))
    return ZTError::eNoError;
  std::shared_ptr<AbstractCertificateLoader> loader = loader_;
  if (!loader) loader = std::make_shared<CCertificateLoader>();
  // Must run before the settings are filled, since the certificate text and the test flag both
  // come from its outcome.
  ZTResult result = loader->load(CertMode::eAutomatic);
  if (result.isError()) return result;
  TlsSettings settings;
  settings.trustedPem = loader->certificateText();
  settings.testMode = loader->isTest();
  settings.commonNameSuffix = loader->commonNameSuffix();
  // The session cache with an empty context would be refused: one byte names this service's.
  settings.sessionIdContext.assign("S", 1);
  settings.sessionCache = true;
  std::shared_ptr<CBareConnMgr> mgr;
  result = CBareConnMgr::create(ConnMode::eClient, settings, mgr);
  if (result.isError()) return result;
  auto factory = std::make_shared<JSslConnectorFactory>(std::move(mgr));
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Installing service %s", u"SSL factory");
  return context.install(factory);
}

}  // namespace comm::dodiv::tls
