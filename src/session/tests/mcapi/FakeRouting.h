// A routing side for channel and adaptor tests: records pushed carriers, hands out queued
// routing events per channel and answers delivery flags from a table.
#pragma once

#include <map>
#include <vector>

#include "session/mcapi/ChannelAdaptors.h"

namespace comm::mcapi::fakes {

using routing::mcast::RoutingEvent;

// Differs from the author 2002 used for remote epochs, so own and received packets stay apart in a
// store.
inline constexpr int32_t kOwn = 1001;

class FakeRouting : public adapt::IChannelRouting {
 public:
  int32_t ownParticipantId() const override { return kOwn; }
  // Records the carrier before answering, even when pushResult is an error.
  ZTResult sendEpoch(const EpochCarrier& carrier) override {
    sent.push_back(carrier);
    return pushResult;
  }
  // Hands over everything queued for the channel and empties the queue, so an epoch is delivered
  // once. A call that finds nothing still counts as a pull.
  ZTResult receive(const types::ChannelUUId& channel, std::vector<RoutingEvent>& out) override {
    ++pulls;
    auto& pending = incoming[channel];
    out.insert(out.end(), pending.begin(), pending.end());
    pending.clear();
    return ZTError::eNoError;
  }
  ZTResult forgetHanded(const types::ChannelUUId& channel) override {
    forgotten.push_back(channel);
    return ZTError::eNoError;
  }
  // A test must enter the flags of each channel it uses; for others the answer is eNotFound and
  // out stays as it was.
  ZTResult deliveryFlags(const types::ChannelUUId& channel, DeliveryFlags& out) override {
    auto at = flags.find(channel);
    if (at == flags.end()) return ZTError::eNotFound;
    out = at->second;
    return ZTError::eNoError;
  }
  ZTResult notify() override {
    ++notified;
    return ZTError::eNoError;
  }
  // A fixed time keeps the results independent of the clock.
  int64_t nowMs() override { return 5000; }

  std::vector<EpochCarrier> sent;
  ZTResult pushResult = ZTError::eNoError;
  std::map<types::ChannelUUId, std::vector<RoutingEvent>> incoming;
  std::map<types::ChannelUUId, DeliveryFlags> flags;
  std::vector<types::ChannelUUId> forgotten;
  int pulls = 0;
  int notified = 0;
};

}  // namespace comm::mcapi::fakes
