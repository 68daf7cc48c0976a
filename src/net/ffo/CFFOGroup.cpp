// The group's bookkeeping: monitors and servers, activation and revocation, connection results
// and the reconnect back-off. The probe rounds are in CFFOGroupProbe.cpp.
#include "net/ffo/CFFOGroup.h"

#include <algorithm>

#include "net/ffo/CFFOMain.h"
#include "net/ffo/CFFOServer.h"
#include "net/socket/JSocket.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

// A delayed connect attempt for one address. It keeps the group alive but not the main object, and
// carries the address as it was when scheduled. If another server has become active since, the
// attempt still runs and the group drops its result because the IP differs.
class CFFOReconnectTask : public IFFOTimedTask {
 public:
  CFFOReconnectTask(std::shared_ptr<CFFOGroup> group, std::weak_ptr<CFFOMain> main, ZTString isp, ZTString ip,
                    CFFOAddressPtr address)
      : group_(std::move(group)),
        main_(std::move(main)),
        isp_(std::move(isp)),
        ip_(std::move(ip)),
        address_(std::move(address)) {}
  void run() override {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Reconnecting to FFO server address: %s [%s]", ip_.c_str(),
          isp_.c_str());
    const std::shared_ptr<CFFOMain> main = main_.lock();
    const ZTResult r = main ? main->scheduleConnect(group_, isp_, ip_, address_) : ZTResult(ZTError::eNotFound);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eDebug, r, ZT_HERE);
  }

 private:
  std::shared_ptr<CFFOGroup> group_;
  std::weak_ptr<CFFOMain> main_;
  ZTString isp_;
  ZTString ip_;
  CFFOAddressPtr address_;
};

int64_t groupNowMicros() { return static_cast<int64_t>(ZTClock::microseconds()); }

}  // namespace

CFFOGroup::CFFOGroup(std::weak_ptr<CFFOMain> main, std::vector<ZTString> key, uint16_t firstSeq)
    : main_(std::move(main)), key_(std::move(key)), roundSeq_(firstSeq) {}

CFFOGroup::~CFFOGroup() {
  for (auto& [isp, record] : addresses_)
    if (record.socket) record.socket->close();
}

// Methods that hold lock_ collect their scheduling and cancelling calls to the main object in a
// Deferred list, and run it here once the lock is released. Steps run in the order they were
// added, which matters: a cancel queued before new connects must not remove those connects.
void CFFOGroup::runDeferred(Deferred& later) {
  Deferred work;
  work.swap(later);
  for (auto& step : work) step();
}

// Call with lock_ held. The pointer is good only until activate or deactivate clears addresses_.
FFOAddressRecord* CFFOGroup::record(const ZTString& isp) {
  const auto it = addresses_.find(std::u16string(isp.c_str()));
  return it == addresses_.end() ? nullptr : &it->second;
}

const FFOAddressRecord* CFFOGroup::findRecord(const ZTString& isp) const {
  const auto it = addresses_.find(std::u16string(isp.c_str()));
  return it == addresses_.end() ? nullptr : &it->second;
}

bool CFFOGroup::hasMonitorsOrServers() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return !monitors_.empty() || !servers_.empty();
}

bool CFFOGroup::hasServer(const CFFOServer* server) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return std::find(servers_.begin(), servers_.end(), server) != servers_.end();
}

bool CFFOGroup::isActive(const CFFOServer* server) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return active_ == server;
}

void CFFOGroup::addMonitor(IFFOGroupListener* monitor, const std::weak_ptr<IFFOGroupListener>& alive) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  monitors_.push_back({monitor, alive});
}

