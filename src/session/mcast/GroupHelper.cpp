/*
 * Keeps named sets of participants and answers who belongs to them and who may read or write them.
 * Monotonic groups only grow: participant and server events, or direct additions, change them here
 * at once. Versioned groups are replaced as a whole: a change is written as a newer element into
 * the distributed state, and the local record follows when the composed view reports it to
 * handleViewChange. Both paths raise the group's change count and then post an event.
 * GroupStateHelper handles the elements, versions and publication; GroupHelper holds the records
 * and access lists and must not outlive it.
 */
#include "session/mcast/GroupHelper.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "session/dstate/Composers.h"
#include "session/dstate/StateEvents.h"

namespace comm::session::mcast {

namespace {

constexpr int32_t kGroupReadLevel = 2;
constexpr int32_t kGroupLocalLevel = 1;
constexpr int32_t kGroupChannel = WellKnownChannel::eFromServer + StateKind::eGroups;

// A null core is tolerated for the tag only, which then carries session id 0.
std::shared_ptr<logging::deprecated::MCLogTag> groupStateTag(dstate::IStateSessionCore* core, const char16_t* text) {
  const logging::SessionTag tag(core ? core->sessionId() : 0, text);
  return std::make_shared<logging::deprecated::MCLogTag>(tag.text());
}

struct BuiltinGroupSpec {
  int32_t id;
  // True for groups that only gain members and are kept locally; false for those whose member list
  // is replaced through versioned elements, which in the table below are 6 and 5.
  bool monotonic;
  IdSet readList;
  IdSet writeList;
};

// Creation order matters: init stops at the first group that cannot be made.
const BuiltinGroupSpec kBuiltinGroups[] = {
    {1, true, {1}, {}},     {2, true, {2}, {}},      {9, true, {2}, {3}},       {3, true, {2}, {3}},
    {7, true, {7}, {6, 8}}, {10, true, {8}, {7}},    {8, true, {2}, {3, 6, 8}}, {6, false, {2}, {}},
    {11, true, {2}, {}},    {5, false, {7}, {3, 5}}, {4, true, {2}, {3}},
};

// Read list for the group that onParticipant creates for each new participant, under the
// participant's own id.
const IdSet kIdentityReadList{BuiltinGroup::eAuthorityAbove1};

// Both answers are plain status codes, not errors, so a caller has to compare the code, as
// canPromoteByRole does; isError cannot tell yes from no.
ZTResult groupAnswer(bool yes) { return yes ? ZTStatus::eYes : ZTStatus::eNo; }

}  // namespace

// helper_ is built from both tags, and members are initialised in the order of their declaration,
// so the tags have to be declared ahead of it.
GroupStateHelper::GroupStateHelper(dstate::IStateSessionCore* core, std::shared_ptr<dstate::DStateStats> stats)
    : core_(core),
      opTag_(groupStateTag(core, u"GroupStateHelper::")),
      outTag_(groupStateTag(core, u"GroupStateHelper/")),
      helper_(core, std::move(stats), opTag_, outTag_) {}

GroupStateHelper::~GroupStateHelper() {
  const auto& output = helper_.aggregateOutput();
  // The mappers were made with raw listener pointers. They are taken off the output here because
  // it is shared and may be held elsewhere after this object is gone.
  if (output)
    for (const auto& entry : listeners_) output->removeMapper(*entry.second);
}

// Logs errors only and hands the result back unchanged, so that a caller can return the call in
// one statement.
ZTResult GroupStateHelper::failed(const ZTResult& result, const char16_t* text) const {
  if (result.isError()) logging::logResult(result, ZTLogLevel::eError, *opTag_, u"%s", text);
  return result;
}

ZTResult GroupStateHelper::init() {
  const char16_t* text = u"init: failed to initialize state helper";
  using Composer = dstate::VersionedComposer<VersionedGroupElement>;
  std::shared_ptr<Composer> a(new (std::nothrow) Composer(outTag_, true));
  std::shared_ptr<Composer> b(new (std::nothrow) Composer(outTag_, true));
  // Both composers must exist before either is handed over, so a lack of memory does not leave the
  // helper half set up.
  if (!a || !b) return failed(ZTError::eNoMemory, text);
  return failed(helper_.init(std::move(a), std::move(b)), text);
}

ZTResult GroupStateHelper::activate() {
  return failed(helper_.activate(), u"activate: failed to activate state helper");
}

ZTResult GroupStateHelper::processViews() {
  return failed(helper_.processViews(), u"processViews: error processing state helper");
}

ZTResult GroupStateHelper::registerSource(int32_t participantId, int32_t sourceKind) {
  // The channel number is the same for each participant; the participant id in the key tells the
  // sources apart.
  const ZTResult r = helper_.registerSource(sourceKind, {participantId, kGroupChannel}, kGroupReadLevel);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, *opTag_, u"registerSource: error for pid %d", participantId);
  return r;
}

