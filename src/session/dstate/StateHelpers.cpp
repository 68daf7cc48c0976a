#include "session/dstate/StateHelpers.h"

#include <new>

namespace comm::session::mcast::dstate {

namespace {

constexpr int32_t kReadLevel = 2;
constexpr int32_t kLocalLevel = 1;
constexpr int32_t kLocalChannel = 943;

std::shared_ptr<logging::deprecated::MCLogTag> helperTag(IStateSessionCore* core, const char16_t* prefix,
                                                         const char16_t* end) {
  ZTString text(prefix);
  text += end;
  const logging::SessionTag tag(core ? core->sessionId() : 0, text.c_str());
  return std::make_shared<logging::deprecated::MCLogTag>(tag.text());
}

}  // namespace

ZTResult buildInfrastructureChannel(const types::ChannelUUId& channel, ChannelElement& out) {
  const int32_t number = channel.channel;
  if (!isSystemChannel(number)) return ZTError::ePreconditionFailed;
  if (number == WellKnownChannel::eHeartbeat) {
    const IdSet groups{1, 2};
    out = ChannelElement(channel, 5, nullptr, &groups);
    return ZTError::eNoError;
  }
  const IdSet groups = number >= 900 && number <= 910 ? IdSet{1} : IdSet{1, 2};
  out = ChannelElement(channel, 1, &groups, nullptr);
  return ZTError::eNoError;
}

template <class E, class Ev>
TypedStateHelper<E, Ev>::TypedStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats,
                                          const char16_t* prefix, int32_t channelNumber)
    : core_(core),
      stats_(stats ? std::move(stats) : std::make_shared<DStateStats>()),
      opTag_(helperTag(core, prefix, u"::")),
      outTag_(helperTag(core, prefix, u"/")),
      helper_(core, stats_, opTag_, outTag_),
      channelNumber_(channelNumber) {}

template <class E, class Ev>
ZTResult TypedStateHelper<E, Ev>::failed(const ZTResult& result, const char16_t* text) const {
  if (result.isError()) logging::logResult(result, ZTLogLevel::eError, *opTag_, u"%s", text);
  return result;
}

template <class E, class Ev>
ZTResult TypedStateHelper<E, Ev>::failed(const ZTResult& result, const char16_t* format, int32_t id) const {
  if (result.isError()) logging::logResult(result, ZTLogLevel::eError, *opTag_, format, id);
  return result;
}

template <class E, class Ev>
ZTResult TypedStateHelper<E, Ev>::init() {
  const char16_t* text = u"init: failed to initialize state helper";
  std::shared_ptr<ComposedViewComposer<E>> a = makeComposer();
  std::shared_ptr<ComposedViewComposer<E>> b = makeComposer();
  if (!a || !b) return failed(ZTError::eNoMemory, text);
  ZTResult r = helper_.init(std::move(a), std::move(b));
  if (r.isError()) return failed(r, text);
  std::shared_ptr<EventOutputMapper<E, Ev>> events;
  r = EventOutputMapper<E, Ev>::create(outTag_, core_->eventMgr(), CollectionIndex::eAggregate, events);
  if (r.isError()) return failed(r, text);
  helper_.addOutputMapper(helper_.aggregateOutput(), events);
  return ZTError::eNoError;
}

template <class E, class Ev>
ZTResult TypedStateHelper<E, Ev>::processViews() {
  return failed(helper_.processViews(), u"processViews: error processing state helper");
}

template <class E, class Ev>
ZTResult TypedStateHelper<E, Ev>::registerSource(int32_t participantId, int32_t sourceKind,
                                                 std::shared_ptr<IViewFilter<E>> filter) {
  const ZTResult r = helper_.registerSource(sourceKind, {participantId, channelNumber_}, kReadLevel, std::move(filter));
  return failed(r, u"registerSource: error for pid %d", participantId);
}

template <class E, class Ev>
ZTResult TypedStateHelper<E, Ev>::unregisterSource(int32_t participantId) {
  return failed(helper_.unregisterSource(participantId), u"unregisterSource: error for pid %d", participantId);
}

template <class E, class Ev>
std::shared_ptr<ComposedView<E>> TypedStateHelper<E, Ev>::getView(int32_t) const {
  const auto& output = const_cast<DistributedStateHelper<E>&>(helper_).aggregateOutput();
  return output ? output->view() : nullptr;
}

template class TypedStateHelper<CommandElement, CommandEvent>;
template class TypedStateHelper<SessionElement, SessionEvent>;
template class TypedStateHelper<MCSElement, MCSEvent>;
template class TypedStateHelper<ParticipantElement, ParticipantEvent>;

CommandStateHelper::CommandStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats)
    : TypedStateHelper(core, std::move(stats), u"CommandStateHelper",
                       WellKnownChannel::eFromServer + StateKind::eCommands) {}

std::shared_ptr<ComposedViewComposer<CommandElement>> CommandStateHelper::makeComposer() {
  return std::make_shared<VersionedComposer<CommandElement>>(outTag_, true);
}