ZTResult CFFOGroup::removeMonitor(IFFOGroupListener* monitor) {
  bool empty = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    const auto it = std::find_if(monitors_.begin(), monitors_.end(),
                                 [monitor](const MonitorEntry& entry) { return entry.monitor == monitor; });
    if (it == monitors_.end()) return ztErrorAt(ZTError::eNotFound, u"Monitor not found", ZT_HERE);
    monitors_.erase(it);
    // Decided under the lock but acted on after it, so that groupEmpty is called with lock_
    // released.
    empty = monitors_.empty() && servers_.empty();
  }
  if (empty)
    if (const auto main = this->main()) main->groupEmpty(this);
  return ZTError::eNoError;
}

void CFFOGroup::addServer(CFFOServer* server) {
  Deferred later;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    servers_.push_back(server);
    // Only one server is active at a time. A server added while another is active just waits in
    // servers_, whose order is also the order in which activateAnother tries them.
    if (!active_ && server->isEnabled()) {
      activate(server);
      connectAll(later);
    }
  }
  runDeferred(later);
}

ZTResult CFFOGroup::removeServer(CFFOServer* server) {
  const auto self = shared_from_this();
  Deferred later;
  bool empty = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    const auto it = std::find(servers_.begin(), servers_.end(), server);
    if (it == servers_.end()) return ztErrorAt(ZTError::eNotFound, u"Server not found", ZT_HERE);
    const bool wasActive = active_ == server;
    // Must come before the erase and the search for a successor: it closes the old server's
    // sockets and queues the cancel ahead of the new connects.
    if (wasActive) deactivate(later);
    servers_.erase(it);
    empty = monitors_.empty() && servers_.empty();
    if (!empty && wasActive) {
      // Nothing needs excluding, since the server has already left the list.
      activateAnother(nullptr);
      connectAll(later);
    }
  }
  runDeferred(later);
  if (empty)
    if (const auto main = this->main()) main->groupEmpty(this);
  return ZTError::eNoError;
}

void CFFOGroup::serverEnabledChanged(CFFOServer* server, bool enabled) {
  Deferred later;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // A change reported by a server that is not in this group's list is ignored.
    if (std::find(servers_.begin(), servers_.end(), server) == servers_.end()) return;
    if (enabled && !active_) {
      activate(server);
      connectAll(later);
    } else if (!enabled && active_ == server) {
      deactivate(later);
      // The disabled server stays in the list, so it is excluded by pointer, whatever isEnabled()
      // answers at this moment. If no other server is found, addresses_ stays empty and connectAll
      // adds nothing.
      activateAnother(server);
      connectAll(later);
    }
  }
  runDeferred(later);
}

int32_t CFFOGroup::getState() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (!active_) return 1;
  return rounding_ ? 3 : 2;
}

ZTResult CFFOGroup::reconnectAll() {
  const auto main = this->main();
  if (!main || !main->isKnownGroup(this)) return ZTError::eUnexpected;
  Deferred later;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // Cancel first, then connect. Refused addresses are left alone by both steps, apart from the
    // closing of their sockets and the reset of their delay.
    cancelConnections(later);
    connectAll(later);
  }
  runDeferred(later);
  return ZTError::eNoError;
}

// Call with lock_ held and no other server active, because clearing addresses_ does not unschedule
// sockets. This only builds the records; the caller follows with connectAll to open the
// connections.
void CFFOGroup::activate(CFFOServer* server) {
  active_ = server;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Activating new FFO server: ips=%s, isps=%s", server->ipText().c_str(),
        server->ispText().c_str());
  addresses_.clear();
  for (size_t i = 0; i < key_.size(); ++i) {
    FFOAddressRecord record;
    // The callers keep a server's lists as long as the key; a short list leaves the rest empty.
    record.ip = i < server->ips().size() ? server->ips()[i] : ZTString();
    // The result is not checked here. A request whose address is empty comes back from the
    // connector as ePreconditionFailed, which onConnectFailed handles like other retryable
    // failures.
    createFfoAddress(record.ip, server->ports(), record.address);
    // key_[i] belongs to ips()[i]; if an ISP name occurs twice in the key, the later entry wins.
    addresses_.insert_or_assign(std::u16string(key_[i].c_str()), std::move(record));
  }
  if (server->listener()) server->listener()->onActiveChanged(true);
}