ZTResult GroupStateHelper::unregisterSource(int32_t participantId) { return helper_.unregisterSource(participantId); }

std::shared_ptr<GroupStateHelper::View> GroupStateHelper::aggregate() const {
  // The const_cast is needed because the accessor is not const; nothing is changed through it. The
  // result is null as long as there is no output, so callers check it.
  const auto& output = const_cast<dstate::DistributedStateHelper<VersionedGroupElement>&>(helper_).aggregateOutput();
  return output ? output->view() : nullptr;
}

std::shared_ptr<GroupStateHelper::View> GroupStateHelper::localView() const {
  const auto& local = const_cast<dstate::DistributedStateHelper<VersionedGroupElement>&>(helper_).localInput();
  return local ? local->sourceView() : nullptr;
}

ZTResult GroupStateHelper::initLocalView() {
  // localOutput_ is set only after a successful registration. Repeated calls are therefore cheap
  // once it worked and try again after a failed registration.
  if (localOutput_) return ZTError::eNoError;
  const char16_t* text = u"initLocalView: failed to initialize local view";
  const auto& local = helper_.localInput();
  if (!local) return failed(ZTError::eNotInitialized, text);
  std::shared_ptr<dstate::DirectViewOutput<VersionedGroupElement>> output(
      new (std::nothrow)
          dstate::DirectViewOutput<VersionedGroupElement>(dstate::CollectionIndex::eLocal, local->visibleView()));
  if (!output) return failed(ZTError::eNoMemory, text);
  // The output joins the local collection before it is registered, which is why the error branch
  // below has to take it out again.
  helper_.addOutput(output);
  const ZTResult registered = helper_.registerOutput(output, WellKnownChannel::eOwnGroups, kGroupLocalLevel, 1);
  if (registered.isError()) {
    // Dropped again so that the next change retries the publication.
    helper_.collection(dstate::CollectionIndex::eLocal)->removeOutput(*output);
    return failed(registered, text);
  }
  // Remembered before the channel is unblocked, so the output is registered by the time the
  // channel opens.
  localOutput_ = output;
  return failed(core_->unblockChannel({core_->participantId(), WellKnownChannel::eOwnGroups}), text);
}

ZTResult GroupStateHelper::prepareLocalElement(int32_t groupId, std::shared_ptr<VersionedGroupElement>& out) {
  // An element held locally is used as it is. Otherwise the composed one is copied in, version
  // included, so that the next update counts on from what the others already have.
  if (!helper_.findLocal(groupId, out).isError()) return ZTError::eNoError;
  const std::shared_ptr<View> composed = aggregate();
  const std::shared_ptr<VersionedGroupElement> element = composed ? composed->find(groupId) : nullptr;
  // Neither side knows the group. update passes this code on, while ensureLocalElement takes it as
  // the sign to insert a new element.
  if (!element) return ZTError::eNotFound;
  const ZTResult r = helper_.insertLocal(*element, &out);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, *opTag_, u"prepareLocalElement: failed to add group %d", groupId);
  return r;
}

ZTResult GroupStateHelper::ensureLocalElement(const VersionedGroupElement& element) {
  std::shared_ptr<VersionedGroupElement> held;
  // eExists also covers an element that was just copied from the aggregate; the given one is then
  // not used.
  if (!prepareLocalElement(element.groupId(), held).isError()) return ZTError::eExists;
  VersionedGroupElement fresh(element);
  dstate::ElementVersion version = fresh.version();
  // Zero means not set. For participant 77 a new element with author 0 and counter 0 gets author
  // 77 and counter 1, while values already set are kept.
  if (version.author == 0) version.author = core_->participantId();
  if (version.counter == 0) version.counter = 1;
  fresh.setVersion(version);
  return helper_.insertLocal(fresh);
}

