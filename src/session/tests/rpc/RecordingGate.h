// An agent gate for rpc adaptor tests: every call succeeds; posted requests are counted and
// posted responses kept.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "session/rpc/RpcAdaptors.h"

namespace rpcsessiontest {

namespace sr = comm::session::rpc;

struct RecordingGate : sr::IAgentGate {
  int64_t getSessionId() override { return 1; }
  int32_t getNeighborStatus(int32_t, int32_t) override { return 0; }
  ZTResult associateNeighbor(const std::shared_ptr<sr::NeighborAdaptor>&) override { return ZTError::eNoError; }
  ZTResult associateService(const std::shared_ptr<sr::ServiceAdaptor>&) override { return ZTError::eNoError; }
  ZTResult dissociateNeighbor(int32_t) override { return ZTError::eNoError; }
  ZTResult dissociateClient(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult dissociateService(int32_t) override { return ZTError::eNoError; }
  ZTResult connect(int32_t) override { return ZTError::eNoError; }
  ZTResult disconnect(int32_t) override { return ZTError::eNoError; }
  ZTResult idle(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult postRequest(const std::shared_ptr<sr::ClientAdaptor>&, const std::shared_ptr<sr::RpcCallRequest>&) override {
    ++posted;
    return ZTError::eNoError;
  }
  ZTResult cancelRequest(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult postResponse(const std::shared_ptr<sr::RpcCallResponse>& response, const sr::RequestRef&) override {
    responses.push_back(response);
    return ZTError::eNoError;
  }
  std::atomic<int> posted{0};
  std::vector<std::shared_ptr<sr::RpcCallResponse>> responses;
};

}  // namespace rpcsessiontest