void CFFOGroup::deactivate(Deferred& later) {
  if (!active_) return;
  if (active_->listener()) active_->listener()->onActiveChanged(false);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Deactivating the active FFO server: ips=%s, isps=%s",
        active_->ipText().c_str(), active_->ispText().c_str());
  // Needs the records, so it comes before they are cleared; otherwise the sockets would not be
  // unscheduled at the main object.
  cancelConnections(later);
  addresses_.clear();
  active_ = nullptr;
}

// Closes the sockets and resets the back-off, so the next failure without a server-given wait
// starts again at 2 seconds. Records survive this call, which lets reconnectAll use them at once.
void CFFOGroup::cancelConnections(Deferred& later) {
  for (auto& [isp, record] : addresses_) {
    closeSocket(record);
    record.reconnectDelay = 0;
    // Pending means a result is still expected. With two addresses, the first failure then does
    // not trigger restart() while the second is open. A refused address gets no connect, so it
    // would stay pending for ever.
    if (!record.refused) record.pending = true;
  }
  // Removes queued requests only. One already running still reports, and the checks in onConnected
  // and onConnectFailed sort it out.
  later.push_back([self = shared_from_this()] {
    if (const auto m = self->main()) m->cancelConnect(self.get());
  });
}

void CFFOGroup::closeSocket(FFOAddressRecord& record) {
  if (!record.socket) return;
  // Unscheduled before it is closed, so the main object is told while the socket is still open.
  if (const auto main = this->main()) main->unscheduleSocket(record.socket.get());
  ffoClose(record.socket);
}

void CFFOGroup::connectAll(Deferred& later) {
  const auto self = shared_from_this();
  for (const auto& [isp, record] : addresses_) {
    if (record.refused) continue;
    // The values are copied because the records may be cleared or replaced before the step runs.
    later.push_back([self, isp = ZTString(isp.c_str()), ip = record.ip, address = record.address] {
      const auto main = self->main();
      const ZTResult r = main ? main->scheduleConnect(self, isp, ip, address) : ZTResult(ZTError::eNotFound);
      if (r.isError()) ztLogResultAt(ZTLogLevel::eDebug, r, ZT_HERE);
    });
  }
}

// Takes the first enabled server in list order. If there is none, active_ stays null until
// addServer or serverEnabledChanged brings an enabled one.
void CFFOGroup::activateAnother(const CFFOServer* excluded) {
  for (CFFOServer* server : servers_) {
    if (server != excluded && server->isEnabled()) {
      activate(server);
      return;
    }
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", u"Couldn't find new FFO server to activate");
}

void CFFOGroup::revokeActive(Deferred& later) {
  if (!active_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s", u"Attempting to revoke NULL active FFO server");
    return;
  }
  // Kept in a local, because deactivate sets active_ to null and the server must still be found in
  // the list. Its removal keeps activateAnother from choosing it again.
  CFFOServer* server = active_;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Revoke active FFO server: ips=%s, isps=%s", server->ipText().c_str(),
        server->ispText().c_str());
  deactivate(later);
  const auto it = std::find(servers_.begin(), servers_.end(), server);
  if (it != servers_.end()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Remove server [%s] for group [%s]", server->ipText().c_str(),
          server->ispText().c_str());
    servers_.erase(it);
  }
}

// Call with lock_ held. `server` is a copy of the pointer, so it survives the reset of active_.
// With monitors but no servers left, the group stays and waits for a new server; with neither, it
// reports itself empty once the lock is released.
void CFFOGroup::replaceRevoked(CFFOServer* server, int32_t reason, Deferred& later) {
  revokeActive(later);
  server->revoked(reason);
  if (!monitors_.empty() || !servers_.empty()) {
    activateAnother(nullptr);
    connectAll(later);
    return;
  }
  later.push_back([self = shared_from_this()] {
    if (const auto m = self->main()) m->groupEmpty(self.get());
  });
}

