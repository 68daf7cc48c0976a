// The bodies of DistributedStateHelper (included by its header only).
#pragma once

#include <new>

namespace comm::session::mcast::dstate {

// The members are initialised in declaration order, so stats_ and logTag_ are ready when engine_
// is built from them; moving engine_ above them in the class would hand it pointers that are not
// yet constructed. A null statistics block is replaced by a new one, so the mappers made by this
// helper can rely on having one.
template <class E>
DistributedStateHelper<E>::DistributedStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats,
                                                  std::shared_ptr<logging::deprecated::MCLogTag> logTag,
                                                  std::shared_ptr<logging::deprecated::MCLogTag> outputTag)
    : core_(core),
      stats_(stats ? std::move(stats) : std::make_shared<DStateStats>()),
      logTag_(std::move(logTag)),
      outputTag_(std::move(outputTag)),
      engine_(stats_, logTag_) {}

template <class E>
DistributedStateHelper<E>::~DistributedStateHelper() {
  // init() gave the event manager a bare pointer to this object, so it has to be taken back here,
  // but only if it was given. core_ is not owned and must outlive the helper.
  if (listening_ && core_ && core_->eventMgr()) core_->eventMgr()->removeListener(this);
}

template <class E>
std::shared_ptr<ComposedViewCollection<E>> DistributedStateHelper<E>::collection(int32_t index) const {
  // find() is used instead of slots_[index], which would create an empty slot for an unknown index
  // and so defeat the missing-slot tests elsewhere.
  auto at = slots_.find(index);
  return at == slots_.end() ? nullptr : at->second.collection;
}

template <class E>
ZTResult DistributedStateHelper<E>::addCollection(int32_t index) {
  std::shared_ptr<Collection> made(new (std::nothrow) Collection());
  if (!made) return ZTError::eNoMemory;
  slots_[index].collection = made;
  engine_.add(made);
  return ZTError::eNoError;
}

template <class E>
ZTResult DistributedStateHelper<E>::init(std::shared_ptr<ComposedViewComposer<E>> composerA,
                                         std::shared_ptr<ComposedViewComposer<E>> composerB) {
  if (!core_) return ZTError::eNotInitialized;
  // The order of the steps matters. addInput() and addOutput() silently do nothing when their slot
  // does not exist, so each collection is made first, and makeTie() needs both output4_ and the
  // slot of collection 1. Collection 4 is also registered with the engine ahead of collection 1,
  // which reads its result through the tie.
  if (addCollection(CollectionIndex::eLocal).isError()) return ZTError::eNoMemory;
  localInput_.reset(new (std::nothrow) LocalViewInput<E>(core_->participantId(), core_->entityType()));
  if (!localInput_) return ZTError::eNoMemory;
  addInput(CollectionIndex::eLocal, localInput_);
  if (addCollection(CollectionIndex::eEndpoints).isError()) return ZTError::eNoMemory;
  output4_.reset(new (std::nothrow) Output(CollectionIndex::eEndpoints, std::move(composerB)));
  if (!output4_) return ZTError::eNoMemory;
  addOutput(output4_);
  if (addCollection(CollectionIndex::eAggregate).isError()) return ZTError::eNoMemory;
  output1_.reset(new (std::nothrow) Output(CollectionIndex::eAggregate, std::move(composerA)));
  if (!output1_) return ZTError::eNoMemory;
  addOutput(output1_);
  if (makeTie().isError()) return ZTError::eNoMemory;
  const auto target = core_->createNotifyTarget();
  if (!target) return ZTError::eNoMemory;
  // Through this forward, work marked on the engine's net reaches the session scheduler; without
  // it a change would wait until something else happened to call processViews().
  engine_.net().addForward(target);
  if (IEventMgr* events = core_->eventMgr()) {
    events->addListener(this, EventType::ePacketVersion);
    listening_ = true;
  }
  return ZTError::eNoError;
}

