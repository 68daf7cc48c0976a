#include "automation/agent/QBNAgentIpcAdapter.h"

#include <map>
#include <new>
#include <vector>

#include "automation/agent/QBNAgentKeys.h"
#include "ipc/core/RpcAuthentication.h"
#include "ipc/core/RpcProxyLiveManager.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace {

// -1, 0 or 1; an absent field before a present one.
template <class T>
int compareOptional(bool hasA, T a, bool hasB, T b) {
  if (hasA != hasB) return hasA ? 1 : -1;
  if (!hasA || a == b) return 0;
  return a < b ? -1 : 1;
}

// The entry points other processes registered through an adapter of this process, by addressee.
class RetainedEntryPoints final : public IRpcProxyLiveManager {
 public:
  static RetainedEntryPoints& instance() {
    static RetainedEntryPoints* retained = [] {
      CRpcProxyLiveManagers& managers = CRpcProxyLiveManagers::instance();
      ZTGuard<ZTMutex> guard(&managers.managersMutex());
      static RetainedEntryPoints object;
      managers.addManager(&object);
      return &object;
    }();
    if (CRpcProxyLiveManagers::exists()) CRpcProxyLiveManagers::instance().addManager(retained);
    return *retained;
  }

  RetainedEntryPoints() : mapMutex_(u"CRpcProxyLiveManager::_mapMutex") {}
  ~RetainedEntryPoints() override {
    clear();
    if (CRpcProxyLiveManagers::exists()) CRpcProxyLiveManagers::instance().removeManager(this);
  }

  // An addressee already present keeps its earlier entry point.
  void add(const Addressee& addressee, const std::shared_ptr<IQBNApplicationEntryPoint>& entryPoint) {
    ZTGuard<ZTMutex> guard(&mapMutex_);
    map_.emplace(addressee, entryPoint);
  }
  ZTResult remove(const Addressee& addressee) {
    std::shared_ptr<IQBNApplicationEntryPoint> taken;  // let go after the mutex
    ZTGuard<ZTMutex> guard(&mapMutex_);
    const auto at = map_.find(addressee);
    if (at == map_.end()) return ztErrorAt(ZTCCLError::eNotRetained, ZT_HERE);
    taken = std::move(at->second);
    map_.erase(at);
    return ZTError::eNoError;
  }
  void proxyDied(const IRemotable* proxy) override {
    std::vector<std::shared_ptr<IQBNApplicationEntryPoint>> taken;
    ZTGuard<ZTMutex> guard(&mapMutex_);
    for (auto at = map_.begin(); at != map_.end();) {
      if (at->second.get() == proxy) {
        taken.push_back(std::move(at->second));
        at = map_.erase(at);
      } else {
        ++at;
      }
    }
  }
  void clear() override {
    Map taken;
    {
      ZTGuard<ZTMutex> guard(&mapMutex_);
      taken.swap(map_);
    }
    if (!taken.empty()) {
      ztLog(ZTLogLevel::eError, nullptr, u"QELCrypto",
            u"CRpcProxyLiveManager::clear - There are proxy objects! It should be empty.");
    }
  }
  size_t size() {
    ZTGuard<ZTMutex> guard(&mapMutex_);
    return map_.size();
  }

 private:
  using Map = std::map<Addressee, std::shared_ptr<IQBNApplicationEntryPoint>, QBNAddresseeLess>;
  ZTMutex mapMutex_;
  Map map_;
};

// The agent as other processes reach it: the implementation's answers, the signature and the
// retained entry points of this side. It stands for the implementation under the same ids.
class ServedAgent final : public IQBNAgent {
 public:
  explicit ServedAgent(std::shared_ptr<IQBNAgent> agent) : agent_(std::move(agent)) {}

  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  int32_t getObjectId() override { return agent_->getObjectId(); }
  int32_t getProcessId() override { return agent_->getProcessId(); }
  pal::IUnknown* cloneIpcPointer() override { return nullptr; }

