/*
 * Turns an IP address and its ports into a connected plain socket for the fast-failover code.
 * createFfoAddress obtains a provider, from the installed source or else from the library, and
 * wraps it in an address object; connectFfoAddress later asks that provider for a socket. The one
 * piece of shared state is the provider source, kept under its own mutex. The remaining helpers
 * pass through to the socket, except that ffoWrite turns a partial write into an error.
 */
#include "net/ffo/FFOJInetWrapper.h"

#include <mutex>

#include "net/core/DOdivLibrary.h"
#include "net/core/DOdivService.h"
#include "net/provider/JSocketProviders.h"
#include "net/socket/JSocket.h"

namespace comm::dodiv {

namespace {

struct ProviderSourceSlot {
  std::mutex mutex;
  FFOProviderSource source;
};

ProviderSourceSlot& providerSourceSlot() {
  static ProviderSourceSlot* slot = new ProviderSourceSlot();  // outlives the other statics
  return *slot;
}

// The library answers with the base provider type, so the cast decides whether it can serve a
// single target. A provider of another kind gives null here and is reported as eNotImplemented.
ZTResult libraryProvider(const ZTString& ip, const std::vector<int32_t>& ports,
                         std::shared_ptr<JSingleTargetSocketProvider>& provider) {
  std::shared_ptr<JSocketProviderBase> made;
  const ZTResult r = DOdivLibrary::createSocketProvider(0, ServiceId::eFfoSocketProvider, {ip}, ports, made);
  if (r.isError()) return r;
  provider = std::dynamic_pointer_cast<JSingleTargetSocketProvider>(made);
  return provider ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotImplemented);
}

}  // namespace

// Affects only addresses created afterwards; an existing CFFOAddress keeps the provider it was
// made with.
void setFfoProviderSource(FFOProviderSource source) {
  ProviderSourceSlot& slot = providerSourceSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.source = std::move(source);
}

ZTResult createFfoAddress(const ZTString& ip, const std::vector<int32_t>& ports, CFFOAddressPtr& address) {
  address.reset();
  FFOProviderSource source;
  {
    ProviderSourceSlot& slot = providerSourceSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    // Copied so that the source runs without the mutex held. A source that itself called
    // setFfoProviderSource would otherwise deadlock, since std::mutex is not recursive.
    source = slot.source;
  }
  std::shared_ptr<JSingleTargetSocketProvider> provider;
  const ZTResult r = source ? source(ip, ports, provider) : libraryProvider(ip, ports, provider);
  // A source may report success and still leave the provider null; that counts as a failure too,
  // with eNotImplemented as its code.
  if (r.isError() || !provider) {
    const ZTResultCode code = r.isError() ? r.getCode() : ZTError::eNotImplemented;
    return ztErrorAt(code, u"Failed to create an FFO provider", ZT_HERE);
  }
  address = std::make_shared<CFFOAddress>(std::move(provider));
  return ZTError::eNoError;
}

ZTResult connectFfoAddress(const CFFOAddress& address, int32_t timeoutMs, std::shared_ptr<JSocket>& socket) {
  if (!address.provider()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  JConnectRequest request;
  request.timeoutMs = timeoutMs;
  // The probe handshake and records are this layer's own: no TLS, no JEDI ping.
  request.ping = false;
  request.plain = true;
  const ZTResult r = address.provider()->connect(request, socket, nullptr);
  // Success needs both a good result and a socket. In the other cases the caller gets a null
  // socket and eIOError, with the provider's own code only in the message text, or 0 if it
  // reported no error.
  if (!r.isError() && socket) return ZTError::eNoError;
  socket.reset();
  ZTResult failed(ZTError::eIOError, u"FFO provider failed to connect: %d", r.isError() ? r.getCode() : 0);
  return ztResultAt(failed, ZT_HERE);
}

ZTResult ffoRead(JSocket& socket, void* buffer, uint32_t size, uint32_t& got) { return socket.read(buffer, size, got); }

ZTResult ffoReadLine(JSocket& socket, char* buffer, uint32_t size, uint32_t& consumed) {
  return socket.readLine(buffer, size, consumed, nullptr);
}

ZTResult ffoWrite(JSocket& socket, const void* data, uint32_t length) {
  uint32_t written = 0;
  const ZTResult r = socket.write(data, length, written);
  if (r.isError()) return r;
  // A non-blocking write may take less than the record: what is left would break the stream.
  return written == length ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eIOError, ZT_HERE);
}

ZTResult ffoWaitForRead(JSocket& socket, int32_t timeoutMs) { return socket.waitForRead(timeoutMs); }

void ffoClose(std::shared_ptr<JSocket>& socket) {
  if (!socket) return;
  socket->close();
  socket.reset();
}

}  // namespace comm::dodiv
