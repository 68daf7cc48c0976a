/*
 * Keeps the session's replicated records on the server side and publishes them through a user peer
 * of the routing engine that it owns. Session, server, command and channel records are written
 * here alone, while participants and groups are merged with what admitted endpoints publish.
 * Changes go into a table's own records; decisions about access and leaving read the merged,
 * published view. After init has succeeded, the owner calls runQuantum again and again, which
 * sends strobes, counts heartbeats, steps the tables and then runs the engine. Nothing is locked,
 * so one thread must make all the calls.
 */
#include "ServerState.h"

#include <algorithm>
#include <functional>
#include <new>

#include "pal/clock/PalClock.h"
#include "session/dstate/Composers.h"
#include "session/base/EpochCarrier.h"

namespace standin {

namespace {

using mcast::WellKnownChannel::eFromParty;
using mcast::WellKnownChannel::eFromServer;
namespace kind = mcast::StateKind;

// The levels the endpoints read (920 to 924 at 2, channels at 3) and write (943 at 1).
constexpr int32_t kPublishLevel = 2;
constexpr int32_t kChannelLevel = 3;
constexpr int32_t kEndpointLevel = 1;
// Passed to each table's publishing setup below, for the own and the merged tables alike.
constexpr uint32_t kPerPacket = 1;
// The dividing line between endpoints and servers: admit and setRole give out 0 to 3 only, the
// filter drops endpoint records at 4 or above, and group 1 is exactly this role.
constexpr int32_t kServerRole = 4;
constexpr int32_t kJoinedPhase = 1;
// Set by release only. It puts the participant into group 11, which admits refuses before it looks
// at any list.
constexpr int32_t kLeftPhase = 3;
// An endpoint that leaves cleanly registers itself again, which raises its phase to this.
constexpr int32_t kLeavingPhase = 2;
constexpr int32_t kRunningPhase = 2;
// A server record that takes endpoints: state 2, load-balancing state 2.
constexpr int32_t kServerAlive = 2;
constexpr int32_t kTakesEndpoints = 2;
// The groups whose members are stored as records rather than worked out from a participant's
// state. setVersionedGroup accepts no others.
constexpr int32_t kVersionedGroups[] = {5, 6};

// What an endpoint publishes of participants counts only for participants the server admitted,
// as they are, and never makes one a server. Only a participant moves its own phase on (its
// clean leave): what an endpoint says of another's phase counts up to joined.
class AdmittedOnly : public dstate::IViewFilter<mcast::ParticipantElement> {
 public:
  // The source is the participant whose records pass through here; own looks up the server's own
  // record at each call, so later changes to that record count without a new filter.
  AdmittedOnly(int32_t source, std::function<std::shared_ptr<mcast::ParticipantElement>(int32_t)> own)
      : source_(source), own_(std::move(own)) {}
  ZTResult filter(std::shared_ptr<mcast::ParticipantElement>& element) override {
    // A null element or an id the server holds no record for leaves known null, and the element is
    // dropped below.
    const auto known = element ? own_(element->participantId) : nullptr;
    if (!known || known->participantType != mcast::EntityType::eEp || !element->sameIdentity(*known) ||
        element->state.role >= kServerRole) {
      // Resetting the pointer is how a record is refused. The return value stays eNoError, so one
      // refused record is not reported as a failure.
      element.reset();
    } else if (element->participantId != source_ && element->state.phase > kJoinedPhase) {
      // The element is shared with whoever else holds it, so the lowered phase goes into a copy.
      // For example, 1001 reporting 1000 at phase 2 is taken as phase 1, while 1000 reporting
      // itself at phase 2 passes unchanged and is seen by asksToLeave.
      auto copy = std::make_shared<mcast::ParticipantElement>(*element);
      copy->state.phase = kJoinedPhase;
      element = std::move(copy);
    }
    return ZTError::eNoError;
  }

