/*
 * Builds crypto handlers and starts them, using one factory and one set of shared records. The
 * createHandler calls check the handshake threshold first and meet in makeHandler; those that go
 * by peer name also need an earlier init, since the factory makes their handle. The handlers
 * themselves raise and lower the "ongoing" count that checkThreshold reads, so the limit spans all
 * builders sharing a statistics record.
 */
#include "comm/io/crypto/SSLBuilder.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::io::crypto {

using logging::logResult;

SSLBuilder::SSLBuilder(int32_t role, SSLBuilderInput input, std::shared_ptr<void> device,
                       std::shared_ptr<IPostHandshakeProvider> provider, AdjustedTime* clock)
    : role_(role),
      device_(std::move(device)),
      input_(std::move(input)),
      provider_(std::move(provider)),
      clock_(clock) {}

ZTResult SSLBuilder::init() {
  if (!input_.config || !input_.stats) return ZTError::ePreconditionFailed;
  ZTString tag;
  // A client with a device logs as "SSLBuilder[CU]::", a server without one as "SSLBuilder[ST]::".
  tag.format(u"SSLBuilder[%c%c]::", role_ == kClientRole ? u'C' : u'S', device_ ? u'U' : u'T');
  tag_ = logging::LogTag(tag);
  factory_.reset(new (std::nothrow) CryptoFactory(role_ == kClientRole, input_.config, input_.stats));
  if (!factory_) return ZTError::eNoMemory;
  ZTResult result = factory_->init();
  return result.isError() ? result : ZTResult(ZTError::eNoError);
}

ZTResult SSLBuilder::checkThreshold() {
  if (role_ == kClientRole) return ZTError::eNoError;
  uint32_t threshold = input_.config ? input_.config->shedThreshold : 0;
  // With a threshold of 3, a server is let through at 2 ongoing handshakes and refused at 3, which
  // adds one to rejected. A threshold of 0 turns the check off.
  if (threshold == 0 || !input_.stats || input_.stats->ongoing < static_cast<int64_t>(threshold))
    return ZTError::eNoError;
  ++input_.stats->rejected;
  logging::logLevel(ZTLogLevel::eError, tag_,
                    u"createHandler: shedding ssl connection since we have reached the handshake threshold %d",
                    static_cast<int32_t>(threshold));
  return ZTError::eTooMany;
}

ZTResult SSLBuilder::createHandler(std::shared_ptr<CryptoHandler>& out) { return createHandler(ZTString(), out); }

// Needs no earlier init, as the factory is not used; a null handle is refused by the handler's own
// init.
ZTResult SSLBuilder::createHandler(const std::shared_ptr<CryptoHandle>& handle, std::shared_ptr<CryptoHandler>& out) {
  out.reset();
  ZTResult result = checkThreshold();
  if (result.isError()) return result;
  return makeHandler(handle, out);
}

ZTResult SSLBuilder::createHandler(const ZTString& peerName, std::shared_ptr<CryptoHandler>& out) {
  out.reset();
  // Checked before the handle is made, so a refused connection costs no TLS objects.
  ZTResult result = checkThreshold();
  if (result.isError()) return result;
  std::shared_ptr<CryptoHandle> handle;
  result = createHandle(peerName, handle);
  if (result.isError()) return result;
  return makeHandler(handle, out);
}

ZTResult SSLBuilder::createHandle(const ZTString& peerName, std::shared_ptr<CryptoHandle>& out) {
  if (!factory_) return ZTError::ePreconditionFailed;
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ZTResult result = writer.writeString(peerName);
  // The factory reads the name back with readString, so the block must be written by writeString.
  if (!result.isError()) result = factory_->createHandle(*block, out);
  if (result.isError()) logResult(result, ZTLogLevel::eError, tag_, u"_createHandle: failed to create crypto handle");
  return result;
}

ZTResult SSLBuilder::makeHandler(const std::shared_ptr<CryptoHandle>& handle, std::shared_ptr<CryptoHandler>& out) {
  try {
    out = std::make_shared<CryptoHandler>(input_, handle, provider_, clock_);
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  // out stays set when this fails, so the result decides whether the handler can be used.
  return out->init();
}

}  // namespace comm::io::crypto