void CFFOGroup::onConnected(const ZTString& isp, const ZTString& ip, int32_t cookie,
                            const std::shared_ptr<JSocket>& socket) {
  const auto self = shared_from_this();
  std::shared_ptr<JSocket> taken = socket;
  const auto main = this->main();
  if (!main || !main->isKnownGroup(this)) {
    ffoClose(taken);
    return;
  }
  Deferred later;
  bool accepted = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    FFOAddressRecord* r = record(isp);
    if (!active_) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
            u"FFO connection established without active server: %s [%s] - dropping", ip.c_str(), isp.c_str());
    } else if (!r) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Connected to unknown FFO server address: %s [%s]", ip.c_str(),
            isp.c_str());
    } else if (!(r->ip == ip)) {
      // This happens when the active server changed while the connect was running.
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
            u"FFO connection established, but not for active server: %s [%s] - dropping", ip.c_str(), isp.c_str());
    } else if (!active_->acceptCookie(cookie)) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"FFO connection established, but cookie differs: %s [%s] - dropping",
            ip.c_str(), isp.c_str());
      ffoClose(taken);
      // A cookie that does not match costs the whole server, not just this address: all its
      // connections are closed and the next enabled server takes over.
      replaceRevoked(active_, FFORevokeReason::eOtherInstance, later);
    } else {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Connection established to FFO server address: %s [%s]", ip.c_str(),
            isp.c_str());
      closeSocket(*r);
      r->socket = taken;
      r->remainderCount = 0;
      r->pending = false;
      // The cast wraps at 16 bits: with roundSeq_ 0 the result is 65535.
      r->lastSeq = static_cast<uint16_t>(roundSeq_ - 1);
      // One connection ends the restart; from now on a failed address loses its pending mark
      // again.
      restarting_ = false;
      accepted = true;
    }
    if (!accepted) ffoClose(taken);
  }
  runDeferred(later);
  if (!accepted) return;
  // Done after the lock is released, through the local reference to the socket.
  const ZTResult r = main->scheduleSocket(self, isp, ip, taken);
  if (r.isError()) r.logWarning(u"CFFOGroup::onConnected - the probe socket was not scheduled");
}

void CFFOGroup::onConnectFailed(const ZTString& isp, const ZTString& ip, const ZTResult& result, int32_t wait) {
  const auto self = shared_from_this();
  const auto main = this->main();
  if (!main || !main->isKnownGroup(this)) return;
  ztLogResultAt(ZTLogLevel::eDebug, result, ZT_HERE);
  Deferred later;
  bool restartNow = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    FFOAddressRecord* r = record(isp);
    if (!active_) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"FFO connection failed without active server: %s [%s] - ignoring",
            ip.c_str(), isp.c_str());
      return;
    }
    if (!r) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr,
            u"Connection failure received for unknown FFO server address: %s [%s]", ip.c_str(), isp.c_str());
      return;
    }
    if (!(r->ip == ip)) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
            u"FFO connection failed, but not for active server: %s [%s] - ignoring", ip.c_str(), isp.c_str());
      return;
    }
    // During a restart the mark stays, so anyConnectedOrPending remains true and further failures
    // do not start restart() again until one address has connected.
    if (r->pending && !restarting_) r->pending = false;
    const ZTResultCode code = result.getCode();
    // These codes are final: the handshake was rejected or the reply was not understood. The
    // active server is revoked instead of retried.
    if (code == ZTError::eEnd || code == ZTError::eBadProtocol) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"FFO connection refused at: %s [%s]", ip.c_str(), isp.c_str());
      r->refused = true;
      // This clears addresses_, so `r` must not be used after it.
      replaceRevoked(active_, FFORevokeReason::eRefused, later);
    } else {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Connection failed for FFO server address: %s [%s]", ip.c_str(),
            isp.c_str());
      // A positive wait from the server is used as it stands and leaves the group's own back-off
      // untouched. Otherwise the delay doubles with each failure: 2, 4, 8 seconds and so on, up to
      // kMaxBackoffSeconds.
      int32_t delay = wait;
      if (delay <= 0) {
        r->reconnectDelay = r->reconnectDelay == 0 ? 2 : std::min(r->reconnectDelay * 2, kMaxBackoffSeconds);
        delay = r->reconnectDelay;
      }
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Preparing to reconnect to %s [%s] after %d seconds", ip.c_str(),
            isp.c_str(), delay);
      // The cast comes before the multiplication because a 32-bit product would overflow from 2148
      // seconds on.
      scheduleReconnect(isp, *r, groupNowMicros() + static_cast<int64_t>(delay) * 1000000, later);
      restartNow = !anyConnectedOrPending();
    }
  }
  runDeferred(later);
  // restart() takes lock_ itself, so it is called outside the guarded block.
  if (restartNow) restart();
}