SessionStateHelper::SessionStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats)
    : TypedStateHelper(core, std::move(stats), u"SessionStateHelper",
                       WellKnownChannel::eFromServer + StateKind::eSessions) {}

std::shared_ptr<ComposedViewComposer<SessionElement>> SessionStateHelper::makeComposer() {
  return std::make_shared<AggregateSessionComposer>(stats_, outTag_, true);
}

MCSStateHelper::MCSStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats)
    : TypedStateHelper(core, std::move(stats), u"MCSStateHelper", WellKnownChannel::eFromServer + StateKind::eServers) {
}

std::shared_ptr<ComposedViewComposer<MCSElement>> MCSStateHelper::makeComposer() {
  return std::make_shared<AggregateMCSComposer>(core_->participantId(), stats_, outTag_, true);
}

ParticipantStateHelper::ParticipantStateHelper(IStateSessionCore* core, std::shared_ptr<DStateStats> stats)
    : TypedStateHelper(core, std::move(stats), u"ParticipantStateHelper",
                       WellKnownChannel::eFromServer + StateKind::eParticipants) {}

std::shared_ptr<ComposedViewComposer<ParticipantElement>> ParticipantStateHelper::makeComposer() {
  return std::make_shared<AggregateParticipantComposer>(core_->participantId(), stats_, outTag_, true);
}

ZTResult ParticipantStateHelper::activate() {
  return failed(helper_.activate(), u"activate: failed to activate state helper");
}

ZTResult ParticipantStateHelper::prepareLocalElement(int32_t participantId, std::shared_ptr<ParticipantElement>& out) {
  if (!helper_.findLocal(participantId, out).isError()) return ZTError::eNoError;
  const std::shared_ptr<ComposedView<ParticipantElement>> aggregate = getView();
  const std::shared_ptr<ParticipantElement> composed = aggregate ? aggregate->find(participantId) : nullptr;
  const char16_t* text = u"prepareLocalElement: failed to add participant %d";
  if (!composed) return failed(ZTError::eNotFound, text, participantId);
  return failed(helper_.insertLocal(ParticipantElement(participantId, composed->participantType), &out), text,
                participantId);
}

ZTResult ParticipantStateHelper::initLocalView() {
  if (localOutput_) return ZTError::eNoError;
  const char16_t* text = u"initLocalView: failed to initialize local view";
  const auto& local = helper_.localInput();
  if (!local) return failed(ZTError::eNotInitialized, text);
  std::shared_ptr<DirectViewOutput<ParticipantElement>> output(
      new (std::nothrow) DirectViewOutput<ParticipantElement>(CollectionIndex::eLocal, local->visibleView()));
  if (!output) return failed(ZTError::eNoMemory, text);
  helper_.addOutput(output);
  const ZTResult registered = helper_.registerOutput(output, kLocalChannel, kLocalLevel, 1);
  if (registered.isError()) {
    // Dropped again, so the next call retries rather than answering 2000 for nothing published.
    helper_.collection(CollectionIndex::eLocal)->removeOutput(*output);
    return failed(registered, text);
  }
  localOutput_ = output;
  return failed(core_->unblockChannel({core_->participantId(), kLocalChannel}), text);
}

template <class Setter>
ZTResult ParticipantStateHelper::change(int32_t participantId, Setter setter) {
  std::shared_ptr<ParticipantElement> element;
  const ZTResult prepared = prepareLocalElement(participantId, element);
  if (prepared.isError()) return prepared;
  const ZTResult r = setter(element->state);
  if (r.isError()) return ZTError::eBadParameter;
  helper_.touchLocal(participantId);
  return ZTError::eNoError;
}

ZTResult ParticipantStateHelper::registerLocal(int32_t participantId, int32_t value, uint32_t mark) {
  return change(participantId, [value, mark](ParticipantStateRecord& state) {
    const ZTResult r = state.setPhase(2);
    if (r.isError()) return r;
    state.setRegisteredValue(value);
    state.setHighMark(mark);
    return ZTResult(ZTError::eNoError);
  });
}

ZTResult ParticipantStateHelper::setDismissed(int32_t participantId) {
  return change(participantId, [](ParticipantStateRecord& state) { return state.setDismissed(1); });
}

ZTResult ParticipantStateHelper::setRole(int32_t participantId, int32_t role) {
  return change(participantId, [role](ParticipantStateRecord& state) { return state.setRole(role); });
}

ZTResult ParticipantStateHelper::setAuthority(int32_t participantId, int32_t authority) {
  return change(participantId, [authority](ParticipantStateRecord& state) { return state.setAuthority(authority); });
}

ZTResult ParticipantStateHelper::addFlags(int32_t participantId, uint32_t bits) {
  return change(participantId, [bits](ParticipantStateRecord& state) { return state.setFlags(state.flags | bits); });
}

}  // namespace comm::session::mcast::dstate
