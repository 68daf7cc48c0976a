#include "session/rpc/RpcManager.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "runtime/sync/ZTMutex.h"
#include "session/rpc/RdlSuffixStore.h"
#include "session/rpc/RpcAgentServices.h"

namespace comm::session::rpc {

CRdlContext::CRdlContext(int32_t number, bool persist, std::weak_ptr<CRdlLink> link,
                         std::shared_ptr<ISuffixStore> store)
    : number_(number), persist_(persist), link_(std::move(link)), store_(std::move(store)) {
  if (!persist_) return;
  ZTResult loaded = store_ ? store_->load(number_, suffix_) : ZTResult(ZTError::eNotFound);
  if (loaded.isError())
    logging::logResult(loaded, ZTLogLevel::eDebug, u"%s - no stored suffix", u"CRdlContext::load()");
}

ZTResult CRdlContext::setSuffix(const ZTString& suffix) {
  ZTGuard<ZTCriticalSection> guard(&suffixMutex_);
  suffix_ = suffix;
  if (persist_ && store_) {
    ZTResult saved = store_->save(number_, suffix);
    if (saved.isError())
      logging::logResult(ztResultAt(saved, ZT_HERE), ZTLogLevel::eWarning, u"%s - could not store the suffix",
                         u"CRdlContext::setSuffix()");
  }
  return ZTError::eNoError;
}

ZTString CRdlContext::getSuffix() {
  ZTGuard<ZTCriticalSection> guard(&suffixMutex_);
  return suffix_;
}

ZTResult CRdlContext::setServiceSuffix(const ZTContainer& reply) {
  ZTString suffix;
  ZTResult read = reply.getString(u"BrokerServiceSuffix", suffix);
  if (read.isError()) {
    logging::logResult(read, ZTLogLevel::eWarning, u"%s - no BrokerServiceSuffix", u"CRdlContext::setServiceSuffix()");
    suffix = ZTString();
  }
  if (std::u16string_view(suffix.c_str()).empty())
    logging::logLevel(ZTLogLevel::eInfo, u"%s - service redirected to default (empty suffix)",
                      u"CRdlContext::setServiceSuffix()");
  else
    logging::logLevel(ZTLogLevel::eInfo, u"%s - service redirected to \"%s\"", u"CRdlContext::setServiceSuffix()",
                      suffix.c_str());
  return setSuffix(suffix);
}

ZTResult CRdlContext::doRpc(const ZTString& service, const ZTString& method, const ZTContainer& params,
                            const std::shared_ptr<ZTMemBlock>& binary, int32_t timeoutMs, uint8_t channelClass,
                            uint8_t trackingClass, ZTContainer& reply, ZTMemBlock& replyBlock) {
  std::shared_ptr<CRdlLink> link = link_.lock();
  if (!link) return ZTResult(ZTError::eNotInitialized, u"The RDL link is NULL");
  std::shared_ptr<ZTMemBlock> copy = binary ? std::make_shared<ZTMemBlock>(*binary) : nullptr;
  ZTResult result(ZTError::eNoError);
  for (int32_t redirects = 0;; ++redirects) {
    ZTString full = service;
    const ZTString suffix = getSuffix();
    if (!std::u16string_view(suffix.c_str()).empty())
      full = ZTString::formatFromString(u"%s%s", service.c_str(), suffix.c_str());
    RpcCallRequest request(full, method, params, copy, timeoutMs / 1000, channelClass, trackingClass);
    result = link->doRpc(request, reply, replyBlock);
    if (result.getCode() != kServiceMoved) {
      logging::logLevel(ZTLogLevel::ePrivate, u"%s[%d] - %s::%s()", u"CRdlContext::doRpc()", number_, full.c_str(),
                        method.c_str());
      return result;
    }
    // A broker that keeps moving the service must not hold the caller forever.
    if (redirects >= kMaxRedirects) {
      result.appendMessage(u"%s - gave up after %d redirections", u"CRdlContext::doRpc()", kMaxRedirects);
      return result;
    }
    setServiceSuffix(reply);
  }
}

namespace {

ZTResult makeGatewaySession(int64_t id, std::shared_ptr<SessionAdaptor>& out) {
  auto services = std::make_shared<AgentServices>();
  const ZTResult made = services->init();
  if (made.isError()) return ztResultAt(made, ZT_HERE);
  SessionContext context;
  context.sessionId = id;
  context.services = services;
  out = std::make_shared<SessionAdaptor>(context);
  return out->init();
}

}  // namespace

ZTResult RpcManager::processInstance(std::shared_ptr<RpcManager>& out) {
  static ZTMutex mutex;
  static std::shared_ptr<RpcManager> instance;
  ZTGuard<ZTMutex> guard(&mutex);
  if (!instance) {
    auto link = std::shared_ptr<CRdlLink>(new (std::nothrow) CRdlLink(&makeGatewaySession));
    if (link) instance = std::shared_ptr<RpcManager>(new (std::nothrow) RpcManager(link, std::make_shared<CRdlSuffixStore>()));
    if (!instance) {
      const ZTResult failed = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
      logging::logResult(failed, ZTLogLevel::eError, u"%s - could not create the RPC manager", u"RpcManager::processInstance()");
      return failed;
    }
  }
  out = instance;
  return ZTError::eNoError;
}

RpcManager::RpcManager(std::shared_ptr<CRdlLink> link, std::shared_ptr<ISuffixStore> store)
    : link_(std::move(link)), store_(std::move(store)) {}

ZTResult RpcManager::configure(const ZTString& ips, const ZTString& ports, const ZTString& dnsName, int32_t mode,
                               int32_t timeoutMs, bool force) {
  if (!link_) return ZTError::ePreconditionFailed;
  ZTResult result = link_->createSession();
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  return link_->configure(ips, ports, dnsName, mode, timeoutMs, force);
}

ZTResult RpcManager::getRpcNeighbor(std::shared_ptr<NeighborAdaptor>& out) {
  if (!link_) return ZTError::ePreconditionFailed;
  return link_->getNeighbor(out);
}

ZTResult RpcManager::getCurrentStatus(int32_t& out) {
  out = RpcNeighborStatus::eDown;
  return link_ ? link_->getCurrentStatus(out) : ZTResult(ZTError::ePreconditionFailed);
}

ZTResult RpcManager::getStableStatus(int32_t& out) {
  out = RpcNeighborStatus::eDown;
  return link_ ? link_->getStableStatus(out) : ZTResult(ZTError::ePreconditionFailed);
}

ZTResult RpcManager::doRpc(int32_t context, const ZTString& service, const ZTString& method, const ZTContainer& params,
                           const std::shared_ptr<ZTMemBlock>& binary, int32_t timeoutMs, uint8_t channelClass,
                           uint8_t trackingClass, ZTContainer& reply, ZTMemBlock& replyBlock) {
  std::shared_ptr<CRdlContext> found;
  ZTResult result = getRdlContext(context, found);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  return found->doRpc(service, method, params, binary, timeoutMs, channelClass, trackingClass, reply, replyBlock);
}

ZTResult RpcManager::newContext(int32_t context, bool persist, const ZTString& suffix,
                                std::shared_ptr<CRdlContext>& out) {
  std::shared_ptr<CRdlContext> made(new (std::nothrow) CRdlContext(context, persist, link_, store_));
  if (!made) return ZTError::eNoMemory;
  if (!std::u16string_view(suffix.c_str()).empty()) made->setSuffix(suffix);
  ZTGuard<ZTCriticalSection> guard(&contextMutex_);
  contexts_[context] = made;
  logging::logLevel(ZTLogLevel::eInfo, u"%s - created RDL Connection Context %d", u"RpcManager::_newRdlContext()",
                    context);
  out = std::move(made);
  return ZTError::eNoError;
}

ZTResult RpcManager::newRdlContext(int32_t context, bool persist, const ZTString& suffix) {
  std::shared_ptr<CRdlContext> made;
  return newContext(context, persist, suffix, made);
}

ZTResult RpcManager::deleteRdlContext(int32_t context) {
  ZTGuard<ZTCriticalSection> guard(&contextMutex_);
  if (!contexts_.erase(context)) return ZTError::eNotFound;
  logging::logLevel(ZTLogLevel::eInfo, u"%s - released RDL Connection Context %d", u"RpcManager::deleteRdlContext()",
                    context);
  return ZTError::eNoError;
}

ZTResult RpcManager::setRdlContextSuffix(int32_t context, const ZTString& suffix) {
  ZTGuard<ZTCriticalSection> guard(&contextMutex_);
  auto at = contexts_.find(context);
  if (at == contexts_.end()) return ZTError::eNotFound;
  if (!at->second) return ZTError::eNotInitialized;
  at->second->setSuffix(suffix);
  logging::logLevel(ZTLogLevel::eInfo, u"%s - RDL Connection Context %d suffix set to %s",
                    u"RpcManager::setRdlContextSuffix()", context, suffix.c_str());
  return ZTError::eNoError;
}

ZTResult RpcManager::getRdlContext(int32_t context, std::shared_ptr<CRdlContext>& out) {
  ZTGuard<ZTCriticalSection> guard(&contextMutex_);
  auto at = contexts_.find(context);
  if (at != contexts_.end()) {
    out = at->second;
    return ZTError::eNoError;
  }
  auto fallback = contexts_.find(0);
  if (fallback == contexts_.end())
    return ZTResult(ZTError::eNotFound, u"%s - could not find context %d, not default", u"RpcManager::getRdlContext()",
                    context);
  if (!fallback->second)
    return ZTResult(ZTError::eNullPointer, u"%s - invalid default context", u"RpcManager::getRdlContext()");
  ZTResult result = newContext(context, false, fallback->second->getSuffix(), out);
  return result.isError() ? ztResultAt(result, ZT_HERE) : result;
}

ZTResult RpcManager::shutdown() {
  {
    ZTGuard<ZTCriticalSection> guard(&contextMutex_);
    contexts_.clear();
  }
  return link_ ? link_->shutdown() : ZTResult(ZTError::eNoError);
}

ZTResult RpcManager::setIdle(bool inSession) { return link_ ? link_->setIdle(inSession ? 0 : 1) : ZTError::eNoError; }

}  // namespace comm::session::rpc
