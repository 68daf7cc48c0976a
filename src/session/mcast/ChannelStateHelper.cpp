/*
 * Wraps a distributed state helper for channel records: registered sources feed it, processViews
 * runs it, and AggregateChannelComposer decides which record stands for a channel. Lookups by
 * channel read the aggregate view, while the local calls read or fill the local view, copying from
 * the aggregate when the channel is already known there. init has to come first, since listeners
 * cannot be registered without the aggregate output. The wrappers around the state helper log its
 * errors and hand them back unchanged.
 */
#include "session/mcast/ChannelStateHelper.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast {

namespace {

constexpr int32_t kChannelStateNumber = WellKnownChannel::eFromServer + StateKind::eChannels;
constexpr int32_t kChannelReadLevel = 3;

std::shared_ptr<logging::deprecated::MCLogTag> channelStateTag(dstate::IStateSessionCore* core, const char16_t* text) {
  const logging::SessionTag tag(core ? core->sessionId() : 0, text);
  return std::make_shared<logging::deprecated::MCLogTag>(tag.text());
}

// A null list and an empty one count as equal, so null matches {} but differs from {3}. The sets
// are compared only when both hold ids, which keeps the dereference below away from null.
bool sameList(const std::shared_ptr<IdSet>& a, const std::shared_ptr<IdSet>& b) {
  const bool emptyA = !a || a->empty();
  const bool emptyB = !b || b->empty();
  if (emptyA || emptyB) return emptyA == emptyB;
  return *a == *b;
}

}  // namespace

bool sameChannel(const ChannelElement& a, const ChannelElement& b) {
  return a.author == b.author && a.channelNumber == b.channelNumber && a.mode == b.mode && sameList(a.list1, b.list1) &&
         sameList(a.list2, b.list2);
}

namespace dstate {

// current is the record composed so far, or null. With current at mode 2 and participant 7 sending
// mode 3, the loop counts one inconsistency, current keeps mode 2 and changed stays false.
ZTResult AggregateChannelComposer::compose(const VersionList<ChannelElement>& list,
                                           std::shared_ptr<ChannelElement>& current, bool& changed) {
  changed = false;
  for (const auto& entry : list) {
    const ChannelElement* e = entry.element.get();
    if (!e) continue;
    const ViewSource& source = entry.input->source();
    // Sources with a non-zero preferred value may differ without being counted. The check needs a
    // current record, so a first compose with two differing entries counts nothing.
    if (current && source.preferred == 0 && !sameChannel(*e, *current)) {
      countInconsistency();
      if (logTag())
        logging::logLevel(ZTLogLevel::eWarning, *logTag(),
                          u"compose: aggregate consistency error for channel [%d:%d], author=%d", e->author,
                          e->channelNumber, source.participantId);
    }
  }
  const size_t best = bestEntry(list);
  // Placed after the loop so that differences are counted even when current is kept. skipBest gets
  // null when the index lies past the list.
  if (skipBest(best < list.size() ? &list[best].input->source() : nullptr) || current) return ZTError::eNoError;
  // The first definitive record stands; later ones only count as inconsistencies above.
  current.reset(new (std::nothrow) ChannelElement(*list[best].element));
  if (!current) return ZTError::eNoMemory;
  changed = true;
  return ZTError::eNoError;
}

}  // namespace dstate

// The stats and tags are passed on to helper_, so they must stay declared before it in the class:
// members are built in declaration order.
ChannelStateHelper::ChannelStateHelper(dstate::IStateSessionCore* core, std::shared_ptr<dstate::DStateStats> stats)
    : core_(core),
      stats_(stats ? std::move(stats) : std::make_shared<dstate::DStateStats>()),
      opTag_(channelStateTag(core, u"ChannelStateHelper::")),
      outTag_(channelStateTag(core, u"ChannelStateHelper/")),
      helper_(core, stats_, opTag_, outTag_) {}

// Detaches the mappers while helper_ still exists, because members are destroyed only after this
// body.
ChannelStateHelper::~ChannelStateHelper() {
  const auto& output = helper_.aggregateOutput();
  if (output)
    for (const auto& entry : listeners_) output->removeMapper(*entry.second);
}

ZTResult ChannelStateHelper::failed(const ZTResult& result, const char16_t* text) const {
  if (result.isError()) logging::logResult(result, ZTLogLevel::eError, *opTag_, u"%s", text);
  return result;
}

