// StateTable: one element type of the stand-in's replicated state. The stand-in's own records
// (what it knows of the session, of itself, of each participant it admitted) sit in one input;
// either they are published as they are, or they are merged with what every endpoint publishes of
// the type and the merge is published, as a server's aggregate is.
//
// One thread; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "comm/logging/LogTag.h"
#include "session/dstate/DistributedStateHelper.h"

namespace standin {

namespace dstate = comm::session::mcast::dstate;

inline std::shared_ptr<comm::logging::deprecated::MCLogTag> standinTag(int64_t sessionId, const char16_t* prefix) {
  const comm::logging::SessionTag tag(sessionId, prefix);
  return std::make_shared<comm::logging::deprecated::MCLogTag>(tag.text());
}

template <class E>
class StateTable {
 public:
  using Key = typename E::Key;

  StateTable(dstate::IStateSessionCore& core, const char16_t* prefix)
      : core_(core),
        helper_(&core, nullptr, standinTag(core.sessionId(), prefix), standinTag(core.sessionId(), prefix)) {}
  StateTable(const StateTable&) = delete;
  StateTable& operator=(const StateTable&) = delete;

  // The stand-in's records published alone on its channel `number`.
  ZTResult initOwn(int32_t number, int32_t level, uint32_t perPacket) {
    // Nothing is composed: no endpoint feeds this type.
    ZTResult result = helper_.init(nullptr, nullptr);
    if (result.isError()) return result;
    own_ = helper_.localInput();
    std::shared_ptr<dstate::DirectViewOutput<E>> output(
        new (std::nothrow) dstate::DirectViewOutput<E>(dstate::CollectionIndex::eLocal, own_->visibleView()));
    if (!output) return ZTError::eNoMemory;
    helper_.addOutput(output);
    result = helper_.registerOutput(output, number, level, perPacket);
    return result.isError() ? result : helper_.activate();
  }

  // The stand-in's records merged with the endpoints' channel of the type; the merge published on
  // its channel `number`. `merge` composes the endpoints, `aggregate` them with the own records.
  ZTResult initMerged(std::shared_ptr<dstate::ComposedViewComposer<E>> aggregate,
                      std::shared_ptr<dstate::ComposedViewComposer<E>> merge, int32_t number, int32_t level,
                      uint32_t perPacket) {
    ZTResult result = helper_.init(aggregate, merge);
    if (result.isError()) return result;
    own_.reset(new (std::nothrow) dstate::LocalViewInput<E>(core_.participantId(), core_.entityType()));
    if (!own_) return ZTError::eNoMemory;
    helper_.addInput(dstate::CollectionIndex::eAggregate, own_);
    result = helper_.registerOutput(helper_.aggregateOutput(), number, level, perPacket);
    return result.isError() ? result : helper_.activate();
  }

  // An endpoint's channel of the type, read at `level`.
  ZTResult follow(int32_t participant, int32_t number, int32_t level,
                  std::shared_ptr<dstate::IViewFilter<E>> filter = nullptr) {
    return helper_.registerSource(5, {participant, number}, level, std::move(filter));
  }
  ZTResult unfollow(int32_t participant) { return helper_.unregisterSource(participant); }

  // The own record of the key (null when absent).
  std::shared_ptr<E> own(const Key& key) const { return own_ ? own_->sourceView()->find(key) : nullptr; }
  // A copy replaces the own record of its key.
  ZTResult put(const E& element) {
    if (!own_) return ZTError::eNotInitialized;
    std::shared_ptr<E> copy(new (std::nothrow) E(element));
    if (!copy) return ZTError::eNoMemory;
    own_->sourceView()->erase(copy->getKey());
    const ZTResult result = own_->sourceView()->insert(copy);
    if (!result.isError()) own_->markKey(copy->getKey());
    return result;
  }
  // After an own record was changed in place.
  void touch(const Key& key) {
    if (own_) own_->markKey(key);
  }
  ZTResult process() { return helper_.processViews(); }
  // What goes out: the merge, or the own records.
  std::shared_ptr<dstate::ComposedView<E>> published() const {
    const auto& merged = helper_.aggregateOutput();
    if (own_ && own_ != helper_.localInput()) return merged ? merged->view() : nullptr;
    return own_ ? own_->sourceView() : nullptr;
  }

 private:
  dstate::IStateSessionCore& core_;
  dstate::DistributedStateHelper<E> helper_;
  std::shared_ptr<dstate::ComposedViewInput<E>> own_;
};

}  // namespace standin
