// A broker behind a fake RPC manager client: records every request as sent and answers each
// method from a script, for the broker client's tests that need no gateway.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/session/rpc/RpcManagerIpc.h"
#include "launcher/broker/CConnectionManager.h"
#include "runtime/containers/ZTContainer.h"

namespace launchertest {

struct BrokerRequest {
  std::u16string service;
  std::u16string method;
  ZTContainer params;
  int32_t timeoutMs = 0;
  int32_t option1 = 0;
  int32_t option2 = 0;
  bool binary = false;
};

class FakeBroker final : public IRpcManager {
 public:
  // Fills the reply (container or bytes) and answers the status.
  using Answer = std::function<ZTResult(const ZTContainer& params, ZTContainer& reply, ZTMemBlock& bytes)>;

  void on(const char16_t* method, Answer answer) { answers_[method] = std::move(answer); }
  std::vector<BrokerRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult configure(const ZTString& ips, const ZTString& ports, const ZTString& dns, int32_t, int32_t timeoutMs,
                     bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    configured.push_back(std::u16string(ips.c_str()) + u"|" + ports.c_str() + u"|" + dns.c_str() + u"|" +
                         ZTString(timeoutMs, 10).c_str());
    return configureResult;
  }
  std::vector<std::u16string> configured;
  ZTResult configureResult{ZTError::eNoError};
  ZTResult getRpcNeighbor(std::shared_ptr<comm::rpcapi::IRpcNeighbor>&) override { return ZTError::eNotFound; }
  ZTResult shutdown() override {
    ++shutdowns;
    return ZTError::eNoError;
  }
  std::atomic<int> shutdowns{0};
  ZTResult doRpc(int32_t, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 const ZTMemBlockPtr&, int32_t timeoutMs, int32_t option1, int32_t option2, ZTContainer& result,
                 ZTMemBlockPtr& binaryResult) override {
    binaryResult = std::make_shared<ZTMemBlock>();
    return answer(true, service, method, params, timeoutMs, option1, option2, result, *binaryResult);
  }
  ZTResult doRpc(int32_t, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 int32_t timeoutMs, int32_t option1, int32_t option2, ZTContainer& result,
                 ZTMemBlockPtr&) override {
    ZTMemBlock unused;
    return answer(false, service, method, params, timeoutMs, option1, option2, result, unused);
  }
  ZTResult getCurrentStatus(int32_t& status) override {
    status = 4;
    return ZTError::eNoError;
  }
  ZTResult getStableStatus(int32_t& status) override { return getCurrentStatus(status); }
  ZTResult newRdlContext(int32_t, bool, const ZTString&) override { return ZTError::eNoError; }
  ZTResult deleteRdlContext(int32_t) override { return ZTError::eNoError; }
  ZTResult setRdlContextSuffix(int32_t, const ZTString&) override { return ZTError::eNoError; }

 private:
  ZTResult answer(bool binary, const ZTString& service, const ZTString& method, const ZTContainer& params,
                  int32_t timeoutMs, int32_t option1, int32_t option2, ZTContainer& reply, ZTMemBlock& bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back({service.c_str(), method.c_str(), params, timeoutMs, option1, option2, binary});
    }
    auto it = answers_.find(method.c_str());
    if (it == answers_.end()) return ZTError::eNoError;
    return it->second(params, reply, bytes);
  }

  std::mutex mutex_;
  std::vector<BrokerRequest> requests_;
  std::map<std::u16string, Answer> answers_;
};

// Installs a fake broker as the process's RPC manager client for as long as it lives.
struct FakeBrokerScope {
  std::shared_ptr<FakeBroker> broker = std::make_shared<FakeBroker>();
  FakeBrokerScope() { CConnectionManager::setRpcManager(broker); }
  ~FakeBrokerScope() { CConnectionManager::setRpcManager(nullptr); }
};

}  // namespace launchertest