  ZTResult sendCommand(const Addressee& addressee, const QBNCommand& command, std::string& response) override {
    return here(agent_->sendCommand(addressee, command, response));
  }
  ZTResult sendCommand(const QBNCommand& command, std::string& response) override {
    return here(agent_->sendCommand(command, response));
  }
  ZTResult getPostResponse(const QBNAsyncCookie& cookie, std::string& response) override {
    return here(agent_->getPostResponse(cookie, response));
  }
  ZTResult clearAllConfigurations() override { return here(agent_->clearAllConfigurations()); }
  ZTResult saveConfigurations() override { return here(agent_->saveConfigurations()); }
  ZTResult getConfiguration(const Addressee& addressee, std::string& configuration) override {
    return here(agent_->getConfiguration(addressee, configuration));
  }
  ZTResult setConfiguration(const Addressee& addressee, const QBNConfiguration& configuration) override {
    return here(agent_->setConfiguration(addressee, configuration));
  }
  ZTResult waitForEvent(const Addressee& addressee, const QBNEvents& events, std::string& result) override {
    return here(agent_->waitForEvent(addressee, events, result));
  }
  ZTResult waitForEvent(const QBNEvents& events, std::string& result) override {
    return here(agent_->waitForEvent(events, result));
  }
  ZTResult registerApplicationEntryPoint(const Addressee& addressee,
                                         const std::shared_ptr<IQBNApplicationEntryPoint>& entryPoint) override {
    const ZTResult r = agent_->registerApplicationEntryPoint(addressee, entryPoint);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    RetainedEntryPoints::instance().add(addressee, entryPoint);
    return r;
  }
  ZTResult unregisterApplicationEntryPoint(const Addressee& addressee) override {
    const ZTResult r = agent_->unregisterApplicationEntryPoint(addressee);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    const ZTResult removed = RetainedEntryPoints::instance().remove(addressee);
    return removed.isError() ? ztResultAt(removed, ZT_HERE) : r;
  }
  ZTResult stopDelegator(int32_t value) override { return here(agent_->stopDelegator(value)); }

  // Only a challenge is signed: a key that signs whatever it is handed would sign for anyone.
  ZTResult rpcSign(const ZTMemBlockPtr& data, ZTMemBlockPtr& signature) override {
    signature = std::make_shared<ZTMemBlock>();
    if (!data || data->size() != kQBNChallengeSize) {
      return ztErrorAt(ZTError::eBadParameter, u"Only a challenge of 80 bytes is signed", ZT_HERE);
    }
    std::shared_ptr<IKey> key;
    ZTResult r = qbnAgentPrivateKey(key);
    if (!r.isError()) {
      ZTMemReader reader(data.get());
      ZTMemWriter writer(signature);
      r = RpcAuthentication::sign(key, reader, writer);
    }
    return here(r);
  }

 private:
  static ZTResult here(const ZTResult& r) { return r.isError() ? ztResultAt(r, ZT_HERE) : r; }

  std::shared_ptr<IQBNAgent> agent_;
};

}  // namespace

bool QBNAddresseeLess::operator()(const Addressee& a, const Addressee& b) const {
  if (a.application() != b.application()) return a.application() < b.application();
  if (a.module() != b.module()) return a.module() < b.module();
  const int order[] = {
      compareOptional(a.has_implementationid(), a.implementationid(), b.has_implementationid(), b.implementationid()),
      compareOptional(a.has_instanceid(), a.instanceid(), b.has_instanceid(), b.instanceid()),
      compareOptional(a.has_sessionid(), a.sessionid(), b.has_sessionid(), b.sessionid()),
      compareOptional(a.has_objectid(), a.objectid(), b.has_objectid(), b.objectid()),
      compareOptional(a.has_layer(), static_cast<int32_t>(a.layer()), b.has_layer(), static_cast<int32_t>(b.layer())),
      compareOptional(a.has_sublayerid(), a.sublayerid(), b.has_sublayerid(), b.sublayerid())};
  for (const int o : order) {
    if (o != 0) return o < 0;
  }
  return false;
}

ZTResult QBNAgentIpcAdapter::serve(const std::shared_ptr<IQBNAgent>& agent, std::shared_ptr<IQBNAgent>& served) {
  served.reset();
  if (!agent) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  served = std::make_shared<ServedAgent>(agent);
  return ZTError::eNoError;
}

ZTResult QBNAgentIpcAdapter::createInstance(const std::shared_ptr<IQBNAgent>& agent, pal::IUnknown** out) {
  std::shared_ptr<IQBNAgent> served;
  ZTResult r = serve(agent, served);
  if (!r.isError()) r = CIpcAdapter<QBNAgentIpc>::createInstance(out, served);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

size_t QBNAgentIpcAdapter::retainedEntryPoints() { return RetainedEntryPoints::instance().size(); }