template <class E>
ZTResult DistributedStateHelper<E>::makeTie() {
  // The two halves belong together: the mapper is attached to output 4, and the input built on its
  // inputMapper() is what collection 1 reads.
  std::shared_ptr<TiedOutputMapper<E>> tie(new (std::nothrow) TiedOutputMapper<E>(outputTag_));
  if (!tie) return ZTError::eNoMemory;
  output4_->addMapper(tie);
  std::shared_ptr<Input> tied(new (std::nothrow) ManagedViewInput<E>(0, 0, tie->inputMapper()));
  if (!tied) return ZTError::eNoMemory;
  tied->setPreferred(1);
  // The tied input goes straight into the collection and not through addInput(). It therefore has
  // no entry in the slot's map by participant, and unregisterSource() cannot remove it by mistake.
  slots_[CollectionIndex::eAggregate].collection->addInput(tied);
  return ZTError::eNoError;
}

template <class E>
void DistributedStateHelper<E>::addInput(int32_t index, const std::shared_ptr<Input>& input) {
  auto at = slots_.find(index);
  if (at == slots_.end() || !input) return;
  at->second.collection->addInput(input);
  // registerSource() looks in this map for duplicates and unregisterSource() finds the input to
  // remove here, so it has to follow each change of the collection's source inputs.
  at->second.inputs[input->source().participantId] = input;
}

template <class E>
void DistributedStateHelper<E>::removeInput(int32_t index, const std::shared_ptr<Input>& input) {
  auto at = slots_.find(index);
  if (at == slots_.end() || !input) return;
  at->second.collection->removeInput(*input);
  at->second.inputs.erase(input->source().participantId);
}

template <class E>
void DistributedStateHelper<E>::addOutput(const std::shared_ptr<Output>& output) {
  auto at = slots_.find(output->id());
  if (at == slots_.end()) return;
  at->second.collection->addOutput(output);
  // Done after addOutput(), so that the new output is already present when the collection's
  // existing keys are touched.
  at->second.collection->touchAll();
}

template <class E>
ZTResult DistributedStateHelper<E>::registerSource(int32_t sourceKind, const types::ChannelUUId& channel, int32_t level,
                                                   std::shared_ptr<IViewFilter<E>> filter) {
  const int32_t index = sourceKind == EntityType::eMcs ? CollectionIndex::eAggregate : CollectionIndex::eEndpoints;
  auto slot = slots_.find(index);
  if (slot == slots_.end()) return ZTError::eNotInitialized;
  // Tested before anything is subscribed, so a repeated call has no side effect. Only the
  // collection chosen by the source kind is searched.
  if (slot->second.inputs.count(channel.author) != 0) return ZTError::eNoError;
  ChannelElement element;
  // The session subscribes the channel first, then the mapper ties the arrivals to its net, and
  // only then does the input enter the collection. An error at any step returns before addInput(),
  // so a slot never gains an input whose subscription failed.
  ZTResult r = buildInfrastructureChannel(channel, element);
  if (!r.isError()) r = core_->subscribeChannel(element);
  if (r.isError()) return r;
  std::shared_ptr<PacketInputMapper<E>> mapper(
      new (std::nothrow) PacketInputMapper<E>(core_->channelService(), stats_, channel, level, outputTag_));
  if (!mapper) return ZTError::eNoMemory;
  r = mapper->subscribe();
  if (r.isError()) return r;
  std::shared_ptr<Input> input(new (std::nothrow) ManagedViewInput<E>(channel.author, sourceKind, mapper, filter));
  if (!input) return ZTError::eNoMemory;
  addInput(index, input);
  if (filter) filtered_[channel.author] = input;
  return ZTError::eNoError;
}

template <class E>
ZTResult DistributedStateHelper<E>::unregisterSource(int32_t participantId) {
  filtered_.erase(participantId);
  // The source kind is not passed in, so both collections are searched, and a participant found in
  // both is removed from both. An unknown participant is no error.
  for (int32_t index : {CollectionIndex::eEndpoints, CollectionIndex::eAggregate}) {
    auto slot = slots_.find(index);
    if (slot == slots_.end()) continue;
    auto input = slot->second.inputs.find(participantId);
    if (input == slot->second.inputs.end()) continue;
    // This copy keeps the input alive through removeInput(), which erases the very map entry that
    // input->second lives in.
    const std::shared_ptr<Input> held = input->second;
    removeInput(index, held);
  }
  return ZTError::eNoError;
}