ZTResult GroupStateHelper::update(int32_t groupId, const IdSet& members) {
  std::shared_ptr<VersionedGroupElement> local;
  const ZTResult prepared = prepareLocalElement(groupId, local);
  if (prepared.isError()) return prepared;
  const std::shared_ptr<View> composed = aggregate();
  const std::shared_ptr<VersionedGroupElement> current = composed ? composed->find(groupId) : nullptr;
  // A local element alone is not enough: without one in the aggregate the call ends here and the
  // local element keeps its members and version.
  if (!current) return ZTError::eNotFound;
  local->setMembers(members);
  dstate::ElementVersion version = local->version();
  // Counting starts from the newer of the two versions, so the result lies above both. With the
  // local counter at 4 and a newer aggregate at 6, the element gets counter 7; starting from the
  // local one would give 5 and lose to the aggregate.
  if (!version.isNewer(current->version())) version = current->version();
  ++version.counter;
  version.author = core_->participantId();
  local->setVersion(version);
  // The element was edited in place through the shared pointer, without an insert, so the helper
  // has to be told which group changed.
  helper_.touchLocal(groupId);
  return ZTError::eNoError;
}

ZTResult GroupStateHelper::registerListener(Listener* listener, int32_t which) {
  const auto& output = helper_.aggregateOutput();
  std::shared_ptr<dstate::ListenerOutputMapper<VersionedGroupElement>> mapper;
  if (output) mapper.reset(new (std::nothrow) dstate::ListenerOutputMapper<VersionedGroupElement>(which, listener));
  // The mapper is allocated only if there is an output, so a missing output is told apart from a
  // lack of memory.
  if (!output || !mapper)
    return failed(output ? ZTError::eNoMemory : ZTError::eNotInitialized,
                  u"registerListener: failed to register listener");
  helper_.addOutputMapper(output, mapper);
  // The same listener may appear several times, once for each value of which; GroupHelper
  // registers with 0 and 1.
  listeners_.emplace_back(listener, mapper);
  return ZTError::eNoError;
}

void GroupStateHelper::unregisterListener(Listener* listener) {
  const auto& output = helper_.aggregateOutput();
  // Goes through the whole list instead of stopping at the first match, since a listener can hold
  // several mappers. erase returns the next position, so the iterator is advanced only for entries
  // that stay.
  for (auto at = listeners_.begin(); at != listeners_.end();) {
    if (at->first != listener) {
      ++at;
      continue;
    }
    if (output) output->removeMapper(*at->second);
    at = listeners_.erase(at);
  }
}

GroupHelper::GroupHelper(dstate::IStateSessionCore* core, GroupStateHelper& state, IAclSource& acls)
    : core_(core), state_(state), acls_(acls) {
  logging::SessionTag tag(core ? core->sessionId() : 0, u"GroupHelper::");
  tag_ = tag;
}

GroupHelper::~GroupHelper() {
  // listening_ is set only if init found an event manager. Both registrations hold a raw pointer
  // to this object and have to end before it does.
  if (listening_ && core_->eventMgr()) core_->eventMgr()->removeListener(this);
  state_.unregisterListener(this);
}

ZTResult GroupHelper::init() {
  // The groups are created before the listeners are registered, because handleViewChange rejects a
  // change for a group it cannot find.
  for (const BuiltinGroupSpec& spec : kBuiltinGroups) {
    const ZTResult r = spec.monotonic ? createMonotonic(spec.id, spec.readList, spec.writeList)
                                      : createVersioned(spec.id, spec.readList, spec.writeList);
    if (r.isError()) {
      logging::logResult(r, ZTLogLevel::eError, tag_, u"init: failed to initialize all groups");
      return r;
    }
  }
  if (IEventMgr* events = core_->eventMgr()) {
    events->addListener(this, EventType::eMCS | EventType::eParticipant);
    listening_ = true;
  }
  // The second registration is tried even if the first fails; the first error is the one returned.
  ZTResult r = state_.registerListener(this, 0);
  const ZTResult second = state_.registerListener(this, 1);
  if (!r.isError()) r = second;
  return r;
}