void CFFOGroup::scheduleReconnect(const ZTString& isp, const FFOAddressRecord& record, int64_t due, Deferred& later) {
  auto task = std::make_shared<CFFOReconnectTask>(shared_from_this(), main_, isp, record.ip, record.address);
  later.push_back([self = shared_from_this(), due, task] {
    const auto main = self->main();
    const ZTResult r = main ? main->scheduleTask(self, due, task) : ZTResult(ZTError::eNotFound);
    if (r.isError()) r.logWarning(u"CFFOGroup - the reconnect was not scheduled");
  });
}

bool CFFOGroup::anyConnectedOrPending() const {
  for (const auto& [isp, record] : addresses_)
    if (record.socket || record.pending) return true;
  return false;
}

// Begins measuring afresh once no address is connected or pending. It opens no connection itself;
// the reconnects already scheduled do that. If every address is refused, or there are none,
// nothing changes.
void CFFOGroup::restart() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  bool anyUsable = false;
  for (const auto& [isp, record] : addresses_) anyUsable = anyUsable || !record.refused;
  if (!anyUsable) return;
  for (auto& [isp, record] : addresses_) {
    if (record.refused) continue;
    record.pending = true;
    record.lastSeq = 0;
    record.lastReplyTime = 0;
    record.sample = 0;
    record.rttSum = 0;
    record.pairSums.clear();
  }
  restarting_ = true;
}

// Call with lock_ held. Monitors that are gone are skipped but stay in monitors_ until
// removeMonitor, so they still count when the group checks whether it is empty.
std::vector<std::shared_ptr<IFFOGroupListener>> CFFOGroup::liveMonitors() const {
  std::vector<std::shared_ptr<IFFOGroupListener>> live;
  for (const MonitorEntry& entry : monitors_)
    if (auto monitor = entry.alive.lock()) live.push_back(std::move(monitor));
  return live;
}

void CFFOGroup::onMinuteTick() {
  // Declared before the guard: a last reference dropped here detaches after the lock is let go.
  std::vector<std::shared_ptr<IFFOGroupListener>> live;
  ZTGuard<ZTCriticalSection> guard(&lock_);
  live = liveMonitors();
  // The monitors are called with lock_ held here, unlike in dispatchToMonitor.
  for (const auto& monitor : live) monitor->onMinuteTick();
}

void CFFOGroup::dispatchToMonitor(const IFFOGroupListener* monitor,
                                  const std::function<void(IFFOGroupListener&)>& call) {
  std::shared_ptr<IFFOGroupListener> alive;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // The raw pointer is only compared; the weak reference decides whether the monitor still
    // exists. For one that is removed or gone, the call is dropped silently.
    for (const MonitorEntry& entry : monitors_)
      if (entry.monitor == monitor) alive = entry.alive.lock();
  }
  // Called without the group lock: a follow-up schedules further work at the main object.
  if (alive) call(*alive);
}

}  // namespace comm::dodiv
