/*
 * Keeps the table of session servers and picks the one that is the endpoint's active route; the
 * others stay standby or invalid. Server events add entries and start connections, and the carrier
 * reports finished connections through addRouteNeighbor and then notifyConnectResult. Changes mark
 * the table dirty, mostly with a random wait, and runQuantum recalculates once that wait is over.
 * A switch goes through handleRouteStateChange, which has the carrier copy the carried channels to
 * the new server and cut the old one down to sensing. activeServer_ names the server in use, with
 * 0 for none.
 */
#include "session/mcast/ConnectionRouter.h"

#include <algorithm>
#include <vector>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast {

namespace {

// Callers pass this to mark the table dirty without touching a pending wait.
constexpr int64_t kMarkOnlyMs = 30001;
// Upper bound of the random wait after an added route or a changed report, and also the limit
// above which dirtyRouteState leaves the timer alone.
constexpr int64_t kChangeWaitMs = 30000;
// Shorter bound for a lost or failed server, where a replacement is wanted sooner.
constexpr int64_t kFailureWaitMs = 10000;
// reportA of a server that takes endpoints.
constexpr int32_t kTakesEndpoints = 2;

// Addresses and isps are parallel lists: three ips need three isps. Ports only have to be present.
bool hasAddresses(const MCSDefinition& definition) {
  return !definition.ips.empty() && !definition.ports.empty() && definition.isps.size() == definition.ips.size();
}

}  // namespace

EPConnectionRouter::EPConnectionRouter(IRouterHost& host, IRouteCarrier& carrier)
    : host_(host), carrier_(carrier), tag_(logging::SessionTag(host.sessionId(), u"EPConnectionRouter::")) {
  // Set before reserve, which derives the bucket count from it: room for 8 entries at a load of 4
  // asks for at least 2 buckets.
  routes_.max_load_factor(4.0f);
  routes_.reserve(8);
}

// Unregisters only after a successful init, and only while the host still has an event manager.
EPConnectionRouter::~EPConnectionRouter() {
  if (registered_ && host_.eventMgr()) host_.eventMgr()->removeListener(this);
}

ZTResult EPConnectionRouter::init() {
  IEventMgr* events = host_.eventMgr();
  if (!events) return ZTError::eNullPointer;
  events->addListener(this, EventType::eMCS);
  registered_ = true;
  return ZTError::eNoError;
}

// An event that is null, of another type or not really an MCSEvent is logged and skipped; the rest
// of the list is still handled.
void EPConnectionRouter::handleEvents(const EventList& events) {
  for (const auto& event : events) {
    const auto* server =
        event && event->type() == EventType::eMCS ? dynamic_cast<const MCSEvent*>(event.get()) : nullptr;
    if (!server) {
      logging::logLevel(ZTLogLevel::eWarning, tag_, u"unhandled event! type=%d", event ? event->type() : 0);
      continue;
    }
    handleMCSEvent(*server);
  }
}

// Sorts a server record into removal, first sight or update. Events with a nonzero source are
// ignored.
void EPConnectionRouter::handleMCSEvent(const MCSEvent& event) {
  if (event.source() != 0) return;
  const MCSElement& record = event.element();
  const int32_t state = record.state();
  if (state == 0) {
    logging::logLevel(ZTLogLevel::eWarning, tag_, u"_handleMCSEvent() received MCS INVALID, partId=%d",
                      record.serverId);
    return;
  }
  // Handled before the address check, so a record without addresses can still remove its server.
  if (state == 3 || state == 4) {
    removeRouteNeighbor(record.serverId);
    return;
  }
  if (!hasAddresses(record.definitionB)) {
    logging::logLevel(ZTLogLevel::eError, tag_, u" MCSEvent-Element contains NO IP INFO!");
    return;
  }
  // The table shares this copy, which lives on after the event is gone.
  auto copy = std::make_shared<const MCSElement>(record);
  auto at = routes_.find(record.serverId);
  if (at == routes_.end()) {
    // The entry goes in before the connection starts, so that addRouteNeighbor finds the record
    // with its reportA and a failed attempt finds an entry to mark. It is invalid until then and
    // cannot be chosen.
    setRouteEntry(copy, RouteState::eInvalid, kMarkOnlyMs);
    if (connectRouteNeighbor(*copy).getCode() != ZTError::eNoError)
      logging::logLevel(ZTLogLevel::eError, tag_, u"MCSEvent: outgoing join failed! Can't update routing!");
    return;
  }
  // For a listed server only a new reportA matters, as it decides who is a candidate, and only if
  // the carrier knows the peer. The route state is kept; the recalculation may change it later.
  const bool reportChanged = !at->second.record || at->second.record->reportA != copy->reportA;
  if (reportChanged && carrier_.isPeerKnown(record.serverId).getCode() == ZTStatus::eYes)
    setRouteEntry(copy, at->second.state, kChangeWaitMs);
}

