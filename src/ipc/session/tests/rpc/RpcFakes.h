// Fakes of the comm process's rpc objects for the binding tests: they record what arrives and
// answer as the test sets them up. The client's invoke loops a request through the handler of
// its neighbour's service when there is one, so a request crosses to the handler's process and
// its response crosses back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ipc/session/rpc/RpcManagerIpc.h"

namespace rpctest {

using namespace comm::rpcapi;

class FakeService final : public CRemotableObject<IRpcService> {
 public:
  ZTResult getName(ZTString& name) override {
    name = u"svc";
    return ZTError::eNoError;
  }
  ZTResult getNeighborId(int32_t& id) override {
    id = -7;
    return ZTError::eNoError;
  }
  ZTResult getState(int32_t& state) override {
    state = 1;
    return ZTError::eNoError;
  }
  ZTResult registerListener(const std::shared_ptr<IServiceEventListener>& listener) override {
    if (!listener) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(listeners_, [&](const auto& w) { return w.expired() || w.lock() == listener; });
    listeners_.push_back(listener);
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IServiceEventListener>& listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(listeners_, [&](const auto& w) { return w.expired() || w.lock() == listener; });
    return ZTError::eNoError;
  }

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<IServiceEventListener>> listeners_;
};

class FakeNeighbor;

class FakeClient final : public CRemotableObject<IRpcClient> {
 public:
  FakeClient(int32_t id, std::weak_ptr<FakeNeighbor> neighbor) : id_(id), neighbor_(std::move(neighbor)) {}
  ZTResult getId(int32_t& id) override {
    id = id_;
    return ZTError::eNoError;
  }
  ZTResult getNeighborId(int32_t& id) override {
    id = 4;
    return ZTError::eNoError;
  }
  ZTResult getState(int32_t& state) override {
    state = 1;
    return ZTError::eNoError;
  }
  // Procedure "wait": until cancel (2028) or the request's time-out (2024); otherwise the
  // neighbour's handler answers, or without one an error response with the request's body.
  ZTResult invoke(const std::shared_ptr<RpcRequest>& request, std::shared_ptr<RpcResponse>& response) override;
  ZTResult cancel() override {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    condition_.notify_all();
    return ZTError::eNoError;
  }

 private:
  int32_t id_;
  std::weak_ptr<FakeNeighbor> neighbor_;
  std::mutex mutex_;
  std::condition_variable condition_;
  bool cancelled_ = false;
};

class FakeNeighbor final : public CRemotableObject<IRpcNeighbor>, public std::enable_shared_from_this<FakeNeighbor> {
 public:
  ZTResult getId(int32_t& id) override {
    id = 4;
    return ZTError::eNoError;
  }
  ZTResult getState(int32_t& state) override {
    state = 2;
    return ZTError::eNoError;
  }
  ZTResult getCurrentStatus(int32_t& status) override {
    status = 1;
    return ZTError::eNoError;
  }
  ZTResult getStableStatus(int32_t& status) override {
    status = 3;
    return ZTError::eNoError;
  }
  // Tells every listener of status 2 with a reason whose message holds percent signs.
  ZTResult connect() override {
    std::vector<std::shared_ptr<IConnectionListener>> live;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& w : listeners_)
        if (auto l = w.lock()) live.push_back(l);
    }
    for (const auto& l : live) l->handleConnectionStatus(4, 2, ZTResult(3, ZTError::eTimeout, u"100%% %%s done"));
    return ZTError::eNoError;
  }
  ZTResult disconnect() override { return ZTError::eNoError; }
  ZTResult numClients(int32_t& count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    count = static_cast<int32_t>(clients_.size());
    return ZTError::eNoError;
  }
  ZTResult getClient(int32_t clientId, std::shared_ptr<IRpcClient>& client) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = clients_.find(clientId);
    if (found == clients_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    client = found->second;
    return ZTError::eNoError;
  }
  ZTResult createClient(std::shared_ptr<IRpcClient>& client) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t id = static_cast<int32_t>(clients_.size()) + 1;
    auto made = std::make_shared<FakeClient>(id, weak_from_this());
    clients_[id] = made;
    client = made;
    return ZTError::eNoError;
  }
  ZTResult removeClient(int32_t clientId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return clients_.erase(clientId) ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  ZTResult hasService() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return service_ ? ZTStatus::eYes : ZTStatus::eNo;
  }
  ZTResult getService(std::shared_ptr<IRpcService>& service) override {
    std::lock_guard<std::mutex> lock(mutex_);
    service = service_;
    return service_ ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  ZTResult createService(const std::shared_ptr<IServiceHandler>& handler, std::shared_ptr<IRpcService>& service) override {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = handler;
    emptyHandler = !handler;
    service_ = std::make_shared<FakeService>();
    service = service_;
    return ZTError::eNoError;
  }
  ZTResult removeService() override {
    std::lock_guard<std::mutex> lock(mutex_);
    service_.reset();
    handler_.reset();
    return ZTError::eNoError;
  }
  ZTResult registerListener(const std::shared_ptr<IConnectionListener>& listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.push_back(listener);
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IConnectionListener>& listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto before = listeners_.size();
    std::erase_if(listeners_, [&](const auto& w) { return w.expired() || w.lock() == listener; });
    return before != listeners_.size() ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  std::shared_ptr<IServiceHandler> handler() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handler_;
  }
  std::atomic<bool> emptyHandler{false};

 private:
  std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<FakeClient>> clients_;
  std::shared_ptr<FakeService> service_;
  std::shared_ptr<IServiceHandler> handler_;
  std::vector<std::weak_ptr<IConnectionListener>> listeners_;
};