 private:
  int32_t source_;
  std::function<std::shared_ptr<mcast::ParticipantElement>(int32_t)> own_;
};

// The result has to be checked before the parameters are used: for a mode without flags they are
// still built, from flags that were never filled in.
routing::ChannelParams paramsForMode(int32_t mode, ZTResult& result) {
  comm::mcapi::DeliveryFlags flags;
  result = comm::mcapi::DeliveryFlags::forMode(mode, flags);
  return routing::ChannelParams::fromFlags(flags);
}

}  // namespace

ServerState::ServerState(StateOptions options, comm::AdjustedTime* clock)
    : options_(std::move(options)), clock_(clock), engine_(nullptr, clock), pool_(engine_) {}

ServerState::~ServerState() {
  // The tables' mappers hold the service, which refers to the peer and publisher.
  channels_.reset();
  groups_.reset();
  participants_.reset();
  servers_.reset();
  session_.reset();
  commands_.reset();
}

int64_t ServerState::nowMs() const { return engine_.nowMs(); }

// Milliseconds since the Unix epoch, from a file time in units of 100 ns. A clock 25,000 units
// past the epoch gives 2, as the division rounds down; a clock at or before the epoch gives 0,
// because the unsigned subtraction would otherwise wrap.
int64_t ServerState::serverTimeMs() const {
  constexpr uint64_t kFileTimePerMs = 10000;
  const uint64_t fileTime = engine_.clock()->clock().systemFileTime();
  return fileTime > pal::kFileTimeUnixEpoch
             ? static_cast<int64_t>((fileTime - pal::kFileTimeUnixEpoch) / kFileTimePerMs)
             : 0;
}

// The steps depend on each other: the engine and pool come up first, then the publisher and
// service on the user peer, then the tables, then the heartbeat and strobe channels, and the first
// records last. An error ends the chain and is returned, so a failed init leaves the object partly
// built.
ZTResult ServerState::init() {
  ZTResult result = engine_.init();
  if (!result.isError()) result = pool_.init();
  if (!result.isError()) result = pool_.setPrimaryParticipantId(options_.serverId);
  if (result.isError()) return result;
  publisher_.reset(new (std::nothrow) mcast::EpochPublisher(userPeer(), clock_));
  if (!publisher_) return ZTError::eNoMemory;
  service_ = std::make_shared<mcast::UserPeerChannelService>(userPeer(), *publisher_);
  commands_ = std::make_unique<StateTable<mcast::CommandElement>>(*this, u"StandIn/Commands/");
  session_ = std::make_unique<StateTable<mcast::SessionElement>>(*this, u"StandIn/Session/");
  servers_ = std::make_unique<StateTable<mcast::MCSElement>>(*this, u"StandIn/Servers/");
  participants_ = std::make_unique<StateTable<mcast::ParticipantElement>>(*this, u"StandIn/Participants/");
  groups_ = std::make_unique<StateTable<mcast::VersionedGroupElement>>(*this, u"StandIn/Groups/");
  channels_ = std::make_unique<StateTable<mcast::ChannelElement>>(*this, u"StandIn/Channels/");
  // These four tables follow no endpoint, so what they publish is what this server puts into them.
  result = commands_->initOwn(eFromServer + kind::eCommands, kPublishLevel, kPerPacket);
  if (!result.isError()) result = session_->initOwn(eFromServer + kind::eSessions, kPublishLevel, kPerPacket);
  if (!result.isError()) result = servers_->initOwn(eFromServer + kind::eServers, kPublishLevel, kPerPacket);
  if (!result.isError()) result = channels_->initOwn(eFromServer + kind::eChannels, kChannelLevel, kPerPacket);
  if (!result.isError()) {
    auto tag = standinTag(options_.sessionId, u"StandIn/Participants/");
    // Every source of the aggregate counts, the merged endpoints as much as the server's own.
    result = participants_->initMerged(
        std::make_shared<dstate::AggregateParticipantComposer>(options_.serverId, nullptr, tag, false),
        std::make_shared<dstate::AggregateParticipantComposer>(options_.serverId, nullptr, tag, false),
        eFromServer + kind::eParticipants, kPublishLevel, kPerPacket);
  }
  if (!result.isError()) {
    auto tag = standinTag(options_.sessionId, u"StandIn/Groups/");
    // The newest version of a group wins, whoever set it.
    result = groups_->initMerged(std::make_shared<dstate::VersionedComposer<mcast::VersionedGroupElement>>(tag, false),
                                 std::make_shared<dstate::VersionedComposer<mcast::VersionedGroupElement>>(tag, false),
                                 eFromServer + kind::eGroups, kPublishLevel, kPerPacket);
  }
  if (result.isError()) return result;
  mcast::ChannelElement heartbeat;
  result = dstate::buildInfrastructureChannel({options_.serverId, mcast::WellKnownChannel::eHeartbeat}, heartbeat);
  // Activated rather than subscribed; drainHeartbeats later reads the events that arrive on this
  // channel.
  if (!result.isError()) result = activateChannel(heartbeat);
  mcast::ChannelElement strobe;
  if (!result.isError())
    result = dstate::buildInfrastructureChannel({options_.serverId, mcast::WellKnownChannel::eStrobe}, strobe);
  if (!result.isError()) result = activateChannel(strobe);
  return result.isError() ? result : publishOwnRecords();
}

// Each put runs only while the earlier ones succeeded, so the error returned is the first one met.
ZTResult ServerState::publishOwnRecords() {
  mcast::SessionElement session;
  session.sessionId = options_.sessionId;
  session.state.phase = kRunningPhase;
  ZTResult result = session_->put(session);
  mcast::MCSElement server;
  server.serverId = options_.serverId;
  server.label = u"stand-in";
  // The port is read from the options copied at construction, so it must be final before this
  // object is created.
  server.definitionA = mcast::MCSDefinition::oneHost(u"127.0.0.1", options_.port);
  server.definitionB = server.definitionA;
  server.load.loadA = kServerAlive;
  server.reportA = kTakesEndpoints;
  if (!result.isError()) result = servers_->put(server);
  mcast::ParticipantElement self(options_.serverId, mcast::EntityType::eMcs);
  self.active = 1;
  self.state.phase = kJoinedPhase;
  self.state.role = kServerRole;
  if (!result.isError()) result = participants_->put(self);
  // The versioned groups exist from the start, empty, so that endpoints can set them.
  for (int32_t group : kVersionedGroups) {
    mcast::VersionedGroupElement element(group);
    // Counter 0 is the lowest version used here, so the first setVersionedGroup, which writes
    // counter 1, replaces the empty group.
    element.setVersion(dstate::ElementVersion{options_.serverId, 0});
    if (!result.isError()) result = groups_->put(element);
  }
  return result;
}

// Activating a channel that exists already counts as success, so a repeated call does no harm. A
// mode without delivery flags fails before the peer is touched.
ZTResult ServerState::activateChannel(const mcast::ChannelElement& channel) {
  ZTResult result;
  const routing::ChannelParams params = paramsForMode(channel.mode, result);
  if (result.isError()) return result;
  result = userPeer().activate(channel.channel(), params);
  return result.getCode() == ZTError::eExists ? ZTResult(ZTError::eNoError) : result;
}

ZTResult ServerState::subscribeChannel(const mcast::ChannelElement& channel) {
  if (userPeer().isSubscribed(channel.channel())) return ZTError::eNoError;
  ZTResult result;
  const routing::ChannelParams params = paramsForMode(channel.mode, result);
  return result.isError() ? result : userPeer().subscribe(channel.channel(), params);
}

ZTResult ServerState::unblockChannel(const routing::ChannelUUId& channel) { return userPeer().unblock(channel); }

// Can be called again for a participant that comes back: an existing record keeps its role, phase
// and dismissal, the role argument is then ignored, and only the following of its channels is set
// up again. The server's own id is refused, since its record is not an endpoint's.
ZTResult ServerState::admit(int32_t participant, int32_t role) {
  if (participant <= 0 || participant == options_.serverId) return ZTError::eBadParameter;
  if (!participants_->own(participant)) {
    // An ordinary participant: phase joined, `active` 0. The session reports `active` as the
    // participant's flag, and a flagged participant is neither "joined" to session control nor
    // counted by the end-to-end security's policy (with everybody flagged nobody but an organiser
    // could ever be authenticated).
    mcast::ParticipantElement record(participant, mcast::EntityType::eEp);
    record.state.phase = kJoinedPhase;
    // A role outside 0 to 3 would make an endpoint a server in everybody's groups.
    record.state.role = role >= 0 && role < kServerRole ? role : 0;
    ZTResult result = participants_->put(record);
    if (result.isError()) return result;
  }
  // The filter calls back into this object through the captured pointer, so it must not outlive
  // it.
  auto filter = std::make_shared<AdmittedOnly>(participant, [this](int32_t id) { return participants_->own(id); });
  const ZTResult result = participants_->follow(participant, eFromParty + kind::eParticipants, kEndpointLevel, filter);
  // Groups are followed without a filter; between versions the newest wins. If following the
  // participant records failed, this is not tried.
  return result.isError() ? result : groups_->follow(participant, mcast::WellKnownChannel::eOwnGroups, kEndpointLevel);
}

// Reads the published view, not the server's own record: the leaving phase is written by the
// endpoint and reaches the server only through the merge. Before init, or for an unknown
// participant, the answer is false.
bool ServerState::asksToLeave(int32_t participant) const {
  const auto view = participants_ ? participants_->published() : nullptr;
  const auto record = view ? view->find(participant) : nullptr;
  return record && record->state.phase == kLeavingPhase;
}

// The record is kept and marked as left rather than removed, so the others learn of the leave.
// Unfollowing ends the merging of what the endpoint itself published.
ZTResult ServerState::release(int32_t participant) {
  auto record = participants_->own(participant);
  if (!record) return ZTError::eNotFound;
  record->state.setPhase(kLeftPhase);
  record->active = 0;
  participants_->touch(participant);
  groups_->unfollow(participant);
  return participants_->unfollow(participant);
}

// The record is edited in place and does not pass through put, so touch has to tell the table of
// the change. A failed change is not touched, and a participant that was never admitted gives
// eNotFound.
template <class Change>
ZTResult ServerState::changeParticipant(int32_t participant, Change change) {
  auto record = participants_->own(participant);
  if (!record) return ZTError::eNotFound;
  const ZTResult result = change(record->state);
  if (!result.isError()) participants_->touch(participant);
  return result;
}

ZTResult ServerState::setRole(int32_t participant, int32_t role) {
  if (role < 0 || role >= kServerRole) return ZTError::eBadParameter;
  return changeParticipant(participant, [role](mcast::ParticipantStateRecord& s) { return s.setRole(role); });
}

ZTResult ServerState::setAuthority(int32_t participant, int32_t authority) {
  return changeParticipant(participant,
                           [authority](mcast::ParticipantStateRecord& s) { return s.setAuthority(authority); });
}

// Replaces the whole membership with this one participant. The counter goes one above the
// published version, whoever set that: if an endpoint's version 4 is current, this writes 5, so
// that it wins the merge.
ZTResult ServerState::setVersionedGroup(int32_t group, int32_t participant) {
  if (std::find(std::begin(kVersionedGroups), std::end(kVersionedGroups), group) == std::end(kVersionedGroups)) {
    return ZTError::eBadParameter;
  }
  const auto view = groups_ ? groups_->published() : nullptr;
  const auto current = view ? view->find(group) : nullptr;
  mcast::VersionedGroupElement element(group, {participant});
  element.setVersion(dstate::ElementVersion{options_.serverId, current ? current->version().counter + 1 : 1});
  return groups_ ? groups_->put(element) : ZTResult(ZTError::eNotInitialized);
}

// Puts the participant into group 4, after which admits turns it down whatever the lists say.
ZTResult ServerState::setDismissed(int32_t participant) {
  return changeParticipant(participant, [](mcast::ParticipantStateRecord& s) { return s.setDismissed(1); });
}

ZTResult ServerState::setSessionPhase(int32_t phase) {
  auto record = session_->own(options_.sessionId);
  if (!record) return ZTError::eNotFound;
  const ZTResult result = record->state.setPhase(phase);
  if (!result.isError()) session_->touch(options_.sessionId);
  return result;
}

// Versions are counted per name, starting at 1: running the same name twice publishes versions 1
// and 2 under the same key. An empty name is refused, and the counter is raised only once name and
// value have been accepted.
ZTResult ServerState::runCommand(const std::string& name, int64_t value) {
  ZTString text;
  text.fromUTF8(name.c_str());
  if (text.empty()) return ZTError::eBadParameter;
  mcast::CommandElement command(mcast::CommandKey{options_.sessionId, text}, ZTContainer());
  ZTResult result = command.setSimpleName(text);
  if (!result.isError()) result = command.setSimpleValue(value);
  if (result.isError()) return result;
  command.setVersion(dstate::ElementVersion{options_.serverId, ++commandVersions_[name]});
  return commands_->put(command);
}

// The first record of a channel stands. A later one with the same key is ignored and still
// reported as success, so its mode and lists change nothing.
ZTResult ServerState::addChannelRecord(const mcast::ChannelElement& channel) {
  if (channels_->own(channel.getKey())) return ZTError::eNoError;
  return channels_->put(channel);
}

const mcast::ChannelElement* ServerState::channelRecord(const routing::ChannelUUId& id) const {
  // The element is made only to form the key; its mode 1 and missing lists are fillers. The
  // pointer returned is null for an unknown channel and does not keep the record alive, so callers
  // should copy what they need.
  return channels_->own(mcast::ChannelElement(id, 1, nullptr, nullptr).getKey()).get();
}

// The role and authority groups are nested thresholds: role 2 is in groups 2 and 9 but not 3, and
// authority 4 is in 7, 10 and 8. The numbered cases answer at once; another number matches the
// participant with that very id, or else the members of a published versioned group.
bool ServerState::inGroup(int32_t group, const mcast::ParticipantElement& record) const {
  const mcast::ParticipantStateRecord& s = record.state;
  switch (group) {
    case 1: return s.role == kServerRole;
    case 2: return s.role > 0;
    case 9: return s.role > 1;
    case 3: return s.role > 2;
    case 7: return s.authority > 1;
    case 10: return s.authority > 2;
    case 8: return s.authority >= 4;
    case 11: return s.phase == kLeftPhase;
    case 4: return s.dismissed == 1;
    default: break;
  }
  if (group == record.participantId) return true;
  const auto versioned = groups_->published()->find(group);
  return versioned && versioned->members().contains(record.participantId);
}

// A missing list admits nobody, as does an empty one. Left and dismissed participants are refused
// first, so that a list naming their id or role cannot let them in; otherwise one matching group
// is enough.
bool ServerState::admits(const comm::session::IdSet* groups, int32_t participant) const {
  const auto record = participants_->published()->find(participant);
  if (!groups || !record || inGroup(4, *record) || inGroup(11, *record)) return false;
  for (int32_t group : *groups)
    if (inGroup(group, *record)) return true;
  return false;
}

ZTResult ServerState::sendStrobe() {
  const routing::ChannelUUId channel{options_.serverId, mcast::WellKnownChannel::eStrobe};
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  // The server's clock, then the empty option.
  ZTResult result = writer.writeInt64(serverTimeMs());
  if (!result.isError()) result = writer.writeUInt8(0);
  if (result.isError()) return result;
  auto packet = publisher_->makePacket(channel, block);
  if (!packet) return ZTError::eNoMemory;
  result = publisher_->publishPackets(channel, {packet});
  // Counts only strobes that were handed over without an error.
  if (!result.isError()) ++strobes_;
  return result;
}

// The heartbeats' contents are dropped; taking them off the channel and adding up their number is
// all that is done with them.
void ServerState::drainHeartbeats() {
  std::vector<routing::RoutingEvent> events;
  userPeer().receive({options_.serverId, mcast::WellKnownChannel::eHeartbeat}, events);
  heartbeats_ += static_cast<int64_t>(events.size());
}

// An error in one step does not stop the others, so a failing table cannot hold up the rest; the
// first error is what the caller gets.
ZTResult ServerState::runQuantum() {
  ZTResult first = ZTError::eNoError;
  auto keep = [&first](const ZTResult& result) {
    if (result.isError() && !first.isError()) first = result;
  };
  const int64_t now = nowMs();
  // Due on the first pass, after the interval, or when the clock has gone backwards, which would
  // otherwise hold strobes back until it caught up again.
  if (lastStrobeMs_ == 0 || now - lastStrobeMs_ >= options_.strobeIntervalMs || now < lastStrobeMs_) {
    // Set before sending, so a strobe that fails is not retried on the next pass but waits a full
    // interval.
    lastStrobeMs_ = now;
    keep(sendStrobe());
  }
  drainHeartbeats();
  keep(commands_->process());
  keep(session_->process());
  keep(servers_->process());
  keep(participants_->process());
  keep(groups_->process());
  keep(channels_->process());
  // Comes last, so that a strobe published above is already with the engine when it routes.
  keep(engine_.runQuantum());
  return first;
}

}  // namespace standin
