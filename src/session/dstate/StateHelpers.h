// The state helpers of commands, the session record, participants and servers: each runs one
// DistributedStateHelper with its composers, reads every server's state channel of its type
// (920 to 923) at level 2 and raises its type's events from the aggregate. The participant
// helper also lets the endpoint change participant elements in its local view and publishes that
// view on the participant's own channel 943 at level 1, one element per packet.
#pragma once

#include <cstdint>
#include <memory>

#include "session/dstate/CommandElement.h"
#include "session/dstate/Composers.h"
#include "session/dstate/DistributedStateHelper.h"
#include "session/dstate/StateElements.h"
#include "session/dstate/StateEvents.h"

namespace comm::session::mcast::dstate {

template <class E, class Ev>
class TypedStateHelper {
 public:
  virtual ~TypedStateHelper() = default;
  TypedStateHelper(const TypedStateHelper&) = delete;
  TypedStateHelper& operator=(const TypedStateHelper&) = delete;

  ZTResult init();
  ZTResult processViews();
  ZTResult registerSource(int32_t participantId, int32_t sourceKind, std::shared_ptr<IViewFilter<E>> filter = nullptr);
  ZTResult unregisterSource(int32_t participantId);
  // The aggregate, whatever the index.
  std::shared_ptr<ComposedView<E>> getView(int32_t index = 0) const;
  DistributedStateHelper<E>& helper() { return helper_; }

 protected:
  // prefix: the class name; the operation tag ends in "::", the output tag in "/".
  TypedStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats, const char16_t* prefix,
                   int32_t channelNumber);
  virtual std::shared_ptr<ComposedViewComposer<E>> makeComposer() = 0;
  ZTResult failed(const ZTResult& result, const char16_t* text) const;
  ZTResult failed(const ZTResult& result, const char16_t* format, int32_t id) const;

  IStateSessionCore* core_;
  std::shared_ptr<DStateStats> stats_;
  std::shared_ptr<logging::deprecated::MCLogTag> opTag_;
  std::shared_ptr<logging::deprecated::MCLogTag> outTag_;
  DistributedStateHelper<E> helper_;
  int32_t channelNumber_;
};

class CommandStateHelper : public TypedStateHelper<CommandElement, CommandEvent> {
 public:
  CommandStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats);

 protected:
  std::shared_ptr<ComposedViewComposer<CommandElement>> makeComposer() override;
};

class SessionStateHelper : public TypedStateHelper<SessionElement, SessionEvent> {
 public:
  SessionStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats);

 protected:
  std::shared_ptr<ComposedViewComposer<SessionElement>> makeComposer() override;
};

class MCSStateHelper : public TypedStateHelper<MCSElement, MCSEvent> {
 public:
  MCSStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats);

 protected:
  std::shared_ptr<ComposedViewComposer<MCSElement>> makeComposer() override;
};

class ParticipantStateHelper : public TypedStateHelper<ParticipantElement, ParticipantEvent> {
 public:
  ParticipantStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats);

  ZTResult activate();
  // The local element of the participant, made from its aggregate element when absent (2008
  // without one).
  ZTResult prepareLocalElement(int32_t participantId, std::shared_ptr<ParticipantElement>& out);
  // Once: publishes the local view on 943; later calls answer 2000.
  ZTResult initLocalView();
  // phase 2 (2005 when refused), then registeredValue and highMark, refusals ignored.
  ZTResult registerLocal(int32_t participantId, int32_t value, uint32_t mark);
  ZTResult setDismissed(int32_t participantId);
  ZTResult setRole(int32_t participantId, int32_t role);
  ZTResult setAuthority(int32_t participantId, int32_t authority);
  ZTResult addFlags(int32_t participantId, uint32_t bits);
  const std::shared_ptr<DirectViewOutput<ParticipantElement>>& localOutput() const { return localOutput_; }

 protected:
  std::shared_ptr<ComposedViewComposer<ParticipantElement>> makeComposer() override;

 private:
  template <class Setter>
  ZTResult change(int32_t participantId, Setter setter);

  std::shared_ptr<DirectViewOutput<ParticipantElement>> localOutput_;
};

}  // namespace comm::session::mcast::dstate