// Requests a recalculation and decides when it may run. A pending wait is kept if it ends within
// maxWaitMs, so repeated changes do not keep pushing it back; otherwise a new one is drawn. With
// 25000 ms left, a failure (10000) draws again, while 4000 ms left stays.
void EPConnectionRouter::dirtyRouteState(int64_t maxWaitMs) {
  dirty_ = true;
  // kMarkOnlyMs, 30001, ends here: the table is dirty but the running wait is unchanged.
  if (maxWaitMs > kChangeWaitMs) return;
  const int64_t now = host_.nowMs();
  const int64_t remaining = std::max<int64_t>(waitStart_ + randomWait_ - now, 0);
  if (remaining > 0 && remaining <= maxWaitMs) return;
  waitStart_ = now;
  uint32_t r = 0;
  if (!host_.random32(r)) {
    logging::logLevel(ZTLogLevel::eError, tag_,
                      u"_dirtyRouteState(): failed to get crypto-module instance for rand()! No random delay added!");
    // Without a random number the wait is zero, so the recalculation can run as soon as the clock
    // has moved on.
    randomWait_ = 0;
    return;
  }
  // Scales the full 32-bit range onto 0 to maxWaitMs: 2147483648 with 30000 gives 15000 ms. The
  // spread keeps endpoints that learn of the same change from all switching together.
  randomWait_ = static_cast<int64_t>(static_cast<double>(r) / 4294967295.0 * static_cast<double>(maxWaitMs));
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"_dirtyRouteState(): calculated _randWaitTime=%I64d ms", randomWait_);
}

// `record` must not be null, since its serverId is the key. It may refer to the very entry being
// replaced: the new RouteEntry takes its own share before the old one is overwritten.
void EPConnectionRouter::setRouteEntry(const std::shared_ptr<const MCSElement>& record, int32_t state,
                                       int64_t maxWaitMs) {
  dirtyRouteState(maxWaitMs);
  routes_[record->serverId] = RouteEntry{record, state};
  logTable();
}

void EPConnectionRouter::logTable() const {
  const char16_t* dashes = u"--------------------------------------";
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"%s", dashes);
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"CURRENT ROUTE TABLE STATE:");
  for (const auto& entry : routes_)
    logging::logLevel(ZTLogLevel::eInfo, tag_, u"\t MCS-%d: eId-%d, lbSt=%d, rSt=%d", entry.first,
                      entry.second.record ? entry.second.record->serverId : 0,
                      entry.second.record ? entry.second.record->reportA : 0, entry.second.state);
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"%s", dashes);
}

// A peer the carrier already knows counts as success and no second connection is started.
ZTResult EPConnectionRouter::connectRouteNeighbor(const MCSElement& record) {
  if (carrier_.isPeerKnown(record.serverId).getCode() == ZTStatus::eYes) return ZTError::eNoError;
  return host_.connectNeighbor(record.serverId, record.definitionB);
}

// Called once a connection stands. If no entry is active or standby yet, the server becomes active
// at once and the endpoint has a route without waiting for a recalculation; otherwise it joins as
// standby.
ZTResult EPConnectionRouter::addRouteNeighbor(int32_t serverId) {
  const bool anyRoutable = std::any_of(routes_.begin(), routes_.end(), [](const auto& entry) {
    return entry.second.state == RouteState::eStandby || entry.second.state == RouteState::eActive;
  });
  std::shared_ptr<const MCSElement> record;
  auto at = routes_.find(serverId);
  if (at != routes_.end()) record = at->second.record;
  // A server no event has announced gets a bare record holding just its id, enough to key the
  // entry.
  if (!record) {
    auto made = std::make_shared<MCSElement>();
    made->serverId = serverId;
    record = std::move(made);
  }
  setRouteEntry(record, anyRoutable ? RouteState::eStandby : RouteState::eActive, kChangeWaitMs);
  return ZTError::eNoError;
}

