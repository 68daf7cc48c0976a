// The composers of the command, session, participant and server state. VersionedComposer keeps
// the newest version of an element whoever sent it; the aggregate composers merge the state
// records of every source (each field only in its own direction) and count, without acting on
// it, every source whose view of an element's identity differs from the aggregate's.
//
// Composition never deletes: when no input holds a key, its composed element stays.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "comm/logging/CommLog.h"
#include "comm/logging/LogTag.h"
#include "session/dstate/StateElements.h"
#include "session/dstate/ViewComposer.h"
#include "session/dstate/ViewProcessingStats.h"

namespace comm::session::mcast::dstate {

using ComposerTag = std::shared_ptr<logging::deprecated::MCLogTag>;

// E: an element with a VersionedElement base, assignable field by field.
template <class E>
class VersionedComposer : public ComposedViewComposer<E> {
 public:
  VersionedComposer(ComposerTag logTag, bool avoidPreferred)
      : ComposedViewComposer<E>(avoidPreferred), logTag_(std::move(logTag)) {}
  ZTResult compose(const VersionList<E>& list, std::shared_ptr<E>& current, bool& changed) override {
    changed = false;
    const E* newest = current.get();
    for (const VersionEntry<E>& entry : list)
      if (entry.element && (!newest || entry.element->version().isNewer(newest->version())))
        newest = entry.element.get();
    const size_t best = this->bestEntry(list);
    if (this->skipBest(best < list.size() ? &list[best].input->source() : nullptr)) return ZTError::eNoError;
    changed = !current || newest->version().isNewer(current->version());
    if (!changed) return ZTError::eNoError;
    if (current) {
      *current = *newest;
      return ZTError::eNoError;
    }
    current.reset(new (std::nothrow) E(*newest));
    return current ? ZTError::eNoError : ZTError::eNoMemory;
  }

 private:
  ComposerTag logTag_;
};

// The counter lives in the statistics block; a null block counts into the composer itself.
class AggregateComposerBase {
 protected:
  AggregateComposerBase(std::shared_ptr<DStateStats> stats, ComposerTag logTag)
      : stats_(std::move(stats)), logTag_(std::move(logTag)) {}
  void countInconsistency() { ++(stats_ ? stats_->composer.aggregate : ownCount_); }
  const ComposerTag& logTag() const { return logTag_; }

 private:
  std::shared_ptr<DStateStats> stats_;
  ComposerTag logTag_;
  uint32_t ownCount_ = 0;
};

class AggregateParticipantComposer : public ComposedViewComposer<ParticipantElement>, AggregateComposerBase {
 public:
  AggregateParticipantComposer(int32_t localId, std::shared_ptr<DStateStats> stats, ComposerTag logTag,
                               bool avoidPreferred)
      : ComposedViewComposer(avoidPreferred),
        AggregateComposerBase(std::move(stats), std::move(logTag)),
        localId_(localId) {}
  ZTResult compose(const VersionList<ParticipantElement>& list, std::shared_ptr<ParticipantElement>& current,
                   bool& changed) override;

 private:
  int32_t localId_;
};

class AggregateMCSComposer : public ComposedViewComposer<MCSElement>, AggregateComposerBase {
 public:
  AggregateMCSComposer(int32_t localId, std::shared_ptr<DStateStats> stats, ComposerTag logTag, bool avoidPreferred)
      : ComposedViewComposer(avoidPreferred),
        AggregateComposerBase(std::move(stats), std::move(logTag)),
        localId_(localId) {}
  ZTResult compose(const VersionList<MCSElement>& list, std::shared_ptr<MCSElement>& current, bool& changed) override;

 private:
  int32_t localId_;
};

class AggregateSessionComposer : public ComposedViewComposer<SessionElement>, AggregateComposerBase {
 public:
  AggregateSessionComposer(std::shared_ptr<DStateStats> stats, ComposerTag logTag, bool avoidPreferred)
      : ComposedViewComposer(avoidPreferred), AggregateComposerBase(std::move(stats), std::move(logTag)) {}
  ZTResult compose(const VersionList<SessionElement>& list, std::shared_ptr<SessionElement>& current,
                   bool& changed) override;
};

}  // namespace comm::session::mcast::dstate
