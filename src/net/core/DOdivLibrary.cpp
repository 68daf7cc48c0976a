#include "net/core/DOdivLibrary.h"

#include "net/config/DOdivConfig.h"
#include "net/detect/JCdaStats.h"
#include "net/discovery/JProxySourceTable.h"
#include "net/discovery/JWpadDetector.h"
#include "net/provider/JCommProviderCreator.h"
#include "net/spec/JConnSpecCache.h"

namespace comm::dodiv {

namespace {

struct LibraryGlobals {
  std::mutex mutex;
  int32_t count = 0;
  std::shared_ptr<DOdivLibrary> library;
};

LibraryGlobals& globals() {
  static LibraryGlobals* g = new LibraryGlobals();  // outlives the other statics' destructors
  return *g;
}

std::shared_ptr<DOdivLibrary> library() {
  std::lock_guard<std::mutex> lock(globals().mutex);
  return globals().library;
}

}  // namespace

void DOdivLibrary::start() {
  std::lock_guard<std::mutex> lock(globals().mutex);
  if (!globals().library) globals().library = std::make_shared<DOdivLibrary>();
  ++globals().count;
}

void DOdivLibrary::stop() {
  std::shared_ptr<DOdivLibrary> dropped;
  {
    std::lock_guard<std::mutex> lock(globals().mutex);
    if (--globals().count <= 0) dropped = std::move(globals().library);
  }
}

bool DOdivLibrary::isStarted() { return static_cast<bool>(library()); }

int32_t DOdivLibrary::startCount() {
  std::lock_guard<std::mutex> lock(globals().mutex);
  return globals().count;
}

std::shared_ptr<DOdivContext> DOdivLibrary::getContext(int32_t contextId, bool create) {
  const auto lib = library();
  if (!lib) return nullptr;
  std::lock_guard<std::mutex> lock(lib->mutex_);
  const auto at = lib->contexts_.find(contextId);
  if (at != lib->contexts_.end()) return at->second;
  if (contextId < 0 || !create) return nullptr;
  auto context = std::make_shared<DOdivContext>();
  lib->contexts_[contextId] = context;
  return context;
}

void DOdivLibrary::removeContext(int32_t contextId) {
  const auto lib = library();
  if (!lib) return;
  std::shared_ptr<DOdivContext> dropped;
  std::lock_guard<std::mutex> lock(lib->mutex_);
  const auto at = lib->contexts_.find(contextId);
  if (at == lib->contexts_.end()) return;
  dropped = std::move(at->second);
  lib->contexts_.erase(at);
}

ZTResult DOdivLibrary::installInto(int32_t contextId, const ServiceHolder& service) {
  const auto context = getContext(contextId, true);
  return context ? context->install(service) : ZTResult(ZTError::eNotFound);
}

ZTResult DOdivLibrary::installService(int32_t contextId, const ServiceHolder& service) {
  const auto context = getContext(contextId, false);
  return context ? context->install(service) : ZTResult(ZTError::eNotFound);
}

ServiceHolder DOdivLibrary::getService(int32_t contextId, int32_t serviceId) {
  const auto context = getContext(contextId, false);
  return context ? context->getService(serviceId) : nullptr;
}

ZTResult DOdivLibrary::removeUserCredentials(int32_t contextId, const ServiceHolder& service) {
  const auto context = getContext(contextId, false);
  return context ? context->removeUserCredentials(service) : ZTResult(ZTError::eNotFound);
}

IDOdivParameters* DOdivLibrary::getConfigInterface(int32_t contextId) {
  const auto context = getContext(contextId, false);
  return context && context->config() ? static_cast<IDOdivParameters*>(context->config().get()) : nullptr;
}

bool DOdivLibrary::getProductRoot(int32_t contextId, ZTString& keyPath, int32_t& hive) {
  const auto context = getContext(contextId, false);
  const auto settings = context && context->config() ? context->config()->productSettings() : nullptr;
  if (!settings) return false;
  keyPath = settings->keyPath();
  hive = settings->hive();
  return true;
}

ZTResult DOdivLibrary::createSocketProvider(int32_t contextId, int32_t kind, const std::vector<ZTString>& hosts,
                                            const std::vector<int32_t>& ports,
                                            std::shared_ptr<JSocketProviderBase>& out) {
  out.reset();
  const auto context = getContext(contextId, false);
  if (kind < ServiceId::eJediSocketProvider || kind > ServiceId::eFfoSocketProvider) return ZTError::eNotImplemented;
  const auto creator = context ? std::dynamic_pointer_cast<JSocketProviderCreator>(context->getService(kind)) : nullptr;
  if (!creator) return ZTError::eNotImplemented;
  return creator->create(hosts, ports, out);
}

ZTResult DOdivLibrary::findConnectionProvider(int32_t selector, const ZTString& host, const std::vector<int32_t>& ports,
                                              std::shared_ptr<JFailOverSocketProviderBase>& out) {
  out.reset();
  std::shared_ptr<JSocketProviderBase> made;
  const ZTResult r = createSocketProvider(selector, ServiceId::eJediSocketProvider, {host}, ports, made);
  if (r.isError()) return r;
  out = std::dynamic_pointer_cast<JFailOverSocketProviderBase>(made);
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotImplemented);
}

void DOdivLibrary::getWpadState(int32_t contextId, bool& used, bool& found) {
  used = found = false;
  const auto context = getContext(contextId, false);
  const auto config = context ? context->config() : nullptr;
  if (!config || !config->proxySources().wpad()) return;
  const std::pair<bool, uint32_t> state = config->proxySources().wpad()->state();
  used = state.first;
  found = state.second != 0;
}

ZTString DOdivLibrary::getConnectionInfo() { return JCdaStats::instance().text(); }

void DOdivLibrary::dumpSpecs(int32_t contextId, bool masked, std::vector<DOdivSpecDumpEntry>& sink) {
  sink.clear();
  const auto context = getContext(contextId, false);
  const auto cache = context ? context->specCache() : nullptr;
  if (!cache) return;
  for (int32_t protocol = 0; protocol <= 2; ++protocol) {
    DOdivSpecDumpEntry entry;
    entry.protocol = protocol;
    if (!cache->getSpec(protocol, entry.method, entry.proxyAddress, entry.proxyPort)) continue;
    if (masked) {
      if (entry.proxyAddress) entry.proxyAddress ^= kSpecDumpAddressMask;
      if (entry.proxyPort) entry.proxyPort = static_cast<uint16_t>(entry.proxyPort ^ kSpecDumpPortMask);
    }
    sink.push_back(entry);
  }
}

void DOdivLibrary::setUserLoggedOn(bool loggedOn) {
  const auto lib = library();
  if (!lib) return;
  std::vector<std::shared_ptr<DOdivContext>> contexts;
  {
    std::lock_guard<std::mutex> lock(lib->mutex_);
    for (const auto& [id, context] : lib->contexts_) contexts.push_back(context);
  }
  for (const auto& context : contexts) {
    const auto snapshot = std::dynamic_pointer_cast<JStartableService>(context->getService(ServiceId::eProxySnapshot));
    if (!snapshot) continue;
    if (loggedOn)
      snapshot->start();
    else
      snapshot->stop();
  }
}

}  // namespace comm::dodiv