// A failed disconnect is logged and the entry is dropped all the same.
ZTResult EPConnectionRouter::removeRouteNeighbor(int32_t serverId) {
  auto at = routes_.find(serverId);
  if (at == routes_.end()) {
    logging::logLevel(ZTLogLevel::eWarning, tag_,
                      u"EPConnectionRouter::_EP_removeRouteDestination(partId=%d) failed: not in route table!",
                      serverId);
    return ZTError::eNotFound;
  }
  ZTResult result = host_.disconnectNeighbor(serverId);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"removeRouteNeighbor() session->disconnectNeighbor() FAILED, neighId=%d", serverId);
  // The entry is erased right after, so what lasts of this call is the dirty mark with the short
  // wait, plus a log of the server as invalid.
  setRouteEntry(at->second.record, RouteState::eInvalid, kFailureWaitMs);
  routes_.erase(serverId);
  return ZTError::eNoError;
}

// On success the entry must already exist, created by addRouteNeighbor. On failure a listed server
// turns invalid, which takes it out of the candidates but leaves its record in the table; an
// unlisted one is ignored.
ZTResult EPConnectionRouter::notifyConnectResult(int32_t serverId, int32_t resultCode) {
  auto at = routes_.find(serverId);
  if (resultCode <= ZTError::eNoError) {
    if (at == routes_.end()) {
      logging::logLevel(ZTLogLevel::eError, tag_,
                        u"notifyConnectResult: INTERNAL ERROR: no route table entry exists for partId=%d on beging "
                        u"notified of succesful connection! FIX THIS!",
                        serverId);
      return ZTError::eUnexpected;
    }
    // Only the first active server is adopted here. With no predecessor there is nothing to copy
    // or block, so handleRouteStateChange is not needed.
    if (activeServer_ == 0 && at->second.state == RouteState::eActive) activeServer_ = serverId;
    return ZTError::eNoError;
  }
  if (at != routes_.end()) setRouteEntry(at->second.record, RouteState::eInvalid, kFailureWaitMs);
  return ZTError::eNoError;
}

// Leaves `state` untouched for an unknown server, so callers should preset it.
ZTResult EPConnectionRouter::getRouteState(int32_t serverId, int32_t& state) const {
  auto at = routes_.find(serverId);
  if (at == routes_.end()) return ZTError::eNotFound;
  state = at->second.state;
  return ZTError::eNoError;
}

ZTResult EPConnectionRouter::runQuantum() {
  // The clock must be past the end of the wait, not merely at it.
  if (!dirty_ || host_.nowMs() <= waitStart_ + randomWait_) return ZTError::eNoError;
  ZTResult result = updateRoutingState();
  // Cleared after the update because setRouteEntry marks the table dirty while switching; clearing
  // it earlier would trigger another recalculation for the router's own changes.
  dirty_ = false;
  logTable();
  return result;
}

// Chooses among servers that are not invalid and whose reportA says they take endpoints. The
// endpoint's own id picks the position, which spreads endpoints over the servers without any
// coordination.
ZTResult EPConnectionRouter::calculateActiveNeighbor(int32_t& serverId) const {
  std::vector<int32_t> candidates;
  for (const auto& entry : routes_)
    if (entry.second.state != RouteState::eInvalid && entry.second.record &&
        entry.second.record->reportA == kTakesEndpoints)
      candidates.push_back(entry.first);
  if (candidates.empty()) return ZTError::eNotFound;
  // The hash table has no defined order; sorting makes the same set of servers always give the
  // same choice.
  std::sort(candidates.begin(), candidates.end());
  // A negative id must still give an index inside the list.
  const int64_t count = static_cast<int64_t>(candidates.size());
  // With servers 10, 20 and 30, id 7 gives index 1, server 20. Id -7 leaves remainder -1, which
  // becomes 2, server 30.
  const int64_t index = ((static_cast<int64_t>(host_.participantId()) % count) + count) % count;
  serverId = candidates[static_cast<size_t>(index)];
  return ZTError::eNoError;
}