inline ZTResult FakeClient::invoke(const std::shared_ptr<RpcRequest>& request, std::shared_ptr<RpcResponse>& response) {
  if (!request) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (std::u16string_view(request->procedure().c_str()) == u"wait") {
    std::unique_lock<std::mutex> lock(mutex_);
    cancelled_ = false;
    const bool ended = condition_.wait_for(lock, std::chrono::seconds(request->timeout()), [this] { return cancelled_; });
    return ended ? ZTResult(ZTError::eUserCanceled) : ZTResult(ZTError::eTimeout);
  }
  const auto neighbor = neighbor_.lock();
  if (const auto handler = neighbor ? neighbor->handler() : nullptr) return handler->handleRequest(request, response);
  response = std::make_shared<RpcResponse>(
      RpcResponse::fromResult(ZTResult(ZTError::eBadParameter, u"no handler"), request->body(), request->binary()));
  return ZTResult(ZTError::eBadParameter, u"refused %s", request->procedure().c_str());
}

// The RPC manager: records the form of each doRpc and answers `answer`, with "reply" = 1 (or a
// member the archive cannot write) and the binary result "ab" filled in whatever it answers.
class FakeRpcManager final : public IRpcManager {
 public:
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult configure(const ZTString& ips, const ZTString&, const ZTString&, int32_t mode, int32_t timeoutMs,
                     bool force) override {
    return ZTResult(ZTError::eNoError, u"%s|%d|%d|%d", ips.c_str(), mode, timeoutMs, force ? 1 : 0);
  }
  ZTResult getRpcNeighbor(std::shared_ptr<IRpcNeighbor>& neighbor) override {
    neighbor = neighbor_;
    return ZTError::eNoError;
  }
  ZTResult shutdown() override { return ZTError::eNoError; }
  ZTResult doRpc(int32_t context, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 const ZTMemBlockPtr& binary, int32_t timeoutMs, int32_t option1, int32_t option2, ZTContainer& result,
                 ZTMemBlockPtr& binaryResult) override {
    return reply(true, context, service, method, params, binary, timeoutMs, option1, option2, result, binaryResult);
  }
  ZTResult doRpc(int32_t context, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 int32_t timeoutMs, int32_t option1, int32_t option2, ZTContainer& result,
                 ZTMemBlockPtr& binaryResult) override {
    return reply(false, context, service, method, params, nullptr, timeoutMs, option1, option2, result, binaryResult);
  }
  ZTResult getCurrentStatus(int32_t& status) override {
    status = -5;
    return ZTError::eNoError;
  }
  ZTResult getStableStatus(int32_t& status) override {
    status = 4;
    return ZTError::eNoError;
  }
  ZTResult newRdlContext(int32_t context, bool persistent, const ZTString& suffix) override {
    return ZTResult(ZTError::eNoError, u"new %d %d %s", context, persistent ? 1 : 0, suffix.c_str());
  }
  ZTResult deleteRdlContext(int32_t context) override { return ZTResult(ZTError::eNotFound, u"no %d", context); }
  ZTResult setRdlContextSuffix(int32_t context, const ZTString& suffix) override {
    return ZTResult(ZTError::eNoError, u"suffix %d %s", context, suffix.c_str());
  }

  std::shared_ptr<FakeNeighbor> neighbor_ = std::make_shared<FakeNeighbor>();

 private:
  // The method "fail" answers 7001; "unwritable" fills a member the archive refuses.
  ZTResult reply(bool withBinary, int32_t context, const ZTString& service, const ZTString& method,
                 const ZTContainer& params, const ZTMemBlockPtr& binary, int32_t timeoutMs, int32_t option1,
                 int32_t option2, ZTContainer& result, ZTMemBlockPtr& binaryResult) {
    const std::u16string m = method.c_str();
    result.setInt32(m.find(u"unwritable") != std::u16string::npos ? u"a<b" : u"reply", 1);
    int32_t in = 0;
    params.getInt32(u"in", in);
    result.setInt32(u"in", in);
    binaryResult = std::make_shared<ZTMemBlock>();
    binaryResult->assign("ab", 2);
    const ZTString text = ZTString::formatFromString(u"%s|%d|%s|%s|%d|%d|%d|%u", withBinary ? u"binary" : u"plain",
                                                     context, service.c_str(), method.c_str(), timeoutMs, option1,
                                                     option2, binary ? binary->size() : 0u);
    if (m.rfind(u"fail", 0) == 0) return ZTResult(7001, u"broker said no: %s", text.c_str());
    return ZTResult(ZTError::eNoError, u"%s", text.c_str());
  }
};

}  // namespace rpctest
