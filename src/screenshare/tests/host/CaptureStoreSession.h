// A session for the capture thread's tests and benchmarks: the fake net's packet store behind the
// batch calls, and the interactions it was told of.
#pragma once

#include <vector>

#include "screenshare/tests/channels/FakeChannelSession.h"

namespace capturehost {

class StoreSession : public channeltest::FakeSession {
 public:
  explicit StoreSession(channeltest::FakeNet& net) : FakeSession(net, 7) {}
  ZTResult createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& ids) override {
    ids.clear();
    for (const auto& block : data) {
      int32_t id = 0;
      ZTResult r = createPacket(block, id);
      if (r.isError()) return r;
      ids.push_back(id);
    }
    created += static_cast<int32_t>(data.size());
    return ZTError::eNoError;
  }
  ZTResult destroyPackets(const comm::mcapi::IdSet& ids) override {
    for (int32_t id : ids) destroyPacket(id);
    return ZTError::eNoError;
  }
  ZTResult notifyValidInteraction(const ZTString& interaction) override {
    interactions.push_back(interaction);
    return ZTError::eNoError;
  }
  int32_t created = 0;
  std::vector<ZTString> interactions;
};

}  // namespace capturehost