// Promotes the chosen server first and demotes the others after it, so the old server's carry
// state can still be copied. A failed change is logged and the remaining servers are still
// processed.
ZTResult EPConnectionRouter::updateRoutingState() {
  int32_t chosen = 0;
  ZTResult result = calculateActiveNeighbor(chosen);
  // Having no candidate is not a failure: the present route stays in use.
  if (result.getCode() == ZTError::eNotFound) return ZTError::eNoError;
  // Id 0 is refused because activeServer_ uses it for none.
  if (result.isError() || chosen == 0) {
    logging::logLevel(ZTLogLevel::eError, tag_,
                      u"_updateRoutingState(): failed to calculate active MCS partId! FIX THIS!");
    return ZTError::eSomeError;
  }
  if (chosen == activeServer_) return ZTError::eNoError;
  auto at = routes_.find(chosen);
  if (at == routes_.end()) {
    logging::logLevel(ZTLogLevel::eError, tag_,
                      u"_updateRoutingState(): active MCS partId=%d not found in route table. FIX THIS!", chosen);
    return ZTError::eNotFound;
  }
  const char16_t* failed = u"_updateRoutingState(): failure changing underlying connection state!";
  // Read before setRouteEntry overwrites it, as handleRouteStateChange compares old with new.
  int32_t old = at->second.state;
  setRouteEntry(at->second.record, RouteState::eActive, kMarkOnlyMs);
  if (handleRouteStateChange(chosen, old, RouteState::eActive).isError())
    logging::logLevel(ZTLogLevel::eError, tag_, failed);
  // Ids first: setRouteEntry may rehash the table.
  std::vector<int32_t> others;
  for (const auto& entry : routes_)
    if (entry.first != chosen && entry.second.state != RouteState::eInvalid) others.push_back(entry.first);
  for (int32_t server : others) {
    RouteEntry& entry = routes_[server];
    old = entry.state;
    // Servers already on standby end up unchanged, since equal states return early below; the
    // previously active one goes from active to standby and is blocked down to sensing.
    setRouteEntry(entry.record, RouteState::eStandby, kMarkOnlyMs);
    if (handleRouteStateChange(server, old, RouteState::eStandby).isError())
      logging::logLevel(ZTLogLevel::eError, tag_, failed);
  }
  return ZTError::eNoError;
}

// Brings the carried channels in line with a state already written to the table. Invalid is
// refused as a target; removal and failed connections set it directly.
ZTResult EPConnectionRouter::handleRouteStateChange(int32_t serverId, int32_t oldState, int32_t newState) {
  if (oldState == newState) return ZTError::eNoError;
  if (newState == RouteState::eInvalid) {
    logging::logLevel(ZTLogLevel::eError, tag_,
                      u"_EP_handleRouteStateChange(): requested new state == eROUTE_INVALID! FIX THIS!");
    return ZTError::eBadParameter;
  }
  if (newState == RouteState::eActive) {
    if (activeServer_ != 0 && activeServer_ != serverId) {
      // The copy must come before the block: it reads the old server's carry modes, which the
      // block then changes. Both run even if the copy fails, and the copy's failure is the one
      // reported.
      ZTResult result = carrier_.duplicateNeighborCarryState(serverId, activeServer_);
      ZTResult blocked = carrier_.blockAllExceptSensingChans(activeServer_);
      if (!result.isError()) result = blocked;
      if (result.isError()) {
        logging::logResult(result, ZTLogLevel::eError, tag_,
                           u"_EP_handleRouteStateChange(): copying previously active connection failed!");
        return result;
      }
    }
    activeServer_ = serverId;
    return ZTError::eNoError;
  }
  // Standby: the server keeps its sensing channels and everything else on its link is blocked.
  ZTResult result = carrier_.blockAllExceptSensingChans(serverId);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"_EP_handleRouteStateChange(): blocking on previously active connection failed!");
  return result;
}

// Adds the active server to `out` without emptying it first. The answer is the same for every
// channel; author and number serve the log only. Without an active entry it is 2008, even if
// standby servers exist.
ZTResult EPConnectionRouter::getRouteNeighborsForChuu(int32_t author, int32_t number, IdSet& out) {
  if (routes_.empty()) {
    logging::logLevel(ZTLogLevel::eError, tag_, u"getRouteNeighborsForChuu() %d:%d, route neighbors table empty!",
                      author, number);
    return ZTError::eNotFound;
  }
  for (const auto& entry : routes_)
    if (entry.second.state == RouteState::eActive) {
      out.insert(entry.first);
      return ZTError::eNoError;
    }
  logging::logLevel(ZTLogLevel::eError, tag_, u"getRouteNeighborsForChuu() %d:%d, no active route neighbors found!",
                    author, number);
  return ZTError::eNotFound;
}

}  // namespace comm::session::mcast