ZTResult GroupHelper::create(int32_t groupId, const IdSet& readList, const IdSet& writeList, bool monotonic) {
  // An existing group is never replaced, so its members and change count survive a second creation
  // with the same id.
  if (hasGroup(groupId)) return ZTError::eExists;
  std::unique_ptr<Group> group(new (std::nothrow) Group());
  if (!group) return ZTError::eNoMemory;
  group->id = groupId;
  group->monotonic = monotonic;
  group->readAcl = acls_.getAclExcluding(readList);
  group->writeAcl = acls_.getAclExcluding(writeList);
  // Checked before the group enters the map, so a failed creation leaves nothing behind and every
  // stored group has both lists. canRead and canWrite use them without a null check.
  if (!group->readAcl || !group->writeAcl) return ZTError::eNoMemory;
  groups_[groupId] = std::move(group);
  return ZTError::eNoError;
}

ZTResult GroupHelper::createMonotonic(int32_t groupId, const IdSet& readList, const IdSet& writeList) {
  const ZTResult r = create(groupId, readList, writeList, true);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, tag_, u"createMonotonic: failed to create group %d", groupId);
  return r;
}

ZTResult GroupHelper::createVersioned(int32_t groupId, const IdSet& readList, const IdSet& writeList) {
  const ZTResult r = create(groupId, readList, writeList, false);
  if (r.isError()) {
    logging::logResult(r, ZTLogLevel::eError, tag_, u"createVersioned: failed to create group %d", groupId);
    return r;
  }
  // A server starts every versioned group, so that endpoints find it in the aggregate.
  if (core_->entityType() == EntityType::eMcs) state_.ensureLocalElement(VersionedGroupElement(groupId));
  return ZTError::eNoError;
}

// Each group is held by its own unique_ptr, so the returned pointer stays valid when more groups
// are added.
GroupHelper::Group* GroupHelper::find(int32_t groupId) {
  auto at = groups_.find(groupId);
  return at == groups_.end() ? nullptr : at->second.get();
}

const GroupHelper::Group* GroupHelper::findGroup(int32_t groupId) const {
  auto at = groups_.find(groupId);
  return at == groups_.end() ? nullptr : at->second.get();
}

ZTResult GroupHelper::isMonotonic(int32_t groupId) const {
  const Group* group = findGroup(groupId);
  return group ? groupAnswer(group->monotonic) : ZTResult(ZTError::eNotFound);
}

ZTResult GroupHelper::getGroupCounter(int32_t groupId, uint32_t& count) const {
  const Group* group = findGroup(groupId);
  if (!group) return ZTError::eNotFound;
  // Callers can pass this count to setMembersAt later to make sure that nothing changed in
  // between. For an unknown group the output is left untouched.
  count = group->changeCount;
  return ZTError::eNoError;
}

ZTResult GroupHelper::isMember(int32_t groupId, int32_t participantId) const {
  const Group* group = findGroup(groupId);
  return group ? groupAnswer(group->members.contains(participantId)) : ZTResult(ZTError::eNotFound);
}

ZTResult GroupHelper::getMemberCount(int32_t groupId, uint32_t& count) const {
  const Group* group = findGroup(groupId);
  if (!group) return ZTError::eNotFound;
  count = static_cast<uint32_t>(group->members.size());
  return ZTError::eNoError;
}

ZTResult GroupHelper::getMembers(int32_t groupId, IdSet& members) const {
  const Group* group = findGroup(groupId);
  if (!group) return ZTError::eNotFound;
  members = group->members;
  return ZTError::eNoError;
}

ZTResult GroupHelper::canRead(int32_t participantId, int32_t groupId) const {
  const Group* group = findGroup(groupId);
  if (!group) return ZTError::eNotFound;
  // The right to write includes the right to read, so a participant on the write list alone gets a
  // yes.
  return groupAnswer(group->readAcl->isAllowed(participantId) || group->writeAcl->isAllowed(participantId));
}

ZTResult GroupHelper::canWrite(int32_t participantId, int32_t groupId) const {
  const Group* group = findGroup(groupId);
  return group ? groupAnswer(group->writeAcl->isAllowed(participantId)) : ZTResult(ZTError::eNotFound);
}