ZTResult ChannelStateHelper::init() {
  const char16_t* text = u"init: failed to initialize state helper";
  std::shared_ptr<dstate::AggregateChannelComposer> composer(
      new (std::nothrow) dstate::AggregateChannelComposer(true, outTag_, stats_));
  if (!composer) return failed(ZTError::eNoMemory, text);
  return failed(helper_.init(composer, composer), text);
}

ZTResult ChannelStateHelper::activate() {
  return failed(helper_.activate(), u"activate: failed to activate state helper");
}

ZTResult ChannelStateHelper::processViews() {
  return failed(helper_.processViews(), u"processViews: error processing state helper");
}

ZTResult ChannelStateHelper::registerSource(int32_t participantId, int32_t sourceKind) {
  const ZTResult r = helper_.registerSource(sourceKind, {participantId, kChannelStateNumber}, kChannelReadLevel);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, *opTag_, u"registerSource: error for pid %d", participantId);
  return r;
}

ZTResult ChannelStateHelper::unregisterSource(int32_t participantId) {
  const ZTResult r = helper_.unregisterSource(participantId);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, *opTag_, u"unregisterSource: error for pid %d", participantId);
  return r;
}

// Registering the same listener twice succeeds without adding a second mapper, so one
// unregisterListener call undoes both.
ZTResult ChannelStateHelper::registerListener(Listener* listener) {
  const char16_t* text = u"registerListener: failed to register listener";
  const auto& output = helper_.aggregateOutput();
  if (!output || !listener) return failed(ZTError::eNotInitialized, text);
  if (listeners_.count(listener) != 0) return ZTError::eNoError;
  std::shared_ptr<dstate::ListenerOutputMapper<ChannelElement>> mapper(
      new (std::nothrow) dstate::ListenerOutputMapper<ChannelElement>(output->id(), listener));
  if (!mapper) return failed(ZTError::eNoMemory, text);
  output->addMapper(mapper);
  listeners_[listener] = mapper;
  return ZTError::eNoError;
}

void ChannelStateHelper::unregisterListener(Listener* listener) {
  auto at = listeners_.find(listener);
  if (at == listeners_.end()) return;
  if (const auto& output = helper_.aggregateOutput()) output->removeMapper(*at->second);
  listeners_.erase(at);
}

std::shared_ptr<ChannelStateHelper::View> ChannelStateHelper::aggregateView() const {
  const auto& output = const_cast<dstate::DistributedStateHelper<ChannelElement>&>(helper_).aggregateOutput();
  return output ? output->view() : nullptr;
}

std::shared_ptr<ChannelStateHelper::View> ChannelStateHelper::localView() const {
  const auto& local = const_cast<dstate::DistributedStateHelper<ChannelElement>&>(helper_).localInput();
  return local ? local->sourceView() : nullptr;
}

bool ChannelStateHelper::hasChannel(const types::ChannelUUId& channel) const { return getChannel(channel) != nullptr; }

std::shared_ptr<ChannelElement> ChannelStateHelper::getChannel(const types::ChannelUUId& channel) const {
  const std::shared_ptr<View> view = aggregateView();
  return view ? view->find(channelElementKey(channel)) : nullptr;
}

bool ChannelStateHelper::hasLocalChannel(const types::ChannelUUId& channel) const {
  const std::shared_ptr<View> view = localView();
  return view && view->contains(channelElementKey(channel));
}

// This lookup can change state: a channel found only in the aggregate leaves a copy in the local
// view.
ZTResult ChannelStateHelper::prepareLocalElement(const types::ChannelUUId& channel,
                                                 std::shared_ptr<ChannelElement>& out) {
  const int64_t key = channelElementKey(channel);
  if (!helper_.findLocal(key, out).isError()) return ZTError::eNoError;
  const std::shared_ptr<ChannelElement> composed = getChannel(channel);
  if (!composed) return ZTError::eNotFound;
  const ZTResult r = helper_.insertLocal(*composed, &out);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, *opTag_, u"prepareLocalElement: failed to add channel %d:%d",
                       channel.author, channel.channel);
  return r;
}

// When prepareLocalElement succeeds, the local view holds the channel, perhaps copied from the
// aggregate just now. The given element is then dropped and the held record kept, even if mode or
// lists differ. The element is inserted only when preparing fails.
ZTResult ChannelStateHelper::addLocalElement(const ChannelElement& element) {
  std::shared_ptr<ChannelElement> held;
  if (!prepareLocalElement(element.channel(), held).isError()) return ZTError::eExists;
  return helper_.insertLocal(element);
}

}  // namespace comm::session::mcast