template <class E>
ZTResult DistributedStateHelper<E>::registerOutput(const std::shared_ptr<Output>& output, int32_t channelNumber,
                                                   int32_t level, uint32_t elementLimit) {
  if (!output) return ZTError::eNullPointer;
  if (published_.count(channelNumber) != 0) return ZTError::eExists;
  // The author is the participant id at the moment of the call, so outputs are to be registered
  // once the join has supplied that id. The version is likewise read once; later changes arrive
  // through handleEvents().
  const types::ChannelUUId channel{core_->participantId(), channelNumber};
  const PacketConfig config{level, core_->getVersion(), elementLimit};
  std::shared_ptr<PacketOutputMapper<E>> mapper(
      new (std::nothrow) PacketOutputMapper<E>(core_->channelService(), stats_, channel, config, outputTag_));
  if (!mapper) return ZTError::eNoMemory;
  published_[channelNumber] = Published{output, mapper};
  // The entry has to be stored by now, because activateOutput() looks the number up in published_.
  // Before activate() the output just waits; afterwards it goes live at once.
  return activated_ ? activateOutput(channelNumber) : ZTResult(ZTError::eNoError);
}

template <class E>
ZTResult DistributedStateHelper<E>::activateOutput(int32_t channelNumber) {
  auto at = published_.find(channelNumber);
  if (at == published_.end()) return ZTError::eNotFound;
  ChannelElement element;
  ZTResult r = buildInfrastructureChannel({core_->participantId(), channelNumber}, element);
  if (!r.isError()) r = core_->activateChannel(element);
  if (r.isError()) return r;
  // The mapper is attached only after the channel has been activated, so nothing is pushed to a
  // channel whose setup failed.
  addOutputMapper(at->second.output, at->second.mapper);
  return ZTError::eNoError;
}

template <class E>
ZTResult DistributedStateHelper<E>::activate() {
  activated_ = true;
  ZTResult first = ZTError::eNoError;
  for (const auto& entry : published_) {
    const ZTResult r = activateOutput(entry.first);
    // One failure does not stop the others. With outputs 901, 902 and 903 and an error at 902,
    // output 903 is still activated and the code of 902 is returned.
    if (r.isError() && !first.isError()) first = r;
  }
  return first;
}

template <class E>
void DistributedStateHelper<E>::handleEvents(const EventList& events) {
  for (const auto& event : events) {
    if (event && event->type() == EventType::ePacketVersion) {
      const uint16_t version = static_cast<const PacketVersionEvent&>(*event).version();
      // Mappers that wait for activation get the version too, so they start with the right one.
      for (const auto& entry : published_) entry.second.mapper->setVersion(version);
    } else if (event && logTag_) {
      logging::logLevel(ZTLogLevel::eWarning, *logTag_, u"handleEvents: received an unregistered event of type %d",
                        event->type());
    }
  }
}

template <class E>
ZTResult DistributedStateHelper<E>::findLocal(const Key& key, std::shared_ptr<E>& out) const {
  // On success the caller shares the element held by the view, not a copy. Whoever changes it must
  // call touchLocal() afterwards, since nothing here notices the change by itself.
  out = localInput_ ? localInput_->sourceView()->find(key) : nullptr;
  return out ? ZTError::eNoError : ZTError::eNotFound;
}

template <class E>
ZTResult DistributedStateHelper<E>::insertLocal(const E& element, std::shared_ptr<E>* stored) {
  if (!localInput_) return ZTError::eNotInitialized;
  std::shared_ptr<E> copy(new (std::nothrow) E(element));
  if (!copy) return ZTError::eNoMemory;
  // When the view refuses the element, *stored keeps its old value and no key is marked.
  const ZTResult r = localInput_->sourceView()->insert(copy);
  if (r.isError()) return r;
  if (stored) *stored = copy;
  touchLocal(copy->getKey());
  return ZTError::eNoError;
}

template <class E>
void DistributedStateHelper<E>::touchLocal(const Key& key) {
  if (!localInput_) return;
  localInput_->markKey(key);
}

template <class E>
void DistributedStateHelper<E>::removeLocal(const Key& key) {
  if (!localInput_) return;
  localInput_->sourceView()->erase(key);
  // The key is marked even though its element is gone; the mark is how the processing learns of
  // the removal.
  localInput_->markKey(key);
}

}  // namespace comm::session::mcast::dstate