// The right to promote is the right to write the group that the new role leads into. For role 3
// only the higher group is asked, although onParticipant then adds the participant to both; any
// role other than 2 and 3 is refused.
bool GroupHelper::canPromoteByRole(int32_t participantId, int32_t role) const {
  int32_t groupId = 0;
  switch (role) {
    case 2: groupId = BuiltinGroup::eRoleAbove1; break;
    case 3: groupId = BuiltinGroup::eRoleAbove2; break;
    default:
      logging::logLevel(ZTLogLevel::eWarning, tag_, u"canPromote: received unexpected role %d", role);
      return false;
  }
  return canWrite(participantId, groupId).getCode() == ZTStatus::eYes;
}

// Works like canPromoteByRole, with a separate group for authority 4. Authority 1 has no group to
// write and is refused with a warning.
bool GroupHelper::canPromoteByAuthority(int32_t participantId, int32_t authority) const {
  int32_t groupId = 0;
  switch (authority) {
    case 2: groupId = BuiltinGroup::eAuthorityAbove1; break;
    case 3: groupId = BuiltinGroup::eAuthorityAbove2; break;
    case 4: groupId = BuiltinGroup::eAuthority4; break;
    default:
      logging::logLevel(ZTLogLevel::eWarning, tag_, u"canPromote: received unexpected authority %d", authority);
      return false;
  }
  return canWrite(participantId, groupId).getCode() == ZTStatus::eYes;
}

bool GroupHelper::canWriteGroup4(int32_t participantId) const {
  // This is the group that onParticipant fills when the dismissed value is 1.
  return canWrite(participantId, BuiltinGroup::eDismissed).getCode() == ZTStatus::eYes;
}

// Adds to the record directly, without a look at the monotonic flag; addMember checks it before
// coming here. An id already present changes neither the count nor posts an event, so repeated
// participant events stay silent.
void GroupHelper::grow(int32_t groupId, int32_t participantId) {
  Group* group = find(groupId);
  if (!group || !group->members.insert(participantId).second) return;
  ++group->changeCount;
  throwEvent(*group);
}

ZTResult GroupHelper::addMember(int32_t groupId, int32_t participantId) {
  const Group* group = findGroup(groupId);
  if (!group) return ZTError::eNotFound;
  if (group->members.contains(participantId)) return ZTError::eNoError;
  if (group->monotonic) {
    grow(groupId, participantId);
    return ZTError::eNoError;
  }
  // A versioned group can only be replaced as a whole, so the new member is added to a copy of the
  // list and the record stays as it is for now.
  IdSet members = group->members;
  members.insert(participantId);
  return resetMembers(groupId, members);
}

ZTResult GroupHelper::updateMembers(int32_t groupId, const IdSet& members) {
  Group* group = find(groupId);
  if (!group) return ZTError::eNotFound;
  if (members.empty()) return ZTError::eNoError;
  IdSet merged;
  IdSet::setUnion(group->members, members, merged);
  if (!group->monotonic) return resetMembers(groupId, merged);
  // A union never shrinks, so equal size means nothing new. {1, 2} with {2, 3} gives three members
  // instead of two: the change count rises by one and one event goes out, however many ids were
  // added.
  if (merged.size() == group->members.size()) return ZTError::eNoError;
  group->members = std::move(merged);
  ++group->changeCount;
  throwEvent(*group);
  return ZTError::eNoError;
}

ZTResult GroupHelper::setMembersAt(int32_t groupId, uint32_t expectedCount, const IdSet& members) {
  const Group* group = findGroup(groupId);
  if (!group) return ZTError::eNotFound;
  if (group->monotonic) return ZTError::eInvalidType;
  // Guards against writing over a change the caller has not seen. If the caller read count 5 and
  // the group has since moved to 6, the call is refused and the caller has to read the members
  // again.
  if (group->changeCount != expectedCount) return ZTError::eBadParameter;
  return state_.update(groupId, members);
}

ZTResult GroupHelper::resetMembers(int32_t groupId, const IdSet& members) {
  const Group* group = findGroup(groupId);
  if (!group) return ZTError::eNotFound;
  if (group->monotonic) return ZTError::eInvalidType;
  // Emptying an empty group would only produce a new version without a change, so it ends here.
  if (members.empty() && group->members.empty()) return ZTError::eNoError;
  // The record itself changes only when the new version comes back through the aggregate.
  state_.ensureLocalElement(VersionedGroupElement(groupId));
  return state_.update(groupId, members);
}

