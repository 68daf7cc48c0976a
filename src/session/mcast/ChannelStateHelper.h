// The replicated channel state of an endpoint: the servers' channel records (their state channel
// 925, level 3) composed into one definitive record per channel, and the local view that holds
// the channels this participant advertises. The local records are never published themselves;
// they reach the servers through the point-to-point records of each link.
//
// The aggregate's first record of a channel stands: later differing records of other sources are
// only counted as consistency errors and logged. Agent thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "session/dstate/Composers.h"
#include "session/dstate/DistributedStateHelper.h"

namespace comm::session::mcast {

// Channel id, mode and both lists (two absent lists are equal).
bool sameChannel(const ChannelElement& a, const ChannelElement& b);
// The key of the channel's element in every channel view.
inline int64_t channelElementKey(const types::ChannelUUId& channel) {
  return ChannelElement(channel, 1, nullptr, nullptr).getKey();
}

namespace dstate {

class AggregateChannelComposer : public ComposedViewComposer<ChannelElement>, AggregateComposerBase {
 public:
  AggregateChannelComposer(bool avoidPreferred, ComposerTag logTag, std::shared_ptr<DStateStats> stats)
      : ComposedViewComposer(avoidPreferred), AggregateComposerBase(std::move(stats), std::move(logTag)) {}
  ZTResult compose(const VersionList<ChannelElement>& list, std::shared_ptr<ChannelElement>& current,
                   bool& changed) override;
};

}  // namespace dstate

class ChannelStateHelper {
 public:
  using View = dstate::ComposedView<ChannelElement>;
  using Listener = dstate::IComposedViewListener<ChannelElement>;

  ChannelStateHelper(dstate::IStateSessionCore* core, std::shared_ptr<dstate::DStateStats> stats);
  ~ChannelStateHelper();
  ChannelStateHelper(const ChannelStateHelper&) = delete;
  ChannelStateHelper& operator=(const ChannelStateHelper&) = delete;

  ZTResult init();
  ZTResult activate();
  ZTResult processViews();
  ZTResult registerSource(int32_t participantId, int32_t sourceKind);
  ZTResult unregisterSource(int32_t participantId);
  // The listener must outlive this helper or be unregistered first.
  ZTResult registerListener(Listener* listener);
  void unregisterListener(Listener* listener);

  bool hasChannel(const types::ChannelUUId& channel) const;
  std::shared_ptr<ChannelElement> getChannel(const types::ChannelUUId& channel) const;
  bool hasLocalChannel(const types::ChannelUUId& channel) const;
  // The local element, copied from the aggregate into the local view when absent; 2008 when
  // neither holds the channel.
  ZTResult prepareLocalElement(const types::ChannelUUId& channel, std::shared_ptr<ChannelElement>& out);
  // 2009 when the local view (after prepareLocalElement) already holds the channel.
  ZTResult addLocalElement(const ChannelElement& element);

  // Empty before init.
  std::shared_ptr<View> aggregateView() const;
  std::shared_ptr<View> localView() const;
  const std::shared_ptr<dstate::DStateStats>& stats() const { return stats_; }
  dstate::DistributedStateHelper<ChannelElement>& helper() { return helper_; }

 private:
  ZTResult failed(const ZTResult& result, const char16_t* text) const;

  dstate::IStateSessionCore* core_;
  std::shared_ptr<dstate::DStateStats> stats_;
  std::shared_ptr<logging::deprecated::MCLogTag> opTag_;
  std::shared_ptr<logging::deprecated::MCLogTag> outTag_;
  dstate::DistributedStateHelper<ChannelElement> helper_;
  std::map<Listener*, std::shared_ptr<dstate::ListenerOutputMapper<ChannelElement>>> listeners_;
};

}  // namespace comm::session::mcast
