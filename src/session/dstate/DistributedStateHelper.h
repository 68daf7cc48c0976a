// DistributedStateHelper: the view graph of one element type and its processing engine. The
// local input (collection 0) holds the participant's own elements; collection 4 composes the
// sources that are no servers into output 4 (composer B), which a tie feeds into collection 1;
// collection 1 composes the servers and that tie into output 1 (composer A), the aggregate the
// session reads. Sources are other participants' state channels, outputs publish on the local
// participant's own channels. Agent thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "comm/logging/LogTag.h"
#include "session/dstate/ChannelElement.h"
#include "session/dstate/PacketMappers.h"
#include "session/dstate/StateEvents.h"
#include "session/dstate/ViewCollection.h"
#include "session/dstate/ViewMappers.h"
#include "session/dstate/ViewProcessingEngine.h"
#include "session/dstate/ViewProcessingStats.h"
#include "session/base/EventMgr.h"

namespace comm::session::mcast::dstate {

// What a state helper needs of its endpoint session: the local participant, the channel service
// of the session's routing, its event manager, scheduler and connection manager.
class IStateSessionCore {
 public:
  virtual ~IStateSessionCore() = default;
  virtual int64_t sessionId() const = 0;
  // 0 until the join has given the local participant its id.
  virtual int32_t participantId() const = 0;
  virtual int32_t entityType() const = 0;
  // The packet format version the endpoint writes.
  virtual uint16_t getVersion() const = 0;
  virtual std::shared_ptr<IStateChannelService> channelService() = 0;
  virtual IEventMgr* eventMgr() = 0;
  // A target that wakes the session scheduler for the next quantum.
  virtual notify::AbstractNet<int64_t>::Target createNotifyTarget() = 0;
  virtual ZTResult subscribeChannel(const ChannelElement& channel) = 0;
  // Sets the channel up without advertising it.
  virtual ZTResult activateChannel(const ChannelElement& channel) = 0;
  virtual ZTResult unblockChannel(const types::ChannelUUId& channel) = 0;
};

// 2021 for a number that is no system channel; else the channel element that describes the
// state channel: 995 mode 5 with list2 {1, 2}; others mode 1 with list1 {1} (900 to 910) or {1, 2}.
ZTResult buildInfrastructureChannel(const types::ChannelUUId& channel, ChannelElement& out);

namespace CollectionIndex {
inline constexpr int32_t eLocal = 0;
inline constexpr int32_t eAggregate = 1;
inline constexpr int32_t eEndpoints = 4;
}  // namespace CollectionIndex

template <class E>
class DistributedStateHelper : public IMCEventListener {
 public:
  using Key = typename E::Key;
  using Collection = ComposedViewCollection<E>;
  using Input = ComposedViewInput<E>;
  using Output = ComposedViewOutput<E>;

  DistributedStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats,
                         std::shared_ptr<logging::deprecated::MCLogTag> logTag,
                         std::shared_ptr<logging::deprecated::MCLogTag> outputTag);
  ~DistributedStateHelper() override;
  DistributedStateHelper(const DistributedStateHelper&) = delete;
  DistributedStateHelper& operator=(const DistributedStateHelper&) = delete;

  // Builds the graph; 2004 when an object cannot be made (what was made stays).
  ZTResult init(std::shared_ptr<ComposedViewComposer<E>> composerA, std::shared_ptr<ComposedViewComposer<E>> composerB);
  // Follows the participant's state channel: servers (kind 1) into collection 1, others into 4.
  // 2000, nothing else, for a participant already followed.
  ZTResult registerSource(int32_t sourceKind, const types::ChannelUUId& channel, int32_t level,
                          std::shared_ptr<IViewFilter<E>> filter = nullptr);
  ZTResult unregisterSource(int32_t participantId);
  // 2009 for a channel number already published.
  ZTResult registerOutput(const std::shared_ptr<Output>& output, int32_t channelNumber, int32_t level,
                          uint32_t elementLimit);
  ZTResult activate();
  // 2008 for a number not registered.
  ZTResult activateOutput(int32_t channelNumber);
  ZTResult processViews() { return engine_.process(); }
  void handleEvents(const EventList& events) override;

  // 2008 when the local view lacks the key.
  ZTResult findLocal(const Key& key, std::shared_ptr<E>& out) const;
  // A copy is stored; 2004 out of memory, the view's code when the key is held.
  ZTResult insertLocal(const E& element, std::shared_ptr<E>* stored = nullptr);
  // After the element of the key was changed in place.
  void touchLocal(const Key& key);
  void removeLocal(const Key& key);
  void addInput(int32_t index, const std::shared_ptr<Input>& input);
  void removeInput(int32_t index, const std::shared_ptr<Input>& input);
  // Into the collection whose index is the output's id.
  void addOutput(const std::shared_ptr<Output>& output);
  void addOutputMapper(const std::shared_ptr<Output>& output,
                       const std::shared_ptr<ComposedViewOutputMapper<E>>& mapper) {
    output->addMapper(mapper);
  }

  const std::shared_ptr<LocalViewInput<E>>& localInput() const { return localInput_; }
  const std::shared_ptr<Output>& aggregateOutput() const { return output1_; }
  const std::shared_ptr<Output>& endpointsOutput() const { return output4_; }
  std::shared_ptr<Collection> collection(int32_t index) const;
  bool isActivated() const { return activated_; }
  ViewProcessingEngine& engine() { return engine_; }
  IStateSessionCore* core() const { return core_; }

 private:
  struct Slot {
    std::shared_ptr<Collection> collection;
    std::map<int32_t, std::shared_ptr<Input>> inputs;  // by source participant id
  };
  struct Published {
    std::shared_ptr<Output> output;
    std::shared_ptr<PacketOutputMapper<E>> mapper;
  };
  ZTResult addCollection(int32_t index);
  ZTResult makeTie();

  IStateSessionCore* core_;
  std::shared_ptr<DStateStats> stats_;
  std::shared_ptr<logging::deprecated::MCLogTag> logTag_;
  std::shared_ptr<logging::deprecated::MCLogTag> outputTag_;
  ViewProcessingEngine engine_;
  std::map<int32_t, Slot> slots_;
  std::map<int32_t, Published> published_;
  std::map<int32_t, std::shared_ptr<Input>> filtered_;
  std::shared_ptr<LocalViewInput<E>> localInput_;
  std::shared_ptr<Output> output1_;
  std::shared_ptr<Output> output4_;
  bool activated_ = false;
  bool listening_ = false;
};

}  // namespace comm::session::mcast::dstate

#include "session/dstate/DistributedStateHelperImpl.h"