void GroupHelper::handleViewChange(int32_t, const dstate::ComposedView<VersionedGroupElement>& view,
                                   const dstate::KeySet<VersionedGroupElement>& keys) {
  for (int64_t key : keys) {
    // The view uses 64-bit keys, while group ids have 32 bits.
    const int32_t groupId = static_cast<int32_t>(key);
    Group* group = find(groupId);
    const std::shared_ptr<VersionedGroupElement> element = view.find(key);
    if (!group || !element) {
      logging::logLevel(ZTLogLevel::eError, tag_, u"handleViewChange: received a change for a missing group %d",
                        groupId);
      // One unusable key is logged and skipped, so the remaining changes of the same batch still
      // arrive.
      continue;
    }
    if (group->monotonic) {
      logging::logLevel(ZTLogLevel::eError, tag_, u"handleViewChange: received a change for a monotonic group %d",
                        groupId);
      continue;
    }
    // A newer version with the same members is not a change. As both registrations end in this
    // method, this also stops a second report of the same list from raising the count again.
    if (element->members() == group->members) continue;
    group->members = element->members();
    ++group->changeCount;
    throwEvent(*group);
  }
}

void GroupHelper::onServer(const MCSElement& server) {
  // A load of 3 lets the server in, 4 does not. Since grow only adds, a later load of 4 or more
  // does not take a server out.
  if (server.load.loadA < 4) grow(BuiltinGroup::eServers, server.serverId);
}

void GroupHelper::onParticipant(const ParticipantElement& participant, int32_t source) {
  const int32_t p = participant.participantId;
  const ParticipantStateRecord& state = participant.state;
  // These two groups are filled before the role is looked at, so they also take participants with
  // role 4, for which the method returns early.
  if (state.phase == 3) grow(BuiltinGroup::ePhase3, p);
  if (state.dismissed == 1) grow(BuiltinGroup::eDismissed, p);
  if (state.role == 4) {
    grow(BuiltinGroup::eServers, p);
    return;
  }
  // Only a new identity group gets p as member: an id that names a built-in group must not
  // add the participant to it.
  if (!hasGroup(p) && !createMonotonic(p, kIdentityReadList, IdSet{}).isError()) grow(p, p);
  // On a server the role and authority groups below are fed from source 1 only; the steps above
  // accept any source.
  if (core_->entityType() == EntityType::eMcs && source != 1) return;
  // The steps are cumulative: role 3 with authority 2 enters eParticipants, eRoleAbove1,
  // eRoleAbove2 and eAuthorityAbove1. A later, lower value does not remove anyone.
  if (state.role > 0) grow(BuiltinGroup::eParticipants, p);
  if (state.role > 1) grow(BuiltinGroup::eRoleAbove1, p);
  if (state.role > 2) grow(BuiltinGroup::eRoleAbove2, p);
  if (state.authority > 1) grow(BuiltinGroup::eAuthorityAbove1, p);
  if (state.authority > 2) grow(BuiltinGroup::eAuthorityAbove2, p);
  if (state.authority >= 4) grow(BuiltinGroup::eAuthority4, p);
}

void GroupHelper::handleEvents(const EventList& events) {
  for (const auto& event : events) {
    if (!event) continue;
    switch (event->type()) {
      // The casts rely on type() naming the real class of the event, so a new case needs the
      // matching event class.
      case EventType::eMCS: onServer(static_cast<const MCSEvent&>(*event).element()); break;
      case EventType::eParticipant: {
        const auto& changed = static_cast<const ParticipantEvent&>(*event);
        onParticipant(changed.element(), changed.source());
        break;
      }
      default:
        logging::logLevel(ZTLogLevel::eWarning, tag_, u"handleEvent: received an unregistered event of type %d",
                          event->type());
    }
  }
}

void GroupHelper::throwEvent(const Group& group) {
  IEventMgr* events = core_->eventMgr();
  // The event carries the count after the change, so callers raise changeCount before they call
  // this.
  std::shared_ptr<const Event> event(new (std::nothrow) GroupEvent(group.id, group.changeCount));
  const ZTResult r = !event   ? ZTResult(ZTError::eNoMemory)
                     : events ? events->postEvent(event)
                              : ZTResult(ZTError::eNotInitialized);
  // A failure to post is only logged. The membership change stands, and a reader can still notice
  // it through getGroupCounter.
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, tag_, u"_thowEvent: failed to throw event for group %d", group.id);
}

}  // namespace comm::session::mcast
